/*
 * Stages new contents in a scratch file through a stream, and lets commit or abandon decide
 * whether it replaces the target.
 */
#include "storage/file_replace.h"

bool replace_open(FileReplace* r, const char* target) {
    return open_write_file(&r->stream, stage_open(&r->staged, target));
}

bool replace_commit(FileReplace* r) {
    const bool flushed = flush(&r->stream);
    // close comes first in the condition so that it runs even after a failed flush.
    if (!close(&r->stream) || !flushed) {
        stage_discard(&r->staged);
        return false;
    }
    return stage_commit(&r->staged);
}

void replace_abandon(FileReplace* r) {
    close(&r->stream);
    stage_discard(&r->staged);
}

bool replace_file_bytes(const char* path, const void* bytes, uint32_t n) {
    FileReplace r;
    if (!replace_open(&r, path)) return false;
    write(&r.stream, bytes, n);
    return replace_commit(&r);
}
