// Help texts and help mode on the whole main screen inside the window frame: F1 at the pointer,
// the help button and clicks in help mode, placement near the edges, the texts of the modes, the
// keycap labels of the right-hand layout, the layout's measures, and the about screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/file.h"
#include "screen_rig.h"
#include "ui/about.h"
#include "ui/help.h"
#include "ui/toolkit/png.h"
#include "ui/ui_context.h"
#include "support/shots.h"

namespace {

int centre_x(const UiRect& r) { return (r.left + r.right) / 2; }
int centre_y(const UiRect& r) { return (r.top + r.bottom) / 2; }


// The screen rig with the help installed in the window's panel hooks, and with a second source of
// events for modal loops. One rig may live at a time, because the event callback finds it through
// a static pointer.
struct HelpRig : ScreenRig {
    std::function<bool(InputEvent*)> modal_script;  // answers for modal loops, when set

    // The callback lambda captures nothing and ignores its user pointer, so this is how it reaches
    // the rig.
    static HelpRig* me;

    HelpRig() {
        me = this;
        // Zeroed first, so hooks the help doesn't fill in stay null. The screen is then set up
        // again with them, before the help itself is initialised.
        PanelHooks hooks = {};
        help_panel_hooks(&hooks);
        frame_screen_init(&mw, hooks, &work);
        help_init();
        nw.script = [](void*, InputEvent* out) {
            // A modal script takes over completely when set, and the queue is left untouched.
            // Otherwise events come from the queue, and false says that there are none left.
            if (me->modal_script) return me->modal_script(out);
            if (me->script.empty()) return false;
            *out = me->script.front();
            me->script.pop_front();
            return true;
        };
    }
    // Help, tie mode and the right-hand layout are kept outside the rig and would carry over into
    // the next test, so each is put back here.
    ~HelpRig() {
        close_help();
        ui_context().grid.tie_mode = false;
        set_right_layout(false);
        me = nullptr;
    }

    // With repeat set, the event looks like a key that is being held down and not like a new
    // press.
    void f1(bool repeat = false) {
        InputEvent e = key_ev(kKeyF1);
        e.repeat = repeat ? 1 : 0;
        send(e);
    }
    // A missing widget fails the test but returns an empty rectangle, so no widget is read at a
    // negative index.
    UiRect rect_of(int code, int index = 0, int channel = 0) {
        int i = find(code, index, channel);
        EXPECT_GE(i, 0);
        return i >= 0 ? widget(i)->hit : UiRect{0, 0, 0, 0};
    }
    std::string shown() { return help_shown_text(); }
};
HelpRig* HelpRig::me = nullptr;

TEST(Help, F1OnTheBpmFieldShowsTheTempoTextBelowRight) {
    HelpRig r;
    UiRect bpm = r.rect_of(kCtlTempo);
    int x = centre_x(bpm), y = centre_y(bpm);
    r.move(x, y);
    r.f1();
    EXPECT_EQ(help_state(), kHelpShowing);
    EXPECT_EQ(r.shown(), "tempo (beats per minute): 5 - 999.");
    UiRect p = help_rect();
    // The panel sits 12 pixels right of the pointer and 18 below it, which keeps it clear of the
    // arrow.
    EXPECT_EQ(p.left, x + 12);
    EXPECT_EQ(p.top, y + 18);
    // The help holds the mouse while it shows, so that the closing press comes to it wherever it
    // lands.
    EXPECT_TRUE(r.nw.capture);
    EXPECT_EQ(r.nw.cursor, kCursorArrow);
    // A left press anywhere closes it, and does nothing else.
    r.send(r.mouse_ev(InputType::MouseDown, x, y));
    r.send(r.mouse_ev(InputType::MouseUp, x, y));
    EXPECT_EQ(help_state(), kHelpOff);
    EXPECT_FALSE(r.nw.capture);
    // The press landed on the tempo field, yet no text entry was opened there: closing the help
    // used the press up.
    EXPECT_EQ(text_entry_widget(), -1);
}

TEST(Help, F1WithNothingUnderThePointerOrAButtonHeldShowsNothing) {
    HelpRig r;
    r.move(291, 200);  // between the channel strips and the grid
    r.f1();
    EXPECT_EQ(help_state(), kHelpOff);
    UiRect bpm = r.rect_of(kCtlTempo);
    r.move(centre_x(bpm), centre_y(bpm));
    // The point lies in the grid, which does have a help text, so it is the held button that keeps
    // the help away.
    r.send(r.mouse_ev(InputType::MouseDown, 400, 200, kButtonRight));  // a button is held
    r.f1();
    EXPECT_EQ(help_state(), kHelpOff);
    // Released again, so the last case depends on the pointer having left and not on a button
    // still held.
    r.send(r.mouse_ev(InputType::MouseUp, 400, 200, kButtonRight));
    r.send(r.ev(InputType::MouseLeft));  // the pointer left the window
    r.f1();
    EXPECT_EQ(help_state(), kHelpOff);
}

TEST(Help, PanelNearTheCornerStaysOnTheSurface) {
    HelpRig r;
    r.move(640, 430);  // the grid's last cell
    r.f1();
    ASSERT_EQ(help_state(), kHelpShowing);
    EXPECT_EQ(r.shown(), kGridHelp);
    UiRect p = help_rect();
    // Measured separately with the same text, so the expected place follows the text's size and
    // not fixed numbers.
    HelpSize s = layout_help(kGridHelp, false);
    EXPECT_EQ(p.right - p.left, s.width);
    EXPECT_EQ(p.left, kSurfaceWidth - s.width);  // left of the pointer, at the right edge
    EXPECT_EQ(p.top, 430 - s.height - 8);         // above the pointer
    EXPECT_LE(p.right, kSurfaceWidth);
    EXPECT_GE(p.top, 0);
    EXPECT_LT(p.left, 640);
}

// Normally the panel goes to x + 12, y + 18. Past the right edge it is pushed back to end at 784;
// past the bottom at 490 it goes to y - 8 - h instead, and neither side may fall below 0. For 100
// by 50 at 672,422 the bottom is 440 + 50 = 490 and fits. One pixel lower it would be 491, so the
// top becomes 423 - 8 - 50 = 365.
TEST(Help, Placement) {
    struct Case {
        int w, h, x, y;
        UiRect want;
    };
    static const Case kCases[] = {
        {100, 50, 10, 10, {22, 28, 122, 78}},        // below and right
        {100, 50, 700, 10, {684, 28, 784, 78}},      // would pass the right edge
        {100, 50, 10, 450, {22, 392, 122, 442}},     // would pass the bottom: above
        {100, 480, 300, 250, {312, 0, 412, 480}},    // too tall for above: at the top
        {900, 50, 300, 10, {0, 28, 900, 78}},        // wider than the surface: at the left
        {100, 50, 672, 422, {684, 440, 784, 490}},   // just fits below
        {100, 50, 672, 423, {684, 365, 784, 415}},   // the corner: above and left
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        UiRect r = help_placement(c.w, c.h, c.x, c.y);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

TEST(Help, HelpModeClickOnEmptySpaceLeavesWithoutShowing) {
    HelpRig r;
    UiRect help = r.rect_of(kCtlHelp);
    // The click on the button turns help mode on, in which the next click asks for a text.
    r.click(centre_x(help), centre_y(help));
    ASSERT_EQ(help_state(), kHelpMode);
    EXPECT_TRUE(widget(r.find(kCtlHelp))->flags & kWfOn);
    EXPECT_TRUE(r.nw.capture);
    EXPECT_EQ(r.nw.cursor, kCursorHelp);
    CursorId shape = kCursorArrow;
    // Returns true while the help decides the cursor, and puts the shape into its argument.
    EXPECT_TRUE(help_cursor(&shape));
    EXPECT_EQ(shape, kCursorHelp);
    r.move(291, 300);  // moves only go to the grid's hover
    EXPECT_EQ(ui_context().grid.mouse_x, 291);
    EXPECT_EQ(ui_context().grid.mouse_y, 300);
    // There is no text at this point, so help mode ends without a panel, and the button, the
    // capture and the cursor all go back with it.
    r.click(291, 300);
    EXPECT_EQ(help_state(), kHelpOff);
    EXPECT_TRUE(rect_empty(help_rect()));
    EXPECT_FALSE(widget(r.find(kCtlHelp))->flags & kWfOn);
    EXPECT_FALSE(r.nw.capture);
    EXPECT_EQ(r.nw.cursor, kCursorArrow);
}

TEST(Help, HelpModeClickOnAControlShowsItsTextInsteadOfActing) {
    HelpRig r;
    UiRect help = r.rect_of(kCtlHelp);
    r.click(centre_x(help), centre_y(help));
    UiRect play = r.rect_of(kCtlPlay);
    // In help mode the button's press is taken before the button sees it: the text appears and
    // playing doesn't start.
    r.click(centre_x(play), centre_y(play));
    EXPECT_EQ(help_state(), kHelpShowing);
    EXPECT_EQ(r.shown(), "{L} / [SPACE]\tstart / stop");
    EXPECT_FALSE(is_playing(&r.audio));
    EXPECT_EQ(r.nw.cursor, kCursorArrow);
    // This click lands on the play button again but is spent on closing the panel, so it still
    // doesn't start playing.
    r.click(centre_x(play), centre_y(play));  // the next press closes
    EXPECT_EQ(help_state(), kHelpOff);
    EXPECT_FALSE(is_playing(&r.audio));
}

TEST(Help, WhatClosesTheHelp) {
    struct Case {
        const char* what;
        InputEvent e;
        int state_after;
    };
    // A held F1 sends repeats. If they counted as presses, holding the key would keep reopening
    // the help.
    InputEvent repeat_f1 = ScreenRig::key_ev(kKeyF1);
    repeat_f1.repeat = 1;
    const Case kCases[] = {
        {"a key", ScreenRig::key_ev('Q'), kHelpOff},
        {"escape", ScreenRig::key_ev(kKeyEscape), kHelpOff},
        {"a right press", ScreenRig::mouse_ev(InputType::MouseDown, 10, 10, kButtonRight), kHelpOff},
        {"losing the capture", ScreenRig::ev(InputType::CaptureLost), kHelpOff},
        {"a held F1", repeat_f1, kHelpShowing},
        {"a wheel turn", ScreenRig::mouse_ev(InputType::MouseWheel, 100, 100, kButtonNone), kHelpShowing},
        {"typed text", ScreenRig::text_ev("q"), kHelpShowing},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, since most of these events leave the help closed.
        HelpRig r;
        UiRect bpm = r.rect_of(kCtlTempo);
        r.move(centre_x(bpm), centre_y(bpm));
        r.f1();
        ASSERT_EQ(help_state(), kHelpShowing);
        // A copy of the whole sequence, so a control that reacted to the event by changing any
        // setting would show up in the comparison.
        Sequence before = r.live;
        r.send(c.e);
        EXPECT_EQ(help_state(), c.state_after);
        EXPECT_EQ(std::memcmp(&before, &r.live, sizeof before), 0);  // nothing else saw it
    }
}

TEST(Help, ANewF1PressReopensAtThePointer) {
    HelpRig r;
    UiRect bpm = r.rect_of(kCtlTempo);
    r.move(centre_x(bpm), centre_y(bpm));
    r.f1();
    UiRect swing = r.rect_of(kCtlSwing);
    r.move(centre_x(swing), centre_y(swing));
    EXPECT_EQ(r.shown(), "tempo (beats per minute): 5 - 999.");  // moving keeps the panel
    // F1 while the help is showing doesn't close it. It takes the text and the place from where
    // the pointer is now.
    r.f1();
    EXPECT_EQ(help_state(), kHelpShowing);
    EXPECT_EQ(r.shown(), "rhythm swing, from 25 - 75.\nonly affects channels at 16th timing.");
    EXPECT_EQ(help_rect().left, centre_x(swing) + 12);
}

TEST(Help, SlidersCarryTheSliderText) {
    HelpRig r;
    UiRect vol = r.rect_of(kCtlRowSlider, 0, 1);
    r.move(centre_x(vol), centre_y(vol));
    r.f1();
    // A slider's text is put together from its own line and the part shared by the sliders, which
    // is checked in full below.
    EXPECT_EQ(r.shown(), std::string("channel volume\n") + kSliderHelp);
    EXPECT_EQ(kSliderHelp, std::string("{L}\tdrag it\n[CTRL] + {L}\tdrag finely\n{W}\tnudge it\n{R} / {M}\tset to default"));
}

TEST(Help, TextsFollowTheModes) {
    struct Case {
        const char* what;
        // The control is given by its plain code, its index and its channel, the same three values
        // that find a widget on the screen.
        int code, index, channel;
        bool synth, slew, aura;
        // With aura on, style 0 gives sliders 26 and 27 their tape texts. The rows use style 1 for
        // slider 26 and style 2 for slider 27 to reach the stretching ones.
        int style;
        // Null stands for a control that has no help text.
        const char* text;
    };
    static const Case kCases[] = {
        {"pan", 2, 1, 0, false, false, false, 0, "channel pan"},
        {"synth pan", 2, 1, 0, true, false, false, 0, "filter cutoff."},
        {"synth tune", 2, 2, 0, true, false, false, 0, "synth root note."},
        {"synth del", 2, 3, 0, true, false, false, 0, "intensity of the filter on each note."},
        {"synth ds", 2, 6, 0, true, false, false, 0, "how long the filter sweep is."},
        {"synth fine", 2, 7, 0, true, false, false, 0, "filter resonance."},
        {"synth vol", 2, 0, 0, true, false, false, 0, "channel volume"},
        {"synth elsewhere", 2, 1, 3, true, false, false, 0, "channel pan"},
        {"slew hi", 2, 11, 0, false, true, false, 0,
         "the speed of the slew. a slower slew introduces more gurgling and artifacting."},
        {"slew shp", 2, 12, 0, false, true, false, 0, "drive the signal even harder into the slew distortion."},
        {"no slew", 2, 12, 0, false, false, false, 0, "distortion shape. 0% is pure saturation,\n100% is intense wavefolding."},
        {"grains", 2, 26, 0, false, false, true, 1, "the size of the audio grains used for stretching."},
        {"tape", 2, 26, 0, false, false, true, 0, "speed of the tape playback."},
        {"stretch", 2, 27, 0, false, false, true, 2, "how much to stretch the sound."},
        {"tape speed", 2, 27, 0, false, false, true, 0, "how likely each 16th note is to change the tape speed."},
        {"aura mix", 2, 28, 0, false, false, true, 0, "balance of the original sound and aura."},
        {"reverb mix", 2, 28, 0, false, false, false, 0, "balance of the original sound and the reverb."},
        {"choke", 5, 0, 0, false, false, false, 0, "choke group. lowest channel wins.\n{L} / [2]\ttoggle the choke group"},
        {"square", 5, 0, 0, true, false, false, 0, "{L} / [2]\tsquare wave (off is saw)"},
        {"solo", 5, 2, 4, false, false, false, 0, "{L} / [4]\tsolo this channel"},
        {"aura toggle", 5, 8, 0, false, false, false, 0, "switch the reverb to a latching timestretch mode."},
        {"kit", 14, 0, 0, false, false, false, 0,
         "sample kit\n{L}\topen the list\n{R}\trename the kit\n-\n{L}\tin list: load a kit, or open a folder\n"
         "{R}\tload with its matching sequence\n{R}\ton folder: rename it"},
        {"aura style", 27, 0, 0, false, false, false, 0,
         "changes the buffer style.\nt: tape\nm1: mark 1 (smeared)\nm2: mark 2 (two-grain)\n{L}\tnext style"},
        {"section header", 6, 0, 0, false, false, false, 0, nullptr},
        {"help button", 23, 0, 0, false, false, false, 0, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        HelpRig r;
        // Slot 0 makes just the first channel a synth, which is why the same slider asked for on
        // channel index 3 keeps its normal text.
        if (c.synth) set_synth(&r.store, 0);
        // The modes are written straight into the live sequence and no refresh follows, so the
        // text has to be chosen from the sequence at the time of asking.
        r.live.slew = c.slew;
        r.live.aura = c.aura;
        r.live.aura_style = c.style;
        const char* t = control_help_text(c.code, c.index, c.channel);
        if (!c.text) {
            EXPECT_EQ(t, nullptr);
        } else {
            ASSERT_NE(t, nullptr);
            EXPECT_STREQ(t, c.text);
        }
    }
}

TEST(Help, GridTieAndModifierTexts) {
    HelpRig r;
    // The two corner points 293,32 and 644,435 are still inside the grid. One column further, at
    // 645, there is no text any more.
    EXPECT_STREQ(help_text_at(293, 32), kGridHelp);
    EXPECT_STREQ(help_text_at(644, 435), kGridHelp);
    EXPECT_STREQ(help_text_at(400, 485), kModifierHelp);
    EXPECT_EQ(help_text_at(400, 437), nullptr);  // the gap between them
    EXPECT_EQ(help_text_at(645, 100), nullptr);
    // The same grid answers with another text in tie mode. The flag is global, and the rig's
    // destructor clears it.
    ui_context().grid.tie_mode = true;  // the grid in tie mode
    EXPECT_STREQ(help_text_at(400, 100), kTieHelp);
}

TEST(Help, RightLayoutShowsRightHandLabels) {
    HelpRig r;
    // Returns how many labels it wrote, and 64 is the room given to it.
    char labels[64][kKeycapLabelSize];
    int n = help_keycap_labels(kGridHelp, labels, 64);
    std::string left;
    // Joined into one string, so a single comparison covers the number of labels, their order and
    // their wording.
    for (int i = 0; i < n; ++i) left += std::string(labels[i]) + ",";
    set_right_layout(true);
    n = help_keycap_labels(kGridHelp, labels, 64);
    std::string right;
    for (int i = 0; i < n; ++i) right += std::string(labels[i]) + ",";
    EXPECT_EQ(left,
              "Q,W,E,TAB,A,Z,S,D,S,D,X,C,X,C,V,SHIFT,R,R,LEFT,RIGHT,F,SHIFT,F,T,CTRL,Z,CTRL,Y,CTRL,C,CTRL,V,CTRL,D,");
    // Keys pressed alone move to the right hand, while the arrows and the CTRL chords stay: the
    // single Z becomes N, but CTRL with Z is still Z.
    EXPECT_EQ(right,
              "I,O,P,\\,J,N,K,L,K,L,M,<,M,<,>,SHIFT,[,[,LEFT,RIGHT,:,SHIFT,:,],CTRL,Z,CTRL,Y,CTRL,C,CTRL,V,CTRL,D,");
}

TEST(Help, LayoutHeights) {
    HelpRig r;
    struct Case {
        const char* text;
        int height;
    };
    // A prose line takes 12 and a table row 13, with 9 for the margins. Prose alone adds 2, prose
    // followed by a table adds 7, and a divider line adds 5. The third case is 12 + 9 + 7 + 13 + 5
    // + 13 = 59. In the last one the columns have one and two rows, so two rows count: 24 + 9 + 7
    // + 26 = 66.
    static const Case kCases[] = {
        {"select a theme.", 12 + 9 + 2},                          // prose only
        {"{L}\tfill the channel: notes / accents / nothing", 9 + 13},  // table only
        {"sample kit\n{L}\topen the list\n-\n{R}\trename", 12 + 9 + 7 + 13 + 5 + 13},
        {"a\nb\n{L}\tx\n||\n{R}\ty\n{M}\tz", 24 + 9 + 7 + 26},    // the taller column counts
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(layout_help(c.text, false).height, c.height);
    }
    // A column break adds the second column beside the first.
    HelpSize one = layout_help("{L}\tleft column", false);
    HelpSize two = layout_help("{L}\tleft column\n||\n{R}\tright", false);
    HelpSize right = layout_help("{R}\tright", false);
    // Each single width includes 17 for the panel's edges. Side by side they are needed once, so
    // one 17 comes off, and 21 is added for the gap between the columns.
    EXPECT_EQ(two.width, one.width + right.width - 17 + 21);
}

TEST(Help, ProseWrapsAt280PixelsAndSixteenLines) {
    HelpRig r;
    std::string words;
    for (int i = 0; i < 200; ++i) words += "beat ";
    HelpSize s = layout_help(words.c_str(), false);
    // The words would need more lines than allowed, so the height stops at sixteen: 12 * 16 + 9 +
    // 2 = 203.
    EXPECT_EQ(s.height, 12 * 16 + 9 + 2);
    EXPECT_LE(s.width, 280 + 17);
    // The lower bound shows that lines are filled close to the limit and not broken early.
    EXPECT_GT(s.width, 250 + 17);
    std::string word(200, 'x');  // one word longer than a line is cut by characters
    HelpSize w = layout_help(word.c_str(), false);
    EXPECT_LE(w.width, 280 + 17);
    // At least two lines: with no space to break at, the word must have been split and not left on
    // one line that is too long.
    EXPECT_GE(w.height, 12 * 2 + 11);
}

TEST(Help, HelpButtonWorksUnderAModalPanel) {
    HelpRig r;
    int phase = 0;
    int state_in_mode = -1, state_after = -1;
    std::string text_in_panel;
    // The message box runs its own loop inside the call below and asks here for each event. What
    // happened after an event can therefore only be read at the start of the next call, before the
    // next event is handed out.
    r.modal_script = [&](InputEvent* e) {
        const UiRect h = widget(r.find(kCtlHelp))->hit;
        switch (phase++) {
            case 0: *e = ScreenRig::mouse_ev(InputType::MouseDown, centre_x(h), centre_y(h)); return true;
            case 1: *e = ScreenRig::mouse_ev(InputType::MouseUp, centre_x(h), centre_y(h)); return true;
            case 2: {
                // Asked for after the click on the help button has been handled, so this is the
                // state that click led to.
                state_in_mode = help_state();
                const Widget* b = widget(widget_count() - 1);  // the box's button
                *e = ScreenRig::mouse_ev(InputType::MouseDown, centre_x(b->hit), centre_y(b->hit));
                return true;
            }
            case 3:
                state_after = help_state();  // no text on the button: help mode ends
                *e = ScreenRig::key_ev(kKeyEscape);
                return true;
            // False tells the loop that no events are left, so the test can't hang if the box
            // stays open.
            default: return false;
        }
    };
    // Returns once the script has led the box to its end, so the states noted on the way are
    // checked afterwards.
    message_box(1, "a box over the screen");
    EXPECT_EQ(state_in_mode, kHelpMode);
    EXPECT_EQ(state_after, kHelpOff);
    EXPECT_EQ(modal_depth(), 0);
}

TEST(Help, Screenshot) {
    HelpRig r;
    r.move(420, 160);
    r.f1();
    ASSERT_EQ(help_state(), kHelpShowing);
    // The panel has to be painted into the back buffer before the picture can be saved from there.
    main_window_present(&r.mw);
    std::string dir = shots_folder();
    // Made first, because the picture is written into this folder.
    folder_make(dir.c_str());
    EXPECT_TRUE(save_surface_png(*back_buffer(), (dir + "/help-panel.png").c_str()));
}

// ---- the about screen ----

TEST(About, Md5) {
    struct Case {
        std::string in;
        const char* digest;
    };
    // The 56 bytes are the edge case: with the one marker byte and the 8 bytes of length they need
    // 65, one more than a block of 64, so the padding runs into a second block. The 1000 bytes
    // fill 15 blocks and leave 40 for the last.
    const Case kCases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},  // the length no longer fits the block
        {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.in.size());
        // 32 hexadecimal digits and the terminator.
        char out[33];
        md5_hex(reinterpret_cast<const uint8_t*>(c.in.data()), static_cast<uint32_t>(c.in.size()), out);
        EXPECT_STREQ(out, c.digest);
    }
}

TEST(About, VersionLine) {
    // Ten characters for the date and one for the terminator.
    char date[11];
    // The compiler's date form pads a one-digit day with a space, which has to come out as a zero.
    EXPECT_TRUE(build_date_text("Jan  5 2025", date));
    EXPECT_STREQ(date, "2025.01.05");
    EXPECT_TRUE(build_date_text("Dec 31 1999", date));
    EXPECT_STREQ(date, "1999.12.31");
    // An unknown month name and a year of two digits are refused, and the result is false.
    EXPECT_FALSE(build_date_text("Foo 31 1999", date));
    EXPECT_FALSE(build_date_text("Jan 31 99", date));

    // The process number in the name keeps test runs at the same time from sharing the file.
    std::string path = ::testing::TempDir() + "zav_about_" + std::to_string(::getpid());
    FileHandle f = file_open_write(path.c_str());
    ASSERT_NE(f, kNoFile);
    // The content is one of the inputs from the digest test above, so the expected digest at the
    // end of the line is known.
    ASSERT_TRUE(file_write(f, "abc", 3));
    file_close(f);
    about_init(path.c_str());
    std::string line = about_version_line();
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // checks the beginning of the line.
    EXPECT_EQ(line.rfind("zav v0.9.391  |  ", 0), 0u);
    // 17 characters up to the date, 10 for the date, 5 for the second divider and 32 for the
    // digest, 64 in all.
    EXPECT_EQ(line.size(), std::strlen("zav v0.9.391  |  ") + 10 + 5 + 32);
    EXPECT_EQ(line.substr(line.size() - 32), "900150983cd24fb0d6963f7d28e17f72");
    file_delete(path.c_str());
    about_init("/no/such/zav/file");
    // The first 17 characters already hold one divider, so the search starts behind them. Finding
    // no second one means the line ends with the date when the file can't be read.
    EXPECT_EQ(std::string(about_version_line()).find("  |  ", 17), std::string::npos);  // no digest
}

TEST(About, ALeftPressOnTheLogoOpensIt) {
    HelpRig r;
    about_init(nullptr);
    bool was_open = false;
    std::string title;
    UiRect strip = {};
    // Called from inside the about screen's own loop, the one time when the screen is open and can
    // be looked at. The first call notes what it sees and sends Escape, and a further call ends
    // the loop.
    r.modal_script = [&](InputEvent* e) {
        if (was_open) return false;
        was_open = about_screen_panel() != nullptr && top_modal() == about_screen_panel();
        title = top_modal() ? top_modal()->title : "";
        // The tick is called by hand, because the script stands in for the normal flow of frames.
        // The strip's rectangle is read after it.
        about_frame_tick(100000);
        strip = about_animation_rect();
        *e = ScreenRig::key_ev(kKeyEscape);
        return true;
    };
    // The press goes through the main window as a normal event and returns after the about screen
    // has been closed again.
    r.send(ScreenRig::mouse_ev(InputType::MouseDown, 700, 460));
    EXPECT_TRUE(was_open);
    EXPECT_EQ(title, "zav");
    EXPECT_FALSE(rect_empty(strip));
    EXPECT_EQ(about_screen_panel(), nullptr);
    EXPECT_EQ(modal_depth(), 0);
    // Not while a route waits for a slider.
    was_open = false;
    start_route_wait(0);
    r.send(ScreenRig::mouse_ev(InputType::MouseDown, 700, 460));
    // The press is swallowed by the wait. Had the about screen opened, the script would have run
    // and set this to true.
    EXPECT_FALSE(was_open);
    // The wait is kept in the global screen state, so it is ended here before the rig goes.
    cancel_route_wait();
}

}  // namespace
