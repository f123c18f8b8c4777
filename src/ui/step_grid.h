// The step grid and the modifier panel: geometry, cell and panel painting, every mouse gesture on
// them, the step, channel, tie and modifier edits, tie mode and the step drag image. Static storage.
#pragma once
#include <cstdint>

#include "model/sequence.h"
#include "platform/input.h"
#include "ui/toolkit/cursor.h"
#include "ui/toolkit/surface.h"
#include "ui/toolkit/theme.h"

struct AudioSide;
struct UndoHistory;
struct MainWindow;
struct PanelHooks;
struct ScreenServices;

// ---- geometry (logical pixels) ----
constexpr int kGridLeft = 293;
constexpr int kGridTop = 32;
constexpr int kCellWidth = 22;
constexpr int kCellHeight = 67;
constexpr int kGridRight = kGridLeft + kSteps * kCellWidth;        // 645
constexpr int kGridBottom = 436;  // the last row is two pixels taller
constexpr int kModLeft = 293;
constexpr int kModTop = 440;
constexpr int kModWidth = 352;
constexpr int kModHeight = 46;
constexpr int kModMiddle = 23;   // the line between the two routes' halves
constexpr int kStepDragDistance = 4;  // pixels the pointer moves before a press becomes a drag
constexpr int kCellMarks = 8;    // rectangles a painted cell remembers
constexpr int kStepCount = kChannels * kSteps;

// Step edits of edit_step.
enum StepAction : int { kEditClick = 0, kEditRightClick = 1, kEditMiddleClick = 2, kEditMove = 3, kEditCopy = 4 };
// Modifier edits of modifier_edit.
enum ModifierOp : int { kModSetNode = 0, kModSetLength = 1, kModToggleHold = 2, kModStrokeEnd = 3 };
// Held-key bits for wheel_step.
constexpr uint32_t kWheelPitchKeys = 1;    // [X] and [C]
constexpr uint32_t kWheelRetrigKeys = 2;   // [S] and [D]
constexpr uint32_t kWheelVolumeKeys = 4;   // Ctrl or Alt

// What the grid tells besides the ui context's sequence, audio side, undo and window. grid_init
// fills a missing hook with the default named here, so the grid calls each one unchecked.
struct GridContext {
    uint32_t* random;    // the window thread's random generator; null: the grid's own
    void* user;
    void (*beep)(void* user);                     // a refused tie; may be null
    void (*apply_theme)(void* user, bool tie_mode);  // re-applies the loaded theme; may be null
};

// The remembered single-key edit that a key chord may take back.
struct KeyEdit {
    int step;  // -1 none
    uint32_t key;
    Step before;
};

struct StepDragImage {
    bool shown;
    int width, height;
    int hot_x, hot_y;  // the press point inside the cell
    UiRect drawn;      // where it is painted now
    uint32_t pixels[kCellWidth * (kCellHeight + 2)];
};

struct GridState {
    GridContext ctx;
    int mouse_x, mouse_y;  // last pointer position, -1 outside the window
    int hovered_step, pressed_step;
    int press_x, press_y;
    bool dragging;
    StepDragImage drag;
    int hovered_node;
    int stroke_mode;  // 0 none, 1 drawing, 2 erasing
    int stroke_last;
    bool tie_mode;
    int tie_selected, tie_hovered;
    KeyEdit last_key_edit;
    int wheel_step, wheel_mode, wheel_rest;
    int mod_position[2];  // the node each route plays now, -1 none
    uint32_t own_random;
    Theme untinted;       // the theme as loaded, kept while tie mode tints it
    UiRect marks[kStepCount][kCellMarks];
    uint8_t mark_count[kStepCount];
    uint8_t cell_painted[kStepCount];  // painted in full once: its marks are known
};

// Takes the context and resets every interaction.
void grid_init(const GridContext& ctx);

// What the keyboard commands need of the grid: the context it was given, the last pointer position
// (a wheel event moves it), tie mode, whether a step is held down, and the widgets' refresh after an
// edit.
const GridContext& grid_context();
int grid_pointer_x();
int grid_pointer_y();
void grid_set_pointer(int x, int y);
bool grid_tie_mode();
bool grid_step_pressed();
void grid_refresh_after_edit();

// ---- geometry ----
int step_at(int x, int y);  // -1 outside the grid
UiRect cell_rect(int step);
bool step_is_active(int step);
int node_at(int x, int y);  // modifier node under the point, -1 outside the panel
// Node height for a y inside the panel (0..45).
int node_height_at(int y);

// After an edit of the live sequence (before: a copy taken first): when anything changed, the
// engine gets the sequence, the history records it and the widgets follow.
void commit_edit(const Sequence& before, bool mergeable = false);

// ---- edits (each invalidates, snapshots and refreshes as it changes something) ----
void edit_step(int action, int step, int target);
// The single-key edits, by left-hand logical key ('Q', 'W', 'E', kKeyTab, 'A', 'S', 'D', 'X', 'C',
// 'V', 'Z'); the key chords ask key_down() about the partner key.
void key_edit_step(uint32_t key, int step);
// notches in wheel units (120 each), held: kWheel* bits.
void wheel_step(int units, int step, uint32_t held);
void randomize_channel(int channel, int level);
void shift_channel(int channel, int direction);
void reset_step(int step);
void reset_channel(int channel);
void set_tie_mode(bool on);
void modifier_edit(int op, int node, int value);
// The grid's own tidying of an edited step: a note or accent has no pitch_set and no reverse of 2.
void tidy_step(Step* s);
// Removes tie t; the later ties move down and the freed entry is zeroed.
void remove_tie(Sequence* s, int t);
// Ties that touch a step, newest first (at most 3); returns the count.
int step_ties(const Sequence& s, int step, int out[3]);
int tie_use_count(const Sequence& s, int step);
// The modifier's value at a node as the wave draws it, in whole levels (erased nodes interpolated).
int modifier_curve_at(const Modifier& m, int node);

// ---- interaction ----
// The mouse on the grid and the modifier panel (tie mode included), capture loss and the pointer
// leaving; true when the event was taken.
bool grid_input(const InputEvent& e);
bool grid_cursor(int x, int y, CursorId* out);
void cancel_step_drag();
bool step_dragging();
void grid_clear_hover();
// The frame tick's hooks: a playhead or flashing cell, a row's glow (quick), one tie.
void grid_invalidate_step(int channel, int step);
void grid_invalidate_glow(int channel);
void grid_invalidate_tie(int tie);
// The node each modifier route is at (from the frame tick); redraws the panel when it changed.
void set_modifier_position(int route, int node);

// Reads which node each modifier route plays (under the engine lock, while playing).
void grid_frame_tick();
// A channel's whole grid row.
void grid_invalidate_row(int channel);
// Every cell an edit changed (steps, and whole rows for channel settings; the grid for ties).
void grid_invalidate_changes(const Sequence& before, const Sequence& after);

// Plugs the keyboard commands, the grid and the modifier panel into the screen's panel hooks
// (input, paint, paint_over, cursor, tie mode, invalidations, hover, frame tick) and the controls'
// services (randomize, row redraw). Other members are left as they are.
void grid_panel_hooks(PanelHooks* hooks);
void grid_screen_services(ScreenServices* services);

// ---- painting ----
// The grid inside a dirty rectangle (clip set by the caller): full repaint of the touched cells, or
// for a quick rectangle only the backgrounds around what the cells drew, then the ties.
void paint_step_grid(const DirtyRect& d);
void paint_modifier_panel(const UiRect& dirty);
// The dragged cell over everything else, half see-through.
void paint_step_drag_image(const UiRect& dirty);
