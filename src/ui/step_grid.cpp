// [SECTION] small helpers
// [SECTION] tie anchors
// [SECTION] hover
// [SECTION] step drag
// [SECTION] modifier strokes
// [SECTION] mouse
// [SECTION] drawing primitives
// [SECTION] cells
// [SECTION] the modifier wave
// [SECTION] geometry
// [SECTION] step edits
// [SECTION] interaction
// [SECTION] painting
#include "ui/step_grid.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/voice.h"
#include "model/numeric.h"
#include "model/undo.h"
#include "platform/thread.h"
#include "ui/frame_tick.h"
#include "ui/keys.h"
#include "ui/main_screen.h"
#include "ui/main_window.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"


// Runs the step grid and the modifier wave below it: it turns pointer, wheel and key input into
// edits of the live sequence and paints both areas. An edit copies the sequence, changes it in
// place and ends in commit_edit, which compares the two, marks what to repaint, pushes to the
// engine, records history and refreshes the widgets. Press, drag, stroke, hover and tie-mode state
// lives in the ui context's grid state, with -1 standing for none, so grid_init has to run before
// input arrives. Painting changes no sequence data; it reads the live sequence, the theme and that
// state.
const GridContext& grid_context() { return ui_context().grid.ctx; }
int grid_pointer_x() { return ui_context().grid.mouse_x; }
int grid_pointer_y() { return ui_context().grid.mouse_y; }
void grid_set_pointer(int x, int y) {
    ui_context().grid.mouse_x = x;
    ui_context().grid.mouse_y = y;
}
bool grid_tie_mode() { return ui_context().grid.tie_mode; }
bool grid_step_pressed() { return ui_context().grid.pressed_step >= 0; }

namespace {

// Bound once during static initialisation, so ui_context() must already work then and keep
// returning the same object. grid_init assigns a fresh value through this reference and does not
// rebind it.
GridState& G = ui_context().grid;

constexpr int kBlockLeft = 4, kBlockTop = 26, kBlockWidth = 13, kBlockHeight = 19;
constexpr int kSendTop = 20, kSendHeight = 4;
constexpr int kRetrigTop = 12;
constexpr int kLabelTop = 48;
constexpr int kMarkerSize = 11;

// [SECTION] small helpers

bool is_note(const Step& s) { return s.state == kStepNote || s.state == kStepAccent; }

// The window's clock (tick_ms without a window).
uint32_t now_ms() {
    MainWindow* mw = ui_context().window;
    return mw && mw->now_ms ? mw->now_ms() : tick_ms();
}

// What the grid does when its context leaves a hook out: nothing for the beep, and the theme as it
// was loaded (kept while tie mode tints it).
void no_beep(void*) {}
// Starts from the untinted copy both when tie mode begins and when it ends, so a tint is not laid
// over an already tinted theme. set_tie_mode stores that copy before it calls the hook.
void reapply_untinted(void*, bool tie_mode) { apply_theme(G.untinted, tie_mode); }

Sequence& seq() { return *ui_context().live; }

// Falls back to the grid's own generator state, which grid_init sets to 1, when the context brings
// none.
uint32_t rnd(uint32_t k) { return random_below(G.ctx.random ? G.ctx.random : &G.own_random, k); }

// Everything an edit does once the sequence may have changed: the engine gets it, the history
// records it and the widgets follow.
void finish_edit(const Sequence& before, bool mergeable = false) { commit_edit(before, mergeable); }

// The widgets follow an edit once they are laid out: the modified mark of the sequence, the values.
void refresh_after_edit() {
    if (ui_context().screen.built) refresh_widgets();
}

}  // namespace

void grid_refresh_after_edit() { refresh_after_edit(); }

void commit_edit(const Sequence& before, bool mergeable) {
    // An edit that ends where it began stops here, with no push and no history entry: a wheel
    // notch up on a tidy step already at volume 8 is clamped to 8 and leaves the bytes equal.
    if (std::memcmp(&before, ui_context().live, sizeof before) == 0) return;
    // An edit may normalise the whole sequence, which tidies steps of other channels too.
    grid_invalidate_changes(before, seq());
    if (ui_context().audio) push_sequence(ui_context().audio, seq());
    // While a text entry is open the edit still reaches the engine and the screen, but no history
    // entry is made here.
    if (ui_context().undo && text_entry_widget() < 0) undo_record(ui_context().undo, seq(), mergeable, now_ms());
    refresh_after_edit();
}

namespace {

void invalidate_cell(int step) {
    // Hovered and pressed steps are -1 when there is none, so callers hand them over untested.
    if (step < 0 || step >= kStepCount) return;
    invalidate(cell_rect(step));
}

// The first cell gives the top and bottom of the whole row, including the last row, whose cells
// reach down to kGridBottom.
void invalidate_row(int channel) {
    UiRect first = cell_rect(step_index(channel, 0));
    invalidate(kGridLeft, first.top, kGridRight, first.bottom);
}

void invalidate_grid() { invalidate(kRegionGrid); }
void invalidate_panel() { invalidate(kRegionModifier); }

void stop_any_preview() {
    AudioSide* a = ui_context().audio;
    // Stops a preview and nothing else: ordinary playback is in another state and goes on.
    if (a && a->audio_state.load() == kAudioPreviewing) stop(a);
}

// [SECTION] tie anchors

// The anchors of a cell: the ties touching it (newest first, at most 3), then the pending tie
// (-2) while the cell is the tie-mode selection.
int cell_anchors(int step, int out[4]) {
    // The list runs from the highest tie index down, and its order sets the vertical slots. A
    // selected step with ties 0, 2 and 5 gives 5, 2, 0, -2, which is why out needs four places.
    int n = step_ties(seq(), step, out);
    if (G.tie_mode && G.tie_selected == step && n < 4) out[n++] = -2;
    return n;
}

// Spreads m anchors evenly down the middle of the cell, slot 0 on top: with m = 2 they sit at one
// third and two thirds of the cell height. m has to be at least 1.
void anchor_point(int step, int k, int m, int* x, int* y) {
    UiRect r = cell_rect(step);
    *x = r.left + kCellWidth / 2 - 1;
    *y = r.top + kCellHeight * (k + 1) / (m + 1);
}

// Where tie t's end at `step` sits.
void tie_end_point(int t, int step, int* x, int* y) {
    int ids[4];
    int m = cell_anchors(step, ids);
    // A tie that is not among the listed anchors falls back to slot 0.
    int k = 0;
    for (int i = 0; i < m; ++i)
        if (ids[i] == t) k = i;
    // Without anchors m counts as 1, which gives the middle of the cell.
    anchor_point(step, k, m < 1 ? 1 : m, x, y);
}

UiRect tie_area(int t) {
    const Tie& tie = seq().ties[t];
    int x1, y1, x2, y2;
    tie_end_point(t, tie.first, &x1, &y1);
    tie_end_point(t, tie.second, &x2, &y2);
    // The margin covers the end markers as well as the line. A marker on an anchor at x = 100
    // fills columns 95 to 105, and this area spans 93 to 107 there.
    return {std::min(x1, x2) - 7, std::min(y1, y2) - 7, std::max(x1, x2) + 8, std::max(y1, y2) + 8};
}

void invalidate_tie_area(int t) {
    // The index may be -1 for no hover, or past the end after a tie was removed; both are ignored.
    if (t >= 0 && t < seq().tie_count) invalidate(tie_area(t));
}

// [SECTION] hover

void set_hovered_step(int s) {
    if (s == G.hovered_step) return;
    invalidate_cell(G.hovered_step);
    G.hovered_step = s;
    invalidate_cell(s);
}

// A move within the same node returns early, so the hover timer starts when a node is entered and
// not at each move inside it.
void set_hovered_node(int n) {
    if (n == G.hovered_node) return;
    G.hovered_node = n;
    invalidate_panel();
    if (n >= 0) ui_host().start_timer(ui_host().user, kTimerHover, kTimerHoverMs);
}

// Picks the tie whose anchor in the cell is nearest to the pointer. The anchors of a cell share
// one x, so the vertical distance is enough. On equal distances the earlier slot, the higher tie
// index, wins.
void update_tie_hover(int x, int y) {
    int hovered = -1;
    int s = step_at(x, y);
    if (G.tie_mode && s >= 0) {
        int ids[4];
        int m = cell_anchors(s, ids);
        int best = 1 << 30;
        for (int k = 0; k < m; ++k) {
            // The pending tie cannot be hovered, yet it stays counted in m so that the other
            // anchors are tested where paint_ties draws them.
            if (ids[k] < 0) continue;
            int ax, ay;
            anchor_point(s, k, m, &ax, &ay);
            int d = std::abs(ay - y);
            if (d < best) {
                best = d;
                hovered = ids[k];
            }
        }
    }
    if (hovered == G.tie_hovered) return;
    invalidate_tie_area(G.tie_hovered);
    G.tie_hovered = hovered;
    invalidate_tie_area(hovered);
}

// [SECTION] step drag

void drag_rect_at(int x, int y, UiRect* r) {
    r->left = x - G.drag.hot_x;
    r->top = y - G.drag.hot_y;
    r->right = r->left + G.drag.width;
    r->bottom = r->top + G.drag.height;
}

void paint_cell(int step);

// Turns a press into a drag by taking a picture of the pressed cell, which then follows the
// pointer. The sequence is untouched until on_up decides between move and copy.
void begin_drag(int x, int y) {
    G.dragging = true;
    int pressed = G.pressed_step;
    UiRect r = cell_rect(pressed);
    // The cell as it looks without the hover, straight into the back buffer.
    int keep_hover = G.hovered_step;
    // paint_cell picks the light background for the hovered step, so the hover is switched off for
    // the picture and put back afterwards.
    G.hovered_step = -1;
    Surface* target = current_target();
    set_target(nullptr);
    push_clip(r.left, r.top, r.right, r.bottom);
    paint_cell(pressed);
    pop_clip();
    // The back buffer is selected with a null target, so it is restored that way too; another
    // surface is restored by its pointer.
    set_target(target == back_buffer() ? nullptr : target);
    G.hovered_step = keep_hover;
    // The back buffer now holds the cell without its hover colour and without the ties crossing
    // it, so it has to be painted again.
    invalidate(r);
    Surface* bb = back_buffer();
    G.drag.width = kCellWidth;
    // In the rows above the last one the picture leaves out the two lowest pixel rows of the cell.
    G.drag.height = pressed / kSteps == kChannels - 1 ? r.bottom - r.top : r.bottom - r.top - 2;
    // Rows are stored kCellWidth pixels apart; paint_step_drag_image reads them with the same
    // spacing.
    for (int row = 0; row < G.drag.height; ++row)
        for (int col = 0; col < G.drag.width; ++col)
            G.drag.pixels[row * kCellWidth + col] = bb->pixels[(r.top + row) * bb->stride + r.left + col];
    // The grip is taken from the press point and not from the current pointer, so the picture
    // hangs from the pixel that was grabbed although the pointer has moved on since.
    G.drag.hot_x = clamp_i32(G.press_x - r.left, 0, kCellWidth - 1);
    // Clamped to the shortened height: a press in the two left-out rows counts as one on the
    // lowest row of the picture.
    G.drag.hot_y = clamp_i32(G.press_y - r.top, 0, G.drag.height - 1);
    G.drag.shown = true;
    drag_rect_at(x, y, &G.drag.drawn);
    invalidate(G.drag.drawn);
}

void move_drag(int x, int y) {
    if (!G.drag.shown) return;
    // The old place must be marked before drawn is overwritten, or the picture would leave a trail
    // behind.
    invalidate(G.drag.drawn);
    drag_rect_at(x, y, &G.drag.drawn);
    invalidate(G.drag.drawn);
}

// Ends a press, dragged or not, without editing. The state is cleared before the capture is
// released, so a CaptureLost event raised by the release finds no press left to end.
void end_press() {
    if (G.drag.shown) invalidate(G.drag.drawn);
    G.drag.shown = false;
    if (G.pressed_step >= 0) invalidate_cell(G.pressed_step);
    G.pressed_step = -1;
    G.dragging = false;
    ui_capture(false);
}

// [SECTION] modifier strokes

void end_stroke() {
    // Cleared before the capture goes, so that a CaptureLost event caused by the release does not
    // end the stroke a second time.
    G.stroke_mode = 0;
    G.stroke_last = -1;
    ui_capture(false);
}

void stroke_to(int x, int y) {
    const Modifier& m = seq().modifier;
    int dx = x - kModLeft;
    int node = dx < 0 ? 0 : dx / kCellWidth;
    // The stroke holds the pointer, which may be far outside the panel. Node and height are
    // clamped, so it then goes on editing the nearest active node.
    node = clamp_i32(node, 0, m.length - 1);
    int value = G.stroke_mode == 2 ? kNoNode : node_height_at(clamp_i32(y - kModTop, 0, kModHeight - 1));
    int last = G.stroke_last < 0 ? node : G.stroke_last;
    if (node == last) {
        modifier_edit(kModSetNode, node, value);
    } else {
        // A fast pointer can skip nodes between two moves. With the last node 2 and the pointer
        // now on 5, nodes 3, 4 and 5 take the new value; node 2 was set by the move before.
        int dir = node > last ? 1 : -1;
        for (int i = last + dir;; i += dir) {
            modifier_edit(kModSetNode, i, value);
            if (i == node) break;
        }
    }
    G.stroke_last = node;
}

// [SECTION] mouse

bool on_move(int x, int y) {
    // A running stroke or press owns the pointer, so both are handled before the test for a
    // pressed widget and before any hover.
    if (G.stroke_mode) {
        stroke_to(x, y);
        return true;
    }
    if (G.pressed_step >= 0) {
        int s = step_at(x, y);
        // It takes both the distance on one axis and a change of cell to start a drag. Wobbling
        // inside the pressed cell stays a click, however far it goes; leaving the grid counts as a
        // change because step_at then gives -1.
        if (!G.dragging && (std::abs(x - G.press_x) >= kStepDragDistance || std::abs(y - G.press_y) >= kStepDragDistance) &&
            s != G.pressed_step)
            begin_drag(x, y);
        set_hovered_step(s);
        if (G.dragging) move_drag(x, y);
        return true;
    }
    // While a widget is held the grid shows no new hover and leaves the move to others.
    if (pressed_widget() >= 0) return false;
    int s = step_at(x, y);
    set_hovered_step(s);
    update_tie_hover(x, y);
    int n = node_at(x, y);
    set_hovered_node(n);
    if (s >= 0 || n >= 0) {
        clear_hover();
        if (s >= 0) ui_host().start_timer(ui_host().user, kTimerHover, kTimerHoverMs);
        return true;
    }
    return false;
}

// Tie mode works in two clicks: a left press selects one end, a left press on another step makes
// the tie. A press of either button on the selected step cancels the selection. Selecting and
// cancelling leave the sequence alone, so they return before finish_edit.
void tie_press(int button, int s) {
    Sequence before = seq();
    Sequence& q = seq();
    if (s == G.tie_selected) {
        G.tie_selected = -1;
        invalidate_grid();
        return;
    }
    if (button == kButtonLeft) {
        if (G.tie_selected < 0) {
            // A step takes at most three ties, so a full one is refused as the first end already.
            if (tie_use_count(q, s) >= 3) {
                G.ctx.beep(G.ctx.user);
            } else {
                G.tie_selected = s;
            }
            invalidate_grid();
            return;
        }
        int count = q.tie_count;
        add_tie(&q, G.tie_selected, s);
        // An unchanged count means the tie was refused. The selection stays, so another second end
        // can be tried at once.
        if (q.tie_count == count) {
            G.ctx.beep(G.ctx.user);
            return;
        }
        G.tie_selected = -1;
    } else {
        int remove = -1;
        // The hovered tie goes first, provided it really ends at this step; otherwise the one with
        // the highest index is taken.
        if (G.tie_hovered >= 0 && G.tie_hovered < q.tie_count &&
            (q.ties[G.tie_hovered].first == s || q.ties[G.tie_hovered].second == s))
            remove = G.tie_hovered;
        if (remove < 0) {
            int ids[3];
            if (step_ties(q, s, ids) > 0) remove = ids[0];
        }
        if (remove < 0) return;
        remove_tie(&q, remove);
        // Removing a tie moves the later ones down by one, so the old hover index could now name a
        // different tie.
        G.tie_hovered = -1;
    }
    invalidate_grid();
    finish_edit(before);
}

// Steps and nodes act at different times. A left press on a step just arms a press, since it may
// become a drag, and edits on release; a press on a node edits at once.
bool on_down(const InputEvent& e) {
    int x = e.x, y = e.y;
    int s = step_at(x, y);
    if (s >= 0) {
        // A second button during a press or stroke is swallowed, so one gesture cannot start
        // inside another.
        if (G.pressed_step >= 0 || G.stroke_mode) return true;
        if (e.button == kButtonMiddle) return true;  // acts on release
        if (!step_is_active(s)) return true;
        if (G.tie_mode) {
            tie_press(e.button, s);
            return true;
        }
        if (e.button == kButtonLeft) {
            // Comes before any click edit, because commit_edit makes no history entry while a text
            // entry is open.
            end_text_entry();
            G.pressed_step = s;
            G.press_x = x;
            G.press_y = y;
            G.dragging = false;
            // With the capture held, moves and the release still arrive when the pointer leaves
            // the window.
            ui_capture(true);
        }
        return true;
    }
    int n = node_at(x, y);
    if (n < 0) return false;
    if (G.pressed_step >= 0 || G.stroke_mode) return true;
    const Modifier& m = seq().modifier;
    if (e.button == kButtonMiddle) {
        modifier_edit(kModSetLength, n, n + 1);
        return true;
    }
    if (n >= m.length) return true;
    // Left draws heights, right erases nodes. The mode has to be set before modifier_edit below,
    // which reads it to keep the single nodes of a stroke out of the history.
    G.stroke_mode = e.button == kButtonLeft ? 1 : 2;
    G.stroke_last = n;
    ui_capture(true);
    modifier_edit(kModSetNode, n, G.stroke_mode == 2 ? kNoNode : node_height_at(y - kModTop));
    return true;
}

bool on_up(const InputEvent& e) {
    int s = step_at(e.x, e.y);
    if (e.button == kButtonLeft && G.pressed_step >= 0) {
        // Both values are saved first because end_press clears them.
        int from = G.pressed_step;
        bool dragged = G.dragging;
        end_press();
        // A click counts when the release is on the pressed cell. A drag that ends on its own
        // cell, on an inactive step or outside the grid changes nothing.
        if (!dragged && s == from) edit_step(kEditClick, s, s);
        else if (dragged && s >= 0 && s != from && step_is_active(s))
            edit_step((e.mods & kModShift) ? kEditCopy : kEditMove, from, s);
        return true;
    }
    // Releasing the other button does not end the stroke; it takes the one that began it.
    if (G.stroke_mode && ((e.button == kButtonLeft && G.stroke_mode == 1) || (e.button == kButtonRight && G.stroke_mode == 2))) {
        modifier_edit(kModStrokeEnd, G.stroke_last, 0);
        return true;
    }
    if (s < 0) return node_at(e.x, e.y) >= 0;
    if (G.pressed_step >= 0 || G.stroke_mode) return true;
    if (e.button == kButtonMiddle) {
        edit_step(kEditMiddleClick, s, s);
        return true;
    }
    // tie_press already acted on the way down, so the release must not change the send of the step
    // as well.
    if (G.tie_mode) return true;  // swallowed
    if (e.button == kButtonRight && step_is_active(s)) edit_step(kEditRightClick, s, s);
    return true;
}

bool on_modifier_wheel(const InputEvent& e) {
    int n = node_at(e.x, e.y);
    if (n < 0) return false;
    const Modifier& m = seq().modifier;
    if (G.stroke_mode || n >= m.length) return true;
    int notches = e.wheel / 120;
    if (notches == 0) return true;
    // An empty node starts from the value the curve has there, so it appears next to the drawn
    // line: where the curve stands at 4, one notch up places a node at 5.
    int base = m.nodes[n] == kNoNode ? modifier_curve_at(m, n) : m.nodes[n];
    modifier_edit(kModSetNode, n, clamp_i32(base + notches, -10, 10));
    return true;
}

// [SECTION] drawing primitives

void put(int x, int y, uint32_t pixel) {
    Surface* s = current_target();
    // The clip is tested for each pixel, so lines, digits and crosses may run over the edge of the
    // area being painted.
    if (rect_contains(s->clip, x, y)) s->pixels[y * s->stride + x] = pixel;
}

void fill(int l, int t, int r, int b, uint32_t colour) { fill_rect_rgb(l, t, r, b, colour); }

// A line of the given thickness (1 or 2), end points included.
void line(int x0, int y0, int x1, int y1, uint32_t colour, int thick) {
    uint32_t p = pixel_from_colour(colour);
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // Bresenham's method: err tells whether to step in x, in y or in both, with dy kept negative.
    // From (0,0) to (4,2) it starts at 2 and the points are (0,0), (1,1), (2,1), (3,2), (4,2).
    int err = dx + dy;
    for (;;) {
        // Thickness 2 grows to the right and downwards, as a square on each point.
        for (int a = 0; a < thick; ++a)
            for (int b = 0; b < thick; ++b) put(x0 + a, y0 + b, p);
        if (x0 == x1 && y0 == y1) break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Moves each channel a tenth of the way towards 264, rounded down: 0 becomes 26, 200 becomes 206
// and 255 stays. The subtraction is unsigned and relies on channels being at most 255.
uint32_t lighten(uint32_t c) {
    auto ch = [](uint32_t v) { return v + (264 - v) / 10; };
    uint32_t r = ch(c & 0xFF), g = ch((c >> 8) & 0xFF), b = ch((c >> 16) & 0xFF);
    if (r > 255) r = 255;
    if (g > 255) g = 255;
    if (b > 255) b = 255;
    return r | (g << 8) | (b << 16);
}

// Tie numbers: 3 x 7 digits, rows top to bottom, bit 2 leftmost.
const uint8_t kTieDigits[][7] = {
    {7, 5, 5, 5, 5, 5, 7}, {2, 6, 2, 2, 2, 2, 7}, {7, 1, 1, 7, 4, 4, 7}, {7, 1, 1, 3, 1, 1, 7},
    {5, 5, 5, 7, 1, 1, 1}, {7, 4, 4, 7, 1, 1, 7}, {7, 4, 4, 7, 5, 5, 7}, {7, 1, 1, 2, 2, 2, 2},
    {7, 5, 5, 7, 5, 5, 7}, {7, 5, 5, 7, 1, 1, 7},
};
static_assert(std::size(kTieDigits) == 10);

// d indexes the table directly and must be 0 to 9. Bit 2 is the left column, so a row value of 6
// lights the left and middle pixels.
void draw_digit(int x, int y, int d, uint32_t colour) {
    uint32_t p = pixel_from_colour(colour);
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 3; ++col)
            if (kTieDigits[d][row] & (4 >> col)) put(x + col, y + row, p);
}

// Centres the number on cx: one digit covers cx - 1 to cx + 1, two digits cx - 3 to cx + 3 with a
// one-pixel gap. The height of 7 runs from cy - 3 to cy + 3.
void draw_tie_number(int cx, int cy, int number, uint32_t colour) {
    if (number >= 10) {
        draw_digit(cx - 3, cy - 3, (number / 10) % 10, colour);
        draw_digit(cx + 1, cy - 3, number % 10, colour);
    } else {
        draw_digit(cx - 1, cy - 3, number, colour);
    }
}

// Kind 0 is black with a white number and marks the first end of a tie, kind 1 is white with a
// black number and marks the second. A negative kind draws the outline alone.
void draw_marker(int ax, int ay, uint32_t outline, int fill_kind, int number) {
    int l = ax - kMarkerSize / 2, t = ay - kMarkerSize / 2;
    int r = l + kMarkerSize, b = t + kMarkerSize;
    fill(l, t, r, t + 1, outline);
    fill(l, b - 1, r, b, outline);
    fill(l, t, l + 1, b, outline);
    fill(r - 1, t, r, b, outline);
    if (fill_kind < 0) return;  // the empty marker of a pending tie
    uint32_t inside = fill_kind == 0 ? kBlack : kWhite;
    fill(l + 1, t + 1, r - 1, b - 1, inside);
    draw_tie_number(ax, ay, number, fill_kind == 0 ? kWhite : kBlack);
}

// [SECTION] cells

void add_mark(int step, const UiRect& r) {
    // A rectangle noted here is left out by paint_cell_background. Whatever solid shape paint_cell
    // adds to a cell must be noted too, or the next quick repaint covers it.
    if (G.mark_count[step] < kCellMarks) G.marks[step][G.mark_count[step]++] = r;
}

uint32_t cell_background(int step) {
    const Sequence& q = seq();
    int c = step / kSteps, i = step % kSteps;
    const ThemeColours& tc = theme_colours();
    int ramp = 0, level = 0;
    const ChannelDisplay* d = ui_context().window ? &ui_context().window->channels[c] : nullptr;
    if (i >= q.channels[c].length) {
        ramp = 4;
    } else {
        // The first match wins: the playing step, then a silenced channel, then the two shades
        // that alternate in groups of four steps.
        if (d && d->step == i) ramp = 3;
        else if (channel_silenced(q, c)) ramp = 2;
        else ramp = (i / 4) & 1;
        // Maps the glow to a colour level, 16384 giving 4 before the limit is applied. Cells past
        // the length stay at level 0.
        level = d ? clamp_i32(d->glow * 8 / 32768, 0, kPulseLevels - 1) : 0;
    }
    return step == G.hovered_step ? tc.pulse_light[ramp][level] : tc.pulse[ramp][level];
}

// The see-through elements of a cell (retrigger marks, pitch label): drawn again over every
// background repaint, since the background shows between their pixels.
void paint_cell_overlays(int step) {
    const Sequence& q = seq();
    const uint32_t* grid = theme_colours().active.grid;
    int c = step / kSteps, i = step % kSteps;
    if (i >= q.channels[c].length) return;
    const Step& s = q.channels[c].steps[i];
    bool note = is_note(s);
    UiRect r = cell_rect(step);
    int L = r.left, T = r.top;
    uint32_t label_colour = grid[note ? 8 : 7];
    if (s.retrig > 1 && s.state != kStepCut) {
        int n = clamp_i32(s.retrig, 2, 8);
        // Up to four marks fit in a row, and a second row goes on top. For a retrigger of 7 the
        // upper row holds 4 marks at 9 pixels below the cell's top and the lower one 3 marks at
        // 12.
        int rows = (n + 3) / 4;
        for (int row = 0; row < rows; ++row) {
            int in_row = row == rows - 1 ? n - 4 * row : 4;
            int width = in_row * 3 - 1;
            int x0 = L + kCellWidth / 2 - width / 2 - 1, y0 = T + kRetrigTop - 3 * (rows - 1 - row);
            for (int k = 0; k < in_row; ++k) fill(x0 + 3 * k, y0, x0 + 3 * k + 2, y0 + 2, label_colour);
        }
    }

    // A zero pitch is shown as +0 on an empty step whose pitch was set by hand; on other steps
    // zero draws no label.
    if (s.pitch != 0 || (s.state == kStepEmpty && s.pitch_set)) {
        char text[8];
        std::snprintf(text, sizeof text, "%c%d", s.pitch < 0 ? '-' : '+', std::abs(static_cast<int>(s.pitch)));
        int x = L + kCellWidth / 2;
        draw_text(x, T + kLabelTop, text, label_colour, kAlignCentre);
    }
}

void paint_cell(int step) {
    const Sequence& q = seq();
    const ThemeColours& tc = theme_colours();
    const uint32_t* grid = tc.active.grid;
    int c = step / kSteps, i = step % kSteps;
    UiRect r = cell_rect(step);
    // The list is emptied and the cell flagged before the early return for inactive steps: such a
    // cell has no marks, so a quick repaint fills it completely.
    G.mark_count[step] = 0;
    G.cell_painted[step] = 1;
    fill(r.left, r.top, r.right, r.bottom, cell_background(step));
    if (i >= q.channels[c].length) return;
    const Step& s = q.channels[c].steps[i];
    bool note = is_note(s);
    int L = r.left, T = r.top;

    if (s.send == 1 || s.send == 2) {
        UiRect m = {L + kBlockLeft, T + kSendTop, L + kBlockLeft + kBlockWidth, T + kSendTop + kSendHeight};
        uint32_t col = grid[s.send == 1 ? 14 : 15];
        fill(m.left, m.top, m.right, m.bottom, col);
        if (s.send == 2) {
            uint32_t edge = darken(col, 60);
            fill(m.left, m.top, m.left + 1, m.bottom, edge);
            fill(m.right - 1, m.top, m.right, m.bottom, edge);
            fill(m.left, m.bottom - 1, m.right, m.bottom, edge);
        }
        add_mark(step, m);
    }

    const ChannelDisplay* d = ui_context().window ? &ui_context().window->channels[c] : nullptr;
    // The block is one pixel larger on all four sides while the playing step flashes.
    int grow = d && d->step == i && d->flash_end ? 1 : 0;
    UiRect b = {L + kBlockLeft - grow, T + kBlockTop - grow, L + kBlockLeft + kBlockWidth + grow,
                T + kBlockTop + kBlockHeight + grow};
    uint32_t block = grid[s.state == kStepAccent ? 11 : s.state == kStepNote ? 10 : 9];
    // A half-cut step keeps the left half, rounded up: 7 of 13 columns, or 8 of 15 while it
    // flashes.
    int right = s.half_cut ? b.left + (b.right - b.left + 1) / 2 : b.right;
    int h = b.bottom - b.top;
    // The filled part shows the volume: of 19 rows, volume 4 fills 9 and volume 8 all of them. The
    // lower limit of 1 keeps a sliver visible.
    int filled = h * clamp_i32(s.volume, 1, 8) / 8;
    bool reversed = note && s.reverse == 1;
    // A reversed note is filled from the top, everything else from the bottom.
    if (reversed) {
        fill(b.left, b.top, right, b.top + filled, block);
        fill(b.left, b.top + filled, right, b.bottom, grid[13]);
    } else {
        fill(b.left, b.top, right, b.bottom - filled, grid[13]);
        fill(b.left, b.bottom - filled, right, b.bottom, block);
    }
    add_mark(step, {b.left, b.top, right, b.bottom});

    if (s.state == kStepCut) {
        int cx = b.left + (b.right - b.left) / 2, cy = b.top + (b.bottom - b.top) / 2;
        uint32_t p = pixel_from_colour(grid[11]);
        for (int k = -4; k <= 4; ++k) {
            put(cx + k, cy + k, p);
            put(cx + k, cy - k, p);
        }
        add_mark(step, {cx - 4, cy - 4, cx + 5, cy + 5});
    }

    paint_cell_overlays(step);
}

// Only the background of a cell around what it drew last time.
void paint_cell_background(int step) {
    UiRect r = cell_rect(step);
    uint32_t colour = cell_background(step);
    const UiRect* marks = G.marks[step];
    int n = G.mark_count[step];
    // Room for the top and bottom edge of each mark plus those of the cell itself.
    int cuts[2 * kCellMarks + 2];
    int nc = 0;
    cuts[nc++] = r.top;
    cuts[nc++] = r.bottom;
    for (int k = 0; k < n; ++k) {
        cuts[nc++] = clamp_i32(marks[k].top, r.top, r.bottom);
        cuts[nc++] = clamp_i32(marks[k].bottom, r.top, r.bottom);
    }
    for (int a = 1; a < nc; ++a)
        for (int b = a; b > 0 && cuts[b - 1] > cuts[b]; --b) std::swap(cuts[b - 1], cuts[b]);
    // The edges split the cell into bands. With a send bar on rows 20 to 24 and the block on 26 to
    // 45, both in columns 4 to 17, bands 0-20, 24-26 and the one below 45 are filled across, the
    // other two just beside the mark.
    for (int band = 0; band + 1 < nc; ++band) {
        int y0 = cuts[band], y1 = cuts[band + 1];
        // Edges that coincide make bands without height.
        if (y0 >= y1) continue;
        int x = r.left;
        for (;;) {
            // the nearest mark covering this band that starts at or after x
            int next = r.right, next_end = r.right;
            for (int k = 0; k < n; ++k) {
                // All mark edges are cuts, so a mark covers a band completely or not at all.
                if (marks[k].top > y0 || marks[k].bottom < y1) continue;
                if (marks[k].right <= x) continue;
                // A mark that begins left of x, overlapping the one just passed, counts from x on,
                // so nothing before x is filled again.
                int left = marks[k].left < x ? x : marks[k].left;
                if (left < next) {
                    next = left;
                    next_end = marks[k].right;
                }
            }
            if (next > x) fill(x, y0, next, y1, colour);
            if (next >= r.right) break;
            // Moves on by at least one pixel, so the loop ends.
            x = next_end > x ? next_end : x + 1;
        }
    }
    paint_cell_overlays(step);
}

void paint_ties() {
    const Sequence& q = seq();
    const ThemeColours& tc = theme_colours();
    int n = clamp_i32(q.tie_count, 0, kMaxTies);
    auto highlighted = [&](int t) {
        if (G.tie_mode && t == G.tie_hovered) return true;
        return ui_context().window && ui_context().window->tie_flash_end[t] != 0;
    };
    // Ordinary lines are drawn in the first pass and highlighted ones in the second, so a
    // highlighted tie lies on top. The markers follow in a loop of their own, above all lines.
    for (int pass = 0; pass < 2; ++pass)
        for (int t = 0; t < n; ++t) {
            if (highlighted(t) != (pass == 1)) continue;
            int x1, y1, x2, y2;
            tie_end_point(t, q.ties[t].first, &x1, &y1);
            tie_end_point(t, q.ties[t].second, &x2, &y2);
            line(x1, y1, x2, y2, pass ? tc.tie_pair[1] : tc.tie_pen, 2);
        }
    for (int t = 0; t < n; ++t) {
        uint32_t colour = highlighted(t) ? tc.tie_pair[1] : tc.tie_pen;
        int x, y;
        tie_end_point(t, q.ties[t].first, &x, &y);
        draw_marker(x, y, colour, 0, t + 1);
        tie_end_point(t, q.ties[t].second, &x, &y);
        draw_marker(x, y, colour, 1, t + 1);
    }
    if (G.tie_mode && G.tie_selected >= 0) {
        int ids[4];
        int m = cell_anchors(G.tie_selected, ids);
        int x, y;
        // cell_anchors puts the pending tie last, so it takes the lowest slot.
        anchor_point(G.tie_selected, m - 1, m, &x, &y);
        draw_marker(x, y, tc.tie_pen, -1, 0);
    }
}

// [SECTION] the modifier wave

int node_y(int height) { return kModMiddle - height * 18 / 10; }
// Gives the node's point inside the panel, 10 pixels into its column. Like the y from node_y it is
// relative to the panel, and callers add kModLeft and kModTop.
int node_x(int k) { return kCellWidth * k + 10; }

}  // namespace

// [SECTION] geometry

int step_at(int x, int y) {
    if (x < kGridLeft || x > kGridRight - 1 || y < kGridTop || y > kGridBottom - 1) return -1;
    int row = (y - kGridTop) / kCellHeight;
    // The cells of the last row may be taller than kCellHeight, so a point low in the grid can
    // divide to one row too many. It belongs to the last row, as in cell_rect.
    if (row > kChannels - 1) row = kChannels - 1;
    return (x - kGridLeft) / kCellWidth + kSteps * row;
}

UiRect cell_rect(int step) {
    int left = kGridLeft + kCellWidth * (step % kSteps);
    int row = step / kSteps;
    int top = kGridTop + kCellHeight * row;
    return {left, top, left + kCellWidth, row == kChannels - 1 ? kGridBottom : top + kCellHeight};
}

// Tests for a live sequence too, so callers may rely on that after a true result.
bool step_is_active(int step) {
    if (step < 0 || step >= kStepCount || !ui_context().live) return false;
    return step % kSteps < seq().channels[step / kSteps].length;
}

int node_at(int x, int y) {
    int dx = x - kModLeft, dy = y - kModTop;
    if (dx < 0 || dx > kModWidth - 1 || dy < 0 || dy > kModHeight - 1) return -1;
    return dx / kCellWidth;
}

int node_height_at(int y) {
    // Turns a panel row into a height at 1.8 pixels per unit, rounded to the nearest: row 5 gives
    // 10, row 22 gives 1, row 23 gives 0, row 24 gives -1 and row 41 gives -10. Rows further out
    // are clamped.
    int v = 230 - 10 * y;
    int h = v >= 0 ? (v + 9) / 18 : -((9 - v) / 18);
    return clamp_i32(h, -10, 10);
}

void grid_init(const GridContext& ctx) {
    G = GridState{};
    G.ctx = ctx;
    if (!G.ctx.beep) G.ctx.beep = no_beep;
    if (!G.ctx.apply_theme) G.ctx.apply_theme = reapply_untinted;
    // 0 is a valid step, node and tie index, so the fields that mean none need an explicit -1
    // after the reset.
    G.mouse_x = G.mouse_y = -1;
    G.hovered_step = G.pressed_step = -1;
    G.hovered_node = -1;
    G.stroke_last = -1;
    G.tie_selected = G.tie_hovered = -1;
    G.last_key_edit.step = -1;
    G.wheel_step = -1;
    G.mod_position[0] = G.mod_position[1] = -1;
    G.own_random = 1;
}

// [SECTION] step edits

void tidy_step(Step* s) {
    // Notes and accents have no use for a pitch_set flag or for reverse 2, which other steps may
    // hold. Both are dropped as soon as a step becomes a note.
    if (is_note(*s)) {
        s->pitch_set = 0;
        if (s->reverse == 2) s->reverse = 0;
    }
}

int tie_use_count(const Sequence& s, int step) {
    int n = 0;
    // Both ends count towards the limit of three that tie_press and move_ties enforce for a step.
    for (int t = 0; t < clamp_i32(s.tie_count, 0, kMaxTies); ++t) n += (s.ties[t].first == step) + (s.ties[t].second == step);
    return n;
}

int step_ties(const Sequence& s, int step, int out[3]) {
    int n = 0;
    for (int t = clamp_i32(s.tie_count, 0, kMaxTies) - 1; t >= 0 && n < 3; --t)
        if (s.ties[t].first == step || s.ties[t].second == step) out[n++] = t;
    return n;
}

void remove_tie(Sequence* s, int t) {
    int n = clamp_i32(s->tie_count, 0, kMaxTies);
    if (t < 0 || t >= n) return;
    for (int i = t; i + 1 < n; ++i) s->ties[i] = s->ties[i + 1];
    // The freed slot is blanked because sequences are compared byte by byte, unused tie slots
    // included.
    s->ties[n - 1] = Tie{};
    s->tie_count = n - 1;
}

namespace {

bool tie_exists(const Sequence& s, int first, int second) {
    for (int t = 0; t < s.tie_count; ++t)
        if (s.ties[t].first == first && s.ties[t].second == second) return true;
    return false;
}

// The ties of a moved step follow it, as far as the target can take them.
void move_ties(Sequence* s, int from, int to) {
    for (int t = 0; t < s->tie_count; ++t) {
        Tie& tie = s->ties[t];
        for (int end = 0; end < 2; ++end) {
            uint8_t& mine = end == 0 ? tie.first : tie.second;
            uint8_t other = end == 0 ? tie.second : tie.first;
            // An end stays where it was if moving it would tie the target to itself, exceed three
            // ties there or repeat an existing pair. Moving step 3 to 5 turns the tie 3-7 into
            // 5-7; moving 3 to 7 leaves it alone.
            if (mine != from || other == to) continue;
            if (tie_use_count(*s, to) >= 3) continue;
            int first = end == 0 ? to : other, second = end == 0 ? other : to;
            if (tie_exists(*s, first, second)) continue;
            mine = static_cast<uint8_t>(to);
        }
    }
}

void pitch_move(Step* s, int notches) {
    if (notches == 0) return;
    // On an empty or cut step the first notch up merely sets the pitch to a visible +0, so three
    // notches at once give +2. The first notch down goes straight to -1.
    if ((s->state == kStepEmpty || s->state == kStepCut) && !s->pitch_set) {
        s->pitch_set = 1;
        if (s->pitch == 0 && notches > 0) notches -= 1;
    }
    s->pitch = static_cast<int8_t>(clamp_i32(s->pitch + notches, -12, 12));
}

}  // namespace

void edit_step(int action, int step, int target) {
    if (step < 0 || step >= kStepCount || !ui_context().live) return;
    Sequence before = seq();
    Sequence& q = seq();
    int c = step / kSteps, i = step % kSteps;
    Step& s = q.channels[c].steps[i];
    switch (action) {
        case kEditClick:
            // A cut step goes back to empty; the other states take turns through the values 0, 1
            // and 2. A step that becomes empty gets its volume reset to 8.
            if (s.state == kStepCut) s.state = kStepEmpty;
            else s.state = static_cast<uint8_t>((s.state + 1) % 3);
            if (s.state == kStepEmpty) s.volume = 8;
            tidy_step(&s);
            invalidate_cell(step);
            break;
        case kEditRightClick:
            s.send = static_cast<uint8_t>(s.send == 0 ? 1 : s.send == 1 ? 2 : 0);
            tidy_step(&s);
            invalidate_cell(step);
            break;
        case kEditMiddleClick: {
            Channel& ch = q.channels[c];
            // The loop type moves on, 0 to 1 to 2 to 0, when the clicked step already is the last
            // one. The old length must therefore be compared before the next line overwrites it.
            if (ch.length == i + 1) ch.loop_type = ch.loop_type >= 0 && ch.loop_type < 2 ? ch.loop_type + 1 : 0;
            ch.length = i + 1;
            normalise_sequence(&q);
            invalidate_row(c);
            break;
        }
        case kEditMove:
        case kEditCopy: {
            if (target < 0 || target >= kStepCount || target == step) return;
            // s still refers to the source step, so the target is written before the source is
            // blanked. A copy leaves the ties with the source.
            q.channels[target / kSteps].steps[target % kSteps] = s;
            if (action == kEditMove) {
                q.channels[c].steps[i] = Step{};
                move_ties(&q, step, target);
            }
            invalidate_cell(step);
            invalidate_cell(target);
            // Tie lines cross other cells, so repainting the two steps is not enough.
            if (q.tie_count > 0) invalidate_grid();
            break;
        }
        default: return;
    }
    finish_edit(before);
}

void key_edit_step(uint32_t key, int step) {
    if (step < 0 || step >= kStepCount || !ui_context().live) return;
    // Z sets the channel length and must work beyond the present end; the other keys need an
    // active step.
    if (key != 'Z' && !step_is_active(step)) return;
    Sequence before = seq();
    Step& s = seq().channels[step / kSteps].steps[step % kSteps];
    uint32_t partner = key == 'S' ? 'D' : key == 'D' ? 'S' : key == 'X' ? 'C' : key == 'C' ? 'X' : 0;
    // S with D, and X with C, pressed together take back the first key. If D raised the retrigger
    // from 1 to 2 and S follows while D is held, the step returns to its state before D. S itself
    // does not edit, and the stored edit is used up.
    if (partner && key_down(partner)) {
        KeyEdit last = G.last_key_edit;
        G.last_key_edit.step = -1;
        if (last.step == step && last.key == partner) {
            s = last.before;
            invalidate_cell(step);
            finish_edit(before);
        }
        return;
    }
    // The step is stored before the switch changes it; the key pairs above depend on that.
    G.last_key_edit = {step, key, s};
    switch (key) {
        case 'Q':
            if (s.state == kStepEmpty) {
                s.state = kStepCut;
                s.half_cut = 0;
            } else {
                s.state = kStepEmpty;
            }
            break;
        case 'W': s.state = kStepNote; break;
        case 'E': s.state = kStepAccent; break;
        case kKeyTab:
            if (s.state != kStepCut) s.half_cut = s.half_cut ? 0 : 1;
            break;
        case 'A': s.send = static_cast<uint8_t>(s.send == 0 ? 1 : s.send == 1 ? 2 : 0); break;
        case 'S': s.retrig = static_cast<uint8_t>(clamp_i32(s.retrig - 1, 1, 8)); break;
        case 'D': s.retrig = static_cast<uint8_t>(clamp_i32(s.retrig + 1, 1, 8)); break;
        case 'X': pitch_move(&s, -1); break;
        case 'C': pitch_move(&s, 1); break;
        case 'V':
            if (s.state == kStepCut) break;
            if (is_note(s)) s.reverse = s.reverse == 0 || s.reverse == 2 ? 1 : 0;
            else s.reverse = static_cast<uint8_t>(s.reverse < 2 ? s.reverse + 1 : 0);
            break;
        // edit_step commits by itself, so this returns before the shared ending.
        case 'Z': edit_step(kEditMiddleClick, step, step); return;
        default: G.last_key_edit.step = -1; return;
    }
    tidy_step(&s);
    invalidate_cell(step);
    finish_edit(before);
}

void wheel_step(int units, int step, uint32_t held) {
    if (!step_is_active(step) || G.pressed_step >= 0) return;
    // Volume is the default, and its keys also win when pitch or retrigger keys are held along
    // with them.
    int mode = 3;
    if (!(held & kWheelVolumeKeys)) {
        if (held & kWheelPitchKeys) mode = 1;
        else if (held & kWheelRetrigKeys) mode = 2;
    }
    // Small wheel movements add up while step and mode stay the same: 50, 50 and 50 make 150,
    // which is one notch with 30 left over. A different step or mode starts from this event alone.
    if (step == G.wheel_step && mode == G.wheel_mode) G.wheel_rest += units;
    else G.wheel_rest = units;
    G.wheel_step = step;
    G.wheel_mode = mode;
    int notches = G.wheel_rest / 120;
    G.wheel_rest -= notches * 120;
    if (notches == 0) return;
    Sequence before = seq();
    Step& s = seq().channels[step / kSteps].steps[step % kSteps];
    if (mode == 1) pitch_move(&s, notches);
    else if (mode == 2) s.retrig = static_cast<uint8_t>(clamp_i32(s.retrig + notches, 1, 8));
    else s.volume = static_cast<uint8_t>(clamp_i32(s.volume + notches, 1, 8));
    tidy_step(&s);
    invalidate_cell(step);
    // Marked as mergeable for the history, unlike the clicks and keys.
    finish_edit(before, true);
}

// Level 1 draws states, half cuts and volumes, level 2 adds pitch, reverse and send, and level 3
// also length, loop type and retrigger. Steps past the length keep what they hold.
void randomize_channel(int channel, int level) {
    if (channel < 0 || channel >= kChannels || level < 1 || level > 3 || !ui_context().live) return;
    Sequence before = seq();
    Channel& ch = seq().channels[channel];
    if (level == 3) {
        ch.length = static_cast<int32_t>(rnd(15)) + 2;
        ch.loop_type = static_cast<int32_t>(rnd(3));
    }
    int length = clamp_i32(ch.length, 1, kSteps);
    int g = static_cast<int>(rnd(static_cast<uint32_t>(length)));
    for (int i = 0; i < length; ++i) {
        Step& s = ch.steps[i];
        // Step g draws from 1 and 2, the others from 0 to 2, so at least one step does not come
        // out as 0. Some of the empty steps then become cuts.
        s.state = static_cast<uint8_t>(i == g ? rnd(2) + 1 : rnd(3));
        if (s.state == kStepEmpty && rnd(4) == 0) s.state = kStepCut;
        bool note = is_note(s);
        s.half_cut = note && rnd(4) == 0 ? 1 : 0;
        int a = static_cast<int>(rnd(8));
        int b = static_cast<int>(rnd(8));
        // The larger of two draws favours loud steps: 8 comes up in 15 of 64 cases, 1 in just one
        // of 64.
        s.volume = static_cast<uint8_t>((a > b ? a : b) + 1);
        if (level >= 2) {
            s.pitch = 0;
            s.reverse = 0;
            s.pitch_set = 0;
            if (s.state != kStepCut && rnd(3) == 0) {
                int p = static_cast<int>(rnd(12)) + 1;
                s.pitch = static_cast<int8_t>(rnd(2) == 1 ? -p : p);
            }
            if (note) {
                if (rnd(5) == 0) s.reverse = 1;
            } else if (s.state == kStepEmpty) {
                if (rnd(8) == 0) s.reverse = rnd(2) == 0 ? 2 : 1;
            }
            uint32_t h = rnd(5);
            // A note that already has send 2 keeps it. Other notes get send 1 in one case of five,
            // and steps that are not notes get 0.
            if (!(note && s.send == 2)) s.send = note && h == 0 ? 1 : 0;
        }
        if (level == 3) {
            // One note in four is retriggered, mostly 2 to 4 times and otherwise 5 to 8 times.
            if (!note || rnd(4) != 0) s.retrig = 1;
            else s.retrig = static_cast<uint8_t>(rnd(4) != 0 ? rnd(3) + 2 : rnd(4) + 5);
        }
    }
    normalise_sequence(&seq());
    invalidate_row(channel);
    if (seq().tie_count > 0) invalidate_grid();
    finish_edit(before);
}

void shift_channel(int channel, int direction) {
    if (channel < 0 || channel >= kChannels || (direction != 1 && direction != -1) || !ui_context().live) return;
    Sequence before = seq();
    Channel& ch = seq().channels[channel];
    int L = ch.length;
    if (L < 2) return;
    // Rotates the active steps by one place, the one pushed out coming back at the other end.
    // Steps beyond the length stay put.
    if (direction < 0) {
        Step first = ch.steps[0];
        for (int i = 0; i + 1 < L; ++i) ch.steps[i] = ch.steps[i + 1];
        ch.steps[L - 1] = first;
    } else {
        Step last = ch.steps[L - 1];
        for (int i = L - 1; i > 0; --i) ch.steps[i] = ch.steps[i - 1];
        ch.steps[0] = last;
    }
    Sequence& q = seq();
    for (int t = 0; t < q.tie_count; ++t)
        for (uint8_t* end : {&q.ties[t].first, &q.ties[t].second}) {
            int c = *end / kSteps, p = *end % kSteps;
            // Tie ends travel with their steps. Adding L keeps the remainder from going negative:
            // for a length of 8, place 0 shifted by -1 becomes 7 and place 7 shifted by 1 becomes
            // 0.
            if (c == channel && p < L) *end = static_cast<uint8_t>(step_index(c, (p + L + direction) % L));
        }
    invalidate_row(channel);
    if (q.tie_count > 0) invalidate_grid();
    finish_edit(before);
}

void reset_step(int step) {
    if (step < 0 || step >= kStepCount || !ui_context().live) return;
    Sequence before = seq();
    seq().channels[step / kSteps].steps[step % kSteps] = Step{};
    invalidate_cell(step);
    finish_edit(before);
}

void reset_channel(int channel) {
    if (channel < 0 || channel >= kChannels || !ui_context().live) return;
    Sequence before = seq();
    stop_any_preview();
    cancel_step_drag();
    auto reset = [&] {
        Sequence& q = seq();
        init_channel(&q.channels[channel]);
        // Runs backwards because remove_tie moves the later ties down; going forwards would skip
        // the one after each removal.
        for (int t = q.tie_count - 1; t >= 0; --t)
            if (q.ties[t].first / kSteps == channel || q.ties[t].second / kSteps == channel) remove_tie(&q, t);
    };
    AudioSide* a = ui_context().audio;
    if (a && a->engine_lock && a->engine) {
        // The data is cleared and the voice stopped under one hold of the lock, so other code that
        // takes it sees both done or neither. The scope ends before finish_edit pushes the
        // sequence.
        LockScope hold(a->engine_lock);
        reset();
        stop_voice(&a->engine->channels[channel]);
    } else {
        reset();
    }
    if (G.tie_selected >= 0 && G.tie_selected / kSteps == channel) G.tie_selected = -1;
    G.tie_hovered = -1;
    ui_context().screen.fill_state[channel] = 0;
    invalidate_grid();
    finish_edit(before);
}

void set_tie_mode(bool on) {
    // A repeated call must stop here: with tie mode already on, the next line would take a tinted
    // theme for the untinted one.
    if (on == G.tie_mode) return;
    if (on) G.untinted = theme_colours().active;
    G.tie_mode = on;
    G.tie_selected = -1;
    G.tie_hovered = -1;
    G.ctx.apply_theme(G.ctx.user, on);
    invalidate_grid();
    refresh_after_edit();
}

void modifier_edit(int op, int node, int value) {
    if (!ui_context().live) return;
    Sequence before = seq();
    Modifier& m = seq().modifier;
    switch (op) {
        case kModSetNode:
            if (node < 0 || node >= m.length) return;
            if (value != kNoNode) value = clamp_i32(value, -10, 10);
            // Repeated moves inside one node during a stroke end here without a repaint or a push.
            if (m.nodes[node] == value) return;
            m.nodes[node] = static_cast<int8_t>(value);
            // A hold belongs to a node, so it goes when the node is removed.
            if (value == kNoNode) m.hold[node] = 0;
            break;
        case kModSetLength: {
            int v = clamp_i32(value, 1, kSteps);
            // As with channel lengths, choosing the present length again moves the loop type on,
            // so this test precedes the assignment.
            if (m.length == v) m.loop_type = m.loop_type >= 0 && m.loop_type < 2 ? m.loop_type + 1 : 0;
            m.length = v;
            break;
        }
        case kModToggleHold:
            if (node < 0 || node >= m.length || m.nodes[node] == kNoNode) return;
            m.hold[node] = m.hold[node] ? 0 : 1;
            break;
        case kModStrokeEnd:
            end_stroke();
            // the whole stroke is one step of the history
            if (ui_context().undo && text_entry_widget() < 0) undo_record(ui_context().undo, seq(), false, now_ms());
            return;
        default: return;
    }
    invalidate_panel();
    if (G.stroke_mode && op == kModSetNode) {
        // A stroke's nodes reach the engine and the widgets at once; the history takes the stroke
        // when it ends, so one long stroke does not push the older edits out of the ring.
        if (ui_context().audio) push_sequence(ui_context().audio, seq());
        refresh_after_edit();
        return;
    }
    finish_edit(before);
}

// Gives the wave's value at a node: its own height if set, otherwise a value between the nearest
// set nodes on both sides. No set nodes, or a place outside the length, gives 0.
int modifier_curve_at(const Modifier& m, int node) {
    int len = clamp_i32(m.length, 1, kSteps);
    if (node < 0 || node >= len) return 0;
    if (m.nodes[node] != kNoNode) return m.nodes[node];
    int prev = -1, next = -1, count = 0;
    for (int k = 0; k < len; ++k) {
        if (m.nodes[k] == kNoNode) continue;
        count++;
        if (k < node) prev = k;
        if (k > node && next < 0) next = k;
    }
    if (count == 0) return 0;
    // Joining the last node to the first takes the forward loop and two or more nodes. Otherwise
    // the curve stays flat before the first and after the last.
    bool wrap = m.loop_type == 0 && count >= 2;
    int first = -1, last = -1;
    for (int k = 0; k < len; ++k)
        if (m.nodes[k] != kNoNode) {
            if (first < 0) first = k;
            last = k;
        }
    int px = prev, nx = next;
    // px and nx are places that may lie outside the loop, so distances run across its seam. With
    // length 16, nodes at 2 (height 6) and 12 (height 0), place 14 gets px = 12 and nx = 18, and
    // the result is 2.
    if (prev < 0) {
        if (!wrap) return m.nodes[first];
        prev = last;
        px = last - len;
    }
    if (next < 0) {
        if (!wrap) return m.nodes[last];
        next = first;
        nx = first + len;
    }
    if (m.hold[prev]) return m.nodes[prev];
    int a = m.nodes[prev], b = m.nodes[next];
    int num = (b - a) * (node - px), den = nx - px;
    // Rounds to the nearest whole number with halves away from zero: 3 over 2 gives 2, and -3 over
    // 2 gives -2.
    int offset = num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
    return clamp_i32(a + offset, -10, 10);
}

// [SECTION] interaction

bool grid_input(const InputEvent& e) {
    if (!ui_context().live) return false;
    switch (e.type) {
        case InputType::MouseMove:
            G.mouse_x = e.x;
            G.mouse_y = e.y;
            return on_move(e.x, e.y);
        case InputType::MouseDown:
            G.mouse_x = e.x;
            G.mouse_y = e.y;
            return on_down(e);
        case InputType::MouseUp:
            G.mouse_x = e.x;
            G.mouse_y = e.y;
            return on_up(e);
        case InputType::MouseWheel:
            G.mouse_x = e.x;
            G.mouse_y = e.y;
            return on_modifier_wheel(e);
        case InputType::CaptureLost:
            // A lost press is dropped without an edit. A stroke has already changed its nodes, so
            // it is ended properly and goes into the history.
            if (G.pressed_step >= 0) end_press();
            if (G.stroke_mode) modifier_edit(kModStrokeEnd, G.stroke_last, 0);
            return false;
        case InputType::MouseLeft: G.mouse_x = G.mouse_y = -1; return false;
        default: return false;
    }
}

bool grid_cursor(int x, int y, CursorId* out) {
    if (!ui_context().live) return false;
    int s = step_at(x, y);
    if (s >= 0) {
        bool active = step_is_active(s);
        if (G.tie_mode) {
            // False leaves *out untouched and the choice of pointer to the caller.
            if (!active) return false;
            *out = kCursorPen;
        } else {
            *out = active ? kCursorCross : kCursorTextBeam;
        }
        return true;
    }
    if (node_at(x, y) >= 0) {
        *out = kCursorCross;
        return true;
    }
    return false;
}

void cancel_step_drag() {
    if (G.pressed_step >= 0) end_press();
}

bool step_dragging() { return G.dragging; }

void grid_clear_hover() {
    set_hovered_step(-1);
    set_hovered_node(-1);
    if (G.tie_hovered >= 0) {
        invalidate_tie_area(G.tie_hovered);
        G.tie_hovered = -1;
    }
}

void grid_invalidate_step(int channel, int step) {
    if (channel < 0 || channel >= kChannels || step < 0 || step >= kSteps) return;
    invalidate_cell(step_index(channel, step));
}

void grid_invalidate_glow(int channel) {
    if (channel < 0 || channel >= kChannels || !ui_context().live) return;
    UiRect first = cell_rect(step_index(channel, 0));
    // Inactive cells show no glow, so the strip ends at the channel's length. The repaint is
    // requested as a quick one, which paint_step_grid answers by refilling backgrounds.
    invalidate_quick(kGridLeft, first.top, kGridLeft + kCellWidth * clamp_i32(seq().channels[channel].length, 1, kSteps),
                     first.bottom);
}

void grid_invalidate_tie(int tie) {
    if (!ui_context().live) return;
    invalidate_tie_area(tie);
}

void grid_invalidate_changes(const Sequence& before, const Sequence& after) {
    for (int c = 0; c < kChannels; ++c) {
        // Copied because the steps are blanked further down, which lets the second comparison see
        // the channel's own fields alone.
        Channel a = before.channels[c], b = after.channels[c];
        for (int i = 0; i < kSteps; ++i) {
            if (std::memcmp(&a.steps[i], &b.steps[i], sizeof a.steps[i]) != 0) invalidate_cell(step_index(c, i));
        }
        // Length, loop type, mute and the rest show in every cell of the row.
        for (Step& st : a.steps) st = Step{};
        for (Step& st : b.steps) st = Step{};
        if (std::memcmp(&a, &b, sizeof a) != 0) invalidate_row(c);
    }
    if (before.tie_count != after.tie_count || std::memcmp(before.ties, after.ties, sizeof before.ties) != 0)
        invalidate_grid();
}

void grid_invalidate_row(int channel) {
    if (channel >= 0 && channel < kChannels) invalidate_row(channel);
}

void grid_frame_tick() {
    int nodes[2] = {-1, -1};
    AudioSide* a = ui_context().audio;
    if (a && a->engine && a->engine_lock && is_playing(a)) {
        // The lock is held just long enough to read two numbers; invalidating comes after it is
        // released. When nothing plays both stay -1, which takes the position marks away.
        LockScope hold(a->engine_lock);
        nodes[0] = a->engine->route_node[0];
        nodes[1] = a->engine->route_node[1];
    }
    for (int r = 0; r < 2; ++r) set_modifier_position(r, nodes[r]);
}

void grid_panel_hooks(PanelHooks* h) {
    // Keys get the event first, and one they take does not reach the grid.
    h->input = [](void*, const InputEvent& e) { return keys_input(e) || grid_input(e); };
    h->paint = [](void*, const DirtyRect& d) {
        paint_step_grid(d);
        paint_modifier_panel(d.r);
    };
    h->paint_over = [](void*, const UiRect& dirty) { paint_step_drag_image(dirty); };
    h->cursor = [](void*, int x, int y, CursorId* out) { return grid_cursor(x, y, out); };
    h->tie_mode = [](void*) { return ui_context().grid.tie_mode; };
    h->invalidate_step = [](void*, int c, int s) { grid_invalidate_step(c, s); };
    h->invalidate_glow = [](void*, int c) { grid_invalidate_glow(c); };
    h->invalidate_tie = [](void*, int t) { grid_invalidate_tie(t); };
    h->clear_hover = [](void*) { grid_clear_hover(); };
    h->frame_tick = [](void*, MainWindow*) { grid_frame_tick(); };
    h->before_modal = [](void*) { cancel_step_drag(); };
}

void grid_screen_services(ScreenServices* sv) {
    sv->randomize = [](void*, int channel, int level) { randomize_channel(channel, level); };
}

void set_modifier_position(int route, int node) {
    // The frame tick calls this with the same node many times, so the panel is repainted on a
    // change alone.
    if (route < 0 || route > 1 || node == G.mod_position[route]) return;
    G.mod_position[route] = node;
    invalidate_panel();
}

// [SECTION] painting

void paint_step_grid(const DirtyRect& d) {
    if (!ui_context().live) return;
    UiRect area = rect_intersect(d.r, kRegionGrid);
    if (rect_empty(area)) return;
    push_clip(area.left, area.top, area.right, area.bottom);
    for (int n = 0; n < kStepCount; ++n) {
        if (!rect_meets(cell_rect(n), area)) continue;
        // The quick way needs the marks left by an earlier full paint, so a cell that has not been
        // painted yet takes the full way.
        if (d.quick && G.cell_painted[n]) paint_cell_background(n);
        else paint_cell(n);
    }
    // Ties come after all cells, since their lines cross several and either kind of cell paint
    // covers them.
    if (seq().tie_count > 0 || (G.tie_mode && G.tie_selected >= 0)) paint_ties();
    pop_clip();
}

void paint_modifier_panel(const UiRect& dirty) {
    if (!ui_context().live) return;
    UiRect area = rect_intersect(dirty, kRegionModifier);
    if (rect_empty(area)) return;
    push_clip(area.left, area.top, area.right, area.bottom);
    const Modifier& m = seq().modifier;
    const ThemeColours& tc = theme_colours();
    const uint32_t* grid = tc.active.grid;
    int len = clamp_i32(m.length, 1, kSteps);
    const int X = kModLeft, Y = kModTop;
    for (int k = 0; k < kSteps; ++k) {
        // The upper half shows the playing position of route 0, the lower half that of route 1.
        // Places past the length take their own colour before either.
        for (int half = 0; half < 2; ++half) {
            uint32_t c;
            if (k >= len) c = grid[4];
            else if (G.mod_position[half] == k) c = grid[3];
            else c = grid[(k / 4) & 1];
            if (k == G.hovered_node) c = lighten(c);
            int top = half == 0 ? 0 : kModMiddle;
            int bottom = half == 0 ? kModMiddle : kModHeight;
            fill(X + kCellWidth * k, Y + top, X + kCellWidth * (k + 1), Y + bottom, c);
        }
    }
    uint32_t lines = grid[6];
    for (int k = 0; k < kSteps; ++k) fill(X + kCellWidth * k + 21, Y, X + kCellWidth * k + 22, Y + kModHeight, lines);
    fill(X, Y, X + 1, Y + kModHeight, lines);
    fill(X, Y, X + kModWidth, Y + 1, lines);
    fill(X, Y + kModHeight - 1, X + kModWidth, Y + kModHeight, lines);
    for (int x = 0; x < len * kCellWidth; x += 4) fill(X + x, Y + kModMiddle, X + x + 2, Y + kModMiddle + 1, lines);

    // loop marker
    int loop = clamp_i32(m.loop_type, 0, 2);
    uint32_t loop_colour = grid[16 + loop];
    int end = len * kCellWidth;
    fill(X + end - 2, Y, X + end, Y + kModHeight, loop_colour);
    static const char* const kLoopLabels[] = {">", "><", "R"};
    static_assert(std::size(kLoopLabels) == 3);  // forward, bounce, random
    draw_text(X + end - 3, Y + 1, kLoopLabels[loop], loop_colour, kAlignRight);

    // the wave
    int first = -1, last = -1, count = 0;
    for (int k = 0; k < len; ++k)
        if (m.nodes[k] != kNoNode) {
            if (first < 0) first = k;
            last = k;
            count++;
        }
    uint32_t note_pen = tc.mod_pen_note, accent_pen = tc.mod_pen_accent;
    auto segment = [&](int x0, int h0, bool hold, int x1, int h1) {
        int y0 = Y + node_y(h0), y1 = Y + node_y(h1);
        // A held node keeps its height up to the next one and then jumps there; without a hold the
        // line slopes.
        if (hold) {
            line(X + x0, y0, X + x1, y0, accent_pen, 1);
            line(X + x1, y0, X + x1, y1, accent_pen, 1);
        } else {
            line(X + x0, y0, X + x1, y1, note_pen, 1);
        }
    };
    if (count > 0) {
        // Limits the wave to the active length, because the pieces that join the loop's ends are
        // drawn past its edges on purpose.
        push_clip(X, Y, X + end, Y + kModHeight);
        int prev = -1;
        for (int k = 0; k < len; ++k) {
            if (m.nodes[k] == kNoNode) continue;
            if (prev >= 0) segment(node_x(prev), m.nodes[prev], m.hold[prev] != 0, node_x(k), m.nodes[k]);
            prev = k;
        }
        int hf = m.nodes[first], hl = m.nodes[last];
        if (m.loop_type == 0 && count >= 2) {
            if (m.hold[last]) {
                line(X + node_x(last), Y + node_y(hl), X + end, Y + node_y(hl), accent_pen, 1);
                segment(0, hl, true, node_x(first), hf);
            } else {
                // The same sloping line is drawn twice, one loop length apart. The clip keeps the
                // end of one and the beginning of the other, which meet at the seam as
                // modifier_curve_at computes it.
                segment(node_x(last), hl, false, node_x(first) + end, hf);
                segment(node_x(last) - end, hl, false, node_x(first), hf);
            }
        } else {
            line(X, Y + node_y(hf), X + node_x(first), Y + node_y(hf), note_pen, 1);
            line(X + node_x(last), Y + node_y(hl), X + end, Y + node_y(hl), m.hold[last] ? accent_pen : note_pen, 1);
        }
        pop_clip();
        for (int k = 0; k < len; ++k) {
            if (m.nodes[k] == kNoNode) continue;
            int cx = X + node_x(k), cy = Y + node_y(m.nodes[k]);
            // A 9-pixel square under a 7-pixel one leaves a border one pixel wide; the inner
            // colour tells held nodes from the others.
            fill(cx - 4, cy - 4, cx + 5, cy + 5, grid[11]);
            fill(cx - 3, cy - 3, cx + 4, cy + 4, m.hold[k] ? accent_pen : note_pen);
        }
    }
    pop_clip();
}

void paint_step_drag_image(const UiRect& dirty) {
    if (!G.drag.shown) return;
    UiRect r = rect_intersect(dirty, G.drag.drawn);
    Surface* s = current_target();
    // Pixels are written directly below, so the clip has to be applied by hand. The intersection
    // with drawn before it keeps ix and iy inside the stored picture.
    r = rect_intersect(r, s->clip);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            if ((x + y) & 1) continue;  // every other pixel shows what lies below
            int ix = x - G.drag.drawn.left, iy = y - G.drag.drawn.top;
            s->pixels[y * s->stride + x] = G.drag.pixels[iy * kCellWidth + ix];
        }
}
