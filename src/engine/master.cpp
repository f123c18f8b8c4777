#include "engine/master.h"

#include "model/numeric.h"

#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

//                                     glac   slwr   slow   med   fast  fstr  fst+  mega
const uint32_t kLimiterRelease[] = {44100, 22050, 11025, 5292, 2646, 1323, 529, 176};
static_assert(std::size(kLimiterRelease) == 8);
const uint32_t kLimiterHold[] = {882, 529, 265, 132, 88, 44, 22, 0};
static_assert(std::size(kLimiterHold) == 8);
static_assert(sizeof(kLimiterRelease) / sizeof(kLimiterRelease[0]) == 8);
static_assert(sizeof(kLimiterHold) / sizeof(kLimiterHold[0]) == 8);

// 65536 * 10^(0.012 i) rounded, i = 0..100 (0.24 dB steps)
const uint32_t kLimiterDrive[] = {
    65536, 67372, 69260, 71200, 73195, 75245, 77353, 79521,
    81749, 84039, 86393, 88814, 91302, 93860, 96489, 99193,
    101972, 104829, 107766, 110785, 113889, 117079, 120359, 123731,
    127198, 130762, 134425, 138191, 142063, 146043, 150134, 154341,
    158665, 163110, 167679, 172377, 177207, 182171, 187275, 192522,
    197916, 203460, 209161, 215021, 221045, 227237, 233604, 240149,
    246877, 253793, 260904, 268213, 275727, 283452, 291394, 299557,
    307950, 316577, 325447, 334565, 343938, 353574, 363480, 373663,
    384132, 394893, 405957, 417330, 429022, 441042, 453398, 466101,
    479159, 492584, 506384, 520571, 535155, 550148, 565562, 581407,
    597695, 614441, 631655, 649352, 667544, 686246, 705472, 725237,
    745555, 766443, 787916, 809991, 832683, 856012, 879994, 904649,
    929994, 956049, 982833, 1010369, 1038676,
};
static_assert(std::size(kLimiterDrive) == 101);

namespace {

constexpr int32_t kBandTrim = 52057;  // -2 dB for the mid and high bands
constexpr int32_t kDrivenLimit = (1 << 30) - 1;

inline uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

inline uint32_t hold_blocks(const Limiter& l) { return (l.hold + l.block_len / 2) >> l.block_shift; }

// ceil(num / release) through the reciprocal, corrected to the exact quotient.
inline uint32_t ceil_div_release(const Limiter& l, uint32_t num) {
    uint32_t q = static_cast<uint32_t>((static_cast<uint64_t>(num) * l.release_recip) >> 32);
    while (static_cast<uint64_t>(q) * l.release < num) ++q;
    return q;
}

inline uint32_t gain_for_peak(Limiter& l, uint32_t p) {
    if (p != l.cached_peak) {
        l.cached_peak = p;
        l.cached_gain = static_cast<uint32_t>((static_cast<uint64_t>(kLimiterCeiling) << 24) / p);
    }
    return l.cached_gain;
}

inline void end_of_block(Limiter& l) {
    uint32_t a = l.smooth_peak - l.smooth_peak / 8;
    uint32_t bp = l.block_peak;
    // A peak rising above the smoothed one is overstated by a quarter of the difference.
    uint32_t c = bp > a ? bp + (bp - a) / 4 : bp;
    l.smooth_peak = a > bp ? a : bp;
    l.block_pos = 0;
    l.block_peak = kLimiterFloor;

    uint32_t d = c > static_cast<uint32_t>(kLimiterCeiling) ? gain_for_peak(l, c) : kLimiterUnity;
    if (d < l.target) {
        l.target = d;
        l.hold_left = hold_blocks(l);
    } else if (l.hold_left > 0) {
        l.hold_left -= 1;
    } else if (d != l.target) {
        uint32_t gap = d - l.target;
        uint32_t step = ceil_div_release(l, gap * l.block_len);
        l.target += step < gap ? step : gap;
    }
    l.block_target = l.target;
    l.ramp = (static_cast<int32_t>(l.target) - l.gain) >> l.block_shift;
}

inline int32_t drive_sample(int32_t x, uint32_t drive) {
    return clamp_i32(static_cast<int64_t>(x) * drive / 65536, -kDrivenLimit, kDrivenLimit);
}

inline int32_t clamp_ceiling(int32_t x) { return clamp_i32(x, -kLimiterCeiling, kLimiterCeiling); }

// |x| <= limit, as one unsigned compare.
inline bool within(int32_t x, uint32_t limit) { return static_cast<uint32_t>(x) + limit <= 2u * limit; }

// At unity gain with no ramp every frame within the ceiling passes unchanged, so a run whose
// loudest sample stays there only moves the block peak. Returns false (nothing done) otherwise.
inline bool pass_at_unity(Limiter& l, const int32_t* f, uint32_t count) {
    if (l.gain != static_cast<int32_t>(kLimiterUnity) || l.ramp != 0) return false;
    uint32_t m = 0;
    for (uint32_t i = 0; i < 2 * count; ++i) {
        const uint32_t v = magnitude(f[i]);
        m = v > m ? v : m;
    }
    if (m > static_cast<uint32_t>(kLimiterCeiling)) return false;
    if (m > l.block_peak) l.block_peak = m;
    l.block_pos += count;
    return true;
}

// The state one run of limit_frames keeps in registers.
struct RunState {
    int32_t gain, ramp;
    uint32_t block_peak;
};

// One frame by the limiter's rule: drive, gain step, the products and, when a side would pass the
// ceiling, the cut to the gain that brings the louder side to it.
template <bool kDrive>
inline void limit_frame(Limiter& l, RunState& s, int32_t* f) {
    int32_t lv = f[0], rv = f[1];
    if (kDrive) {
        lv = drive_sample(lv, l.drive);
        rv = drive_sample(rv, l.drive);
    }
    const uint32_t ml = magnitude(lv), mr = magnitude(rv);
    const uint32_t m = ml > mr ? ml : mr;
    s.gain += s.ramp;
    const int32_t h = s.gain >> 8;
    int32_t lo = mul_split_q16(lv, h), ro = mul_split_q16(rv, h);
    if (!within(lo, kLimiterCeiling) || !within(ro, kLimiterCeiling)) {
        const uint32_t g = gain_for_peak(l, m);
        if (g < l.target) l.target = g;
        l.hold_left = hold_blocks(l);
        const uint32_t cur = static_cast<uint32_t>(s.gain);
        const uint32_t use = g < cur ? g : cur;
        const int32_t hu = static_cast<int32_t>(use >> 8);
        lo = clamp_ceiling(mul_split_q16(lv, hu));
        ro = clamp_ceiling(mul_split_q16(rv, hu));
        if (g < cur) s.ramp = 0;
        s.gain = static_cast<int32_t>(use);
    }
    f[0] = lo;
    f[1] = ro;
    if (m > s.block_peak) s.block_peak = m;
}

#if defined(__SSE2__)
// Gains (Q24) at which the packed step below computes the products exactly: h = gain >> 8 in
// 1..65536.
constexpr int64_t kPackedGainLow = 256;
constexpr int64_t kPackedGainHigh = (int64_t{65536} << 8) + 255;

// floor(x h / 65536) for the four samples of two frames, h = 65536 - k with k in 0..65535:
// it is x - ceil(x k / 65536) = x + floor(-x k / 65536), and floor(-x k / 65536) is the split
// product of -x and the 16-bit k: the unsigned high half of (low 16 bits of -x) * k plus
// (-x >> 16) * k, the latter a signed 16-bit multiply with k read as signed, corrected by
// (-x >> 16) * 65536 where k >= 32768. The sums wrap in 32 bits like the scalar product, which
// fits for x != INT32_MIN; an INT32_MIN lane comes out as h * 2^15 (mod 2^32), beyond the ceiling.
inline __m128i scale_by_gain(__m128i x, __m128i k) {
    const __m128i nx = _mm_sub_epi32(_mm_setzero_si128(), x);
    const __m128i k_high = _mm_slli_epi32(k, 16);
    const __m128i correct = _mm_and_si128(_mm_and_si128(nx, _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u))),
                                          _mm_srai_epi32(k_high, 31));
    return _mm_add_epi32(_mm_add_epi32(x, correct), _mm_add_epi32(_mm_mulhi_epu16(nx, k), _mm_madd_epi16(nx, k_high)));
}

// max(a, b) for lanes in 0..2^31-1: b - d where d = b - a is negative, else b.
inline __m128i max_nonnegative(__m128i a, __m128i b) {
    const __m128i d = _mm_sub_epi32(b, a);
    return _mm_sub_epi32(b, _mm_and_si128(d, _mm_srai_epi32(d, 31)));
}

// Frames four at a time while no side passes the ceiling, undriven. A group with a side beyond
// the ceiling goes frame by frame up to and including the first such frame, so the cut happens
// exactly where the one-frame rule makes it (nothing computed for the group is kept). The block
// peak is only read at the block's end, so the magnitudes are folded into it in any order.
// Returns the frames done.
inline uint32_t limit_packed(Limiter& l, RunState& s, int32_t* f, uint32_t count) {
    // The gains of a run move linearly from gain + ramp to gain + count * ramp, so the two ends
    // decide for the whole run; a cut either leaves gain and ramp alone or stops the ramp at a
    // lower gain, which is below the range only for peaks near 2^31 (checked where it happens).
    const int64_t first = static_cast<int64_t>(s.gain) + s.ramp;
    const int64_t last = static_cast<int64_t>(s.gain) + static_cast<int64_t>(count) * s.ramp;
    if (first < kPackedGainLow || first > kPackedGainHigh || last < kPackedGainLow || last > kPackedGainHigh) return 0;
    const __m128i unity_h = _mm_set1_epi32(65536);
    const __m128i bias = _mm_set1_epi32(static_cast<int32_t>(kLimiterCeiling + 0x80000000u));
    const __m128i top = _mm_set1_epi32(static_cast<int32_t>(2 * kLimiterCeiling + 0x80000000u));
    __m128i peak = _mm_setzero_si128();
    uint32_t i = 0;
    while (i + 4 <= count) {
        // Gains of frames i .. i + 3 as the one-frame rule steps them, two lanes each; they move on
        // by four ramps per group until a cut changes gain or ramp.
        const int32_t r = s.ramp;
        __m128i ga = _mm_add_epi32(_mm_set1_epi32(s.gain), _mm_set_epi32(2 * r, 2 * r, r, r));
        __m128i gb = _mm_add_epi32(ga, _mm_set1_epi32(2 * r));
        const __m128i step = _mm_set1_epi32(4 * r);
        for (; i + 4 <= count; i += 4) {
            __m128i* at = reinterpret_cast<__m128i*>(f + 2 * i);
            const __m128i xa = _mm_loadu_si128(at), xb = _mm_loadu_si128(at + 1);
            const __m128i ya = scale_by_gain(xa, _mm_sub_epi32(unity_h, _mm_srai_epi32(ga, 8)));
            const __m128i yb = scale_by_gain(xb, _mm_sub_epi32(unity_h, _mm_srai_epi32(gb, 8)));
            const __m128i beyond_a = _mm_cmpgt_epi32(_mm_add_epi32(ya, bias), top);
            const __m128i beyond_b = _mm_cmpgt_epi32(_mm_add_epi32(yb, bias), top);
            if (_mm_movemask_epi8(_mm_or_si128(beyond_a, beyond_b)) != 0) break;
            _mm_storeu_si128(at, ya);
            _mm_storeu_si128(at + 1, yb);
            s.gain += 4 * r;
            ga = _mm_add_epi32(ga, step);
            gb = _mm_add_epi32(gb, step);
            const __m128i sa = _mm_srai_epi32(xa, 31), sb = _mm_srai_epi32(xb, 31);
            const __m128i ma = _mm_sub_epi32(_mm_xor_si128(xa, sa), sa), mb = _mm_sub_epi32(_mm_xor_si128(xb, sb), sb);
            peak = max_nonnegative(peak, max_nonnegative(ma, mb));  // no INT32_MIN here: it is beyond the ceiling
        }
        if (i + 4 > count) break;
        // A side of frames i .. i + 3 is beyond the ceiling (8 mask bits per frame): the frames up
        // to the first such one go one by one.
        const __m128i* at = reinterpret_cast<const __m128i*>(f + 2 * i);
        const __m128i ya = scale_by_gain(_mm_loadu_si128(at), _mm_sub_epi32(unity_h, _mm_srai_epi32(ga, 8)));
        const __m128i yb = scale_by_gain(_mm_loadu_si128(at + 1), _mm_sub_epi32(unity_h, _mm_srai_epi32(gb, 8)));
        const uint32_t beyond = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi32(_mm_add_epi32(ya, bias), top))) |
                                static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi32(_mm_add_epi32(yb, bias), top)))
                                    << 16;
        const uint32_t upto = i + static_cast<uint32_t>(__builtin_ctz(beyond)) / 8;
        for (; i <= upto; ++i) limit_frame<false>(l, s, f + 2 * i);
        if (s.gain < kPackedGainLow) break;  // cut by a sample near 2^31: h is 0 from here on
    }
    peak = max_nonnegative(peak, _mm_shuffle_epi32(peak, _MM_SHUFFLE(1, 0, 3, 2)));
    peak = max_nonnegative(peak, _mm_shuffle_epi32(peak, _MM_SHUFFLE(2, 3, 0, 1)));
    const uint32_t loudest = static_cast<uint32_t>(_mm_cvtsi128_si32(peak));
    if (loudest > s.block_peak) s.block_peak = loudest;
    return i;
}
#endif

// `count` frames inside one limiter block; the drive is unity or not for the whole run.
template <bool kDrive>
inline void limit_frames(Limiter& l, int32_t* f, uint32_t count) {
    if (!kDrive && pass_at_unity(l, f, count)) return;
    RunState s{l.gain, l.ramp, l.block_peak};
    uint32_t i = 0;
#if defined(__SSE2__)
    if (!kDrive) i = limit_packed(l, s, f, count);
#endif
    for (; i < count; ++i) limit_frame<kDrive>(l, s, f + 2 * i);
    l.gain = s.gain;
    l.ramp = s.ramp;
    l.block_peak = s.block_peak;
    l.block_pos += count;
}

#if defined(__SSE2__)
// floor(x h / 65536) for four samples with h = gain >> 8 from Q24 gains below 2^23 (kHigh false,
// h in 0..32767) or in 2^23 .. 2^24 - 1 (kHigh true, h in 32768..65535), so h fits 16 bits:
// with x = (x >> 16) * 65536 + (low 16 bits of x) it is (x >> 16) * h, a signed 16-bit multiply
// of h read as signed (too low by (x >> 16) * 65536 where h >= 32768, added back), plus the
// unsigned high half of (low 16 bits) * h. The sums wrap in 32 bits as the scalar product does.
template <bool kHigh>
inline __m128i scale_by_h(__m128i x, __m128i gains) {
    const __m128i h = _mm_srai_epi32(gains, 8);
    __m128i y = _mm_add_epi32(_mm_mulhi_epu16(x, h), _mm_madd_epi16(x, _mm_slli_epi32(h, 16)));
    if (kHigh) y = _mm_add_epi32(y, _mm_and_si128(x, _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u))));
    return y;
}

// Largest of eight 16-bit lanes.
inline int32_t lanes_max16(__m128i v) {
    v = _mm_max_epi16(v, _mm_srli_si128(v, 8));
    v = _mm_max_epi16(v, _mm_srli_si128(v, 4));
    v = _mm_max_epi16(v, _mm_srli_si128(v, 2));
    return static_cast<int16_t>(_mm_cvtsi128_si32(v) & 0xFFFF);
}

constexpr uint32_t kBlockPackedMax = 16;  // longest block limit_block takes

// `count` undriven frames inside one block of at most 16 frames whose gains all lie on one side
// of 2^23 below 2^24, four frames per step. Until a group has a side beyond the ceiling nothing
// but the gain and the block peak changes, so the groups before it are exact; from that group on
// (and for the last count % 4 frames) the frames go through limit_frames. The block peak comes
// from the inputs packed to 16 bits with saturation (largest and smallest), exact while every
// magnitude stays below 32767; otherwise the inputs, kept aside, are scanned at full width.
template <bool kHigh>
inline void limit_block(Limiter& l, int32_t* f, uint32_t count) {
    const int32_t r = l.ramp;
    __m128i ga = _mm_add_epi32(_mm_set1_epi32(l.gain), _mm_set_epi32(2 * r, 2 * r, r, r));
    __m128i gb = _mm_add_epi32(ga, _mm_set1_epi32(2 * r));
    const __m128i step = _mm_set1_epi32(4 * r);
    const __m128i bias = _mm_set1_epi32(static_cast<int32_t>(kLimiterCeiling + 0x80000000u));
    const __m128i top = _mm_set1_epi32(static_cast<int32_t>(2 * kLimiterCeiling + 0x80000000u));
    __m128i high16 = _mm_set1_epi16(-32768), low16 = _mm_set1_epi16(32767);
    alignas(16) int32_t kept[2 * kBlockPackedMax];
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(f + 2 * i);
        const __m128i xa = _mm_loadu_si128(at), xb = _mm_loadu_si128(at + 1);
        const __m128i ya = scale_by_h<kHigh>(xa, ga), yb = scale_by_h<kHigh>(xb, gb);
        const __m128i beyond = _mm_or_si128(_mm_cmpgt_epi32(_mm_add_epi32(ya, bias), top),
                                            _mm_cmpgt_epi32(_mm_add_epi32(yb, bias), top));
        if (_mm_movemask_epi8(beyond) != 0) break;
        _mm_store_si128(reinterpret_cast<__m128i*>(kept + 2 * i), xa);
        _mm_store_si128(reinterpret_cast<__m128i*>(kept + 2 * i + 4), xb);
        _mm_storeu_si128(at, ya);
        _mm_storeu_si128(at + 1, yb);
        const __m128i packed = _mm_packs_epi32(xa, xb);
        high16 = _mm_max_epi16(high16, packed);
        low16 = _mm_min_epi16(low16, packed);
        ga = _mm_add_epi32(ga, step);
        gb = _mm_add_epi32(gb, step);
    }
    if (i > 0) {
        // The larger of the largest and the negated smallest (-32768 negated saturates to 32767).
        const int32_t most = lanes_max16(_mm_max_epi16(high16, _mm_subs_epi16(_mm_setzero_si128(), low16)));
        uint32_t m;
        if (most < 32767) {
            m = static_cast<uint32_t>(most);
        } else {
            m = 0;
            for (uint32_t j = 0; j < 2 * i; ++j) {
                const uint32_t v = magnitude(kept[j]);
                m = v > m ? v : m;
            }
        }
        if (m > l.block_peak) l.block_peak = m;
        l.gain += static_cast<int32_t>(i) * r;
        l.block_pos += i;
    }
    if (i < count) limit_frames<false>(l, f + 2 * i, count - i);
}

// Runs `count` undriven frames of one block through limit_block when their gains suit it; false
// when nothing was done. The gains of a run move linearly from gain + ramp to gain + count * ramp.
inline bool limit_run_packed(Limiter& l, int32_t* f, uint32_t count) {
    if (count < 4 || l.block_len > kBlockPackedMax) return false;
    const int64_t first = static_cast<int64_t>(l.gain) + l.ramp;
    const int64_t last = static_cast<int64_t>(l.gain) + static_cast<int64_t>(count) * l.ramp;
    const int64_t low = first < last ? first : last, high = first < last ? last : first;
    constexpr int64_t kHalf = int64_t{1} << 23, kUnity = int64_t{1} << 24;
    if (low >= 0 && high < kHalf) {
        limit_block<false>(l, f, count);
        return true;
    }
    if (low >= kHalf && high < kUnity) {
        limit_block<true>(l, f, count);
        return true;
    }
    return false;
}
#endif

inline bool quiet(int32_t x) { return within(x, kLimiterFloor); }

// The first frame from i on (n at most) with a side that is not quiet.
inline uint32_t quiet_run_end(const int32_t* buf, uint32_t i, uint32_t n) {
#if defined(__SSE2__)
    // Two frames per step: x + floor above 2 * floor unsigned, as a signed compare on values
    // shifted by 2^31.
    const __m128i bias = _mm_set1_epi32(static_cast<int32_t>(kLimiterFloor + 0x80000000u));
    const __m128i top = _mm_set1_epi32(static_cast<int32_t>(2 * kLimiterFloor + 0x80000000u));
    while (i + 2 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 2 * i));
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(_mm_add_epi32(x, bias), top)) != 0) break;
        i += 2;
    }
#endif
    while (i < n && quiet(buf[2 * i]) && quiet(buf[2 * i + 1])) ++i;
    return i;
}

void reset_limiter_state(Limiter* l) {
    l->target = kLimiterUnity;
    l->gain = static_cast<int32_t>(kLimiterUnity);
    l->block_target = kLimiterUnity;
    l->hold_left = 0;
    l->cached_peak = 0;
    l->cached_gain = 0;
    l->block_pos = 0;
    l->block_peak = kLimiterFloor;
    l->smooth_peak = kLimiterFloor;
    l->ramp = 0;
}

#if defined(__SSE2__)
// x * volume / 65536 (split product) for four samples, volume below 65536: with x = h * 65536 + l
// (l the unsigned low half) it is h * volume + (l * volume >> 16), the high half of an unsigned
// 16-bit product plus a signed 16-bit one, corrected when volume read as signed is negative.
inline __m128i scale_q16(__m128i x, __m128i low_gain, __m128i high_gain, __m128i correct) {
    const __m128i low = _mm_mulhi_epu16(x, low_gain);
    const __m128i high = _mm_madd_epi16(x, high_gain);
    return _mm_add_epi32(_mm_add_epi32(low, high), _mm_and_si128(x, correct));
}

#endif

// The crossovers of one side's sample: low and mid band and the rest, into the band buffers.
template <bool kDrive>
inline void split_sample(int32_t x, int32_t drive, int32_t* low_state, int32_t* high_state, int32_t low_coef,
                         int32_t high_coef, int32_t* low, int32_t* mid, int32_t* high) {
    if (kDrive) x = clamp_i32(static_cast<int64_t>(x) * drive / 65536, -kMasterClamp, kMasterClamp);
    const int32_t l1 = one_pole_step(low_state, x, low_coef) / 256;
    const int32_t l2 = one_pole_step(high_state, x, high_coef) / 256;
    *low = l1;
    *mid = l2 - l1;
    *high = x - l2;
}

// Drive and crossovers over the chunk, both sides in one pass with the four states in locals.
template <bool kDrive>
void split_bands(MasterStage* m, const int32_t* mix, uint32_t n) {
    int32_t* low = m->bands[0];
    int32_t* mid = m->bands[1];
    int32_t* high = m->bands[2];
    const int32_t drive = m->band_drive;
    const int32_t low_coef = m->crossover_coef[0], high_coef = m->crossover_coef[1];
    int32_t low_left = m->crossover_state[0], low_right = m->crossover_state[1];
    int32_t high_left = m->crossover_state[2], high_right = m->crossover_state[3];
    for (uint32_t i = 0; i < 2 * n; i += 2) {
        split_sample<kDrive>(mix[i], drive, &low_left, &high_left, low_coef, high_coef, low + i, mid + i, high + i);
        split_sample<kDrive>(mix[i + 1], drive, &low_right, &high_right, low_coef, high_coef, low + i + 1, mid + i + 1,
                             high + i + 1);
    }
    m->crossover_state[0] = low_left;
    m->crossover_state[1] = low_right;
    m->crossover_state[2] = high_left;
    m->crossover_state[3] = high_right;
}

// The band limiters, then the bands summed back into the mix.
void limit_and_sum_bands(MasterStage* m, int32_t* mix, uint32_t n) {
    for (int b = 0; b < 3; ++b) run_limiter(&m->band_limiters[b], m->bands[b], n);
    const int32_t* low = m->bands[0];
    const int32_t* mid = m->bands[1];
    const int32_t* high = m->bands[2];
    uint32_t i = 0;
#if defined(__SSE2__)
    // The trimmed products fit in 32 bits, so the sum wraps as the 64-bit one cast down does.
    const __m128i low_gain = _mm_set1_epi32(kBandTrim);
    const __m128i high_gain = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(kBandTrim) << 16));
    const __m128i correct = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u));  // kBandTrim >= 32768
    static_assert(kBandTrim >= 32768 && kBandTrim < 65536);
    for (; i + 4 <= 2 * n; i += 4) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low + i));
        const __m128i m_in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mid + i));
        const __m128i h_in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high + i));
        const __m128i md = scale_q16(m_in, low_gain, high_gain, correct);
        const __m128i hi = scale_q16(h_in, low_gain, high_gain, correct);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mix + i), _mm_add_epi32(l, _mm_add_epi32(md, hi)));
    }
#endif
    for (; i < 2 * n; ++i) {
        int64_t sum = static_cast<int64_t>(low[i]) + ((static_cast<int64_t>(mid[i]) * kBandTrim) >> 16) +
                      ((static_cast<int64_t>(high[i]) * kBandTrim) >> 16);
        mix[i] = static_cast<int32_t>(sum);
    }
}

// Clamp to +-2^21 and the 16 kHz one-pole, both sides in one pass with the states in locals.
void master_lowpass(MasterStage* m, int32_t* mix, uint32_t n) {
    const int32_t coef = m->lowpass_coef;
    int32_t left = m->lowpass_state[0], right = m->lowpass_state[1];
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t xl = clamp_i32(mix[2 * i], -kMasterClamp, kMasterClamp);
        const int32_t xr = clamp_i32(mix[2 * i + 1], -kMasterClamp, kMasterClamp);
        mix[2 * i] = one_pole_step(&left, xl, coef) / 256;
        mix[2 * i + 1] = one_pole_step(&right, xr, coef) / 256;
    }
    m->lowpass_state[0] = left;
    m->lowpass_state[1] = right;
}

#if defined(__SSE2__)
// x above the bound takes the bound, and so below.
inline __m128i clamp_lanes(__m128i x, __m128i high, __m128i low) {
    const __m128i above = _mm_cmpgt_epi32(x, high), below = _mm_cmpgt_epi32(low, x);
    x = _mm_or_si128(_mm_andnot_si128(above, x), _mm_and_si128(above, high));
    return _mm_or_si128(_mm_andnot_si128(below, x), _mm_and_si128(below, low));
}

// Clamp to +-2^21, eight samples at a time, stored only when one of them is beyond the bound
// (x + 2^21 above 2^22 unsigned, as a signed compare on values shifted by 2^31).
void clamp_mix(int32_t* mix, uint32_t samples) {
    const __m128i high = _mm_set1_epi32(kMasterClamp), low = _mm_set1_epi32(-kMasterClamp);
    const __m128i bias = _mm_set1_epi32(static_cast<int32_t>(kMasterClamp + 0x80000000u));
    const __m128i top = _mm_set1_epi32(static_cast<int32_t>(2 * kMasterClamp + 0x80000000u));
    uint32_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        __m128i* at = reinterpret_cast<__m128i*>(mix + i);
        const __m128i a = _mm_loadu_si128(at), b = _mm_loadu_si128(at + 1);
        const __m128i beyond = _mm_or_si128(_mm_cmpgt_epi32(_mm_add_epi32(a, bias), top),
                                            _mm_cmpgt_epi32(_mm_add_epi32(b, bias), top));
        if (_mm_movemask_epi8(beyond) == 0) continue;
        _mm_storeu_si128(at, clamp_lanes(a, high, low));
        _mm_storeu_si128(at + 1, clamp_lanes(b, high, low));
    }
    for (; i < samples; ++i) mix[i] = clamp_i32(mix[i], -kMasterClamp, kMasterClamp);
}

// Lane constants of one-pole coefficients g in 0..65535 for the split product below.
struct PoleCoefs {
    __m128i low, high, correct;
};

inline PoleCoefs pole_coefs(int32_t g0, int32_t g1, int32_t g2, int32_t g3) {
    const __m128i g = _mm_set_epi32(g3, g2, g1, g0);
    const __m128i high = _mm_slli_epi32(g, 16);
    const __m128i correct = _mm_and_si128(_mm_srai_epi32(high, 31), _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u)));
    return {g, high, correct};
}

// One-pole steps of four independent filters (state s, input x * 256, one frame): exactly
// one_pole_step, whose product floor(d g / 65536) is split as in scale_by_gain: the unsigned
// high half of (low 16 bits of d) * g, plus (d >> 16) * g from a signed 16-bit multiply of g read
// as signed, plus (d >> 16) * 65536 where g >= 32768 (left out with kAllBelowHalf, every g below
// 32768); all sums wrap in 32 bits as the scalar ones do. Returns y with its 8 fraction bits; the
// new state 2y - s is y + p (y = s + p).
template <bool kAllBelowHalf>
inline __m128i pole_y(__m128i* s, __m128i x256, const PoleCoefs& c) {
    const __m128i d = _mm_sub_epi32(x256, *s);
    __m128i p = _mm_add_epi32(_mm_mulhi_epu16(d, c.low), _mm_madd_epi16(d, c.high));
    if (!kAllBelowHalf) p = _mm_add_epi32(p, _mm_and_si128(d, c.correct));
    const __m128i y = _mm_add_epi32(*s, p);
    *s = _mm_add_epi32(y, p);
    return y;
}

// y / 256 rounded toward zero (255 added to negative y before the shift).
inline __m128i plain_sample(__m128i y) {
    return _mm_srai_epi32(_mm_add_epi32(y, _mm_srli_epi32(_mm_srai_epi32(y, 31), 24)), 8);
}

inline bool pole_coef_fits(int32_t g) { return g >= 0 && g <= 65535; }

// The three-band drive of low-pass outputs y (with fraction bits) for the two sides in lanes 0
// and 2, drive below 2^21: x = y / 256 toward zero, then x * drive / 65536 toward zero within
// +-2^21. |x| is |y| >> 8 (logical, so even |INT32_MIN| comes out right), at most 2^23; |x| *
// drive is below 2^44, exact in the 64-bit lanes of the unsigned multiply, and its quotient below
// 2^28 fits the low 32 bits; the sign of y (that of x where x is not 0) is put back after the
// cap. Lanes 1 and 3 of the result are not meaningful.
inline __m128i drive_sides(__m128i y, __m128i drive) {
    const __m128i bound = _mm_set1_epi32(kMasterClamp);
    const __m128i sign = _mm_srai_epi32(y, 31);
    const __m128i a = _mm_srli_epi32(_mm_sub_epi32(_mm_xor_si128(y, sign), sign), 8);
    __m128i q = _mm_srli_epi64(_mm_mul_epu32(a, drive), 16);
    const __m128i over = _mm_cmpgt_epi32(q, bound);
    q = _mm_or_si128(_mm_andnot_si128(over, q), _mm_and_si128(over, bound));
    return _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
}

// Clamp, 16 kHz low-pass, three-band drive and both crossovers into the band buffers, a frame per
// step with the filter states in registers: the low-pass runs on lanes (left, right, left, right),
// or (left, right, right, left) with the drive, whose multiply takes lanes 0 and 2; the
// crossovers on (300 Hz left, right, 6500 Hz left, right). The mix keeps the clamped input (the
// band sum replaces it). kCrossBelowHalf: both crossover coefficients are below 32768.
template <bool kDrive, bool kCrossBelowHalf>
void filter_frames(MasterStage* m, int32_t* mix, uint32_t n) {
    clamp_mix(mix, 2 * n);
    const PoleCoefs lp = pole_coefs(m->lowpass_coef, m->lowpass_coef, m->lowpass_coef, m->lowpass_coef);
    const PoleCoefs xo =
        pole_coefs(m->crossover_coef[0], m->crossover_coef[0], m->crossover_coef[1], m->crossover_coef[1]);
    const __m128i drive = _mm_set1_epi32(m->band_drive);
    const int32_t left = m->lowpass_state[0], right = m->lowpass_state[1];
    __m128i lp_state = kDrive ? _mm_set_epi32(left, right, right, left) : _mm_set_epi32(right, left, right, left);
    __m128i xo_state = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m->crossover_state));
    int32_t* low = m->bands[0];
    int32_t* mid = m->bands[1];
    int32_t* high = m->bands[2];
    for (uint32_t i = 0; i < 2 * n; i += 2) {
        const __m128i in = _mm_slli_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mix + i)), 8);
        __m128i x;
        if (kDrive) {
            const __m128i y = pole_y<false>(&lp_state, _mm_shuffle_epi32(in, _MM_SHUFFLE(0, 1, 1, 0)), lp);
            x = _mm_shuffle_epi32(drive_sides(y, drive), _MM_SHUFFLE(2, 0, 2, 0));
        } else {
            x = plain_sample(pole_y<false>(&lp_state, _mm_shuffle_epi32(in, _MM_SHUFFLE(1, 0, 1, 0)), lp));
        }
        // l1 left, right, l2 left, right
        const __m128i bands = plain_sample(pole_y<kCrossBelowHalf>(&xo_state, _mm_slli_epi32(x, 8), xo));
        const __m128i swapped = _mm_shuffle_epi32(bands, _MM_SHUFFLE(1, 0, 3, 2));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(low + i), bands);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(mid + i), _mm_sub_epi32(swapped, bands));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(high + i), _mm_sub_epi32(x, swapped));
    }
    // Lanes 0 and 1 of the low-pass hold the left and right states in both layouts.
    m->lowpass_state[0] = _mm_cvtsi128_si32(lp_state);
    m->lowpass_state[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(lp_state, _MM_SHUFFLE(1, 1, 1, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m->crossover_state), xo_state);
}

template <bool kDrive>
void filter_frames_with(MasterStage* m, int32_t* mix, uint32_t n) {
    if (m->crossover_coef[0] < 32768 && m->crossover_coef[1] < 32768) filter_frames<kDrive, true>(m, mix, n);
    else filter_frames<kDrive, false>(m, mix, n);
}

// The packed filters when the coefficients and the drive suit them; false when nothing was done.
bool filter_packed(MasterStage* m, int32_t* mix, uint32_t n) {
    // The low-pass alone is no quicker packed: a frame per step in one register is bound by the
    // length of the filter's chain of operations, which the two scalar filters overlap as well.
    if (!m->three_band || !pole_coef_fits(m->lowpass_coef)) return false;
    if (!pole_coef_fits(m->crossover_coef[0]) || !pole_coef_fits(m->crossover_coef[1])) return false;
    if (m->band_drive == static_cast<int32_t>(kMasterUnityQ16)) {
        filter_frames_with<false>(m, mix, n);
        return true;
    }
    if (m->band_drive < 0 || m->band_drive >= kMasterClamp) return false;
    filter_frames_with<true>(m, mix, n);
    return true;
}
#else
bool filter_packed(MasterStage*, int32_t*, uint32_t) { return false; }
#endif

void master_chunk(MasterStage* m, int32_t* mix, uint32_t n, int32_t output_gain, int32_t* peak, int16_t* out) {
    if (!filter_packed(m, mix, n)) {
        master_lowpass(m, mix, n);
        if (m->three_band) {
            if (m->band_drive != static_cast<int32_t>(kMasterUnityQ16)) split_bands<true>(m, mix, n);
            else split_bands<false>(m, mix, n);
        }
    }
    if (m->three_band) limit_and_sum_bands(m, mix, n);
    run_limiter(&m->main_limiter, mix, n);
    master_convert(m, mix, n, output_gain, peak, out);
}

}  // namespace

void configure_limiter(Limiter* l, uint32_t drive, int speed, uint32_t shift) {
    if (l->target == 0) reset_limiter_state(l);
    if (speed < 0) speed = 0;
    if (speed > 7) speed = 7;
    if (shift > 8) shift = 8;
    l->drive = drive;
    l->release = kLimiterRelease[speed];
    l->hold = kLimiterHold[speed];
    l->release_recip = 0xFFFFFFFFu / l->release;
    if (shift != l->block_shift || l->block_len == 0) {
        l->hold_left = (l->hold_left << l->block_shift) >> shift;
        l->block_shift = shift;
        l->block_len = 1u << shift;
        l->block_pos &= l->block_len - 1;
        l->ramp = (static_cast<int32_t>(l->block_target) - l->gain) >> shift;
    }
}

uint32_t limit_gain(Limiter* l, uint32_t p) { return gain_for_peak(*l, p); }

void run_limiter(Limiter* limiter, int32_t* buf, uint32_t n) {
    if (limiter->block_len == 0) return;  // never set up: pass through
    // Worked on a copy, so the state stays in registers while the samples are written.
    Limiter l = *limiter;
    uint32_t i = 0;
    while (i < n) {
        if (l.drive == kMasterUnityQ16 && l.target == kLimiterUnity && l.gain == static_cast<int32_t>(kLimiterUnity) &&
            l.ramp == 0) {
            const uint32_t j = quiet_run_end(buf, i, n);
            uint32_t skipped = j - i;
            uint32_t to_end = l.block_len - l.block_pos;
            if (l.block_peak > kLimiterFloor && skipped >= to_end) {
                // The current block already saw a louder frame and ends inside this quiet run:
                // close it at its own boundary so its peak is not carried into a later block.
                i += to_end;
                l.block_pos = l.block_len;
                end_of_block(l);
                continue;
            }
            l.block_pos = (l.block_pos + skipped) & (l.block_len - 1);
            if (skipped >= l.block_len) l.smooth_peak = kLimiterFloor;
            i = j;
            if (i == n) break;
        }
        uint32_t k = l.block_len - l.block_pos;
        if (k > n - i) k = n - i;
#if defined(__SSE2__)
        if (l.drive == kMasterUnityQ16 && limit_run_packed(l, buf + 2 * i, k)) {
            i += k;
            if (l.block_pos >= l.block_len) end_of_block(l);
            continue;
        }
#endif
        if (l.drive != kMasterUnityQ16) limit_frames<true>(l, buf + 2 * i, k);
        else limit_frames<false>(l, buf + 2 * i, k);
        i += k;
        if (l.block_pos >= l.block_len) end_of_block(l);
    }
    *limiter = l;
}

void master_reset(MasterStage* m) {
    m->lowpass_state[0] = m->lowpass_state[1] = 0;
    for (int32_t& s : m->crossover_state) s = 0;
    reset_limiter_state(&m->main_limiter);
    for (Limiter& l : m->band_limiters) reset_limiter_state(&l);
}

void master_set_volume(MasterStage* m, int master_volume) {
    m->master_gain = kPercentTable[clamp_i32(master_volume, 0, 100)];
}

void configure_master(MasterStage* m, bool three_band, int limiter_drive, int limiter_speed, bool bit12,
                      int master_volume) {
    uint32_t drive = kLimiterDrive[clamp_i32(limiter_drive, 0, 100)];
    int speed = clamp_i32(limiter_speed, 0, 7);
    configure_limiter(&m->main_limiter, three_band ? kMasterUnityQ16 : drive, speed, three_band ? 4 : 3);
    m->band_drive = static_cast<int32_t>(drive);
    if (three_band && !m->three_band) {
        for (Limiter& l : m->band_limiters) l = Limiter{};
        for (int32_t& s : m->crossover_state) s = 0;
    }
    for (Limiter& l : m->band_limiters) configure_limiter(&l, kMasterUnityQ16, speed, 4);
    m->crossover_coef[0] = one_pole_coef(300, 44100);
    m->crossover_coef[1] = one_pole_coef(6500, 44100);
    m->lowpass_coef = one_pole_coef(16000, 44100);
    m->three_band = three_band ? 1 : 0;
    m->bit12 = bit12 ? 1 : 0;
    master_set_volume(m, master_volume);
}

namespace {

// The output conversion with the rarely-changing choices fixed: master volume not unity,
// render gain not unity, peak wanted, output wanted, 12-bit steps.
template <bool kVolume, bool kGain, bool kPeak, bool kOut, bool kBit12>
void convert_samples(int32_t* mix, uint32_t samples, int32_t volume, int32_t output_gain, int32_t* top_io,
                     int16_t* out) {
    int32_t top = kPeak ? *top_io : 0;
    for (uint32_t i = 0; i < samples; ++i) {
        int32_t x = mix[i];
        if (kVolume) x = mul_split_q16(x, volume);
        if (kPeak) {
            const uint32_t mag = magnitude(x);
            const int32_t mc = mag > 32767u ? 32767 : static_cast<int32_t>(mag);
            if (mc > top) top = mc;
        }
        if (kGain) {
            const int64_t p = static_cast<int64_t>(x) * output_gain;
            const int64_t q = p < 0 ? -((-p + 32768) >> 16) : (p + 32768) >> 16;
            x = clamp_i32(q, INT32_MIN, INT32_MAX);
        }
        mix[i] = x;
        if (kOut) {
            int32_t s = saturate16(x);
            if (kBit12) s = (s > 32767 - 8 ? 32767 : s + 8) & ~15;
            out[i] = static_cast<int16_t>(s);
        }
    }
    if (kPeak) *top_io = top;
}

#if defined(__SSE2__)
// The render gain for eight samples whose magnitudes are at most 32767, gain in 0..2^31-1: with
// |x| * gain = |x| * (high * 65536 + low) the rounded quotient is |x| * high plus the high half of
// |x| * low plus that product's bit 15; the sign is put back afterwards (halves away from zero).
inline __m128i apply_gain(__m128i x, __m128i gain_high, __m128i gain_low) {
    const __m128i sign = _mm_srai_epi32(x, 31);
    const __m128i mag = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
    const __m128i whole = _mm_madd_epi16(mag, gain_high);
    const __m128i part =
        _mm_add_epi32(_mm_mulhi_epu16(mag, gain_low), _mm_srli_epi32(_mm_mullo_epi16(mag, gain_low), 15));
    const __m128i q = _mm_add_epi32(whole, part);
    return _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
}

// True when every lane of a and b lies in -32767..32767.
inline bool fits16(__m128i a, __m128i b) {
    const __m128i limit = _mm_set1_epi32(32767), low = _mm_set1_epi32(-32767);
    const __m128i out = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(a, limit), _mm_cmplt_epi32(a, low)),
                                     _mm_or_si128(_mm_cmpgt_epi32(b, limit), _mm_cmplt_epi32(b, low)));
    return _mm_movemask_epi8(out) == 0;
}

// Eight samples at a time: master volume below unity, the render gain, the peak (the magnitude of
// the 16-bit saturated sample, -32768 counted as 32767), the 16-bit saturation and the 12-bit step.
// With the render gain it stops at the first eight samples not within 16 bits after the volume
// (only a stage without a limiter passes such samples). Returns the samples done.
template <bool kVolume, bool kGain, bool kPeak, bool kOut, bool kBit12>
uint32_t convert_packed(int32_t* mix, uint32_t samples, int32_t volume, int32_t output_gain, int32_t* top_io,
                        int16_t* out) {
    const __m128i low_gain = _mm_set1_epi32(volume);
    const __m128i high_gain = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(volume) << 16));
    const __m128i correct = _mm_set1_epi32(volume >= 32768 ? static_cast<int32_t>(0xFFFF0000u) : 0);
    const __m128i gain_high = _mm_set1_epi32(output_gain >> 16);
    const __m128i gain_low = _mm_set1_epi32(output_gain & 0xFFFF);
    __m128i top = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        __m128i* at = reinterpret_cast<__m128i*>(mix + i);
        __m128i a = _mm_loadu_si128(at), b = _mm_loadu_si128(at + 1);
        if (kVolume) {
            a = scale_q16(a, low_gain, high_gain, correct);
            b = scale_q16(b, low_gain, high_gain, correct);
        }
        if (kPeak) {
            const __m128i v = _mm_packs_epi32(a, b);
            top = _mm_max_epi16(top, _mm_max_epi16(v, _mm_subs_epi16(_mm_setzero_si128(), v)));
        }
        if (kGain) {
            if (!fits16(a, b)) break;
            a = apply_gain(a, gain_high, gain_low);
            b = apply_gain(b, gain_high, gain_low);
        }
        if (kVolume || kGain) {
            _mm_storeu_si128(at, a);
            _mm_storeu_si128(at + 1, b);
        }
        if (kOut) {
            __m128i s = _mm_packs_epi32(a, b);
            if (kBit12) s = _mm_and_si128(_mm_adds_epi16(s, _mm_set1_epi16(8)), _mm_set1_epi16(~15));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), s);
        }
    }
    if (kPeak) {
        top = _mm_max_epi16(top, _mm_srli_si128(top, 8));
        top = _mm_max_epi16(top, _mm_srli_si128(top, 4));
        top = _mm_max_epi16(top, _mm_srli_si128(top, 2));
        const int32_t t = _mm_cvtsi128_si32(top) & 0xFFFF;
        if (t > *top_io) *top_io = t;
    }
    return i;
}
#endif

template <bool kVolume, bool kGain, bool kPeak, bool kOut, bool kBit12>
void convert_run(int32_t* mix, uint32_t samples, int32_t volume, int32_t output_gain, int32_t* top, int16_t* out) {
#if defined(__SSE2__)
    if (!kGain || output_gain >= 0) {
        const uint32_t done =
            convert_packed<kVolume, kGain, kPeak, kOut, kBit12>(mix, samples, volume, output_gain, top, out);
        mix += done;
        if (kOut) out += done;
        samples -= done;
    }
#endif
    convert_samples<kVolume, kGain, kPeak, kOut, kBit12>(mix, samples, volume, output_gain, top, out);
}

template <bool kVolume, bool kGain, bool kPeak>
void convert_to(int32_t* mix, uint32_t samples, int32_t volume, int32_t output_gain, int32_t* top, int16_t* out,
                bool bit12) {
    if (!out) convert_run<kVolume, kGain, kPeak, false, false>(mix, samples, volume, output_gain, top, out);
    else if (bit12) convert_run<kVolume, kGain, kPeak, true, true>(mix, samples, volume, output_gain, top, out);
    else convert_run<kVolume, kGain, kPeak, true, false>(mix, samples, volume, output_gain, top, out);
}

template <bool kVolume>
void convert_with(int32_t* mix, uint32_t samples, int32_t volume, int32_t output_gain, int32_t* top, int16_t* out,
                  bool bit12) {
    const bool gain = output_gain != static_cast<int32_t>(kMasterUnityQ16);
    if (gain) {
        if (top) convert_to<kVolume, true, true>(mix, samples, volume, output_gain, top, out, bit12);
        else convert_to<kVolume, true, false>(mix, samples, volume, output_gain, top, out, bit12);
    } else {
        if (top) convert_to<kVolume, false, true>(mix, samples, volume, output_gain, top, out, bit12);
        else convert_to<kVolume, false, false>(mix, samples, volume, output_gain, top, out, bit12);
    }
}

}  // namespace

void master_convert(const MasterStage* m, int32_t* mix, uint32_t frames, int32_t output_gain, int32_t* peak,
                    int16_t* out) {
    const int32_t volume = m->master_gain;
    const bool bit12 = m->bit12 != 0;
    if (volume != static_cast<int32_t>(kMasterUnityQ16))
        convert_with<true>(mix, 2 * frames, volume, output_gain, peak, out, bit12);
    else
        convert_with<false>(mix, 2 * frames, volume, output_gain, peak, out, bit12);
}

void master_block(MasterStage* m, int32_t* mix, uint32_t frames, int32_t output_gain, int32_t* peak,
                  int16_t* out) {
    while (frames > 0) {
        uint32_t n = frames < kMasterChunkFrames ? frames : kMasterChunkFrames;
        master_chunk(m, mix, n, output_gain, peak, out);
        mix += 2 * n;
        if (out) out += 2 * n;
        frames -= n;
    }
}

void capture_levels(LevelCapture* cap, const int32_t* levels, uint32_t stride, uint32_t played_mask,
                    uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        if ((cap->frame_count & 15) == 0) {
            for (int c = 0; c < kLevelChannels; ++c) {
                if (!(played_mask & (1u << c))) continue;
                uint32_t v = static_cast<uint32_t>(levels[c * stride + i]);
                if (v > cap->current[c]) cap->current[c] = v;
            }
        }
        cap->frame_count += 1;
        if (cap->frame_count >= kLevelReadingFrames) {
            for (int c = 0; c < kLevelChannels; ++c) {
                uint32_t v = cap->current[c];
                cap->history[c][cap->ring_index % kLevelHistory] = static_cast<int16_t>(v > 32767 ? 32767 : v);
                cap->current[c] = 0;
            }
            cap->ring_index += 1;
            cap->frame_count = 0;
        }
    }
}
