// The aura: a latching time-stretch buffer at 32 kHz that records the reverb send and replays
// it as tape, smeared grains or two crossfaded grains. Owns its state; its buffers are lent to it.
#pragma once
#include <cstdint>

#include "effects/effect_clock.h"

constexpr int kAuraFrames = 64000;                          // 2 s at 32 kHz
constexpr uint32_t kAuraBufferBytes = kAuraFrames * 2 * 2;  // 256000: stereo 16-bit
constexpr int kAuraDiffuserStages = 6;
constexpr int kAuraDiffuserFrames = 6778;                   // sum of the six all-pass lengths
constexpr uint32_t kAuraDiffuserBytes = kAuraDiffuserFrames * 2 * 4;  // 54224: two sides, i32
constexpr int kAuraOverviewCells = 116;
constexpr int kAuraGrains = 8;
constexpr int kAuraWindowSize = 1025;

enum AuraStyle : int32_t { kAuraTape = 0, kAuraMark1 = 1, kAuraMark2 = 2 };

// Raised-cosine grain window, Q15, peaking at entry 512.
extern const int16_t kAuraWindow[];  // kAuraWindowSize entries
// Tape speeds in 1/256: 0.25x .. 3x.
extern const int32_t kAuraTapeSpeeds[];  // 8 entries

struct AuraSettings {
    int32_t aura;          // 1: the fourth effect is the aura
    int32_t aura_style;    // 0 "t", 1 "m1", 2 "m2"
    int32_t aura_reset;    // quarter notes between restarts, 1..16
    int32_t tempo;         // thousandths of a bpm
    int32_t reverb_decay;  // grain size / tape speed, 100..10000
    int32_t reverb_tone;   // stretch amount / jump likelihood, 0..100
    int32_t reverb_mix;    // 0..100
};

struct AuraGrain {
    uint8_t active;
    int64_t position;      // Q16 frames in the buffer
    int32_t increment;     // Q16 frames per frame
    int32_t gain_left, gain_right;  // Q16
    uint32_t phase;        // window phase; entry = phase >> 16
    uint32_t phase_step;
};

struct Aura {
    int32_t previous_input[2];
    int32_t previous_output[2];
    int32_t current_output[2];
    int16_t* buffer;              // kAuraFrames stereo frames
    int32_t* diffuser;            // the six all-passes, left side then right side
    uint8_t active;               // `aura` is on
    uint8_t silent;
    uint8_t recording;
    uint8_t restart_pending;
    uint8_t boundary_pending;     // a restart boundary fell in this chunk, not yet taken
    uint8_t jump_pending;         // a sixteenth boundary fell in this chunk
    uint8_t grains_started;       // "m2": the first grain has begun
    int32_t write_position;       // frames
    int16_t overwritten[64][2];   // what recording overwrote, by write position mod 64
    int32_t fade_in;              // frames of the recording fade-in done (64 = none left)
    int32_t take_length;          // frames recorded since recording (re)started
    int32_t style;                // -1 until the first configure
    int64_t read_position;        // Q16 frames
    int32_t stretch_rate;         // Q16 frames per frame ("m1", "m2")
    int32_t grain_length, half_grain;
    AuraGrain grains[kAuraGrains];
    int32_t spawn_counter, spawn_timer;
    int64_t heads[2];             // "m2" read heads, Q16 frames
    int32_t active_head, head_age;
    int32_t tape_speed;           // 1/256, negative runs backwards
    int32_t tape_base_index;
    int32_t jump_likelihood;      // percent
    int32_t jump_hold;            // frames until the speed returns to its base
    uint32_t wow_phase[2];
    int64_t fade_position;        // "t": the old read position during a restart crossfade
    int32_t crossfade;            // frames of that crossfade left
    int32_t tape_filter[2][2];    // two one-poles per side
    int32_t tape_filter_coef;
    int32_t diffuser_position[kAuraDiffuserStages];
    uint8_t overview[kAuraOverviewCells];  // level >> 6 per cell, since the last restart
    int32_t overview_origin;      // write position at the last restart
    int32_t overview_cell;        // cell being written, -1 none
    int32_t frames_per_sixteenth;
    int32_t restart_timeout;      // frames
    int32_t restart_timer;        // frames since the last restart
    int32_t zero_count;           // consecutive frames of zero input
    uint32_t restarts;            // restarts so far
    int32_t wet_level;            // Q16
    int32_t dry_gain;             // Q16 dry level of steps that send to the aura
    int32_t cached_decay, cached_tone, cached_reset, cached_tempo;
    uint32_t random_state;
    // "m2" crossfade weight age * 16384 / half grain for the age weight_age, as a running
    // quotient and remainder (weight_half: the half grain it was taken for, 0 none).
    int32_t weight_half, weight_age, weight, weight_rest, weight_step, weight_step_rest;
};

// What the window draws of the buffer.
struct AuraPicture {
    uint8_t levels[kAuraOverviewCells];
    int32_t filled;      // cells recorded since the last restart
    int32_t read_cell;   // cell of the read position
};

// Sets the buffers (kAuraBufferBytes and kAuraDiffuserBytes) and clears.
void aura_init(Aura* aura, int16_t* buffer, int32_t* diffuser);
// Back to inactive and silent with no style; keeps the buffer pointers.
void aura_clear(Aura* aura);
// Takes over the settings. Returns true when the engine must forget its stored restart and
// sixteenth positions: the aura was just switched on, or its style changed.
bool aura_configure(Aura* aura, const AuraSettings& settings);
// The modifier's recomputations: grain length, stretch and jumps; the mix.
void aura_set_shape(Aura* aura, int32_t decay, int32_t tone);
void aura_set_mix(Aura* aura, int32_t mix_percent);

// One engine chunk. `restart_frame` and `jump_frame` are the frames of this chunk on which a
// restart boundary and a sixteenth boundary fall, or -1.
void aura_block(Aura* aura, const EffectClock* clock, const int32_t* input, int32_t* mix, int restart_frame,
                int jump_frame);
bool aura_silent(const Aura* aura);
void aura_picture(const Aura* aura, AuraPicture* picture);
