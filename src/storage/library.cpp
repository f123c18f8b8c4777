/*
 * Finds library entries on disk, lists them in fixed arrays, and remembers what the working
 * session came from. setup_library_lists has to succeed before list_library can fill a list; a
 * listing then runs walk, sort_list and, for sequences and themes, fold_case_twins, each relying
 * on the one before. Paths are built by library_path from the program's folder, while folder
 * pictures are small profile files read during the walk. The identity functions take a snapshot of
 * names, slot paths and sequence text, and library_marks compares it with the live state.
 */
#include "storage/library.h"

#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/memory.h"
#include "platform/profile.h"
#include "storage/name_case.h"
#include "storage/save_recovery.h"

namespace {

// kind              folder     notice word
struct KindInfo {
    const char* folder;
    const char* plural;
};
// Indexed by LibraryKind, so the rows must keep the order of that enum; the assertion below checks
// just their number.
static const KindInfo kKinds[] = {
    {"KITS", "kits"},
    {"SEQS", "sequences"},
    {"THEMES", "themes"},
};
static_assert(sizeof kKinds / sizeof kKinds[0] == kLibraryKindCount);

// message
static const char* const kNameMessages[] = {
    "",
    "names are up to 8 alphanumeric characters.",
    "system reserved name.",
};
static_assert(sizeof kNameMessages / sizeof kNameMessages[0] == kNameCheckCount);

static const char* const kDeviceNames[] = {"CON", "PRN", "AUX", "NUL"};

constexpr const char* kPictureFile = "FOLDER.INI";
constexpr const char* kPictureSection = "icon";



// Case-insensitive order of A-Z; other characters by their code.
int compare_nocase(const char* a, const char* b) {
    // The loop stops at the first difference or at the shared end. Going through unsigned char
    // puts bytes above 127 after the ASCII letters, and a name sorts before a longer one that
    // starts with it.
    for (;; a++, b++) {
        int ca = static_cast<unsigned char>(ascii_lower(*a)), cb = static_cast<unsigned char>(ascii_lower(*b));
        if (ca != cb || !ca) return ca - cb;
    }
}

bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void copy_name(char* dst, const char* src) {
    size_t n = strlen(src);
    if (n > kLibraryNameSize - 1) n = kLibraryNameSize - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

// One arena per kind, so listing one kind leaves the arrays of the others untouched.
Arena g_listing_arenas[kLibraryKindCount];
LibraryList g_lists[kLibraryKindCount];

// n must be below kLibraryNameSize, as there is no check here; the callers in walk test the length
// first. A full list sets overflow and keeps what it has.
bool append_item(LibraryList* list, const char* name, size_t n, int folder) {
    if (list->item_count >= kMaxLibraryItems) {
        list->overflow = true;
        return false;
    }
    LibraryItem& it = list->items[list->item_count++];
    memcpy(it.name, name, n);
    it.name[n] = 0;
    it.folder = static_cast<int16_t>(folder);
    return true;
}

// Whether dir/name is a kit: a folder holding "KIT.TXT" (in any letter case).
bool is_kit_folder(const char* dir, const char* name) {
    char kit[kPathSize];
    return path_join(kit, dir, name) && kit_folder_has_txt(kit);
}

// Adds the entries of dir to the list; folder is -1 for the kind's root, else the index of the
// folder being read. Calls itself for subfolders of the root. Entries come in disk order, and the
// indexes stored in items are provisional until sort_list renumbers them.
void walk(LibraryList* list, LibraryKind kind, const char* dir, int folder) {
    // A kit save cut short may have left no kit under its name: put one back before listing.
    if (kind == kLibraryKits) recover_kit_saves(dir);
    FolderScan scan;
    if (!folder_scan_open(&scan, dir)) return;
    FolderEntry e;
    while (folder_scan_next(&scan, &e)) {
        if (!e.is_folder) {
            if (kind == kLibraryKits) continue;
            const char* dot = strrchr(e.name, '.');
            if (!dot || !equal_nocase(dot, ".TXT")) continue;
            size_t n = static_cast<size_t>(dot - e.name);
            char base[256];
            memcpy(base, e.name, n);
            base[n] = 0;
            // Sequences must pass the name rule, while a theme name needs just 1 to 15 characters
            // and so may hold blanks or punctuation.
            bool ok = kind == kLibrarySequences ? check_name(base) == kNameOk : n > 0 && n < kLibraryNameSize;
            if (ok) append_item(list, base, n, folder);
            continue;
        }
        if (kind == kLibraryThemes || check_name(e.name) != kNameOk) continue;
        // Tested before the folder case because a kit is itself a folder: with a "KIT.TXT" it
        // becomes an item, at the root or one level down, and without one it can count as a folder
        // at the root.
        if (kind == kLibraryKits && is_kit_folder(dir, e.name)) {
            append_item(list, e.name, strlen(e.name), folder);
            continue;
        }
        if (folder >= 0) continue;  // folders are one level deep
        bool listed = false;
        // Folder names that differ only in letter case give one entry, the first the scan returns;
        // the later ones are not read.
        for (int i = 0; i < list->folder_count && !listed; i++) listed = equal_nocase(list->folders[i].name, e.name);
        if (listed) continue;
        if (list->folder_count >= kMaxLibraryFolders) {
            list->overflow = true;
            continue;
        }
        char sub[kPathSize];
        // Joined before a folder slot is taken, so a path that is too long leaves no empty folder
        // in the list.
        if (!path_join(sub, dir, e.name)) continue;
        // The slot is claimed before the recursive call, since the items found there store this
        // index.
        int index = list->folder_count++;
        LibraryFolder& f = list->folders[index];
        copy_name(f.name, e.name);
        read_folder_picture(sub, f.picture);
        walk(list, kind, sub, index);
    }
    folder_scan_close(&scan);
}

// Items refer to folders by index, so sorting the folders means renumbering the items too. That
// has to happen before the items are sorted, because equal names are ordered by folder index.
void sort_list(LibraryList* list) {
    // Folders: insertion sort by name, noting where each one went.
    int n = list->folder_count;
    int16_t moved_to[kMaxLibraryFolders];
    int16_t order[kMaxLibraryFolders];  // order[new] = old
    for (int i = 0; i < n; i++) order[i] = static_cast<int16_t>(i);
    for (int i = 1; i < n; i++) {
        LibraryFolder f = list->folders[i];
        int16_t o = order[i];
        int j = i - 1;
        while (j >= 0 && compare_nocase(list->folders[j].name, f.name) > 0) {
            list->folders[j + 1] = list->folders[j];
            order[j + 1] = order[j];
            j--;
        }
        list->folders[j + 1] = f;
        order[j + 1] = o;
    }
    // Inverts order. Folders found as C, A, B sort to A, B, C with order 1, 2, 0, so moved_to is
    // 2, 0, 1 and an item of folder 0 (C) now points to 2.
    for (int i = 0; i < n; i++) moved_to[order[i]] = static_cast<int16_t>(i);
    for (int i = 0; i < list->item_count; i++)
        if (list->items[i].folder >= 0) list->items[i].folder = moved_to[list->items[i].folder];

    // Items: Shell sort with gaps 1, 4, 13, 40, ..., the largest below count / 3 first.
    int count = list->item_count;
    // For 100 items the limit is 33, so the gap grows 1, 4, 13 and stops; dividing by 3 then gives
    // 13, 4, 1 and ends at 0. The last pass with gap 1 is a plain insertion sort, which guarantees
    // the order.
    int gap = 1;
    while (gap * 3 + 1 < count / 3) gap = gap * 3 + 1;
    // Top-level items have folder -1 and so come before equal names inside folders. Names equal
    // but for case in one folder tie, and the sort may leave them in either order; fold_case_twins
    // does not depend on it.
    auto before = [](const LibraryItem& a, const LibraryItem& b) {
        int c = compare_nocase(a.name, b.name);
        return c < 0 || (c == 0 && a.folder < b.folder);
    };
    for (; gap > 0; gap /= 3) {
        for (int i = gap; i < count; i++) {
            LibraryItem it = list->items[i];
            int j = i;
            while (j >= gap && before(it, list->items[j - gap])) {
                list->items[j] = list->items[j - gap];
                j -= gap;
            }
            list->items[j] = it;
        }
    }
}

// Sequences and themes are found by name and ".TXT" ignoring letter case, so files whose names
// differ only in case (one.txt beside ONE.TXT) are one entry, and loading it opens the first of
// them in byte order. Keeps that one's name: the one entry that loads what it names. The items
// are sorted, so such files of one folder lie side by side.
void fold_case_twins(LibraryList* list) {
    // Compacts in place: kept never passes i, so no item is overwritten before it is read. With
    // "one" and "ONE" in one folder, "ONE" stays, as capitals have the lower codes.
    int kept = 0;
    for (int i = 0; i < list->item_count; i++) {
        const LibraryItem& it = list->items[i];
        LibraryItem* last = kept > 0 ? &list->items[kept - 1] : nullptr;
        if (last && last->folder == it.folder && compare_nocase(last->name, it.name) == 0) {
            if (strcmp(it.name, last->name) < 0) *last = it;
            continue;
        }
        list->items[kept++] = it;
    }
    list->item_count = kept;
}

bool all_clear(const uint8_t picture[8]) {
    for (int r = 0; r < 8; r++)
        if (picture[r]) return false;
    return true;
}

// The folder's picture file, under the spelling it has on disk when there is one.
bool picture_path(const char* folder_path, char* out) {
    char p[kPathSize];
    if (!path_join(p, folder_path, kPictureFile)) return false;
    path_resolve_case(p, out, kPathSize);
    return true;
}

}  // namespace

bool kit_folder_has_txt(const char* dir) {
    char txt[kPathSize], found[kPathSize];
    return path_join(txt, dir, "KIT.TXT") && path_resolve_case(txt, found, sizeof found) && file_exists(found);
}

LoadedIdentity g_identity;

NameCheck check_name(const char* name) {
    size_t n = strlen(name);
    if (n < 1 || n > 8) return kNameInvalid;
    for (size_t i = 0; i < n; i++)
        if (!is_alnum(name[i])) return kNameInvalid;
    for (const char* d : kDeviceNames)
        if (equal_nocase(name, d)) return kNameReserved;
    // Only a digit 1 to 9 after the stem makes a port name, so "COM1" is reserved while "COM0" and
    // the five-character "COM10" pass.
    if (n == 4 && name[3] >= '1' && name[3] <= '9') {
        char stem[4] = {name[0], name[1], name[2], 0};
        if (equal_nocase(stem, "COM") || equal_nocase(stem, "LPT")) return kNameReserved;
    }
    return kNameOk;
}

const char* name_message(NameCheck r) {
    int i = static_cast<int>(r);
    return (i >= 0 && i < kNameCheckCount) ? kNameMessages[i] : "";
}

// Clears out first, so each false return leaves an empty path. sub may hold several components,
// such as "LIVE/ONE.TXT".
bool library_path(LibraryKind kind, const char* sub, char* out) {
    out[0] = 0;
    const char* root = program_folder();
    if (!root || kind < 0 || kind >= kLibraryKindCount) return false;
    char p[kPathSize];
    if (!path_join(p, root, kKinds[kind].folder)) return false;
    if (sub && *sub && !path_join(p, p, sub)) return false;
    path_resolve_case(p, out, kPathSize);  // same length whatever it finds
    return true;
}

bool library_entry_path(LibraryKind kind, const char* folder, const char* name, char* out) {
    char sub[kPathSize];
    const char* ext = kind == kLibraryKits ? "" : ".TXT";
    int n = folder && *folder ? snprintf(sub, sizeof sub, "%s/%s%s", folder, name, ext)
                              : snprintf(sub, sizeof sub, "%s%s", name, ext);
    // A cut path could name a different entry, so a result that does not fit is refused.
    if (n < 0 || n >= static_cast<int>(sizeof sub)) {
        out[0] = 0;
        return false;
    }
    return library_path(kind, sub, out);
}

// May be called again: an arena that is already reserved is rewound and reused, which empties the
// list. When the arrays cannot be had they stay null, and list_library then returns false for that
// kind.
bool setup_library_lists() {
    for (int k = 0; k < kLibraryKindCount; k++) {
        Arena* a = &g_listing_arenas[k];
        if (!a->base && !arena_reserve(a, kListingArenaSize)) return false;
        arena_rewind(a, 0);
        LibraryList& l = g_lists[k];
        l = LibraryList{};
        l.folders = arena_new<LibraryFolder>(a, kMaxLibraryFolders);
        l.items = arena_new<LibraryItem>(a, kMaxLibraryItems);
        if (!l.folders || !l.items) {
            l = LibraryList{};
            return false;
        }
    }
    return true;
}

LibraryList* library_list(LibraryKind kind) { return &g_lists[kind]; }

// Starts from empty counts, so nothing of an earlier listing survives. If the root path cannot be
// built or opened, the result is an empty list and still true. Kits skip the folding step, which
// deals with ".TXT" files.
bool list_library(LibraryKind kind) {
    LibraryList* list = &g_lists[kind];
    if (!list->folders || !list->items) return false;
    list->folder_count = 0;
    list->item_count = 0;
    list->overflow = false;
    char root[kPathSize];
    if (library_path(kind, "", root)) walk(list, kind, root, -1);
    sort_list(list);
    if (kind != kLibraryKits) fold_case_twins(list);
    return true;
}

void library_overflow_notice(LibraryKind kind, char* out, int out_size) {
    snprintf(out, static_cast<size_t>(out_size), "you have too many %s. the list will be truncated.",
             kKinds[kind].plural);
}

void read_folder_picture(const char* folder_path, uint8_t picture[8]) {
    memset(picture, 0, 8);
    char path[kPathSize];
    if (!picture_path(folder_path, path)) return;
    for (int r = 0; r < 8; r++) {
        char key[2] = {static_cast<char>('1' + r), 0};
        char row[9];
        profile_read(path, kPictureSection, key, "", row, sizeof row);
        for (int c = 0; c < 8 && row[c]; c++) {
            char ch = row[c];
            // The first character is the leftmost pixel and the top bit: "#..#...." sets 0x80 and
            // 0x10, giving 0x90. Other characters count as clear.
            if (ch == '#' || ch == '1' || ch == 'X' || ch == 'x' || ch == '@')
                picture[r] = static_cast<uint8_t>(picture[r] | (0x80 >> c));
        }
    }
}

bool write_folder_picture(const char* folder_path, const uint8_t picture[8]) {
    char path[kPathSize];
    if (!picture_path(folder_path, path)) return false;
    bool ok;
    if (all_clear(picture)) {
        // Null key and values remove the whole section. The file itself goes only when no section
        // remains, so other settings kept in it survive.
        ok = profile_write(path, kPictureSection, nullptr, nullptr);
        if (ok && path_exists(path) && profile_section_count(path) == 0) ok = file_delete(path);
    } else {
        static const char* const kKeys[8] = {"1", "2", "3", "4", "5", "6", "7", "8"};
        char rows[8][9];
        const char* values[8];
        for (int r = 0; r < 8; r++) {
            // Uses characters read_folder_picture understands, so a picture reads back the same:
            // 0x90 becomes "#..#....".
            for (int c = 0; c < 8; c++) rows[r][c] = (picture[r] & (0x80 >> c)) ? '#' : '.';
            rows[r][8] = 0;
            values[r] = rows[r];
        }
        ok = profile_write_section(path, kPictureSection, kKeys, values, 8);
    }
    profile_flush(path);
    return ok;
}

// Call this after the slots hold the kit, since the paths copied here are what library_marks later
// compares against; taken too early, the kit would show as changed at once.
void identity_set_kit(LoadedIdentity* id, const char* folder, const char* name, const SampleStore& store) {
    copy_name(id->kit_folder, folder ? folder : "");
    copy_name(id->kit_name, name ? name : "");
    for (int s = 0; s < kKitSlots; s++) {
        memcpy(id->kit_paths[s], store.slots[s].path, kSlotPathSize);
        id->kit_paths[s][kSlotPathSize - 1] = 0;
    }
}

void identity_set_sequence(LoadedIdentity* id, const char* folder, const char* name, const char* text) {
    copy_name(id->seq_folder, folder ? folder : "");
    copy_name(id->seq_name, name ? name : "");
    snprintf(id->seq_text, sizeof id->seq_text, "%s", text ? text : "");
    // A named sequence replaces a clipboard one, so the flag must go; identity_set_clipboard does
    // the reverse by emptying the name.
    id->from_clipboard = false;
}

void identity_set_clipboard(LoadedIdentity* id) {
    // The old folder and text may stay, because library_marks compares the text only when there is
    // a name. The kit's identity is not touched.
    id->seq_name[0] = 0;
    id->from_clipboard = true;
}

// Emptying the names is enough: without them library_marks ignores the stored paths and text.
void identity_clear(LoadedIdentity* id) {
    id->seq_name[0] = 0;
    id->kit_name[0] = 0;
    id->from_clipboard = false;
}

LibraryMarks library_marks(const LoadedIdentity& id, const SampleStore& store, const char* live_text) {
    // The label points into id, so it is valid as long as id lives and follows later changes to
    // its name.
    LibraryMarks m{false, false, id.seq_name};
    if (id.kit_name[0]) {
        for (int s = 0; s < kKitSlots && !m.kit_changed; s++)
            m.kit_changed = strncmp(store.slots[s].path, id.kit_paths[s], kSlotPathSize) != 0;
    }
    bool clip = id.from_clipboard && !id.seq_name[0];
    if (clip) m.sequence_label = "[CLIP]";
    // A clipboard sequence has no saved text to match and always counts as changed. With neither a
    // name nor the clipboard flag, nothing is marked and the label stays empty.
    m.sequence_changed = clip || (id.seq_name[0] && strncmp(live_text, id.seq_text, kSequenceTextSize) != 0);
    return m;
}

LibraryMarks library_marks(const LoadedIdentity& id, const SampleStore& store, const Sequence& live) {
    char text[kSequenceTextSize];
    // The text buffer can be local because the returned label refers to id or a literal, not to
    // this text.
    sequence_to_text(live, text);
    return library_marks(id, store, text);
}
