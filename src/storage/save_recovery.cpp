#include "storage/save_recovery.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/folder.h"
#include "storage/library.h"

namespace {

constexpr int kMaxScratchPerFolder = 64;  // more are cleared by the next pass

bool join(char* out, const char* dir, const char* name) {
    int n = std::snprintf(out, kScratchPathSize, "%s/%s", dir, name);
    return n > 0 && n < kScratchPathSize;
}

// What lstat says of path: a real folder, a regular file, or neither (links are never followed).
bool is_real_folder(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_regular_file(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool holds_kit_txt(const char* dir) {
    char txt[kScratchPathSize], found[kScratchPathSize];
    return join(txt, dir, "KIT.TXT") && path_resolve_case(txt, found, sizeof found) && file_exists(found);
}

// A scratch name of a save that is over, with one of the tags given.
bool is_stale_scratch(const char* name, const char* tag_a, const char* tag_b, ScratchName* out) {
    if (!parse_scratch_name(name, out)) return false;
    bool tagged = std::strcmp(out->tag, tag_a) == 0 || (tag_b && std::strcmp(out->tag, tag_b) == 0);
    return tagged && !scratch_in_use(*out);
}

// One kit save that is over: see recover_kit_saves.
void recover_one(const char* dir, const ScratchName& n) {
    char target[kScratchPathSize], fresh[kScratchPathSize], old[kScratchPathSize], base[kScratchPathSize];
    if (!join(target, dir, n.entry)) return;
    int len = std::snprintf(base, sizeof base, "%s/.%s.%ld.%lu", dir, n.entry, n.pid, n.counter);
    if (len <= 0 || len >= kScratchPathSize - 8) return;
    std::snprintf(fresh, sizeof fresh, "%s.new", base);
    std::snprintf(old, sizeof old, "%s.old", base);
    if (!path_exists(target)) {
        // The old kit is moved aside only once the new one is written whole.
        bool moved_aside = is_real_folder(old) && holds_kit_txt(old);
        if (moved_aside && is_real_folder(fresh) && holds_kit_txt(fresh)) folder_rename(fresh, target);
        else if (moved_aside) folder_rename(old, target);
        folder_sync(dir);
    }
    if (is_real_folder(fresh)) remove_scratch_folder(fresh);
    if (is_real_folder(old)) remove_scratch_folder(old);
}

// Removes the scratch files of replace-by-rename saves in dir; depth more levels of folders below
// it (library names only) are cleared the same way.
void clean_scratch_files(const char* dir, int depth) {
    FolderScan scan;
    if (!folder_scan_open(&scan, dir)) return;
    FolderEntry e;
    while (folder_scan_next(&scan, &e)) {
        char p[kScratchPathSize];
        ScratchName n;
        if (!join(p, dir, e.name)) continue;
        if (!e.is_folder) {
            if (is_stale_scratch(e.name, "tmp", nullptr, &n) && is_regular_file(p)) file_delete(p);
        } else if (depth > 0 && check_name(e.name) == kNameOk) {
            clean_scratch_files(p, depth - 1);
        }
    }
    folder_scan_close(&scan);
}

}  // namespace

bool remove_scratch_folder(const char* path, void (*before_change)()) {
    FolderScan scan;
    if (!folder_scan_open(&scan, path)) return !path_exists(path);
    // Ours hold files only: a folder with a folder inside is left whole.
    FolderEntry e;
    bool ok = true;
    while (ok && folder_scan_next(&scan, &e)) ok = !e.is_folder;
    folder_scan_close(&scan);
    if (!ok || !folder_scan_open(&scan, path)) return false;
    while (folder_scan_next(&scan, &e)) {
        char p[kScratchPathSize];
        if (e.is_folder || !join(p, path, e.name)) {
            ok = false;
            continue;
        }
        if (before_change) before_change();
        if (!file_delete(p)) ok = false;
    }
    folder_scan_close(&scan);
    if (!ok) return false;
    if (before_change) before_change();
    return folder_delete(path);
}

void recover_kit_saves(const char* dir) {
    ScratchName found[kMaxScratchPerFolder];
    int count = 0;
    FolderScan scan;
    if (!folder_scan_open(&scan, dir)) return;
    FolderEntry e;
    while (count < kMaxScratchPerFolder && folder_scan_next(&scan, &e)) {
        ScratchName* n = &found[count];
        if (e.is_folder && is_stale_scratch(e.name, "new", "old", n) && check_name(n->entry) == kNameOk) ++count;
    }
    folder_scan_close(&scan);
    for (int i = 0; i < count; ++i) recover_one(dir, found[i]);
}

void clean_interrupted_saves(const char* program_folder) {
    if (!program_folder) return;
    clean_scratch_files(program_folder, 0);
    // library folder   kit saves  folder levels below it
    struct Tree {
        const char* name;
        bool kits;
        int depth;
    };
    static const Tree kTrees[] = {
        {"KITS", true, 2},
        {"SEQS", false, 1},
        {"THEMES", false, 0},
    };
    for (const Tree& t : kTrees) {
        char p[kScratchPathSize], dir[kScratchPathSize];
        if (!join(p, program_folder, t.name)) continue;
        path_resolve_case(p, dir, sizeof dir);
        if (t.kits) {
            recover_kit_saves(dir);
            FolderScan scan;
            if (folder_scan_open(&scan, dir)) {
                FolderEntry e;
                char sub[kScratchPathSize];
                while (folder_scan_next(&scan, &e))
                    if (e.is_folder && check_name(e.name) == kNameOk && join(sub, dir, e.name)) recover_kit_saves(sub);
                folder_scan_close(&scan);
            }
        }
        clean_scratch_files(dir, t.depth);
    }
}
