/*
 * Turns a character picture into run-length bytes at compile time, and at run time unpacks such
 * bytes into bit masks and draws them. The picture is checked first, then encoded twice by the
 * same routine, once to size the array and once to fill it. decode_logo must have filled a
 * LogoMasks before logo_pixel or draw_logo can use it. logo_flash_level turns the time since a
 * beat into the ramp index that draw_logo takes.
 */
#include "ui/toolkit/logo.h"

#include <iterator>

#include "ui/toolkit/surface.h"
#include "ui/toolkit/theme.h"

namespace {

// The picture: ' ' background, '-' level 1 (shadow), '#' level 2 (the flashing body),
// '+' level 3 (highlight).
constexpr const char* kLogoArt[] = {
        "                                                                                                                             ",
        "                                                                                                                             ",
        "                                                                                                                             ",
        "                 +++++++++++++++++++++++++            +++++++++++++++            +++++               +++++                   ",
        "                 +########################-           +##############-           +####-              +####-                  ",
        "                 +########################--          +##############--          +####--             +####--                 ",
        "                 +########################---         +##############---         +####---            +####---                ",
        "                 +########################---         +##############---         +####---            +####---                ",
        "                 +########################---         +##############---         +####---            +####---                ",
        "                  --------------+####--------          --------------+++++       +####---            +####---                ",
        "                   -------------+####--------           -------------+####-      +####---            +####---                ",
        "                    ------------+####--------            ------------+####--     +####---            +####---                ",
        "                                +####---                             +####---    +####---            +####---                ",
        "                                +####---                             +####---    +####---            +####---                ",
        "                                +####---                             +####---    +####---            +####---                ",
        "                           +++++ -------              +++++++++++++++#####---    +####---            +####---                ",
        "                           +####- ------              +###################---    +####---            +####---                ",
        "                           +####-- -----              +###################---    +####---            +####---                ",
        "                           +####---                   +###################---    +####---            +####---                ",
        "                           +####---                   +###################---    +####---            +####---                ",
        "                           +####---                   +###################---    +####---            +####---                ",
        "                      +++++ -------              +++++ --------------+####---     ----+++++     +++++ -------                ",
        "                      +####- ------              +####- -------------+####---      ---+####-    +####- ------                ",
        "                      +####-- -----              +####-- ------------+####---       --+####--   +####-- -----                ",
        "                      +####---                   +####---            +####---         +####---  +####---                     ",
        "                      +####---                   +####---            +####---         +####---  +####---                     ",
        "                      +####---                   +####---            +####---         +####---  +####---                     ",
        "                 +++++#####+++++++++++++++        ----+++++++++++++++#####---          ----+++++ -------                     ",
        "                 +########################-        ---+###################---           ---+####- ------                     ",
        "                 +########################--        --+###################---            --+####-- -----                     ",
        "                 +########################---         +###################---              +####---                          ",
        "                 +########################---         +###################---              +####---                          ",
        "                 +########################---         +###################---              +####---                          ",
        "                  ---------------------------          ----------------------               -------                          ",
        "                   --------------------------           ---------------------                ------                          ",
        "                    -------------------------            --------------------                 -----                          ",
        "                                                                                                                             ",
        "                 --------------------------------------------------------------------------------------------                ",
        "                                                                                                                             ",
};
// Fixes the row count before art_is_consistent indexes the rows by kLogoHeight.
static_assert(std::size(kLogoArt) == kLogoHeight);

// Characters other than the three marks give 0, the same as a blank, so a typing slip has to be
// caught by art_is_consistent.
constexpr int art_level(char c) { return c == '-' ? 1 : c == '#' ? 2 : c == '+' ? 3 : 0; }

// Evaluated by the compiler, so a row of the wrong length or with a stray character stops the
// build. encode_art relies on this, since it reads exactly kLogoWidth characters from each row.
constexpr bool art_is_consistent() {
    for (int y = 0; y < kLogoHeight; ++y) {
        int n = 0;
        while (kLogoArt[y][n]) {
            // Level 0 is right only for a blank; with another character it means an unknown mark.
            if (kLogoArt[y][n] != ' ' && art_level(kLogoArt[y][n]) == 0) return false;
            ++n;
        }
        if (n != kLogoWidth) return false;
    }
    return true;
}
static_assert(art_is_consistent(), "every logo row is 125 pixels of ' ', '-', '#' or '+'");

// Runs of one level, at most 64 long, never crossing a row end.
template <typename Emit>
constexpr void encode_art(Emit emit) {
    // The level takes the top two bits and length - 1 the low six, hence the limit of 64. A blank
    // row of 125 becomes runs of 64 and 61, bytes 0x3F and 0x3C; a run of 24 '#' becomes (2 << 6)
    // | 23 = 0x97.
    for (int y = 0; y < kLogoHeight; ++y) {
        int x = 0;
        while (x < kLogoWidth) {
            int level = art_level(kLogoArt[y][x]);
            int len = 1;
            while (x + len < kLogoWidth && len < 64 && art_level(kLogoArt[y][x + len]) == level) ++len;
            emit(static_cast<uint8_t>((level << 6) | (len - 1)));
            x += len;
        }
    }
}

// Counts the bytes without storing them, because the array size must be known before encode_logo
// can fill it.
constexpr int encoded_size() {
    int n = 0;
    encode_art([&n](uint8_t) { ++n; });
    return n;
}

// Wraps the array in a struct so that a constexpr function can return it by value.
struct LogoCode {
    uint8_t bytes[encoded_size()];
};

// Runs the same encoder as encoded_size, so n ends exactly at the array's length. A change to the
// run format belongs in encode_art and decode_logo together.
constexpr LogoCode encode_logo() {
    LogoCode c{};
    int n = 0;
    encode_art([&](uint8_t b) { c.bytes[n++] = b; });
    return c;
}

constexpr LogoCode kLogoCode = encode_logo();

}  // namespace

// Points into kLogoCode, which has static storage, so the pointer stays valid for the whole run.
// The extern declarations in the header give these two constants external linkage; without them a
// const at this level would be private to its source file.
const uint8_t* const kLogoRle = kLogoCode.bytes;
const int kLogoRleSize = encoded_size();

// Walks the runs with a pixel position (x, y) and sets bits only for levels 1 to 3. The masks are
// cleared first, so level 0 runs merely advance x. If the code ends early the remaining pixels
// stay clear, and a row left half filled is not counted in the result.
int decode_logo(const uint8_t* rle, int size, LogoMasks* out) {
    *out = LogoMasks{};
    int x = 0, y = 0;
    for (int i = 0; i < size && y < kLogoHeight; ++i) {
        int level = rle[i] >> 6;
        int len = (rle[i] & 63) + 1;
        // Clips an overlong run at the row end; the excess is dropped and does not carry over to
        // the next row.
        int end = x + len < kLogoWidth ? x + len : kLogoWidth;
        if (level > 0) {
            // Pixel 17 is byte 2, bit 0x80 >> 1 = 0x40. The OR keeps the bits that earlier runs
            // set in the same byte.
            for (int px = x; px < end; ++px)
                out->level[level - 1][y][px >> 3] = static_cast<uint8_t>(out->level[level - 1][y][px >> 3] | (0x80 >> (px & 7)));
        }
        x = end;
        if (x >= kLogoWidth) {
            x = 0;
            ++y;
        }
    }
    return y;
}

// Out-of-range levels and coordinates read as clear, so callers can probe past the edges without
// checks of their own.
bool logo_pixel(const LogoMasks& m, int level, int x, int y) {
    if (level < 1 || level > 3 || x < 0 || x >= kLogoWidth || y < 0 || y >= kLogoHeight) return false;
    return (m.level[level - 1][y][x >> 3] & (0x80 >> (x & 7))) != 0;
}

// Whole steps of 22 ms count down from 7: 0 to 21 ms give 7, 22 ms gives 6, 153 ms gives 1, and
// from 154 ms on it is 0. The test for 7 or more comes before the cast, so a long pause cannot
// produce a negative level.
int logo_flash_level(bool playing, bool animated, uint32_t ms_since_beat) {
    if (!playing || !animated) return 0;
    uint32_t steps = ms_since_beat / 22;
    return steps >= 7 ? 0 : 7 - static_cast<int>(steps);
}

// The level is clamped because it indexes logo_ramp. Masks from decode_logo never share a pixel,
// so the order of the three passes does not affect the picture.
void draw_logo(const LogoMasks& m, int flash_level) {
    if (flash_level < 0) flash_level = 0;
    if (flash_level > 7) flash_level = 7;
    const uint32_t colours[3] = {palette_colour(12), theme_colours().logo_ramp[flash_level], palette_colour(3)};
    for (int i = 0; i < 3; ++i)
        draw_mask(kLogoX, kLogoY, &m.level[i][0][0], kLogoRowBytes, 0, kLogoWidth, kLogoHeight, colours[i]);
}
