/*
 * Saves, loads and renames the kits and sequences of the on-disk library, and turns each outcome
 * into a result code with a message. An operation checks the names, builds the paths, works on the
 * disk, and only then updates the session's identity and refreshes it. Loads fill a temporary
 * store or a local sequence first, so a failed load leaves what the session holds as it was. A kit
 * save builds the whole kit in a scratch folder and then puts that folder in the old one's place.
 * The session's sample slots are changed under EngineLock, and ArenaScope bounds the life of what
 * is taken from the work arena.
 */
#include "storage/library_ops.h"

#include <cstdio>
#include <cstring>

#include "model/message.h"
#include "platform/profile.h"
#include "samples/sample_files.h"
#include "storage/file_replace.h"
#include "storage/name_case.h"
#include "storage/save_recovery.h"
#include "storage/sequence_text.h"

// With these defaults nothing is called before a change and swap_in_kit may use folder_exchange.
// Setting the second field to true forces its two-rename path.
KitSaveSeam g_kit_save_seam = {nullptr, false};

namespace {

// result, message ("%s" = what the operation names)
const char* const kStorageMessages[] = {
    "",                                                              // kStorageOk
    "",                                                              // kStorageCancelled
    "",                                                              // kStorageRefused
    "names are up to 8 alphanumeric characters.",                    // kStorageBadName
    "system reserved name.",                                         // kStorageReservedName
    "the file path is too long.",                                    // kStoragePathTooLong
    "couldn't write %s.",                                            // kStorageCantWrite
    "the name %s is already used by a folder. pick another name.",   // kStorageNameIsFolder
    "couldn't read a sample again to copy it into the kit.",         // kStorageCantReread
    "i'm sorry... you need more RAM.",                               // kStorageNoMemory
    "the KIT.TXT is damaged.",                                       // kStorageKitDamaged
    "%s",                                                            // kStorageSampleFailed
    "this sequence is damaged.",                                     // kStorageSequenceDamaged
    "the new name makes the path too long.",                         // kStorageRenameTooLong
    "the kit isn't there any more.",                                 // kStorageKitGone
    "the seq isn't there any more.",                                 // kStorageSeqGone
    "there's already a kit called %s.",                              // kStorageKitExists
    "there's already a seq called %s.",                              // kStorageSeqExists
    "the kit couldn't be renamed. is it open somewhere?",            // kStorageKitRenameFailed
    "the seq couldn't be renamed. is it open somewhere?",            // kStorageSeqRenameFailed
    "the folder isn't there any more.",                              // kStorageFolderGone
    "there's already something called %s in kits.",                 // kStorageKitsTaken
    "there's already something called %s in seqs.",                 // kStorageSeqsTaken
    "the folder couldn't be renamed. is something in it open?",      // kStorageFolderRenameFailed
    "the folder's picture couldn't be saved.",                       // kStoragePictureFailed
    "",                                                              // kStorageNothingLoaded
    "couldn't copy sequence to clipboard.",                          // kStorageCopyFailed
    "couldn't read the clipboard.",                                  // kStorageClipboardUnreadable
    "",                                                              // kStorageNotSequence
    "",                                                              // kStorageNotTextFile
};
// storage_message indexes the table directly by result code. The assert catches a missing or extra
// row but not two rows in the wrong order, so a new message must sit at its code's position.
static_assert(sizeof kStorageMessages / sizeof kStorageMessages[0] == kStorageResultCount);

// Both limits are inclusive: a KIT.TXT of 65536 bytes is still read, one of 65537 is refused by
// read_whole and the kit counts as damaged.
constexpr uint32_t kMaxSequenceFile = 65535;
constexpr uint32_t kMaxKitTxtFile = 65536;



// A typed name, upper-cased and cut to what a name field holds.
void upper_name(const char* src, char* out) {
    // A null src gives the empty string, which is how a null folder comes to mean the top level. A
    // longer name is cut silently, so callers that must refuse long names test the length before
    // calling this.
    int n = 0;
    if (src)
        for (; src[n] && n < kLibraryNameSize - 1; ++n) out[n] = ascii_upper(src[n]);
    out[n] = 0;
}

// Clears the whole field before copying, so no bytes of a longer previous name stay behind the
// terminator. src must not lie in dst, since it would be wiped before it is read.
void copy_name(char* dst, const char* src) {
    std::memset(dst, 0, kLibraryNameSize);
    std::memcpy(dst, src, strnlen(src, kLibraryNameSize - 1));
}

StorageResult name_result(const char* name) {
    switch (check_name(name)) {
    case kNameOk: return kStorageOk;
    case kNameReserved: return kStorageReservedName;
    default: return kStorageBadName;
    }
}

// A folder argument: empty (the top level) or a valid name, so it never leaves the library.
StorageResult folder_result(const char* folder) { return folder && *folder ? name_result(folder) : kStorageOk; }

// Shows the message, if the code has one, and hands the code back, so that a caller can report and
// leave in one statement.
StorageResult report(const Session& s, StorageResult r, const char* arg = "") { return show_result(s, r, arg); }

// path lies inside folder dir.
bool inside(const char* path, const char* dir) {
    // The character after the prefix must be a separator: "KITS/A" does not hold "KITS/AB/X.WAV",
    // because the character at index 6 is 'B'. An empty dir holds nothing, and dir does not count
    // as inside itself. The comparison respects letter case.
    size_t n = std::strlen(dir);
    return n && std::strncmp(path, dir, n) == 0 && (path[n] == '/' || path[n] == '\\');
}

// Replaces the leading old_dir of path by new_dir, unless the result would be too long.
void move_prefix(char* path, const char* old_dir, const char* new_dir) {
    if (!inside(path, old_dir)) return;
    // The result is built in a second buffer because path supplies the tail while also being the
    // destination.
    char moved[kPathSize];
    int n = std::snprintf(moved, sizeof moved, "%s%s", new_dir, path + std::strlen(old_dir));
    // snprintf returns the length it wanted, so an overlong result shows in n. The path then keeps
    // its old text instead of being cut.
    if (n < 0 || n > kMaxPath) return;
    std::memcpy(path, moved, static_cast<size_t>(n) + 1);
}

// Slots and reference paths that pointed into old_dir now point into new_dir (engine lock held).
void move_slot_paths(const Session& s, const char* old_dir, const char* new_dir) {
    // One hold of the lock covers both sets of paths, so nobody who takes the lock sees the slots
    // moved and the identity's paths not.
    EngineLock hold(s);
    for (int k = 0; k < kKitSlots; ++k) {
        move_prefix(s.store->slots[k].path, old_dir, new_dir);
        move_prefix(s.identity->kit_paths[k], old_dir, new_dir);
    }
}

// Reads a whole file of 1 to max_size bytes into work memory, NUL-terminated.
char* read_whole(const char* path, uint32_t max_size, Arena* work, uint32_t* size_out) {
    // Null stands for every failure alike: no such file, an empty or too large one, no work
    // memory, or a failed read. size_out is written only on success and does not count the added
    // NUL. The bytes belong to the arena, so they last until the caller's ArenaScope ends.
    ByteStream in;
    if (!open_read(&in, path)) return nullptr;
    uint32_t n = 0;
    char* bytes = nullptr;
    // The extra byte is for the NUL. n + 1 can't wrap as long as max_size stays below the largest
    // uint32_t.
    if (size(&in, &n) && n >= 1 && n <= max_size) bytes = static_cast<char*>(arena_alloc(work, n + 1));
    bool ok = bytes && read(&in, bytes, n);
    close(&in);
    if (!ok) return nullptr;
    bytes[n] = 0;
    *size_out = n;
    return bytes;
}

// Writes a whole file and pushes it to the disk.
bool write_synced(const char* path, const void* bytes, uint32_t n) {
    ByteStream out;
    if (!open_write(&out, path)) return false;
    write(&out, bytes, n);
    // The flush comes first, so that bytes still held by the stream are in the file when it is
    // synced.
    bool ok = flush(&out) && file_sync(out.file);
    // close stands on the left of && so that it runs even when the flush or the sync failed.
    return close(&out) && ok;
}

// A folder that can't be scanned counts as having a sub-folder, so save_kit refuses to replace a
// folder it can't look into.
bool has_sub_folder(const char* dir) {
    FolderScan scan;
    if (!folder_scan_open(&scan, dir)) return true;
    FolderEntry e;
    bool found = false;
    while (!found && folder_scan_next(&scan, &e)) found = e.is_folder;
    folder_scan_close(&scan);
    return found;
}

// The changes a kit save makes on disk, counted for the test seam.
int g_kit_save_change;
// Call this right before each change on disk. The count goes up first, so the first change of a
// save is reported as 1.
void before_kit_save_change() {
    ++g_kit_save_change;
    if (g_kit_save_seam.before_change) g_kit_save_seam.before_change(g_kit_save_change);
}

// Writes a kit's file into its scratch folder.
bool write_kit_file(const char* scratch, const char* file, const void* bytes, uint32_t n) {
    char path[kScratchPathSize];
    int len = std::snprintf(path, sizeof path, "%s/%s", scratch, file);
    // A length that reaches the buffer size means the path was cut, and writing there would create
    // a file of the wrong name.
    if (len <= 0 || len >= kScratchPathSize) return false;
    before_kit_save_change();
    return write_synced(path, bytes, n);
}

// The folder that holds path, into out (kPathSize bytes).
void parent_of(const char* path, char* out) {
    // For "a/b/KIT1" the last slash becomes the terminator and "a/b" is left.
    std::snprintf(out, kPathSize, "%s", path);
    char* slash = std::strrchr(out, '/');
    if (slash && slash != out) *slash = 0;
}

// Puts the complete new kit in fresh in the place of the kit dir (existed: there is one), in one
// step where the file system can exchange two folders, else by moving the old kit aside first.
// On success old_kit names the scratch folder now holding the old kit (empty when there was
// none); on failure the kit under dir is the old one.
bool swap_in_kit(const char* fresh, const char* dir, bool existed, char* old_kit) {
    // Cleared before anything else, so that the paths that leave no old kit behind return an empty
    // name.
    old_kit[0] = 0;
    // With nothing under the name yet, a single rename puts the new kit in place.
    if (!existed) {
        before_kit_save_change();
        return folder_rename(fresh, dir);
    }
    // Starting from this value makes the seam's skipped exchange look like a file system without
    // one, which leads to the two renames below.
    FolderExchange x = kExchangeUnsupported;
    if (!g_kit_save_seam.without_exchange) {
        before_kit_save_change();
        x = folder_exchange(dir, fresh);
    }
    // After the exchange the two folders have traded contents, so the scratch name now holds the
    // old kit.
    if (x == kExchangeDone) std::snprintf(old_kit, kScratchPathSize, "%s", fresh);
    // An exchange that was tried and failed ends the save here. Only an unsupported one goes on to
    // the two renames.
    if (x != kExchangeUnsupported) return x == kExchangeDone;
    // Between these two moves no kit stands under the name; recover_kit_saves mends that.
    char aside[kScratchPathSize];
    if (!scratch_sibling(fresh, "old", aside)) return false;
    before_kit_save_change();
    if (!folder_rename(dir, aside)) return false;
    before_kit_save_change();
    if (!folder_rename(fresh, dir)) {
        // The old kit goes back under its name. The new one is still in fresh, where the caller
        // removes it.
        folder_rename(aside, dir);
        return false;
    }
    std::snprintf(old_kit, kScratchPathSize, "%s", aside);
    return true;
}

// "NAME[ in FOLDER] already exists.\nwant to overwrite it?"
bool confirm_overwrite(const Session& s, const char* name, const char* folder) {
    // The folder part appears only when there is a folder: ROCK in LIVE asks "ROCK in LIVE already
    // exists.", ROCK at the top level asks "ROCK already exists."
    char q[kMessageSize];
    std::snprintf(q, sizeof q, "%s%s%s already exists.\nwant to overwrite it?", name, folder[0] ? " in " : "",
                  folder);
    return session_ask(s, q, "nope", "overwrite");
}

// ---- kits ----

// Reads "KIT.TXT" and the sounds of the kit in dir into slots 0-6 of temp (a fresh store).
StorageResult read_kit(const char* dir, const char* kit_name, SampleStore* temp, Arena* work, char* message) {
    // Only a sample that fails to load fills message; for the other codes it stays empty and the
    // caller uses the message table. On failure temp may hold some sounds already, and the caller
    // releases it either way.
    message[0] = 0;
    char txt[kPathSize];
    if (!path_join(txt, dir, "KIT.TXT")) return kStoragePathTooLong;
    char found[kPathSize];
    path_resolve_case(txt, found, kPathSize);
    KitEntries entries;
    {
        // The text of KIT.TXT is needed only until the entries are parsed, so its memory is given
        // back before the samples are loaded.
        ArenaScope scope(work);
        uint32_t n = 0;
        char* bytes = read_whole(found, kMaxKitTxtFile, work, &n);
        if (!bytes || !read_kit_entries(reinterpret_cast<const uint8_t*>(bytes), n, &entries))
            return kStorageKitDamaged;
    }
    for (int k = 0; k < kKitSlots; ++k) {
        const char* entry = entries.entry[k];
        KitEntryKind kind = kit_entry_kind(entry);
        // Nothing is done for an empty entry: the slot stays as the fresh store has it.
        if (kind == kKitEntryEmpty) continue;
        if (kind == kKitEntrySynth) {
            set_synth(temp, k);
            continue;
        }
        char path[kPathSize];
        if (!path_join(path, dir, entry)) return kStoragePathTooLong;
        // A file named by several entries is read once. With KICK.WAV, SNARE.WAV, kick.wav the
        // third entry matches slot 0 and is copied from it. An earlier slot without frames is no
        // match, since it has no sound to copy.
        int same = -1;
        for (int j = 0; j < k && same < 0; ++j)
            if (kit_entry_kind(entries.entry[j]) == kKitEntryFile && equal_nocase(entries.entry[j], entry) &&
                temp->slots[j].frames)
                same = j;
        if (same >= 0) {
            // The copy goes through the store's scratch place and is then committed to slot k.
            if (!copy_to_scratch(temp, same)) return kStorageNoMemory;
            commit_scratch(temp, k);
            continue;
        }
        // Kits written on systems that ignore letter case may name KICK.WAV a file kick.wav. A
        // missing file leaves the slot empty; anything else there must load as a sound (a FIFO
        // or folder of that name is refused by the reader, with its message).
        if (!path_resolve_case(path, found, kPathSize)) continue;
        char load_text[kMessageSize];
        LoadResult code = load_into_slot(temp, work, k, found, nullptr, load_text, sizeof load_text);
        // This relies on the order of the load codes: everything up to kLoadTruncated counts as
        // loaded, so a truncated sample is accepted, and everything after it fails the whole kit.
        if (code > kLoadTruncated) {
            format_load_message(code, entry, load_text, sizeof load_text);
            std::snprintf(message, kMessageSize, "%s: %s:\n%s", kit_name, entry, load_text);
            return kStorageSampleFailed;
        }
    }
    return kStorageOk;
}

// The kit's last path component, for messages.
const char* last_component(const char* dir, char* buffer) {
    // Trailing slashes are dropped first. For "kits/ROCK/" n goes from 10 to 9, b runs back from 9
    // to 5, and the 4 characters "ROCK" are copied. A longer component is cut to fit, so buffer
    // needs kLibraryNameSize bytes.
    size_t n = std::strlen(dir);
    while (n > 1 && dir[n - 1] == '/') --n;
    size_t b = n;
    while (b > 0 && dir[b - 1] != '/') --b;
    size_t len = n - b < kLibraryNameSize - 1 ? n - b : kLibraryNameSize - 1;
    std::memcpy(buffer, dir + b, len);
    buffer[len] = 0;
    return buffer;
}

// One sound of a kit being saved.
struct KitSound {
    // The first slot that holds this sound. Later slots with an equal sound share the entry
    // instead of getting a file of their own.
    int slot;
    char file[kKitFileNameSize];
    // Not owned: points into the slot or into the work arena, so it must not be used after the
    // save's ArenaScope ends.
    const uint8_t* bytes;  // null: encoded when written
    uint32_t size;
};

// ---- renames ----

// Renames one entry on disk; dirs receive the old and new paths.
StorageResult rename_on_disk(LibraryKind kind, const char* folder, const char* old_name, const char* new_name,
                             char* old_path, char* new_path) {
    // A kit is a folder and a sequence a file, so each is looked for as its own type, while
    // folder_rename moves both. old_path and new_path are complete only once both could be built,
    // so callers use them only after kStorageOk.
    const bool kit = kind == kLibraryKits;
    if (!library_entry_path(kind, folder, old_name, old_path) || !library_entry_path(kind, folder, new_name, new_path))
        return kStorageRenameTooLong;
    bool there = kit ? path_is_folder(old_path) : file_exists(old_path);
    if (!there) return kit ? kStorageKitGone : kStorageSeqGone;
    // Tested before the rename, so that a taken name gets its own message and the entry already
    // there is not touched.
    if (path_exists(new_path)) return kit ? kStorageKitExists : kStorageSeqExists;
    if (!folder_rename(old_path, new_path)) return kit ? kStorageKitRenameFailed : kStorageSeqRenameFailed;
    return kStorageOk;
}

// Renames a library folder; dirs receive the old and new paths.
StorageResult rename_folder_on_disk(LibraryKind kind, const char* old_name, const char* new_name, char* old_path,
                                    char* new_path) {
    if (!library_path(kind, old_name, old_path) || !library_path(kind, new_name, new_path))
        return kStorageRenameTooLong;
    if (!path_is_folder(old_path)) return kStorageFolderGone;
    if (path_exists(new_path)) return kind == kLibraryKits ? kStorageKitsTaken : kStorageSeqsTaken;
    char ini[kPathSize];
    // The folder's settings file is flushed while its old path is still valid, because the next
    // step moves the folder away from under it.
    if (path_join(ini, old_path, "FOLDER.INI")) profile_flush(ini);
    if (!folder_rename(old_path, new_path)) return kStorageFolderRenameFailed;
    return kStorageOk;
}

// The identity follows a renamed folder.
void follow_folder(const Session& s, LibraryKind kind, const char* old_name, const char* new_name,
                   const char* old_path, const char* new_path) {
    // For kits the slot paths are moved whatever kit is loaded, because a slot can hold a sample
    // from the renamed folder on its own. The identity's folder name changes only if it is the one
    // renamed.
    LoadedIdentity* id = s.identity;
    if (kind == kLibraryKits) {
        move_slot_paths(s, old_path, new_path);
        if (id->kit_folder[0] && equal_nocase(id->kit_folder, old_name)) copy_name(id->kit_folder, new_name);
    } else if (id->seq_folder[0] && equal_nocase(id->seq_folder, old_name)) {
        copy_name(id->seq_folder, new_name);
    }
}

}  // namespace

const char* storage_message(StorageResult r) {
    // A code outside the table gives the empty text, so show_result stays silent instead of
    // reading past the end.
    return r >= 0 && r < kStorageResultCount ? kStorageMessages[r] : "";
}

// out must hold kMessageSize bytes. arg takes the place of "%s" in those messages that have one.
void format_storage_message(StorageResult r, const char* arg, char* out) {
    format_message(storage_message(r), arg, out, kMessageSize);
}

StorageResult show_result(const Session& s, StorageResult r, const char* arg) {
    // An empty row means there is nothing to tell the user, as after a success or a cancelled
    // question.
    if (storage_message(r)[0]) {
        char text[kMessageSize];
        format_storage_message(r, arg, text);
        session_show(s, text);
    }
    return r;
}

bool save_names_allowed(LibraryKind kind, const char* name_in, const char* folder_in) {
    char name[kLibraryNameSize], folder[kLibraryNameSize];
    // The length is tested on the name as given, since upper_name would cut a long one and make it
    // look valid.
    if (!name_in || std::strlen(name_in) >= kLibraryNameSize) return false;
    if (folder_in && std::strlen(folder_in) >= kLibraryNameSize) return false;
    upper_name(name_in, name);
    upper_name(folder_in, folder);
    if (check_name(name) != kNameOk || folder_result(folder) != kStorageOk) return false;
    // A folder that has its own KIT.TXT is a kit, so no other kit may be saved inside it.
    if (kind == kLibraryKits && folder[0]) {
        char dir[kPathSize];
        if (library_path(kLibraryKits, folder, dir) && kit_folder_has_txt(dir)) return false;
    }
    return kind == kLibraryKits || kind == kLibrarySequences;
}

StorageResult save_sequence(const Session& s, const char* name_in, const char* folder_in) {
    char name[kLibraryNameSize], folder[kLibraryNameSize];
    // Saves the live sequence. Refused names return without a message, so a caller that wants to
    // tell the user asks save_names_allowed beforehand.
    if (!save_names_allowed(kLibrarySequences, name_in, folder_in)) return kStorageRefused;
    upper_name(name_in, name);
    upper_name(folder_in, folder);
    char root[kPathSize], folder_path[kPathSize], target[kPathSize];
    // All paths are built before the disk is touched, so a name that makes one too long leaves no
    // new folders behind.
    if (!library_path(kLibrarySequences, "", root) || !library_path(kLibrarySequences, folder, folder_path) ||
        !library_entry_path(kLibrarySequences, folder, name, target))
        return report(s, kStoragePathTooLong);
    // Comes before the overwrite question: a folder under the file's name can't be replaced by a
    // file, so there would be nothing to agree to.
    if (path_is_folder(target)) return report(s, kStorageNameIsFolder, name);
    if (path_exists(target) && !confirm_overwrite(s, name, folder)) return kStorageCancelled;
    // The library's root is made first because the folder is made inside it.
    if (!folder_make(root)) return report(s, kStorageCantWrite, "SEQS");
    if (folder[0] && !folder_make(folder_path)) return report(s, kStorageCantWrite, folder);
    char text[kSequenceTextSize];
    sequence_to_text(*s.live, text);
    if (!replace_file_bytes(target, text, static_cast<uint32_t>(std::strlen(text)))) {
        // kLibraryNameSize already counts the terminator, so 4 more bytes are enough for ".TXT".
        char file[kLibraryNameSize + 4];
        std::snprintf(file, sizeof file, "%s.TXT", name);
        return report(s, kStorageCantWrite, file);
    }
    // Only reached after the file is written, so the identity never names a sequence whose save
    // failed. It gets the same text that went to the file.
    identity_set_sequence(s.identity, folder, name, text);
    session_refresh(s);
    return kStorageOk;
}

StorageResult save_kit(const Session& s, const char* name_in, const char* folder_in) {
    char name[kLibraryNameSize], folder[kLibraryNameSize];
    // Saves the session's slots as a kit in three stages: collect the distinct sounds, write them
    // with KIT.TXT to a scratch folder, swap that folder in. Slots and identity are updated only
    // after the swap.
    if (!save_names_allowed(kLibraryKits, name_in, folder_in)) return kStorageRefused;
    upper_name(name_in, name);
    upper_name(folder_in, folder);
    char root[kPathSize], folder_path[kPathSize], dir[kPathSize];
    if (!library_path(kLibraryKits, "", root) || !library_path(kLibraryKits, folder, folder_path) ||
        !library_entry_path(kLibraryKits, folder, name, dir))
        return report(s, kStoragePathTooLong);
    const bool existed = path_exists(dir);
    // A folder without KIT.TXT is not a kit, so it is refused here and never offered for
    // overwriting.
    if (existed && (!path_is_folder(dir) || !kit_folder_has_txt(dir))) return report(s, kStorageNameIsFolder, name);
    if (existed && !confirm_overwrite(s, name, folder)) return kStorageCancelled;

    // Holds the samples read again below until the save is over, since sounds points at them.
    ArenaScope scope(s.work);
    const SampleStore& store = *s.store;
    KitSound sounds[kKitSlots];
    char given[kKitSlots][kKitFileNameSize];
    int sound_count = 0;
    int sound_of_slot[kKitSlots];
    // Gives equal slots one shared file. If slots 0 and 3 are equal and slot 1 differs, sounds
    // holds two entries and sound_of_slot starts 0, 1, -1, 0 with slot 2 empty. -1 marks a slot
    // without a sound.
    for (int k = 0; k < kKitSlots; ++k) {
        sound_of_slot[k] = -1;
        const SampleSlot& slot = store.slots[k];
        if (slot.frames == 0) continue;
        for (int j = 0; j < sound_count && sound_of_slot[k] < 0; ++j)
            if (slots_equal(&store.slots[sounds[j].slot], &slot)) sound_of_slot[k] = j;
        if (sound_of_slot[k] >= 0) continue;
        KitSound* d = &sounds[sound_count];
        d->slot = k;
        // The names handed out so far go along with their count, and the new one is added to them
        // for the next sound.
        kit_file_name(&slot, given, sound_count, d->file);
        std::memcpy(given[sound_count], d->file, kKitFileNameSize);
        d->bytes = nullptr;
        d->size = 0;
        // Existing bytes are preferred to a new encoding: the DMC data, then the stored image of
        // an unaltered sample, then the source file of an unaltered compressed one. What is left
        // keeps null and is encoded when written.
        if (slot.is_dmc && slot.dmc_bytes) {
            d->bytes = slot.dmc_bytes;
            d->size = slot.dmc_size;
        } else if (!slot.altered && slot.image) {
            d->bytes = slot.image;
            d->size = slot.image_size;
        } else if (!slot.altered && (slot.source_format == kFormatMsAdpcm || slot.source_format == kFormatImaAdpcm ||
                                     slot.source_format == kFormatQoa)) {
            uint32_t n = 0;
            // Read now and not while writing, because the source may lie in the very kit folder
            // this save is about to replace. The limit of half the work arena keeps one sample
            // from filling all of it.
            const char* bytes = read_whole(slot.path, kWorkArenaSize / 2, s.work, &n);
            if (!bytes) return report(s, kStorageCantReread);
            d->bytes = reinterpret_cast<const uint8_t*>(bytes);
            d->size = n;
        }
        sound_of_slot[k] = sound_count++;
    }

    if (!folder_make(root) || (folder[0] && !folder_make(folder_path))) return report(s, kStorageCantWrite, "KITS");
    // The whole folder is replaced and the old one removed, and the new kit would not contain the
    // sub-folder.
    if (existed && has_sub_folder(dir)) return report(s, kStorageCantWrite, "the kit's folder");
    // The new kit is written whole into a scratch folder of this save beside the kit.
    g_kit_save_change = 0;
    char fresh[kScratchPathSize];
    before_kit_save_change();
    if (!folder_make_scratch(dir, "new", fresh)) return report(s, kStorageCantWrite, "the kit's folder");

    KitEntries entries;
    for (int k = 0; k < kKitSlots; ++k) {
        const SampleSlot& slot = store.slots[k];
        // A synth slot is written as SYNTH even if it also has a sound; a slot with neither
        // becomes NULL.
        const char* e = slot.is_synth ? "SYNTH" : sound_of_slot[k] >= 0 ? sounds[sound_of_slot[k]].file : "NULL";
        std::snprintf(entries.entry[k], kKitEntrySize, "%s", e);
    }
    StorageResult r = kStorageOk;
    const char* what = "";
    for (int i = 0; i < sound_count && r == kStorageOk; ++i) {
        const KitSound& d = sounds[i];
        char path[kPathSize];
        // Gives an encoded image back before the next sound, so the arena holds one encoding at a
        // time.
        ArenaScope encode_scope(s.work);
        const uint8_t* bytes = d.bytes;
        uint32_t n = d.size;
        if (!bytes) {
            CompactImage img = encode_compact_image(&store.slots[d.slot], s.work);
            bytes = img.bytes;
            n = img.size;
        }
        // Set before the steps that can fail, so that the message names the sound being written at
        // that moment.
        what = d.file[0] ? d.file : "a sample";
        // The file is written under fresh; this path is built only to make sure the name also fits
        // at the kit's final place.
        if (!path_join(path, dir, d.file)) r = kStoragePathTooLong;
        else if (!bytes) r = kStorageNoMemory;
        else if (!write_kit_file(fresh, d.file, bytes, n)) r = kStorageCantWrite;
    }
    if (r == kStorageOk) {
        // KIT.TXT is written after all the sounds, so a scratch folder that has a finished one
        // also has every file it names.
        char txt[kKitTxtMaxSize];
        char path[kPathSize];
        int n = format_kit_txt(entries, txt, sizeof txt);
        what = "KIT.TXT";
        if (!path_join(path, dir, "KIT.TXT")) r = kStoragePathTooLong;
        else if (n < 0 || !write_kit_file(fresh, "KIT.TXT", txt, static_cast<uint32_t>(n))) r = kStorageCantWrite;
    }
    // The new kit is complete: put it in the old one's place.
    char old_kit[kScratchPathSize], parent[kPathSize];
    parent_of(dir, parent);
    // The scratch folder is synced before the swap, so that its entries are on disk before it
    // takes the kit's name. An earlier failure skips both steps.
    if (r == kStorageOk && (!folder_sync(fresh) || !swap_in_kit(fresh, dir, existed, old_kit))) {
        r = kStorageCantWrite;
        what = "the kit's folder";
    }
    if (r != kStorageOk) {
        // Whatever step failed, the half-made or unused kit is cleared away here, before the
        // message is shown.
        remove_scratch_folder(fresh);
        return report(s, r, what);
    }
    // The parent is synced before the old kit is removed, so that the swap is on disk before the
    // previous copy goes.
    folder_sync(parent);
    // Passing the hook on lets the removal's changes go through the same counter as the save's
    // own.
    if (old_kit[0]) remove_scratch_folder(old_kit, before_kit_save_change);

    {
        EngineLock hold(s);
        for (int k = 0; k < kKitSlots; ++k) {
            SampleSlot* slot = &s.store->slots[k];
            // Only samples that came from this kit's folder are pointed at their new files, since
            // their old names may be gone. A sample from elsewhere keeps its source path.
            if (sound_of_slot[k] < 0 || !inside(slot->path, dir)) continue;
            char path[kPathSize];
            if (path_join(path, dir, sounds[sound_of_slot[k]].file)) set_slot_string(slot->path, path);
        }
    }
    // Follows the path update because the identity is set from the store as it then stands.
    identity_set_kit(s.identity, folder, name, *s.store);
    session_refresh(s);
    return kStorageOk;
}

// Loads a kit by path without a session: nothing is shown, and the reason for a failure is left in
// message, which needs kMessageSize bytes. It takes no engine lock and stops no voices, so that is
// up to the caller. The store changes only if the whole kit was read.
StorageResult load_kit_folder(const char* dir, SampleStore* store, Arena* work, char* message) {
    message[0] = 0;
    // A folder that is not a kit at all is said so; "damaged" is kept for a KIT.TXT that is there.
    char txt[kPathSize], found[kPathSize];
    const char* missing = nullptr;
    // The tests go from the outside in, so the first that fails names the real cause. If the path
    // to KIT.TXT is too long, missing stays null and read_kit returns that error.
    if (!path_exists(dir)) missing = "there is no kit folder %s.";
    else if (!path_is_folder(dir)) missing = "%s is not a folder.";
    else if (path_join(txt, dir, "KIT.TXT") && !path_resolve_case(txt, found, kPathSize)) missing = "%s has no KIT.TXT.";
    if (missing) {
        std::snprintf(message, kMessageSize, missing, dir);
        return kStorageKitGone;
    }
    ArenaScope scope(work);
    SampleStore* temp = new_temp_store(work);
    StorageResult r = kStorageNoMemory;
    if (temp) {
        char name[kLibraryNameSize];
        r = read_kit(dir, last_component(dir, name), temp, work, message);
        if (r == kStorageOk) swap_played_slots(store, temp);
        // After a swap temp holds the sounds that were in store before; after a failure, those
        // read so far. Both are freed here.
        release_store(temp);
    }
    // A failed sample has already put its own text in message, so only the other codes take theirs
    // from the table.
    if (r != kStorageOk && r != kStorageSampleFailed) format_storage_message(r, "", message);
    return r;
}

namespace {
// A load says of any name the rule refuses only what names may be; telling a reserved name
// apart is for the save and rename dialogs, where the user is typing one.
StorageResult load_names_result(const char* folder, const char* name) {
    return name_result(name) == kStorageOk && folder_result(folder) == kStorageOk ? kStorageOk : kStorageBadName;
}
}  // namespace

StorageResult load_kit(const Session& s, const char* folder, const char* name) {
    StorageResult r = load_names_result(folder, name);
    if (r != kStorageOk) return report(s, r);
    char dir[kPathSize], txt[kPathSize];
    if (!library_entry_path(kLibraryKits, folder, name, dir) || !path_join(txt, dir, "KIT.TXT"))
        return report(s, kStoragePathTooLong);
    // Opened before the temporary store is made, because the store itself lives in the work arena.
    ArenaScope scope(s.work);
    SampleStore* temp = new_temp_store(s.work);
    if (!temp) return report(s, kStorageNoMemory);
    char message[kMessageSize];
    r = read_kit(dir, name, temp, s.work, message);
    if (r == kStorageOk) {
        // Playback stops only once the kit has been read in full, so a failed load doesn't
        // interrupt it. The old state is kept for session_reload.
        bool was_playing = session_stop_if_playing(s);
        {
            EngineLock hold(s);
            // Voices may still be playing the old sounds, so they stop under the same lock as the
            // swap, before those sounds pass to temp and are released.
            session_stop_voices(s);
            swap_played_slots(s.store, temp);
        }
        release_store(temp);
        identity_set_kit(s.identity, folder, name, *s.store);
        session_refresh(s);
        session_reload(s, was_playing);
        return kStorageOk;
    }
    release_store(temp);
    // message matters only for a failed sample, whose table row is just "%s". The other codes that
    // read_kit returns have no "%s" and ignore it.
    return report(s, r, message);
}

StorageResult load_sequence(const Session& s, const char* folder, const char* name) {
    StorageResult r = load_names_result(folder, name);
    if (r != kStorageOk) return report(s, r);
    char path[kPathSize];
    if (!library_entry_path(kLibrarySequences, folder, name, path)) return report(s, kStoragePathTooLong);
    // The text is parsed into a local sequence, so a damaged file leaves the live one and its
    // playback alone.
    Sequence seq;
    {
        ArenaScope scope(s.work);
        uint32_t n = 0;
        char* text = read_whole(path, kMaxSequenceFile, s.work, &n);
        if (!text || !text_to_sequence(text, &seq)) return report(s, kStorageSequenceDamaged);
    }
    bool was_playing = session_stop_if_playing(s);
    session_end_text_editing(s);
    *s.live = seq;
    // The identity gets text made anew from the sequence, in the same form as save_sequence gives
    // it, however the file was laid out.
    char text[kSequenceTextSize];
    sequence_to_text(seq, text);
    identity_set_sequence(s.identity, folder, name, text);
    session_refresh(s);
    session_reload(s, was_playing);
    return kStorageOk;
}

// Loads the named entry and then its partner of the same name from the other library. Without a
// listing or a partner the first result stands; otherwise the result is the second load's, and the
// first stays loaded even if that one fails.
StorageResult load_matching(const Session& s, LibraryKind kind, const char* folder, const char* name) {
    const bool kit = kind == kLibraryKits;
    StorageResult r = kit ? load_kit(s, folder, name) : load_sequence(s, folder, name);
    if (r != kStorageOk) return r;
    LibraryKind other = kit ? kLibrarySequences : kLibraryKits;
    if (!list_library(other)) return r;
    const LibraryList* list = library_list(other);
    const LibraryItem* match = nullptr;
    const LibraryItem* first = nullptr;
    // An entry in the same folder wins and ends the search; otherwise the first one of that name
    // in any folder is taken. For kit ROCK in LIVE, a seq ROCK in LIVE is preferred to a ROCK
    // listed earlier at the top level.
    for (int i = 0; i < list->item_count && !match; ++i) {
        const LibraryItem& it = list->items[i];
        if (!equal_nocase(it.name, name)) continue;
        if (!first) first = &it;
        const char* f = it.folder >= 0 ? list->folders[it.folder].name : "";
        if (equal_nocase(f, folder ? folder : "")) match = &it;
    }
    if (!match) match = first;
    if (!match) return r;
    // Copies: loading the match lists nothing, but the names must outlive any later listing.
    char match_folder[kLibraryNameSize], match_name[kLibraryNameSize];
    copy_name(match_folder, match->folder >= 0 ? list->folders[match->folder].name : "");
    copy_name(match_name, match->name);
    return kit ? load_sequence(s, match_folder, match_name) : load_kit(s, match_folder, match_name);
}

// Renames the loaded entry and then, if the user agrees, its namesake in the other library. The
// two renames are separate: when the second fails, its error is returned but the first is kept.
StorageResult rename_entry(const Session& s, LibraryKind kind, const char* new_name_in) {
    const bool kit = kind == kLibraryKits;
    if (!kit && kind != kLibrarySequences) return kStorageRefused;
    LoadedIdentity* id = s.identity;
    char* current = kit ? id->kit_name : id->seq_name;
    if (!current[0]) return kStorageNothingLoaded;
    char new_name[kLibraryNameSize], old_name[kLibraryNameSize], folder[kLibraryNameSize];
    if (!new_name_in || std::strlen(new_name_in) >= kLibraryNameSize) return kStorageRefused;
    upper_name(new_name_in, new_name);
    if (check_name(new_name) != kNameOk) return kStorageRefused;
    // Names that differ only in letter case count as the same, so nothing is renamed.
    if (equal_nocase(new_name, current)) return kStorageCancelled;
    // current points into the identity and is overwritten after the rename, while the old name is
    // still needed to find the other library's entry.
    copy_name(old_name, current);
    copy_name(folder, kit ? id->kit_folder : id->seq_folder);
    if (folder_result(folder) != kStorageOk) return report(s, kit ? kStorageKitGone : kStorageSeqGone);

    char old_path[kPathSize], new_path[kPathSize];
    StorageResult r = rename_on_disk(kind, folder, old_name, new_name, old_path, new_path);
    if (r != kStorageOk) return report(s, r, new_name);
    // Only kits have slots that refer to their files; a sequence needs just its name changed.
    if (kit) move_slot_paths(s, old_path, new_path);
    copy_name(current, new_name);
    session_refresh(s);

    // The entry of the same name in the other library.
    LibraryKind other = kit ? kLibrarySequences : kLibraryKits;
    char other_path[kPathSize];
    if (!library_entry_path(other, folder, old_name, other_path)) return kStorageOk;
    // The namesake must be of the right type: a file for a sequence, a folder with KIT.TXT for a
    // kit.
    bool there = kit ? file_exists(other_path) : kit_folder_has_txt(other_path);
    if (!there) return kStorageOk;
    char q[kMessageSize];
    std::snprintf(q, sizeof q, "there's a %s called %s too. rename it %s as well?", kit ? "seq" : "kit", old_name,
                  new_name);
    if (!session_ask(s, q, "no", "rename")) return kStorageOk;
    // From here on old_path and new_path describe the other library's entry.
    r = rename_on_disk(other, folder, old_name, new_name, old_path, new_path);
    if (r != kStorageOk) return report(s, r, new_name);
    char* other_name = kit ? id->seq_name : id->kit_name;
    const char* other_folder = kit ? id->seq_folder : id->kit_folder;
    // The other entry may be one that isn't loaded, so the identity changes only if both its name
    // and its folder match.
    if (other_name[0] && equal_nocase(other_name, old_name) && equal_nocase(other_folder, folder)) {
        if (!kit) move_slot_paths(s, old_path, new_path);
        copy_name(other_name, new_name);
    }
    session_refresh(s);
    return kStorageOk;
}

// Renames a library folder, sets its picture, and offers the same rename for the other library's
// folder. A null picture leaves the picture alone. After a successful rename, a picture that can't
// be saved is reported but the new name stays.
StorageResult rename_folder(const Session& s, LibraryKind kind, const char* folder, const char* new_name_in,
                            const uint8_t* picture) {
    if (kind != kLibraryKits && kind != kLibrarySequences) return kStorageRefused;
    if (!folder || check_name(folder) != kNameOk) return report(s, kStorageFolderGone);
    char new_name[kLibraryNameSize], old_name[kLibraryNameSize];
    if (!new_name_in || std::strlen(new_name_in) >= kLibraryNameSize) return kStorageRefused;
    upper_name(new_name_in, new_name);
    if (check_name(new_name) != kNameOk) return kStorageRefused;
    copy_name(old_name, folder);

    char path[kPathSize];
    if (!library_path(kind, old_name, path)) return report(s, kStorageRenameTooLong);
    uint8_t before[8];
    // Read before the rename, while path still names the old folder, so that the new picture can
    // be compared with it below.
    read_folder_picture(path, before);
    // With an unchanged name, letter case aside, only the picture is handled and the other library
    // is left out.
    const bool renamed = !equal_nocase(new_name, old_name);
    if (renamed) {
        char old_path[kPathSize];
        StorageResult r = rename_folder_on_disk(kind, old_name, new_name, old_path, path);
        if (r != kStorageOk) return report(s, r, new_name);
        follow_folder(s, kind, old_name, new_name, old_path, path);
    }
    StorageResult result = kStorageOk;
    // Written only if the 8 bytes differ. path names the folder where it is now, as
    // rename_folder_on_disk has put the new path there.
    if (picture && std::memcmp(picture, before, sizeof before) != 0 && !write_folder_picture(path, picture))
        result = report(s, kStoragePictureFailed);
    session_refresh(s);
    if (!renamed) return result;

    // The other library's folder of the old name.
    LibraryKind other = kind == kLibraryKits ? kLibrarySequences : kLibraryKits;
    char other_path[kPathSize];
    if (!library_path(other, old_name, other_path) || !path_is_folder(other_path)) return result;
    // A KIT.TXT makes this a top-level kit that happens to have the name, not a folder of kits, so
    // it isn't offered.
    if (other == kLibraryKits && kit_folder_has_txt(other_path)) return result;
    char q[kMessageSize];
    std::snprintf(q, sizeof q, "there's a %s folder called %s too. rename it %s as well?",
                  other == kLibraryKits ? "kit" : "seq", old_name, new_name);
    if (!session_ask(s, q, "no", "rename")) return result;
    char old_path[kPathSize];
    StorageResult r = rename_folder_on_disk(other, old_name, new_name, old_path, path);
    if (r != kStorageOk) return report(s, r, new_name);
    // The other library's loaded entry may lie in this folder, so the identity has to follow this
    // rename too.
    follow_folder(s, other, old_name, new_name, old_path, path);
    session_refresh(s);
    return result;
}
