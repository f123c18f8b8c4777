/*
 * Checks the aura effect from its window table through the values aura_configure derives to what
 * aura_block records, replays and shows on the display. AuraRig owns the memory the effect works
 * in and feeds it one 32 kHz frame per step, so frame counts are exact and boundaries fall just
 * where a loop puts them. Tests that run the effect build a fresh rig and configure it before
 * stepping, because configuring is what switches the effect on. Many then read the interleaved
 * recording buffer and the effect's counters directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "effects/aura.h"
#include "effect_rig.h"

namespace {

// Several tests rely on the numbers these settings lead to: a sixteenth of 4000 frames, a restart
// timeout of 80000 frames and a stretch of 4.5x. Changing a default here means recalculating their
// loop lengths.
AuraSettings default_settings() {
    AuraSettings s{};
    s.aura = 1;
    s.aura_style = 2;
    s.aura_reset = 4;
    s.tempo = 120000;
    s.reverb_decay = 1000;
    s.reverb_tone = 50;
    s.reverb_mix = 35;
    return s;
}

// The aura keeps working in these two vectors after aura_init, so they must be neither resized nor
// moved away while it runs. Both hold left and right samples in turn, hence the doubled sizes. The
// buffer starts at a non-zero fill so that a test can tell whether it was cleared.
struct AuraRig {
    std::vector<int16_t> buffer = std::vector<int16_t>(kAuraFrames * 2, 0x2222);
    std::vector<int32_t> diffuser = std::vector<int32_t>(kAuraDiffuserFrames * 2, 0);
    Aura aura{};
    AuraRig() { aura_init(&aura, buffer.data(), diffuser.data()); }

    // One 32 kHz frame, optionally on a restart or sixteenth boundary.
    std::pair<int32_t, int32_t> step(int32_t left, int32_t right, bool boundary = false, bool sixteenth = false) {
        // The last two arguments of aura_block are frame positions within the block, with -1 for
        // no event. The block is one frame long, so 0 is the only position an event can have.
        return run_one_frame(left, right, [&](const EffectClock* c, const int32_t* in, int32_t* out) {
            aura_block(&aura, c, in, out, boundary ? 0 : -1, sixteenth ? 0 : -1);
        });
    }
};

// A busy test signal: two square waves.
int32_t busy(int i, int period) { return (i % period) < period / 2 ? 9000 : -9000; }

// One full period spans 1024 steps, so entry 1024 must exist as well. A quarter of the way in,
// 32767 * (1 - cos 90°) / 2 = 16383.5, stored as 16384. The mirrored halves may differ by 1
// through rounding.
TEST(Aura, WindowTableIsARaisedCosine) {
    EXPECT_EQ(kAuraWindow[0], 0);
    EXPECT_EQ(kAuraWindow[256], 16384);
    EXPECT_EQ(kAuraWindow[512], 32767);
    EXPECT_EQ(kAuraWindow[768], 16384);
    EXPECT_LE(std::abs(kAuraWindow[1024]), 1);
    for (int k = 1; k <= 512; ++k) ASSERT_GE(kAuraWindow[k], kAuraWindow[k - 1]) << k;
    for (int k = 1; k < 512; ++k) ASSERT_LE(std::abs(kAuraWindow[512 + k] - kAuraWindow[512 - k]), 1) << k;
}

TEST(Aura, TimingFollowsTempoAndResetPeriod) {
    struct Case {
        int32_t tempo, reset;
        int32_t sixteenth, timeout;
    };
    static const Case kCases[] = {
        {120000, 4, 4000, 80000},   // 2 s period plus half a second
        {60000, 1, 8000, 48000},
        {120000, 16, 4000, 272000},
        {999000, 1, 480, 17921},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tempo);
        AuraRig rig;
        AuraSettings s = default_settings();
        s.tempo = c.tempo;
        s.aura_reset = c.reset;
        aura_configure(&rig.aura, s);
        EXPECT_EQ(rig.aura.frames_per_sixteenth, c.sixteenth);
        EXPECT_EQ(rig.aura.restart_timeout, c.timeout);
    }
}

TEST(Aura, ShapeFromDecayAndTone) {
    struct Case {
        int32_t decay, tone;
        int32_t grain, stretch, base_index;
    };
    static const Case kCases[] = {
        {100, 0, 160, 65536, 0},       // 5 ms grains, no stretch, 0.25x tape
        {1000, 50, 238, 14563, 0},     // stretch 4.5x
        {5000, 20, 1400, 26214, 2},    // 2.5x, 0.5x tape
        {10000, 100, 12809, 8192, 4},  // 0.4 s grains, 8x stretch, 1x tape
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.decay);
        AuraRig rig;
        AuraSettings s = default_settings();
        s.reverb_decay = c.decay;
        s.reverb_tone = c.tone;
        aura_configure(&rig.aura, s);
        EXPECT_NEAR(rig.aura.grain_length, c.grain, 2);
        EXPECT_EQ(rig.aura.half_grain, rig.aura.grain_length / 2);
        EXPECT_EQ(rig.aura.stretch_rate, c.stretch);
        EXPECT_EQ(rig.aura.tape_base_index, c.base_index);
        EXPECT_EQ(rig.aura.jump_likelihood, c.tone);
    }
}

// The wet level climbs over the lower half of the range and the dry gain falls over the upper
// half, so both are full at 50. For example, 25 gives wet 25 / 50 * 65536 = 32768 with dry
// untouched.
TEST(Aura, MixCrossfade) {
    struct Case {
        int32_t mix, wet, dry;
    };
    static const Case kCases[] = {{0, 0, 65536}, {25, 32768, 65536}, {50, 65536, 65536}, {75, 65536, 32768},
                                  {100, 65536, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mix);
        AuraRig rig;
        AuraSettings s = default_settings();
        s.reverb_mix = c.mix;
        aura_configure(&rig.aura, s);
        EXPECT_EQ(rig.aura.wet_level, c.wet);
        EXPECT_EQ(rig.aura.dry_gain, c.dry);
    }
}

// The result of aura_configure is true when the aura is switched on, while a new decay on a
// running aura gives false. Configuring it as off must leave the old buffer contents in place.
TEST(Aura, SwitchingOnClearsTheBufferAndReportsIt) {
    AuraRig rig;
    AuraSettings s = default_settings();
    s.aura = 0;
    EXPECT_FALSE(aura_configure(&rig.aura, s));
    EXPECT_TRUE(aura_silent(&rig.aura));
    EXPECT_EQ(rig.buffer[0], 0x2222);
    s.aura = 1;
    EXPECT_TRUE(aura_configure(&rig.aura, s));
    for (int16_t x : rig.buffer) ASSERT_EQ(x, 0);
    EXPECT_FALSE(aura_configure(&rig.aura, s));  // nothing changed
    s.reverb_decay = 2000;
    EXPECT_FALSE(aura_configure(&rig.aura, s));
}

TEST(Aura, InactiveAuraLeavesTheMixAlone) {
    AuraRig rig;
    AuraSettings s = default_settings();
    s.aura = 0;
    aura_configure(&rig.aura, s);
    EffectClock clock;
    effect_clock_reset(&clock);
    effect_clock_advance(&clock, 128);
    std::vector<int32_t> in(256, 5000), mix(256, 3);
    // The boundary at frame 10 and the sixteenth at frame 20 both lie inside the block, so neither
    // may wake an aura that is off. The mix starts at 3 to show up any write, even of zeros.
    aura_block(&rig.aura, &clock, in.data(), mix.data(), 10, 20);
    for (int32_t m : mix) ASSERT_EQ(m, 3);
}

TEST(Aura, RecordsWithAFadeIn) {
    AuraRig rig;
    aura_configure(&rig.aura, default_settings());
    for (int i = 0; i < 100; ++i) rig.step(6400, -6400);
    // The first input wakes the aura and restarts it: recording fades in over 64 frames.
    EXPECT_EQ(rig.aura.restarts, 1u);
    // The gain grows by 1/64 per frame from zero: frame 1 stores 100, frame 63 stores 6300 and
    // frame 64 is the first at the full 6400. Right is the negated signal, which shows that the
    // channels are not swapped.
    for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(rig.buffer[2 * k], k * 6400 / 64) << k;
        ASSERT_EQ(rig.buffer[2 * k + 1], -k * 6400 / 64) << k;
    }
    EXPECT_EQ(rig.buffer[2 * 64], 6400);
    EXPECT_EQ(rig.aura.write_position, 100);
}

TEST(Aura, RestartsOnEveryBoundary) {
    // At 120 bpm with a reset of 4 quarter notes the engine marks a boundary every 64000
    // frames; each one latches the read position 128 frames behind the write head.
    AuraRig rig;
    aura_configure(&rig.aura, default_settings());
    for (int i = 0; i < 64000 * 3; ++i) {
        // Frame 0 is left out because its non-zero input already wakes the aura and counts as
        // restart 1. The boundaries at 64000 and 128000 then make it 3.
        bool boundary = i > 0 && i % 64000 == 0;
        rig.step(busy(i, 80), busy(i, 50), boundary);
        if (boundary) {
            ASSERT_EQ(rig.aura.restarts, static_cast<uint32_t>(1 + i / 64000));
            // This frame was recorded and the read moved on once at the stretch rate.
            int64_t expected = (int64_t{rig.aura.write_position - 1 - 128} << 16) + rig.aura.stretch_rate;
            // The write position has already stepped past the frame just recorded, so 1 comes off
            // before the 128 frames of distance.
            ASSERT_EQ(rig.aura.read_position, expected);
        }
    }
    EXPECT_EQ(rig.aura.restarts, 3u);
}

TEST(Aura, RestartsItselfAfterThePeriodPlusHalfASecond) {
    AuraRig rig;
    aura_configure(&rig.aura, default_settings());
    rig.step(5000, 5000);  // wakes: restart 1
    ASSERT_EQ(rig.aura.restarts, 1u);
    // The square wave is never zero, so the aura cannot fall silent while the timer runs. A
    // restart needs more than 80000 frames, not exactly that many.
    for (int i = 1; i <= 80000; ++i) rig.step(busy(i, 64), busy(i, 64));
    EXPECT_EQ(rig.aura.restarts, 1u);
    rig.step(5000, 5000);  // frame 80001 since the restart
    EXPECT_EQ(rig.aura.restarts, 2u);
    // A boundary resets the timer.
    for (int i = 1; i <= 40000; ++i) rig.step(busy(i, 64), busy(i, 64));
    rig.step(5000, 5000, true);
    EXPECT_EQ(rig.aura.restarts, 3u);
    // By the end of this loop 120001 frames have passed since restart 2, well over the timeout.
    // The count stays at 3 only because the boundary set the timer back to zero.
    for (int i = 1; i <= 80000; ++i) rig.step(busy(i, 64), busy(i, 64));
    EXPECT_EQ(rig.aura.restarts, 3u);
}

TEST(Aura, StyleChangeRestartsWithoutClearingTheBuffer) {
    AuraRig rig;
    aura_configure(&rig.aura, default_settings());
    for (int i = 0; i < 20000; ++i) rig.step(busy(i, 100), busy(i, 70));
    std::vector<int16_t> recorded = rig.buffer;
    uint32_t restarts = rig.aura.restarts;
    int32_t write = rig.aura.write_position;
    AuraSettings s = default_settings();
    s.aura_style = 1;
    // A style change also returns true, like switching on, but only marks a restart as pending.
    // The next processed frame carries it out, and the write head goes on from where it was.
    EXPECT_TRUE(aura_configure(&rig.aura, s));
    EXPECT_EQ(rig.buffer, recorded);
    EXPECT_TRUE(rig.aura.restart_pending);
    rig.step(busy(20000, 100), busy(20000, 70));
    EXPECT_EQ(rig.aura.restarts, restarts + 1);
    EXPECT_EQ(rig.aura.write_position, write + 1);
    // The old part of the buffer is still what was recorded before.
    for (int k = 0; k < write; ++k) ASSERT_EQ(rig.buffer[k], recorded[k]) << k;
}

TEST(Aura, EveryStyleReplaysTheRecording) {
    for (int style = 0; style <= 2; ++style) {
        SCOPED_TRACE(style);
        AuraRig rig;
        AuraSettings s = default_settings();
        s.aura_style = style;
        // 50 is the lowest mix with the wet level at its full 65536.
        s.reverb_mix = 50;
        aura_configure(&rig.aura, s);
        int64_t energy = 0;
        int32_t peak = 0;
        for (int i = 0; i < 48000; ++i) {
            auto o = rig.step(busy(i, 90), busy(i, 130), false, i % 4000 == 0);
            // The first 8000 frames are left out of the average so that the start-up does not pull
            // it down.
            if (i > 8000) energy += std::abs(o.first) + std::abs(o.second);
            peak = std::max(peak, std::max(std::abs(o.first), std::abs(o.second)));
        }
        EXPECT_GT(energy / 40000, 1000);  // clearly audible
        EXPECT_LT(peak, 65536);           // and bounded
    }
}

TEST(Aura, SmearedGrainsSpawnEveryQuarterGrain) {
    AuraRig rig;
    AuraSettings s = default_settings();
    s.aura_style = 1;
    aura_configure(&rig.aura, s);
    // Eight spacings make up twice the grain length, in line with the eight live grains expected
    // below. A grain of 238 frames gives 476 / 8 = 59, and with the first spawn on the opening
    // frame, 20 spacings hold 20 spawns.
    int32_t spacing = rig.aura.grain_length * 2 / 8;
    for (int i = 0; i < spacing * 20; ++i) rig.step(busy(i, 90), busy(i, 90));
    EXPECT_EQ(rig.aura.spawn_counter, 20);
    int live = 0;
    for (const AuraGrain& g : rig.aura.grains) {
        live += g.active;
        if (g.active) {
            // 328 is about half a percent of 65536, the increment for unchanged pitch.
            EXPECT_GE(g.increment, 65536 - 328);
            EXPECT_LE(g.increment, 65536 + 328);
            EXPECT_NEAR(g.gain_left + g.gain_right, 2 * 19464, 1);  // panned, same total
        }
    }
    EXPECT_EQ(live, 8);
}

TEST(Aura, TapeJumpsKeepTheReadBehindTheWriteHead) {
    AuraRig rig;
    AuraSettings s = default_settings();
    s.aura_style = 0;
    s.reverb_tone = 100;  // jump on every sixteenth
    s.reverb_decay = 10000;
    aura_configure(&rig.aura, s);
    bool went_backwards = false, changed = false;
    for (int i = 0; i < 64000 * 4; ++i) {
        bool boundary = i > 0 && i % 64000 == 0;
        rig.step(busy(i, 77), busy(i, 91), boundary, i % 4000 == 0);
        if (rig.aura.tape_speed < 0) went_backwards = true;
        if (rig.aura.tape_speed != 256) changed = true;
        // Positions are compared only outside a crossfade and once the first restart has placed
        // the read.
        if (rig.aura.crossfade == 0 && rig.aura.restarts > 0) {
            int32_t behind = rig.aura.write_position - static_cast<int32_t>(rig.aura.read_position >> 16);
            // The buffer is a ring: a write head at 10 with the read 5 frames before the end is 15
            // behind. A distance of 0 would mean reading the slot about to be overwritten.
            if (behind < 0) behind += kAuraFrames;
            ASSERT_GT(behind, 0) << i;
        }
    }
    EXPECT_TRUE(changed);
    EXPECT_TRUE(went_backwards);
}

TEST(Aura, FallsSilentAfterFiveSecondsOfNothing) {
    AuraRig rig;
    aura_configure(&rig.aura, default_settings());
    for (int i = 0; i < 1000; ++i) rig.step(busy(i, 90), busy(i, 90));
    int i = 0;
    // The upper limit ends the loop if silence never comes; otherwise i is the number of zero
    // frames it took.
    for (; i < 200000 && !aura_silent(&rig.aura); ++i) rig.step(0, 0);
    // 160000 frames of zero input, then the two outputs of the 32 kHz frames drain.
    EXPECT_GE(i, 160001);
    EXPECT_LE(i, 160003);
    int32_t write = rig.aura.write_position;
    // Once silent, the aura outputs exact zeros and stops recording, so the write head stands
    // still until a non-zero frame wakes it within the same step.
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(rig.step(0, 0).first, 0);
    EXPECT_EQ(rig.aura.write_position, write);
    rig.step(4000, 4000);
    EXPECT_FALSE(aura_silent(&rig.aura));
}

TEST(Aura, LevelOverviewForTheDisplay) {
    AuraRig rig;
    aura_configure(&rig.aura, default_settings());
    // Half a buffer of a loud square wave, then quiet.
    for (int i = 0; i < 32000; ++i) rig.step(busy(i, 64) / 9000 * 12800, 0);
    AuraPicture picture;
    aura_picture(&rig.aura, &picture);
    EXPECT_EQ(picture.filled, 58);
    for (int c = 0; c < 57; ++c) ASSERT_EQ(picture.levels[c], 200) << c;  // 12800 >> 6
    // Cells 57 and 58 lie where the recording ends and are not checked.
    for (int c = 59; c < kAuraOverviewCells; ++c) ASSERT_EQ(picture.levels[c], 0) << c;
    // The read position stays near the write head at this stretch.
    EXPECT_GE(picture.read_cell, 0);
    EXPECT_LT(picture.read_cell, 58);
    // A restart shifts the level picture so that it starts at the new take.
    for (int i = 0; i < 16000; ++i) rig.step(1280, 1280);
    rig.step(1280, 1280, true);
    aura_picture(&rig.aura, &picture);
    EXPECT_EQ(picture.filled, 0);
    // 48000 frames fill 87 cells and the last 16000 fill 29, so counting back from 116 the loud
    // take starts at cell 29 and the quieter part at 87. The + 1 steps past the cell where they
    // meet.
    EXPECT_EQ(picture.levels[116 - 87], 200);   // the loud take, now behind the origin
    EXPECT_EQ(picture.levels[116 - 29 + 1], 20);  // the quieter part
}

TEST(Aura, ClearReturnsToNoStyle) {
    AuraRig rig;
    aura_configure(&rig.aura, default_settings());
    for (int i = 0; i < 100; ++i) rig.step(3000, 3000);
    aura_clear(&rig.aura);
    EXPECT_TRUE(aura_silent(&rig.aura));
    EXPECT_EQ(rig.aura.style, -1);
    EXPECT_EQ(rig.aura.random_state, 0x6D6F6F64u);
    // With the style back at -1, the very same settings count as switching on, so the result is
    // true again.
    EXPECT_TRUE(aura_configure(&rig.aura, default_settings()));  // switched on again
}

}  // namespace
