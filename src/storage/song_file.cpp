// Song files: the line reader and writer and the library paths of the entries.
#include "storage/song_file.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "platform/folder.h"
#include "storage/file_replace.h"

namespace {

// error                 message
const char* const kSongMessages[] = {
    "",                                                                        // kSongOk
    "line %u isn't a song entry (FOLDER/NAME xCOUNT KIT FOLDER/NAME).",  // kSongBadLine
    "line %u: names are up to 8 alphanumeric characters.",                     // kSongBadName
    "line %u: system reserved name.",                                          // kSongReservedName
    "line %u: the count is x1 to x256.",                                       // kSongBadCount
    "line %u is too long.",                                                    // kSongLineTooLong
    "line %u: a song holds at most 256 entries.",                              // kSongTooManyEntries
    "the song has no entries.",                                                // kSongNoEntries
};
// The table is indexed by SongError value, so its rows keep the enum's order. This stops the build
// when an error is added without a row.
static_assert(sizeof kSongMessages / sizeof kSongMessages[0] == kSongErrorCount);

constexpr int kMaxTokens = 4;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A reference "FOLDER/NAME", "/NAME" or "NAME" into folder and name.
SongError parse_reference(const char* token, char* folder, char* name) {
    // Without a slash the whole token is the name. LIVE/GIG gives folder LIVE and name GIG; /GIG
    // and GIG both give an empty folder. The folder may already be written when the name is
    // refused, so use both only after kSongOk.
    const char* slash = std::strchr(token, '/');
    const char* base = slash ? slash + 1 : token;
    if (slash && std::strchr(base, '/')) return kSongBadLine;  // one level of folders
    char part[kLibraryNameSize + 1];
    if (slash && slash != token) {
        const size_t n = static_cast<size_t>(slash - token);
        if (n >= sizeof part) return kSongBadName;
        std::memcpy(part, token, n);
        part[n] = 0;
        const NameCheck f = check_name(part);
        if (f != kNameOk) return f == kNameReserved ? kSongReservedName : kSongBadName;
        // n + 1 takes the NUL along. The copy has no limit of its own, so it has to stay behind
        // check_name.
        std::memcpy(folder, part, n + 1);
    } else {
        folder[0] = 0;
    }
    const NameCheck c = check_name(base);
    if (c != kNameOk) return c == kNameReserved ? kSongReservedName : kSongBadName;
    std::snprintf(name, kLibraryNameSize, "%s", base);
    return kSongOk;
}

// "x" or "X" and 1..256 without a sign.
bool parse_count(const char* token, int32_t* count) {
    if ((token[0] != 'x' && token[0] != 'X') || !token[1]) return false;
    int32_t v = 0;
    for (const char* p = token + 1; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        // Testing after each digit keeps v small, so a long run of digits can't overflow it: x2560
        // goes 2, 25, 256, 2560 and is refused there. Leading zeros pass, so x007 is 7.
        if (v > kMaxSongCount) return false;
    }
    if (v < 1) return false;
    *count = v;
    return true;
}

// One line without its end; *entry is filled when it holds an entry (*has_entry).
SongError parse_line(char* line, SongEntry* entry, bool* has_entry) {
    *has_entry = false;
    // The cut comes before the splitting, so a # ends the line even inside a token, and a line
    // with nothing but a comment yields no tokens.
    if (char* hash = std::strchr(line, '#')) *hash = 0;
    char* tokens[kMaxTokens + 1];
    int n = 0;
    for (char* p = line; *p;) {
        while (is_blank(*p)) ++p;
        if (!*p) break;
        if (n == kMaxTokens) return kSongBadLine;
        tokens[n++] = p;
        while (*p && !is_blank(*p)) ++p;
        // Tokens are ended in place and point into line, so the caller must pass a buffer that can
        // be written.
        if (*p) *p++ = 0;
    }
    if (n == 0) return kSongOk;
    // The entry is built in a local, so *entry stays as it was on each failing path. Zeroed names
    // mean no folder and no kit; a count left out means one pass.
    SongEntry e{};
    e.count = 1;
    if (SongError r = parse_reference(tokens[0], e.seq_folder, e.seq_name)) return r;
    int at = 1;
    if (at < n && (tokens[at][0] == 'x' || tokens[at][0] == 'X')) {
        if (!parse_count(tokens[at], &e.count)) return kSongBadCount;
        ++at;
    }
    if (at < n) {
        // KIT needs exactly one token behind it. For LIVE/GIG x2 KIT LIVE/DRUMS, at is 2 and n is
        // 4, which fits; A KIT B x2 has at 1 and n 4 and is refused, so the count can't come last.
        if (strcasecmp(tokens[at], "KIT") != 0 || at + 2 != n) return kSongBadLine;
        if (SongError r = parse_reference(tokens[at + 1], e.kit_folder, e.kit_name)) return r;
        at = n;
    }
    if (at != n) return kSongBadLine;
    *entry = e;
    *has_entry = true;
    return kSongOk;
}

// Returns the new end offset, or -1 when the text and its NUL don't fit. An empty folder gives
// /NAME, which parse_reference reads back as the top level.
int append_reference(char* out, int at, int size, const char* folder, const char* name) {
    const int n = std::snprintf(out + at, static_cast<size_t>(size - at), "%s/%s", folder, name);
    return n < 0 || at + n >= size ? -1 : at + n;
}

// Joins dir, kind, the folder if there is one, and the name with its extension in p, then has
// path_resolve_case write out, which must hold kPathSize bytes. A join that fails returns before
// out is touched.
bool join_entry(const char* dir, const char* kind, const char* folder, const char* name, const char* ext, char* out) {
    char p[kPathSize];
    char file[kLibraryNameSize + 8];
    std::snprintf(file, sizeof file, "%s%s", name, ext);
    if (!path_join(p, dir, kind)) return false;
    if (*folder && !path_join(p, p, folder)) return false;
    if (!path_join(p, p, file)) return false;
    path_resolve_case(p, out, kPathSize);
    return true;
}

}  // namespace

// Entries collect in parsed and reach song only once the whole text has passed; the first bad line
// ends the reading. The static buffer rules out two calls at once.
SongParse parse_song_text(const char* text, uint32_t size, Song* song) {
    static Song parsed;  // the window thread's and the command line's only: too large for a stack frame
    parsed.entry_count = 0;
    uint32_t line_number = 0;
    for (uint32_t at = 0; at < size;) {
        ++line_number;
        uint32_t end = at;
        while (end < size && text[end] != '\n') ++end;
        uint32_t length = end - at;
        // The CR goes before the length test, so 127 characters pass with either line ending.
        if (length > 0 && text[at + length - 1] == '\r') --length;
        if (length > static_cast<uint32_t>(kSongMaxLine)) return {kSongLineTooLong, line_number};
        char line[kSongMaxLine + 1];
        std::memcpy(line, text + at, length);
        line[length] = 0;
        // strlen stops at the first NUL, so a smaller result shows that one lies inside the line,
        // where it would hide what follows.
        if (std::strlen(line) != length) return {kSongBadLine, line_number};
        SongEntry entry;
        bool has_entry = false;
        if (SongError r = parse_line(line, &entry, &has_entry)) return {r, line_number};
        if (has_entry) {
            if (parsed.entry_count == kMaxSongEntries) return {kSongTooManyEntries, line_number};
            parsed.entries[parsed.entry_count++] = entry;
        }
        at = end + 1;
    }
    if (parsed.entry_count == 0) return {kSongNoEntries, 0};
    // Only the used entries are copied; those beyond entry_count keep their old contents and
    // mustn't be read.
    std::memcpy(song->entries, parsed.entries, sizeof(SongEntry) * static_cast<size_t>(parsed.entry_count));
    song->entry_count = parsed.entry_count;
    return {kSongOk, 0};
}

void format_song_error(const SongParse& p, char* out, uint32_t out_size) {
    // A value outside the enum falls back to the bad line message, so the table is never indexed
    // out of range. kSongOk gives an empty text, and messages without %u ignore the line.
    const int e = p.error >= 0 && p.error < kSongErrorCount ? p.error : kSongBadLine;
    std::snprintf(out, out_size, kSongMessages[e], p.line);
}

int format_song_text(const Song& song, char* out, int out_size) {
    int at = 0;
    if (out_size < 1) return -1;
    out[0] = 0;
    for (int i = 0; i < song.entry_count; ++i) {
        const SongEntry& e = song.entries[i];
        at = append_reference(out, at, out_size, e.seq_folder, e.seq_name);
        if (at < 0) return -1;
        if (e.count != 1) {
            const int n = std::snprintf(out + at, static_cast<size_t>(out_size - at), " x%d", e.count);
            if (n < 0 || at + n >= out_size) return -1;
            at += n;
        }
        if (e.kit_name[0]) {
            const int n = std::snprintf(out + at, static_cast<size_t>(out_size - at), " KIT ");
            if (n < 0 || at + n >= out_size) return -1;
            at = append_reference(out, at + n, out_size, e.kit_folder, e.kit_name);
            if (at < 0) return -1;
        }
        // Two bytes are needed, for the LF and the NUL: with out_size 10, an at of 8 still passes
        // and puts the NUL in the last byte.
        if (at + 1 >= out_size) return -1;
        out[at++] = '\n';
        out[at] = 0;
    }
    return at;
}

bool song_library_folder(const char* song_path, char* out) {
    char p[kPathSize];
    out[0] = 0;
    if (!path_full(song_path, p)) return false;
    // Up from the file: its folder, and that folder's parent, may be the SONGS folder.
    for (int up = 0; up < 2; ++up) {
        // Each round cuts the last component. /lib/SONGS/LIVE/GIG.TXT first becomes
        // /lib/SONGS/LIVE, where LIVE doesn't match, then /lib/SONGS, which does.
        char* slash = std::strrchr(p, '/');
        if (!slash) return false;
        *slash = 0;
        const char* folder = std::strrchr(p, '/');
        folder = folder ? folder + 1 : p;
        if (!strcasecmp(folder, "SONGS")) {
            // n counts the characters before SONGS, slash included: 5 for /lib/SONGS, so 4 are
            // copied and give /lib. For /SONGS n is 1 and the root is written out, since dropping
            // its slash would leave nothing.
            const size_t n = static_cast<size_t>(folder - p);
            if (n <= 1) std::snprintf(out, kPathSize, "/");
            else std::snprintf(out, kPathSize, "%.*s", static_cast<int>(n - 1), p);
            return true;
        }
    }
    return false;
}

bool song_sequence_path(const char* dir, const SongEntry& entry, char* out) {
    return join_entry(dir, "SEQS", entry.seq_folder, entry.seq_name, ".TXT", out);
}

bool song_kit_path(const char* dir, const SongEntry& entry, char* out) {
    return join_entry(dir, "KITS", entry.kit_folder, entry.kit_name, "", out);
}

namespace {

// The base of a "NAME.TXT" file name when the name passes the rule; false otherwise.
bool song_base(const char* file, char* name) {
    const size_t n = std::strlen(file);
    // Five characters are a one-letter name and .TXT. The upper limit leaves at most
    // kLibraryNameSize - 1 characters for the name, so it fits a SongName with its NUL.
    if (n < 5 || n > kLibraryNameSize + 3 || strcasecmp(file + n - 4, ".TXT") != 0) return false;
    std::memcpy(name, file, n - 4);
    name[n - 4] = 0;
    return check_name(name) == kNameOk;
}

void add_song(SongList* out, const char* folder, const char* name) {
    // A file system that tells case apart can hold both Gig.txt and GIG.TXT, which count as one
    // song here. Looking for duplicates first also keeps a repeat from setting overflow when the
    // list is full.
    for (int i = 0; i < out->count; ++i)
        if (!strcasecmp(out->songs[i].folder, folder) && !strcasecmp(out->songs[i].name, name)) return;
    if (out->count == kMaxSongs) {
        out->overflow = true;
        return;
    }
    SongName& s = out->songs[out->count++];
    std::snprintf(s.folder, sizeof s.folder, "%s", folder);
    std::snprintf(s.name, sizeof s.name, "%s", name);
}

void scan_songs(const char* path, const char* folder, SongList* out) {
    FolderScan scan{};
    if (!folder_scan_open(&scan, path)) return;
    FolderEntry e;
    char name[kLibraryNameSize + 4];
    while (folder_scan_next(&scan, &e)) {
        if (e.is_folder) {
            char sub[kPathSize];
            // Only a scan with an empty folder goes deeper, so the recursion stops one level below
            // SONGS.
            if (!*folder && check_name(e.name) == kNameOk && path_join(sub, path, e.name)) scan_songs(sub, e.name, out);
        } else if (song_base(e.name, name)) {
            add_song(out, folder, name);
        }
    }
    folder_scan_close(&scan);
}

bool song_before(const SongName& a, const SongName& b) {
    const int f = strcasecmp(a.folder, b.folder);
    return f != 0 ? f < 0 : strcasecmp(a.name, b.name) < 0;
}

}  // namespace

void list_songs(const char* dir, SongList* out) {
    out->count = 0;
    out->overflow = false;
    char path[kPathSize], found[kPathSize];
    if (!path_join(path, dir, "SONGS")) return;
    path_resolve_case(path, found, kPathSize);
    scan_songs(found, "", out);
    for (int i = 1; i < out->count; ++i)  // insertion sort: a few hundred at most
        for (int j = i; j > 0 && song_before(out->songs[j], out->songs[j - 1]); --j) {
            const SongName t = out->songs[j];
            out->songs[j] = out->songs[j - 1];
            out->songs[j - 1] = t;
        }
}

bool song_file_path(const char* dir, const char* folder, const char* name, char* out) {
    return join_entry(dir, "SONGS", folder, name, ".TXT", out);
}

bool save_song_state(const char* path, const char* folder, const char* name, int entry) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%s/%s %d\n", folder, name, entry);
    return n > 0 && n < static_cast<int>(sizeof text) && replace_file_bytes(path, text, static_cast<uint32_t>(n));
}

bool load_song_state(const char* path, char* folder, char* name, int* entry) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char text[80];
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    char reference[64];
    int number = 0;
    char tail = 0;
    // The result must be exactly 2: %c takes any visible character left after the number, so
    // LIVE/GIG 3 with a line end passes, while LIVE/GIG 3 x gives 3 and fails.
    if (std::sscanf(text, "%63s %d %c", reference, &number, &tail) != 2) return false;
    if (number < 1 || number > kMaxSongEntries) return false;
    char line[96];
    std::snprintf(line, sizeof line, "%s", reference);
    SongEntry e{};
    bool has = false;
    // Going through parse_line holds the names to the same rules as in a song file. A reference
    // starting with # is read as a comment and leaves has false.
    if (parse_line(line, &e, &has) != kSongOk || !has || e.count != 1 || e.kit_name[0]) return false;
    std::snprintf(folder, kLibraryNameSize, "%s", e.seq_folder);
    std::snprintf(name, kLibraryNameSize, "%s", e.seq_name);
    *entry = number;
    return true;
}
