// The step grid and the modifier panel through the window's routing: click cycles, sends, lengths
// and loop types, dragging steps with their ties, tie mode, randomize, modifier strokes and wheel,
// and a golden picture of a busy pattern.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "grid_rig.h"
#include "storage/library.h"
#include "storage/sequence_text.h"
#include "ui/toolkit/png.h"
#include "ui/ui_context.h"

namespace {

// Compares every byte, so a field added to Step later is covered without a change here.
bool same_step(const Step& a, const Step& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// The fields in order are state, send, volume, retrig, pitch, reverse, half_cut and pitch_set. An
// untouched step is thus empty, at the full volume of 8, with one trigger.
const Step kDefault = {0, 0, 8, 1, 0, 0, 0, 0};

// Cells are 22 wide and 67 high from (293, 32), 16 to a row, and the right and bottom edges are
// exclusive. The last row is two pixels taller: y 435 would give (435 - 32) / 67 = 6, a seventh
// row, yet it still belongs to row 5, steps 80 to 95.
TEST(StepGrid, GeometryMapsPointsToSteps) {
    GridRig r;
    struct Case {
        int x, y, step;
    } const kCases[] = {
        {293, 32, 0}, {314, 98, 0}, {315, 32, 1}, {644, 32, 15}, {645, 32, -1}, {292, 40, -1},
        {293, 99, 16}, {300, 435, 80}, {300, 436, -1}, {644, 435, 95}, {293, 31, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(step_at(c.x, c.y), c.step);
    }
    EXPECT_EQ(cell_rect(95).bottom, 436);
    EXPECT_EQ(cell_rect(80).top, 32 + 5 * 67);
    EXPECT_EQ(node_at(293, 440), 0);
    EXPECT_EQ(node_at(644, 485), 15);
    EXPECT_EQ(node_at(645, 460), -1);
    EXPECT_EQ(node_at(300, 486), -1);
    // The argument is the distance down from the top of the panel, not a window coordinate. The 46
    // rows, 0 to 45, map to heights 10 down to -10, so a height covers more than one row.
    EXPECT_EQ(node_height_at(23), 0);
    EXPECT_EQ(node_height_at(0), 10);
    EXPECT_EQ(node_height_at(45), -10);
    EXPECT_EQ(node_height_at(22), 1);
    EXPECT_EQ(node_height_at(25), -1);
}

// The cycle is empty, note, accent, empty, and a cut joins it at empty. Volume survives until the
// step turns empty: from volume 3, the first two clicks keep 3 and the third sets 8.
TEST(StepGrid, LeftClicksCycleTheState) {
    struct Case {
        const char* name;
        Step start;
        int clicks;
        uint8_t state, volume;
    } const kCases[] = {
        {"cut becomes empty", {3, 0, 8, 1, 0, 0, 0, 0}, 1, 0, 8},
        {"empty to note", {0, 0, 3, 1, 0, 0, 0, 0}, 1, 1, 3},
        {"empty to accent", {0, 0, 3, 1, 0, 0, 0, 0}, 2, 2, 3},
        {"three clicks: empty again at full volume", {0, 0, 3, 1, 0, 0, 0, 0}, 3, 0, 8},
        {"accent back to empty", {2, 0, 5, 1, 0, 0, 0, 0}, 1, 0, 8},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GridRig r;
        r.step(20) = c.start;
        for (int i = 0; i < c.clicks; ++i) r.click_step(20);
        EXPECT_EQ(r.step(20).state, c.state);
        EXPECT_EQ(r.step(20).volume, c.volume);
    }
}

// The step starts as an empty one carrying pitch 4, reverse 2 and pitch_set 1. Becoming a note
// clears the last two, while the pitch value itself stays.
TEST(StepGrid, ANoteLosesItsPitchChangeAndTurnBack) {
    GridRig r;
    r.step(3) = {0, 0, 8, 1, 4, 2, 0, 1};
    r.click_step(3);
    EXPECT_EQ(r.step(3).state, kStepNote);
    EXPECT_EQ(r.step(3).pitch_set, 0);
    EXPECT_EQ(r.step(3).reverse, 0);
    EXPECT_EQ(r.step(3).pitch, 4);
}

TEST(StepGrid, ClickIsOneUndoStepAndReachesTheEngine) {
    GridRig r;
    r.click_step(5);
    EXPECT_EQ(r.step(5).state, kStepNote);
    // The engine holds its own copy of the sequence, so an edit has to arrive there as well as in
    // the rig's live one.
    EXPECT_EQ(r.audio.engine->live.channels[0].steps[5].state, kStepNote);
    r.key_down('Z', kModCtrl);
    EXPECT_EQ(r.step(5).state, kStepEmpty);
}

// Steps are numbered across channels, 16 to each, so 16 + 6 is step 6 of channel 1. With a length
// of 4 it lies outside the active part and must stay at its default.
TEST(StepGrid, InactiveStepsIgnoreLeftAndRightClicks) {
    GridRig r;
    r.live.channels[1].length = 4;
    r.click_step(16 + 6);
    r.click_step(16 + 6, kButtonRight);
    EXPECT_TRUE(same_step(r.step(22), kDefault));
}

TEST(StepGrid, RightClicksCycleTheSend) {
    GridRig r;
    // The step has to be a note first, as normalising takes the send off an empty step.
    r.step(7).state = kStepNote;
    const uint8_t expected[] = {1, 2, 0, 1};
    for (uint8_t e : expected) {
        r.click_step(7, kButtonRight);
        EXPECT_EQ(r.step(7).send, e);
    }
    // A value outside 0 to 2 falls back to 0 and does not count on to 10.
    r.step(7).send = 9;
    r.click_step(7, kButtonRight);
    EXPECT_EQ(r.step(7).send, 0);
}

// The last active step is length - 1. A click there advances the loop type through 0, 1, 2 and
// back to 0; a click elsewhere sets the length to step + 1 and keeps the loop type. With length 5,
// step 4 cycles and step 9 gives length 10.
TEST(StepGrid, MiddleClickSetsTheLengthOrCyclesTheLoopType) {
    struct Case {
        const char* name;
        int length, loop, step;
        int want_length, want_loop;
    } const kCases[] = {
        {"on the last step: loop type advances", 5, 0, 4, 5, 1},
        {"bounce to random", 5, 1, 4, 5, 2},
        {"random wraps to forward", 5, 2, 4, 5, 0},
        {"another step only sets the length", 5, 1, 9, 10, 1},
        {"works on an inactive step", 5, 0, 12, 13, 0},
        {"shorter", 16, 2, 0, 1, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GridRig r;
        r.live.channels[2].length = c.length;
        r.live.channels[2].loop_type = c.loop;
        r.click_step(32 + c.step, kButtonMiddle);
        EXPECT_EQ(r.live.channels[2].length, c.want_length);
        EXPECT_EQ(r.live.channels[2].loop_type, c.want_loop);
        EXPECT_EQ(r.audio.engine->live.channels[2].length, c.want_length);
    }
}

// Press on one cell, move far onto another, release there.
void drag(GridRig& r, int from, int to, uint16_t mods = 0) {
    // The pointer is moved to the cell before the press, as a real mouse would arrive there.
    r.move(GridRig::cx(from), GridRig::cy(from));
    r.press(GridRig::cx(from), GridRig::cy(from));
    // Two pixels stay below the distance that turns a press into a drag, so small jitter during a
    // click does no harm.
    r.move(GridRig::cx(from) + 2, GridRig::cy(from));  // not yet a drag
    EXPECT_FALSE(step_dragging());
    r.move(GridRig::cx(to), GridRig::cy(to));
    EXPECT_TRUE(step_dragging());
    EXPECT_TRUE(ui_context().grid.drag.shown);
    // The modifier keys go in with the release alone, so Shift decides between move and copy at
    // the moment of the drop.
    r.release(GridRig::cx(to), GridRig::cy(to), kButtonLeft, mods);
    EXPECT_FALSE(step_dragging());
    EXPECT_FALSE(ui_context().grid.drag.shown);
}

TEST(StepGrid, DraggingMovesAStepAndItsTies) {
    GridRig r;
    // Seven of the eight fields differ from the default, so the byte comparison shows that the
    // whole step travels, not just its state.
    Step note = {2, 1, 5, 3, -4, 1, 1, 0};
    r.step(2) = note;
    ASSERT_TRUE(add_tie(&r.live, 2, 40));
    ASSERT_TRUE(add_tie(&r.live, 70, 2));
    drag(r, 2, 9);
    EXPECT_TRUE(same_step(r.step(9), note));
    EXPECT_TRUE(same_step(r.step(2), kDefault));
    // Each tie keeps its place in the list and its direction; just the end that was 2 becomes 9,
    // whether it was first or second.
    EXPECT_EQ(r.live.ties[0].first, 9);
    EXPECT_EQ(r.live.ties[0].second, 40);
    EXPECT_EQ(r.live.ties[1].first, 70);
    EXPECT_EQ(r.live.ties[1].second, 9);
}

// A copy leaves the source as it was, and the tie goes on naming step 18, not 50.
TEST(StepGrid, ShiftDragCopiesAndLeavesTheTies) {
    GridRig r;
    Step note = {1, 0, 6, 1, 2, 0, 0, 0};
    r.step(18) = note;
    ASSERT_TRUE(add_tie(&r.live, 18, 3));
    drag(r, 18, 50, kModShift);
    EXPECT_TRUE(same_step(r.step(50), note));
    EXPECT_TRUE(same_step(r.step(18), note));
    EXPECT_EQ(r.live.ties[0].first, 18);
}

// A step can carry three ties at most. Step 5 is already full, so the tie from 1 to 20 has nowhere
// to go and stays on step 1, although that step itself is now empty.
TEST(StepGrid, MovingOntoAThriceTiedStepLeavesTheSourceTies) {
    GridRig r;
    r.step(1).state = kStepAccent;
    ASSERT_TRUE(add_tie(&r.live, 1, 20));
    ASSERT_TRUE(add_tie(&r.live, 5, 30));
    ASSERT_TRUE(add_tie(&r.live, 31, 5));
    ASSERT_TRUE(add_tie(&r.live, 5, 60));
    drag(r, 1, 5);
    EXPECT_EQ(r.step(5).state, kStepAccent);
    EXPECT_TRUE(same_step(r.step(1), kDefault));
    EXPECT_EQ(r.live.ties[0].first, 1);
    EXPECT_EQ(r.live.ties[0].second, 20);
    EXPECT_EQ(tie_use_count(r.live, 5), 3);
}

// Step 6 has two ties and thus room for one more, while step 4 brings three. One of those, to step
// 20, would also repeat a tie that step 6 already has.
TEST(StepGrid, MovedTiesStopAtThreeAndNeverDuplicate) {
    GridRig r;
    ASSERT_TRUE(add_tie(&r.live, 4, 20));
    ASSERT_TRUE(add_tie(&r.live, 4, 21));
    ASSERT_TRUE(add_tie(&r.live, 22, 4));
    ASSERT_TRUE(add_tie(&r.live, 6, 20));  // the target already ties to 20
    ASSERT_TRUE(add_tie(&r.live, 6, 23));
    drag(r, 4, 6);
    EXPECT_LE(tie_use_count(r.live, 6), 3);
    int to_20 = 0;
    // Each comparison adds 0 or 1, so this counts the ties that run from 6 to 20.
    for (int t = 0; t < r.live.tie_count; ++t) to_20 += r.live.ties[t].first == 6 && r.live.ties[t].second == 20;
    EXPECT_EQ(to_20, 1);
    // Normalising works on a copy, so the live list can serve as the reference. An equal count
    // means the move left no tie that breaks the limits.
    Sequence copy = r.live;
    normalise_sequence(&copy);
    EXPECT_EQ(copy.tie_count, r.live.tie_count);  // nothing the rules would drop
}

TEST(StepGrid, DropOutsideOrOnInactiveStepDoesNothingAndEscapeCancels) {
    GridRig r;
    r.step(0).state = kStepNote;
    r.live.channels[3].length = 2;
    // The target is step 10 of channel 3, whose length is 2. The drag starts as usual, and the
    // refusal comes at the drop.
    drag(r, 0, 48 + 10);  // beyond the length
    EXPECT_EQ(r.step(0).state, kStepNote);
    EXPECT_TRUE(same_step(r.step(58), kDefault));

    r.move(GridRig::cx(0), GridRig::cy(0));
    r.press(GridRig::cx(0), GridRig::cy(0));
    r.move(GridRig::cx(4), GridRig::cy(4));
    ASSERT_TRUE(step_dragging());
    r.key_down(kKeyEscape);
    EXPECT_FALSE(step_dragging());
    // The button comes up after Escape. This late release must neither drop the step on 4 nor
    // count as a click, so both states stay as they were.
    r.release(GridRig::cx(4), GridRig::cy(4));
    EXPECT_EQ(r.step(0).state, kStepNote);
    EXPECT_EQ(r.step(4).state, kStepEmpty);
}

TEST(StepGrid, LosingTheCaptureCancelsAPress) {
    GridRig r;
    r.move(GridRig::cx(8), GridRig::cy(8));
    r.press(GridRig::cx(8), GridRig::cy(8));
    // Once the capture is gone the press is forgotten. Without that, the release on the same cell
    // would complete a click and turn step 8 into a note.
    r.send(GridRig::event(InputType::CaptureLost));
    r.release(GridRig::cx(8), GridRig::cy(8));
    EXPECT_EQ(r.step(8).state, kStepEmpty);
}

// The steps within the length rotate as a ring and the rest stay put. With length 4, a right shift
// brings step 3 round to step 0, so a tie end at 16 + 3 moves to 16.
TEST(StepGrid, ShiftRotatesTheActiveStepsAndTheirTies) {
    struct Case {
        const char* name;
        int length;
        uint32_t key;
        int want_from[4];  // step i now holds what step want_from[i] held
        int tie_end;       // a tie end at step 3 of the channel moves here
    } const kCases[] = {
        {"length 1 changes nothing", 1, kKeyRight, {0, 1, 2, 3}, 3},
        {"right with length 4", 4, kKeyRight, {3, 0, 1, 2}, 0},
        {"left with length 4", 4, kKeyLeft, {1, 2, 3, 0}, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GridRig r;
        Channel& ch = r.live.channels[1];
        ch.length = c.length;
        // The volumes 1 to 5 serve as tags that tell where each step came from.
        for (int i = 0; i < 5; ++i) ch.steps[i].volume = static_cast<uint8_t>(i + 1);
        ASSERT_TRUE(add_tie(&r.live, 16 + 3, 70));
        // The arrow keys act on the channel under the pointer, so it has to rest on channel 1
        // first.
        r.point_at(16);
        r.key_down(c.key);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ch.steps[i].volume, c.want_from[i] + 1) << i;
        // Step 4 lies beyond every length in the table and must keep its tag.
        EXPECT_EQ(ch.steps[4].volume, 5);
        EXPECT_EQ(r.live.ties[0].first, 16 + c.tie_end);
        EXPECT_EQ(r.live.ties[0].second, 70);
    }
}

TEST(StepGrid, ArrowRepeatsShiftAgain) {
    GridRig r;
    r.live.channels[0].steps[0].state = kStepNote;
    // The pointer chooses the channel, not the step: it rests on step 5 while the note travels
    // from step 0.
    r.point_at(5);
    r.key_down(kKeyRight);
    // The last argument marks the key as an automatic repeat. It counts as a second shift, which
    // is why the note ends on step 2.
    r.key_down(kKeyRight, 0, true);
    EXPECT_EQ(r.live.channels[0].steps[2].state, kStepNote);
}

TEST(StepGrid, RandomizeLevelOneAlwaysGivesANoteWithinTheLength) {
    GridRig r;
    Channel& ch = r.live.channels[4];
    ch.length = 3;
    // All 16 steps start alike, so the one saved in beyond can stand for each step past the
    // length.
    for (int i = 0; i < 16; ++i) ch.steps[i] = {1, 2, 8, 4, 5, 0, 0, 0};
    Step beyond = ch.steps[3];
    int button = find_widget(kCtlRandomize, 0, 4);
    ASSERT_GE(button, 0);
    const Widget* w = widget(button);
    // The seeds run 1, 4, 7 up to 397, which makes 133 different draws. Each is put into the rig's
    // generator before the click, so a failure can be repeated from the seed in its message.
    for (uint32_t seed = 1; seed < 400; seed += 3) {
        r.random = seed;
        r.click((w->hit.left + w->hit.right) / 2, (w->hit.top + w->hit.bottom) / 2);
        int notes = 0;
        for (int i = 0; i < 3; ++i) notes += ch.steps[i].state == kStepNote || ch.steps[i].state == kStepAccent;
        ASSERT_GE(notes, 1) << seed;
        for (int i = 3; i < 16; ++i) ASSERT_TRUE(same_step(ch.steps[i], beyond)) << seed;
        EXPECT_EQ(ch.length, 3);
    }
}

// A second generator with the same seed repeats every draw the click should make, and the expected
// steps are built from it. The order of the calls and the conditions that skip them are part of
// what is tested: one draw too many or too few shifts all that follow.
TEST(StepGrid, RandomizeDrawsInTheDocumentedOrder) {
    GridRig r;
    Channel& ch = r.live.channels[0];
    ch.length = 2;
    r.random = 12345;
    uint32_t mirror = 12345;
    // level 2 by the right button
    int button = find_widget(kCtlRandomize, 0, 0);
    const Widget* w = widget(button);
    r.click((w->hit.left + w->hit.right) / 2, (w->hit.top + w->hit.bottom) / 2, kButtonRight);
    // The first draw, below the length of 2, picks the step that is sure to sound.
    uint32_t g = random_below(&mirror, 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Step want = kDefault;
        // The picked step draws from 1 and 2, note or accent, and any other from 0 to 2, so it may
        // stay empty.
        want.state = static_cast<uint8_t>(i == static_cast<int>(g) ? random_below(&mirror, 2) + 1 : random_below(&mirror, 3));
        // One empty step in four becomes a cut. The draw is made for empty steps alone, because &&
        // stops early for the others.
        if (want.state == 0 && random_below(&mirror, 4) == 0) want.state = 3;
        bool note = want.state == 1 || want.state == 2;
        want.half_cut = note && random_below(&mirror, 4) == 0;
        uint32_t a = random_below(&mirror, 8), b = random_below(&mirror, 8);
        // Taking the larger of two draws favours loud steps: 2 and 5 give volume 6. The result
        // lies between 1 and 8.
        want.volume = static_cast<uint8_t>((a > b ? a : b) + 1);
        // A cut gets no pitch and makes no draw for it. Other steps get one in a third of the
        // cases, 1 to 12 up or down.
        if (want.state != 3 && random_below(&mirror, 3) == 0) {
            int p = static_cast<int>(random_below(&mirror, 12)) + 1;
            want.pitch = static_cast<int8_t>(random_below(&mirror, 2) == 1 ? -p : p);
        }
        if (note) {
            if (random_below(&mirror, 5) == 0) want.reverse = 1;
        } else if (want.state == 0 && random_below(&mirror, 8) == 0) {
            // An empty step can take either reverse value, whereas a note takes just 1.
            want.reverse = random_below(&mirror, 2) == 0 ? 2 : 1;
        }
        // Drawn for every step, even where the send can't be set. Moving the draw behind the note
        // test would skip it for empty steps and cuts, and put the two generators out of step.
        uint32_t h = random_below(&mirror, 5);
        want.send = note && h == 0;
        Step got = ch.steps[i];
        // The click normalises its result, so the expected step goes through the same rules inside
        // a scratch sequence before the two are compared.
        Sequence tmp;
        init_sequence(&tmp);
        tmp.channels[0].steps[0] = want;
        normalise_sequence(&tmp);
        EXPECT_TRUE(same_step(got, tmp.channels[0].steps[0]));
    }
    // Equal end states show that the number of draws matched too, even where a stray draw would
    // have left the steps alike.
    EXPECT_EQ(r.random, mirror);
}

TEST(StepGrid, FastModifierStrokeSetsEveryNodeBetween) {
    GridRig r;
    Modifier& m = r.live.modifier;
    m.length = 16;
    for (int8_t& n : m.nodes) n = kNoNode;
    // Columns are 22 wide, so 22 * k + 5 lands inside the column of node k.
    int y_top = kModTop + 0;   // height 10
    int y_low = kModTop + 41;  // height -10
    r.move(kModLeft + 22 * 2 + 5, y_top);
    r.press(kModLeft + 22 * 2 + 5, y_top);
    EXPECT_EQ(m.nodes[2], 10);
    r.move(kModLeft + 22 * 11 + 5, y_low);  // one jump over nine columns
    // The skipped columns all take the height at the end of the move; nothing is interpolated
    // between 10 and -10.
    for (int k = 3; k <= 11; ++k) EXPECT_EQ(m.nodes[k], -10) << k;
    EXPECT_EQ(m.nodes[2], 10);
    r.move(kModLeft + 22 * 9 + 5, kModTop + 23);  // back again: 10, 9 get height 0
    // The column where the move began, 11, keeps its height, and the columns entered since then
    // take the new one.
    EXPECT_EQ(m.nodes[10], 0);
    EXPECT_EQ(m.nodes[9], 0);
    EXPECT_EQ(m.nodes[11], -10);
    r.release(kModLeft + 22 * 9 + 5, kModTop + 23);
    EXPECT_EQ(ui_context().grid.stroke_mode, 0);
    EXPECT_EQ(m.nodes[1], kNoNode);
    EXPECT_EQ(m.nodes[12], kNoNode);
    EXPECT_EQ(r.audio.engine->live.modifier.nodes[5], -10);
    // the whole stroke is one undo step
    r.key_down('Z', kModCtrl);
    // A single undo must bring back the erased panel, although the stroke came in three mouse
    // events.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(m.nodes[k], kNoNode) << k;
    r.key_down('Y', kModCtrl);
    EXPECT_EQ(m.nodes[2], 10);
    EXPECT_EQ(m.nodes[11], -10);

    // erasing with the right button, dragged past the panel: clamped to the length
    m.hold[11] = 1;
    m.length = 12;
    r.move(kModLeft + 22 * 8 + 5, kModTop + 10);
    r.press(kModLeft + 22 * 8 + 5, kModTop + 10, kButtonRight);
    r.move(700, kModTop + 10);
    for (int k = 8; k <= 11; ++k) EXPECT_EQ(m.nodes[k], kNoNode) << k;
    // Erasing a node also clears its hold, so no hold is left on a node without a height.
    EXPECT_EQ(m.hold[11], 0);
    EXPECT_EQ(m.nodes[7], -10);
    r.release(700, kModTop + 10, kButtonRight);
}

// A stroke on the modifier panel is an edit like any other: the sequence's name shows the modified
// mark as soon as the stroke changes the wave.
TEST(StepGrid, ModifierStrokeDrawsTheModifiedMark) {
    GridRig r;
    std::strcpy(g_identity.seq_name, "SEQ1");
    // The name counts as modified when the live sequence differs from this text. Taking the text
    // from the untouched sequence gives an unmarked start.
    sequence_to_text(r.live, g_identity.seq_text);
    refresh_widgets();
    invalidate(kRegionSurface);
    main_window_present(&r.mw);
    const int name = find_widget(kCtlSeqName, 0, 0);
    ASSERT_GE(name, 0);
    const uint32_t warning = pixel_from_colour(palette_colour(9));
    auto marked_pixels = [&] {
        const UiRect d = widget(name)->draw;
        Surface* bb = back_buffer();
        int n = 0;
        for (int y = d.top; y < d.bottom; ++y)
            for (int x = d.left; x < d.right; ++x) n += bb->pixels[y * bb->stride + x] == warning ? 1 : 0;
        return n;
    };
    // Both the flag and the picture must be clear beforehand, or the checks after the stroke would
    // prove nothing.
    ASSERT_FALSE(widget(name)->flags & kWfModified);
    ASSERT_EQ(marked_pixels(), 0);

    const int x = kModLeft + 22 * 3 + 5;
    r.move(x, kModTop + 5);
    r.press(x, kModTop + 5);
    r.move(x + 22 * 4, kModTop + 30);
    r.release(x + 22 * 4, kModTop + 30);
    // Neither invalidate nor refresh_widgets is called here, so the stroke itself has to have
    // asked for the repaint of the name.
    main_window_present(&r.mw);
    EXPECT_NE(r.live.modifier.nodes[3], kNoNode);
    EXPECT_TRUE(widget(name)->flags & kWfModified);
    EXPECT_GT(marked_pixels(), 0);
    // The identity is global and would outlive the rig, so it is zeroed for the tests that follow.
    std::memset(&g_identity, 0, sizeof g_identity);
}

TEST(StepGrid, ModifierMiddleClickAndWheel) {
    GridRig r;
    Modifier& m = r.live.modifier;
    m.length = 8;
    m.loop_type = 0;
    for (int8_t& n : m.nodes) n = kNoNode;
    int x5 = kModLeft + 22 * 5 + 3;
    // Node 5 isn't the last of 8, so the first click sets the length to 6. That makes it the last
    // node, and the same click again advances the loop type.
    r.click(x5, kModTop + 20, kButtonMiddle);
    EXPECT_EQ(m.length, 6);
    EXPECT_EQ(m.loop_type, 0);
    r.click(x5, kModTop + 20, kButtonMiddle);
    EXPECT_EQ(m.loop_type, 1);

    // wheel on an erased node starts from the curve: 4 at node 1, -2 at node 3 -> 1 at node 2
    m.nodes[1] = 4;
    m.nodes[3] = -2;
    int x2 = kModLeft + 22 * 2 + 3;
    r.move(x2, kModTop + 5);
    // One wheel notch is 120, so 240 adds 2 to the curve's 1.
    r.wheel(x2, kModTop + 5, 240);
    EXPECT_EQ(m.nodes[2], 3);
    // Thirty notches down would give -27; the height stops at -10.
    r.wheel(x2, kModTop + 5, -120 * 30);
    EXPECT_EQ(m.nodes[2], -10);
    // beyond the length nothing happens
    int x7 = kModLeft + 22 * 7 + 3;
    r.wheel(x7, kModTop + 5, 120);
    EXPECT_EQ(m.nodes[7], kNoNode);
}

TEST(StepGrid, ModifierCurveBetweenNodes) {
    Modifier m = {};
    m.length = 8;
    for (int8_t& n : m.nodes) n = kNoNode;
    m.nodes[2] = 8;
    m.nodes[6] = 0;
    m.loop_type = 1;
    // Halfway from 8 at node 2 to 0 at node 6 the curve is at 4.
    EXPECT_EQ(modifier_curve_at(m, 4), 4);
    EXPECT_EQ(modifier_curve_at(m, 0), 8);  // before the first node: its height
    EXPECT_EQ(modifier_curve_at(m, 7), 0);
    // Node 7 is a quarter of the way from 6 to 10, giving 2. Node 0 counts as 8, half of the way,
    // giving 4.
    m.loop_type = 0;  // across the ends: 0 at 6 to 8 at 10 (2 + 8)
    EXPECT_EQ(modifier_curve_at(m, 0), 4);
    EXPECT_EQ(modifier_curve_at(m, 7), 2);
    // A held node keeps its height up to the next node, so the slope towards node 6 is gone.
    m.hold[2] = 1;
    EXPECT_EQ(modifier_curve_at(m, 4), 8);
}

// The first click selects a step, the second ties it to the selected one and clears the selection.
// The mode outlasts the release of T and ends with Escape.
TEST(StepGrid, TieModeClicksTieAndRemove) {
    GridRig r;
    r.key_down('T');
    r.key_up('T');
    ASSERT_TRUE(ui_context().grid.tie_mode);
    r.click_step(3);
    EXPECT_EQ(ui_context().grid.tie_selected, 3);
    r.click_step(40);
    ASSERT_EQ(r.live.tie_count, 1);
    EXPECT_EQ(r.live.ties[0].first, 3);
    EXPECT_EQ(r.live.ties[0].second, 40);
    EXPECT_EQ(ui_context().grid.tie_selected, -1);
    // the same pair again is refused: beep, the selection stays
    r.click_step(3);
    r.click_step(40);
    EXPECT_EQ(r.beeps, 1);
    EXPECT_EQ(ui_context().grid.tie_selected, 3);
    r.click_step(3);  // the selected step again clears the selection
    EXPECT_EQ(ui_context().grid.tie_selected, -1);
    EXPECT_EQ(r.step(3).state, kStepEmpty);  // tie mode never edits steps
    // No step is selected here; a right click on either end is enough to remove the tie.
    r.click_step(40, kButtonRight);
    EXPECT_EQ(r.live.tie_count, 0);
    r.key_down(kKeyEscape);
    EXPECT_FALSE(ui_context().grid.tie_mode);
}

// A full step is refused as soon as it is clicked, so no selection is made that could not lead to
// a tie.
TEST(StepGrid, TieModeClickOnAThriceTiedStepBeeps) {
    GridRig r;
    ASSERT_TRUE(add_tie(&r.live, 9, 20));
    ASSERT_TRUE(add_tie(&r.live, 21, 9));
    ASSERT_TRUE(add_tie(&r.live, 9, 22));
    set_tie_mode(true);
    r.click_step(9);
    EXPECT_EQ(r.beeps, 1);
    EXPECT_EQ(ui_context().grid.tie_selected, -1);
}

TEST(StepGrid, TieModeRightClickRemovesTheHoveredTie) {
    GridRig r;
    ASSERT_TRUE(add_tie(&r.live, 9, 20));
    ASSERT_TRUE(add_tie(&r.live, 9, 30));
    ASSERT_TRUE(add_tie(&r.live, 9, 40));
    set_tie_mode(true);
    // anchors in the cell newest first: tie 2 at a quarter, tie 1 at half, tie 0 at three quarters
    UiRect c = cell_rect(9);
    int y_oldest = c.top + kCellHeight * 3 / 4;
    // Hovering picks the tie by height within the cell, and the right click then removes the
    // hovered one.
    r.move(GridRig::cx(9), y_oldest);
    EXPECT_EQ(ui_context().grid.tie_hovered, 0);
    r.press(GridRig::cx(9), y_oldest, kButtonRight);
    r.release(GridRig::cx(9), y_oldest, kButtonRight);
    ASSERT_EQ(r.live.tie_count, 2);
    // The later ties close up by one place, so those to 30 and 40 are now entries 0 and 1.
    EXPECT_EQ(r.live.ties[0].second, 30);
    EXPECT_EQ(r.live.ties[1].second, 40);
    EXPECT_EQ(r.live.ties[2].first, 0);  // the freed entry is zeroed
    EXPECT_EQ(r.live.ties[2].second, 0);
}

// An active step shows the cross, an inactive one the text beam, and tie mode the pen. The point
// (300, 460) lies in the modifier panel; (100, 100) is outside both areas, so the function returns
// false there.
TEST(StepGrid, CursorShapes) {
    GridRig r;
    r.live.channels[0].length = 4;
    CursorId c = kCursorArrow;
    ASSERT_TRUE(grid_cursor(GridRig::cx(1), GridRig::cy(1), &c));
    EXPECT_EQ(c, kCursorCross);
    ASSERT_TRUE(grid_cursor(GridRig::cx(9), GridRig::cy(9), &c));
    EXPECT_EQ(c, kCursorTextBeam);
    ASSERT_TRUE(grid_cursor(300, 460, &c));
    EXPECT_EQ(c, kCursorCross);
    set_tie_mode(true);
    ASSERT_TRUE(grid_cursor(GridRig::cx(1), GridRig::cy(1), &c));
    EXPECT_EQ(c, kCursorPen);
    EXPECT_FALSE(grid_cursor(100, 100, &c));
}

TEST(StepGrid, GlowRepaintKeepsTheStepMarks) {
    GridRig r;
    r.step(1) = {2, 2, 5, 4, 3, 0, 0, 0};
    invalidate(kRegionSurface);
    main_window_present(&r.mw);
    Surface* bb = back_buffer();
    UiRect cell = cell_rect(1);
    std::vector<uint32_t> before;
    for (int y = cell.top; y < cell.bottom; ++y)
        for (int x = cell.left; x < cell.right; ++x) before.push_back(bb->pixels[y * bb->stride + x]);
    // a glow level changes the background only
    r.mw.channels[0].glow = 20000;
    grid_invalidate_glow(0);
    main_window_present(&r.mw);
    // The level picks one of the pulse colours: 20000 * 8 / 32768 is 4 after rounding down.
    uint32_t lit = pixel_from_colour(theme_colours().pulse[0][20000 * 8 / 32768]);
    // A block of 13 by 19 pixels inside the cell that the step's marks cover, so the glow must
    // leave each of its pixels as it was.
    UiRect block = {cell.left + 4, cell.top + 26, cell.left + 17, cell.top + 45};
    int i = 0, bg = 0, kept = 0;
    for (int y = cell.top; y < cell.bottom; ++y)
        for (int x = cell.left; x < cell.right; ++x, ++i) {
            uint32_t p = bb->pixels[y * bb->stride + x];
            if (rect_contains(block, x, y)) kept += p == before[static_cast<size_t>(i)];
            if (x == cell.left && y == cell.top) {
                EXPECT_EQ(p, lit);
            }
            bg += p == lit;
        }
    EXPECT_EQ(kept, 13 * 19);
    // the same picture as a full repaint
    std::vector<uint32_t> quick(bb->pixels, bb->pixels + bb->stride * kSurfaceHeight);
    invalidate(kRegionGrid);
    main_window_present(&r.mw);
    int differ = 0;
    for (size_t k = 0; k < quick.size(); ++k)
        if (quick[k] != bb->pixels[k] && differ++ < 5)
            ADD_FAILURE() << "pixel " << k % static_cast<size_t>(bb->stride) << "," << k / static_cast<size_t>(bb->stride);
    EXPECT_EQ(differ, 0);
    // More than half of the cell must show the lit colour, so a lit corner alone would not pass.
    EXPECT_GT(bg, 22 * 67 / 2);
}

// Edits that normalise the whole sequence tidy other channels too (an empty step keeps no send or
// retrigger); the grid on screen must show that, as a fresh drawing of it does.
TEST(StepGrid, NormalisingEditsRepaintEveryChangedCell) {
    // The lambdas capture nothing, which lets them convert to the plain function pointer in the
    // table.
    struct Case {
        const char* name;
        void (*edit)(GridRig&);
    } const kCases[] = {
        {"middle click", [](GridRig& r) { r.click_step(4, kButtonMiddle); }},
        {"[Z]", [](GridRig& r) { r.point_at(4); r.tap('Z'); }},
        {"fill", [](GridRig&) { fill_channel(0); }},
        {"randomize", [](GridRig&) { randomize_channel(0, 3); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GridRig r;
        // Steps as single-key edits leave them: a note turned empty keeps its send and retriggers.
        r.step(16 + 3) = {0, 1, 8, 3, 0, 0, 0, 0};
        // The untidy steps sit in channels 1, 3 and 5 while each edit works on channel 0. A
        // repaint of the edited channel alone would leave their old marks on screen.
        r.step(48 + 7) = {0, 2, 5, 6, 0, 0, 0, 0};
        r.step(80 + 15) = {3, 1, 8, 1, 0, 0, 0, 0};
        invalidate(kRegionSurface);
        main_window_present(&r.mw);
        c.edit(r);
        main_window_present(&r.mw);
        // Makes sure the edit did change the other channels; otherwise the two pictures would
        // match for no reason.
        ASSERT_EQ(r.step(16 + 3).send, 0);  // normalised
        ASSERT_EQ(r.step(48 + 7).retrig, 1);

        Surface* bb = back_buffer();
        std::vector<uint32_t> shown(bb->pixels, bb->pixels + bb->stride * kSurfaceHeight);
        invalidate(kRegionGrid);
        main_window_present(&r.mw);
        int differ = 0;
        // Every differing pixel is counted, but just the first three are reported by position.
        for (size_t k = 0; k < shown.size(); ++k)
            if (shown[k] != bb->pixels[k] && differ++ < 3)
                ADD_FAILURE() << "pixel " << k % static_cast<size_t>(bb->stride) << ","
                              << k / static_cast<size_t>(bb->stride);
        EXPECT_EQ(differ, 0);
    }
}

// FNV-1a over a rectangle of the back buffer.
uint64_t picture_hash(const UiRect& r) {
    Surface* bb = back_buffer();
    uint64_t h = 1469598103934665603ull;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            uint32_t p = bb->pixels[y * bb->stride + x];
            // The bytes are taken by shifting, lowest first, so the hash doesn't depend on the
            // byte order of the machine.
            for (int k = 0; k < 4; ++k) {
                h ^= (p >> (8 * k)) & 0xFF;
                h *= 1099511628211ull;
            }
        }
    return h;
}

// Fills a sequence with many kinds of mark at once. It sets just the fields it names, so the
// sequence must already hold its defaults. Any change here changes the picture and thus the
// expected hash.
void busy_sequence(Sequence* s) {
    Channel* c = s->channels;
    c[0].steps[0] = {2, 0, 8, 1, 0, 0, 0, 0};
    c[0].steps[2] = {1, 1, 6, 1, 0, 0, 0, 0};
    c[0].steps[4] = {2, 2, 8, 3, 0, 0, 0, 0};
    c[0].steps[6] = {1, 0, 4, 1, 0, 0, 1, 0};
    c[0].steps[8] = {2, 0, 8, 8, 0, 0, 0, 0};
    c[0].steps[10] = {3, 0, 8, 1, 0, 0, 0, 0};
    c[0].steps[12] = {1, 0, 4, 1, 7, 1, 0, 0};  // reversed: filled from the top
    c[0].steps[14] = {0, 0, 8, 1, 0, 0, 0, 1};  // a pitch change of zero: "+0"
    c[1].length = 12;
    c[1].loop_type = 1;
    // Steps 0, 3, 6 and 9 get volumes 2, 3, 5 and 6 and pitches 0, -3, -6 and -9.
    for (int i = 0; i < 12; i += 3) c[1].steps[i] = {1, 0, static_cast<uint8_t>(2 + i / 2), 2, static_cast<int8_t>(-i), 0, 0, 0};
    c[1].steps[13] = {2, 0, 8, 1, 0, 0, 0, 0};  // beyond the length: not shown
    c[2].mute = 1;
    c[2].steps[0] = {1, 0, 8, 1, 0, 0, 0, 0};
    c[2].steps[5] = {2, 0, 8, 1, 0, 1, 1, 0};
    c[3].length = 7;
    c[3].steps[1] = {0, 0, 3, 1, -12, 2, 0, 1};
    c[3].steps[3] = {2, 2, 7, 5, 12, 0, 1, 0};
    // Runs through the four states in turn while the volume climbs from 1 to 8 twice.
    for (int i = 0; i < 16; ++i) c[4].steps[i] = {static_cast<uint8_t>(i % 4), 0, static_cast<uint8_t>(i % 8 + 1), 1, 0, 0, 0, 0};
    c[5].steps[15] = {1, 1, 8, 1, 0, 0, 0, 0};
    add_tie(s, 4, 16);
    add_tie(s, 8, 40);
    add_tie(s, 8, 51);
    // The third tie on step 8, which fills it.
    add_tie(s, 95, 8);
    for (int i = 0; i < 9; ++i) add_tie(s, 64 + i, 80 + i);  // numbers from 5 to 13
    Modifier& m = s->modifier;
    m.length = 12;
    m.loop_type = 0;
    // The entries from 12 on lie beyond the length of 12. The gaps at 3, 6 and 9 leave stretches
    // where the curve has to be worked out from its neighbours.
    const int8_t nodes[16] = {0, 5, 10, kNoNode, -10, -3, kNoNode, 7, 7, kNoNode, -6, 2, 4, 4, 4, 4};
    std::memcpy(m.nodes, nodes, sizeof nodes);
    m.hold[4] = 1;
    m.hold[7] = 1;
}

TEST(StepGrid, GoldenBusyGrid) {
    GridRig r;
    busy_sequence(&r.live);
    r.move(kModLeft + 22 * 5 + 3, kModTop + 30);
    // The pointer passes through the modifier panel first and comes to rest on step 19, the state
    // the picture shows.
    r.move(GridRig::cx(19), GridRig::cy(19));  // hovered
    r.mw.channels[0].step = 4;  // the playhead flashing on an accent
    r.mw.channels[0].flash_end = 1;
    r.mw.channels[1].glow = 30000;
    r.mw.tie_flash_end[1] = 1;
    set_modifier_position(0, 4);
    set_modifier_position(1, 7);
    invalidate(kRegionSurface);
    main_window_present(&r.mw);

    const UiRect area = {kGridLeft, kGridTop, kGridRight, kModTop + kModHeight};
    static uint32_t pixels[(kGridRight - kGridLeft) * (kModTop + kModHeight - kGridTop)];
    Surface crop;
    surface_init(&crop, pixels, area.right - area.left, area.bottom - area.top);
    Surface* bb = back_buffer();
    // Copied row by row, because a row of the back buffer is longer than a row of the crop.
    for (int y = area.top; y < area.bottom; ++y)
        std::memcpy(pixels + (y - area.top) * crop.stride, bb->pixels + y * bb->stride + area.left,
                    static_cast<size_t>(crop.width) * 4);
    std::string path = ::testing::TempDir() + "busy-grid.png";
    // The picture is saved before the hash is checked, so it is there to look at when the check
    // fails.
    ASSERT_TRUE(save_surface_png(crop, path.c_str()));
    uint64_t h = picture_hash(area);
    // Prints the hash on each run, so after an intended change of the picture the new value can be
    // taken from here.
    std::printf("busy grid picture: %s hash %016llx\n", path.c_str(), static_cast<unsigned long long>(h));
    EXPECT_EQ(h, 0x021b6c4bf062b0bdull) << "the picture changed; look at " << path;
}

}  // namespace
