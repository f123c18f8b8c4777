/*
 * Turns the text of a kit file into seven fixed-size entries and back, and makes short file names
 * for samples. Reading has two stages: parse_kit_txt checks the layout and fills the entries, then
 * read_kit_entries puts each one through kit_entry_valid, so a caller can tell a broken file from
 * a badly named entry. Both the entry check and kit_file_name use as_name before the shared name
 * rule, which keeps written names readable again. No state is kept between calls.
 */
#include "storage/kit.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "storage/library.h"
#include "storage/name_case.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The length of a is passed in because callers compare pieces of a larger text that have no NUL of
// their own.
bool equal_nocase(const char* a, size_t an, const char* b) {
    if (strlen(b) != an) return false;
    for (size_t i = 0; i < an; i++)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// The base of a file name as the entry rule tests it: "_" and "~" count as "X".
void as_name(const char* s, size_t n, char* out) {
    for (size_t i = 0; i < n; i++) out[i] = (s[i] == '_' || s[i] == '~') ? 'X' : s[i];
    out[n] = 0;
}

// One channel line after "[k]": fills its entries and marks the channel seen.
bool parse_channel_line(const char* s, size_t n, KitEntries* out, bool seen[6]) {
    if (n < 5 || s[0] != '[' || ascii_lower(s[1]) != 'c' || s[2] < '1' || s[2] > '6' || s[3] != ']' || !is_blank(s[4]))
        return false;
    int ch = s[2] - '1';  // 0-5
    if (seen[ch]) return false;
    seen[ch] = true;
    // Channel 3 fills two slots, so the channels after it sit one slot higher: "[c3]" writes slots
    // 2 and 3, "[c4]" (ch 3) slot 4 and "[c6]" slot 6.
    int want = ch == 2 ? 2 : 1;
    int first_slot = ch > 2 ? ch + 1 : ch;
    int got = 0;
    size_t i = 5;
    for (;;) {
        while (i < n && is_blank(s[i])) i++;
        if (i >= n) break;
        size_t b = i;
        while (i < n && !is_blank(s[i])) i++;
        // Tested before the copy: a surplus word would otherwise land in the next channel's slot,
        // or past the array for "[c6]".
        if (got == want) return false;
        size_t len = i - b;
        // A long word is cut to 15 characters, not refused. That still exceeds the 12
        // kit_entry_valid allows, so the cut cannot turn a bad name into a good one.
        if (len > kKitEntrySize - 1) len = kKitEntrySize - 1;
        char* e = out->entry[first_slot + got];
        memcpy(e, s + b, len);
        e[len] = 0;
        got++;
    }
    return got == want;
}

// out = a + b + c, cut to fit kKitFileNameSize.
void join3(char* out, const char* a, const char* b, const char* c) {
    size_t n = 0;
    for (const char* part : {a, b, c})
        for (const char* p = part; *p && n < kKitFileNameSize - 1; p++) out[n++] = *p;
    out[n] = 0;
}

bool name_taken(const char* name, const char (*given)[kKitFileNameSize], int count) {
    for (int i = 0; i < count; i++)
        if (equal_nocase(name, strlen(name), given[i])) return true;
    return false;
}

}  // namespace

KitEntryKind kit_entry_kind(const char* entry) {
    size_t n = strlen(entry);
    if (equal_nocase(entry, n, "NULL")) return kKitEntryEmpty;
    if (equal_nocase(entry, n, "SYNTH")) return kKitEntrySynth;
    return kKitEntryFile;
}

bool parse_kit_txt(const uint8_t* data, uint32_t size, KitEntries* out) {
    if (!data || size == 0) return false;
    // A NUL byte would end an entry early once it is handled as a string, so the whole file is
    // refused.
    if (memchr(data, 0, size)) return false;
    const char* text = reinterpret_cast<const char*>(data);
    bool seen_k = false;
    bool seen[6] = {};
    memset(out, 0, sizeof *out);
    size_t pos = 0;
    while (pos < size) {
        const char* lf = static_cast<const char*>(memchr(text + pos, '\n', size - pos));
        size_t end = lf ? static_cast<size_t>(lf - text) : size;
        if (end - pos > static_cast<size_t>(kKitTxtMaxLine)) return false;
        const char* s = text + pos;
        // The line ends at its first CR, which handles CR LF; anything between that CR and the LF
        // is ignored. The length limit above still counts it.
        const char* cr = static_cast<const char*>(memchr(s, '\r', end - pos));
        size_t n = cr ? static_cast<size_t>(cr - s) : end - pos;
        pos = lf ? end + 1 : size;
        while (n > 0 && is_blank(*s)) {
            s++;
            n--;
        }
        if (n == 0 || *s == '#' || *s == ';') continue;
        if (!seen_k) {
            // The comparison covers the rest of the line, so "[K]" passes but "[k] " with a
            // trailing blank does not.
            if (!equal_nocase(s, n, "[k]")) return false;
            seen_k = true;
            continue;
        }
        if (!parse_channel_line(s, n, out, seen)) return false;
    }
    if (!seen_k) return false;
    for (bool b : seen)
        if (!b) return false;
    return true;
}

bool kit_entry_valid(const char* entry) {
    if (kit_entry_kind(entry) != kKitEntryFile) return true;
    size_t n = strlen(entry);
    // 5 is a one-character base plus the four of the extension, 12 is a base of eight, as in
    // "KICK__~1.WAV".
    if (n < 5 || n > 12) return false;
    const char* ext = entry + n - 4;
    if (!equal_nocase(ext, 4, ".wav") && !equal_nocase(ext, 4, ".dmc")) return false;
    char base[kKitEntrySize];
    as_name(entry, n - 4, base);
    return check_name(base) == kNameOk;
}

bool read_kit_entries(const uint8_t* data, uint32_t size, KitEntries* out) {
    if (!parse_kit_txt(data, size, out)) return false;
    for (const char* e : out->entry)
        if (!kit_entry_valid(e)) return false;
    return true;
}

int format_kit_txt(const KitEntries& entries, char* out, int out_size) {
    int len = snprintf(out, static_cast<size_t>(out_size), "[k]\r\n[c1] %s\r\n[c2] %s\r\n[c3] %s %s\r\n[c4] %s\r\n[c5] %s\r\n[c6] %s\r\n",
                       entries.entry[0], entries.entry[1], entries.entry[2], entries.entry[3], entries.entry[4],
                       entries.entry[5], entries.entry[6]);
    // snprintf returns the length the full text needs, so a result equal to out_size already means
    // the NUL did not fit.
    if (len < 0 || len >= out_size) {
        if (out_size > 0) out[0] = 0;
        return -1;
    }
    return len;
}

void kit_file_name(const SampleSlot* slot, const char (*given)[kKitFileNameSize], int given_count, char* out) {
    const char* src = slot->name[0] ? slot->name : slot->path;
    const char* file = src;
    for (const char* p = src; *p; p++)
        if (*p == '/' || *p == '\\') file = p + 1;
    const char* dot = strrchr(file, '.');
    size_t n = dot ? static_cast<size_t>(dot - file) : strlen(file);

    char base[9];
    int kept = 0;
    // Characters outside the set are dropped without using up the limit of 8: "my kick 01.wav"
    // becomes "MYKICK01".
    for (size_t i = 0; i < n && kept < 8; i++) {
        char c = ascii_upper(file[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '~') base[kept++] = c;
    }
    base[kept] = 0;
    // The reader tests the base with "_" and "~" as "X": "AU_" would read as the device AUX.
    char tested[9];
    as_name(base, static_cast<size_t>(kept), tested);
    if (kept == 0 || check_name(tested) == kNameReserved) strcpy(base, "SAMPLE");

    const char* ext = slot->is_dmc ? ".DMC" : ".WAV";
    join3(out, base, "", ext);
    // Tries counters until the name is free. The stem shrinks as the counter grows, so base and
    // counter stay at 8 characters: "KICK" gives "KICK__~1", and with counter 10 "KICK_~10".
    // Earlier names must already be in given, or two slots could get the same file.
    for (int counter = 1; name_taken(out, given, given_count); counter++) {
        char digits[12];
        int dn = snprintf(digits, sizeof digits, "%d", counter);
        int keep = 7 - dn;  // 6 while the counter has one digit
        if (keep < 1) keep = 1;
        char stem[10];
        int i = 0;
        for (; i < keep && base[i]; i++) stem[i] = base[i];
        for (; i < keep; i++) stem[i] = '_';
        stem[keep] = '~';
        stem[keep + 1] = 0;
        join3(out, stem, digits, ext);
    }
}
