#include <gtest/gtest.h>

#include <cstring>

#include "ui/toolkit/font.h"
#include "ui/toolkit/surface.h"

namespace {

int adv(char c) { return kGlyphTable.glyphs[glyph_index(static_cast<unsigned char>(c))].advance; }

// Leftmost column holding a pixel of the given colour in rows y0..y0+11, or -1.
int leftmost(const Surface& s, int y0, uint32_t colour_bgr) {
    uint32_t px = pixel_from_colour(colour_bgr);
    for (int x = 0; x < s.width; ++x)
        for (int y = y0; y < y0 + kGlyphHeight && y < s.height; ++y)
            if (s.pixels[y * s.stride + x] == px) return x;
    return -1;
}

struct SmallSurface {
    uint32_t px[120 * 20];
    Surface s;
    SmallSurface() {
        surface_init(&s, px, 120, 20);
        for (uint32_t& p : px) p = 0x123456;
        set_target(&s);
    }
    ~SmallSurface() { set_target(nullptr); }
};

}  // namespace

TEST(Font, InkWidthsAndAdvances) {
    struct Case {
        unsigned char c;
        int ink;
    };
    static const Case kCases[] = {{' ', 0}, {'!', 1}, {'|', 1}, {',', 2}, {'`', 2}, {'"', 3},  {'1', 3},
                                  {'\\', 3}, {'r', 4}, {0xB0, 4}, {'A', 5}, {'0', 5}, {'~', 5}, {'@', 6},
                                  {'}', 6}, {'*', 7}, {'w', 7}, {'m', 9}, {'g', 5}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(static_cast<int>(k.c));
        EXPECT_EQ(kGlyphTable.glyphs[glyph_index(k.c)].ink, k.ink);
    }
    for (int i = 0; i < kGlyphCount; ++i) {
        const Glyph& g = kGlyphTable.glyphs[i];
        EXPECT_EQ(g.advance, g.ink + 1);
        EXPECT_LE(g.x + g.ink, kGlyphStripWidth);
    }
}

TEST(Font, CharacterCodesMapToGlyphs) {
    struct Case {
        unsigned char c;
        int glyph;
    };
    static const Case kCases[] = {{0, -1}, {9, -1}, {31, -1}, {32, 0}, {'A', 33}, {126, 94},
                                  {127, '_' - 32}, {0xB0, 95}, {0xAF, '_' - 32}, {0xFF, '_' - 32}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(static_cast<int>(k.c));
        EXPECT_EQ(glyph_index(k.c), k.glyph);
    }
    // The capital O shares the digit zero's pixels.
    EXPECT_EQ(kGlyphTable.glyphs['O' - 32].x, kGlyphTable.glyphs['0' - 32].x);
}

TEST(Font, EveryVisibleGlyphHasInkOnlyInsideItsCell) {
    for (int i = 1; i < kGlyphCount; ++i) {
        const Glyph& g = kGlyphTable.glyphs[i];
        int ink = 0;
        for (int y = 0; y < kGlyphHeight; ++y)
            for (int x = g.x; x < g.x + g.ink; ++x) ink += strip_pixel(x, y);
        SCOPED_TRACE(i);
        EXPECT_GT(ink, 0);
    }
}

// The capital I and the small l have the same ink width but not the same picture, so that names
// holding both can be read; both keep one column of ink and their kerning before j.
TEST(Font, CapitalIAndSmallLDiffer) {
    const Glyph& i = kGlyphTable.glyphs[glyph_index('I')];
    const Glyph& l = kGlyphTable.glyphs[glyph_index('l')];
    EXPECT_EQ(i.ink, 1);
    EXPECT_EQ(l.ink, 1);
    EXPECT_EQ(i.advance, 2);
    EXPECT_EQ(l.advance, 2);
    int differing = 0, ink_i = 0, ink_l = 0;
    for (int y = 0; y < kGlyphHeight; ++y) {
        differing += strip_pixel(i.x, y) != strip_pixel(l.x, y);
        ink_i += strip_pixel(i.x, y);
        ink_l += strip_pixel(l.x, y);
    }
    EXPECT_GT(differing, 0);
    EXPECT_GE(ink_i, 7);  // full height stems, both
    EXPECT_GE(ink_l, 7);
    EXPECT_EQ(kerning('I', 'j'), -1);
    EXPECT_EQ(kerning('l', 'j'), -1);
    EXPECT_EQ(text_width("Il"), 4);
}

TEST(Font, KerningTableIsSortedAndIndexed) {
    for (int i = 1; i < kKernPairCount; ++i) {
        const KernPair& a = kKernTable.pairs[i - 1];
        const KernPair& b = kKernTable.pairs[i];
        EXPECT_TRUE(a.first < b.first || (a.first == b.first && a.second < b.second)) << i;
    }
    EXPECT_EQ(kKernTable.index[0], 0);
    EXPECT_EQ(kKernTable.index[256], kKernPairCount);
    for (int b = 0; b < 256; ++b)
        for (int i = kKernTable.index[b]; i < kKernTable.index[b + 1]; ++i) EXPECT_EQ(kKernTable.pairs[i].first, b);
}

TEST(Font, KerningPairs) {
    struct Case {
        const char* pair;
        int adjust;
    };
    static const Case kCases[] = {
        {"Tj", -1}, {"f,", -2}, {"f.", -2}, {"f:", -1}, {"fa", -2}, {"fc", -1}, {"F,", -2}, {"T.", -1},
        {"TJ", -2}, {"Ta", -1}, {"Tb", 0},  {"\"J", -2}, {"'J", -2}, {"'j", -1}, {"L'", -2}, {"L\"", -2},
        {"LT", -1}, {"LV", -1}, {"PJ", -1}, {"ra", -1}, {"V,", -1}, {"V.", 0},  {"Y,", -2}, {"Y.", -1},
        {"YJ", -1}, {"gj", 0},  {"jj", 0},  {"qj", 0},  {"yj", 0},  {"aj", -1}, {"zj", -1}, {"jT", 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.pair);
        EXPECT_EQ(kerning(static_cast<unsigned char>(k.pair[0]), static_cast<unsigned char>(k.pair[1])), k.adjust);
        EXPECT_EQ(text_width(k.pair), adv(k.pair[0]) + adv(k.pair[1]) + k.adjust);
    }
}

TEST(Font, WidthSumsAdvancesAndSkipsControlCharacters) {
    EXPECT_EQ(text_width(""), 0);
    EXPECT_EQ(text_width(nullptr), 0);
    EXPECT_EQ(text_width(" "), 1);
    EXPECT_EQ(text_width("mW"), 10 + 8);
    // Control characters neither draw nor advance, and they break a kerning pair.
    EXPECT_EQ(text_width("a\tb\nc"), text_width("abc"));
    EXPECT_EQ(text_width("T\nj"), adv('T') + adv('j'));
    // No kerning after the last character; the prefix width counts kerning inside it only.
    EXPECT_EQ(text_width_n("Tj", 1), adv('T'));
    EXPECT_EQ(text_width_n("Tja", 2), text_width("Tj"));
}

TEST(Font, ControlCharactersDrawNothing) {
    SmallSurface a;
    draw_text(2, 2, "ab", 0x0000FF, kAlignLeft);
    uint32_t first[120 * 20];
    std::memcpy(first, a.px, sizeof first);
    SmallSurface b;
    draw_text(2, 2, "a\t\nb", 0x0000FF, kAlignLeft);
    EXPECT_EQ(std::memcmp(first, b.px, sizeof first), 0);
}

TEST(Font, DrawTextAlignmentAndTransparency) {
    struct Case {
        const char* text;
        int align;
        int x;
        int expect_left;
    };
    // "A," is 9 wide: centring moves it 4 left (the half is truncated).
    static const Case kCases[] = {{"A,", kAlignLeft, 40, 40}, {"A,", kAlignCentre, 40, 36}, {"A,", kAlignRight, 40, 31}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.align);
        SmallSurface t;
        draw_text(k.x, 3, k.text, 0x00FF00, k.align);
        EXPECT_EQ(leftmost(t.s, 3, 0x00FF00), k.expect_left);
        // Background pixels keep their colour: the glyph cell of 'A' has blanks in row 0.
        EXPECT_EQ(t.px[3 * 120 + k.expect_left], 0x123456u);
    }
}

TEST(Font, DrawTextIsClipped) {
    SmallSurface t;
    push_clip(0, 0, 10, 20);
    draw_text(8, 2, "MMMM", 0xFFFFFF, kAlignLeft);
    pop_clip();
    uint32_t white = pixel_from_colour(0xFFFFFF);
    int inside = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 120; ++x) {
            if (t.px[y * 120 + x] != white) continue;
            EXPECT_LT(x, 10);
            ++inside;
        }
    EXPECT_GT(inside, 0);
}

TEST(Font, FitText) {
    struct Case {
        int capacity;
        const char* text;
        const char* width_of;  // the maximum width is this text's width
        const char* expect;
    };
    static const Case kCases[] = {
        {32, "abc", "abc", "abc"},                 // fits as it is
        {4, "abcdef", "abcdefghijkl", "abc"},      // cut to the capacity, fits then
        {32, "abcdefgh", "abcd...", "abcd..."},    // cut until it fits
        {32, "abcdefgh", "abcd..", "abc..."},      // one more off when "abcd..." is too wide
        {6, "abcdefgh", "abcd", "ab..."},          // never more than capacity - 4 before the dots
        {6, "abcdefgh", "abcdefgh", "abcde"},      // cut to the capacity, which fits
        {3, "abcdef", "a", "ab"},                  // too small a buffer for the dots
        {32, "abc", "", "..."},                    // nothing fits: only the dots remain
        {32, "load sample...", "load sample..", "load sampl..."},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.text);
        SCOPED_TRACE(k.capacity);
        char out[32];
        std::memset(out, 'x', sizeof out);
        fit_text(out, k.capacity, k.text, text_width(k.width_of));
        EXPECT_STREQ(out, k.expect);
    }
}
