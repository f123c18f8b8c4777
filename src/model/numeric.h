// The small numeric helpers every part of the program shares: the random generator, the
// percent and pitch tables, cents <-> ratio, the one-pole coefficient, split Q16 products.
#pragma once
#include <cstdint>

// ---- random generator: state * 1664525 + 1013904223, value = state >> 16 ----
inline uint32_t random_next(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 16;
}
inline uint32_t random_below(uint32_t* state, uint32_t n) { return n ? random_next(state) % n : 0; }

// ---- tables ----
extern const int32_t kPercentTable[];    // i * 65536 / 100 rounded
extern const uint32_t kSemitoneTable[];  // 2^30 * 2^(i/12) rounded
extern const uint32_t kCentTable[];      // 2^30 * 2^(i/1200) rounded

// Cents to ratio: x in 1/256 cent, -4915200 <= x < 4915200 (clamped). The multiplier is
// 2.30 fixed point in [1, 2); the octave count says how far to shift it.
struct CentsRatio {
    uint32_t multiplier;
    int32_t octave;
};
CentsRatio cents_ratio(int32_t x);
// The same as a 16.16 ratio (65536 * 2^(x / 307200)).
uint32_t cents_ratio_q16(int32_t x);
// Largest x in -4915200..4915199 whose ratio times b does not exceed a.
int32_t ratio_cents(uint32_t a, uint32_t b);

// 16.16 coefficient of the one-pole low-pass at f Hz for the given rate.
int32_t one_pole_coef(int32_t f, int32_t rate);

// x * g / 65536 with the product split into high and low 16-bit halves (low half unsigned),
// which is how every Q16 gain is applied on the audio path: (x >> 16) * g + (((x & 0xFFFF) * g)
// >> 16), kept to 32 bits. With x = a * 65536 + b (a = x >> 16, 0 <= b < 65536) that sum is
// a * g + floor(b * g / 65536) = floor(x * g / 65536), so one 64-bit product and one arithmetic
// shift give the same bits; the audio path calls this for nearly every sample.
inline int32_t mul_split_q16(int32_t x, int32_t g) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>((static_cast<int64_t>(x) * g) >> 16)));
}

// One-pole low-pass step. The state keeps 8 extra fraction bits; returns y (with those bits).
inline int32_t one_pole_step(int32_t* s, int32_t x, int32_t g) {
    int32_t d = static_cast<int32_t>(static_cast<uint32_t>(x) * 256u - static_cast<uint32_t>(*s));
    int32_t y = static_cast<int32_t>(static_cast<uint32_t>(*s) + static_cast<uint32_t>(mul_split_q16(d, g)));
    *s = static_cast<int32_t>(2u * static_cast<uint32_t>(y) - static_cast<uint32_t>(*s));
    return y;
}

inline int32_t clamp_i32(int64_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : static_cast<int32_t>(v));
}
// |v| for v above INT32_MIN (which has no positive counterpart).
inline int32_t abs32(int32_t v) { return v < 0 ? -v : v; }
inline int16_t saturate16(int32_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}
