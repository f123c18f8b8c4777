/*
 * Reads and writes either a block of memory or a file, chosen by whether memory is set, which is
 * tested before the file is looked at. Small file writes gather in the buffer and go out when the
 * next one does not fit, or on seek, flush and close. A failed write only sets error, so a caller
 * can write many fields and then check the result of flush or close.
 */
#include "samples/byte_stream.h"

#include <cstddef>
#include <cstring>

namespace {

// The largest file size() gives: files of 2 GB or more are refused, as 32-bit sizes and
// positions could not hold them.
constexpr int64_t kMaxStreamFileSize = 0x7FFFFFFF;

// Leaves the buffer's bytes alone, as buffered = 0 makes them meaningless. This needs buffer to
// stay the last member.
void reset(ByteStream* s) { std::memset(s, 0, offsetof(ByteStream, buffer)); }

void write_out(ByteStream* s) {
    if (s->buffered == 0) return;
    if (!file_write(s->file, s->buffer, s->buffered)) s->error = 1;
    // Emptied even after a failure: the bytes are dropped, not retried.
    s->buffered = 0;
}

}  // namespace

bool open_read(ByteStream* s, const char* path) {
    reset(s);
    s->file = file_open_read(path);
    return s->file != kNoFile;
}

bool open_write(ByteStream* s, const char* path) {
    reset(s);
    s->file = file_open_write(path);
    return s->file != kNoFile;
}

bool open_write_file(ByteStream* s, FileHandle f) {
    reset(s);
    s->file = f;
    return f != kNoFile;
}

void open_memory(ByteStream* s, void* bytes, uint32_t n) {
    reset(s);
    // An empty block is still a memory stream: it reads and writes nothing.
    static uint8_t nothing;
    s->memory = bytes ? static_cast<uint8_t*>(bytes) : &nothing;
    s->memory_size = bytes ? n : 0;
}

bool size(ByteStream* s, uint32_t* out) {
    if (s->memory) {
        *out = s->memory_size;
        return true;
    }
    int64_t n = file_size(s->file);
    if (n < 0 || n > kMaxStreamFileSize) return false;
    *out = static_cast<uint32_t>(n);
    return true;
}

bool size_too_big(const ByteStream* s) { return !s->memory && file_size(s->file) > kMaxStreamFileSize; }

bool seek(ByteStream* s, uint32_t pos) {
    if (s->memory) {
        if (pos > s->memory_size) return false;
        s->memory_pos = pos;
        return true;
    }
    if (s->file == kNoFile) return false;
    // Waiting bytes belong at the old position, so they must go out before the file moves.
    write_out(s);
    return file_seek(s->file, pos);
}

bool read(ByteStream* s, void* buffer, uint32_t n) {
    if (s->memory) {
        // The position never passes the size, so the subtraction cannot wrap. A read that is too
        // long moves nothing.
        if (n > s->memory_size - s->memory_pos) return false;
        std::memcpy(buffer, s->memory + s->memory_pos, n);
        s->memory_pos += n;
        return true;
    }
    if (s->file == kNoFile) return false;
    return n == 0 || file_read(s->file, buffer, n);
}

void write(ByteStream* s, const void* bytes, uint32_t n) {
    if (s->memory) {
        if (n > s->memory_size - s->memory_pos) {
            s->error = 1;
            return;
        }
        std::memcpy(s->memory + s->memory_pos, bytes, n);
        s->memory_pos += n;
        return;
    }
    if (s->file == kNoFile) {
        s->error = 1;
        return;
    }
    // With 1000 bytes waiting, 100 more first send out the 1000. A write of 1024 or more bypasses
    // the buffer, which is empty by then, so the bytes keep their order.
    if (s->buffered + static_cast<uint64_t>(n) > kStreamBufferSize) write_out(s);
    if (n < kStreamBufferSize) {
        std::memcpy(s->buffer + s->buffered, bytes, n);
        s->buffered += n;
    } else if (!file_write(s->file, bytes, n)) {
        s->error = 1;
    }
}

void write_u16(ByteStream* s, uint32_t value) {
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    write(s, b, 2);
}

// Low byte first, whatever the host's byte order.
void write_u32(ByteStream* s, uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 24)};
    write(s, b, 4);
}

bool flush(ByteStream* s) {
    if (!s->memory && s->file != kNoFile) write_out(s);
    return !s->error;
}

void truncate_at(ByteStream* s, uint32_t pos) {
    // seek writes out the buffer before the cut. A memory stream cannot be cut and gets the error.
    if (s->memory || !seek(s, pos) || !file_truncate(s->file, pos)) s->error = 1;
}

bool close(ByteStream* s) {
    if (s->memory) {
        // The block is only let go, not freed; it stays the caller's.
        s->memory = nullptr;
        s->memory_size = 0;
        s->memory_pos = 0;
    } else if (s->file != kNoFile) {
        write_out(s);
        if (!file_close(s->file)) s->error = 1;
        s->file = kNoFile;
    }
    return !s->error;
}
