// The distortion send effect: pre-filter, optional second-order slew limiter and the
// saturating/folding table shaper. Owns its tables inside its record; allocates nothing.
#pragma once
#include <cstdint>

constexpr int kShaperEntries = 4097;

// Distortion settings as the sequence holds them (plain ints, already in range).
struct DistortionSettings {
    int32_t dist_output;    // 0..100
    int32_t dist_to_echo;   // 0..100
    int32_t dist_high_cut;  // 20..16000 Hz; slew speed in slew mode
    int32_t dist_shape;     // 0..100; slew drive in slew mode
    int32_t slew;           // 0 or 1
};

struct Distortion {
    int32_t output_q16;       // main-mix level of the shaped signal
    int32_t echo_q16;         // level into the echo bus (before the halving)
    int32_t filter_coef_q16;  // 0 when the pre-filter is off
    int32_t filter_state[2];  // per side, 8 extra fraction bits
    int32_t slew_limit;       // largest velocity change per sub-step; 0 = slew off
    int32_t slew_drive;       // gain before the slew limiter, in 1/16
    int32_t slew_value[2];    // per side, 8 extra fraction bits
    int32_t slew_velocity[2];
    int32_t slew_previous[2];  // previous driven input per side
    int32_t cached_shape;      // shape the shaper table was built for, -1 = none
    uint8_t input_present;     // set by the engine when some voice sent in this block
    int16_t shaper[kShaperEntries];      // current curve
    int32_t base_curve[kShaperEntries];  // arctangent curve, Q23 right angle
};

// Arctangent base curve entry i (CORDIC, 20 steps), exposed for the tests.
int32_t distortion_base_value(int32_t i);

// Builds the base curve and puts the effect in its silent state. Run once when the
// engine is created.
void distortion_init(Distortion* d);
// Silence: clears filter and slew states and the input flag (tables and levels kept).
void distortion_reset(Distortion* d);
// Takes over a full set of settings; rebuilds the shaper table only when the shape changes.
void distortion_configure(Distortion* d, const DistortionSettings& s);
// The two settings the modifier moves on their own.
void distortion_set_high_cut(Distortion* d, int32_t dist_high_cut, int32_t slew);
void distortion_set_to_echo(Distortion* d, int32_t dist_to_echo);
// Builds the shaper table for shape 0..100 from the base curve.
void distortion_build_shaper(Distortion* d, int32_t shape);
// One sample through the table shaper (c is the filtered/slewed sample).
int32_t distortion_shape(const Distortion* d, int32_t c);

// True when the block would do nothing: no input and every state at zero.
bool distortion_idle(const Distortion* d);
// Processes `frames` interleaved stereo frames of the distortion bus, adding the result to
// `main` and, when the echo level is non-zero, half of it to `echo`. Clears input_present.
void distortion_block(Distortion* d, const int32_t* bus, int32_t* main, int32_t* echo, int frames);
