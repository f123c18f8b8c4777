// The program's icon: the logo in the built-in theme's colours, centred on the face colour in a
// square of one of the desktop's icon sizes. No allocation: the caller gives the pixels.
#pragma once
#include <cstdint>
#include <iterator>

constexpr int kIconSizeCount = 4;
inline constexpr int kIconSizes[] = {48, 64, 128, 256};
static_assert(std::size(kIconSizes) == kIconSizeCount);
constexpr int kIconMaxSize = 256;

// The four colours of the icon as 0x00RRGGBB pixels: the background, then logo levels 1 to 3 as
// the window draws them at rest (interface colour 12, the logo ramp's first colour, colour 3).
void icon_colours(uint32_t out[4]);

// Draws the size x size icon (8..kIconMaxSize) into pixels, rows of size 0x00RRGGBB pixels: the
// logo cut to its visible part (levels 1 and 2), scaled by the largest whole factor that leaves a
// pixel free on each side or, where none does, scaled down with 4 x 4 samples per pixel; centred.
// False for a size out of range.
bool render_icon(int size, uint32_t* pixels);
