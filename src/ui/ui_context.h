// The ui's one context: the pointers every panel works on (the live sequence, the audio side, the
// main store, undo, the session, the window) and the panels' own states. One static record; whoever
// sets the ui up fills the pointers, and every panel starts from ui_context(). No allocation.
#pragma once

#include "ui/file_dialog.h"
#include "ui/about.h"
#include "ui/frame_tick.h"
#include "ui/help.h"
#include "ui/keys.h"
#include "ui/library_dialogs.h"
#include "ui/main_screen.h"
#include "ui/main_window.h"
#include "ui/menus.h"
#include "ui/queued_play.h"
#include "ui/record_control.h"
#include "ui/render_dialog.h"
#include "ui/sample_editor.h"
#include "ui/step_grid.h"

struct AudioSide;
struct SampleStore;
struct UndoHistory;
struct Session;
struct MainWindow;

struct UiContext {
    // Set up by the caller before the panels' init functions; null where noted.
    Sequence* live;
    AudioSide* audio;         // null: nothing is handed to an engine
    SampleStore* store;       // null: every slot reads as empty
    UndoHistory* undo;        // null: no undo steps are recorded
    const Session* session;   // null: copy, paste, clear and the library operations do nothing
    MainWindow* window;       // null: no playhead, glow or tie flashes; play runs toggle_play itself

    // The panels' states, each reset by its own init function.
    ScreenState screen;       // the controls
    GridState grid;           // the step grid and the modifier panel
    FrameScreenState frame;   // the screen inside the window frame
    SampleEditor editor;      // the sample editor panel
    TreeList tree;            // the library list popup
    SampleMenu sample_menu;   // the sample menu
    FileDialogState file_dialog;  // the file dialogs and the panel input hooks
    RenderDialogState render;     // the render command's options, progress and files
    MenusState menus;             // the menus' context
    HelpPanelState help;               // help mode and the about screen's place in front of the panels
    AboutState about;             // the about screen
    LibraryDialogState library_dialog;  // the save, rename and folder dialogs
    ModalPanel* editor_panel;     // the sample editor's panel while it is open
    WindowHostState window_host;  // the main window as the widgets' host
    bool screen_building;         // the controls' layout is being built
    KeyState keys;                // the keyboard commands' held keys
    QueuedPlayState queued;       // queued sequences and songs
    RecordState record;           // live recording's take
};

UiContext& ui_context();
// Forgets the pointers (the panels' states stay) when what they point at goes away.
void ui_context_detach();
