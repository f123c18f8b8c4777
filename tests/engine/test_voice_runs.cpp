// The sample voice's fast runs at every gain and the declick residual's decay, on exact integers
// against the frame-by-frame rules.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "engine/voice.h"
#include "model/numeric.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"
#include "voice_rig.h"

namespace {

// Plays one sample through two copies of the same voice, one with the last argument of
// voice_render_sample true and one with it false, and demands equal output and equal state after
// each chunk until the sound ends. The residual tests then hold voice_render_residual to a plain
// integer decay rule, and start it once from INT32_MIN, where that rule's own sums would overflow.
// Chunk lengths vary within a run, so what a voice carries from one call to the next is tested
// along with the samples.
constexpr uint64_t kFrame = 1ull << 32;

enum Shape { kNoise, kExtremes, kRamp };

std::vector<int16_t> make_pcm(Shape shape, int n) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    uint32_t seed = 4242;
    for (int i = 0; i < n; ++i) {
        if (shape == kNoise) {
            // random_next yields 16 bits, 0 to 65535, so the shift by 32768 covers the int16_t
            // range exactly.
            v[i] = static_cast<int16_t>(random_next(&seed) - 32768);
        } else if (shape == kExtremes) {
            // Full-scale steps in both directions, runs of the most negative value and single zeros.
            static const int16_t kPattern[] = {32767, -32768, -32768, 32767, 0, -32768, 32767, 32767, -1, 1};
            // The i / 7 term skips one entry after every seven samples, so the order of neighbours
            // changes and the sequence repeats after 35 samples instead of 10.
            v[i] = kPattern[(i + i / 7) % 10];
        } else {
            // Stays in range up to 2850 frames; the 2600 used here end at -32768 + 23 * 2599 =
            // 27009.
            v[i] = static_cast<int16_t>(-32768 + 23 * i);
        }
    }
    return v;
}

// Compares state that the next chunk starts from, so a difference is caught even where the samples
// so far agree.
bool same_voice(const Voice& a, const Voice& b) {
    return a.pos == b.pos && a.inc == b.inc && a.last == b.last && a.tail == b.tail && a.playing == b.playing &&
           a.backwards == b.backwards && a.ds_pos == b.ds_pos && a.held_index == b.held_index &&
           a.held_value == b.held_value;
}

TEST(VoiceRuns, FastRunsGiveTheGeneralPathsSamplesAtEveryGain) {
    struct Case {
        const char* name;
        Shape shape;
        bool dmc;
        bool backwards;
        // 0 leaves the downsampler off; otherwise voice_on sets the divisor to 16 minus this, so 8
        // gives 8 and 11 gives 5.
        int downsample;
        uint64_t base;   // 32.32 increment at pitch 0
        int32_t pitch;   // 8.24
        SampleEdit edit;
    };
    // The step per output frame is base times pitch, with 1 << 24 as pitch 1.0. Half rate with
    // 17774841 (about 1.0595) thus moves about 0.53 frames, and the dmc base is about 0.7516,
    // close to 33144 / 44100.
    static const Case kCases[] = {
        {"forward, whole frames", kNoise, false, false, 0, kFrame, 1 << 24, {0, 0, 0, 0}},
        {"forward, whole frames, extremes", kExtremes, false, false, 0, kFrame, 1 << 24, {0, 0, 3, 3}},
        {"forward, two frames a step", kExtremes, false, false, 0, kFrame, 2 << 24, {0, 0, 0, 0}},
        {"forward, interpolated, extremes", kExtremes, false, false, 0, kFrame, 23726566, {0, 0, 0, 0}},
        {"forward, interpolated, noise, fades", kNoise, false, false, 0, kFrame, 9415894, {10, 20, 5, 6}},
        {"forward, half rate", kRamp, false, false, 0, kFrame / 2, 17774841, {0, 0, 0, 0}},
        {"forward, near-whole fraction", kExtremes, false, false, 0, kFrame - 1, 1 << 24, {0, 0, 0, 0}},
        {"reverse, extremes", kExtremes, false, true, 0, kFrame, 14946800, {0, 0, 0, 0}},
        {"reverse, whole frames, fades", kNoise, false, true, 0, kFrame, 1 << 24, {0, 0, 8, 8}},
        {"dmc", kExtremes, true, false, 0, 3227939584u, 1 << 24, {0, 0, 0, 0}},
        {"dmc, fades", kNoise, true, false, 0, 3227939584u, 28215802, {0, 0, 4, 9}},
        {"downsample 8, extremes", kExtremes, false, false, 8, kFrame, 1 << 24, {0, 0, 0, 0}},
        {"downsample 11, fades", kNoise, false, false, 11, kFrame, 18831788, {0, 0, 7, 7}},
    };
    struct Gains {
        VoiceGains gains;
        // Q16, where 65536 is 1.0 and 98304 is 1.5.
        int32_t level;
    };
    static const Gains kGains[] = {
        {{65536, 65536, 65536}, 65536},  // both sides held at 65535
        {{39322, 65536, 0}, 32768},      // one side silent
        {{65536, 32768, 32767}, 65536},  // either side of the top bit
        {{65536, 65536, 65536}, 1},      // the smallest gain that is not 0
        {{50000, 40000, 65536}, 98304},  // a level above 1.0
        {{65536, 65536, 65536}, 0},      // silence
    };
    // Chunk lengths: short ones, the renderer's largest and one longer than a fast run.
    static const int kPieces[] = {1, 8, 128, 9, 300, 2, 127, 15, 128, 64};
    for (const Case& k : kCases) {
        for (const Gains& g : kGains) {
            SCOPED_TRACE(testing::Message() << k.name << ", gains " << g.gains.gain << "/" << g.gains.left << "/"
                                            << g.gains.right << ", level " << g.level);
            std::vector<int16_t> pcm = make_pcm(k.shape, 2600);
            SampleSlot s{};
            // The slot points into pcm, so the vector must stay alive and keep its size while the
            // voices render.
            s.pcm = pcm.data();
            s.frames = static_cast<uint32_t>(pcm.size());
            s.rate = k.dmc ? 33144 : 44100;
            s.is_dmc = k.dmc ? 1 : 0;
            // Must come before voice_on, which reads the playable length and the fade lengths from
            // the slot to set the start position and fade rates.
            apply_slot_edit(&s, k.edit);
            Voice fast = voice_on(s, k.base, k.pitch, k.backwards, k.downsample, g.level);
            Voice slow = fast;
            int frame = 0;
            // One round is 782 frames. The slowest case needs about 2600 / 0.53 = 4900 frames,
            // under seven rounds, so the cap of 20 only stops a voice that never ends. The round
            // in which the sound ends is still finished, which also covers chunks rendered after
            // the end.
            for (int round = 0; round < 20 && (fast.playing || slow.playing); ++round) {
                for (int n : kPieces) {
                    // The different fills make a sample that neither path writes show up as a
                    // mismatch, so both must write the whole chunk.
                    std::vector<int32_t> a(2 * static_cast<size_t>(n), 1), b(2 * static_cast<size_t>(n), 2);
                    voice_render_sample(&fast, &s, g.gains, a.data(), n, true);
                    voice_render_sample(&slow, &s, g.gains, b.data(), n, false);
                    ASSERT_EQ(a, b) << "frames " << frame << ".." << frame + n;
                    ASSERT_TRUE(same_voice(fast, slow)) << "state after frame " << frame + n;
                    frame += n;
                }
            }
            EXPECT_EQ(fast.playing, 0) << "the sound ran out";
        }
    }
}

// The decay rule as it reads: toward zero by 1/32, rounded away from zero.
int32_t decay_rule(int32_t r) { return r > 0 ? r - (r + 31) / 32 : r - (r - 31) / 32; }

// Tracks the expected left and right values in l and r beside the voice. By the rule 33 loses 2
// and 32 loses 1, both giving 31; from there each frame takes off 1, so the value lands on 0
// instead of sticking at a small remainder.
TEST(VoiceRuns, ResidualDecaysFrameByFrameToExactlyZero) {
    struct Case {
        int32_t left, right;
    };
    static const Case kCases[] = {
        {1, -1},          {31, -31},         {32, -33},        {0, 5},
        {-7, 0},          {12345, -20000},   {2097152, -2097152},
        {2147483000, -2147483000},  // the rule's own sums stay in range
    };
    static const int kPieces[] = {1, 8, 7, 128, 9, 3, 128, 16, 128, 128, 128, 128, 128, 128, 128, 128};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.left << " " << c.right);
        Voice v{};
        v.residual[0] = c.left;
        v.residual[1] = c.right;
        int32_t l = c.left, r = c.right;
        int frame = 0;
        for (int round = 0; round < 8; ++round) {
            for (int n : kPieces) {
                std::vector<int32_t> out(2 * static_cast<size_t>(n), 77);
                // Taken before the call, since the return value tells whether there was a residual
                // at the start of the chunk, even if it dies out within it.
                const bool any = l != 0 || r != 0;
                ASSERT_EQ(voice_render_residual(&v, out.data(), n), any) << "frame " << frame;
                // A silent chunk is checked by its return value alone; the buffer is not looked
                // at.
                if (!any) continue;
                for (int f = 0; f < n; ++f) {
                    // A frame carries the value before its own decay, so the first frame holds the
                    // starting residual unchanged.
                    ASSERT_EQ(out[2 * f], l) << "frame " << frame + f;
                    ASSERT_EQ(out[2 * f + 1], r) << "frame " << frame + f;
                    l = decay_rule(l);
                    r = decay_rule(r);
                }
                // The voice must keep the next value not yet output, or the following chunk would
                // repeat or skip a decay step.
                ASSERT_EQ(v.residual[0], l);
                ASSERT_EQ(v.residual[1], r);
                frame += n;
            }
        }
        EXPECT_EQ(l, 0);
        EXPECT_EQ(r, 0);
    }
}

// Expected values are written out because decay_rule would compute r - 31 below INT32_MIN. For
// INT32_MIN + 1 the 32nd part is not whole and rounds up to 67108864, so both sides take the same
// first step.
TEST(VoiceRuns, ResidualOfTheMostNegativeValueDecays) {
    Voice v{};
    v.residual[0] = INT32_MIN;
    v.residual[1] = INT32_MIN + 1;
    std::vector<int32_t> out(2 * 128);
    ASSERT_TRUE(voice_render_residual(&v, out.data(), 128));
    EXPECT_EQ(out[0], INT32_MIN);
    EXPECT_EQ(out[2], INT32_MIN + 67108864);  // 2^31 - 2^26 below zero
    EXPECT_EQ(out[3], -(2147483647 - 67108864));
    for (int f = 1; f < 128; ++f) EXPECT_LT(out[2 * f - 2], out[2 * f]) << f;
    // After 128 frames about 1.7 % is left, some 37 million below zero; a positive value here
    // would mean the sum had wrapped.
    EXPECT_LT(v.residual[0], 0);
}

}  // namespace
