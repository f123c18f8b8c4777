#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ui/file_dialog.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/png.h"
#include "ui_fixture.h"

namespace {

// Clicks a button of the open panel: press, then release on the next call.
struct ButtonClicker {
    int button;
    int step = 0;
    bool next(InputEvent* e) {
        ModalPanel* p = top_modal();
        if (!p) return false;
        const Widget* w = widget(p->button_rows[button]);
        if (!w) return false;
        *e = mouse(step++ == 0 ? InputType::MouseDown : InputType::MouseUp, centre_x(w->hit), centre_y(w->hit));
        return true;
    }
};

}  // namespace

TEST(WordWrap, Lines) {
    char lines[kWrapMaxLines][kWrapLineSize];
    // Thirteen short lines: only twelve are kept.
    std::string many;
    for (int i = 0; i < 13; ++i) many += "line " + std::to_string(i) + "\n";
    ASSERT_EQ(wrap_text(many.c_str(), 200, lines), 12);
    EXPECT_STREQ(lines[0], "line 0");
    EXPECT_STREQ(lines[11], "line 11");

    // Cut at the last blank that fits; one blank after a line is skipped.
    int limit = text_width("the quick brown");
    ASSERT_EQ(wrap_text("the quick brown fox jumps", limit, lines), 2);
    EXPECT_STREQ(lines[0], "the quick brown");
    EXPECT_STREQ(lines[1], "fox jumps");
    ASSERT_EQ(wrap_text("the quick brownish fox", limit, lines), 2);
    EXPECT_STREQ(lines[0], "the quick");
    EXPECT_STREQ(lines[1], "brownish fox");

    // A word wider than the limit is cut where it stops fitting.
    ASSERT_EQ(wrap_text("abcdefghij", text_width("abcd"), lines), 3);
    EXPECT_STREQ(lines[0], "abcd");
    EXPECT_STREQ(lines[2], "ij");

    // A blank at the very start does not count as a place to cut.
    ASSERT_EQ(wrap_text(" abcdefgh", text_width(" abc"), lines), 3);
    EXPECT_STREQ(lines[0], " abc");

    // At most 95 characters per line even when they would fit.
    std::string dots(100, '.');
    ASSERT_EQ(wrap_text(dots.c_str(), 100000, lines), 2);
    EXPECT_EQ(std::strlen(lines[0]), 95u);
    EXPECT_EQ(std::strlen(lines[1]), 5u);

    // Empty lines survive: only one newline is skipped after each line.
    ASSERT_EQ(wrap_text("a\n\nb", 100, lines), 3);
    EXPECT_STREQ(lines[1], "");
    EXPECT_EQ(wrap_text("", 100, lines), 0);
}

TEST(Modal, StayOrQuit) {
    struct Case {
        int button;
        bool quit;
    };
    static const Case kCases[] = {{0, false}, {1, true}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.button);
        UiFixture f;
        int main_button = add_widget(kWidgetButton, 0, 0, {0, 0, 784, 490}, "everything");
        ButtonClicker click{k.button};
        int checks = 0;
        f.script = [&](InputEvent* e) {
            if (checks++ == 0) {
                ModalPanel* p = top_modal();
                const Widget* stay = widget(p->button_rows[0]);
                const Widget* quit = widget(p->button_rows[1]);
                EXPECT_STREQ(stay->label, "stay");
                EXPECT_STREQ(quit->label, "quit");
                EXPECT_LT(stay->hit.right, quit->hit.left);  // "quit" is the rightmost
                EXPECT_EQ(quit->hit.right, p->frame.right - 10);
                EXPECT_EQ(quit->hit.left - stay->hit.right, 6);
                EXPECT_EQ(quit->hit.right - quit->hit.left, 52);  // at least 52 wide
                EXPECT_EQ(widget_at(1, 1), -1);  // the main screen does not respond
                EXPECT_STREQ(widget(p->first_row)->label, "hold on");
            }
            return click.next(e);
        };
        EXPECT_EQ(ask("couldn't write zav's state to disk for some reason. if you have unsaved changes, "
                      "they will be lost! quit anyway?",
                      "stay", "quit"),
                  k.quit);
        EXPECT_EQ(widget_count(), 1);
        EXPECT_EQ(widget_base(), 0);
        EXPECT_EQ(widget_at(1, 1), main_button);
        EXPECT_EQ(modal_depth(), 0);
        for (const Sent& s : f.events) EXPECT_EQ(s.event, kEvHover);  // nothing but the hover update
    }
}

TEST(Modal, KeysAndWindowClose) {
    struct Case {
        InputEvent event;
        int two_button_result;
        int one_button_result;
    };
    static const Case kCases[] = {
        {key(kKeyEnter), 1, 0},
        {key(kKeyEscape), 0, 0},
        {InputEvent{InputType::Close, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}, 0}, 0, 0},
    };
    for (const Case& k : kCases) {
        for (int buttons = 1; buttons <= 2; ++buttons) {
            SCOPED_TRACE(buttons);
            UiFixture f;
            int n = 0;
            f.script = [&](InputEvent* e) {
                // Other keys are swallowed first: no main-screen command runs under the panel.
                *e = n++ == 0 ? key('Q') : k.event;
                return true;
            };
            ModalPanel p = {};
            p.title = "hold on";
            p.message = "sure?";
            p.captions[0] = "nope";
            p.captions[1] = "clear it";
            p.caption_count = buttons;
            p.default_result = buttons == 2 ? 1 : 0;
            p.focus_widget = -1;
            EXPECT_EQ(run_modal(&p), buttons == 2 ? k.two_button_result : k.one_button_result);
            EXPECT_EQ(n, 2);
        }
    }
}

TEST(Modal, QuitDuringTheLoopIsPostedAgain) {
    UiFixture f;
    f.script = [](InputEvent*) { return false; };
    EXPECT_FALSE(ask("really?", "nope", "yes"));
    EXPECT_EQ(f.quits_reposted, 1);
    EXPECT_EQ(modal_depth(), 0);
    f.script = [](InputEvent* e) {
        e->type = InputType::Quit;
        return true;
    };
    ModalPanel p = {};
    p.caption_count = 1;
    p.captions[0] = "ozav";
    EXPECT_EQ(run_modal(&p), -1);
    EXPECT_EQ(f.quits_reposted, 2);
}

// A host that routes nothing itself gets the default routing: each event is painted at once except
// the one that closed the panel (the loop paints as it ends). Through a panel input hook the outer
// default paints after every event, the closing one too.
TEST(Modal, AHostWithoutDispatchRoutesAndPaints) {
    struct Case {
        bool input_hook;
        int presents;
    };
    static const Case kCases[] = {{false, 2}, {true, 3}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.input_hook);
        UiFixture f;
        EXPECT_EQ(f.host.dispatch, ui_route_and_present);  // filled when it was installed
        ASSERT_TRUE(f.host.stop_timer && f.host.modal_changed && f.host.before_modal);
        int n = 0, hooked = 0;
        f.script = [&](InputEvent* e) {
            *e = n++ == 0 ? key('Q') : key(kKeyEnter);
            return true;
        };
        static int* seen;
        seen = &hooked;
        ModalPanel p = {};
        p.caption_count = 1;
        p.captions[0] = "ok";
        p.focus_widget = -1;
        int r = k.input_hook ? run_modal_with_input(&p, [](ModalPanel*, const InputEvent&) {
                                 ++*seen;
                                 return false;
                             })
                             : run_modal(&p);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(hooked, k.input_hook ? 2 : 0);
        EXPECT_EQ(f.presents, k.presents);
    }
}

TEST(Modal, MessageBoxLayout) {
    UiFixture f;
    std::string text;
    for (int i = 0; i < 13; ++i) text += "x\n";
    ModalPanel seen = {};
    f.script = [&](InputEvent* e) {
        seen = *top_modal();
        *e = key(kKeyEnter);
        return true;
    };
    message_box(0, text.c_str());
    EXPECT_EQ(seen.line_count, 12);
    int height = 12 * 13 + 64;
    EXPECT_EQ(seen.frame.left, 393 - (232 + 2) / 2);
    EXPECT_EQ(seen.frame.top, 236 - (height + 2) / 2);
    EXPECT_EQ(seen.frame.right - seen.frame.left, 232);
    EXPECT_EQ(seen.frame.bottom - seen.frame.top, height);
    EXPECT_STREQ(seen.title, "oops");
    EXPECT_EQ(seen.accent, rgb(0xe04848));
    EXPECT_STREQ(seen.captions[0], "ozav");
    EXPECT_EQ(seen.caption_count, 1);
    message_box(1, "careful");
    EXPECT_STREQ(seen.title, "hold on");
    EXPECT_EQ(seen.accent, rgb(0xffc850));
    EXPECT_EQ(message_accent(3), rgb(0x48b860));
    EXPECT_EQ(message_accent(9), rgb(0xe04848));
    EXPECT_EQ(message_accent(2), palette_colour(15));
    // A panel without buttons is 33 pixels shorter.
    ModalPanel p = {};
    p.extra_height = 10;
    run_modal(&p);
    EXPECT_EQ(seen.frame.bottom - seen.frame.top, 10 + 64 - 33);
}

TEST(Modal, PanelTextFieldFocusAndButtonCallback) {
    UiFixture f;
    struct Ctx {
        int field = -1;
        int asked = 0;
        std::string typed;
    } ctx;
    ModalPanel p = {};
    p.title = "name";
    p.captions[0] = "cancel";
    p.captions[1] = "save";
    p.caption_count = 2;
    p.default_result = 1;
    p.extra_height = 20;
    p.user = &ctx;
    p.add_widgets = [](ModalPanel* panel, int left, int top) {
        Ctx* c = static_cast<Ctx*>(panel->user);
        c->field = add_widget(kWidgetField, 0, kWfTextEntry | kWfAllowDigits | kWfAllowLetters, {left, top, left + 120, top + 15}, "");
        panel->focus_widget = c->field;
    };
    p.on_widget = [](ModalPanel* panel, int index, int event) {
        Ctx* c = static_cast<Ctx*>(panel->user);
        if (index == c->field && event == kEvTextChanged) c->typed = widget(index)->text;
    };
    p.on_button = [](ModalPanel* panel, int) {
        // The first try is refused: the panel stays open.
        return ++static_cast<Ctx*>(panel->user)->asked > 1;
    };
    ButtonClicker click{1};
    int n = 0;
    f.script = [&](InputEvent* e) {
        switch (n++) {
            case 0: EXPECT_EQ(text_entry_widget(), ctx.field); *e = text_event("kit9"); return true;
            case 1: case 2: return click.next(e);
            case 3: click.step = 0; return click.next(e);
            case 4: return click.next(e);
            default: ADD_FAILURE() << "the panel did not close"; return false;
        }
    };
    EXPECT_EQ(run_modal(&p), 1);
    EXPECT_EQ(ctx.asked, 2);
    EXPECT_EQ(ctx.typed, "KIT9");
    EXPECT_EQ(text_entry_widget(), -1);
    EXPECT_TRUE(f.events.empty());
    // Enter in a field ends the edit and closes with the default result.
    n = 0;
    f.script = [&](InputEvent* e) {
        *e = n++ == 0 ? text_event("a") : key(kKeyEnter);
        return true;
    };
    ctx.asked = 0;
    EXPECT_EQ(run_modal(&p), 1);
    EXPECT_EQ(ctx.typed, "A");
}

TEST(Modal, PaintDimsTheScreenAndDrawsThePanel) {
    UiFixture f;
    Surface* s = back_buffer();
    set_target(nullptr);
    f.script = [&](InputEvent* e) {
        fill_rect(0, 0, kSurfaceWidth, kSurfaceHeight, 3);
        paint_ui_layer(kRegionSurface);
        const UiRect fr = top_modal()->frame;
        // Outside the panel every other pixel is black, the rest untouched.
        uint32_t face = pixel_from_colour(palette_colour(3));
        EXPECT_EQ(s->pixels[10 * kSurfaceWidth + 10], 0u);
        EXPECT_EQ(s->pixels[10 * kSurfaceWidth + 11], face);
        // The drop shadow along the bottom and right, the outline in colour 29.
        EXPECT_EQ(s->pixels[(fr.bottom + 1) * kSurfaceWidth + fr.left + 5], 0u);
        EXPECT_EQ(s->pixels[(fr.bottom + 1) * kSurfaceWidth + fr.left + 6], 0u);
        EXPECT_EQ(s->pixels[(fr.top + 40) * kSurfaceWidth + fr.left], pixel_from_colour(palette_colour(29)));
        EXPECT_EQ(s->pixels[(fr.top + 40) * kSurfaceWidth + fr.left + 5], face);
        std::string path = ::testing::TempDir() + "zav_message_box.png";
        EXPECT_TRUE(save_surface_png(*s, path.c_str()));
        *e = key(kKeyEscape);
        return true;
    };
    EXPECT_FALSE(ask("this will clear everything. are you sure?", "nope", "clear it"));
}

// The default button's marker bar moves with the caption: one pixel right and down while the button
// is pushed in, and back as soon as the pointer drags off it and the button pops up.
TEST(Modal, TheDefaultMarkerFollowsTheButtonWhenThePressIsDraggedOff) {
    UiFixture f;
    Surface* s = back_buffer();
    set_target(nullptr);
    const uint32_t bar = pixel_from_colour(palette_colour(23));
    // The box around the marker's pixels inside the button.
    auto marker = [&](const UiRect& b) {
        UiRect m = {kSurfaceWidth, kSurfaceHeight, -1, -1};
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x)
                if (s->pixels[y * kSurfaceWidth + x] == bar) {
                    m.left = std::min(m.left, x);
                    m.top = std::min(m.top, y);
                    m.right = std::max(m.right, x + 1);
                    m.bottom = std::max(m.bottom, y + 1);
                }
        return m;
    };
    auto same = [](const UiRect& a, const UiRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    int step = 0;
    UiRect button = {}, up = {};
    f.script = [&](InputEvent* e) {
        fill_rect(0, 0, kSurfaceWidth, kSurfaceHeight, 3);
        paint_ui_layer(kRegionSurface);
        switch (step++) {
            case 0: {
                const ModalPanel* p = top_modal();
                button = widget(p->button_rows[p->default_result])->hit;
                up = marker(button);
                EXPECT_EQ(up.bottom - up.top, 1);
                *e = mouse(InputType::MouseDown, centre_x(button), centre_y(button));
                return true;
            }
            case 1: {
                UiRect down = marker(button);
                EXPECT_TRUE(same(down, {up.left + 1, up.top + 1, up.right + 1, up.bottom + 1})) << "pushed in";
                *e = mouse(InputType::MouseMove, 10, 10);
                return true;
            }
            case 2:
                EXPECT_TRUE(same(marker(button), up)) << "popped up again";
                *e = mouse(InputType::MouseUp, 10, 10);
                return true;
            default: *e = key(kKeyEscape); return true;
        }
    };
    EXPECT_FALSE(ask("this will clear everything. are you sure?", "nope", "clear it"));
    EXPECT_GE(step, 3);
}
