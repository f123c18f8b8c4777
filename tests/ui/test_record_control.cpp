// Live recording in the window: [F4] and the top bar's "rec" switch it, hits the audio side took
// are written into the live sequence at the next frame as one undo entry per pass, and the tempo
// box shows an outside clock's tempo in the marked colour without touching the stored one.
#include <gtest/gtest.h>

#include "engine/audio.h"
#include "engine/audio_period.h"
#include "grid_rig.h"
#include "ui/main_screen.h"
#include "ui/record_control.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"

namespace {

RecordedHit hit(int channel, int step, int64_t pass, bool accent = false) {
    RecordedHit h{};
    h.channel = static_cast<uint8_t>(channel);
    h.step = static_cast<uint8_t>(step);
    h.pass = pass;
    h.accent = accent ? 1 : 0;
    return h;
}

bool rec_lit() {
    int i = find_widget(kCtlRecord, 0, 0);
    return i >= 0 && (widget(i)->flags & kWfOn) != 0;
}

}  // namespace

TEST(RecordControl, F4AndTheRecSwitchTurnRecordingOnAndOff) {
    GridRig r;
    EXPECT_FALSE(record_on());
    EXPECT_FALSE(rec_lit());
    r.tap(kKeyF1 + 3);
    EXPECT_TRUE(record_on());
    EXPECT_EQ(r.audio.hits.recording.load(), 1);
    EXPECT_TRUE(rec_lit());
    int i = find_widget(kCtlRecord, 0, 0);
    ASSERT_GE(i, 0);
    const UiRect& d = widget(i)->draw;
    r.button(InputType::MouseDown, (d.left + d.right) / 2, (d.top + d.bottom) / 2, 1);
    r.button(InputType::MouseUp, (d.left + d.right) / 2, (d.top + d.bottom) / 2, 1);
    EXPECT_FALSE(record_on());
    EXPECT_FALSE(rec_lit());
}

TEST(RecordControl, TakenHitsBecomeStepsOneUndoEntryPerPass) {
    GridRig r;
    r.tap(kKeyF1 + 3);
    const int before = r.undo.size;
    queue_hit(&r.audio.hits, hit(1, 4, 0));
    queue_hit(&r.audio.hits, hit(1, 6, 0, true));
    r.send(GridRig::event(InputType::Frame));
    queue_hit(&r.audio.hits, hit(3, 0, 0));  // the same pass, a frame later
    r.send(GridRig::event(InputType::Frame));
    EXPECT_EQ(r.step(16 + 4).state, kStepNote);
    EXPECT_EQ(r.step(16 + 6).state, kStepAccent);
    EXPECT_EQ(r.step(48).state, kStepNote);
    EXPECT_EQ(r.undo.size, before + 1);
    EXPECT_EQ(r.audio.engine->live.channels[1].steps[4].state, kStepNote);  // handed to the engine
    queue_hit(&r.audio.hits, hit(1, 5, 1));  // the next pass: its own entry
    r.send(GridRig::event(InputType::Frame));
    EXPECT_EQ(r.undo.size, before + 2);
    EXPECT_EQ(r.step(16 + 5).state, kStepNote);
    r.tap('Z', kModCtrl);  // undo: the second pass goes, the first stays
    EXPECT_EQ(r.step(16 + 5).state, kStepEmpty);
    EXPECT_EQ(r.step(16 + 4).state, kStepNote);
}

TEST(RecordControl, TheTempoBoxShowsAFollowedTempoInTheMarkedColour) {
    GridRig r;
    static PeriodOutput output;
    period_output_reset(&output);
    audio_period_begin(&r.audio, &output);
    output.midi.follow.store(1);
    output.midi.followed_tempo.store(128500);
    r.send(GridRig::event(InputType::Frame));
    int i = find_widget(kCtlTempo, 0, 0);
    ASSERT_GE(i, 0);
    EXPECT_STREQ(widget(i)->text, "128.500");
    EXPECT_TRUE(widget(i)->flags & kWfModified);
    EXPECT_EQ(r.live.tempo, 120000);  // the stored tempo stays
    output.midi.follow.store(0);
    r.send(GridRig::event(InputType::Frame));
    EXPECT_STREQ(widget(i)->text, "120.000");
    EXPECT_FALSE(widget(i)->flags & kWfModified);
    audio_period_end(&r.audio);
}

// [F] over a step while playing and recording plays the channel into the pattern: one step of
// that channel becomes a note; not recording, [F] while playing writes nothing.
TEST(RecordControl, FWhilePlayingAndRecordingWritesTheHit) {
    GridRig r;
    ASSERT_TRUE(play(&r.audio, r.live, -1, 0));
    r.point_at(37);  // channel 3, step 6
    r.tap('F');
    r.send(GridRig::event(InputType::Frame));
    int notes = 0;
    for (int k = 0; k < kSteps; ++k) notes += r.step(32 + k).state != kStepEmpty;
    EXPECT_EQ(notes, 0);
    r.tap(kKeyF1 + 3);
    r.point_at(37);
    r.tap('F');
    r.send(GridRig::event(InputType::Frame));
    for (int k = 0; k < kSteps; ++k) notes += r.step(32 + k).state == kStepNote;
    EXPECT_EQ(notes, 1);
    for (int c = 0; c < kChannels; ++c)
        for (int k = 0; k < kSteps && c != 2; ++k) EXPECT_EQ(r.step(c * kSteps + k).state, kStepEmpty);
    stop(&r.audio);
}
