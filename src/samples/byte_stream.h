// Byte streams: one reader/writer over a file or a block of memory, with a 1024-byte write
// buffer and a sticky error flag the caller checks once. Allocates nothing.
#pragma once
#include <cstdint>

#include "platform/file.h"

constexpr uint32_t kStreamBufferSize = 1024;

struct ByteStream {
    FileHandle file;          // kNoFile when not open
    uint8_t* memory;          // non-null: the stream reads or writes this block instead of a file
    uint32_t memory_size;
    uint32_t memory_pos;
    uint8_t error;            // set by any failed write, close or truncation; never cleared
    uint32_t buffered;        // bytes waiting in buffer
    uint8_t buffer[kStreamBufferSize];
};

// Each open starts from a fresh record (error clear).
bool open_read(ByteStream* s, const char* path);
bool open_write(ByteStream* s, const char* path);
void open_memory(ByteStream* s, void* bytes, uint32_t size);
// Writes into a file the caller has opened; the stream closes it. False for kNoFile.
bool open_write_file(ByteStream* s, FileHandle f);

// The file's size (refused for 2 GB or more) or the memory block's size.
bool size(ByteStream* s, uint32_t* out);
// Whether size() refuses the stream because its file is 2 GB or more (not because the size
// cannot be had).
bool size_too_big(const ByteStream* s);
// Moves to pos from the start; a file stream first writes out its buffer.
bool seek(ByteStream* s, uint32_t pos);
// Reads exactly n bytes or fails.
bool read(ByteStream* s, void* buffer, uint32_t n);
// Buffered write; failures only set the error flag.
void write(ByteStream* s, const void* bytes, uint32_t n);
void write_u16(ByteStream* s, uint32_t value);
void write_u32(ByteStream* s, uint32_t value);
// Writes out the buffer (file streams) and reports whether the stream is still sound.
bool flush(ByteStream* s);
// Seeks to pos and cuts the file there; failure sets the error flag.
void truncate_at(ByteStream* s, uint32_t pos);
// Writes out the buffer and closes; true when the error flag was never set.
bool close(ByteStream* s);
