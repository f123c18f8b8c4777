// The queued switch: its boundary frame against the pattern render's count for straight, swung,
// odd-division, bounce and random-loop patterns; the new sequence playing as a fresh play would,
// modifier included; the old sequence's echo and reverb running on; kit sounds swapped at the
// boundary; cancelling.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.h"
#include "engine/queued_switch.h"
#include "engine/render_block.h"
#include "engine_rig.h"
#include "render/render_length.h"

namespace {

struct Shape {
    const char* name;
    int tempo, swing;
    int length[kChannels];
    int division[kChannels];
    int loop[kChannels];
};

const Shape kShapes[] = {
    {"straight 16ths", 120000, 50, {16, 16, 16, 16, 16, 16}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
    {"swung, odd length", 133000, 66, {7, 5, 3, 1, 2, 4}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
    {"odd divisions", 97531, 50, {5, 16, 3, 7, 2, 9}, {2, 0, 4, 1, 8, 6}, {0, 0, 0, 0, 0, 0}},
    {"random loops", 140000, 58, {11, 4, 16, 6, 3, 13}, {0, 3, 1, 0, 2, 0}, {2, 2, 2, 2, 2, 2}},
    {"bounce", 87000, 50, {6, 3, 1, 16, 5, 2}, {0, 4, 5, 0, 0, 11}, {1, 1, 1, 0, 1, 0}},
};

Sequence shaped(const Shape& sh, uint8_t state) {
    Sequence s = quiet_sequence(sh.tempo, sh.swing);
    for (int c = 0; c < kChannels; ++c) {
        s.channels[c].length = sh.length[c];
        s.channels[c].division = sh.division[c];
        s.channels[c].loop_type = sh.loop[c];
        fill_steps(&s.channels[c], state);
    }
    return s;
}

// Channel 1 hits on every step of a 16-step straight pattern: its first hit shows where it starts.
Sequence marker(int tempo) {
    Sequence s = quiet_sequence(tempo, 50);
    fill_steps(&s.channels[0], kStepNote);
    return s;
}

// The main bus of every chunk, before the master stage.
struct BusRecorder {
    std::vector<int32_t> samples;
    void attach(Engine* e) {
        e->trace.mixed = [](void* u, const int32_t* main, int n) {
            auto* r = static_cast<BusRecorder*>(u);
            r->samples.insert(r->samples.end(), main, main + 2 * n);
        };
        e->trace.user = this;
        e->trace.record = nullptr;
    }
};

TEST(QueuedSwitch, PatternFramesCountAsThePatternRender) {
    for (const Shape& sh : kShapes) {
        SCOPED_TRACE(sh.name);
        const Sequence s = shaped(sh, kStepNote);
        for (int passes = 1; passes <= 9; ++passes)
            EXPECT_EQ(pattern_frames(s, static_cast<uint64_t>(passes)), nominal_length(s, kRenderPattern, passes, 0))
                << passes;
    }
}

// Queued at several frames of the first pass (and of a later one), the new sequence's first hit
// falls exactly on the pattern end the render counts, and nothing of the old one plays from there.
TEST(QueuedSwitch, TakesOverOnThePatternEndFrame) {
    for (const Shape& sh : kShapes) {
        SCOPED_TRACE(sh.name);
        const Sequence old_seq = shaped(sh, kStepNote);
        const uint32_t one = nominal_length(old_seq, kRenderPattern, 1, 0);
        ASSERT_GT(one, 0u);
        const uint32_t queue_at[] = {1, one / 3, one - 1, one + one / 2};
        for (uint32_t at : queue_at) {
            SCOPED_TRACE(at);
            EngineRig rig;
            ASSERT_TRUE(rig.e);
            engine_set_sequence(rig.e, old_seq);
            rig.run(at);
            Sequence next = marker(111000);
            next.channels[0].steps[0].state = kStepAccent;  // only the new sequence's step 1 is an accent
            queue_sequence(rig.e, next, &rig.store, nullptr);
            const uint32_t expected = at < one ? one : nominal_length(old_seq, kRenderPattern, 2, 0);
            EXPECT_EQ(queued_switch_frame(rig.e), expected);
            rig.run(expected + 20000 - at);
            EXPECT_EQ(rig.e->queue.switches, 1u);
            EXPECT_EQ(rig.e->queue.last_frame, expected);
            const std::vector<uint32_t> accents = rig.frames(0, kTraceAccent);
            ASSERT_FALSE(accents.empty());
            EXPECT_EQ(accents[0], expected);
            for (const TraceEvent& ev : rig.events) {
                if (ev.frame < expected || (ev.kind != kTraceNote && ev.kind != kTraceAccent)) continue;
                // From the boundary on only channel 1 (the new sequence) hits anything.
                EXPECT_EQ(ev.channel, 0) << ev.frame;
            }
        }
    }
}

// From the boundary on, the new sequence's events are those of a fresh play of it, shifted.
TEST(QueuedSwitch, NewSequencePlaysAsAFreshPlay) {
    for (const Shape& sh : kShapes) {
        if (sh.loop[0] == 2) continue;  // random orders go on drawing from the channels' generators
        SCOPED_TRACE(sh.name);
        Sequence next = shaped(sh, kStepNote);
        next.channels[2].delay = 37;
        next.channels[1].steps[3].retrig = 3;
        EngineRig fresh;
        engine_set_sequence(fresh.e, next);
        fresh.run(60000);

        EngineRig rig;
        engine_set_sequence(rig.e, shaped(kShapes[2], kStepAccent));
        rig.run(1000);
        queue_sequence(rig.e, next, &rig.store, nullptr);
        const uint32_t b = queued_switch_frame(rig.e);
        rig.run(b + 60000 - 1000);
        std::vector<std::string> got, want = fresh.lines();
        for (TraceEvent ev : rig.events) {
            if (ev.frame < b) continue;
            ev.frame -= b;
            char buf[64];
            std::snprintf(buf, sizeof buf, "%u %d %d %s %d%s", ev.frame, ev.channel + 1, ev.step + 1,
                          trace_kind_name(ev.kind), ev.number, ev.muted ? " muted" : "");
            got.push_back(buf);
        }
        EXPECT_EQ(got, want);
    }
}

// A modifier on the new sequence starts over with it: with nothing left of the old sequence, the
// main bus after the switch is sample for sample that of a fresh play, though the switch falls
// off the modifier's 128-frame grid.
TEST(QueuedSwitch, ModifierRestartsWithTheNewSequence) {
    Sequence next = marker(123000);
    next.modifier.length = 8;
    for (int j = 0; j < kSteps; ++j) next.modifier.nodes[j] = kNoNode;
    next.modifier.nodes[0] = -10;
    next.modifier.nodes[5] = 10;
    next.routes.destination[0] = 0x10;  // channel 1 volume
    next.routes.amount[0] = 80;
    next.routes.cycle[0] = 3;
    next.channels[0].volume = 50;

    BusRecorder want;
    {
        EngineRig fresh;
        fresh.load_constant(0, 9000, 300000);
        want.attach(fresh.e);
        engine_set_sequence(fresh.e, next);
        fresh.run(40000);
    }
    EngineRig rig;
    rig.load_constant(0, 9000, 300000);
    Sequence old_seq = quiet_sequence(100000, 61);
    old_seq.channels[4].length = 3;  // a pattern end off the 128-frame grid
    engine_set_sequence(rig.e, old_seq);
    rig.run(500);
    queue_sequence(rig.e, next, &rig.store, nullptr);
    const uint32_t b = queued_switch_frame(rig.e);
    ASSERT_NE(b % kChunkFrames, 0u);
    BusRecorder got;
    rig.run(b - 500);
    got.attach(rig.e);
    rig.run(40000);
    ASSERT_EQ(rig.e->queue.last_frame, b);
    ASSERT_GE(got.samples.size(), want.samples.size());
    got.samples.resize(want.samples.size());
    size_t first_difference = 0;
    while (first_difference < want.samples.size() && got.samples[first_difference] == want.samples[first_difference])
        ++first_difference;
    EXPECT_EQ(first_difference, want.samples.size());
}

// The old sequence's echo and reverb ring on over the new one: after the switch the main bus is
// exactly the sum of a switch to the same sequence made silent (the tails alone) and a fresh
// play of it (its dry hits alone). The new sequence sends nothing to the effects and keeps the
// old one's effect settings, so neither run depends on the other.
TEST(QueuedSwitch, TailsRunOnUnderTheNewSequence) {
    Sequence old_seq = quiet_sequence(130000, 50);
    old_seq.echo_feedback = 70;
    old_seq.echo_mix = 60;
    old_seq.reverb_mix = 80;
    old_seq.reverb_decay = 3000;
    old_seq.channels[1].length = 8;
    old_seq.channels[1].steps[0].state = kStepAccent;
    old_seq.channels[1].steps[0].send = 1;
    old_seq.channels[1].steps[4].state = kStepNote;
    old_seq.channels[1].steps[4].send = 2;

    Sequence next = old_seq;
    for (Channel& c : next.channels) fill_steps(&c, kStepEmpty);
    next.channels[0].length = 4;
    next.channels[0].steps[0].state = kStepNote;
    next.channels[0].steps[2].state = kStepAccent;
    Sequence silent = next;
    silent.channels[0].volume = 0;

    auto run = [&](const Sequence* first, const Sequence& second, uint32_t* boundary) {
        BusRecorder r;
        EngineRig rig;
        rig.load_constant(0, 7000, 900);
        rig.load_constant(1, -12000, 700);  // ends long before the pattern does
        if (first) {
            engine_set_sequence(rig.e, *first);
            rig.run(3000);
            queue_sequence(rig.e, second, &rig.store, nullptr);
            *boundary = queued_switch_frame(rig.e);
            rig.run(*boundary - 3000);
        } else {
            engine_set_sequence(rig.e, second);
        }
        r.attach(rig.e);
        rig.run(30000);
        return r.samples;
    };
    uint32_t b1 = 0, b2 = 0;
    const std::vector<int32_t> both = run(&old_seq, next, &b1);
    const std::vector<int32_t> tails = run(&old_seq, silent, &b2);
    const std::vector<int32_t> dry = run(nullptr, next, nullptr);
    ASSERT_EQ(b1, b2);
    ASSERT_EQ(both.size(), dry.size());
    int64_t tail_energy = 0;
    for (size_t i = 0; i < both.size(); ++i) {
        ASSERT_EQ(both[i], tails[i] + dry[i]) << i;
        tail_energy += tails[i] < 0 ? -tails[i] : tails[i];
    }
    EXPECT_GT(tail_energy, 1000000);  // the echo and reverb are really there
}

// With a kit, the sounds are exchanged on the boundary frame: the new sequence's first hit plays
// the new kit's sound, the old kit ends up in the queued store, and a ringing old note is cut.
TEST(QueuedSwitch, KitSoundsSwapOnTheBoundary) {
    EngineRig rig;
    rig.load_constant(0, 5000, 400000);
    SampleStore next_kit{};
    std::vector<int16_t> sound(400000, -9000);
    next_kit.slots[0].pcm = sound.data();
    next_kit.slots[0].frames = 400000;
    next_kit.slots[0].rate = 44100;
    next_kit.slots[0].source_format = kFormatPcm;
    next_kit.slots[0].source_channels = 1;

    Sequence old_seq = quiet_sequence(120000, 50);
    old_seq.channels[0].steps[0].state = kStepNote;  // one long note that would ring past the end
    Sequence next = old_seq;
    next.channels[0].steps[1].state = kStepNote;     // the new kit's first hit on step 2
    next.channels[0].steps[0].state = kStepEmpty;
    engine_set_sequence(rig.e, old_seq);
    BusRecorder bus;
    bus.attach(rig.e);
    rig.run(100);
    queue_sequence(rig.e, next, &rig.store, &next_kit);
    const uint32_t b = queued_switch_frame(rig.e);
    rig.run(b + 12000 - 100);
    EXPECT_EQ(rig.store.slots[0].pcm, sound.data());
    EXPECT_EQ(next_kit.slots[0].pcm, rig.sound[0].data());
    // Before the boundary the old sound plays (positive), a sixteenth after it the new (negative).
    EXPECT_GT(bus.samples[2 * (b - 10)], 0);
    const uint32_t second_step = b + nominal_length(next, kRenderSteps, 1, 0);
    EXPECT_EQ(bus.samples[2 * (second_step - 50)], 0);  // the old note was cut at the switch
    EXPECT_LT(bus.samples[2 * (second_step + 400)], 0);
}

// Mutes and solos of the new sequence hold from the switch frame, inside the block it falls in.
TEST(QueuedSwitch, NewMutesHoldFromTheSwitchFrame) {
    EngineRig rig;
    Sequence old_seq = quiet_sequence(120000, 50);
    fill_steps(&old_seq.channels[1], kStepNote);
    fill_steps(&old_seq.channels[2], kStepNote);
    Sequence next = old_seq;
    next.channels[1].mute = 1;
    next.channels[2].solo = 1;
    engine_set_sequence(rig.e, old_seq);
    rig.run(1000);
    queue_sequence(rig.e, next, &rig.store, nullptr);
    const uint32_t b = queued_switch_frame(rig.e);
    rig.run(b + 30000);  // one block across the switch
    int before = 0, after = 0;
    for (const TraceEvent& ev : rig.events) {
        if (ev.kind != kTraceNote) continue;
        if (ev.frame < b) {
            EXPECT_EQ(ev.muted, 0) << ev.frame;
            ++before;
        } else {
            EXPECT_EQ(ev.muted, ev.channel == 1 ? 1 : 0) << ev.channel << " " << ev.frame;
            ++after;
        }
    }
    EXPECT_GT(before, 10);
    EXPECT_GT(after, 5);
}

TEST(QueuedSwitch, CancelledOrResetQueueNeverSwitches) {
    EngineRig rig;
    const Sequence old_seq = marker(120000);
    engine_set_sequence(rig.e, old_seq);
    rig.run(1000);
    queue_sequence(rig.e, quiet_sequence(90000, 50), &rig.store, nullptr);
    cancel_queued(rig.e);
    EXPECT_EQ(queued_switch_frame(rig.e), 0u);
    rig.run(100000);
    EXPECT_EQ(rig.e->queue.switches, 0u);
    EXPECT_EQ(rig.e->live.tempo, 120000);

    queue_sequence(rig.e, quiet_sequence(90000, 50), &rig.store, nullptr);
    engine_reset(rig.e);
    rig.run(100000);
    EXPECT_EQ(rig.e->queue.switches, 0u);
    EXPECT_EQ(rig.e->live.tempo, 120000);
}

// Started from a later step, the pattern still ends where the started-from-the-top one would.
TEST(QueuedSwitch, PlayFromAStepKeepsThePatternGrid) {
    EngineRig rig;
    const Sequence old_seq = marker(120000);
    engine_set_sequence(rig.e, old_seq);
    play_from(rig.e, &rig.store, 0, 8);
    rig.run(100);
    queue_sequence(rig.e, quiet_sequence(90000, 50), &rig.store, nullptr);
    const uint32_t one = nominal_length(old_seq, kRenderPattern, 1, 0);
    const uint32_t half = nominal_length(old_seq, kRenderSteps, 8, 0);
    const uint32_t b = queued_switch_frame(rig.e);
    EXPECT_LE(b > one - half ? b - (one - half) : (one - half) - b, 1u);
    rig.run(one);
    EXPECT_EQ(rig.e->queue.last_frame, b);
}

// The pattern end the switch goes by is never later than the engine's own start of the next
// pass, so nothing of the old sequence's next pass is heard before the switch. (The engine's
// clock, its step rounded down, runs late by a few parts in a million: at 5 BPM its next pass
// starts some 45 frames after the count, and the old pattern's last step is that much shorter.)
TEST(QueuedSwitch, OldNextPassNeverStartsBeforeTheBoundary) {
    for (int tempo = 5000; tempo <= 999000; tempo += 31337) {
        for (int division : {0, 1, 2, 4, 6, 9}) {
            SCOPED_TRACE(tempo);
            SCOPED_TRACE(division);
            EngineRig rig;
            Sequence s = quiet_sequence(tempo, 50 + tempo % 25);
            for (Channel& c : s.channels) {
                c.length = 1 + (tempo / 7) % 16;
                c.division = division;
            }
            fill_steps(&s.channels[0], kStepNote);
            engine_set_sequence(rig.e, s);
            const uint32_t one = nominal_length(s, kRenderPattern, 1, 0);
            if (one > 3000000) continue;
            rig.run(one + one / 10000 + 10);
            uint32_t next_pass = 0;
            for (const TraceEvent& ev : rig.events)
                if (ev.channel == 0 && ev.frame > 0 && ev.step == 0 && ev.kind == kTraceNote) {
                    next_pass = ev.frame;
                    break;
                }
            EXPECT_GE(next_pass, one);
            EXPECT_LE(next_pass, one + one / 10000 + 2);
        }
    }
}

}  // namespace
