// The main window (ui/main_window.h); named apart because the build keeps main_*.cpp for entry points.
#include "ui/main_window.h"

#include <cstdio>
#include <cstring>
#include "engine/audio.h"
#include "engine/engine.h"
#include "model/undo.h"
#include "platform/folder.h"
#include "platform/thread.h"
#include "storage/settings.h"
#include "ui/record_control.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/no_op.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"

// Runs the program's window: it passes input events to the screen, the widgets and the hooks, and
// on every frame moves the engine's state to the display. Events enter through main_window_run or
// a nested panel loop and reach main_window_event, which holds back mouse moves, routes the rest
// and presents what became dirty. A frame event runs frame_tick, which copies engine state under
// the engine lock into a queue and shows it once its time stamp is due. Call main_window_init
// first, then main_window_create, which fills null hooks and installs the ui host before anything
// is laid out. After main_window_destroy the window ignores further events.
const char kVersionText[] = "zav v0.9.391";

namespace {

const char kCloseQuestion[] =
    "couldn't write zav's state to disk for some reason. if you have unsaved changes, they will be lost! quit anyway?";
const char kAudioStartFailed[] = "couldn't start the audio. restart zav and try again.";

// The signed difference keeps the test right when the 32-bit millisecond clock wraps: t =
// 0xFFFFFFF0 and now = 0x10 differ by 32, so t is due. It holds while the two times lie less than
// 2^31 ms apart, about 24 days.
bool time_due(uint32_t t, uint32_t now) { return static_cast<int32_t>(now - t) >= 0; }

// The newer snapshot replaces the older one, but the hit bits of both are joined. take_snapshot
// clears those bits in the engine, so a plain overwrite would lose a flash for good.
void merge_bits(DisplaySnapshot* into, const DisplaySnapshot& from) {
    uint32_t notes = into->notes_hit | from.notes_hit, ties = into->ties_fired | from.ties_fired;
    *into = from;
    into->notes_hit = notes;
    into->ties_fired = ties;
}

// ---- the hooks' defaults ----

// A null member becomes one that does nothing and answers false, 0 or null, so callers never check.
void fill_window(Window* w) {
    or_no_op(w->prepare), or_no_op(w->create), or_no_op(w->destroy), or_no_op(w->set_zoom);
    or_no_op(w->present), or_no_op(w->set_title), or_no_op(w->next_event), or_no_op(w->post_quit);
    or_no_op(w->set_capture), or_no_op(w->has_capture), or_no_op(w->set_cursor), or_no_op(w->cursor_inside);
    or_no_op(w->focus), or_no_op(w->minimised), or_no_op(w->start_frame_timer), or_no_op(w->stop_frame_timer);
    or_no_op(w->frame_done), or_no_op(w->start_timer), or_no_op(w->stop_timer), or_no_op(w->take_drop);
    or_no_op(w->work_area), or_no_op(w->borders), or_no_op(w->get_position), or_no_op(w->set_position);
    or_no_op(w->message_box);
}

void fill_screen(MainScreen* s) {
    // without a screen of its own the frame is black below the widgets
    if (!s->paint) s->paint = [](void*, const DirtyRect& d) { fill_rect(d.r.left, d.r.top, d.r.right, d.r.bottom, 0); };
    // The black fill is already in place here if paint was null, so or_no_op finds a paint
    // function set and leaves it.
    or_no_op(s->layout), or_no_op(s->refresh), or_no_op(s->paint), or_no_op(s->paint_over);
    or_no_op(s->intercept), or_no_op(s->commands), or_no_op(s->cursor), or_no_op(s->capture_cursor);
    or_no_op(s->busy), or_no_op(s->tie_mode), or_no_op(s->invalidate_step), or_no_op(s->invalidate_glow);
    or_no_op(s->invalidate_tie), or_no_op(s->clear_hover), or_no_op(s->frame_tick), or_no_op(s->before_modal);
}

void fill_hooks(MainWindowHooks* h) {
    or_no_op(h->save_session), or_no_op(h->unsaved_changes), or_no_op(h->drop_sequence);
    or_no_op(h->drop_sample), or_no_op(h->memory_in_use), or_no_op(h->audio_lost), or_no_op(h->audio_figures);
}

// ---- the ui host: how the widgets and modal panels reach the window ----

MainWindow*& g_host_window = ui_context().window_host.window;

void host_capture(void* u, bool on) {
    MainWindow* mw = static_cast<MainWindow*>(u);
    mw->win.set_capture(mw->win.impl, on);
}
void host_start_timer(void* u, int id, int ms) {
    MainWindow* mw = static_cast<MainWindow*>(u);
    mw->win.start_timer(mw->win.impl, id, ms);
}
void host_stop_timer(void* u, int id) {
    MainWindow* mw = static_cast<MainWindow*>(u);
    mw->win.stop_timer(mw->win.impl, id);
}
// Once the session ends, every loop, however deeply nested, hears of it at its next event.
bool next_window_event(MainWindow* mw, InputEvent* out) {
    // With session_ending set, the window is no longer asked for events and SessionEnd is made up
    // on each call, so one notice from the window is enough to unwind several nested loops.
    if (!mw->session_ending) {
        // A false from the window is passed on unchanged; main_window_run leaves its loop on it.
        if (!mw->win.next_event(mw->win.impl, out)) return false;
        if (out->type != InputType::SessionEnd) return true;
        mw->session_ending = true;
    }
    *out = {};
    out->type = InputType::SessionEnd;
    return true;
}

bool host_next_event(void* u, InputEvent* out) { return next_window_event(static_cast<MainWindow*>(u), out); }
void host_repost_quit(void* u) {
    MainWindow* mw = static_cast<MainWindow*>(u);
    mw->win.post_quit(mw->win.impl, mw->quit_code);
}
void host_dispatch(void* u, const InputEvent& e) { main_window_event(static_cast<MainWindow*>(u), e); }
void host_present(void* u) { main_window_present(static_cast<MainWindow*>(u)); }
// A modal panel takes the audio thread back to the normal priority while it is open.
void host_modal_changed(void*, bool open) {
    if (ui_context().audio) audio_lower_priority(ui_context().audio, open);
}
void host_before_modal(void* u) {
    MainWindow* mw = static_cast<MainWindow*>(u);
    mw->screen.before_modal(mw->screen.user);
}

// Refers to the host inside the ui context, so install_host fills that object in place and the
// pointer handed to set_ui_host does not point at a local.
UiHost& g_host = ui_context().window_host.host;

void install_host(MainWindow* mw) {
    g_host_window = mw;
    g_host = {};
    g_host.user = mw;
    g_host.capture = host_capture;
    g_host.start_timer = host_start_timer;
    g_host.stop_timer = host_stop_timer;
    g_host.next_event = host_next_event;
    g_host.repost_quit = host_repost_quit;
    g_host.dispatch = host_dispatch;
    g_host.present_now = host_present;
    g_host.before_modal = host_before_modal;
    g_host.modal_changed = host_modal_changed;
    set_ui_host(&g_host);
}

// ---- painting ----

void paint_dirty(void* user, const DirtyRect& d) {
    MainWindow* mw = static_cast<MainWindow*>(user);
    // The clip keeps the three layers inside the dirty rectangle. Their order is the stacking
    // order: the screen's background, the widgets over it, then whatever paint_over puts on top.
    push_clip(d.r.left, d.r.top, d.r.right, d.r.bottom);
    mw->screen.paint(mw->screen.user, d);
    paint_ui_layer(d.r);
    mw->screen.paint_over(mw->screen.user, d);
    pop_clip();
}

// ---- routing ----

UndoInput undo_kind(const InputEvent& e) {
    switch (e.type) {
        // A held key gets a kind of its own, so the undo history can tell its repeats from a fresh
        // press; releasing a key and releasing a button both count as the end of an input.
        case InputType::KeyDown: return e.repeat ? kUndoKeyRepeat : kUndoKeyDown;
        case InputType::MouseDown: return kUndoButtonDown;
        case InputType::KeyUp:
        case InputType::MouseUp: return kUndoInputEnd;
        case InputType::MouseWheel: return kUndoWheel;
        default: return kUndoOther;
    }
}

bool screen_busy(MainWindow* mw) { return mw->screen.busy(mw->screen.user); }

bool captured(MainWindow* mw) { return mw->win.has_capture(mw->win.impl); }

void follow_cursor(MainWindow* mw, int x, int y) {
    Window& w = mw->win;
    // During a capture the cursor changes only if the screen names a shape for it; otherwise the
    // shape from before stays, even over the logo or another widget.
    if (captured(mw)) {
        CursorId held = kCursorArrow;
        if (mw->screen.capture_cursor(mw->screen.user, x, y, &held))
            w.set_cursor(w.impl, cursor_for(held));
        return;
    }
    if (!w.cursor_inside(w.impl)) return;
    CursorId id = kCursorArrow;
    // The logo comes first, then the screen's own cursor, then the widget under the pointer. With
    // a panel open the first two are skipped and the widget lookup decides alone.
    if (modal_depth() == 0 && !screen_busy(mw) && rect_contains(kRegionLogo, x, y)) id = kCursorHand;
    else if (!(modal_depth() == 0 && mw->screen.cursor(mw->screen.user, x, y, &id)))
        id = widget_cursor(x, y);
    w.set_cursor(w.impl, cursor_for(id));
}

bool ends_with_txt(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot) return false;
    char ext[5] = {};
    // Copies at most four characters, the dot included, and lowers ASCII capitals; the zeroed
    // fifth byte ends the string. "Song.TXT" gives ".txt".
    for (int i = 0; i < 4 && dot[i]; ++i) ext[i] = static_cast<char>(dot[i] >= 'A' && dot[i] <= 'Z' ? dot[i] + 32 : dot[i]);
    // The second test rejects longer endings: ".txts" also fills ext with ".txt", but dot[4] is
    // 's'. It runs only after the four characters matched, so dot[4] lies within the string.
    return std::strcmp(ext, ".txt") == 0 && dot[4] == 0;
}

// The first slot of a channel row.
int channel_first_slot(int channel) { return channel <= 2 ? channel : channel + 1; }

void handle_drop(MainWindow* mw) {
    char path[1024];
    int x = 0, y = 0;
    // The drop is fetched before the test for an open panel, so a file dropped at the wrong moment
    // is used up and does not turn up later.
    if (!mw->win.take_drop(mw->win.impl, path, sizeof path, &x, &y)) return;
    if (modal_depth() > 0 || screen_busy(mw)) return;
    // A text file is taken as a sequence wherever it lands; other files count as samples and must
    // land on the channel strips.
    if (ends_with_txt(path)) {
        mw->hooks.drop_sequence(mw->hooks.user, path);
        return;
    }
    if (!rect_contains(kChannelStrips, x, y)) return;
    int slot = -1;
    // Control code 7 is the sample name field, whose widget index is the slot. This lets a drop on
    // a channel's second field reach the second slot, which the row alone could not tell.
    if (Widget* w = widget(widget_at(x, y)); w && widget_code(w->id) == 7) slot = widget_index(w->id);
    if (slot < 0) {
        // Away from a name field the height picks the channel and its first slot is used. The
        // clamp covers a point below the last full strip that is still inside the region.
        int row = (y - kChannelStrips.top) / kChannelStripPitch;
        slot = channel_first_slot(row > kChannels - 1 ? kChannels - 1 : row);
    }
    end_text_entry();
    mw->hooks.drop_sample(mw->hooks.user, slot, path);
}

static_assert(kTimerStatus == kCaretBlinkTimer, "the status line's timer blinks the caret");

void handle_timer(MainWindow* mw, int id) {
    // The save is only marked as due. The test below runs for whichever timer arrives, so a save
    // held back by a panel or by typing happens at the next timer after that ends, not a whole
    // idle period later.
    if (id == kTimerIdleSave) mw->save_due = true;
    if (mw->save_due && modal_depth() == 0 && text_entry_widget() < 0) {
        mw->hooks.save_session(mw->hooks.user);
        mw->save_due = false;
    }
    if (id == kTimerStatus) update_status_line(mw, false);
    if (id == kTimerHover) {
        Window& w = mw->win;
        bool inside = w.cursor_inside(w.impl);
        bool captured = w.has_capture(w.impl);
        // The hover timer stops itself once the pointer has left the window. A capture keeps it
        // going, since a drag may leave the window and come back.
        if (!inside && !captured) {
            w.stop_timer(w.impl, kTimerHover);
            clear_hover();
            mw->screen.clear_hover(mw->screen.user);
        }
    }
}

bool is_undo_key(const InputEvent& e, bool* redo) {
    // Held keys are accepted too, since e.repeat is not tested, so holding the keys keeps
    // stepping. redo is written only when the function returns true: Ctrl+Z undoes, Ctrl+Shift+Z
    // and Ctrl+Y redo.
    if (e.type != InputType::KeyDown || !(e.mods & kModCtrl) || (e.mods & kModAlt)) return false;
    if (e.key == 'Z') {
        *redo = (e.mods & kModShift) != 0;
        return true;
    }
    if (e.key == 'Y') {
        *redo = true;
        return true;
    }
    return false;
}

// One input event through the handlers, in order, until one takes it.
void route(MainWindow* mw, const InputEvent& e) {
    uint32_t now = mw->now_ms();
    // The undo history hears of the input before a handler can change the sequence, so it can
    // still record the state from before the edit. Mouse moves are left out.
    if (ui_context().undo && e.type != InputType::MouseMove)
        undo_on_input(ui_context().undo, undo_kind(e), *ui_context().live, text_entry_widget() >= 0, now);

    // The screen's intercept comes ahead of the undo keys and the panels, so it also sees events
    // while a panel is open.
    if (mw->screen.intercept(mw->screen.user, e)) return;

    bool redo = false;
    if (modal_depth() == 0 && ui_context().undo && is_undo_key(e, &redo)) {
        // Typing ends before the step, so an open entry cannot write its value over the restored
        // sequence. The key counts as taken even when there was nothing to undo or redo.
        end_text_entry();
        if (undo_step(ui_context().undo, ui_context().live, redo, now)) main_window_sequence_changed(mw);
        return;
    }

    bool modal = modal_depth() > 0;
    if (!modal && !list_open() && mw->screen.commands(mw->screen.user, e)) return;
    if (ui_route_event(e)) return;
    // Timers and None pass through, so the status line and the hover check go on under a panel and
    // a dropped file is still fetched and discarded by handle_drop.
    if (modal && e.type != InputType::Timer && e.type != InputType::None) return;  // swallowed under a panel

    switch (e.type) {
        case InputType::Close: main_window_close(mw); break;
        case InputType::KeyDown:
            // Space gets here only if neither the screen nor the widgets took it. Repeats are
            // ignored, or a held key would switch playback on and off.
            if (e.key == kKeySpace && !e.repeat) main_window_toggle_play(mw);
            break;
        case InputType::Timer: handle_timer(mw, e.timer_id); break;
        // None carries no data about a drop; handle_drop asks the window whether one is waiting
        // and returns if not.
        case InputType::None: handle_drop(mw); break;
        default: break;
    }
}

void handle_pending_move(MainWindow* mw) {
    if (!mw->move_pending) return;
    // The flag is cleared and the event copied before routing, so a newer move stored while route
    // runs is kept for the next call and not wiped.
    mw->move_pending = false;
    InputEvent m = mw->pending_move;
    route(mw, m);
    follow_cursor(mw, m.x, m.y);
}

void invalidate_step(MainWindow* mw, int channel, int step) {
    if (step >= 0) mw->screen.invalidate_step(mw->screen.user, channel, step);
}

void clear_playheads(MainWindow* mw) {
    for (int c = 0; c < kChannels; ++c) {
        ChannelDisplay& d = mw->channels[c];
        if (d.step >= 0) invalidate_step(mw, c, d.step);
        d.step = -1;
        d.flash_end = 0;
    }
    // Snapshots still waiting in the queue are dropped as well; shown later, they would bring the
    // playheads back after playback stopped.
    mw->queue.head = mw->queue.count = 0;
}

// Copies what the frame shows out of the engine, under the lock.
bool take_snapshot(MainWindow* mw, DisplaySnapshot* s) {
    AudioSide* a = ui_context().audio;
    // False when there is no engine to read; frame_tick then queues nothing, and the display
    // carries on with the snapshots it has.
    if (!a || !a->engine_lock || !a->engine) return false;
    LockScope hold(a->engine_lock);
    Engine* e = a->engine;
    *s = {};
    // The stamp comes from the audio side, not from this frame's clock. It may lie ahead of now,
    // in which case snapshot_take_due holds the snapshot back until then.
    s->time_ms = a->clock_stamp;
    for (int c = 0; c < kChannels; ++c) {
        s->steps[c] = e->channels[c].current_step;
        if (mw->fancy_gfx) {
            const LevelCapture& cap = a->level_capture;
            // Reads the entries 6 and 7 places behind ring_index and keeps the larger. Adding
            // kLevelHistory before the modulo stops the index from going negative near the start
            // of the ring. Without fancy_gfx the peaks stay 0 and no glow starts.
            int16_t p5 = cap.history[c][(cap.ring_index + kLevelHistory - 6) % kLevelHistory];
            int16_t p6 = cap.history[c][(cap.ring_index + kLevelHistory - 7) % kLevelHistory];
            s->peaks[c] = p5 > p6 ? p5 : p6;
        }
    }
    // The upper 32 bits of position hold the step count; the part below is dropped.
    s->step_counter = static_cast<uint32_t>(e->position >> 32);
    s->notes_hit = e->notes_hit;
    s->ties_fired = e->ties_fired;
    // Read and cleared under the same lock, so a hit that falls between two frames is reported
    // once: neither missed nor seen again by the next snapshot.
    e->notes_hit = 0;
    e->ties_fired = 0;
    return true;
}

// taken is null when no snapshot is due. The playheads then stay put, while running flashes still
// expire and the glow still fades.
void update_channels(MainWindow* mw, const DisplaySnapshot* taken, uint32_t now, uint32_t dt) {
    const Sequence& seq = *ui_context().live;
    for (int c = 0; c < kChannels; ++c) {
        ChannelDisplay& d = mw->channels[c];
        if (taken) {
            int s = taken->steps[c];
            if (s != d.step) {
                invalidate_step(mw, c, d.step);
                if (d.flash_end) invalidate_step(mw, c, d.step);
                d.flash_end = 0;
                d.step = s;
                invalidate_step(mw, c, s);
            }
            // The range test guards the steps array below, as s is -1 without a playhead.
            if ((taken->notes_hit & (1u << c)) && s >= 0 && s < kSteps) {
                const Channel& ch = seq.channels[c];
                uint32_t end = now + static_cast<uint32_t>(step_flash_ms(seq.tempo, ch.division, ch.steps[s].retrig));
                // 0 means no flash, so an end time that wraps around to exactly 0 is stored as 1.
                d.flash_end = end ? end : 1;
                invalidate_step(mw, c, s);
            }
        }
        if (d.flash_end && time_due(d.flash_end, now)) {
            d.flash_end = 0;
            invalidate_step(mw, c, d.step);
        }
        // glow
        int32_t level = glow_decay(d.glow, dt);
        // The glow jumps up to a new peak at once but falls only through glow_decay; the larger of
        // the two wins. Tie mode forces it to 0.
        int32_t peak = taken ? taken->peaks[c] * 3 : 0;
        if (peak > kGlowMax) peak = kGlowMax;
        if (peak > level) level = peak;
        if (mw->screen.tie_mode(mw->screen.user)) level = 0;
        // Redraws only when the glow crosses a multiple of 4096. A fall from 5000 to 4200 stays in
        // band 1 and paints nothing; from 4200 to 4000 it drops to band 0 and does. The exact
        // level is stored either way, so small falls add up.
        if (level * 8 / 32768 != d.glow * 8 / 32768 && !mw->win.minimised(mw->win.impl))
            mw->screen.invalidate_glow(mw->screen.user, c);
        d.glow = level;
    }
    if (seq.tie_count > 0) {
        for (int t = 0; t < seq.tie_count && t < kMaxTies; ++t) {
            bool was = mw->tie_flash_end[t] != 0;
            if (taken && (taken->ties_fired & (1u << t))) {
                uint32_t end = now + kTieFlashMs;
                mw->tie_flash_end[t] = end ? end : 1;
            } else if (was && time_due(mw->tie_flash_end[t], now)) {
                mw->tie_flash_end[t] = 0;
            }
            bool is = mw->tie_flash_end[t] != 0;
            // A tie that fires again while still lit is redrawn too, although its on or off state
            // did not change.
            if (is != was || (taken && (taken->ties_fired & (1u << t))))
                mw->screen.invalidate_tie(mw->screen.user, t);
        }
    }
}

void measure_performance(MainWindow* mw, uint32_t now) {
    if (!mw->perf_display) return;
    // At least a second is gathered per reading. The real elapsed time is used as the divisor, so
    // a late frame does not distort the figures.
    if (!time_due(mw->measure_start + 1000, now)) return;
    uint32_t elapsed = now - mw->measure_start;
    AudioSide* a = ui_context().audio;
    bool running = a && a->thread && a->audio_state.load() != kAudioStopped;
    // -1 stands for not available and shows as a dash, so figures from an earlier second do not
    // linger after the audio stops.
    mw->buf_tenths = mw->draw_tenths = -1;
    mw->priority_kind = -1;
    if (running && a->engine_lock) {
        LockScope hold(a->engine_lock);
        if (a->priority_known) {
            mw->priority_kind = a->priority.kind;
            mw->priority_value = a->priority.value;
        }
        if (a->render_frames) {
            // perf_counter() counts nanoseconds
            uint64_t used = a->render_ticks * 44100000ull / (a->render_frames * 1000000000ull);
            int64_t b = 1000 - static_cast<int64_t>(used);
            mw->buf_tenths = b < 0 ? 0 : static_cast<int>(b);
        }
        a->render_ticks = a->render_frames = 0;
    }
    // Nanoseconds over milliseconds, scaled to tenths of a percent: 50000000 ns of drawing in 1000
    // ms gives 50, shown as 5.0%.
    if (running && elapsed) mw->draw_tenths = static_cast<int>(mw->draw_ns / (1000ull * elapsed));
    mw->draw_ns = 0;
    mw->measure_start = now;
}

}  // namespace

// ---- pure parts ----

void snapshot_push(SnapshotQueue* q, const DisplaySnapshot& s) {
    if (q->count > 0) {
        DisplaySnapshot& newest = q->items[(q->head + q->count - 1) % kSnapshotQueueSize];
        // A snapshot with the newest one's stamp would fall due at the same moment, so the two are
        // joined. A full queue is treated alike: the older entries keep their times and no hit
        // bits are lost.
        if (q->count == kSnapshotQueueSize || newest.time_ms == s.time_ms) {
            merge_bits(&newest, s);
            return;
        }
    }
    q->items[(q->head + q->count) % kSnapshotQueueSize] = s;
    q->count++;
}

bool snapshot_take_due(SnapshotQueue* q, uint32_t now, DisplaySnapshot* out) {
    bool any = false;
    // Takes entries from the oldest on and stops at the first that is not due. After a slow frame
    // several may be due; out then holds the state of the last with the hit bits of them all. out
    // is left alone when the result is false.
    while (q->count > 0 && time_due(q->items[q->head].time_ms, now)) {
        if (any) merge_bits(out, q->items[q->head]);
        else *out = q->items[q->head];
        any = true;
        q->head = (q->head + 1) % kSnapshotQueueSize;
        q->count--;
    }
    return any;
}

int step_flash_ms(int32_t tempo, int division, int retrig) {
    if (tempo <= 0) return 90;
    if (division < 0 || division >= kDivisionCount) division = 0;
    if (retrig < 1) retrig = 1;
    // Tempo is in thousandths of a BPM, so this is a quarter of a beat in ms: 120000 gives 125.
    // The division then scales it and retrig splits it.
    int64_t h = 15000000 / tempo;
    h = h * kDivisions[division].numerator / kDivisions[division].denominator / retrig;
    if (h <= 1) return 1;
    // The flash lasts half the time between hits, so fast repeats still blink. With a 1/1
    // division, 120000 gives 125 / 2 = 62 ms, and 31 ms with a retrig of 2. From 180 ms up it
    // stays at 90.
    if (h < 180) return static_cast<int>(h / 2);
    return 90;
}

int glow_decay(int level, uint32_t dt) {
    if (dt > 1000) dt = 1000;
    // Halves the level for each full 33 ms; the return line takes the remainder off in a straight
    // line towards the next half. Level 8000 after 50 ms: one halving gives 4000, the other 17 ms
    // take off 4000 * 17 / 66 = 1030, leaving 2970.
    uint32_t shift = dt / 33;
    int v = shift >= 31 ? 0 : level >> shift;
    return v - v * static_cast<int>(dt % 33) / 66;
}

Placement fit_placement(int zoom, const WindowBox& b, const WindowBox& work, int x, int y) {
    int z = zoom < 1 ? 1 : zoom > kMaxZoom ? kMaxZoom : zoom;
    int extra_w = b.left + b.right, extra_h = b.top + b.bottom;
    int work_w = work.right - work.left, work_h = work.bottom - work.top;
    while (z > 1 && (kWindowLogicalWidth * z + extra_w > work_w || kWindowLogicalHeight * z + extra_h > work_h)) z--;
    // x and y are the corner of the content, while the work area has to hold the borders too, so
    // the sums use the outer frame. The return value adds the borders back.
    int left = x - b.left, top = y - b.top;
    int right = left + kWindowLogicalWidth * z + extra_w, bottom = top + kWindowLogicalHeight * z + extra_h;
    // The right and bottom edges are pulled in first and the left and top clamped last, so a
    // window too large even at zoom 1 keeps its top left corner in view. In a work area 1000 wide,
    // a frame 300 wide at 900 moves to 700.
    if (right > work.right) left -= right - work.right;
    if (bottom > work.bottom) top -= bottom - work.bottom;
    if (left < work.left) left = work.left;
    if (top < work.top) top = work.top;
    return {z, left + b.left, top + b.top};
}

void format_status_line(const StatusFigures& f, char out[kStatusTextSize]) {
    int n = std::snprintf(out, kStatusTextSize, "%s", kVersionText);
    auto add = [&](const char* fmt, auto... args) {
        // snprintf returns the length the text wanted, so n can pass the buffer size after a cut.
        // The test then stops later additions before out + n and the remaining size go wrong.
        if (n < kStatusTextSize - 1) n += std::snprintf(out + n, static_cast<size_t>(kStatusTextSize - n), fmt, args...);
    };
    auto figure = [&](const char* label, int tenths) {
        if (tenths < 0) add(" | %s: \xE2\x80\x94", label);  // an em dash: not available
        else add(" | %s: %d.%d%%", label, tenths / 10, tenths % 10);
    };
    if (f.perf) {
        figure("BUF", f.buf_tenths);
        figure("DRAW", f.draw_tenths);
        // Tenths of a kilobyte in whole numbers: 1536000 bytes give 15000, so kb is 1500 and the
        // text reads 1,500.0kb.
        uint64_t kb10 = f.mem_bytes * 10 / 1024;
        uint64_t kb = kb10 / 10;
        if (kb > 999) add(" | MEM: %llu,%03llu.%ukb", static_cast<unsigned long long>(kb / 1000),
                          static_cast<unsigned long long>(kb % 1000), static_cast<unsigned>(kb10 % 10));
        else add(" | MEM: %llu.%ukb", static_cast<unsigned long long>(kb), static_cast<unsigned>(kb10 % 10));
        if (f.priority_kind == kPriorityRealtime) add(" | PRI: rt %d", f.priority_value);
        else if (f.priority_kind == kPriorityNice) add(" | PRI: nice %d", f.priority_value);
        else if (f.priority_kind == kPriorityNormal) add(" | PRI: normal");
        if (f.audio && *f.audio) add(" | %s", f.audio);
    }
    if (f.copied) add(" | copied!");
}

// ---- the frame ----

void main_window_init(MainWindow* mw) {
    mw->created = mw->destroyed = false;
    mw->move_pending = false;
    mw->pending_move = {};
    mw->save_due = false;
    mw->perf_display = false;
    mw->was_playing = false;
    mw->status[0] = 0;
    mw->copied = false;
    mw->copied_at = 0;
    mw->queue = {};
    for (ChannelDisplay& d : mw->channels) d = {-1, 0, 0};
    for (uint32_t& t : mw->tie_flash_end) t = 0;
    mw->beat = 0;
    mw->beat_at = 0;
    mw->logo_level = 0;
    decode_logo(kLogoRle, kLogoRleSize, &mw->logo);
    mw->last_tick = 0;
    mw->quit_code = 0;
    mw->session_ending = false;
    mw->measure_start = 0;
    mw->draw_ns = 0;
    mw->buf_tenths = mw->draw_tenths = -1;
    mw->priority_kind = -1;
    mw->priority_value = 0;
    if (!mw->now_ms) mw->now_ms = tick_ms;
    if (mw->zoom < 1) mw->zoom = 1;
    if (mw->zoom > kMaxZoom) mw->zoom = kMaxZoom;
}

bool main_window_create(MainWindow* mw) {
    // The tables are filled before their first use, because the calls from here on go through the
    // members without testing for null.
    fill_window(&mw->win);
    fill_screen(&mw->screen);
    fill_hooks(&mw->hooks);
    Window& w = mw->win;
    WindowBox work = {};
    // before the window exists the work area is the one of the display it is made on
    if (mw->zoom_auto && w.work_area(w.impl, &work)) mw->zoom = auto_zoom(work);
    WindowParams p = {"zav", mw->zoom};
    // On failure created stays false, so main_window_present does nothing and main_window_destroy
    // skips the window's own destroy.
    if (!w.create(w.impl, p)) return false;
    mw->created = true;
    // placed on another display after all
    if (mw->zoom_auto && w.work_area(w.impl, &work) && auto_zoom(work) != mw->zoom) {
        mw->zoom = auto_zoom(work);
        w.set_zoom(w.impl, mw->zoom);
    }
    // The table is emptied and the host installed before layout and refresh, which build the
    // widgets anew and may need the host's timers or capture.
    widgets_reset();  // an empty table, nothing pressed, hovered or edited
    install_host(mw);
    Theme theme;
    load_theme(program_folder() ? program_folder() : "", g_settings.theme, &theme);
    apply_theme(theme, mw->screen.tie_mode(mw->screen.user));
    mw->screen.layout(mw->screen.user);
    mw->screen.refresh(mw->screen.user);
    w.start_frame_timer(w.impl, frame_period_ms(mw->fps));
    w.start_timer(w.impl, kTimerStatus, kTimerStatusMs);
    w.start_timer(w.impl, kTimerIdleSave, kTimerIdleSaveMs);
    // Both times start now; with the 0 from main_window_init the first frame would count as a long
    // pause and the first measurement would span the clock's whole run.
    mw->last_tick = mw->measure_start = mw->now_ms();
    fit_window(mw);
    update_status_line(mw, true);
    invalidate(kRegionSurface);
    main_window_present(mw);
    return true;
}

void main_window_event(MainWindow* mw, const InputEvent& e) {
    if (mw->destroyed) return;
    switch (e.type) {
        case InputType::Frame: {
            // The held-back move goes first, so the frame is computed and drawn with the newest
            // pointer position.
            handle_pending_move(mw);
            int code = frame_tick(mw);
            main_window_present(mw);
            mw->win.frame_done(mw->win.impl);
            // Errors appear after the frame is drawn and reported done, so an open message box
            // does not hold up that frame.
            show_audio_error(code);
            if (mw->hooks.audio_lost(mw->hooks.user)) {
                mw->screen.refresh(mw->screen.user);
                message_box(0, "the jack server stopped.");
            }
            return;
        }
        case InputType::MouseMove:
            // Moves are only stored, each replacing the last, and handled at the next frame. A
            // burst of moves between two frames therefore costs one pass through the handlers.
            mw->pending_move = e;
            mw->move_pending = true;
            return;
        case InputType::MouseDown:
        case InputType::MouseUp:
        case InputType::MouseWheel:
        case InputType::KeyDown:
        case InputType::KeyUp:
        // Clicks, wheel and keys first deliver the stored move, so they act on the state the
        // pointer had really reached by then.
        case InputType::Text: handle_pending_move(mw); break;
        case InputType::Quit: return;  // the message loop's business
        case InputType::DisplayChanged:  // moved to another display: a zoom too large for it drops
            fit_window(mw);
            main_window_present(mw);
            return;
        case InputType::SessionEnd:
            // under a panel its loop ends first and the outermost loop ends the session
            mw->session_ending = true;
            if (modal_depth() == 0) main_window_end_session(mw);
            return;
        default: break;
    }
    // The stored move just routed can end in the window being closed, and so can route below; both
    // are followed by this test, since neither the handlers nor present should touch a closed
    // window.
    if (mw->destroyed) return;
    if (e.type == InputType::MouseDown) mw->win.focus(mw->win.impl);
    bool held = captured(mw);
    route(mw, e);
    if (mw->destroyed) return;
    // the shape a capture chose gives way as soon as the capture ends, not at the next move
    if (held && !captured(mw)) {
        bool mouse = e.type == InputType::MouseDown || e.type == InputType::MouseUp || e.type == InputType::MouseWheel;
        // Events other than the mouse ones carry no position, so the last stored move supplies it;
        // it keeps its coordinates after being handled.
        follow_cursor(mw, mouse ? e.x : mw->pending_move.x, mouse ? e.y : mw->pending_move.y);
    }
    main_window_present(mw);
}

int main_window_run(MainWindow* mw) {
    InputEvent e;
    while (next_window_event(mw, &e)) {
        // A Quit event carries the exit code in its timer_id field.
        if (e.type == InputType::Quit) return e.timer_id;
        if (e.type == InputType::SessionEnd) {
            main_window_end_session(mw);
            return mw->quit_code;
        }
        main_window_event(mw, e);
    }
    return mw->quit_code;
}

int frame_tick(MainWindow* mw) {
    uint32_t now = mw->now_ms();
    // The unsigned difference stays right across a wrap of the clock. The cap below keeps a long
    // stall from counting as more than one second.
    uint32_t dt = now - mw->last_tick;
    if (dt > 1000) dt = 1000;
    mw->last_tick = now;
    // Polled here, but shown by the caller after the frame is presented, which is why the code is
    // returned.
    int code = ui_context().audio ? poll_audio(ui_context().audio) : 0;
    bool playing = ui_context().audio && is_playing(ui_context().audio);

    if (playing) {
        DisplaySnapshot s;
        if (take_snapshot(mw, &s)) snapshot_push(&mw->queue, s);
    } else if (mw->was_playing) {
        clear_playheads(mw);
    }
    DisplaySnapshot taken;
    // The queue is also read when nothing was pushed in this frame, as an older snapshot may have
    // come due since.
    bool due = snapshot_take_due(&mw->queue, now, &taken);
    // Four steps make a beat: the counter going from 7 to 8 turns beat 1 into 2 and restarts the
    // logo's flash at beat_at.
    if (due && taken.step_counter / 4 != mw->beat) {
        mw->beat = taken.step_counter / 4;
        mw->beat_at = now;
    }
    update_channels(mw, due ? &taken : nullptr, now, dt);
    if (record_frame(now)) main_window_sequence_changed(mw);
    mw->screen.frame_tick(mw->screen.user, mw);

    // While a panel is open or the screen is busy, the logo keeps its last level and the screen is
    // not refreshed from here.
    if (modal_depth() == 0 && !screen_busy(mw)) {
        int level = logo_flash_level(playing, mw->fancy_gfx, now - mw->beat_at);
        if (level != mw->logo_level) {
            mw->logo_level = level;
            invalidate(kRegionLogo);
        }
        if (playing != mw->was_playing) mw->screen.refresh(mw->screen.user);
    }
    // Stored last, because the tests above compare it with playing to find the frame in which
    // playback started or stopped.
    mw->was_playing = playing;
    measure_performance(mw, now);
    return code;
}

void main_window_present(MainWindow* mw) {
    if (!mw->created || mw->destroyed) return;
    // Returns before the dirty list is used up, so the changes are still waiting to be painted
    // when the window comes back.
    if (mw->win.minimised(mw->win.impl)) return;
    if (dirty_list()->count == 0) return;
    uint64_t t0 = mw->perf_display ? perf_counter() : 0;
    CopyRect copies[kDirtyCapacity];
    // Paints the dirty areas through paint_dirty and fills copies with the rectangles to show, at
    // most kDirtyCapacity of them; their source sides are handed to the window as boxes.
    int n = present(mw->zoom, paint_dirty, mw, copies);
    WindowBox boxes[kDirtyCapacity];
    for (int i = 0; i < n; ++i) boxes[i] = {copies[i].src.left, copies[i].src.top, copies[i].src.right, copies[i].src.bottom};
    Surface* bb = back_buffer();
    if (n > 0) mw->win.present(mw->win.impl, bb->pixels, bb->stride, boxes, n);
    if (mw->perf_display) mw->draw_ns += perf_counter() - t0;
}

void update_status_line(MainWindow* mw, bool force) {
    uint32_t now = mw->now_ms();
    // The copied notice stays while its time runs; once kCopiedShowMs has passed since copied_at,
    // the other branch ends it and the text below is built without it.
    if (mw->copied && !time_due(mw->copied_at + kCopiedShowMs, now)) {
    } else {
        mw->copied = false;
    }
    StatusFigures f = {};
    f.perf = mw->perf_display;
    f.buf_tenths = mw->buf_tenths;
    f.draw_tenths = mw->draw_tenths;
    f.mem_bytes = mw->hooks.memory_in_use(mw->hooks.user);
    f.copied = mw->copied;
    f.priority_kind = mw->priority_kind;
    f.priority_value = mw->priority_value;
    char audio[64] = "";
    if (f.perf) mw->hooks.audio_figures(mw->hooks.user, audio, sizeof audio);
    f.audio = audio;
    char text[kStatusTextSize];
    format_status_line(f, text);
    // The title is set only when the text changed, as the status timer calls this regularly. force
    // sets it regardless.
    if (!force && std::strcmp(text, mw->status) == 0) return;
    std::memcpy(mw->status, text, sizeof text);
    mw->win.set_title(mw->win.impl, text);
}

void show_copied(MainWindow* mw) {
    mw->copied = true;
    mw->copied_at = mw->now_ms();
    update_status_line(mw, true);
}

void fit_window(MainWindow* mw) {
    Window& w = mw->win;
    WindowBox borders = {}, work = {};
    int x = 0, y = 0;
    // Without a known work area there is nothing to fit into, so zoom and position stay as they
    // are.
    if (!w.work_area(w.impl, &work)) return;
    w.borders(w.impl, &borders);
    w.get_position(w.impl, &x, &y);
    Placement p = fit_placement(mw->zoom, borders, work, x, y);
    if (p.zoom != mw->zoom) {
        mw->zoom = p.zoom;
        w.set_zoom(w.impl, p.zoom);
        invalidate(kRegionSurface);
    }
    // The position is set after the zoom, as it was worked out for the new size, and only when it
    // differs.
    if ((p.x != x || p.y != y)) w.set_position(w.impl, p.x, p.y);
}

namespace {

// The settings, then the working state; false when the state could not be written. With the
// display gone (`lost`) no widget is touched and the engine lock is only tried: the thread that
// noticed may be the one holding it.
bool write_at_exit(MainWindow* mw, bool lost = false) {
    if (!lost) end_text_entry();
    g_settings.zoom = mw->zoom;
    g_settings.zoom_auto = mw->zoom_auto;
    AudioSide* a = ui_context().audio;
    // In the lost case lock_try_enter has already taken the lock when the body runs; otherwise the
    // next line takes it. Both paths give it back at lock_leave. If the try fails, the volume in
    // the settings stays as it was.
    if (a && a->engine && a->engine_lock && (!lost || lock_try_enter(a->engine_lock))) {
        if (!lost) lock_enter(a->engine_lock);
        g_settings.vol = a->engine->master_volume;
        lock_leave(a->engine_lock);
    }
    write_settings_at_exit();
    // Only the session's result is returned; it decides whether main_window_close has to ask.
    return mw->hooks.save_session(mw->hooks.user);
}

}  // namespace

void main_window_close(MainWindow* mw) {
    if (modal_depth() > 0) return;  // the panel took it as Escape
    bool saved = write_at_exit(mw);
    if (!saved) {
        // Asks only when the write failed and there are changes to lose. Choosing to stay returns
        // with the window still running, though the settings have been written by then.
        bool unsaved = mw->hooks.unsaved_changes(mw->hooks.user);
        if (unsaved && !ask(kCloseQuestion, "stay", "quit")) return;
    }
    main_window_destroy(mw);
}

void main_window_end_session(MainWindow* mw) {
    if (mw->destroyed) return;
    mw->session_ending = true;
    // The result is ignored and no question is asked, since the session ends whatever the answer
    // would be.
    write_at_exit(mw);
    main_window_destroy(mw);
}

void main_window_display_lost(MainWindow* mw) {
    if (mw->destroyed) return;
    mw->session_ending = true;
    // Saves without destroying the window or stopping the audio thread, both of which
    // main_window_destroy would do.
    write_at_exit(mw, true);
}

void main_window_destroy(MainWindow* mw) {
    if (mw->destroyed) return;
    Window& w = mw->win;
    // Timers and the audio thread stop before the window goes, so neither works on a window that
    // is being taken down.
    w.stop_frame_timer(w.impl);
    for (int id = 1; id <= kWindowTimerCount; ++id) w.stop_timer(w.impl, id);
    if (ui_context().audio) audio_stop_thread(ui_context().audio);
    // Set before the window's own destroy, so events that call sets off are turned away by
    // main_window_event and a second destroy returns at once.
    mw->destroyed = true;
    if (mw->created) w.destroy(w.impl);
    // The host is removed only if it still belongs to this window; one installed since by another
    // window stays.
    if (g_host_window == mw) {
        set_ui_host(nullptr);
        g_host_window = nullptr;
    }
    w.post_quit(w.impl, mw->quit_code);
}

void main_window_set_perf_display(MainWindow* mw, bool on) {
    mw->perf_display = on;
    AudioSide* a = ui_context().audio;
    if (a && a->engine_lock) {
        LockScope hold(a->engine_lock);
        // The switch and the counters change under the engine lock, so the first reading holds no
        // time from before measuring was turned on.
        a->measure = on ? 1 : 0;
        a->render_ticks = a->render_frames = 0;
    }
    mw->measure_start = mw->now_ms();
    mw->draw_ns = 0;
    // The figures show as dashes until measure_performance has gathered its first second.
    mw->buf_tenths = mw->draw_tenths = -1;
    mw->priority_kind = -1;
    update_status_line(mw, true);
}

void show_audio_error(int code) {
    if (!code || !ui_context().audio) return;
    char text[300];
    audio_error_text(ui_context().audio, code, text);
    message_box(0, text);
}

void main_window_toggle_play(MainWindow* mw) {
    if (!ui_context().audio) return;
    if (!toggle_play(ui_context().audio, *ui_context().live)) message_box(0, kAudioStartFailed);
    // Asks again after the toggle instead of assuming the outcome: the playheads go both when
    // playback was stopped and when the start failed.
    if (!is_playing(ui_context().audio)) clear_playheads(mw);
    mw->screen.refresh(mw->screen.user);
}

void main_window_sequence_changed(MainWindow* mw) {
    // Hands the engine the whole live sequence after a change made outside the widgets, such as an
    // undo step or a recorded note, then redraws the full surface, since the change may show
    // anywhere.
    if (ui_context().audio) push_sequence(ui_context().audio, *ui_context().live);
    mw->screen.refresh(mw->screen.user);
    invalidate(kRegionSurface);
}
