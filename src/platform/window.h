// The window contract: the one top-level window showing the 784 x 490 picture at an integer zoom,
// its input as InputEvent records (platform/input.h), capture and cursors, the frame and window timers,
// dropped files and the system message box. sdl_window() is the real one, null_window() a display-
// less stand-in for tests. Nothing is allocated.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/clipboard.h"

struct InputEvent;  // platform/input.h; the window layer fills these in logical pixels

constexpr int kWindowLogicalWidth = 784;
constexpr int kWindowLogicalHeight = 490;
constexpr int kMaxZoom = 16;
constexpr int kWindowTimerCount = 4;  // window timers have ids 1..4
constexpr int kWindowTitleSize = 160;  // the caption: 159 characters and the NUL

// Screen pixels; right and bottom exclusive.
struct WindowBox {
    int left, top, right, bottom;
};

struct WindowParams {
    const char* caption;
    int zoom;  // 1..16: the client area is 784 * zoom by 490 * zoom
};

// Room left above the window for a title bar when the zoom is chosen for the display.
constexpr int kTitleBarSpare = 40;
// The automatic zoom: the largest zoom (1..16) whose window, 784 * zoom wide and 490 * zoom + 40
// high, fits within the display's usable area; 1 when not even that fits.
int auto_zoom(const WindowBox& usable);

// The frame timer's period for a frame rate: 1000 / fps rounded to the nearest millisecond, fps
// limited to 20..60 and 0 meaning 60.
int frame_period_ms(int fps);

// The frame-pending flag between the timer thread and the window thread: at most one frame event
// is ever queued. Changed only by atomic exchange.
struct FrameGate {
    std::atomic<int> pending{0};
};
// Timer side: sets the flag; when it was clear, posts (post(user)) and clears it again when the
// post fails. True when a frame event was posted.
bool frame_gate_post(FrameGate* gate, bool (*post)(void* user), void* user);
// Window side, after handling the frame event.
void frame_gate_done(FrameGate* gate);

struct Window {
    void* impl;
    // Sets up the window system for the program's window; false when the system refuses.
    bool (*prepare)(void* impl);
    // Makes the window (not resizable, default position) and shows it; false when it couldn't be.
    bool (*create)(void* impl, const WindowParams& params);
    void (*destroy)(void* impl);
    // Resizes the client area for another zoom.
    bool (*set_zoom)(void* impl, int zoom);
    // Copies the listed logical rectangles of the 784 x 490 picture (0x00RRGGBB rows, stride in
    // pixels) to the window, each logical pixel a zoom x zoom block.
    void (*present)(void* impl, const uint32_t* pixels, int stride, const WindowBox* rects, int count);
    void (*set_title)(void* impl, const char* text);
    // Waits for the next event; false when no event can come any more.
    bool (*next_event)(void* impl, InputEvent* out);
    // Queues InputType::Quit with the code (the message loop ends there).
    void (*post_quit)(void* impl, int code);
    void (*set_capture)(void* impl, bool on);
    bool (*has_capture)(void* impl);
    void (*set_cursor)(void* impl, int cursor_id);  // a CursorId (platform/cursor_kind.h)
    bool (*cursor_inside)(void* impl);              // the pointer is over this window
    void (*focus)(void* impl);
    bool (*minimised)(void* impl);
    // The frame timer posts InputType::Frame every period_ms, at most one at a time (frame_done
    // re-opens the gate); window timers post InputType::Timer with their id (1..4) every ms.
    bool (*start_frame_timer)(void* impl, int period_ms);
    void (*stop_frame_timer)(void* impl);
    void (*frame_done)(void* impl);
    bool (*start_timer)(void* impl, int id, int ms);
    void (*stop_timer)(void* impl, int id);
    // The first file of the last drop and the logical point it was dropped at; false when none is
    // waiting. Taking it clears it. A finished drop arrives as an event of type None.
    bool (*take_drop)(void* impl, char* path, int size, int* x, int* y);
    // Placement for fitting the window: the desktop's usable area, the decoration widths around
    // the client area (left, top, right, bottom), and the client area's top-left corner.
    bool (*work_area)(void* impl, WindowBox* out);
    bool (*borders)(void* impl, WindowBox* out);
    void (*get_position)(void* impl, int* x, int* y);
    void (*set_position)(void* impl, int x, int y);
    // The system's own message box with an OK button; usable before create. False without a display.
    bool (*message_box)(void* impl, const char* title, const char* text);
    Clipboard clipboard;
};

// ---- the display-less window ----

// What the null window was asked to do, and what it answers; tests read and set it.
struct NullWindow {
    bool created, destroyed;
    WindowParams params;
    int zoom;
    char title[kWindowTitleSize];
    int title_changes;
    bool capture;
    int cursor;
    bool inside, minimised;
    int frame_period;            // 0 while the frame timer is stopped
    int frame_done_count;
    int timer_ms[kWindowTimerCount + 1];  // 0 while timer id is stopped
    int presents;                // present calls
    int presented_rects;         // rectangles over all calls
    WindowBox last_rects[32];
    int last_count;
    bool quit_posted;
    int quit_code;
    WindowBox work;              // answered work area
    WindowBox border;            // answered decoration widths
    int x, y;                    // client position
    bool fail_prepare, fail_create;
    char drop[260];
    int drop_x, drop_y;
    bool drop_waiting;
    char clipboard[1024];
    bool clipboard_fails;
    char last_box_title[64];
    char last_box_text[512];
    int boxes;
    // Scripted events for next_event; null or false: no more events.
    bool (*script)(void* user, InputEvent* out);
    void* script_user;
};

// A fresh record: not created, a 1920 x 1080 work area at (0, 0), no borders, position (100, 100).
void null_window_reset(NullWindow* w);
Window null_window(NullWindow* w);

// The SDL window (only in the window program).
Window sdl_window();
// Starts the system's video on a driver that shows windows: X11 where DISPLAY is set, Wayland
// where WAYLAND_DISPLAY is, or whatever SDL_VIDEODRIVER names. Never one without a visible window
// unless SDL_VIDEODRIVER asks for it; false when there is no display to open a window on.
bool sdl_open_display();
// Why the display named by DISPLAY or WAYLAND_DISPLAY did not open (SDL's words); empty when no
// display was named at all, or when it opened.
const char* sdl_display_error();
