// The main screen's controls: the widget rows of the top bar, the channel strips, the effect panel
// and the modifier routes, their value texts and states, the command handler of every control and
// the typed numbers. Also paints the screen's background panels and the aura display. Static storage.
#pragma once
#include <cstdint>

#include "effects/aura.h"
#include "model/sequence.h"
#include "ui/toolkit/surface.h"

struct AudioSide;
struct SampleSlot;
struct SampleStore;
struct UndoHistory;
struct Session;
struct Clipboard;
struct MainWindow;

// Control codes (the low byte of a widget id).
enum ControlCode : int {
    kCtlPlay = 1,
    kCtlRowSlider = 2,
    kCtlVolume = 3,
    kCtlEchoTime = 4,
    kCtlToggle = 5,
    kCtlSectionHeader = 6,
    kCtlSampleName = 7,
    kCtlDivision = 8,
    kCtlRandomize = 9,
    kCtlFill = 10,
    kCtlTempo = 11,
    kCtlSwing = 12,
    kCtlSlide = 13,
    kCtlKitName = 14,
    kCtlSeqName = 15,
    kCtlTheme = 16,
    kCtlSaveKit = 17,
    kCtlSaveSeq = 18,
    kCtlCopy = 19,
    kCtlPaste = 20,
    kCtlRender = 21,
    kCtlClear = 22,
    kCtlHelp = 23,
    kCtlRouteDest = 24,
    kCtlRouteAmount = 25,
    kCtlRouteCycle = 26,
    kCtlAuraStyle = 27,
    kCtlRecord = 28,
    kControlCodeCount
};

// Toggle indexes (control 5): 0-2 per channel, 3-8 in the effect panel.
enum ToggleIndex : int {
    kToggleChoke = 0,
    kToggleMute = 1,
    kToggleSolo = 2,
    kToggleBit12 = 3,
    kToggleThreeBand = 4,
    kToggleEchoSync = 5,
    kToggleBandpass = 6,
    kToggleSlew = 7,
    kToggleAura = 8,
    kToggleCount
};

constexpr int kEffectSections = 6;
constexpr int kChannelTop0 = 34;
constexpr int kChannelPitch = 67;
constexpr int kAuraDisplayBottom = 436;
constexpr UiRect kEffectPanel = {650, 32, 780, 490};

// What the program and the menus supply to the controls (the grid's rows and help mode are called
// directly); main_screen_init fills a null member with one that does nothing. Tests drive the
// controls without the menus through it.
struct ScreenServices {
    void* user;
    void (*sample_menu_event)(void* user, int widget, int event);  // every event of a sample field
    void (*open_library_list)(void* user, int kind, int widget);   // kind: LibraryKind
    void (*save_kit)(void* user);
    void (*save_sequence)(void* user);
    void (*render)(void* user);
    void (*randomize)(void* user, int channel, int level);  // level 1..3
};

// What the controls call besides the ui context's sequence, audio side, store, undo, session and
// window.
struct ScreenContext {
    const Clipboard* clipboard;  // may be null: copy and paste do nothing
    ScreenServices services;
};

// The screen's own state, readable by the other panels and the tests.
struct ScreenState {
    ScreenContext ctx;
    bool built;
    int8_t drawn_silenced[kChannels];  // -1 until the first refresh
    int8_t drawn_choke[kChannels];
    uint8_t synth_mask;                // synth channels at the last layout
    uint8_t laid_bandpass, laid_aura;
    uint8_t fill_state[kChannels];     // 0 notes next, 1 accents next, 2 nothing next
    int waiting_route;                 // the route that waits for a slider, -1 none
    int volume;                        // the main volume 0..100
    int volume_default;                // the start-up volume
    uint16_t last_mods;                // modifier keys of the last mouse event
    int section_top[kEffectSections];
    int section_height[kEffectSections];
    AuraPicture aura_drawn;            // the aura picture the display shows
};

// Takes the context, resets the state (volume from the engine, else the settings) and installs the
// command handler. Call before build_layout.
void main_screen_init(const ScreenContext& ctx);

// Recreates the widget table: top bar, theme, the six channels, the effect panel, the routes.
// Invalidates the effect panel.
void build_layout();
// Brings every widget's value, range, label, text and flags in line with the sequence, the kit and
// the settings; rebuilds the layout first when the set of synth channels changed, and redraws the
// strips and grid rows whose silenced or choke state changed.
void refresh_widgets();
// The command handler of the widget table.
void on_widget_event(int index, int event);

// After an edit of the live sequence: hand it to the engine, have the state after it recorded in
// the undo history at the next input edge, and refresh the widgets.
void screen_sequence_edited();

// ---- commands other panels (keys, grid) use ----
void screen_toggle_play();
void screen_step_division(int channel, int delta);  // wraps within 0..11
void screen_toggle_channel_flag(int channel, int toggle_index);  // kToggleChoke/Mute/Solo
void fill_channel(int channel);
void screen_copy();
void screen_paste();
void screen_clear();
void screen_set_volume(int volume);
// The route waiting for a slider (-1 none), and ending the wait.
void start_route_wait(int route);
void cancel_route_wait();

// ---- channel and slot facts ----
// Slots of a channel: count (1 or 2) and the slots, first the one plain notes play on channel 3.
int channel_slots(int channel, int out[2]);
bool channel_is_synth(const SampleStore* store, int channel);
bool channel_is_dmc(const SampleStore* store, int channel);
bool channel_silenced(const Sequence& s, int channel);
// A slot holding something to play (a synth, sample data or a DMC file); false for null.
bool slot_filled(const SampleSlot* s);

// ---- typed numbers ----
// Tempo text in thousandths of a BPM; false when the text is no number. leading_digits receives
// the count of digits the text starts with (after blanks).
bool parse_tempo_text(const char* text, int32_t* thousandths, int* leading_digits);
// The tempo after the entry ended: a valid value clamped to 5000..999000; an invalid one 999000
// when it starts with more than three digits, else the current tempo.
int32_t typed_tempo_final(const char* text, int32_t current);
// Up to six digits, trailing blanks allowed.
bool parse_small_number(const char* text, int32_t* out);
// Swing and slide after the entry ended: valid values clamped, anything else the default.
int32_t typed_number_final(const char* text, int32_t lo, int32_t hi, int32_t def);

// ---- value texts (out: at least 32 bytes) ----
void format_frequency(int32_t hz, char* out);
void format_tempo(int32_t thousandths, char* out);
// The value text of a row slider at position pos.
void slider_value_text(const Sequence& s, const SampleStore* store, int row, int channel, int32_t pos, char* out);
// The default position of a row slider.
int32_t slider_default_position(const SampleStore* store, int row, int channel);
void echo_time_text(const Sequence& s, char* out);
// The synced echo length's nearest free echo table entry (first one on a tie).
int32_t nearest_echo_time(const Sequence& s);
void destination_name(const Sequence& s, const SampleStore* store, int id, char* out);
void route_amount_text(int32_t amount, char* out);
// Echo slider position <-> echo division while synced.
int echo_sync_position(int32_t division);
int32_t echo_sync_division(int position);
// Row 27's aura snapping to 29 steps.
int32_t snap_aura_tone(int32_t position);

// ---- painting ----
// The background of the main screen inside a dirty rectangle: gap colour, raised panels, silenced
// channel strips, choke stripes and the aura display.
void paint_screen_background(const UiRect& dirty);
void paint_aura_display(const AuraPicture& picture);
UiRect aura_display_rect();  // empty while the aura is off
// Widget index of the first widget with this id, -1 when none.
int find_widget(int code, int index, int channel);
// The end of the main screen's rows: while a panel is open, its rows follow them.
int main_widget_end();
