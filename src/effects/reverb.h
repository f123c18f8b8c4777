// The reverb: a modulated two-branch tank at 32 kHz with all-pass read interpolation,
// diffusers and damping. Owns its state record; its delay memory is lent to it.
#pragma once
#include <cstdint>

#include "effects/effect_clock.h"

constexpr int kReverbLine1 = 1144;
constexpr int kReverbLine2 = 1816;
constexpr int kReverbAllpass1 = 149;
constexpr int kReverbAllpass2 = 241;
constexpr int kReverbMemoryEntries = 3352;  // the four lines (3350 entries) and two spare
constexpr uint32_t kReverbMemoryBytes = kReverbMemoryEntries * 4;  // 13408

struct Reverb {
    int32_t previous_input[2];
    int32_t previous_output[2];
    int32_t current_output[2];
    int32_t* memory;             // kReverbMemoryEntries entries
    uint8_t active;              // something has sent to the reverb
    uint8_t silent;
    int32_t osc_value[3];        // three quadrature oscillators moving the reads
    int32_t osc_partner[3];
    int32_t read_delay[2];       // integer read delays of line 1 and 2
    int32_t allpass_magnitude[2];  // Q16 interpolation coefficient, magnitude and sign
    int32_t allpass_sign[2];     // 1 or -1
    int32_t interpolated[2];     // last interpolator outputs
    int32_t input_low_state;     // 160 Hz low-pass (removed from the input)
    int32_t input_band_state;    // tone low-pass on the rest
    int32_t damping_state[2];
    int32_t input_low_coef;
    int32_t tone_coef;
    int32_t branch_gain[2];      // Q16
    int32_t wet_level;           // Q16
    int32_t decay_level;         // Q16, (decay / 1000 ms)^-0.18
    int32_t cached_decay, cached_tone;
    int32_t quiet_count;
    int32_t frame_counter;
    int32_t write_position[4];   // line 1, line 2, all-pass 1, all-pass 2
};

// Sets the memory (kReverbMemoryBytes) and resets. Call once when the engine is made.
void reverb_init(Reverb* reverb, int32_t* memory);
// Back to inactive and silent; keeps the memory pointer.
void reverb_reset(Reverb* reverb);
// Takes over the settings (used while the aura is off). `send_present`: some channel has a
// step sending to the reverb within its length; the reverb wakes up the first time it is.
void reverb_configure(Reverb* reverb, bool send_present, int32_t decay_ms, int32_t tone, int32_t mix_percent);
// The modifier's recomputation of the reverb mix.
void reverb_set_mix(Reverb* reverb, int32_t mix_percent);

// One engine chunk: reads clock->frames frames of the reverb bus and adds the reverb to `mix`.
void reverb_block(Reverb* reverb, const EffectClock* clock, const int32_t* input, int32_t* mix);
// The same, every frame on the one-frame loop without the chunk passes; the tests hold
// reverb_block to it.
void reverb_block_plain(Reverb* reverb, const EffectClock* clock, const int32_t* input, int32_t* mix);
bool reverb_silent(const Reverb* reverb);
