// The modulation send effect: the stereo chorus/flanger on a short delay line and the
// tempo-synced resonant band-pass sweep, both at 32 kHz. Allocates nothing; the engine
// hands in the delay memory.
#pragma once
#include <cstdint>

#include "effects/effect_clock.h"

constexpr int kChorusLineFrames = 1024;
constexpr uint32_t kModulationBufferBytes = 2 * kChorusLineFrames * sizeof(int32_t);  // 8192
constexpr int32_t kChorusHold = 2048;    // 32 kHz frames without input or taps before idling
constexpr int32_t kBandpassHold = 4096;  // 32 kHz frames without input or output before idling
constexpr int kControlPeriod = 16;       // control values are recomputed every 16 frames

// The sequence's modulation settings, as stored.
struct ModulationSettings {
    int32_t tempo;            // thousandths of a beat per minute
    int32_t mod_flavour;      // 0..100, chorus .. flange
    int32_t mod_feedback;     // 0..95
    int32_t bandpass;         // 0 or 1: "filt"
    int32_t sweep_rate;       // 1..16 quarter notes per cycle
    int32_t sweep_center;     // 20..16000 Hz
    int32_t sweep_range;      // 100..8000 Hz, total distance
    int32_t sweep_resonance;  // 0..100
};

struct Chorus {
    int32_t* line;  // two lines of kChorusLineFrames, left then right
    uint8_t active;
    int32_t hold;
    int32_t flavour_target_q16;
    int32_t feedback_target_q16;
    int32_t flavour_q16;
    uint32_t phase[2];            // LFO 1 (tap 1) and LFO 2 (tap 2)
    uint32_t phase_increment[2];  // per 32 kHz frame
    int32_t update_countdown;     // frames until the next control update
    int32_t cached_flavour;       // flavour the tap layout was computed for, -1 = none
    int32_t tap_centre[2];        // frames
    int32_t tap_depth[2];         // frames
    int32_t feedback_q16, level_q16, cross_q16, blend_q16;  // values now
    int32_t feedback_to, level_to, cross_to, blend_to;      // their targets
    int32_t feedback_step, level_step, cross_step, blend_step;
    uint8_t initialised;
    int32_t tap_position[4];  // Q16 frames: tap 1 left, tap 1 right, tap 2 left, tap 2 right
    int32_t tap_target[4];
    int32_t tap_step[4];
    int32_t write_index;  // 0..1023
};

struct Bandpass {
    uint8_t mode;     // "filt" is on
    uint8_t running;  // a send has reached it while in filter mode
    uint32_t phase_increment;  // per coefficient update (16 frames)
    int32_t centre_hz;
    int32_t half_range_hz;
    int32_t damping_q16;
    int32_t gain_q16;
    int32_t update_countdown;  // frames until the next coefficient update, 0 = at once
    int32_t a1[2], a2[2], a3[2], g[2];  // per side, Q16
    int32_t ic1[2], ic2[2];             // integrator states per side
    int32_t hold;
    uint32_t phase;
};

struct Modulation {
    int32_t previous_input[2];   // last 44.1 kHz input frame
    int32_t previous_output[2];  // the 32 kHz output before the current one
    int32_t current_output[2];   // latest 32 kHz output
    Chorus chorus;
    Bandpass bandpass;
};

// Parabolic sine of a 32-bit phase, Q15 (-32768..32768).
int32_t psin(uint32_t phase);
// Centre frequency of one side of the sweep at this phase, before the 20..14000 Hz limit.
int32_t modulation_sweep_frequency(uint32_t phase, int side, int32_t centre_hz, int32_t half_range_hz);

// Sets the delay memory (kModulationBufferBytes) and resets. Run once at engine creation.
void modulation_init(Modulation* m, int32_t* buffer);
// Back to silence and inactive (engine reset); settings kept.
void modulation_reset(Modulation* m);
// Takes over the settings. send_present: some channel with a non-zero mod_send can sound.
void modulation_configure(Modulation* m, const ModulationSettings& s, bool send_present);
// The settings the modifier moves on their own.
void modulation_set_flavour(Modulation* m, int32_t mod_flavour);
void modulation_set_feedback(Modulation* m, int32_t mod_feedback);
void modulation_set_sweep_rate(Modulation* m, int32_t tempo, int32_t sweep_rate);
void modulation_set_sweep_center(Modulation* m, int32_t sweep_center);
void modulation_set_sweep_range(Modulation* m, int32_t sweep_range);
void modulation_set_sweep_resonance(Modulation* m, int32_t sweep_resonance);

// True once the chorus or the band-pass has started: the effect clock must run for it.
bool modulation_active(const Modulation* m);
// One engine chunk: reads clock->frames frames of `input` (the modulation bus,
// interleaved stereo) and adds the effect's output to `mix`.
void modulation_block(Modulation* m, const EffectClock* clock, const int32_t* input, int32_t* mix);
