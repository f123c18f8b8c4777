// What the sample readers share: the conversion of wider integer and float samples to 16 bits
// and the linear downsampler to 44100 Hz. Allocates nothing.
#pragma once
#include <cmath>
#include <cstdint>

#include "model/numeric.h"

// v shifted right with its magnitude rounded half up, the sign put back, clamped to 16 bits.
inline int32_t round_shift(int32_t v, int shift) {
    int64_t m = v < 0 ? -static_cast<int64_t>(v) : v;
    m = (m + (int64_t{1} << (shift - 1))) >> shift;
    return clamp_i32(v < 0 ? -m : m, -32768, 32767);
}

// A float sample (1.0 = full scale) as 16 bits: v * 32768 with the magnitude rounded half up,
// clamped; NaN, infinities and magnitudes below 2^-16 give 0.
inline int32_t float_to_16(double v) {
    if (!std::isfinite(v)) return 0;
    double m = std::fabs(v);
    if (m < 1.0 / 65536.0) return 0;
    double rm = std::floor(m * 32768.0 + 0.5);
    int32_t q = rm > 32768.0 ? 32768 : static_cast<int32_t>(rm);
    return v < 0 ? -q : (q > 32767 ? 32767 : q);
}

// Linear interpolation down to 44100 Hz, no anti-alias filter. fetch(int32_t*) hands out the
// next mono source sample, false once the source has run dry. Returns the samples written.
template <class Fetch>
uint32_t downsample_linear(uint32_t rate, Fetch&& fetch, int16_t* dst, uint32_t n) {
    const uint64_t step = (static_cast<uint64_t>(rate) << 32) / 44100;
    int32_t a, b;
    if (!fetch(&a)) return 0;
    uint64_t fetched = 1;
    if (fetch(&b)) fetched = 2;
    else b = a;
    uint64_t ia = 0;
    uint64_t pos = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t p = pos >> 32;
        while (ia < p) {
            ++ia;
            if (ia >= fetched) return i;
            a = b;
            int32_t x;
            if (ia + 1 >= fetched && fetch(&x)) {
                b = x;
                ++fetched;
            }
        }
        int64_t f = static_cast<int64_t>((pos >> 16) & 0xFFFF);
        dst[i] = static_cast<int16_t>(a + (static_cast<int64_t>(b - a) * f) / 65536);
        pos += step;
    }
    return n;
}
