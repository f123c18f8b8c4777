// The 32 kHz effect clock: which 44.1 kHz frames end a 32 kHz frame, and the linear
// interpolation weights the modulation, echo, reverb and aura use to cross rates. No allocation.
#pragma once
#include <cstdint>

#include "model/numeric.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr int kEffectClockPeriod = 441;   // phase runs 0..440
constexpr int kEffectClockStep = 320;     // 32000 / 44100 = 320 / 441
constexpr int kEffectChunkMax = 128;      // frames per engine chunk

// Input weight A[k] = (320 - k) * 65536 / 320 for k < 320, else 0; output weight
// B[k] = k * 65536 / 441 (both truncated). Q16.
struct EffectWeights {
    int32_t input[kEffectClockPeriod];
    int32_t output[kEffectClockPeriod];
};
extern const EffectWeights kEffectWeights;

// Per-chunk schedule, filled by effect_clock_advance before the effects run on the chunk.
struct EffectClock {
    int32_t phase;                          // 0..440, carried from chunk to chunk
    int32_t frames;                         // frames in the current chunk
    uint8_t tick[kEffectChunkMax];          // 1 when a 32 kHz frame ends in this frame
    int32_t in_weight[kEffectChunkMax];     // A[phase] for the frame, Q16
    int32_t out_weight[kEffectChunkMax];    // B[phase] after the frame, Q16
    // Set by effect_clock_advance: the number of ticks in the chunk, and 1 to say so (and that
    // the weights are the clock's own, every output weight below 65536). A clock filled by
    // hand leaves both 0 and is taken frame by frame.
    int32_t ticks;
    uint8_t scheduled;
};

void effect_clock_reset(EffectClock* clock);
// Fills the schedule for the next `frames` (1..128) engine frames.
void effect_clock_advance(EffectClock* clock, int frames);

// The effects run a chunk in three passes: gather the chunk's 32 kHz inputs, run their 32 kHz
// frames in one loop with the state in locals, then spread the results back over the chunk.
// The pair arrays need room for kEffectRunMax pairs.
constexpr int kEffectRunMax = kEffectChunkMax + 2;

// The 32 kHz inputs of the chunk, in order: previous + (input - previous) * A for each frame
// that ends a 32 kHz frame, `previous` being the input frame before it. `previous` (left,
// right) starts as the frame before the chunk and ends as its last one. Returns the count.
int effect_clock_inputs(const EffectClock* clock, const int32_t* input, int32_t previous[2], int32_t (*v)[2]);
// Adds the chunk's 44.1 kHz output to mix. y[0] and y[1] are the previous and the current
// 32 kHz output before the chunk, y[2 + k] the chunk's k-th result; at each frame, after the
// frame's own 32 kHz step, previous + (current - previous) * B is added.
void effect_clock_outputs(const EffectClock* clock, const int32_t (*y)[2], int32_t* mix);
// True when the chunk's `frames` stereo frames of input are all zero.
bool effect_input_zero(const int32_t* input, int frames);

// Around a run of `count` frames: y[0] and y[1] from the effect's previous and current 32 kHz
// output, and after it those two taken from the run's last two results.
inline void effect_outputs_load(int32_t (*y)[2], const int32_t previous[2], const int32_t current[2]) {
    y[0][0] = previous[0];
    y[0][1] = previous[1];
    y[1][0] = current[0];
    y[1][1] = current[1];
}
inline void effect_outputs_keep(const int32_t (*y)[2], int count, int32_t previous[2], int32_t current[2]) {
    previous[0] = y[count][0];
    previous[1] = y[count][1];
    current[0] = y[count + 1][0];
    current[1] = y[count + 1][1];
}

// True when the last input and the two outputs the clock crosses rates between are all zero.
inline bool effect_edges_zero(const int32_t previous_input[2], const int32_t previous_output[2],
                              const int32_t current_output[2]) {
    return (previous_input[0] | previous_input[1] | previous_output[0] | previous_output[1] | current_output[0] |
            current_output[1]) == 0;
}

// One-pole low-pass step for an input already in the state's scale (the effects keep their
// filter inputs pre-scaled); returns y in that scale.
inline int32_t one_pole_step_scaled(int32_t* s, int32_t u, int32_t g) {
    int32_t d = static_cast<int32_t>(static_cast<uint32_t>(u) - static_cast<uint32_t>(*s));
    int32_t y = static_cast<int32_t>(static_cast<uint32_t>(*s) + static_cast<uint32_t>(mul_split_q16(d, g)));
    *s = static_cast<int32_t>(2u * static_cast<uint32_t>(y) - static_cast<uint32_t>(*s));
    return y;
}

// x * g / 65536 on the magnitude with the sign put back (symmetric rounding toward zero).
inline int32_t mul_sign_q16(int32_t x, int32_t g) {
    int32_t m = mul_split_q16(x < 0 ? -x : x, g);
    return x < 0 ? -m : m;
}

// previous + (current - previous) * weight / 65536, the product split into 16-bit halves.
// Used both for the 32 kHz input (weight A) and the 44.1 kHz output (weight B).
inline int32_t effect_lerp(int32_t previous, int32_t current, int32_t weight_q16) {
    return previous + mul_split_q16(current - previous, weight_q16);
}

#if defined(__SSE2__)
// mul_split_q16 on four lanes, for weights w in 0..65535. With d = h * 65536 + l (l the
// unsigned low half) the product floor(d * w / 65536) is h * w + (l * w >> 16): the second term
// is the high half of an unsigned 16-bit product, the first a signed 16-bit one corrected for
// w >= 32768 (where w read as signed is w - 65536, so h * 65536 = d & 0xFFFF0000 goes back in).
inline __m128i mul_split_q16x4(__m128i d, __m128i w) {
    const __m128i low = _mm_mulhi_epu16(d, w);
    const __m128i wrong_sign = _mm_cmpgt_epi32(w, _mm_set1_epi32(32767));
    const __m128i high = _mm_add_epi32(_mm_madd_epi16(d, _mm_slli_epi32(w, 16)),
                                       _mm_and_si128(wrong_sign, _mm_and_si128(d, _mm_set1_epi32(-65536))));
    return _mm_add_epi32(low, high);
}

// x * c / 65536 rounded toward zero on four lanes, for c in 0..65535 and any x: the floor of the
// product, one up where it is negative and not whole (its low 16 bits, pmullw's, not zero).
inline __m128i mul_trunc_q16x4(__m128i x, __m128i c) {
    const __m128i fraction = _mm_mullo_epi16(x, c);  // c's high halves are 0
    const __m128i inexact_negative = _mm_andnot_si128(_mm_cmpeq_epi32(fraction, _mm_setzero_si128()),
                                                      _mm_srai_epi32(x, 31));
    return _mm_sub_epi32(mul_split_q16x4(x, c), inexact_negative);
}

// x / 2^kShift on four lanes, rounding toward zero as C's division does.
template <int kShift>
inline __m128i div_toward_zero_x4(__m128i x) {
    const __m128i bias = _mm_srli_epi32(_mm_srai_epi32(x, 31), 32 - kShift);
    return _mm_srai_epi32(_mm_add_epi32(x, bias), kShift);
}
#endif
