// The sample editor: a modal panel that trims a slot's sound and fades it in and out, kept as the
// sequence's SampleEdit or written into the sound itself; previews through the browser voice.
// Static state only; the sound's copy lives in the work arena, edited sounds in the slot arenas.
#pragma once
#include <cstdint>

#include "model/sequence.h"
#include "platform/input.h"
#include "ui/toolkit/cursor.h"
#include "ui/toolkit/surface.h"

struct Arena;
struct AudioSide;
struct SampleStore;

constexpr int kEditorColumns = 328;        // the sound is shown in this many columns
constexpr int kEditorMinColumns = 4;       // the region keeps at least this many
constexpr int kEditorHeight = 140;         // height of the waveform area
constexpr int kEditorTopZone = 13;         // fade handles: y <= this
constexpr int kEditorBottomZone = 14;      // trim handles: within this of the bottom edge

// What the editor works on besides the ui context's main store and audio side (engine lock, voices
// and the browser preview voice; null: no preview, no engine lock).
struct SampleEditorContext {
    Arena* work;         // the sound's copy while the panel is open; rewound when it closes
    void* user;
    void (*set_cursor)(void* user, CursorId id);  // the pointer shape over the waveform; null: none
};

enum SampleEditorResult : int {
    kEditorAccepted = 0,   // *edit holds the new edit: store it in the sequence with an undo step
    kEditorUnchanged = 1,  // nothing to do
    kEditorWritten = 2,    // the sound was rewritten: clear the slot's edit and its kit path
    kEditorNoMemory = 3,   // writing ran out of memory: "i'm sorry... you need more RAM."
};

// Pointer zones over the waveform area.
enum EditorZone : int {
    kZoneNone = 0,
    kZoneStart = 1,
    kZoneEnd = 2,
    kZoneMove = 3,
    kZoneSelect = 4,
    kZoneFadeIn = 5,
    kZoneFadeOut = 6,
};

// The region an edit plays, in frames of the whole sound, and its fade lengths.
struct EditorRegion {
    uint32_t start, end;
    uint32_t fade_in, fade_out;
};

struct SampleEditor {
    SampleEditorContext ctx;
    int slot, channel;
    SampleEdit stored;   // the edit in the sequence
    SampleEdit edit;     // the working edit
    const int16_t* pcm;  // the sound (a DMC stream decoded afresh)
    uint32_t frames;
    uint32_t rate;
    bool dmc;
    EditorRegion region;
    int8_t overview[kEditorColumns][2];  // per column: lowest and highest point, up is positive
    UiRect area;         // the waveform area on the surface
    int drag;            // zone being dragged, kZoneNone when none
    int anchor;          // move: pointer column minus trim_start at the press; selection: press column
    int hovered;         // zone under the pointer
    uint16_t last_mods;  // modifier keys of the last mouse event (Shift on the first button)
    int buttons[2];      // widget rows of the two buttons
    bool open;
};

// Opens the editor on a played slot (0-6) of the main store with the sequence's edit for it and runs
// it until it closes. On kEditorAccepted *edit is the new edit. An empty or synth slot opens
// nothing and gives kEditorUnchanged.
int open_sample_editor(const SampleEditorContext& ctx, int slot, SampleEdit* edit);

// ---- the parts, over plain data ----
// Region and fades for an edit, by the playback rule (zero crossings unless DMC).
EditorRegion editor_region(const int16_t* pcm, uint32_t frames, bool dmc, const SampleEdit& edit);
// The waveform summary of a sound for an area `height` pixels high.
void editor_overview(const int16_t* pcm, uint32_t frames, int height, int8_t out[kEditorColumns][2]);
// Column of a frame.
int editor_column(uint32_t frame, uint32_t frames);
// The zone at a point of the area (x in columns, y from the area's top).
int editor_zone_at(const SampleEditor& e, int x, int y);
// A press in a zone at column x starts a drag; moves continue it. Both apply the drag rule and
// recompute the region; true when the working edit changed.
bool editor_press(SampleEditor* e, int zone, int x);
bool editor_drag_to(SampleEditor* e, int x);
// A right click on a fade handle with a fade: that fade becomes 0. True when it changed.
bool editor_clear_fade(SampleEditor* e, int zone);
// Builds the edited sound in the preview store and starts the browser voice on it.
void editor_preview(SampleEditor* e);
void editor_stop_preview(const SampleEditorContext& ctx);
// Writes the working edit into the slot's sound. kEditorUnchanged when there is nothing to write.
int editor_write(SampleEditor* e);

// Loads the editor state for a slot without running the panel (false for an empty or synth slot);
// the panel calls it first. area_left/top place the waveform area.
bool editor_begin(SampleEditor* e, const SampleEditorContext& ctx, int slot, const SampleEdit& stored, int area_left,
                  int area_top);
// The waveform area, its zones and handles.
void paint_editor_area(const SampleEditor& e, const UiRect& dirty);
