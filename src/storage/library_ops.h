// Library operations: saving, loading (through temporary copies, so a failure changes nothing) and
// renaming kits, sequences and folders. Allocates only from the work arena and temporary stores.
#pragma once
#include <cstdint>

#include "samples/sample_files.h"
#include "storage/library.h"
#include "storage/session.h"

// Outcomes of the storage operations; each failure has one message (shown through the window
// hooks), "%s" being filled by the operation.
enum StorageResult {
    kStorageOk = 0,
    kStorageCancelled,        // the user said no; nothing shown
    kStorageRefused,          // the dialog would not have allowed it (a bad name); nothing shown
    kStorageBadName,          // "names are up to 8 alphanumeric characters."
    kStorageReservedName,     // "system reserved name."
    kStoragePathTooLong,      // "the file path is too long."
    kStorageCantWrite,        // "couldn't write %s."
    kStorageNameIsFolder,     // "the name %s is already used by a folder. pick another name."
    kStorageCantReread,       // "couldn't read a sample again to copy it into the kit."
    kStorageNoMemory,         // "i'm sorry... you need more RAM."
    kStorageKitDamaged,       // "the KIT.TXT is damaged."
    kStorageSampleFailed,     // "%s" (kit name, file name and the sample's own load message)
    kStorageSequenceDamaged,  // "this sequence is damaged."
    kStorageRenameTooLong,    // "the new name makes the path too long."
    kStorageKitGone,          // "the kit isn't there any more."
    kStorageSeqGone,          // "the seq isn't there any more."
    kStorageKitExists,        // "there's already a kit called %s."
    kStorageSeqExists,        // "there's already a seq called %s."
    kStorageKitRenameFailed,  // "the kit couldn't be renamed. is it open somewhere?"
    kStorageSeqRenameFailed,  // "the seq couldn't be renamed. is it open somewhere?"
    kStorageFolderGone,       // "the folder isn't there any more."
    kStorageKitsTaken,        // "there's already something called %s in kits."
    kStorageSeqsTaken,        // "there's already something called %s in seqs."
    kStorageFolderRenameFailed,  // "the folder couldn't be renamed. is something in it open?"
    kStoragePictureFailed,    // "the folder's picture couldn't be saved."
    kStorageNothingLoaded,    // nothing to rename; nothing shown
    kStorageCopyFailed,       // "couldn't copy sequence to clipboard."
    kStorageClipboardUnreadable,  // "couldn't read the clipboard."
    kStorageNotSequence,      // a clipboard text that is no sequence; nothing shown
    kStorageNotTextFile,      // a dropped file that is not ".txt": the caller loads it as a sample
    kStorageResultCount
};

// The message template of a result ("%s" where the operation fills in a name); empty for the
// results that show nothing.
const char* storage_message(StorageResult r);
// The template with arg in place of "%s" (out: kMessageSize bytes).
void format_storage_message(StorageResult r, const char* arg, char* out);
// Shows the result's message (arg in place of "%s") through the window hooks; returns r.
StorageResult show_result(const Session& s, StorageResult r, const char* arg = "");

// Whether the save dialog may save under name and folder (typed text, any letter case): the
// name passes the name rule, a non-empty folder too, and for kits the folder is no top-level kit.
bool save_names_allowed(LibraryKind kind, const char* name, const char* folder);

// The "save seq" dialog's answer: writes the live sequence as folder/NAME.TXT in "SEQS" (names
// upper-cased; an empty folder is the top level). An existing file is overwritten only when the
// window's ask confirms it. On success the identity names the saved sequence.
StorageResult save_sequence(const Session& s, const char* name, const char* folder);
// The "save kit" dialog's answer: writes the seven slots' sounds and "KIT.TXT" as kit
// folder/NAME in "KITS". The new kit is written whole into a scratch folder of this save beside
// the old one (".NAME.pid.counter.new") and then exchanged with it in one step, so that a failed
// or killed save leaves a whole kit, old or new, under NAME; file systems that cannot exchange
// folders move the old kit aside first (recover_kit_saves mends a save killed in between). Only
// what this save made is removed. Slots that were loaded from the rewritten kit take the paths of
// the new files; the identity names the saved kit.
StorageResult save_kit(const Session& s, const char* name, const char* folder);

// Test seam of the kit save: before_change is called with 1, 2, ... before each change the save
// makes on disk (so a test can kill the process there), and without_exchange makes it take the
// way of file systems that cannot exchange two folders. Null and false in the program.
struct KitSaveSeam {
    void (*before_change)(int change);
    bool without_exchange;
};
extern KitSaveSeam g_kit_save_seam;

// Loads the kit folder/name of the library into a temporary store and, when every sound loaded,
// swaps it into the main store under the engine lock. Failures are shown and change nothing.
StorageResult load_kit(const Session& s, const char* folder, const char* name);
// Loads the sequence folder/name of the library over the live sequence.
StorageResult load_sequence(const Session& s, const char* folder, const char* name);
// Loads a kit (kind kLibraryKits) or a sequence, then the entry of the same name from the other
// library: the one in the folder of the same name, else the first of that name in sorted order.
// The match is looked for only when the first load succeeded. Needs setup_library_lists.
StorageResult load_matching(const Session& s, LibraryKind kind, const char* folder, const char* name);

// The rename dialog's answer for the loaded kit or sequence. Slot paths inside a renamed kit
// follow it; when the other library has an entry of the old name in the same folder, the window
// is asked whether to rename it as well.
StorageResult rename_entry(const Session& s, LibraryKind kind, const char* new_name);
// The folder dialog's answer: renames folder to new_name (when it changed, letter case ignored)
// and stores picture (when not null and different from the folder's); then offers to rename the
// other library's folder of the old name too.
StorageResult rename_folder(const Session& s, LibraryKind kind, const char* folder, const char* new_name,
                            const uint8_t* picture);

// Reads the kit in folder dir ("KIT.TXT" and its sample files, names matched ignoring letter
// case) into slots 0-6 of store (zavcli render --kit). On failure store is unchanged and message
// (kMessageSize bytes) says why; a dir that is missing, not a folder or without a KIT.TXT gives
// kStorageKitGone and a message that names dir.
StorageResult load_kit_folder(const char* dir, SampleStore* store, Arena* work, char* message);
