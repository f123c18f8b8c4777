#include "effects/echo.h"

#include <cstring>
#include <iterator>

namespace {

constexpr int32_t kUnityQ24 = 0x1000000;
constexpr int32_t kInputLimit = 196608;
constexpr uint32_t kRandomSeed = 502245;

// Sixty-fourth notes per synced division index.
static const int32_t kEchoDivisionSixtyFourths[] = {16, 24, 8, 12, 4, 6, 2, 3};
static_assert(std::size(kEchoDivisionSixtyFourths) == 8);

inline uint32_t wrap_entry(int64_t k, uint32_t length) {
    // The wobbled read point stays within a line length of the write point, so one step finds it
    // without the division the remainder costs on every tape frame.
    const int64_t n = length;
    if (k >= 0 && k < n) return static_cast<uint32_t>(k);
    if (k < 0 && k >= -n) return static_cast<uint32_t>(k + n);
    int64_t r = k % n;
    return static_cast<uint32_t>(r < 0 ? r + length : r);
}

// (r * (depth >> 8)) >> 8 for the next random value r: 0..depth.
inline int32_t tape_random(uint32_t* state, int32_t depth) {
    uint32_t r = random_next(state);
    return static_cast<int32_t>((r * (static_cast<uint32_t>(depth) >> 8)) >> 8);
}

void clear_tape_walks(Echo* e) {
    e->wow_value = e->wow_target = e->wow_step = e->wow_count = 0;
    e->flutter_value = e->flutter_target = e->flutter_step = e->flutter_count = 0;
    e->read_offset = 0;
    e->random_state = kRandomSeed;
}

void update_tape_active(Echo* e) {
    e->tape_active = (e->tape_amount | e->read_offset | e->wow_value | e->wow_target | e->flutter_value |
                      e->flutter_target) != 0;
}

// Window and release of the feedback limiter: faster with more tape.
void set_limiter_speed(Echo* e, int32_t tape) {
    int32_t limit = 16 - 12 * tape / 100;
    int32_t window = 1, shift = 0;
    while (window * 2 <= limit) {
        window *= 2;
        ++shift;
    }
    e->release_divisor = static_cast<uint32_t>(15 - 13 * tape / 100);
    e->release_reciprocal = 0xFFFFFFFFu / e->release_divisor;
    if (window != e->window_mask + 1) {
        e->window_mask = window - 1;
        e->window_shift = shift;
        e->ring_index = 0;
        for (int i = 0; i < 16; ++i) e->gain_ring[i] = e->limiter_gain;
        e->ring_sum = e->limiter_gain * window;
        e->unity_count = e->limiter_gain == kUnityQ24 ? window : 0;
    }
}

void advance_tape(Echo* e) {
    if (e->wow_count == 0) {
        e->wow_value = e->wow_target;
        e->wow_target = tape_random(&e->random_state, e->wow_depth);
        e->wow_step = (e->wow_target - e->wow_value) / 8192;
        e->wow_count = 8192;
    }
    if (e->flutter_count == 0) {
        e->flutter_value = e->flutter_target;
        e->flutter_target = tape_random(&e->random_state, e->flutter_depth);
        e->flutter_step = (e->flutter_target - e->flutter_value) / 1024;
        e->flutter_count = 1024;
    }
    e->wow_value += e->wow_step;
    e->flutter_value += e->flutter_step;
    --e->wow_count;
    --e->flutter_count;
    int32_t t = e->wow_value + e->flutter_value;
    int32_t d = t - e->read_offset;
    if (d >= -255 && d <= 255) e->read_offset = t;
    else e->read_offset += d / 256;
    update_tape_active(e);
}

// ceil(diff / divisor) through the reciprocal, with one correction step.
inline uint32_t release_step(uint32_t diff, uint32_t div, uint32_t reciprocal) {
    uint32_t q = static_cast<uint32_t>((static_cast<uint64_t>(diff) * reciprocal) >> 32);
    if (static_cast<uint64_t>(q + 1) * div <= diff) ++q;
    if (static_cast<uint64_t>(q) * div < diff) ++q;
    return q;
}

// |x| <= limit, as one unsigned compare.
inline bool within(int32_t x, int32_t limit) {
    return static_cast<uint32_t>(x) + static_cast<uint32_t>(limit) <= 2u * static_cast<uint32_t>(limit);
}

// The chunk's 32 kHz echo frames on the inputs v[0..count), results into y[0..count).
// Everything that changes from frame to frame lives in locals and goes back to the record at
// the end; the feedback side of unity and the tape movement are fixed for the chunk (the tape
// can only stop inside it), so each pair gets its own loop.
template <bool kAboveUnity, bool kTape>
void run_frames(Echo* e, const int32_t (*v)[2], int count, int32_t (*y)[2]) {
    // |sample| <= this and |state| <= that count as quiet; above unity only zero does.
    constexpr int32_t kSampleQuiet = kAboveUnity ? 0 : 2;
    constexpr int32_t kStateQuiet = kAboveUnity ? 0 : 1023;
    int16_t* const line = e->buffer;
    const uint32_t length = e->buffer_length;
    const uint32_t silent_after = length / 2 + kEchoLookahead;
    const int32_t feedback = e->feedback;
    const int32_t wet = e->wet_level;
    const int32_t low_coef = e->low_cut_coef, high_coef = e->high_cut_coef;
    const int32_t window_mask = e->window_mask, window_shift = e->window_shift;
    const uint32_t release_divisor = e->release_divisor, release_reciprocal = e->release_reciprocal;

    bool silent = e->silent != 0;
    uint32_t silent_count = e->silent_count;
    uint32_t position = e->position;
    int32_t low0 = e->low_cut_state[0], low1 = e->low_cut_state[1];
    int32_t high0 = e->high_cut_state[0], high1 = e->high_cut_state[1];
    int lookahead_index = e->lookahead_index;
    uint32_t time = e->time;
    int32_t limiter_gain = e->limiter_gain;
    int32_t ring_index = e->ring_index, ring_sum = e->ring_sum;
    int32_t queue_head = e->queue_head, queue_count = e->queue_count;
    uint32_t cached_peak = e->cached_peak, cached_gain = e->cached_gain;
    int32_t unity_count = e->unity_count;
    bool tape = kTape && e->tape_active;

    for (int k = 0; k < count; ++k) {
        const int32_t vl = v[k][0], vr = v[k][1];
        const bool input_zero = (vl | vr) == 0;
        if (silent && input_zero) {
            y[k][0] = y[k][1] = 0;
            continue;
        }
        silent = false;

        // The delayed pair, straight or at the wobbled read point.
        int32_t hl, hr;
        const int32_t offset = tape ? e->read_offset : 0;
        if (!kTape || offset == 0) {
            hl = line[position];
            hr = line[position + 1];
        } else {
            uint32_t at = wrap_entry(static_cast<int64_t>(position) + 2 * static_cast<int64_t>(offset >> 16), length);
            uint32_t next = at + 2 >= length ? at + 2 - length : at + 2;
            const int32_t frac = offset & 0xFFFF;
            // The right entries sit one past the left ones; a left entry is never the last one.
            hl = line[at] + mul_split_q16(line[next] - line[at], frac);
            hr = line[at + 1] + mul_split_q16(line[next + 1] - line[at + 1], frac);
        }
        bool quiet = input_zero && within(hl, kSampleQuiet) && within(hr, kSampleQuiet);

        // Above unity the product rounds toward zero; below it is taken on the magnitude with the
        // sign put back, which for a feedback of 0 or more is the same rounding.
        int32_t fl, fr;
        if (kAboveUnity || feedback >= 0) {
            fl = static_cast<int32_t>(static_cast<int64_t>(hl) * feedback / 65536);
            fr = static_cast<int32_t>(static_cast<int64_t>(hr) * feedback / 65536);
        } else {
            fl = mul_sign_q16(hl, feedback);
            fr = mul_sign_q16(hr, feedback);
        }
        const int32_t ul = (clamp_i32(vl, -kInputLimit, kInputLimit) + fl) * 256;
        const int32_t ur = (clamp_i32(vr, -kInputLimit, kInputLimit) + fr) * 256;
        const int32_t y1l = one_pole_step_scaled(&low0, ul, low_coef);
        const int32_t y1r = one_pole_step_scaled(&low1, ur, low_coef);
        const int32_t storel = one_pole_step_scaled(&high0, ul - y1l, high_coef) >> 8;
        const int32_t storer = one_pole_step_scaled(&high1, ur - y1r, high_coef) >> 8;
        y[k][0] = mul_split_q16(hl, wet);
        y[k][1] = mul_split_q16(hr, wet);
        if (kTape && tape) {
            advance_tape(e);
            tape = e->tape_active != 0;
        }

        // Feedback limiter: the smoothed Q24 gain for the frame's peak p.
        uint32_t p = static_cast<uint32_t>(abs32(storel));
        const uint32_t pr = static_cast<uint32_t>(abs32(storer));
        if (pr > p) p = pr;
        int32_t gain;
        while (queue_count > 0 && time - e->peak_times[queue_head] > kEchoLookahead) {
            queue_head = (queue_head + 1) & 15;
            --queue_count;
        }
        if (p <= static_cast<uint32_t>(kEchoLimitLevel) && queue_count == 0 && unity_count > window_mask) {
            gain = kUnityQ24;
        } else {
            if (p > static_cast<uint32_t>(kEchoLimitLevel)) {
                while (queue_count > 0 && e->peak_queue[(queue_head + queue_count - 1) & 15] <= p) --queue_count;
                const int32_t at = (queue_head + queue_count) & 15;
                e->peak_queue[at] = p;
                e->peak_times[at] = time;
                ++queue_count;
            }
            int32_t target = kUnityQ24;
            if (queue_count > 0) {
                const uint32_t peak = e->peak_queue[queue_head];
                if (peak != cached_peak) {
                    cached_peak = peak;
                    cached_gain = static_cast<uint32_t>(0x4800000000ull / peak);
                }
                target = static_cast<int32_t>(cached_gain);
            }
            if (target < limiter_gain) {
                limiter_gain = target;
            } else if (target > limiter_gain) {
                limiter_gain += static_cast<int32_t>(
                    release_step(static_cast<uint32_t>(target - limiter_gain), release_divisor, release_reciprocal));
            }
            if (limiter_gain == kUnityQ24) {
                if (unity_count < window_mask + 1) ++unity_count;
            } else {
                unity_count = 0;
            }
            ring_sum += limiter_gain - e->gain_ring[ring_index];
            e->gain_ring[ring_index] = limiter_gain;
            ring_index = (ring_index + 1) & window_mask;
            gain = ring_sum >> window_shift;
        }

        // The look-ahead line: the pair leaving it is scaled and stored.
        ++time;
        int32_t* slot = e->lookahead[lookahead_index];
        int32_t wl = slot[0], wr = slot[1];
        slot[0] = storel;
        slot[1] = storer;
        lookahead_index = lookahead_index + 1 == kEchoLookahead ? 0 : lookahead_index + 1;
        if (gain != kUnityQ24) {
            wl = static_cast<int32_t>(static_cast<int64_t>(wl) * gain / kUnityQ24);
            wr = static_cast<int32_t>(static_cast<int64_t>(wr) * gain / kUnityQ24);
        }
        const int16_t sl = saturate16(wl), sr = saturate16(wr);
        line[position] = sl;
        line[position + 1] = sr;
        quiet = quiet && within(sl, kSampleQuiet) && within(sr, kSampleQuiet) && within(low0, kStateQuiet) &&
                within(high0, kStateQuiet) && within(low1, kStateQuiet) && within(high1, kStateQuiet);

        silent_count = quiet ? silent_count + 1 : 0;
        if (silent_count > silent_after) silent = true;
        position += 2;
        if (position >= length) position = 0;
    }

    e->silent = silent ? 1 : 0;
    e->silent_count = silent_count;
    e->position = position;
    e->low_cut_state[0] = low0;
    e->low_cut_state[1] = low1;
    e->high_cut_state[0] = high0;
    e->high_cut_state[1] = high1;
    e->lookahead_index = lookahead_index;
    e->time = time;
    e->limiter_gain = limiter_gain;
    e->ring_index = ring_index;
    e->ring_sum = ring_sum;
    e->queue_head = queue_head;
    e->queue_count = queue_count;
    e->cached_peak = cached_peak;
    e->cached_gain = cached_gain;
    e->unity_count = unity_count;
}

#if defined(__SSE2__)
// The tape movement's state, to put back.
struct TapeWalks {
    int32_t wow_value, wow_target, wow_step, wow_count;
    int32_t flutter_value, flutter_target, flutter_step, flutter_count;
    int32_t read_offset;
    uint32_t random_state;
    uint8_t tape_active;
};

TapeWalks tape_walks(const Echo* e) {
    return {e->wow_value,    e->wow_target,     e->wow_step,     e->wow_count,   e->flutter_value, e->flutter_target,
            e->flutter_step, e->flutter_count,  e->read_offset,  e->random_state, e->tape_active};
}

void set_tape_walks(Echo* e, const TapeWalks& w) {
    e->wow_value = w.wow_value;
    e->wow_target = w.wow_target;
    e->wow_step = w.wow_step;
    e->wow_count = w.wow_count;
    e->flutter_value = w.flutter_value;
    e->flutter_target = w.flutter_target;
    e->flutter_step = w.flutter_step;
    e->flutter_count = w.flutter_count;
    e->read_offset = w.read_offset;
    e->random_state = w.random_state;
    e->tape_active = w.tape_active;
}

// n entries of a 16-bit ring from `start` (below `length`) on, out of it and into it.
inline void ring_read16(const int16_t* ring, uint32_t length, uint32_t start, uint32_t n, int16_t* out) {
    const uint32_t first = n < length - start ? n : length - start;
    std::memcpy(out, ring + start, sizeof(int16_t) * first);
    std::memcpy(out + first, ring, sizeof(int16_t) * (n - first));
}
inline void ring_write16(int16_t* ring, uint32_t length, uint32_t start, uint32_t n, const int16_t* in) {
    const uint32_t first = n < length - start ? n : length - start;
    std::memcpy(ring + start, in, sizeof(int16_t) * first);
    std::memcpy(ring, in + first, sizeof(int16_t) * (n - first));
}

// The low half of `low`, the high half of `high`.
inline __m128i low_high(__m128i low, __m128i high) {
    return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(high), _mm_castsi128_pd(low)));
}

// |x| > limit in each lane, as a mask.
inline __m128i beyond(__m128i x, __m128i limit, __m128i neg_limit) {
    return _mm_or_si128(_mm_cmpgt_epi32(x, limit), _mm_cmpgt_epi32(neg_limit, x));
}

// The common case of a whole chunk, in passes: feedback 0..65534, the limiter resting at unity
// with nothing queued, awake, every input within the clamp, and a delay line longer than a chunk
// and the tape's read-ahead (so no frame of the chunk reads what another one writes).
// 1. Each frame's delayed pair, the filter input and the wet output, two frames per vector.
// 2. The low and high cut one-poles frame after frame, both sides at once (one lane each) and
//    the high cut one frame behind the low cut in the same vector, into the look-ahead pipe.
// 3. The pairs leaving the look-ahead for the delay line, and the quiet count.
// Only a chunk whose every stored sample stays within the limiter's threshold (it keeps resting)
// and in which the echo does not fall silent is taken; for any other, nothing has been changed
// and the caller runs the general loop. Each step is the general loop's integer arithmetic in
// 32-bit lanes: h * feedback fits 32 bits (|h| <= 32768, feedback < 65535) and is one pmaddwd of
// h twice by the feedback's two halves (each below 32768), divided by 65536 toward zero; the
// one-poles' and the wet level's split products are mul_split_q16x4 (weights below 65536); at
// unity the look-ahead pair passes unscaled; packssdw is saturate16.
bool run_chunk_fast(Echo* e, const int32_t (*v)[2], int count, int32_t (*y)[2]) {
    const int32_t feedback = e->feedback;
    const uint32_t length = e->buffer_length;
    if (count <= 0 || count > kEffectChunkMax || static_cast<uint32_t>(count) > length / 2 || e->silent || feedback < 0 ||
        feedback > 65534 || e->queue_count != 0 || e->unity_count <= e->window_mask || e->low_cut_coef < 0 ||
        e->low_cut_coef > 65535 || e->high_cut_coef < 0 || e->high_cut_coef > 65535 || e->wet_level < 0 ||
        e->wet_level > 65535)
        return false;
    const int n = count;
    {
        const __m128i limit = _mm_set1_epi32(kInputLimit), neg_limit = _mm_set1_epi32(-kInputLimit);
        __m128i outside = _mm_setzero_si128();
        int k = 0;
        for (; k + 2 <= n; k += 2)
            outside = _mm_or_si128(outside, beyond(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v[k])), limit, neg_limit));
        if (k < n)
            outside = _mm_or_si128(outside, beyond(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v[k])), limit, neg_limit));
        if (_mm_movemask_epi8(outside) != 0) return false;
    }

    int16_t* const line = e->buffer;
    const uint32_t position = e->position;
    int16_t delayed[2 * kEffectRunMax];
    int16_t written[2 * kEffectRunMax + 2];
    int32_t filter_in[kEffectRunMax][2];
    int32_t pipe[kEchoLookahead + kEffectRunMax][2];      // pipe[k] leaves at frame k
    // The delayed pairs: straight from the line, or with the tape moving the read point frame by
    // frame as the general loop moves it (the walks only depend on themselves). A chunk that
    // does not go through gives the walks back as they were.
    const TapeWalks walks = tape_walks(e);
    bool tape = e->tape_active != 0;
    const auto fail = [&]() {
        set_tape_walks(e, walks);
        return false;
    };
    if (!tape) {
        ring_read16(line, length, position, 2u * static_cast<uint32_t>(n), delayed);
    } else {
        uint32_t at_frame = position;
        for (int k = 0; k < n; ++k) {
            const int32_t offset = tape ? e->read_offset : 0;
            if (offset == 0) {
                delayed[2 * k] = line[at_frame];
                delayed[2 * k + 1] = line[at_frame + 1];
            } else {
                // Reading ahead by up to offset + 1 frames must stay clear of this chunk's writes.
                if (offset < 0 || (offset >> 16) + n >= static_cast<int32_t>(length / 2)) return fail();
                const uint32_t at = wrap_entry(static_cast<int64_t>(at_frame) + 2 * static_cast<int64_t>(offset >> 16), length);
                const uint32_t next = at + 2 >= length ? at + 2 - length : at + 2;
                const int32_t frac = offset & 0xFFFF;
                // Between two 16-bit entries, so within 16 bits.
                delayed[2 * k] = static_cast<int16_t>(line[at] + mul_split_q16(line[next] - line[at], frac));
                delayed[2 * k + 1] = static_cast<int16_t>(line[at + 1] + mul_split_q16(line[next + 1] - line[at + 1], frac));
            }
            if (tape) {
                advance_tape(e);
                tape = e->tape_active != 0;
            }
            at_frame = at_frame + 2 >= length ? at_frame + 2 - length : at_frame + 2;
        }
    }

    // Pass 1.
    const int32_t half_a = feedback / 2, half_b = feedback - feedback / 2;
    const __m128i feedback_halves = _mm_set1_epi32(half_a | (half_b << 16));
    const __m128i wet = _mm_set1_epi32(e->wet_level);
    for (int k = 0; k < n; k += 2) {
        const bool pair = k + 1 < n;
        int32_t h16[2];
        std::memcpy(h16, delayed + 2 * k, pair ? 8 : 4);
        if (!pair) h16[1] = 0;
        const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(h16));
        const __m128i hh = _mm_unpacklo_epi16(raw, raw);  // each sample in both halves of its lane
        const __m128i h = _mm_srai_epi32(hh, 16);
        const __m128i f = div_toward_zero_x4<16>(_mm_madd_epi16(hh, feedback_halves));
        const __m128i x = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(v[k]))
                               : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v[k]));
        const __m128i u = _mm_slli_epi32(_mm_add_epi32(x, f), 8);
        const __m128i out = mul_split_q16x4(h, wet);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(filter_in[k]), u);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y[k]), out);
        if (pair) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(filter_in[k + 1]), _mm_unpackhi_epi64(u, u));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(y[k + 1]), _mm_unpackhi_epi64(out, out));
        }
    }

    // Pass 2, pipelined: one vector holds the low cut of frame k (lanes 0, 1) and the high cut of
    // frame k - 1 (lanes 2, 3), which runs on what the low cut left of frame k - 1.
    // raw_states[k]: the low cut's states after frame k, the high cut's after frame k - 1.
    int32_t raw_states[kEffectRunMax + 1][4];
    const __m128i coefs = _mm_set_epi32(e->high_cut_coef, e->high_cut_coef, e->low_cut_coef, e->low_cut_coef);
    __m128i state = _mm_set_epi32(e->high_cut_state[1], e->high_cut_state[0], e->low_cut_state[1], e->low_cut_state[0]);
    // Frame 0's low cut alone (the high cut runs one frame behind), then both, then the last
    // frame's high cut alone.
    const auto step = [&](__m128i in, __m128i* out) {
        *out = _mm_add_epi32(state, mul_split_q16x4(_mm_sub_epi32(in, state), coefs));
        return _mm_sub_epi32(_mm_add_epi32(*out, *out), state);
    };
    __m128i in = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(filter_in[0]));
    __m128i out;
    state = low_high(step(in, &out), state);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw_states[0]), state);
    for (int k = 1; k < n; ++k) {
        // Lanes 0, 1 of in - out: what the low cut of frame k - 1 leaves for the high cut.
        in = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(filter_in[k])), _mm_sub_epi32(in, out));
        state = step(in, &out);
        _mm_storeh_pd(reinterpret_cast<double*>(pipe[kEchoLookahead + k - 1]), _mm_castsi128_pd(_mm_srai_epi32(out, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(raw_states[k]), state);
    }
    in = _mm_unpacklo_epi64(in, _mm_sub_epi32(in, out));
    state = low_high(state, step(in, &out));
    _mm_storeh_pd(reinterpret_cast<double*>(pipe[kEchoLookahead + n - 1]), _mm_castsi128_pd(_mm_srai_epi32(out, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw_states[n]), state);

    // Pass 3.
    for (int j = 0, slot = e->lookahead_index; j < kEchoLookahead; ++j, slot = slot + 1 == kEchoLookahead ? 0 : slot + 1) {
        pipe[j][0] = e->lookahead[slot][0];
        pipe[j][1] = e->lookahead[slot][1];
    }
    const __m128i limit_level = _mm_set1_epi32(kEchoLimitLevel), neg_limit_level = _mm_set1_epi32(-kEchoLimitLevel);
    const __m128i sample_quiet = _mm_set1_epi32(2), neg_sample_quiet = _mm_set1_epi32(-2);
    const __m128i state_quiet = _mm_set1_epi32(1023), neg_state_quiet = _mm_set1_epi32(-1023);
    __m128i limited = _mm_setzero_si128();
    for (int k = 0; k < n; k += 2) {
        const bool pair = k + 1 < n;
        const __m128i* const stored_at = reinterpret_cast<const __m128i*>(pipe[kEchoLookahead + k]);
        const __m128i stored = pair ? _mm_loadu_si128(stored_at) : _mm_loadl_epi64(stored_at);
        limited = _mm_or_si128(limited, beyond(stored, limit_level, neg_limit_level));
        const __m128i leaving = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pipe[k]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(written + 2 * k), _mm_packs_epi32(leaving, leaving));
    }
    if (_mm_movemask_epi8(limited) != 0) return fail();  // the limiter wakes in this chunk

    // Quiet: no input, |h| and |stored value| within 2 (the stored value is within 2 exactly
    // when the value before saturation is), the four filter states within 1023.
    const auto loud = [&](int k) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v[k]));
        const __m128i h = _mm_set_epi32(0, 0, delayed[2 * k + 1], delayed[2 * k]);
        const __m128i leaving = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pipe[k]));
        const __m128i filters = low_high(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw_states[k])),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw_states[k + 1])));
        const __m128i samples = _mm_or_si128(beyond(x, _mm_setzero_si128(), _mm_setzero_si128()),
                                             beyond(_mm_unpacklo_epi64(h, leaving), sample_quiet, neg_sample_quiet));
        return _mm_movemask_epi8(_mm_or_si128(samples, beyond(filters, state_quiet, neg_state_quiet))) != 0;
    };
    // The quiet count runs on from the chunk before through the quiet frames before the first
    // loud one, and then from the last loud one: only those two frames are wanted, and while the
    // echo sounds they are the first and the last. Only the first run can reach the silence
    // mark: a later one is shorter than the chunk, and the mark lies beyond the line length.
    int first_loud = 0;
    while (first_loud < n && !loud(first_loud)) ++first_loud;
    int last_loud = -1;
    if (first_loud < n) {
        last_loud = n - 1;
        while (last_loud > first_loud && !loud(last_loud)) --last_loud;
    }
    const uint32_t silent_after = length / 2 + kEchoLookahead;
    if (e->silent_count + static_cast<uint32_t>(first_loud) > silent_after) return fail();  // falls silent here
    const uint32_t silent_count =
        last_loud < 0 ? e->silent_count + static_cast<uint32_t>(n) : static_cast<uint32_t>(n - 1 - last_loud);

    // Commit.
    ring_write16(line, length, position, 2u * static_cast<uint32_t>(n), written);
    e->lookahead_index = (e->lookahead_index + n) % kEchoLookahead;
    for (int j = 0, slot = e->lookahead_index; j < kEchoLookahead; ++j, slot = slot + 1 == kEchoLookahead ? 0 : slot + 1) {
        e->lookahead[slot][0] = pipe[n + j][0];
        e->lookahead[slot][1] = pipe[n + j][1];
    }
    std::memcpy(e->low_cut_state, raw_states[n], sizeof(e->low_cut_state));
    std::memcpy(e->high_cut_state, raw_states[n] + 2, sizeof(e->high_cut_state));
    e->time += static_cast<uint32_t>(n);
    const uint32_t end = position + 2u * static_cast<uint32_t>(n);
    e->position = end >= length ? end - length : end;
    e->silent_count = silent_count;
    return true;
}
#endif

}  // namespace

const int32_t kEchoTimeTable[] = {
    128, 134, 141, 148, 156, 163, 172, 180, 189, 199,
    209, 219, 230, 242, 254, 267, 280, 294, 309, 324,
    341, 358, 376, 394, 414, 435, 457, 480, 504, 529,
    556, 583, 613, 643, 676, 710, 745, 783, 822, 863,
    906, 952, 999, 1050, 1102, 1158, 1216, 1277, 1341, 1408,
    1478, 1553, 1630, 1712, 1798, 1888, 1983, 2082, 2187, 2296,
    2412, 2533, 2660, 2793, 2933, 3080, 3235, 3397, 3567, 3746,
    3934, 4131, 4338, 4556, 4785, 5024, 5276, 5541, 5819, 6111,
    6417, 6739, 7077, 7432, 7805, 8196, 8607, 9039, 9492, 9968,
    10468, 10993, 11544, 12123, 12731, 13370, 14040, 14744, 15484, 16260,
    17076, 17932, 18832, 19776, 20768, 21809, 22903, 24052, 25258, 26525,
    27855, 29252, 30719, 32259, 33877, 35576, 37360, 39234, 41202, 43268,
    45438, 47717, 50110, 52623, 55262, 58033, 60944, 64000,
};
static_assert(std::size(kEchoTimeTable) == kEchoTimeCount);

int32_t echo_delay_frames(const EchoSettings& s) {
    if (!s.echo_sync) return kEchoTimeTable[clamp_i32(s.echo_time, 0, kEchoTimeCount - 1)];
    int64_t tempo = s.tempo < 1 ? 1 : s.tempo;
    int64_t m = tempo >= 45000 ? 1 : tempo >= 23000 ? 2 : tempo >= 12000 ? 4 : tempo >= 6000 ? 8 : 16;
    int64_t x = kEchoDivisionSixtyFourths[clamp_i32(s.echo_division, 0, 7)];
    int64_t d = (x * 1920000000 + 8 * m * tempo) / (16 * m * tempo);
    return d > kEchoMaxFrames ? kEchoMaxFrames : static_cast<int32_t>(d);
}

int32_t echo_feedback_q16(int32_t percent) { return (percent * 65536 + 50) / 100; }

void echo_init(Echo* echo, int16_t* buffer) {
    std::memset(echo, 0, sizeof(*echo));
    echo->buffer = buffer;
    echo_reset(echo);
}

void echo_reset(Echo* echo) {
    int16_t* buffer = echo->buffer;
    int32_t tape = echo->tape_amount;
    std::memset(echo, 0, sizeof(*echo));
    echo->buffer = buffer;
    echo->tape_amount = tape;
    echo->feedback_cap = 0x7FFFFFFF;
    echo->silent = 1;
    echo->limiter_gain = kUnityQ24;
    echo->high_cut_coef = 65536;
    echo->dry_gain = 65536;
    clear_tape_walks(echo);
    set_limiter_speed(echo, tape);
    update_tape_active(echo);
}

void echo_configure(Echo* echo, const EchoSettings& settings, bool needed) {
    if (needed || echo->buffer_length != 0) {
        uint32_t length = 2u * static_cast<uint32_t>(echo_delay_frames(settings) - kEchoLookahead);
        if (length != echo->buffer_length) {
            echo->buffer_length = length;
            std::memset(echo->buffer, 0, length * sizeof(int16_t));
            echo->position = 0;
            for (int s = 0; s < 2; ++s) {
                echo->previous_input[s] = echo->previous_output[s] = echo->current_output[s] = 0;
                echo->low_cut_state[s] = echo->high_cut_state[s] = 0;
            }
            echo->silent = 1;
            echo->silent_count = 0;
            // The look-ahead still holds feedback of the old line; drop it with the line.
            std::memset(echo->lookahead, 0, sizeof(echo->lookahead));
            echo->lookahead_index = 0;
            clear_tape_walks(echo);
        }
    }
    echo->active = echo->buffer_length != 0;
    echo_set_cuts(echo, settings.echo_low_cut, settings.echo_high_cut);
    echo_set_tape(echo, settings.echo_tape);
    echo_set_feedback(echo, echo_feedback_q16(settings.echo_feedback));
    echo_set_mix(echo, settings.echo_mix);
}

void echo_set_feedback(Echo* echo, int32_t feedback_q16) {
    echo->feedback = feedback_q16 < echo->feedback_cap ? feedback_q16 : echo->feedback_cap;
}

void echo_set_cap(Echo* echo, int32_t cap_q16) {
    echo->feedback_cap = cap_q16;
    if (echo->feedback > cap_q16) echo->feedback = cap_q16;
}

void echo_set_tape(Echo* echo, int32_t tape) {
    tape = clamp_i32(tape, 0, 100);
    echo->tape_amount = tape;
    int32_t wow = 96 * tape, flutter = 12 * tape;
    int32_t eighths = static_cast<int32_t>(echo->buffer_length / 8);
    if (echo->buffer_length < 864 && 108 * tape > 100 * eighths) {
        wow = 800 * eighths / 9;
        flutter = 100 * eighths / 9;
    }
    echo->wow_depth = static_cast<int32_t>(static_cast<int64_t>(wow) * 65536 / 100);
    echo->flutter_depth = static_cast<int32_t>(static_cast<int64_t>(flutter) * 65536 / 100);
    update_tape_active(echo);
    set_limiter_speed(echo, tape);
}

void echo_set_cuts(Echo* echo, int32_t low_cut_hz, int32_t high_cut_hz) {
    if (echo->active) {
        echo->low_cut_coef = one_pole_coef(low_cut_hz, 32000);
        echo->high_cut_coef = one_pole_coef(high_cut_hz, 32000);
    } else {
        echo->low_cut_coef = 0;
        echo->high_cut_coef = 65536;
    }
}

void echo_set_mix(Echo* echo, int32_t mix_percent) {
    int32_t mix = kPercentTable[clamp_i32(mix_percent, 0, 100)];
    int32_t wet = 2 * mix < 65536 ? 2 * mix : 65536;
    echo->wet_level = static_cast<int32_t>((static_cast<int64_t>(wet) * 29819) >> 16);
    echo->dry_gain = mix <= 32768 ? 65536 : (65536 - mix) * 2;
}

namespace {

void block(Echo* echo, const EffectClock* clock, const int32_t* input, int32_t* mix, bool allow_fast) {
    if (!echo->active) return;
    // Silent with nothing coming in: every frame of the chunk would leave everything as it is.
    if (echo_silent(echo) && effect_input_zero(input, clock->frames)) return;
    int32_t v[kEffectRunMax][2];
    int32_t y[kEffectRunMax][2];
    const int count = effect_clock_inputs(clock, input, echo->previous_input, v);
    effect_outputs_load(y, echo->previous_output, echo->current_output);
    bool done = false;
#if defined(__SSE2__)
    if (allow_fast) done = run_chunk_fast(echo, v, count, y + 2);
#else
    (void)allow_fast;
#endif
    if (!done) {
        const bool above = echo->feedback > 65536;
        const bool tape = echo->tape_active != 0;
        if (above) {
            if (tape) run_frames<true, true>(echo, v, count, y + 2);
            else run_frames<true, false>(echo, v, count, y + 2);
        } else {
            if (tape) run_frames<false, true>(echo, v, count, y + 2);
            else run_frames<false, false>(echo, v, count, y + 2);
        }
    }
    effect_clock_outputs(clock, y, mix);
    effect_outputs_keep(y, count, echo->previous_output, echo->current_output);
}

}  // namespace

void echo_block(Echo* echo, const EffectClock* clock, const int32_t* input, int32_t* mix) {
    block(echo, clock, input, mix, true);
}

void echo_block_plain(Echo* echo, const EffectClock* clock, const int32_t* input, int32_t* mix) {
    block(echo, clock, input, mix, false);
}

bool echo_silent(const Echo* echo) {
    return echo->silent && effect_edges_zero(echo->previous_input, echo->previous_output, echo->current_output);
}
