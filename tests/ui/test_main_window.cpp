// The main window's frame over the display-less window: creation, routing order, coalesced mouse
// moves, the start/stop key, undo keys, timers, drops, the frame tick's display state, closing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/thread.h"
#include "ui/placeholder_screen.h"
#include "ui/toolkit/msgbox.h"
#include "window_rig.h"

namespace {

// The hook lambdas capture nothing and ignore their void* argument, so they reach the fixture
// through self. Only one Rig may therefore be alive at a time; tests that loop over cases build a
// new one inside the loop, after the previous one has been destroyed.
struct Rig : WindowRig {
    std::vector<InputEvent> seen;   // what reached the screen's command hook
    std::vector<std::pair<int, int>> cells;  // invalidated playhead cells
    int saves = 0;
    bool save_ok = true;
    bool unsaved = false;
    std::vector<std::string> drops;

    static Rig* self;

    Rig() : WindowRig({.folder_prefix = "zav_main_window_", .zoom = 2, .scripted = true}) {
        self = this;
        mw.screen = placeholder_screen(&mw);
        // Returns false for each event it records. The key tests further down still see the frame
        // act on Space and Ctrl+Z with this hook in place.
        mw.screen.commands = [](void*, const InputEvent& e) {
            self->seen.push_back(e);
            return false;
        };
        mw.screen.invalidate_step = [](void*, int c, int s) { self->cells.push_back({c, s}); };
        mw.hooks.save_session = [](void*) {
            // Counted before the result is known, so a save that is made to fail still shows up in
            // saves.
            self->saves++;
            return self->save_ok;
        };
        mw.hooks.unsaved_changes = [](void*) { return self->unsaved; };
        mw.hooks.drop_sequence = [](void*, const char* p) { self->drops.push_back(std::string("seq ") + p); };
        mw.hooks.drop_sample = [](void*, int slot, const char* p) {
            self->drops.push_back("slot " + std::to_string(slot) + " " + p);
        };
    }
    // close() has to come before self is cleared: closing can still call the hooks, and those
    // dereference self.
    ~Rig() {
        close();
        self = nullptr;
    }
};
Rig* Rig::self = nullptr;

// Zeroes the whole event first, so a field that a test doesn't set is 0 and not left over.
InputEvent ev(InputType t) {
    InputEvent e = {};
    e.type = t;
    return e;
}
// Button and click count are filled in for moves as well as presses, so one helper serves both.
InputEvent mouse_ev(InputType t, int x, int y) {
    InputEvent e = ev(t);
    e.x = x;
    e.y = y;
    e.button = kButtonLeft;
    e.clicks = 1;
    return e;
}
InputEvent key_ev(uint32_t k, uint16_t mods = 0, bool repeat = false) {
    InputEvent e = ev(InputType::KeyDown);
    e.key = k;
    e.mods = mods;
    e.repeat = repeat ? 1 : 0;
    return e;
}
InputEvent timer_ev(int id) {
    InputEvent e = ev(InputType::Timer);
    e.timer_id = id;
    return e;
}

std::string read_ini(const std::string& folder, const char* key) {
    char out[64];
    profile_flush(nullptr);
    profile_read((folder + "/ZAV.INI").c_str(), "zav", key, "<none>", out, sizeof out);
    return out;
}

TEST(MainWindow, CreatesTheZoomedWindowWithItsTimersAndTitle) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    EXPECT_TRUE(r.nw.created);
    EXPECT_STREQ(r.nw.params.caption, "zav");
    EXPECT_EQ(r.nw.zoom, 2);
    // 60 frames a second is 16.67 ms a frame, rounded up to 17.
    EXPECT_EQ(r.nw.frame_period, 17);
    EXPECT_EQ(r.nw.timer_ms[kTimerStatus], 500);
    // Five minutes, in milliseconds.
    EXPECT_EQ(r.nw.timer_ms[kTimerIdleSave], 300000);
    EXPECT_STREQ(r.nw.title, "zav v0.9.391");
    // the first present copies the whole surface (logical rectangles; the window scales them)
    ASSERT_GE(r.nw.presents, 1);
    ASSERT_EQ(r.nw.last_count, 1);
    EXPECT_EQ(r.nw.last_rects[0].right, 784);
    EXPECT_EQ(r.nw.last_rects[0].bottom, 490);
}

TEST(MainWindow, FailedCreationReportsFailure) {
    Rig r;
    r.nw.fail_create = true;
    EXPECT_FALSE(main_window_create(&r.mw));
    EXPECT_FALSE(r.mw.created);
}

// The unzoomed surface is 784 by 490, and a zoom fits when both multiples fit the work area. On
// 2560 x 1440, zoom 3 would be 2352 wide, which fits, but 1470 high, which doesn't, so the answer
// is 2. On 3840 x 2160, zoom 4 needs 3136 x 1960 and fits, while zoom 5 needs 3920 x 2450.
TEST(MainWindow, AnAutomaticZoomOpensAtTheLargestTheDisplayTakesAndStaysAutomatic) {
    struct Case {
        WindowBox work;
        int zoom;
    };
    static const Case kCases[] = {
        {{0, 0, 1280, 800}, 1}, {{0, 0, 1920, 1080}, 2}, {{0, 0, 2560, 1440}, 2}, {{0, 0, 3840, 2160}, 4}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.zoom);
        Rig r;
        r.mw.zoom_auto = true;
        // The work area has to be in place before creation, because the zoom is chosen there and
        // the window is made at that size.
        r.nw.work = c.work;
        ASSERT_TRUE(main_window_create(&r.mw));
        EXPECT_EQ(r.mw.zoom, c.zoom);
        EXPECT_EQ(r.nw.params.zoom, c.zoom);  // made at that size, not resized after
        EXPECT_EQ(r.nw.zoom, c.zoom);
        r.send(ev(InputType::Close));
        // The file keeps the word AUTO and not the number that was chosen, so the next start can
        // choose again.
        EXPECT_EQ(read_ini(r.folder, "ZOOM"), "AUTO");
    }
}

TEST(MainWindow, MovedToADisplayItDoesNotFitTheZoomDrops) {
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        Rig r;
        r.mw.zoom = 2;
        r.mw.zoom_auto = automatic;
        r.nw.work = {0, 0, 1920, 1080};
        ASSERT_TRUE(main_window_create(&r.mw));
        ASSERT_EQ(r.mw.zoom, 2);
        // The box is left, top, right, bottom, so this display is 1280 wide and 800 high. Zoom 2
        // needs 1568 across and has to give way to 1.
        r.nw.work = {1920, 0, 3200, 800};  // the window's display is now a smaller one
        r.nw.x = 2000;
        r.nw.y = 10;
        r.send(ev(InputType::DisplayChanged));
        EXPECT_EQ(r.mw.zoom, 1);
        EXPECT_EQ(r.nw.zoom, 1);
        r.nw.work = {0, 0, 3840, 2160};  // a larger one leaves it as it is
        // DisplayChanged only lowers the zoom. Even an automatic one doesn't grow here, although
        // zoom 4 would fit this display.
        r.send(ev(InputType::DisplayChanged));
        EXPECT_EQ(r.mw.zoom, 1);
        r.send(ev(InputType::Close));
        // a set zoom stays lowered; an automatic one is chosen again at the next start
        EXPECT_EQ(read_ini(r.folder, "ZOOM"), automatic ? "AUTO" : "1");
    }
}

TEST(MainWindow, AZoomTooLargeForTheDesktopIsLowered) {
    Rig r;
    r.mw.zoom = 3;
    r.nw.work = {0, 0, 1920, 1080};
    // Left, top, right, bottom: 2 in width and 21 in height on top of the zoomed surface. The
    // window's x and y are those of the area inside the borders, so the outer left edge 99 gives x
    // 100, and y 99 + 980 + 1 ends at 1080.
    r.nw.border = {1, 20, 1, 1};
    ASSERT_TRUE(main_window_create(&r.mw));
    EXPECT_EQ(r.mw.zoom, 2);
    EXPECT_EQ(r.nw.zoom, 2);
    // 1568 + 2 wide from x 99 fits; 980 + 21 high from y 80 passes 1080, so the window moves up
    EXPECT_EQ(r.nw.x, 100);
    EXPECT_EQ(r.nw.y, 99);  // its bottom edge at 1080
}

// A move is held back and replaced by the next one. It reaches the screen when a frame comes, or
// just before a button event, so that a press never overtakes the movement that led to it.
TEST(MainWindow, MouseMovesWaitForTheFrameOrTheNextButton) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    r.send(mouse_ev(InputType::MouseMove, 10, 10));
    r.send(mouse_ev(InputType::MouseMove, 20, 30));
    EXPECT_TRUE(r.seen.empty());
    r.send(mouse_ev(InputType::MouseDown, 21, 31));
    ASSERT_EQ(r.seen.size(), 2u);  // only the last move, then the press
    EXPECT_EQ(r.seen[0].type, InputType::MouseMove);
    EXPECT_EQ(r.seen[0].x, 20);
    EXPECT_EQ(r.seen[1].type, InputType::MouseDown);

    // Emptied so that the count below covers only the move that the frame delivers.
    r.seen.clear();
    r.send(mouse_ev(InputType::MouseMove, 40, 50));
    r.send(ev(InputType::Frame));
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].x, 40);
    EXPECT_EQ(r.nw.frame_done_count, 1);  // the frame gate opens again
}

TEST(MainWindow, TheCursorFollowsAMoveOverTheLogo) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    r.nw.inside = true;
    r.send(mouse_ev(InputType::MouseMove, 700, 460));
    // The move alone changes nothing yet: it is held until a frame, so the cursor can be checked
    // only after one.
    r.send(ev(InputType::Frame));
    EXPECT_EQ(r.nw.cursor, kCursorHand);
    r.send(mouse_ev(InputType::MouseMove, 100, 100));
    r.send(ev(InputType::Frame));
    EXPECT_EQ(r.nw.cursor, kCursorArrow);
}

TEST(MainWindow, SpaceStartsAndStopsPlaying) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    r.send(key_ev(kKeySpace));
    EXPECT_TRUE(is_playing(&r.audio));
    // Were a repeat taken as a press, holding the key down would switch playing off and on again.
    r.send(key_ev(kKeySpace, 0, true));  // auto-repeat does nothing
    EXPECT_TRUE(is_playing(&r.audio));
    r.send(key_ev(kKeySpace));
    EXPECT_FALSE(is_playing(&r.audio));
}

TEST(MainWindow, StartsFromAnEmptyWidgetTable) {
    Rig r;
    widgets_reset();
    // Plants a widget and an open text entry in the shared table before the frame exists. Creation
    // has to clear both, or the old entry would still hold the keyboard.
    int field = add_widget(kWidgetField, widget_id(11, 0, 0), kWfTextEntry, {10, 10, 60, 25}, "");
    start_text_entry(field);  // left over: the frame must not inherit an edit
    ASSERT_TRUE(main_window_create(&r.mw));
    EXPECT_EQ(text_entry_widget(), -1);
    // Space reaching the start/stop key shows that no text entry is taking the keys.
    r.send(key_ev(kKeySpace));
    EXPECT_TRUE(is_playing(&r.audio));
}

TEST(MainWindow, CtrlZUndoesAndCtrlYRedoes) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    int32_t before = r.live.tempo;
    // Written straight into the live state, past the history. Undo must first record this unseen
    // state and then step back, or the redo below would have nothing to return to.
    r.live.tempo = before + 1000;  // an edit the history hasn't seen yet
    r.send(key_ev('Z', kModCtrl));
    EXPECT_EQ(r.live.tempo, before);
    EXPECT_EQ(r.audio.engine->live.tempo, before);  // handed to the engine
    r.send(key_ev('Y', kModCtrl));
    EXPECT_EQ(r.live.tempo, before + 1000);
    // Back to the old tempo first, so that the redo with Shift has a visible effect.
    r.send(key_ev('Z', kModCtrl));
    r.send(key_ev('Z', kModCtrl | kModShift));  // also redo
    EXPECT_EQ(r.live.tempo, before + 1000);
    // The state is at the edited tempo here, so an undo taken by mistake would show as the old
    // value.
    r.send(key_ev('Z', kModCtrl | kModAlt));  // with Alt: not undo
    EXPECT_EQ(r.live.tempo, before + 1000);
}

TEST(MainWindow, IdleSaveWaitsForTheNextTimerWithoutPanelOrTextEntry) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    // With no panel and no text entry open, the save happens within the timer event itself and
    // leaves nothing due.
    r.send(timer_ev(kTimerIdleSave));
    EXPECT_EQ(r.saves, 1);
    EXPECT_FALSE(r.mw.save_due);
    // due while a message box is open: saved by the first timer after it closed
    r.script = {timer_ev(kTimerIdleSave), timer_ev(kTimerStatus), key_ev(kKeyEnter)};
    message_box(0, "something");
    EXPECT_EQ(r.saves, 1);
    EXPECT_TRUE(r.mw.save_due);
    r.send(timer_ev(kTimerStatus));
    EXPECT_EQ(r.saves, 2);
}

// The limit is exact: 1999 ms after the copy the text is still there, at 2000 ms the next status
// timer removes it.
TEST(MainWindow, CopiedShowsForTwoSecondsInTheTitle) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    show_copied(&r.mw);
    EXPECT_STREQ(r.nw.title, "zav v0.9.391 | copied!");
    r.now += 1999;
    r.send(timer_ev(kTimerStatus));
    EXPECT_STREQ(r.nw.title, "zav v0.9.391 | copied!");
    // Noted before the text goes away. Of the two timers that follow, the first changes the title
    // and the second finds it already right, which makes one change in all.
    int changes = r.nw.title_changes;
    r.now += 1;
    r.send(timer_ev(kTimerStatus));
    EXPECT_STREQ(r.nw.title, "zav v0.9.391");
    r.send(timer_ev(kTimerStatus));
    EXPECT_EQ(r.nw.title_changes, changes + 1);  // set only when it changes
}

TEST(MainWindow, HoverWatchStopsWhenTheCursorIsElsewhere) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    // The timer is entered by hand, as if a hover had started it. While the cursor is inside, the
    // tick leaves it running; once it is outside, the tick stops it, which reads as a period of 0.
    r.nw.timer_ms[kTimerHover] = 100;
    r.nw.inside = true;
    r.send(timer_ev(kTimerHover));
    EXPECT_EQ(r.nw.timer_ms[kTimerHover], 100);
    r.nw.inside = false;
    r.send(timer_ev(kTimerHover));
    EXPECT_EQ(r.nw.timer_ms[kTimerHover], 0);
}

// The name decides first: a sequence is taken at any position, a sample only over a channel strip.
// The strips start at y 32 and are 67 high, so y 171 lies in the third row, (171 - 32) / 67 = 2,
// and y 233 is the very first line of the fourth. A name with .txt in the middle isn't taken for a
// sequence.
TEST(MainWindow, DropsGoByNameAndPlace) {
    struct Case {
        const char* path;
        int x, y;
        const char* expect;  // "" for nothing
    };
    static const Case kCases[] = {
        {"/a/SONG.TXT", 500, 300, "seq /a/SONG.TXT"},   // a sequence, wherever it lands
        {"/a/kick.wav", 100, 40, "slot 0 /a/kick.wav"},  // first channel
        {"/a/kick.wav", 100, 32 + 67 * 2 + 5, "slot 2 /a/kick.wav"},  // third channel: its first slot
        {"/a/kick.wav", 100, 32 + 67 * 3, "slot 4 /a/kick.wav"},
        {"/a/kick.wav", 100, 435, "slot 6 /a/kick.wav"},  // below the last row's start: the last channel
        {"/a/kick.wav", 500, 300, ""},                    // outside the channel strips
        {"/a/notes.txt.wav", 300, 40, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path + std::string(" at ") + std::to_string(c.x) + "," + std::to_string(c.y));
        // A new rig for each case, so that one drop at most can be in the list.
        Rig r;
        ASSERT_TRUE(main_window_create(&r.mw));
        std::snprintf(r.nw.drop, sizeof r.nw.drop, "%s", c.path);
        r.nw.drop_x = c.x;
        r.nw.drop_y = c.y;
        r.nw.drop_waiting = true;
        // An event that means nothing in itself; handling it is enough for the frame to pick up
        // the waiting drop.
        r.send(ev(InputType::None));
        if (c.expect[0]) {
            ASSERT_EQ(r.drops.size(), 1u);
            EXPECT_EQ(r.drops[0], c.expect);
        } else {
            EXPECT_TRUE(r.drops.empty());
        }
    }
}

TEST(MainWindow, NothingIsDroppedWhileAPanelIsOpen) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    std::snprintf(r.nw.drop, sizeof r.nw.drop, "/a/SONG.TXT");
    r.nw.drop_waiting = true;
    // The empty event makes the box's loop look at the waiting drop, and Enter then closes the
    // box.
    r.script = {ev(InputType::None), key_ev(kKeyEnter)};
    message_box(1, "busy");
    EXPECT_TRUE(r.drops.empty());
    EXPECT_FALSE(r.nw.drop_waiting);  // taken and dropped, not kept for later
}

TEST(MainWindow, ClosingWritesTheSettingsAndTheSession) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    r.send(ev(InputType::Close));
    EXPECT_EQ(r.saves, 1);
    EXPECT_TRUE(r.nw.destroyed);
    EXPECT_TRUE(r.nw.quit_posted);
    // A period of 0 means that no more frames are asked for.
    EXPECT_EQ(r.nw.frame_period, 0);
    EXPECT_EQ(read_ini(r.folder, "ZOOM"), "2");
    EXPECT_EQ(read_ini(r.folder, "VOL"), "70");
    EXPECT_EQ(read_ini(r.folder, "FPS"), "60");
}

TEST(MainWindow, AFailedSaveWithoutChangesQuitsSilently) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    // No answer is scripted, since without unsaved changes a failed save must not lead to a
    // question.
    r.save_ok = false;
    r.unsaved = false;
    r.send(ev(InputType::Close));
    EXPECT_TRUE(r.nw.destroyed);
}

TEST(MainWindow, AFailedSaveWithChangesAsksStayOrQuit) {
    struct Case {
        uint32_t answer;
        bool closes;
    };
    static const Case kCases[] = {{kKeyEscape, false}, {kKeyEnter, true}};  // Escape: "stay"; Enter: "quit"
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.answer);
        Rig r;
        ASSERT_TRUE(main_window_create(&r.mw));
        r.save_ok = false;
        r.unsaved = true;
        // The question runs its own modal loop inside the Close event, so its answer must be
        // waiting in the script before the event is sent.
        r.script = {key_ev(c.answer)};
        r.send(ev(InputType::Close));
        EXPECT_EQ(r.nw.destroyed, c.closes);
        EXPECT_EQ(r.nw.quit_posted, c.closes);
    }
}

TEST(MainWindow, CloseWhileAMessageBoxIsOpenOnlyClosesTheBox) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    // The box takes the Close for itself and doesn't pass it on: the window is still there and no
    // save was tried.
    r.script = {ev(InputType::Close)};
    message_box(0, "something went wrong.");
    EXPECT_EQ(modal_depth(), 0);
    EXPECT_FALSE(r.nw.destroyed);
    EXPECT_EQ(r.saves, 0);
}

// The system ending the session writes everything and ends without a question, from the main loop
// or under open panels, whether or not the state could be written.
TEST(MainWindow, TheSessionEndingSavesAndEndsWithoutAQuestion) {
    struct Case {
        const char* name;
        int panels;  // message boxes open, one inside the other, when the session ends
        bool save_ok;
    };
    static const Case kCases[] = {
        {"main loop", 0, true}, {"main loop, state unwritable", 0, false},
        {"under a panel", 1, true}, {"under two panels, state unwritable", 2, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Rig r;
        ASSERT_TRUE(main_window_create(&r.mw));
        r.save_ok = c.save_ok;
        r.unsaved = true;
        // The event comes only once, however many panels are open. Whichever loop reads it has to
        // leave a mark by which the loops around it, and at last the main loop, end too.
        r.script = {ev(InputType::SessionEnd)};
        int boxes_after_end = 0;
        if (c.panels > 0) {
            ModalPanel p = {};
            p.title = "hold on";
            p.message = "busy";
            p.captions[0] = "ozav";
            p.caption_count = 1;
            p.focus_widget = -1;
            // Opens the second box while the outer panel is still being set up, which puts one
            // modal loop inside the other. The inner box reads the event, and the outer panel must
            // then end without having seen one.
            if (c.panels > 1) p.add_widgets = [](ModalPanel*, int, int) { message_box(0, "inner"); };
            // -1 is the result of a panel that was cancelled, not answered.
            EXPECT_EQ(run_modal(&p), -1);
            // A caller that shows another box after a cancelled panel: it returns at once.
            message_box(0, "after");
            // Reached only if the box above returned, although the script holds no key that could
            // close it.
            ++boxes_after_end;
            EXPECT_EQ(modal_depth(), 0);
            EXPECT_FALSE(r.nw.destroyed);  // the outermost loop ends the session
        }
        // With no panels this loop reads the event itself. After panels the event is already used
        // up, and the loop must end on the mark alone.
        EXPECT_EQ(main_window_run(&r.mw), 0);
        // Exactly one attempt, also where it fails: no second try and none per panel.
        EXPECT_EQ(r.saves, 1);
        EXPECT_TRUE(r.nw.destroyed);  // no "stay / quit" question could keep it open
        EXPECT_EQ(read_ini(r.folder, "ZOOM"), "2");
        EXPECT_EQ(boxes_after_end, c.panels > 0 ? 1 : 0);
    }
}

TEST(MainWindow, AUsersCloseStillAsksWhenTheStateCannotBeWritten) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    r.save_ok = false;
    r.unsaved = true;
    // Only the Close is fetched and sent by hand. The Escape stays in the script for the
    // question's own loop to read.
    r.script = {ev(InputType::Close), key_ev(kKeyEscape)};  // the close, then "stay" to the question
    InputEvent e;
    ASSERT_TRUE(r.mw.win.next_event(r.mw.win.impl, &e));
    r.send(e);
    EXPECT_FALSE(r.nw.destroyed);
    // This mark belongs to the system's ending of the session. Set by a user's close, it would
    // suppress the question.
    EXPECT_FALSE(r.mw.session_ending);
}

TEST(MainWindow, AnAudioThreadThatCannotBeMadeIsReported) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    // Static because the script lambda captures nothing; cleared because a static keeps its text
    // if the test runs again in the same process.
    static std::string shown;
    shown.clear();
    // Stands in for the rig's own script: it notes the open panel's message and then hands out
    // Enter, so the box closes as soon as its text has been seen.
    r.nw.script = [](void*, InputEvent* out) {
        if (top_modal() && top_modal()->message) shown = top_modal()->message;
        *out = key_ev(kKeyEnter);
        return true;
    };
    // Makes just the next thread start fail, so it has to come right before playing is switched
    // on.
    thread_fail_starts(1);
    main_window_toggle_play(&r.mw);
    EXPECT_EQ(shown, "couldn't start the audio. restart zav and try again.");
    EXPECT_FALSE(is_playing(&r.audio));
    EXPECT_EQ(modal_depth(), 0);
}

// A device that records, on the audio thread, each priority the thread asks for.
struct PriorityLog {
    std::mutex m;
    std::vector<bool> asked;  // true: raise
    size_t count() {
        std::lock_guard<std::mutex> g(m);
        return asked.size();
    }
};
PriorityLog g_priorities;

// The null device with one callback replaced. What it returns is what the thread is said to have
// been given, which is where the "nice -5" in the title comes from.
AudioDevice recording_device() {
    AudioDevice d = null_audio_device();
    d.set_priority = [](void*, bool high) {
        std::lock_guard<std::mutex> g(g_priorities.m);
        g_priorities.asked.push_back(high);
        return high ? ThreadPriority{kPriorityNice, -5} : ThreadPriority{kPriorityNormal, 0};
    };
    return d;
}

// Waits (without a time limit that matters) until the audio thread has asked n times.
bool priority_asked(size_t n) {
    for (int i = 0; i < 20000 && g_priorities.count() < n; ++i) sleep_ms(1);
    return g_priorities.count() >= n;
}

// The audio thread runs raised, drops to the normal priority while a modal panel is open, and is
// raised again when it closes; the title's figures say what it has.
TEST(MainWindow, AModalPanelLowersTheAudioThreadsPriority) {
    Rig r;
    r.audio.device = recording_device();
    // Done before playing starts, while no audio thread is there to append.
    g_priorities.asked.clear();
    ASSERT_TRUE(main_window_create(&r.mw));
    main_window_toggle_play(&r.mw);
    ASSERT_TRUE(priority_asked(1));
    static Rig* rig;
    // Assigned in a statement of its own: an initializer on the static would run only once and
    // would keep pointing at an old rig if the test were repeated.
    rig = &r;
    r.nw.script = [](void*, InputEvent* out) {
        EXPECT_EQ(rig->audio.priority_lowered.load(), 1);
        // The box stays open until the thread has really asked for the normal priority. Closing it
        // sooner could let the thread miss the lowered state, and the order checked below would be
        // short.
        if (!priority_asked(2)) return false;
        *out = key_ev(kKeyEnter);
        return true;
    };
    message_box(0, "hello.");
    // The mark is back at 0 when the box returns, but the thread acts on it in its own time, hence
    // the wait that follows.
    EXPECT_EQ(r.audio.priority_lowered.load(), 0);
    ASSERT_TRUE(priority_asked(3));
    {
        std::lock_guard<std::mutex> g(g_priorities.m);
        EXPECT_EQ(g_priorities.asked, (std::vector<bool>{true, false, true}));
    }
    main_window_set_perf_display(&r.mw, true);
    r.now += 1001;
    frame_tick(&r.mw);
    update_status_line(&r.mw, true);
    EXPECT_NE(std::string(r.nw.title).find(" | PRI: nice -5"), std::string::npos) << r.nw.title;
    main_window_toggle_play(&r.mw);
}

TEST(MainWindow, FrameTickShowsDueSnapshotsAndFlashesHitSteps) {
    Rig r;
    ASSERT_TRUE(main_window_create(&r.mw));
    r.live.tempo = 120000;
    DisplaySnapshot s = {};
    // -1 means no step. A zeroed snapshot would otherwise show step 0 on each channel.
    for (int c = 0; c < kChannels; ++c) s.steps[c] = -1;
    s.steps[1] = 3;
    // One bit per channel, so this is a hit on channel 1, the same channel whose step is set
    // above.
    s.notes_hit = 1u << 1;
    s.time_ms = r.now + 50;  // heard 50 ms from now
    snapshot_push(&r.mw.queue, s);

    // 40 ms are left until the snapshot is due, so this frame must not show it.
    r.now += 10;
    r.send(ev(InputType::Frame));
    EXPECT_EQ(r.mw.channels[1].step, -1);  // not heard yet
    // Now exactly at the due time, which already counts as due.
    r.now += 40;
    r.cells.clear();
    r.send(ev(InputType::Frame));
    EXPECT_EQ(r.mw.channels[1].step, 3);
    EXPECT_EQ(r.mw.channels[1].flash_end, r.now + 62);  // 120 BPM, sixteenths, one hit
    EXPECT_NE(std::find(r.cells.begin(), r.cells.end(), std::make_pair(1, 3)), r.cells.end());
    // Exactly at flash_end the flash is over. It is set to 0, for no flash, and the cell is
    // invalidated once more.
    r.now += 62;
    r.cells.clear();
    r.send(ev(InputType::Frame));
    EXPECT_EQ(r.mw.channels[1].flash_end, 0u);
    EXPECT_EQ(r.cells, (std::vector<std::pair<int, int>>{{1, 3}}));  // redrawn without the flash
}

}  // namespace

namespace {

// Builds a snapshot with no step on any channel, so the queue tests differ only in time, hit bits
// and counter.
DisplaySnapshot snap(uint32_t t, uint32_t notes, uint32_t counter) {
    DisplaySnapshot s = {};
    s.time_ms = t;
    s.notes_hit = notes;
    s.step_counter = counter;
    for (int c = 0; c < kChannels; ++c) s.steps[c] = -1;
    return s;
}

TEST(SnapshotQueue, TakesWhatIsDueAndMergesTheBitSets) {
    SnapshotQueue q = {};
    snapshot_push(&q, snap(100, 1, 1));
    snapshot_push(&q, snap(110, 2, 2));
    snapshot_push(&q, snap(120, 4, 3));
    DisplaySnapshot out;
    EXPECT_FALSE(snapshot_take_due(&q, 99, &out));
    // The entries for 100 and 110 are both due and come out as one: hits 1 | 2 = 3, so none is
    // lost when a frame is late, and the rest from the newer entry.
    ASSERT_TRUE(snapshot_take_due(&q, 115, &out));
    EXPECT_EQ(out.step_counter, 2u);  // the last one taken
    EXPECT_EQ(out.notes_hit, 3u);     // hits of both
    EXPECT_EQ(q.count, 1);
    ASSERT_TRUE(snapshot_take_due(&q, 120, &out));
    EXPECT_EQ(out.notes_hit, 4u);
    EXPECT_EQ(q.count, 0);
}

TEST(SnapshotQueue, SameTimeOrFullOverwritesTheNewest) {
    SnapshotQueue q = {};
    snapshot_push(&q, snap(100, 1, 1));
    snapshot_push(&q, snap(100, 2, 2));
    EXPECT_EQ(q.count, 1);
    // Each entry is 1 ms later than the last and carries no hits. With the one already there, size
    // - 1 of them fill the queue exactly.
    for (uint32_t i = 1; i < kSnapshotQueueSize; ++i) snapshot_push(&q, snap(100 + i, 0, 10 + i));
    ASSERT_EQ(q.count, kSnapshotQueueSize);
    snapshot_push(&q, snap(500, 8, 99));  // full: merged into the newest
    EXPECT_EQ(q.count, kSnapshotQueueSize);
    DisplaySnapshot out;
    // Takes the whole queue at once. Bits 1 and 2 come from the two pushes at time 100 and bit 8
    // from the push into the full queue, so overwriting an entry keeps its hits.
    ASSERT_TRUE(snapshot_take_due(&q, 1000, &out));
    EXPECT_EQ(out.step_counter, 99u);
    EXPECT_EQ(out.notes_hit, 1u | 2u | 8u);
}

// The second time is 21 ms after the first, though its number is smaller. At 0xFFFFFFF8 the first
// is 8 ms past and the second 13 ms ahead, which only the wrapped difference shows; compared as
// plain numbers, 5 would look long due.
TEST(SnapshotQueue, DueTimesWrapWithTheClock) {
    SnapshotQueue q = {};
    snapshot_push(&q, snap(0xFFFFFFF0u, 1, 1));
    snapshot_push(&q, snap(5, 2, 2));  // after the wrap
    DisplaySnapshot out;
    ASSERT_TRUE(snapshot_take_due(&q, 0xFFFFFFF8u, &out));
    EXPECT_EQ(out.step_counter, 1u);
    EXPECT_FALSE(snapshot_take_due(&q, 0xFFFFFFFFu, &out));
    EXPECT_TRUE(snapshot_take_due(&q, 5, &out));
}

// h is the length of one hit in whole milliseconds: a sixteenth is 15,000,000 / tempo, divided by
// the retrigger count. The flash lasts half of it, at least 1 and at most 90. At 120 BPM with 8
// hits, 125 / 8 = 15 gives 7; at 999 BPM, 15 / 8 = 1 would give 0 and is raised to 1.
TEST(StepFlash, LastsOneHitUpToNinetyMilliseconds) {
    struct Case {
        int32_t tempo;
        int division;
        int retrig;
        int ms;
    };
    static const Case kCases[] = {
        {120000, 0, 1, 62},  // h = 125
        {30000, 0, 1, 90},   // h = 500
        {120000, 0, 8, 7},   // h = 15
        {999000, 0, 8, 1},   // h = 1
        {5000, 0, 1, 90},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tempo);
        EXPECT_EQ(step_flash_ms(c.tempo, c.division, c.retrig), c.ms);
    }
    // a slower division lengthens the hit: a division of a / b sixteenths, at 240 BPM
    for (int d = 0; d < kDivisionCount; ++d) {
        SCOPED_TRACE(kDivisions[d].label);
        // A sixteenth at 240 BPM is 62.5 ms, cut to 62 before the division is applied, so the
        // expected value rounds in that order too.
        int64_t h = 62 * kDivisions[d].numerator / kDivisions[d].denominator;
        // From h = 180 on, half of it reaches the limit of 90.
        int want = h <= 1 ? 1 : h < 180 ? static_cast<int>(h / 2) : 90;
        EXPECT_EQ(step_flash_ms(240000, d, 1), want);
    }
}

// Whole steps of 33 ms halve the level, and the rest falls in a straight line: after 16 ms, 32000
// - 7757 = 24243. At 33 ms the line reaches 16000, so the two parts meet without a jump. 5000 ms
// is 151 halvings, more than an int has bits, and must still give 0.
TEST(Glow, HalvesEveryThirtyThreeMilliseconds) {
    struct Case {
        int level;
        uint32_t dt;
        int out;
    };
    static const Case kCases[] = {
        {32000, 0, 32000}, {32000, 33, 16000}, {32000, 66, 8000},
        {32000, 16, 32000 - 32000 * 16 / 66}, {32000, 1000, 0}, {32000, 5000, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.dt);
        EXPECT_EQ(glow_decay(c.level, c.dt), c.out);
    }
}

// Placement is zoom, x, y. On 800 x 600 zoom 2 fails, and at zoom 1 a window at x 50 would end at
// 834, so x becomes 800 - 784 = 16 while y 50 may stay. On 640 x 480 even zoom 1 is too large, and
// the left and top edges win. Under a top panel, y is at least 30 + 24 = 54.
TEST(FitPlacement, LowersTheZoomAndKeepsTheWindowOnTheDesktop) {
    struct Case {
        int zoom;
        WindowBox borders, work;
        int x, y;
        Placement want;
    };
    static const Case kCases[] = {
        {1, {0, 0, 0, 0}, {0, 0, 1920, 1080}, 100, 100, {1, 100, 100}},
        {3, {0, 0, 0, 0}, {0, 0, 1920, 1080}, 0, 0, {2, 0, 0}},          // 2352 wide doesn't fit
        {3, {0, 0, 0, 0}, {0, 0, 2352, 1470}, 0, 0, {3, 0, 0}},          // exactly fits
        {2, {0, 0, 0, 0}, {0, 0, 800, 600}, 50, 50, {1, 16, 50}},       // zoom 1 is always taken; moved left
        {1, {0, 0, 0, 0}, {0, 0, 640, 480}, 50, 50, {1, 0, 0}},         // never past the left and top
        {1, {2, 24, 2, 2}, {0, 30, 1920, 1080}, 10, 10, {1, 10, 54}},   // below a top panel
        {16, {0, 0, 0, 0}, {0, 0, 1920, 1080}, 0, 0, {2, 0, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.zoom);
        Placement p = fit_placement(c.zoom, c.borders, c.work, c.x, c.y);
        EXPECT_EQ(p.zoom, c.want.zoom);
        EXPECT_EQ(p.x, c.want.x);
        EXPECT_EQ(p.y, c.want.y);
    }
}

// BUF and DRAW come in tenths of a percent, so 987 reads 98.7%, and a negative value shows a dash.
// MEM comes in bytes: 10000000 / 1024 is 9,765.6. The first flag switches the figures, the
// priority and the audio text together, while "copied!" shows without it and stands last. A
// priority of -1 or an empty audio text leaves out its part along with the separator.
TEST(StatusLine, VersionPerformanceFiguresAndCopied) {
    struct Case {
        StatusFigures f;
        const char* text;
    };
    static const Case kCases[] = {
        {{false, 500, 10, 123456, false}, "zav v0.9.391"},
        {{false, -1, -1, 0, true}, "zav v0.9.391 | copied!"},
        {{true, 987, 12, 512, false}, "zav v0.9.391 | BUF: 98.7% | DRAW: 1.2% | MEM: 0.5kb"},
        {{true, -1, -1, 1023 * 1024, false}, "zav v0.9.391 | BUF: \xE2\x80\x94 | DRAW: \xE2\x80\x94 | MEM: 1,023.0kb"},
        {{true, 0, 0, 10000000, true}, "zav v0.9.391 | BUF: 0.0% | DRAW: 0.0% | MEM: 9,765.6kb | copied!"},
        {{true, 1000, 5, 999 * 1024, false}, "zav v0.9.391 | BUF: 100.0% | DRAW: 0.5% | MEM: 999.0kb"},
        // the audio thread's priority while it runs
        {{true, 990, 5, 1024, false, kPriorityRealtime, 49}, "zav v0.9.391 | BUF: 99.0% | DRAW: 0.5% | MEM: 1.0kb | PRI: rt 49"},
        {{true, 990, 5, 1024, true, kPriorityNice, -11}, "zav v0.9.391 | BUF: 99.0% | DRAW: 0.5% | MEM: 1.0kb | PRI: nice -11 | copied!"},
        {{true, 990, 5, 1024, false, kPriorityNormal, 0}, "zav v0.9.391 | BUF: 99.0% | DRAW: 0.5% | MEM: 1.0kb | PRI: normal"},
        {{false, 990, 5, 1024, false, kPriorityNice, -11}, "zav v0.9.391"},
        // the audio output's figures
        {{true, 990, 5, 1024, false, -1, 0, "JACK 64: 2.9ms | LOAD: 3.1%"},
         "zav v0.9.391 | BUF: 99.0% | DRAW: 0.5% | MEM: 1.0kb | JACK 64: 2.9ms | LOAD: 3.1%"},
        {{true, 990, 5, 1024, true, -1, 0, ""}, "zav v0.9.391 | BUF: 99.0% | DRAW: 0.5% | MEM: 1.0kb | copied!"},
        {{false, 990, 5, 1024, false, -1, 0, "JACK 64: 2.9ms | LOAD: 3.1%"}, "zav v0.9.391"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        char out[kStatusTextSize];
        format_status_line(c.f, out);
        EXPECT_STREQ(out, c.text);
    }
}

}  // namespace
