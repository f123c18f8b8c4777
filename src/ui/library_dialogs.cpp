/*
 * Runs the modal dialogs that name kits, sequences, folders and samples, with the 8 x 8 picture
 * editor of the folder dialog. A run_ function fills a NameDialog on its stack and passes it to
 * run_dialog, whose panel callbacks reach it through p->user; once confirmed, the name is put in
 * upper case and handed to the storage operation or the sample slot. The typed text is copied into
 * the record during events, because the widget rows do not outlast the panel. The ui context
 * points at the record only while the panel runs.
 */
#include "ui/library_dialogs.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "ui/file_dialog.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"

// ---- the picture editor ----

bool picture_pixel(const uint8_t picture[8], int col, int row) {
    // Cells outside the picture read as clear.
    if (col < 0 || col > 7 || row < 0 || row > 7) return false;
    return (picture[row] >> (7 - col)) & 1;
}

void picture_set(uint8_t picture[8], int col, int row, bool on) {
    if (col < 0 || col > 7 || row < 0 || row > 7) return;
    // Column 0 is the highest bit: column 2 gives 1 << 5 = 0x20.
    uint8_t bit = static_cast<uint8_t>(1u << (7 - col));
    picture[row] = static_cast<uint8_t>(on ? (picture[row] | bit) : (picture[row] & ~bit));
}

namespace {

void cell_at(const PictureEditor& e, int x, int y, int* col, int* row) {
    *col = (x - e.rect.left) / kPictureCell;
    *row = (y - e.rect.top) / kPictureCell;
    // Division truncates towards zero, so a pointer 3 pixels left of the editor gives -3 / 10 = 0,
    // which is a real column. The sign is therefore tested separately.
    if (x < e.rect.left) *col = -1;
    if (y < e.rect.top) *row = -1;
}

// Every cell on the straight line between two cells.
void paint_line(PictureEditor* e, int c0, int r0, int c1, int r1) {
    int dc = c1 > c0 ? c1 - c0 : c0 - c1, dr = r1 > r0 ? r1 - r0 : r0 - r1;
    int sc = c0 < c1 ? 1 : -1, sr = r0 < r1 ? 1 : -1;
    // Integer line stepping: err weighs column steps against row steps. From (0,0) to (3,1), dc is
    // 3, dr is 1 and err starts at 2; the cells painted are (0,0), (1,0), (2,1) and (3,1).
    int err = dc - dr;
    for (;;) {
        picture_set(e->picture, c0, r0, e->value);
        // Tested after painting, so the end cell is included and a line of one cell still paints
        // it.
        if (c0 == c1 && r0 == r1) break;
        // Both tests below use this one value, although the first changes err; that is what allows
        // a diagonal move in one pass.
        int e2 = 2 * err;
        if (e2 > -dr) {
            err -= dr;
            c0 += sc;
        }
        if (e2 < dc) {
            err += dc;
            r0 += sr;
        }
    }
}

int clamp_cell(int v) { return v < 0 ? 0 : (v > 7 ? 7 : v); }

}  // namespace

bool picture_press(PictureEditor* e, int x, int y) {
    if (!rect_contains(e->rect, x, y)) return false;
    int col, row;
    cell_at(*e, x, y, &col, &row);
    // The stroke's value is fixed here from the first cell, so dragging over mixed cells makes
    // them all alike instead of flipping them one by one.
    e->value = !picture_pixel(e->picture, col, row);
    picture_set(e->picture, col, row, e->value);
    e->drawing = true;
    e->last_col = col;
    e->last_row = row;
    invalidate(e->rect);
    return true;
}

bool picture_move(PictureEditor* e, int x, int y) {
    if (!e->drawing) return false;
    int col, row;
    cell_at(*e, x, y, &col, &row);
    // During a stroke the pointer may leave the editor; it then draws along the nearest edge.
    col = clamp_cell(col);
    row = clamp_cell(row);
    // Nothing to paint, but the move still belongs to the stroke and counts as taken.
    if (col == e->last_col && row == e->last_row) return true;
    paint_line(e, e->last_col, e->last_row, col, row);
    e->last_col = col;
    e->last_row = row;
    invalidate(e->rect);
    return true;
}

void picture_release(PictureEditor* e) { e->drawing = false; }

void draw_picture(const uint8_t picture[8], int x, int y, int cell, int ink, int paper) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            bool on = picture_pixel(picture, c, r);
            if (!on && paper < 0) continue;
            fill_rect(x + c * cell, y + r * cell, x + (c + 1) * cell, y + (r + 1) * cell, on ? ink : paper);
        }
}

// ---- the dialogs ----

namespace {

enum DialogKind { kSaveDialog, kRenameEntryDialog, kFolderDialog, kSampleDialog };

using NameDialog = LibraryDialogState::NameDialog;
// A reference into the ui context. folder_choice_text and library_dialog_view find the open dialog
// through it, and it is null between dialogs.
NameDialog*& g_open = ui_context().library_dialog.open;

const char* field_text(int index) {
    const Widget* w = widget(index);
    return w ? w->text : "";
}

// The answer lives in the dialog's record, which outlives the panel's rows.
bool answer_ok(const NameDialog& d) {
    // Saving judges the name together with the kind and the folder; the other dialogs judge the
    // name alone.
    if (d.type == kSaveDialog) return save_names_allowed(d.kind, d.name, d.folder);
    return check_name(d.name) == kNameOk;
}

// A field index of -1 means the dialog has no such field, and the record's text then stays as it
// was.
void sync_fields(NameDialog* d) {
    if (d->name_field >= 0) std::snprintf(d->name, sizeof d->name, "%s", field_text(d->name_field));
    if (d->folder_field >= 0) std::snprintf(d->folder, sizeof d->folder, "%s", field_text(d->folder_field));
}

void update_state(ModalPanel* p) {
    NameDialog* d = static_cast<NameDialog*>(p->user);
    sync_fields(d);
    // Row 1 is the confirm button, matching captions[1] in run_dialog.
    set_flag(p->button_rows[1], kWfDisabled, !answer_ok(*d));
}

int add_name_field(int x, int y, int width, const char* preset) {
    int i = add_widget(kWidgetField, 0, kWfTextEntry | kWfAllowDigits | kWfAllowLetters | kWfTextLeft,
                       {x, y, x + width, y + 16}, "");
    if (Widget* w = widget(i)) {
        w->max_len = 8;
        std::snprintf(w->text, sizeof w->text, "%.8s", preset ? preset : "");
    }
    return i;
}

void add_widgets(ModalPanel* p, int left, int top) {
    NameDialog* d = static_cast<NameDialog*>(p->user);
    add_widget(kWidgetLabel, 0, 0, {left, top + 2, left + 38, top + 16}, "name");
    d->name_field = add_name_field(left + 44, top, 90, d->name);
    p->focus_widget = d->name_field;
    // Reset before the type is looked at, so -1 marks what this dialog does not have.
    d->folder_field = d->clear_button = -1;
    if (d->type == kSaveDialog) {
        add_widget(kWidgetLabel, 0, 0, {left, top + 24, left + 38, top + 38}, "folder");
        d->folder_field = add_name_field(left + 44, top + 22, 90, d->folder);
        if (d->folder_choices > 0) set_flag(d->folder_field, kWfDropDown, true);
        d->hint_left = left;
        d->hint_top = top + 44;
    }
    if (d->type == kFolderDialog) {
        add_widget(kWidgetLabel, 0, 0, {left, top + 26, left + 38, top + 40}, "icon");
        // The editor is 8 cells of 10 pixels, 80 a side; the preview beside it is 16 a side
        // because it is painted with cells of 2.
        d->pic.rect = {left + 44, top + 24, left + 44 + 8 * kPictureCell, top + 24 + 8 * kPictureCell};
        d->preview = {left + 134, top + 24, left + 134 + 16, top + 24 + 16};
        d->clear_button = add_widget(kWidgetButton, 0, 0, {left + 134, top + 48, left + 186, top + 66}, "clear");
    }
}

void paint_dialog(ModalPanel* p, const UiRect&) {
    const NameDialog& d = *static_cast<NameDialog*>(p->user);
    if (d.type == kSaveDialog) draw_text_ix(d.hint_left, d.hint_top, "empty for none, or type a new one", 8, kAlignLeft);
    if (d.type == kFolderDialog) {
        const UiRect& r = d.pic.rect;
        // The frame is one filled rectangle a pixel larger on each side, so it has to be painted
        // before the picture that covers its middle.
        fill_rect(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1, 28);
        draw_picture(d.pic.picture, r.left, r.top, kPictureCell, 20, 18);
        // The cell grid, faintly.
        for (int k = 1; k < 8; ++k) {
            fill_rect(r.left + k * kPictureCell, r.top, r.left + k * kPictureCell + 1, r.bottom, 30);
            fill_rect(r.left, r.top + k * kPictureCell, r.right, r.top + k * kPictureCell + 1, 30);
        }
        const UiRect& v = d.preview;
        fill_rect(v.left - 1, v.top - 1, v.right + 1, v.bottom + 1, 28);
        draw_picture(d.pic.picture, v.left, v.top, 2, 20, 18);
    }
}

const char* folder_choice_text(void*, int entry, char* buf, int size) {
    // The list's user pointer is not used here; the kind of library comes from the open dialog.
    const LibraryList* l = library_list(g_open ? g_open->kind : kLibraryKits);
    if (!l || entry < 0 || entry >= l->folder_count) return "";
    std::snprintf(buf, static_cast<size_t>(size), "%s", l->folders[entry].name);
    return buf;
}

void folder_chosen(void* user, int entry) {
    ModalPanel* p = static_cast<ModalPanel*>(user);
    NameDialog* d = static_cast<NameDialog*>(p->user);
    char buf[kLibraryNameSize];
    set_value_text(d->folder_field, folder_choice_text(nullptr, entry, buf, sizeof buf));
    // Copies the chosen folder into the record and sets the confirm button anew, as typing would.
    update_state(p);
}

void on_widget(ModalPanel* p, int index, int event) {
    NameDialog* d = static_cast<NameDialog*>(p->user);
    if (event == kEvTextChanged || event == kEvTextEnded) update_state(p);
    if (event != kEvClick) return;
    if (index == d->folder_field && d->folder_choices > 0) {
        const LibraryList* l = library_list(d->kind);
        // The list opens on the folder already in the field, compared without regard to case, or
        // on the first one if none matches.
        int current = 0;
        for (int i = 0; l && i < l->folder_count; ++i)
            if (strcasecmp(l->folders[i].name, field_text(d->folder_field)) == 0) current = i;
        open_list(index, d->folder_choices, current, folder_choice_text, folder_chosen, p);
    }
    if (index == d->clear_button) {
        std::memset(d->pic.picture, 0, sizeof d->pic.picture);
        invalidate(d->pic.rect);
        invalidate(d->preview);
    }
}

bool on_key(ModalPanel* p, const InputEvent& e) {
    // Enter answers only with a valid name.
    NameDialog* d = static_cast<NameDialog*>(p->user);
    sync_fields(d);
    if (e.key == kKeyEnter && !answer_ok(*d)) {
        end_text_entry();
        return true;
    }
    return false;
}

bool on_button(ModalPanel* p, int button) {
    NameDialog* d = static_cast<NameDialog*>(p->user);
    sync_fields(d);
    // Cancel, button 0, is accepted whatever the fields hold; confirm needs a valid answer.
    return button == 0 || answer_ok(*d);
}

bool dialog_input(ModalPanel* p, const InputEvent& e) {
    NameDialog* d = static_cast<NameDialog*>(p->user);
    if (d->type != kFolderDialog || list_open()) return false;
    PictureEditor* pe = &d->pic;
    const UiHost& host = ui_host();
    switch (e.type) {
        case InputType::MouseDown:
            if (e.button != kButtonLeft || !picture_press(pe, e.x, e.y)) return false;
            end_text_entry();
            // With the pointer captured, a stroke that leaves the editor still gets its moves and
            // its release.
            host.capture(host.user, true);
            invalidate(d->preview);
            return true;
        case InputType::MouseMove:
            if (!pe->drawing) return false;
            picture_move(pe, e.x, e.y);
            invalidate(d->preview);
            return true;
        case InputType::MouseUp:
        case InputType::CaptureLost:
            if (!pe->drawing) return false;
            picture_release(pe);
            // After CaptureLost the capture is already gone, so only a real release gives it back.
            if (e.type == InputType::MouseUp) host.capture(host.user, false);
            return true;
        default: return false;
    }
}

// Runs the dialog; true when confirmed, with the typed name (upper case: the field stores it so)
// in d->name and the folder in d->folder.
bool run_dialog(NameDialog* d, const char* title, const char* confirm) {
    ModalPanel p = {};
    p.title = title;
    p.accent = message_accent(2);
    p.width = 232;
    // Room below the title for the fields: the folder dialog's editor starts at 24 and is 80 high,
    // ending at 104 of the 110.
    p.extra_height = d->type == kSaveDialog ? 58 : d->type == kFolderDialog ? 110 : 22;
    p.captions[0] = "cancel";
    p.captions[1] = confirm;
    p.caption_count = 2;
    // Results are caption indexes: 0 for cancel, 1 for confirm.
    p.default_result = 1;
    p.cancel_result = 0;
    p.add_widgets = add_widgets;
    p.on_button = on_button;
    p.on_key = on_key;
    p.on_widget = on_widget;
    p.paint = paint_dialog;
    p.focus_widget = -1;
    p.user = d;
    // The record points at a local panel. g_open is cleared before this function returns, so
    // library_dialog_view cannot follow the pointer afterwards.
    d->panel = &p;
    d->name_field = d->folder_field = d->clear_button = -1;
    g_open = d;
    // Each event first brings the record and the confirm button up to date, then may go to the
    // picture editor.
    int r = run_modal_with_input(&p, [](ModalPanel* panel, const InputEvent& e) {
        update_state(panel);
        return dialog_input(panel, e);
    });
    g_open = nullptr;
    return r == 1 && answer_ok(*d);
}

void upper(char* s) {
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

}  // namespace

// run_dialog copies the fields before the panel's rows go away; this keeps the name fields
// readable by tests while the panel is open.
LibraryDialogView library_dialog_view() {
    const NameDialog* d = g_open;
    if (!d) return {false, -1, -1, -1, nullptr};
    return {true, d->name_field, d->folder_field, d->panel ? d->panel->button_rows[1] : -1,
            d->type == kFolderDialog ? &d->pic : nullptr};
}

StorageResult run_save_dialog(const Session& s, LibraryKind kind) {
    if (kind != kLibraryKits && kind != kLibrarySequences) return kStorageRefused;
    NameDialog d = {};
    d.session = &s;
    d.kind = kind;
    d.type = kSaveDialog;
    const LoadedIdentity* id = s.identity;
    if (id) {
        std::snprintf(d.name, sizeof d.name, "%s", kind == kLibraryKits ? id->kit_name : id->seq_name);
        std::snprintf(d.folder, sizeof d.folder, "%s", kind == kLibraryKits ? id->kit_folder : id->seq_folder);
    }
    // If the listing fails the count stays 0, and the folder is a plain text field without a list.
    if (list_library(kind)) d.folder_choices = library_list(kind)->folder_count;
    if (!run_dialog(&d, kind == kLibraryKits ? "save kit" : "save seq", "save")) return kStorageCancelled;
    upper(d.name);
    upper(d.folder);
    return kind == kLibraryKits ? save_kit(s, d.name, d.folder) : save_sequence(s, d.name, d.folder);
}

StorageResult run_rename_entry_dialog(const Session& s, LibraryKind kind) {
    if (kind != kLibraryKits && kind != kLibrarySequences) return kStorageRefused;
    const LoadedIdentity* id = s.identity;
    const char* current = !id ? "" : kind == kLibraryKits ? id->kit_name : id->seq_name;
    if (!current[0]) return kStorageNothingLoaded;
    NameDialog d = {};
    d.session = &s;
    d.kind = kind;
    d.type = kRenameEntryDialog;
    std::snprintf(d.name, sizeof d.name, "%s", current);
    if (!run_dialog(&d, kind == kLibraryKits ? "rename kit" : "rename seq", "rename")) return kStorageCancelled;
    upper(d.name);
    // A name that differs only in case is the same name once stored, so nothing is renamed.
    if (strcasecmp(d.name, current) == 0) return kStorageCancelled;
    return rename_entry(s, kind, d.name);
}

StorageResult run_rename_folder_dialog(const Session& s, LibraryKind kind, const char* folder) {
    if ((kind != kLibraryKits && kind != kLibrarySequences) || !folder || !folder[0]) return kStorageRefused;
    NameDialog d = {};
    d.session = &s;
    d.kind = kind;
    d.type = kFolderDialog;
    std::snprintf(d.name, sizeof d.name, "%s", folder);
    char path[kPathSize];
    // Without a path the picture stays blank from the zeroed record. Unlike the entry dialog, an
    // unchanged name is still passed on below, since the picture may have changed.
    if (library_path(kind, folder, path)) read_folder_picture(path, d.pic.picture);
    if (!run_dialog(&d, kind == kLibraryKits ? "kit folder" : "seq folder", "ozav")) return kStorageCancelled;
    upper(d.name);
    return rename_folder(s, kind, folder, d.name, d.pic.picture);
}

bool run_rename_sample_dialog(const Session& s, int slot) {
    if (!s.store || slot < 0 || slot >= kKitSlots) return false;
    SampleSlot& k = s.store->slots[slot];
    if (!k.frames || k.is_synth) return false;
    // The field takes what the name rule allows: letters and digits of the name, up to the
    // extension.
    NameDialog d = {};
    d.session = &s;
    d.type = kSampleDialog;
    const char* src = k.name[0] ? k.name : path_file_name(k.path);
    // The last dot ends the name, and characters other than letters and digits are dropped:
    // "kick.v2.wav" becomes "KICKV2". Without a dot the whole text is used, up to 8 characters.
    const char* dot = std::strrchr(src, '.');
    size_t n = 0;
    for (const char* c = src; *c && c != dot && n < 8; ++c) {
        bool alnum = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9');
        if (alnum) d.name[n++] = *c;
    }
    d.name[n] = 0;
    upper(d.name);
    if (!run_dialog(&d, "rename sample", "rename")) return false;
    upper(d.name);
    char renamed[kSlotPathSize];
    // The extension follows the kind of sample, not what the old name had.
    std::snprintf(renamed, sizeof renamed, "%s%s", d.name, k.is_dmc ? ".DMC" : ".WAV");
    {
        // The name is replaced under the engine lock; the inner block releases it before
        // session_refresh runs.
        EngineLock hold(s);
        set_slot_string(k.name, renamed);
    }
    session_refresh(s);
    return true;
}
