/*
 * Runs the modal dialog for opening a file, saving one or picking a folder, on top of a helper
 * that lets a panel see input before the usual routing. run_modal_with_input swaps in a host that
 * wraps the current one; run_file_dialog uses it to send events to dialog_input. Keys and clicks
 * change the selection, the typed line or the folder, and activate decides what confirming means.
 * A final path goes through choose into d->result, and the panel closes with 1. The listing,
 * geometry and flags sit in the ui context, so one dialog runs at a time.
 */
#include "ui/file_dialog.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/audio.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"

// ---- panel input ----

namespace {

using InputHook = FileDialogState::InputHook;
// One slot for each level of nested panels.
constexpr int kMaxInputHooks = kModalMaxDepth;
InputHook (&g_hooks)[kMaxInputHooks] = ui_context().file_dialog.hooks;
int& g_hook_depth = ui_context().file_dialog.hook_depth;

// The hook sees an event first, but only while its own panel is on top; a message box opened over
// the dialog gets its input untouched. When fn returns false the event goes on as if there were no
// hook.
void hooked_dispatch(void* user, const InputEvent& e) {
    InputHook* h = static_cast<InputHook*>(user);
    if (top_modal() == h->panel && h->fn(h->panel, e)) return;
    // An outer host with its own dispatch, such as another hook, is handed the event whole, so
    // nested hooks form a chain.
    const UiHost& o = *h->outer;
    if (o.dispatch != ui_route_and_present) {
        o.dispatch(o.user, e);
    } else {  // the default's routing, painted even when the event closed the panel
        ui_route_event(e);
        o.present_now(o.user);
    }
}

// The outer host's members, called with its own user pointer.
void hooked_capture(void* u, bool on) {
    const UiHost& o = *static_cast<InputHook*>(u)->outer;
    o.capture(o.user, on);
}
void hooked_start_timer(void* u, int id, int ms) {
    const UiHost& o = *static_cast<InputHook*>(u)->outer;
    o.start_timer(o.user, id, ms);
}
void hooked_stop_timer(void* u, int id) {
    const UiHost& o = *static_cast<InputHook*>(u)->outer;
    o.stop_timer(o.user, id);
}
// Fetching is passed straight through; the hook acts later, when the event reaches
// hooked_dispatch.
bool hooked_next_event(void* u, InputEvent* out) {
    const UiHost& o = *static_cast<InputHook*>(u)->outer;
    return o.next_event(o.user, out);
}
void hooked_repost_quit(void* u) {
    const UiHost& o = *static_cast<InputHook*>(u)->outer;
    o.repost_quit(o.user);
}
void hooked_present(void* u) {
    const UiHost& o = *static_cast<InputHook*>(u)->outer;
    o.present_now(o.user);
}
void hooked_modal_changed(void* u, bool open) {
    const UiHost& o = *static_cast<InputHook*>(u)->outer;
    o.modal_changed(o.user, open);
}
void hooked_before_modal(void* u) {
    const UiHost& o = *static_cast<InputHook*>(u)->outer;
    o.before_modal(o.user);
}

}  // namespace

// Blocks until the panel closes and returns its result. Without fn, or with every hook slot taken,
// the panel still runs, with ordinary input only.
int run_modal_with_input(ModalPanel* panel, PanelInputFn fn) {
    if (!fn || g_hook_depth >= kMaxInputHooks) return run_modal(panel);
    // The slots work as a stack: run_modal blocks, so a nested call gives its slot back before
    // this one does. The host is part of the slot and outlives its time as the current host.
    InputHook& h = g_hooks[g_hook_depth++];
    // Read before the wrapper is installed; read afterwards it would be the wrapper itself, and
    // every call would forward to itself without end.
    h.outer = &ui_host();
    h.panel = panel;
    h.fn = fn;
    h.host = {};
    h.host.user = &h;
    h.host.capture = hooked_capture;
    h.host.start_timer = hooked_start_timer;
    h.host.stop_timer = hooked_stop_timer;
    h.host.next_event = hooked_next_event;
    h.host.repost_quit = hooked_repost_quit;
    h.host.dispatch = hooked_dispatch;
    h.host.present_now = hooked_present;
    h.host.modal_changed = hooked_modal_changed;
    h.host.before_modal = hooked_before_modal;
    UiHost* outer = h.outer;
    set_ui_host(&h.host);
    int result = run_modal(panel);
    // The earlier host returns before the slot is released, so the current host never sits in a
    // free slot.
    set_ui_host(outer);
    --g_hook_depth;
    return result;
}

// ---- file dialogs ----

namespace {

constexpr int kRowHeight = 13;
constexpr int kBarWidth = 11;
constexpr int kListTop = 18;   // below the panel's first content line
// The 2 extra pixels are the border lines above and below the rows. row_at and paint_dialog both
// start the rows at top + 1 to match.
constexpr int kListHeight = kFileDialogRows * kRowHeight + 2;
constexpr int kNameTop = kListTop + kListHeight + 6;
constexpr int kFilterTop = kNameTop + 22;
constexpr int kExtraHeight = kFilterTop + 14 - 0;

FileDialogEntry (&g_entries)[kFileDialogMaxEntries] = ui_context().file_dialog.entries;

using Geometry = FileDialogState::Geometry;
// Filled by add_dialog_widgets when the panel is laid out, then read by painting and hit testing
// alike.
Geometry& g_geo = ui_context().file_dialog.geo;
FileDialog*& g_dialog = ui_context().file_dialog.dialog;
// Tells activate what confirming refers to: the selected row when true, the typed line when false.
// Picking a row sets it and editing the line clears it, though a row may stay highlighted.
bool& g_selection_active = ui_context().file_dialog.selection_active;
// True from the moment a path is sent to the audition until a stop is sent.
bool& g_auditioning = ui_context().file_dialog.auditioning;

int visible_rows(const FileDialog& d) { return d.count < kFileDialogRows ? d.count : kFileDialogRows; }
bool has_bar(const FileDialog& d) { return d.count > kFileDialogRows; }

void invalidate_dialog() {
    invalidate(g_geo.left - 10, g_geo.top - 8, g_geo.right + 10, g_geo.top + kExtraHeight + 40);
}

// Compares the tail only: for "KICK.WAV" and ".wav" the comparison starts at 8 - 4 = 4. A name
// shorter than the extension never matches.
bool ends_with_ci(const char* name, const char* ext) {
    size_t n = std::strlen(name), e = std::strlen(ext);
    return n >= e && strcasecmp(name + n - e, ext) == 0;
}

// Folders come first, then names without regard to case. Names differing only in case, such as
// "Kick" and "kick", are settled by strcmp, so their order does not vary from one listing to the
// next.
bool entry_less(const FileDialogEntry& a, const FileDialogEntry& b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    int c = strcasecmp(a.name, b.name);
    return c != 0 ? c < 0 : std::strcmp(a.name, b.name) < 0;
}

// A path that is too long gives an empty string, which tell_audition treats as nothing to play.
void full_path_of(const FileDialog& d, const char* name, char* out) {
    if (!path_join(out, d.folder, name)) out[0] = 0;
}

// "/a/b" gives "/a", and "/a" gives "/" because the leading slash is kept. Text without a slash is
// copied unchanged.
void parent_of(const char* folder, char* out) {
    std::strcpy(out, folder);
    char* slash = std::strrchr(out, '/');
    if (!slash) return;
    if (slash == out) out[1] = 0;  // the root
    else *slash = 0;
}

// Tells the audition about the selection; a stop is sent only when something was playing.
void tell_audition(FileDialog* d) {
    char path[kPathSize];
    path[0] = 0;
    if (d->selected >= 0 && d->selected < d->count && !g_entries[d->selected].is_folder)
        full_path_of(*d, g_entries[d->selected].name, path);
    if (path[0]) {
        d->audition(d->user, path);
        g_auditioning = true;
    } else if (g_auditioning) {
        d->audition(d->user, nullptr);
        g_auditioning = false;
    }
}

void stop_audition(FileDialog* d) {
    if (g_auditioning) d->audition(d->user, nullptr);
    g_auditioning = false;
}

// Moves the view by the least that shows the selection: with 10 rows and entry 14 selected below
// the view, scroll becomes 14 - 10 + 1 = 5. The clamps after it also hold with nothing selected,
// and keep the row loop in paint_dialog inside the listing.
void scroll_into_view(FileDialog* d) {
    int rows = visible_rows(*d);
    if (d->selected >= 0) {
        if (d->selected < d->scroll) d->scroll = d->selected;
        if (d->selected >= d->scroll + rows) d->scroll = d->selected - rows + 1;
    }
    if (d->scroll > d->count - rows) d->scroll = d->count - rows;
    if (d->scroll < 0) d->scroll = 0;
}

// Text too long for the line is cut, and the caret goes to the end, so it stays within the text.
void set_line(FileDialog* d, const char* text) {
    std::snprintf(d->line, kPathSize, "%s", text);
    d->caret = static_cast<int>(std::strlen(d->line));
}

// A selection made by the keys or the mouse: the name line follows a selected file.
void select_entry(FileDialog* d, int i) {
    // An empty list has to leave here, because clamp needs an upper bound that is not below the
    // lower one.
    if (d->count == 0) return;
    // Callers may pass an index off either end; the page keys depend on being brought back to the
    // first or last entry.
    i = std::clamp(i, 0, d->count - 1);
    int before = d->selected;
    d->selected = i;
    g_selection_active = true;
    if (!g_entries[i].is_folder) set_line(d, g_entries[i].name);
    else if (d->mode != kFileSave) set_line(d, "");
    scroll_into_view(d);
    invalidate_dialog();
    // Choosing the same row again does not restart its sound.
    if (before != i) tell_audition(d);
}

// Makes folder the listed one. A path that is too long or is no folder returns false before
// anything changes. select_name, if given and found, becomes the selected row.
bool navigate(FileDialog* d, const char* folder, const char* select_name) {
    char full[kPathSize];
    if (!path_full(folder, full) || !path_is_folder(full)) return false;
    // A folder that can't be scanned still becomes the current one, with at most ".." in its list.
    file_dialog_list(d, full);
    d->selected = -1;
    d->scroll = 0;
    g_selection_active = false;
    if (d->mode != kFileSave) set_line(d, "");
    if (select_name) {
        for (int i = 0; i < d->count; ++i) {
            if (std::strcmp(g_entries[i].name, select_name) == 0) {
                d->selected = i;
                g_selection_active = true;
                break;
            }
        }
    }
    scroll_into_view(d);
    stop_audition(d);
    invalidate_dialog();
    return true;
}

// From "/music/kits" the list becomes "/music" with "kits" selected, so Enter leads straight back.
// At the root nothing happens.
void go_up(FileDialog* d) {
    if (std::strcmp(d->folder, "/") == 0) return;
    char parent[kPathSize], child[kFileDialogNameSize];
    const char* slash = std::strrchr(d->folder, '/');
    std::snprintf(child, sizeof child, "%s", slash ? slash + 1 : d->folder);
    parent_of(d->folder, parent);
    navigate(d, parent, child);
}

// The one place where a path becomes the result. On false the dialog stays open.
bool choose(FileDialog* d, const char* path) {
    char full[kPathSize];
    if (!path_full(path, full)) {
        message_box(0, "the file path is too long.");
        return false;
    }
    std::strcpy(d->result, full);
    return true;
}

// The typed line as a path: absolute, or inside the listed folder.
bool line_path(const FileDialog& d, char* out) {
    if (d.line[0] == '/') {
        if (std::strlen(d.line) > static_cast<size_t>(kMaxPath)) return false;
        std::strcpy(out, d.line);
        return true;
    }
    return path_join(out, d.folder, d.line);
}

// Enter, or the dialog's confirming button: true when the dialog closes with a result.
bool activate(FileDialog* d) {
    bool have_selection = d->selected >= 0 && d->selected < d->count;
    if (g_selection_active && have_selection) {
        const FileDialogEntry& e = g_entries[d->selected];
        // Going through go_up rather than joining ".." to the path keeps the folder just left
        // selected.
        if (std::strcmp(e.name, "..") == 0) {
            go_up(d);
            return false;
        }
        char path[kPathSize];
        if (!path_join(path, d->folder, e.name)) {
            message_box(0, "the file path is too long.");
            return false;
        }
        if (e.is_folder) {
            // Confirming a folder row enters it in every mode. navigate then drops the selection
            // and, when picking a folder, empties the line, so confirming again picks the folder
            // just entered.
            navigate(d, path, nullptr);
            return false;
        }
        return choose(d, path);
    }
    if (d->line[0]) {
        char path[kPathSize];
        if (!line_path(*d, path)) {
            message_box(0, "the file path is too long.");
            return false;
        }
        if (path_is_folder(path)) {
            navigate(d, path, nullptr);
            // navigate keeps the line when saving, but here the line was the folder's name and
            // would otherwise be offered as the file's name inside it.
            if (d->mode == kFileSave) set_line(d, "");
            return false;
        }
        // A file that does not exist leaves the dialog open without a message.
        if (d->mode == kFileOpen) return path_exists(path) && choose(d, path);
        if (d->mode == kFileSave) {
            // The folder the name lands in must exist; a name without an extension gets the
            // default one.
            char parent[kPathSize];
            parent_of(path, parent);
            if (!path_is_folder(parent)) {
                message_box(1, "that folder isn't there.");
                return false;
            }
            const char* base = std::strrchr(path, '/');
            base = base ? base + 1 : path;
            // Only the last part of the path is searched for a dot, so a folder such as "my.sets"
            // does not count. The dot is added here and default_extension comes without one:
            // "take" and "wav" give "take.wav".
            if (d->default_extension && d->default_extension[0] && !std::strchr(base, '.')) {
                size_t n = std::strlen(path), e = std::strlen(d->default_extension);
                if (n + 1 + e > static_cast<size_t>(kMaxPath)) {
                    message_box(0, "the file path is too long.");
                    return false;
                }
                path[n] = '.';
                std::memcpy(path + n + 1, d->default_extension, e + 1);
            }
            return choose(d, path);
        }
        // Reached when picking a folder and the typed path is not one.
        return false;
    }
    // With no active selection and an empty line, the folder being listed is the choice.
    if (d->mode == kFilePickFolder) return choose(d, d->folder);
    return false;
}

// The first entry whose name starts with the typed line (type-ahead), without touching the line.
void type_ahead(FileDialog* d) {
    size_t n = std::strlen(d->line);
    if (n == 0) return;
    for (int i = 0; i < d->count; ++i) {
        if (strncasecmp(g_entries[i].name, d->line, n) == 0) {
            if (d->selected != i) {
                d->selected = i;
                scroll_into_view(d);
                tell_audition(d);
            }
            return;
        }
    }
}

void line_insert(FileDialog* d, const char* text) {
    bool changed = false;
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Control characters are dropped; bytes from 128 up are kept, so text beyond ASCII gets
        // through.
        if (c < 32 || c == 127) continue;
        int len = static_cast<int>(std::strlen(d->line));
        if (len >= kMaxPath) break;
        // The + 1 moves the terminator too: inserting into "ab" at caret 1 shifts "b" and the
        // zero, 2 bytes.
        std::memmove(d->line + d->caret + 1, d->line + d->caret, static_cast<size_t>(len - d->caret + 1));
        d->line[d->caret++] = static_cast<char>(c);
        changed = true;
    }
    if (!changed) return;
    g_selection_active = false;
    type_ahead(d);
    invalidate_dialog();
}

// Returns true for keys the dialog uses up; the rest, answered with false, go on to the panel's
// normal handling.
bool dialog_key(FileDialog* d, const InputEvent& e) {
    int rows = visible_rows(*d);
    int cur = d->selected;
    int len = static_cast<int>(std::strlen(d->line));
    switch (e.key) {
        // With nothing selected, both arrows start at the first entry.
        case kKeyUp: select_entry(d, cur < 0 ? 0 : cur - 1); return true;
        case kKeyDown: select_entry(d, cur < 0 ? 0 : cur + 1); return true;
        case kKeyPageUp: select_entry(d, (cur < 0 ? 0 : cur) - rows); return true;
        case kKeyPageDown: select_entry(d, (cur < 0 ? 0 : cur) + rows); return true;
        case kKeyHome: select_entry(d, 0); return true;
        case kKeyEnd: select_entry(d, d->count - 1); return true;
        case kKeyEnter:
            // The 1 is what run_file_dialog looks for as a confirmed result.
            if (activate(d)) close_modal(1);
            return true;
        case kKeyBackspace:
            // On an empty line, or with Alt held, Backspace leaves the folder. With text but the
            // caret at its start it does nothing.
            if (len == 0 || (e.mods & kModAlt)) {
                go_up(d);
            } else if (d->caret > 0) {
                std::memmove(d->line + d->caret - 1, d->line + d->caret, static_cast<size_t>(len - d->caret + 1));
                --d->caret;
                g_selection_active = false;
                invalidate_dialog();
            }
            return true;
        case kKeyDelete:
            if (d->caret < len) {
                std::memmove(d->line + d->caret, d->line + d->caret + 1, static_cast<size_t>(len - d->caret));
                g_selection_active = false;
                invalidate_dialog();
            }
            return true;
        case kKeyLeft:
        case kKeyRight:
            // Moving the caret is not an edit, so a selected row remains what Enter acts on.
            d->caret = std::clamp(d->caret + (e.key == kKeyLeft ? -1 : 1), 0, len);
            invalidate_dialog();
            return true;
        default: return false;
    }
}

// Gives an index into the listing, or -1 on the border, over the scroll bar or below the last row.
// With scroll 5, a point 27 pixels under the top is in visible row (27 - 1) / 13 = 2, which is
// entry 7.
int row_at(const FileDialog& d, int x, int y) {
    const UiRect& r = g_geo.list;
    int right = has_bar(d) ? r.right - kBarWidth : r.right;
    if (x < r.left || x >= right || y < r.top + 1 || y >= r.bottom - 1) return -1;
    int k = (y - r.top - 1) / kRowHeight;
    if (k >= visible_rows(d)) return -1;
    return d.scroll + k;
}

// Moves the view alone; the selection may scroll out of sight until a key or click brings it back.
void scroll_by(FileDialog* d, int rows) {
    d->scroll += rows;
    int max_scroll = d->count - visible_rows(*d);
    d->scroll = std::clamp(d->scroll, 0, max_scroll < 0 ? 0 : max_scroll);
    invalidate_dialog();
}

// Thumb of the scroll bar in pixels.
void thumb_of(const FileDialog& d, int* top, int* bottom) {
    const UiRect& r = g_geo.list;
    scroll_thumb(d.count, kFileDialogRows, d.scroll, r.top + 1, r.bottom - r.top - 2, 8, top, bottom);
}

bool dialog_input(ModalPanel* p, const InputEvent& e) {
    FileDialog* d = static_cast<FileDialog*>(p->user);
    switch (e.type) {
        case InputType::KeyDown: return dialog_key(d, e);
        case InputType::Text: line_insert(d, e.text); return true;
        case InputType::MouseWheel:
            // A wheel notch counts 120 and scrolls three rows; turning up is positive and moves
            // towards the start. Less than a full notch in one event scrolls nothing.
            if (e.wheel / 120 != 0 && rect_contains(p->frame, e.x, e.y)) scroll_by(d, -(e.wheel / 120) * 3);
            return true;
        case InputType::MouseDown: {
            if (e.button != kButtonLeft || !rect_contains(g_geo.list, e.x, e.y)) return false;
            // The bar is tested before the rows. A press above or below the thumb scrolls by a
            // page, and one on the thumb is taken without effect.
            if (has_bar(*d) && e.x >= g_geo.list.right - kBarWidth) {
                int top, bottom;
                thumb_of(*d, &top, &bottom);
                if (e.y < top) scroll_by(d, -kFileDialogRows);
                else if (e.y >= bottom) scroll_by(d, kFileDialogRows);
                return true;
            }
            int row = row_at(*d, e.x, e.y);
            if (row < 0 || row >= d->count) return true;
            select_entry(d, row);
            // The first press of a double click selects the row and the second confirms it.
            if (e.clicks >= 2 && activate(d)) close_modal(1);
            return true;
        }
        default: return false;
    }
}

// Cancel is accepted at once; the other button closes the panel only when activate has produced a
// result.
bool dialog_button(ModalPanel* p, int button) {
    if (button == 0) return true;
    return activate(static_cast<FileDialog*>(p->user));
}

void dialog_widget(ModalPanel* p, int index, int event) {
    if (index == g_geo.up_button && event == kEvClick) go_up(static_cast<FileDialog*>(p->user));
}

void add_dialog_widgets(ModalPanel* p, int left, int top) {
    // A title longer than a widget's label ("a folder of samples to add to the list") is drawn by
    // the dialog itself instead of being cut.
    if (p->title && std::strlen(p->title) >= static_cast<size_t>(kWidgetTextSize)) set_flag(p->first_row, kWfHidden, true);
    g_geo.left = left;
    g_geo.top = top;
    g_geo.right = p->frame.right - 10;
    g_geo.list = {left, top + kListTop, g_geo.right, top + kListTop + kListHeight};
    int label_w = text_width("name") + 6;
    g_geo.name_box = {left + label_w, top + kNameTop, g_geo.right, top + kNameTop + 16};
    g_geo.up_button = add_widget(kWidgetButton, 0, 0, {g_geo.right - 40, top - 2, g_geo.right, top + 14}, "up");
}

void draw_folder_mark(int x, int y, int colour) {
    fill_rect(x, y + 2, x + 4, y + 3, colour);
    fill_rect(x, y + 3, x + 9, y + 9, colour);
}

void paint_dialog(ModalPanel* p, const UiRect&) {
    const FileDialog& d = *static_cast<FileDialog*>(p->user);
    const Geometry& g = g_geo;
    if (const Widget* t = widget(p->first_row); t && (t->flags & kWfHidden)) {
        const UiRect& r = t->draw;
        fill_rect_rgb(r.left, r.top, r.right, r.bottom, t->colour);
        draw_text(r.left + 4, r.top + (r.bottom - r.top - kGlyphHeight) / 2, p->title, is_light(t->colour) ? kBlack : kWhite,
                  kAlignLeft);
    }
    // Where we are.
    char fitted[kPathSize + 8];
    // 50 pixels are left free on the right for the "up" button, which is 40 wide.
    fit_text(fitted, static_cast<int>(sizeof fitted), d.folder, g.right - 50 - g.left);
    draw_text_ix(g.left, g.top, fitted, 6, kAlignLeft);

    // The listing.
    const UiRect& r = g.list;
    fill_rect(r.left, r.top, r.right, r.bottom, 18);
    draw_well(r);
    bool bar = has_bar(d);
    int text_right = bar ? r.right - kBarWidth : r.right - 1;
    for (int k = 0; k < visible_rows(d); ++k) {
        int i = d.scroll + k;
        const FileDialogEntry& e = g_entries[i];
        int y = r.top + 1 + k * kRowHeight;
        int colour = 20;
        if (i == d.selected) {
            fill_rect(r.left + 1, y, text_right, y + kRowHeight, 15);
            colour = 18;
        }
        int x = r.left + 4;
        if (e.is_folder) {
            draw_folder_mark(x, y + 1, colour == 18 ? 18 : 23);
            x += 12;
        }
        fit_text(fitted, static_cast<int>(sizeof fitted), e.name, text_right - x - 2);
        push_clip(r.left + 1, y, text_right, y + kRowHeight);
        draw_text_ix(x, y, fitted, colour, kAlignLeft);
        pop_clip();
    }
    if (bar) {
        fill_rect(r.right - kBarWidth, r.top + 1, r.right - 1, r.bottom - 1, 2);
        int top, bottom;
        thumb_of(d, &top, &bottom);
        UiRect t = {r.right - kBarWidth, top, r.right - 1, bottom};
        fill_rect(t.left, t.top, t.right, t.bottom, 25);
        draw_frame(t, 27, 28, false);
    }

    // The name line.
    draw_text_ix(g.left, g.name_box.top + 2, "name", 6, kAlignLeft);
    const UiRect& b = g.name_box;
    fill_rect(b.left, b.top, b.right, b.bottom, 18);
    draw_well(b);
    int inner = b.right - b.left - 8;
    int caret_px = text_width_n(d.line, d.caret);
    // Once the caret passes the right edge the text slides left to keep it visible: with inner 100
    // and the caret at 130, shift is 130 - 98 = 32.
    int shift = caret_px > inner - 2 ? caret_px - (inner - 2) : 0;
    push_clip(b.left + 2, b.top + 1, b.right - 2, b.bottom - 1);
    draw_text_ix(b.left + 4 - shift, b.top + 2, d.line, 20, kAlignLeft);
    fill_rect(b.left + 4 - shift + caret_px, b.top + 2, b.left + 5 - shift + caret_px, b.top + 14, 20);
    pop_clip();

    if (d.filter_label) {
        char filter[128];
        std::snprintf(filter, sizeof filter, "files of type: %s", d.filter_label);
        draw_text_ix(g.left, g.top + kFilterTop, filter, 6, kAlignLeft);
    }
}

}  // namespace

// Wipes every field, callbacks included, so set the folder, filters and audition afterwards.
void file_dialog_init(FileDialog* d, int mode, const char* title) {
    std::memset(d, 0, sizeof *d);
    d->mode = mode;
    d->title = title;
    d->selected = -1;
}

// No extensions means every name passes. The count is also held to the size of the array, and null
// entries are skipped.
bool file_dialog_accepts(const FileDialog& d, const char* name) {
    if (d.extension_count <= 0) return true;
    for (int i = 0; i < d.extension_count && i < static_cast<int>(std::size(d.extensions)); ++i)
        if (d.extensions[i] && ends_with_ci(name, d.extensions[i])) return true;
    return false;
}

bool file_dialog_list(FileDialog* d, const char* folder) {
    // Passing d->folder itself lists the same folder again; copying a string onto itself with
    // strncpy would be undefined.
    if (folder != d->folder) {
        std::strncpy(d->folder, folder, kPathSize - 1);
        d->folder[kPathSize - 1] = 0;
    }
    d->count = 0;
    d->truncated = false;
    if (std::strcmp(d->folder, "/") != 0) {
        std::strcpy(g_entries[0].name, "..");
        g_entries[0].is_folder = true;
        d->count = 1;
    }
    // Sorting starts after "..", which therefore stays at index 0.
    int first = d->count;
    FolderScan scan = {};
    if (!folder_scan_open(&scan, d->folder)) return false;
    FolderEntry e;
    while (folder_scan_next(&scan, &e)) {
        // Drops hidden names along with the scan's own "." and "..".
        if (e.name[0] == '.') continue;
        if (!e.is_folder && (d->mode == kFilePickFolder || !file_dialog_accepts(*d, e.name))) continue;
        // The limit applies before sorting, so which entries make it depends on the scan's order,
        // and truncated records that some were left out.
        if (d->count >= kFileDialogMaxEntries) {
            d->truncated = true;
            break;
        }
        FileDialogEntry& out = g_entries[d->count++];
        std::snprintf(out.name, sizeof out.name, "%s", e.name);
        out.is_folder = e.is_folder;
    }
    folder_scan_close(&scan);
    std::sort(g_entries + first, g_entries + d->count, entry_less);
    return true;
}

// Null once the dialog has closed, even though the entries are still in memory.
const FileDialogEntry* file_dialog_entry(int i) {
    return g_dialog && i >= 0 && i < g_dialog->count ? &g_entries[i] : nullptr;
}

UiRect file_dialog_list_rect() { return g_geo.list; }

bool run_file_dialog(FileDialog* d) {
    if (g_dialog) return false;  // one at a time
    d->result[0] = 0;
    char start[kPathSize];
    const char* home = program_folder();
    // Starts in the caller's folder if it exists, else in the program's folder, else at the root.
    if (!(d->folder[0] && path_full(d->folder, start) && path_is_folder(start))) {
        if (!home || !path_full(home, start)) std::strcpy(start, "/");
    }
    // An empty callback stands in for a missing one, so later code can call audition without a
    // null check.
    if (!d->audition) d->audition = [](void*, const char*) {};
    g_dialog = d;
    g_selection_active = false;
    g_auditioning = false;
    file_dialog_list(d, start);
    d->selected = -1;
    d->scroll = 0;
    set_line(d, d->mode == kFileSave ? d->name : "");

    int old_halve = 0;
    bool halve = d->mode == kFileOpen && d->audio;
    // exchange sets the value for the time the dialog is open and hands back the earlier one,
    // which is restored after closing.
    if (halve) old_halve = d->audio->halve_output.exchange(1);

    ModalPanel p = {};
    p.title = d->title ? d->title : "";
    p.accent = message_accent(2);
    p.width = kFileDialogWidth;
    p.extra_height = kExtraHeight;
    p.captions[0] = "cancel";
    p.captions[1] = d->mode == kFileOpen ? "open" : d->mode == kFileSave ? "save" : "choose";
    p.caption_count = 2;
    p.default_result = 1;
    p.cancel_result = 0;
    p.add_widgets = add_dialog_widgets;
    p.on_button = dialog_button;
    p.on_widget = dialog_widget;
    p.paint = paint_dialog;
    p.focus_widget = -1;
    p.user = d;
    int r = run_modal_with_input(&p, dialog_input);

    // The dialog may close with a sound still playing; the stop is sent before halve_output gets
    // its earlier value back.
    stop_audition(d);
    if (halve) d->audio->halve_output.exchange(old_halve);
    g_dialog = nullptr;
    if (r != 1 || !d->result[0]) {
        // A cancelled dialog leaves an empty result, so callers never find a path there after
        // false.
        d->result[0] = 0;
        return false;
    }
    return true;
}
