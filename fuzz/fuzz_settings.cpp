// "ZAV.INI" reader: any file gives settings inside their ranges and well-formed lists, and the
// values written at exit read back as the same settings.
#include <string>

#include "fuzz_support.h"
#include "platform/profile.h"
#include "storage/settings.h"

namespace {

void check_ranges(const Settings& s) {
    FUZZ_CHECK(s.vol >= 0 && s.vol <= 100);
    FUZZ_CHECK(s.fps >= 20 && s.fps <= 60);
    FUZZ_CHECK(s.zoom >= 1 && s.zoom <= 16);
    FUZZ_CHECK(strnlen(s.theme, sizeof s.theme) < sizeof s.theme);
    FUZZ_CHECK(strnlen(s.sample_folder, sizeof s.sample_folder) < sizeof s.sample_folder);
    FUZZ_CHECK(strnlen(s.render_folder, sizeof s.render_folder) < sizeof s.render_folder);
}

void check_list(const PathList& l) {
    FUZZ_CHECK(l.count >= 0 && l.count <= l.capacity);
    for (int i = 0; i < l.count; ++i) {
        size_t n = strnlen(l.paths[i], kPathSize);
        FUZZ_CHECK(n > 0 && n < static_cast<size_t>(kPathSize));
        for (int j = 0; j < i; ++j) FUZZ_CHECK(strcasecmp(l.paths[i], l.paths[j]) != 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        FUZZ_CHECK(set_program_folder(fuzz_folder()));
        FUZZ_CHECK(setup_sample_lists());
        return true;
    }();
    (void)ready;
    const char* path = settings_file_path();
    FUZZ_CHECK(path != nullptr);
    fuzz_write_file(path, data, size);
    profile_flush(nullptr);

    read_settings();
    check_ranges(g_settings);
    check_list(g_faves);
    check_list(g_sample_folders);
    Settings first = g_settings;
    int faves = g_faves.count, folders = g_sample_folders.count;

    FUZZ_CHECK(write_settings_at_exit());
    read_settings();
    const Settings& s = g_settings;
    FUZZ_CHECK(s.vol == first.vol && s.fps == first.fps && s.zoom == first.zoom);
    FUZZ_CHECK(s.fancy_gfx == first.fancy_gfx && s.cursors == first.cursors && s.keyboard_right == first.keyboard_right);
    FUZZ_CHECK(std::strcmp(s.theme, first.theme) == 0);
    // The exit write tells a missing folder key by the default byte 01 coming back, so a stored
    // value of exactly that byte reads as missing and is written empty.
    if (std::strcmp(first.sample_folder, "\x01") != 0) FUZZ_CHECK(std::strcmp(s.sample_folder, first.sample_folder) == 0);
    if (std::strcmp(first.render_folder, "\x01") != 0) FUZZ_CHECK(std::strcmp(s.render_folder, first.render_folder) == 0);
    FUZZ_CHECK(g_faves.count == faves && g_sample_folders.count == folders);
    return 0;
}
