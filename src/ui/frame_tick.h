// The main screen inside the window frame: the screen's hooks for the frame (painting, routing,
// cursor, the per-frame aura display refresh), the route waiting for a slider to be clicked, the
// dragging of samples between channels and the dropped samples. Static storage only.
#pragma once
#include <cstdint>

#include "effects/aura.h"
#include "platform/input.h"
#include "ui/main_window.h"
#include "ui/toolkit/cursor.h"
#include "ui/toolkit/surface.h"

struct Arena;

// What the other panels (help, about screen, sample menu, keys, step grid, modifier panel) plug in
// around the controls; a member left null does nothing (fill_panel_hooks; paint: the grid's and
// the modifier's regions in the grid colour).
struct PanelHooks {
    void* user;
    // Help mode, F1 and the about screen: before the route assignment.
    bool (*intercept)(void* user, const InputEvent& e);
    // The sample menu, the keyboard commands, the step grid and the modifier panel, after the sample
    // drag and before the widgets.
    bool (*input)(void* user, const InputEvent& e);
    bool (*sample_menu_open)(void* user);
    // The step grid and the modifier panel inside d; the logo is drawn by the screen.
    void (*paint)(void* user, const DirtyRect& d);
    // Painted over the widgets (a step being dragged).
    void (*paint_over)(void* user, const UiRect& dirty);
    bool (*cursor)(void* user, int x, int y, CursorId* out);
    bool (*tie_mode)(void* user);
    void (*invalidate_step)(void* user, int channel, int step);
    void (*invalidate_glow)(void* user, int channel);
    void (*invalidate_tie)(void* user, int tie);
    void (*clear_hover)(void* user);
    void (*before_modal)(void* user);
    void (*frame_tick)(void* user, MainWindow* mw);
};

constexpr int kSampleDragDistance = 4;
constexpr int kDragImageWidth = 115;
constexpr int kDragImageHeight = 15;

struct SampleDrag {
    bool pressed;    // a press on a sample field is held
    bool dragging;   // the pointer moved far enough with a sound in the slot
    int slot;        // source slot
    int widget;      // the field it started on
    int press_x, press_y;
    int x, y;        // last pointer position
    int hot_x, hot_y;
    int width, height;
    UiRect drawn;    // where the image is painted now
    uint32_t pixels[kDragImageWidth * kDragImageHeight];
};

struct FrameScreenState {
    PanelHooks panels;
    MainWindow* window;
    Arena* work;            // for loading dropped samples; null: drops are ignored
    int highlighted;        // the assignable slider under the pointer while a route waits, -1 none
    SampleDrag drag;
};

void fill_panel_hooks(PanelHooks* h);
// Takes the panels (filled) and the arena; the controls (main_screen_init) must be set up too.
void frame_screen_init(MainWindow* mw, const PanelHooks& panels, Arena* work);
// The screen's hooks for the window frame (user = the main window).
MainScreen make_main_screen(MainWindow* mw);
// Hooks for dropped files: the sequence through the song operations, the sample into a slot.
void screen_drop_sequence(void* user, const char* path);
void screen_drop_sample(void* user, int slot, const char* path);

// ---- the frame's per-tick display work ----
// The aura display: reads the picture under the engine lock and invalidates the changed columns.
void refresh_aura_display();
// The span of columns in which two pictures differ, as a rectangle of the display (empty when none).
UiRect aura_changed_span(const AuraPicture& a, const AuraPicture& b);

// ---- a route waiting for a slider ----
// Whether a widget is a slider that can be a route's destination now, and the destination id.
bool assignable_slider(int index, int* destination);
// The black box drawn around an assignable slider's label.
UiRect assign_label_box(int index);
// All input while a route waits; true when taken.
bool route_assignment_input(const InputEvent& e);

// ---- dragging samples ----
bool sample_drag_input(const InputEvent& e);
void cancel_sample_drag();
// Copies a slot's sound into another under the engine lock (with_settings: also the sample edit
// and, across channels, the first eight channel settings). False when memory ran out.
bool copy_sample_slot(int from, int to, bool with_settings);

// ---- painting ----
// Everything of the screen below the widgets: background, panels, the logo.
void screen_paint(const DirtyRect& d);
// Everything over the widgets: the route assignment's dimming and label boxes, the drag images.
void screen_paint_over(const UiRect& dirty);
