/*
 * Fills in a MainScreen whose paint hook draws a simple picture of the main screen from the
 * window's state. Paint clears the dirty rectangle, then redraws just the parts that meet it, so a
 * small change costs little. Whether the song plays is asked anew at each paint of the grid region
 * and kept nowhere. Refresh therefore only marks that region dirty, and the next paint shows the
 * new state.
 */
#include "ui/placeholder_screen.h"

#include "engine/audio.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/theme.h"
#include "ui/ui_context.h"

const char kPlaceholderMessage[] = "the main screen is on its way. [SPACE] plays and stops.";

namespace {

// Raised panels of the main screen: left, top, right, bottom.
const UiRect kPanels[] = {
    {4, 4, 646, 28},     // top bar
    {650, 4, 780, 28},   // theme box
    {4, 32, 290, 436},   // channel strips
    {4, 440, 290, 486},  // modifier routes
    {650, 32, 780, 436}, // effects
};
static_assert(sizeof kPanels / sizeof kPanels[0] == 5);

void raised(const UiRect& r) {
    fill_rect(r.left, r.top, r.right, r.bottom, 3);
    draw_frame(r, 27, 28, false);
}

void paint(void* user, const DirtyRect& d) {
    MainWindow* mw = static_cast<MainWindow*>(user);
    fill_rect(d.r.left, d.r.top, d.r.right, d.r.bottom, 0);
    // A panel that meets the dirty rectangle is drawn whole, frame included, and after the
    // background, which would otherwise cover it.
    for (const UiRect& r : kPanels)
        if (rect_meets(r, d.r)) raised(r);
    const ThemeColours& tc = theme_colours();
    if (rect_meets(kRegionGrid, d.r)) {
        fill_rect_rgb(kRegionGrid.left, kRegionGrid.top, kRegionGrid.right, kRegionGrid.bottom, tc.active.grid[0]);
        int cx = (kRegionGrid.left + kRegionGrid.right) / 2;
        draw_text(cx, 200, kVersionText, tc.active.grid[7], kAlignCentre);
        draw_text(cx, 220, kPlaceholderMessage, tc.active.grid[7], kAlignCentre);
        // Without an audio side the screen reads "stopped".
        bool playing = ui_context().audio && is_playing(ui_context().audio);
        draw_text(cx, 250, playing ? "playing" : "stopped", tc.active.grid[playing ? 11 : 6], kAlignCentre);
    }
    if (rect_meets(kRegionModifier, d.r))
        fill_rect_rgb(kRegionModifier.left, kRegionModifier.top, kRegionModifier.right, kRegionModifier.bottom,
                      tc.active.grid[0]);
    if (rect_meets({4, 4, 646, 28}, d.r)) draw_text_ix(12, 10, "zav", 6, kAlignLeft);
    if (rect_meets(kRegionLogo, d.r)) draw_logo(mw->logo, mw->logo_level);
}

void refresh(void*) { invalidate(kRegionGrid); }

}  // namespace

MainScreen placeholder_screen(MainWindow* mw) {
    // Hooks not set below stay zero.
    MainScreen s = {};
    s.user = mw;
    s.paint = paint;
    s.refresh = refresh;
    return s;
}
