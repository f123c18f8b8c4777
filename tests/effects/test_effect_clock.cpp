/*
 * Checks the clock that lets effects run at 32 kHz inside a 44.1 kHz engine. Advancing it fills
 * per-frame arrays with a tick, set when a 32 kHz frame ends, and two 16.16 weights: one
 * interpolates the input at that moment, the other interpolates the effect's output back. The
 * schedule is first pinned by value, then shown not to depend on the chunk size. The last test
 * feeds noise to both chunk passes and compares them with a plain frame loop, carrying the phase,
 * the previous input and the last output pair from chunk to chunk.
 */
#include <gtest/gtest.h>

#include "effects/effect_clock.h"

namespace {

TEST(EffectClock, WeightTablesAtKeyIndexes) {
    struct Case {
        int k;
        int32_t input;
        int32_t output;
    };
    // The input weight falls as 65536 * (1 - k / 320) and stays 0 from 320 on; the output weight
    // rises as 65536 * k / 441. Both are truncated: k = 199 gives 24780.8 and 29572.9, stored as
    // 24780 and 29572.
    static const Case kCases[] = {
        {0, 65536, 0},      {1, 65331, 148},  {160, 32768, 23777}, {199, 24780, 29572},
        {319, 204, 47405},  {320, 0, 47554},  {440, 0, 65387},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.k);
        EXPECT_EQ(kEffectWeights.input[c.k], c.input);
        EXPECT_EQ(kEffectWeights.output[c.k], c.output);
    }
}

// The phase moves by 320 modulo 441 per engine frame, and a wrap is a tick: 320 + 320 - 441 = 199,
// then 199 + 320 - 441 = 78, then 398 without a wrap.
TEST(EffectClock, FirstFramesOfTheSchedule) {
    EffectClock clock;
    effect_clock_reset(&clock);
    effect_clock_advance(&clock, 4);
    // Phases 320, 199 (tick), 78 (tick), 398.
    static const uint8_t kTicks[] = {0, 1, 1, 0};
    static const int kPhases[] = {320, 199, 78, 398};
    ASSERT_EQ(clock.frames, 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clock.tick[i], kTicks[i]);
        EXPECT_EQ(clock.in_weight[i], kEffectWeights.input[kPhases[i]]);
        EXPECT_EQ(clock.out_weight[i], kEffectWeights.output[kPhases[i]]);
    }
    EXPECT_EQ(clock.phase, 398);
}

TEST(EffectClock, ThreeHundredTwentyTicksPer441FramesWhateverTheChunks) {
    // The same 4410 frames cut into different chunk sizes give the same schedule.
    static const int kChunkSizes[] = {1, 7, 64, 100, 128};
    uint8_t reference[4410];
    int32_t reference_in[4410];
    {
        EffectClock clock;
        effect_clock_reset(&clock);
        for (int done = 0; done < 4410; done += 1) {
            effect_clock_advance(&clock, 1);
            reference[done] = clock.tick[0];
            reference_in[done] = clock.in_weight[0];
        }
        // 4410 * 320 = 3200 * 441, a whole number of turns, so the phase is back at 0 after 3200
        // wraps.
        EXPECT_EQ(clock.phase, 0);
    }
    int ticks = 0;
    for (uint8_t t : reference) ticks += t;
    EXPECT_EQ(ticks, 3200);
    for (int size : kChunkSizes) {
        SCOPED_TRACE(size);
        EffectClock clock;
        effect_clock_reset(&clock);
        int done = 0;
        while (done < 4410) {
            // The last chunk takes the remainder, for example 4410 = 68 * 64 + 58.
            int n = 4410 - done < size ? 4410 - done : size;
            effect_clock_advance(&clock, n);
            ASSERT_EQ(clock.frames, n);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(clock.tick[i], reference[done + i]);
                ASSERT_EQ(clock.in_weight[i], reference_in[done + i]);
                // Whenever a 32 kHz frame ends, its input weight is a real one (phase below 320).
                if (clock.tick[i]) {
                    // The highest phase after a wrap is 440 + 320 - 441 = 319, whose weight is
                    // still 204.
                    ASSERT_GT(clock.in_weight[i], 0);
                }
            }
            done += n;
        }
    }
}

TEST(EffectClock, LerpIsExactAtTheEnds) {
    EXPECT_EQ(effect_lerp(-1000, 3000, 0), -1000);
    EXPECT_EQ(effect_lerp(-1000, 3000, 65536), 3000);
    EXPECT_EQ(effect_lerp(-1000, 3000, 32768), 1000);
    EXPECT_EQ(effect_lerp(5, 5, 24780), 5);
}

}  // namespace

// The chunk passes against frame-by-frame interpolation, over chunks of every length and
// large outputs of both signs (the output pass works two frames at a time where it can).
TEST(EffectClock, ChunkPassesMatchFrameByFrameInterpolation) {
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // Halving keeps the difference of two such values inside int32_t, so interpolating between
        // them starts from a difference that fits.
        return static_cast<int32_t>(seed) >> 1;  // within +-2^30
    };
    EffectClock clock;
    effect_clock_reset(&clock);
    int32_t previous[2] = {next(), next()};
    int32_t before[2] = {next(), next()}, current[2] = {next(), next()};
    for (int n = 1; n <= kEffectChunkMax; ++n) {
        SCOPED_TRACE(n);
        effect_clock_advance(&clock, n);
        int32_t input[2 * kEffectChunkMax];
        for (int i = 0; i < 2 * n; ++i) input[i] = n % 5 == 0 ? 0 : next();
        // The carried input must be zero too, or the first tick of an all-zero chunk would still
        // interpolate from old noise.
        if (n % 5 == 0) previous[0] = previous[1] = 0;

        // Reference: the 44.1 kHz frame loop.
        int32_t ref_mix[2 * kEffectChunkMax], ref_v[kEffectRunMax][2];
        // Rows 0 and 1 hold the output pair from before the chunk, and tick number t adds row t +
        // 2.
        int32_t y[kEffectRunMax][2];
        y[0][0] = before[0];
        y[0][1] = before[1];
        y[1][0] = current[0];
        y[1][1] = current[1];
        int32_t pin[2] = {previous[0], previous[1]}, pout[2] = {before[0], before[1]};
        int32_t cout[2] = {current[0], current[1]};
        int ticks = 0;
        for (int i = 0; i < n; ++i) {
            if (clock.tick[i]) {
                // Uses pin before it moves on, since the 32 kHz frame ends between the previous
                // engine frame and this one.
                for (int s = 0; s < 2; ++s) ref_v[ticks][s] = effect_lerp(pin[s], input[2 * i + s], clock.in_weight[i]);
                for (int s = 0; s < 2; ++s) {
                    // The pair shifts before the mix below, because the output weight of a tick
                    // frame already counts from the new pair.
                    pout[s] = cout[s];
                    cout[s] = next();
                    y[ticks + 2][s] = cout[s];
                }
                ++ticks;
            }
            for (int s = 0; s < 2; ++s) {
                pin[s] = input[2 * i + s];
                ref_mix[2 * i + s] = 1000 + effect_lerp(pout[s], cout[s], clock.out_weight[i]);
            }
        }

        int32_t v[kEffectRunMax][2];
        const int count = effect_clock_inputs(&clock, input, previous, v);
        ASSERT_EQ(count, ticks);
        for (int k = 0; k < count; ++k) {
            ASSERT_EQ(v[k][0], ref_v[k][0]) << k;
            ASSERT_EQ(v[k][1], ref_v[k][1]) << k;
        }
        EXPECT_EQ(previous[0], pin[0]);
        EXPECT_EQ(previous[1], pin[1]);
        int32_t mix[2 * kEffectChunkMax];
        // A non-zero start shows that the output pass adds to the mix instead of overwriting it.
        for (int i = 0; i < 2 * n; ++i) mix[i] = 1000;
        effect_clock_outputs(&clock, y, mix);
        for (int i = 0; i < 2 * n; ++i) ASSERT_EQ(mix[i], ref_mix[i]) << i;
        // The last two rows become the next starting pair. Without a tick, as in the first chunk
        // of one frame, count is 0 and the pair stays as it was.
        before[0] = y[count][0];
        before[1] = y[count][1];
        current[0] = y[count + 1][0];
        current[1] = y[count + 1][1];
    }
}
