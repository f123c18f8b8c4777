/*
 * Checks the output end of the engine: the limiter, the conversion to 16-bit samples, the whole
 * master stage and the level readings. Audio is interleaved stereo in 32-bit integers, and
 * functions work on the caller's buffer in place, so most tests compare both the buffer and the
 * state left behind. In a whole block the mix is clamped and low-passed, optionally driven and
 * split into three limited bands, then limited again, scaled by the volume and converted. Expected
 * values come from worked numbers or from plain one-sample-at-a-time models that start as copies
 * of the state under test. Since state carries over from call to call, the same audio cut into
 * different block sizes must give the same result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/master.h"
#include "model/numeric.h"

namespace {

// A block is 1 << shift frames long and drive is a 16.16 factor, 65536 being 1.0. The limiter is
// zeroed first because configure_limiter keeps the running state of one already in use, such as
// its gain.
Limiter make_limiter(uint32_t drive, int speed, uint32_t shift) {
    Limiter l{};
    configure_limiter(&l, drive, speed, shift);
    return l;
}

// A stage set up as the engine sets it up: limiter drive 0, speed 4, volume 100 unless given.
MasterStage make_stage(bool three_band = false, int drive = 0, int speed = 4, bool bit12 = false, int volume = 100) {
    // The same rule holds for the stage: configure_master keeps filter and limiter state when
    // settings stay alike, so only a zeroed stage starts from silence and unity.
    MasterStage m{};
    configure_master(&m, three_band, drive, speed, bit12, volume);
    return m;
}

// Returns 2 * frames samples, left at even and right at odd indices.
std::vector<int32_t> constant(uint32_t frames, int32_t left, int32_t right) {
    std::vector<int32_t> v(2 * frames);
    for (uint32_t i = 0; i < frames; ++i) {
        v[2 * i] = left;
        v[2 * i + 1] = right;
    }
    return v;
}

}  // namespace

TEST(MasterTables, DriveAndSpeed) {
    // 130762 / 65536 is 1.995, which is 6 dB. The table must rise at every index, so that a higher
    // setting is never quieter.
    EXPECT_EQ(kLimiterDrive[0], 65536u);
    EXPECT_EQ(kLimiterDrive[25], 130762u);   // +6 dB
    EXPECT_EQ(kLimiterDrive[50], 260904u);   // +12 dB
    EXPECT_EQ(kLimiterDrive[100], 1038676u); // +24 dB
    for (int i = 1; i <= 100; ++i) EXPECT_GT(kLimiterDrive[i], kLimiterDrive[i - 1]);
    Limiter l = make_limiter(65536, 0, 3);
    // Release and hold are counted in frames: at 44.1 kHz speed 0 releases over one second and
    // holds for 20 ms, while speed 7 has no hold at all.
    EXPECT_EQ(l.release, 44100u);
    EXPECT_EQ(l.hold, 882u);
    EXPECT_EQ(l.release_recip, 0xFFFFFFFFu / 44100u);
    l = make_limiter(65536, 7, 3);
    EXPECT_EQ(l.release, 176u);
    EXPECT_EQ(l.hold, 0u);
    EXPECT_EQ(l.target, kLimiterUnity);
    EXPECT_EQ(l.gain, static_cast<int32_t>(kLimiterUnity));
    EXPECT_EQ(l.block_len, 8u);
    // The smoothed peak starts at 14602, half the ceiling of 29204, rather than at 0, which keeps
    // the first block from being treated as a huge rise.
    EXPECT_EQ(l.smooth_peak, 14602u);
}

TEST(Limiter, QuietInputPassesUnchangedAtUnity) {
    Limiter l = make_limiter(65536, 4, 3);
    std::vector<int32_t> in(2 * 101);
    // The values stay within -14602 and 14602, the loudest level that counts as quiet.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int32_t>((i * 7919) % 29205) - 14602;
    std::vector<int32_t> buf = in;
    run_limiter(&l, buf.data(), 101);
    EXPECT_EQ(buf, in);
    EXPECT_EQ(l.gain, static_cast<int32_t>(kLimiterUnity));
    EXPECT_EQ(l.target, kLimiterUnity);
    // Quiet frames need no gain work but still move the block position: 101 frames are 12 blocks
    // of 8 and 5 frames over.
    EXPECT_EQ(l.block_pos, 101u % 8);
}

TEST(Limiter, FullScaleImpulseIsCutAtOnceAndRecovers) {
    // Per 8-frame block after an impulse at frame 3: target, gain, hold blocks left.
    struct Trace {
        uint32_t target;
        int32_t gain;
        uint32_t hold_left;
    };
    struct Case {
        int speed;
        Trace trace[7];
        int blocks_to_unity;  // after the traced blocks
    };
    // At the impulse the gain drops to 29204 / 32767 of unity, 14952904. The block's end
    // overstates the peak as 32767 + (32767 - 12777) / 4 = 37764, which gives the target 12974309.
    // The ramp there is -1978595 >> 3 = -247325, and eight steps of it end at 12974304, five below
    // the target, because the shift rounds down.
    static const Case kCases[] = {
        {7,
         {{12974309, 14952904, 0}, {13147169, 12974304, 0}, {13312172, 13147168, 0}, {13469674, 13312168, 0},
          {13620017, 13469672, 0}, {13763527, 13620016, 0}, {13900513, 13763520, 0}},
         267},
        {6,  // hold 22 samples: three blocks before the release starts
         {{12974309, 14952904, 3}, {12974309, 12974304, 2}, {12974309, 12974304, 1}, {12974309, 12974304, 0},
          {13031820, 12974304, 0}, {13088462, 13031816, 0}, {13144247, 13088456, 0}},
         756},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.speed);
        Limiter l = make_limiter(65536, c.speed, 3);
        std::vector<int32_t> block(16, 0);
        block[6] = 32767;
        block[7] = -32767;
        run_limiter(&l, block.data(), 8);
        // The gain is used as 58409 / 65536, and 32767 times that is 29203.6. The product rounds
        // towards minus infinity, so the positive side gives 29203 and the negative one -29204.
        EXPECT_EQ(block[6], 29203);
        EXPECT_EQ(block[7], -29204);
        for (int i = 0; i < 16; ++i) {
            if (i == 6 || i == 7) continue;
            EXPECT_EQ(block[i], 0);
        }
        for (int b = 0; b < 7; ++b) {
            SCOPED_TRACE(b);
            // The block with the impulse has already run, so trace entry 0 is compared before any
            // quiet block is added.
            if (b > 0) {
                std::vector<int32_t> quiet(16, 0);
                run_limiter(&l, quiet.data(), 8);
            }
            EXPECT_EQ(l.target, c.trace[b].target);
            EXPECT_EQ(l.gain, c.trace[b].gain);
            EXPECT_EQ(l.hold_left, c.trace[b].hold_left);
        }
        int blocks = 0;
        // Target and gain are both awaited, as the gain follows the target by a block. The bound
        // of 5000 turns a limiter that never recovers into a failed comparison instead of an
        // endless loop.
        while (!(l.target == kLimiterUnity && l.gain == static_cast<int32_t>(kLimiterUnity)) && blocks < 5000) {
            std::vector<int32_t> quiet(16, 0);
            run_limiter(&l, quiet.data(), 8);
            ++blocks;
        }
        EXPECT_EQ(blocks, c.blocks_to_unity);
        EXPECT_EQ(l.ramp, 0);
    }
}

TEST(Limiter, QuietRunClosesTheBlockOfALouderFrame) {
    // A frame of 28000 (below the ceiling) starts a block; quiet frames follow. The block's end
    // overstates its rising peak (28000 + (28000 - 12777) / 4 = 31805) and lowers the target
    // right there, not whenever the next loud frame happens to arrive.
    Limiter l = make_limiter(65536, 7, 3);
    std::vector<int32_t> buf(2 * 4000, 0);
    buf[0] = 28000;
    run_limiter(&l, buf.data(), 4000);
    EXPECT_EQ(buf[0], 28000);
    for (size_t i = 1; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0);
    EXPECT_EQ(l.cached_peak, 31805u);
    // By the end of the quiet run the gain is back at unity and nothing is pending.
    EXPECT_EQ(l.target, kLimiterUnity);
    EXPECT_EQ(l.gain, static_cast<int32_t>(kLimiterUnity));
    EXPECT_EQ(l.block_peak, kLimiterFloor);
    // A later moderate frame passes without a gain dip.
    std::vector<int32_t> later(2 * 16, 0);
    // 15000 is above the quiet level, so the frame goes through the full gain path. Even
    // overstated by a quarter of itself it stays under 29204, so no reduction is due.
    later[0] = 15000;
    run_limiter(&l, later.data(), 16);
    EXPECT_EQ(later[0], 15000);
    EXPECT_EQ(l.target, kLimiterUnity);
}

TEST(Limiter, OutputNeverExceedsTheCeiling) {
    for (int speed = 0; speed < 8; ++speed) {
        SCOPED_TRACE(speed);
        Limiter l = make_limiter(kLimiterDrive[100], speed, 4);
        std::vector<int32_t> buf(2 * 3000);
        uint32_t seed = 99;
        // Inputs reach 2^21 on either side, the largest the master stage lets through, and drive
        // 100 multiplies them by 15.85 before limiting.
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] = static_cast<int32_t>(random_below(&seed, 2 * 2097152 + 1)) - 2097152;
        run_limiter(&l, buf.data(), 3000);
        for (int32_t s : buf) {
            EXPECT_LE(s, 29204);
            EXPECT_GE(s, -29204);
        }
    }
}

TEST(Limiter, ChangingTheBlockLengthRescalesHold) {
    Limiter l = make_limiter(65536, 0, 3);
    // hold_left counts blocks, not frames, so a new block length must convert it. Going from 8 to
    // 16 frames turns 40 frames into 2 blocks, and the odd block is lost: the way back gives 4,
    // not 5.
    l.hold_left = 5;
    l.block_pos = 5;
    l.gain = 12000000;
    l.block_target = 13000000;
    configure_limiter(&l, 65536, 0, 4);
    EXPECT_EQ(l.hold_left, 2u);  // 5 blocks of 8 frames -> 2 of 16
    EXPECT_EQ(l.block_len, 16u);
    EXPECT_EQ(l.block_pos, 5u);
    // The ramp is worked out afresh from block_target minus gain for the new length; keeping the
    // old step would cover twice or half the distance in a block.
    EXPECT_EQ(l.ramp, 1000000 >> 4);
    // Position 13 does not exist in an 8-frame block, so it is brought back into range as 13 - 8 =
    // 5.
    l.block_pos = 13;
    configure_limiter(&l, 65536, 0, 3);
    EXPECT_EQ(l.hold_left, 4u);
    EXPECT_EQ(l.block_pos, 5u);
    EXPECT_EQ(l.gain, 12000000);  // the gain in use is kept
    EXPECT_EQ(l.ramp, 1000000 >> 3);
}

TEST(MasterOutput, TwelveBitSteps) {
    MasterStage m = make_stage(false, 0, 4, true);
    struct Case {
        int32_t in;
        int16_t out;
    };
    // Samples go to the nearest multiple of 16 by adding 8 and clearing four bits: 8 becomes 16,
    // and -9 becomes -1 and then -16. Near the top the sum is held at 32767, so 32760 gives 32752
    // instead of wrapping to a negative value.
    static const Case kCases[] = {
        {32767, 32752}, {32760, 32752}, {32759, 32752}, {7, 0},      {-8, 0},     {8, 16},
        {-9, -16},      {0, 0},         {-32768, -32768}, {40000, 32752}, {-40000, -32768}, {23, 16},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.in);
        // The mix is rebuilt for each case, as master_convert writes into it, and out starts at 1
        // so that a sample left unwritten does not pass for a zero.
        int32_t mix[2] = {c.in, c.in};
        int16_t out[2] = {1, 1};
        master_convert(&m, mix, 1, 65536, nullptr, out);
        EXPECT_EQ(out[0], c.out);
        EXPECT_EQ(out[1], c.out);
    }
    m.bit12 = 0;
    int32_t mix[2] = {7, -40000};
    int16_t out[2];
    master_convert(&m, mix, 1, 65536, nullptr, out);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], -32768);
}

TEST(MasterOutput, VolumeRenderGainAndPeak) {
    struct Case {
        int volume;
        int32_t gain;
        int32_t in;
        int32_t scaled;  // written back into the mix
        int32_t peak;
    };
    // The order is volume, peak, render gain. With gain 98304 an input of 3 leaves 5 in the mix
    // but a peak of 3. In the last row volume 50 makes 32768 into 16384, and the gain 131068 lifts
    // that to 32767. Volume rounds down (10000 gives 6999), the render gain to the nearest.
    static const Case kCases[] = {
        {100, 65536, 1234, 1234, 1234},
        {100, 98304, 3, 5, 3},          // 4.5 rounds away from zero
        {100, 98304, -3, -5, 3},
        {100, 32768, 1, 1, 1},          // 0.5 -> 1
        {100, 32768, -1, -1, 1},
        {100, 32767, 1, 0, 1},
        {100, 65536, -40000, -40000, 32767},  // the peak is capped
        {70, 65536, 10000, 6999, 6999},        // volume 70 = 45875 / 65536
        {70, 131072, -10000, -14000, 7000},    // -10000 * 45875 / 65536 = -7000 (split product)
        {0, 65536, 20000, 0, 0},
        {50, 0x7FFF0000 / 16384, 32768, 32767, 16384},  // a normalise gain brings the peak to full scale
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.volume * 100000 + c.in);
        MasterStage m = make_stage(false, 0, 4, false, c.volume);
        int32_t mix[2] = {c.in, 0};
        int32_t peak = 0;
        int16_t out[2];
        master_convert(&m, mix, 1, c.gain, &peak, out);
        EXPECT_EQ(mix[0], c.scaled);
        EXPECT_EQ(peak, c.peak);
        EXPECT_EQ(out[0], saturate16(c.scaled));
    }
    // The peak only ever rises, and a null output pointer writes nothing but still measures.
    MasterStage m = make_stage();
    // The caller's peak is both input and output, which lets one value collect the maximum over
    // many blocks: 4000 leaves 5000 as it is, 6000 replaces it.
    int32_t peak = 5000;
    int32_t mix[4] = {100, -200, 300, 4000};
    master_convert(&m, mix, 2, 65536, &peak, nullptr);
    EXPECT_EQ(peak, 5000);
    int32_t loud[2] = {-6000, 0};
    master_convert(&m, loud, 1, 65536, &peak, nullptr);
    EXPECT_EQ(peak, 6000);
}

// Long runs at every kind of master volume, with and without 12-bit steps and with no peak
// wanted (the conversion takes eight samples at a time there), against the per-sample rule.
TEST(MasterOutput, LongRunsMatchThePerSampleRule) {
    // Volume 100 is absent, so the volume product is applied in every run of this test.
    static const int kVolumes[] = {0, 1, 49, 50, 51, 70, 99};
    uint32_t seed = 777;
    for (int volume : kVolumes) {
        for (bool bit12 : {false, true}) {
            // These lengths give 2, 6, 8, 10, 128 and 254 samples: less than one group of eight,
            // whole groups only, and groups with a remainder.
            for (uint32_t frames : {1u, 3u, 4u, 5u, 64u, 127u}) {
                SCOPED_TRACE(volume * 1000 + (bit12 ? 500 : 0) + static_cast<int>(frames));
                MasterStage m = make_stage(false, 0, 4, bit12, volume);
                std::vector<int32_t> mix(2 * frames);
                for (uint32_t i = 0; i < 2 * frames; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    // Mostly audio-sized values, some anywhere in the 32-bit range.
                    mix[i] = i % 7 == 3 ? static_cast<int32_t>(seed) : static_cast<int32_t>(seed) >> 14;
                }
                std::vector<int32_t> expected = mix;
                std::vector<int16_t> want(2 * frames);
                for (uint32_t i = 0; i < 2 * frames; ++i) {
                    expected[i] = mul_split_q16(expected[i], kPercentTable[volume]);
                    int32_t s = saturate16(expected[i]);
                    // The limit is tested before the 8 is added, because s is already saturated
                    // and a sum above 32767 would no longer fit the output type.
                    if (bit12) s = (s > 32767 - 8 ? 32767 : s + 8) & ~15;
                    want[i] = static_cast<int16_t>(s);
                }
                std::vector<int16_t> out(2 * frames, 1);
                master_convert(&m, mix.data(), frames, 65536, nullptr, out.data());
                EXPECT_EQ(mix, expected);
                EXPECT_EQ(out, want);
            }
        }
    }
}

TEST(MasterOutput, PeakAndRenderGainRunsMatchThePerSampleRule) {
    static const int kVolumes[] = {0, 50, 99, 100};
    // The gains surround unity (65535, 65536, 65537) and include 0, the largest 32-bit value and a
    // negative one, where rounding and the final clamp to 32 bits matter.
    static const int32_t kGains[] = {0, 1, 32768, 65535, 65536, 65537, 98304, 200000, 0x12345, 0x7FFFFFFF, -70000};
    uint32_t seed = 4242;
    for (int volume : kVolumes) {
        for (int32_t gain : kGains) {
            for (int variant = 0; variant < 8; ++variant) {
                // The three low bits of variant switch 12-bit steps, the peak and the output.
                // Variants 0 to 3, without output, run 128 frames; 4 to 7 run 37, which leaves a
                // remainder after whole groups.
                const bool bit12 = variant & 1, want_peak = variant & 2, want_out = variant & 4;
                const uint32_t frames = variant < 4 ? 128u : 37u;
                SCOPED_TRACE(std::to_string(volume) + " " + std::to_string(gain) + " " + std::to_string(variant));
                MasterStage m = make_stage(false, 0, 4, bit12, volume);
                std::vector<int32_t> mix(2 * frames);
                for (uint32_t i = 0; i < 2 * frames; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    // Limited audio with full-scale edges, and in the odd gain case a few huge values.
                    int32_t v = static_cast<int32_t>(seed) >> 16;
                    if (i % 29 == 5) v = (seed >> 8) & 1 ? 32767 : -32768;
                    if (gain == 0x12345 && i % 61 == 7) v = static_cast<int32_t>(seed);
                    mix[i] = v;
                }
                std::vector<int32_t> expected = mix;
                std::vector<int16_t> want(2 * frames);
                // The starting peak of 3 must survive where nothing exceeds it: at volume 0 every
                // sample is 0 and the result is still 3.
                int32_t want_top = 3;
                for (uint32_t i = 0; i < 2 * frames; ++i) {
                    int32_t x = expected[i];
                    if (volume != 100) x = mul_split_q16(x, kPercentTable[volume]);
                    // The magnitude is taken in 64 bits, because the negative of INT32_MIN does
                    // not fit in 32.
                    const int64_t mag = x < 0 ? -static_cast<int64_t>(x) : x;
                    if (mag > want_top) want_top = mag > 32767 ? 32767 : static_cast<int32_t>(mag);
                    if (gain != 65536) {
                        const int64_t p = static_cast<int64_t>(x) * gain;
                        // Halves round away from zero, so the shift works on the magnitude and the
                        // sign is put back: -3 * 98304 is -294912, and (294912 + 32768) >> 16 is
                        // 5, giving -5. Shifting the negative product itself would round it down
                        // instead.
                        const int64_t q = p < 0 ? -((-p + 32768) >> 16) : (p + 32768) >> 16;
                        x = clamp_i32(q, INT32_MIN, INT32_MAX);
                    }
                    expected[i] = x;
                    int32_t s = saturate16(x);
                    if (bit12) s = (s > 32767 - 8 ? 32767 : s + 8) & ~15;
                    want[i] = static_cast<int16_t>(s);
                }
                std::vector<int16_t> out(2 * frames, 1);
                int32_t top = 3;
                // Either pointer may be null, and the mix must come out the same whichever results
                // are asked for.
                master_convert(&m, mix.data(), frames, gain, want_peak ? &top : nullptr,
                               want_out ? out.data() : nullptr);
                EXPECT_EQ(mix, expected);
                if (want_out) {
                    EXPECT_EQ(out, want);
                }
                if (want_peak) {
                    EXPECT_EQ(top, want_top);
                }
            }
        }
    }
}

TEST(MasterBlock, QuietDcPassesAtUnity) {
    MasterStage m = make_stage();
    // Both sides lie below the quiet level of 14602, so the limiter has no reason to act; the
    // first 1000 frames are left to the filter's settling.
    std::vector<int32_t> mix = constant(2000, 12000, -7000);
    std::vector<int16_t> out(4000);
    master_block(&m, mix.data(), 2000, 65536, nullptr, out.data());
    // The 16 kHz low-pass settles on a constant exactly; the limiter stays at unity.
    for (int i = 1000; i < 2000; ++i) {
        EXPECT_EQ(out[2 * i], 12000);
        EXPECT_EQ(out[2 * i + 1], -7000);
    }
    EXPECT_EQ(m.main_limiter.gain, static_cast<int32_t>(kLimiterUnity));
}

TEST(MasterBlock, ClampHoldsTheMixWithinTwoToTheTwentyOne) {
    MasterStage a = make_stage(), b = make_stage();
    std::vector<int32_t> huge = constant(300, 100000000, -2000000000);
    std::vector<int32_t> edge = constant(300, 2097152, -2097152);
    std::vector<int16_t> oa(600), ob(600);
    master_block(&a, huge.data(), 300, 65536, nullptr, oa.data());
    master_block(&b, edge.data(), 300, 65536, nullptr, ob.data());
    // Past the clamp both inputs are the same signal, so outputs and filter states must agree
    // exactly. An input that got round the clamp would also show up later, through the low-pass
    // state it leaves.
    EXPECT_EQ(huge, edge);
    EXPECT_EQ(oa, ob);
    EXPECT_EQ(a.lowpass_state[0], b.lowpass_state[0]);
    EXPECT_EQ(a.lowpass_state[1], b.lowpass_state[1]);
    for (int16_t s : oa) EXPECT_LE(std::abs(s), 29204);
}

TEST(MasterBlock, DriveWithAndWithoutThreeBand) {
    struct Case {
        bool three_band;
        int drive;
        int32_t in;
        int16_t left, right;  // settled output for a constant in, -in
        uint32_t main_drive;
        uint32_t main_block_len;
    };
    // Drive 100 is 1038676 / 65536 = 15.8489: 1000 becomes 15848. Constant loud input settles a
    // little under the ceiling, as each block's rising peak is overstated by a quarter.
    static const Case kCases[] = {
        {false, 100, 1000, 15848, -15848, 1038676, 8},  // +24 dB into the main limiter
        {true, 100, 1000, 15847, -15848, 65536, 16},    // +24 dB before the band split; main limiter at unity
        {false, 0, 1000, 1000, -1000, 65536, 8},
        {true, 0, 1000, 999, -1000, 65536, 16},         // a constant lies in the low band, passed at unity
        {false, 100, 3000, 28316, -28317, 1038676, 8},  // limited
        {true, 100, 3000, 28311, -28313, 65536, 16},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.three_band * 100000 + c.drive * 1000 + c.in / 1000);
        MasterStage m = make_stage(c.three_band, c.drive);
        // Drive is applied once. With three bands it acts before the split, through band_drive,
        // and the main limiter stays at 65536 with blocks of 16 frames; otherwise the main limiter
        // applies it, with blocks of 8. band_drive holds the table value in both modes.
        EXPECT_EQ(m.main_limiter.drive, c.main_drive);
        EXPECT_EQ(m.main_limiter.block_len, c.main_block_len);
        EXPECT_EQ(m.band_drive, static_cast<int32_t>(kLimiterDrive[c.drive]));
        std::vector<int32_t> mix = constant(20000, c.in, -c.in);
        std::vector<int16_t> out(40000);
        master_block(&m, mix.data(), 20000, 65536, nullptr, out.data());
        // Only the last of 20000 frames is compared, after filters and gains have settled.
        EXPECT_EQ(out[2 * 19999], c.left);
        EXPECT_EQ(out[2 * 19999 + 1], c.right);
    }
}

TEST(MasterBlock, ThreeBandTrimsTheHighBandByTwoDecibels) {
    // A tone at a quarter of the sample rate lies almost entirely in the high band.
    auto tone_level = [](bool three_band) {
        MasterStage m = make_stage(three_band, 0);
        static const int32_t kTone[4] = {8000, 0, -8000, 0};
        std::vector<int32_t> mix(2 * 4096);
        for (int i = 0; i < 4096; ++i) mix[2 * i] = mix[2 * i + 1] = kTone[i & 3];
        master_block(&m, mix.data(), 4096, 65536, nullptr, nullptr);
        int32_t top = 0;
        // The first half is skipped while the filters settle. The tone's peak of 8000 is below the
        // quiet level, so limiting cannot disturb the ratio, and 52057 / 65536 is 0.794, or -2 dB.
        for (int i = 2048; i < 4096; ++i) top = std::max(top, std::abs(mix[2 * i]));
        return top;
    };
    int32_t plain = tone_level(false), split = tone_level(true);
    ASSERT_GT(plain, 5000);
    double ratio = static_cast<double>(split) / plain;
    EXPECT_NEAR(ratio, 52057.0 / 65536.0, 0.02);
}

TEST(MasterBlock, SwitchingThreeBandOnStartsTheBandsAtUnity) {
    MasterStage m = make_stage(true, 100);
    std::vector<int32_t> loud = constant(512, 20000, 20000);
    master_block(&m, loud.data(), 512, 65536, nullptr, nullptr);
    // These two checks guarantee that the bands really are limiting and their filters hold
    // something; without that the later test for a fresh start would pass for nothing.
    ASSERT_LT(m.band_limiters[0].gain, static_cast<int32_t>(kLimiterUnity));
    ASSERT_NE(m.crossover_state[0], 0);
    // Staying on keeps the band states.
    int32_t gain = m.band_limiters[0].gain;
    configure_master(&m, true, 100, 4, false, 100);
    EXPECT_EQ(m.band_limiters[0].gain, gain);
    // Off, then on again: the bands start over.
    configure_master(&m, false, 100, 4, false, 100);
    configure_master(&m, true, 100, 4, false, 100);
    // Old band states would be heard as a gain dip and a jump in the filters when the split comes
    // back. The band limiters run at drive 65536 whatever the setting, as the drive comes before
    // the split.
    for (const Limiter& l : m.band_limiters) {
        EXPECT_EQ(l.gain, static_cast<int32_t>(kLimiterUnity));
        EXPECT_EQ(l.target, kLimiterUnity);
        EXPECT_EQ(l.block_len, 16u);
        EXPECT_EQ(l.drive, 65536u);
    }
    for (int32_t s : m.crossover_state) EXPECT_EQ(s, 0);
}

TEST(MasterBlock, LongBlocksAndOutputPointerDoNotChangeTheResult) {
    // MasterStage holds its whole state by value, so b begins exactly like a and nothing is shared
    // between them.
    MasterStage a = make_stage(true, 60, 6, true, 80), b = a;
    std::vector<int32_t> mix(2 * 1000);
    uint32_t seed = 7;
    for (int32_t& s : mix) s = static_cast<int32_t>(random_below(&seed, 120001)) - 60000;
    std::vector<int32_t> ma = mix, mb = mix;
    std::vector<int16_t> out(2000);
    int32_t pa = 0, pb = 0;
    master_block(&a, ma.data(), 1000, 70000, &pa, out.data());
    for (int done = 0; done < 1000;) {  // the engine's chunks
        // 1000 frames split into ten chunks of 97 and one of 30, so the cuts fall inside the
        // limiter's 16-frame blocks. The same peak variable is passed for each chunk and gathers
        // the maximum of the whole run.
        int n = std::min(1000 - done, 97);
        master_block(&b, mb.data() + 2 * done, n, 70000, &pb, nullptr);
        done += n;
    }
    EXPECT_EQ(ma, mb);
    EXPECT_EQ(pa, pb);
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(out[i] & 15, 0);
}

TEST(MasterReset, ReturnsToSilenceAndUnityKeepingTheSettings) {
    MasterStage m = make_stage(true, 100, 2, true, 60);
    std::vector<int32_t> loud = constant(512, 50000, -50000);
    master_block(&m, loud.data(), 512, 65536, nullptr, nullptr);
    // A reset clears what the audio left behind: filter memories, gains, targets and hold.
    // Settings such as the 16-frame block, 12-bit steps and volume stay, so no new configure call
    // is needed.
    master_reset(&m);
    EXPECT_EQ(m.lowpass_state[0], 0);
    EXPECT_EQ(m.lowpass_state[1], 0);
    for (int32_t s : m.crossover_state) EXPECT_EQ(s, 0);
    EXPECT_EQ(m.main_limiter.gain, static_cast<int32_t>(kLimiterUnity));
    EXPECT_EQ(m.main_limiter.target, kLimiterUnity);
    EXPECT_EQ(m.main_limiter.hold_left, 0u);
    EXPECT_EQ(m.main_limiter.block_len, 16u);
    EXPECT_EQ(m.band_limiters[2].gain, static_cast<int32_t>(kLimiterUnity));
    EXPECT_EQ(m.three_band, 1);
    EXPECT_EQ(m.bit12, 1);
    EXPECT_EQ(m.master_gain, kPercentTable[60]);
}

TEST(LevelCapture, SamplesEverySixteenthFrameAndWritesAReadingPer1024) {
    LevelCapture cap{};
    constexpr uint32_t kStride = 128;
    // Levels are stored channel after channel, kStride values each, so frame i of channel c is at
    // c * kStride + i. This differs from the interleaved mix.
    std::vector<int32_t> levels(kLevelChannels * kStride, 0);
    // Channel 0: a loud frame that falls between the sampled frames is not seen.
    levels[0 * kStride + 5] = 30000;
    levels[0 * kStride + 16] = 1000;
    // Channel 1: above the reading's cap.
    levels[1 * kStride + 32] = 40000;
    // Channel 2 did not play in this chunk: its levels are ignored.
    levels[2 * kStride + 0] = 5000;
    // One bit per channel: only channels 0 and 1 count as played, so channel 2's 5000 must not be
    // picked up although frame 0 is a sampled one.
    uint32_t played = 0b000011;
    capture_levels(&cap, levels.data(), kStride, played, 128);
    EXPECT_EQ(cap.current[0], 1000u);
    EXPECT_EQ(cap.current[1], 40000u);
    EXPECT_EQ(cap.current[2], 0u);
    EXPECT_EQ(cap.frame_count, 128u);

    std::vector<int32_t> silent(kLevelChannels * kStride, 0);
    // Seven more chunks of 128 complete the 1024 frames. A reading is the maximum over all eight,
    // so the silent chunks do not lower it; only the write to history clears current and
    // frame_count.
    for (int k = 1; k < 8; ++k) capture_levels(&cap, silent.data(), kStride, played, 128);
    EXPECT_EQ(cap.ring_index, 1u);
    EXPECT_EQ(cap.frame_count, 0u);
    EXPECT_EQ(cap.history[0][0], 1000);
    EXPECT_EQ(cap.history[1][0], 32767);
    EXPECT_EQ(cap.history[2][0], 0);
    EXPECT_EQ(cap.current[0], 0u);
    EXPECT_EQ(cap.current[1], 0u);

    // The ring wraps after 16 readings.
    levels.assign(levels.size(), 0);
    levels[3 * kStride] = 777;
    // Each round is again eight chunks, one reading. ring_index itself keeps counting to 17 and
    // only the slot wraps: reading 16 goes to slot 16 % 16 = 0, replacing channel 0's 1000 with 0.
    for (int r = 1; r <= 16; ++r) {
        capture_levels(&cap, levels.data(), kStride, 0b001000, 128);
        for (int k = 1; k < 8; ++k) capture_levels(&cap, silent.data(), kStride, 0b001000, 128);
    }
    EXPECT_EQ(cap.ring_index, 17u);
    EXPECT_EQ(cap.history[3][0], 777);  // the 17th reading overwrote slot 0
    EXPECT_EQ(cap.history[0][0], 0);
    EXPECT_EQ(cap.history[3][15], 777);
}

TEST(LevelCapture, CountsFramesAcrossChunksOfAnySize) {
    LevelCapture cap{};
    std::vector<int32_t> levels(kLevelChannels * 100, 0);
    for (int i = 0; i < 100; ++i) levels[4 * 100 + i] = i;
    // 100-frame chunks: sampled frames are every 16th of the whole stream, not of the chunk.
    capture_levels(&cap, levels.data(), 100, 1u << 4, 100);
    EXPECT_EQ(cap.current[4], 96u);
    // The second chunk's highest sampled value is 92, so current keeps the 96 from the first.
    capture_levels(&cap, levels.data(), 100, 1u << 4, 100);  // stream frames 100..199: 112 -> index 12, ... 192 -> 92
    EXPECT_EQ(cap.current[4], 96u);
    EXPECT_EQ(cap.frame_count, 200u);
}

namespace {

// The limiter taken one frame at a time, every block closed at its boundary: the rule the
// block-wise runs must reproduce. Inputs are never quiet on both sides, so no frame is skipped.
struct PlainLimiter {
    Limiter l;
    // Gives the gain, as an 8.24 value, that brings a peak p down to the ceiling; p must not be 0.
    // A peak of 32767 gives 14952904, and the division rounds down, so the result never lands
    // above the ceiling.
    uint32_t gain_for(uint32_t p) { return static_cast<uint32_t>((static_cast<uint64_t>(kLimiterCeiling) << 24) / p); }
    // The smoothed peak falls by an eighth per block but follows a rise at once. A peak above the
    // decayed value is overstated by a quarter of the difference, which lowers the gain early for
    // a signal still getting louder.
    void close_block() {
        const uint32_t a = l.smooth_peak - l.smooth_peak / 8, bp = l.block_peak;
        const uint32_t c = bp > a ? bp + (bp - a) / 4 : bp;
        l.smooth_peak = a > bp ? a : bp;
        l.block_pos = 0;
        l.block_peak = kLimiterFloor;
        const uint32_t d = c > static_cast<uint32_t>(kLimiterCeiling) ? gain_for(c) : kLimiterUnity;
        // A lower gain is taken at once and starts the hold again; a higher one has to wait until
        // the hold has run out. The hold is rounded to whole blocks: 22 frames at 8 per block are
        // (22 + 4) >> 3 = 3.
        if (d < l.target) {
            l.target = d;
            l.hold_left = (l.hold + l.block_len / 2) >> l.block_shift;
        } else if (l.hold_left > 0) {
            --l.hold_left;
        } else if (d != l.target) {
            const uint32_t gap = d - l.target;
            // Each block covers block_len / release of the remaining gap, rounded up. Rounding
            // down would give a step of 0 for small gaps, and the target would never reach its
            // goal.
            const uint32_t step = static_cast<uint32_t>((static_cast<uint64_t>(gap) * l.block_len + l.release - 1) / l.release);
            l.target += step < gap ? step : gap;
        }
        l.block_target = l.target;
        // Spreads the change over the next block. The shift rounds down, so a falling gain ends
        // slightly below its target and a rising one at or below it, never above.
        l.ramp = (static_cast<int32_t>(l.target) - l.gain) >> l.block_shift;
    }
    void frame(int32_t* f) {
        int32_t lv = f[0], rv = f[1];
        if (l.drive != 65536) {
            // After the drive the value is held within 2^30 - 1 on both sides, so even a full
            // 32-bit input cannot overflow in the steps that follow.
            lv = clamp_i32(static_cast<int64_t>(lv) * l.drive / 65536, -((1 << 30) - 1), (1 << 30) - 1);
            rv = clamp_i32(static_cast<int64_t>(rv) * l.drive / 65536, -((1 << 30) - 1), (1 << 30) - 1);
        }
        // Both sides share one gain, set by the louder one, which keeps the stereo image in place.
        // llabs works in 64 bits, so INT32_MIN gives 2^31, which still fits the unsigned type.
        const uint32_t m = std::max(static_cast<uint32_t>(std::llabs(lv)), static_cast<uint32_t>(std::llabs(rv)));
        // The gain moves before it is used, so the first frame of a block already has one ramp
        // step in it. The shift by 8 then turns the 8.24 gain into the 16.16 factor of the
        // product.
        l.gain += l.ramp;
        int32_t lo = mul_split_q16(lv, l.gain >> 8), ro = mul_split_q16(rv, l.gain >> 8);
        // The ramp alone may be too slow for a sudden peak, so this frame is cut on the spot. The
        // hold starts again even when the target is already low enough.
        if (std::llabs(lo) > kLimiterCeiling || std::llabs(ro) > kLimiterCeiling) {
            const uint32_t g = gain_for(m);
            if (g < l.target) l.target = g;
            l.hold_left = (l.hold + l.block_len / 2) >> l.block_shift;
            const uint32_t use = std::min(g, static_cast<uint32_t>(l.gain));
            lo = clamp_i32(mul_split_q16(lv, static_cast<int32_t>(use >> 8)), -kLimiterCeiling, kLimiterCeiling);
            ro = clamp_i32(mul_split_q16(rv, static_cast<int32_t>(use >> 8)), -kLimiterCeiling, kLimiterCeiling);
            // With the gain dropped at once, the old ramp would lead away from it; it is stopped,
            // and close_block works out a new one from the lowered gain.
            if (g < static_cast<uint32_t>(l.gain)) l.ramp = 0;
            l.gain = static_cast<int32_t>(use);
        }
        f[0] = lo;
        f[1] = ro;
        // The peak is taken after the drive but before the gain, so the target depends on the
        // input and not on the limiting already done.
        l.block_peak = std::max(l.block_peak, m);
        if (++l.block_pos == l.block_len) close_block();
    }
};

}  // namespace

// Loud passages at and around the ceiling, bursts over it and the recovery to unity, run in
// chunks of many sizes, against the one-frame rule.
TEST(Limiter, BlockRunsMatchTheOneFrameRule) {
    struct Case {
        uint32_t drive_index;
        int speed;
        uint32_t shift;
    };
    // Shift 0 closes a block after each frame, while shift 8 gives 256 frames, longer than any
    // chunk, so such a block always spans several calls.
    static const Case kCases[] = {{0, 4, 3}, {0, 7, 4}, {0, 0, 3}, {0, 6, 0}, {30, 5, 3}, {0, 3, 8}};
    static const uint32_t kChunks[] = {1, 3, 5, 8, 13, 16, 64, 200};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.drive_index * 100 + c.speed * 10 + c.shift);
        Limiter fast = make_limiter(kLimiterDrive[c.drive_index], c.speed, c.shift);
        // The model copies the configured limiter, so both start from the same state and then see
        // the same input.
        PlainLimiter plain{fast};
        uint32_t seed = 31337 + c.shift;
        for (int round = 0; round < 400; ++round) {
            const uint32_t frames = kChunks[round % 8];
            std::vector<int32_t> buf(2 * frames);
            const bool burst = round % 37 == 5 || round % 53 == 20;
            for (uint32_t i = 0; i < frames; ++i) {
                // The base level runs from 14603, just above quiet, up to the ceiling of 29204.
                // Since one side of each frame is at least that loud, the model, which skips no
                // quiet frames, stays comparable.
                int32_t loud = 14603 + static_cast<int32_t>(random_below(&seed, 29204 - 14603 + 1));
                if (burst && random_below(&seed, 4) == 0) loud = 29205 + static_cast<int32_t>(random_below(&seed, 200000));
                // Now and then the sample sits exactly on the ceiling or one above it, where a
                // comparison off by one would change gain, target and hold.
                if (random_below(&seed, 97) == 0) loud = random_below(&seed, 2) ? 29204 : 29205;
                if (random_below(&seed, 499) == 0) loud = INT32_MAX;
                const int32_t other = static_cast<int32_t>(random_below(&seed, 2 * 29204 + 1)) - 29204;
                const bool left_loud = random_below(&seed, 2) == 0, negative = random_below(&seed, 2) == 0;
                const int32_t l = negative ? -loud : loud;
                buf[2 * i] = left_loud ? l : other;
                buf[2 * i + 1] = left_loud ? other : l;
            }
            std::vector<int32_t> want = buf;
            run_limiter(&fast, buf.data(), frames);
            for (uint32_t i = 0; i < frames; ++i) plain.frame(want.data() + 2 * i);
            // ASSERT stops at the first round that differs: states carry over, so all later rounds
            // would fail for the same cause.
            ASSERT_EQ(buf, want) << "round " << round;
            ASSERT_EQ(fast.gain, plain.l.gain);
            ASSERT_EQ(fast.target, plain.l.target);
            ASSERT_EQ(fast.block_pos, plain.l.block_pos);
            ASSERT_EQ(fast.block_peak, plain.l.block_peak);
        }
    }
}

// Quiet runs with loud frames at every place, in one call against a frame per call (where the
// quiet run is found one frame at a time).
TEST(Limiter, QuietRunsInOneCallMatchFramePerCall) {
    for (uint32_t frames : {2u, 7u, 33u, 100u}) {
        for (uint32_t at = 0; at < frames; ++at) {
            SCOPED_TRACE(frames * 1000 + at);
            std::vector<int32_t> in(2 * frames);
            // The fill lies right around the quiet limit: 14602 at i = 0, -14601 at i = 1 and
            // 14603 at i = 3.
            for (uint32_t i = 0; i < 2 * frames; ++i) in[i] = (i % 3 == 0 ? 14602 : -14602) + static_cast<int32_t>(i % 2);
            // The marked frame changes with its place: even places put the value on the left, odd
            // ones on the right. Place 1 gets -14603 and place 2 gets 14603, one past quiet;
            // places 0 and 3 get 40000, well over the ceiling.
            in[2 * at + (at & 1)] = at % 4 == 1 ? -14603 : (at % 4 == 2 ? 14603 : 40000);
            if (at + 3 < frames) in[2 * (at + 3)] = INT32_MIN;
            Limiter whole = make_limiter(65536, 6, 3), single = whole;
            std::vector<int32_t> a = in, b = in;
            run_limiter(&whole, a.data(), frames);
            // With one frame per call, whatever the limiter knows about a quiet run must be
            // carried in its state, so the states are compared as well as the samples.
            for (uint32_t i = 0; i < frames; ++i) run_limiter(&single, b.data() + 2 * i, 1);
            ASSERT_EQ(a, b);
            EXPECT_EQ(whole.gain, single.gain);
            EXPECT_EQ(whole.target, single.target);
            EXPECT_EQ(whole.block_pos, single.block_pos);
            EXPECT_EQ(whole.block_peak, single.block_peak);
            EXPECT_EQ(whole.smooth_peak, single.smooth_peak);
        }
    }
}

// Limiter states set by hand (gains ramping up and down, near the ends of the range the
// several-frames-at-once step handles, hold, drive, blocks entered part-way) and inputs that cross
// the ceiling at every place of a group of frames, against the one-frame rule: every sample and
// the whole state after each call.
TEST(Limiter, RampingRunsMatchTheOneFrameRule) {
    // Each pattern sets how the random samples relate to the ceiling: under it, around it, under
    // it but for one frame, at the limits of 32 bits, or around the 16-bit limits.
    enum Pattern { kBelow, kNearCeiling, kOneLoudFrame, kExtremes, kAround16Bits };
    struct Case {
        const char* name;
        // Gain is 8.24, so 0x1000000 is unity, and ramp is added once per frame: 0x400000 with
        // 0x30000 reaches 0x700000 after a 16-frame block.
        int32_t gain, ramp;
        uint32_t target, hold_left, block_pos, shift, drive_index;
        int speed;
        Pattern pattern;
        uint32_t frames;
    };
    // The h in the names is gain >> 8, the factor actually multiplied. 0x10000FF still gives
    // 65536, while 0x1000100 gives 65537. From 0x140 with a ramp of -0x10, the fifth frame is at
    // 0xF0 and h becomes 0, so the output goes silent.
    static const Case kCases[] = {
        // name                 gain        ramp    target     hold pos shift drive speed pattern        frames
        {"ramp up",             0x400000,   0x30000, 0x1000000, 0, 0,  4,    0,    4,    kBelow,        16},
        {"ramp up crossing",    0x400000,   0x30000, 0x1000000, 0, 0,  4,    0,    4,    kNearCeiling,  64},
        {"ramp down",           0x1000000, -0x8000,  0x800000,  0, 0,  4,    0,    6,    kNearCeiling,  64},
        {"ramp down below",     0x1000000, -0x8000,  0x800000,  0, 0,  3,    0,    6,    kBelow,        40},
        {"loud frame",          0xC00000,   0x1000,  0xD00000,  0, 0,  4,    0,    4,    kOneLoudFrame, 16},
        {"loud frame, pos 5",   0xC00000,   0x1000,  0xD00000,  0, 5,  4,    0,    4,    kOneLoudFrame, 27},
        {"odd start, 8-frame",  0x900000,  -0x100,   0x800000,  0, 3,  3,    0,    2,    kNearCeiling,  37},
        {"hold",                0x600000,   0,       0x600000,  3, 0,  4,    0,    0,    kNearCeiling,  80},
        {"no hold speed 7",     0x600000,   0x2000,  0x800000,  0, 0,  4,    0,    7,    kNearCeiling,  80},
        {"unity, loud",         0x1000000,  0,       0x1000000, 0, 0,  4,    0,    4,    kNearCeiling,  48},
        {"h is 65536",          0x10000FF,  0,       0x1000000, 0, 0,  4,    0,    4,    kNearCeiling,  48},
        {"above the range",     0x1000100,  0,       0x1000000, 0, 0,  4,    0,    4,    kNearCeiling,  48},
        {"range end in run",    0xFFFF00,   0x20,    0x1000000, 0, 0,  4,    0,    4,    kBelow,        16},
        {"low gain",            0x180,      0x10,    0x200,     0, 0,  4,    0,    4,    kExtremes,     32},
        {"falls below h = 1",   0x140,     -0x10,    0x100,     0, 0,  4,    0,    4,    kExtremes,     32},
        {"extremes",            0xE00000,   0x800,   0xF00000,  0, 0,  4,    0,    4,    kExtremes,     64},
        {"extremes 8-frame",    0xE00000,   0x800,   0xF00000,  0, 2,  3,    0,    5,    kExtremes,     64},
        {"drive",               0x900000,   0x1000,  0xA00000,  0, 0,  3,    40,   4,    kNearCeiling,  64},
        {"drive extremes",      0x900000,   0x1000,  0xA00000,  0, 0,  3,    100,  4,    kExtremes,     64},
        {"below half, 16 bits", 0x600000,   0x1000,  0x700000,  0, 0,  4,    0,    4,    kAround16Bits, 64},
        {"above half, 16 bits", 0xA00000,  -0x1000,  0x900000,  0, 0,  4,    0,    4,    kAround16Bits, 64},
        {"8-frame, 16 bits",    0x900000,   0x800,   0xA00000,  0, 3,  3,    0,    4,    kAround16Bits, 64},
        {"across half",         0x7E0000,   0x4000,  0xA00000,  0, 0,  4,    0,    4,    kAround16Bits, 64},
        {"down across half",    0x810000,  -0x4000,  0x700000,  0, 0,  4,    0,    4,    kAround16Bits, 64},
        {"just below half",     0x7FFFFF,   0,       0x7FFFFF,  0, 0,  4,    0,    4,    kAround16Bits, 64},
        {"half",                0x800000,   0,       0x800000,  0, 0,  4,    0,    4,    kAround16Bits, 64},
        {"just below unity",    0xFFFFFF,   0,       0xFFFFFF,  0, 0,  4,    0,    4,    kNearCeiling,  64},
        {"gain 0",              0,          0,       0x100,     0, 0,  4,    0,    4,    kExtremes,     64},
    };
    static const uint32_t kChunks[] = {16, 5, 4, 3, 64, 1, 8, 200};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Limiter fast = make_limiter(kLimiterDrive[c.drive_index], c.speed, c.shift);
        // The state is set after make_limiter, which would otherwise put gain and target back to
        // unity, and before the model is copied, so both run from the same hand-made state.
        fast.gain = c.gain;
        fast.ramp = c.ramp;
        fast.target = c.target;
        fast.block_target = c.target;
        fast.hold_left = c.hold_left;
        fast.block_pos = c.block_pos;
        // A block entered part-way has already seen some audio; this stands for its peak so far
        // and counts when the block closes.
        fast.block_peak = 20000;
        PlainLimiter plain{fast};
        uint32_t seed = 4242;
        for (int round = 0; round < 24; ++round) {
            // Round 0 has the case's own length, so the hand-set ramp is met at a known place in
            // the run. Later rounds go through the chunk sizes with whatever state has built up.
            const uint32_t frames = round == 0 ? c.frames : kChunks[round % 8];
            std::vector<int32_t> buf(2 * frames);
            const uint32_t loud_at = random_below(&seed, frames);
            for (uint32_t i = 0; i < 2 * frames; ++i) {
                int32_t v = 0;
                switch (c.pattern) {
                case kBelow: v = static_cast<int32_t>(random_below(&seed, 2 * 20000 + 1)) - 20000; break;
                // Gives 27000 to 35000, so the ceiling of 29204 falls inside the range and
                // crossings come at random places in a group.
                case kNearCeiling: v = static_cast<int32_t>(random_below(&seed, 2 * 4000 + 1)) + 27000; break;
                case kOneLoudFrame:
                    v = static_cast<int32_t>(random_below(&seed, 2 * 25000 + 1)) - 25000;
                    // i / 2 is the frame, so both of its samples are raised, to between 60000 and
                    // 159999.
                    if (i / 2 == loud_at) v = 60000 + static_cast<int32_t>(random_below(&seed, 100000));
                    break;
                case kAround16Bits: {
                    // Peaks where the 16-bit packing of the block peak saturates, and just inside.
                    static const int32_t kValues[] = {32766, 32767, 32768, -32767, -32768, -32769, 40000, 1};
                    v = random_below(&seed, 4) == 0 ? kValues[random_below(&seed, 8)]
                                                    : static_cast<int32_t>(random_below(&seed, 60001)) - 30000;
                    break;
                }
                case kExtremes: {
                    static const int32_t kValues[] = {INT32_MIN, INT32_MAX, -INT32_MAX, 1 << 30, 29204, 29205,
                                                      -29205, 0, 1, -1, 65535, -65536};
                    // A third of the samples are the listed edge values; the rest are within
                    // 40000, so the gain also moves in between.
                    v = random_below(&seed, 3) == 0 ? kValues[random_below(&seed, 12)]
                                                    : static_cast<int32_t>(random_below(&seed, 80001)) - 40000;
                    break;
                }
                }
                // INT32_MIN is never flipped, as its negative does not fit in 32 bits. The random
                // draw comes first in the condition, so the sequence advances the same way for
                // each value.
                const bool flip = random_below(&seed, 2) != 0 && v != INT32_MIN;
                buf[i] = flip ? -v : v;
            }
            std::vector<int32_t> want = buf;
            run_limiter(&fast, buf.data(), frames);
            for (uint32_t i = 0; i < frames; ++i) plain.frame(want.data() + 2 * i);
            // Unlike the block-run test, ramp, hold and the smoothed peak are compared too, so a
            // wrong value is caught in the round that caused it rather than when it first becomes
            // audible.
            ASSERT_EQ(buf, want) << "round " << round;
            ASSERT_EQ(fast.gain, plain.l.gain) << "round " << round;
            ASSERT_EQ(fast.ramp, plain.l.ramp) << "round " << round;
            ASSERT_EQ(fast.target, plain.l.target) << "round " << round;
            ASSERT_EQ(fast.hold_left, plain.l.hold_left) << "round " << round;
            ASSERT_EQ(fast.block_pos, plain.l.block_pos) << "round " << round;
            ASSERT_EQ(fast.block_peak, plain.l.block_peak) << "round " << round;
            ASSERT_EQ(fast.smooth_peak, plain.l.smooth_peak) << "round " << round;
        }
    }
}

namespace {

// The stage's clamp, low-pass, drive, crossovers and band sum one sample at a time, with the
// limiters and the output conversion as the stage has them: the rule the filter runs must keep.
void plain_stage(MasterStage* m, int32_t* mix, uint32_t n, int16_t* out) {
    // The bands are gathered for the whole block because each band limiter needs its samples as
    // one interleaved run.
    std::vector<int32_t> bands[3];
    for (auto& b : bands) b.resize(2 * n);
    for (uint32_t i = 0; i < 2 * n; ++i) {
        const int side = static_cast<int>(i % 2);
        int32_t x = clamp_i32(mix[i], -kMasterClamp, kMasterClamp);
        // The filter state keeps 8 fractional bits more than the audio; dividing by 256 removes
        // them, rounding towards zero. A shift would round negative values down and give other
        // samples.
        x = one_pole_step(&m->lowpass_state[side], x, m->lowpass_coef) / 256;
        mix[i] = x;
        if (!m->three_band) continue;
        if (m->band_drive != 65536)
            x = clamp_i32(static_cast<int64_t>(x) * m->band_drive / 65536, -kMasterClamp, kMasterClamp);
        // Four crossover states: 0 and 1 are the lower filter's left and right, 2 and 3 the upper
        // filter's.
        const int32_t l1 = one_pole_step(&m->crossover_state[side], x, m->crossover_coef[0]) / 256;
        const int32_t l2 = one_pole_step(&m->crossover_state[2 + side], x, m->crossover_coef[1]) / 256;
        bands[0][i] = l1;
        // The bands are differences of two low-passes of the same input, so low, middle and high
        // add up to x exactly and the split loses nothing before the limiters.
        bands[1][i] = l2 - l1;
        bands[2][i] = x - l2;
    }
    if (m->three_band) {
        for (int b = 0; b < 3; ++b) run_limiter(&m->band_limiters[b], bands[b].data(), n);
        // The low band returns at full level, the other two at 52057 / 65536. The products are
        // shifted, not divided, so negative ones round down: -1 stays -1. Products are 64-bit, as
        // a band times 52057 can exceed 32 bits.
        for (uint32_t i = 0; i < 2 * n; ++i)
            mix[i] = static_cast<int32_t>(bands[0][i] + ((static_cast<int64_t>(bands[1][i]) * 52057) >> 16) +
                                          ((static_cast<int64_t>(bands[2][i]) * 52057) >> 16));
    }
    // The limited bands may still add up to more than the ceiling, so the main limiter runs after
    // the sum in both modes.
    run_limiter(&m->main_limiter, mix, n);
    for (uint32_t i = 0; i < 2 * n; ++i) {
        if (m->master_gain != 65536) mix[i] = mul_split_q16(mix[i], m->master_gain);
        int32_t s = saturate16(mix[i]);
        if (m->bit12) s = (s > 32767 - 8 ? 32767 : s + 8) & ~15;
        out[i] = static_cast<int16_t>(s);
    }
}

}  // namespace

// Whole blocks through the stage against the sample-by-sample filters: three-band on and off,
// drive from unity to +24 dB, 12-bit output, quiet, loud, beyond the clamp and extreme inputs, in
// blocks of many sizes; samples, output and the filter and limiter states after each block.
TEST(MasterBlock, FilterRunsMatchThePlainRule) {
    enum Input { kQuiet, kLoud, kBeyondClamp, kExtremes };
    struct Case {
        const char* name;
        bool three_band;
        int drive, speed;
        bool bit12;
        int volume;
        Input input;
        int32_t lowpass_coef, low_coef, high_coef;  // set by hand when not 0
    };
    static const Case kCases[] = {
        // name                     3-band drive speed bit12  volume input      low-pass 300 Hz 6500 Hz
        {"plain quiet",             false, 0,   4,    false, 100,   kQuiet,     0,       0,     0},
        {"plain loud",              false, 0,   4,    false, 70,    kLoud,      0,       0,     0},
        {"plain driven",            false, 60,  2,    true,  100,   kLoud,      0,       0,     0},
        {"plain beyond clamp",      false, 100, 7,    false, 100,   kBeyondClamp, 0,      0,     0},
        {"three-band unity quiet",  true,  0,   4,    false, 100,   kQuiet,     0,       0,     0},
        {"three-band unity loud",   true,  0,   5,    true,  70,    kLoud,      0,       0,     0},
        {"three-band driven",       true,  60,  4,    false, 70,    kLoud,      0,       0,     0},
        {"three-band full drive",   true,  100, 0,    true,  100,   kBeyondClamp, 0,      0,     0},
        {"three-band extremes",     true,  35,  6,    false, 100,   kExtremes,  0,       0,     0},
        {"three-band 12-bit",       true,  100, 3,    true,  45,    kExtremes,  0,       0,     0},
        {"crossover above half",    true,  60,  4,    false, 100,   kLoud,      0,       0,     40000},
        {"crossovers above, unity", true,  0,   4,    false, 100,   kLoud,      0,       33000, 50000},
        {"low-pass below half",     true,  60,  4,    false, 100,   kExtremes,  20000,   0,     0},
        {"coefficients at half",    true,  35,  6,    true,  100,   kExtremes,  32767,   32767, 32768},
    };
    // Lengths just below, at and above 128, plus 300, cross the stage's handling of long blocks,
    // while 1, 3 and 7 leave only a few samples to filter.
    static const uint32_t kBlocks[] = {128, 1, 3, 127, 129, 300, 64, 7};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        MasterStage fast = make_stage(c.three_band, c.drive, c.speed, c.bit12, c.volume);
        // A coefficient of 0 in the table means the configured one is kept. The others lie below,
        // at and just under or over 32768, half of the 16-bit scale.
        if (c.lowpass_coef) fast.lowpass_coef = c.lowpass_coef;
        if (c.low_coef) fast.crossover_coef[0] = c.low_coef;
        if (c.high_coef) fast.crossover_coef[1] = c.high_coef;
        // Copied only after the coefficients are set, otherwise the two stages would filter
        // differently from the first sample.
        MasterStage plain = fast;
        uint32_t seed = 777;
        int32_t phase = 0;
        for (int round = 0; round < 24; ++round) {
            const uint32_t frames = kBlocks[round % 8];
            std::vector<int32_t> mix(2 * frames);
            // phase is not reset between rounds, so the tone runs on across block edges: 200
            // frames per period is 220.5 Hz at 44.1 kHz, below the 300 Hz crossover.
            for (uint32_t i = 0; i < 2 * frames; ++i, ++phase) {
                // A loud low tone under noise, so every band has something to limit.
                const int32_t tone = (phase / 2) % 200 < 100 ? 1 : -1;
                int32_t v = 0;
                switch (c.input) {
                case kQuiet: v = static_cast<int32_t>(random_below(&seed, 2 * 9000 + 1)) - 9000; break;
                case kLoud:
                    v = tone * 30000 + static_cast<int32_t>(random_below(&seed, 2 * 20000 + 1)) - 20000;
                    break;
                case kBeyondClamp:
                    // Magnitudes of 1600000 to 2400000 lie on both sides of the clamp at 2097152,
                    // so some samples are cut and some are not.
                    v = tone * 2000000 + static_cast<int32_t>(random_below(&seed, 2 * 400000 + 1)) - 400000;
                    break;
                case kExtremes: {
                    static const int32_t kValues[] = {INT32_MIN, INT32_MAX, kMasterClamp, -kMasterClamp,
                                                      kMasterClamp + 1, -kMasterClamp - 1, 0, 32767};
                    v = random_below(&seed, 4) == 0 ? kValues[random_below(&seed, 8)]
                                                    : static_cast<int32_t>(random_below(&seed, 200001)) - 100000;
                    break;
                }
                }
                mix[i] = v;
            }
            std::vector<int32_t> want = mix;
            std::vector<int16_t> out(2 * frames), want_out(2 * frames);
            // Unity render gain and no peak, since the plain model has neither; what is left in
            // the mix is the signal after volume but before saturation.
            master_block(&fast, mix.data(), frames, 65536, nullptr, out.data());
            plain_stage(&plain, want.data(), frames, want_out.data());
            ASSERT_EQ(mix, want) << "round " << round;
            ASSERT_EQ(out, want_out) << "round " << round;
            ASSERT_EQ(fast.lowpass_state[0], plain.lowpass_state[0]);
            ASSERT_EQ(fast.lowpass_state[1], plain.lowpass_state[1]);
            // Filter states are compared each round because an error in their low bits may not
            // reach the samples until many blocks later.
            for (int k = 0; k < 4; ++k) ASSERT_EQ(fast.crossover_state[k], plain.crossover_state[k]) << k;
            for (int b = 0; b < 3; ++b) {
                ASSERT_EQ(fast.band_limiters[b].gain, plain.band_limiters[b].gain) << b;
                ASSERT_EQ(fast.band_limiters[b].block_peak, plain.band_limiters[b].block_peak) << b;
            }
            ASSERT_EQ(fast.main_limiter.gain, plain.main_limiter.gain);
            ASSERT_EQ(fast.main_limiter.target, plain.main_limiter.target);
        }
    }
}
