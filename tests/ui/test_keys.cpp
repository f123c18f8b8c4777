// Keyboard commands through the window's routing: single-key step edits and their chords, the
// wheel modes, both layouts over physical keys, the digits, hold-to-reset, Alt, Escape, tie mode.
#include <gtest/gtest.h>

#include <string>

#include <cstring>

#include "engine/audio.h"
#include "grid_rig.h"
#include "ui/ui_context.h"

namespace {

const Step kDefault = {0, 0, 8, 1, 0, 0, 0, 0};
bool same_step(const Step& a, const Step& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Keys, SingleKeyStepEdits) {
    struct Case {
        const char* name;
        Step start;
        uint32_t key;
        Step want;
    } const kCases[] = {
        {"Q: empty to cut", {0, 0, 8, 1, 0, 0, 1, 0}, 'Q', {3, 0, 8, 1, 0, 0, 0, 0}},
        {"Q: note to empty", {1, 0, 5, 1, 0, 0, 0, 0}, 'Q', {0, 0, 5, 1, 0, 0, 0, 0}},
        {"W: note", {3, 0, 8, 1, 0, 0, 0, 0}, 'W', {1, 0, 8, 1, 0, 0, 0, 0}},
        {"E: accent, pitch change dropped", {0, 0, 8, 1, 2, 2, 0, 1}, 'E', {2, 0, 8, 1, 2, 0, 0, 0}},
        {"TAB toggles the half cut", {1, 0, 8, 1, 0, 0, 0, 0}, kKeyTab, {1, 0, 8, 1, 0, 0, 1, 0}},
        {"TAB leaves a cut alone", {3, 0, 8, 1, 0, 0, 0, 0}, kKeyTab, {3, 0, 8, 1, 0, 0, 0, 0}},
        {"A: echo send", {1, 0, 8, 1, 0, 0, 0, 0}, 'A', {1, 1, 8, 1, 0, 0, 0, 0}},
        {"A: reverb back to none", {1, 2, 8, 1, 0, 0, 0, 0}, 'A', {1, 0, 8, 1, 0, 0, 0, 0}},
        {"S: not below 1", {1, 0, 8, 1, 0, 0, 0, 0}, 'S', {1, 0, 8, 1, 0, 0, 0, 0}},
        {"D: up", {1, 0, 8, 7, 0, 0, 0, 0}, 'D', {1, 0, 8, 8, 0, 0, 0, 0}},
        {"D: not above 8", {1, 0, 8, 8, 0, 0, 0, 0}, 'D', {1, 0, 8, 8, 0, 0, 0, 0}},
        {"X on a fresh empty step: -1", {0, 0, 8, 1, 0, 0, 0, 0}, 'X', {0, 0, 8, 1, -1, 0, 0, 1}},
        {"C on a fresh empty step: +0", {0, 0, 8, 1, 0, 0, 0, 0}, 'C', {0, 0, 8, 1, 0, 0, 0, 1}},
        {"C on a note moves at once", {1, 0, 8, 1, 0, 0, 0, 0}, 'C', {1, 0, 8, 1, 1, 0, 0, 0}},
        {"C stops at 12", {1, 0, 8, 1, 12, 0, 0, 0}, 'C', {1, 0, 8, 1, 12, 0, 0, 0}},
        {"X on a cut with a set pitch", {3, 0, 8, 1, 0, 0, 0, 1}, 'X', {3, 0, 8, 1, -1, 0, 0, 1}},
        {"V: a note turns reversed", {2, 0, 8, 1, 0, 0, 0, 0}, 'V', {2, 0, 8, 1, 0, 1, 0, 0}},
        {"V: and back", {2, 0, 8, 1, 0, 1, 0, 0}, 'V', {2, 0, 8, 1, 0, 0, 0, 0}},
        {"V: empty 2 wraps to 0", {0, 0, 8, 1, 0, 2, 0, 0}, 'V', {0, 0, 8, 1, 0, 0, 0, 0}},
        {"V: empty 1 to 2", {0, 0, 8, 1, 0, 1, 0, 0}, 'V', {0, 0, 8, 1, 0, 2, 0, 0}},
        {"V: not on a cut", {3, 0, 8, 1, 0, 0, 0, 0}, 'V', {3, 0, 8, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GridRig r;
        r.step(37) = c.start;
        r.point_at(37);
        r.tap(c.key);
        EXPECT_TRUE(same_step(r.step(37), c.want));
        if (!same_step(c.start, c.want)) {  // the engine keeps a normalised copy
            Sequence normal = r.live;
            normalise_sequence(&normal);
            EXPECT_TRUE(same_step(r.audio.engine->live.channels[2].steps[5], normal.channels[2].steps[5]));
        }
    }
}

TEST(Keys, StepKeysNeedAnActiveStepAndIgnoreRepeats) {
    GridRig r;
    r.live.channels[0].length = 4;
    r.point_at(6);
    r.tap('W');
    EXPECT_EQ(r.step(6).state, kStepEmpty);
    r.tap('Z');  // Z works on an inactive step: sets the length
    EXPECT_EQ(r.live.channels[0].length, 7);
    r.point_at(1);
    r.key_down('D');
    r.key_down('D', 0, true);
    r.key_down('D', 0, true);
    r.key_up('D');
    EXPECT_EQ(r.step(1).retrig, 2);
}

TEST(Keys, ChordsTakeBackThePartnersPress) {
    struct Case {
        uint32_t first, second;
        Step start;
    } const kCases[] = {
        {'S', 'D', {1, 0, 8, 4, 0, 0, 0, 0}},
        {'D', 'S', {1, 0, 8, 4, 0, 0, 0, 0}},
        {'X', 'C', {0, 0, 8, 1, 0, 0, 0, 0}},  // the first press also set pitch_set
        {'C', 'X', {1, 0, 8, 1, 3, 0, 0, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.first)) + std::string(1, static_cast<char>(c.second)));
        GridRig r;
        r.step(50) = c.start;
        r.point_at(50);
        r.key_down(c.first);
        EXPECT_FALSE(same_step(r.step(50), c.start));
        r.key_down(c.second);
        EXPECT_TRUE(same_step(r.step(50), c.start));
        r.key_up(c.second);
        r.key_up(c.first);
        // the chord forgot the edit: the second key alone acts again
        r.tap(c.second);
        EXPECT_FALSE(same_step(r.step(50), c.start));
    }
}

TEST(Keys, ChordOnAnotherStepDoesNothing) {
    GridRig r;
    r.step(1).retrig = 4;
    r.step(1).state = kStepNote;
    r.step(2).retrig = 4;
    r.step(2).state = kStepNote;
    r.point_at(1);
    r.key_down('S');
    r.point_at(2);
    r.key_down('D');
    EXPECT_EQ(r.step(1).retrig, 3);
    EXPECT_EQ(r.step(2).retrig, 4);
}

TEST(Keys, WheelModesFollowTheHeldPairs) {
    GridRig r;
    r.step(10) = {1, 0, 4, 3, 0, 0, 0, 0};
    int x = GridRig::cx(10), y = GridRig::cy(10);
    r.move(x, y);
    r.wheel(x, y, 120);
    EXPECT_EQ(r.step(10).volume, 5);
    r.wheel(x, y, 60);  // half a notch is kept
    EXPECT_EQ(r.step(10).volume, 5);
    r.wheel(x, y, 60);
    EXPECT_EQ(r.step(10).volume, 6);
    r.wheel(x, y, 120 * 9);
    EXPECT_EQ(r.step(10).volume, 8);

    r.key_down('S');
    r.key_down('D');  // chord: undoes S's press
    EXPECT_EQ(r.step(10).retrig, 3);
    r.wheel(x, y, -240);
    EXPECT_EQ(r.step(10).retrig, 1);
    r.wheel(x, y, 120 * 3);
    EXPECT_EQ(r.step(10).retrig, 4);
    r.wheel(x, y, 120, kModCtrl);  // Ctrl: volume again
    EXPECT_EQ(r.step(10).retrig, 4);
    r.key_up('S');
    r.key_up('D');

    r.key_down('X');
    r.key_down('C');
    r.wheel(x, y, 120 * 2);
    EXPECT_EQ(r.step(10).pitch, 2);
    r.key_up('X');
    r.key_up('C');

    // the first-press rule once: +3 notches on a fresh empty step give +2
    r.step(11) = kDefault;
    int x11 = GridRig::cx(11);
    r.move(x11, y);
    r.key_down('X');
    r.key_down('C');
    r.wheel(x11, y, 360);
    EXPECT_EQ(r.step(11).pitch, 2);
    EXPECT_EQ(r.step(11).pitch_set, 1);
}

TEST(Keys, WheelTurnsAreOneUndoStep) {
    GridRig r;
    r.step(0).state = kStepNote;
    r.step(0).volume = 2;
    undo_reset(&r.undo, r.live);
    int x = GridRig::cx(0), y = GridRig::cy(0);
    r.move(x, y);
    for (int i = 0; i < 4; ++i) {
        r.wheel(x, y, 120);
        GridRig::clock += 100;
    }
    EXPECT_EQ(r.step(0).volume, 6);
    r.key_down('Z', kModCtrl);
    EXPECT_EQ(r.step(0).volume, 2);
}

TEST(Keys, RightLayoutUsesTheRightHandGroup) {
    GridRig r;
    set_right_layout(true);
    r.step(21) = {1, 0, 8, 3, 0, 0, 0, 0};
    r.point_at(21);
    r.tap('Q');
    EXPECT_EQ(r.step(21).state, kStepNote);  // the left group does nothing
    r.tap('I');                              // stands for Q
    EXPECT_EQ(r.step(21).state, kStepEmpty);
    r.tap('O');
    EXPECT_EQ(r.step(21).state, kStepNote);
    r.tap(kKeyPeriod);  // V
    EXPECT_EQ(r.step(21).reverse, 1);
    r.tap(kKeyBackslash);  // TAB
    EXPECT_EQ(r.step(21).half_cut, 1);
    // K with L: the chord, and the wheel's retrigger mode
    r.key_down('K');
    EXPECT_EQ(r.step(21).retrig, 2);
    r.key_down('L');
    EXPECT_EQ(r.step(21).retrig, 3);
    r.wheel(GridRig::cx(21), GridRig::cy(21), 240);
    EXPECT_EQ(r.step(21).retrig, 5);
    r.key_up('K');
    r.key_up('L');
    // digits: 9 stands for 1
    r.tap('1');
    EXPECT_EQ(r.live.channels[1].division, 0);
    r.tap('9');
    EXPECT_EQ(r.live.channels[1].division, 1);
    EXPECT_EQ(map_key(kKeyTab), kKeyNone);
    EXPECT_EQ(map_key(kKeyEscape), kKeyEscape);
    EXPECT_EQ(map_key(kKeyLeftBracket), 'R');
}

TEST(Keys, PhysicalPositionsDecideWhereTheScancodeIsKnown) {
    // a French keyboard reports 'A' on the key where a US one has Q
    KeyPress azerty_q = {'A', 20, 0, false};
    EXPECT_EQ(physical_key(azerty_q), static_cast<uint32_t>('Q'));
    KeyPress unknown = {'A', 0, 0, false};
    EXPECT_EQ(physical_key(unknown), static_cast<uint32_t>('A'));
    struct Case {
        uint32_t scancode, key;
    } const kCases[] = {
        {4, 'A'}, {29, 'Z'}, {30, '1'}, {39, '0'}, {43, kKeyTab}, {45, kKeyMinus}, {46, kKeyEquals},
        {47, kKeyLeftBracket}, {48, kKeyRightBracket}, {49, kKeyBackslash}, {51, kKeySemicolon},
        {54, kKeyComma}, {55, kKeyPeriod}, {80, kKeyNone},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.scancode);
        EXPECT_EQ(position_key(c.scancode), c.key);
    }
    // every right-hand key has a position
    for (int i = 0; i < kKeyGroupSize; ++i) {
        bool found = false;
        for (uint32_t sc = 4; sc < 120; ++sc) found |= position_key(sc) == kRightKeyCodes[i];
        EXPECT_TRUE(found) << i;
    }
}

TEST(Keys, OneTwelveTimesReturnsTheDivision) {
    GridRig r;
    r.live.channels[3].division = 5;
    r.move(150, 32 + 67 * 3 + 30);  // over the channel strip
    for (int i = 0; i < 12; ++i) {
        r.tap('1');
        if (i < 11) {
            EXPECT_NE(r.live.channels[3].division, 5) << i;
        }
    }
    EXPECT_EQ(r.live.channels[3].division, 5);
    EXPECT_EQ(r.audio.engine->live.channels[3].division, 5);
}

TEST(Keys, DigitsToggleChannelFlags) {
    GridRig r;
    r.point_at(16 * 4 + 2);
    r.tap('3');
    EXPECT_EQ(r.live.channels[4].mute, 1);
    r.tap('4');
    EXPECT_EQ(r.live.channels[4].solo, 1);
    r.tap('2');
    EXPECT_EQ(r.live.channels[4].choke, 1);
    r.tap('3');
    EXPECT_EQ(r.live.channels[4].mute, 0);
}

void tied_channel(GridRig& r) {
    Channel& ch = r.live.channels[2];
    ch.length = 6;
    ch.division = 4;
    for (int i = 0; i < 6; ++i) ch.steps[i] = {1, 1, 5, 2, 0, 0, 0, 0};
    ASSERT_TRUE(add_tie(&r.live, 33, 3));
    ASSERT_TRUE(add_tie(&r.live, 70, 71));
}

TEST(Keys, ShortResetPressResetsOnlyTheStep) {
    GridRig r;
    tied_channel(r);
    r.point_at(35);
    r.key_down('R');
    EXPECT_TRUE(same_step(r.step(35), kDefault));
    EXPECT_EQ(r.nw.timer_ms[kTimerHoldKey], kTimerHoldKeyMs);
    EXPECT_EQ(reset_hold_channel(), 2);
    GridRig::clock += 300;
    r.key_up('R');
    EXPECT_EQ(r.nw.timer_ms[kTimerHoldKey], 0);
    EXPECT_EQ(reset_hold_channel(), -1);
    r.timer(kTimerHoldKey);  // a late tick changes nothing
    EXPECT_EQ(r.live.channels[2].length, 6);
    EXPECT_EQ(r.step(34).state, kStepNote);
    EXPECT_EQ(r.live.tie_count, 2);
}

TEST(Keys, HoldingResetForHalfASecondResetsTheChannel) {
    GridRig r;
    tied_channel(r);
    r.point_at(34);
    r.key_down('R');
    r.nw.timer_ms[kTimerHoldKey] = 0;
    r.key_down('R', 0, true);  // auto-repeats do not restart the timer
    EXPECT_EQ(r.nw.timer_ms[kTimerHoldKey], 0);
    GridRig::clock += 500;
    r.timer(kTimerHoldKey);
    Channel fresh;
    init_channel(&fresh);
    EXPECT_EQ(std::memcmp(&r.live.channels[2], &fresh, sizeof fresh), 0);
    ASSERT_EQ(r.live.tie_count, 1);
    EXPECT_EQ(r.live.ties[0].first, 70);
    EXPECT_EQ(r.audio.engine->live.channels[2].length, 16);
    r.key_up('R');
    // one undo brings the channel back
    r.key_down('Z', kModCtrl);
    EXPECT_EQ(r.live.channels[2].length, 6);
}

TEST(Keys, ResetOverAChannelStripWaitsForTheHold) {
    GridRig r;
    tied_channel(r);
    r.move(100, 32 + 67 * 2 + 20);
    r.key_down('R');
    EXPECT_EQ(r.step(32).state, kStepNote);
    r.timer(kTimerHoldKey);
    EXPECT_EQ(r.live.channels[2].length, 16);
    EXPECT_EQ(r.step(32).state, kStepEmpty);
}

TEST(Keys, HoldTimerAfterTheFocusWentAwayDoesNothing) {
    GridRig r;
    tied_channel(r);
    r.point_at(34);
    r.key_down('R');
    r.send(GridRig::event(InputType::FocusLost));
    r.timer(kTimerHoldKey);
    EXPECT_EQ(r.live.channels[2].length, 6);
}

TEST(Keys, AltEscapeAndShiftFOutsideDoNothing) {
    GridRig r;
    r.point_at(3);
    Sequence before = r.live;
    r.key_down('W', kModAlt);
    r.key_down('Q', kModAlt);
    r.key_down('1', kModAlt);
    r.key_down(kKeyEscape);
    EXPECT_EQ(std::memcmp(&before, &r.live, sizeof before), 0);
    EXPECT_FALSE(ui_context().grid.tie_mode);

    r.live.channels[0].length = 2;
    r.key_down('F', kModShift);  // step 3 lies beyond the length
    EXPECT_EQ(r.audio.audio_state.load(), kAudioStopped);
    EXPECT_EQ(r.audio.thread, nullptr);
}

TEST(Keys, KeysWaitWhileTextIsEdited) {
    GridRig r;
    int tempo = find_widget(kCtlTempo, 0, 0);
    ASSERT_GE(tempo, 0);
    start_text_entry(tempo);
    r.point_at(3);
    r.tap('W');
    EXPECT_EQ(r.step(3).state, kStepEmpty);
    end_text_entry();
    r.tap('W');
    EXPECT_EQ(r.step(3).state, kStepNote);
}

TEST(Keys, ModifierNodeKeysGoFirst) {
    GridRig r;
    Modifier& m = r.live.modifier;
    m.length = 16;
    m.nodes[3] = 5;
    r.move(kModLeft + 22 * 3 + 4, kModTop + 10);
    r.tap('Q');
    EXPECT_EQ(m.hold[3], 1);
    r.tap('Q');
    EXPECT_EQ(m.hold[3], 0);
    r.tap('Z');
    EXPECT_EQ(m.length, 4);
    r.tap('Z');
    EXPECT_EQ(m.loop_type, 1);
}

TEST(Keys, TieModeKeyAndAnimatedGraphics) {
    GridRig r;
    uint32_t grid0 = theme_colours().active.grid[0];
    r.tap('T');
    EXPECT_TRUE(ui_context().grid.tie_mode);
    r.tap('T');
    EXPECT_FALSE(ui_context().grid.tie_mode);
    EXPECT_EQ(theme_colours().active.grid[0], grid0);

    ASSERT_TRUE(r.mw.fancy_gfx);
    r.mw.channels[1].glow = 9000;
    r.tap(kKeyF1 + 1);
    EXPECT_FALSE(r.mw.fancy_gfx);
    EXPECT_FALSE(g_settings.fancy_gfx);
    EXPECT_EQ(r.audio.capture_enabled, 0);
    EXPECT_EQ(r.mw.channels[1].glow, 0);
    r.tap(kKeyF1 + 2);
    EXPECT_TRUE(r.mw.perf_display);
}

// F3 has the audio thread time its buffer fills, so the title's BUF figure appears once the
// audio has run for a second; F3 again stops the timing and the figures.
TEST(Keys, PerformanceFiguresShowTheAudioThreadsShare) {
    GridRig r;
    r.tap(kKeyF1 + 2);
    EXPECT_EQ(r.audio.measure, 1);
    main_window_toggle_play(&r.mw);
    ASSERT_TRUE(is_playing(&r.audio));
    uint64_t frames = 0;
    for (int i = 0; i < 10000 && frames < 4 * kAudioBufferFrames; ++i) {  // the null device takes buffers at once
        sleep_ms(1);
        LockScope hold(r.audio.engine_lock);
        frames = r.audio.render_frames;
    }
    ASSERT_GE(frames, 4 * kAudioBufferFrames) << "the fills were not timed";
    GridRig::clock += 1001;
    frame_tick(&r.mw);
    update_status_line(&r.mw, true);
    std::string title = r.nw.title;
    size_t at = title.find(" | BUF: ");
    ASSERT_NE(at, std::string::npos) << title;
    char first = title[at + 8];
    EXPECT_TRUE(first >= '0' && first <= '9') << title;  // a figure, not the em dash
    r.tap(kKeyF1 + 2);
    EXPECT_EQ(r.audio.measure, 0);
    EXPECT_STREQ(r.nw.title, kVersionText);
    main_window_toggle_play(&r.mw);
}

TEST(Keys, ZoomGrowsWhileItFitsThenReturnsToOne) {
    GridRig r;
    r.nw.work = {0, 0, 1600, 1000};
    r.mw.zoom_auto = true;
    r.key_down('D', kModCtrl);
    EXPECT_EQ(r.mw.zoom, 2);
    EXPECT_FALSE(r.mw.zoom_auto);  // chosen: kept as it is from now on
    r.key_down('D', kModCtrl, true);  // not on a repeat
    EXPECT_EQ(r.mw.zoom, 2);
    r.key_down('D', kModCtrl);
    EXPECT_EQ(r.mw.zoom, 1);
}

}  // namespace
