/*
 * Tells what a save to a path would replace, then puts the new version there by renaming a
 * finished scratch file over the target. stage_open fills the StagedFile, the caller writes and
 * closes the handle, and stage_commit or stage_discard ends the save. An empty temp means there is
 * no scratch file to remove, so stage_discard may be called twice.
 */
#include "platform/file_target.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool copy_path(char* out, const char* path) {
    const size_t n = std::strlen(path);
    if (n > static_cast<size_t>(kMaxPath)) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, path, n + 1);
    return true;
}

}  // namespace

bool file_identity(const char* path, FileId* out) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return false;
    out->device = static_cast<uint64_t>(st.st_dev);
    out->inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

TargetKind write_target(const char* path, char* target) {
    target[0] = 0;
    struct stat link_st;
    // Nothing there, or a folder we cannot look into: making the file says what is wrong.
    if (lstat(path, &link_st) != 0) return copy_path(target, path) ? kTargetNew : kTargetTooLong;
    const char* file = path;
    char resolved[PATH_MAX];
    if (S_ISLNK(link_st.st_mode)) {
        // realpath fails for a dangling or looping link. When it succeeds, a rename onto the
        // resolved path leaves the link itself in place.
        if (!realpath(path, resolved)) return kTargetNotFile;
        file = resolved;
    }
    struct stat st;
    if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return kTargetNotFile;
    if (!copy_path(target, file)) return kTargetTooLong;
    // A file the user could not have written in place stays as it is (asked with the rights the
    // program has now, as opening it would be).
    return faccessat(AT_FDCWD, file, W_OK, AT_EACCESS) == 0 ? kTargetFile : kTargetReadOnly;
}

FileHandle stage_open(StagedFile* s, const char* target) {
    s->temp[0] = 0;
    if (!copy_path(s->target, target)) return kNoFile;
    struct stat old;
    const bool replacing = stat(s->target, &old) == 0 && S_ISREG(old.st_mode);
    const FileHandle f = file_create_scratch(s->target, s->temp);
    // The mask keeps the permission, set-id and sticky bits and drops the file type: 0100640
    // becomes 0640.
    if (f != kNoFile && replacing) chmod(s->temp, old.st_mode & 07777);
    return f;
}

bool stage_commit(StagedFile* s) {
    if (!s->temp[0]) return false;
    int fd;
    do fd = open(s->temp, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    // The data must reach the disk before the rename, or a power cut could leave the target's name
    // on a half-written file.
    bool ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    ok = ok && rename(s->temp, s->target) == 0;
    if (!ok) {
        stage_discard(s);
        return false;
    }
    // The scratch name is gone after the rename, so a later stage_discard must find nothing to
    // unlink.
    s->temp[0] = 0;
    // The new name must outlast a power cut as well.
    char folder[kPathSize];
    folder_of(s->target, folder, sizeof folder);
    folder_sync(folder);
    return true;
}

void stage_discard(StagedFile* s) {
    if (s->temp[0]) unlink(s->temp);
    s->temp[0] = 0;
}

void stage_clean_stale(const char* target) {
    char folder[kPathSize];
    folder_of(target, folder, sizeof folder);
    const char* slash = std::strrchr(target, '/');
    const char* name = slash ? slash + 1 : target;
    FolderScan scan;
    if (!folder_scan_open(&scan, folder)) return;
    FolderEntry e;
    while (folder_scan_next(&scan, &e)) {
        ScratchName n;
        // This process's pid needs its own test because scratch_in_use answers false for it.
        if (e.is_folder || !parse_scratch_name(e.name, &n) || std::strcmp(n.tag, "tmp") != 0 ||
            std::strcmp(n.entry, name) != 0 || n.pid == static_cast<long>(getpid()) || scratch_in_use(n))
            continue;
        char path[kScratchPathSize];
        const int len = std::snprintf(path, sizeof path, "%s/%s", folder, e.name);
        struct stat st;
        if (len > 0 && len < static_cast<int>(sizeof path) && lstat(path, &st) == 0 && S_ISREG(st.st_mode))
            unlink(path);
    }
    folder_scan_close(&scan);
}
