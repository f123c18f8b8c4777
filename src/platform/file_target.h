// Files that a new version replaces in one step: what a path would replace when written (nothing,
// a regular file, or something that must not be written over), file identities, and the
// temporary file beside the target that is renamed into its place. No allocation.
#pragma once
#include <cstdint>

#include "platform/file.h"
#include "platform/folder.h"

// Which file a path names, links followed: equal ids are one file under any spelling.
struct FileId {
    uint64_t device;
    uint64_t inode;
};
// False when nothing (or a link to nothing) is at path.
bool file_identity(const char* path, FileId* out);
inline bool same_file(const FileId& a, const FileId& b) { return a.device == b.device && a.inode == b.inode; }

enum TargetKind : int {
    kTargetNew = 0,       // nothing there: the file will be made
    kTargetFile = 1,      // a regular file (or a link to one) that we may replace
    kTargetNotFile = 2,   // a folder, device, FIFO, socket, or a link that leads to none of ours
    kTargetReadOnly = 3,  // a regular file we may not write
    kTargetTooLong = 4,   // the file a link leads to has a path longer than kMaxPath
};
// What writing path would replace. A link is written through: target (kPathSize bytes) receives
// the full path of the file it leads to; otherwise path itself. A link that leads nowhere is
// refused rather than followed to a file it would make.
TargetKind write_target(const char* path, char* target);

// A new file being written beside its target: a scratch file of its own in the target's folder
// (".NAME.pid.counter.tmp", see file_create_scratch), made exclusively, so that nothing but this
// file is ever removed on failure; it takes the target's permissions when the target exists.
struct StagedFile {
    char target[kPathSize];
    char temp[kScratchPathSize];  // empty when no temporary file was made
};
// Makes the temporary file and returns it open for writing (the caller closes it); kNoFile
// when it cannot be made.
FileHandle stage_open(StagedFile* s, const char* target);
// Pushes the closed temporary file to the disk and renames it over the target; false (and the
// temporary file removed) on failure.
bool stage_commit(StagedFile* s);
// Removes the temporary file, if one was made.
void stage_discard(StagedFile* s);
// Removes the temporary files that writes of target killed before their end left beside it: only
// regular files named as stage_open names them for this very target, made by a process that has
// ended (this process's own, which may be in use, and those of running ones stay).
void stage_clean_stale(const char* target);
