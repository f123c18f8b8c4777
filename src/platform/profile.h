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
