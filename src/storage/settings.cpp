/*
 * Loads preferences and two path lists from an INI file in the program's folder into globals, and
 * writes them back one key or one section at a time. Values read for use go through a helper that
 * strips comments and trailing blanks, then are parsed, clamped or compared, and what does not
 * qualify leaves the default. List entries are kept in a folder-relative form, so lookups,
 * additions and removals convert paths before comparing. The lists work only after their arena has
 * been set up; until then reads skip them and lookups find nothing.
 */
#include "storage/settings.h"

#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/memory.h"
#include "platform/profile.h"
#include "storage/name_case.h"

namespace {

constexpr const char* kSection = "zav";
// read_value passes this size whatever it is given, so each buffer handed to it must be this long.
constexpr int kValueSize = 1024;

// message
static const char* const kMessages[] = {
    "",
    "that's all the faves there can be (256).",
    "that's all the folders there can be (16).",
    "couldn't write ZAV.INI. is the folder read-only?",
};
// settings_message indexes the table by the enum value, so a result added without its text stops
// the build here.
static_assert(sizeof kMessages / sizeof kMessages[0] == kSettingsResultCount);



Settings make_defaults() {
    Settings s;
    default_settings(&s);
    return s;
}

Arena g_favourites_arena;
// Shared by all calls of settings_file_path, which fills it anew and returns a pointer to it;
// callers must not free or keep a private copy's expectations of it.
char g_settings_path[kPathSize];

// A value as the settings see it: the text from the first "//" on is a comment, and trailing
// blanks and tabs go.
int read_value(const char* path, const char* section, const char* key, char* out) {
    profile_read(path, section, key, "", out, kValueSize);
    // Cutting at the comment comes before trimming, so "60 // smooth" becomes "60 " and then "60",
    // returning 2. A missing, blank or comment-only value returns 0.
    char* comment = strstr(out, "//");
    if (comment) *comment = 0;
    int n = static_cast<int>(strlen(out));
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t')) out[--n] = 0;
    return n;
}

// Decimal digits only, at least one; digits are taken while the value is at most 100000, and
// anything left over makes the value invalid.
bool parse_number(const char* s, int* out) {
    if (!(*s >= '0' && *s <= '9')) return false;
    // The limit is tested before each digit is taken, so v never passes 1000009 and cannot
    // overflow. "1000000" is accepted, while "9999999" stops at 999999 with a digit left over and
    // is rejected.
    int v = 0;
    while (*s >= '0' && *s <= '9' && v <= 100000) v = v * 10 + (*s++ - '0');
    if (*s) return false;
    *out = v;
    return true;
}

// Out-of-range numbers are clamped, but invalid text leaves both the field and present alone. With
// FPS limited to 20..60, "75" gives 60, while "-5" does not start with a digit and keeps the
// default.
void read_number(const char* path, const char* key, int lo, int hi, int* field, bool* present = nullptr) {
    char v[kValueSize];
    read_value(path, kSection, key, v);
    int n;
    if (!parse_number(v, &n)) return;
    *field = n < lo ? lo : n > hi ? hi : n;
    if (present) *present = true;
}

void read_text(const char* path, const char* key, char* field, int size) {
    char v[kValueSize];
    int n = read_value(path, kSection, key, v);
    // n excludes the terminator, so a 63-character theme just fits its 64 bytes. A missing key
    // reads as empty and is copied as an empty string.
    if (n < size) memcpy(field, v, static_cast<size_t>(n) + 1);  // too long: the default stays
}

bool write_number(const char* key, int v) {
    char text[16];
    snprintf(text, sizeof text, "%d", v);
    return write_setting(key, text);
}

// Whether a list may be used (set up).
bool usable(const PathList* list) { return list->paths != nullptr; }

SettingsResult add_to(PathList* list, const char* section, const char* path, SettingsResult full) {
    char entry[kPathSize];
    if (path[0] == '/') {
        if (!list_path_from_full(path, entry)) return kSettingsWriteFailed;
    } else {
        if (strlen(path) >= sizeof entry) return kSettingsWriteFailed;
        strcpy(entry, path);
    }
    // The duplicate test precedes the capacity test, so adding a listed path to a full list still
    // succeeds. A list that was never set up answers with the full result.
    if (find_in_list(list, entry) >= 0) return kSettingsOk;
    if (!usable(list) || list->count >= list->capacity) return full;
    memcpy(list->paths[list->count++], entry, sizeof entry);
    return write_list(list, section) ? kSettingsOk : kSettingsWriteFailed;
}

SettingsResult remove_from(PathList* list, const char* section, const char* path) {
    int i = find_in_list(list, path);
    if (i < 0) return kSettingsOk;
    // Closes the gap by moving later entries down one place, which keeps their order: removing b
    // from a, b, c leaves a, c, saved under keys 1 and 2.
    for (int k = i + 1; k < list->count; k++) memcpy(list->paths[k - 1], list->paths[k], kPathSize);
    list->count--;
    return write_list(list, section) ? kSettingsOk : kSettingsWriteFailed;
}

}  // namespace

Settings g_settings = make_defaults();
PathList g_faves = {nullptr, 0, 0};
PathList g_sample_folders = {nullptr, 0, 0};

const char* settings_message(SettingsResult r) {
    int i = static_cast<int>(r);
    return (i >= 0 && i < kSettingsResultCount) ? kMessages[i] : "";
}

void default_settings(Settings* s) {
    // Zeroing first gives whatever is not set below its default: empty theme and folders,
    // left-hand keys, MIDI clock and sync off, and channel 0.
    memset(s, 0, sizeof *s);
    s->vol = kDefaultVolume;
    s->fps = 60;
    s->zoom = 1;
    s->zoom_auto = true;
    s->fancy_gfx = true;
    s->cursors = true;
    s->audio = kAudioAuto;
    s->jack_connect = true;
}

const char* settings_file_path() {
    const char* folder = program_folder();
    char joined[kPathSize];
    if (!folder || !path_join(joined, folder, "ZAV.INI") || !path_full(joined, g_settings_path)) return nullptr;
    return g_settings_path;
}

void read_settings() {
    // Starting from the defaults keeps values of an earlier read from surviving when their key has
    // since gone.
    default_settings(&g_settings);
    const char* path = settings_file_path();
    if (!path) return;
    profile_flush(path);
    Settings& s = g_settings;
    read_text(path, "THEME", s.theme, sizeof s.theme);
    read_number(path, "VOL", 0, 100, &s.vol, &s.vol_set);
    read_number(path, "FPS", 20, 60, &s.fps);
    bool zoom_set = false;
    read_number(path, "ZOOM", 1, 16, &s.zoom, &zoom_set);  // 0 becomes 1 with the rest
    s.zoom_auto = !zoom_set;  // AUTO, as a missing or invalid value
    char v[kValueSize];
    read_value(path, kSection, "FANCYGFX", v);
    // Only an exact "0" or "1" counts; other text keeps the default. CURSORS and KEYBOARD below
    // instead recognise one word and treat everything else as the other choice.
    if (strcmp(v, "0") == 0) s.fancy_gfx = false;
    else if (strcmp(v, "1") == 0) s.fancy_gfx = true;
    read_value(path, kSection, "CURSORS", v);
    s.cursors = !equal_nocase(v, "OFF");
    read_value(path, kSection, "KEYBOARD", v);
    s.keyboard_right = equal_nocase(v, "RIGHT");
    read_value(path, kSection, "AUDIO", v);
    if (equal_nocase(v, "JACK")) s.audio = kAudioJack;
    else if (equal_nocase(v, "SDL")) s.audio = kAudioSdl;
    read_value(path, kSection, "JACKCONNECT", v);
    if (strcmp(v, "0") == 0) s.jack_connect = false;
    read_value(path, kSection, "MIDICLOCK", v);
    s.midi_clock = strcmp(v, "1") == 0;
    read_value(path, kSection, "SYNC", v);
    s.sync_midi = equal_nocase(v, "MIDI");
    read_number(path, "MIDICHANNEL", 0, 16, &s.midi_channel);
    read_text(path, "SAMPLEFOLDER", s.sample_folder, sizeof s.sample_folder);
    read_text(path, "RENDERFOLDER", s.render_folder, sizeof s.render_folder);
    // At a first read before setup_sample_lists the lists have no storage and are skipped; setup
    // reads them itself.
    if (usable(&g_faves)) read_list(&g_faves, "faves", true);
    if (usable(&g_sample_folders)) read_list(&g_sample_folders, "folders", false);
}

bool setup_sample_lists() {
    if (!g_favourites_arena.base && !arena_reserve(&g_favourites_arena, kFavouritesArenaSize)) return false;
    // The arena is reserved once and reused on later calls. Rewinding gives up the old list
    // storage, so both lists must be taken again right after.
    arena_rewind(&g_favourites_arena, 0);
    g_faves = {arena_new<char[kPathSize]>(&g_favourites_arena, kMaxFaves), 0, kMaxFaves};
    g_sample_folders = {arena_new<char[kPathSize]>(&g_favourites_arena, kMaxSampleFolders), 0, kMaxSampleFolders};
    // If either allocation failed, both lists are cleared, so usable rejects both rather than
    // leaving one half of the setup active.
    if (!g_faves.paths || !g_sample_folders.paths) {
        g_faves = {nullptr, 0, 0};
        g_sample_folders = {nullptr, 0, 0};
        return false;
    }
    const char* path = settings_file_path();
    if (path) {
        profile_flush(path);
        read_list(&g_faves, "faves", true);
        read_list(&g_sample_folders, "folders", false);
    }
    return true;
}

void read_list(PathList* list, const char* section, bool check_files) {
    list->count = 0;
    const char* path = settings_file_path();
    if (!path || !usable(list)) return;
    bool dropped = false;
    // Tries each key up to the capacity, so gaps are allowed: keys 1, 2 and 5 load as three
    // entries. An empty key is not counted as dropped and does not cause a rewrite.
    for (int k = 1; k <= list->capacity; k++) {
        char key[16], v[kValueSize];
        snprintf(key, sizeof key, "%d", k);
        if (read_value(path, section, key, v) == 0) continue;
        char full[kPathSize], entry[kPathSize];
        bool keep = list_path_to_full(v, full);
        if (keep && check_files) keep = file_exists(full);
        // Going to the full path and back gives each entry one form. In a program folder /opt/zav,
        // "/opt/zav/a.wav" becomes "a.wav" and is then recognised as a duplicate of an existing
        // "a.wav".
        if (keep) keep = list_path_from_full(full, entry);
        if (keep) keep = list->count < list->capacity && find_in_list(list, entry) < 0;
        if (!keep) {
            dropped = true;
            continue;
        }
        memcpy(list->paths[list->count++], entry, sizeof entry);
    }
    // Sample folders dropped here leave the file as it was until that list is next written.
    if (check_files && dropped) write_list(list, section);  // failures are silent at start-up
}

bool write_setting(const char* key, const char* value) {
    const char* path = settings_file_path();
    if (!path) return false;
    bool ok = profile_write(path, kSection, key, value);
    profile_flush(path);
    return ok;
}

bool write_list(const PathList* list, const char* section) {
    const char* path = settings_file_path();
    if (!path) return false;
    // Static storage is shared between calls, so two calls must not overlap. The value pointers
    // refer straight into the list, which must stay unchanged until the section is written.
    static char keys[kMaxFaves][16];
    const char* key_ptrs[kMaxFaves];
    const char* values[kMaxFaves];
    int n = usable(list) ? list->count : 0;
    if (n > kMaxFaves) n = kMaxFaves;
    for (int i = 0; i < n; i++) {
        snprintf(keys[i], sizeof keys[i], "%d", i + 1);
        key_ptrs[i] = keys[i];
        values[i] = list->paths[i];
    }
    bool ok = profile_write_section(path, section, key_ptrs, values, n);
    profile_flush(path);
    return ok;
}

bool write_settings_at_exit() {
    const char* path = settings_file_path();
    if (!path) return false;
    const Settings& s = g_settings;
    bool ok = write_number("VOL", s.vol);
    // The write stands to the left of && ok here and below, so an earlier failure does not
    // short-circuit the remaining writes.
    ok = (s.zoom_auto ? write_setting("ZOOM", "AUTO") : write_number("ZOOM", s.zoom)) && ok;
    ok = write_setting("FANCYGFX", s.fancy_gfx ? "1" : "0") && ok;
    ok = write_number("FPS", s.fps) && ok;
    ok = write_setting("CURSORS", s.cursors ? "ON" : "OFF") && ok;
    ok = write_setting("KEYBOARD", s.keyboard_right ? "RIGHT" : "LEFT") && ok;
    static const char* const kFolderKeys[] = {"SAMPLEFOLDER", "RENDERFOLDER"};
    for (const char* key : kFolderKeys) {
        char v[4];
        // The default "\x01" tells a missing key from one that is present but empty. Only a
        // missing key is written, so a folder the user entered is kept; four bytes are enough for
        // this comparison.
        profile_read(path, kSection, key, "\x01", v, sizeof v);
        if (strcmp(v, "\x01") == 0) ok = write_setting(key, "") && ok;
    }
    return ok;
}

bool list_path_from_full(const char* full, char* out) {
    const char* folder = program_folder();
    const char* rest = full;
    if (folder) {
        size_t n = strlen(folder);
        // Dropping the trailing slash lets one test serve every folder: for "/" n becomes 0, and
        // "/a.wav" still yields "a.wav".
        if (n > 0 && folder[n - 1] == '/') n--;  // the root
        // The slash test stops /opt/zav from matching /opt/zavier/a.wav, and the character after
        // it must exist, so the folder itself stays whole instead of becoming an empty entry.
        if (strncmp(full, folder, n) == 0 && full[n] == '/' && full[n + 1]) rest = full + n + 1;
    }
    size_t len = strlen(rest);
    if (len >= static_cast<size_t>(kPathSize)) {
        out[0] = 0;
        return false;
    }
    // memmove permits out to be the same buffer as the input.
    memmove(out, rest, len + 1);
    return true;
}

bool list_path_to_full(const char* entry, char* out) {
    if (entry[0] == '/') {
        size_t len = strlen(entry);
        if (len > static_cast<size_t>(kMaxPath)) {
            out[0] = 0;
            return false;
        }
        memmove(out, entry, len + 1);
        return true;
    }
    const char* folder = program_folder();
    if (!folder) {
        out[0] = 0;
        return false;
    }
    return path_join(out, folder, entry);
}

// A full path is first brought to list form, while a relative one is compared as given. An unset
// list or a path that does not fit gives -1, the same as not found.
int find_in_list(const PathList* list, const char* path) {
    if (!usable(list)) return -1;
    char entry[kPathSize];
    if (path[0] == '/') {
        if (!list_path_from_full(path, entry)) return -1;
        path = entry;
    }
    for (int i = 0; i < list->count; i++)
        if (equal_nocase(list->paths[i], path)) return i;
    return -1;
}

SettingsResult add_fave(const char* path) { return add_to(&g_faves, "faves", path, kSettingsFavesFull); }
SettingsResult remove_fave(const char* path) { return remove_from(&g_faves, "faves", path); }
// Success looks the same for adding and removing, so a caller that needs the new state must look
// the path up again.
SettingsResult toggle_fave(const char* path) {
    return find_in_list(&g_faves, path) >= 0 ? remove_fave(path) : add_fave(path);
}
SettingsResult add_folder(const char* path) {
    return add_to(&g_sample_folders, "folders", path, kSettingsFoldersFull);
}
SettingsResult remove_folder(const char* path) { return remove_from(&g_sample_folders, "folders", path); }
