#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "factory_themes.h"
#include "ui/toolkit/font.h"
#include "ui_fixture.h"

namespace {

int add_slider(int left, int width, int min, int max, int def, int pos) {
    int i = add_widget(kWidgetSlider, widget_id(2, 0, 0), 0, {left, 100, left + width, 120}, "vol");
    set_range(i, min, max, def, 1);
    widget(i)->pos = pos;
    return i;
}

int add_text_field(uint32_t flags, const char* text, int width = 60) {
    int i = add_widget(kWidgetField, widget_id(11, 0, 0), kWfTextEntry | flags, {10, 10, 10 + width, 25}, "");
    set_value_text(i, text);
    return i;
}

}  // namespace

TEST(Widgets, SliderDragAmounts) {
    struct Case {
        int dx, dy;
        uint16_t mods;
        int moved;
    };
    static const Case kCases[] = {
        {32, 0, 0, 50},          // half the width sweeps half the range
        {32, 0, kModCtrl, 13},   // a quarter of it with Ctrl: 12.5 taken to the nearest
        {10, -10, 0, 31},        // up 10 and right 10 ...
        {20, 0, 0, 31},          // ... moves as far as right 20
        {-64, 0, 0, -50},        // clamped at the minimum
        {1, 0, 0, 2},            // 1.5625 rounds to 2
        {-1, 0, 0, -2},          // -1.5625 rounds to -2 (floor of n + 1/2)
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(std::to_string(k.dx) + "," + std::to_string(k.dy));
        UiFixture f;
        int s = add_slider(200, 64, 0, 100, 50, 50);
        ASSERT_TRUE(widgets_mouse_down(210, 110, kButtonLeft, k.mods, false));
        EXPECT_EQ(pressed_widget(), s);
        EXPECT_EQ(f.captures, 1);
        widgets_mouse_move(210 + k.dx, 110 + k.dy, k.mods);
        EXPECT_EQ(widget(s)->pos, 50 + k.moved);
        widgets_mouse_up(210 + k.dx, 110 + k.dy, kButtonLeft, k.mods);
        std::vector<Sent> expect;
        if (k.moved != 0) expect.push_back({s, kEvChanged});
        expect.push_back({s, kEvReleased});
        EXPECT_EQ(f.events, expect);
        EXPECT_EQ(f.captures, 0);
        EXPECT_EQ(pressed_widget(), -1);
    }
}

TEST(Widgets, ControlKeyChangeRestartsTheDrag) {
    UiFixture f;
    int s = add_slider(200, 64, 0, 100, 0, 0);
    widgets_mouse_down(200, 110, kButtonLeft, 0, false);
    widgets_mouse_move(232, 110, 0);
    EXPECT_EQ(widget(s)->pos, 50);
    widgets_mouse_move(232, 110, kModCtrl);  // new start point, nothing moves
    EXPECT_EQ(widget(s)->pos, 50);
    widgets_mouse_move(264, 110, kModCtrl);  // 32 more pixels at a quarter speed
    EXPECT_EQ(widget(s)->pos, 63);
    widgets_mouse_move(264, 110, 0);
    widgets_mouse_move(274, 110, 0);
    EXPECT_EQ(widget(s)->pos, 79);
    // A move that changes nothing sends nothing.
    size_t n = f.events.size();
    widgets_mouse_move(274, 110, 0);
    EXPECT_EQ(f.events.size(), n);
}

TEST(Widgets, ResetToDefault) {
    UiFixture f;
    int s = add_slider(200, 64, -10, 10, 3, 3);
    widgets_mouse_up(210, 110, kButtonRight, 0);  // already at the default: nothing
    EXPECT_TRUE(f.events.empty());
    widget(s)->pos = -7;
    widgets_mouse_up(210, 110, kButtonRight, 0);
    EXPECT_EQ(widget(s)->pos, 3);
    EXPECT_EQ(f.events, (std::vector<Sent>{{s, kEvChanged}, {s, kEvReleased}}));
    f.events.clear();
    widget(s)->pos = 9;
    widgets_mouse_up(210, 110, kButtonMiddle, 0);
    EXPECT_EQ(widget(s)->pos, 3);
    EXPECT_EQ(f.events.size(), 2u);
    // Right click elsewhere is event 3; middle click elsewhere nothing.
    f.events.clear();
    int b = add_widget(kWidgetButton, 0, 0, {0, 0, 20, 20}, "x");
    widgets_mouse_up(5, 5, kButtonRight, 0);
    widgets_mouse_up(5, 5, kButtonMiddle, 0);
    EXPECT_EQ(f.events, (std::vector<Sent>{{b, kEvRightClick}}));
}

TEST(Widgets, Wheel) {
    UiFixture f;
    int s = add_slider(200, 64, 0, 100, 0, 98);
    set_range(s, 0, 100, 0, 4);
    int v = add_widget(kWidgetField, 0, 0, {0, 0, 40, 15}, "");
    int t = add_text_field(0, "120", 40);
    widget(t)->hit = widget(t)->draw = {50, 0, 90, 15};
    widgets_wheel(210, 110, -240);
    EXPECT_EQ(widget(s)->pos, 90);
    widgets_wheel(210, 110, 119);  // less than a notch
    widgets_wheel(210, 110, 360);  // clamped
    EXPECT_EQ(widget(s)->pos, 100);
    EXPECT_EQ(f.events, (std::vector<Sent>{{s, kEvChanged}, {s, kEvReleased}, {s, kEvChanged}, {s, kEvReleased}}));
    f.events.clear();
    widgets_wheel(210, 110, 120);  // at the maximum already
    EXPECT_TRUE(f.events.empty());
    widgets_wheel(5, 5, -360);
    EXPECT_EQ(f.events, (std::vector<Sent>{{v, kEvWheel}}));
    EXPECT_EQ(widget_wheel_notches(), -3);
    f.events.clear();
    widgets_wheel(60, 5, 120);  // text fields take no wheel
    EXPECT_TRUE(f.events.empty());
    // Ignored while something is pressed.
    widgets_mouse_down(210, 110, kButtonLeft, 0, false);
    widgets_wheel(210, 110, -120);
    EXPECT_EQ(widget(s)->pos, 100);
}

TEST(Widgets, HitTestingByKindFlagsAndBase) {
    UiFixture f;
    UiRect r = {0, 0, 50, 50};
    int label = add_widget(kWidgetLabel, 0, 0, r, "l");
    int sep = add_widget(kWidgetSeparator, 0, 0, r, "");
    EXPECT_EQ(widget_at(5, 5), -1);
    int header = add_widget(kWidgetHeader, 0, 0, r, "h");
    EXPECT_EQ(widget_at(5, 5), -1);
    set_flag(header, kWfClickable, true);
    EXPECT_EQ(widget_at(5, 5), header);
    int button = add_widget(kWidgetButton, 0, 0, {0, 0, 20, 20}, "b");
    EXPECT_EQ(widget_at(5, 5), button);  // the last row wins
    EXPECT_EQ(widget_at(30, 30), header);
    EXPECT_EQ(widget_at(20, 5), header);  // right edge exclusive
    set_flag(button, kWfHidden, true);
    EXPECT_EQ(widget_at(5, 5), header);
    set_flag(button, kWfHidden, false);
    set_flag(button, kWfDisabled, true);
    EXPECT_EQ(widget_at(5, 5), header);
    set_widget_base(button);
    EXPECT_EQ(widget_at(30, 30), -1);
    (void)label;
    (void)sep;
}

TEST(Widgets, TableFullAndSetters) {
    UiFixture f;
    for (int i = 0; i < kMaxWidgets; ++i) ASSERT_EQ(add_widget(kWidgetLabel, 0, 0, {i, 0, i + 1, 1}, "x"), i);
    EXPECT_EQ(add_widget(kWidgetLabel, 0, 0, {0, 0, 1, 1}, "x"), -1);
    EXPECT_EQ(widget(-1), nullptr);
    EXPECT_EQ(widget(kMaxWidgets), nullptr);
    set_label(-1, "nothing happens");
    set_value_text(-1, "nothing happens");
    dirty_list()->count = 0;
    set_value_text(3, "");  // unchanged
    set_label(3, "x");
    set_flag(3, kWfOn, false);
    set_position(3, 0);
    EXPECT_EQ(dirty_list()->count, 0);
    set_value_text(3, "changed");
    EXPECT_EQ(dirty_list()->count, 1);
    // Long texts are cut to 31 characters; equal over 31 characters counts as unchanged.
    set_value_text(4, "0123456789012345678901234567890123");
    EXPECT_STREQ(widget(4)->text, "0123456789012345678901234567890");
    dirty_list()->count = 0;
    set_value_text(4, "0123456789012345678901234567890XYZ");
    EXPECT_EQ(dirty_list()->count, 0);
    set_range(5, 0, 10, 5, 0);
    EXPECT_EQ(widget(5)->step, 1);  // at least 1
}

TEST(Widgets, TogglesButtonsAndDragSources) {
    UiFixture f;
    int t = add_widget(kWidgetToggle, 0, 0, {0, 0, 20, 20}, "m");
    int b = add_widget(kWidgetButton, 0, 0, {30, 0, 50, 20}, "r");
    int d = add_widget(kWidgetDragSource, 0, kWfClickable, {60, 0, 80, 20}, "");
    widgets_mouse_down(5, 5, kButtonLeft, 0, false);
    EXPECT_TRUE(widget(t)->flags & kWfOn);
    widgets_mouse_up(5, 5, kButtonLeft, 0);
    EXPECT_EQ(f.events, (std::vector<Sent>{{t, kEvClick}}));
    f.events.clear();
    // A button clicks on release over itself only.
    widgets_mouse_down(35, 5, kButtonLeft, 0, false);
    EXPECT_TRUE(f.events.empty());
    widgets_mouse_move(100, 100, 0);
    widgets_mouse_up(100, 100, kButtonLeft, 0);
    EXPECT_TRUE(f.events.empty());
    widgets_mouse_down(35, 5, kButtonLeft, 0, false);
    widgets_mouse_up(36, 6, kButtonLeft, 0);
    EXPECT_EQ(f.events, (std::vector<Sent>{{b, kEvClick}}));
    f.events.clear();
    // Drag source: click at once, moves while pressed, release.
    widgets_mouse_down(65, 5, kButtonLeft, 0, false);
    widgets_mouse_move(120, 50, 0);
    widgets_mouse_up(120, 50, kButtonLeft, 0);
    EXPECT_EQ(f.events, (std::vector<Sent>{{d, kEvClick}, {d, kEvDrag}, {d, kEvReleased}}));
    f.events.clear();
    // Losing the capture is a release outside.
    widgets_mouse_down(35, 5, kButtonLeft, 0, false);
    widgets_capture_lost();
    EXPECT_TRUE(f.events.empty());
    EXPECT_EQ(pressed_widget(), -1);
    // A double click that captured nothing sends event 5 as well.
    widgets_mouse_down(5, 5, kButtonLeft, 0, true);
    EXPECT_EQ(f.events, (std::vector<Sent>{{t, kEvClick}, {t, kEvDoubleClick}}));
    f.events.clear();
    widgets_mouse_down(35, 5, kButtonLeft, 0, true);
    EXPECT_TRUE(f.events.empty());
}

TEST(Widgets, HoverAndCursor) {
    UiFixture f;
    int s = add_slider(200, 64, 0, 100, 0, 0);
    int b = add_widget(kWidgetButton, 0, 0, {0, 0, 20, 20}, "b");
    int t = add_text_field(kWfDropDown, "x");
    widget(t)->hit = widget(t)->draw = {30, 0, 90, 15};
    widgets_mouse_move(5, 5, 0);
    widgets_mouse_move(6, 6, 0);  // same widget: nothing new
    widgets_mouse_move(210, 110, 0);
    widgets_mouse_move(400, 400, 0);
    EXPECT_EQ(f.events, (std::vector<Sent>{{b, kEvHover}, {s, kEvHover}, {-1, kEvHover}}));
    EXPECT_EQ(f.timers_started, 3);
    EXPECT_EQ(hovered_widget(), -1);
    EXPECT_EQ(widget_cursor(210, 110), kCursorSizeWe);
    EXPECT_EQ(widget_cursor(40, 5), kCursorTextBeam);
    EXPECT_EQ(widget_cursor(85, 5), kCursorHand);  // the drop-down part
    EXPECT_EQ(widget_cursor(5, 5), kCursorHand);
    EXPECT_EQ(widget_cursor(500, 5), kCursorArrow);
    // While a slider is dragged the sizing cursor stays wherever the mouse is.
    widgets_mouse_down(210, 110, kButtonLeft, 0, false);
    EXPECT_EQ(widget_cursor(500, 5), kCursorSizeWe);
}

TEST(TextEntry, TypingEditingAndEnding) {
    UiFixture f;
    int t = add_text_field(0, "abc");
    start_text_entry(t);
    EXPECT_EQ(text_entry_widget(), t);
    EXPECT_EQ(text_entry_state().caret, 3);
    widgets_text_input("d");
    EXPECT_STREQ(widget(t)->text, "abcd");
    widgets_key_down(kKeyHome, 0);
    widgets_text_input("<");
    widgets_key_down(kKeyEnd, 0);
    widgets_key_down(kKeyBackspace, 0);
    EXPECT_STREQ(widget(t)->text, "<abc");
    widgets_key_down(kKeyLeft, 0);
    widgets_key_down(kKeyLeft, kModShift);
    widgets_key_down(kKeyLeft, kModShift);  // "ab" selected, caret at 1
    EXPECT_EQ(text_entry_state().caret, 1);
    EXPECT_EQ(text_entry_state().anchor, 3);
    widgets_key_down(kKeyRight, 0);  // collapses to the selection's end
    EXPECT_EQ(text_entry_state().caret, 3);
    EXPECT_EQ(text_entry_state().anchor, 3);
    widgets_key_down(kKeyDelete, 0);
    EXPECT_STREQ(widget(t)->text, "<ab");
    widgets_key_down('A', kModCtrl);
    widgets_text_input("xy");  // replaces the whole selection
    EXPECT_STREQ(widget(t)->text, "xy");
    // All other keys are swallowed while editing.
    EXPECT_TRUE(widgets_key_down(kKeySpace, 0));
    EXPECT_TRUE(widgets_key_down('Q', 0));
    widgets_text_input("\x01\x7f");  // not printable: ignored
    EXPECT_STREQ(widget(t)->text, "xy");
    int changes = 0;
    for (const Sent& s : f.events) changes += s.event == kEvTextChanged;
    EXPECT_EQ(changes, 5);
    f.events.clear();
    widgets_key_down(kKeyEnter, 0);
    EXPECT_EQ(text_entry_widget(), -1);
    EXPECT_EQ(f.events, (std::vector<Sent>{{t, kEvTextEnded}}));
    EXPECT_FALSE(widgets_key_down('Q', 0));  // keys pass on once editing ended
}

TEST(TextEntry, EscapeRestoresAndOtherKeysEnd) {
    struct Case {
        uint32_t key;
        const char* result;
    };
    static const Case kCases[] = {{kKeyEscape, "120"}, {kKeyTab, "1205"}, {kKeyUp, "1205"}, {kKeyDown, "1205"}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.key);
        UiFixture f;
        int t = add_text_field(0, "120");
        start_text_entry(t);
        widgets_text_input("5");
        widgets_key_down(k.key, 0);
        EXPECT_EQ(text_entry_widget(), -1);
        EXPECT_STREQ(widget(t)->text, k.result);
        EXPECT_EQ(f.events.back(), (Sent{t, kEvTextEnded}));
    }
}

TEST(TextEntry, RestrictedCharactersAndLength) {
    struct Case {
        uint32_t flags;
        const char* typed;
        const char* result;
    };
    static const Case kCases[] = {
        {0, "a.B_~ 1", "a.B_~ 1"},
        {kWfAllowDigits, "1a.2_", "12"},
        {kWfAllowDigits | kWfAllowStop, "12.5x", "12.5"},
        {kWfAllowDigits | kWfAllowLetters, "ab1.Z", "AB1Z"},
        {kWfAllowDigits | kWfAllowLetters | kWfAllowUnderscore, "my_kit~2 ", "MY_KIT~2"},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.typed);
        UiFixture f;
        int t = add_text_field(k.flags, "", 200);
        start_text_entry(t);
        widgets_text_input(k.typed);
        EXPECT_STREQ(widget(t)->text, k.result);
    }
    UiFixture f;
    int t = add_text_field(kWfAllowDigits, "", 200);
    widget(t)->max_len = 3;
    start_text_entry(t);
    widgets_text_input("12345");
    EXPECT_STREQ(widget(t)->text, "123");
    widgets_key_down('A', kModCtrl);
    widgets_text_input("9");  // a selection is replaced even at the limit
    EXPECT_STREQ(widget(t)->text, "9");
}

TEST(TextEntry, ClicksPlaceCaretDropDownClicksAndOtherWidgetsEnd) {
    UiFixture f;
    int t = add_text_field(kWfDropDown, "abcdef", 100);
    int b = add_widget(kWidgetButton, 0, 0, {200, 0, 220, 20}, "b");
    // Right after "ab": 4 pixels of padding plus the width of "ab".
    widgets_mouse_down(10 + 4 + text_width("ab"), 15, kButtonLeft, 0, false);
    EXPECT_EQ(text_entry_widget(), t);
    EXPECT_EQ(text_entry_state().caret, 2);
    widgets_mouse_move(10 + 4 + text_width("abcd"), 15, 0);  // drag selects
    widgets_mouse_up(10 + 4 + text_width("abcd"), 15, kButtonLeft, 0);
    EXPECT_EQ(text_entry_state().anchor, 2);
    EXPECT_EQ(text_entry_state().caret, 4);
    EXPECT_EQ(f.captures, 0);
    // The drop-down part of the field clicks instead.
    widgets_mouse_down(105, 15, kButtonLeft, 0, false);
    EXPECT_EQ(text_entry_widget(), -1);
    EXPECT_EQ(f.events, (std::vector<Sent>{{t, kEvTextEnded}, {t, kEvClick}}));
    f.events.clear();
    start_text_entry(t);
    widgets_mouse_down(205, 5, kButtonLeft, 0, false);
    EXPECT_EQ(text_entry_widget(), -1);
    EXPECT_EQ(f.events, (std::vector<Sent>{{t, kEvTextEnded}}));
    (void)b;
}

TEST(TextEntry, ScrollKeepsTheCaretInside) {
    UiFixture f;
    int t = add_text_field(0, "", 40);
    start_text_entry(t);
    widgets_text_input("mmmmmmmmmm");  // 100 pixels into a 40-pixel field
    TextEntryState s = text_entry_state();
    int caret_px = text_width_n(widget(t)->text, s.caret);
    EXPECT_EQ(caret_px - s.scroll, 40 - 13);
    widgets_key_down(kKeyHome, 0);
    EXPECT_EQ(text_entry_state().scroll, 0);
}

TEST(ListPopup, OpenChooseAndClose) {
    UiFixture f;
    int owner = add_widget(kWidgetField, 0, kWfDropDown, {100, 50, 184, 65}, "");
    struct Data {
        int chosen = -1;
    } data;
    auto text = [](void*, int i, char* buf, int size) -> const char* {
        std::snprintf(buf, size, "entry %d", i);
        return buf;
    };
    auto choose = [](void* u, int i) { static_cast<Data*>(u)->chosen = i; };
    open_list(owner, 30, 20, text, choose, &data);
    ASSERT_TRUE(list_open());
    EXPECT_TRUE(widget(owner)->flags & kWfOn);
    UiRect r = list_rect();
    EXPECT_EQ(r.bottom - r.top, kListMaxRows * kListRowHeight + 4);
    EXPECT_EQ(r.top, 65);
    // The current entry sits in the middle: rows 13..26 are shown, 20 at row 7.
    widgets_mouse_down(120, r.top + 2 + 7 * kListRowHeight + 3, kButtonLeft, 0, false);
    EXPECT_EQ(data.chosen, 20);
    EXPECT_FALSE(list_open());
    EXPECT_FALSE(widget(owner)->flags & kWfOn);
    // Without a choice callback the owner gets event 11.
    open_list(owner, 5, 0, text, nullptr, nullptr);
    EXPECT_EQ(list_rect().bottom - list_rect().top, 5 * kListRowHeight + 4);
    EXPECT_TRUE(widgets_key_down(kKeyDown, 0));
    EXPECT_TRUE(widgets_key_down(kKeyEnter, 0));
    EXPECT_EQ(f.events.back(), (Sent{owner, kEvListChosen}));
    EXPECT_EQ(widget_list_choice(), 1);
    // A press outside closes without choosing; Escape too.
    open_list(owner, 5, 0, text, nullptr, nullptr);
    f.events.clear();
    widgets_mouse_down(700, 400, kButtonLeft, 0, false);
    EXPECT_FALSE(list_open());
    open_list(owner, 5, 0, text, nullptr, nullptr);
    widgets_key_down(kKeyEscape, 0);
    EXPECT_FALSE(list_open());
    EXPECT_TRUE(f.events.empty());
    EXPECT_EQ(f.captures, 0);
}

namespace {

// Ink rows and colours of what was painted inside [left, right) x [top, bottom) that differs from
// the background colour bg.
struct InkSeen {
    int count = 0;
    int lowest = -1;
    bool one_colour = true;
    uint32_t colour = 0;
};
InkSeen ink_in(int left, int top, int right, int bottom, uint32_t bg) {
    InkSeen s;
    const Surface* bb = back_buffer();
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            uint32_t c = colour_from_pixel(bb->pixels[y * bb->stride + x]);
            if (c == bg) continue;
            if (s.count && c != s.colour) s.one_colour = false;
            s.colour = c;
            s.count++;
            s.lowest = y;
        }
    return s;
}

}  // namespace

// A toggle on a section header ("12bit" on "main") reads like the header's text: in the header's
// ink, not in the bar's colour, and on the same baseline.
TEST(Widgets, ToggleLabelsOnHeadersUseTheHeadersInkAndBaseline) {
    struct Case {
        const char* what;
        uint32_t bar;  // the header's colour
        bool alternate;
    };
    const Case kCases[] = {
        {"bar in the text colour (the main header)", palette_colour(6), false},
        {"light effect colour", 0xE0BE00u, false},
        {"alternate style", palette_colour(6), true},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        UiFixture f;
        int h = add_widget(kWidgetHeader, widget_id(20, 0, 0), k.alternate ? kWfAltHeader : 0, {651, 33, 779, 51}, "main");
        widget(h)->colour = k.bar;
        int toggle_x = 779 - 4 - (13 + text_width("12bit"));
        add_widget(kWidgetToggle, widget_id(21, 0, 0), 0, {toggle_x, 33, 775, 51}, "12bit");
        push_clip(0, 0, kSurfaceWidth, kSurfaceHeight);
        paint_widgets(kRegionSurface, 0, widget_count());
        pop_clip();
        uint32_t bg = k.alternate ? palette_colour(12) : k.bar;
        InkSeen header = ink_in(651 + 6, 33, toggle_x, 51, bg);
        InkSeen label = ink_in(toggle_x + 13, 33, 775, 51, bg);
        ASSERT_GT(header.count, 0);
        EXPECT_GT(label.count, 0) << "the label is invisible on the bar";
        if (!label.count) continue;
        EXPECT_TRUE(label.one_colour);
        EXPECT_EQ(label.colour, header.colour);
        EXPECT_EQ(label.lowest, header.lowest) << "baseline";
    }
}

// The row under the pointer and the highlighted row of a list popup stand out from its body in
// every theme a new installation has (white on #f2f2f4 did not in the built-in one).
TEST(ListPopup, TheHoverAndHighlightedRowsShowInEveryFactoryTheme) {
    auto colour_at = [](int x, int y) {
        const Surface* bb = back_buffer();
        return colour_from_pixel(bb->pixels[y * bb->stride + x]);
    };
    auto text = [](void*, int, char* buf, int) -> const char* {
        buf[0] = 0;
        return buf;
    };
    for (const auto& [name, theme] : factory_themes()) {
        SCOPED_TRACE(name);
        UiFixture f;
        apply_theme(theme, false);
        int owner = add_widget(kWidgetField, 0, kWfDropDown, {100, 50, 184, 65}, "");
        open_list(owner, 5, 0, text, nullptr, nullptr);
        UiRect r = list_rect();
        auto row_y = [&](int row) { return r.top + 2 + row * kListRowHeight + 6; };
        widgets_mouse_move(120, row_y(2), 0);
        paint_ui_layer({r.left, r.top, r.right + 3, r.bottom + 3});
        uint32_t body = colour_at(r.right - 4, row_y(4));
        EXPECT_GE(contrast_ratio_x100(colour_at(r.right - 4, row_y(2)), body), kRowContrastX100) << "hover row";
        EXPECT_GE(contrast_ratio_x100(colour_at(r.right - 4, row_y(0)), body), kRowContrastX100) << "highlighted row";
        close_list();
    }
}

namespace {

// Ink pixels (the field's text colour) per column of a field.
std::vector<int> ink_columns(const UiRect& r, uint32_t ink) {
    std::vector<int> n(static_cast<size_t>(r.right - r.left), 0);
    const Surface* bb = back_buffer();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (colour_from_pixel(bb->pixels[y * bb->stride + x]) == ink) n[static_cast<size_t>(x - r.left)]++;
    return n;
}

void paint_field_now(int i) {
    push_clip(0, 0, kSurfaceWidth, kSurfaceHeight);
    fill_rect(0, 0, 100, 40, 3);
    paint_widgets(kRegionSurface, i, i + 1);
    pop_clip();
}

// The caret's column is inked taller than any letter of the texts below (at most 7 rows).
constexpr int kCaretRows = 10;

InputEvent blink_tick() {
    InputEvent e = {};
    e.type = InputType::Timer;
    e.timer_id = kCaretBlinkTimer;
    return e;
}

}  // namespace

// The caret stands in the blank column before the glyph after it: a full stop right after the
// caret keeps its one pixel of ink apart from the caret's line.
TEST(TextEntry, TheCaretLeavesTheNextGlyphAlone) {
    UiFixture f;
    int i = add_text_field(0, "a.");
    start_text_entry(i);
    widgets_key_down(kKeyLeft, 0);  // between "a" and "."
    ASSERT_EQ(text_entry_state().caret, 1);
    paint_field_now(i);
    std::vector<int> ink = ink_columns(widget(i)->draw, palette_colour(20));
    int dot = -1;
    for (int x = 0; x < static_cast<int>(ink.size()); ++x)
        if (ink[static_cast<size_t>(x)]) dot = x;  // the rightmost inked column is the full stop's
    ASSERT_GT(dot, 0);
    EXPECT_EQ(ink[static_cast<size_t>(dot)], 1) << "the full stop alone in its column";
    EXPECT_GE(ink[static_cast<size_t>(dot - 1)], kCaretRows) << "the caret just before it";
}

// The caret blinks on the window's timer: hidden at one tick, back at the next, and shown again at
// once by typing.
TEST(TextEntry, TheCaretBlinksWithTheWindowTimer) {
    UiFixture f;
    int i = add_text_field(0, "ab");
    start_text_entry(i);
    auto caret_shown = [&] {
        paint_field_now(i);
        std::vector<int> ink = ink_columns(widget(i)->draw, palette_colour(20));
        for (int n : ink)
            if (n >= kCaretRows) return true;
        return false;
    };
    EXPECT_TRUE(caret_shown());
    dirty_list()->count = 0;
    EXPECT_FALSE(ui_route_event(blink_tick()));  // the window's own work on its timer goes on
    EXPECT_GT(dirty_list()->count, 0);
    EXPECT_FALSE(caret_shown());
    ui_route_event(blink_tick());
    EXPECT_TRUE(caret_shown());
    ui_route_event(blink_tick());
    EXPECT_FALSE(caret_shown());
    widgets_text_input("c");
    EXPECT_TRUE(caret_shown());
    // Another timer does not blink it.
    InputEvent hover = blink_tick();
    hover.timer_id = 1;
    ui_route_event(hover);
    EXPECT_TRUE(caret_shown());
}
