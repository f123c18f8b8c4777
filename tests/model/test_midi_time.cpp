#include <gtest/gtest.h>

#include <cstdlib>

#include "model/midi_time.h"
#include "model/numeric.h"

namespace {

constexpr uint64_t kSix = 1ull << 32;

// floor(k * 110250000 / tempo): the exact frame of tick k, rounded down.
uint64_t exact_floor(uint64_t k, int32_t tempo) { return k * kTickFramesTempo / static_cast<uint64_t>(tempo); }

}  // namespace

TEST(TickSpacer, TicksNeverDriftAFrameFromTheirExactTime) {
    for (int32_t tempo : {120000, 128500, 100000, 174000, 99999, 33333, 300000, 1000}) {
        TickSpacer s;
        tick_spacer_reset(&s, tempo);
        uint64_t frame = 0;
        const uint64_t low = kTickFramesTempo / static_cast<uint64_t>(tempo);
        for (uint64_t k = 1; k <= 200000; ++k) {
            const uint32_t gap = tick_spacer_next(&s, tempo);
            ASSERT_TRUE(gap == low || gap == low + 1) << tempo << " tick " << k;
            frame += gap;
            ASSERT_EQ(frame, exact_floor(k, tempo)) << tempo << " tick " << k;
        }
    }
}

TEST(TickSpacer, ATempoChangeTakesEffectAtTheNextTickAndCarriesItsFraction) {
    TickSpacer s;
    tick_spacer_reset(&s, 120000);
    uint64_t frame = 0;
    for (int k = 0; k < 7; ++k) frame += tick_spacer_next(&s, 120000);  // 7 * 918.75: a quarter frame carried
    EXPECT_EQ(frame, 6431u);
    const uint64_t at_change = frame;
    // From here every tick is 110250000 / 128500 = 857.976... frames further, within one frame.
    for (uint64_t j = 1; j <= 100000; ++j) {
        frame += tick_spacer_next(&s, 128500);
        const double exact = static_cast<double>(at_change) + 0.25 + static_cast<double>(j) * 110250000.0 / 128500.0;
        ASSERT_LT(std::abs(static_cast<double>(frame) - exact), 1.0) << j;
    }
}

TEST(TempoFilter, HoldsSteadyUnderJitterAndFindsTheTempo) {
    struct Case {
        int32_t tempo;
        int jitter_frames;  // uniform +-
    } cases[] = {{100000, 0}, {128500, 0}, {174000, 0}, {100000, 44}, {128500, 44}, {174000, 44},
                 {100000, 88}, {128500, 88}, {174000, 88}};  // 44 frames = 1 ms, 88 = 2 ms
    for (const Case& c : cases) {
        TempoFilter f;
        tempo_filter_reset(&f);
        uint32_t seed = 77;
        int changes_after_second_beat = 0;
        for (uint64_t k = 0; k < 24 * 32; ++k) {
            int64_t j = c.jitter_frames ? static_cast<int64_t>(random_below(&seed, 2 * c.jitter_frames + 1)) - c.jitter_frames : 0;
            const uint64_t frame = 100000 + exact_floor(k, c.tempo) + j;
            const bool changed = tempo_filter_tick(&f, static_cast<uint64_t>(static_cast<int64_t>(frame)));
            if (k >= 48 && changed) ++changes_after_second_beat;
        }
        // Clean: within a thousandth of a bpm or so; 2 ms of jitter: within 1 %.
        const int32_t allowed = c.jitter_frames ? c.tempo / 100 : 20;
        EXPECT_NEAR(f.followed_tempo, c.tempo, allowed) << c.tempo << " jitter " << c.jitter_frames;
        EXPECT_EQ(changes_after_second_beat, 0) << c.tempo << " jitter " << c.jitter_frames;
    }
}

TEST(TempoFilter, FollowsARealChangeWithinOneBeat) {
    struct Case {
        int32_t from, to;
        int jitter_frames;
    } cases[] = {{120000, 140000, 0}, {140000, 100000, 0}, {120000, 121000, 0}, {100000, 174000, 44},
                 {128500, 100000, 88}};
    for (const Case& c : cases) {
        TempoFilter f;
        tempo_filter_reset(&f);
        uint32_t seed = 5;
        uint64_t base = 0;
        auto jitter = [&] {
            return c.jitter_frames ? static_cast<int64_t>(random_below(&seed, 2 * c.jitter_frames + 1)) - c.jitter_frames : 0;
        };
        for (uint64_t k = 0; k < 24 * 8; ++k) tempo_filter_tick(&f, 100000 + exact_floor(k, c.from) + jitter());
        base = 100000 + exact_floor(24 * 8 - 1, c.from);
        for (uint64_t k = 1; k <= 24; ++k) tempo_filter_tick(&f, base + exact_floor(k, c.to) + jitter());
        const int32_t allowed = c.jitter_frames ? c.to / 100 : 20;
        EXPECT_NEAR(f.followed_tempo, c.to, allowed) << c.from << " -> " << c.to << " jitter " << c.jitter_frames;
    }
}

TEST(NearestStep, EachDivisionRoundsToTheNearestStart) {
    const uint64_t swing60 = 60ull * kSix / 50;
    struct Case {
        int division;
        uint64_t swing;
        uint64_t t;
        uint64_t want;
    } cases[] = {
        {0, kSix, kSix / 2 - 1, 0},            // 16th: just before the middle
        {0, kSix, kSix / 2, 0},                // the middle goes to the earlier step
        {0, kSix, kSix / 2 + 1, 1},
        {0, kSix, 15 * kSix + kSix / 2 + 1, 16},  // past the last step of a pattern: the next pass's first
        {0, swing60, kSix / 2 + 1, 0},         // swing 60: step 1 starts at 1.2 sixteenths
        {0, swing60, 6 * kSix / 10 + 1, 1},
        {0, swing60, 16 * kSix / 10 + 1, 2},   // between 1.2 and 2: middle 1.6
        {0, swing60, 16 * kSix / 10 - 1, 1},
        {3, kSix, kSix - 1, 0},                // 8th: two sixteenths a step
        {3, kSix, kSix + 1, 1},
        {1, kSix, 2 * kSix / 3 + 1, 1},        // 12th: 4/3 sixteenths
        {1, kSix, 2 * kSix / 3 - 1, 0},
        {2, kSix, 4 * kSix / 5 + 1, 1},        // 10th: 8/5
        {4, kSix, 8 * kSix / 7 + 1, 1},        // 7th: 16/7
        {6, kSix, 3 * kSix / 2 + 1, 1},        // 8.: 3 sixteenths
        {7, kSix, 2 * kSix + 1, 1},            // 4th
        {7, 75ull * kSix / 50, 2 * kSix + 1, 1},  // swing changes nothing on a 4th
        {11, kSix, 8 * kSix + 1, 1},           // 1st: 16 sixteenths
        {11, kSix, 24 * kSix + 1, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(nearest_step(c.division, c.t, c.swing), c.want) << c.division << " " << c.t;
}

// Started with a carry of tempo - 1, tick k lies on the frame at or after its exact time: where the
// sequencer starts an event due then.
TEST(TickSpacer, AStartCarryOfAlmostAFramePutsTicksOnTheFrameAtOrAfter) {
    for (int32_t tempo : {120000, 128500, 174000, 99999}) {
        TickSpacer s;
        tick_spacer_reset(&s, tempo);
        s.carry = static_cast<uint32_t>(tempo - 1);
        uint64_t frame = 0;
        for (uint64_t k = 1; k <= 100000; ++k) {
            frame += tick_spacer_next(&s, tempo);
            ASSERT_EQ(frame, (k * kTickFramesTempo + static_cast<uint64_t>(tempo) - 1) / static_cast<uint64_t>(tempo)) << k;
        }
    }
}
