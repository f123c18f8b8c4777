// The modifier wave: compiled heights, route activity and timing, values with the jump
// crossfade, destinations on the applied sequence with their derived values, shared
// destinations, negative amounts and deactivation.
#include <gtest/gtest.h>

#include <vector>

#include "engine/modifier.h"
#include "fx_rig.h"
#include "model/numeric.h"

namespace {

// Heights run from -10 to 10 in these tests. A held node keeps its height up to the next node
// instead of sloping toward it.
struct Node {
    int position, height;
    bool hold;
};

Modifier make_modifier(int length, int loop_type, std::initializer_list<Node> nodes) {
    Modifier m{};
    m.length = length;
    m.loop_type = loop_type;
    // Height 0 is a real node, so an empty position needs its own marker and the zeroed struct is
    // not enough. The fill covers all steps, not just the length, because nodes past the length
    // are allowed.
    for (int j = 0; j < kSteps; ++j) m.nodes[j] = kNoNode;
    for (const Node& n : nodes) {
        m.nodes[n.position] = static_cast<int8_t>(n.height);
        m.hold[n.position] = n.hold ? 1 : 0;
    }
    return m;
}

TEST(ModifierCompile, HeightsAndHeldPositions) {
    struct Case {
        const char* name;
        Modifier m;
        std::vector<int32_t> heights;  // the first `length` positions
        std::vector<uint8_t> held;
    };
    // Height 10 is 2^24, so 5 is 2^23. From 5 to -5 over eight positions the wave falls by 2^21 a
    // position.
    const int32_t k5 = 8388608, k2 = 2097152;  // a node at 5; a quarter of that
    // Flat and held stretches keep the fine unit, so 3 gives 5033164.8, rounded up to 5033165. On
    // slopes the values are multiples of 256, rounded up as well: a height of 1 is 6553.6 units of
    // 256, which becomes 6554 * 256 = 1677824. Rounding up takes negative values toward zero.
    const Case kCases[] = {
        {"no nodes", make_modifier(4, 0, {}), {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"one node fills the wave, rounded up", make_modifier(4, 0, {{2, 3, false}}),
         {5033165, 5033165, 5033165, 5033165}, {0, 0, 0, 0}},
        {"a negative node rounds toward zero", make_modifier(4, 0, {{0, -3, false}}),
         {-5033164, -5033164, -5033164, -5033164}, {0, 0, 0, 0}},
        {"5 and -5 forward: down, then up again across the wrap",
         make_modifier(16, 0, {{0, 5, false}, {8, -5, false}}),
         {k5, 3 * k2, 2 * k2, k2, 0, -k2, -2 * k2, -3 * k2, -k5, -3 * k2, -2 * k2, -k2, 0, k2, 2 * k2, 3 * k2},
         std::vector<uint8_t>(16, 0)},
        {"bounce does not wrap; thirds round up", make_modifier(4, 1, {{0, 1, false}, {3, 0, false}}),
         {1677824, 1118720, 559360, 0}, {0, 0, 0, 0}},
        {"negative thirds round toward zero", make_modifier(4, 1, {{0, -1, false}, {3, 0, false}}),
         {-1677568, -1118464, -559104, 0}, {0, 0, 0, 0}},
        {"a held node steps to the next", make_modifier(8, 0, {{0, 4, true}, {4, -4, false}}),
         {6710887, 6710887, 6710887, 6710887, -6710784, -3355392, 0, 3355648}, {1, 1, 1, 1, 0, 0, 0, 0}},
        {"a held last node holds across the wrap", make_modifier(4, 0, {{1, 2, false}, {3, 6, true}}),
         {10066330, 3355648, 6711040, 10066330}, {1, 0, 0, 1}},
        {"random: a held last node is not held", make_modifier(4, 2, {{2, 5, true}}), {k5, k5, k5, k5},
         {0, 0, 0, 0}},
        {"bounce: a held last node is held", make_modifier(4, 1, {{2, 5, true}}), {k5, k5, k5, k5}, {0, 0, 1, 1}},
        {"nodes past the length do not count", make_modifier(4, 0, {{1, 10, false}, {6, -10, false}}),
         {16777216, 16777216, 16777216, 16777216}, {0, 0, 0, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        rig.e->live.modifier = c.m;
        // The wave is compiled directly, without the set and apply steps, so nothing but the
        // compiler shapes the result.
        compile_modifier(c.m, rig.e);
        for (int j = 0; j < c.m.length; ++j) {
            EXPECT_EQ(rig.e->wave_values[j], c.heights[static_cast<size_t>(j)]) << "position " << j;
            EXPECT_EQ(rig.e->wave_held[j], c.held[static_cast<size_t>(j)]) << "position " << j;
        }
    }
}

// A node counts only inside the length, so position 6 does not help a wave of 4. The amount may
// have either sign, and only zero switches the route off.
TEST(ModifierCompile, RouteNeedsDestinationAmountAndANode) {
    struct Case {
        const char* name;
        int destination, amount, node_at, length;
        bool active;
    };
    static const Case kCases[] = {
        {"all there", 0x10, 50, 3, 16, true},       {"no destination", 0, 50, 3, 16, false},
        {"amount 0", 0x10, 0, 3, 16, false},        {"no node", 0x10, 50, -1, 16, false},
        {"node past the length", 0x10, 50, 6, 4, false}, {"negative amount", 0xB0, -1, 0, 1, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Sequence s = quiet_sequence(120000, 50);
        s.modifier.length = c.length;
        if (c.node_at >= 0) s.modifier.nodes[c.node_at] = 4;
        s.routes.destination[1] = c.destination;
        s.routes.amount[1] = c.amount;
        EXPECT_EQ(route_is_active(s, 1), c.active);
        // Both routes share the one wave, yet route 0 stays inactive because it has no destination
        // of its own.
        EXPECT_FALSE(route_is_active(s, 0));
    }
}

// A sequence whose route 0 moves `destination` by `amount` over the given wave.
Sequence routed(int destination, int amount, const Modifier& m, int cycle = 4) {
    Sequence s = quiet_sequence(120000, 50);
    s.modifier = m;
    s.routes.destination[0] = destination;
    s.routes.amount[0] = amount;
    s.routes.cycle[0] = cycle;
    return s;
}

int32_t value_at(EngineRig& rig, uint64_t position, int r = 0) {
    // The position is placed by hand, so a test can look at any point of the wave without
    // rendering up to it. The call fills the values of both routes and also updates route_node,
    // which some callers read afterwards while ignoring the result.
    rig.e->position = position;
    int32_t v[2];
    modifier_values(rig.e, v);
    return v[r];
}

TEST(ModifierValues, HeldStepIsCrossfadedOverTheFirst128Frames) {
    EngineRig rig;
    engine_set_sequence(rig.e, routed(0x10, 100, make_modifier(16, 0, {{0, 10, true}, {8, -10, true}})));
    engine_apply(rig.e, &rig.store);
    const uint64_t inc = rig.e->increment;
    // The positions below are counted in frames through this increment. Checking it first makes a
    // change of tempo or rate arithmetic show here and not as a set of wrong wave values.
    ASSERT_EQ(inc, 779132u);
    const uint64_t jump = 8 * kSixteenth;
    struct Case {
        uint64_t position;
        int32_t value;
    };
    // The step from 10 to -10 spans 33554432, so over 128 frames the value moves by 262144 a
    // frame. After 32 frames a quarter of the way is done, which leaves about 8388608, and after
    // 127 frames one such move remains.
    const Case kCases[] = {
        {3 * kSixteenth + 12345, 16777216},  // inside a held segment: no ramp
        {jump - 1, 16777216},
        {jump, 16777216},                    // the jump starts from where the wave was
        {jump + 32 * inc, 8388652},
        {jump + 64 * inc, 0},                // halfway
        {jump + 127 * inc, -16515027},
        {jump + 128 * inc, -16777216},       // done
        {12 * kSixteenth, -16777216},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position);
        EXPECT_EQ(value_at(rig, c.position), c.value);
    }
}

TEST(ModifierValues, LinearSegmentsInterpolateAndSmallStepsAreNotFaded) {
    EngineRig rig;
    // The wave climbs from 0 to 2^24 over eight positions, 2^21 for each.
    engine_set_sequence(rig.e, routed(0x10, 100, make_modifier(16, 0, {{0, 0, false}, {8, 10, false}})));
    engine_apply(rig.e, &rig.store);
    // Position 4 holds 2^23, position 5 2^23 + 2^21; halfway between is 2^23 + 2^20.
    EXPECT_EQ(value_at(rig, 4 * kSixteenth + kSixteenth / 2), 9437184);
    // A position starts where the last one ended: no crossfade.
    EXPECT_EQ(value_at(rig, 5 * kSixteenth), 10485760);
}

// Scaled values are rounded upward whatever their sign. Height 3 at 50 % is 2516582.5 and becomes
// 2516583, and at -50 % it becomes -2516582. Height 1 at 1 % is about 16777.2 and becomes 16778,
// while its negative becomes -16777.
TEST(ModifierValues, AmountScalesRoundingAwayFromZeroAndNegativeInverts) {
    struct Case {
        int amount, height;
        int32_t value;
    };
    static const Case kCases[] = {
        {100, 10, 16777216}, {-100, 10, -16777216}, {50, 3, 2516583}, {-50, 3, -2516582}, {1, 1, 16778}, {-1, 1, -16777},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << " height " << c.height);
        EngineRig rig;
        engine_set_sequence(rig.e, routed(0x10, c.amount, make_modifier(16, 0, {{0, c.height, false}})));
        engine_apply(rig.e, &rig.store);
        // The apply step has already worked out the route value, before any playback.
        EXPECT_EQ(rig.e->route_value[0], c.value);
        // A single node makes the wave flat, so position 7 must give the same value as the start.
        EXPECT_EQ(value_at(rig, 7 * kSixteenth), c.value);
    }
}

TEST(ModifierValues, RouteTimingFollowsTheCycleAndSwing) {
    struct Case {
        int cycle, swing;
        uint64_t tenths;  // position in tenths of a sixteenth
        int node;
    };
    // With cycle 3 a position lasts 0.75 sixteenths: 2.9 / 0.75 lies in position 3 and 3.0 / 0.75
    // is exactly the start of 4. With cycle 1 it lasts a quarter of a sixteenth, so 17 sixteenths
    // are 68 positions, and 68 modulo 16 is 4. Swing 75 puts position 1 at 1.5 sixteenths, between
    // the probes at 1.4 and 1.6.
    static const Case kCases[] = {
        {4, 50, 14, 1},  {4, 75, 14, 0},  {4, 75, 16, 1},   // swing moves the odd positions
        {8, 50, 50, 2},  {8, 75, 50, 2},                    // two sixteenths a position: no swing
        {3, 50, 29, 3},  {3, 50, 30, 4},                    // three quarters of a sixteenth
        {1, 50, 170, 4}, {64, 50, 170, 1},                  // a wave of 16 takes `cycle` quarter notes
        {4, 50, 165, 0},                                    // past the length it starts over
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "cycle " << c.cycle << " swing " << c.swing << " at " << c.tenths);
        EngineRig rig;
        Sequence s = routed(0x10, 100, make_modifier(16, 0, {{0, 5, false}}), c.cycle);
        s.swing = c.swing;
        engine_set_sequence(rig.e, s);
        engine_apply(rig.e, &rig.store);
        // Multiplying before dividing keeps whole sixteenths exact. Dividing first could truncate
        // and put the probe at 3.0 just short of the boundary it is meant to hit.
        value_at(rig, c.tenths * kSixteenth / 10);
        EXPECT_EQ(rig.e->route_node[0], c.node);
        // The second route has no destination, and -1 marks a route that is not running.
        EXPECT_EQ(rig.e->route_node[1], -1);
    }
}

TEST(ModifierValues, ChangedCycleFindsThePlaceAgain) {
    EngineRig rig;
    Sequence s = routed(0x10, 100, make_modifier(16, 0, {{0, 5, false}}), 4);
    engine_set_sequence(rig.e, s);
    engine_apply(rig.e, &rig.store);
    value_at(rig, 5 * kSixteenth);
    EXPECT_EQ(rig.e->route_node[0], 5);
    s.routes.cycle[0] = 8;
    engine_set_sequence(rig.e, s);
    // No apply step comes between. The node is found from the song position, so five sixteenths at
    // two sixteenths a position give node 2; carrying on from the old node 5 would be wrong.
    value_at(rig, 5 * kSixteenth + 1);
    EXPECT_EQ(rig.e->route_node[0], 2);
}

TEST(ModifierValues, RandomOrderFollowsTheRouteSeed) {
    // Each call builds its own engine, so no state passes from one sequence of nodes to the next
    // and only the seed can make a difference.
    auto nodes = [](uint32_t seed) {
        EngineRig rig;
        engine_set_sequence(rig.e, routed(0x10, 100, make_modifier(16, 2, {{0, 5, false}, {9, -5, false}})));
        // The seed is set before the apply step and before the first value is read, so the whole
        // order comes from it.
        seed_engine(rig.e, seed);
        engine_apply(rig.e, &rig.store);
        std::vector<int> out;
        // Forty sixteenths cover two and a half passes of the wave, so the comparison includes the
        // order chosen after each wrap.
        for (uint64_t t = 0; t < 40; ++t) {
            value_at(rig, t * kSixteenth);
            out.push_back(rig.e->route_node[0]);
        }
        return out;
    };
    EXPECT_EQ(nodes(7), nodes(7));
    EXPECT_NE(nodes(7), nodes(8));
}

// ---- destinations ----

TEST(ModifierDestinations, MovesTheAppliedFieldFromItsEditedPosition) {
    struct Case {
        const char* name;
        // For channel destinations the upper hex digit is the channel number counted from 1 and
        // the lower digit picks the field. So 0x21 is the pan of channels[1] and 0x67 the fine
        // tuning of channels[5].
        int destination, amount, height;
        void (*edit)(Sequence*);
        int32_t (*field)(const Sequence&);
        int32_t expected;
    };
    // The shift is amount times height / 10 times the full range, added to the edited value and
    // clamped. Volume 20 with 50 % of height 5 moves by 0.5 * 0.5 * 100 = 25 to 45. Echo feedback
    // spans 150, so 20 % adds 30 to 35. The cut filters move along their slider and not in hertz,
    // so half the travel ends at 566.
    static const Case kCases[] = {
        {"full range clamps at the top", 0x10, 100, 10, [](Sequence* s) { s->channels[0].volume = 80; },
         [](const Sequence& s) { return s.channels[0].volume; }, 100},
        {"amount -100 inverts and clamps at the bottom", 0x10, -100, 10,
         [](Sequence* s) { s->channels[0].volume = 80; }, [](const Sequence& s) { return s.channels[0].volume; }, 0},
        {"half a node at half amount: a quarter of the range", 0x10, 50, 5,
         [](Sequence* s) { s->channels[0].volume = 20; }, [](const Sequence& s) { return s.channels[0].volume; }, 45},
        {"negative amount moves down", 0x10, -50, 5, [](Sequence* s) { s->channels[0].volume = 40; },
         [](const Sequence& s) { return s.channels[0].volume; }, 15},
        {"pan of channel 2 over half its slider", 0x21, 50, 10, [](Sequence*) {},
         [](const Sequence& s) { return s.channels[1].pan; }, 100},
        {"tune of channel 1", 0x12, 25, 10, [](Sequence*) {}, [](const Sequence& s) { return s.channels[0].tune; }, 12},
        {"fine of channel 6", 0x67, -50, 10, [](Sequence*) {}, [](const Sequence& s) { return s.channels[5].fine; },
         -100},
        {"downsample of channel 4", 0x46, 40, 10, [](Sequence*) {},
         [](const Sequence& s) { return s.channels[3].downsample; }, 6},
        {"echo feedback", 0x80, 20, 10, [](Sequence* s) { s->echo_feedback = 35; },
         [](const Sequence& s) { return s.echo_feedback; }, 65},
        {"echo high cut on its frequency slider", 0x82, -50, 10, [](Sequence*) {},
         [](const Sequence& s) { return s.echo_high_cut; }, 566},
        {"echo low cut", 0x83, 50, 10, [](Sequence*) {}, [](const Sequence& s) { return s.echo_low_cut; }, 566},
        {"sweep range", 0xA4, 10, 10, [](Sequence* s) { s->sweep_range = 1680; },
         [](const Sequence& s) { return s.sweep_range; }, 2470},
        {"reverb decay is left alone without the aura", 0xB1, 100, 10, [](Sequence*) {},
         [](const Sequence& s) { return s.reverb_decay; }, 1000},
        {"reverb decay shapes the aura", 0xB1, 10, 10, [](Sequence* s) { s->aura = 1; },
         [](const Sequence& s) { return s.reverb_decay; }, 1990},
        {"reverb tone without the aura", 0xB2, 100, 10, [](Sequence*) {},
         [](const Sequence& s) { return s.reverb_tone; }, 50},
        {"reverb mix", 0xB0, -30, 10, [](Sequence*) {}, [](const Sequence& s) { return s.reverb_mix; }, 5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        Sequence s = routed(c.destination, c.amount, make_modifier(16, 0, {{0, c.height, false}}));
        // The edit follows the routing and comes before the sequence is handed over, so the engine
        // sees the edited value as the starting point of the movement.
        c.edit(&s);
        engine_set_sequence(rig.e, s);
        engine_apply(rig.e, &rig.store);
        EXPECT_EQ(c.field(rig.e->applied), c.expected);
        EXPECT_EQ(rig.e->live.channels[0].volume, s.channels[0].volume);  // the edited copy stays
        // The modulation writes to the applied copy alone. If it changed the live copy, the next
        // update would start from an already moved value and the field would drift away from what
        // was edited.
        EXPECT_EQ(c.field(rig.e->live), c.field(s));
    }
}

TEST(ModifierDestinations, DerivedValuesFollowTheMovedField) {
    // Volume: the gain targets.
    {
        EngineRig rig;
        Sequence s = routed(0x10, 50, make_modifier(16, 0, {{0, 10, false}}));
        s.channels[0].volume = 20;
        engine_set_sequence(rig.e, s);
        engine_apply(rig.e, &rig.store);
        // The volume goes from 20 to 70, and the gain is 0.7 * 0.6 * 65536 = 27525.
        EXPECT_EQ(rig.e->channels[0].volume_term, 70 * 65536);
        EXPECT_EQ(rig.e->channels[0].gain, 27525);
        // After the first apply the smoothed gain already equals the target, so the sound does not
        // start with a ramp up from the unmodulated volume.
        EXPECT_EQ(rig.e->channels[0].smooth_gain, 27525);
    }
    // Tune and fine: the playback rate of the channel's sound.
    {
        EngineRig rig;
        rig.load_constant(0, 1000, 100);
        engine_set_sequence(rig.e, routed(0x12, 25, make_modifier(16, 0, {{0, 10, false}})));
        engine_apply(rig.e, &rig.store);
        // A quarter of the tune range is 12 semitones, which doubles the rate. The increment has
        // 32 fraction bits, so 2 << 32 means two source frames per output frame.
        EXPECT_EQ(rig.e->channels[0].voice.base_inc[0], 2ull << 32);  // an octave up
    }
    // Delay of a sample channel at "8th": half a step is one sixteenth.
    {
        EngineRig rig;
        Sequence s = routed(0x13, 50, make_modifier(16, 0, {{0, 10, false}}));
        s.channels[0].division = 3;
        engine_set_sequence(rig.e, s);
        engine_apply(rig.e, &rig.store);
        EXPECT_EQ(rig.e->channels[0].origin, kSixteenth);
    }
    // A modulation send raised by the modifier wakes the chorus and keys the channel's sound.
    {
        EngineRig rig;
        Sequence s = routed(0x14, 30, make_modifier(16, 0, {{0, 10, false}}));
        s.channels[0].steps[0].state = kStepNote;
        engine_set_sequence(rig.e, s);
        engine_apply(rig.e, &rig.store);
        // The modulation percentage sits above seven bits of distortion and two of send, hence the
        // factors 128 and 4. The other two parts are zero here.
        EXPECT_EQ(rig.e->channels[0].voice.send_key, 30 * 128 * 4);
        EXPECT_TRUE(rig.e->modulation_active);
    }
    // A distortion send with the distortion passed on wakes the echo.
    {
        EngineRig rig;
        Sequence s = routed(0x15, 30, make_modifier(16, 0, {{0, 10, false}}));
        s.dist_to_echo = 50;
        engine_set_sequence(rig.e, s);
        engine_apply(rig.e, &rig.store);
        // The distortion percentage sits directly above the two send bits, so only the factor 4
        // applies. The send itself is 0: the echo is woken by the distortion's share, not by a
        // step that sends to it.
        EXPECT_EQ(rig.e->channels[0].voice.send_key, 30 * 4);
        EXPECT_TRUE(rig.e->echo_active);
    }
    // Effect settings go through the effects' own setters.
    struct Case {
        const char* name;
        int destination, amount;
        void (*edit)(Sequence*);
        int32_t (*derived)(const Engine&);
        int32_t expected;
    };
    // The expected values are the derived settings, in Q16 for the levels: 65 % is 42598, and a
    // dry gain at echo mix 75 is half of 65536. The two high cuts both land on 566 Hz but have
    // different coefficients, since the echo filter is computed for 32000 Hz and the distortion
    // filter for 44100 Hz. A mix of 20 raised by the full range clamps to 100 %.
    static const Case kCases[] = {
        {"echo feedback 65 %", 0x80, 20, [](Sequence*) {}, [](const Engine& e) { return e.echo.feedback; }, 42598},
        {"echo mix 75: dry gain halves", 0x84, 25, [](Sequence*) {}, [](const Engine& e) { return e.echo.dry_gain; },
         32768},
        {"echo high cut", 0x82, -50, [](Sequence* s) { s->channels[0].steps[0].send = 1; },
         [](const Engine& e) { return e.echo.high_cut_coef; }, one_pole_coef(566, 32000)},
        {"distortion to echo", 0x92, 100, [](Sequence*) {}, [](const Engine& e) { return e.distortion.echo_q16; },
         65536},
        {"distortion high cut", 0x90, -50, [](Sequence*) {},
         [](const Engine& e) { return e.distortion.filter_coef_q16; }, one_pole_coef(566, 44100)},
        {"sweep centre", 0xA3, -50, [](Sequence* s) { s->bandpass = 1; s->sweep_center = 16000; },
         [](const Engine& e) { return e.modulation.bandpass.centre_hz; }, 566},
        {"reverb mix to the aura", 0xB0, 100, [](Sequence* s) { s->aura = 1; s->reverb_mix = 20; },
         [](const Engine& e) { return e.aura.wet_level; }, 65536},
        {"reverb mix to the reverb", 0xB0, -100, [](Sequence* s) { s->channels[0].steps[0].send = 2; },
         [](const Engine& e) { return e.reverb.wet_level; }, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        Sequence s = routed(c.destination, c.amount, make_modifier(16, 0, {{0, 10, false}}));
        s.channels[0].steps[0].state = kStepNote;
        c.edit(&s);
        engine_set_sequence(rig.e, s);
        engine_apply(rig.e, &rig.store);
        EXPECT_EQ(c.derived(*rig.e), c.expected);
    }
}

// Two engines get the same sequence, and only the amount differs, so a longer grain can come from
// the modulated decay alone.
TEST(ModifierDestinations, AuraShapeMovesOnlyWithTheAuraOn) {
    EngineRig plain, aura;
    Sequence s = routed(0xB1, 60, make_modifier(16, 0, {{0, 10, false}}));
    s.aura = 1;
    engine_set_sequence(aura.e, s);
    engine_apply(aura.e, &aura.store);
    // An amount of 0 switches the route off and leaves the decay at its edited value, which makes
    // this engine the reference.
    s.routes.amount[0] = 0;
    engine_set_sequence(plain.e, s);
    engine_apply(plain.e, &plain.store);
    EXPECT_GT(aura.e->aura.grain_length, plain.e->aura.grain_length);
    // The aura must have been shaped from the applied decay and not from the edited one.
    EXPECT_EQ(aura.e->aura.cached_decay, aura.e->applied.reverb_decay);
}

TEST(ModifierDestinations, GainRampLengthFollowsTheSizeOfTheChange) {
    struct Case {
        const char* name;
        int destination;
        int32_t value;
        int32_t frames, steps;
    };
    // Both kinds of ramp last 128 frames, 4 steps of 32 or 16 steps of 8, so a ramp is over when
    // the next modifier update comes. A value of 167773 is one hundredth of the range: one unit of
    // volume, or two of pan. Pan 8 lowers the far side by about 5243, pan 20 by about 13107. The
    // value 100 is too small to change the gain at all.
    static const Case kCases[] = {
        {"volume up one: fine ramp", 0x10, 167773, 32, 4},
        {"volume up ten: coarse ramp", 0x10, 1677722, 8, 16},
        {"pan 8: fine", 0x11, 4 * 167773, 32, 4},
        {"pan 20: the far side moves more than 8192", 0x11, 10 * 167773, 8, 16},
        {"no change: no ramp", 0x10, 100, 8, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        Sequence s = quiet_sequence(120000, 50);
        s.channels[0].volume = 50;
        engine_set_sequence(rig.e, s);
        // The first apply settles the gains, so the ramp found below belongs to the modulation
        // that follows.
        engine_apply(rig.e, &rig.store);
        // The value is passed in directly, without a wave, so each case controls the size of the
        // change exactly.
        apply_modulation(rig.e, &rig.store, c.destination, c.value);
        EXPECT_EQ(rig.e->channels[0].gain_ramp_frames, c.frames);
        EXPECT_EQ(rig.e->channels[0].gain_ramp, c.steps);
    }
}

// Two halves on one destination must act like one route at full amount. They are summed before the
// field is set, because two separate writes from the edited value would leave only the later one
// in force.
TEST(ModifierDestinations, SharedDestinationSumsIntoTheFirstRoute) {
    EngineRig shared, single;
    Sequence s = routed(0x10, 50, make_modifier(16, 0, {{0, 3, false}}));
    s.channels[0].volume = 20;
    s.routes.destination[1] = 0x10;
    s.routes.amount[1] = 50;
    engine_set_sequence(shared.e, s);
    engine_apply(shared.e, &shared.store);
    // Each half is rounded up before the sum, which gives 5033166, one more than the single route
    // below. The volume is the same in both cases: 20 plus 30.
    EXPECT_EQ(shared.e->route_value[0], 2 * 2516583);
    // The second route hands over its share and reports 0, so the movement is not counted twice.
    EXPECT_EQ(shared.e->route_value[1], 0);
    EXPECT_EQ(shared.e->applied.channels[0].volume, 50);

    s.routes.amount[0] = 100;
    s.routes.destination[1] = 0;
    engine_set_sequence(single.e, s);
    engine_apply(single.e, &single.store);
    EXPECT_EQ(single.e->route_value[0], 5033165);
    EXPECT_EQ(single.e->applied.channels[0].volume, 50);

    // Through playback the sum keeps holding while the second route gives nothing of its own.
    render_block(shared.e, &shared.store, nullptr, 5000, default_request());
    EXPECT_EQ(shared.e->applied.channels[0].volume, 50);
    EXPECT_EQ(shared.e->route_value[1], 0);
}

TEST(ModifierPlayback, DestinationFollowsTheWaveEvery128FramesAndReturnsWhenCleared) {
    FxRig rig;
    // Volume 0 rising to 100 over eight sixteenths (44100 frames), then falling again.
    Sequence s = routed(0x10, 100, make_modifier(16, 0, {{0, 0, false}, {8, 10, false}}));
    s.channels[0].volume = 0;
    // Recording has to be switched on before the first render, or the early chunks would be
    // missed.
    rig.record_chunks();
    engine_set_sequence(rig.e, s);
    render_block(rig.e, &rig.store, nullptr, 22050, default_request());
    EXPECT_EQ(rig.e->modifier_active, 1);
    // A chunk may end on a multiple of 128 frames but never cross it, since the modifier needs an
    // update there. A chunk that starts at offset 100 can hold at most 28 frames.
    for (const auto& chunk : rig.chunks) ASSERT_LE(chunk.first % 128 + static_cast<uint32_t>(chunk.second), 128u);
    // The last update ran at frame 22016, just before the fourth sixteenth: volume 49.92.
    EXPECT_EQ(rig.e->applied.channels[0].volume, 50);
    // The applied field is a whole number, but the gain input keeps the fraction: 3271737 / 65536
    // is 49.92. Without it a slow volume wave would move in audible steps of one percent.
    EXPECT_EQ(rig.e->channels[0].volume_term, 3271737);
    render_block(rig.e, &rig.store, nullptr, 22050, default_request());
    // The last update of this block was at frame 44032, where the volume is about 99.85 and rounds
    // to 100. The wave is still inside position 7, just before the node at the top.
    EXPECT_EQ(rig.e->applied.channels[0].volume, 100);
    EXPECT_EQ(rig.e->route_node[0], 7);

    // Clearing the nodes: the next apply step gives back the edited value and stops the routes.
    s.modifier = make_modifier(16, 0, {});
    engine_set_sequence(rig.e, s);
    // Setting the sequence does not stop the routes by itself; the change is taken up while this
    // block renders.
    render_block(rig.e, &rig.store, nullptr, 1000, default_request());
    EXPECT_EQ(rig.e->modifier_active, 0);
    EXPECT_EQ(rig.e->applied.channels[0].volume, 0);
    // The derived gain has to follow the field back to 0. Restoring only the applied value would
    // leave the channel sounding at the last modulated level.
    EXPECT_EQ(rig.e->channels[0].gain, 0);
    // The stopped route also drops its node and value, so nothing stale is left for display or for
    // a later start.
    EXPECT_EQ(rig.e->route_node[0], -1);
    EXPECT_EQ(rig.e->route_value[0], 0);
}

TEST(ModifierPlayback, ModulatedEchoFeedbackMovesTheEcho) {
    FxRig rig;
    // Feedback spans 0 to 150, so an amount of -100 takes it from the edited 150 down to 0 as the
    // wave rises to its node at position 8.
    Sequence s = routed(0x80, -100, make_modifier(16, 0, {{0, 0, false}, {8, 10, false}}));
    s.echo_feedback = 150;
    s.channels[0].steps[0].state = kStepNote;
    s.channels[0].steps[0].send = 1;
    engine_set_sequence(rig.e, s);
    std::vector<int32_t> seen;
    for (int k = 0; k < 8; ++k) {
        // Each block is one sixteenth rounded down, so eight blocks end at frame 44096, just
        // before the wave turns at 44100. One block more would show the feedback rising again.
        render_block(rig.e, &rig.store, nullptr, 5512, default_request());
        seen.push_back(rig.e->echo.feedback);
    }
    // The last update in the first block is at frame 5504, about 12.5 % of the way: 150 * 0.8752
    // is about 131.
    EXPECT_EQ(seen.front(), echo_feedback_q16(131));
    // The feedback falls by 150 % over the eight sixteenths toward 0.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i], seen[i - 1]) << i;
    // At the last update, frame 44032, about 0.23 % is left, which rounds to 0.
    EXPECT_EQ(seen.back(), echo_feedback_q16(0));
}

}  // namespace

// A synth channel's cutoff is its pan term. A second route whose destination redoes the channel's set-up
// (fine, delay, downsampling) must leave the cutoff where the pan route put it, fractions and all, block
// after block: the cutoff of every pair equals the one of pan alone.
TEST(ModifierPlayback, SynthCutoffFollowsPanWhateverTheOtherRoute) {
    struct Case {
        const char* name;
        int destination, amount;
    };
    static const Case kCases[] = {
        {"pan alone", 0, 0},
        {"pan and fine", 0x17, 100},
        {"pan and delay", 0x13, 100},
        {"pan and downsampling", 0x16, 100},
    };
    // Pan rises from -100 by 37 % of its range over eight sixteenths: a fraction of a step at most updates.
    auto run = [](const Case& c, std::vector<int32_t>* cutoffs, int* other_changes) {
        FxRig rig;
        set_synth(&rig.store, 0);
        Sequence s = routed(0x11, 37, make_modifier(16, 0, {{0, 0, false}, {8, 10, false}}));
        s.channels[0].pan = -100;
        s.channels[0].steps[0].state = kStepNote;
        s.routes.destination[1] = c.destination;
        s.routes.amount[1] = c.amount;
        // The other route runs at twice the speed of the pan route. It peaks at frame 22050 and
        // falls again, so its field changes in both directions while the pan only rises.
        s.routes.cycle[1] = 2;
        engine_set_sequence(rig.e, s);
        // With no second destination there is no parameter row to look up, and -1 keeps the reads
        // below from using one.
        const int row = c.destination ? param_row_for_destination(c.destination) : -1;
        int32_t last = row >= 0 ? param_get(rig.e->applied, row, 0) : 0;
        *other_changes = 0;
        for (int k = 0; k < 300; ++k) {
            render_block(rig.e, &rig.store, nullptr, 128, default_request());
            // The cutoff is read from the voice and not from the channel, since that is the copy a
            // repeated set-up could overwrite with the rounded pan.
            cutoffs->push_back(rig.e->channels[0].voice.pan_term);
            if (row >= 0) {
                int32_t now = param_get(rig.e->applied, row, 0);
                // Only changes of the stored value are counted, so a movement too small to alter
                // the field does not pass as a repeated set-up.
                if (now != last) ++*other_changes;
                last = now;
            }
        }
    };
    std::vector<int32_t> reference;
    int none = 0;
    run(kCases[0], &reference, &none);
    int fractional = 0;
    // One pan step is 32768, so a remainder means the cutoff lies between two whole steps.
    for (int32_t t : reference) fractional += t % 32768 != 0 ? 1 : 0;
    // If the reference held whole steps only, a set-up that rounded the pan would give the same
    // cutoffs and go unnoticed.
    ASSERT_GT(fractional, 200);  // the reference moves between whole pan steps
    // The first case repeats the reference run, which also shows that two runs of the same
    // sequence agree.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> cutoffs;
        int changes = 0;
        run(c, &cutoffs, &changes);
        if (c.destination) {
            EXPECT_GT(changes, 3);  // the other route did redo the set-up
        }
        // Equal lengths are required first, because the scan below checks only its own vector's
        // size before reading both.
        ASSERT_EQ(cutoffs.size(), reference.size());
        size_t same = 0;
        while (same < cutoffs.size() && cutoffs[same] == reference[same]) ++same;
        // The scan stops at the first difference, so the message names where the cutoff went
        // astray. The two elements are read only when the check fails, and then the index is still
        // inside both vectors.
        EXPECT_EQ(same, reference.size()) << "cutoff " << cutoffs[same] << " instead of " << reference[same];
    }
}
