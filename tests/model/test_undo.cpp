#include <gtest/gtest.h>

#include <vector>

#include "model/undo.h"

namespace {

struct Fixture {
    std::vector<Sequence> ring{kUndoEntries};
    UndoHistory h{};
    Sequence live{};
    uint32_t now = 1000;
    Fixture() {
        init_sequence(&live);
        undo_init(&h, ring.data(), live);
    }
    void edit(int tempo) { live.tempo = tempo; }
    // one click: button down (records the state before), change, button up, next message records
    void click_edit(int tempo) {
        undo_on_input(&h, kUndoButtonDown, live, false, now);
        edit(tempo);
        undo_on_input(&h, kUndoInputEnd, live, false, now);
        now += 100;
        undo_on_input(&h, kUndoOther, live, false, now);
        now += 1000;
    }
    void wheel(int tempo, uint32_t gap) {
        undo_on_input(&h, kUndoWheel, live, false, now);  // records nothing yet, marks pending
        edit(tempo);
        now += gap;
        undo_on_input(&h, kUndoOther, live, false, now);
    }
};

}  // namespace

TEST(Undo, FortyEditsKeepThirtyThree) {
    Fixture f;
    for (int i = 1; i <= 40; ++i) f.click_edit(100000 + i);
    EXPECT_EQ(f.h.size, 33);
    EXPECT_EQ(f.h.current, 32);
    EXPECT_EQ(undo_entry(f.h, 0).tempo, 100008);  // the default and the first 6 edits are gone
    int steps = 0;
    while (undo_step(&f.h, &f.live, false, f.now)) ++steps;
    EXPECT_EQ(steps, 32);
    EXPECT_EQ(f.live.tempo, 100008);
}

TEST(Undo, UndoRedoAndDiscardingRedo) {
    Fixture f;
    EXPECT_FALSE(undo_step(&f.h, &f.live, false, f.now));  // one entry: nothing to undo
    f.click_edit(130000);
    f.click_edit(140000);
    EXPECT_FALSE(undo_step(&f.h, &f.live, true, f.now));   // newest: nothing to redo
    ASSERT_TRUE(undo_step(&f.h, &f.live, false, f.now));
    EXPECT_EQ(f.live.tempo, 130000);
    ASSERT_TRUE(undo_step(&f.h, &f.live, true, f.now));
    EXPECT_EQ(f.live.tempo, 140000);
    ASSERT_TRUE(undo_step(&f.h, &f.live, false, f.now));
    f.click_edit(150000);
    EXPECT_FALSE(undo_step(&f.h, &f.live, true, f.now));
    EXPECT_EQ(f.h.size, 3);
    ASSERT_TRUE(undo_step(&f.h, &f.live, false, f.now));
    EXPECT_EQ(f.live.tempo, 130000);
}

TEST(Undo, UnrecordedChangeBecomesAnEntryBeforeUndo) {
    Fixture f;
    f.click_edit(130000);
    f.edit(135000);  // not yet recorded
    ASSERT_TRUE(undo_step(&f.h, &f.live, false, f.now));
    EXPECT_EQ(f.live.tempo, 130000);
    ASSERT_TRUE(undo_step(&f.h, &f.live, true, f.now));
    EXPECT_EQ(f.live.tempo, 135000);
}

TEST(Undo, WheelBurstsMerge) {
    Fixture f;
    f.click_edit(121000);  // a non-wheel edit first, so the burst has an entry to merge into
    int size0 = f.h.size;
    for (int i = 1; i <= 5; ++i) f.wheel(121000 + i * 10, 300);
    EXPECT_EQ(f.h.size, size0 + 1);  // five turns, one step
    f.now += 600;
    f.wheel(122000, 100);
    EXPECT_EQ(f.h.size, size0 + 2);  // a pause of 600 ms starts a new step
    ASSERT_TRUE(undo_step(&f.h, &f.live, false, f.now));
    EXPECT_EQ(f.live.tempo, 121050);
}

TEST(Undo, WheelReturningToStartLeavesNoEntry) {
    Fixture f;
    f.click_edit(121000);
    int size0 = f.h.size;
    f.wheel(121010, 100);
    f.wheel(121020, 100);
    f.wheel(121010, 100);
    f.wheel(121000, 100);
    EXPECT_EQ(f.h.size, size0);
}

TEST(Undo, AutoRepeatRecordsOnlyBeforeTheFirstPress) {
    Fixture f;
    undo_on_input(&f.h, kUndoKeyDown, f.live, false, f.now);
    f.edit(125000);
    for (int i = 0; i < 5; ++i) {
        undo_on_input(&f.h, kUndoKeyRepeat, f.live, false, f.now);
        f.edit(125000 + i + 1);
    }
    EXPECT_EQ(f.h.size, 1);
    undo_on_input(&f.h, kUndoInputEnd, f.live, false, f.now);
    undo_on_input(&f.h, kUndoOther, f.live, false, f.now + 10);
    EXPECT_EQ(f.h.size, 2);
    EXPECT_EQ(undo_entry(f.h, 1).tempo, 125005);
}

TEST(Undo, TextEditingDefersTheRecord) {
    Fixture f;
    undo_on_input(&f.h, kUndoInputEnd, f.live, false, f.now);
    f.edit(99000);
    undo_on_input(&f.h, kUndoOther, f.live, true, f.now);  // still editing: waits
    EXPECT_EQ(f.h.size, 1);
    undo_on_input(&f.h, kUndoButtonDown, f.live, true, f.now);
    EXPECT_EQ(f.h.size, 1);
    undo_on_input(&f.h, kUndoOther, f.live, false, f.now);
    EXPECT_EQ(f.h.size, 2);
}

// A burst that returns to its start collapses onto the entry before it; a turn right after must start a new
// entry instead of overwriting that one, or the state before the burst is lost.
TEST(Undo, WheelBackToStartThenOnKeepsTheStart) {
    Fixture f;
    f.click_edit(121000);  // state A, with the default before it
    int size0 = f.h.size;
    f.wheel(121010, 100);  // B
    f.wheel(121000, 100);  // back to A: no entry
    EXPECT_EQ(f.h.size, size0);
    f.wheel(121020, 100);  // on to C, within 600 ms
    f.wheel(121030, 100);  // and D: still the same burst
    EXPECT_EQ(f.h.size, size0 + 1);
    ASSERT_TRUE(undo_step(&f.h, &f.live, false, f.now));
    EXPECT_EQ(f.live.tempo, 121000);
    ASSERT_TRUE(undo_step(&f.h, &f.live, true, f.now));
    EXPECT_EQ(f.live.tempo, 121030);
}
