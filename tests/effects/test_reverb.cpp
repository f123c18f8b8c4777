#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "effects/reverb.h"
#include "effect_rig.h"

namespace {

struct ReverbRig {
    std::vector<int32_t> memory = std::vector<int32_t>(kReverbMemoryEntries, 0x12345);
    Reverb reverb{};
    ReverbRig() { reverb_init(&reverb, memory.data()); }

    // One 32 kHz frame through the reverb.
    std::pair<int32_t, int32_t> step(int32_t left, int32_t right) {
        return run_one_frame(left, right, [&](const EffectClock* c, const int32_t* in, int32_t* out) {
            reverb_block(&reverb, c, in, out);
        });
    }
};

TEST(Reverb, DecayAndWetLevels) {
    struct Case {
        int32_t decay, mix;
        int32_t decay_level, wet;
    };
    static const Case kCases[] = {
        // 1000 ms: (1)^-0.18 = 1.0, wet = 0.342 * mix
        {1000, 35, 65536, 7841},
        {1000, 100, 65536, 22403},
        {1000, 0, 65536, 0},
        // 100 ms: 10^0.18 = 1.514; 10000 ms: 10^-0.18 = 0.661
        {100, 100, 99193, 33908},
        {10000, 100, 43299, 14802},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.decay);
        ReverbRig rig;
        reverb_configure(&rig.reverb, true, c.decay, 50, c.mix);
        EXPECT_NEAR(rig.reverb.decay_level, c.decay_level, 30);
        EXPECT_EQ(rig.reverb.wet_level,
                  mul_split_q16(kPercentTable[c.mix],
                                static_cast<int32_t>((static_cast<int64_t>(rig.reverb.decay_level) * 22403) >> 16)));
        EXPECT_NEAR(rig.reverb.wet_level, c.wet, 12);
    }
}

TEST(Reverb, BranchGainsShrinkWithShorterDecay) {
    struct Case {
        int32_t decay;
        int32_t gain1, gain2;  // 2^-0.5 * 10^(-3 * loop / decay), loops 39.4 and 63.1 ms
    };
    static const Case kCases[] = {
        {1000, 35291, 29925},
        {100, 3040, 584},
        {10000, 45096, 44358},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.decay);
        ReverbRig rig;
        reverb_configure(&rig.reverb, true, c.decay, 50, 35);
        EXPECT_NEAR(rig.reverb.branch_gain[0], c.gain1, 40);
        EXPECT_NEAR(rig.reverb.branch_gain[1], c.gain2, 40);
        EXPECT_EQ(rig.reverb.branch_gain[0], static_cast<int32_t>(cents_ratio_q16(-(120731490 / c.decay) - 153600)));
    }
}

TEST(Reverb, ToneSetsTheDamping) {
    struct Case {
        int32_t tone, hz;
    };
    static const Case kCases[] = {{0, 600}, {50, 4950}, {80, 11736}, {100, 15000}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tone);
        ReverbRig rig;
        reverb_configure(&rig.reverb, true, 1000, c.tone, 35);
        EXPECT_EQ(rig.reverb.tone_coef, one_pole_coef(c.hz, 32000));
    }
}

TEST(Reverb, StaysAsleepUntilTheFirstSend) {
    ReverbRig rig;
    reverb_configure(&rig.reverb, false, 1000, 50, 35);
    EXPECT_FALSE(rig.reverb.active);
    EXPECT_EQ(rig.step(10000, 10000).first, 0);
    EXPECT_EQ(rig.memory[0], 0x12345);  // not even cleared yet
    reverb_configure(&rig.reverb, true, 1000, 50, 35);
    EXPECT_TRUE(rig.reverb.active);
    for (int32_t m : rig.memory) ASSERT_EQ(m, 0);
    // Active for good: a later configure without sends keeps it.
    reverb_configure(&rig.reverb, false, 1000, 50, 35);
    EXPECT_TRUE(rig.reverb.active);
}

TEST(Reverb, ReadDelaysStartFromTheOscillators) {
    ReverbRig rig;
    // Line 1: 1088 frames + 0x63C000 / 4 (oscillators 1 and 2 at 0); line 2 adds
    // 133 * 11585 / 4 from oscillator 3.
    EXPECT_EQ(rig.reverb.read_delay[0], 1112);
    EXPECT_EQ(rig.reverb.allpass_magnitude[0], 2114);
    EXPECT_EQ(rig.reverb.allpass_sign[0], 1);
    EXPECT_EQ(rig.reverb.read_delay[1], 1790);
}

TEST(Reverb, FirstEchoComesFromTheShortestTap) {
    ReverbRig rig;
    reverb_configure(&rig.reverb, true, 1000, 50, 100);
    std::vector<std::pair<int32_t, int32_t>> out;
    out.push_back(rig.step(8000, 8000));
    for (int i = 1; i < 300; ++i) out.push_back(rig.step(0, 0));
    for (int i = 0; i < 251; ++i) {
        ASSERT_EQ(out[i].first, 0) << i;
        ASSERT_EQ(out[i].second, 0) << i;
    }
    // What line 1 received on the first frame: the input (16000 * 128) less its 160 Hz
    // low-pass, through the tone low-pass.
    int32_t f = 16000 * 128;
    int32_t e = mul_split_q16(f, one_pole_coef(160, 32000));
    int32_t b = mul_split_q16(f - e, one_pole_coef(4950, 32000));
    int32_t q = b / 2;
    int32_t wet = rig.reverb.wet_level;
    EXPECT_EQ(out[251].first, mul_split_q16(q / 256, wet));
    EXPECT_EQ(out[251].second, mul_split_q16(-mul_split_q16(q, 27146) / 256, wet));
    EXPECT_GT(out[251].first, 100);
}

// Frames until the reverb of a short burst has fallen silent.
int frames_to_silence(int32_t decay) {
    ReverbRig rig;
    reverb_configure(&rig.reverb, true, decay, 50, 50);
    for (int i = 0; i < 3200; ++i) rig.step((i % 40) < 20 ? 12000 : -12000, (i % 56) < 28 ? 9000 : -9000);
    for (int i = 0; i < 32000 * 30; ++i) {
        rig.step(0, 0);
        if (reverb_silent(&rig.reverb)) {
            for (int32_t m : rig.memory) EXPECT_LE(std::abs(m), 63);
            return i;
        }
    }
    return -1;
}

TEST(Reverb, LongerDecayRingsLongerAndAllFallSilent) {
    int short_tail = frames_to_silence(300);
    int medium_tail = frames_to_silence(1000);
    int long_tail = frames_to_silence(4000);
    ASSERT_GT(short_tail, 0);
    EXPECT_GT(medium_tail, short_tail);
    EXPECT_GT(long_tail, medium_tail);
    // A 1 s decay dies away in a few seconds, not in a few milliseconds.
    EXPECT_GT(medium_tail, 16000);
    EXPECT_LT(medium_tail, 32000 * 6);
    // Silence is only declared on whole 1024-frame marks of quiet.
}

TEST(Reverb, SilentReverbCostsNothingAndWakesOnInput) {
    ReverbRig rig;
    reverb_configure(&rig.reverb, true, 500, 50, 50);
    for (int i = 0; i < 200; ++i) rig.step(10000, -10000);
    int guard = 0;
    while (!reverb_silent(&rig.reverb) && guard++ < 32000 * 20) rig.step(0, 0);
    ASSERT_TRUE(reverb_silent(&rig.reverb));
    int32_t counter = rig.reverb.frame_counter;
    int32_t position = rig.reverb.write_position[0];
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(rig.step(0, 0).first, 0);
    EXPECT_EQ(rig.reverb.frame_counter, counter);
    EXPECT_EQ(rig.reverb.write_position[0], position);
    rig.step(3000, 3000);
    EXPECT_FALSE(reverb_silent(&rig.reverb));
    EXPECT_EQ(rig.reverb.frame_counter, counter + 1);
}

TEST(Reverb, LoudInputStaysBounded) {
    ReverbRig rig;
    reverb_configure(&rig.reverb, true, 10000, 100, 100);
    int32_t peak = 0;
    for (int i = 0; i < 32000 * 4; ++i) {
        int32_t x = (i % 64) < 32 ? 2000000 : -2000000;  // far over the input clamp
        auto o = rig.step(x, x);
        peak = std::max(peak, std::abs(o.first));
        peak = std::max(peak, std::abs(o.second));
    }
    // The two long lines are held within 2^26; the diffusers after them stay well inside 32 bits.
    for (int i = 0; i < kReverbLine1 + kReverbLine2; ++i) ASSERT_LE(std::abs(rig.memory[i]), 1 << 26) << i;
    for (int32_t m : rig.memory) ASSERT_LT(std::abs(m), 1 << 28);
    EXPECT_GT(peak, 1000);
    EXPECT_LT(peak, 1 << 21);
}

TEST(Reverb, ResetReturnsToInactive) {
    ReverbRig rig;
    reverb_configure(&rig.reverb, true, 1000, 50, 35);
    for (int i = 0; i < 100; ++i) rig.step(5000, 5000);
    reverb_reset(&rig.reverb);
    EXPECT_FALSE(rig.reverb.active);
    EXPECT_TRUE(reverb_silent(&rig.reverb));
    EXPECT_EQ(rig.reverb.memory, rig.memory.data());
    EXPECT_EQ(rig.reverb.cached_decay, -1);
}

}  // namespace
