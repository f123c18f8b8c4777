// Help texts and hover tips: the text for a point of the screen, the markup layout (wrapped prose,
// then columns of keycaps, mouse icons and descriptions), the floating panel, F1 and help mode.
// Static storage only.
#pragma once
#include <cstdint>

#include "platform/input.h"
#include "ui/frame_tick.h"
#include "ui/toolkit/cursor.h"
#include "ui/toolkit/surface.h"
#include "ui/toolkit/widgets.h"

struct Sequence;
struct SampleStore;
struct MainWindow;

enum HelpState : int { kHelpOff = 0, kHelpMode = 1, kHelpShowing = 2 };

constexpr int kHelpWrapWidth = 280;
constexpr int kHelpMaxProseLines = 16;
constexpr int kHelpLineSize = 128;  // 127 characters and the NUL
constexpr int kHelpTextSize = 1024;
constexpr int kHelpMaxColumns = 4;
constexpr int kHelpShadow = 3;

// Help reads the grid's tie mode and the keyboard layout (and its key labels) itself, and hands
// mouse moves to the grid's hover while it is up; the ui context's sequence and store give the
// modes that change slider and toggle texts and which channels hold the synth.
void help_init();

// The text for a point, or null. The pointer stays valid until the next call.
const char* help_text_at(int x, int y);
// The text of a main-screen control (control code, index and channel of its id), or null.
const char* control_help_text(int code, int index, int channel);
// Each slider's text ends with this.
extern const char kSliderHelp[];
extern const char kGridHelp[];
extern const char kTieHelp[];
extern const char kModifierHelp[];

// A text of a widget row of its own (modal panels' buttons). Remembered with the row's kind,
// rectangle and label so that a row rebuilt for something else does not inherit it; null clears.
void set_widget_help(int index, const char* text);
const char* widget_help(int index);

// Measures the text's panel, and draws it with its top-left corner at (left, top) when asked.
struct HelpSize {
    int width, height;
};
HelpSize layout_help(const char* text, bool draw, int left = 0, int top = 0);
// The keycap labels the layout shows for a text, in order (right-hand labels under the right
// layout); returns the count.
constexpr int kKeycapLabelSize = 8;
int help_keycap_labels(const char* text, char labels[][kKeycapLabelSize], int max);

// ---- the panel and help mode ----
void show_help(const char* text, int x, int y);
void close_help();
void enter_help_mode();
int help_state();
UiRect help_rect();             // the panel (shadow not included); empty when none shows
const char* help_shown_text();  // the text shown, "" when none
// Where show_help puts a panel of the given size for the point.
UiRect help_placement(int width, int height, int x, int y);

// The routing entry (before everything but the undo history): F1, help mode and the help button
// under a modal panel. True when the event was taken.
bool help_input(const InputEvent& e);
// The pointer shape while help runs: the help cursor in help mode, the arrow over a panel.
bool help_cursor(CursorId* out);
// Draws the panel over everything inside the dirty rectangle.
void paint_help(const UiRect& dirty);

// ---- wiring ----
// Puts help and the about screen in front of the hooks already set (intercept, cursor, painting
// over, frame tick); the earlier hooks are kept and called after them.
void help_panel_hooks(PanelHooks* hooks);

// ---- state ----
// Help mode's pointer, panel and texts and the hooks help was put in front of; kept in the ui
// context.
struct HelpPanelState {
    struct WidgetRow {
        const char* text;
        uint8_t kind;
        UiRect hit;
        char label[kWidgetTextSize];
    };
    struct Runtime {
        int state;
        UiRect rect;
        char shown[kHelpTextSize];
        char composed[kHelpTextSize];
        int px, py;        // the pointer, as the last mouse event left it
        bool inside;       // the pointer is over the window
        uint32_t buttons;  // mouse buttons held (bit per MouseButton)
        WidgetRow rows[kMaxWidgets];
        // While listing keycaps: where the labels go.
        char (*sink)[kKeycapLabelSize];
        int sink_count, sink_max;
    };
    Runtime runtime;
    PanelHooks next;
};
