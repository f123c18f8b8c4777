/*
 * Provides a window backend that needs no display: its calls note what they were asked in a
 * NullWindow, or answer from values set there beforehand. null_window ties the two together by
 * filling a Window's function pointers and passing the NullWindow as impl, so that struct must
 * outlive the Window. The frame period, zoom and frame gate helpers at the top don't touch a
 * NullWindow.
 */
#include <cstdio>
#include <cstring>

#include "platform/window.h"

// Milliseconds per frame, rounded to the nearest: 60 gives 1030 / 60 = 17 and 20 gives 1010 / 20 =
// 50. Zero counts as 60, and other values are held to 20..60, so the divisor is never zero.
int frame_period_ms(int fps) {
    if (fps == 0) fps = 60;
    if (fps < 20) fps = 20;
    if (fps > 60) fps = 60;
    return (fps / 2 + 1000) / fps;
}

// Steps down from kMaxZoom to the first zoom that fits both ways; the title bar spare is added
// once, not scaled. The result is 1 even when that does not fit.
int auto_zoom(const WindowBox& usable) {
    int w = usable.right - usable.left, h = usable.bottom - usable.top;
    int z = kMaxZoom;
    while (z > 1 && (kWindowLogicalWidth * z > w || kWindowLogicalHeight * z + kTitleBarSpare > h)) z--;
    return z;
}

// Lets one posted frame be outstanding at a time. The exchange tests and sets the flag in one
// step, so of several callers just one gets to post. False means a frame is already pending or the
// post failed; a failed post clears the flag again, since otherwise later posts would be refused.
bool frame_gate_post(FrameGate* gate, bool (*post)(void* user), void* user) {
    if (gate->pending.exchange(1) != 0) return false;
    if (!post || !post(user)) {
        gate->pending.exchange(0);
        return false;
    }
    return true;
}

// Has to follow the handling of each posted frame; until then frame_gate_post keeps returning
// false.
void frame_gate_done(FrameGate* gate) { gate->pending.exchange(0); }

namespace {

NullWindow* nw(void* impl) { return static_cast<NullWindow*>(impl); }

// Null text becomes an empty string, and text that is too long is cut to size - 1 characters plus
// the NUL.
void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

bool null_prepare(void* impl) { return !nw(impl)->fail_prepare; }

bool null_create(void* impl, const WindowParams& p) {
    NullWindow* w = nw(impl);
    // A failed create leaves the noted state as it was.
    if (w->fail_create) return false;
    w->created = true;
    w->destroyed = false;
    w->params = p;
    w->zoom = p.zoom;
    copy_text(w->title, sizeof w->title, p.caption);
    return true;
}
// created stays set, so both flags together tell a window that was opened and then closed from one
// never opened.
void null_destroy(void* impl) {
    NullWindow* w = nw(impl);
    w->destroyed = true;
    w->frame_period = 0;
    for (int& t : w->timer_ms) t = 0;
}
bool null_set_zoom(void* impl, int zoom) {
    nw(impl)->zoom = zoom;
    return true;
}
void null_present(void* impl, const uint32_t*, int, const WindowBox* rects, int count) {
    NullWindow* w = nw(impl);
    w->presents++;
    w->presented_rects += count;
    // presented_rects counts all rectangles but only the first 32 are kept: a call with 40 adds 40
    // and leaves last_count at 32.
    w->last_count = count < 32 ? count : 32;
    for (int i = 0; i < w->last_count; ++i) w->last_rects[i] = rects[i];
}
void null_set_title(void* impl, const char* text) {
    NullWindow* w = nw(impl);
    copy_text(w->title, sizeof w->title, text);
    w->title_changes++;
}
// Events come from the script callback; with none set there is never an event.
bool null_next_event(void* impl, InputEvent* out) {
    NullWindow* w = nw(impl);
    return w->script && w->script(w->script_user, out);
}
void null_post_quit(void* impl, int code) {
    nw(impl)->quit_posted = true;
    nw(impl)->quit_code = code;
}
void null_set_capture(void* impl, bool on) { nw(impl)->capture = on; }
bool null_has_capture(void* impl) { return nw(impl)->capture; }
void null_set_cursor(void* impl, int id) { nw(impl)->cursor = id; }
bool null_cursor_inside(void* impl) { return nw(impl)->inside; }
void null_focus(void*) {}
bool null_minimised(void* impl) { return nw(impl)->minimised; }
bool null_start_frame_timer(void* impl, int period) {
    nw(impl)->frame_period = period;
    return true;
}
void null_stop_frame_timer(void* impl) { nw(impl)->frame_period = 0; }
void null_frame_done(void* impl) { nw(impl)->frame_done_count++; }
bool null_start_timer(void* impl, int id, int ms) {
    // Ids start at 1 and index timer_ms directly. A period of 0 marks a stopped timer; nothing
    // here ever fires one.
    if (id < 1 || id > kWindowTimerCount) return false;
    nw(impl)->timer_ms[id] = ms;
    return true;
}
void null_stop_timer(void* impl, int id) {
    if (id >= 1 && id <= kWindowTimerCount) nw(impl)->timer_ms[id] = 0;
}
bool null_take_drop(void* impl, char* path, int size, int* x, int* y) {
    NullWindow* w = nw(impl);
    if (!w->drop_waiting) return false;
    // A drop is handed over once; a second call returns false and leaves the outputs alone.
    w->drop_waiting = false;
    copy_text(path, static_cast<size_t>(size), w->drop);
    *x = w->drop_x;
    *y = w->drop_y;
    return true;
}
bool null_work_area(void* impl, WindowBox* out) {
    *out = nw(impl)->work;
    return true;
}
bool null_borders(void* impl, WindowBox* out) {
    *out = nw(impl)->border;
    return true;
}
void null_get_position(void* impl, int* x, int* y) {
    *x = nw(impl)->x;
    *y = nw(impl)->y;
}
void null_set_position(void* impl, int x, int y) {
    nw(impl)->x = x;
    nw(impl)->y = y;
}
bool null_message_box(void* impl, const char* title, const char* text) {
    NullWindow* w = nw(impl);
    copy_text(w->last_box_title, sizeof w->last_box_title, title);
    copy_text(w->last_box_text, sizeof w->last_box_text, text);
    w->boxes++;
    return false;  // nothing was shown: there is no display
}
bool null_clip_set(void* context, const char* text) {
    NullWindow* w = nw(context);
    if (w->clipboard_fails) return false;
    copy_text(w->clipboard, sizeof w->clipboard, text);
    return true;
}
// length gets the full stored length even when out is cut: "hello" with an out_size of 3 gives
// length 5 and "he". An out_size of 0 asks for the length alone.
bool null_clip_get(void* context, char* out, uint32_t out_size, uint32_t* length) {
    NullWindow* w = nw(context);
    if (w->clipboard_fails) return false;
    *length = static_cast<uint32_t>(std::strlen(w->clipboard));
    if (out_size) copy_text(out, out_size, w->clipboard);
    return true;
}

}  // namespace

// Replaces the whole struct, so scripts and failure flags have to be set after this call. The
// cursor starts at -1 to keep "none set" apart from id 0.
void null_window_reset(NullWindow* w) {
    *w = NullWindow{};
    w->work = {0, 0, 1920, 1080};
    w->x = w->y = 100;
    w->cursor = -1;
}

Window null_window(NullWindow* w) {
    Window win = {};
    win.impl = w;
    win.prepare = null_prepare;
    win.create = null_create;
    win.destroy = null_destroy;
    win.set_zoom = null_set_zoom;
    win.present = null_present;
    win.set_title = null_set_title;
    win.next_event = null_next_event;
    win.post_quit = null_post_quit;
    win.set_capture = null_set_capture;
    win.has_capture = null_has_capture;
    win.set_cursor = null_set_cursor;
    win.cursor_inside = null_cursor_inside;
    win.focus = null_focus;
    win.minimised = null_minimised;
    win.start_frame_timer = null_start_frame_timer;
    win.stop_frame_timer = null_stop_frame_timer;
    win.frame_done = null_frame_done;
    win.start_timer = null_start_timer;
    win.stop_timer = null_stop_timer;
    win.take_drop = null_take_drop;
    win.work_area = null_work_area;
    win.borders = null_borders;
    win.get_position = null_get_position;
    win.set_position = null_set_position;
    win.message_box = null_message_box;
    win.clipboard = {w, null_clip_set, null_clip_get};
    return win;
}
