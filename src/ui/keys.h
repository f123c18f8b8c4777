// Keyboard commands: the left- and right-hand key maps over physical key positions, the held-key
// record, every single key and Ctrl combination, the hold-to-reset timer and the wheel over steps.
// Static storage only.
#pragma once
#include <cstdint>

#include "platform/input.h"

constexpr int kKeyGroupSize = 18;

// The left-hand group and its labels, and the right-hand group's labels and virtual keys, position
// by position.
extern const char kLeftKeyLabels[];   // "1234QWERTASDFZXCV\t"
extern const char kRightKeyLabels[];  // "90-=IOP[]JKL:NM<>\\"
extern const uint32_t kLeftKeyCodes[];   // kKeyGroupSize codes
extern const uint32_t kRightKeyCodes[];  // kKeyGroupSize codes

// One key as the commands see it: the virtual key the system reports, the SDL scancode of the
// physical key (0 when unknown), modifiers and auto-repeat.
struct KeyPress {
    uint32_t key;
    uint32_t scancode;
    uint16_t mods;
    bool repeat;
};

// The virtual key found at a physical position on the reference (US) layout, for the keys of the
// two groups and their neighbours; 0 for any other scancode.
uint32_t position_key(uint32_t scancode);
// The key a press stands for: its position's key where the scancode is known, else its virtual key.
uint32_t physical_key(const KeyPress& k);

// Which layout maps the keys: the setting "KEYBOARD" (g_settings.keyboard_right).
void set_right_layout(bool right);
bool right_layout();

// Physical key -> logical key (left-hand names); kKeyNone for a left-hand key under the right layout.
uint32_t map_key(uint32_t key);
// Whether the physical key that stands for a logical key is held down.
bool key_down(uint32_t logical);
// Forgets every held key (the window lost the focus).
void release_all_keys();

bool on_key_down(const KeyPress& k);
void on_key_up(const KeyPress& k);
void on_hold_timer();
// A wheel turn at the pointer; true when it went to a step.
bool on_wheel(int delta, uint16_t mods);

// The routing entry: key downs and ups, timer 3, the wheel over steps and focus loss. True when
// the event was taken.
bool keys_input(const InputEvent& e);

// The channel waiting for a held reset key, -1 none.
int reset_hold_channel();

// ---- state ----
// The keys held down and the channel [R] is held on, kept in the ui context.
struct KeyState {
    static constexpr int kHeld = 256;
    bool held[kHeld];
    int hold_channel = -1;  // -1: none
};
