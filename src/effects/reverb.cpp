#include "effects/reverb.h"

#include <cstring>
#include <iterator>

namespace {

constexpr int32_t kInputLimit = 196608;
constexpr int32_t kLineLimit = 1 << 26;
constexpr int32_t kQuietLimit = 63;
constexpr int32_t kSqrt2Minus1 = 27146;  // Q16

// Offsets of the four lines in the memory.
constexpr int kLine1At = 0;
constexpr int kLine2At = kLine1At + kReverbLine1;
constexpr int kAllpass1At = kLine2At + kReverbLine2;
constexpr int kAllpass2At = kAllpass1At + kReverbAllpass1;
static_assert(kAllpass2At + kReverbAllpass2 <= kReverbMemoryEntries);

// Oscillator coefficients, base delays and output taps of the tank.
static const int32_t kOscCoef[3] = {329, 95, 128};
static const int32_t kBaseDelay[2] = {1088, 1760};
// tap:                      first, second, subtracted
static const int32_t kTaps[][3] = {{827, 251, 509}, {1201, 293, 719}};
static_assert(std::size(kTaps) == 2);

inline int wrap(int i, int length) { return i < 0 ? i + length : (i >= length ? i - length : i); }

// An index that can only have fallen below the line (a write position less a tap shorter than
// the line), brought back into it.
inline int wrap_below(int i, int length) { return i < 0 ? i + length : i; }

// x * g / 65536 rounded toward zero (64-bit product). For g >= 0 the same bits as
// mul_sign_q16 (magnitude product, sign put back); for a signed g it is the sign of g times that.
inline int32_t mul_trunc_q16(int32_t x, int32_t g) {
    return static_cast<int32_t>(static_cast<int64_t>(x) * g / 65536);
}

// Line k's read point in Q16 frames for the oscillator values.
inline int32_t read_point(int k, const int32_t osc_value[3]) {
    const int32_t m = k == 0 ? osc_value[0] : -osc_value[0];
    const int32_t n = k == 0 ? osc_value[1] : osc_value[2];
    return kBaseDelay[k] * 65536 + ((266 * m + 133 * n + 0x63C000) >> 2);
}

void compute_read_delays(Reverb* r) {
    for (int k = 0; k < 2; ++k) {
        int32_t d = read_point(k, r->osc_value);
        int32_t whole = (d - 0x8000) >> 16;
        int32_t rest = d - whole * 65536;  // 0.5 .. 1.5 in Q16
        int32_t coef = static_cast<int32_t>(static_cast<int64_t>(65536 - rest) * 32768 / ((rest + 65536) / 2));
        r->read_delay[k] = whole;
        r->allpass_magnitude[k] = abs32(coef);
        r->allpass_sign[k] = coef < 0 ? -1 : 1;
    }
}

void clear_tank(Reverb* r) {
    std::memset(r->memory, 0, kReverbMemoryBytes);
    for (int k = 0; k < 4; ++k) r->write_position[k] = 0;
    r->interpolated[0] = r->interpolated[1] = 0;
    r->input_low_state = r->input_band_state = 0;
    r->damping_state[0] = r->damping_state[1] = 0;
    r->quiet_count = 0;
}

// Every state (interpolators, input filters, damping) and every memory entry within +-63.
bool tank_is_quiet(const int32_t* memory, const int32_t states[6]) {
    for (int k = 0; k < 6; ++k)
        if (abs32(states[k]) > kQuietLimit) return false;
    for (int i = 0; i < kReverbMemoryEntries; ++i)
        if (abs32(memory[i]) > kQuietLimit) return false;
    return true;
}

// The chunk's 32 kHz reverb frames on the inputs v[0..count), results into y[0..count), one
// frame after the other as the tank is defined.
// What changes from frame to frame lives in locals and goes back to the record at the end; the
// read delays and their all-pass coefficients change every 32 frames with the oscillators.
void run_frames_plain(Reverb* r, const int32_t (*v)[2], int count, int32_t (*y)[2]) {
    int32_t* const line1 = r->memory + kLine1At;
    int32_t* const line2 = r->memory + kLine2At;
    int32_t* const allpass1 = r->memory + kAllpass1At;
    int32_t* const allpass2 = r->memory + kAllpass2At;
    const int32_t input_low_coef = r->input_low_coef, tone_coef = r->tone_coef;
    const int32_t branch_gain1 = r->branch_gain[0], branch_gain2 = r->branch_gain[1];
    const int32_t wet = r->wet_level;

    bool silent = r->silent != 0;
    int32_t frame_counter = r->frame_counter;
    int32_t quiet_count = r->quiet_count;
    int32_t delay1 = r->read_delay[0], delay2 = r->read_delay[1];
    int32_t coef1 = r->allpass_sign[0] * r->allpass_magnitude[0];
    int32_t coef2 = r->allpass_sign[1] * r->allpass_magnitude[1];
    int32_t interpolated1 = r->interpolated[0], interpolated2 = r->interpolated[1];
    int32_t input_low = r->input_low_state, input_band = r->input_band_state;
    int32_t damping1 = r->damping_state[0], damping2 = r->damping_state[1];
    int p1 = r->write_position[0], p2 = r->write_position[1];
    int a1 = r->write_position[2], a2 = r->write_position[3];

    for (int k = 0; k < count; ++k) {
        const int32_t vl = v[k][0], vr = v[k][1];
        y[k][0] = y[k][1] = 0;
        if (silent && (vl | vr) == 0) continue;
        silent = false;
        if ((++frame_counter & 31) == 0) {
            for (int o = 0; o < 3; ++o) {
                r->osc_value[o] += (r->osc_partner[o] * kOscCoef[o]) >> 16;
                r->osc_partner[o] -= (r->osc_value[o] * kOscCoef[o]) >> 16;
            }
            compute_read_delays(r);
            delay1 = r->read_delay[0];
            delay2 = r->read_delay[1];
            coef1 = r->allpass_sign[0] * r->allpass_magnitude[0];
            coef2 = r->allpass_sign[1] * r->allpass_magnitude[1];
        }

        // Band-limited mono input.
        const int32_t f = (clamp_i32(vl, -kInputLimit, kInputLimit) + clamp_i32(vr, -kInputLimit, kInputLimit)) * 128;
        const int32_t e = one_pole_step_scaled(&input_low, f, input_low_coef);
        const int32_t b = one_pole_step_scaled(&input_band, f - e, tone_coef);
        if (f == 0) {
            if (abs32(input_low) <= 255) input_low = 0;
            if (abs32(input_band) <= 255) input_band = 0;
        }

        // Modulated reads through the all-pass interpolators, diffusers, damping.
        // The all-pass coefficient's sign times the magnitude product is the signed product.
        const int i1 = wrap(p1 - delay1, kReverbLine1);
        const int before1 = i1 == 0 ? kReverbLine1 - 1 : i1 - 1;
        const int32_t o1 = line1[before1] + mul_trunc_q16(line1[i1] - interpolated1, coef1);
        interpolated1 = o1;
        const int i2 = wrap(p2 - delay2, kReverbLine2);
        const int before2 = i2 == 0 ? kReverbLine2 - 1 : i2 - 1;
        const int32_t o2 = line2[before2] + mul_trunc_q16(line2[i2] - interpolated2, coef2);
        interpolated2 = o2;

        const int32_t t1 = allpass1[a1];
        const int32_t stored1 = o1 + t1 / 4;
        allpass1[a1] = stored1;
        const int32_t h = one_pole_step_scaled(&damping1, t1 - stored1 / 4, tone_coef);
        const int32_t t2 = allpass2[a2];
        const int32_t stored2 = o2 + t2 / 4;
        allpass2[a2] = stored2;
        const int32_t j = one_pole_step_scaled(&damping2, t2 - stored2 / 4, tone_coef);

        // Feedback through the sum/difference matrix.
        // The branch gains are positive.
        const int32_t n = mul_trunc_q16(h, branch_gain1);
        const int32_t pj = mul_trunc_q16(j, branch_gain2);
        line1[p1] = clamp_i32(static_cast<int64_t>(b) + pj - n, -kLineLimit, kLineLimit);
        line2[p2] = clamp_i32(static_cast<int64_t>(b) + pj + n, -kLineLimit, kLineLimit);

        // Output taps.
        const int32_t q = (line1[wrap_below(p1 - kTaps[0][0], kReverbLine1)] +
                           line1[wrap_below(p1 - kTaps[0][1], kReverbLine1)] + h -
                           line1[wrap_below(p1 - kTaps[0][2], kReverbLine1)]) / 2;
        const int32_t rr = (line2[wrap_below(p2 - kTaps[1][0], kReverbLine2)] +
                            line2[wrap_below(p2 - kTaps[1][1], kReverbLine2)] + j -
                            line2[wrap_below(p2 - kTaps[1][2], kReverbLine2)]) / 2;
        const int32_t left = (q + mul_split_q16(rr, kSqrt2Minus1)) / 256;
        const int32_t right = (rr - mul_split_q16(q, kSqrt2Minus1)) / 256;
        const int32_t out_left = mul_split_q16(left, wet);
        const int32_t out_right = mul_split_q16(right, wet);
        y[k][0] = out_left;
        y[k][1] = out_right;

        p1 = p1 + 1 == kReverbLine1 ? 0 : p1 + 1;
        p2 = p2 + 1 == kReverbLine2 ? 0 : p2 + 1;
        a1 = a1 + 1 == kReverbAllpass1 ? 0 : a1 + 1;
        a2 = a2 + 1 == kReverbAllpass2 ? 0 : a2 + 1;

        if ((vl | vr | out_left | out_right) != 0) {
            quiet_count = 0;
        } else {
            ++quiet_count;
            if (quiet_count > 2047 && (quiet_count & 1023) == 0) {
                const int32_t states[6] = {interpolated1, interpolated2, input_low, input_band, damping1, damping2};
                if (tank_is_quiet(r->memory, states)) silent = true;
            }
        }
    }

    r->silent = silent ? 1 : 0;
    r->frame_counter = frame_counter;
    r->quiet_count = quiet_count;
    r->interpolated[0] = interpolated1;
    r->interpolated[1] = interpolated2;
    r->input_low_state = input_low;
    r->input_band_state = input_band;
    r->damping_state[0] = damping1;
    r->damping_state[1] = damping2;
    r->write_position[0] = p1;
    r->write_position[1] = p2;
    r->write_position[2] = a1;
    r->write_position[3] = a2;
}

// The oscillators' step every 32 frames and the read delays they give.
inline void advance_oscillators(Reverb* r) {
    for (int o = 0; o < 3; ++o) {
        r->osc_value[o] += (r->osc_partner[o] * kOscCoef[o]) >> 16;
        r->osc_partner[o] -= (r->osc_value[o] * kOscCoef[o]) >> 16;
    }
    compute_read_delays(r);
}

// n entries of a ring from index `start` (0..length-1) on, into a straight array.
inline void ring_read(const int32_t* ring, int length, int start, int n, int32_t* out) {
    const int first = n < length - start ? n : length - start;
    std::memcpy(out, ring + start, sizeof(int32_t) * static_cast<size_t>(first));
    std::memcpy(out + first, ring, sizeof(int32_t) * static_cast<size_t>(n - first));
}

// n entries of a straight array into a ring from index `start` on.
inline void ring_write(int32_t* ring, int length, int start, int n, const int32_t* in) {
    const int first = n < length - start ? n : length - start;
    std::memcpy(ring + start, in, sizeof(int32_t) * static_cast<size_t>(first));
    std::memcpy(ring, in + first, sizeof(int32_t) * static_cast<size_t>(n - first));
}

inline int min_int(int a, int b) { return a < b ? a : b; }

// The chunk in two passes, for a chunk that starts awake and cannot reach a silence check (so
// every frame runs and none is skipped):
// 1. The recursive part frame by frame, as in the plain loop (same order of reads and writes,
//    so the same values), in runs within which no index wraps and the read delays stay put;
//    it keeps each frame's damped branch values H and J.
// 2. The output taps, the stereo matrix and the quiet count over the whole chunk. The taps lie
//    251 or more entries behind the write point: no frame of a chunk writes an entry that a
//    tap of an earlier frame of it reads, so reading them after pass 1 finds what each frame
//    found (static_assert below).
static_assert(kEffectRunMax < 251, "a chunk must not reach the nearest output tap");
static_assert(kEffectRunMax < kReverbAllpass1, "a chunk must not come round a diffuser");

// kQuietInput: every input of the chunk is zero and so are both input filter states; the
// filters then stay at zero and the band-limited input is zero in every frame.
template <bool kQuietInput>
void run_frames_fast(Reverb* r, const int32_t (*v)[2], int count, int32_t (*y)[2]) {
    int32_t* const line1 = r->memory + kLine1At;
    int32_t* const line2 = r->memory + kLine2At;
    int32_t* const allpass1 = r->memory + kAllpass1At;
    int32_t* const allpass2 = r->memory + kAllpass2At;
    // 64-bit copies: the products take them straight from memory.
    const int64_t input_low_coef = r->input_low_coef, tone_coef = r->tone_coef;
    const int64_t branch_gain1 = r->branch_gain[0], branch_gain2 = r->branch_gain[1];

    int32_t frame_counter = r->frame_counter;
    int32_t interpolated1 = r->interpolated[0], interpolated2 = r->interpolated[1];
    int32_t input_low = r->input_low_state, input_band = r->input_band_state;
    int32_t damping1 = r->damping_state[0], damping2 = r->damping_state[1];
    const int start1 = r->write_position[0], start2 = r->write_position[1];
    int p1 = start1, p2 = start2;
    int a1 = r->write_position[2], a2 = r->write_position[3];
    int32_t branch[kEffectRunMax][2];  // H and J of each frame
    int32_t band[kEffectRunMax];       // the band-limited input of each frame

    for (int k = 0; k < count;) {
        if (((frame_counter + 1) & 31) == 0) advance_oscillators(r);
        const int32_t delay1 = r->read_delay[0], delay2 = r->read_delay[1];
        const int i1 = wrap(p1 - delay1, kReverbLine1);
        const int before1 = i1 == 0 ? kReverbLine1 - 1 : i1 - 1;
        const int i2 = wrap(p2 - delay2, kReverbLine2);
        const int before2 = i2 == 0 ? kReverbLine2 - 1 : i2 - 1;
        // Up to the next oscillator step, and no index running off its line.
        int n = min_int(count - k, 32 - ((frame_counter + 1) & 31));
        n = min_int(n, min_int(kReverbLine1 - p1, kReverbLine2 - p2));
        n = min_int(n, min_int(kReverbAllpass1 - a1, kReverbAllpass2 - a2));
        n = min_int(n, min_int(kReverbLine1 - i1, kReverbLine1 - before1));
        n = min_int(n, min_int(kReverbLine2 - i2, kReverbLine2 - before2));

        const int32_t* const read1 = line1 + i1;
        const int32_t* const prior1 = line1 + before1;
        const int32_t* const read2 = line2 + i2;
        const int32_t* const prior2 = line2 + before2;
#if !defined(__SSE2__)
        int32_t* const write1 = line1 + p1;
        int32_t* const write2 = line2 + p2;
#endif
        int32_t* const diffuse1 = allpass1 + a1;
        int32_t* const diffuse2 = allpass2 + a2;
        const int32_t (*const in)[2] = v + k;
        int32_t (*const out_branch)[2] = branch + k;
        int32_t* const band_out = band + k;
        (void)band_out;
#if defined(__SSE2__)
        // The two branches side by side, one SSE2 lane each, from the interpolators to the
        // feedback products; the input filter and the 64-bit sums of the line writes stay
        // scalar. The products as mul_split_q16x4 / mul_trunc_q16x4, every weight below 65536
        // (run_frames checks); the read coefficient's sign goes onto the product afterwards,
        // as the truncated product is odd in its weight.
        const __m128i read_magnitude = _mm_set_epi32(0, 0, r->allpass_magnitude[1], r->allpass_magnitude[0]);
        const __m128i read_sign = _mm_set_epi32(0, 0, r->allpass_sign[1] < 0 ? -1 : 0, r->allpass_sign[0] < 0 ? -1 : 0);
        const __m128i tone4 = _mm_set1_epi32(static_cast<int32_t>(tone_coef));
        __m128i interpolated = _mm_set_epi32(0, 0, interpolated2, interpolated1);
        __m128i damping = _mm_set_epi32(0, 0, damping2, damping1);
        for (int i = 0; i < n; ++i) {
            if (!kQuietInput) {
                const int32_t f = (clamp_i32(in[i][0], -kInputLimit, kInputLimit) +
                                   clamp_i32(in[i][1], -kInputLimit, kInputLimit)) * 128;
                const int32_t e = one_pole_step_scaled(&input_low, f, static_cast<int32_t>(input_low_coef));
                band_out[i] = one_pole_step_scaled(&input_band, f - e, static_cast<int32_t>(tone_coef));
                if (f == 0) {
                    if (abs32(input_low) <= 255) input_low = 0;
                    if (abs32(input_band) <= 255) input_band = 0;
                }
            }
            const __m128i cur = _mm_unpacklo_epi32(_mm_cvtsi32_si128(read1[i]), _mm_cvtsi32_si128(read2[i]));
            const __m128i prior = _mm_unpacklo_epi32(_mm_cvtsi32_si128(prior1[i]), _mm_cvtsi32_si128(prior2[i]));
            const __m128i step = mul_trunc_q16x4(_mm_sub_epi32(cur, interpolated), read_magnitude);
            const __m128i o = _mm_add_epi32(prior, _mm_sub_epi32(_mm_xor_si128(step, read_sign), read_sign));
            interpolated = o;
            const __m128i t = _mm_unpacklo_epi32(_mm_cvtsi32_si128(diffuse1[i]), _mm_cvtsi32_si128(diffuse2[i]));
            const __m128i stored = _mm_add_epi32(o, div_toward_zero_x4<2>(t));
            diffuse1[i] = _mm_cvtsi128_si32(stored);
            diffuse2[i] = _mm_cvtsi128_si32(_mm_shuffle_epi32(stored, 1));
            const __m128i u = _mm_sub_epi32(t, div_toward_zero_x4<2>(stored));
            const __m128i hj = _mm_add_epi32(damping, mul_split_q16x4(_mm_sub_epi32(u, damping), tone4));
            damping = _mm_sub_epi32(_mm_add_epi32(hj, hj), damping);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out_branch[i]), hj);
        }
        interpolated1 = _mm_cvtsi128_si32(interpolated);
        interpolated2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(interpolated, 1));
        damping1 = _mm_cvtsi128_si32(damping);
        damping2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(damping, 1));
#else
        const int64_t coef1 = static_cast<int64_t>(r->allpass_sign[0]) * r->allpass_magnitude[0];
        const int64_t coef2 = static_cast<int64_t>(r->allpass_sign[1]) * r->allpass_magnitude[1];
        for (int i = 0; i < n; ++i) {
            int32_t b = 0;
            if (!kQuietInput) {
                const int32_t f = (clamp_i32(in[i][0], -kInputLimit, kInputLimit) +
                                   clamp_i32(in[i][1], -kInputLimit, kInputLimit)) * 128;
                const int32_t e = one_pole_step_scaled(&input_low, f, static_cast<int32_t>(input_low_coef));
                b = one_pole_step_scaled(&input_band, f - e, static_cast<int32_t>(tone_coef));
                if (f == 0) {
                    if (abs32(input_low) <= 255) input_low = 0;
                    if (abs32(input_band) <= 255) input_band = 0;
                }
            }
            const int32_t o1 = prior1[i] + static_cast<int32_t>((read1[i] - interpolated1) * coef1 / 65536);
            interpolated1 = o1;
            const int32_t o2 = prior2[i] + static_cast<int32_t>((read2[i] - interpolated2) * coef2 / 65536);
            interpolated2 = o2;
            const int32_t t1 = diffuse1[i];
            const int32_t stored1 = o1 + t1 / 4;
            diffuse1[i] = stored1;
            const int32_t h = one_pole_step_scaled(&damping1, t1 - stored1 / 4, static_cast<int32_t>(tone_coef));
            const int32_t t2 = diffuse2[i];
            const int32_t stored2 = o2 + t2 / 4;
            diffuse2[i] = stored2;
            const int32_t j = one_pole_step_scaled(&damping2, t2 - stored2 / 4, static_cast<int32_t>(tone_coef));
            const int64_t nh = static_cast<int32_t>(h * branch_gain1 / 65536);
            const int64_t pj = static_cast<int32_t>(j * branch_gain2 / 65536);
            write1[i] = clamp_i32(b + pj - nh, -kLineLimit, kLineLimit);
            write2[i] = clamp_i32(b + pj + nh, -kLineLimit, kLineLimit);
            out_branch[i][0] = h;
            out_branch[i][1] = j;
        }
#endif
        frame_counter += n;
        k += n;
        p1 += n;
        p2 += n;
        a1 += n;
        a2 += n;
        if (p1 == kReverbLine1) p1 = 0;
        if (p2 == kReverbLine2) p2 = 0;
        if (a1 == kReverbAllpass1) a1 = 0;
        if (a2 == kReverbAllpass2) a2 = 0;
    }

#if defined(__SSE2__)
    // The line writes of the chunk, after its reads (fast_path_fits has made sure that no read of
    // the chunk falls on an entry an earlier frame of it writes): b + P -+ N within +-2^26, four
    // frames at a time in 32 bits while every b, H and J lies within +-2^29 (so |P|, |N| do, and
    // no sum overflows), else on the 64-bit sums frame by frame.
    {
        int32_t write1[kEffectRunMax], write2[kEffectRunMax];
        const __m128i gain1 = _mm_set1_epi32(static_cast<int32_t>(branch_gain1));
        const __m128i gain2 = _mm_set1_epi32(static_cast<int32_t>(branch_gain2));
        const __m128i high = _mm_set1_epi32(kLineLimit), low = _mm_set1_epi32(-kLineLimit);
        const auto clamp = [&](__m128i x) {
            const __m128i above = _mm_cmpgt_epi32(x, high);
            x = _mm_or_si128(_mm_and_si128(above, high), _mm_andnot_si128(above, x));
            const __m128i below = _mm_cmpgt_epi32(low, x);
            return _mm_or_si128(_mm_and_si128(below, low), _mm_andnot_si128(below, x));
        };
        __m128i reach = _mm_setzero_si128();  // ORs of x ^ (x >> 31): below 2^29 when |x| is
        int k = 0;
        for (; k + 4 <= count; k += 4) {
            const __m128i first = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(branch[k])),
                                                    _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i second = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(branch[k + 2])),
                                                     _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i h = _mm_unpacklo_epi64(first, second);
            const __m128i j = _mm_unpackhi_epi64(first, second);
            const __m128i b = kQuietInput ? _mm_setzero_si128() : _mm_loadu_si128(reinterpret_cast<const __m128i*>(band + k));
            reach = _mm_or_si128(reach, _mm_xor_si128(h, _mm_srai_epi32(h, 31)));
            reach = _mm_or_si128(reach, _mm_xor_si128(j, _mm_srai_epi32(j, 31)));
            reach = _mm_or_si128(reach, _mm_xor_si128(b, _mm_srai_epi32(b, 31)));
            const __m128i nh = mul_trunc_q16x4(h, gain1);
            const __m128i bp = _mm_add_epi32(b, mul_trunc_q16x4(j, gain2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(write1 + k), clamp(_mm_sub_epi32(bp, nh)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(write2 + k), clamp(_mm_add_epi32(bp, nh)));
        }
        const bool narrow = (_mm_movemask_epi8(_mm_cmpgt_epi32(reach, _mm_set1_epi32((1 << 29) - 1))) == 0);
        for (int i = narrow ? k : 0; i < count; ++i) {
            const int64_t b = kQuietInput ? 0 : band[i];
            const int64_t nh = static_cast<int32_t>(branch[i][0] * branch_gain1 / 65536);
            const int64_t pj = static_cast<int32_t>(branch[i][1] * branch_gain2 / 65536);
            write1[i] = clamp_i32(b + pj - nh, -kLineLimit, kLineLimit);
            write2[i] = clamp_i32(b + pj + nh, -kLineLimit, kLineLimit);
        }
        ring_write(line1, kReverbLine1, start1, count, write1);
        ring_write(line2, kReverbLine2, start2, count, write2);
    }
#endif

    // Pass 2: the taps of every frame as straight arrays.
    int32_t tap[6][kEffectRunMax];
    for (int t = 0; t < 3; ++t) {
        ring_read(line1, kReverbLine1, wrap_below(start1 - kTaps[0][t], kReverbLine1), count, tap[t]);
        ring_read(line2, kReverbLine2, wrap_below(start2 - kTaps[1][t], kReverbLine2), count, tap[3 + t]);
    }
    const int32_t wet = r->wet_level;
    int k = 0;
#if defined(__SSE2__)
    // Four frames at a time; the split products as in mul_split_q16x4 (both weights below 65536).
    if (wet >= 0 && wet < 65536) {
        const __m128i sqrt2_minus1 = _mm_set1_epi32(kSqrt2Minus1);
        const __m128i wet4 = _mm_set1_epi32(wet);
        for (; k + 4 <= count; k += 4) {
            // [h0 j0 h1 j1], [h2 j2 h3 j3] -> [h0 h1 h2 h3], [j0 j1 j2 j3]
            const __m128i first = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(branch[k])),
                                                    _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i second = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(branch[k + 2])),
                                                     _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i h = _mm_unpacklo_epi64(first, second);
            const __m128i j = _mm_unpackhi_epi64(first, second);
            const __m128i q = div_toward_zero_x4<1>(_mm_sub_epi32(
                _mm_add_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tap[0] + k)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(tap[1] + k))),
                              h),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(tap[2] + k))));
            const __m128i rr = div_toward_zero_x4<1>(_mm_sub_epi32(
                _mm_add_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tap[3] + k)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(tap[4] + k))),
                              j),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(tap[5] + k))));
            const __m128i left = div_toward_zero_x4<8>(_mm_add_epi32(q, mul_split_q16x4(rr, sqrt2_minus1)));
            const __m128i right = div_toward_zero_x4<8>(_mm_sub_epi32(rr, mul_split_q16x4(q, sqrt2_minus1)));
            const __m128i out_left = mul_split_q16x4(left, wet4);
            const __m128i out_right = mul_split_q16x4(right, wet4);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y[k]), _mm_unpacklo_epi32(out_left, out_right));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y[k + 2]), _mm_unpackhi_epi32(out_left, out_right));
        }
    }
#endif
    for (; k < count; ++k) {
        const int32_t q = (tap[0][k] + tap[1][k] + branch[k][0] - tap[2][k]) / 2;
        const int32_t rr = (tap[3][k] + tap[4][k] + branch[k][1] - tap[5][k]) / 2;
        const int32_t left = (q + mul_split_q16(rr, kSqrt2Minus1)) / 256;
        const int32_t right = (rr - mul_split_q16(q, kSqrt2Minus1)) / 256;
        y[k][0] = mul_split_q16(left, wet);
        y[k][1] = mul_split_q16(right, wet);
    }

    // The quiet count: frames since the last one with input or output (looked for from the end;
    // no silence check falls within the chunk).
    int last_heard = count - 1;
    while (last_heard >= 0 && (v[last_heard][0] | v[last_heard][1] | y[last_heard][0] | y[last_heard][1]) == 0)
        --last_heard;
    const int32_t quiet_count = last_heard < 0 ? r->quiet_count + count : count - 1 - last_heard;

    r->frame_counter = frame_counter;
    r->quiet_count = quiet_count;
    r->interpolated[0] = interpolated1;
    r->interpolated[1] = interpolated2;
    r->input_low_state = input_low;
    r->input_band_state = input_band;
    r->damping_state[0] = damping1;
    r->damping_state[1] = damping2;
    r->write_position[0] = p1;
    r->write_position[1] = p2;
    r->write_position[2] = a1;
    r->write_position[3] = a2;
}

// Whether the chunk's `count` frames may take run_frames_fast: awake, and the quiet count
// cannot reach a silence check (above 2047 and a multiple of 1024) within them.
bool fast_path_fits(const Reverb* r, int count) {
    if (r->silent) return false;
    // The lanes' products take weights 0..65535 (the clock's own are well within).
    for (int k = 0; k < 2; ++k)
        if (r->branch_gain[k] < 0 || r->branch_gain[k] > 65535 || r->allpass_magnitude[k] > 65535) return false;
    if (r->tone_coef < 0 || r->tone_coef > 65535) return false;
    const int64_t q = r->quiet_count;
    int64_t next_check = (q / 1024 + 1) * 1024;
    if (next_check < 2048) next_check = 2048;
    if (q + count >= next_check) return false;
#if defined(__SSE2__)
    // The line writes wait until the chunk's reads are done: a read of frame t falls on what
    // frame t - d or t - d - 1 writes (d the read delay, modulo the line), so every delay the
    // oscillators give within the chunk must lie within count..length - 1. They keep well inside
    // (1086..1143 and 1758..1815); followed here step by step all the same.
    int32_t osc_value[3] = {r->osc_value[0], r->osc_value[1], r->osc_value[2]};
    int32_t osc_partner[3] = {r->osc_partner[0], r->osc_partner[1], r->osc_partner[2]};
    const int32_t lengths[2] = {kReverbLine1, kReverbLine2};
    for (int c = r->frame_counter;; ) {
        for (int k = 0; k < 2; ++k) {
            const int32_t delay = (read_point(k, osc_value) - 0x8000) >> 16;
            if (delay < count || delay > lengths[k] - 1) return false;
        }
        // The next oscillator step within the chunk, if any.
        const int next = (c | 31) + 1;
        if (next > r->frame_counter + count) break;
        for (int o = 0; o < 3; ++o) {
            osc_value[o] += (osc_partner[o] * kOscCoef[o]) >> 16;
            osc_partner[o] -= (osc_value[o] * kOscCoef[o]) >> 16;
        }
        c = next;
    }
#endif
    return true;
}

void run_frames(Reverb* r, const int32_t (*v)[2], int count, int32_t (*y)[2], bool allow_fast) {
    if (allow_fast && fast_path_fits(r, count)) {
        int32_t any = r->input_low_state | r->input_band_state;
        const int32_t* const flat = v[0];
        for (int k = 0; k < 2 * count; ++k) any |= flat[k];
        if (any == 0) run_frames_fast<true>(r, v, count, y);
        else run_frames_fast<false>(r, v, count, y);
    } else {
        run_frames_plain(r, v, count, y);
    }
}

}  // namespace

void reverb_init(Reverb* reverb, int32_t* memory) {
    std::memset(reverb, 0, sizeof(*reverb));
    reverb->memory = memory;
    reverb_reset(reverb);
}

void reverb_reset(Reverb* reverb) {
    int32_t* memory = reverb->memory;
    std::memset(reverb, 0, sizeof(*reverb));
    reverb->memory = memory;
    reverb->osc_value[2] = 11585;
    reverb->osc_partner[0] = 16384;
    reverb->osc_partner[1] = 16384;
    reverb->osc_partner[2] = -11585;
    compute_read_delays(reverb);
    reverb->input_low_coef = one_pole_coef(160, 32000);
    reverb->cached_decay = -1;
    reverb->cached_tone = -1;
    reverb->silent = 1;
}

void reverb_configure(Reverb* reverb, bool send_present, int32_t decay_ms, int32_t tone, int32_t mix_percent) {
    if (!reverb->active) {
        if (!send_present) return;
        reverb->active = 1;
        clear_tank(reverb);
    }
    decay_ms = clamp_i32(decay_ms, 100, 10000);
    tone = clamp_i32(tone, 0, 100);
    if (decay_ms != reverb->cached_decay || tone != reverb->cached_tone) {
        reverb->cached_decay = decay_ms;
        reverb->cached_tone = tone;
        int32_t cents = ratio_cents(static_cast<uint32_t>(decay_ms), 1000);
        reverb->decay_level = static_cast<int32_t>(cents_ratio_q16(cents * -18 / 100));
        // 2^-0.5 times the gain that makes loops of about 39.4 and 63.1 ms fall by 60 dB.
        reverb->branch_gain[0] = static_cast<int32_t>(cents_ratio_q16(-(120731490 / decay_ms) - 153600));
        reverb->branch_gain[1] = static_cast<int32_t>(cents_ratio_q16(-(193824539 / decay_ms) - 153600));
        reverb->tone_coef = one_pole_coef((tone * tone * 174 + 50) / 100 + 600, 32000);
    }
    reverb_set_mix(reverb, mix_percent);
}

void reverb_set_mix(Reverb* reverb, int32_t mix_percent) {
    int32_t mix = kPercentTable[clamp_i32(mix_percent, 0, 100)];
    reverb->wet_level = mul_split_q16(mix, static_cast<int32_t>((static_cast<int64_t>(reverb->decay_level) * 22403) >> 16));
}

namespace {

void block(Reverb* reverb, const EffectClock* clock, const int32_t* input, int32_t* mix, bool allow_fast) {
    if (!reverb->active) return;
    // Silent with nothing coming in: every frame of the chunk would leave everything as it is.
    if (reverb_silent(reverb) && effect_input_zero(input, clock->frames)) return;
    int32_t v[kEffectRunMax][2];
    int32_t y[kEffectRunMax][2];
    const int count = effect_clock_inputs(clock, input, reverb->previous_input, v);
    effect_outputs_load(y, reverb->previous_output, reverb->current_output);
    run_frames(reverb, v, count, y + 2, allow_fast);
    effect_clock_outputs(clock, y, mix);
    effect_outputs_keep(y, count, reverb->previous_output, reverb->current_output);
}

}  // namespace

void reverb_block(Reverb* reverb, const EffectClock* clock, const int32_t* input, int32_t* mix) {
    block(reverb, clock, input, mix, true);
}

void reverb_block_plain(Reverb* reverb, const EffectClock* clock, const int32_t* input, int32_t* mix) {
    block(reverb, clock, input, mix, false);
}

bool reverb_silent(const Reverb* reverb) {
    return reverb->silent && effect_edges_zero(reverb->previous_input, reverb->previous_output, reverb->current_output);
}
