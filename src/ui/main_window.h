// The main window's frame: making the window at the zoom, the routing order of every input event,
// the frame tick (audio poll, playhead snapshots lagging by the output latency, flashes, glow,
// logo), presenting, the status line, fitting the window to the desktop, and closing. The main
// screen plugs in through MainScreen. Static storage only.
#pragma once
#include <cstdint>

#include "model/sequence.h"
#include "platform/input.h"
#include "platform/window.h"
#include "ui/toolkit/cursor.h"
#include "ui/toolkit/logo.h"
#include "ui/toolkit/surface.h"
#include "ui/toolkit/widgets.h"

struct AudioSide;
struct UndoHistory;

// Window timers.
constexpr int kTimerHover = 1;      // watches whether the cursor left the window
constexpr int kTimerStatus = 2;     // status line
constexpr int kTimerHoldKey = 3;    // holding a key down
constexpr int kTimerIdleSave = 4;   // periodic save of the working state
constexpr int kTimerHoverMs = 100;
constexpr int kTimerStatusMs = 500;
constexpr int kTimerHoldKeyMs = 500;
constexpr int kTimerIdleSaveMs = 300000;

constexpr int kSnapshotQueueSize = 16;
constexpr uint32_t kCopiedShowMs = 2000;
constexpr uint32_t kTieFlashMs = 90;
constexpr int kStatusTextSize = 160;  // 159 characters
constexpr int kGlowMax = 32767;

extern const char kVersionText[];  // "zav v0.9.391"

// Channel strips, where dropped samples land.
constexpr UiRect kChannelStrips = {4, 32, 290, 436};
constexpr int kChannelStripPitch = 67;

// What the engine says at one moment, stamped with when its audio is heard.
struct DisplaySnapshot {
    uint32_t time_ms;
    int32_t steps[kChannels];  // each channel's current step, -1 none
    uint32_t step_counter;     // sixteenths since the start
    uint32_t notes_hit;        // bit c: channel c hit a note since the previous snapshot
    uint32_t ties_fired;       // bit t: tie t fired
    int32_t peaks[kChannels];  // scope peaks (0 with animated graphics off)
};

struct SnapshotQueue {
    DisplaySnapshot items[kSnapshotQueueSize];
    int head;   // oldest
    int count;
};

// Appends, or overwrites the newest (merging the bit sets) when the queue is full or the newest has
// the same time.
void snapshot_push(SnapshotQueue* q, const DisplaySnapshot& s);
// Takes every snapshot due at now (time <= now, in wrapping milliseconds): out is the last one taken
// with the bit sets of all taken ones. False when none was due.
bool snapshot_take_due(SnapshotQueue* q, uint32_t now, DisplaySnapshot* out);

// How long a triggered step flashes: one hit of the step (h = 15000000 / tempo * a / b / retrig);
// 1 ms when h <= 1, h / 2 when h < 180, else 90 ms.
int step_flash_ms(int32_t tempo, int division, int retrig);
// A glow level after dt milliseconds (at most 1000) without new level: halving every 33 ms.
int glow_decay(int level, uint32_t dt);

// Fitting the window: the largest zoom from `zoom` down to 1 whose outer size fits the work area,
// and the client position moved left and up (never past the work area's left and top) to fit.
struct Placement {
    int zoom;
    int x, y;  // client area's top-left corner
};
Placement fit_placement(int zoom, const WindowBox& borders, const WindowBox& work, int x, int y);

// The status line's figures; buf and draw in tenths of a percent, -1 when not available.
struct StatusFigures {
    bool perf;  // the performance display is on
    int buf_tenths;
    int draw_tenths;
    uint64_t mem_bytes;
    bool copied;
    // The audio thread's scheduling while it runs (kind -1: not running): " | PRI: " and "rt N",
    // "nice N" or "normal" after the memory.
    int priority_kind = -1;
    int priority_value = 0;
    const char* audio = nullptr;  // may be null: the audio output's figures, shown after MEM
};
// "zav v0.9.391", with " | BUF: ... | DRAW: ... | MEM: ...kb", the audio output's figures and
// " | copied!" as they apply.
void format_status_line(const StatusFigures& f, char out[kStatusTextSize]);

// Per-frame display state the screen reads when it paints.
struct ChannelDisplay {
    int32_t step;        // displayed playhead step, -1 none
    uint32_t flash_end;  // the playhead cell flashes until then (ms), 0 none
    int32_t glow;        // 0..32767
};

struct MainWindow;

// What the main screen plugs into the frame; every member may be null.
struct MainScreen {
    void* user;
    void (*layout)(void* user);   // build the widget table (creation)
    void (*refresh)(void* user);  // after a change of the sequence, the kit or the play state
    // Paints everything below the widget layer inside d (the clip is set to it).
    void (*paint)(void* user, const DirtyRect& d);
    // Paints over the widget layer inside d: overlays such as drag images and route labels.
    void (*paint_over)(void* user, const DirtyRect& d);
    // Help mode, F1, the about screen and a route waiting for a slider: before undo and redo.
    bool (*intercept)(void* user, const InputEvent& e);
    // With no list popup and no modal panel open: the sample menu, keyboard commands, the sample
    // drag, the step grid and the modifier panel, before the widgets.
    bool (*commands)(void* user, const InputEvent& e);
    bool (*cursor)(void* user, int x, int y, CursorId* out);  // a shape of its own at the point
    // While the mouse is captured nothing asks for the shape: the screen's own capture (a sample
    // drag) chooses it here; false keeps the shape the press left.
    bool (*capture_cursor)(void* user, int x, int y, CursorId* out);
    bool (*busy)(void* user);  // a route waits for a slider: no drops, no logo flash
    bool (*tie_mode)(void* user);
    void (*invalidate_step)(void* user, int channel, int step);  // a playhead or flashing cell
    void (*invalidate_glow)(void* user, int channel);            // a row's glow (quick)
    void (*invalidate_tie)(void* user, int tie);
    void (*clear_hover)(void* user);  // step and modifier hover
    void (*frame_tick)(void* user, MainWindow* mw);  // after the frame's own display updates
    void (*before_modal)(void* user);  // closes the menus the widgets don't own
};

// What the rest of the program does for the frame; every member may be null.
struct MainWindowHooks {
    void* user;
    bool (*save_session)(void* user);     // writes the working state; false when it failed
    bool (*unsaved_changes)(void* user);  // the kit or the sequence differs from its saved form
    void (*drop_sequence)(void* user, const char* path);
    void (*drop_sample)(void* user, int slot, const char* path);
    uint64_t (*memory_in_use)(void* user);  // arenas and sample data, bytes
    // Each frame: true once when the audio output lost its server and SDL took over.
    bool (*audio_lost)(void* user);
    // The output's figures for the performance display ("JACK 128: 5.8ms | LOAD: 1.4%").
    void (*audio_figures)(void* user, char* out, int size);
};

struct MainWindow {
    // Set up by the caller before main_window_create.
    // The sequence, the audio side and undo are the ui context's.
    Window win;
    MainScreen screen;
    MainWindowHooks hooks;
    int zoom;  // 1..16
    // The zoom follows the display: at creation the largest that fits the display the window opens
    // on (auto_zoom); Ctrl+D chooses one and ends this.
    bool zoom_auto;
    int fps;   // 20..60, 0 = 60
    bool fancy_gfx;
    uint32_t (*now_ms)();  // tick_ms unless a test replaces it

    // Frame state.
    bool created, destroyed;
    bool move_pending;
    InputEvent pending_move;
    bool save_due;
    bool perf_display;
    bool was_playing;
    char status[kStatusTextSize];
    uint32_t copied_at;
    bool copied;
    SnapshotQueue queue;
    ChannelDisplay channels[kChannels];
    uint32_t tie_flash_end[kMaxTies];
    uint32_t beat;
    uint32_t beat_at;  // when the beat last changed
    int logo_level;
    LogoMasks logo;
    uint32_t last_tick;
    int quit_code;
    bool session_ending;  // the system ends the session: every loop ends, nothing asks
    // performance display
    uint32_t measure_start;
    uint64_t draw_ns;
    int buf_tenths, draw_tenths;
    int priority_kind, priority_value;  // the audio thread's, -1: not running
};

// Fills the frame state with its starting values (keeps what the caller set up).
void main_window_init(MainWindow* mw);
// Makes the window, the theme, the layout and the timers, fits the window and sets the title;
// false when the window couldn't be made.
bool main_window_create(MainWindow* mw);
// Routes one event, then presents.
void main_window_event(MainWindow* mw, const InputEvent& e);
// Runs the message loop until the quit event; returns its code.
int main_window_run(MainWindow* mw);
// The frame tick; returns an audio error code to report (0 none).
int frame_tick(MainWindow* mw);
// Paints what is dirty and copies it to the window.
void main_window_present(MainWindow* mw);
void update_status_line(MainWindow* mw, bool force);
void show_copied(MainWindow* mw);
void fit_window(MainWindow* mw);
// The close request: writes the settings and the working state, asks only when that failed and
// changes would be lost, then destroys the window.
void main_window_close(MainWindow* mw);
// The system ending the session: writes the settings and the working state and destroys the
// window without any question, whatever was open and whether or not the writes succeed.
void main_window_end_session(MainWindow* mw);
// The display went away under the window (the window system ends the process next): writes the
// settings and the working state, making no window call and never waiting for the engine lock.
void main_window_display_lost(MainWindow* mw);
// Stops the timers and the audio thread, destroys the window and posts the quit event.
void main_window_destroy(MainWindow* mw);

// The performance figures of the title (F3): on, the audio thread also times its buffer fills.
void main_window_set_perf_display(MainWindow* mw, bool on);
// Shows an audio error code in the "oops" box (nothing for 0).
void show_audio_error(int code);
// The start/stop command ([SPACE]).
void main_window_toggle_play(MainWindow* mw);
// Hands the live sequence to the engine, refreshes the screen and redraws everything.
void main_window_sequence_changed(MainWindow* mw);

// ---- state ----
// The window whose host the widgets use, kept in the ui context.
struct WindowHostState {
    MainWindow* window;
    UiHost host;
};
