// The logo: a 125 x 39 picture of four levels kept as run-length code, decoded into three 1-bit
// masks, drawn in the header colour, the flashing ramp colour and the face colour. No allocation.
#pragma once
#include <cstdint>

constexpr int kLogoWidth = 125;
constexpr int kLogoHeight = 39;
constexpr int kLogoRowBytes = 16;
constexpr int kLogoX = 652;
constexpr int kLogoY = 443;

// Each byte is one run: level = byte >> 6, length = (byte & 63) + 1 pixels. Runs fill rows left to
// right; a run that reaches or passes the end of a row ends that row.
extern const uint8_t* const kLogoRle;
extern const int kLogoRleSize;

struct LogoMasks {
    uint8_t level[3][kLogoHeight][kLogoRowBytes];  // masks of levels 1, 2, 3 (msb leftmost)
};

// Decodes run-length code into the masks; code past the last row is ignored. Returns the number
// of rows completed.
int decode_logo(const uint8_t* rle, int size, LogoMasks* out);
bool logo_pixel(const LogoMasks& m, int level, int x, int y);  // level 1..3

// Flash level 0..7: 7 when the beat changes, one less every 22 ms; 0 when not playing or with
// animated graphics off.
int logo_flash_level(bool playing, bool animated, uint32_t ms_since_beat);

// Draws the logo at (kLogoX, kLogoY) on the current target: level 1 in interface colour 12, level 2
// in the logo ramp colour of the flash level, level 3 in interface colour 3.
void draw_logo(const LogoMasks& m, int flash_level);
