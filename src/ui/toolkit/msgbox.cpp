/*
 * Runs modal panels on a small stack, each with its own event loop inside run_modal. Opening a
 * panel appends its title, own widgets and buttons to the shared widget list; closing it truncates
 * the list to the saved count, so panels must end in reverse order of opening. Clicks arrive
 * through panel_widget_event and keys through modal_key_down. Both end in close_modal, which only
 * marks the panel, and the loop then notices the mark and unwinds.
 */
#include "ui/toolkit/msgbox.h"

#include <cstring>

#include "ui/toolkit/font.h"
#include "ui/toolkit/no_op.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/toolkit_context.h"
#include "ui/toolkit/widgets.h"

namespace {

ModalStack& g_modals = toolkit_context().modals;

// Title bar colours of the message kinds (#rrggbb); kind 2 uses interface colour 15.
static const uint32_t kKindAccent[4] = {0xe04848, 0xffc850, 0, 0x48b860};

// Answers false for widgets older than the top panel. A button's events stop here whether or not
// they close anything; the rest go to on_widget.
bool panel_widget_event(int index, int event) {
    ModalPanel* p = top_modal();
    if (!p || index < p->first_row) return false;
    for (int b = 0; b < p->caption_count; ++b) {
        if (p->button_rows[b] != index) continue;
        if (event == kEvClick && p->on_button(p, b)) close_modal(b);
        return true;
    }
    p->on_widget(p, index, event);
    return true;
}

// Drops the open list, text entry, press and hover. run_modal calls it before adding a panel's
// widgets and again before removing them, so no interaction outlives the widget it belongs to.
void end_interactions() {
    close_list();
    end_text_entry();
    cancel_press();
    clear_hover();
}

// Paints back to front: dimming, shadow, body, message, the panel's own painting, widgets, and
// last the line under the default button's caption.
void paint_panel(ModalPanel* p, const UiRect& dirty, int rows_end) {
    const UiRect& f = p->frame;
    dim_checkerboard(dirty);
    draw_drop_shadow(f);
    if (p->own_rect) {
        fill_rect(f.left, f.top, f.right, f.bottom, 29);
        // With its own rectangle, only the left w pixels get the body colour, capped at the
        // frame's right edge; the rest keeps colour 29.
        int w = p->width > 0 ? p->width : 232;
        fill_rect(f.left, f.top, f.left + w < f.right ? f.left + w : f.right, f.bottom, 3);
    } else {
        fill_rect(f.left, f.top, f.right, f.bottom, 3);
        draw_frame(f, 29, 29, false);
        draw_frame({f.left + 1, f.top + 1, f.right - 1, f.bottom - 1}, 27, 28, false);
    }
    for (int i = 0; i < p->line_count; ++i) draw_text_ix(f.left + 10, f.top + 26 + 13 * i, p->lines[i], 6, kAlignLeft);
    p->paint(p, dirty);
    paint_widgets(dirty, p->first_row, rows_end);
    int def = p->default_result;
    if (def >= 0 && def < p->caption_count) {
        if (const Widget* b = widget(p->button_rows[def])) {
            int shift = button_drawn_down(p->button_rows[def]) ? 1 : 0;  // moves with the caption
            int y = b->draw.top + 14 + shift;
            fill_rect(b->draw.left + 3 + shift, y, b->draw.right - 3 + shift, y + 1, 23);
        }
    }
}

}  // namespace

// The first character is taken even if it is wider than max_width, so a non-empty line always
// makes progress. If "hello world" stops fitting after 8 characters, it backs up to the blank at
// 5. A word with no blank before it is split where it stops.
int wrap_line_length(const char* s, int left, int max_width, int max_chars) {
    int n = 0;
    while (n < left && n < max_chars) {
        if (n > 0 && text_width_n(s, n + 1) > max_width) break;
        ++n;
    }
    // Stopped inside a word: go back to its last blank (a line that stopped on a blank
    // already ends between words).
    if (n < left && s[n] != ' ') {
        int blank = -1;
        // Starts at 1, because backing up to a leading blank would give an empty line.
        for (int k = 1; k < n; ++k)
            if (s[k] == ' ') blank = k;
        if (blank > 0) n = blank;
    }
    return n;
}

int wrap_text(const char* text, int max_width, char lines[kWrapMaxLines][kWrapLineSize]) {
    if (!text) return 0;
    int count = 0;
    int pos = 0;
    while (text[pos] && count < kWrapMaxLines) {
        const char* s = text + pos;
        // The newline bounds the line, and the size limit leaves room for the NUL.
        int n = wrap_line_length(s, static_cast<int>(std::strcspn(s, "\n")), max_width, kWrapLineSize - 1);
        std::memcpy(lines[count], s, static_cast<size_t>(n));
        lines[count][n] = 0;
        ++count;
        pos += n;
        // Swallows one separator, so "a\n\nb" gives "a", an empty line and "b". This step also
        // moves past a newline when n is 0, without which the loop would not advance.
        if (text[pos] == ' ' || text[pos] == '\n') ++pos;
    }
    return count;
}

int modal_depth() { return g_modals.depth; }
ModalPanel* top_modal() { return g_modals.depth > 0 ? g_modals.panels[g_modals.depth - 1] : nullptr; }
ModalPanel* modal_at(int depth) { return depth >= 0 && depth < g_modals.depth ? g_modals.panels[depth] : nullptr; }

// Kinds outside 0..3 use the colour of kind 0. Kind 2 is answered before the table is read.
uint32_t message_accent(int kind) {
    if (kind == 2) return palette_colour(15);
    if (kind < 0 || kind > 3) kind = 0;
    return rgb(kKindAccent[kind]);
}

// The first result stands: a callback that closes the panel itself is not overruled by the close
// that follows it.
void close_modal(int result) {
    ModalPanel* p = top_modal();
    if (!p || p->closed) return;
    p->result = result;
    p->closed = true;
}

// Returns -1 at once, without calling a callback, when the panel is null or kModalMaxDepth panels
// are open.
int run_modal(ModalPanel* p) {
    if (!p || g_modals.depth >= kModalMaxDepth) return -1;
    const UiHost& host = ui_host();
    or_no_op(p->add_widgets), or_no_op(p->on_key), or_no_op(p->on_widget), or_no_op(p->paint);
    if (!p->on_button) p->on_button = [](ModalPanel*, int) { return true; };
    host.before_modal(host.user);
    end_interactions();

    if (p->caption_count > 3) p->caption_count = 3;
    if (p->caption_count < 0) p->caption_count = 0;
    int width = p->width > 0 ? p->width : 232;
    p->line_count = p->message ? wrap_text(p->message, width - 20, p->lines) : 0;
    // One line and a button give 13 + 64 = 77, or 44 without buttons. At width 232 the centred
    // frame is then (276, 197) to (508, 274).
    int height = p->line_count * 13 + p->extra_height + 64 - (p->caption_count > 0 ? 0 : 33);
    if (p->own_rect) {
        p->frame = p->rect;
    } else {
        int left = 393 - (width + 2) / 2, top = 236 - (height + 2) / 2;
        p->frame = {left, top, left + width, top + height};
    }
    p->closed = false;
    p->result = -1;
    // The buttons come after the panel's own widgets: until they exist their rows are -1.
    for (int& b : p->button_rows) b = -1;
    // Taken before the first widget is added; these values restore the widget list on the way out.
    p->saved_count = widget_count();
    p->saved_base = widget_base();
    g_modals.panels[g_modals.depth++] = p;
    set_widget_event_hook(panel_widget_event);
    if (g_modals.depth == 1) host.modal_changed(host.user, true);

    const UiRect& f = p->frame;
    p->first_row = widget_count();
    int title = add_widget(kWidgetHeader, 0, 0, {f.left + 1, f.top + 1, f.right - 1, f.top + 19}, p->title ? p->title : "");
    if (Widget* t = widget(title)) t->colour = p->accent;
    if (title < 0) p->first_row = widget_count();
    p->add_widgets(p, f.left + 10, f.top + 26 + 13 * p->line_count);
    int right = f.right - 10;
    // Laid out from the right edge, so the last caption is rightmost. With the frame ending at
    // 508, two buttons of the minimum width span 446 to 498 and 388 to 440.
    for (int b = p->caption_count - 1; b >= 0; --b) {
        const char* caption = p->captions[b] ? p->captions[b] : "";
        int w = text_width(caption) + 18;
        if (w < 52) w = 52;
        p->button_rows[b] = add_widget(kWidgetButton, 0, 0, {right - w, f.bottom - 27, right, f.bottom - 9}, caption);
        right -= w + 6;
    }
    set_widget_base(p->first_row);
    invalidate(kRegionSurface);
    // Tested after add_widgets, which may have set the field.
    if (p->focus_widget >= p->first_row) start_text_entry(p->focus_widget);

    while (!p->closed) {
        InputEvent e;
        // The quit is posted again so that an enclosing loop sees it too and ends in turn.
        if (!host.next_event(host.user, &e)) {
            host.repost_quit(host.user);
            p->result = -1;
            break;
        }
        if (e.type == InputType::Quit) {
            host.repost_quit(host.user);
            p->result = -1;
            break;
        }
        if (e.type == InputType::SessionEnd) {  // the host keeps telling every loop until the outermost ends
            p->result = -1;
            break;
        }
        host.dispatch(host.user, e);
    }

    end_interactions();
    truncate_widgets(p->saved_count);
    set_widget_base(p->saved_base);
    --g_modals.depth;
    // Panels further down still need the hook, so it goes only with the last one.
    if (g_modals.depth == 0) set_widget_event_hook(nullptr);
    if (g_modals.depth == 0) host.modal_changed(host.user, false);
    invalidate(kRegionSurface);
    refresh_hover();
    host.present_now(host.user);
    return p->result;
}

// The panel's on_key comes first, so it can take even Enter and Escape. Closing by key does not
// ask on_button.
bool modal_key_down(const InputEvent& e) {
    ModalPanel* p = top_modal();
    if (!p) return false;
    if (p->on_key(p, e)) return true;
    if (e.key == kKeyEnter || e.key == kKeyEscape) {
        // Passed on before closing, while the edited widget still exists.
        if (text_entry_widget() >= 0) widgets_key_down(e.key, e.mods);  // Escape restores the text
        close_modal(e.key == kKeyEnter ? p->default_result : p->cancel_result);
        return true;
    }
    if (text_entry_widget() >= 0) return widgets_key_down(e.key, e.mods);
    return true;
}

void paint_modals(const UiRect& dirty) {
    push_clip(dirty.left, dirty.top, dirty.right, dirty.bottom);
    for (int d = 0; d < g_modals.depth; ++d) {
        // A lower panel's widgets end where the next panel's begin, at that panel's saved count;
        // the top panel's run to the end of the list.
        int rows_end = d + 1 < g_modals.depth ? g_modals.panels[d + 1]->saved_count : widget_count();
        paint_panel(g_modals.panels[d], dirty, rows_end);
    }
    pop_clip();
}

void message_box(int kind, const char* text) {
    char message[kMessageMax + 1];
    std::strncpy(message, text ? text : "", kMessageMax);
    // strncpy adds no NUL when the text fills the buffer.
    message[kMessageMax] = 0;
    ModalPanel p = {};
    p.title = kind == 0 ? "oops" : "hold on";
    p.accent = message_accent(kind);
    p.message = message;
    p.captions[0] = "ozav";
    p.caption_count = 1;
    p.default_result = 0;
    p.cancel_result = 0;
    p.focus_widget = -1;
    run_modal(&p);
}

// Enter picks the second button and Escape the first. A quit or a full stack gives -1, which also
// reads as false.
bool ask(const char* text, const char* first, const char* second) {
    char message[kMessageMax + 1];
    std::strncpy(message, text ? text : "", kMessageMax);
    message[kMessageMax] = 0;
    ModalPanel p = {};
    p.title = "hold on";
    p.accent = message_accent(1);
    p.message = message;
    p.captions[0] = first;
    p.captions[1] = second;
    p.caption_count = 2;
    p.default_result = 1;
    p.cancel_result = 0;
    p.focus_widget = -1;
    return run_modal(&p) == 1;
}
