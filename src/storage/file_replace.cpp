#include "storage/file_replace.h"

#include <cstring>

namespace {

// The folder of path, into out (kScratchPathSize bytes).
void folder_of(const char* path, char* out) {
    const char* slash = std::strrchr(path, '/');
    size_t n = slash ? static_cast<size_t>(slash - path) : 0;
    if (slash == path) n = 1;
    if (n == 0) {
        std::memcpy(out, ".", 2);
        return;
    }
    std::memcpy(out, path, n);
    out[n] = 0;
}

}  // namespace

bool replace_open(FileReplace* r, const char* target) {
    size_t n = std::strlen(target);
    r->target[0] = r->temp[0] = 0;
    if (n > static_cast<size_t>(kMaxPath)) return false;
    std::memcpy(r->target, target, n + 1);
    return open_write_file(&r->stream, file_create_scratch(target, r->temp));
}

bool replace_commit(FileReplace* r) {
    bool ok = flush(&r->stream) && file_sync(r->stream.file);
    ok = close(&r->stream) && ok;
    ok = ok && file_rename(r->temp, r->target);
    if (!ok) {
        file_delete(r->temp);
        return false;
    }
    // The new name must outlast a power cut as well.
    char dir[kScratchPathSize];
    folder_of(r->target, dir);
    folder_sync(dir);
    return true;
}

void replace_abandon(FileReplace* r) {
    close(&r->stream);
    file_delete(r->temp);
}

bool replace_file_bytes(const char* path, const void* bytes, uint32_t n) {
    FileReplace r;
    if (!replace_open(&r, path)) return false;
    write(&r.stream, bytes, n);
    return replace_commit(&r);
}
