// Modal panels and message boxes: the modal stack, run_modal with its nested event loop, the
// one- and two-button boxes, word wrap, and painting panels over a dimmed screen. Static storage.
#pragma once
#include <cstdint>

#include "platform/input.h"
#include "ui/toolkit/surface.h"

constexpr int kWrapMaxLines = 12;
constexpr int kWrapLineSize = 96;  // 95 characters and the NUL
constexpr int kMessageMax = 1151;
constexpr int kModalMaxDepth = 4;

struct ModalPanel {
    // Set by the caller.
    const char* title;
    uint32_t accent;       // title bar colour (0x00BBGGRR)
    int width;             // 0: 232
    int extra_height;      // room for the panel's own widgets
    bool own_rect;         // use rect instead of centring
    UiRect rect;
    const char* message;   // word-wrapped to width - 20; may be null
    const char* captions[3];
    int caption_count;
    int default_result;    // Enter
    int cancel_result;     // Escape and closing the window
    // Callbacks; run_modal fills the null ones (on_button: close; the others: nothing).
    void (*add_widgets)(ModalPanel* p, int left, int top);  // top: below the message
    bool (*on_button)(ModalPanel* p, int button);            // true: close
    bool (*on_key)(ModalPanel* p, const InputEvent& e);      // true: taken
    void (*on_widget)(ModalPanel* p, int index, int event);  // events of the panel's own widgets
    void (*paint)(ModalPanel* p, const UiRect& dirty);       // drawn after the body, before widgets
    int focus_widget;      // a text field of the panel to edit at once (others: none); add_widgets may set it
    void* user;

    // Filled in by run_modal.
    UiRect frame;
    char lines[kWrapMaxLines][kWrapLineSize];
    int line_count;
    int first_row;         // the panel's first widget (its title bar)
    int saved_count, saved_base;
    int button_rows[3];
    int result;
    bool closed;
};

// The length of the next wrapped line of s (left characters, no newline among them): as many as
// fit in max_width and max_chars, backed up to the last blank when that would split a word.
int wrap_line_length(const char* s, int left, int max_width, int max_chars);
// Splits text into at most 12 lines no wider than max_width; returns the line count.
int wrap_text(const char* text, int max_width, char lines[kWrapMaxLines][kWrapLineSize]);

// Runs the panel until a button, Enter or Escape closes it; returns the button number (0 = first
// caption) or -1 when the program quits meanwhile.
int run_modal(ModalPanel* panel);
// A box with the message and the single button "ozav": kind 0 is titled "oops", others "hold on".
void message_box(int kind, const char* text);
// A "hold on" box with two buttons; true when the second (rightmost) one is chosen.
bool ask(const char* text, const char* first, const char* second);

// Closes the top panel with a result (as a button would, without asking on_button).
void close_modal(int result);
// The open panels, innermost last, kept in the toolkit context.
struct ModalStack {
    ModalPanel* panels[kModalMaxDepth];
    int depth;
};

int modal_depth();
ModalPanel* top_modal();
ModalPanel* modal_at(int depth);  // 0 = lowest
uint32_t message_accent(int kind);

// Keys for the open panel: its own callback, then Enter and Escape. True when taken (every key
// is, while a panel is open and no text is being edited).
bool modal_key_down(const InputEvent& e);
// Paints every open panel over the dimmed screen inside the dirty rectangle.
void paint_modals(const UiRect& dirty);
