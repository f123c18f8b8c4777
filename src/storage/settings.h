// Settings: the preferences kept in "ZAV.INI" in the program's folder, and the user's lists of
// favourite samples and sample folders. The lists live in the favourites arena; nothing else allocates.
#pragma once
#include "platform/folder.h"

constexpr int kMaxFaves = 256;
constexpr int kMaxSampleFolders = 16;
constexpr int kThemeNameSize = 64;  // 63 characters

// Which audio output to use (AUDIO): a JACK server when one already runs, else SDL; or one of them.
enum AudioChoice { kAudioAuto = 0, kAudioJack, kAudioSdl };

struct Settings {
    char theme[kThemeNameSize];  // theme file in "THEMES" without ".TXT"; empty: the built-in theme
    int vol;                     // 0..100
    bool vol_set;                // VOL was in the file
    int fps;                     // 20..60
    int zoom;                    // 1..16
    bool zoom_auto;              // ZOOM missing, AUTO or invalid: the largest zoom the display takes
    bool fancy_gfx;
    bool cursors;                // the program's own mouse cursors
    bool keyboard_right;         // the right-hand key layout
    char sample_folder[kPathSize];
    char render_folder[kPathSize];
    AudioChoice audio;           // AUDIO: AUTO, JACK or SDL (any letter case)
    bool jack_connect;           // JACKCONNECT: wire out_L/out_R to the first playback ports
    // MIDI, on the JACK client's midi_in and midi_out only (SDL has no MIDI):
    bool midi_clock;             // MIDICLOCK=1: send clock and transport
    bool sync_midi;              // SYNC=MIDI (any letter case): follow midi_in's clock and transport
    int midi_channel;            // MIDICHANNEL: pads answer 0 = every channel, or 1..16
};

// Paths in key order, in the program's relative form: paths inside the program's folder without
// the folder and its "/", others whole.
struct PathList {
    char (*paths)[kPathSize];
    int count;
    int capacity;
};

enum SettingsResult {
    kSettingsOk = 0,
    kSettingsFavesFull,
    kSettingsFoldersFull,
    kSettingsWriteFailed,
    kSettingsResultCount
};
// The user's message for a result (empty for kSettingsOk).
const char* settings_message(SettingsResult r);

extern Settings g_settings;
extern PathList g_faves;           // section "faves"
extern PathList g_sample_folders;  // section "folders"

// Master volume used when VOL is missing.
constexpr int kDefaultVolume = 70;

void default_settings(Settings* s);
// The full path of "ZAV.INI", or null when it would be 260 characters or longer (the file is then
// neither read nor written).
const char* settings_file_path();

// Start-up: fills g_settings from the file (defaults for whatever is missing or invalid) and, once
// set up, both lists. A missing or unreadable file gives the defaults.
void read_settings();
// Reserves the favourites arena, takes both lists from it and reads them; false when out of memory.
bool setup_sample_lists();
// Reads one list section into list (faves check that each file exists; dropped faves rewrite the
// section at once).
void read_list(PathList* list, const char* section, bool check_files);

// Writes one key of section "zav"; returns success.
bool write_setting(const char* key, const char* value);
// Rewrites a whole list section: keys "1" to "n" in list order; returns success.
bool write_list(const PathList* list, const char* section);
// AUDIO, JACKCONNECT, MIDICLOCK, SYNC and MIDICHANNEL are only read: the program never writes them.
// At exit: VOL, ZOOM (AUTO while the zoom is automatic), FANCYGFX, FPS, CURSORS and KEYBOARD from g_settings, and empty SAMPLEFOLDER
// and RENDERFOLDER keys where they are missing. Returns whether every write succeeded.
bool write_settings_at_exit();

// The list form of a full path (relative inside the program's folder); false when it does not fit.
bool list_path_from_full(const char* full, char* out);
// The full path of a list entry; false when the join is longer than 259 characters.
bool list_path_to_full(const char* entry, char* out);
// Index of the entry equal to path (full or list form, letter case ignored), or -1.
int find_in_list(const PathList* list, const char* path);

// Changes a list and writes its section at once. Adding what is there, or removing what is not,
// changes nothing and succeeds. On a write failure the list stays changed.
SettingsResult add_fave(const char* path);
SettingsResult remove_fave(const char* path);
// Removes a favourite that is listed, else adds it.
SettingsResult toggle_fave(const char* path);
SettingsResult add_folder(const char* path);
SettingsResult remove_folder(const char* path);
