// Folders and paths: listing a folder, making, deleting, renaming and exchanging entries, the
// scratch names of saves, letter-case resolution of names, full paths and the program's own
// folder. No allocation.
#pragma once
#include <cstddef>

constexpr int kMaxPath = 259;   // the longest path the program handles
constexpr int kPathSize = 260;  // a path buffer: kMaxPath characters and the NUL

struct FolderEntry {
    char name[256];
    bool is_folder;  // a directory, or a link to one
};

// An open listing; zero it or let folder_scan_open fill it.
struct FolderScan {
    void* dir;  // the directory stream, null when closed
    int fd;     // its descriptor, for looking entries up
};

// Starts listing path; false when it is not a readable folder.
bool folder_scan_open(FolderScan* scan, const char* path);
// Gives the next entry ("." and ".." are skipped); false at the end.
bool folder_scan_next(FolderScan* scan, FolderEntry* entry);
void folder_scan_close(FolderScan* scan);

// Makes one folder; true when path is a folder afterwards (also when it already was).
bool folder_make(const char* path);
// Removes an empty folder.
bool folder_delete(const char* path);
// Moves a file or folder from one path to another; never replaces an existing entry.
bool folder_rename(const char* from, const char* to);
// Swaps two entries of one file system in one step: a and b each name what the other named.
enum FolderExchange { kExchangeDone = 0, kExchangeUnsupported, kExchangeFailed };
// kExchangeUnsupported when the system or the file system cannot do it (nothing changed).
FolderExchange folder_exchange(const char* a, const char* b);
// The folder part of path into out (size bytes): "." when it has none, "/" for the root.
void folder_of(const char* path, char* out, size_t size);
// Pushes the folder's entries (new, renamed and removed names) to the disk.
bool folder_sync(const char* path);
// Whether anything (file, folder, link) exists at path.
bool path_exists(const char* path);
// Whether path is a folder (links followed).
bool path_is_folder(const char* path);

// Copies path to out, replacing each component that does not exist under its exact name by the
// entry of its parent folder that matches it ignoring the case of A-Z (files made on systems
// that ignore letter case); of several such entries, the first in byte order. Components that
// match nothing are kept as given. Returns whether the resulting path exists; false also when it
// does not fit in out_size.
bool path_resolve_case(const char* path, char* out, int out_size);

// Joins dir and name with one "/" into out (kPathSize bytes); false when the result would be
// longer than kMaxPath characters (out is then empty). An empty name gives dir alone.
bool path_join(char* out, const char* dir, const char* name);

// Makes path absolute (against the working folder) and removes "." and ".." components and
// repeated separators, without following links. False when the result is longer than kMaxPath
// characters (out, kPathSize bytes, is then empty).
bool path_full(const char* path, char* out);

// The program's folder: the folder of the executable, or, when that is not writable, the user's
// data folder for zav ($XDG_DATA_HOME/zav when that is an absolute path, else ~/.local/share/zav),
// made when needed. Null when the folder's path is longer than kMaxPath characters or cannot be had.
// Found once and kept; window thread.
const char* program_folder();
// Uses path (made full) as the program's folder from now on; false when it is too long.
bool set_program_folder(const char* path);
// The user's data folder for zav, the same as program_folder() falls back to ($XDG_DATA_HOME/zav
// or ~/.local/share/zav), made when needed, full, in out (kPathSize bytes). False when it cannot
// be had or is too long (out is then empty).
bool user_data_folder(char* out);

// Scratch names. While a save replaces an entry, its new version (and, for a kit folder, the old
// one on its way out) lies beside it as "." + the entry's name + "." + pid + "." + counter + "."
// + tag, tag being "tmp" for files and "new" or "old" for kit folders: a hidden name that no
// library entry and no name a user types can have, unique to one save of one process.
constexpr int kScratchPathSize = kPathSize + 48;  // a scratch path: the entry's path and the suffix
constexpr int kScratchTagSize = 8;

struct ScratchName {
    char entry[256];  // the name of the entry it stands in for
    long pid;         // the process that made it
    unsigned long counter;
    char tag[kScratchTagSize];
};

// A scratch path for target (an entry's path) with a counter not used before by this process,
// in out (kScratchPathSize bytes). False when it does not fit.
bool scratch_path(const char* target, const char* tag, char* out);
// The scratch of the same save (same entry, pid and counter) with another tag.
bool scratch_sibling(const char* scratch, const char* tag, char* out);
// Reads a name (no folder) as a scratch name; false when it is not one.
bool parse_scratch_name(const char* name, ScratchName* out);
// Whether the save that made the scratch may still be running: its process is alive and is not
// this one. Such a scratch must be left alone.
bool scratch_in_use(const ScratchName& name);
// Makes a fresh folder under a scratch path of target (tag as given) and puts the path in out
// (kScratchPathSize bytes); an existing entry of that name is never reused. False on failure.
bool folder_make_scratch(const char* target, const char* tag, char* out);
