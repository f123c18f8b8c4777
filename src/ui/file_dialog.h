// The program's own file dialogs, drawn as modal panels: picking a file to open (with a filter and
// an audition of the selected file), naming a file to save, and picking a folder. Also the panel
// input hook the other dialogs use to see pointer events. The state is kept in the ui context.
#pragma once
#include <cstdint>

#include "platform/folder.h"
#include "platform/input.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/widgets.h"

struct AudioSide;

// ---- panel input ----

// Sees every input event routed while the panel is the topmost one (pointer events with their
// coordinates, which a panel's own callbacks don't get, and ticks); true when it took the event.
using PanelInputFn = bool (*)(ModalPanel* panel, const InputEvent& e);
// run_modal with fn in front of the routing.
int run_modal_with_input(ModalPanel* panel, PanelInputFn fn);

// ---- file dialogs ----

enum FileDialogMode { kFileOpen = 0, kFileSave = 1, kFilePickFolder = 2 };

constexpr int kFileDialogMaxEntries = 2048;
constexpr int kFileDialogNameSize = 256;
constexpr int kFileDialogRows = 14;
constexpr int kFileDialogWidth = 440;

struct FileDialog {
    // Set by the caller.
    int mode;                      // FileDialogMode
    const char* title;             // "open a sample", "render wav", ...
    const char* filter_label;      // "samples (*.wav;*.dmc)"; null: none
    const char* extensions[16];    // listed files end in one of these (any case), e.g. ".wav"
    int extension_count;           // 0: every file is listed
    const char* default_extension; // save: added when the typed name has no extension ("wav")
    char folder[kPathSize];        // starting folder; empty or missing: the program's folder
    char name[kPathSize];          // save: the suggested file name
    // Open: called with the selected file's full path when the selection lands on a file, and
    // with null when it leaves files or the dialog closes. Null: no audition (run_file_dialog
    // puts one that does nothing in its place).
    void (*audition)(void* user, const char* path);
    void* user;
    AudioSide* audio;              // open: the output is halved while the dialog is open (may be null)

    // The dialog's state (read by tests and painting).
    int count;        // entries listed in folder
    int selected;     // -1 none
    int scroll;       // first visible entry
    char line[kPathSize];  // the name line being typed
    int caret;
    bool truncated;   // the folder held more entries than the list takes
    char result[kPathSize];  // the chosen file or folder, full path
};

// Prepares a record: mode and title set, everything else empty.
void file_dialog_init(FileDialog* d, int mode, const char* title);
// Runs the dialog; true when something was chosen (its full path in d->result).
bool run_file_dialog(FileDialog* d);

// The listing of the open dialog (entry 0 is ".." when the folder has a parent).
struct FileDialogEntry {
    char name[kFileDialogNameSize];
    bool is_folder;
};
const FileDialogEntry* file_dialog_entry(int i);
// Lists folder into the dialog: "..", then folders, then the files the filter lets through, each
// group sorted by name ignoring letter case; names starting with "." are left out. False when the
// folder can't be read (the listing is then just "..").
bool file_dialog_list(FileDialog* d, const char* folder);
// Whether a file name passes the dialog's filter.
bool file_dialog_accepts(const FileDialog& d, const char* name);

// Geometry of the open dialog's list (for painting and tests).
UiRect file_dialog_list_rect();

// ---- state ----
// The panel input hooks in place, the open dialog with its listing and geometry; kept in the ui
// context.
struct FileDialogState {
    struct InputHook {
        UiHost* outer;  // the host in place when the panel opened (filled by set_ui_host)
        UiHost host;
        ModalPanel* panel;
        PanelInputFn fn;
    };
    struct Geometry {
        int left, top, right;  // content area
        UiRect list;           // rows and scroll bar
        UiRect name_box;
        int up_button;
    };
    InputHook hooks[kModalMaxDepth];
    int hook_depth;
    FileDialogEntry entries[kFileDialogMaxEntries];
    Geometry geo;
    FileDialog* dialog;
    bool selection_active;  // the selection moved after the last typed character
    bool auditioning;       // the audition was last given a file
};
