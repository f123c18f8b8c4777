#include "platform/file_target.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<uint32_t> g_stage_counter{0};

// The longest part of the target's name a temporary name keeps: with its dot, the process id and
// the counter it stays within the 255 bytes a file name may have.
constexpr int kTempNameKeep = 200;

bool copy_path(char* out, const char* path) {
    const size_t n = std::strlen(path);
    if (n > static_cast<size_t>(kMaxPath)) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, path, n + 1);
    return true;
}

// The folder of path, "." when it has none: where the rename is made durable.
void folder_of(const char* path, char* out, size_t size) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) std::snprintf(out, size, ".");
    else if (slash == path) std::snprintf(out, size, "/");
    else std::snprintf(out, size, "%.*s", static_cast<int>(slash - path), path);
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
        if (!realpath(path, resolved)) return kTargetNotFile;
        file = resolved;
    }
    struct stat st;
    if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return kTargetNotFile;
    if (!copy_path(target, file)) return kTargetTooLong;
    // A file the user could not have written in place stays as it is.
    return access(file, W_OK) == 0 ? kTargetFile : kTargetReadOnly;
}

FileHandle stage_open(StagedFile* s, const char* target) {
    s->temp[0] = 0;
    if (!copy_path(s->target, target)) return kNoFile;
    const char* slash = std::strrchr(s->target, '/');
    const int folder_length = slash ? static_cast<int>(slash - s->target + 1) : 0;
    const char* name = s->target + folder_length;
    struct stat old;
    const bool replacing = stat(s->target, &old) == 0 && S_ISREG(old.st_mode);
    for (int tries = 0; tries < 64; ++tries) {
        std::snprintf(s->temp, sizeof s->temp, "%.*s.%.*s.%ld.%u", folder_length, s->target, kTempNameKeep, name,
                      static_cast<long>(getpid()), ++g_stage_counter);
        int fd;
        do fd = open(s->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        if (replacing) fchmod(fd, old.st_mode & 0777);
        close(fd);
        const FileHandle f = file_open_update(s->temp);
        if (f != kNoFile) return f;
        stage_discard(s);  // ours: it was just made
        break;
    }
    s->temp[0] = 0;
    return kNoFile;
}

bool stage_commit(StagedFile* s) {
    if (!s->temp[0]) return false;
    int fd;
    do fd = open(s->temp, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    bool ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    ok = ok && rename(s->temp, s->target) == 0;
    if (!ok) {
        stage_discard(s);
        return false;
    }
    s->temp[0] = 0;
    char folder[kPathSize];
    folder_of(s->target, folder, sizeof folder);
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

void stage_discard(StagedFile* s) {
    if (s->temp[0]) unlink(s->temp);
    s->temp[0] = 0;
}
