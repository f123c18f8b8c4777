/*
 * Finds the help text for a point on the screen and shows it in a floating panel laid out from a
 * small markup: prose, then rows of keycaps, mouse icons and descriptions. Events enter through
 * help_input, which tracks the pointer and moves the state between off, help mode and showing.
 * help_text_at picks the text, show_help copies and places it, and paint_help draws it with the
 * same layout_help that measured it. The state lives in the ui context and is reached through g;
 * help_init clears it, and help_panel_hooks chains help in front of the hooks set earlier.
 */
#include "ui/help.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "model/sequence.h"
#include "ui/about.h"
#include "ui/frame_tick.h"
#include "ui/keys.h"
#include "ui/main_screen.h"
#include "ui/main_window.h"
#include "ui/menus.h"
#include "ui/step_grid.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"

// help_text_at appends this after a newline, so its first tabbed line starts the table below the
// slider's own sentence.
const char kSliderHelp[] = "{L}\tdrag it\n[CTRL] + {L}\tdrag finely\n{W}\tnudge it\n{R} / {M}\tset to default";

// A tab parts the keys from the description, a line holding just - draws a rule, and a line
// holding just || starts the next column. Here || gives two columns of 13 rows and 2 rules each,
// so both come out equally high.
const char kGridHelp[] =
    "{L}\tcycle empty / note / accent\n[Q]\tnote cut / clear step\n[W]\tnote\n[E]\taccent\n[TAB]\thalf-note cut\n-\n"
    "{R} / [A]\tcycle echo / reverb / none\n{M} / [Z]\tset length / loop type\n{W}\tstep volume\n-\n"
    "[S] / [D]\tfewer / more retriggers\n[S+D] + {W}\tset retriggers\n[X] / [C]\tpitch down / up\n"
    "[X+C] + {W}\tset pitch\n[V]\treverse (also on empty steps)\n||\n{L}\tdrag to move the step\n"
    "[SHIFT] + {L}\tdrag to copy the step\n[R]\treset the step\nhold [R]\treset the whole channel\n"
    "[LEFT] / [RIGHT]\tshift the channel's pattern\n-\n[F]\tpreview the step\n[SHIFT+F]\tplay from here\n"
    "[T]\ttie mode (for experts)\n-\n[CTRL+Z]\tundo\n[CTRL+Y]\tredo\n[CTRL+C]\tcopy the sequence\n"
    "[CTRL+V]\tpaste a sequence\n[CTRL+D]\tchange application zoom";

const char kTieHelp[] = "{L}\tclick two steps to tie them\n{R}\tremove the hovered tie\n[T] / [ESC]\tleave tie mode";

const char kModifierHelp[] =
    "{L}\tdraw the modifier\n{R}\terase the modifier\n{W}\traise or lower a node\n{M} / [Z]\tset length / loop type\n"
    "[Q]\ttoggle node interpolation";

namespace {

// Texts by control code; null: none (rows 2 and 5 are chosen in control_help_text).
//                                   code  text
const char* const kControlHelp[] = {
    /*  0 */ nullptr,
    /*  1 */ "{L} / [SPACE]\tstart / stop",
    /*  2 */ nullptr,
    /*  3 */ "main output, after the limiter.",
    /*  4 */ "echo timing, in note division or\nmilliseconds depending on the bpm toggle.",
    /*  5 */ nullptr,
    /*  6 */ nullptr,
    /*  7 */
    "the channel's sample / synth.\n{L}\tpick a sample\n{R}\trename it\n{L}\tdrag onto another sample to copy\n"
    "[SHIFT] + {L}\tdrag to copy it with settings intact\n-\n{L}\tin menu: open folder/sample\n"
    "{R}\tin menu: favorite/unfave a sample\n",
    /*  8 */ "channel timing division.\n{L}\tpick from a list\n{W}\tstep through them\n[1] / {R}\tnext / previous",
    /*  9 */
    "randomize the channel's steps.\n{L}\tnotes, accents, note offs, cuts and volume\n"
    "{R}\t+ pitches, reverses and echo sends\n[SHIFT] + {L}\t+ length, loop mode and retriggers",
    /* 10 */ "{L}\tfill the channel: notes / accents / nothing",
    /* 11 */ "tempo (beats per minute): 5 - 999.",
    /* 12 */ "rhythm swing, from 25 - 75.\nonly affects channels at 16th timing.",
    /* 13 */ "pitch slide time in milliseconds.",
    /* 14 */
    "sample kit\n{L}\topen the list\n{R}\trename the kit\n-\n{L}\tin list: load a kit, or open a folder\n"
    "{R}\tload with its matching sequence\n{R}\ton folder: rename it",
    /* 15 */
    "sequence\n{L}\topen the list\n{R}\trename the sequence\n-\n{L}\tin list: load a sequence, or open a folder\n"
    "{R}\tload with its matching kit\n{R}\ton folder: rename it\n"
    "[CTRL]+{L}\tin list, playing: queue it for the pattern's end\n[ESC]\tdrop the queued sequence or song",
    /* 16 */ "select a theme.",
    /* 17 */ "save the sample kit.",
    /* 18 */ "save sequence settings.",
    /* 19 */ "copy the sequence to the clipboard.",
    /* 20 */ "paste a sequence from the clipboard.",
    /* 21 */ "render the pattern out to WAV format audio.",
    /* 22 */ "clear everything.",
    /* 23 */ nullptr,
    /* 24 */ "destination for the modifier wave.\n{L}\tthen click a slider to assign it\n{R}\treset to none",
    /* 25 */ "the intensity of the modulation\non its destination.",
    /* 26 */ "the number of quarter notes\na modulation cycle takes.",
    /* 27 */ "changes the buffer style.\nt: tape\nm1: mark 1 (smeared)\nm2: mark 2 (two-grain)\n{L}\tnext style",
    /* 28 */
    "live recording: while playing, pads and [F] write\nnotes into the nearest steps, one undo per pass.\n"
    "{L} / [F4]\trecord on / off",
};
// A row's position is its control code. The assert catches a missing or extra row, but not two
// rows in the wrong order.
static_assert(std::size(kControlHelp) == kControlCodeCount);

// Toggles (control 5) by index.
//                                  index  text
const char* const kToggleHelp[] = {
    /* 0 */ "choke group. lowest channel wins.\n{L} / [2]\ttoggle the choke group",
    /* 1 */ "{L} / [3]\tmute this channel",
    /* 2 */ "{L} / [4]\tsolo this channel",
    /* 3 */ "toggle 12bit precision on the output\nfor some extra sampler grit.",
    /* 4 */ "breaks the signal into three frequency ranges for limiting. generally louder and clearer than otherwise.",
    /* 5 */ "toggle the echo bpm synchronization.",
    /* 6 */ "switch the modulation to a sweeping resonant bandpass.",
    /* 7 */ "switch the distortion to a slew limiter.",
    /* 8 */ "switch the reverb to a latching timestretch mode.",
};
static_assert(std::size(kToggleHelp) == kToggleCount);
// Takes the place of toggle 0's text when the channel holds the synth.
const char kSynthChokeHelp[] = "{L} / [2]\tsquare wave (off is saw)";

// Slider rows that read differently in a mode: row, mode, text.
enum RowMode { kModeSynth = 0, kModeSlew, kModeGrains, kModeTape, kModeAura };
// One replacement text: it applies to slider row `row` while `mode` is on. control_help_text takes
// the first match in table order, so modes listed for the same row should exclude each other, as
// grains and tape do.
struct RowText {
    int row;
    int mode;
    const char* text;
};
//                               row  mode         text
static const RowText kRowTexts[] = {
    {1,  kModeSynth,  "filter cutoff."},
    {2,  kModeSynth,  "synth root note."},
    {3,  kModeSynth,  "intensity of the filter on each note."},
    {6,  kModeSynth,  "how long the filter sweep is."},
    {7,  kModeSynth,  "filter resonance."},
    {11, kModeSlew,   "the speed of the slew. a slower slew introduces more gurgling and artifacting."},
    {12, kModeSlew,   "drive the signal even harder into the slew distortion."},
    {26, kModeGrains, "the size of the audio grains used for stretching."},
    {26, kModeTape,   "speed of the tape playback."},
    {27, kModeGrains, "how much to stretch the sound."},
    {27, kModeTape,   "how likely each 16th note is to change the tape speed."},
    {28, kModeAura,   "balance of the original sound and aura."},
};
static_assert(sizeof kRowTexts / sizeof kRowTexts[0] == 12);



using WidgetHelpRow = HelpPanelState::WidgetRow;
using HelpRuntime = HelpPanelState::Runtime;
// Bound once at start-up to storage in the ui context, so a reset has to assign through it, as
// help_init does.
HelpRuntime& g = ui_context().help.runtime;

// Tells whether a text variant applies now. Synth mode depends on the channel, and a channel out
// of range (callers pass -1) turns it off; the others read the live sequence and are off when
// there is none. Grains and tape split aura by style, so at most one of them is on.
bool mode_on(int mode, int channel) {
    const Sequence* s = ui_context().live;
    switch (mode) {
        case kModeSynth: return channel >= 0 && channel < kChannels && channel_is_synth(ui_context().store, channel);
        case kModeSlew: return s && s->slew;
        case kModeGrains: return s && s->aura && s->aura_style != 0;
        case kModeTape: return s && s->aura && s->aura_style == 0;
        case kModeAura: return s && s->aura;
        default: return false;
    }
}

// Searches the main screen's widgets again on each call instead of keeping an index, which could
// go stale when the rows are rebuilt. Returns -1 when there is no such button.
int help_button() {
    int end = main_widget_end();
    for (int i = 0; i < end; ++i) {
        const Widget* w = widget(i);
        if (w && w->kind == kWidgetButton && widget_code(w->id) == kCtlHelp) return i;
    }
    return -1;
}

// The help button can be pressed under the open panels: none covers it, and the about screen
// is not one of them.
bool help_button_usable(int button) {
    const Widget* w = widget(button);
    if (!w || (w->flags & kWfHidden)) return false;
    for (int d = 0; d < modal_depth(); ++d) {
        const ModalPanel* p = modal_at(d);
        if (about_screen_panel() == p) return false;
        UiRect f = p->frame;
        // The frame is grown by 3 pixels to the right and below, so a button that only meets that
        // margin counts as covered too.
        f.right += 3;
        f.bottom += 3;
        if (rect_meets(f, w->hit)) return false;
    }
    return true;
}

// The pointer's shape, through the window once it exists.
void set_pointer(CursorId id) {
    MainWindow* mw = ui_context().window;
    if (mw && mw->created) mw->win.set_cursor(mw->win.impl, cursor_for(id));
}

// Marks the panel with its shadow for repainting. It reads g.rect, so call it before the rectangle
// changes to erase the old panel and again afterwards to show the new one.
void invalidate_panel() {
    if (rect_empty(g.rect)) return;
    invalidate(g.rect.left, g.rect.top, g.rect.right + kHelpShadow, g.rect.bottom + kHelpShadow);
}

void close_menus_and_hovers() {
    close_list();
    close_menus();
    clear_hover();
    grid_clear_hover();
}

// F1: the help for whatever the pointer is over.
void open_at_pointer() {
    // Nothing opens while the pointer is outside the window or a mouse button is held, so F1 can't
    // interrupt a drag.
    if (!g.inside || g.buttons) return;
    close_list();
    close_menus();
    const char* t = help_text_at(g.px, g.py);
    if (!t) return;
    clear_hover();
    grid_clear_hover();
    show_help(t, g.px, g.py);
    // show_help doesn't take the capture itself. When it is reached from help mode, set_help_mode
    // has already taken it; on this path it must be taken here.
    ui_capture(true);
}

// Keeps the position and the held buttons for F1, a key event handled from this stored state. A
// release updates the position but leaves `inside` alone.
void track_pointer(const InputEvent& e) {
    switch (e.type) {
        case InputType::MouseMove:
        case InputType::MouseWheel:
            g.px = e.x;
            g.py = e.y;
            g.inside = true;
            break;
        case InputType::MouseDown:
            g.px = e.x;
            g.py = e.y;
            g.inside = true;
            // Shifting a 32-bit value by 32 or more is undefined, hence the bound. Button 1, for
            // instance, sets the bit of value 2.
            if (e.button < 32) g.buttons |= 1u << e.button;
            break;
        case InputType::MouseUp:
            g.px = e.x;
            g.py = e.y;
            if (e.button < 32) g.buttons &= ~(1u << e.button);
            break;
        case InputType::MouseLeft: g.inside = false; break;
        // A release may never arrive once the focus is gone, and a bit left set would keep F1
        // blocked.
        case InputType::FocusLost: g.buttons = 0; break;
        default: break;
    }
}

// ---- layout ----

int half_blend(uint32_t a, uint32_t b) { return static_cast<int>(blend(a, b, 128)); }

struct Palette {
    uint32_t background, text, line, plain, frame, face, label;
};

Palette help_palette() {
    Palette p;
    p.background = palette_colour(18);
    p.text = palette_colour(20);
    p.line = blend(p.background, p.text, 32);
    p.plain = static_cast<uint32_t>(half_blend(p.background, p.text));
    p.frame = palette_colour(29);
    p.face = palette_colour(15);
    p.label = contrast(p.background, p.face);
    return p;
}

// Compares a span of n characters, which need not end in NUL, with a whole string. The length test
// comes first so that a prefix doesn't match: "T" is not "TAB".
bool equal_n(const char* a, int n, const char* b) { return static_cast<int>(std::strlen(b)) == n && std::strncmp(a, b, n) == 0; }

// The label a keycap shows: right-hand labels for the left-hand group under the right layout.
int keycap_label(const char* name, int n, bool ctrl_group, char* out) {
    // Keys combined with CTRL keep their own letters under the right layout.
    bool right = right_layout() && !ctrl_group;
    if (right) {
        char key = 0;
        if (n == 1) key = name[0];
        else if (equal_n(name, n, "TAB")) key = '\t';
        // The two label strings run in parallel: the position found in the left one is read from
        // the right one. The test on key matters because strchr finds the terminating NUL when
        // asked for character 0.
        const char* at = key ? std::strchr(kLeftKeyLabels, key) : nullptr;
        int index = at ? static_cast<int>(at - kLeftKeyLabels) : -1;
        if (index >= 0 && index < static_cast<int>(std::strlen(kRightKeyLabels))) {
            out[0] = kRightKeyLabels[index];
            out[1] = 0;
            return 1;
        }
    }
    // out must hold kWidgetTextSize bytes; a longer name is cut to leave room for the NUL.
    if (n > kWidgetTextSize - 1) n = kWidgetTextSize - 1;
    std::memcpy(out, name, static_cast<size_t>(n));
    out[n] = 0;
    return n;
}

constexpr int kKeycapHeight = 11;
constexpr int kKeyGap = 1;       // after a keycap or an icon
constexpr int kKeysTrailing = 6;  // room after the widest keys cell

void draw_arrow(int x, int y, bool left, uint32_t colour) {
    // A small arrow head in an 11 x 11 cap: 4 columns growing from the tip.
    for (int i = 0; i < 4; ++i) {
        // The columns are 1, 3, 5 and 7 pixels high around the middle row y + 5. The left arrow's
        // tip is at x + 3 and it widens rightwards; the right arrow's tip is at x + 7 and it
        // widens leftwards.
        int cx = left ? x + 3 + i : x + 7 - i;
        fill_rect_rgb(cx, y + 5 - i, cx + 1, y + 6 + i, colour);
    }
}

// Returns the cap's width whether or not it draws, so the measuring and drawing passes advance
// alike.
int draw_keycap(int x, int y, const char* name, int n, bool ctrl_group, bool draw, const Palette& p) {
    bool arrow_left = equal_n(name, n, "LEFT"), arrow_right = equal_n(name, n, "RIGHT");
    char label[kWidgetTextSize];
    int len = keycap_label(name, n, ctrl_group, label);
    // Arrows and single characters get a square 11-pixel cap; a longer label gets its text width
    // plus 5, so a 15-pixel label makes a 20-pixel cap. The width follows the remapped label, not
    // the name in the markup.
    int w = arrow_left || arrow_right || len == 1 ? 11 : text_width(label) + 5;
    // Labels are recorded in the measuring pass as well as the drawing pass. Once sink_max is
    // reached, further labels are dropped but still measured.
    if (g.sink && g.sink_count < g.sink_max) {
        std::snprintf(g.sink[g.sink_count], kKeycapLabelSize, "%s", label);
        g.sink_count++;
    }
    if (draw) {
        int top = y + 1;
        fill_rect_rgb(x, top, x + w, top + kKeycapHeight, p.frame);
        fill_rect_rgb(x + 1, top + 1, x + w - 1, top + kKeycapHeight - 1, p.face);
        if (arrow_left || arrow_right) draw_arrow(x, top, arrow_left, p.label);
        else draw_text(x + (w - text_width(label) + 1) / 2, top - 1, label, p.label, kAlignLeft);
    }
    return w;
}

// A mouse with the named button filled; the wheel has arrows beside it.
int draw_mouse(int x, int y, char which, bool draw, const Palette& p) {
    // The mouse body is 9 pixels wide; the wheel icon takes 16 to fit the arrows, whose widest row
    // ends at x + 16.
    int w = which == 'W' ? 16 : 9;
    if (!draw) return w;
    int top = y + 1;
    uint32_t ink = p.plain;
    fill_rect_rgb(x + 1, top, x + 8, top + 1, ink);
    fill_rect_rgb(x + 1, top + 10, x + 8, top + 11, ink);
    fill_rect_rgb(x, top + 1, x + 1, top + 10, ink);
    fill_rect_rgb(x + 8, top + 1, x + 9, top + 10, ink);
    fill_rect_rgb(x + 1, top + 4, x + 8, top + 5, ink);
    fill_rect_rgb(x + 4, top + 1, x + 5, top + 4, ink);
    // The left button fills columns 1 to 3, the right 5 to 7, and the middle button and the wheel
    // share column 4. Another letter leaves a plain mouse.
    switch (which) {
        case 'L': fill_rect_rgb(x + 1, top + 1, x + 4, top + 4, p.face); break;
        case 'R': fill_rect_rgb(x + 5, top + 1, x + 8, top + 4, p.face); break;
        case 'M':
        case 'W': fill_rect_rgb(x + 4, top + 1, x + 5, top + 4, p.face); break;
        default: break;
    }
    if (which == 'W') {
        for (int i = 0; i < 3; ++i) {
            // Rows of 1, 3 and 5 pixels centred on x + 13: the up arrow widens downwards from top
            // + 1, the down arrow widens upwards from top + 9.
            fill_rect_rgb(x + 13 - i, top + 1 + i, x + 14 + i, top + 2 + i, ink);  // up
            fill_rect_rgb(x + 13 - i, top + 9 - i, x + 14 + i, top + 10 - i, ink);  // down
        }
    }
    return w;
}

// Measures (and draws) one keys cell: keycaps in brackets, mouse icons in braces, other text as is.
int keys_cell(const char* s, int n, int x, int y, bool draw, const Palette& p) {
    // w is both the running width and the drawing offset. "[X+C] + {W}" adds cap X, a plain +, cap
    // C, the text " + " and the wheel icon, with kKeyGap after each cap, inner plus and icon but
    // not after the text run.
    int w = 0;
    int i = 0;
    while (i < n) {
        if (s[i] == '[') {
            int close = i + 1;
            while (close < n && s[close] != ']') ++close;
            // A bracket that is never closed is not a keycap and falls through to the plain text
            // below.
            if (close < n) {
                bool ctrl = false;
                // CTRL is looked for in the whole bracket before any cap is drawn, since it
                // decides the labels of all keys in it: in [CTRL+Z] the Z keeps its letter, while
                // in [SHIFT+F] the F may be remapped.
                for (int k = i + 1; k + 4 <= close; ++k)
                    if (std::strncmp(s + k, "CTRL", 4) == 0) ctrl = true;
                int k = i + 1;
                // Each + splits the bracket into another cap, so a + can't itself be a key's
                // label.
                while (k < close) {
                    int e = k;
                    while (e < close && s[e] != '+') ++e;
                    w += draw_keycap(x + w, y, s + k, e - k, ctrl, draw, p) + kKeyGap;
                    if (e < close) {
                        if (draw) draw_text(x + w, y, "+", p.plain, kAlignLeft);
                        w += text_width("+") + kKeyGap;
                    }
                    k = e + 1;
                }
                i = close + 1;
                continue;
            }
        }
        // An icon is exactly one character between braces; anything else in braces is shown as
        // text.
        if (s[i] == '{' && i + 2 < n && s[i + 2] == '}') {
            w += draw_mouse(x + w, y, s[i + 1], draw, p) + kKeyGap;
            i += 3;
            continue;
        }
        // Starting one past i takes an unmatched bracket or brace as text and makes sure the loop
        // moves on.
        int e = i + 1;
        while (e < n && s[e] != '[' && s[e] != '{') ++e;
        char run[kHelpLineSize];
        int len = e - i < kHelpLineSize ? e - i : kHelpLineSize - 1;
        std::memcpy(run, s + i, static_cast<size_t>(len));
        run[len] = 0;
        if (draw) draw_text(x + w, y, run, p.plain, kAlignLeft);
        w += text_width(run);
        i = e;
    }
    return w;
}

// A span of the text being laid out, without its newline. It owns nothing and is not
// NUL-terminated, so it is valid only while that text is.
struct Line {
    const char* s;
    int n;
};

bool is_line(const Line& l, const char* what) { return equal_n(l.s, l.n, what); }
// The search is bounded by n because strchr would run on into the following lines.
const char* find_tab(const Line& l) {
    for (int i = 0; i < l.n; ++i)
        if (l.s[i] == '\t') return l.s + i;
    return nullptr;
}
bool starts_table(const Line& l) { return find_tab(l) || is_line(l, "-") || is_line(l, "||"); }

// Wraps one prose line at the width; returns the lines added.
int wrap_prose(const Line& l, char out[][kHelpLineSize], int room) {
    int count = 0;
    int pos = 0;
    // An empty line adds nothing, so blank lines in prose take no space. Text that doesn't fit in
    // `room` lines is dropped.
    while (pos < l.n && count < room) {
        const char* s = l.s + pos;
        int n = wrap_line_length(s, l.n - pos, kHelpWrapWidth, kHelpLineSize - 1);
        std::memcpy(out[count], s, static_cast<size_t>(n));
        out[count][n] = 0;
        ++count;
        pos += n;
        // One space at the break is swallowed so the next line doesn't begin with it.
        if (pos < l.n && l.s[pos] == ' ') ++pos;
    }
    return count;
}

struct Column {
    int first, last;  // lines [first, last)
    int keys, desc;   // widest cells
    int height;
};

}  // namespace

// Clears the panel, the pointer state and the remembered widget texts, but not the chained hooks.
// `inside` starts false, so F1 does nothing until a mouse event arrives.
void help_init() {
    g = {};
    g.px = g.py = -1;
}

const char* control_help_text(int code, int index, int channel) {
    if (code == kCtlRowSlider) {
        if (index < 0 || index >= kParamRows) return nullptr;
        // Rows from kChannelParamRows on belong to no channel, so -1 is passed and a synth text
        // can't match them. Row 27 with aura on and style 0 fails the grains test and gets the
        // tape text; with style 2 it gets the grains text. With aura off the text comes from
        // kParams.
        for (const RowText& r : kRowTexts)
            if (r.row == index && mode_on(r.mode, index < kChannelParamRows ? channel : -1)) return r.text;
        return kParams[index].help;
    }
    if (code == kCtlToggle) {
        // 8 is the last row of kToggleHelp, so adding a toggle means raising this bound along with
        // the table.
        if (index < 0 || index > 8) return nullptr;
        if (index == kToggleChoke && mode_on(kModeSynth, channel)) return kSynthChokeHelp;
        return kToggleHelp[index];
    }
    if (code < 0 || code >= static_cast<int>(sizeof kControlHelp / sizeof kControlHelp[0])) return nullptr;
    return kControlHelp[code];
}

// Keeps the pointer, not a copy, so the text must outlive the row. Call it once the widget's
// rectangle and label are final: changing either later makes widget_help reject the entry.
void set_widget_help(int index, const char* text) {
    if (index < 0 || index >= kMaxWidgets) return;
    WidgetHelpRow& r = g.rows[index];
    // Cleared before the checks, so a null text or a missing widget leaves no old entry behind.
    r = {};
    const Widget* w = widget(index);
    if (!w || !text) return;
    r.text = text;
    r.kind = w->kind;
    r.hit = w->hit;
    std::memcpy(r.label, w->label, kWidgetTextSize);
}

const char* widget_help(int index) {
    if (index < 0 || index >= kMaxWidgets) return nullptr;
    const WidgetHelpRow& r = g.rows[index];
    const Widget* w = widget(index);
    // The entry counts only while the kind, rectangle and label still match what was stored, which
    // tells a reused row from the one the text was meant for.
    if (!r.text || !w || w->kind != r.kind || std::memcmp(&w->hit, &r.hit, sizeof r.hit) != 0 ||
        std::strncmp(w->label, r.label, kWidgetTextSize) != 0)
        return nullptr;
    return r.text;
}

const char* help_text_at(int x, int y) {
    const int main_end = main_widget_end();
    // Goes from the last widget down, so where widgets overlap the later one wins.
    for (int i = widget_count() - 1; i >= widget_base(); --i) {
        const Widget* w = widget(i);
        if (!w || (w->flags & kWfHidden) || !rect_contains(w->hit, x, y)) continue;
        const char* t = widget_help(i);
        // Only main-screen widgets have their ids read as control codes; a row above them has help
        // only if set_widget_help gave it one.
        if (!t && i < main_end) t = control_help_text(widget_code(w->id), widget_index(w->id), widget_channel(w->id));
        // A widget without text ends the search, so nothing beneath it answers instead. The fixed
        // areas below are still tried, and a mute widget inside the grid yields the grid's help.
        if (!t) break;
        // Both branches write to the shared buffer, where text beyond kHelpTextSize - 1 characters
        // is cut. The next lookup overwrites it, which is why show_help takes a copy.
        if (w->kind == kWidgetSlider) std::snprintf(g.composed, sizeof g.composed, "%s\n%s", t, kSliderHelp);
        else std::snprintf(g.composed, sizeof g.composed, "%s", t);
        return g.composed;
    }
    if (modal_depth() > 0) return nullptr;
    // Both ends are included, so the grid's area is 352 by 404 pixels. Rows 436 to 439, between it
    // and the modifier area, give no text.
    if (x >= 293 && x <= 644 && y >= 32 && y <= 435) {
        bool ties = grid_tie_mode();
        return ties ? kTieHelp : kGridHelp;
    }
    if (x >= 293 && x <= 644 && y >= 440 && y <= 485) return kModifierHelp;
    return nullptr;
}

HelpSize layout_help(const char* text, bool draw, int left, int top) {
    if (!text) text = "";
    // Lines of the text.
    constexpr int kMaxLines = 96;
    Line lines[kMaxLines];
    int count = 0;
    // Splits at newlines. A final newline yields one more empty line, which takes no space later;
    // lines past kMaxLines are ignored.
    for (const char* s = text; count < kMaxLines;) {
        const char* nl = std::strchr(s, '\n');
        int n = nl ? static_cast<int>(nl - s) : static_cast<int>(std::strlen(s));
        lines[count++] = {s, n};
        if (!nl) break;
        s = nl + 1;
    }
    // Prose up to the first row of the table.
    char prose[kHelpMaxProseLines][kHelpLineSize];
    int prose_count = 0;
    int at = 0;
    // The first line with a tab, - or || ends the prose for good. After it, a line without a tab
    // becomes a description with no keys.
    for (; at < count && !starts_table(lines[at]); ++at)
        prose_count += wrap_prose(lines[at], prose + prose_count, kHelpMaxProseLines - prose_count);
    // The table's columns.
    Column cols[kHelpMaxColumns];
    int col_count = 0;
    bool table = false;
    const Palette pal = help_palette();
    // Sizes the columns. The drawing loop below must skip and advance by the same rules, or the
    // rows would no longer fit the height computed here.
    for (int i = at; i < count; ++i) {
        const Line& l = lines[i];
        if (l.n == 0) continue;
        if (is_line(l, "||")) {
            // Closes the open column and starts the next at the following line. A || before any
            // row is ignored, and with kHelpMaxColumns columns open the remaining rows go on in
            // the last one.
            if (col_count > 0 && col_count < kHelpMaxColumns) cols[col_count - 1].last = i;
            if (col_count < kHelpMaxColumns && col_count > 0) cols[col_count++] = {i + 1, count, 0, 0, 0};
            continue;
        }
        if (col_count == 0) cols[col_count++] = {i, count, 0, 0, 0};
        Column& c = cols[col_count - 1];
        table = true;
        if (is_line(l, "-")) {
            c.height += 5;
            continue;
        }
        const char* tab = find_tab(l);
        int kn = tab ? static_cast<int>(tab - l.s) : 0;
        int kw = kn ? keys_cell(l.s, kn, 0, 0, false, pal) + kKeysTrailing : 0;
        const char* d = tab ? tab + 1 : l.s;
        int dw = text_width_n(d, static_cast<int>(l.s + l.n - d));
        if (kw > c.keys) c.keys = kw;
        if (dw > c.desc) c.desc = dw;
        c.height += 13;
    }
    int prose_width = 0;
    for (int i = 0; i < prose_count; ++i) {
        int w = text_width(prose[i]);
        if (w > prose_width) prose_width = w;
    }
    int table_width = 0, table_height = 0;
    for (int c = 0; c < col_count; ++c) {
        // 31 covers the 10 pixels between the keys and description offsets and 21 up to the next
        // column. The last column has no neighbour, so those 21 come off again below.
        table_width += cols[c].keys + cols[c].desc + 31;
        if (cols[c].height > table_height) table_height = cols[c].height;
    }
    if (table) table_width -= 21;
    HelpSize size;
    size.width = (prose_width > table_width ? prose_width : table_width) + 17;
    // 12 per prose line, 13 per row, 5 per rule, 7 for the divider when prose and table are both
    // there, and 2 extra without a table. One line of prose gives 12 + 9 + 2 = 23; kGridHelp gives
    // 9 + 13 * 13 + 2 * 5 = 188.
    size.height = 12 * prose_count + 9 + (prose_count && table ? 7 : 0) + (table ? 0 : 2) + table_height;
    if (!draw) return size;

    const int right = left + size.width, bottom = top + size.height;
    // The shadow is an L: a strip below and a strip to the right, each starting kHelpShadow pixels
    // in, with the corner belonging to the lower strip.
    fill_rect_rgb(left + kHelpShadow, bottom, right + kHelpShadow, bottom + kHelpShadow, kBlack);
    fill_rect_rgb(right, top + kHelpShadow, right + kHelpShadow, bottom, kBlack);
    fill_rect_rgb(left, top, right, bottom, pal.frame);
    fill_rect_rgb(left + 1, top + 1, right - 1, bottom - 1, pal.background);
    for (int i = 0; i < prose_count; ++i) draw_text(left + 8, top + 5 + 12 * i, prose[i], pal.text, kAlignLeft);
    int ty = top + 5 + 12 * prose_count;
    if (prose_count && table) {
        fill_rect_rgb(left + 8, ty + 2, right - 8, ty + 3, pal.line);
        // Matches the 7 pixels counted for the divider in size.height.
        ty += 7;
    }
    int cl = left;
    for (int c = 0; c < col_count; ++c) {
        const Column& col = cols[c];
        int y = ty;
        const int desc_x = cl + col.keys + 10;
        for (int i = col.first; i < col.last && i < count; ++i) {
            const Line& l = lines[i];
            if (l.n == 0 || is_line(l, "||")) continue;
            if (is_line(l, "-")) {
                fill_rect_rgb(cl + 8, y + 2, desc_x + col.desc, y + 3, pal.line);
                y += 5;
                continue;
            }
            const char* tab = find_tab(l);
            int kn = tab ? static_cast<int>(tab - l.s) : 0;
            if (kn) keys_cell(l.s, kn, cl + 8, y, true, pal);
            const char* d = tab ? tab + 1 : l.s;
            char desc[kHelpLineSize];
            int dn = static_cast<int>(l.s + l.n - d);
            if (dn > kHelpLineSize - 1) dn = kHelpLineSize - 1;
            std::memcpy(desc, d, static_cast<size_t>(dn));
            desc[dn] = 0;
            draw_text(desc_x, y, desc, pal.text, kAlignLeft);
            y += 13;
        }
        int next = cl + col.keys + col.desc + 31;
        // The line stands 10 pixels past the widest description and runs the full table height,
        // even beside a shorter column.
        if (c + 1 < col_count) fill_rect_rgb(next - 11, ty, next - 10, ty + table_height, pal.line);
        cl = next;
    }
    return size;
}

// ---- the panel and help mode ----

UiRect help_placement(int width, int height, int x, int y) {
    // Past the right edge the panel slides left; past the bottom it flips above the point. With y
    // = 300 and a height of 100, top is 318, or 192 when that doesn't fit. The clamps to 0 come
    // last, so an oversized panel keeps its top-left corner visible.
    int left = x + 12;
    if (left + width > kSurfaceWidth) left = kSurfaceWidth - width;
    int top = y + 18;
    if (top + height > kSurfaceHeight) top = y - height - 8;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    return {left, top, left + width, top + height};
}

// The old rectangle is invalidated before the new one replaces it. The capture and the help
// button's lit flag are left alone, so a panel opened from help mode keeps both until close_help.
void show_help(const char* text, int x, int y) {
    if (!text) return;
    invalidate_panel();
    std::snprintf(g.shown, sizeof g.shown, "%s", text);
    HelpSize s = layout_help(g.shown, false);
    g.rect = help_placement(s.width, s.height, x, y);
    invalidate_panel();
    g.state = kHelpShowing;
    set_pointer(kCursorArrow);
}

// Drops any shown panel and enters or leaves help mode: the help button, the pointer capture and
// the cursor follow.
static void set_help_mode(bool on) {
    // Has to come before g.rect is cleared, as an empty rectangle invalidates nothing.
    invalidate_panel();
    g.rect = {};
    g.shown[0] = 0;
    // Set before the capture is released, so a CaptureLost arriving because of that release finds
    // help already off.
    g.state = on ? kHelpMode : kHelpOff;
    int b = help_button();
    if (b >= 0) set_flag(b, kWfOn, on);
    ui_capture(on);
    set_pointer(on ? kCursorHelp : kCursorArrow);
}

void close_help() {
    // Without the test, closing idle help would still release the capture and reset the cursor.
    if (g.state != kHelpOff) set_help_mode(false);
}

void enter_help_mode() {
    close_menus_and_hovers();
    set_help_mode(true);
}

int help_state() { return g.state; }
UiRect help_rect() { return g.state == kHelpShowing ? g.rect : UiRect{0, 0, 0, 0}; }
const char* help_shown_text() { return g.state == kHelpShowing ? g.shown : ""; }

bool help_input(const InputEvent& e) {
    // Runs for each event, even with help off, so that F1 knows where the pointer is and which
    // buttons are down.
    track_pointer(e);
    if (g.state == kHelpOff) {
        if (e.type == InputType::KeyDown && e.key == kKeyF1) {
            // F1 is taken even when it is a repeat or finds no text, so it doesn't reach the later
            // handlers.
            if (!e.repeat) open_at_pointer();
            return true;
        }
        // Only for a press while a modal panel is open; with none open the click is passed on to
        // the normal handling.
        if (e.type == InputType::MouseDown && e.button == kButtonLeft && modal_depth() > 0) {
            int b = help_button();
            const Widget* w = widget(b);
            if (w && rect_contains(w->hit, e.x, e.y) && help_button_usable(b)) {
                enter_help_mode();
                return true;
            }
        }
        return false;
    }
    switch (e.type) {
        case InputType::MouseMove:
            // The grid sees the move so its hover keeps following the pointer, but the event still
            // counts as taken.
            grid_input(e);
            return true;
        case InputType::MouseDown:
            // In help mode a left click shows the text under it, or leaves help if there is none.
            // With a panel up, a left or right click just closes it. Other buttons are swallowed
            // without effect.
            if (e.button == kButtonLeft && g.state == kHelpMode) {
                const char* t = help_text_at(e.x, e.y);
                if (t) show_help(t, e.x, e.y);
                else close_help();
            } else if (e.button == kButtonLeft || e.button == kButtonRight) {
                close_help();
            }
            return true;
        case InputType::KeyDown:
            if (e.key == kKeyF1) {
                // A held F1 would otherwise close and reopen the panel on each repeat.
                if (e.repeat) return true;
                // Closing first returns the state to off and releases the capture; open_at_pointer
                // then starts afresh, so F1 moves the help to whatever is under the pointer now.
                close_help();
                open_at_pointer();
                return true;
            }
            // Another key only dismisses help: it is taken here, so its shortcut doesn't also run.
            close_help();
            return true;
        case InputType::CaptureLost:
            close_help();
            return true;
        case InputType::MouseUp:
        case InputType::MouseWheel:
        case InputType::Text: return true;
        default: return false;
    }
}

bool help_cursor(CursorId* out) {
    if (g.state == kHelpOff) return false;
    *out = g.state == kHelpMode ? kCursorHelp : kCursorArrow;
    return true;
}

void paint_help(const UiRect& dirty) {
    push_clip(dirty.left, dirty.top, dirty.right, dirty.bottom);
    if (modal_depth() > 0) {
        // The dimming of the panels covers the help button too: it is drawn again while it works.
        int b = help_button();
        if (b >= 0 && help_button_usable(b)) paint_widget(b);
    }
    if (g.state == kHelpShowing) {
        // The shadow lies outside g.rect, so it is added before testing against the dirty area.
        UiRect r = {g.rect.left, g.rect.top, g.rect.right + kHelpShadow, g.rect.bottom + kHelpShadow};
        if (rect_meets(r, dirty)) layout_help(g.shown, true, g.rect.left, g.rect.top);
    }
    pop_clip();
}

int help_keycap_labels(const char* text, char labels[][kKeycapLabelSize], int max) {
    // The sink is set only for this one layout, which measures without drawing so that each label
    // is recorded once. It is cleared afterwards so later layouts don't write into the caller's
    // array.
    g.sink = labels;
    g.sink_count = 0;
    g.sink_max = max;
    layout_help(text, false);
    g.sink = nullptr;
    return g.sink_count;
}

// ---- wiring ----

namespace {

PanelHooks& g_next = ui_context().help.next;  // the hooks help was put in front of

}  // namespace

void help_panel_hooks(PanelHooks* h) {
    // Install help only once on a set of hooks: a second call would store the functions below in
    // g_next, and they would then call themselves. They call g_next's members without a null test,
    // relying on fill_panel_hooks.
    g_next = *h;
    fill_panel_hooks(&g_next);
    h->intercept = [](void*, const InputEvent& e) {
        // Help gets the event first, then the about screen, then the earlier hook; the first to
        // take it ends the chain.
        if (help_input(e) || about_input(e)) return true;
        return g_next.intercept(g_next.user, e);
    };
    h->cursor = [](void*, int x, int y, CursorId* out) {
        if (help_cursor(out)) return true;
        return g_next.cursor(g_next.user, x, y, out);
    };
    h->paint_over = [](void*, const UiRect& dirty) {
        // The earlier hooks paint first so that the help panel ends up on top of them.
        g_next.paint_over(g_next.user, dirty);
        paint_help(dirty);
    };
    h->frame_tick = [](void*, MainWindow* mw) {
        g_next.frame_tick(g_next.user, mw);
        // The clock is optional: without a window or its now_ms, the about screen gets no tick.
        if (mw && mw->now_ms) about_frame_tick(mw->now_ms());
    };
}

