#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/folder.h"

// The handle is the descriptor plus one, so that a zeroed record means "no file".
namespace {
int fd_of(FileHandle f) { return f - 1; }
FileHandle handle_of(int fd) { return fd < 0 ? kNoFile : static_cast<FileHandle>(fd + 1); }

// open() again when a signal cuts it short; -1 on failure.
int open_path(const char* path, int flags) {
    int fd;
    do fd = open(path, flags | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens path for reading or updating a regular file, never waiting on it: without O_NONBLOCK
// the open of a FIFO blocks until a writer comes (for ever, in the window), and a device may
// block or grab the terminal. Whatever the descriptor turns out to be, anything but a regular
// file (a folder, FIFO, device or socket) is closed and refused; a regular file gets its
// blocking reads back.
FileHandle open_regular(const char* path, int flags) {
    if (!path) return kNoFile;
    int fd = open_path(path, flags | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return kNoFile;
    struct stat st;
    int fl = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fcntl(fd, F_GETFL) : -1;
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        close(fd);
        return kNoFile;
    }
    return handle_of(fd);
}
}  // namespace

FileHandle file_open_read(const char* path) { return open_regular(path, O_RDONLY); }

FileHandle file_open_write(const char* path) {
    return path ? handle_of(open_path(path, O_WRONLY | O_CREAT | O_TRUNC)) : kNoFile;
}

FileHandle file_create_new(const char* path) {
    return path ? handle_of(open_path(path, O_WRONLY | O_CREAT | O_EXCL)) : kNoFile;
}

FileHandle file_create_scratch(const char* target, char* out) {
    for (int tries = 0; tries < 100; ++tries) {
        if (!scratch_path(target, "tmp", out)) return kNoFile;
        FileHandle f = file_create_new(out);
        if (f != kNoFile) return f;
        if (errno != EEXIST) break;
    }
    out[0] = 0;
    return kNoFile;
}

FileHandle file_open_update(const char* path) { return open_regular(path, O_WRONLY); }

int64_t file_read_some(FileHandle f, void* buffer, uint32_t n) {
    if (f == kNoFile) return -1;
    ssize_t r;
    do r = read(fd_of(f), buffer, n);
    while (r < 0 && errno == EINTR);
    return r;
}

bool file_read(FileHandle f, void* buffer, uint32_t n) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        int64_t r = file_read_some(f, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<uint32_t>(r);
    }
    return true;
}

bool file_write(FileHandle f, const void* bytes, uint32_t n) {
    if (f == kNoFile) return false;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
        ssize_t w = write(fd_of(f), p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<uint32_t>(w);
    }
    return true;
}

bool file_seek(FileHandle f, int64_t pos) {
    if (f == kNoFile || pos < 0) return false;
    return lseek(fd_of(f), static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos);
}

int64_t file_tell(FileHandle f) {
    if (f == kNoFile) return -1;
    return lseek(fd_of(f), 0, SEEK_CUR);
}

int64_t file_size(FileHandle f) {
    if (f == kNoFile) return -1;
    struct stat st;
    if (fstat(fd_of(f), &st) != 0) return -1;
    return st.st_size;
}

bool file_truncate(FileHandle f, int64_t size) {
    if (f == kNoFile || size < 0) return false;
    int r;
    do r = ftruncate(fd_of(f), static_cast<off_t>(size));
    while (r != 0 && errno == EINTR);
    return r == 0;
}

bool file_sync(FileHandle f) {
    if (f == kNoFile) return false;
    return fsync(fd_of(f)) == 0;
}

bool file_close(FileHandle f) {
    if (f == kNoFile) return true;
    // A close interrupted by a signal has still released the descriptor on Linux.
    return close(fd_of(f)) == 0 || errno == EINTR;
}

bool file_delete(const char* path) { return path && unlink(path) == 0; }

bool file_rename(const char* from, const char* to) { return from && to && rename(from, to) == 0; }

bool file_exists(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
