// Library: the "KITS", "SEQS" and "THEMES" folders in the program's folder, the name rule, the
// listings behind the kit, sequence and theme menus (in the three listing arenas), folder
// pictures ("FOLDER.INI"), and the loaded identity with the marks it gives the window title.
#pragma once
#include <cstdint>

#include "model/sequence.h"
#include "platform/folder.h"
#include "samples/sample_store.h"
#include "storage/kit.h"
#include "storage/sequence_text.h"

enum LibraryKind { kLibraryKits = 0, kLibrarySequences, kLibraryThemes, kLibraryKindCount };

// Name rule for kit, sequence and folder names.
enum NameCheck { kNameOk = 0, kNameInvalid, kNameReserved, kNameCheckCount };
// 1 to 8 letters A-Z, a-z or digits, and not a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// any letter case).
NameCheck check_name(const char* name);
// The user's message for a failed check (empty for kNameOk).
const char* name_message(NameCheck r);

// The kind's folder ("KITS", "SEQS", "THEMES") in the program's folder, joined with sub when that
// is not empty. Components missing under their exact name are found ignoring letter case. False
// when the path would be longer than 259 characters.
bool library_path(LibraryKind kind, const char* sub, char* out);
// The path of one entry: "KITS"/[folder/]name for a kit (its folder), "SEQS"/[folder/]name".TXT"
// for a sequence, "THEMES"/name".TXT" for a theme. An empty folder means the top level.
bool library_entry_path(LibraryKind kind, const char* folder, const char* name, char* out);
// Whether the folder dir holds a "KIT.TXT" (in any letter case): whether it is a kit.
bool kit_folder_has_txt(const char* dir);

constexpr int kLibraryNameSize = 16;
constexpr int kMaxLibraryFolders = 256;
constexpr int kMaxLibraryItems = 4096;

struct LibraryFolder {
    char name[kLibraryNameSize];
    uint8_t picture[8];  // row r in byte r, column c in bit 7 - c; all clear: no picture
};

struct LibraryItem {
    char name[kLibraryNameSize];
    int16_t folder;  // index into folders, -1 for the top level
};

static_assert(sizeof(LibraryFolder) == 24);
static_assert(sizeof(LibraryItem) == 18);
static_assert(kMaxLibraryFolders * sizeof(LibraryFolder) + kMaxLibraryItems * sizeof(LibraryItem) <= 79872,
              "a listing fits its arena");

struct LibraryList {
    LibraryFolder* folders;
    LibraryItem* items;
    int folder_count;
    int item_count;
    bool overflow;  // a folder or an item did not fit
};

// Reserves the three listing arenas and takes each kind's list from its arena; false when out
// of memory.
bool setup_library_lists();
// The kind's list; its arrays are null until setup_library_lists.
LibraryList* library_list(LibraryKind kind);
// Fills the kind's list from its folder and sorts it: folders by name, items by name (letter case
// ignored) with equal names in folder order, the top level first. Damaged or unreadable entries
// are left out; sequence or theme files of one folder whose names differ only in letter case are
// one item, named as the file that loading it opens. False only when the list is not set up.
bool list_library(LibraryKind kind);
// The notice for a list that overflowed: "you have too many kits. the list will be truncated."
// (out: at least 64 bytes).
void library_overflow_notice(LibraryKind kind, char* out, int out_size);

// Reads "FOLDER.INI" of a library folder (section "icon", keys "1" to "8", one row each; "#",
// "1", "X", "x" and "@" are set pixels). A missing file or row reads as clear.
void read_folder_picture(const char* folder_path, uint8_t picture[8]);
// Writes the picture into the folder's "FOLDER.INI" as rows of "#" and "."; an all-clear picture
// removes section "icon" instead, and the file when nothing else is left in it. Returns success.
bool write_folder_picture(const char* folder_path, const uint8_t picture[8]);

// What the working session was loaded from or saved as.
struct LoadedIdentity {
    char kit_name[kLibraryNameSize];    // empty: the kit did not come from the library
    char kit_folder[kLibraryNameSize];
    char seq_name[kLibraryNameSize];    // empty: the sequence did not come from the library
    char seq_folder[kLibraryNameSize];
    char kit_paths[kKitSlots][kSlotPathSize];  // slot paths when the kit was loaded or saved
    char seq_text[kSequenceTextSize];   // the sequence text when it was loaded or saved
    bool from_clipboard;
};

extern LoadedIdentity g_identity;

// A kit was loaded or saved: names and the paths of slots 0-6 as they are now.
void identity_set_kit(LoadedIdentity* id, const char* folder, const char* name, const SampleStore& store);
// A sequence was loaded or saved with this text.
void identity_set_sequence(LoadedIdentity* id, const char* folder, const char* name, const char* text);
// A sequence came in from the clipboard or a dropped file.
void identity_set_clipboard(LoadedIdentity* id);
// "clear everything": no kit, no sequence.
void identity_clear(LoadedIdentity* id);

struct LibraryMarks {
    bool kit_changed;        // a kit is loaded and some slot's path differs from kit_paths
    bool sequence_changed;   // clipboard sequence, or a loaded one whose text differs
    const char* sequence_label;  // "[CLIP]", the sequence name, or empty
};

// The marks of the window title for the live sequence's text and the store's slots.
LibraryMarks library_marks(const LoadedIdentity& id, const SampleStore& store, const char* live_text);
// The same, encoding the live sequence.
LibraryMarks library_marks(const LoadedIdentity& id, const SampleStore& store, const Sequence& live);
