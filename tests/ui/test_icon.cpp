// The icon: the logo centred on the face colour, pixel for pixel at whole scales, averaged below
// its own width, with a free border at every size.
#include <gtest/gtest.h>

#include <vector>

#include "ui/toolkit/icon.h"
#include "ui/toolkit/logo.h"

namespace {

int level_at(const LogoMasks& m, int x, int y) {
    for (int l = 1; l <= 3; ++l)
        if (logo_pixel(m, l, x, y)) return l;
    return 0;
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive; right < 0: empty
    void add(int x, int y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

// The smallest box holding every pixel that is not the background.
Box drawn_box(const std::vector<uint32_t>& px, int size, uint32_t background) {
    Box b;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (px[y * size + x] != background) b.add(x, y);
    return b;
}

TEST(Icon, TheColoursAreThoseOfTheLogoAtRest) {
    uint32_t c[4];
    icon_colours(c);
    EXPECT_EQ(c[0], c[3]);  // level 3 is the face the logo sits on
    EXPECT_NE(c[1], c[0]);
    EXPECT_NE(c[2], c[0]);
    for (uint32_t x : c) EXPECT_EQ(x >> 24, 0u);
}

// The logo's pixels that differ from the face it sits on.
Box ink_box(const LogoMasks& m) {
    Box b;
    for (int y = 0; y < kLogoHeight; ++y)
        for (int x = 0; x < kLogoWidth; ++x)
            if (level_at(m, x, y) == 1 || level_at(m, x, y) == 2) b.add(x, y);
    return b;
}

TEST(Icon, WholeScalesCopyTheLogoPixelForPixel) {
    LogoMasks m;
    decode_logo(kLogoRle, kLogoRleSize, &m);
    const Box ink = ink_box(m);
    const int iw = ink.right - ink.left + 1, ih = ink.bottom - ink.top + 1;
    ASSERT_GT(iw, 64);
    ASSERT_LE(iw, 126);
    uint32_t c[4];
    icon_colours(c);
    struct Case {
        int size, scale;
    };
    static const Case kCases[] = {{128, 1}, {256, 2}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.size);
        std::vector<uint32_t> px(k.size * k.size, 0xDEADBEEF);
        ASSERT_TRUE(render_icon(k.size, px.data()));
        const int left = (k.size - iw * k.scale) / 2, top = (k.size - ih * k.scale) / 2;
        for (int y = 0; y < k.size; ++y)
            for (int x = 0; x < k.size; ++x) {
                int lx = x - left, ly = y - top;
                bool inside = lx >= 0 && ly >= 0 && lx < iw * k.scale && ly < ih * k.scale;
                uint32_t want = inside ? c[level_at(m, ink.left + lx / k.scale, ink.top + ly / k.scale)] : c[0];
                ASSERT_EQ(px[y * k.size + x], want) << x << "," << y;
            }
    }
}

TEST(Icon, EverySizeHasTheLogoCentredWithAFreeBorder) {
    LogoMasks m;
    decode_logo(kLogoRle, kLogoRleSize, &m);
    const Box ink = ink_box(m);
    const double aspect = static_cast<double>(ink.right - ink.left + 1) / (ink.bottom - ink.top + 1);
    uint32_t c[4];
    icon_colours(c);
    for (int size : kIconSizes) {
        SCOPED_TRACE(size);
        std::vector<uint32_t> px(size * size, 0xDEADBEEF);
        ASSERT_TRUE(render_icon(size, px.data()));
        Box b = drawn_box(px, size, c[0]);
        ASSERT_GE(b.right, 0) << "nothing drawn";
        EXPECT_GE(b.left, 1);
        EXPECT_GE(b.top, 1);
        EXPECT_LE(b.right, size - 2);
        EXPECT_LE(b.bottom, size - 2);
        EXPECT_LE(std::abs(b.left - (size - 1 - b.right)), 1);
        EXPECT_LE(std::abs(b.top - (size - 1 - b.bottom)), 1);
        // the logo fills most of the width, in its own proportions
        int w = b.right - b.left + 1, h = b.bottom - b.top + 1;
        EXPECT_GE(w, size * 2 / 3);
        EXPECT_NEAR(static_cast<double>(w) / h, aspect, 0.25);
        // scaled down, the pixels blend the logo's colours: each channel stays within their range
        for (uint32_t p : px) {
            for (int shift : {0, 8, 16}) {
                uint32_t lo = 255, hi = 0;
                for (uint32_t k : c) {
                    lo = std::min(lo, (k >> shift) & 0xFF);
                    hi = std::max(hi, (k >> shift) & 0xFF);
                }
                ASSERT_GE((p >> shift) & 0xFF, lo);
                ASSERT_LE((p >> shift) & 0xFF, hi);
            }
            ASSERT_EQ(p >> 24, 0u);
        }
    }
}

TEST(Icon, SizesOutOfRangeDrawNothing) {
    std::vector<uint32_t> px(kIconMaxSize * kIconMaxSize + 1, 7);
    EXPECT_FALSE(render_icon(7, px.data()));
    EXPECT_FALSE(render_icon(kIconMaxSize + 1, px.data()));
    EXPECT_FALSE(render_icon(64, nullptr));
    for (uint32_t p : px) ASSERT_EQ(p, 7u);
}

}  // namespace
