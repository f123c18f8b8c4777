/*
 * Connects the main screen to the window frame through make_main_screen, whose hooks read their
 * state from the shared ui context instead of their user argument. Input passes the panels'
 * intercept, the queued play keys and a waiting route first, then the sample drag, then the
 * remaining panel input. Painting runs in two passes, one below the widgets and one above them.
 * Sound changes are committed to the slot store under the engine lock, then the live sequence is
 * handed over and the screen is told of the edit. frame_screen_init has to run before the hooks,
 * because they call the panel members without null checks.
 */
#include "ui/frame_tick.h"

#include <cstring>

#include "engine/audio.h"
#include "engine/engine.h"
#include "platform/memory.h"
#include "platform/thread.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"
#include "storage/session.h"
#include "storage/song_ops.h"
#include "ui/main_screen.h"
#include "ui/queued_play.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/logo.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/no_op.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"


namespace {

const char kNoMemory[] = "i'm sorry... you need more RAM.";

const PanelHooks& panels() { return ui_context().frame.panels; }

// Returns -1 unless the topmost hit is a sample name field with an index below main_widget_end, so
// a matching widget beyond the main screen's range never counts.
int sample_field_at(int x, int y) {
    int i = widget_at(x, y);
    Widget* w = widget(i);
    return w && widget_code(w->id) == kCtlSampleName && i < main_widget_end() ? i : -1;
}

// The scratch slot and anything above it count as having no sound, as does a missing store.
bool slot_has_sound(int slot) {
    const SampleStore* store = ui_context().store;
    return store && slot >= 0 && slot < kScratchSlot && slot_filled(&store->slots[slot]);
}

// Searches from the last widget down, so where hit areas overlap the higher index wins. Hidden and
// disabled sliders are passed over because assignable_slider refuses them.
int assignable_at(int x, int y) {
    int end = main_widget_end();
    for (int i = end - 1; i >= 0; --i) {
        Widget* w = widget(i);
        int dest = 0;
        if (rect_contains(w->hit, x, y) && assignable_slider(i, &dest)) return i;
    }
    return -1;
}

// Takes -1 for "no slider", so callers can pass the old and new highlight without testing them.
void invalidate_box(int i) {
    if (i >= 0) invalidate(assign_label_box(i));
}

// ---- the engine side of a slot change ----

void engine_lock(void*) {
    // Without an audio side or a lock this does nothing, and engine_unlock makes the same test.
    // The pair stays balanced only while the audio side in the context is not replaced in between.
    AudioSide* a = ui_context().audio;
    if (a && a->engine_lock) lock_enter(a->engine_lock);
}
void engine_unlock(void*) {
    AudioSide* a = ui_context().audio;
    if (a && a->engine_lock) lock_leave(a->engine_lock);
}
void stop_slot_voices(void*, int slot) {
    const Session* s = ui_context().session;
    if (s && s->engine && s->engine->stop_voices) s->engine->stop_voices(s->engine->context, slot);
}
void show_warning(void*, const char* text) { message_box(1, text); }

// The live sequence and the swapped sounds to the engine.
void hand_over() {
    // A session whose engine offers reload goes through session_reload; otherwise the live
    // sequence is pushed straight to the audio side. With neither, nothing is handed over.
    if (ui_context().session && ui_context().session->engine && ui_context().session->engine->reload) session_reload(*ui_context().session, false);
    else if (ui_context().audio) push_sequence(ui_context().audio, *ui_context().live);
}

// ---- the screen's hooks ----

bool hook_intercept(void*, const InputEvent& e) {
    // The order matters: a waiting route swallows nearly all keys and pointer events, so whatever
    // must still work during the wait has to be asked before it.
    if (panels().intercept(panels().user, e)) return true;
    if (queued_play_key(e)) return true;
    return route_assignment_input(e);
}

bool hook_commands(void*, const InputEvent& e) {
    // The modifiers are stored before anything can take the event, so they are current even when
    // the drag or a panel consumes it. Other event types leave the last value alone.
    switch (e.type) {
        case InputType::MouseDown:
        case InputType::MouseUp:
        case InputType::MouseWheel: ui_context().screen.last_mods = e.mods; break;
        default: break;
    }
    if (sample_drag_input(e)) return true;
    return panels().input(panels().user, e);
}

// A dragged sample can only land on another sample field.
bool drag_cursor(int x, int y, CursorId* out) {
    const SampleDrag& d = ui_context().frame.drag;
    // A press that has not yet become a drag leaves the cursor to the next in line.
    if (!d.dragging) return false;
    int i = sample_field_at(x, y);
    *out = i >= 0 && i != d.widget ? kCursorHand : kCursorNo;
    return true;
}

bool hook_cursor(void*, int x, int y, CursorId* out) {
    // A waiting route decides the cursor alone; neither the drag nor the panels are asked.
    if (ui_context().screen.waiting_route >= 0) {
        *out = assignable_at(x, y) >= 0 ? kCursorHand : kCursorArrow;
        return true;
    }
    if (drag_cursor(x, y, out)) return true;
    return panels().cursor(panels().user, x, y, out);
}

bool hook_busy(void*) { return ui_context().screen.waiting_route >= 0; }
bool hook_tie_mode(void*) { return panels().tie_mode(panels().user); }
void hook_invalidate_step(void*, int c, int s) { panels().invalidate_step(panels().user, c, s); }
void hook_invalidate_glow(void*, int c) { panels().invalidate_glow(panels().user, c); }
void hook_invalidate_tie(void*, int t) { panels().invalidate_tie(panels().user, t); }
void hook_clear_hover(void*) { panels().clear_hover(panels().user); }
void hook_frame_tick(void*, MainWindow* mw) {
    // While a dialog is open or a route waits, aura_drawn keeps the last picture compared, so the
    // first refresh afterwards still finds everything that changed in the meantime.
    if (modal_depth() == 0 && ui_context().screen.waiting_route < 0) refresh_aura_display();
    // The modal test comes first, so queued_play_frame is not even called while a dialog is open.
    // The session is refreshed only when that call reports true.
    if (modal_depth() == 0 && queued_play_frame() && ui_context().session) session_refresh(*ui_context().session);
    panels().frame_tick(panels().user, mw);
}
void hook_before_modal(void*) {
    // Ends a held press first, so its mouse capture and drag image don't carry on into the dialog.
    cancel_sample_drag();
    panels().before_modal(panels().user);
}

}  // namespace

// Fills each null callback so that the screen can call them all unconditionally. A callback added
// to PanelHooks must be added here too, or leaving it out would end in a call through null.
void fill_panel_hooks(PanelHooks* h) {
    // without a grid the grid's and the modifier's regions are plain
    if (!h->paint)
        h->paint = [](void*, const DirtyRect& d) {
            uint32_t grid = theme_colours().active.grid[0];
            for (const UiRect& r : {kRegionGrid, kRegionModifier}) {
                UiRect p = rect_intersect(r, d.r);
                if (!rect_empty(p)) fill_rect_rgb(p.left, p.top, p.right, p.bottom, grid);
            }
        };
    or_no_op(h->intercept), or_no_op(h->input), or_no_op(h->sample_menu_open), or_no_op(h->paint_over);
    or_no_op(h->cursor), or_no_op(h->tie_mode), or_no_op(h->invalidate_step), or_no_op(h->invalidate_glow);
    or_no_op(h->invalidate_tie), or_no_op(h->clear_hover), or_no_op(h->before_modal), or_no_op(h->frame_tick);
}

void frame_screen_init(MainWindow* mw, const PanelHooks& hooks, Arena* work) {
    // The reset has to precede the assignments. The three indices set to -1 below need it because
    // 0 is a valid widget and slot number.
    ui_context().frame = {};
    ui_context().frame.panels = hooks;
    fill_panel_hooks(&ui_context().frame.panels);
    ui_context().frame.window = mw;
    ui_context().frame.work = work;
    ui_context().frame.highlighted = -1;
    ui_context().frame.drag.slot = ui_context().frame.drag.widget = -1;
}

MainScreen make_main_screen(MainWindow* mw) {
    MainScreen s = {};
    s.user = mw;
    s.layout = [](void*) { build_layout(); };
    s.refresh = [](void*) { refresh_widgets(); };
    s.paint = [](void*, const DirtyRect& d) { screen_paint(d); };
    s.paint_over = [](void*, const DirtyRect& d) { screen_paint_over(d.r); };
    s.intercept = hook_intercept;
    s.commands = hook_commands;
    s.cursor = hook_cursor;
    s.capture_cursor = [](void*, int x, int y, CursorId* out) { return drag_cursor(x, y, out); };
    s.busy = hook_busy;
    s.tie_mode = hook_tie_mode;
    s.invalidate_step = hook_invalidate_step;
    s.invalidate_glow = hook_invalidate_glow;
    s.invalidate_tie = hook_invalidate_tie;
    s.clear_hover = hook_clear_hover;
    s.frame_tick = hook_frame_tick;
    s.before_modal = hook_before_modal;
    return s;
}

void screen_drop_sequence(void*, const char* path) {
    const Session* s = ui_context().session;
    if (!s || !path) return;
    drop_sequence_file(*s, path);
    refresh_widgets();
}

void screen_drop_sample(void*, int slot, const char* path) {
    // The scratch slot is refused as a target, since load_into_slot is meant for the slots below
    // it here.
    if (!ui_context().store || !ui_context().frame.work || !path || slot < 0 || slot >= kScratchSlot) return;
    SlotCommitHooks hooks = {nullptr, engine_lock, engine_unlock, stop_slot_voices, show_warning};
    char message[512];
    message[0] = 0;
    LoadResult result =
        load_into_slot(ui_context().store, ui_context().frame.work, slot, path, &hooks, message, sizeof message);
    // Results above 1 count as failure: the message is shown if there is one, and the edit
    // settings and the engine's sequence are left alone. Results 0 and 1 both go on.
    if (result > 1) {
        if (message[0]) message_box(0, message);
        return;
    }
    // The old edit belonged to the previous sound. It is cleared before hand_over so that the
    // sequence passed on already has the reset.
    ui_context().live->edits[slot] = {};
    hand_over();
    screen_sequence_edited();
}

// ---- aura display ----

UiRect aura_changed_span(const AuraPicture& a, const AuraPicture& b) {
    UiRect box = aura_display_rect();
    if (rect_empty(box)) return {0, 0, 0, 0};
    // lo and hi are the first and last differing cells; unchanged cells between them are included,
    // so the result is a single rectangle.
    int lo = -1, hi = -1;
    for (int k = 0; k < kAuraOverviewCells; ++k) {
        // A cell also differs when it crosses the filled mark or gains or loses the read position.
        // If only read_cell moves from 10 to 12, cells 10 and 12 differ and the span covers 10 to
        // 12.
        bool same = a.levels[k] == b.levels[k] && (k < a.filled) == (k < b.filled) &&
                    (k == a.read_cell) == (k == b.read_cell);
        if (same) continue;
        if (lo < 0) lo = k;
        hi = k;
    }
    if (lo < 0) return {0, 0, 0, 0};
    // Each cell is one pixel column inside a one pixel border, and the right edge is exclusive.
    // With box.left 100, lo 3 and hi 5, the span runs from 104 to 107, which is columns 104 to
    // 106.
    return {box.left + 1 + lo, box.top + 1, box.left + 2 + hi, box.bottom - 1};
}

void refresh_aura_display() {
    if (!ui_context().live || !ui_context().live->aura || !ui_context().screen.laid_aura) return;
    AudioSide* a = ui_context().audio;
    if (!a || !a->engine || !a->engine_lock) return;
    AuraPicture pic;
    {
        // The lock covers only the making of the picture; comparing and invalidating happen after
        // it is released, which keeps the engine's wait short.
        LockScope hold(a->engine_lock);
        aura_picture(&a->engine->aura, &pic);
    }
    UiRect span = aura_changed_span(ui_context().screen.aura_drawn, pic);
    // This picture becomes the baseline for the next tick, so each change is invalidated once.
    ui_context().screen.aura_drawn = pic;
    if (!rect_empty(span)) invalidate(span);
}

// ---- route assignment ----

bool assignable_slider(int index, int* destination) {
    // The destination is written only on success and may be null when just the yes or no is
    // wanted, as in screen_paint_over.
    Widget* w = widget(index);
    const Sequence* s = ui_context().live;
    if (!w || !s || w->kind != kWidgetSlider || (w->flags & (kWfHidden | kWfDisabled))) return false;
    if (widget_code(w->id) != kCtlRowSlider) return false;
    int row = widget_index(w->id);
    if (row >= kParamRows) return false;
    int dest = kParams[row].destination;
    if (dest == 0) return false;
    // These two destinations can be chosen only while the live sequence has aura set.
    if ((dest == 0xB1 || dest == 0xB2) && !s->aura) return false;
    // Channel rows keep the low four bits of the table value and put the channel, counted from 1,
    // above them. Channel 2 with low bits 5 gives (2 + 1) * 16 + 5 = 53. Other rows use the table
    // value as it is.
    if (row < kChannelParamRows) dest = (widget_channel(w->id) + 1) * 16 + (dest & 15);
    if (destination) *destination = dest;
    return true;
}

UiRect assign_label_box(int index) {
    Widget* w = widget(index);
    if (!w) return {0, 0, 0, 0};
    int x = w->draw.left, top = w->draw.top + 2;
    // A 40 pixel wide label on a slider drawn at 100, 50 gives the box 96, 50, 144, 67. The text
    // origin, left and top + 2, must match the one screen_paint_over draws at.
    return {x - 4, top - 2, x + text_width(w->label) + 4, top + 15};
}

bool route_assignment_input(const InputEvent& e) {
    // Kept in a local because the destination is stored by this index and cancel_route_wait then
    // ends the wait.
    int route = ui_context().screen.waiting_route;
    if (route < 0) return false;
    FrameScreenState& f = ui_context().frame;
    switch (e.type) {
        case InputType::KeyDown:
            if (e.key == kKeyEscape) {
                f.highlighted = -1;
                cancel_route_wait();
            }
            return true;
        case InputType::MouseMove: {
            int i = assignable_at(e.x, e.y);
            // Both the old and the new box are repainted, and only when the highlight changes;
            // plain movement within one slider costs nothing.
            if (i != f.highlighted) {
                invalidate_box(f.highlighted);
                invalidate_box(i);
                f.highlighted = i;
            }
            return true;
        }
        case InputType::MouseDown:
            if (e.button == kButtonRight) {
                f.highlighted = -1;
                cancel_route_wait();
            } else if (e.button == kButtonLeft) {
                int dest = 0;
                int i = assignable_at(e.x, e.y);
                // assignable_at returns only the index, so the slider is asked again for its
                // destination. A left click elsewhere is swallowed and the route goes on waiting.
                if (i >= 0 && assignable_slider(i, &dest)) {
                    f.highlighted = -1;
                    ui_context().live->routes.destination[route] = dest;
                    cancel_route_wait();
                    screen_sequence_edited();
                }
            }
            return true;
        case InputType::MouseUp:
        case InputType::MouseWheel:
        case InputType::KeyUp:
        case InputType::Text: return true;
        default: return false;
    }
}

// ---- dragging samples ----

void cancel_sample_drag() {
    SampleDrag& d = ui_context().frame.drag;
    // Makes repeated calls harmless, and keeps a call without a press from releasing a capture the
    // drag doesn't hold.
    if (!d.pressed) return;
    if (d.dragging) invalidate(d.drawn);
    // The press is cleared before the capture is released, so a CaptureLost event that follows
    // finds nothing held and isn't taken by the drag.
    d.pressed = d.dragging = false;
    d.drawn = {0, 0, 0, 0};
    ui_capture(false);
}

namespace {

void begin_drag(SampleDrag& d) {
    // The image is copied from the back buffer, so pending painting is brought out first to have
    // the field's current look in it.
    ui_host().present_now(ui_host().user);
    Widget* w = widget(d.widget);
    if (!w) return;
    // Clipping to the surface keeps the copy loop from reading outside the back buffer; the size
    // caps below keep it inside the pixels array.
    UiRect r = rect_intersect(w->draw, kRegionSurface);
    d.width = r.right - r.left < kDragImageWidth ? r.right - r.left : kDragImageWidth;
    d.height = r.bottom - r.top < kDragImageHeight ? r.bottom - r.top : kDragImageHeight;
    // Offset of the press within the image, which keeps the image under the pointer at the point
    // where it was grabbed. A press at 210 on a field starting at 200 gives 10, so with the
    // pointer at 250 the image starts at 240.
    d.hot_x = d.press_x - r.left;
    d.hot_y = d.press_y - r.top;
    const Surface* bb = back_buffer();
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            d.pixels[y * kDragImageWidth + x] = bb->pixels[(r.top + y) * bb->stride + r.left + x];
    d.dragging = true;
}

void move_image(SampleDrag& d) {
    // The old place must be repainted as well, or the image would leave a trail. On the first move
    // drawn is still empty.
    invalidate(d.drawn);
    d.drawn = {d.x - d.hot_x, d.y - d.hot_y, d.x - d.hot_x + d.width, d.y - d.hot_y + d.height};
    invalidate(d.drawn);
}

bool sample_menu_open() { return panels().sample_menu_open(panels().user); }

}  // namespace

bool sample_drag_input(const InputEvent& e) {
    SampleDrag& d = ui_context().frame.drag;
    if (!d.pressed) {
        if (e.type != InputType::MouseDown || e.button != kButtonLeft) return false;
        // No press starts while a dialog, the sample menu, a text entry or a waiting route is
        // active; the event is left for the others.
        if (modal_depth() > 0 || sample_menu_open() || text_entry_widget() >= 0 || ui_context().screen.waiting_route >= 0)
            return false;
        int i = sample_field_at(e.x, e.y);
        if (i < 0) return false;
        d = {};
        d.pressed = true;
        d.widget = i;
        d.slot = widget_index(widget(i)->id);
        d.press_x = d.x = e.x;
        d.press_y = d.y = e.y;
        // With the capture held, the moves and the release still arrive when the pointer leaves
        // the window.
        ui_capture(true);
        return true;
    }
    switch (e.type) {
        case InputType::MouseMove: {
            d.x = e.x;
            d.y = e.y;
            int dx = e.x - d.press_x, dy = e.y - d.press_y;
            // Either axis alone is enough: with the distance of 4, a move by -4, 0 starts a drag
            // but 3, 3 does not.
            bool far = dx >= kSampleDragDistance || -dx >= kSampleDragDistance || dy >= kSampleDragDistance ||
                       -dy >= kSampleDragDistance;
            // A slot without sound never starts a drag, so releasing on its field still counts as
            // a click however far the pointer wandered.
            if (!d.dragging && far && slot_has_sound(d.slot)) begin_drag(d);
            if (d.dragging) move_image(d);
            return true;
        }
        case InputType::MouseUp: {
            if (e.button != kButtonLeft) return true;
            // Read before cancel_sample_drag clears the flag. Cancelling first also means the
            // capture is gone before a copy or the sample menu can open anything.
            bool dragged = d.dragging;
            int source = d.slot, field = d.widget;
            cancel_sample_drag();
            int target = sample_field_at(e.x, e.y);
            if (dragged) {
                if (target >= 0 && target != field)
                    copy_sample_slot(source, widget_index(widget(target)->id), (e.mods & kModShift) != 0);
            } else if (target == field) {
                // A press and release on the same field without a drag is a click, passed to the
                // sample menu. It is sent from here because the press was taken before the widgets
                // could see it.
                const ScreenServices& sv = ui_context().screen.ctx.services;
                sv.sample_menu_event(sv.user, field, kEvClick);
            }
            return true;
        }
        case InputType::KeyDown:
            if (e.key == kKeyEscape) cancel_sample_drag();
            return true;
        case InputType::CaptureLost:
        case InputType::FocusLost:
            cancel_sample_drag();
            return true;
        case InputType::MouseDown:
        case InputType::MouseWheel:
        case InputType::KeyUp:
        case InputType::Text: return true;
        default: return false;
    }
}

bool copy_sample_slot(int from, int to, bool with_settings) {
    SampleStore* store = ui_context().store;
    if (!store || from == to || from < 0 || to < 0 || from >= kScratchSlot || to >= kScratchSlot) return false;
    bool synth = store->slots[from].is_synth != 0;
    // The copy goes to the scratch slot before the lock is taken, so running out of memory leaves
    // the target and its voices untouched. A synth source needs no scratch copy.
    if (!synth && !copy_to_scratch(store, from)) {
        message_box(0, kNoMemory);
        return false;
    }
    engine_lock(nullptr);
    // Voices on the target are stopped under the same lock as the replacement, so none can go on
    // playing the sound being replaced.
    stop_slot_voices(nullptr, to);
    if (synth) {
        set_synth(store, to);
    } else {
        commit_scratch(store, to);
        dedupe_slot(store, to);
    }
    engine_unlock(nullptr);
    Sequence& s = *ui_context().live;
    if (with_settings) {
        s.edits[to] = s.edits[from];
        int a = slot_channel(from), b = slot_channel(to);
        // Slots on the same channel already share its settings, so only the edit is copied between
        // them.
        if (a != b) {
            Channel& dst = s.channels[b];
            const Channel& src = s.channels[a];
            dst.volume = src.volume;
            dst.pan = src.pan;
            dst.tune = src.tune;
            dst.fine = src.fine;
            dst.delay = src.delay;
            dst.mod_send = src.mod_send;
            dst.dist_send = src.dist_send;
            dst.downsample = src.downsample;
        }
    } else {
        s.edits[to] = {};
    }
    // Comes after the edit and channel settings are in place, so they go over together with the
    // new sound.
    hand_over();
    screen_sequence_edited();
    return true;
}

// ---- painting ----

void screen_paint(const DirtyRect& d) {
    paint_screen_background(d.r);
    panels().paint(panels().user, d);
    MainWindow* mw = ui_context().frame.window;
    if (mw && rect_meets(kRegionLogo, d.r)) draw_logo(mw->logo, mw->logo_level);
}

void screen_paint_over(const UiRect& dirty) {
    // Label boxes and panel drawing may reach beyond the dirty area; the clip keeps them inside
    // it. It must be matched by the pop_clip at the end, so the code between has no early return.
    push_clip(dirty.left, dirty.top, dirty.right, dirty.bottom);
    if (ui_context().screen.waiting_route >= 0 && modal_depth() == 0) {
        // Dimming comes first, so that the label boxes drawn afterwards stand out at full
        // brightness.
        dim_checkerboard(dirty);
        int end = main_widget_end();
        for (int i = 0; i < end; ++i) {
            if (!assignable_slider(i, nullptr)) continue;
            UiRect box = assign_label_box(i);
            if (!rect_meets(box, dirty)) continue;
            fill_rect_rgb(box.left, box.top, box.right, box.bottom, kBlack);
            draw_frame(box, i == ui_context().frame.highlighted ? 27 : 23, i == ui_context().frame.highlighted ? 27 : 23, false);
            Widget* w = widget(i);
            draw_text(w->draw.left, w->draw.top + 2, w->label, kWhite, kAlignLeft);
        }
    }
    const SampleDrag& d = ui_context().frame.drag;
    if (d.dragging && rect_meets(d.drawn, dirty)) {
        // Half of the image's pixels, in a checkerboard, let the screen show through.
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                int sx = d.drawn.left + x, sy = d.drawn.top + y;
                // The parity uses screen coordinates, so the pattern stays fixed to the screen
                // while the image moves: the pixel at 10, 4 is drawn and the one at 11, 4 is not.
                if (((sx + sy) & 1) == 0)
                    fill_rect_rgb(sx, sy, sx + 1, sy + 1, colour_from_pixel(d.pixels[y * kDragImageWidth + x]));
            }
    }
    // Called last, so whatever the panels draw here lies above the label boxes and the dragged
    // image.
    panels().paint_over(panels().user, dirty);
    pop_clip();
}
