// The widget table: up to 256 rows of sliders, toggles, buttons, value fields, labels, headers,
// separators and drag sources; painting by kind, hit testing, hover, slider drags, wheel, resets,
// text entry and the list popup, reported to one handler as numbered events. Static storage only.
#pragma once
#include <cstdint>

#include "platform/input.h"
#include "ui/toolkit/cursor.h"
#include "ui/toolkit/surface.h"

constexpr int kMaxWidgets = 256;
constexpr int kWidgetTextSize = 32;

enum WidgetKind : uint8_t {
    kWidgetLabel = 0,
    kWidgetHeader = 1,  // section header or title bar
    kWidgetSlider = 2,
    kWidgetToggle = 3,
    kWidgetButton = 4,
    kWidgetField = 5,  // value field
    kWidgetSeparator = 6,
    kWidgetDragSource = 7,
};

// Flag bits.
constexpr uint32_t kWfHidden = 1u << 0;
constexpr uint32_t kWfOn = 1u << 1;  // toggle on, list owner while open, active mode button
constexpr uint32_t kWfDisabled = 1u << 2;
constexpr uint32_t kWfBipolar = 1u << 3;   // slider fill starts at the centre
constexpr uint32_t kWfDropDown = 1u << 5;  // drop-down button; on a text field the right 18 px click
constexpr uint32_t kWfTextLeft = 1u << 6;
constexpr uint32_t kWfAltHeader = 1u << 9;
constexpr uint32_t kWfClickable = 1u << 10;  // header or drag source reacts to the mouse
constexpr uint32_t kWfIconCopy = 1u << 11;
constexpr uint32_t kWfIconPlay = 1u << 12;
constexpr uint32_t kWfIconStop = 1u << 13;
constexpr uint32_t kWfIconSave = 1u << 14;
constexpr uint32_t kWfIconPaste = 1u << 15;
constexpr uint32_t kWfModified = 1u << 16;
constexpr uint32_t kWfSampleName = 1u << 19;
constexpr uint32_t kWfTextEntry = 1u << 20;
constexpr uint32_t kWfAllowDigits = 1u << 21;  // restricted entry: digits
constexpr uint32_t kWfAllowStop = 1u << 22;    // also the full stop
constexpr uint32_t kWfAllowLetters = 1u << 23;  // also letters, stored upper-case
constexpr uint32_t kWfAllowUnderscore = 1u << 24;  // also '_' and '~'

// Events sent to the handler.
enum WidgetEvent : int {
    kEvChanged = 0,     // a slider's position changed
    kEvReleased = 1,    // a press ended (slider released, reset or wheel change finished)
    kEvClick = 2,
    kEvRightClick = 3,
    kEvDoubleClick = 5,
    kEvHover = 6,
    kEvWheel = 7,       // wheel over a value field; see widget_wheel_notches()
    kEvDrag = 8,        // mouse moved while a drag source is pressed
    kEvTextChanged = 9,
    kEvTextEnded = 10,
    kEvListChosen = 11,  // see widget_list_choice()
    kEvSampleMenuClosed = 17,
};

// A small 1-bit picture for the icon buttons ('#' = ink, rows top to bottom).
struct WidgetIcon {
    int width, height;
    const char* rows[12];
};
extern const WidgetIcon kIconClear;
extern const WidgetIcon kIconHelp;

struct Widget {
    uint8_t kind;
    uint32_t id;     // control code bits 0-7, index bits 8-15, channel bits 16-23
    uint32_t flags;
    UiRect hit, draw;
    char label[kWidgetTextSize];
    char text[kWidgetTextSize];  // value text (the edit buffer while text entry runs)
    int32_t min, max, def, step, pos;
    uint32_t colour;  // bar colour of headers and title bars (0x00BBGGRR)
    const WidgetIcon* icon;
    int max_len;  // text entry length limit (31 unless set)
};

inline uint32_t widget_id(int code, int index, int channel) {
    return static_cast<uint32_t>(code & 0xFF) | (static_cast<uint32_t>(index & 0xFF) << 8) |
           (static_cast<uint32_t>(channel & 0xFF) << 16);
}
inline int widget_code(uint32_t id) { return static_cast<int>(id & 0xFF); }
inline int widget_index(uint32_t id) { return static_cast<int>((id >> 8) & 0xFF); }
inline int widget_channel(uint32_t id) { return static_cast<int>((id >> 16) & 0xFF); }

// What the widgets need from the window. set_ui_host fills the members left null with defaults
// that do nothing (next_event: none, the loop ends; dispatch: ui_route_and_present).
struct UiHost {
    void* user;
    void (*capture)(void* user, bool on);           // mouse capture
    void (*start_timer)(void* user, int id, int ms);  // timer 1 watches the hover
    void (*stop_timer)(void* user, int id);
    // Modal loops: the next input event (false when the program is quitting), posting the quit
    // again after a modal loop saw it, routing one event (and painting as it needs), painting now.
    bool (*next_event)(void* user, InputEvent* out);
    void (*repost_quit)(void* user);
    void (*dispatch)(void* user, const InputEvent& e);
    void (*present_now)(void* user);
    void (*modal_changed)(void* user, bool open);  // e.g. to lower the audio thread's priority
    void (*before_modal)(void* user);              // closes menus the widgets do not own
};
// Fills the host's null members and installs it; the struct must outlive its use. Null: no host
// (every member a default).
void set_ui_host(UiHost* host);
UiHost& ui_host();
// The default dispatch: the widgets route the event and the window is painted now, unless the
// event closed the topmost modal panel (its loop paints as it ends).
void ui_route_and_present(void* user, const InputEvent& e);
void ui_capture(bool on);  // takes or releases the mouse capture through the host

using WidgetHandler = void (*)(int index, int event);
void set_widget_handler(WidgetHandler handler);
// A hook that sees events before the handler and may take them (modal panels use it).
using WidgetEventHook = bool (*)(int index, int event);
void set_widget_event_hook(WidgetEventHook hook);

// ---- the table ----
void widgets_reset();  // empties the table and clears every interaction
int widget_count();
// Appends a row (drawing rectangle = hit rectangle, step 1, maximum text length 31); -1 when the
// table is full.
int add_widget(uint8_t kind, uint32_t id, uint32_t flags, const UiRect& hit, const char* label);
Widget* widget(int index);  // null for -1 or out of range
void truncate_widgets(int count);
int widget_base();
void set_widget_base(int base);

int widget_at(int x, int y);  // topmost hittable row at the point, -1 when none
void invalidate_widget(int index);
// Setters invalidate only on change.
void set_label(int index, const char* label);
void set_value_text(int index, const char* text);
void set_flag(int index, uint32_t bits, bool on);
void set_position(int index, int32_t pos);
void set_range(int index, int32_t min, int32_t max, int32_t def, int32_t step);

// ---- interaction state ----
int hovered_widget();
int pressed_widget();
// A push button drawn pushed in: pressed with the pointer over it, or active.
bool button_drawn_down(int index);
int widget_wheel_notches();  // of the last kEvWheel
int widget_list_choice();    // entry of the last kEvListChosen
// Forgets the hover (invalidating the old one), e.g. when the cursor left the window.
void clear_hover();
// Recomputes the hover at the last mouse position (after the table changed under the cursor).
void refresh_hover();
// Ends a press without sending anything and releases the capture.
void cancel_press();

// ---- input (logical coordinates); each returns whether the widgets took the event ----
bool widgets_mouse_move(int x, int y, uint16_t mods);
bool widgets_mouse_down(int x, int y, int button, uint16_t mods, bool double_click);
bool widgets_mouse_up(int x, int y, int button, uint16_t mods);
bool widgets_wheel(int x, int y, int delta);
void widgets_capture_lost();
bool widgets_key_down(uint32_t key, uint16_t mods);  // text-entry keys; all keys while editing
bool widgets_text_input(const char* text);
// Cursor for the point: sizing over a hovered or pressed slider, text beam over a text field,
// hand over anything else hittable, else the arrow.
CursorId widget_cursor(int x, int y);

// The generic routing of one event through the list popup, modal panel keys, text entry and the
// widgets; returns whether anything took it.
bool ui_route_event(const InputEvent& e);

// ---- text entry ----
// Starts editing a text field with the caret at the end (or nearest to x when x >= 0).
void start_text_entry(int index, int click_x = -1);
void end_text_entry();
// The window's 500 ms timer (the status line's) also blinks the caret of a text entry: shown for
// one period, hidden for the next; every edit or caret move shows it again.
constexpr int kCaretBlinkTimer = 2;
int text_entry_widget();  // -1 when none
struct TextEntryState {
    int caret, anchor, scroll;
};
TextEntryState text_entry_state();

// ---- list popup ----
using ListTextFn = const char* (*)(void* user, int entry, char* buf, int size);
using ListChooseFn = void (*)(void* user, int entry);  // null: kEvListChosen goes to the owner
constexpr int kListRowHeight = 13;
constexpr int kListMaxRows = 14;
void open_list(int owner, int count, int current, ListTextFn text, ListChooseFn choose, void* user);
void close_list();
bool list_open();
UiRect list_rect();  // the popup's rectangle (shadow not included)

// ---- painting ----
void paint_widget(int index);
// Paints the rows [from, to) that meet the dirty rectangle, in table order.
void paint_widgets(const UiRect& dirty, int from, int to);
void paint_list(const UiRect& dirty);
// The 3-pixel drop shadow right of and below a popup's rectangle.
void draw_drop_shadow(const UiRect& r);
// The scroll thumb of a list showing `visible` of `count` rows from row `first`, on a track of
// `track` pixels from y `track_top`: at least min_len and at most track long.
void scroll_thumb(int count, int visible, int first, int track_top, int track, int min_len, int* top, int* bottom);
// Starts a plain popup (list, menu) when it or its shadow meets the dirty rectangle: clips to the
// dirty rectangle and draws the shadow, the body and the frame; the caller paints the contents and
// pops the clip. False, with nothing pushed, when the popup lies outside.
bool begin_popup(const UiRect& r, const UiRect& dirty);
// Everything the toolkit draws inside a dirty rectangle: the main screen's rows, the modal panels
// over them, the list popup on top.
void paint_ui_layer(const UiRect& dirty);

// ---- state ----
// The widget table, the press, hover and text entry and the list popup, kept in the toolkit context.
struct ListPopup {
    bool open;
    int owner, count, current, visible, scroll, hover;
    ListTextFn text;
    ListChooseFn choose;
    void* user;
    UiRect rect;
};

struct WidgetState {
    Widget rows[kMaxWidgets];
    int count, base;
    int hover, pressed;
    int press_x, press_y, press_pos;
    bool press_ctrl, press_inside;
    int edit, caret, anchor, scroll;
    bool selecting;
    bool caret_hidden;  // the blink's off half
    char edit_orig[kWidgetTextSize];
    int wheel_notches, list_choice;
    int mouse_x, mouse_y;
    ListPopup list;
};

// What the widgets call out to; widgets_reset leaves it.
struct WidgetLinks {
    UiHost* host;  // null until set_ui_host
    UiHost no_host;  // every member a default
    WidgetHandler handler;
    WidgetEventHook event_hook;
};
