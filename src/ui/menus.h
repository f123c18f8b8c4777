// The popup menus: the kit, sequence and theme lists as folder trees, and the cascading sample
// menu (sample folders, favourites, EDIT / UNLOAD / SYNTH, "browse..." and "add folder...") that
// auditions every hovered sample through the preview voice; what choosing in them does. Static
// storage only (the menus' rows and columns live in fixed tables).
#pragma once
#include <cstdint>

#include "platform/folder.h"
#include "platform/input.h"
#include "storage/library.h"
#include "storage/session.h"
#include "ui/render_dialog.h"
#include "ui/sample_editor.h"
#include "ui/toolkit/cursor.h"
#include "ui/toolkit/surface.h"
#include "ui/toolkit/theme.h"

struct AudioSide;
struct RenderCommand;
struct ScreenServices;

// What the menus work on besides the ui context's session (live sequence, main store, identity,
// work arena, hooks) and audio side (the preview voice and halving the output); may be null where
// noted.
struct MenuContext {
    SampleStore* preview_store;  // slot 0 plays the audition; may be null (no audition)
    void* user;
    // A slot, the kit or the theme changed: the widgets follow (null: the session's refresh).
    void (*refresh)(void* user);
    // A theme was chosen and its setting written: make it the active one (null: apply it as is).
    void (*theme_chosen)(void* user, const Theme& theme);
    SampleEditorContext editor;  // for "EDIT"
};
void menus_init(const MenuContext& ctx);

// ---- auditions through the preview voice ----

// Loads a file into slot 0 of the preview store and starts it sounding from its start (starting
// the audio thread when it is idle). False when the file doesn't load.
bool audition_sample(const char* path);
// Silences the audition.
void stop_audition();
bool auditioning();

// ---- routing and painting ----

// Input while a menu is open (the window offers every event first); true when taken.
bool menus_input(const InputEvent& e);
// Draws the open menu over everything inside the dirty rectangle.
void paint_menus(const UiRect& dirty);
// The arrow over an open menu (true), nothing of its own otherwise.
bool menus_cursor(int x, int y, CursorId* out);
// Closes whatever menu is open (before a modal panel, for instance).
void close_menus();
bool menu_open();

// ---- library lists ----

constexpr int kTreeMaxRows = 1 + kMaxLibraryFolders + kMaxLibraryItems;
constexpr int kTreeRowHeight = 13;
constexpr int kTreeMaxVisible = 14;
constexpr int kScrollBarWidth = 11;

// Row kinds: a plain entry, a folder closed or open, an entry inside a folder with more of that
// folder after it, the last entry of a folder.
enum TreeRowKind : uint8_t { kRowPlain = 0, kRowFolderClosed = 1, kRowFolderOpen = 2, kRowInFolder = 3, kRowLastInFolder = 4 };

struct TreeRow {
    int16_t folder;  // folder row or the item's folder, -1 none
    int16_t item;    // item index, -1 for folder rows and "DEFAULT"
    uint8_t kind;    // TreeRowKind
};

struct TreeList {
    bool open;
    int owner;         // widget the list belongs to
    LibraryKind kind;
    int count;         // rows
    int current;       // highlighted row
    int marked;        // the row of the current kit, sequence or theme, -1 none
    int visible;       // rows shown (at most 14)
    int first;         // first visible row
    UiRect rect;
    bool dragging;     // the scroll thumb follows the pointer
    int drag_y, drag_first;
    bool folder_open[kMaxLibraryFolders];
    TreeRow rows[kTreeMaxRows];
};

// Opens the kit, sequence or theme list below (or above) the owner widget.
void open_library_list(int owner_widget, LibraryKind kind);
// A right click on the kit or sequence field: rename the loaded one.
void rename_current_entry(LibraryKind kind);
// The text of a row (the folder's or the item's name, "DEFAULT").
const char* tree_row_text(int row);

// ---- the sample menu ----

constexpr int kSampleColumns = 8;
constexpr int kSampleColumnWidth = 93;
constexpr int kSampleMenuRows = 7;
constexpr int kSampleColumnEntries = 1024;
constexpr int kSampleMenuRowHeight = 13;

enum SampleEntryKind : uint8_t {
    kEntryFolder = 0,    // a folder of column 0 or a subfolder
    kEntryFaves,         // "FAVES"
    kEntryFile,
    kEntryEdit,          // "EDIT"
    kEntryUnload,        // "UNLOAD"
    kEntrySynth,         // "SYNTH"
    kEntryBrowse,        // "browse..."
    kEntryAddFolder,     // "add folder..."
};

struct SampleEntry {
    char name[256];
    uint8_t kind;     // SampleEntryKind
    bool fave;
    bool disabled;
    int16_t ref;      // column 0: the folder's index in the list; faves: the fave's index
};

struct SampleColumn {
    char path[kPathSize];  // the folder listed (empty for column 0 and the favourites)
    bool faves;
    int count;
    int chosen;  // -1 none
    int first;   // first visible entry
    SampleEntry entries[kSampleColumnEntries];
};

struct SampleMenu {
    bool open;
    int slot;           // the slot the menu was opened for
    int owner;          // the sample name field
    int columns;        // shown
    int rows;           // visible rows
    int hover_column, hover_entry;  // the highlight, -1 none
    bool upward;        // opens above the field
    UiRect rect;
    int drag_column;    // scroll thumb being dragged, -1 none
    int drag_y, drag_first;
    SampleColumn cols[kSampleColumns];
};

// Opens the menu for the slot under the owner field (left click on a sample name field).
void open_sample_menu(int owner_widget, int slot);
void close_sample_menu();
// The full path of a file entry, false for other entries.
bool sample_entry_path(int column, int entry, char* out);

// Every event of a sample name field (ScreenServices::sample_menu_event): a click opens the menu,
// a right click renames the sample.
void sample_field_event(int field, int event);

// ---- commands behind the menus ----

// Loads a sample file into a slot as a channel does: the channel's sound stops, the slot is
// replaced and its sample edit cleared. Failures are shown.
bool load_sample_into_slot(int slot, const char* path);
// Empties a slot, or puts the synth in it.
void unload_slot(int slot);
void synth_slot(int slot);
// "browse...": the sample file dialog; the chosen file is loaded.
void browse_for_sample(int slot);
// "add folder...": the folder picker; true (and the folder's index in *index) when it was added.
bool add_sample_folder(int* index);

// ---- wiring ----

// Points the main screen's services at the menus and dialogs: the sample fields' events, the
// library lists, "save kit", "save seq" and render. The render command takes engine, store, work
// arena, live sequence and stop_playback from `render`; the name prefix (the sequence's name) and
// the render folder setting are read when the command runs. Other services are left alone.
void menus_install_services(ScreenServices* services, const RenderCommand& render);

// ---- state ----
// The menus' context, the audition and the render command's base, kept in the ui context.
struct MenusState {
    MenuContext ctx;
    bool auditioning;
    RenderCommand render_base;
    bool songs_open;                          // the sequence menu's SONGS row is open
    char song_row[2 * kLibraryNameSize + 2];  // the text of a song's row as it is drawn
};
