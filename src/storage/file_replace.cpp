#include "storage/file_replace.h"

#include <cstring>

bool replace_open(FileReplace* r, const char* target) {
    size_t n = std::strlen(target);
    r->target[0] = r->temp[0] = 0;
    if (n + 4 > static_cast<size_t>(kMaxPath)) return false;
    std::memcpy(r->target, target, n + 1);
    std::memcpy(r->temp, target, n);
    std::memcpy(r->temp + n, ".tmp", 5);
    if (!open_write(&r->stream, r->temp)) {
        file_delete(r->temp);
        return false;
    }
    return true;
}

bool replace_commit(FileReplace* r) {
    bool ok = flush(&r->stream) && file_sync(r->stream.file);
    ok = close(&r->stream) && ok;
    ok = ok && file_rename(r->temp, r->target);
    if (!ok) file_delete(r->temp);
    return ok;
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
