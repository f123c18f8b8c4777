// Safe file replacement: a new version is written to a scratch file of its own beside the old one
// (platform/folder.h names it), pushed to the disk and renamed over it, so a failed or interrupted
// write leaves the old file whole and two writers of one file never share a scratch file.
#pragma once
#include "platform/file_target.h"
#include "samples/byte_stream.h"

struct FileReplace {
    ByteStream stream;  // write the new contents here
    StagedFile staged;  // the target and its scratch file beside it
};

// Creates a fresh scratch file for target (never an existing file). False when a path would be
// too long or it cannot be created (nothing is left behind).
bool replace_open(FileReplace* r, const char* target);
// Writes out, syncs and closes the temporary file and renames it over the target. On any failure
// (including an earlier write error) the temporary file is removed, the target is left as it was,
// and the result is false.
bool replace_commit(FileReplace* r);
// Gives up: closes and removes the temporary file.
void replace_abandon(FileReplace* r);

// Writes n bytes as the whole new contents of path through replace_open / replace_commit.
bool replace_file_bytes(const char* path, const void* bytes, uint32_t n);
