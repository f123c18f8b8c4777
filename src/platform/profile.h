// Profile (INI) files: read a string, write or delete a key or section, list section names.
// Section and key names match case-insensitively; every write replaces the file atomically.
#pragma once

// Copies the value of [section] key into out (at most out_size - 1 characters, NUL-terminated)
// and returns its length; a missing file, section or key gives def (or "" when def is null).
int profile_read(const char* path, const char* section, const char* key, const char* def, char* out, int out_size);
// Writes key = value into [section], creating the file and section as needed. A null value deletes
// the key; a null key deletes the whole section. Returns false when the file could not be written.
bool profile_write(const char* path, const char* section, const char* key, const char* value);
// Lists the section names as consecutive NUL-terminated strings ending with an extra NUL, cut to
// fit out_size; returns the number of characters written, not counting the final NUL.
int profile_sections(const char* path, char* out, int out_size);
// Lists the keys of one section the same way.
int profile_keys(const char* path, const char* section, char* out, int out_size);
// Number of distinct section names (0 for a missing or unreadable file).
int profile_section_count(const char* path);
// Replaces every section of this name by one holding the count keys and values in order, in one
// rewrite of the file, where the first of them stood (or at the end). A count of 0 only removes
// them. False when the file could not be written or a name or value is refused (below).
bool profile_write_section(const char* path, const char* section, const char* const* keys,
                           const char* const* values, int count);
// Drops what is cached of path (or of every file when path is null). The cache checks each file's
// identity and time stamp, so this only matters for files changed behind the program's back within
// one clock tick. Always true.
bool profile_flush(const char* path);

// Details of the format, as read and written here:
// - Lines end at LF, CR LF or a lone CR; new lines take the line end of the file's first line.
// - "[name]" opens a section; "key=value" lines belong to the section above them; lines starting
//   with ";" and lines without "=" are ignored when reading and kept when rewriting; a leading
//   UTF-8 byte order mark is skipped.
// - Names and values are trimmed of blanks and tabs; a value enclosed in matching double or single
//   quotes loses them. Values with blanks at either end are written quoted so they read back whole.
// - Only the first section of a name counts for reads, key writes and key deletes; deleting a
//   section removes every section of that name. A key delete removes every copy of the key in it.
// - Section names containing "]" or a line break, key names containing "=" or a line break or
//   starting with "[" or ";", and values containing a line break are refused (false).
// - A null section in profile_write flushes the cache, like profile_flush.
// - Files over 4 MB, or unreadable ones, read as empty and are never rewritten.
