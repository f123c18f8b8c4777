// The built-in bitmap font: 96 glyphs of 12 pixel rows in one 423-pixel strip, their metrics, the
// kerning pairs, and the text primitives (width, fitting with "...", drawing). Allocates nothing.
#pragma once
#include <cstdint>

constexpr int kGlyphCount = 96;
constexpr int kGlyphHeight = 12;
constexpr int kGlyphStripWidth = 423;
constexpr int kGlyphStripBytes = 54;  // one strip row: 423 bits padded to 16 bits
constexpr int kKernPairCount = 138;

struct Glyph {
    uint16_t x;       // offset into the strip
    uint8_t ink;      // ink width
    uint8_t advance;  // ink + 1
};

struct GlyphStrip {
    uint8_t rows[kGlyphHeight][kGlyphStripBytes];  // set bit = ink, most significant bit leftmost
};

struct KernPair {
    uint8_t first, second;
    int8_t adjust;
};

struct GlyphTable {
    Glyph glyphs[kGlyphCount];
};

struct KernTable {
    KernPair pairs[kKernPairCount];  // sorted by first, then second character
    uint16_t index[257];             // pairs of first byte b: [index[b], index[b + 1])
};

extern const GlyphTable kGlyphTable;
extern const GlyphStrip kGlyphStrip;
extern const KernTable kKernTable;

// Glyph of a character code: 32..126 are glyphs 0..94, the degree sign 0xB0 is 95, every other
// code from 127 up is the underscore; codes below 32 have no glyph (-1) and take no room.
int glyph_index(unsigned char c);
// Kerning between two characters, 0 when they are no pair.
int kerning(unsigned char first, unsigned char second);
// True when strip pixel (x, y) is ink.
bool strip_pixel(int x, int y);

// Width in pixels: advances plus the kerning with each following character.
int text_width(const char* text);
int text_width_n(const char* text, int n);  // of the first n characters (n clipped to the text)

enum TextAlign { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2 };
// Draws the text with its top-left corner at (x, y) (centred: x - width / 2; right: x - width) in a
// literal 0x00BBGGRR colour on the current target; the background stays as it is.
void draw_text(int x, int y, const char* text, uint32_t colour_bgr, int align);
// The same with a palette colour.
void draw_text_ix(int x, int y, const char* text, int palette_index, int align);

// Copies text into dest (at most capacity - 1 characters and a NUL). When it is wider than
// max_width and capacity > 3, it is cut to at most capacity - 4 characters plus "...", dropping
// further characters before the "..." until it fits or none are left.
void fit_text(char* dest, int capacity, const char* text, int max_width);
