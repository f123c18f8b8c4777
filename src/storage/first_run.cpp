/*
 * Fills the program folder with the library found in the share folder next to the executable's
 * folder, and loads the first kit and sequence from it. install_factory_library decides whether a
 * copy is due, copy_factory_library goes through the library trees, and copy_tree adds the entries
 * that the target lacks. Files already there are left alone, so repeating a copy after a partial
 * failure only adds what is missing. load_first_run cancels when that content is absent.
 */
#include "storage/first_run.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/file.h"
#include "platform/folder.h"
#include "storage/file_replace.h"
#include "storage/song_ops.h"

const char kFirstRunFolder[] = "FACTORY";
const char kFirstRunName[] = "BASIC";

namespace {

// The library folders an installation carries, and how deep each is walked below its own level:
// KITS/FOLDER/KIT/FILE, SEQS/FOLDER/FILE, SONGS/FOLDER/FILE, THEMES/FILE.
struct LibraryTree {
    const char* name;
    int depth;
};
static const LibraryTree kLibraryTrees[] = {
    // name      depth
    {"KITS", 2},
    {"SEQS", 1},
    {"SONGS", 1},
    {"THEMES", 0},
};
static_assert(std::size(kLibraryTrees) == 4);

constexpr uint32_t kCopyChunk = 16384;

// Write errors are not checked in the loop, because replace_commit reports them at the end.
bool copy_file(const char* from, const char* to) {
    FileHandle in = file_open_read(from);
    if (in == kNoFile) return false;
    FileReplace out;
    if (!replace_open(&out, to)) {
        file_close(in);
        return false;
    }
    uint8_t chunk[kCopyChunk];
    bool ok = true;
    for (;;) {
        int64_t n = file_read_some(in, chunk, kCopyChunk);
        if (n < 0) ok = false;
        if (n <= 0) break;
        write(&out.stream, chunk, static_cast<uint32_t>(n));
    }
    file_close(in);
    if (!ok) {
        // After a read error the partial copy is thrown away instead of being renamed into place.
        replace_abandon(&out);
        return false;
    }
    return replace_commit(&out);
}

// The entry name of folder dir in out: the existing one matching name ignoring letter case, or
// name itself when there is none. Returns whether it exists; false with out empty when too long.
bool find_entry(const char* dir, const char* name, char* out) {
    char exact[kPathSize];
    if (!path_join(exact, dir, name)) {
        out[0] = 0;
        return false;
    }
    char resolved[kPathSize];
    // Ignoring case lets an existing "Kits" folder be reused where the file system would otherwise
    // allow "KITS" beside it.
    if (path_resolve_case(exact, resolved, kPathSize)) {
        std::memcpy(out, resolved, sizeof resolved);
        return true;
    }
    std::memcpy(out, exact, sizeof exact);
    return false;
}

// Copies what is missing of folder from into the existing folder to; depth says how many folder
// levels below this one are walked. Returns false when anything could not be copied.
bool copy_tree(const char* from, const char* to, int depth) {
    FolderScan scan;
    if (!folder_scan_open(&scan, from)) return false;
    bool ok = true;
    FolderEntry e;
    while (folder_scan_next(&scan, &e)) {
        // KITS starts at depth 2, so its folders are walked at 2, the kits at 1 and their files at
        // 0, where further subfolders are skipped.
        if (e.is_folder && depth <= 0) continue;
        char src[kPathSize], dst[kPathSize];
        if (!path_join(src, from, e.name)) {
            ok = false;
            continue;
        }
        bool there = find_entry(to, e.name, dst);
        if (!dst[0]) {
            ok = false;
            continue;
        }
        if (e.is_folder) {
            // An existing entry must really be a folder; a file of that name counts as a failure
            // and its subtree is skipped.
            if (there ? !path_is_folder(dst) : !folder_make(dst)) {
                ok = false;
                continue;
            }
            // The call stands before ok, so an earlier failure does not stop the remaining entries
            // from being copied.
            ok = copy_tree(src, dst, depth - 1) && ok;
        } else if (!there) {
            ok = copy_file(src, dst) && ok;
        }
    }
    folder_scan_close(&scan);
    return ok;
}

}  // namespace

// Accepts the share folder only if at least one library folder exists in it. out holds its full
// path on success and is empty otherwise.
bool factory_share_folder(const char* exe_folder, char* out) {
    out[0] = 0;
    if (!exe_folder || !*exe_folder) return false;
    char joined[kPathSize];
    if (!path_join(joined, exe_folder, "../share/zav") || !path_full(joined, out)) return false;
    for (const LibraryTree& t : kLibraryTrees) {
        char sub[kPathSize];
        if (path_join(sub, out, t.name) && path_is_folder(sub)) return true;
    }
    out[0] = 0;
    return false;
}

bool installed_program_folder(const char* exe_folder, char* out) {
    char share[kPathSize];
    out[0] = 0;
    return factory_share_folder(exe_folder, share) && user_data_folder(out);
}

FactoryCopyResult copy_factory_library(const char* from, const char* to) {
    if (!from || !to || !path_is_folder(from) || !path_is_folder(to)) return kFactoryNotNeeded;
    bool any = false, ok = true;
    for (const LibraryTree& t : kLibraryTrees) {
        char src[kPathSize], dst[kPathSize];
        // A tree missing from the source is not an error; only when all are missing is the result
        // kFactoryNotNeeded.
        if (!path_join(src, from, t.name) || !path_is_folder(src)) continue;
        any = true;
        bool there = find_entry(to, t.name, dst);
        if (!dst[0] || (there ? !path_is_folder(dst) : !folder_make(dst))) {
            ok = false;
            continue;
        }
        ok = copy_tree(src, dst, t.depth) && ok;
    }
    if (!any) return kFactoryNotNeeded;
    return ok ? kFactoryCopied : kFactoryCopyFailed;
}

FactoryCopyResult install_factory_library(const char* exe_folder) {
    const char* dir = program_folder();
    char state[kPathSize], share[kPathSize];
    // An existing state file ends the install here, so library files the user deleted later are
    // not brought back.
    if (!dir || !state_file_path(state) || path_exists(state)) return kFactoryNotNeeded;
    if (!factory_share_folder(exe_folder, share)) return kFactoryNotNeeded;
    char here[kPathSize];
    // Compares full paths so that a program folder that is itself the share folder is not copied
    // onto itself.
    if (!path_full(dir, here) || std::strcmp(here, share) == 0) return kFactoryNotNeeded;
    return copy_factory_library(share, here);
}

bool first_run_content_present() {
    char kit[kPathSize], seq[kPathSize], found[kPathSize];
    if (!library_entry_path(kLibraryKits, kFirstRunFolder, kFirstRunName, kit) ||
        !library_entry_path(kLibrarySequences, kFirstRunFolder, kFirstRunName, seq) || !kit_folder_has_txt(kit))
        return false;
    // Resolves the letter case first, so the sequence is found even if its file name is spelled
    // differently.
    return path_resolve_case(seq, found, kPathSize) && file_exists(found);
}

StorageResult load_first_run(const Session& s) {
    if (!first_run_content_present()) return kStorageCancelled;
    char line[2 * kLibraryNameSize + 2];
    std::snprintf(line, sizeof line, "%s %s", kFirstRunFolder, kFirstRunName);
    return load_from_command_line(s, line);
}
