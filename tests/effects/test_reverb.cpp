#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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

// Every field and every memory entry of two reverbs alike.
void expect_same_reverb(const Reverb& a, const Reverb& b) {
    EXPECT_EQ(0, std::memcmp(a.memory, b.memory, kReverbMemoryBytes)) << "memory";
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(a.previous_input[s], b.previous_input[s]);
        EXPECT_EQ(a.previous_output[s], b.previous_output[s]);
        EXPECT_EQ(a.current_output[s], b.current_output[s]);
        EXPECT_EQ(a.read_delay[s], b.read_delay[s]);
        EXPECT_EQ(a.allpass_magnitude[s], b.allpass_magnitude[s]);
        EXPECT_EQ(a.allpass_sign[s], b.allpass_sign[s]);
        EXPECT_EQ(a.interpolated[s], b.interpolated[s]);
        EXPECT_EQ(a.damping_state[s], b.damping_state[s]);
    }
    for (int o = 0; o < 3; ++o) {
        EXPECT_EQ(a.osc_value[o], b.osc_value[o]);
        EXPECT_EQ(a.osc_partner[o], b.osc_partner[o]);
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a.write_position[k], b.write_position[k]);
    EXPECT_EQ(a.active, b.active);
    EXPECT_EQ(a.silent, b.silent);
    EXPECT_EQ(a.input_low_state, b.input_low_state);
    EXPECT_EQ(a.input_band_state, b.input_band_state);
    EXPECT_EQ(a.quiet_count, b.quiet_count);
    EXPECT_EQ(a.frame_counter, b.frame_counter);
}

// reverb_block (chunk passes) against reverb_block_plain (one frame after the other): two
// reverbs get the same bursts of input and the same chunks, and must agree sample for sample
// and state for state after every chunk, through waking, ringing out and falling silent.
TEST(Reverb, ChunkPassesMatchTheOneFrameLoop) {
    struct Case {
        const char* name;
        int32_t decay, tone, mix;
        int32_t amplitude;      // of the noise bursts (beyond the input clamp in some cases)
        int burst, gap;         // frames of burst and of silence, repeated
        int chunk;              // engine frames per chunk; 0: random 1..128
        bool identity;          // every engine frame a 32 kHz frame (128 per chunk at most)
        int32_t preload;        // when not 0: every diffuser entry starts there
    };
    static const Case kCases[] = {
        {"typical", 500, 50, 35, 9000, 3000, 40000, 0, false, 0},
        {"short decay, dark", 100, 0, 100, 20000, 500, 12000, 128, false, 0},
        {"long decay, bright, over the clamp", 10000, 100, 100, 2000000, 20000, 3000, 0, false, 0},
        {"full chunks of 32 kHz frames", 300, 80, 60, 30000, 1000, 30000, 128, true, 0},
        {"odd chunks", 400, 30, 0, 5000, 777, 30000, 37, false, 0},
        {"single frames", 100, 60, 50, 12000, 200, 9000, 1, true, 0},
        // Branch values far beyond what the lines can feed them: the line writes' wide sums.
        {"diffusers near 2^31", 2000, 100, 50, 9000, 3000, 3000, 0, false, 2147000000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> memory_fast(kReverbMemoryEntries), memory_plain(kReverbMemoryEntries);
        Reverb fast{}, plain{};
        reverb_init(&fast, memory_fast.data());
        reverb_init(&plain, memory_plain.data());
        reverb_configure(&fast, true, c.decay, c.tone, c.mix);
        reverb_configure(&plain, true, c.decay, c.tone, c.mix);
        if (c.preload != 0) {
            for (int i = kReverbLine1 + kReverbLine2; i < kReverbLine1 + kReverbLine2 + kReverbAllpass1 + kReverbAllpass2; ++i)
                memory_fast[i] = memory_plain[i] = c.preload;
        }
        EffectClock clock;
        effect_clock_reset(&clock);
        uint32_t seed = 99;
        int64_t frame = 0;
        const int64_t total = 32000 * 3;
        int chunks = 0, silent_chunks = 0;
        while (frame < total) {
            int n = c.chunk != 0 ? c.chunk : 1 + static_cast<int>(random_next(&seed) % kEffectChunkMax);
            if (c.identity) clock = identity_clock(n);
            else effect_clock_advance(&clock, n);
            int32_t in[2 * kEffectChunkMax];
            for (int i = 0; i < n; ++i, ++frame) {
                const bool on = frame % (c.burst + c.gap) < c.burst;
                const int32_t noise = static_cast<int32_t>(random_next(&seed) % 2001) - 1000;
                in[2 * i] = on ? noise * (c.amplitude / 1000) : 0;
                in[2 * i + 1] = on ? (frame % 50 < 25 ? c.amplitude : -c.amplitude) : 0;
            }
            int32_t mix_fast[2 * kEffectChunkMax], mix_plain[2 * kEffectChunkMax];
            for (int i = 0; i < 2 * n; ++i) mix_fast[i] = mix_plain[i] = i;
            reverb_block(&fast, &clock, in, mix_fast);
            reverb_block_plain(&plain, &clock, in, mix_plain);
            ++chunks;
            for (int i = 0; i < 2 * n; ++i) ASSERT_EQ(mix_fast[i], mix_plain[i]) << "chunk " << chunks << " at " << i;
            expect_same_reverb(fast, plain);
            if (::testing::Test::HasFailure()) return;
            silent_chunks += plain.silent;
        }
        // The quiet gaps let the tank ring out and fall silent, so the chunks have crossed from
        // the one-frame loop (asleep, near a silence check) to the passes and back.
        if (c.gap > 10000) {
            EXPECT_GT(silent_chunks, 0);
        }
        EXPECT_GT(plain.frame_counter, 32000);
    }
}

}  // namespace
