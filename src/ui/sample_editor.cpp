/*
 * Lets the user trim and fade one sample slot by dragging over its waveform in a modal panel.
 * open_sample_editor loads the sound into the editor record of the ui context with editor_begin,
 * then runs the panel. Mouse events go through editor_input to apply_drag, which changes the edit
 * (trims in columns, fades in 64ths of the region). Each change must be followed by recompute,
 * because painting, preview and writing read the frame region derived from the edit. Closing
 * either hands the edit back to the caller or has editor_write replace the slot's sample. The
 * audio side is touched under its engine lock.
 */
#include "ui/sample_editor.h"

#include <cstring>
#include <iterator>
#include <type_traits>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/voice.h"
#include "platform/memory.h"
#include "platform/thread.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"
#include "ui/file_dialog.h"
#include "ui/help.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"


namespace {

// Limit for both trims together, so at least kEditorMinColumns columns of the sound stay selected.
// apply_drag and editor_begin both keep to it.
constexpr int kMaxTrim = kEditorColumns - kEditorMinColumns;  // 324
// Fade lengths are counted in 64ths of the region, and the two fades together may not pass 64, so
// they can meet but not overlap.
constexpr int kFadeSteps = 64;
constexpr int kHandleReach = 3;   // columns around a handle that still grab it
constexpr int kTrimReach = 9;     // columns around the region's edges that grab them
constexpr uint64_t kFadeRate = 1ull << 47;  // the voice's fade rates are 2^47 / length
constexpr int kPanelWidth = kEditorColumns + 20;

const char kAcceptTip[] = "{L}\twrite the edit as part of the sequence\n{R}\twrite the edited sample to kit. can't be undone";
const char kCloseTip[] = "{L} / [ESC]\tclose the sample editor";

// Handle labels, by zone: start, end at the bottom; in, out at the top.
const char* const kHandleLabel[] = {"", "start", "end", "", "", "in", "out"};  // by zone
// The table is indexed by zone number, so a zone added or renumbered has to be matched here.
static_assert(std::size(kHandleLabel) == kZoneFadeOut + 1);

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Compares raw bytes, so a field added to SampleEdit is covered without a change here, but padding
// bytes would count as well.
bool same_edit(const SampleEdit& a, const SampleEdit& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A handle's columns [left, right).
struct Span {
    int left, right;
};

// The label is drawn two pixels in from the left, which leaves one pixel free at its right.
int handle_width(int zone) { return text_width(kHandleLabel[zone]) + 3; }

// Gives the region as columns [s, en). A region shorter than one column is widened to one, so
// there is always an edge to draw and grab.
void region_columns(const SampleEditor& e, int* s, int* en) {
    *s = editor_column(e.region.start, e.frames);
    *en = editor_column(e.region.end, e.frames);
    if (*en < *s + 1) *en = *s + 1;
}

// The start and end handles lie inside the region's edges; the fade handles follow the inner end
// of their fade but are pushed back into the region. With s=100, en=140 and a width of 20, a
// fade-in ending at column 130 gets [120, 140). If the region is narrower than the handle, the
// later clamp wins and the handle stays attached to its own edge.
Span handle_span(const SampleEditor& e, int zone) {
    int s, en;
    region_columns(e, &s, &en);
    int w = handle_width(zone);
    Span h = {0, 0};
    switch (zone) {
        case kZoneStart: h = {s, s + w}; break;
        case kZoneEnd: h = {en - w, en}; break;
        case kZoneFadeIn: {
            int c = editor_column(e.region.start + e.region.fade_in, e.frames);
            if (c + w > en) c = en - w;
            if (c < s) c = s;
            h = {c, c + w};
            break;
        }
        case kZoneFadeOut: {
            int c = editor_column(e.region.end - e.region.fade_out, e.frames);
            if (c - w < s) c = s + w;
            if (c > en) c = en;
            h = {c - w, c};
            break;
        }
        default: break;
    }
    return h;
}

// The right bound is exclusive, hence the -1: a span of [10, 30) is grabbed from column 7 to
// column 32.
bool near_span(const Span& h, int x) { return x >= h.left - kHandleReach && x <= h.right - 1 + kHandleReach; }

int abs_int(int v) { return v < 0 ? -v : v; }

void recompute(SampleEditor* e) { e->region = editor_region(e->pcm, e->frames, e->dmc, e->edit); }

// Applies the dragged zone's rule for pointer column x.
bool apply_drag(SampleEditor* e, int x) {
    // The drag is worked out on a copy, so the edit and its region change together at the end, or
    // not at all. Column kEditorColumns is allowed: it is the right edge, one past the last
    // column.
    x = clamp_int(x, 0, kEditorColumns);
    SampleEdit n = e->edit;
    const int ts = n.trim_start, te = n.trim_end;
    switch (e->drag) {
        // Each trim is limited by what the other leaves of kMaxTrim, so dragging one edge never
        // moves the other.
        case kZoneStart: n.trim_start = static_cast<uint16_t>(clamp_int(x, 0, kMaxTrim - te)); break;
        case kZoneEnd: n.trim_end = static_cast<uint16_t>(clamp_int(kEditorColumns - x, 0, kMaxTrim - ts)); break;
        // The sum of the trims is kept, so the region slides without changing width. With trims 50
        // and 30 grabbed at column 70, the anchor is 20: column 90 gives 70 and 10, while column
        // 200 would give 180 and is held at 80 and 0.
        case kZoneMove: {
            int sum = ts + te;
            int start = clamp_int(x - e->anchor, 0, sum);
            n.trim_start = static_cast<uint16_t>(start);
            n.trim_end = static_cast<uint16_t>(sum - start);
            break;
        }
        case kZoneFadeIn:
        case kZoneFadeOut: {
            const int64_t p = static_cast<int64_t>(e->frames) * x / kEditorColumns;
            const int64_t start = e->region.start, end = e->region.end;
            const int64_t len = end - start;
            // An empty region would mean dividing by zero below; leaving here keeps the edit as it
            // is and returns false.
            if (len <= 0) break;
            int64_t f = 0;
            if (e->drag == kZoneFadeIn) {
                // Rounds the distance from the region's edge to the nearest 64th: 1650 frames into
                // a region of 6400 is 16.5 steps and becomes 17. A pointer before the start leaves
                // 0, and one far to the right is cut to what the other fade leaves free.
                if (p >= start) f = ((p - start) * kFadeSteps + len / 2) / len;
                int limit = kFadeSteps - n.fade_out;
                n.fade_in = static_cast<uint8_t>(f > limit ? limit : f);
            } else {
                if (p <= end) f = ((end - p) * kFadeSteps + len / 2) / len;
                int limit = kFadeSteps - n.fade_in;
                n.fade_out = static_cast<uint8_t>(f > limit ? limit : f);
            }
            break;
        }
        // The region runs between the press and the pointer, in either direction, and is widened
        // to the right to the minimum. When that passes the right edge, the start is pulled back
        // to kMaxTrim and the end trim becomes 0. A plain click therefore selects the minimum
        // width. The fades keep their 64ths and so scale with the new region.
        case kZoneSelect: {
            int a = e->anchor;
            int low = a < x ? a : x;
            int high = a > x ? a : x;
            if (high < low + kEditorMinColumns) high = low + kEditorMinColumns;
            n.trim_start = static_cast<uint16_t>(high > kEditorColumns ? kMaxTrim : low);
            n.trim_end = static_cast<uint16_t>(kEditorColumns - (high < kEditorColumns ? high : kEditorColumns));
            break;
        }
        default: return false;
    }
    // Returning false for an unchanged edit spares the caller a repaint while the pointer moves
    // within one step.
    if (same_edit(n, e->edit)) return false;
    e->edit = n;
    recompute(e);
    return true;
}

// The faded region of a sound into out (end - start samples).
void fill_faded(const SampleEditor& e, int16_t* out) {
    SampleSlot view = {};
    view.pcm = const_cast<int16_t*>(e.pcm);
    view.frames = e.frames;
    view.rate = e.rate ? e.rate : 44100;  // a sound without a rate plays nothing
    view.region_start = e.region.start;
    view.region_frames = e.region.end - e.region.start;
    view.fade_in_frames = e.region.fade_in;
    view.fade_out_frames = e.region.fade_out;
    Voice v = {};
    // A fade of length 0 gets rate 0 instead of a division by zero. A fade of 1024 frames gets
    // 2^47 / 2^10 = 2^37.
    v.fade_in_rate = view.fade_in_frames ? kFadeRate / view.fade_in_frames : 0;
    v.fade_out_rate = view.fade_out_frames ? kFadeRate / view.fade_out_frames : 0;
    for (uint32_t i = 0; i < view.region_frames; ++i) out[i] = static_cast<int16_t>(voice_faded(&v, &view, i));
}

// The raw DMC bytes that hold the region: from the byte of its first frame to the byte after its
// last one, within the stream.
void dmc_byte_range(const SampleEditor& e, uint32_t dmc_size, uint32_t* first, uint32_t* count) {
    // One stream byte holds eight frames, so the start rounds down and the end rounds up. Frames
    // 13 to 30 give first byte 1 and end byte 4: three bytes, covering frames 8 to 31.
    uint32_t a = e.region.start / 8;
    uint32_t b = (e.region.end + 7) / 8;
    if (b > dmc_size) b = dmc_size;
    // Keeps the unsigned count from wrapping when the start lies past the end of the stream.
    if (a > b) a = b;
    *first = a;
    *count = b - a;
}

const SampleSlot* source_slot(const SampleEditor& e) { return &ui_context().store->slots[e.slot]; }

// A slot can be marked as DMC without having its raw bytes; such a sound is previewed and written
// from its samples instead.
bool has_stream(const SampleSlot* s) { return s->is_dmc && s->dmc_bytes && s->dmc_size; }

// ---- the panel ----

ModalPanel*& g_panel = ui_context().editor_panel;

// set_cursor needs no null check here: editor_begin puts in a function that does nothing when the
// caller gave none.
void set_pointer(CursorId id) {
    const SampleEditorContext& c = ui_context().editor.ctx;
    c.set_cursor(c.user, cursor_for(id));
}

CursorId zone_cursor(int zone) {
    if (zone == kZoneMove) return kCursorMove;
    if (zone == kZoneSelect) return kCursorCross;
    return kCursorSizeWe;
}

// One pixel more on each side takes in the frame that paint_editor_area draws around the area.
void invalidate_area() { invalidate(ui_context().editor.area.left - 1, ui_context().editor.area.top - 1, ui_context().editor.area.right + 1, ui_context().editor.area.bottom + 1); }

int area_x(int x) { return clamp_int(x - ui_context().editor.area.left, 0, kEditorColumns); }

// The waveform area's share of the input; true when taken.
bool editor_input(const InputEvent& ev) {
    SampleEditor& e = ui_context().editor;
    // Input is taken only while this panel is the topmost modal and help is off, so a message box
    // above it keeps its own clicks.
    if (!e.open || top_modal() != g_panel || help_state() != kHelpOff) return false;
    // Stored before any test of position, because a click on a button is handled later in
    // panel_widget, which gets no modifiers and reads them from here.
    if (ev.type == InputType::MouseDown || ev.type == InputType::MouseUp) e.last_mods = ev.mods;
    const bool inside = rect_contains(e.area, ev.x, ev.y);
    switch (ev.type) {
        case InputType::MouseMove: {
            // A drag goes on outside the area as well; area_x holds the column at the nearest
            // edge.
            if (e.drag != kZoneNone) {
                if (apply_drag(&e, area_x(ev.x))) invalidate_area();
                set_pointer(zone_cursor(e.drag));
                return true;
            }
            int zone = inside ? editor_zone_at(e, area_x(ev.x), ev.y - e.area.top) : kZoneNone;
            if (zone != e.hovered) {
                e.hovered = zone;
                invalidate_area();
            }
            if (!inside) return false;
            if (pressed_widget() >= 0) return false;  // a button is held: the widgets follow it
            clear_hover();
            set_pointer(zone_cursor(zone));
            return true;
        }
        case InputType::MouseDown:
            // A second button pressed during a drag is left alone. A right press inside is taken
            // but does nothing until its release, which clears a fade.
            if (!inside || e.drag != kZoneNone || pressed_widget() >= 0) return false;
            if (ev.button == kButtonLeft) {
                int zone = editor_zone_at(e, area_x(ev.x), ev.y - e.area.top);
                editor_press(&e, zone, area_x(ev.x));
                ui_capture(true);
                invalidate_area();
                set_pointer(zone_cursor(zone));
            }
            return true;
        case InputType::MouseUp:
            // The release applies the last position before the drag ends, and the preview comes
            // last so that it plays the final region. The drag is cleared before the capture is
            // given up, so a CaptureLost event that follows finds nothing to end.
            if (ev.button == kButtonLeft && e.drag != kZoneNone) {
                apply_drag(&e, area_x(ev.x));
                e.drag = kZoneNone;
                ui_capture(false);
                invalidate_area();
                editor_preview(&e);
                return true;
            }
            if (!inside || pressed_widget() >= 0) return false;
            if (ev.button == kButtonRight) {
                int zone = editor_zone_at(e, area_x(ev.x), ev.y - e.area.top);
                if (editor_clear_fade(&e, zone)) {
                    invalidate_area();
                    editor_preview(&e);
                }
            }
            return true;
        case InputType::CaptureLost:
            // The edit stays as far as the drag had brought it, and no preview is played.
            if (e.drag == kZoneNone) return false;
            e.drag = kZoneNone;
            invalidate_area();
            return true;
        default: return false;
    }
}

bool panel_input(ModalPanel*, const InputEvent& ev) {
    if (!editor_input(ev)) return false;
    // Presents at once after each taken event, so the waveform and handles keep up with the
    // pointer.
    const UiHost& h = ui_host();
    h.present_now(h.user);
    return true;
}

// Results of run_modal_with_input, which open_sample_editor turns into the kEditor... codes its
// caller sees.
enum PanelClose { kCloseAccept = 0, kCloseCancel = 1, kCloseWritten = 2, kCloseNoMemory = 3 };

// An edit that changes nothing closes as a cancel. On success the panel must close too, because
// the slot now holds the new sample while the editor still shows the old one.
void write_and_close() {
    int r = editor_write(&ui_context().editor);
    close_modal(r == kEditorWritten ? kCloseWritten : r == kEditorNoMemory ? kCloseNoMemory : kCloseCancel);
}

void panel_add_widgets(ModalPanel* p, int left, int top) {
    SampleEditor& e = ui_context().editor;
    // Replaces the placeholder position given to editor_begin, now that the panel has been laid
    // out.
    e.area = {left, top, left + kEditorColumns, top + kEditorHeight};
    static const char* const kCaptions[] = {"done", "close"};
    static_assert(std::size(kCaptions) == std::extent_v<decltype(SampleEditor::buttons)>);
    int right = p->frame.right - 10;
    // Laid out from the right edge leftwards, so "close" is placed first and "done" ends up to its
    // left. A caption 20 pixels wide would need 38 and gets the minimum of 52, so the next button
    // ends 58 pixels further left.
    for (int b = 1; b >= 0; --b) {
        int w = text_width(kCaptions[b]) + 18;
        if (w < 52) w = 52;
        e.buttons[b] = add_widget(kWidgetButton, 0, 0, {right - w, p->frame.bottom - 27, right, p->frame.bottom - 9},
                                  kCaptions[b]);
        set_widget_help(e.buttons[b], b == 0 ? kAcceptTip : kCloseTip);
        right -= w + 6;
    }
}

void panel_widget(ModalPanel*, int index, int event) {
    SampleEditor& e = ui_context().editor;
    if (index == e.buttons[0]) {
        if (event == kEvClick) {
            // Shift with a left click does the same as a right click: the sample itself is
            // rewritten, and the edit is not handed back.
            if (e.last_mods & kModShift) write_and_close();
            else close_modal(kCloseAccept);
        } else if (event == kEvRightClick) {
            write_and_close();
        }
    } else if (index == e.buttons[1] && event == kEvClick) {
        close_modal(kCloseCancel);
    }
}

bool panel_key(ModalPanel*, const InputEvent& ev) {
    if (ev.type == InputType::KeyDown && ev.key == kKeyEnter) {
        close_modal(kCloseAccept);
        return true;
    }
    return false;
}

void panel_paint(ModalPanel*, const UiRect& dirty) { paint_editor_area(ui_context().editor, dirty); }

}  // namespace

// ---- the parts ----

EditorRegion editor_region(const int16_t* pcm, uint32_t frames, bool dmc, const SampleEdit& edit) {
    // The playback rule itself, on a stand-in slot: no stream, so a DMC sound is not re-decoded.
    SampleSlot view = {};
    view.pcm = const_cast<int16_t*>(pcm);
    view.frames = frames;
    view.is_dmc = dmc ? 1 : 0;
    apply_slot_edit(&view, edit);
    // The whole sound without fades is the result when apply_slot_edit leaves no region in the
    // slot.
    EditorRegion r = {0, frames, 0, 0};
    if (view.region_frames) {
        r.start = view.region_start;
        r.end = view.region_start + view.region_frames;
        r.fade_in = view.fade_in_frames;
        r.fade_out = view.fade_out_frames;
    }
    return r;
}

// Finds the sound's peak first, then each column's lowest and highest sample scaled to it, so
// quiet sounds fill the height too. The bounds start at 0, so every bar touches the middle line.
// The values are stored as int8_t, which holds for heights up to 256.
void editor_overview(const int16_t* pcm, uint32_t frames, int height, int8_t out[kEditorColumns][2]) {
    std::memset(out, 0, kEditorColumns * 2);
    if (!pcm || !frames) return;
    // Starting at 1 avoids a division by zero for silence. 64 bits are used because -32768 has no
    // positive 16-bit counterpart.
    int64_t peak = 1;
    for (uint32_t i = 0; i < frames; ++i) {
        int64_t m = pcm[i] < 0 ? -static_cast<int64_t>(pcm[i]) : pcm[i];
        if (m > peak) peak = m;
    }
    const int64_t half = (height - 1) / 2;
    for (int c = 0; c < kEditorColumns; ++c) {
        uint64_t a = static_cast<uint64_t>(frames) * c / kEditorColumns;
        uint64_t b = static_cast<uint64_t>(frames) * (c + 1) / kEditorColumns;
        // With fewer frames than columns, neighbouring columns would get an empty range; they show
        // the same frame instead.
        if (b <= a) b = a + 1;
        if (b > frames) b = frames;
        int64_t lo = 0, hi = 0;
        for (uint64_t i = a; i < b; ++i) {
            if (pcm[i] < lo) lo = pcm[i];
            if (pcm[i] > hi) hi = pcm[i];
        }
        // Division cuts towards zero, so half the peak is added away from zero to round to the
        // nearest row. With half 50 and peak 1000, a high of 510 gives 26 and a low of -510 gives
        // -26.
        out[c][0] = static_cast<int8_t>((half * lo - peak / 2) / peak);
        out[c][1] = static_cast<int8_t>((peak / 2 + half * hi) / peak);
    }
}

// Rounds down, with a 64-bit product so that long sounds don't overflow. A frame equal to frames
// gives kEditorColumns, which makes it usable as an exclusive end.
int editor_column(uint32_t frame, uint32_t frames) {
    if (!frames) return 0;
    return static_cast<int>(static_cast<uint64_t>(frame) * kEditorColumns / frames);
}

int editor_zone_at(const SampleEditor& e, int x, int y) {
    const int height = e.area.bottom - e.area.top;
    // DMC sounds have no fade handles, so the top strip acts like the rest of the area for them.
    const bool top = y <= kEditorTopZone && !e.dmc;
    const bool bottom = y >= height - kEditorBottomZone;
    if (top || bottom) {
        const int first = top ? kZoneFadeIn : kZoneStart;
        const int second = top ? kZoneFadeOut : kZoneEnd;
        if (near_span(handle_span(e, first), x)) return first;
        if (near_span(handle_span(e, second), x)) return second;
    }
    int s, en;
    region_columns(e, &s, &en);
    const int last = en - 1;
    const int ds = abs_int(x - s), de = abs_int(x - last);
    // Off the handles, the nearer edge within reach wins, and a tie goes to the start. For columns
    // 100 to 109, x=103 is 3 from the start and 6 from the end and takes the start; x=106 takes
    // the end.
    if (ds <= kTrimReach && x <= last && ds <= de) return kZoneStart;
    if (de <= kTrimReach && x >= s) return kZoneEnd;
    if (ds > kHandleReach) {
        // An untrimmed region has no room to move, so a press inside it starts a new selection
        // instead.
        const bool trimmed = e.edit.trim_start || e.edit.trim_end;
        return s < x && x < en && trimmed ? kZoneMove : kZoneSelect;
    }
    return kZoneStart;
}

bool editor_press(SampleEditor* e, int zone, int x) {
    x = clamp_int(x, 0, kEditorColumns);
    e->drag = zone;
    // For a move, the anchor is the distance from the region's start to the pointer, so the region
    // doesn't jump when grabbed. A selection uses the pressed column as its fixed side.
    e->anchor = zone == kZoneMove ? x - e->edit.trim_start : x;
    // The press already counts as a first drag step: an edge goes to the pointer's column at once,
    // and a selection gets its minimum width.
    return apply_drag(e, x);
}

bool editor_drag_to(SampleEditor* e, int x) { return e->drag != kZoneNone && apply_drag(e, x); }

bool editor_clear_fade(SampleEditor* e, int zone) {
    if (zone == kZoneFadeIn && e->edit.fade_in) {
        e->edit.fade_in = 0;
    } else if (zone == kZoneFadeOut && e->edit.fade_out) {
        e->edit.fade_out = 0;
    } else {
        return false;
    }
    recompute(e);
    return true;
}

void editor_stop_preview(const SampleEditorContext&) {
    AudioSide* a = ui_context().audio;
    if (!a || !a->engine_lock) return;
    LockScope hold(a->engine_lock);
    a->browser_preview = 0;
}

void editor_preview(SampleEditor* e) {
    AudioSide* a = ui_context().audio;
    // Without an audio side, a preview store or samples, previewing silently does nothing; editing
    // works the same.
    if (!a || !a->engine_lock || !a->preview_store || !e->pcm) return;
    SampleStore* ps = a->preview_store;
    const SampleSlot* src = source_slot(*e);
    SampleSlot* sc = reset_scratch(ps);
    uint32_t n = 0;
    int16_t* pcm = nullptr;
    // Decodes just the bytes that editor_write would keep, so what is heard matches a written
    // sample, including the extra frames of the first and last byte.
    if (e->dmc && has_stream(src)) {
        uint32_t first = 0, count = 0;
        dmc_byte_range(*e, src->dmc_size, &first, &count);
        n = 8 * count;
        pcm = static_cast<int16_t*>(scratch_alloc(ps, n ? n * 2 : 2));
        if (pcm) dmc_decode(src->dmc_bytes + first, count, pcm);
    } else {
        n = e->region.end - e->region.start;
        pcm = static_cast<int16_t*>(scratch_alloc(ps, n ? n * 2 : 2));
        if (pcm) fill_faded(*e, pcm);
    }
    if (!pcm) {
        clear_slot(ps, kScratchSlot);  // no room to listen; the edit itself is unaffected
        return;
    }
    sc->pcm = pcm;
    sc->frames = n;
    sc->rate = e->rate;
    sc->is_dmc = e->dmc ? 1 : 0;
    // The step per output sample as 32.32 fixed point: a rate of 22050 gives a whole part of 0 and
    // a fraction of 0x80000000, or one half.
    const uint64_t inc = (static_cast<uint64_t>(e->rate) << 32) / 44100;
    {
        // The samples were prepared before taking the lock, which keeps it short. The preview flag
        // is down while the sample and the voice are exchanged and goes up last, so a
        // half-replaced preview is not marked as playing.
        LockScope hold(a->engine_lock);
        a->browser_preview = 0;
        commit_scratch(ps, 0);
        a->preview_voice = {};
        a->preview_voice.inc = static_cast<uint32_t>(inc >> 32);
        a->preview_voice.inc_frac = static_cast<uint32_t>(inc);
        a->browser_preview = 1;
    }
    if (a->audio_state.load() == kAudioStopped) {
        audio_stop_thread(a);  // a thread that ended by itself is cleaned up first
        audio_start(a, kAudioPreviewing);
    }
}

int editor_write(SampleEditor* e) {
    const EditorRegion& r = e->region;
    // A region covering the whole sound without fades would only rewrite the same sample.
    if (r.start == 0 && r.end == e->frames && r.fade_in == 0 && r.fade_out == 0) return kEditorUnchanged;
    SampleStore* store = ui_context().store;
    const SampleSlot* src = source_slot(*e);
    SampleSlot* sc = reset_scratch(store);
    *sc = *src;
    // The copy keeps the slot's other properties, but its buffers still belong to the source and
    // must not be shared with the scratch slot. The edit and region are cleared because they are
    // about to become part of the samples and would otherwise apply twice.
    sc->pcm = nullptr;
    sc->frames = 0;
    sc->dmc_bytes = nullptr;
    sc->dmc_size = 0;
    sc->image = nullptr;
    sc->image_size = 0;
    sc->edit = {};
    sc->fade_in_frames = sc->fade_out_frames = 0;
    sc->region_start = sc->region_frames = 0;

    if (src->is_dmc && has_stream(src)) {
        // Whole bytes only: the new stream starts at the byte holding the region's first frame.
        uint32_t first = 0, count = 0;
        dmc_byte_range(*e, src->dmc_size, &first, &count);
        uint8_t* bytes = static_cast<uint8_t*>(scratch_alloc(store, count ? count : 1));
        // Each stream byte decodes to eight 16-bit samples, hence 16 bytes of room per byte.
        int16_t* pcm = static_cast<int16_t*>(scratch_alloc(store, count ? count * 16 : 2));
        if (!bytes || !pcm) {
            clear_slot(store, kScratchSlot);
            return kEditorNoMemory;
        }
        std::memcpy(bytes, src->dmc_bytes + first, count);
        dmc_decode(bytes, count, pcm);
        sc->dmc_bytes = bytes;
        sc->dmc_size = count;
        sc->pcm = pcm;
        sc->frames = 8 * count;
    } else {
        const uint32_t n = r.end - r.start;
        int16_t* pcm = static_cast<int16_t*>(scratch_alloc(store, n * 2));
        if (!pcm) {
            clear_slot(store, kScratchSlot);
            return kEditorNoMemory;
        }
        fill_faded(*e, pcm);
        sc->pcm = pcm;
        sc->frames = n;
        // The result is plain PCM from here on, also for a DMC slot that had no stream.
        sc->altered = 0;
        sc->is_dmc = 0;
        sc->source_format = kFormatPcm;
        if (r.fade_in || r.fade_out) sc->source_channels = 1;
    }
    // Done before the lock is taken and before the commit, so running out of memory returns
    // without the new sample being committed.
    if (!make_compact(store, e->ctx.work)) {
        clear_slot(store, kScratchSlot);
        return kEditorNoMemory;
    }
    AudioSide* a = ui_context().audio;
    if (a && a->engine_lock) {
        LockScope hold(a->engine_lock);
        // The voice stops under the same lock as the commit, so it cannot go on reading the sample
        // being replaced.
        if (a->engine) stop_voice(&a->engine->channels[e->channel]);
        commit_scratch(store, e->slot);
    } else {
        commit_scratch(store, e->slot);
    }
    return kEditorWritten;
}

bool editor_begin(SampleEditor* e, const SampleEditorContext& ctx, int slot, const SampleEdit& stored, int area_left,
                  int area_top) {
    *e = {};
    // -1 matches no widget index until panel_add_widgets has run.
    e->buttons[0] = e->buttons[1] = -1;
    // The scratch slot is the working space of editor_write, so it cannot itself be edited.
    if (!ui_context().store || slot < 0 || slot >= kScratchSlot) return false;
    const SampleSlot* s = &ui_context().store->slots[slot];
    if (s->is_synth) return false;
    e->ctx = ctx;
    if (!e->ctx.set_cursor) e->ctx.set_cursor = [](void*, CursorId) {};
    e->slot = slot;
    e->channel = slot_channel(slot);
    e->rate = s->rate;
    e->dmc = s->is_dmc != 0;
    if (has_stream(s)) {
        // The slot's own samples may be an edited part of the stream: decode all of it afresh.
        if (!ctx.work) return false;
        // The decoded sound lives in the work arena, so the caller's arena scope must outlast the
        // use of e->pcm. Without a stream, e->pcm points straight at the slot's samples and is not
        // owned.
        int16_t* pcm = static_cast<int16_t*>(arena_alloc(ctx.work, s->dmc_size * 16));
        if (!pcm) return false;
        dmc_decode(s->dmc_bytes, s->dmc_size, pcm);
        e->pcm = pcm;
        e->frames = 8 * s->dmc_size;
    } else {
        e->pcm = s->pcm;
        e->frames = s->pcm ? s->frames : 0;
    }
    if (!e->pcm || !e->frames) return false;
    // A stored edit out of range is brought within the limits the handles keep.
    SampleEdit w = stored;
    // The first value of each pair keeps its share and the second takes what is left: trims of 400
    // and 100 become 324 and 0, fades of 50 and 30 become 50 and 14.
    if (w.trim_start > kMaxTrim) w.trim_start = kMaxTrim;
    if (w.trim_end > kMaxTrim - w.trim_start) w.trim_end = static_cast<uint16_t>(kMaxTrim - w.trim_start);
    if (w.fade_in > kFadeSteps) w.fade_in = kFadeSteps;
    if (w.fade_out > kFadeSteps - w.fade_in) w.fade_out = static_cast<uint8_t>(kFadeSteps - w.fade_in);
    e->stored = stored;
    e->edit = w;
    recompute(e);
    editor_overview(e->pcm, e->frames, kEditorHeight, e->overview);
    e->area = {area_left, area_top, area_left + kEditorColumns, area_top + kEditorHeight};
    return true;
}

int open_sample_editor(const SampleEditorContext& ctx, int slot, SampleEdit* edit) {
    if (!edit || !ctx.work) return kEditorUnchanged;
    // Gives back the decoded samples on every return, so e->pcm must not be used after this
    // function.
    ArenaScope scope(ctx.work);
    if (!editor_begin(&ui_context().editor, ctx, slot, *edit, 0, 0)) return kEditorUnchanged;
    editor_stop_preview(ctx);

    ModalPanel p = {};
    const SampleSlot* s = &ui_context().store->slots[slot];
    p.title = s->name[0] ? s->name : "sample";
    p.accent = message_accent(2);
    p.width = kPanelWidth;
    p.extra_height = kEditorHeight + 30;  // the area, the gap and the button row (no caption row)
    p.caption_count = 0;
    p.default_result = kCloseAccept;
    p.cancel_result = kCloseCancel;
    p.add_widgets = panel_add_widgets;
    p.on_key = panel_key;
    p.on_widget = panel_widget;
    p.paint = panel_paint;
    p.focus_widget = -1;

    // Points at a local, so it has to be reset before returning; editor_input compares it with the
    // topmost modal.
    g_panel = &p;
    ui_context().editor.open = true;
    int code = run_modal_with_input(&p, panel_input);
    // The panel can close in the middle of a drag, for example by Enter, and the mouse would then
    // stay captured.
    if (ui_context().editor.drag != kZoneNone) ui_capture(false);
    ui_context().editor.open = false;
    ui_context().editor.drag = kZoneNone;
    g_panel = nullptr;
    editor_stop_preview(ctx);

    switch (code) {
        case kCloseAccept:
            // Compared with the caller's edit, not the clamped copy, so a stored edit that was out
            // of range counts as accepted and is handed back corrected.
            if (same_edit(ui_context().editor.edit, *edit)) return kEditorUnchanged;
            *edit = ui_context().editor.edit;
            return kEditorAccepted;
        // *edit stays untouched here: the trims and fades are already in the sample.
        case kCloseWritten: return kEditorWritten;
        case kCloseNoMemory: return kEditorNoMemory;
        default: return kEditorUnchanged;
    }
}

// ---- painting ----

void paint_editor_area(const SampleEditor& e, const UiRect& dirty) {
    const UiRect& a = e.area;
    UiRect outer = {a.left - 1, a.top - 1, a.right + 1, a.bottom + 1};
    if (!rect_meets(outer, dirty)) return;
    push_clip(outer.left, outer.top, outer.right, outer.bottom);
    draw_frame(outer, 28, 27, false);
    int s, en;
    region_columns(e, &s, &en);
    fill_rect(a.left, a.top, a.right, a.bottom, 2);
    fill_rect(a.left + s, a.top, a.left + en, a.bottom, 18);

    const int height = a.bottom - a.top;
    const int half = (height - 1) / 2;
    const int mid = a.top + half;
    fill_rect(a.left, mid, a.right, mid + 1, 24);
    for (int c = 0; c < kEditorColumns; ++c) {
        // Positive samples go up, so the high value gives the top row. The extra row below makes
        // silence a line one pixel high.
        int y0 = mid - e.overview[c][1], y1 = mid - e.overview[c][0];
        fill_rect(a.left + c, y0, a.left + c + 1, y1 + 1, c >= s && c < en ? 15 : 19);
    }

    // Fade slopes: from silence at the region's edge to full level where the fade ends.
    auto slope = [&](int x_silent, int x_full) {
        // Each column is filled from the previous height to its own, so steep fades have no gaps.
        // With height 101 and 4 steps, the line climbs 0, 25, 50, 75 and 100 pixels. A fade of no
        // columns becomes one full-height line.
        int span = x_full - x_silent;
        int n = span < 0 ? -span : span;
        int prev = a.bottom - 1;
        for (int i = 0; i <= n; ++i) {
            int x = x_silent + (span < 0 ? -i : i);
            int y = a.bottom - 1 - (n ? (height - 1) * i / n : height - 1);
            int y0 = y < prev ? y : prev, y1 = y < prev ? prev : y;
            fill_rect(a.left + x, y0, a.left + x + 1, y1 + 1, 9);
            prev = y;
        }
    };
    if (e.region.fade_in) slope(s, editor_column(e.region.start + e.region.fade_in, e.frames));
    // The fade-out starts from the region's last column and is drawn leftwards, with a negative
    // span.
    if (e.region.fade_out) slope(en - 1, editor_column(e.region.end - e.region.fade_out, e.frames));
    fill_rect(a.left + s, a.top, a.left + s + 1, a.bottom, 29);
    fill_rect(a.left + en - 1, a.top, a.left + en, a.bottom, 29);

    const uint32_t face = palette_colour(15);
    const uint32_t label = contrast(palette_colour(18), face);
    for (int zone : {kZoneStart, kZoneEnd, kZoneFadeIn, kZoneFadeOut}) {
        if (e.dmc && zone >= kZoneFadeIn) continue;
        Span h = handle_span(e, zone);
        int top = zone >= kZoneFadeIn ? a.top : a.bottom - kEditorTopZone;
        // During a drag only the dragged handle is lit, even when the pointer passes over another.
        bool lit = e.drag == zone || (e.drag == kZoneNone && e.hovered == zone);
        fill_rect(a.left + h.left, top, a.left + h.right, top + kEditorTopZone, lit ? 29 : 15);
        draw_text(a.left + h.left + 2, top + 1, kHandleLabel[zone], label, kAlignLeft);
    }
    pop_clip();
}
