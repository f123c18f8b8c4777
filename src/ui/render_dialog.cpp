/*
 * Takes a render from the question of options to the report of the result, in a chain of modal
 * panels. The options panel edits a copy that is kept once confirmed; then come the file dialog,
 * the checks on the output paths and the overwrite question, and playback stops after the last of
 * these. The render runs on its own thread and reports through atomics, which the progress panel
 * reads at each input event. The chosen options, the target and the progress state live in the ui
 * context, so they outlast the panels that show them.
 */
#include "ui/render_dialog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/folder.h"
#include "platform/process.h"
#include "samples/sample_files.h"
#include "ui/file_dialog.h"
#include "ui/queued_play.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"

namespace {

using ProgressState = RenderDialogState::Progress;
// The options chosen last; the defaults until the first render.
RenderOptions& options() {
    RenderDialogState& r = ui_context().render;
    if (!r.options_set) {
        r.options = kDefaultRenderOptions;
        r.options_set = true;
    }
    return r.options;
}

// ---- the options panel ----

constexpr int kOptionsWidth = 300;
constexpr int kFormatTop = 66;  // the format row: wav, flac, ogg and the seamless toggle
constexpr int kInfoTop = 88;
constexpr int kTipTop = 108;
constexpr int kTipLines = 4;
// 108 + 4 * 13 + 2 = 162: the tip starts at 108 and has room for four lines of 13.
constexpr int kOptionsExtra = kTipTop + kTipLines * 13 + 2;

struct ModeRow {
    const char* label;
    const char* tip;
};
// label, tip
static const ModeRow kModes[] = {
    {"pattern", "export the length of the longest channel's pattern."},
    {"~loop", "export the approximate length of a full loop.\nmight be reaaaaaally long!"},
    {"steps", "define a specific number of steps (1/16ths)."},
};
// The row index is used as the mode value, both for the label and in clicks, so the rows must
// stand in the order of the mode constants. The assertion checks just the count.
static_assert(sizeof kModes / sizeof kModes[0] == kRenderSteps + 1);

const char kLengthTip[] =
    "additional steps (1/16ths) to allow samples, reverb, etc fade. for echo, it will run as long as the "
    "feedback goes (mostly).";
const char kNormalizeTip[] = "scales the audio to use the full dynamic range.";
// format, tip
static const ModeRow kFormats[] = {
    {"wav", "16-bit wav with loop points and tempo for samplers and daws."},
    {"flac", "lossless and about half the size of a wav, tempo in its tags."},
    {"ogg", "ogg vorbis: small, lossy, tempo in its tags."},
};
// Here too the row index is the format value stored in the options, so a new format needs its row
// at the matching place.
static_assert(sizeof kFormats / sizeof kFormats[0] == kRenderFormatCount);
const char kSeamlessTip[] =
    "whole loops that repeat without a gap: one loop plays first and is left out, so the echo and reverb "
    "it leaves ring on at the start. uses ~loop, no trailing.";
const char kChannelsTip[] =
    "render each channel to a separate file. anything relying on master effects (distortion, limiter, etc) "
    "will sound slightly different as a result.";

// The state of one run of the options panel, held on the stack of run_render_options and reached
// through the panel's user pointer. The widget indices are filled in by add_options_widgets and
// compared with the event's index later.
struct OptionsPanel {
    const Sequence* seq;
    // A song current: the render is the song's (its length, entries and last sequence).
    uint32_t song_frames;
    // Zero means no song is current; update_info then describes the sequence and leaves the other
    // song fields alone.
    int song_entries;
    const Sequence* song_last;
    // A working copy: the caller's options change only when the panel ends with "render".
    RenderOptions o;
    int mode_rows[3];
    int repeats_label, repeats_field, trailing_field;
    int normalize_row, channels_row;
    int format_rows[kRenderFormatCount], seamless_row;
    char info[128];
    // Set by update_info; it decides the info line's colour and whether the render button or Enter
    // may go ahead.
    bool valid;
    UiRect info_rect, tip_rect;
    // The widget the tip was last invalidated for. It serves to notice a change; the painting asks
    // for the hovered widget itself.
    int tip_widget;
};

// Digits only, as typed; -1 when empty.
int32_t field_number(const char* text) {
    if (!text[0]) return -1;
    int32_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        // Digits stop counting once the value has reached 1000000, so it cannot overflow:
        // "12345678" gives 1234567, as the 8 is dropped. The largest result is 9999999. Later
        // characters are still checked, so a stray letter gives -1 all the same.
        if (v < 1000000) v = v * 10 + (*p - '0');
    }
    return v;
}

// Brings the panel in line with the options: reads both number fields, has the info line and
// validity worked out anew, then sets the flags of the button and toggles from the result.
// Anything that changes op->o must be followed by this call, or the toggles and the info line show
// old values.
void update_info(ModalPanel* p) {
    OptionsPanel* op = static_cast<OptionsPanel*>(p->user);
    const Widget* r = widget(op->repeats_field);
    const Widget* t = widget(op->trailing_field);
    // A field without a widget counts like an empty one, -1, and the info line's function judges
    // whether that is acceptable.
    op->o.repeats = r ? field_number(r->text) : -1;
    op->o.trailing = t ? field_number(t->text) : -1;
    op->valid = op->song_entries ? render_song_info_line(op->song_frames, op->song_entries, *op->song_last, op->o, op->info)
                                 : render_info_line(*op->seq, op->o, op->info);
    set_flag(p->button_rows[1], kWfDisabled, !op->valid);
    set_label(op->repeats_label, op->o.mode == kRenderSteps ? "steps" : "repeats");
    // The three modes are separate toggles; deriving each flag from the one mode value keeps
    // exactly one lit for a mode in range. The formats work the same way.
    for (int m = 0; m < 3; ++m) set_flag(op->mode_rows[m], kWfOn, op->o.mode == m);
    set_flag(op->normalize_row, kWfOn, op->o.normalize);
    set_flag(op->channels_row, kWfOn, op->o.channels);
    for (int f = 0; f < kRenderFormatCount; ++f) set_flag(op->format_rows[f], kWfOn, op->o.format == f);
    set_flag(op->seamless_row, kWfOn, op->o.seamless);
    invalidate(op->info_rect);
}

int add_toggle(int x, int y, const char* label) {
    // The width follows the label: one 30 pixels wide gives a toggle of 13 + 30 + 2 = 45.
    return add_widget(kWidgetToggle, 0, 0, {x, y, x + 13 + text_width(label) + 2, y + 16}, label);
}

// A digits-only field showing value.
int add_number_field(const UiRect& r, int max_len, int32_t value) {
    int i = add_widget(kWidgetField, 0, kWfTextEntry | kWfAllowDigits | kWfTextLeft, r, "");
    if (Widget* w = widget(i)) {
        w->max_len = max_len;
        std::snprintf(w->text, sizeof w->text, "%d", static_cast<int>(value));
    }
    return i;
}

// Lays the rows out from the given corner and keeps each index that clicks, tips and update_info
// need. The fields start with the values from the working copy, so update_info must not read them
// before this has run.
void add_options_widgets(ModalPanel* p, int left, int top) {
    OptionsPanel* op = static_cast<OptionsPanel*>(p->user);
    for (int m = 0; m < 3; ++m) op->mode_rows[m] = add_toggle(left + m * 90, top, kModes[m].label);
    op->repeats_label = add_widget(kWidgetLabel, 0, 0, {left, top + 24, left + 50, top + 38}, "repeats");
    op->repeats_field = add_number_field({left + 52, top + 22, left + 100, top + 38}, 3, op->o.repeats);
    add_widget(kWidgetLabel, 0, 0, {left + 130, top + 24, left + 180, top + 38}, "trailing");
    op->trailing_field = add_number_field({left + 182, top + 22, left + 240, top + 38}, 5, op->o.trailing);
    op->normalize_row = add_toggle(left, top + 44, "normalize");
    op->channels_row = add_toggle(left + 90, top + 44, "individual channels");
    for (int f = 0; f < kRenderFormatCount; ++f)
        op->format_rows[f] = add_toggle(left + f * 60, top + kFormatTop, kFormats[f].label);
    // The three formats take 60 pixels each, so 180 is the next free column.
    op->seamless_row = add_toggle(left + 180, top + kFormatTop, "seamless");
    op->info_rect = {left, top + kInfoTop, p->frame.right - 10, top + kInfoTop + 13};
    op->tip_rect = {left, top + kTipTop, p->frame.right - 10, top + kTipTop + kTipLines * 13};
    op->tip_widget = -1;
}

// Finds the tip by comparing the index with the stored rows. A negative index means no widget; it
// and widgets without a tip, such as the panel's buttons, give null.
const char* tip_of(const OptionsPanel& op, int w) {
    if (w < 0) return nullptr;
    for (int m = 0; m < 3; ++m)
        if (w == op.mode_rows[m]) return kModes[m].tip;
    if (w == op.repeats_field || w == op.trailing_field) return kLengthTip;
    if (w == op.normalize_row) return kNormalizeTip;
    if (w == op.channels_row) return kChannelsTip;
    for (int f = 0; f < kRenderFormatCount; ++f)
        if (w == op.format_rows[f]) return kFormats[f].tip;
    if (w == op.seamless_row) return kSeamlessTip;
    return nullptr;
}

void paint_options(ModalPanel* p, const UiRect&) {
    const OptionsPanel& op = *static_cast<OptionsPanel*>(p->user);
    draw_text_ix(op.info_rect.left, op.info_rect.top, op.info, op.valid ? 6 : 9, kAlignLeft);
    const char* tip = tip_of(op, hovered_widget());
    if (!tip) return;
    char lines[kWrapMaxLines][kWrapLineSize];
    int n = wrap_text(tip, op.tip_rect.right - op.tip_rect.left, lines);
    // The tip area holds four lines, so a longer tip is cut there rather than drawn over what lies
    // below.
    for (int i = 0; i < n && i < kTipLines; ++i) draw_text_ix(op.tip_rect.left, op.tip_rect.top + 13 * i, lines[i], 8, kAlignLeft);
}

// Clicks keep one rule: seamless goes with the loop mode. Choosing "pattern" or "steps" switches
// seamless off, and switching seamless on selects "~loop"; switching it off leaves the mode at
// "~loop".
void options_widget(ModalPanel* p, int index, int event) {
    OptionsPanel* op = static_cast<OptionsPanel*>(p->user);
    if (event == kEvHover && index != op->tip_widget) {
        op->tip_widget = index;
        invalidate(op->tip_rect);
    }
    if (event == kEvClick) {
        for (int m = 0; m < 3; ++m)
            if (index == op->mode_rows[m]) {
                op->o.mode = m;
                if (m != kRenderLoop) op->o.seamless = false;  // seamless renders whole loops
            }
        for (int f = 0; f < kRenderFormatCount; ++f)
            if (index == op->format_rows[f]) op->o.format = f;
        if (index == op->seamless_row) {
            op->o.seamless = !op->o.seamless;
            if (op->o.seamless) op->o.mode = kRenderLoop;
        }
        if (index == op->normalize_row) op->o.normalize = !op->o.normalize;
        if (index == op->channels_row) op->o.channels = !op->o.channels;
    }
    // Comes after the changes above, so the info line and the flags are worked out from the new
    // choice.
    if (event == kEvClick || event == kEvTextChanged || event == kEvTextEnded) update_info(p);
}

bool options_input(ModalPanel* p, const InputEvent& e) {
    OptionsPanel* op = static_cast<OptionsPanel*>(p->user);
    if (e.type == InputType::MouseMove) {
        // The tip follows the pointer, also onto nothing.
        int h = widget_at(e.x, e.y);
        if (h != op->tip_widget) {
            op->tip_widget = h;
            invalidate(op->tip_rect);
        }
    }
    // Enter renders only with valid values.
    if (e.type == InputType::KeyDown && e.key == kKeyEnter && !op->valid) {
        // With invalid values Enter still ends an open text entry; returning true then keeps the
        // key from reaching the default button.
        if (text_entry_widget() >= 0) end_text_entry();
        return true;
    }
    return false;
}

// The answer says whether the press may close the panel: cancel always may, render only with valid
// values.
bool options_button(ModalPanel* p, int button) {
    return button == 0 || static_cast<OptionsPanel*>(p->user)->valid;
}

// ---- the progress panel ----

ProgressState& g_progress = ui_context().render.progress;

// Called by the render while the panel is up, so it touches nothing but the atomics; widgets and
// painting are left to progress_input. The two values are stored one after the other, so the panel
// may briefly pair a new file with the old percentage.
void on_progress(void* user, const RenderProgress& r) {
    ProgressState* ps = static_cast<ProgressState*>(user);
    ps->file_index.store(r.file_index);
    ps->percent.store(r.percent);
}
void on_finished(void* user) { static_cast<ProgressState*>(user)->finished.store(1); }

void paint_progress(ModalPanel* p, const UiRect&) {
    const ProgressState& ps = *static_cast<ProgressState*>(p->user);
    const UiRect& b = ps.bar;
    fill_rect(b.left, b.top, b.right, b.bottom, 18);
    draw_well(b);
    int inner = b.right - b.left - 4;
    // The percentage is capped at 100 to keep the fill inside the well, and the division rounds
    // down: an inner width of 276 at 33 percent gives 91 pixels. The 64-bit product leaves ample
    // room before dividing.
    int fill = static_cast<int>(static_cast<int64_t>(inner) * (ps.shown_percent > 100 ? 100 : ps.shown_percent) / 100);
    fill_rect(b.left + 2, b.top + 2, b.left + 2 + fill, b.bottom - 2, 23);
    // Kept within the target's list: with three files, an index of 3 shows the last path,
    // paths[2].
    int index = ps.shown_file < 0 ? 0 : (ps.shown_file >= ps.target->files ? ps.target->files - 1 : ps.shown_file);
    char text[kRenderPathSize + 16], fitted[kRenderPathSize + 16];
    std::snprintf(text, sizeof text, "%u%%  %s", ps.shown_percent, path_file_name(ps.target->paths[index]));
    fit_text(fitted, static_cast<int>(sizeof fitted), text, b.right - b.left);
    draw_text_ix(b.left, b.bottom + 4, fitted, 6, kAlignLeft);
}

// Adds no widget: the callback is used because the panel's frame is known here, and the bar's
// place depends on it.
void add_progress_widgets(ModalPanel* p, int left, int top) {
    ProgressState* ps = static_cast<ProgressState*>(p->user);
    ps->bar = {left, top, p->frame.right - 10, top + 14};
}

// Asks the render to stop and returns at once; the panel closes later, when the finished flag is
// seen. The stopping flag makes further presses do nothing, so the cancel is requested once per
// run from here.
void press_stop(ModalPanel* p) {
    ProgressState* ps = static_cast<ProgressState*>(p->user);
    if (ps->stopping) return;
    ps->stopping = true;
    render_cancel(&ps->job);
    set_label(p->button_rows[0], "stopping");
    set_flag(p->button_rows[0], kWfDisabled, true);
}

// Every routed event also looks at the render: the frame ticks keep it coming while it runs.
bool progress_input(ModalPanel* p, const InputEvent& e) {
    ProgressState* ps = static_cast<ProgressState*>(p->user);
    uint32_t pc = ps->percent.load();
    int fi = ps->file_index.load();
    // Repaints only when a number moved. The extra 18 pixels below the bar cover the text line,
    // which is drawn 4 pixels under it.
    if (pc != ps->shown_percent || fi != ps->shown_file) {
        ps->shown_percent = pc;
        ps->shown_file = fi;
        invalidate(ps->bar.left, ps->bar.top, ps->bar.right, ps->bar.bottom + 18);
    }
    if (ps->finished.load()) {
        // The 0 passed here is not looked at: run_progress takes the outcome from the job.
        close_modal(0);
        return true;
    }
    // The panel stays until the thread ends: Escape and closing the window stop the render, Enter
    // does nothing.
    if ((e.type == InputType::KeyDown && e.key == kKeyEscape) || e.type == InputType::Close) {
        press_stop(p);
        return true;
    }
    if (e.type == InputType::KeyDown && e.key == kKeyEnter) return true;
    return false;
}

// Returning false keeps the panel open after the press, since the thread still has to end.
bool progress_button(ModalPanel* p, int) {
    press_stop(p);
    return false;
}

// Runs the render thread under the progress panel; the job's result afterwards.
int run_progress(const RenderTarget& target) {
    ProgressState& ps = g_progress;
    // The state is left over from the previous run, so it is cleared before render_start; cleared
    // afterwards, it could wipe out a finished flag the new thread had already set, and the panel
    // would never close.
    ps.percent.store(0);
    ps.file_index.store(0);
    ps.finished.store(0);
    ps.shown_percent = 0;
    ps.shown_file = 0;
    ps.stopping = false;
    ps.target = &target;
    ps.job.progress = on_progress;
    ps.job.finished = on_finished;
    ps.job.user = &ps;
    // When the thread cannot start, no panel opens and there is nothing to wait for.
    if (!render_start(&ps.job)) return kRenderCantStart;
    ps.open = true;

    ModalPanel p = {};
    p.title = "rendering";
    p.accent = message_accent(2);
    p.width = 300;
    p.extra_height = 34;
    p.captions[0] = "stop";
    p.caption_count = 1;
    p.default_result = -1;  // Enter does nothing
    p.cancel_result = 0;
    p.add_widgets = add_progress_widgets;
    p.on_button = progress_button;
    p.paint = paint_progress;
    p.focus_widget = -1;
    p.user = &ps;
    run_modal_with_input(&p, progress_input);

    // The panel only closes once the thread has finished, but a quitting program ends the loop
    // early: stop the render and wait for it all the same.
    if (!ps.finished.load()) render_cancel(&ps.job);
    // The wait comes before the result is read and before the caller gives the render's sounds
    // back, as the thread uses the job until it ends.
    render_wait(&ps.job);
    ps.open = false;
    return ps.job.result;
}

// The C library counts years from 1900 and months from 0, so a tm_year of 125 and a tm_mon of 0
// become 2025 and 1. False means the time could not be converted; the caller then uses a fixed
// date.
bool system_local_time(LocalTime* out) {
    std::time_t now = std::time(nullptr);
    std::tm tm;
    if (!localtime_r(&now, &tm)) return false;
    out->year = static_cast<uint32_t>(tm.tm_year + 1900);
    out->month = static_cast<uint32_t>(tm.tm_mon + 1);
    out->day = static_cast<uint32_t>(tm.tm_mday);
    out->hour = static_cast<uint32_t>(tm.tm_hour);
    out->minute = static_cast<uint32_t>(tm.tm_min);
    out->second = static_cast<uint32_t>(tm.tm_sec);
    return true;
}

// "saved ..." with "open folder" and "ozav"; true when the folder is to be opened.
bool run_result(const char* text) {
    ModalPanel p = {};
    p.title = "rendered";
    p.accent = message_accent(3);
    p.width = 400;  // room for a long file name on the first line
    p.message = text;
    p.captions[0] = "open folder";
    p.captions[1] = "ozav";
    p.caption_count = 2;
    // Both Enter and Escape give 1, the plain "ozav" button, so the folder opens only when its own
    // button is chosen.
    p.default_result = 1;
    p.cancel_result = 1;
    p.focus_widget = -1;
    return run_modal(&p) == 0;
}

}  // namespace

// Hands out the stored options themselves, not a copy, so a change made through the reference
// shows in the next dialog.
RenderOptions& render_options() { return options(); }

void render_file_dialog(int32_t format, FileDialog* d) {
    // format, title, filter, extension
    static const struct {
        const char* title;
        const char* filter;
        const char* extension;
    } kDialogs[] = {
        {"render wav", "wave files (*.wav)", "wav"},
        {"render flac", "flac files (*.flac)", "flac"},
        {"render ogg", "ogg vorbis files (*.ogg)", "ogg"},
    };
    static_assert(sizeof kDialogs / sizeof kDialogs[0] == kRenderFormatCount);
    // A format outside the table falls back to wav before it is used as an index.
    const int f = format > kRenderWav && format < kRenderFormatCount ? format : kRenderWav;
    file_dialog_init(d, kFileSave, kDialogs[f].title);
    d->filter_label = kDialogs[f].filter;
    d->extensions[0] = render_format_extension(f);
    d->extension_count = 1;
    d->default_extension = kDialogs[f].extension;
}

// Runs the panel on a copy of *o. On cancel, or when the values are not valid, it returns false
// and leaves *o as it was.
bool run_render_options(const Sequence& s, RenderOptions* o) {
    OptionsPanel op = {};
    op.seq = &s;
    if (!current_song_length(&op.song_frames, &op.song_entries, &op.song_last)) op.song_entries = 0;
    op.o = *o;
    ModalPanel p = {};
    p.title = "render";
    p.accent = message_accent(2);
    p.width = kOptionsWidth;
    p.extra_height = kOptionsExtra;
    p.captions[0] = "cancel";
    p.captions[1] = "render";
    p.caption_count = 2;
    p.default_result = 1;
    p.cancel_result = 0;
    // The widgets must exist before the first update_info, which reads the fields and sets flags
    // by their indices.
    p.add_widgets = [](ModalPanel* panel, int left, int top) {
        add_options_widgets(panel, left, top);
        update_info(panel);
    };
    p.on_button = options_button;
    p.on_widget = options_widget;
    p.paint = paint_options;
    p.focus_widget = -1;
    p.user = &op;
    // Lets render_options_view look into the open panel. Both p and op are on this stack frame, so
    // the pointer is cleared as soon as the modal loop returns.
    ui_context().render.options_panel = &p;
    int r = run_modal_with_input(&p, [](ModalPanel* panel, const InputEvent& e) {
        OptionsPanel* o2 = static_cast<OptionsPanel*>(panel->user);
        // Set again before each event is handled, so the button's state agrees with the last
        // validity worked out.
        set_flag(panel->button_rows[1], kWfDisabled, !o2->valid);
        return options_input(panel, e);
    });
    ui_context().render.options_panel = nullptr;
    if (r != 1 || !op.valid) return false;
    *o = op.o;
    return true;
}

// The returned strings point into the open panel and its label widget, so they must be used before
// the panel closes. Without an open panel the view is empty and not valid.
RenderOptionsView render_options_view() {
    const ModalPanel* p = ui_context().render.options_panel;
    if (!p) return {false, "", false, ""};
    const OptionsPanel* op = static_cast<const OptionsPanel*>(p->user);
    const Widget* label = widget(op->repeats_label);
    return {true, op->info, op->valid, label ? label->label : ""};
}

// Reads the render's atomics rather than the shown values, so it can be ahead of the painted bar.
RenderProgressView render_progress_view() {
    const ProgressState& ps = g_progress;
    return {ps.open, ps.percent.load(), ps.file_index.load(), ps.stopping};
}

// Needs the live sequence, the engine and the work memory; the three hooks are optional. Returns
// false when something required is missing, a path is refused or the user backs out before the
// render; once the render was attempted it returns true, also when it failed or was stopped.
bool render_command(const RenderCommand& command) {
    if (!command.live || !command.engine || !command.work) return false;
    RenderCommand c = command;
    if (!c.stop_playback) c.stop_playback = [](void*) {};
    if (!c.local_time) c.local_time = system_local_time;
    if (!c.open_folder) c.open_folder = open_folder;
    RenderOptions o = options();
    if (!run_render_options(*c.live, &o)) return false;
    // Kept before the file dialog, so backing out there does not lose the choices. A format
    // changed later by the typed file name affects this render alone.
    options() = o;

    LocalTime t = {};
    if (!c.local_time(&t)) t = {1970, 1, 1, 0, 0, 0};
    FileDialog d;
    render_file_dialog(o.format, &d);
    if (c.render_folder) std::snprintf(d.folder, sizeof d.folder, "%s", c.render_folder);
    char suggested[300];
    // The step below cuts exactly four characters, so it relies on the ending: "beat.wav" has 8,
    // and the 4 kept are "beat".
    suggested_file_name(c.name_prefix ? c.name_prefix : "", c.live->tempo, t, suggested);
    // the suggestion ends in ".wav": the chosen format's extension instead
    std::snprintf(d.name, sizeof d.name, "%.*s%s", static_cast<int>(std::strlen(suggested) - 4), suggested,
                  render_format_extension(o.format));
    if (!run_file_dialog(&d)) return false;
    // A name typed with another format's extension is written in that format.
    o.format = render_format_of(d.result, o.format);

    // The progress panel keeps a pointer to this target and the result text reads it afterwards.
    RenderTarget& target = ui_context().render.target;
    if (render_target(d.result, o.channels, &target) != kRenderOk) {
        message_box(0, "the file path is too long.");
        return false;
    }
    // A folder, device or FIFO under the chosen name is refused before the overwrite question.
    for (int i = 0; i < target.files; ++i) {
        char replaced[kRenderPathSize];
        const RenderResult refused = render_check_output(target.paths[i], replaced);
        if (refused != kRenderOk) {
            char text[kMessageSize];
            format_render_message(refused, path_file_name(target.paths[i]), text, sizeof text);
            message_box(0, text);
            return false;
        }
    }
    char question[kMessageSize];
    // Nothing is asked when there is no question to put. Refusing ends the command while playback
    // is still running.
    if (render_overwrite_question(target, question, sizeof question) && !ask(question, "nope", "overwrite"))
        return false;

    c.stop_playback(c.user);

    RenderJob& job = g_progress.job;
    render_job_init(&job);
    job.engine = c.engine;
    job.store = c.store;
    job.work = c.work;
    // The job gets the sequence by value, so the render works from its state at this moment.
    job.sequence = *c.live;
    std::snprintf(job.path, sizeof job.path, "%s", target.full);
    job.options = o;
    song_render_setup(&job);  // a song current renders whole
    int result = run_progress(target);
    // Called whatever the result was; run_progress has already waited for the thread, so the
    // sounds are no longer in use by it.
    song_render_done();

    if (result == kRenderOk) {
        char text[kMessageSize];
        render_result_text(target.file_name, job.files, job.longest, target.folder, text, sizeof text,
                           job.largest_bytes);
        if (run_result(text)) {
            char folder[kRenderPathSize];
            std::snprintf(folder, sizeof folder, "%s", target.folder);
            size_t n = std::strlen(folder);
            // "/music/" becomes "/music", while the root "/" has length 1 and stays as it is.
            if (n > 1 && folder[n - 1] == '/') folder[n - 1] = 0;
            c.open_folder(folder);
        }
    } else if (result != kRenderCanceled) {
        char text[kMessageSize];
        char name[kRenderPathSize + 8];
        // The name in the message is taken from the job, which knows the file it failed on; a
        // stopped render shows no message.
        render_failed_name(job, name);
        format_render_message(result, name, text, sizeof text);
        message_box(0, text);
    }
    return true;
}
