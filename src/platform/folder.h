// Folders and paths: listing a folder, making, deleting and renaming entries, letter-case
// resolution of names, full paths and the program's own folder. No allocation.
#pragma once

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
