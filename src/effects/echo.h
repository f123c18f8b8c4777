// The echo: a stereo feedback delay at 32 kHz with a low/high cut pair, a look-ahead limiter
// in the feedback path and tape wobble. Owns its state record; the delay memory is lent to it.
#pragma once
#include <cstdint>

#include "effects/effect_clock.h"

constexpr int kEchoMaxFrames = 64000;                         // 2 s at 32 kHz
constexpr uint32_t kEchoBufferBytes = kEchoMaxFrames * 2 * 2;  // 256000: stereo 16-bit
constexpr int kEchoLookahead = 15;                            // frames of the limiter look-ahead
constexpr int32_t kEchoLimitLevel = 18432;                    // feedback limiter threshold
constexpr int kEchoTimeCount = 128;

// Free echo times: 128 * 500^(k / 127) frames at 32 kHz (also the time in 1/32 ms).
extern const int32_t kEchoTimeTable[];  // kEchoTimeCount entries

// The sequence's echo settings, as stored (percentages, Hz, indexes).
struct EchoSettings {
    int32_t tempo;          // thousandths of a bpm, 5000..999000
    int32_t echo_sync;      // 1: time from echo_division at the tempo; 0: from echo_time
    int32_t echo_division;  // 0..7
    int32_t echo_time;      // 0..127
    int32_t echo_feedback;  // 0..150 percent
    int32_t echo_low_cut;   // Hz
    int32_t echo_high_cut;  // Hz
    int32_t echo_tape;      // 0..100
    int32_t echo_mix;       // 0..100
};

struct Echo {
    int32_t previous_input[2];
    int32_t previous_output[2];
    int32_t current_output[2];
    int16_t* buffer;           // delay line, interleaved stereo, kEchoMaxFrames frames
    uint32_t buffer_length;    // entries in use (2 x line frames)
    uint32_t position;         // entry of the current frame, steps by 2
    int32_t low_cut_state[2];  // one-pole states, 8 extra fraction bits
    int32_t high_cut_state[2];
    int32_t low_cut_coef;      // Q16 at 32 kHz
    int32_t high_cut_coef;
    int32_t feedback;          // Q16, 65536 = 100 %
    int32_t feedback_cap;      // Q16 upper bound on the feedback
    int32_t wet_level;         // Q16
    uint8_t active;            // the delay line exists
    uint8_t silent;            // line and filters have died away
    uint32_t silent_count;     // consecutive quiet 32 kHz frames
    int32_t lookahead[kEchoLookahead][2];
    int32_t lookahead_index;
    int32_t window_mask;       // gain smoothing window - 1 (power of two - 1)
    int32_t window_shift;      // log2 of the window
    int32_t limiter_gain;      // Q24, before smoothing
    int32_t gain_ring[16];
    int32_t ring_index, ring_sum;
    uint32_t peak_queue[16];   // peaks above the threshold, falling from oldest to newest
    uint32_t peak_times[16];
    uint32_t time;             // counts 32 kHz frames
    int32_t queue_head, queue_count;
    uint32_t release_divisor;
    uint32_t release_reciprocal;  // 0xFFFFFFFF / release_divisor
    uint32_t cached_peak, cached_gain;
    int32_t unity_count;
    int32_t tape_amount;       // echo_tape, 0..100
    int32_t wow_depth, wow_value, wow_target, wow_step, wow_count;  // Q16 frames
    int32_t flutter_depth, flutter_value, flutter_target, flutter_step, flutter_count;
    int32_t read_offset;       // Q16 frames: current delay modulation
    uint32_t random_state;
    uint8_t tape_active;
    int32_t dry_gain;          // Q16 dry level of steps that send to the echo
};

// Sets the buffer (kEchoBufferBytes) and resets. Call once when the engine is made.
void echo_init(Echo* echo, int16_t* buffer);
// Back to nothing: no delay line, silent, limiter at unity. Keeps the buffer and tape amount.
void echo_reset(Echo* echo);
// Takes over the sequence's settings. `needed`: some step of a channel within its length
// sends to the echo, or the distortion feeds it.
void echo_configure(Echo* echo, const EchoSettings& settings, bool needed);

// Delay in 32 kHz frames for these settings (128..64000).
int32_t echo_delay_frames(const EchoSettings& settings);
// (percent * 65536 + 50) / 100.
int32_t echo_feedback_q16(int32_t percent);

// Values the modifier recomputes between apply steps.
void echo_set_feedback(Echo* echo, int32_t feedback_q16);  // bounded by the cap
void echo_set_cap(Echo* echo, int32_t cap_q16);            // feedback drops to it at once
void echo_set_tape(Echo* echo, int32_t tape);              // wobble depth and limiter speed
void echo_set_cuts(Echo* echo, int32_t low_cut_hz, int32_t high_cut_hz);
void echo_set_mix(Echo* echo, int32_t mix_percent);        // wet level and dry gain

// One engine chunk: reads clock->frames frames of `input` (the echo bus, interleaved
// stereo) and adds the echo to `mix`.
void echo_block(Echo* echo, const EffectClock* clock, const int32_t* input, int32_t* mix);
// The same, every frame on the general loop without the SSE2 run of the common case; the tests
// hold echo_block to it.
void echo_block_plain(Echo* echo, const EffectClock* clock, const int32_t* input, int32_t* mix);
// True when the echo has nothing left to say.
bool echo_silent(const Echo* echo);
