// The master output stage: clamp and 16 kHz low-pass, three-band split, brick-wall limiter,
// master volume, render gain and peak, 16-bit or 12-bit output, channel level capture. No allocation.
#pragma once
#include <cstdint>

constexpr int32_t kMasterClamp = 2097152;            // the mix is held within +-2^21
constexpr uint32_t kMasterUnityQ16 = 65536;
constexpr uint32_t kLimiterUnity = 0x1000000;     // limiter gains are Q24
constexpr int32_t kLimiterCeiling = 29204;        // about -1 dB of full scale
constexpr uint32_t kLimiterFloor = 14602;         // peaks below this need no attention
constexpr uint32_t kMasterChunkFrames = 128;      // master_block works in pieces of this size
constexpr int kLevelChannels = 6;
constexpr int kLevelHistory = 16;
constexpr uint32_t kLevelReadingFrames = 1024;    // frames per level reading

// Release and hold of the limiter in samples, by speed 0..7 ("glac" .. "mega").
extern const uint32_t kLimiterRelease[];  // 8 entries
extern const uint32_t kLimiterHold[];     // 8 entries
// Limiter drive by setting 0..100: 65536 * 10^(0.012 i), unity to +24 dB.
extern const uint32_t kLimiterDrive[];  // 101 entries

// A stereo brick-wall limiter working on blocks of 8 or 16 frames. All zero means
// "not set up yet": configure_limiter starts it at unity gain.
struct Limiter {
    uint32_t drive;          // input gain, Q16
    uint32_t release;        // release time constant in samples
    uint32_t hold;           // hold time in samples
    uint32_t release_recip;  // 0xFFFFFFFF / release
    uint32_t target;         // gain aimed at, Q24
    uint32_t hold_left;      // blocks of hold still to wait before releasing
    uint32_t cached_peak;    // last peak given to limit_gain ...
    uint32_t cached_gain;    // ... and its result
    uint32_t block_len;      // frames per block, a power of two
    uint32_t block_shift;    // log2 of block_len
    uint32_t block_pos;      // frames done in the current block
    uint32_t block_peak;     // largest absolute sample of the current block (floor 14602)
    uint32_t smooth_peak;    // slowly falling peak carried from block to block
    int32_t gain;            // gain applied now, Q24
    uint32_t block_target;   // target at the start of the current block
    int32_t ramp;            // added to gain per frame, Q24
};

// The engine's master stage: configuration (set by configure_master from the sequence)
// and the filter and limiter states that persist from block to block.
struct MasterStage {
    int32_t lowpass_coef;         // 16 kHz one-pole, Q16
    int32_t lowpass_state[2];     // left, right
    int32_t band_drive;           // three-band drive, Q16
    int32_t crossover_coef[2];    // 300 Hz, 6500 Hz
    int32_t crossover_state[4];   // 300 Hz left, right; 6500 Hz left, right
    Limiter main_limiter;
    Limiter band_limiters[3];     // low, mid, high
    int32_t master_gain;          // master volume, Q16
    uint8_t bit12;                // output reduced to 12 bits
    uint8_t three_band;           // limit three bands before the main limiter
    int32_t bands[3][2 * kMasterChunkFrames];  // scratch for the band split
};

// Per-channel level readings for the window.
struct LevelCapture {
    int16_t history[kLevelChannels][kLevelHistory];  // ring of readings per channel
    uint32_t current[kLevelChannels];                // running peaks
    uint32_t ring_index;
    uint32_t frame_count;
};

// Sets drive (Q16), release and hold from speed 0..7, and block length 2^shift; the gain
// in use is kept, so a change glides instead of jumping.
void configure_limiter(Limiter* l, uint32_t drive, int speed, uint32_t shift);
// Q24 gain that brings peak p (above 29204) down to 29204; the last result is cached.
uint32_t limit_gain(Limiter* l, uint32_t p);
// Limits n interleaved stereo frames in place.
void run_limiter(Limiter* l, int32_t* frames, uint32_t n);

// Returns the filters and limiters to silence and unity gain; keeps the configuration.
void master_reset(MasterStage* m);
// Takes over the master settings of a sequence: three_band and bit12 flags,
// limiter_drive 0..100, limiter_speed 0..7, master_volume 0..100. Run before the first block.
void configure_master(MasterStage* m, bool three_band, int limiter_drive, int limiter_speed,
                      bool bit12, int master_volume);
// Changes only the master volume (0..100).
void master_set_volume(MasterStage* m, int master_volume);

// Runs the stage on `frames` interleaved stereo frames of mix: clamp, low-pass, three-band
// split, limiter, master volume, then output_gain (Q16, rounding halves away from zero).
// The scaled samples are written back into mix. peak, when given, is raised to the
// largest absolute sample after the master volume and before output_gain (at most 32767).
// out, when given, receives the frames as 16-bit stereo (12-bit steps with bit12).
void master_block(MasterStage* m, int32_t* mix, uint32_t frames, int32_t output_gain, int32_t* peak,
                  int16_t* out);
// The output conversion alone (master volume, output gain, peak, 16/12-bit), as master_block's last step.
void master_convert(const MasterStage* m, int32_t* mix, uint32_t frames, int32_t output_gain, int32_t* peak,
                    int16_t* out);

// Feeds `frames` frames of per-channel levels into the capture. Channel c's level for
// frame i is levels[c * stride + i]; only channels whose bit is set in played_mask count.
void capture_levels(LevelCapture* cap, const int32_t* levels, uint32_t stride, uint32_t played_mask,
                    uint32_t frames);
