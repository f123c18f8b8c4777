/*
 * Checks the rules that keep a Sequence valid and the tables that turn slider positions and
 * destinations into values, rows and labels. The normalising tests start from fresh defaults,
 * write raw values straight into the fields, call normalise_sequence and compare what is left.
 * Ties go through the same pass and are also added directly with add_tie to reach its limits. The
 * slider tests need no Sequence: they convert a position to a value and back, in whole positions
 * and in Q16.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "model/sequence.h"

namespace {

Sequence fresh() {
    Sequence s;
    init_sequence(&s);
    return s;
}

}  // namespace

// Defaults must already be a fixed point of the normaliser. The comparison covers the whole
// object, so a field that is rewritten shows up even if it is not listed below.
TEST(Sequence, InitThenNormaliseChangesNoByte) {
    Sequence a = fresh(), b = a;
    normalise_sequence(&b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(a.tempo, 120000);
    EXPECT_EQ(a.echo_sync, 1);
    EXPECT_EQ(a.channels[5].volume, 80);
    EXPECT_EQ(a.channels[5].length, 16);
    EXPECT_EQ(a.channels[0].steps[15].volume, 8);
    EXPECT_EQ(a.channels[0].steps[15].retrig, 1);
    EXPECT_EQ(a.modifier.nodes[7], kNoNode);
    EXPECT_EQ(a.routes.amount[1], 50);
    EXPECT_EQ(a.routes.cycle[0], 4);
}

// The states are 0 empty, 1 note, 2 accent and 3 cut. The out of range case shows how rules
// combine: state 9 becomes 3, a cut, so pitch 100 ends at 0 and not at the limit of 12 that the
// accent case gets.
TEST(Sequence, StepNormalisation) {
    struct Case {
        const char* what;
        Step in, want;
    };
    // state send vol retrig pitch reverse half pitch_set
    static const Case kCases[] = {
        {"cut step loses its note fields", {3, 2, 2, 5, 5, 1, 1, 0}, {3, 0, 8, 1, 0, 0, 0, 0}},
        {"empty step with a pitch gets pitch_set", {0, 0, 8, 1, -3, 0, 0, 0}, {0, 0, 8, 1, -3, 0, 0, 1}},
        {"empty step keeps reverse 2", {0, 0, 8, 1, 0, 2, 0, 0}, {0, 0, 8, 1, 0, 2, 0, 0}},
        {"note loses reverse 2", {1, 0, 8, 1, 0, 2, 0, 0}, {1, 0, 8, 1, 0, 0, 0, 0}},
        {"note never carries pitch_set", {1, 1, 8, 4, 3, 1, 0, 1}, {1, 1, 8, 4, 3, 1, 0, 0}},
        {"empty step drops send and retrig", {0, 2, 8, 6, 0, 0, 0, 0}, {0, 0, 8, 1, 0, 0, 0, 0}},
        {"out of range values clamp", {9, 9, 0, 0, 100, 9, 0, 0}, {3, 0, 8, 1, 0, 0, 0, 0}},
        {"accent pitch clamps to 12", {2, 0, 9, 9, 40, 0, 1, 0}, {2, 0, 8, 8, 12, 0, 1, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Sequence s = fresh();
        s.channels[2].steps[4] = c.in;
        normalise_sequence(&s);
        // Compares the whole step, so a field the case does not name must come out as listed too.
        EXPECT_EQ(std::memcmp(&s.channels[2].steps[4], &c.want, sizeof(Step)), 0);
    }
}

TEST(Sequence, TiesAreFilteredThroughAddTie) {
    Sequence s = fresh();
    // In order: a step tied to itself, a step beyond 95, a good pair, its duplicate, the same pair
    // reversed, then three more ties on step 5, of which only the first fits.
    const Tie in[] = {{3, 3}, {10, 200}, {5, 20}, {5, 20}, {20, 5}, {5, 6}, {5, 7}, {5, 8}};
    for (int i = 0; i < 8; ++i) s.ties[i] = in[i];
    s.tie_count = 30;  // treated as 24: the zero pairs after the first eight are (0,0), dropped
    normalise_sequence(&s);
    ASSERT_EQ(s.tie_count, 3);
    EXPECT_EQ(s.ties[0].first, 5);
    EXPECT_EQ(s.ties[0].second, 20);
    EXPECT_EQ(s.ties[1].first, 20);   // the reversed pair survives
    EXPECT_EQ(s.ties[2].second, 6);   // step 5 now in three ties: (5,7) and (5,8) are dropped
    // Slot 3 held the duplicate (5,20) before; entries past the new count must be cleared, not
    // just left out of it.
    EXPECT_EQ(s.ties[3].first, 0);
}

TEST(Sequence, AddTieLimits) {
    Sequence s = fresh();
    // No step is used twice, so the limit of ties per step cannot interfere and the refusal of
    // (60,61) comes from the full list alone.
    for (int i = 0; i < kMaxTies; ++i) ASSERT_TRUE(add_tie(&s, 2 * i, 2 * i + 1));
    EXPECT_FALSE(add_tie(&s, 60, 61));
    // Starts over with an empty list, so the refusals below are due to the step numbers; 95 is the
    // last valid one.
    s = fresh();
    EXPECT_FALSE(add_tie(&s, -1, 3));
    EXPECT_FALSE(add_tie(&s, 0, 96));
    EXPECT_TRUE(add_tie(&s, 0, 95));
}

TEST(Sequence, DestinationsModifierEditsAndRanges) {
    Sequence s = fresh();
    s.routes.destination[0] = 0x18;
    s.routes.destination[1] = 0x67;
    s.modifier.nodes[0] = 50;
    s.modifier.nodes[1] = kNoNode;
    // A hold without a node has no meaning and is expected to go to 0, while hold[2] is only
    // limited to 1.
    s.modifier.hold[1] = 1;
    s.modifier.hold[2] = 5;
    s.modifier.nodes[2] = -4;
    // The end gives way to the start: the start is cut to 324 and the end drops from 100 to 0. The
    // fades below do the same with a limit of 64.
    s.edits[3].trim_start = 400;
    s.edits[3].trim_end = 100;
    s.edits[4].fade_in = 70;
    s.edits[4].fade_out = 9;
    s.tempo = 1000;
    s.aura_style = 7;
    s.limiter_speed = -1;
    s.bit12 = 9;
    s.channels[1].division = 15;
    s.channels[1].choke = 4;
    normalise_sequence(&s);
    EXPECT_EQ(s.routes.destination[0], 0);
    EXPECT_EQ(s.routes.destination[1], 0x67);
    EXPECT_EQ(s.modifier.nodes[0], 10);
    EXPECT_EQ(s.modifier.hold[1], 0);
    EXPECT_EQ(s.modifier.hold[2], 1);
    EXPECT_EQ(s.edits[3].trim_start, 324);
    EXPECT_EQ(s.edits[3].trim_end, 0);
    EXPECT_EQ(s.edits[4].fade_in, 64);
    EXPECT_EQ(s.edits[4].fade_out, 0);
    EXPECT_EQ(s.tempo, 5000);
    EXPECT_EQ(s.aura_style, 2);
    EXPECT_EQ(s.limiter_speed, 0);
    EXPECT_EQ(s.bit12, 1);
    EXPECT_EQ(s.channels[1].division, 11);
    EXPECT_EQ(s.channels[1].choke, 1);
    // The valid ids have gaps: 0x91 is refused although 0x90 and 0x92 pass, and the last valid low
    // digit differs from group to group.
    for (int id : {0x91, 0x70, 0x85, 0xA6, 0xB3, 0x08})
        EXPECT_FALSE(is_valid_destination(id)) << id;
    for (int id : {0, 0x10, 0x17, 0x60, 0x80, 0x84, 0x90, 0x92, 0xA5, 0xB2}) EXPECT_TRUE(is_valid_destination(id)) << id;
}

TEST(Sequence, SliderConversions) {
    // Row numbers in the parameter table; they must be changed here if rows are moved.
    const int kRng = 24, kTune = 2, kDec = 26, kEchoHi = 17, kPan = 1;
    EXPECT_EQ(slider_value(kRng, 20), 1680);
    EXPECT_EQ(slider_value(kTune, 0), -24);
    EXPECT_EQ(slider_value(kDec, 10), 100);
    EXPECT_EQ(slider_value(kDec, 0), 100);  // clamped to the slider range
    EXPECT_EQ(slider_value(kEchoHi, 0), 20);
    EXPECT_EQ(slider_value(kEchoHi, 1000), 16000);
    EXPECT_EQ(slider_value(kEchoHi, 500) % 10, 0);
    EXPECT_NEAR(slider_value(kEchoHi, 500), 566, 10);  // 20 * sqrt(800)
    // Pan runs in steps of 2 from -100, so position 75 is -100 + 150 = 50.
    EXPECT_EQ(slider_value(kPan, 75), 50);
    // the frequency curve goes up monotonically and round-trips to its position
    int last = 0;
    for (int p = 0; p <= 1000; p += 25) {
        int v = slider_value(kEchoHi, p);
        // Equal neighbours are allowed: position 25 is 20 * 800^0.025, about 23.6, which rounds to
        // the same 20 as position 0.
        EXPECT_GE(v, last);
        last = v;
        if (p >= 500) {  // below, the 10 Hz rounding is coarser than a position
            EXPECT_NEAR(value_to_position(kEchoHi, v), p, 2) << p;
        }
    }
    EXPECT_EQ(value_to_position(kRng, 1680), 20);
    EXPECT_EQ(value_to_position(kPan, -100), 0);
    // 37 lies at position 68.5, which a whole position cannot hold; the Q16 form keeps the half
    // and returns the exact value.
    EXPECT_EQ(position_q16_to_value(kPan, value_to_position_q16(kPan, 37)), 37);
    EXPECT_EQ(position_q16_to_value(kEchoHi, 1000 * 65536), 16000);
    EXPECT_EQ(position_q16_to_value(kEchoHi, 0), 20);
    // The tolerance of 2 excludes rounding to 10 Hz, which would give 1230.
    EXPECT_NEAR(position_q16_to_value(kEchoHi, value_to_position_q16(kEchoHi, 1234)), 1234, 2);
}

// Id 0 has no row and gives -1. Labels depend on the two flags and on settings in the sequence, so
// one row can carry different names.
TEST(Sequence, DestinationRows) {
    EXPECT_EQ(param_row_for_destination(0x10), 0);
    EXPECT_EQ(param_row_for_destination(0x67), 7);
    EXPECT_EQ(param_row_for_destination(0x92), 14);
    EXPECT_EQ(param_row_for_destination(0xB1), 26);
    EXPECT_EQ(param_row_for_destination(0), -1);
    Sequence s = fresh();
    EXPECT_STREQ(param_label(s, 1, true, false), "cut");
    EXPECT_STREQ(param_label(s, 6, false, true), "dmc");
    // Set only after the first two labels, which are read with the defaults in place.
    s.aura = 1;
    s.aura_style = 0;
    EXPECT_STREQ(param_label(s, 27, false, false), "jump");
    s.slew = 1;
    EXPECT_STREQ(param_label(s, 12, false, false), "amt");
}

// Equal numerator and denominator mean a step of exactly one sixteenth, and only division 0 may
// have that.
TEST(Sequence, DivisionsSwingOnlyOnSixteenths) {
    for (int i = 0; i < kDivisionCount; ++i)
        EXPECT_EQ(kDivisions[i].numerator == kDivisions[i].denominator, i == 0) << i;
}
