/*
 * Draws a hand-built set of widgets and saves two pictures, one plain and one with a message box
 * open, for a person to look at. build_sample fills the widget list, paint_sample draws the panels
 * behind it and then the widgets, and the test passes paint_sample to present as its paint
 * callback. The checks cover the saving of both files and the number of events the box asked for;
 * no pixel is compared. The widgets must exist before the hover and the text entry, which act on
 * them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ui/toolkit/font.h"
#include "ui/toolkit/logo.h"
#include "ui/toolkit/png.h"
#include "ui_fixture.h"

namespace {

// One of every widget kind on a plain background, with the logo; the modal variant adds a box.
void build_sample() {
    add_widget(kWidgetButton, 0, kWfIconPlay, {7, 7, 29, 25}, "");
    add_widget(kWidgetLabel, 0, 0, {35, 7, 60, 25}, "bpm");
    int tempo = add_widget(kWidgetField, 0, kWfTextEntry | kWfAllowDigits | kWfAllowStop, {58, 8, 106, 24}, "");
    set_value_text(tempo, "120.000");
    int kit = add_widget(kWidgetField, 0, kWfDropDown | kWfTextLeft | kWfModified, {140, 8, 224, 24}, "");
    set_value_text(kit, "MY_FAVOURITE_KIT_2");
    add_widget(kWidgetButton, 0, kWfIconSave, {230, 7, 252, 25}, "");
    add_widget(kWidgetButton, 0, kWfIconCopy, {256, 7, 278, 25}, "");
    add_widget(kWidgetButton, 0, kWfIconPaste, {282, 7, 304, 25}, "");
    add_widget(kWidgetButton, 0, 0, {310, 7, 352, 25}, "render");
    int c = add_widget(kWidgetButton, 0, 0, {356, 7, 374, 25}, "c");
    widget(c)->icon = &kIconClear;
    int h = add_widget(kWidgetButton, 0, 0, {378, 7, 396, 25}, "?");
    widget(h)->icon = &kIconHelp;
    add_widget(kWidgetSeparator, 0, 0, {404, 8, 406, 24}, "");
    int sample = add_widget(kWidgetField, 0, kWfSampleName, {8, 34, 122, 49}, "");
    set_value_text(sample, "load sample...");
    int div = add_widget(kWidgetField, 0, kWfDropDown | kWfTextLeft, {126, 34, 171, 49}, "");
    set_value_text(div, "16th");
    // The result goes into a variable that the next line casts to void, so the unused name raises
    // no compiler warning.
    int choke = add_widget(kWidgetToggle, 0, kWfOn, {176, 34, 196, 49}, "c");
    (void)choke;
    add_widget(kWidgetToggle, 0, 0, {199, 34, 222, 49}, "m");
    add_widget(kWidgetToggle, 0, kWfOn | kWfDisabled, {226, 34, 246, 49}, "s");
    add_widget(kWidgetButton, 0, 0, {250, 34, 265, 49}, "r");
    add_widget(kWidgetButton, 0, kWfOn, {268, 34, 283, 49}, "f");
    const char* names[] = {"vol", "pan", "tune", "fine"};
    const char* values[] = {"80%", "l20", "-12 st", "+5c"};
    for (int k = 0; k < 4; ++k) {
        // Each slider is 64 wide with a gap of 6: k = 0 spans x 8 to 72 and k = 3 spans 218 to
        // 282. Pan and fine are the bipolar ones.
        int s = add_widget(kWidgetSlider, 0, k == 1 || k == 3 ? kWfBipolar : 0, {8 + 70 * k, 51, 72 + 70 * k, 72}, names[k]);
        // Bipolar sliders run from -50 to 50, the others from 0 to 100.
        set_range(s, k == 1 || k == 3 ? -50 : 0, 50 + (k == 1 || k == 3 ? 0 : 50), 0, 1);
        set_position(s, k == 1 ? -20 : k == 3 ? 5 : 80);
        // The text is set apart from the position: tune shows "-12 st" while its slider stands at
        // 80.
        set_value_text(s, values[k]);
    }
    add_widget(kWidgetSeparator, 0, 0, {7, 98, 287, 100}, "");
    int hd = add_widget(kWidgetHeader, 0, 0, {651, 33, 779, 51}, "main");
    widget(hd)->colour = palette_colour(6);
    int hd2 = add_widget(kWidgetHeader, 0, kWfAltHeader, {651, 80, 779, 98}, "dyn");
    widget(hd2)->colour = palette_colour(6);
    int hd3 = add_widget(kWidgetHeader, 0, 0, {651, 120, 779, 138}, "distortion");
    widget(hd3)->colour = theme_colours().active.effect[kEffectDistortion];
    add_widget(kWidgetToggle, 0, kWfOn, {735, 35, 778, 50}, "12bit");
}

// The shapes are given in whole-surface coordinates, and the clip confines them to the dirty
// rectangle. The order is back to front: background, panels, text, logo, then the widgets, which
// are drawn after the clip is popped and get the rectangle themselves.
void paint_sample(const UiRect& dirty) {
    push_clip(dirty.left, dirty.top, dirty.right, dirty.bottom);
    fill_rect(0, 0, kSurfaceWidth, kSurfaceHeight, 0);
    fill_rect(4, 4, 646, 28, 3);
    draw_frame({4, 4, 646, 28}, 27, 28, false);
    fill_rect(4, 32, 290, 436, 3);
    draw_frame({4, 32, 290, 436}, 27, 28, false);
    fill_rect(650, 32, 780, 436, 3);
    draw_frame({650, 32, 780, 436}, 27, 28, false);
    fill_rect_rgb(293, 32, 645, 436, theme_colours().active.grid[0]);
    draw_text_ix(300, 200, "the quick brown fox jumps over the lazy dog. 0123456789 +-*/ %", 6, kAlignLeft);
    draw_text_ix(300, 214, "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG! Tj f, \"J LT", 6, kAlignLeft);
    static LogoMasks logo;
    decode_logo(kLogoRle, kLogoRleSize, &logo);
    draw_logo(logo, 7);
    pop_clip();
    paint_ui_layer(dirty);
}

// The name is appended without a separator because gtest's TempDir already ends with one.
std::string shot_path(const char* name) { return ::testing::TempDir() + name; }

}  // namespace

TEST(Screenshot, MainSampleAndMessageBox) {
    UiFixture f;
    build_sample();
    widgets_mouse_move(30, 60, 0);  // hover the first slider
    // The tempo field is the third widget build_sample adds, hence index 2. Adding a widget before
    // it there would shift this number.
    int tempo = 2;
    start_text_entry(tempo);
    // Two Shift+Left presses extend a selection from the caret; the entry then ends before
    // anything is painted.
    widgets_key_down(kKeyLeft, kModShift);
    widgets_key_down(kKeyLeft, kModShift);
    end_text_entry();
    CopyRect out[kDirtyCapacity];
    invalidate(kRegionSurface);
    present(1, [](void*, const DirtyRect& d) { paint_sample(d.r); }, nullptr, out);
    ASSERT_TRUE(save_surface_png(*back_buffer(), shot_path("zav_widgets.png").c_str()));
    std::printf("screenshot: %s\n", shot_path("zav_widgets.png").c_str());

    int n = 0;
    // The box takes its input from this script. The first call comes while the box is open, so
    // that is the moment to paint and save it; the Escape handed back then closes it.
    f.script = [&](InputEvent* e) {
        if (n++ == 0) {
            invalidate(kRegionSurface);
            present(1, [](void*, const DirtyRect& d) { paint_sample(d.r); }, nullptr, out);
            EXPECT_TRUE(save_surface_png(*back_buffer(), shot_path("zav_ask.png").c_str()));
        }
        *e = key(kKeyEscape);
        return true;
    };
    ask("couldn't write zav's state to disk for some reason. if you have unsaved changes, they will be lost! "
        "quit anyway?",
        "stay", "quit");
    // One call means the single Escape was enough to end the box.
    EXPECT_EQ(n, 1);
}
