// [SECTION] text entry helpers
// [SECTION] list popup helpers
// [SECTION] painting helpers
// [SECTION] host and handler
// [SECTION] table
// [SECTION] interaction
// [SECTION] text entry
// [SECTION] list popup
// [SECTION] painting
#include "ui/toolkit/widgets.h"

#include <cstring>

#include "ui/toolkit/font.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/no_op.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/toolkit_context.h"

// One character stands for one pixel, and draw_icon paints the '#' ones. Width and height must
// match the strings, because draw_icon indexes the rows by them.
const WidgetIcon kIconClear = {7, 7, {"#.....#", ".#...#.", "..#.#..", "...#...", "..#.#..", ".#...#.", "#.....#"}};
const WidgetIcon kIconHelp = {5, 8, {".###.", "#...#", "....#", "...#.", "..#..", "..#..", ".....", "..#.."}};

namespace {

// Icons of the flag bits 11..15.
const WidgetIcon kIconCopy = {8, 8, {"#####...", "#...#...", "#..#####", "#..#...#", "####...#", "...#...#", "...#...#", "...#####"}};
const WidgetIcon kIconPlay = {5, 9, {"#....", "##...", "###..", "####.", "#####", "####.", "###..", "##...", "#...."}};
const WidgetIcon kIconStop = {7, 7, {"#######", "#######", "#######", "#######", "#######", "#######", "#######"}};
const WidgetIcon kIconSave = {8, 8, {"#######.", "#.###.##", "#.###..#", "#......#", "#.####.#", "#.#..#.#", "#.####.#", "########"}};
const WidgetIcon kIconPaste = {8, 9, {"..##....", "######..", "#....#..", "#.######", "#.#....#", "#.#.##.#", "###....#", "..#.##.#", "..######"}};

// Short names for parts of the one context. widgets_reset clears g alone, so the host, handler and
// hook kept in g_links outlive a rebuild of the table.
WidgetState& g = toolkit_context().widgets;
WidgetLinks& g_links = toolkit_context().widget_links;
WidgetHandler& g_handler = g_links.handler;
WidgetEventHook& g_hook = g_links.event_hook;

// Completes the caller's own record in place, so the rest of the code can call through it without
// testing each entry. A missing dispatch gets the routing that also presents.
void fill_host(UiHost* h) {
    or_no_op(h->capture), or_no_op(h->start_timer), or_no_op(h->stop_timer), or_no_op(h->next_event);
    or_no_op(h->repost_quit), or_no_op(h->present_now), or_no_op(h->modal_changed), or_no_op(h->before_modal);
    if (!h->dispatch) h->dispatch = ui_route_and_present;
}

// The host in place: the one installed, else the one that does nothing.
UiHost& host() {
    // The context starts all zero, so the fallback host is filled on first use and works before
    // set_ui_host has been called.
    if (!g_links.host) {
        fill_host(&g_links.no_host);
        g_links.host = &g_links.no_host;
    }
    return *g_links.host;
}

bool valid(int i) { return i >= 0 && i < g.count; }

// The hook sees each event first, and returning true keeps it from the handler. The index can be
// -1: widgets_mouse_move reports a hover over nothing that way.
void emit(int index, int event) {
    if (g_hook && g_hook(index, event)) return;
    if (g_handler) g_handler(index, event);
}

// Accepts a range given in either order: with min 100 and max 0, a value of 120 becomes 100. The
// 64-bit input lets callers add large steps before the result is cut to 32 bits.
int32_t clamp_pos(const Widget& w, int64_t v) {
    int32_t lo = w.min < w.max ? w.min : w.max, hi = w.min < w.max ? w.max : w.min;
    return v < lo ? lo : (v > hi ? hi : static_cast<int32_t>(v));
}

// C++ division cuts toward zero, which would round leftward drags differently from rightward ones.
// Here -7 / 2 gives -3 with a remainder and unlike signs, so it is lowered to -4.
int64_t floor_div(int64_t n, int64_t d) {
    int64_t q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
    return q;
}

bool is_text_field(const Widget& w) { return w.kind == kWidgetField && (w.flags & kWfTextEntry); }

// Decides what widget_at can find. Labels, separators and headers without the clickable flag let
// the pointer through to a lower row, and hidden or disabled widgets do the same.
bool hittable(const Widget& w) {
    if (w.flags & (kWfHidden | kWfDisabled)) return false;
    switch (w.kind) {
        case kWidgetSlider:
        case kWidgetToggle:
        case kWidgetButton:
        case kWidgetField: return true;
        case kWidgetHeader:
        case kWidgetDragSource: return (w.flags & kWfClickable) != 0;
        default: return false;
    }
}

// Sets a slider's position; events 0 (and 1 when asked) when it changed.
bool move_slider(int i, int64_t v, bool release_event) {
    Widget& w = g.rows[i];
    // Comparing after the clamp means that pushing against the end of the range sends no events.
    // The new position is stored before the events go out, so a handler reads the new value.
    int32_t p = clamp_pos(w, v);
    if (p == w.pos) return false;
    w.pos = p;
    invalidate_widget(i);
    emit(i, kEvChanged);
    if (release_event) emit(i, kEvReleased);
    return true;
}

// [SECTION] text entry helpers

int text_len(const Widget& w) { return static_cast<int>(strnlen(w.text, kWidgetTextSize - 1)); }

// After every caret move or edit: the caret shows, and stays inside the field.
void entry_scroll_to_caret() {
    g.caret_hidden = false;
    Widget& w = g.rows[g.edit];
    int caret_px = text_width_n(w.text, g.caret);
    int width = w.draw.right - w.draw.left;
    if (caret_px - g.scroll > width - 13) g.scroll = caret_px - (width - 13);
    if (caret_px < g.scroll) g.scroll = caret_px;
    if (g.scroll < 0) g.scroll = 0;
}

// Measures the text up to each character boundary and takes the one nearest to x. The strict
// comparison keeps the earlier boundary on a tie. The 4 is the text inset that paint_field uses,
// so the two must change together.
int caret_from_x(const Widget& w, int x) {
    int rel = x - (w.draw.left + 4) + (g.edit >= 0 ? g.scroll : 0);
    int len = text_len(w), best = 0, best_d = 1 << 30;
    for (int i = 0; i <= len; ++i) {
        int d = text_width_n(w.text, i) - rel;
        if (d < 0) d = -d;
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// Returns false when nothing is selected, which tells the key handler to remove a single character
// instead. The caller has to call entry_changed afterwards.
bool delete_selection() {
    if (g.caret == g.anchor) return false;
    Widget& w = g.rows[g.edit];
    int a = g.caret < g.anchor ? g.caret : g.anchor, b = g.caret < g.anchor ? g.anchor : g.caret;
    int len = text_len(w);
    // The extra byte carries the ending zero. Removing 2 to 4 from "abcdef" moves the three bytes
    // of "ef" and its zero, leaving "abef".
    std::memmove(w.text + a, w.text + b, static_cast<size_t>(len - b + 1));
    g.caret = g.anchor = a;
    return true;
}

// Without restriction flags, all printable ASCII passes. Any one of the flags lets digits in, and
// the others add their own characters. The character may be rewritten through the pointer: under
// the letters flag, 'q' is stored as 'Q'.
bool accept_char(const Widget& w, char* c) {
    if (*c < 32 || *c > 126) return false;
    const uint32_t restrict_bits = kWfAllowDigits | kWfAllowStop | kWfAllowLetters | kWfAllowUnderscore;
    if (!(w.flags & restrict_bits)) return true;
    if (*c >= '0' && *c <= '9') return true;
    if (*c == '.' && (w.flags & kWfAllowStop)) return true;
    if ((w.flags & kWfAllowLetters) && ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z'))) {
        if (*c >= 'a') *c = static_cast<char>(*c - 'a' + 'A');
        return true;
    }
    if ((*c == '_' || *c == '~') && (w.flags & kWfAllowUnderscore)) return true;
    return false;
}

// Closes every edit made by typing or deleting. The caret is brought into view before the event,
// so a handler that asks for the entry state gets settled numbers.
void entry_changed() {
    entry_scroll_to_caret();
    invalidate_widget(g.edit);
    emit(g.edit, kEvTextChanged);
}

// [SECTION] list popup helpers

int list_row_at(int x, int y) {
    const ListPopup& l = g.list;
    if (!rect_contains(l.rect, x, y)) return -1;
    int row = (y - l.rect.top - 2) / kListRowHeight;
    // Division cuts toward zero, so a point in the top border would count as row 0 without the
    // test for a negative distance.
    if (y - l.rect.top - 2 < 0 || row >= l.visible) return -1;
    return l.scroll + row;
}

// The 3 extra pixels cover the drop shadow, which would otherwise stay on the screen after the
// list closes.
void list_invalidate() {
    const UiRect& r = g.list.rect;
    invalidate(r.left, r.top, r.right + 3, r.bottom + 3);
}

// Moves the view just far enough to show the entry, then keeps it within the list. With 20
// entries, 8 visible and scroll 0, entry 10 gives scroll 3. The test for a negative scroll must
// come last, as it has the final word.
void list_scroll_to(int entry) {
    ListPopup& l = g.list;
    if (entry < l.scroll) l.scroll = entry;
    if (entry >= l.scroll + l.visible) l.scroll = entry - l.visible + 1;
    if (l.scroll > l.count - l.visible) l.scroll = l.count - l.visible;
    if (l.scroll < 0) l.scroll = 0;
}

void list_choose(int entry) {
    // The copy keeps the owner and callback steady while close_list runs. Closing comes before the
    // callback, so the callback finds no list open and may open another one.
    ListPopup l = g.list;
    close_list();
    if (entry < 0 || entry >= l.count) return;
    // Stored before the event, because the event carries only the owner's index and the handler
    // fetches the entry with widget_list_choice.
    g.list_choice = entry;
    if (l.choose) l.choose(l.user, entry);
    else emit(l.owner, kEvListChosen);
}

bool list_mouse(int type, int x, int y, int delta) {
    ListPopup& l = g.list;
    if (type == 0) {  // move
        int h = list_row_at(x, y);
        if (h != l.hover) {
            l.hover = h;
            list_invalidate();
        }
    } else if (type == 1) {  // left press
        int row = list_row_at(x, y);
        if (row >= 0) list_choose(row);
        else if (!rect_contains(l.rect, x, y)) close_list();
    } else if (type == 2) {  // wheel
        int notches = delta / 120;
        // Three rows for each notch of 120: a delta of 240 moves the view up by six rows, before
        // the limits apply.
        l.scroll -= notches * 3;
        list_scroll_to(l.scroll < 0 ? 0 : l.scroll);
        if (l.scroll > l.count - l.visible) l.scroll = l.count - l.visible;
        if (l.scroll < 0) l.scroll = 0;
        // The rows have moved beneath a pointer that stayed still, so the row under it has to be
        // looked up again.
        l.hover = list_row_at(x, y);
        list_invalidate();
    }
    return true;
}

bool list_key(uint32_t key) {
    ListPopup& l = g.list;
    // The keys start from the highlighted row, and from the current entry while nothing is
    // highlighted. Mouse and keys share hover as the highlight, so Enter takes whichever row was
    // marked last.
    int cur = l.hover >= 0 ? l.hover : l.current;
    switch (key) {
        case kKeyEscape: close_list(); return true;
        case kKeyEnter: list_choose(cur); return true;
        case kKeyUp: cur = cur > 0 ? cur - 1 : 0; break;
        case kKeyDown: cur = cur < l.count - 1 ? cur + 1 : l.count - 1; break;
        case kKeyPageUp: cur = cur - l.visible > 0 ? cur - l.visible : 0; break;
        // Stops at the last entry: with 20 entries and 8 visible, going down from 5 gives 13, and
        // from there 19.
        case kKeyPageDown: cur = cur + l.visible < l.count - 1 ? cur + l.visible : l.count - 1; break;
        case kKeyHome: cur = 0; break;
        case kKeyEnd: cur = l.count - 1; break;
        default: return true;  // nothing else runs while the list is open
    }
    l.hover = cur;
    list_scroll_to(cur);
    list_invalidate();
    return true;
}

// [SECTION] painting helpers

void draw_icon(const WidgetIcon& icon, int cx, int cy, int colour_index) {
    // Halving rounds down, so an icon 5 wide centred at 20 starts at 18 and covers 18 to 22.
    int x0 = cx - icon.width / 2, y0 = cy - icon.height / 2;
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x)
            if (icon.rows[y][x] == '#') fill_rect(x0 + x, y0 + y, x0 + x + 1, y0 + y + 1, colour_index);
}

// The first match wins, so a widget with several icon bits shows the one tested earliest.
const WidgetIcon* flag_icon(uint32_t flags) {
    if (flags & kWfIconCopy) return &kIconCopy;
    if (flags & kWfIconPlay) return &kIconPlay;
    if (flags & kWfIconStop) return &kIconStop;
    if (flags & kWfIconSave) return &kIconSave;
    if (flags & kWfIconPaste) return &kIconPaste;
    return nullptr;
}

// Raised box: body, light top/left, dark bottom/right; pressed swaps the bevel.
void raised_box(const UiRect& r, int body, bool pressed) {
    fill_rect(r.left, r.top, r.right, r.bottom, body);
    if (pressed) draw_frame(r, 28, 27, true);
    else draw_frame(r, 27, 28, false);
}

// Centres a 7-pixel letter height and then moves up by 2. A box 20 high gives 6 - 2 = 4 pixels
// below its top.
int text_y(const UiRect& r) { return r.top + (r.bottom - r.top - 7) / 2 - 2; }

uint32_t ink_on(uint32_t bar) { return luminance(bar) >= 128000 ? kBlack : kWhite; }

void paint_slider(int i, const Widget& w) {
    bool disabled = (w.flags & kWfDisabled) != 0;
    bool pressed = g.pressed == i, hovered = g.hover == i;
    const UiRect& d = w.draw;
    // This fills the hit rectangle, which can be larger than the drawn one. That is why
    // invalidate_widget repaints the union of both.
    if (pressed || hovered) fill_rect(w.hit.left, w.hit.top, w.hit.right, w.hit.bottom, 10);
    int text_colour = disabled ? 8 : 6;
    draw_text_ix(d.left, d.top + 2, w.label, text_colour, kAlignLeft);
    draw_text_ix(d.right, d.top + 2, w.text, text_colour, kAlignRight);
    int ty = d.top + 15;
    fill_rect(d.left, ty, d.right, ty + 1, 28);
    fill_rect(d.left, ty + 1, d.right, ty + 2, 27);
    // The handle is 5 pixels wide, so its left edge can travel the width less 5.
    int track = d.right - d.left - 5;
    if (track < 0) track = 0;
    int64_t range = static_cast<int64_t>(w.max) - w.min;
    // Worked out in 64 bits, as the range of two 32-bit ends may not fit in an int. For -50 to 50
    // at position 0 on a track of 100, the offset is 50. An empty range leaves the handle at the
    // left and avoids dividing by zero.
    int offset = range > 0 ? static_cast<int>((static_cast<int64_t>(w.pos) - w.min) * track / range) : 0;
    // set_position stores any value, so the offset is held to the track here as well.
    if (offset < 0) offset = 0;
    if (offset > track) offset = track;
    int hx = d.left + offset;
    // A bipolar slider fills from the middle of the track to the middle of the handle. With a
    // track of 100 both ends lie at 52 when centred, so no bar shows. Left of centre the ends come
    // out reversed and are swapped below.
    int from = (w.flags & kWfBipolar) ? d.left + track / 2 + 2 : d.left;
    int to = hx + 2;
    if (from > to) {
        int t = from;
        from = to;
        to = t;
    }
    fill_rect(from, ty, to, ty + 2, 23);
    int handle = disabled ? 3 : pressed ? 23 : hovered ? 32 : 31;
    fill_rect(hx + 1, d.top + 13, hx + 6, d.top + 21, 28);  // shadow
    fill_rect(hx, d.top + 12, hx + 5, d.top + 20, handle);
    draw_frame({hx, d.top + 12, hx + 5, d.top + 20}, 28, 28, false);
}

// The header text's colour: black or white on the bar, or the bar's colour on the alternate style.
uint32_t header_ink(const Widget& h) { return (h.flags & kWfAltHeader) ? h.colour : ink_on(h.colour); }

// The visible section header or title bar a widget is drawn on, or null.
const Widget* header_under(const Widget& w) {
    for (int k = 0; k < g.count; ++k) {
        const Widget& h = g.rows[k];
        if (h.kind == kWidgetHeader && !(h.flags & kWfHidden) && h.draw.left <= w.draw.left &&
            h.draw.top <= w.draw.top && w.draw.right <= h.draw.right && w.draw.bottom <= h.draw.bottom)
            return &h;
    }
    return nullptr;
}

void paint_toggle(int i, const Widget& w) {
    bool disabled = (w.flags & kWfDisabled) != 0;
    const UiRect& d = w.draw;
    int top = (d.top + d.bottom - 11) / 2;
    UiRect box = {d.left, top, d.left + 11, top + 11};
    fill_rect(box.left, box.top, box.right, box.bottom, g.hover == i ? 30 : 18);
    draw_well(box);
    // The mark is 5 pixels wide with 3 on either side, which fills out the 11-pixel box.
    if (w.flags & kWfOn) fill_rect(box.left + 3, box.top + 3, box.left + 8, box.top + 8, disabled ? 8 : 20);
    // On a header the label reads like the header's own text: its ink, its baseline.
    if (const Widget* h = header_under(w); h && !disabled) draw_text(d.left + 13, text_y(h->draw), w.label, header_ink(*h), kAlignLeft);
    else draw_text_ix(d.left + 13, top - 1, w.label, disabled ? 8 : 6, kAlignLeft);
}

void paint_field(int i, const Widget& w) {
    const UiRect& d = w.draw;
    bool hovered = g.hover == i;
    bool sample = (w.flags & kWfSampleName) != 0;
    if (sample) {
        raised_box(d, hovered ? 10 : 3, false);
    } else {
        fill_rect(d.left, d.top, d.right, d.bottom, hovered ? 30 : 18);
        draw_well(d);
    }
    int colour = sample ? 6 : 20;
    // Later tests override earlier ones, so a field that is both modified and disabled is drawn in
    // the disabled colour.
    if (w.flags & kWfModified) colour = 9;
    if (w.flags & kWfDisabled) colour = 8;
    int right = d.right;
    if (w.flags & kWfDropDown) {
        // open_list sets this flag on the owner and close_list clears it, so the arrow box stays
        // pressed in for as long as the list is open.
        bool active = (w.flags & kWfOn) != 0;
        UiRect b = {d.right - 16, d.top, d.right, d.bottom};
        raised_box(b, hovered || active ? 10 : 3, active);
        int cx = b.left + 8 + (active ? 1 : 0), cy = (b.top + b.bottom) / 2 - 1 + (active ? 1 : 0);
        // Three lines, 5, 3 and 1 pixels long, make the downward arrow.
        for (int k = 0; k < 3; ++k) fill_rect(cx - 3 + k, cy + k, cx + 2 - k, cy + k + 1, colour);
        // The text area now ends where the arrow box begins; both the clip and the fitted width
        // below use this edge.
        right = b.left;
    }
    int ty = text_y(d);
    push_clip(d.left + 2, d.top + 2, right - 1, d.bottom - 2);
    if (is_text_field(w)) {
        // Only the field being edited is scrolled. The others show their text from the start.
        int x0 = d.left + 4 - (g.edit == i ? g.scroll : 0);
        if (g.edit == i) {
            int a = g.caret < g.anchor ? g.caret : g.anchor, b = g.caret < g.anchor ? g.anchor : g.caret;
            // The selection is painted before the text, so the letters stay visible on top of it.
            if (a != b) fill_rect(x0 + text_width_n(w.text, a), d.top + 2, x0 + text_width_n(w.text, b), d.bottom - 2, 15);
        }
        draw_text_ix(x0, ty, w.text, colour, kAlignLeft);
        if (g.edit == i && !g.caret_hidden) {
            // in the blank column before the next glyph, which would otherwise lose its first column
            int cx = x0 + text_width_n(w.text, g.caret) - 1;
            fill_rect(cx, ty, cx + 1, ty + kGlyphHeight, colour);
        }
    } else {
        char fitted[kWidgetTextSize];
        // Fields that are not for typing shorten their text to fit, whereas an entry field keeps
        // the full text and relies on the clip. Caret and selection positions are measured on the
        // full text.
        fit_text(fitted, kWidgetTextSize, w.text, right - d.left - 8);
        if (w.flags & kWfTextLeft) draw_text_ix(d.left + 4, ty, fitted, colour, kAlignLeft);
        else draw_text_ix((d.left + right) / 2, ty, fitted, colour, kAlignCentre);
    }
    pop_clip();
}

void paint_header(const Widget& w) {
    const UiRect& d = w.draw;
    if (w.flags & kWfAltHeader) {
        fill_rect(d.left, d.top, d.right, d.bottom, 12);
        fill_rect_rgb(d.left, d.top, d.left + 3, d.bottom, w.colour);
        draw_text(d.left + 6, text_y(d), w.label, header_ink(w), kAlignLeft);
    } else {
        fill_rect_rgb(d.left, d.top, d.right, d.bottom, w.colour);
        draw_text(d.left + 4, text_y(d), w.label, header_ink(w), kAlignLeft);
    }
}

void paint_button(int i, const Widget& w) {
    bool active = (w.flags & kWfOn) != 0;
    bool disabled = (w.flags & kWfDisabled) != 0;
    bool down = button_drawn_down(i);
    raised_box(w.draw, g.hover == i || active ? 10 : 3, down);
    int shift = down ? 1 : 0;
    int colour = disabled ? 8 : 6;
    int cx = (w.draw.left + w.draw.right) / 2 + shift, cy = (w.draw.top + w.draw.bottom) / 2 + shift;
    // The widget's own icon comes first, then one chosen by its flags, and the label is drawn only
    // when neither exists.
    const WidgetIcon* icon = w.icon ? w.icon : flag_icon(w.flags);
    if (icon) draw_icon(*icon, cx, cy, colour);
    else draw_text_ix(cx, text_y(w.draw) + shift, w.label, colour, kAlignCentre);
}

void paint_separator(const Widget& w) {
    const UiRect& d = w.draw;
    // The longer side sets the direction, and a square counts as horizontal.
    if (d.right - d.left >= d.bottom - d.top) {
        fill_rect(d.left, d.top, d.right, d.top + 1, 28);
        fill_rect(d.left, d.top + 1, d.right, d.top + 2, 27);
    } else {
        fill_rect(d.left, d.top, d.left + 1, d.bottom, 28);
        fill_rect(d.left + 1, d.top, d.left + 2, d.bottom, 27);
    }
}

}  // namespace

// [SECTION] host and handler

void set_ui_host(UiHost* host) {
    if (!host) host = &g_links.no_host;
    fill_host(host);
    g_links.host = host;
}
UiHost& ui_host() { return host(); }
void ui_route_and_present(void*, const InputEvent& e) {
    ui_route_event(e);
    // The top panel is read after routing, because the event may have closed it. A panel marked
    // closed is not presented again.
    const ModalPanel* p = top_modal();
    if (!p || !p->closed) host().present_now(host().user);
}
void ui_capture(bool on) { host().capture(host().user, on); }
void set_widget_handler(WidgetHandler handler) { g_handler = handler; }
void set_widget_event_hook(WidgetEventHook hook) { g_hook = hook; }

// [SECTION] table

void widgets_reset() {
    std::memset(&g, 0, sizeof g);
    // Zero is a real row, so "none" has to be written as -1 after the clearing.
    g.hover = g.pressed = g.edit = -1;
    g.list.owner = -1;
}

int widget_count() { return g.count; }

// Appends a row and returns its index, or -1 when the table is full. The row starts with the range
// 0 to 100, step 1, position 0 and the same rectangle for hits and drawing.
int add_widget(uint8_t kind, uint32_t id, uint32_t flags, const UiRect& hit, const char* label) {
    if (g.count >= kMaxWidgets) return -1;
    Widget& w = g.rows[g.count];
    // Rows are reused after truncate_widgets, so what the former widget left behind must be wiped.
    std::memset(&w, 0, sizeof w);
    w.kind = kind;
    w.id = id;
    w.flags = flags;
    w.hit = w.draw = hit;
    if (label) {
        std::strncpy(w.label, label, kWidgetTextSize - 1);
        // strncpy writes no ending zero when the label fills the field, so it is set here.
        w.label[kWidgetTextSize - 1] = 0;
    }
    w.max = 100;
    w.step = 1;
    w.max_len = kWidgetTextSize - 1;
    return g.count++;
}

// The pointer leads into the table itself. After a truncation and a new add_widget, the same
// address can hold another widget, so keep the index or look it up again.
Widget* widget(int index) { return valid(index) ? &g.rows[index] : nullptr; }

void truncate_widgets(int count) {
    if (count < 0) count = 0;
    if (count >= g.count) return;
    // Entry, list and press are ended while their rows still count. With g.count cut first,
    // invalidate_widget and close_list would reject these indexes, and the text-ended event would
    // name a row that is gone. An unused index of -1 passes none of these tests, since count is at
    // least 0 here.
    if (g.edit >= count) end_text_entry();
    if (g.list.open && g.list.owner >= count) close_list();
    if (g.pressed >= count) cancel_press();
    if (g.hover >= count) g.hover = -1;
    g.count = count;
    if (g.base > count) g.base = count;
}

int widget_base() { return g.base; }
// Rows below the base are skipped by widget_at, so they get no hover, press or wheel, though they
// are still painted.
void set_widget_base(int base) { g.base = base < 0 ? 0 : base; }

int widget_at(int x, int y) {
    // Runs backwards because paint_widgets draws in rising order: the later row is on top and must
    // win the pointer.
    for (int i = g.count - 1; i >= g.base; --i) {
        const Widget& w = g.rows[i];
        if (hittable(w) && rect_contains(w.hit, x, y)) return i;
    }
    return -1;
}

void invalidate_widget(int index) {
    // Makes -1 harmless, so callers can pass the old and new hover without checking them.
    if (!valid(index)) return;
    invalidate(rect_union(g.rows[index].hit, g.rows[index].draw));
}

// Copies s (cut to the field) into one of a row's text fields; true when that changed it.
static bool store_text(char (&field)[kWidgetTextSize], const char* s) {
    // Compares only as much as the field can hold. A long string that matches up to the cut counts
    // as unchanged and causes no repaint.
    if (std::strncmp(field, s, kWidgetTextSize - 1) == 0) return false;
    std::strncpy(field, s, kWidgetTextSize - 1);
    field[kWidgetTextSize - 1] = 0;
    return true;
}

void set_label(int index, const char* label) {
    Widget* w = widget(index);
    if (w && label && store_text(w->label, label)) invalidate_widget(index);
}

void set_value_text(int index, const char* text) {
    Widget* w = widget(index);
    if (w && text && store_text(w->text, text)) invalidate_widget(index);
}

// Several bits can be changed in one call, and a repaint follows only if at least one of them
// really changed.
void set_flag(int index, uint32_t bits, bool on) {
    Widget* w = widget(index);
    if (!w) return;
    uint32_t f = on ? (w->flags | bits) : (w->flags & ~bits);
    if (f == w->flags) return;
    w->flags = f;
    invalidate_widget(index);
}

// Sends no event, so a handler can set a position without calling itself again. The value is
// stored as given; move_slider and paint_slider apply the range.
void set_position(int index, int32_t pos) {
    Widget* w = widget(index);
    if (!w || w->pos == pos) return;
    w->pos = pos;
    invalidate_widget(index);
}

void set_range(int index, int32_t min, int32_t max, int32_t def, int32_t step) {
    Widget* w = widget(index);
    if (!w) return;
    // The wheel multiplies by the step, so zero would make it do nothing and a negative step would
    // turn it round.
    if (step < 1) step = 1;
    if (w->min == min && w->max == max && w->def == def && w->step == step) return;
    w->min = min;
    w->max = max;
    w->def = def;
    w->step = step;
    invalidate_widget(index);
}

// [SECTION] interaction

int hovered_widget() { return g.hover; }
int pressed_widget() { return g.pressed; }
bool button_drawn_down(int index) {
    if (!valid(index)) return false;
    // A held button pops up while the pointer is off it, and one with the on flag stays down
    // regardless.
    return (g.pressed == index && g.press_inside) || (g.rows[index].flags & kWfOn) != 0;
}
int widget_wheel_notches() { return g.wheel_notches; }
int widget_list_choice() { return g.list_choice; }

void clear_hover() {
    if (g.hover < 0) return;
    invalidate_widget(g.hover);
    g.hover = -1;
}

// Repeats the last pointer position, for use after widgets have appeared or moved beneath a still
// mouse.
void refresh_hover() {
    // During a press the repeated move would count as a drag, and its modifiers of 0 would look
    // like Ctrl being let go.
    if (g.pressed >= 0 || g.selecting || g.list.open) return;
    widgets_mouse_move(g.mouse_x, g.mouse_y, 0);
}

// Drops a press or text selection without a release event, unlike widgets_capture_lost. The state
// is cleared before the capture goes, so a capture-lost event arriving from that call finds
// nothing to end.
void cancel_press() {
    bool had = g.pressed >= 0 || g.selecting;
    if (g.pressed >= 0) invalidate_widget(g.pressed);
    g.pressed = -1;
    g.selecting = false;
    if (had) ui_capture(false);
}

// The order of the tests sets who owns the mouse: an open list, then a text selection, then a held
// widget. Hover changes only when none of them does.
bool widgets_mouse_move(int x, int y, uint16_t mods) {
    g.mouse_x = x;
    g.mouse_y = y;
    if (g.list.open) return list_mouse(0, x, y, 0);
    if (g.selecting && g.edit >= 0) {
        int c = caret_from_x(g.rows[g.edit], x);
        if (c != g.caret) {
            // Only the caret follows the mouse. The anchor stays where the press put it, and the
            // text between them is the selection.
            g.caret = c;
            entry_scroll_to_caret();
            invalidate_widget(g.edit);
        }
        return true;
    }
    if (g.pressed >= 0) {
        int i = g.pressed;
        Widget& w = g.rows[i];
        if (w.kind == kWidgetSlider) {
            bool ctrl = (mods & kModCtrl) != 0;
            // Pressing or letting go of Ctrl starts the drag afresh from the present position. On
            // a slider 100 wide with a range of 100, 40 pixels give +40; adding Ctrl without this
            // would turn that into +10 and make the handle jump back.
            if (ctrl != g.press_ctrl) {
                g.press_ctrl = ctrl;
                g.press_x = x;
                g.press_y = y;
                g.press_pos = w.pos;
            }
            int64_t width = w.draw.right - w.draw.left;
            if (width < 1) width = 1;
            // Moving up counts the same as moving right, since screen y grows downward.
            int64_t n = (static_cast<int64_t>(x - g.press_x) + (g.press_y - y)) * (static_cast<int64_t>(w.max) - w.min);
            int64_t d = (ctrl ? 4 : 1) * width;
            // Adding half the divisor before flooring rounds to the nearest step. With width 100
            // and range 200, 3 pixels give n = 600 and 1300 / 200 = 6. With Ctrl, d is 400 and
            // 1600 / 800 gives 2.
            move_slider(i, g.press_pos + floor_div(2 * n + d, 2 * d), false);
        } else if (w.kind == kWidgetButton) {
            bool inside = rect_contains(w.hit, x, y);
            if (inside != g.press_inside) {
                g.press_inside = inside;
                invalidate_widget(i);
            }
        } else if (w.kind == kWidgetDragSource) {
            emit(i, kEvDrag);
        }
        return true;
    }
    int h = widget_at(x, y);
    if (h != g.hover) {
        invalidate_widget(g.hover);
        invalidate_widget(h);
        g.hover = h;
        // The new hover is stored first, so hovered_widget already agrees with the event. Leaving
        // all widgets sends -1.
        emit(h, kEvHover);
        host().start_timer(host().user, 1, 100);
    }
    return h >= 0;
}

bool widgets_mouse_down(int x, int y, int button, uint16_t mods, bool double_click) {
    g.mouse_x = x;
    g.mouse_y = y;
    if (g.list.open) {
        // An open list takes every press, so the click that dismisses it does not also work a
        // widget underneath. Other buttons close it only from outside.
        if (button == kButtonLeft) return list_mouse(1, x, y, 0);
        if (!rect_contains(g.list.rect, x, y)) close_list();
        return true;
    }
    if (button != kButtonLeft) return widget_at(x, y) >= 0;
    int i = widget_at(x, y);
    // Any left press away from the edited field ends the entry, even on empty space, and does so
    // before the pressed widget acts.
    if (g.edit >= 0 && g.edit != i) end_text_entry();
    if (i < 0) return false;
    Widget& w = g.rows[i];
    if (is_text_field(w)) {
        // The arrow strip of an entry field sends a click instead of placing the caret.
        // widget_cursor tests the same 18 pixels, so the two must be changed together.
        if ((w.flags & kWfDropDown) && x >= w.hit.right - 18) {
            end_text_entry();
            emit(i, kEvClick);
        } else {
            if (g.edit != i) start_text_entry(i, x);
            else g.caret = caret_from_x(w, x);
            if (g.edit == i) {
                // A fresh press drops the old selection, and widgets_mouse_move then stretches a
                // new one from this point.
                g.anchor = g.caret;
                entry_scroll_to_caret();
                invalidate_widget(i);
                g.selecting = true;
                ui_capture(true);
            }
        }
    } else if (w.kind == kWidgetSlider) {
        // The starting point and position are recorded because a drag is measured from them.
        // Pressing alone does not move the slider, wherever it is taken hold of.
        g.pressed = i;
        g.press_x = x;
        g.press_y = y;
        g.press_pos = w.pos;
        g.press_ctrl = (mods & kModCtrl) != 0;
        invalidate_widget(i);
        ui_capture(true);
    } else if (w.kind == kWidgetToggle) {
        // A toggle acts on the press. Its flag is flipped before the event, so the handler reads
        // the new state.
        w.flags ^= kWfOn;
        invalidate_widget(i);
        emit(i, kEvClick);
    } else if (w.kind == kWidgetButton) {
        // A button sends nothing yet. widgets_mouse_up sends the click, and only if the pointer is
        // still on the button.
        g.pressed = i;
        g.press_inside = true;
        invalidate_widget(i);
        ui_capture(true);
    } else if (w.kind == kWidgetDragSource) {
        // A drag source sends its click at once, then a drag event for each move and a release at
        // the end.
        g.pressed = i;
        ui_capture(true);
        emit(i, kEvClick);
    } else {
        emit(i, kEvClick);
    }
    // Widgets that keep the press, and text being selected, send no double click. For the rest it
    // follows the ordinary click of the same press, so a toggle has flipped by then.
    if (double_click && g.pressed < 0 && !g.selecting) emit(i, kEvDoubleClick);
    return true;
}

bool widgets_mouse_up(int x, int y, int button, uint16_t) {
    g.mouse_x = x;
    g.mouse_y = y;
    // A list opened on the press is already open when the button comes up, and that release must
    // not do anything to it.
    if (g.list.open) return true;
    if (button == kButtonLeft) {
        if (g.selecting) {
            g.selecting = false;
            ui_capture(false);
            return true;
        }
        if (g.pressed < 0) return false;
        int i = g.pressed;
        bool is_button = g.rows[i].kind == kWidgetButton;
        bool inside = rect_contains(g.rows[i].hit, x, y);
        // The press is forgotten before the capture is given up. If the host answers with a
        // capture-lost event straight away, no second release goes out.
        g.pressed = -1;
        invalidate_widget(i);
        ui_capture(false);
        if (is_button) {
            if (inside) emit(i, kEvClick);
        } else {
            // Sliders and drag sources get their release wherever the pointer is, so a handler can
            // count on it to finish a drag.
            emit(i, kEvReleased);
        }
        return true;
    }
    // Other buttons are swallowed while the left one holds something, so a slider cannot be reset
    // in mid-drag.
    if (g.pressed >= 0 || g.selecting) return true;
    int i = widget_at(x, y);
    if (i < 0) return false;
    if (g.rows[i].kind == kWidgetSlider) {
        // Right or middle puts the slider back to its default and sends both changed and released,
        // as a finished drag would.
        if (button == kButtonRight || button == kButtonMiddle) move_slider(i, g.rows[i].def, true);
    } else if (button == kButtonRight) {
        emit(i, kEvRightClick);
    }
    return true;
}

bool widgets_wheel(int x, int y, int delta) {
    if (g.list.open) return list_mouse(2, x, y, delta);
    // A turn smaller than a full notch gives 0 and is not saved up for the next event.
    int notches = delta / 120;
    if (g.pressed >= 0 || g.selecting || notches == 0) return false;
    int i = widget_at(x, y);
    if (i < 0) return false;
    Widget& w = g.rows[i];
    if (w.kind == kWidgetSlider) {
        // The sum is made in 64 bits and then clamped. At position 50 with step 5, a delta of 240
        // gives 60.
        move_slider(i, static_cast<int64_t>(w.pos) + static_cast<int64_t>(notches) * w.step, true);
        return true;
    }
    if (w.kind == kWidgetField && !is_text_field(w)) {
        // The event has no room for an amount, so it is left here for widget_wheel_notches to
        // return.
        g.wheel_notches = notches;
        emit(i, kEvWheel);
        return true;
    }
    return false;
}

// Ends whatever relied on the capture. A selection stops growing but the text entry itself goes
// on, and a button is let go without a click.
void widgets_capture_lost() {
    if (g.list.open) {
        close_list();
        return;
    }
    if (g.selecting) {
        g.selecting = false;
        return;
    }
    if (g.pressed >= 0) {
        int i = g.pressed;
        bool is_button = g.rows[i].kind == kWidgetButton;
        g.pressed = -1;
        invalidate_widget(i);
        if (!is_button) emit(i, kEvReleased);  // a release outside
    }
}

bool widgets_key_down(uint32_t key, uint16_t mods) {
    if (g.list.open) return list_key(key);
    if (g.edit < 0) return false;
    Widget& w = g.rows[g.edit];
    int len = text_len(w);
    bool shift = (mods & kModShift) != 0;
    switch (key) {
        case 'A':
            if (mods & kModCtrl) {
                // The caret goes to the end and the anchor to the start, which selects the whole
                // text.
                g.anchor = 0;
                g.caret = len;
                entry_scroll_to_caret();
                invalidate_widget(g.edit);
            }
            return true;
        case kKeyHome:
        case kKeyEnd:
            g.caret = key == kKeyHome ? 0 : len;
            g.anchor = g.caret;
            entry_scroll_to_caret();
            invalidate_widget(g.edit);
            return true;
        case kKeyLeft:
        case kKeyRight: {
            int dir = key == kKeyLeft ? -1 : 1;
            // Without Shift, an arrow key first collapses a selection to its edge: with caret 2
            // and anchor 5, Right puts both at 5. With Shift the anchor stays and only the caret
            // moves.
            if (!shift && g.caret != g.anchor) {
                int a = g.caret < g.anchor ? g.caret : g.anchor, b = g.caret < g.anchor ? g.anchor : g.caret;
                g.caret = g.anchor = dir < 0 ? a : b;
            } else {
                int c = g.caret + dir;
                if (c >= 0 && c <= len) g.caret = c;
                if (!shift) g.anchor = g.caret;
            }
            entry_scroll_to_caret();
            invalidate_widget(g.edit);
            return true;
        }
        case kKeyBackspace:
        case kKeyDelete:
            if (!delete_selection()) {
                int at = key == kKeyBackspace ? g.caret - 1 : g.caret;
                // Backspace at the start or Delete at the end changes nothing, so no event is
                // sent.
                if (at < 0 || at >= len) return true;
                // Counts the ending zero: removing index 1 from "abc" moves two bytes, "c" and the
                // zero.
                std::memmove(w.text + at, w.text + at + 1, static_cast<size_t>(len - at));
                g.caret = g.anchor = at;
            }
            entry_changed();
            return true;
        case kKeyEnter:
        case kKeyTab:
        case kKeyUp:
        case kKeyDown: end_text_entry(); return true;
        case kKeyEscape:
            // Escape restores the text saved by start_text_entry. The handler gets just the
            // text-ended event, the same as for Enter, so it should read the text at that point.
            std::memcpy(w.text, g.edit_orig, kWidgetTextSize);
            end_text_entry();
            return true;
        default: return true;  // swallowed while editing
    }
}

// Each character is filtered and inserted separately, so a longer run may go in only partly. The
// handler still gets a single changed event for the whole run.
bool widgets_text_input(const char* text) {
    if (g.list.open) return true;
    if (g.edit < 0 || !text) return false;
    Widget& w = g.rows[g.edit];
    int limit = w.max_len < kWidgetTextSize - 1 ? w.max_len : kWidgetTextSize - 1;
    bool changed = false;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (!accept_char(w, &c)) continue;
        // The first accepted character replaces the selection. Rejected ones are skipped before
        // this, so they cannot delete anything.
        changed |= delete_selection();
        int len = text_len(w);
        if (len >= limit) continue;
        // Opens a gap for one character, taking the ending zero along: for "ac" with the caret at
        // 1, two bytes move and 'b' makes it "abc".
        std::memmove(w.text + g.caret + 1, w.text + g.caret, static_cast<size_t>(len - g.caret + 1));
        w.text[g.caret] = c;
        g.caret = g.anchor = g.caret + 1;
        changed = true;
    }
    if (changed) entry_changed();
    return true;
}

CursorId widget_cursor(int x, int y) {
    // A held slider keeps its cursor even when the pointer wanders over other widgets.
    if (g.pressed >= 0 && g.rows[g.pressed].kind == kWidgetSlider) return cursor_for(kCursorSizeWe);
    int i = widget_at(x, y);
    if (i < 0) return cursor_for(kCursorArrow);
    const Widget& w = g.rows[i];
    if (w.kind == kWidgetSlider) return cursor_for(kCursorSizeWe);
    if (is_text_field(w) && !((w.flags & kWfDropDown) && x >= w.hit.right - 18)) return cursor_for(kCursorTextBeam);
    return cursor_for(kCursorHand);
}

bool ui_route_event(const InputEvent& e) {
    switch (e.type) {
        case InputType::MouseMove: return widgets_mouse_move(e.x, e.y, e.mods);
        case InputType::MouseDown: return widgets_mouse_down(e.x, e.y, e.button, e.mods, e.clicks >= 2);
        case InputType::MouseUp: return widgets_mouse_up(e.x, e.y, e.button, e.mods);
        case InputType::MouseWheel: return widgets_wheel(e.x, e.y, e.wheel);
        case InputType::CaptureLost: widgets_capture_lost(); return true;
        case InputType::KeyDown:
            // The list comes before the panels, so Escape closes an open list and leaves the panel
            // behind it open.
            if (g.list.open) return list_key(e.key);
            if (modal_depth() > 0 && modal_key_down(e)) return true;
            return widgets_key_down(e.key, e.mods);
        case InputType::Text: return widgets_text_input(e.text);
        // Returns false after ending the entry, so the caller can still act on the event itself.
        case InputType::FocusLost: end_text_entry(); return false;
        case InputType::MouseLeft: clear_hover(); return false;
        case InputType::Timer:
            if (e.timer_id == kCaretBlinkTimer && g.edit >= 0) {
                g.caret_hidden = !g.caret_hidden;
                invalidate_widget(g.edit);
            }
            return false;  // the window's own work on the timer goes on
        case InputType::Close:
            if (modal_depth() == 0) return false;
            // While a panel is open, closing the window is turned into Escape for that panel. The
            // event counts as handled whatever the panel does with it.
            modal_key_down(InputEvent{InputType::KeyDown, 0, 0, 0, 0, 0, 0, 0, kKeyEscape, 0, {}, 0});
            return true;
        default: return false;
    }
}

// [SECTION] text entry

void start_text_entry(int index, int click_x) {
    if (!valid(index) || !is_text_field(g.rows[index])) return;
    // Starting again on the same field keeps the caret and, above all, the saved text that Escape
    // goes back to.
    if (g.edit == index) return;
    end_text_entry();
    Widget& w = g.rows[index];
    g.edit = index;
    // Saved before any key can change it. The scroll is cleared before the caret is placed,
    // because caret_from_x adds the scroll of the field being edited.
    std::memcpy(g.edit_orig, w.text, kWidgetTextSize);
    g.scroll = 0;
    // A negative click_x means no click was involved, and the caret goes to the end of the text.
    g.caret = click_x >= 0 ? caret_from_x(w, click_x) : text_len(w);
    g.anchor = g.caret;
    entry_scroll_to_caret();
    invalidate_widget(index);
}

void end_text_entry() {
    if (g.edit < 0) return;
    if (g.selecting) {
        g.selecting = false;
        ui_capture(false);
    }
    int i = g.edit;
    // Cleared before the event, so a handler may start another entry, and a nested call to end
    // this one returns at once.
    g.edit = -1;
    g.scroll = 0;
    invalidate_widget(i);
    emit(i, kEvTextEnded);
}

int text_entry_widget() { return g.edit; }

TextEntryState text_entry_state() { return {g.caret, g.anchor, g.scroll}; }

// [SECTION] list popup

void open_list(int owner, int count, int current, ListTextFn text, ListChooseFn choose, void* user) {
    // An open list and any text entry are ended first, even if the tests below then refuse to open
    // a new list.
    close_list();
    end_text_entry();
    if (!valid(owner) || count <= 0 || !text) return;
    ListPopup& l = g.list;
    l.open = true;
    l.owner = owner;
    l.count = count;
    l.current = current < 0 ? 0 : (current >= count ? count - 1 : current);
    l.visible = count < kListMaxRows ? count : kListMaxRows;
    // Puts the current entry near the middle. With 20 entries and 8 visible, entry 10 gives scroll
    // 6, while entry 19 gives 15, which is cut to 12.
    l.scroll = l.current - l.visible / 2;
    if (l.scroll > count - l.visible) l.scroll = count - l.visible;
    if (l.scroll < 0) l.scroll = 0;
    l.hover = -1;
    l.text = text;
    l.choose = choose;
    l.user = user;
    const UiRect& o = g.rows[owner].hit;
    int width = o.right - o.left;
    if (width < 60) width = 60;
    int height = l.visible * kListRowHeight + 4;
    int left = o.left, top = o.bottom;
    // The 3 pixels leave room for the shadow. A list that would run off the bottom is placed above
    // its owner instead, and one too tall for that starts at 0.
    if (left + width + 3 > kSurfaceWidth) left = kSurfaceWidth - width - 3;
    if (top + height + 3 > kSurfaceHeight) top = o.top - height;
    if (top < 0) top = 0;
    l.rect = {left, top, left + width, top + height};
    g.rows[owner].flags |= kWfOn;
    invalidate_widget(owner);
    list_invalidate();
    // With the mouse captured, a press outside the list still arrives here and can close it.
    ui_capture(true);
}

void close_list() {
    if (!g.list.open) return;
    ListPopup& l = g.list;
    // Marked closed before the capture is released, so a capture-lost event coming back from that
    // call does not close it a second time.
    l.open = false;
    if (valid(l.owner)) {
        g.rows[l.owner].flags &= ~kWfOn;
        invalidate_widget(l.owner);
    }
    list_invalidate();
    ui_capture(false);
}

bool list_open() { return g.list.open; }
UiRect list_rect() { return g.list.open ? g.list.rect : UiRect{0, 0, 0, 0}; }

// [SECTION] painting

void paint_widget(int i) {
    if (!valid(i)) return;
    const Widget& w = g.rows[i];
    if (w.flags & kWfHidden) return;
    switch (w.kind) {
        case kWidgetLabel:
        case kWidgetDragSource:
            draw_text_ix(w.draw.left, text_y(w.draw), w.label, (w.flags & kWfDisabled) ? 8 : 6, kAlignLeft);
            break;
        case kWidgetHeader: paint_header(w); break;
        case kWidgetSlider: paint_slider(i, w); break;
        case kWidgetToggle: paint_toggle(i, w); break;
        case kWidgetButton: paint_button(i, w); break;
        case kWidgetField: paint_field(i, w); break;
        case kWidgetSeparator: paint_separator(w); break;
        default: break;
    }
}

// Draws the rows from one index up to another, lowest first. Both ends are held to the table, so
// callers may pass a count that is out of date.
void paint_widgets(const UiRect& dirty, int from, int to) {
    if (from < 0) from = 0;
    if (to > g.count) to = g.count;
    push_clip(dirty.left, dirty.top, dirty.right, dirty.bottom);
    for (int i = from; i < to; ++i) {
        const Widget& w = g.rows[i];
        if (w.flags & kWfHidden) continue;
        if (!rect_meets(rect_union(w.hit, w.draw), dirty)) continue;
        paint_widget(i);
    }
    pop_clip();
}

// The thumb's length shows the visible share, and its place the first row. With 20 entries, 8
// visible, first 12 and a track of 100, the length is 40 and the top is 60, so it ends at the
// bottom. When everything fits, it fills the track.
void scroll_thumb(int count, int visible, int first, int track_top, int track, int min_len, int* top, int* bottom) {
    int len = visible * track / (count > 0 ? count : 1);
    if (len < min_len) len = min_len;
    if (len > track) len = track;
    const int span = count - visible;
    *top = track_top + (span > 0 ? (track - len) * first / span : 0);
    *bottom = *top + len;
}

void draw_drop_shadow(const UiRect& r) {
    fill_rect_rgb(r.left + 3, r.bottom, r.right + 3, r.bottom + 3, kBlack);
    fill_rect_rgb(r.right, r.top + 3, r.right + 3, r.bottom, kBlack);
}

// True means a clip has been pushed and the caller must call pop_clip after drawing. False means
// the popup and its shadow lie outside the dirty area and nothing was pushed.
bool begin_popup(const UiRect& r, const UiRect& dirty) {
    if (!rect_meets({r.left, r.top, r.right + 3, r.bottom + 3}, dirty)) return false;
    push_clip(dirty.left, dirty.top, dirty.right, dirty.bottom);
    draw_drop_shadow(r);
    fill_rect(r.left, r.top, r.right, r.bottom, 18);
    draw_frame(r, 29, 29, false);
    return true;
}

void paint_list(const UiRect& dirty) {
    if (!g.list.open) return;
    const ListPopup& l = g.list;
    const UiRect& r = l.rect;
    if (!begin_popup(r, dirty)) return;
    bool bar = l.count > l.visible;
    int text_right = bar ? r.right - 6 : r.right - 2;
    for (int k = 0; k < l.visible; ++k) {
        int entry = l.scroll + k;
        int top = r.top + 2 + k * kListRowHeight;
        int colour = 20;
        const uint32_t* marks = theme_colours().marks;
        if (entry == l.hover) fill_rect_rgb(r.left + 2, top, text_right, top + kListRowHeight, marks[kMarkHoverRow]);
        // Painted after the hover bar, so an entry that is both hovered and current looks current.
        if (entry == l.current) {
            fill_rect_rgb(r.left + 2, top, text_right, top + kListRowHeight, marks[kMarkCurrentRow]);
            colour = 30;
        }
        char buf[64];
        buf[0] = 0;
        // The callback may write into buf or return a string of its own. Null is shown as an empty
        // row.
        const char* t = l.text(l.user, entry, buf, static_cast<int>(sizeof buf));
        char fitted[64];
        fit_text(fitted, static_cast<int>(sizeof fitted), t ? t : "", text_right - r.left - 8);
        push_clip(r.left + 2, top, text_right, top + kListRowHeight);
        draw_text_ix(r.left + 5, top, fitted, colour, kAlignLeft);
        pop_clip();
    }
    if (bar) {
        int track_top = r.top + 2, track_h = r.bottom - r.top - 4;
        int thumb_top, thumb_bottom;
        scroll_thumb(l.count, l.visible, l.scroll, track_top, track_h, 6, &thumb_top, &thumb_bottom);
        fill_rect(r.right - 5, track_top, r.right - 2, track_top + track_h, 28);
        fill_rect(r.right - 5, thumb_top, r.right - 2, thumb_bottom, 31);
    }
    pop_clip();
}

void paint_ui_layer(const UiRect& dirty) {
    // The lowest panel's rows start where the main screen's end.
    int main_end = modal_depth() > 0 ? modal_at(0)->saved_count : g.count;
    paint_widgets(dirty, 0, main_end);
    paint_modals(dirty);
    paint_list(dirty);
}
