// The sequencer clock: step, hit and cut frames, loop orders, ties, resync and preview.
#include <gtest/gtest.h>

#include "engine_rig.h"
#include "model/midi_time.h"

namespace {

using Lines = std::vector<std::string>;
using Frames = std::vector<uint32_t>;

// One sixteenth is 2^32 position units and lasts 5512.5 frames at 120 bpm, so the exact increment
// is 779132.39; the expected value has the fraction dropped. Swing is kept as the length of an
// even sixteenth: 75 / 50 of 2^32 is 6442450944.
TEST(ClockTimes, ApplyDerivesIncrementAndSwing) {
    EngineRig rig;
    ASSERT_NE(rig.e, nullptr);
    Sequence s = quiet_sequence(120000, 75);
    engine_set_sequence(rig.e, s);
    engine_apply(rig.e, &rig.store);
    EXPECT_EQ(rig.e->increment, 779132u);
    EXPECT_EQ(rig.e->swing_offset, 6442450944u);  // 1.5 sixteenths
    EXPECT_EQ(rig.e->accent_level, 65536);         // boost 200
}

TEST(ClockTimes, StepTimesAndFindStep) {
    const uint64_t S = kSixteenth;
    struct Case {
        int division;
        uint64_t swing_offset;
        uint64_t n;
        uint64_t start, end;
    };
    // Here n counts steps of the case's own division from position 0. A swung pair still fills two
    // whole sixteenths (1.5 + 0.5), so even steps start where they would without swing.
    static const Case kCases[] = {
        {0, S, 3, 3 * S, 4 * S},                   // straight sixteenths
        {0, 3 * S / 2, 2, 2 * S, 2 * S + 3 * S / 2},  // swing 75, even: 1.5 long
        {0, 3 * S / 2, 3, 2 * S + 3 * S / 2, 4 * S},  // odd: 0.5 long
        {3, 3 * S / 2, 1, 2 * S, 4 * S},           // "8th" ignores swing
        {1, S, 2, 2 * 16 * S / 12, 3 * 16 * S / 12},  // "12th": 4/3 sixteenth, truncated
        {6, S, 1, 3 * S, 6 * S},                   // "8."
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "division " << c.division << " n " << c.n);
        StepTimes t = step_time(c.division, c.n, c.swing_offset);
        EXPECT_EQ(t.start, c.start);
        EXPECT_EQ(t.end, c.end);
        // A step owns its start but not its end: find_step must give n for the first unit, the
        // middle and end - 1, while end itself belongs to step n + 1.
        for (uint64_t probe : {c.start, c.end - 1, (c.start + c.end) / 2}) {
            FoundStep f = find_step(c.division, probe, c.swing_offset);
            EXPECT_EQ(f.n, c.n);
            EXPECT_EQ(f.times.start, c.start);
        }
    }
}

TEST(ClockTimes, LoopRules) {
    struct Case {
        int loop_type, length;
        std::vector<int> order;
    };
    // Type 1 turns round without repeating the end steps, so its cycle is 2 * length - 2 long: 6
    // for length 4. For length 1 that formula gives 0, a case of its own that must stay on step 0.
    static const Case kCases[] = {
        {0, 3, {0, 1, 2, 0, 1, 2, 0}},
        {1, 4, {0, 1, 2, 3, 2, 1, 0, 1, 2}},
        {1, 1, {0, 0, 0, 0}},
        {1, 2, {0, 1, 0, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.loop_type << " length " << c.length);
        // Types 0 and 1 depend on n alone, so they are called without a seed.
        for (size_t n = 0; n < c.order.size(); ++n)
            EXPECT_EQ(loop_step(c.loop_type, c.length, static_cast<int64_t>(n), nullptr), c.order[n]) << n;
    }
    // Two equal seeds advance side by side: type 2 must draw exactly one number per call, or the
    // sequences drift apart and the comparison fails.
    uint32_t seed = 12345, copy = 12345;
    for (int n = 0; n < 32; ++n) {
        int s = loop_step(2, 5, n, &seed);
        EXPECT_EQ(s, static_cast<int>(random_below(&copy, 5)));
    }
}

// Frames of channel 0's first hits for one channel set-up at 120 bpm.
struct FrameCase {
    const char* name;
    int swing;
    int division;
    int retrig;
    int delay;
    Frames frames;  // channel 0's note hits, in order
};

TEST(ClockFrames, HitsLandOnTheFirstFrameAtOrAfterTheirTime) {
    // A hit due at 5512.5 lands on 5513. Whole-frame times come one frame late because the
    // increment is rounded down: 11025 * 779132 is 8589930300, just under 2^33, so the third
    // sixteenth starts on 11026. With retrig 4 at 16th and swing 60, the even step lasts 6615
    // frames and spaces its hits by 1653.75, the odd one lasts 4410 and spaces them by 1102.5.
    static const FrameCase kCases[] = {
        {"straight sixteenths", 50, 0, 1, 0, {0, 5513, 11026, 16538, 22051, 27563, 33076, 38588}},
        {"swing 75", 75, 0, 1, 0, {0, 8269, 11026, 19294, 22051, 30319}},
        {"swing 75 at 8th", 75, 3, 1, 0, {0, 11026, 22051, 33076}},
        {"delay 50 at 8th", 50, 3, 1, 50, {5513, 16538, 27563}},
        {"retrig 4 at 4th, swing 60", 60, 7, 4, 0, {0, 6616, 11026, 17641, 22051, 28666, 33076, 39691}},
        {"retrig 4 at 16th, swing 60", 60, 0, 4, 0, {0, 1654, 3308, 4962, 6616, 7718, 8821, 9923}},
    };
    for (const FrameCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        Sequence s = quiet_sequence(120000, c.swing);
        s.channels[0].division = c.division;
        s.channels[0].delay = c.delay;
        fill_steps(&s.channels[0], kStepNote, c.retrig);
        engine_set_sequence(rig.e, s);
        // Frames count from 0, so the last expected hit is rendered only with one frame more; an
        // extra hit before it would make the lists differ.
        rig.run(c.frames.back() + 1);
        EXPECT_EQ(rig.frames(0, kTraceNote), c.frames);
    }
}

TEST(ClockFrames, DelayedChannelStartsOneSixteenthLate) {
    EngineRig rig;
    Sequence s = quiet_sequence(120000, 50);
    for (int c = 0; c < 2; ++c) {
        s.channels[c].division = 3;  // "8th"
        fill_steps(&s.channels[c], kStepNote);
    }
    // Delay 50 shifts by half of the channel's own step. Half an 8th is 5512.5 frames, so the
    // first hit is on 5513 and the second, on 16538, lies past the 12000 frames run.
    s.channels[1].delay = 50;
    engine_set_sequence(rig.e, s);
    rig.run(12000);
    EXPECT_EQ(rig.frames(0, kTraceNote), (Frames{0, 11026}));
    EXPECT_EQ(rig.frames(1, kTraceNote), (Frames{5513}));
}

TEST(ClockFrames, HalfNoteCutsFallInTheMiddleOfEachHit) {
    EngineRig rig;
    Sequence s = quiet_sequence(120000, 50);
    s.channels[0].steps[0].state = kStepNote;
    s.channels[0].steps[0].retrig = 3;
    s.channels[0].steps[0].half_cut = 1;
    s.channels[0].steps[1].state = kStepNote;
    engine_set_sequence(rig.e, s);
    rig.run(6000);
    // A trace line reads frame, channel, step, kind and number, with channel and step counted from
    // 1, unlike the arguments of lines() and the result of steps(). Three hits split the 5512.5
    // frames into 1837.5 each, and each cut comes 918.75 frames after its hit, rounded up to a
    // whole frame.
    EXPECT_EQ(rig.lines(0), (Lines{"0 1 1 note 1", "919 1 1 halfcut 1", "1838 1 1 note 2", "2757 1 1 halfcut 2",
                                   "3676 1 1 note 3", "4594 1 1 halfcut 3", "5513 1 2 note 1"}));
}

TEST(ClockFrames, StepStatesAndMutedChannelsAreTraced) {
    EngineRig rig;
    Sequence s = quiet_sequence(120000, 50);
    s.channels[0].steps[0].state = kStepAccent;
    s.channels[0].steps[1].state = kStepCut;
    s.channels[0].length = 3;
    s.channels[1].mute = 1;
    s.channels[1].length = 1;
    s.channels[1].steps[0].state = kStepNote;
    engine_set_sequence(rig.e, s);
    // The third sixteenth starts on frame 11026, which is rendered only if the run has 11027
    // frames.
    rig.run(11027);
    EXPECT_EQ(rig.lines(), (Lines{"0 1 1 accent 1", "0 2 1 note 1 muted", "0 3 1 empty 1", "0 4 1 empty 1",
                                  "0 5 1 empty 1", "0 6 1 empty 1", "5513 1 2 cut 1", "5513 2 1 note 1 muted",
                                  "5513 3 2 empty 1", "5513 4 2 empty 1", "5513 5 2 empty 1", "5513 6 2 empty 1",
                                  "11026 1 3 empty 1", "11026 2 1 note 1 muted", "11026 3 3 empty 1",
                                  "11026 4 3 empty 1", "11026 5 3 empty 1", "11026 6 3 empty 1"}));
    EXPECT_TRUE(rig.e->notes_hit & 2u);  // a muted channel's notes still flash
}

TEST(ClockLoops, BounceAndRandomOrders) {
    EngineRig rig;
    Sequence s = quiet_sequence(120000, 50);
    s.channels[0].length = 4;
    s.channels[0].loop_type = 1;
    s.channels[1].length = 1;
    s.channels[1].loop_type = 1;
    s.channels[2].length = 7;
    s.channels[2].loop_type = 2;
    engine_set_sequence(rig.e, s);
    // Sixteenth 9 is due at 49612.5 and would sound on frame 49613, the first one not rendered, so
    // exactly nine steps are heard.
    rig.run(49613);  // sixteenths 0..8
    EXPECT_EQ(rig.steps(0), (std::vector<int>{0, 1, 2, 3, 2, 1, 0, 1, 2}));
    EXPECT_EQ(rig.steps(1), (std::vector<int>(9, 0)));
    // Each channel has its own seed, spaced by kChannelSeedStep, so channel 2's order can be
    // worked out without regard to what the other channels draw.
    uint32_t seed = kChannelSeedBase + 2 * kChannelSeedStep;
    std::vector<int> expect;
    for (int i = 0; i < 9; ++i) expect.push_back(static_cast<int>(random_below(&seed, 7)));
    EXPECT_EQ(rig.steps(2), expect);
}

TEST(ClockTies, TieRestartsTheTargetChannelsGrid) {
    EngineRig rig;
    Sequence s = quiet_sequence(120000, 50);
    fill_steps(&s.channels[0], kStepNote);
    fill_steps(&s.channels[3], kStepNote);
    ASSERT_TRUE(add_tie(&s, step_index(0, 3), step_index(3, 0)));
    engine_set_sequence(rig.e, s);
    rig.run(33077);
    Lines all = rig.lines();
    Lines at_tie;
    // The frame number takes five characters, so a match at index 5 is the channel column; without
    // that check a step or hit number of 1 or 4 would match as well.
    for (const std::string& l : all)
        if (l.rfind("16538 ", 0) == 0 && (l.find(" 1 ") == 5 || l.find(" 4 ") == 5)) at_tie.push_back(l);
    EXPECT_EQ(at_tie, (Lines{"16538 4 1 tie 1", "16538 1 4 note 1", "16538 4 1 note 1"}));
    // The target's grid now runs from the frame of the tie: one frame later than channel 0's.
    EXPECT_EQ(rig.frames(3, kTraceNote), (Frames{0, 5513, 11026, 16538, 22051, 27564, 33076}));
    EXPECT_EQ(rig.frames(0, kTraceNote), (Frames{0, 5513, 11026, 16538, 22051, 27563, 33076}));
    // The tie is settled before the hits of its frame: channel 3 never plays its step index 3 on
    // frame 16538 but goes straight back to 0, and reaches 3 only three sixteenths later.
    EXPECT_EQ(rig.steps(3), (std::vector<int>{0, 1, 2, 0, 1, 2, 3}));
    EXPECT_EQ(rig.e->ties_fired, 1u);
}

TEST(ClockTies, RingOfSixTiesFiresEachOnce) {
    EngineRig rig;
    Sequence s = quiet_sequence(120000, 50);
    fill_steps(&s.channels[0], kStepNote);
    for (int c = 1; c < kChannels; ++c) {
        // A 1st lasts 16 sixteenths, or 88200 frames, so in a run of 16539 frames these channels
        // stay on their first step unless a tie moves them.
        s.channels[c].division = 11;  // "1st": they only advance by ties here
        fill_steps(&s.channels[c], kStepNote);
    }
    ASSERT_TRUE(add_tie(&s, step_index(0, 3), step_index(1, 5)));
    for (int c = 1; c < 5; ++c) ASSERT_TRUE(add_tie(&s, step_index(c, 5), step_index(c + 1, 5)));
    // The last tie points back at the step that started the chain. Each tie may fire once per
    // frame at most, otherwise the ring would never end; the six bits of ties_fired, 0x3F, record
    // them.
    ASSERT_TRUE(add_tie(&s, step_index(5, 5), step_index(0, 3)));
    engine_set_sequence(rig.e, s);
    rig.run(16539);
    Lines ties;
    for (const std::string& l : rig.lines())
        if (l.find(" tie ") != std::string::npos) ties.push_back(l);
    EXPECT_EQ(ties, (Lines{"16538 2 6 tie 1", "16538 3 6 tie 2", "16538 4 6 tie 3", "16538 5 6 tie 4",
                           "16538 6 6 tie 5", "16538 1 4 tie 6"}));
    EXPECT_EQ(rig.e->ties_fired, 0x3Fu);
    for (int c = 1; c < kChannels; ++c) EXPECT_EQ(rig.e->channels[c].current_step, 5) << c;
    EXPECT_EQ(rig.e->channels[0].current_step, 3);
}

TEST(ClockResync, TimingChangesRefindThePositionInsteadOfRestarting) {
    struct Case {
        const char* name;
        int length, division;
        std::vector<int> after;  // steps heard after the change
        Frames frames;
    };
    // At frame 51613 the next sixteenth is number 10, on frame 55126. With length 4 it is step 10
    // % 4 = 2; as 8ths it is step 10 / 2 = 5.
    static const Case kCases[] = {
        {"length 16 -> 4", 4, 0, {2, 3, 0}, {55126, 60638, 66151}},
        {"16th -> 8th", 16, 3, {5, 6}, {55126, 66151}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        Sequence s = quiet_sequence(120000, 50);
        fill_steps(&s.channels[0], kStepNote);
        engine_set_sequence(rig.e, s);
        rig.run(51613);  // inside step 9
        rig.events.clear();
        s.channels[0].length = c.length;
        s.channels[0].division = c.division;
        engine_set_sequence(rig.e, s);
        EXPECT_EQ(rig.e->channels[0].resync, 1);
        // Only the rest up to frame 66151 is run: traced frames go on counting from the start of
        // play, not from the change.
        rig.run(66152 - 51613);
        EXPECT_EQ(rig.steps(0), c.after);
        EXPECT_EQ(rig.frames(0, kTraceNote), c.frames);
    }
}

TEST(ClockPlayFrom, StartsTheChosenStepOnTheFirstFrame) {
    EngineRig rig;
    Sequence s = quiet_sequence(120000, 50);
    fill_steps(&s.channels[0], kStepNote);
    s.channels[1].division = 3;  // "8th": step 5 of channel 0 is inside its step 2
    s.channels[1].steps[2].state = kStepNote;
    s.channels[1].steps[2].retrig = 2;
    s.channels[1].steps[3].state = kStepNote;
    engine_set_sequence(rig.e, s);
    // Channel 0 at 16ths makes step 5 the position 5 * kSixteenth. Channel 1's step 2 covers
    // sixteenths 4 and 5, so its second hit falls exactly on that position and sounds on frame 0.
    play_from(rig.e, &rig.store, 0, 5);
    EXPECT_EQ(rig.e->position, 5 * kSixteenth);
    rig.run(11026);
    // Channel 1's hit 1 began before the jump and is skipped; hit 2 plays at its time.
    EXPECT_EQ(rig.lines(0), (Lines{"0 1 6 note 1", "5513 1 7 note 1"}));
    EXPECT_EQ(rig.lines(1), (Lines{"0 2 3 note 2", "5513 2 4 note 1"}));
}

TEST(ClockPreview, OnlyThePreviewChannelPlaysOneStep) {
    EngineRig rig;
    Sequence s = quiet_sequence(120000, 50);
    for (Channel& c : s.channels) fill_steps(&c, kStepNote);
    s.channels[2].steps[5].retrig = 2;
    // The preview is requested before the sequence is handed over. Its step ends after 5512.5
    // frames, and then no event may remain, though the run covers more than five sixteenths.
    start_preview(rig.e, 2, 5);
    engine_set_sequence(rig.e, s);
    rig.run(30000);
    EXPECT_EQ(rig.lines(), (Lines{"0 3 6 note 1", "2757 3 6 note 2"}));
    EXPECT_EQ(rig.e->next_event, kNoEvent);
    EXPECT_EQ(rig.e->channels[0].current_step, -1);
}

TEST(ClockChunks, ChunksStopAtEventsAndAt128Frames) {
    // At 551.25 bpm a sixteenth is 1200 frames; retrig 2 puts events on frames 601, 1201, 1801...
    EngineRig rig;
    Sequence s = quiet_sequence(551250, 50);
    fill_steps(&s.channels[0], kStepNote, 2);
    engine_set_sequence(rig.e, s);
    rig.run(501);
    rig.events.clear();
    rig.record_chunks();
    rig.run(1024);
    std::vector<int> lengths;
    for (auto& c : rig.chunks) lengths.push_back(c.second);
    // From frame 501 it is 100 frames to the event on 601. The 600 frames to 1201 split into four
    // chunks of 128 and one of 88, and the remaining 324 into 128, 128 and 68.
    EXPECT_EQ(lengths, (std::vector<int>{100, 128, 128, 128, 128, 88, 128, 128, 68}));
    EXPECT_EQ(rig.frames(0, kTraceNote), (Frames{601, 1201}));
    EXPECT_EQ(rig.e->frames_played, 1525u);
}

TEST(ClockLimits, FrameLimitStopsNewHitsButKeepsTheClock) {
    EngineRig rig;
    rig.load_constant(0, 1000, 100000);
    Sequence s = quiet_sequence(120000, 50);
    fill_steps(&s.channels[0], kStepNote);
    engine_set_sequence(rig.e, s);
    rig.e->frame_limit = 5513;
    rig.run(12000);
    EXPECT_EQ(rig.frames(0, kTraceNote), (Frames{0, 5513, 11026}));
    EXPECT_EQ(rig.e->channels[0].current_step, 2);
    // The note of frame 0 still plays: the later hits did not restart it.
    EXPECT_EQ(rig.e->channels[0].voice.playing, 1);
    // The upper 32 bits of pos are whole source frames, read here at one per output frame. A
    // restart on 11026 would have left 974 instead of 12000, and the sound is 100000 frames long
    // so it cannot end early.
    EXPECT_EQ(rig.e->channels[0].voice.pos >> 32, 12000u);
}

TEST(ClockReset, ResetKeepsSeedsAndStartsAtZero) {
    EngineRig rig;
    Sequence s = quiet_sequence(120000, 50);
    s.channels[0].loop_type = 2;
    engine_set_sequence(rig.e, s);
    rig.run(30000);
    uint32_t seed = rig.e->channels[0].seed;
    // The random loop must have drawn at least once, or finding the same seed after the reset
    // would prove nothing.
    EXPECT_NE(seed, kChannelSeedBase);
    engine_reset(rig.e);
    EXPECT_EQ(rig.e->channels[0].seed, seed);
    EXPECT_EQ(rig.e->channels[0].current_step, -1);
    EXPECT_EQ(rig.e->channels[0].hit_index, 1);
    EXPECT_EQ(rig.e->position, 0u);
    EXPECT_EQ(rig.e->apply_pending, 1);
}

TEST(EngineCreate, FailsWholeWhenTheArenaIsTooSmall) {
    Arena small{};
    ASSERT_TRUE(arena_reserve(&small, 1u << 19));
    EXPECT_EQ(engine_create(&small), nullptr);
    // A failed create hands back what it had taken, so the arena is as empty as before the call.
    EXPECT_EQ(small.used, 0u);
    arena_release(&small);
}

}  // namespace

// Recording quantises against the model's step starts: they are the clock's.
TEST(Clock, ModelStepStartsAreTheClocks) {
    // The swings are 50, 60 and 75, written as the length of an even sixteenth. Equality is exact,
    // since one unit of difference at a step boundary could assign a recorded note to another
    // step.
    for (int d = 0; d < kDivisionCount; ++d)
        for (uint64_t swing : {kSixteenth, 60 * kSixteenth / 50, 75 * kSixteenth / 50})
            for (uint64_t n = 0; n < 40; ++n) ASSERT_EQ(division_step_start(d, n, swing), step_time(d, n, swing).start) << d << " " << n;
}
