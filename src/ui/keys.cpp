/*
 * Turns key, wheel, timer and focus events into commands on the live sequence and the window.
 * keys_input routes an event; a key press is first reduced to its physical key and noted in the
 * held-key record, then goes to the Ctrl combinations or, through map_key, to command, which picks
 * its target from the pointer's position over the grid, the strips or the modifier. The held-key
 * record lives in the ui context as K and is read back through key_down for the wheel's chords and
 * the hold-to-reset timer. That timer runs from the first press of R until the key is released or
 * the timer fires.
 */
#include "ui/keys.h"

#include <cstring>
#include <iterator>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/voice.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "storage/settings.h"
#include "ui/main_screen.h"
#include "ui/main_window.h"
#include "ui/record_control.h"
#include "ui/step_grid.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"

// One character per key in the order of kLeftKeyCodes: 17 printed characters and the tab make 18,
// and the terminating zero is the extra one in the assertion.
const char kLeftKeyLabels[] = "1234QWERTASDFZXCV\t";
static_assert(std::size(kLeftKeyLabels) == kKeyGroupSize + 1);
const char kRightKeyLabels[] = "90-=IOP[]JKL:NM<>\\";
static_assert(std::size(kRightKeyLabels) == kKeyGroupSize + 1);
const uint32_t kLeftKeyCodes[] = {'1', '2', '3', '4', 'Q', 'W', 'E', 'R', 'T',
                                  'A', 'S', 'D', 'F', 'Z', 'X', 'C', 'V', kKeyTab};
static_assert(std::size(kLeftKeyCodes) == kKeyGroupSize);
// Paired by index with kLeftKeyCodes, which map_key and key_down rely on: entry 0 makes 0x39 ('9')
// stand for '1' and entry 7 makes 0xDB stand for 'R'. Reordering one array alone would exchange
// commands.
const uint32_t kRightKeyCodes[] = {0x39, 0x30, 0xBD, 0xBB, 0x49, 0x4F, 0x50, 0xDB, 0xDD,
                                   0x4A, 0x4B, 0x4C, 0xBA, 0x4E, 0x4D, 0xBC, 0xBE, 0xDC};
static_assert(std::size(kRightKeyCodes) == kKeyGroupSize);

namespace {

const char kAudioStartFailed[] = "couldn't start the audio. restart zav and try again.";

// Physical key positions: SDL scancodes (USB usage numbers) and the virtual key printed on that
// key of a US keyboard.
struct PositionRow {
    uint16_t scancode;
    uint16_t key;
};
// scancode, key
const PositionRow kPositions[] = {
    {30, '1'}, {31, '2'}, {32, '3'}, {33, '4'}, {34, '5'}, {35, '6'}, {36, '7'}, {37, '8'}, {38, '9'}, {39, '0'},
    {43, kKeyTab},        {45, kKeyMinus},      {46, kKeyEquals},       {47, kKeyLeftBracket},
    {48, kKeyRightBracket}, {49, kKeyBackslash}, {50, kKeyBackslash},  // the ISO key beside Enter
    {51, kKeySemicolon},  {52, kKeyQuote},      {53, kKeyGrave},        {54, kKeyComma},
    {55, kKeyPeriod},     {56, kKeySlash},      {100, kKeyBackslash},   // the ISO key beside left Shift
};
static_assert(sizeof kPositions / sizeof kPositions[0] == 24);
// The letters have consecutive scancodes, 4 for A to 29 for Z, so position_key computes them and
// kPositions leaves them out.
constexpr uint32_t kScancodeA = 4, kScancodeZ = 29;

constexpr int kHeldKeys = KeyState::kHeld;
KeyState& K = ui_context().keys;

int pointer_step() { return step_at(grid_pointer_x(), grid_pointer_y()); }

// The channel row under the pointer: the channel strips and the grid.
int pointer_channel() {
    int x = grid_pointer_x(), y = grid_pointer_y();
    if (x < 4 || x > 644 || y < 32 || y > 435) return -1;
    // Rows are 67 pixels high from y 32, so y 200 gives 168 / 67 = 2. The last two pixels, 434 and
    // 435, divide to 6; the clamp below folds whatever lies past the last channel into it.
    int row = (y - 32) / 67;
    return row > kChannels - 1 ? kChannels - 1 : row;
}

bool text_editing() { return text_entry_widget() >= 0; }

// Ends a single-step audition only; a playing sequence is in another state and goes on.
void stop_preview() {
    AudioSide* a = ui_context().audio;
    if (a && a->audio_state.load() == kAudioPreviewing) stop(a);
}

void refresh() { grid_refresh_after_edit(); }

// Goes one zoom up if that still fits the work area, else back to 1. fit_placement must hand back
// exactly the zoom asked for; without a work area, or at kMaxZoom, the initial 1 stands.
void change_zoom() {
    MainWindow* mw = ui_context().window;
    if (!mw) return;
    Window& w = mw->win;
    WindowBox borders = {}, work = {};
    int x = 0, y = 0, zoom = 1;
    if (w.work_area(w.impl, &work)) {
        w.borders(w.impl, &borders);
        w.get_position(w.impl, &x, &y);
        if (mw->zoom < kMaxZoom && fit_placement(mw->zoom + 1, borders, work, x, y).zoom == mw->zoom + 1)
            zoom = mw->zoom + 1;
    }
    mw->zoom = zoom;
    mw->zoom_auto = false;  // chosen: kept at exit and used as it is from then on
    w.set_zoom(w.impl, zoom);
    fit_window(mw);
    invalidate(kRegionSurface);
}

void toggle_animated_graphics() {
    MainWindow* mw = ui_context().window;
    bool on = !(mw ? mw->fancy_gfx : g_settings.fancy_gfx);
    AudioSide* a = ui_context().audio;
    if (a && a->engine_lock) {
        // The capture switch and the captured levels change under one hold of the engine lock, so
        // that levels from before the switch are not picked up after it.
        LockScope hold(a->engine_lock);
        a->capture_enabled = on ? 1 : 0;
        std::memset(&a->level_capture, 0, sizeof a->level_capture);
    }
    g_settings.fancy_gfx = on;
    if (mw) {
        mw->fancy_gfx = on;
        for (int c = 0; c < kChannels; ++c) {
            mw->channels[c].glow = 0;
            grid_invalidate_glow(c);
        }
        mw->logo_level = 0;
        invalidate(kRegionLogo);
    }
    if (a && ui_context().live) push_sequence(a, *ui_context().live);
    invalidate(kRegionModifier);
}

// The digits' channel commands.
void channel_command(uint32_t key, int channel) {
    // Any key other than '1', '2' or '3' ends up as solo, so callers must pass only '1' to '4', as
    // command does.
    if (key == '1') screen_step_division(channel, 1);
    else screen_toggle_channel_flag(channel, key == '2' ? kToggleChoke : key == '3' ? kToggleMute : kToggleSolo);
    grid_invalidate_row(channel);
}

// One logical key; repeats of a handled key do nothing but are taken.
bool command(uint32_t key, bool repeat, uint16_t mods) {
    // A step index counts kSteps per channel: the quotient is the channel, the remainder the place
    // in its row. All three are -1 while the pointer is off the steps.
    int step = pointer_step();
    int channel = step >= 0 ? step / kSteps : -1;
    int in_row = step >= 0 ? step % kSteps : -1;
    switch (key) {
        case kKeyEscape:
            // One press undoes one thing, the drag before the tie mode; with neither active the
            // key is left to others.
            if (step_dragging()) {
                cancel_step_drag();
                return true;
            }
            if (grid_tie_mode()) {
                set_tie_mode(false);
                return true;
            }
            return false;
        case 'R': {
            int target = step >= 0 ? channel : pointer_channel();
            if (target < 0) return false;
            // Auto-repeat must not get past here, or it would restart the timer and the hold would
            // not run out. The first press resets the step at once; on_hold_timer later resets the
            // whole channel if R is still down.
            if (repeat) return true;
            ui_host().start_timer(ui_host().user, kTimerHoldKey, kTimerHoldKeyMs);
            K.hold_channel = target;
            if (step >= 0) {
                stop_preview();
                cancel_step_drag();
                reset_step(step);
                MainWindow* mw = ui_context().window;
                AudioSide* a = ui_context().audio;
                // If the window shows the channel at the very step that was reset, its voice is
                // stopped too, so the erased note does not ring on.
                if (mw && mw->channels[channel].step == in_row && a && a->engine_lock && a->engine) {
                    LockScope hold(a->engine_lock);
                    stop_voice(&a->engine->channels[channel]);
                }
            }
            return true;
        }
        case kKeyLeft:
        case kKeyRight:
            if (step < 0) return false;
            // There is no test of repeat here, so holding an arrow keeps shifting the channel by
            // one step per repeat.
            stop_preview();
            cancel_step_drag();
            shift_channel(channel, key == kKeyLeft ? -1 : 1);
            return true;
        case 'F': {
            if (step < 0) return false;
            if (repeat) return true;
            bool active = step_is_active(step);
            AudioSide* a = ui_context().audio;
            // With Shift, playback is started with this channel and step. Otherwise the key is a
            // recorded hit while the sequence plays, and an audition of the step while it does
            // not; an inactive step only silences a running audition.
            if (mods & kModShift) {
                if (active && a) {
                    if (!play(a, *ui_context().live, channel, in_row)) message_box(0, kAudioStartFailed);
                    refresh();
                }
            } else if (a && is_playing(a)) {
                if (record_on()) record_key_hit(channel, ui_context().live->channels[channel].steps[in_row].state == kStepAccent);
            } else if (!active) {
                stop_preview();
            } else if (a) {
                audition_step(a, *ui_context().live, channel, in_row);
            }
            return true;
        }
        case 'T':
            if (!repeat) set_tie_mode(!grid_tie_mode());
            return true;
        case kKeyF1 + 1:
            if (!repeat) toggle_animated_graphics();
            return true;
        case kKeyF1 + 3:
            if (!repeat) toggle_record();
            return true;
        case kKeyF1 + 2:
            if (!repeat && ui_context().window) main_window_set_perf_display(ui_context().window, !ui_context().window->perf_display);
            return true;
        default: break;
    }
    // Modifier nodes are tested before the step keys, so Z and Q over a node edit the modifier.
    // The length is a count, hence node + 1: node 3 gives length 4.
    int node = node_at(grid_pointer_x(), grid_pointer_y());
    if ((key == 'Z' || key == 'Q') && node >= 0) {
        if (repeat) return true;
        if (key == 'Z') modifier_edit(kModSetLength, node, node + 1);
        else modifier_edit(kModToggleHold, node, 0);
        return true;
    }
    switch (key) {
        case '1':
        case '2':
        case '3':
        case '4': {
            int c = pointer_channel();
            if (c < 0) return false;
            if (!repeat) channel_command(key, c);
            return true;
        }
        case 'Q':
        case 'W':
        case 'E':
        case kKeyTab:
        case 'A':
        case 'S':
        case 'D':
        case 'X':
        case 'C':
        case 'V':
        case 'Z':
            // Apart from Z these keys need an active step; returning false leaves the press
            // untaken.
            if (step < 0 || (key != 'Z' && !step_is_active(step))) return false;
            if (!repeat) key_edit_step(key, step);
            return true;
        default: return false;
    }
}

// Index 0 doubles as "cannot be recorded": codes of 256 and up, and kKeyNone, give 0, and the
// callers then leave the record alone.
uint32_t held_index(uint32_t key) { return key < kHeldKeys ? key : 0; }

}  // namespace

// Letters are computed, for example scancode 20 gives 'A' + 16 = 'Q'; the other keys are looked up
// in kPositions.
uint32_t position_key(uint32_t scancode) {
    if (scancode >= kScancodeA && scancode <= kScancodeZ) return 'A' + (scancode - kScancodeA);
    for (const PositionRow& row : kPositions)
        if (row.scancode == scancode) return row.key;
    return kKeyNone;
}

// Keys outside the position table, such as the arrows, Escape and the function keys, keep the
// virtual key the system reported.
uint32_t physical_key(const KeyPress& k) {
    uint32_t p = k.scancode ? position_key(k.scancode) : kKeyNone;
    return p != kKeyNone ? p : k.key;
}

void set_right_layout(bool right) { g_settings.keyboard_right = right; }
bool right_layout() { return g_settings.keyboard_right; }

// Under the right layout '9' becomes '1' while '1' itself becomes kKeyNone, so one command never
// answers to two keys. Keys in neither group pass unchanged.
uint32_t map_key(uint32_t key) {
    if (!right_layout()) return key;
    for (int i = 0; i < kKeyGroupSize; ++i)
        if (kRightKeyCodes[i] == key) return kLeftKeyCodes[i];
    for (int i = 0; i < kKeyGroupSize; ++i)
        if (kLeftKeyCodes[i] == key) return kKeyNone;
    return key;
}

// The inverse of map_key, needed because the record is kept by physical key: under the right
// layout key_down('X') looks at 'M'.
bool key_down(uint32_t logical) {
    uint32_t physical = logical;
    if (right_layout())
        for (int i = 0; i < kKeyGroupSize; ++i)
            if (kLeftKeyCodes[i] == logical) physical = kRightKeyCodes[i];
    return physical && physical < kHeldKeys && K.held[physical];
}

void release_all_keys() { std::memset(K.held, 0, sizeof K.held); }

bool on_key_down(const KeyPress& k) {
    uint32_t physical = physical_key(k);
    // Noted before any early return, so the record stays right for presses that a text field or a
    // Ctrl combination takes.
    if (held_index(physical)) K.held[physical] = true;
    if (k.mods & kModAlt) return false;
    // Ctrl combinations go by the reported virtual key, not the position, and ignore the left or
    // right layout.
    if (k.mods & kModCtrl) {
        if (k.key == 'D') {
            if (!k.repeat) change_zoom();
            return true;
        }
        if (k.key == 'C' || k.key == 'V') {
            // While a field is being edited, copy and paste are left to it.
            if (text_editing()) return false;
            if (!k.repeat) {
                if (k.key == 'C') screen_copy();
                else screen_paste();
            }
            return true;
        }
        return false;
    }
    if (text_editing() || !ui_context().live) return false;
    uint32_t key = map_key(physical);
    if (key == kKeyNone) return false;
    return command(key, k.repeat, k.mods);
}

void on_key_up(const KeyPress& k) {
    uint32_t physical = physical_key(k);
    if (held_index(physical)) K.held[physical] = false;
    // Releasing R before the timer fires cancels the channel reset.
    if (map_key(physical) == 'R' && K.hold_channel >= 0) {
        ui_host().stop_timer(ui_host().user, kTimerHoldKey);
        K.hold_channel = -1;
    }
}

void on_hold_timer() {
    ui_host().stop_timer(ui_host().user, kTimerHoldKey);
    int channel = K.hold_channel;
    K.hold_channel = -1;
    // release_all_keys clears the record but not hold_channel, so key_down is what stops a reset
    // after the window lost the focus. An open modal panel blocks it as well.
    if (channel >= 0 && key_down('R') && modal_depth() == 0) reset_channel(channel);
}

bool on_wheel(int delta, uint16_t mods) {
    int step = pointer_step();
    if (step < 0 || !step_is_active(step) || grid_step_pressed()) return false;
    // The chords add up: holding X, C, S and D together sets both the pitch and the retrig bit.
    uint32_t held = 0;
    if (key_down('X') && key_down('C')) held |= kWheelPitchKeys;
    if (key_down('S') && key_down('D')) held |= kWheelRetrigKeys;
    if (mods & (kModCtrl | kModAlt)) held |= kWheelVolumeKeys;
    wheel_step(delta, step, held);
    return true;
}

bool keys_input(const InputEvent& e) {
    switch (e.type) {
        case InputType::KeyDown: return on_key_down({e.key, e.scancode, e.mods, e.repeat != 0});
        case InputType::KeyUp: on_key_up({e.key, e.scancode, e.mods, false}); return false;
        case InputType::Timer:
            if (e.timer_id != kTimerHoldKey) return false;
            on_hold_timer();
            return true;
        case InputType::MouseWheel:
            if (!ui_context().live) return false;
            // on_wheel finds its step through the grid's stored pointer, so that must be set from
            // this event first.
            grid_set_pointer(e.x, e.y);
            return on_wheel(e.wheel, e.mods);
        case InputType::FocusLost: release_all_keys(); return false;
        default: return false;
    }
}

int reset_hold_channel() { return K.hold_channel; }
