// Files: a thin POSIX layer for opening, reading, writing, seeking, sizing, syncing, deleting
// and renaming files. Handles are small integers (0 = no file); nothing is allocated.
#pragma once
#include <cstdint>

using FileHandle = int32_t;
constexpr FileHandle kNoFile = 0;

// Opens an existing regular file for reading (others may read it too); kNoFile on failure. It
// never blocks: a folder, FIFO, device or socket in the file's place is refused at once.
FileHandle file_open_read(const char* path);
// Creates or truncates a file for writing; kNoFile on failure.
FileHandle file_open_write(const char* path);
// Creates a new file for writing; kNoFile when anything exists at path or it cannot be made.
FileHandle file_create_new(const char* path);
// Creates a new file under a fresh scratch path of target (tag "tmp", see platform/folder.h) and
// puts that path in out (kScratchPathSize bytes); an existing entry is never opened or cut.
FileHandle file_create_scratch(const char* target, char* out);
// Opens an existing regular file for writing without cutting it, refusing (without blocking)
// anything else; kNoFile when it is missing.
FileHandle file_open_update(const char* path);
// Reads exactly n bytes; false on error or end of file.
bool file_read(FileHandle f, void* buffer, uint32_t n);
// Reads up to n bytes; returns the count read (0 at end of file), -1 on error.
int64_t file_read_some(FileHandle f, void* buffer, uint32_t n);
// Writes all n bytes; false on any error.
bool file_write(FileHandle f, const void* bytes, uint32_t n);
// Moves to pos bytes from the start.
bool file_seek(FileHandle f, int64_t pos);
// Current position, -1 on error.
int64_t file_tell(FileHandle f);
// Size in bytes, -1 on error.
int64_t file_size(FileHandle f);
// Cuts or extends the file to size bytes (the position is not moved).
bool file_truncate(FileHandle f, int64_t size);
// Pushes the written data to the disk.
bool file_sync(FileHandle f);
// Closes the handle; false when the close reported an error. kNoFile is ignored (true).
bool file_close(FileHandle f);
// Removes a file.
bool file_delete(const char* path);
// Renames from to to, replacing an existing to in one step.
bool file_rename(const char* from, const char* to);
// True when path names an existing regular file.
bool file_exists(const char* path);
