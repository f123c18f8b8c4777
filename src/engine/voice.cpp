#include "engine/voice.h"

#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/engine.h"
#include "model/numeric.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"

// step pitch -12..12 -> 2^24 * 2^(p / 12), rounded
const int32_t kStepPitchTable[] = {
    8388608,  8887421,  9415894,  9975792,  10568984, 11197448, 11863283, 12568711, 13316085,
    14107901, 14946800, 15835583, 16777216, 17774841, 18831788, 19951585, 21137968, 22394897,
    23726566, 25137421, 26632170, 28215802, 29893600, 31671166, 33554432,
};
static_assert(std::size(kStepPitchTable) == kStepPitchCount);

// downsample index -> period in CPU cycles (NTSC delta modulation rates)
const uint16_t kDmcPeriodTable[] = {
    428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54,
};
static_assert(std::size(kDmcPeriodTable) == kDmcPeriodCount);

namespace {

constexpr uint64_t kFadeRateOne = 1ull << 47;    // fade rates are 2^47 / length
constexpr uint64_t kDmcClockNum = 39375000;      // CPU clock * 22
constexpr uint64_t kDmcClockDen = 970200;        // 44100 * 22

int step_pitch(int p) {
    if (p < -12) p = -12;
    if (p > 12) p = 12;
    return kStepPitchTable[p + 12];
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Applies a 16.16 gain to a sample with rounding.
inline int32_t apply_gain(int32_t v, int32_t g) {
    return static_cast<int32_t>((static_cast<int64_t>(v) * g + 32768) >> 16);
}

// Per-side output gains from the channel gains and the note level.
inline void side_gains(VoiceGains gains, int32_t level, int32_t* gl, int32_t* gr) {
    uint64_t g = (static_cast<uint64_t>(static_cast<uint32_t>(gains.gain)) * static_cast<uint32_t>(level)) >> 16;
    uint64_t l = (static_cast<uint64_t>(static_cast<uint32_t>(gains.left)) * g) >> 16;
    uint64_t r = (static_cast<uint64_t>(static_cast<uint32_t>(gains.right)) * g) >> 16;
    *gl = static_cast<int32_t>(l < 65535 ? l : 65535);
    *gr = static_cast<int32_t>(r < 65535 ? r : 65535);
}

inline uint32_t playable(const SampleSlot* s) {
    // No data, or a sound without a rate (it could never advance): nothing to play.
    if (!s->pcm || (!s->is_dmc && s->rate == 0)) return 0;
    uint32_t len = playable_frames(s);
    // A region never reaches past the data it was cut from.
    if (s->region_start >= s->frames) return s->region_frames ? 0 : s->frames;
    uint32_t room = s->frames - s->region_start;
    return len < room ? len : room;
}

// One frame of the general path. Returns the sample value (before gains); sets *stopped when the
// voice ran out on this frame.
inline int32_t general_frame(Voice* v, const SampleSlot* s, uint32_t len, bool* stopped) {
    if (v->slide_left > 0) {
        v->cur_pitch += v->slide_step;
        v->slide_left -= 1;
        if (v->slide_left == 0) v->cur_pitch = v->pitch_target;
        voice_update_inc(v);
    }
    int32_t value;
    uint64_t i = v->pos >> 32;
    if (i < len) {
        uint32_t idx = static_cast<uint32_t>(i);
        if (s->is_dmc) {
            value = voice_faded(v, s, idx);
        } else if (v->ds_active) {
            int64_t k = static_cast<int64_t>((v->ds_pos + (1ull << 31)) >> 32);
            if (k != v->held_index) {
                uint64_t d = static_cast<uint64_t>(v->ds_divisor);
                uint64_t j = (16 * static_cast<uint64_t>(k) + d / 2) / d;
                if (j > len - 1) j = len - 1;
                v->held_value = voice_faded(v, s, static_cast<uint32_t>(j));
                v->held_index = static_cast<int32_t>(k);
            }
            value = v->held_value;
        } else {
            int32_t a = voice_faded(v, s, idx);
            int32_t b = idx + 1 < len ? voice_faded(v, s, idx + 1) : 0;
            int32_t frac = static_cast<int32_t>((v->pos & 0xFFFFFFFFu) >> 17);
            value = a + static_cast<int32_t>((static_cast<int64_t>(b - a) * frac) >> 15);
        }
        v->last = value;
    } else {
        if (v->tail > 15 || v->last == 0) {
            v->playing = 0;
            *stopped = true;
            return 0;
        }
        value = (15 - v->tail) * v->last / 16;
        v->tail += 1;
    }
    if (!v->backwards) {
        v->pos += v->inc;
        if (v->ds_active) v->ds_pos += v->ds_inc;
    } else if (v->pos >= v->inc) {
        v->pos -= v->inc;
        if (v->ds_active) v->ds_pos = v->ds_pos >= v->ds_inc ? v->ds_pos - v->ds_inc : 0;
    } else {
        v->pos = static_cast<uint64_t>(len) << 32;
        v->backwards = 0;
    }
    return value;
}

// Every value a fast run produces is 16-bit: a raw sample, or one interpolated between two raw
// samples (a + (((b - a) * frac) >> 15) lies between a and b). A run writes its values to a mono
// buffer of at most kRunFrames and the gains go on in a second pass.
constexpr int kRunFrames = 128;

#if defined(__SSE2__)
// Eight 16-bit values v with 16.16 gains of 0..65535, as four stereo frames (v * g + 32768) >> 16.
// v * g = hi * 65536 + lo with the signed high product hi (plus v where g's top bit is set: read
// as signed, the lane holds g - 65536) and the low product lo, so the result is hi + (lo >> 15),
// which lies in 16 bits.
struct PackedGains {
    __m128i left, right, top_left, top_right;
};

inline PackedGains packed_gains(int32_t gl, int32_t gr) {
    return {_mm_set1_epi16(static_cast<int16_t>(gl)), _mm_set1_epi16(static_cast<int16_t>(gr)),
            _mm_set1_epi16(gl >= 32768 ? -1 : 0), _mm_set1_epi16(gr >= 32768 ? -1 : 0)};
}

inline void store_gained(__m128i s, const PackedGains& g, int32_t* out) {
    const __m128i left = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(s, g.left), _mm_and_si128(s, g.top_left)),
                                       _mm_srli_epi16(_mm_mullo_epi16(s, g.left), 15));
    const __m128i right = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(s, g.right), _mm_and_si128(s, g.top_right)),
                                        _mm_srli_epi16(_mm_mullo_epi16(s, g.right), 15));
    const __m128i lo = _mm_unpacklo_epi16(left, right);
    const __m128i hi = _mm_unpackhi_epi16(left, right);
    // Each 16-bit value doubled into a 32-bit lane and shifted back: sign extension.
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_srai_epi32(_mm_unpacklo_epi16(lo, lo), 16));
    _mm_storeu_si128(o + 1, _mm_srai_epi32(_mm_unpackhi_epi16(lo, lo), 16));
    _mm_storeu_si128(o + 2, _mm_srai_epi32(_mm_unpacklo_epi16(hi, hi), 16));
    _mm_storeu_si128(o + 3, _mm_srai_epi32(_mm_unpackhi_epi16(hi, hi), 16));
}
#endif

// Stereo frames from 16-bit mono values with 16.16 gains of 0..65535: (v * g + 32768) >> 16.
void gain_mono(const int16_t* mono, int32_t gl, int32_t gr, int32_t* out, int n) {
    int i = 0;
#if defined(__SSE2__)
    const PackedGains g = packed_gains(gl, gr);
    for (; i + 8 <= n; i += 8)
        store_gained(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mono + i)), g, out + 2 * i);
#endif
    for (; i < n; ++i) {
        out[2 * i] = apply_gain(mono[i], gl);
        out[2 * i + 1] = apply_gain(mono[i], gr);
    }
}

// Linear interpolation of count frames from position p, moving by step each frame (the
// two's complement of inc for a reverse run); every frame reads base[i] and base[i + 1].
// Returns the position after the run.
uint64_t interpolate_run(const int16_t* base, uint64_t p, uint64_t step, int count, int16_t* mono) {
    int f = 0;
#if defined(__SSE2__)
    // a + (((b - a) * frac) >> 15) = (a * 32768 + (b - a) * frac) >> 15
    //                              = (a * (32767 - frac) + b * frac + a) >> 15,
    // an arithmetic shift either way (a * 32768 is a multiple of 2^15). The pair (a, b) is one
    // 32-bit read and the weights (32767 - frac, frac) fit signed 16-bit lanes, so one pmaddwd
    // forms both products; the sum stays below 2^30 in magnitude. The fractions come from the
    // low halves of the positions, which advance by the low half of the step modulo 2^32.
    const uint32_t p_lo = static_cast<uint32_t>(p);
    const uint32_t s_lo = static_cast<uint32_t>(step);
    __m128i lo = _mm_setr_epi32(static_cast<int32_t>(p_lo), static_cast<int32_t>(p_lo + s_lo),
                                static_cast<int32_t>(p_lo + 2 * s_lo), static_cast<int32_t>(p_lo + 3 * s_lo));
    const __m128i lo_step = _mm_set1_epi32(static_cast<int32_t>(4 * s_lo));
    const __m128i w_full = _mm_set1_epi32(32767);
    auto four = [&](__m128i fracs_lo) {
        uint32_t q[4];
        for (int k = 0; k < 4; ++k) {
            std::memcpy(&q[k], base + (p >> 32), 4);
            p += step;
        }
        const __m128i pairs = _mm_setr_epi32(static_cast<int32_t>(q[0]), static_cast<int32_t>(q[1]),
                                             static_cast<int32_t>(q[2]), static_cast<int32_t>(q[3]));
        const __m128i frac = _mm_srli_epi32(fracs_lo, 17);
        const __m128i w = _mm_or_si128(_mm_slli_epi32(frac, 16), _mm_sub_epi32(w_full, frac));
        const __m128i a = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
        return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, w), a), 15);
    };
    for (; f + 8 <= count; f += 8) {
        const __m128i first = four(lo);
        lo = _mm_add_epi32(lo, lo_step);
        const __m128i second = four(lo);
        lo = _mm_add_epi32(lo, lo_step);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mono + f), _mm_packs_epi32(first, second));
    }
#endif
    for (; f < count; ++f) {
        const uint32_t i = static_cast<uint32_t>(p >> 32);
        const int32_t a = base[i];
        const int32_t b = base[i + 1];
        const int32_t frac = static_cast<int32_t>((p & 0xFFFFFFFFu) >> 17);
        mono[f] = static_cast<int16_t>(a + static_cast<int32_t>((static_cast<int64_t>(b - a) * frac) >> 15));
        p += step;
    }
    return p;
}

// The fast runs. Each renders frames that the general path would render identically: no slide,
// every sample read lies clear of both fades and of the end. Returns the frames written (0 when
// the current frame needs the general path).
int fast_run(Voice* v, const SampleSlot* s, uint32_t len, int32_t gl, int32_t gr, int32_t* out, int n) {
    if (v->inc == 0 || v->slide_left > 0) return 0;
    const uint64_t fi = s->fade_in_frames;
    const uint64_t fo = s->fade_out_frames;
    const uint64_t pos = v->pos;
    const uint64_t inc = v->inc;
    if ((pos >> 32) < fi) return 0;
    const int16_t* base = s->pcm + s->region_start;
    if (n > kRunFrames) n = kRunFrames;
    int16_t mono[kRunFrames];

    if (!v->backwards && !s->is_dmc && !v->ds_active) {
        // Forward interpolation reads i and i + 1: both raw while i + 1 <= len - 1 - fo.
        if (static_cast<uint64_t>(len) < fo + 2) return 0;
        const uint64_t limit = (static_cast<uint64_t>(len) - 1 - fo) << 32;  // pos must stay below
        if (pos >= limit) return 0;
        uint64_t k = (limit - pos - 1) / inc + 1;
        int count = k < static_cast<uint64_t>(n) ? static_cast<int>(k) : n;
        if (((pos | inc) & 0xFFFFFFFFu) == 0) {
            // Whole-frame steps (a sound at the output rate, untuned): the fraction stays 0, so
            // every frame is the sample itself.
            const int16_t* at = base + (pos >> 32);
            const size_t step = static_cast<size_t>(inc >> 32);
            if (step == 1) {
                gain_mono(at, gl, gr, out, count);
            } else {
                for (int f = 0; f < count; ++f) mono[f] = at[static_cast<size_t>(f) * step];
                gain_mono(mono, gl, gr, out, count);
            }
            v->pos = pos + static_cast<uint64_t>(count) * inc;
            v->last = at[static_cast<size_t>(count - 1) * step];
            return count;
        }
        v->pos = interpolate_run(base, pos, inc, count, mono);
        gain_mono(mono, gl, gr, out, count);
        v->last = mono[count - 1];
        return count;
    }

    if (v->backwards && !s->is_dmc && !v->ds_active) {
        // Reverse interpolation down to the fade-in end; every frame steps back by inc.
        if (static_cast<uint64_t>(len) < fo + 2) return 0;
        const uint64_t limit = (static_cast<uint64_t>(len) - 1 - fo) << 32;
        if (pos >= limit) return 0;
        uint64_t lo = fi << 32;
        if (lo < inc) lo = inc;
        if (pos < lo) return 0;
        uint64_t k = (pos - lo) / inc + 1;
        int count = k < static_cast<uint64_t>(n) ? static_cast<int>(k) : n;
        v->pos = interpolate_run(base, pos, 0 - inc, count, mono);
        gain_mono(mono, gl, gr, out, count);
        v->last = mono[count - 1];
        return count;
    }

    if (v->backwards) return 0;

    if (s->is_dmc) {
        // Nearest sample, raw while i <= len - 1 - fo.
        if (static_cast<uint64_t>(len) < fo + 1) return 0;
        const uint64_t limit = (static_cast<uint64_t>(len) - fo) << 32;
        if (pos >= limit) return 0;
        uint64_t k = (limit - pos - 1) / inc + 1;
        int count = k < static_cast<uint64_t>(n) ? static_cast<int>(k) : n;
        uint64_t p = pos;
        for (int f = 0; f < count; ++f) {
            mono[f] = base[p >> 32];
            p += inc;
        }
        gain_mono(mono, gl, gr, out, count);
        v->pos = p;
        v->last = mono[count - 1];
        return count;
    }

    // Downsampled sample-and-hold: the frames stay inside the sound (pos below len); a new grid
    // index is taken here only when the sample it holds lies clear of both fades.
    if (v->ds_divisor <= 0) return 0;
    const uint64_t end = static_cast<uint64_t>(len) << 32;
    if (pos >= end) return 0;
    uint64_t k = (end - pos - 1) / inc + 1;
    int count = k < static_cast<uint64_t>(n) ? static_cast<int>(k) : n;
    const uint64_t d = static_cast<uint64_t>(v->ds_divisor);
    const uint64_t last_raw = static_cast<uint64_t>(len) - 1 - (fo < len ? fo : len);  // may wrap: checked below
    const bool any_raw = fo < len;
    uint64_t p = pos;
    uint64_t q = v->ds_pos;
    int32_t held_index = v->held_index;
    int32_t held = v->held_value;
    int f = 0;
    for (; f < count; ++f) {
        int64_t idx = static_cast<int64_t>((q + (1ull << 31)) >> 32);
        if (idx != held_index) {
            uint64_t j = (16 * static_cast<uint64_t>(idx) + d / 2) / d;
            if (j > len - 1) j = len - 1;
            if (!any_raw || j < fi || j > last_raw) break;
            held = base[j];
            held_index = static_cast<int32_t>(idx);
        }
        mono[f] = static_cast<int16_t>(held);
        p += inc;
        q += v->ds_inc;
    }
    gain_mono(mono, gl, gr, out, f);
    v->pos = p;
    v->ds_pos = q;
    v->held_index = held_index;
    v->held_value = held;
    if (f > 0) v->last = held;
    return f;
}

// Zero-crossing search outward from p over frames 0..n-1; returns p when there is none.
int64_t nearest_crossing(const int16_t* pcm, int64_t n, int64_t p) {
    auto crossing = [&](int64_t f) {
        if (f < 0 || f >= n) return false;
        if (pcm[f] == 0) return true;
        return f > 0 && ((pcm[f] < 0) != (pcm[f - 1] < 0));
    };
    if (crossing(p)) return p;
    for (int64_t d = 1; p - d >= 0 || p + d < n; ++d) {
        if (crossing(p - d)) return p - d;
        if (crossing(p + d)) return p + d;
    }
    return p;
}

}  // namespace

int channel_slot(int c, bool accent) {
    if (c < 2) return c;
    if (c == 2) return accent ? 2 : 3;
    return c + 1;
}

uint64_t rate_ratio(uint64_t a, uint64_t b, int32_t cents_256) {
    if (b == 0) return 0;
    CentsRatio cr = cents_ratio(cents_256);
    unsigned __int128 r = ((static_cast<unsigned __int128>(a) << 32) / b) >> 2;
    unsigned __int128 x = (r * cr.multiplier) >> 28;
    if (cr.octave > 0) {
        x <<= cr.octave;
    } else if (cr.octave < 0) {
        x >>= -cr.octave;
    }
    // A rate beyond any real sound is held where the increment still fits.
    const unsigned __int128 cap = static_cast<unsigned __int128>(1) << 48;
    return static_cast<uint64_t>(x < cap ? x : cap);
}

void voice_update_inc(Voice* v) {
    uint64_t base = v->base_inc[v->slot == 3 ? 1 : 0];
    uint32_t pitch = static_cast<uint32_t>(v->cur_pitch > 0 ? v->cur_pitch : 0);
    v->inc = static_cast<uint64_t>((static_cast<unsigned __int128>(base) * pitch) >> 24);
    if (v->ds_active) v->ds_inc = (static_cast<uint64_t>(v->ds_divisor) * v->inc) / 16;
}

int32_t voice_faded(const Voice* v, const SampleSlot* s, uint32_t i) {
    const uint32_t len = playable(s);
    const int32_t raw = s->pcm[s->region_start + i];
    const uint64_t fi = s->fade_in_frames;
    const uint64_t fo = s->fade_out_frames;
    const uint64_t rest = static_cast<uint64_t>(len) - i - 1;
    if (i >= fi && rest >= fo) return raw;
    uint64_t q = 32768;
    if (i < fi) {
        uint64_t t = (static_cast<uint64_t>(i) * v->fade_in_rate) >> 32;
        if (t < q) q = t;
    }
    if (rest < fo) {
        uint64_t t = (rest * v->fade_out_rate) >> 32;
        if (t < q) q = t;
    }
    return (static_cast<int32_t>(q) * raw) >> 15;
}

void voice_slide(Voice* v, int pitch, int slide_ms) {
    v->pitch_target = step_pitch(pitch);
    int frames = static_cast<int>((44100ll * slide_ms + 500) / 1000);
    if (frames <= 0) {
        // No time to glide: the note takes the new pitch at once.
        v->cur_pitch = v->pitch_target;
        v->slide_left = 0;
        voice_update_inc(v);
        return;
    }
    v->slide_left = frames;
    v->slide_step = (v->pitch_target - v->cur_pitch) / frames;
}

void voice_stop(Voice* v, VoiceGains gains) {
    if (!v->playing) return;
    v->playing = 0;
    int32_t value = v->last;
    if (v->tail > 0) value = (16 - v->tail) * v->last / 16;
    int32_t gl, gr;
    side_gains(gains, v->level, &gl, &gr);
    v->residual[0] += apply_gain(value, gl);
    v->residual[1] += apply_gain(value, gr);
    v->residual_key = v->send_key | v->note_send;
}

void voice_level_ramp_step(Voice* v) {
    if (v->level_ramp <= 0) return;
    v->level += (v->level_target - v->level) / v->level_ramp;
    v->level_ramp -= 1;
}

void voice_render_sample(Voice* v, const SampleSlot* s, VoiceGains gains, int32_t* out, int n, bool fast) {
    int f = 0;
    if (v->playing) {
        int32_t gl, gr;
        side_gains(gains, v->level, &gl, &gr);
        const uint32_t len = playable(s);
        while (f < n) {
            if (fast) {
                int done = fast_run(v, s, len, gl, gr, out + 2 * f, n - f);
                if (done > 0) {
                    f += done;
                    continue;
                }
            }
            bool stopped = false;
            int32_t value = general_frame(v, s, len, &stopped);
            if (stopped) break;
            out[2 * f] = apply_gain(value, gl);
            out[2 * f + 1] = apply_gain(value, gr);
            ++f;
        }
    }
    for (; f < n; ++f) out[2 * f] = out[2 * f + 1] = 0;
}

bool voice_render_residual(Voice* v, int32_t* out, int n) {
    int32_t l = v->residual[0];
    int32_t r = v->residual[1];
    if (l == 0 && r == 0) return false;
    // Each frame moves the residual toward zero by 1/32, rounded away from zero, so it lands on
    // exactly 0: r - ceil(r / 32) for r > 0, r - floor(r / 32) for r <= 0. On the magnitude m
    // that is m - ((m + 31) >> 5) for either sign, and the sign never changes on the way, so the
    // loops decay unsigned magnitudes (no value overflows) and put the sign back on output.
    const uint32_t neg_l = l < 0 ? ~0u : 0u;
    const uint32_t neg_r = r < 0 ? ~0u : 0u;
    uint32_t ml = (static_cast<uint32_t>(l) ^ neg_l) - neg_l;
    uint32_t mr = (static_cast<uint32_t>(r) ^ neg_r) - neg_r;
    int f = 0;
#if defined(__SSE2__)
    // Both sides in two lanes, eight frames between checks for rest (0 decays to 0).
    const __m128i neg = _mm_setr_epi32(static_cast<int32_t>(neg_l), static_cast<int32_t>(neg_r), 0, 0);
    const __m128i c31 = _mm_set1_epi32(31);
    __m128i m = _mm_setr_epi32(static_cast<int32_t>(ml), static_cast<int32_t>(mr), 0, 0);
    for (; f + 8 <= n; f += 8) {
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(m, _mm_setzero_si128())) == 0xFFFF) break;
        for (int k = 0; k < 8; ++k) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * (f + k)), _mm_sub_epi32(_mm_xor_si128(m, neg), neg));
            m = _mm_sub_epi32(m, _mm_srli_epi32(_mm_add_epi32(m, c31), 5));
        }
    }
    ml = static_cast<uint32_t>(_mm_cvtsi128_si32(m));
    mr = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(m, 4)));
#endif
    for (; f < n && (ml | mr) != 0; ++f) {
        out[2 * f] = static_cast<int32_t>((ml ^ neg_l) - neg_l);
        out[2 * f + 1] = static_cast<int32_t>((mr ^ neg_r) - neg_r);
        ml -= (ml + 31) >> 5;
        mr -= (mr + 31) >> 5;
    }
    // Both sides at rest: the rest of the chunk is silent.
    if (f < n) std::memset(out + 2 * f, 0, sizeof(int32_t) * 2 * static_cast<size_t>(n - f));
    v->residual[0] = static_cast<int32_t>((ml ^ neg_l) - neg_l);
    v->residual[1] = static_cast<int32_t>((mr ^ neg_r) - neg_r);
    return true;
}

void apply_slot_edit(SampleSlot* s, const SampleEdit& e) {
    static_assert(sizeof(s->edit) == sizeof(e));
    std::memcpy(&s->edit, &e, sizeof(e));
    const bool edited = e.trim_start || e.trim_end || e.fade_in || e.fade_out;
    s->fade_in_frames = s->fade_out_frames = 0;
    s->region_start = s->region_frames = 0;
    if (!s->frames || !s->pcm) return;

    const int64_t n = s->frames;
    const int64_t m = (4 * n + 327) / 328;
    int64_t start = n * e.trim_start / 328;
    int64_t end = n * (328 - static_cast<int64_t>(e.trim_end)) / 328;
    if (start < 0 || end > n || start >= end) {
        start = 0;
        end = n;
    }
    if (!s->is_dmc) {
        int64_t ms = nearest_crossing(s->pcm, n, start);
        int64_t me = nearest_crossing(s->pcm, n, end);
        if (me >= m + ms) {
            start = ms;
            end = me;
        }
    }
    if (start >= end) {
        start = 0;
        end = n;
    }
    const int64_t d = end - start;
    int64_t fade_in = (static_cast<int64_t>(e.fade_in) * d) >> 6;
    int64_t fade_out = (static_cast<int64_t>(e.fade_out) * d) >> 6;
    const int64_t g = d > m ? d - m : 0;
    if (fade_in > g) fade_in = g;
    if (fade_out > g - fade_in) fade_out = g - fade_in;

    if (s->is_dmc && s->dmc_bytes && s->dmc_size) {
        int64_t first = 0;
        int64_t last = s->dmc_size;
        if (edited) {
            first = start / 8;
            last = (end + 7) / 8;
            if (last > s->dmc_size) last = s->dmc_size;
        }
        // The decoding never writes past the samples the slot holds.
        if (last - first > n / 8) last = first + n / 8;
        if (last < first) last = first;
        dmc_decode(s->dmc_bytes + first, static_cast<uint32_t>(last - first), s->pcm);
        start = 0;
        end = 8 * (last - first);
    }
    if (edited) {
        s->region_start = static_cast<uint32_t>(start);
        s->region_frames = static_cast<uint32_t>(end - start);
        s->fade_in_frames = static_cast<uint32_t>(fade_in);
        s->fade_out_frames = static_cast<uint32_t>(fade_out);
    }
}

void apply_sample_edits(SampleStore* store, const Sequence& sequence) {
    for (int k = 0; k < kSampleSlots; ++k) {
        SampleSlot* s = &store->slots[k];
        if (std::memcmp(&s->edit, &sequence.edits[k], sizeof(SampleEdit)) != 0) apply_slot_edit(s, sequence.edits[k]);
    }
}

bool audible(const Sequence& sequence, int c) {
    const Channel& ch = sequence.channels[c];
    if (ch.mute) return false;
    for (int i = 0; i < kChannels; ++i) {
        if (sequence.channels[i].solo) return ch.solo != 0;
    }
    return true;
}

// ---- the engine-facing side ----

namespace {

VoiceGains channel_gains(const ChannelState* st) { return {st->smooth_gain, st->smooth_left, st->smooth_right}; }

SynthShared synth_shared(Voice* v) {
    SynthShared sh;
    sh.inc = &v->inc;
    sh.cur_pitch = &v->cur_pitch;
    sh.pitch_target = &v->pitch_target;
    sh.slide_step = &v->slide_step;
    sh.slide_left = &v->slide_left;
    sh.playing = &v->playing;
    sh.last = &v->last;
    sh.base_inc = v->base_inc[v->slot == 3 ? 1 : 0];
    sh.pan_term = v->pan_term;
    return sh;
}

void start_note(Engine* e, const SampleStore* store, int c, const Step& step) {
    ChannelState* st = &e->channels[c];
    Voice* v = &st->voice;
    const bool accent = step.state == kStepAccent;
    const int slot = channel_slot(c, accent);
    const SampleSlot* s = &store->slots[slot];
    const bool synth_slot = s->is_synth != 0;

    const bool keep = v->playing && v->synth && synth_slot && v->note_send == step.send;
    if (!keep) stop_voice(st);
    v->slot = slot;
    v->synth = synth_slot ? 1 : 0;

    int32_t level;
    if (synth_slot) {
        level = 65536;
    } else if (c == 2) {
        level = step.volume * 65536 / 8;
    } else {
        level = static_cast<int32_t>(static_cast<int64_t>(step.volume) * (accent ? e->accent_level : 32768) / 8);
    }
    v->base_level = v->level_target = level;
    if (keep) {
        v->level_ramp = kLevelRampSteps;
    } else {
        v->level_ramp = 0;
        v->level = level;
    }

    v->cur_pitch = v->pitch_target = step_pitch(step.pitch);
    v->slide_left = 0;
    v->backwards = step.reverse == 1 ? 1 : 0;
    v->fade_in_rate = s->fade_in_frames ? kFadeRateOne / s->fade_in_frames : 0;
    v->fade_out_rate = s->fade_out_frames ? kFadeRateOne / s->fade_out_frames : 0;

    const uint32_t len = playable(s);
    v->pos = v->backwards && len ? static_cast<uint64_t>(len - 1) << 32 : 0;
    v->ds_pos = (static_cast<uint64_t>(v->ds_divisor > 0 ? v->ds_divisor : 0) * v->pos) / 16;
    v->held_index = -1;
    v->last = 0;
    v->tail = 0;
    v->playing = 1;
    v->note_send = step.send;
    voice_update_inc(v);
    if (synth_slot) synth_note_start(&v->synth_voice, step.volume, accent, keep);
}

// An empty step changes the sounding note: pitch slide, level, direction.
void change_note(Engine* e, const SampleStore* store, int c, const Step& step) {
    Voice* v = &e->channels[c].voice;
    if (step.pitch_set) voice_slide(v, step.pitch, e->live.slide_time);
    const int32_t target = static_cast<int32_t>(static_cast<int64_t>(step.volume) * v->base_level / 8);
    if (target != v->level_target) {
        v->level_target = target;
        v->level_ramp = kLevelRampSteps;
    }
    if (step.reverse != 0 && (v->pos >> 32) < playable(&store->slots[v->slot])) v->backwards = step.reverse == 1 ? 1 : 0;
}

}  // namespace

void setup_channel(Engine* e, const SampleStore* store, int c) {
    ChannelState* st = &e->channels[c];
    Voice* v = &st->voice;
    const Channel& ch = e->applied.channels[c];

    const SampleSlot* first = &store->slots[channel_slot(c, true)];
    const SampleSlot* second = &store->slots[channel_slot(c, false)];
    const bool synth = first->is_synth || second->is_synth;
    const bool dmc = first->is_dmc || second->is_dmc;
    v->is_synth_channel = synth ? 1 : 0;
    v->is_dmc_channel = dmc ? 1 : 0;

    v->send_key = (clamp_int(ch.mod_send, 0, 100) * 128 + clamp_int(ch.dist_send, 0, 100)) * 4;

    const int ds = clamp_int(ch.downsample, 0, 15);
    v->ds_divisor = 16 - ds;
    v->ds_reciprocal = 0xFFFFFFFFu / static_cast<uint32_t>(v->ds_divisor);
    v->ds_active = ds > 0 && !dmc && !synth ? 1 : 0;

    const Division& div = kDivisions[clamp_int(ch.division, 0, kDivisionCount - 1)];
    st->step_length = (static_cast<uint64_t>(div.numerator) << 32) / div.denominator;
    st->origin = synth ? 0 : static_cast<uint64_t>(clamp_int(ch.delay, 0, 100)) * st->step_length / 100;

    synth_setup(&v->synth_voice, ch.fine, ch.delay, ch.downsample, ch.choke, e->applied.accent_boost);
    // The cutoff follows the channel's pan term, which the modifier may have moved between whole pan steps;
    // the set-up runs again when another route moves fine, delay or downsampling and must keep that.
    v->pan_term = clamp_int(st->pan_term, 0, 200 * 32768);

    v->ds_pos = (static_cast<uint64_t>(v->ds_divisor) * v->pos) / 16;
    v->held_index = -1;
    setup_rates(e, store, c);
}

void setup_rates(Engine* e, const SampleStore* store, int c) {
    Voice* v = &e->channels[c].voice;
    const Channel& ch = e->applied.channels[c];
    const int32_t cents_256 = (ch.tune * 100 + ch.fine) * 256;
    for (int k = 0; k < 2; ++k) {
        const SampleSlot* s = &store->slots[channel_slot(c, k == 0)];
        uint64_t base;
        if (s->is_synth) {
            base = synth_base_inc(ch.tune * 100 * 256);
        } else if (s->is_dmc) {
            const uint64_t period = kDmcPeriodTable[clamp_int(ch.downsample, 0, kDmcPeriodCount - 1)];
            base = rate_ratio(kDmcClockNum, period * kDmcClockDen, cents_256);
        } else {
            base = rate_ratio(s->rate, static_cast<uint64_t>(kOutputRate), cents_256);
        }
        v->base_inc[k] = base;
    }
    voice_update_inc(v);
}

namespace {

// A note on a choke channel silences the other choke channels (synths take no part).
void choke_others(Engine* e, int c) {
    if (!e->live.channels[c].choke || e->channels[c].voice.is_synth_channel) return;
    for (int o = 0; o < kChannels; ++o) {
        if (o != c && e->live.channels[o].choke && !e->channels[o].voice.is_synth_channel) stop_voice(&e->channels[o]);
    }
}

}  // namespace

void trigger_hit(Engine* e, const SampleStore* store, int c, bool may_sound) {
    ChannelState* st = &e->channels[c];
    if (st->current_step < 0 || st->current_step >= kSteps) return;
    const Step& step = e->live.channels[c].steps[st->current_step];
    const bool note = step.state == kStepNote || step.state == kStepAccent;
    if (note) e->notes_hit |= 1u << c;
    if (!may_sound) return;

    if (step.state == kStepEmpty) {
        if (st->hit_index == 1 && st->voice.playing) change_note(e, store, c, step);
        return;
    }
    if (step.state == kStepCut) {
        cut_note(st);
        return;
    }
    if (!note) return;
    choke_others(e, c);
    start_note(e, store, c, step);
}

void play_pad(Engine* e, const SampleStore* store, int c, bool accent) {
    if (c < 0 || c >= kChannels) return;
    e->notes_hit |= 1u << c;
    Step step{};
    step.state = accent ? kStepAccent : kStepNote;
    choke_others(e, c);
    start_note(e, store, c, step);
}

void cut_note(ChannelState* state) {
    Voice* v = &state->voice;
    if (v->synth && v->playing) {
        synth_cut(&v->synth_voice);
        return;
    }
    stop_voice(state);
}

void stop_voice(ChannelState* state) { voice_stop(&state->voice, channel_gains(state)); }

void render_synths(Engine* e, uint32_t channels, int n) {
    if (n > kChunkFrames) n = kChunkFrames;
    SynthJob jobs[kChannels];
    int channel_of[kChannels];
    int count = 0;
    for (int c = 0; c < kChannels; ++c) {
        Voice* v = &e->channels[c].voice;
        e->synth_ready[c] = 0;
        if (!(channels & (1u << c)) || !v->playing || !v->synth) continue;
        // The voice plays on until render_voice reaches the frame the note ended on, so the
        // render clears a stand-in flag instead.
        e->synth_playing[c] = 1;
        SynthShared sh = synth_shared(v);
        sh.playing = &e->synth_playing[c];
        channel_of[count] = c;
        jobs[count++] = SynthJob{&v->synth_voice, sh, e->synth_samples[c], 0};
    }
    synth_render_group(jobs, count, n);
    for (int k = 0; k < count; ++k) {
        const int c = channel_of[k];
        e->synth_end[c] = jobs[k].end_frame;
        e->synth_taken[c] = 0;
        e->synth_ready[c] = 1;
    }
    e->synth_frames = n;
}

void clear_synths(Engine* e) {
    for (int c = 0; c < kChannels; ++c) e->synth_ready[c] = 0;
}

void gain_frames(const int32_t* samples, int32_t gl, int32_t gr, int32_t* out, int n) {
    int i = 0;
#if defined(__SSE2__)
    // The samples are within 16 bits, so packing them with saturation keeps them as they are.
    const PackedGains g = packed_gains(gl, gr);
    for (; i + 8 <= n; i += 8)
        store_gained(_mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i + 4))),
                     g, out + 2 * i);
#endif
    for (; i < n; ++i) {
        out[2 * i] = apply_gain(samples[i], gl);
        out[2 * i + 1] = apply_gain(samples[i], gr);
    }
}

namespace {

// The next n frames of a synth note that render_synths has rendered: its samples with the
// gains, and the voice stops when the note ended inside them (where synth_render would have
// stopped it). Frames beyond what was rendered come from the voice itself.
void take_synth(Engine* e, int c, Voice* v, int32_t gl, int32_t gr, int32_t* out, int n) {
    const int at = e->synth_taken[c];
    const int available = e->synth_frames - at;
    const int k = n < available ? n : available;
    gain_frames(e->synth_samples[c] + at, gl, gr, out, k);
    if (e->synth_end[c] < at + k) v->playing = 0;
    e->synth_taken[c] = at + k;
    if (k < n) {
        e->synth_ready[c] = 0;
        synth_render(&v->synth_voice, synth_shared(v), gl, gr, out + 2 * k, n - k);
    }
}

}  // namespace

void render_voice(Engine* e, ChannelState* state, const SampleSlot* slot, int32_t* out, int n) {
    Voice* v = &state->voice;
    const VoiceGains gains = channel_gains(state);
    // The channel whose pre-rendered synth samples this state may take (-1: a state of its own).
    int c = -1;
    for (int k = 0; e && k < kChannels; ++k)
        if (state == &e->channels[k]) c = k;
    int f = 0;
    while (f < n && v->playing) {
        int len = n - f;
        if (v->level_ramp > 0) {
            voice_level_ramp_step(v);
            if (len > kLevelRampFrames) len = kLevelRampFrames;
        }
        if (v->synth) {
            int32_t gl, gr;
            side_gains(gains, v->level, &gl, &gr);
            if (c >= 0 && e->synth_ready[c]) take_synth(e, c, v, gl, gr, out + 2 * f, len);
            else if (e && e->synths_alone) synth_render_plain(&v->synth_voice, synth_shared(v), gl, gr, out + 2 * f, len);
            else synth_render(&v->synth_voice, synth_shared(v), gl, gr, out + 2 * f, len);
        } else {
            voice_render_sample(v, slot, gains, out + 2 * f, len, true);
        }
        f += len;
    }
    for (; f < n; ++f) out[2 * f] = out[2 * f + 1] = 0;
}

bool render_residual(ChannelState* state, int32_t* out, int n) { return voice_render_residual(&state->voice, out, n); }
