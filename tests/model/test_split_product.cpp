// The split Q16 product: the one-multiply form gives the bits of the two-halves form for every
// pair of 32-bit operands.
#include <gtest/gtest.h>

#include <cstdint>

#include "model/numeric.h"

namespace {

// The product as the halves describe it: high half signed, low half unsigned, summed in 64 bits.
int32_t split_halves(int32_t x, int32_t g) {
    int64_t hi = static_cast<int64_t>(x >> 16) * g;
    int64_t lo = (static_cast<int64_t>(static_cast<uint32_t>(x) & 0xFFFFu) * g) >> 16;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(hi + lo)));
}

TEST(SplitProduct, EdgeOperands) {
    static const int32_t kValues[] = {0,      1,      -1,      2,          -2,          32767,     -32768,
                                      65535,  65536,  -65536,  65537,      -65537,      0x7FFF0000, -0x7FFF0000,
                                      0x8000, -0x8000, 0xFFFF, -0xFFFF,    INT32_MAX,   INT32_MIN,  INT32_MAX - 1,
                                      INT32_MIN + 1, 39322, 45875, 2097152, -2097152, 1 << 30, -(1 << 30)};
    for (int32_t x : kValues)
        for (int32_t g : kValues) {
            SCOPED_TRACE(testing::Message() << x << " * " << g);
            EXPECT_EQ(mul_split_q16(x, g), split_halves(x, g));
        }
}

TEST(SplitProduct, KnownValues) {
    EXPECT_EQ(mul_split_q16(32767, 65536), 32767);
    EXPECT_EQ(mul_split_q16(-1, 1), -1);          // floor, not toward zero
    EXPECT_EQ(mul_split_q16(-65536, 32768), -32768);
    EXPECT_EQ(mul_split_q16(100, 39322), 60);
    EXPECT_EQ(mul_split_q16(INT32_MIN, INT32_MIN), 0);  // 2^46 kept to 32 bits
}

TEST(SplitProduct, RandomOperandsAtEveryScale) {
    uint32_t seed = 12345;
    for (int i = 0; i < 400000; ++i) {
        uint32_t a = random_next(&seed) << 16 | random_next(&seed);
        uint32_t b = random_next(&seed) << 16 | random_next(&seed);
        // shift the operands down by varying amounts so small and large values both occur
        int32_t x = static_cast<int32_t>(a) >> (i % 31);
        int32_t g = static_cast<int32_t>(b) >> ((i / 31) % 31);
        ASSERT_EQ(mul_split_q16(x, g), split_halves(x, g)) << x << " * " << g;
    }
}

}  // namespace
