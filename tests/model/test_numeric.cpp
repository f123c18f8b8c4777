#include <gtest/gtest.h>

#include "model/numeric.h"

TEST(Numeric, PercentTable) {
    EXPECT_EQ(kPercentTable[0], 0);
    EXPECT_EQ(kPercentTable[1], 655);
    EXPECT_EQ(kPercentTable[2], 1311);
    EXPECT_EQ(kPercentTable[50], 32768);
    EXPECT_EQ(kPercentTable[70], 45875);
    EXPECT_EQ(kPercentTable[100], 65536);
}

TEST(Numeric, RandomGenerator) {
    uint32_t s = 12345;
    uint32_t v = random_next(&s);
    EXPECT_EQ(s, 12345u * 1664525u + 1013904223u);
    EXPECT_EQ(v, s >> 16);
    uint32_t t = 1;
    for (int i = 0; i < 1000; ++i) EXPECT_LT(random_below(&t, 7), 7u);
}

TEST(Numeric, CentsRatioOctavesAndInterpolation) {
    EXPECT_EQ(cents_ratio_q16(0), 65536u);
    EXPECT_EQ(cents_ratio_q16(307200), 131072u);   // one octave up
    EXPECT_EQ(cents_ratio_q16(-307200), 32768u);   // one octave down
    CentsRatio r = cents_ratio(0);
    EXPECT_EQ(r.multiplier, 1073741824u);
    EXPECT_EQ(r.octave, 0);
    // a semitone: 2^(1/12)
    EXPECT_EQ(cents_ratio(25600).multiplier, kSemitoneTable[1]);
    // halfway through a cent lies between the two cents
    uint32_t a = cents_ratio(256).multiplier, b = cents_ratio(512).multiplier, m = cents_ratio(384).multiplier;
    EXPECT_GT(m, a);
    EXPECT_LT(m, b);
}

TEST(Numeric, RatioCentsInvertsCentsRatio) {
    EXPECT_EQ(ratio_cents(1000, 1000), 0);
    int32_t x = ratio_cents(2, 1);
    EXPECT_EQ(cents_ratio_q16(x), 131072u);
    EXPECT_GT(cents_ratio_q16(x + 256), 131072u);
    for (int32_t c : {-600000, -1000, 0, 12345, 307200, 1000000}) {
        CentsRatio r = cents_ratio(c);
        // ratio of c times 2^30 ... the largest x not exceeding a/b is at least c for a/b = ratio(c)
        uint64_t a = r.multiplier, b = 1u << 30;
        int32_t y = ratio_cents(static_cast<uint32_t>(a >> 8), static_cast<uint32_t>(b >> 8));
        int32_t want = c - 307200 * r.octave;  // same ratio with the octave removed
        EXPECT_GE(y, want - 256) << c;
        EXPECT_LE(y, want) << c;
    }
}

TEST(Numeric, OnePoleCoefficient) {
    // g = tan(pi f / rate); G = g / (1 + g) in Q16: 16 kHz at 44.1 kHz is about 0.685
    int32_t g = one_pole_coef(16000, 44100);
    EXPECT_NEAR(g, 44893, 100);
    EXPECT_EQ(one_pole_coef(0, 44100), 0);
    EXPECT_EQ(one_pole_coef(100000, 44100), one_pole_coef(44100 * 15 / 32, 44100));
}

TEST(Numeric, SplitProduct) {
    EXPECT_EQ(mul_split_q16(65536, 32768), 32768);
    EXPECT_EQ(mul_split_q16(-65536, 32768), -32768);
    EXPECT_EQ(mul_split_q16(-1, 65536), -1);
    EXPECT_EQ(mul_split_q16(100000, 65536), 100000);
}
