/*
 * Renders the logo into a caller's square pixel buffer. render_icon decodes the run-length logo
 * into local masks, finds the visible box and fills the square with the background. It then either
 * enlarges by a whole factor or averages samples, and both paths turn a level into a colour
 * through the table from icon_colours.
 */
#include "ui/toolkit/icon.h"

#include "ui/toolkit/logo.h"
#include "ui/toolkit/surface.h"
#include "ui/toolkit/theme.h"

namespace {

constexpr int kSamples = 4;  // per axis, when scaling down

int level_at(const LogoMasks& m, int x, int y) {
    for (int l = 1; l <= 3; ++l)
        if (logo_pixel(m, l, x, y)) return l;
    return 0;
}

// The part of the logo that shows on the face colour: the box of its level 1 and 2 pixels.
struct Ink {
    int left, top, width, height;
};

// Level 3 is left out because icon_colours gives it the background's colour. The built-in logo
// yields left 17, top 4, 92 x 34. Without any level 1 or 2 pixel the whole picture is returned,
// which keeps the width, a divisor later, above 0.
Ink ink_box(const LogoMasks& m) {
    int l = kLogoWidth, r = -1, t = kLogoHeight, b = -1;
    for (int y = 0; y < kLogoHeight; ++y)
        for (int x = 0; x < kLogoWidth; ++x)
            if (logo_pixel(m, 1, x, y) || logo_pixel(m, 2, x, y)) {
                l = x < l ? x : l;
                r = x > r ? x : r;
                t = y < t ? y : t;
                b = y > b ? y : b;
            }
    if (r < 0) return {0, 0, kLogoWidth, kLogoHeight};
    return {l, t, r - l + 1, b - t + 1};
}

}  // namespace

void icon_colours(uint32_t out[4]) {
    Theme t;
    default_theme(&t, kStandardSystemColours);
    ThemeColours c;
    build_theme_colours(t, false, &c);
    out[0] = pixel_from_colour(c.palette[3]);
    out[1] = pixel_from_colour(c.palette[12]);
    out[2] = pixel_from_colour(c.logo_ramp[0]);
    out[3] = pixel_from_colour(c.palette[3]);
}

bool render_icon(int size, uint32_t* pixels) {
    if (size < 8 || size > kIconMaxSize || !pixels) return false;
    LogoMasks m;
    decode_logo(kLogoRle, kLogoRleSize, &m);
    const Ink ink = ink_box(m);
    uint32_t colour[4];
    icon_colours(colour);
    for (int i = 0; i < size * size; ++i) pixels[i] = colour[0];

    // Size 256 gives 254 / 92 = 2, so 184 x 68 pixels at (36, 94); size 48 gives 0 and is sampled
    // below.
    const int whole = (size - 2) / ink.width;
    if (whole >= 1) {
        const int w = ink.width * whole, h = ink.height * whole;
        const int ox = (size - w) / 2, oy = (size - h) / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[(oy + y) * size + ox + x] = colour[level_at(m, ink.left + x / whole, ink.top + y / whole)];
        return true;
    }
    const int w = size - 2;
    // Keeps the proportions, rounded to nearest: for size 48, (34 * 46 + 46) / 92 = 17 rows.
    int h = (ink.height * w + ink.width / 2) / ink.width;
    if (h < 1) h = 1;
    const int ox = (size - w) / 2, oy = (size - h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            for (int j = 0; j < kSamples; ++j)
                for (int i = 0; i < kSamples; ++i) {
                    // x * kSamples + i stays below w * kSamples, so sx cannot leave the ink box;
                    // sy likewise.
                    int sx = ink.left + ((x * kSamples + i) * ink.width) / (w * kSamples);
                    int sy = ink.top + ((y * kSamples + j) * ink.height) / (h * kSamples);
                    uint32_t c = colour[level_at(m, sx, sy)];
                    r += (c >> 16) & 0xFF;
                    g += (c >> 8) & 0xFF;
                    b += c & 0xFF;
                }
            // Adding n / 2 before dividing rounds each channel's mean to nearest.
            constexpr uint32_t n = kSamples * kSamples;
            pixels[(oy + y) * size + ox + x] = ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n);
        }
    return true;
}
