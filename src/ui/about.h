// The about screen: a modal panel with the version line (build date and the digest of the program
// file), the credits and a small animation driven by the frame tick. Static storage only.
#pragma once
#include <cstdint>

#include "platform/input.h"
#include "ui/toolkit/surface.h"

struct ModalPanel;

constexpr int kAboutWidth = 338;
constexpr int kAboutExtraHeight = 223;
constexpr int kAboutVersionSize = 96;

// The program file whose digest the version line shows (the path is kept, not copied).
void about_init(const char* program_file);

// "zav v0.9.391  |  yyyy.mm.dd  |  " and the digest; the digest part is left out when the file
// can't be read. Computed once.
const char* about_version_line();
// "Mmm dd yyyy" (as the compiler writes the build date) -> "yyyy.mm.dd"; false when malformed.
bool build_date_text(const char* compiler_date, char out[11]);
// The MD5 digest of n bytes as 32 lower-case hexadecimal digits.
void md5_hex(const uint8_t* bytes, uint32_t n, char out[33]);
// Of a whole file; false when it can't be read.
bool md5_file_hex(const char* path, char out[33]);

// Runs the about screen until it is closed.
void open_about_screen();
// The open about screen's panel, null when closed.
const ModalPanel* about_screen_panel();
// A left press on the logo with no panel open and no route waiting opens it; true when taken.
bool about_input(const InputEvent& e);
// Advances the animation while the about screen is open (invalidates what moved).
void about_frame_tick(uint32_t now_ms);
// The animated strip's rectangle (empty while closed).
UiRect about_animation_rect();

// ---- state ----
// The about screen's version line and animation, kept in the ui context.
struct AboutState {
    const char* program_file;
    bool version_made;
    char version[kAboutVersionSize + 40];
    const ModalPanel* panel;
    UiRect strip;
    uint32_t phase;
    uint32_t last_ms;
    uint8_t file_buffer[65536];  // the program file, read for its checksum
};
