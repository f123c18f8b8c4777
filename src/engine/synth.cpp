#include "engine/synth.h"

#include "engine/voice.h"

#include "model/numeric.h"

#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Filter envelope multiplier per control block, by decay index (0 fast .. 15 slow).
static const int32_t kFilterDecay[] = {
    64748, 64882, 64994, 65086, 65163, 65226, 65279, 65323,
    65359, 65390, 65415, 65435, 65453, 65467, 65479, 65488,
};
static_assert(std::size(kFilterDecay) == 16);

// Resonance compensation by filter coefficient / 4096, interpolated on the low 12 bits.
static const int32_t kResonanceComp[] = {
    65433, 58056, 51786, 46475, 41944, 38045, 34664, 31715, 29128, 26840,
};
static_assert(std::size(kResonanceComp) == 10);

constexpr int32_t kNotePeak = 43691;          // envelope peak of a full-volume note (2/3)
constexpr int32_t kAccentRaise = 40000;       // accent envelope added per accent
constexpr int32_t kAccentDecay = 65062;       // accent envelope multiplier per control block
constexpr int32_t kAccentSmooth = 4587;       // smoothing of the accent envelope
constexpr int32_t kCutoffBase = 307200;       // 50 Hz * 2 (one octave in 1/256 cent)
constexpr int32_t kCutoffMax = 2390272;       // about 11 kHz
constexpr uint32_t kMinPhaseInc = 4096;

inline int32_t mul_div16(int64_t a, int64_t b) { return static_cast<int32_t>(a * b / 65536); }

inline void update_phase_inc(SynthVoice* v, uint64_t inc) {
    uint32_t p = static_cast<uint32_t>(inc);
    if (p < kMinPhaseInc) p = kMinPhaseInc;
    if (p != v->phase_inc) {
        v->phase_inc = p;
        v->blep_scale = static_cast<uint32_t>((256ull << 32) / p);
    }
}

}  // namespace

// One band-limited saw sample at phase p: the plain ramp with a two-sample polynomial step
// correction around the wrap.
int32_t synth_saw(uint32_t p, uint32_t inc, uint32_t blep_scale) {
    int32_t s = static_cast<int32_t>(p >> 16) - 32768;
    if (p < inc) {
        int32_t t = 32768 - static_cast<int32_t>((static_cast<uint64_t>(p >> 12) * blep_scale) >> 13);
        s += (t * t) >> 15;
    } else if (p > 0u - inc) {
        uint32_t rest = 0u - p;  // 2^32 - p
        int32_t t = 32768 - static_cast<int32_t>((static_cast<uint64_t>(rest >> 12) * blep_scale) >> 13);
        s -= (t * t) >> 15;
    }
    return s;
}

// The synth's root note is 65.406 Hz (given in thousandths against the output rate).
uint64_t synth_base_inc(int32_t cents_256) { return rate_ratio(65406, 44100000, cents_256); }

void synth_setup(SynthVoice* v, int fine, int delay, int downsample, int choke, int accent_boost) {
    fine = clamp_i32(fine, -100, 100);
    delay = clamp_i32(delay, 0, 100);
    accent_boost = clamp_i32(accent_boost, 100, 200);
    v->resonance_term = (fine + 100) * 308;
    v->env_amount_term = delay * 12288;
    v->accent_term = (accent_boost - 100) * 4608;
    v->accent_peak = (accent_boost + 100) * 43691 / 200;
    v->decay_index = clamp_i32(downsample, 0, 15);
    v->square = choke ? 1 : 0;
}

void synth_note_start(SynthVoice* v, int step_volume, bool accent, bool keep) {
    step_volume = clamp_i32(step_volume, 1, 8);
    if (accent) {
        v->accent_env += kAccentRaise;
        if (v->accent_env > 65536) v->accent_env = 65536;
    }
    v->filter_env = 65536;
    v->env_amount = ((step_volume + 8) * 65536) / 16;
    v->env_peak = step_volume * (accent ? v->accent_peak : kNotePeak) / 8;
    if (!keep) {
        v->env = 0;
        v->amp = 0;
    }
    v->env_decay = kSynthDecay;
    v->attack_left = 4;
    v->control_left = 0;
}

void synth_cut(SynthVoice* v) {
    v->env_decay = kSynthCutDecay;
    v->attack_left = 0;
}

void synth_control(SynthVoice* v, const SynthShared& sh) {
    // Slide, at control rate.
    if (*sh.slide_left > 0) {
        int32_t s = *sh.slide_left < kSynthControlFrames ? *sh.slide_left : kSynthControlFrames;
        *sh.cur_pitch += *sh.slide_step * s;
        *sh.slide_left -= s;
        if (*sh.slide_left == 0) *sh.cur_pitch = *sh.pitch_target;
        *sh.inc = (sh.base_inc * static_cast<uint64_t>(static_cast<uint32_t>(*sh.cur_pitch))) >> 24;
    }
    update_phase_inc(v, *sh.inc);

    v->filter_env = mul_div16(v->filter_env, kFilterDecay[v->decay_index & 15]);
    v->accent_env = mul_div16(v->accent_env, kAccentDecay);
    v->accent_smooth += mul_div16(v->accent_env - v->accent_smooth, kAccentSmooth);

    if (v->attack_left > 0) {
        v->env += (v->env_peak - v->env) / v->attack_left;
        v->attack_left -= 1;
    } else {
        v->env = mul_div16(v->env, v->env_decay);
    }
    if (v->attack_left == 0 && v->env < kSynthStopLevel) {
        *sh.playing = 0;
        return;
    }
    v->amp_step = (v->env - v->amp) / kSynthControlFrames;

    // Cutoff in 1/256 cent: the envelope, the accent and the channel's cutoff setting.
    int64_t x = static_cast<int64_t>(v->env_amount_term) * v->filter_env / 65536 * v->env_amount / 65536 +
                static_cast<int64_t>(v->accent_term) * v->accent_smooth / 65536 + kCutoffBase +
                static_cast<int64_t>(sh.pan_term / 256) * 66;
    int32_t xc = clamp_i32(x, 0, kCutoffMax);
    uint64_t m = cents_ratio_q16(xc);
    int32_t f = static_cast<int32_t>((m * 25) / 32768);
    int32_t g = one_pole_coef(f, 44100);
    v->cutoff_step = (g - v->cutoff) / kSynthControlFrames;

    int32_t idx = g / 4096;
    int32_t c;
    if (idx >= 9) {
        c = kResonanceComp[9];
    } else {
        if (idx < 0) idx = 0;
        c = kResonanceComp[idx] + (((kResonanceComp[idx + 1] - kResonanceComp[idx]) * (g & 4095)) >> 12);
    }
    v->resonance = mul_div16(c, v->resonance_term);
    v->input_gain = 21000 + (v->resonance * 2625) / 4096;
    v->control_left = kSynthControlFrames;
}

namespace {

// The plain path: `count` samples inside one control block, the voice's state in locals; the
// square as the difference of two saws half a cycle apart.
template <bool kSquare>
void render_run(SynthVoice* v, int32_t gain_left, int32_t gain_right, int32_t* out, int count, int32_t* last) {
    const uint32_t inc = v->phase_inc, blep_scale = v->blep_scale;
    const int64_t input_gain = v->input_gain, resonance = v->resonance;
    const int32_t cutoff_step = v->cutoff_step, amp_step = v->amp_step;
    uint32_t phase = v->phase;
    int32_t s0 = v->stage[0], s1 = v->stage[1], s2 = v->stage[2], s3 = v->stage[3];
    int32_t feedback = v->feedback, cutoff = v->cutoff, amp = v->amp;
    int32_t sample = 0;
    for (int i = 0; i < count; ++i) {
        phase += inc;
        int32_t s = synth_saw(phase, inc, blep_scale);
        if (kSquare) s = ((s - synth_saw(phase + 0x80000000u, inc, blep_scale)) * 5) >> 3;

        // Filter input with resonance feedback, then a cubic soft clip (2^24 = full scale).
        int64_t u = static_cast<int64_t>(256 * s) * input_gain / 65536 - 4 * (feedback * resonance / 65536);
        int64_t c = u >> 9;
        if (c > 32767) c = 32767;
        if (c < -32767) c = -32767;
        if (u > (1 << 24)) u = 1 << 24;
        if (u < -(1 << 24)) u = -(1 << 24);
        u -= 512 * (((((c * c) >> 15) * c >> 15) * 21845) >> 16);

        cutoff += cutoff_step;
        const int64_t y0 = s0 + (u - s0) * cutoff / 65536;
        s0 = static_cast<int32_t>(2 * y0 - s0);
        const int64_t y1 = s1 + (y0 - s1) * cutoff / 65536;
        s1 = static_cast<int32_t>(2 * y1 - s1);
        const int64_t y2 = s2 + (y1 - s2) * cutoff / 65536;
        s2 = static_cast<int32_t>(2 * y2 - s2);
        const int64_t y3 = s3 + (y2 - s3) * cutoff / 65536;
        s3 = static_cast<int32_t>(2 * y3 - s3);
        const int32_t y = static_cast<int32_t>(y3);
        feedback = y;

        amp += amp_step;
        sample = clamp_i32(static_cast<int64_t>((y >> 9) * 3) * amp / 65536, -32768, 32767);
        out[2 * i] = static_cast<int32_t>((static_cast<int64_t>(sample) * gain_left + 32768) >> 16);
        out[2 * i + 1] = static_cast<int32_t>((static_cast<int64_t>(sample) * gain_right + 32768) >> 16);
    }
    v->phase = phase;
    v->stage[0] = s0;
    v->stage[1] = s1;
    v->stage[2] = s2;
    v->stage[3] = s3;
    v->feedback = feedback;
    v->cutoff = cutoff;
    v->amp = amp;
    if (count > 0) *last = sample;
}

}  // namespace

void synth_render_plain(SynthVoice* v, const SynthShared& sh, int32_t gain_left, int32_t gain_right,
                        int32_t* out, int n) {
    int i = 0;
    if (*sh.playing) {
        while (i < n) {
            if (v->control_left <= 0) {
                synth_control(v, sh);
                if (!*sh.playing) break;
            }
            const int count = v->control_left < n - i ? v->control_left : n - i;
            if (v->square) render_run<true>(v, gain_left, gain_right, out + 2 * i, count, sh.last);
            else render_run<false>(v, gain_left, gain_right, out + 2 * i, count, sh.last);
            v->control_left -= count;
            i += count;
        }
    }
    for (; i < n; ++i) {
        out[2 * i] = 0;
        out[2 * i + 1] = 0;
    }
}

namespace {

// ---- the group path ----
// Nothing the control updates and the oscillator compute depends on the filter, so one voice's
// frames go in three passes: the control pass runs the control updates and the oscillator and
// lays out what the filter needs per sample; the filter pass runs the voices' filters side by
// side, one sample of each voice in turn, and applies the amplitude.

// One voice's frames between the passes.
struct Lane {
    int64_t drive[kSynthGroupFrames];      // filter input before the feedback: (256 * s) * input_gain / 65536
    int32_t cutoff[kSynthGroupFrames];     // coefficient in use for the sample
    int32_t resonance[kSynthGroupFrames];  // feedback factor for the sample
    int32_t amp[kSynthGroupFrames];        // amplitude for the sample
    int32_t out[kSynthGroupFrames];        // the fourth stage's output (the next feedback)
    int32_t* samples;                      // where the samples go
    int32_t stage[4];
    int32_t feedback;
    int32_t frames;        // frames the note sounds (up to its end)
    int32_t cutoff_bits;   // OR of the coefficients: outside 0..65535 when one of them is
    int32_t resonance_bits;  // OR of the feedback factors: negative when one of them is
    int32_t amp_bits;      // OR of the amplitudes: outside 0..131071 when one of them is
};

template <bool kSquare>
inline int32_t oscillator(uint32_t phase, uint32_t inc, uint32_t blep_scale) {
    int32_t s = synth_saw(phase, inc, blep_scale);
    if (kSquare) s = ((s - synth_saw(phase + 0x80000000u, inc, blep_scale)) * 5) >> 3;
    return s;
}

// Samples [from, to) of a control block, one at a time.
template <bool kSquare>
void control_samples(Lane* lane, int from, int to, uint32_t* phase, uint32_t inc, uint32_t blep_scale,
                     int64_t input_gain, int32_t resonance, int32_t* cutoff, int32_t cutoff_step, int32_t* amp,
                     int32_t amp_step) {
    for (int i = from; i < to; ++i) {
        *phase += inc;
        lane->drive[i] = static_cast<int64_t>(256 * oscillator<kSquare>(*phase, inc, blep_scale)) * input_gain / 65536;
        *cutoff += cutoff_step;
        lane->cutoff[i] = *cutoff;
        lane->resonance[i] = resonance;
        *amp += amp_step;
        lane->amp[i] = *amp;
    }
}

#if defined(__SSE2__)
// x * g / 65536 rounded toward zero in 32-bit lanes, for |x| below 2^32 and g = (gain << 16) | gain
// with a gain of 0..65535: with |x| = h * 65536 + l, floor(|x| * gain / 65536) = h * gain +
// floor(l * gain / 65536); the 16-bit high products give floor(l * gain / 65536) in the low half
// and the high half of h * gain in the high half, the low products' high halves shifted down add
// the low half of h * gain (the sum is below 2^32). The sign goes back on after.
inline __m128i mul_q16_trunc(__m128i x, __m128i gg) {
    const __m128i sign = _mm_srai_epi32(x, 31);
    const __m128i mag = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
    const __m128i t = _mm_add_epi32(_mm_mulhi_epu16(mag, gg), _mm_srli_epi32(_mm_mullo_epi16(mag, gg), 16));
    return _mm_sub_epi32(_mm_xor_si128(t, sign), sign);
}

// The plain ramp (p >> 16) - 32768 of four phases.
inline __m128i saw_ramp(__m128i p) { return _mm_sub_epi32(_mm_srli_epi32(p, 16), _mm_set1_epi32(32768)); }
#endif

// One control block's samples [at, at + count): the oscillator, the drive, the cutoff and
// amplitude ramps.
template <bool kSquare>
void control_run(SynthVoice* v, Lane* lane, int at, int count) {
    const uint32_t inc = v->phase_inc, blep_scale = v->blep_scale;
    const int64_t input_gain = v->input_gain;
    const int32_t resonance = v->resonance, cutoff_step = v->cutoff_step, amp_step = v->amp_step;
    uint32_t phase = v->phase;
    int32_t cutoff = v->cutoff, amp = v->amp;
    int i = at;
    const int end = at + count;
#if defined(__SSE2__)
    // Four samples at a time. The ramps are exact in lanes (wrapping additions, as the 32-bit
    // scalar ones). The step correction applies where p < inc or p > 2^32 - inc; for inc up to
    // 2^31 those are the phases with (p + inc - 1) mod 2^32 below 2 * inc - 1 (unsigned), and a
    // group of four with one of them (one or two per cycle) is redone one sample at a time.
    if (input_gain >= 0 && input_gain <= 65535 && inc <= 0x80000000u && end - i >= 4) {
        const int32_t cutoff_start = cutoff, amp_start = amp;
        const __m128i gg = _mm_set1_epi32(static_cast<int32_t>(input_gain * 65537));
        const __m128i flip = _mm_set1_epi32(INT32_MIN);
        const __m128i near_limit = _mm_set1_epi32(static_cast<int32_t>((2 * inc - 1) ^ 0x80000000u));
        const __m128i near_bias = _mm_set1_epi32(static_cast<int32_t>(inc - 1));
        const __m128i inc4 = _mm_set1_epi32(static_cast<int32_t>(4 * inc));
        const __m128i cut4 = _mm_set1_epi32(4 * cutoff_step), amp4 = _mm_set1_epi32(4 * amp_step);
        const __m128i res = _mm_set1_epi32(resonance);
        // Lane j holds the value after j + 1 steps (the products wrap like the repeated sums).
        __m128i p = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(phase)),
                                  _mm_set_epi32(static_cast<int32_t>(4 * inc), static_cast<int32_t>(3 * inc),
                                                static_cast<int32_t>(2 * inc), static_cast<int32_t>(inc)));
        __m128i cut = _mm_add_epi32(_mm_set1_epi32(cutoff),
                                    _mm_set_epi32(4 * cutoff_step, 3 * cutoff_step, 2 * cutoff_step, cutoff_step));
        __m128i am = _mm_add_epi32(_mm_set1_epi32(amp), _mm_set_epi32(4 * amp_step, 3 * amp_step, 2 * amp_step, amp_step));
        __m128i cbits = _mm_setzero_si128(), abits = _mm_setzero_si128();
        for (; i + 4 <= end; i += 4) {
            __m128i s = saw_ramp(p);
            __m128i near = _mm_cmpgt_epi32(near_limit, _mm_xor_si128(_mm_add_epi32(p, near_bias), flip));
            if (kSquare) {
                const __m128i q = _mm_xor_si128(p, flip);  // half a cycle on
                near = _mm_or_si128(near, _mm_cmpgt_epi32(near_limit, _mm_xor_si128(_mm_add_epi32(q, near_bias), flip)));
                const __m128i d = _mm_sub_epi32(s, saw_ramp(q));
                s = _mm_srai_epi32(_mm_add_epi32(d, _mm_slli_epi32(d, 2)), 3);
            }
            const __m128i drive = mul_q16_trunc(_mm_slli_epi32(s, 8), gg);
            const __m128i dsign = _mm_srai_epi32(drive, 31);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lane->drive + i), _mm_unpacklo_epi32(drive, dsign));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lane->drive + i + 2), _mm_unpackhi_epi32(drive, dsign));
            if (_mm_movemask_epi8(near) != 0) {
                uint32_t ph = phase;
                for (int j = 0; j < 4; ++j) {
                    ph += inc;
                    lane->drive[i + j] = static_cast<int64_t>(256 * oscillator<kSquare>(ph, inc, blep_scale)) * input_gain / 65536;
                }
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lane->cutoff + i), cut);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lane->resonance + i), res);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lane->amp + i), am);
            cbits = _mm_or_si128(cbits, cut);
            abits = _mm_or_si128(abits, am);
            p = _mm_add_epi32(p, inc4);
            cut = _mm_add_epi32(cut, cut4);
            am = _mm_add_epi32(am, amp4);
            phase += 4 * inc;
        }
        cbits = _mm_or_si128(cbits, _mm_shuffle_epi32(cbits, 0x4E));
        cbits = _mm_or_si128(cbits, _mm_shuffle_epi32(cbits, 0xB1));
        abits = _mm_or_si128(abits, _mm_shuffle_epi32(abits, 0x4E));
        abits = _mm_or_si128(abits, _mm_shuffle_epi32(abits, 0xB1));
        lane->cutoff_bits |= _mm_cvtsi128_si32(cbits);
        lane->amp_bits |= _mm_cvtsi128_si32(abits);
        const uint32_t done = static_cast<uint32_t>(i - at);
        cutoff = static_cast<int32_t>(static_cast<uint32_t>(cutoff_start) + done * static_cast<uint32_t>(cutoff_step));
        amp = static_cast<int32_t>(static_cast<uint32_t>(amp_start) + done * static_cast<uint32_t>(amp_step));
    }
#endif
    const int tail = i;
    control_samples<kSquare>(lane, i, end, &phase, inc, blep_scale, input_gain, resonance, &cutoff, cutoff_step,
                             &amp, amp_step);
    for (int j = tail; j < end; ++j) {
        lane->cutoff_bits |= lane->cutoff[j];
        lane->amp_bits |= lane->amp[j];
    }
    v->phase = phase;
    v->cutoff = cutoff;
    v->amp = amp;
    lane->resonance_bits |= resonance;
}

// The control pass over n frames: stops at the note's end like the plain path.
void control_pass(SynthVoice* v, const SynthShared& sh, Lane* lane, int n) {
    lane->cutoff_bits = 0;
    lane->resonance_bits = 0;
    lane->amp_bits = 0;
    int i = 0;
    if (*sh.playing) {
        while (i < n) {
            if (v->control_left <= 0) {
                synth_control(v, sh);
                if (!*sh.playing) break;
            }
            const int count = v->control_left < n - i ? v->control_left : n - i;
            if (v->square) control_run<true>(v, lane, i, count);
            else control_run<false>(v, lane, i, count);
            v->control_left -= count;
            i += count;
        }
    }
    lane->frames = i;
    for (int k = 0; k < 4; ++k) lane->stage[k] = v->stage[k];
    lane->feedback = v->feedback;
}

// Hides a value's origin from the optimiser. Clamped values feed a chain of products; seen
// through, the compiler splits the loop into a branch per clamp case, and a signal that keeps
// crossing the clip level then pays a mispredicted branch per sample. Hidden, the clamps stay
// conditional moves.
inline void opaque(int64_t& x) {
#if defined(__GNUC__)
    __asm__("" : "+r"(x));
#else
    (void)x;
#endif
}

// The filter input from the drive and the feedback, for any feedback factor.
inline int64_t feedback_input_any(int64_t drive, int32_t feedback, int32_t resonance) {
    return drive - 4 * (static_cast<int64_t>(feedback) * resonance / 65536);
}

// The same for a factor of at least 0, which synth_control always makes. The 16.16 product of
// the plain path rounds toward zero: trunc(p / 65536) is floor((p + bias) / 65536) with bias
// 65535 when p < 0 and 0 when p > 0 (when p = 0 either gives 0). With the factor at least 0, p
// is negative only when the feedback is, so the bias comes from the feedback alone, alongside
// the multiply instead of after it.
inline int64_t feedback_input(int64_t drive, int32_t feedback, int32_t resonance) {
    const int64_t f = feedback;
    return drive - 4 * ((f * resonance + ((f >> 63) & 65535)) >> 16);
}

// u - u^3 / 3 in units where 2^24 = 1, with c = (u >> 9) held to -32767..32767 and u to
// -2^24..2^24. Clamping u to the span whose >> 9 gives -32767..32767 before the shift holds c
// the same way.
inline int64_t soft_clip(int64_t u) {
    constexpr int64_t kClipLow = -32767 * 512, kClipHigh = 32767 * 512 + 511;
    int64_t c = u > kClipHigh ? kClipHigh : u;
    opaque(c);
    c = c < kClipLow ? kClipLow : c;
    opaque(c);
    c >>= 9;
    if (u > (1 << 24)) u = 1 << 24;
    opaque(u);
    if (u < -(1 << 24)) u = -(1 << 24);
    opaque(u);
    return u - 512 * (((((c * c) >> 15) * c >> 15) * 21845) >> 16);
}

// One low-pass stage: y = s + d with d = trunc((in - s) * cutoff / 65536), the state
// s' = 2 * y - s = y + d. For a cutoff of at least 0 the product is negative only when in - s is.
inline int64_t filter_stage(int64_t in, int64_t cutoff, int32_t* state) {
    const int64_t s = *state;
    const int64_t v = in - s;
    const int64_t d = (v * cutoff + ((v >> 63) & 65535)) >> 16;
    const int64_t y = s + d;
    *state = static_cast<int32_t>(y + d);
    return y;
}

// The same stages for any cutoff, as the plain path writes them.
inline int32_t filter_stages_any(int64_t in, int32_t cutoff, int32_t* st) {
    for (int k = 0; k < 4; ++k) {
        const int64_t y = st[k] + (in - st[k]) * cutoff / 65536;
        st[k] = static_cast<int32_t>(2 * y - st[k]);
        in = y;
    }
    return static_cast<int32_t>(in);
}

// The sample from the fourth stage's output and the amplitude.
inline int32_t output_sample(int32_t y, int32_t amp) {
    return clamp_i32(static_cast<int64_t>((y >> 9) * 3) * amp / 65536, -32768, 32767);
}

// Frames [from, to) of K voices' filters, one sample of each in turn; the fourth stage's
// outputs go to the lanes' `out`.
template <int K>
void filter_pass(Lane* const* lanes, int from, int to) {
    int32_t st[K][4];
    int32_t fb[K];
    for (int k = 0; k < K; ++k) {
        for (int j = 0; j < 4; ++j) st[k][j] = lanes[k]->stage[j];
        fb[k] = lanes[k]->feedback;
    }
    // Step by step across the voices, so that the instructions come in about the order in
    // which their inputs become ready.
    for (int i = from; i < to; ++i) {
        int64_t x[K], g[K];
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) x[k] = feedback_input(lanes[k]->drive[i], fb[k], lanes[k]->resonance[i]);
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) x[k] = soft_clip(x[k]);
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) g[k] = lanes[k]->cutoff[i];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
#pragma GCC unroll 4
            for (int k = 0; k < K; ++k) x[k] = filter_stage(x[k], g[k], &st[k][j]);
        }
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            fb[k] = static_cast<int32_t>(x[k]);
            lanes[k]->out[i] = fb[k];
        }
    }
    for (int k = 0; k < K; ++k) {
        for (int j = 0; j < 4; ++j) lanes[k]->stage[j] = st[k][j];
        lanes[k]->feedback = fb[k];
    }
}

void filter_pass_any(Lane* lane) {
    int32_t st[4] = {lane->stage[0], lane->stage[1], lane->stage[2], lane->stage[3]};
    int32_t fb = lane->feedback;
    for (int i = 0; i < lane->frames; ++i) {
        const int64_t u = soft_clip(feedback_input_any(lane->drive[i], fb, lane->resonance[i]));
        fb = filter_stages_any(u, lane->cutoff[i], st);
        lane->out[i] = fb;
    }
    for (int j = 0; j < 4; ++j) lane->stage[j] = st[j];
    lane->feedback = fb;
}

void filter_lanes(Lane* const* lanes, int count, int from, int to) {
    switch (count) {
    case 1: filter_pass<1>(lanes, from, to); break;
    case 2: filter_pass<2>(lanes, from, to); break;
    default: filter_pass<3>(lanes, from, to); break;
    }
}

constexpr int kFilterGroup = 3;  // voices whose filters run side by side

// The filter pass of count lanes: up to three at a time over the frames all of them sound,
// then each alone over the rest of its frames.
void filter_all(Lane* lanes, int count) {
    Lane* group[kFilterGroup];
    int k = 0;
    int size = 0;
    int common = kSynthGroupFrames;
    auto flush = [&]() {
        if (size == 0) return;
        if (common > 0) filter_lanes(group, size, 0, common);
        for (int j = 0; j < size; ++j)
            if (group[j]->frames > common) filter_lanes(&group[j], 1, common, group[j]->frames);
        size = 0;
        common = kSynthGroupFrames;
    };
    for (; k < count; ++k) {
        Lane* lane = &lanes[k];
        if (lane->frames == 0) continue;
        if ((lane->cutoff_bits & ~0xFFFF) != 0 || lane->resonance_bits < 0) {
            filter_pass_any(lane);
            continue;
        }
        group[size++] = lane;
        if (lane->frames < common) common = lane->frames;
        if (size == kFilterGroup) flush();
    }
    flush();
}

// The samples of a lane from the fourth stage's outputs and the amplitudes.
void output_pass(Lane* lane) {
    const int frames = lane->frames;
    const int32_t* y = lane->out;
    const int32_t* amp = lane->amp;
    int32_t* samples = lane->samples;
    int i = 0;
#if defined(__SSE2__)
    // Four samples at a time when every amplitude is 0..131071: w = (y >> 9) * 3 is within
    // +-2^24, so |w| * amp (an unsigned 32 x 32 -> 64-bit lane product) is below 2^41 and
    // |w| * amp >> 16 below 2^25, the magnitude of the product rounded toward zero. The sign
    // goes back on, and the 32 -> 16-bit saturating pack is the clamp to -32768..32767.
    if ((lane->amp_bits & ~0x1FFFF) == 0) {
        const __m128i high_words = _mm_set_epi32(-1, 0, -1, 0);
        for (; i + 4 <= frames; i += 4) {
            __m128i w = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i)), 9);
            w = _mm_add_epi32(w, _mm_add_epi32(w, w));
            const __m128i sign = _mm_srai_epi32(w, 31);
            const __m128i mag = _mm_sub_epi32(_mm_xor_si128(w, sign), sign);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(amp + i));
            const __m128i even = _mm_srli_epi64(_mm_mul_epu32(mag, a), 16);
            const __m128i odd = _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(mag, 32), _mm_srli_epi64(a, 32)), 16);
            __m128i t = _mm_or_si128(even, _mm_and_si128(odd, high_words));
            t = _mm_sub_epi32(_mm_xor_si128(t, sign), sign);
            const __m128i p = _mm_packs_epi32(t, t);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm_srai_epi32(_mm_unpacklo_epi16(p, p), 16));
        }
    }
#endif
    for (; i < frames; ++i) samples[i] = output_sample(y[i], amp[i]);
}

// After the filters: silence from the note's end on, the state back into the voice.
void finish_job(SynthJob* job, const Lane* lane, int n) {
    SynthVoice* v = job->voice;
    const int frames = lane->frames;
    int32_t* samples = job->samples;
    for (int i = frames > 0 ? frames : 0; i < n; ++i) samples[i] = 0;
    if (frames > 0) {
        for (int k = 0; k < 4; ++k) v->stage[k] = lane->stage[k];
        v->feedback = lane->feedback;
        *job->shared.last = samples[frames - 1];
    }
    job->end_frame = frames;
}

void render_jobs(SynthJob* jobs, Lane* lanes, int count, int n) {
    for (int k = 0; k < count; ++k) {
        control_pass(jobs[k].voice, jobs[k].shared, &lanes[k], n);
        lanes[k].samples = jobs[k].samples;
    }
    filter_all(lanes, count);
    for (int k = 0; k < count; ++k) output_pass(&lanes[k]);
    for (int k = 0; k < count; ++k) finish_job(&jobs[k], &lanes[k], n);
}

}  // namespace

void synth_render_group(SynthJob* jobs, int count, int n) {
    if (count > kSynthGroupVoices) count = kSynthGroupVoices;
    if (n > kSynthGroupFrames) n = kSynthGroupFrames;
    Lane lanes[kSynthGroupVoices];
    render_jobs(jobs, lanes, count, n);
}

void synth_render(SynthVoice* v, const SynthShared& sh, int32_t gain_left, int32_t gain_right,
                  int32_t* out, int n) {
    Lane lane;
    int32_t samples[kSynthGroupFrames];
    for (int at = 0; at < n; at += kSynthGroupFrames) {
        const int len = n - at < kSynthGroupFrames ? n - at : kSynthGroupFrames;
        SynthJob job{v, sh, samples, 0};
        render_jobs(&job, &lane, 1, len);
        gain_frames(samples, gain_left, gain_right, out + 2 * at, len);
    }
}
