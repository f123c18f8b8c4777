/*
 * Turns a theme name into a file under the program folder and passes it to load_theme_from as a
 * path plus two reader callbacks. A refused name, or a path that cannot be joined or resolved,
 * goes to the same call with an empty source. Both overloads therefore end there, the shorter one
 * with the standard system colours.
 */
#include <cstdio>
#include <cstring>

#include "platform/folder.h"
#include "platform/profile.h"
#include "ui/toolkit/theme.h"

namespace {

int read_key(void* user, const char* section, const char* key, char* out, int out_size) {
    return profile_read(static_cast<const char*>(user), section, key, "", out, out_size);
}

int read_sections(void* user, char* out, int out_size) {
    return profile_sections(static_cast<const char*>(user), out, out_size);
}

}  // namespace

bool load_theme(const char* program_folder, const char* theme_name, const SystemColours& sys, Theme* out) {
    ThemeSource none = {nullptr, nullptr, nullptr};
    if (!theme_name || !theme_name[0] || std::strlen(theme_name) > 63 || std::strpbrk(theme_name, "\\/:") ||
        !program_folder) {
        return load_theme_from(none, sys, out);
    }
    char name[80];
    // The longest name makes 7 + 63 + 4 characters, 75 with the ending zero, so it fits.
    std::snprintf(name, sizeof name, "THEMES/%s.TXT", theme_name);
    char joined[kPathSize];
    char path[kPathSize];
    if (!path_join(joined, program_folder, name)) return load_theme_from(none, sys, out);
    // A theme file made on a system that ignores letter case may be spelled differently.
    if (!path_resolve_case(joined, path, kPathSize)) return load_theme_from(none, sys, out);
    ThemeSource file = {path, read_key, read_sections};
    return load_theme_from(file, sys, out);
}

bool load_theme(const char* program_folder, const char* theme_name, Theme* out) {
    return load_theme(program_folder, theme_name, kStandardSystemColours, out);
}
