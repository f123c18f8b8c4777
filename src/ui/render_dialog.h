// The render command's dialogs: the options panel with its information line, the save dialog,
// the overwrite question, the progress panel over the render thread with "stop", and the result
// panel with "open folder". The options are kept for the run of the program, in the ui context.
#pragma once
#include <atomic>
#include <cstdint>

#include "model/sequence.h"
#include "render/render.h"
#include "ui/toolkit/surface.h"

struct Engine;
struct SampleStore;
struct Arena;
struct ModalPanel;

// What the render command needs from the rest of the program.
struct RenderCommand {
    Engine* engine;             // used by the render thread alone once playback is stopped
    const SampleStore* store;   // the main store, sample edits applied
    Arena* work;                // the render's block buffer
    const Sequence* live;
    const char* name_prefix;    // the current sequence name, may be empty
    const char* render_folder;  // where the save dialog starts ("RENDERFOLDER"), may be empty
    // Stops playback and the audio thread, refreshes the panel; null: nothing to stop.
    void (*stop_playback)(void* user);
    void* user;
    // Seams; null takes the system's: the local time of the suggested name, and opening a folder
    // in the file manager.
    bool (*local_time)(LocalTime* out);
    bool (*open_folder)(const char* path);
};

// The options as the dialog leaves them (defaults until the first render).
RenderOptions& render_options();

struct FileDialog;
// Sets up the save dialog of a render in `format`: its title, filter and extension.
void render_file_dialog(int32_t format, FileDialog* d);

// The options panel over a copy of the options; true (and *o updated) when "render" was chosen.
bool run_render_options(const Sequence& s, RenderOptions* o);

// The whole command: options, file, overwrite question, stopping playback, progress, result or
// error. Returns whether a render went ahead.
bool render_command(const RenderCommand& c);

// The open options panel's information line and whether "render" is enabled (for tests; empty
// while no options panel is open).
struct RenderOptionsView {
    bool open;
    const char* info;
    bool valid;
    const char* repeats_label;  // "repeats", or "steps" in steps mode
};
RenderOptionsView render_options_view();

// The progress panel's view of the running render (tests read it while the panel is open).
struct RenderProgressView {
    bool open;
    uint32_t percent;
    int file_index;
    bool stopping;
};
RenderProgressView render_progress_view();

// ---- state ----
// The options chosen last, the progress panel over the render job, the options panel while it is
// open and the files of the render; kept in the ui context.
struct RenderDialogState {
    struct Progress {
        RenderJob job;
        std::atomic<uint32_t> percent;
        std::atomic<int> file_index;
        std::atomic<int> finished;
        uint32_t shown_percent;
        int shown_file;
        bool open, stopping, started;
        UiRect bar;
        const RenderTarget* target;
    };
    RenderOptions options;  // kDefaultRenderOptions until options_set
    bool options_set;
    Progress progress;
    ModalPanel* options_panel;  // its user is the options panel's own record
    RenderTarget target;
};
