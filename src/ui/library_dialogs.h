// The library's dialogs: saving a kit or a sequence (name, folder with the list of existing
// folders), renaming the loaded kit or sequence, renaming a library folder with its 8 x 8 picture
// editor, and renaming a channel's sample. Each collects the answer in a modal panel and hands it
// to the library operations. Static storage only.
#pragma once
#include <cstdint>

#include "storage/library_ops.h"
#include "storage/session.h"
#include "ui/toolkit/surface.h"

struct ModalPanel;

// "save kit" / "save seq": the dialog, then save_kit or save_sequence. kStorageCancelled when the
// dialog was cancelled.
StorageResult run_save_dialog(const Session& s, LibraryKind kind);

// "rename kit" / "rename seq" for the loaded one (nothing happens when none is loaded).
StorageResult run_rename_entry_dialog(const Session& s, LibraryKind kind);

// "kit folder" / "seq folder": the folder's name and picture.
StorageResult run_rename_folder_dialog(const Session& s, LibraryKind kind, const char* folder);

// "rename sample": a new name for the sound in slot (0-6); true when it was renamed.
bool run_rename_sample_dialog(const Session& s, int slot);

// The picture editor of the folder dialog: pressing on a cell flips it, and while the button stays
// down every cell on the line from the previous cell to the pointer's takes the value the first
// cell received.
struct PictureEditor {
    uint8_t picture[8];  // row r in byte r, column c in bit 7 - c
    UiRect rect;         // 8 x 8 cells of kPictureCell pixels
    bool drawing;
    bool value;          // what the stroke paints
    int last_col, last_row;
};
constexpr int kPictureCell = 10;

bool picture_pixel(const uint8_t picture[8], int col, int row);
void picture_set(uint8_t picture[8], int col, int row, bool on);
// Pointer events on the editor; true when taken.
bool picture_press(PictureEditor* e, int x, int y);
bool picture_move(PictureEditor* e, int x, int y);
void picture_release(PictureEditor* e);
// Draws a picture with cells of `cell` pixels at (x, y): set pixels in ink, clear ones in paper
// (palette colours; paper < 0 leaves clear cells alone).
void draw_picture(const uint8_t picture[8], int x, int y, int cell, int ink, int paper);

// The open library dialog's fields (for tests; null/-1 while none is open).
struct LibraryDialogView {
    bool open;
    int name_field, folder_field;  // widget rows, -1 when absent
    int confirm_button;            // "save", "rename" or "ozav"
    const PictureEditor* picture;  // the folder dialog's editor, else null
};
LibraryDialogView library_dialog_view();

// ---- state ----
// The name dialog that is open, kept in the ui context.
struct LibraryDialogState {
    struct NameDialog {
        const Session* session;
        LibraryKind kind;
        int type;  // DialogKind
        char name[kLibraryNameSize];
        char folder[kLibraryNameSize];
        int name_field, folder_field, clear_button;
        PictureEditor pic;
        UiRect preview;
        int hint_top, hint_left;
        int folder_choices;  // folders offered by the folder field's list
        ModalPanel* panel;
    };
    NameDialog* open;
};
