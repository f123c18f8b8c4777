/*
 * Checks the logo's run-length code against its decoder, and the flash level over time. A code
 * byte carries a level in its top two bits and a run length minus one in the low six.
 * decode_logo() spreads the runs over the masks for levels 1 to 3, which logo_pixel() then reads
 * back.
 */
#include <gtest/gtest.h>

#include "ui/toolkit/logo.h"

TEST(Logo, CodeFillsExactlyThePicture) {
    int pixels = 0;
    for (int i = 0; i < kLogoRleSize; ++i) pixels += (kLogoRle[i] & 63) + 1;
    EXPECT_EQ(pixels, kLogoWidth * kLogoHeight);
    LogoMasks m;
    EXPECT_EQ(decode_logo(kLogoRle, kLogoRleSize, &m), kLogoHeight);
    int per_level[4] = {};
    for (int y = 0; y < kLogoHeight; ++y)
        for (int x = 0; x < kLogoWidth; ++x) {
            int set = 0;
            for (int l = 1; l <= 3; ++l)
                if (logo_pixel(m, l, x, y)) {
                    ++set;
                    ++per_level[l];
                }
            ASSERT_LE(set, 1) << x << "," << y;
        }
    for (int l = 1; l <= 3; ++l) EXPECT_GT(per_level[l], 0) << l;
    // Bits past column 125 stay clear.
    for (int y = 0; y < kLogoHeight; ++y)
        for (int l = 0; l < 3; ++l) EXPECT_EQ(m.level[l][y][15] & 0x07, 0);
}

TEST(Logo, RunsEndAtTheRowEnd) {
    // Level 2 for 100 pixels, then a run of 64 that passes the row end: the next run starts row 1.
    const uint8_t code[] = {0x80 | 63, 0x80 | 35, 0xC0 | 63, 0x40 | 2};
    LogoMasks m;
    // A row is 125 pixels wide: 100 of level 2 leave 25, so the run of 64 stops there and its
    // other 39 are dropped. Row 1 gets three pixels and is not counted in the result.
    EXPECT_EQ(decode_logo(code, 4, &m), 1);
    EXPECT_TRUE(logo_pixel(m, 2, 99, 0));
    EXPECT_TRUE(logo_pixel(m, 3, 100, 0));
    EXPECT_TRUE(logo_pixel(m, 3, 124, 0));
    EXPECT_TRUE(logo_pixel(m, 1, 0, 1));
    EXPECT_TRUE(logo_pixel(m, 1, 2, 1));
    EXPECT_FALSE(logo_pixel(m, 1, 3, 1));
    // Code beyond the last row is ignored.
    uint8_t long_code[200];
    for (uint8_t& b : long_code) b = 0x40 | 63;
    EXPECT_EQ(decode_logo(long_code, 200, &m), kLogoHeight);
}

TEST(Logo, FlashLevel) {
    struct Case {
        bool playing, animated;
        uint32_t ms;
        int level;
    };
    // The level falls from 7 by one for 22 ms passed: 153 / 22 is 6, giving 1, and from 154 ms on
    // it is 0.
    static const Case kCases[] = {{true, true, 0, 7},   {true, true, 21, 7}, {true, true, 22, 6},
                                  {true, true, 153, 1}, {true, true, 154, 0}, {true, true, 5000, 0},
                                  {false, true, 0, 0},  {true, false, 0, 0}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.ms);
        EXPECT_EQ(logo_flash_level(k.playing, k.animated, k.ms), k.level);
    }
}
