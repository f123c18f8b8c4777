#include "effects/effect_clock.h"

#include <cstring>

namespace {

constexpr EffectWeights make_weights() {
    EffectWeights t{};
    for (int k = 0; k < kEffectClockPeriod; ++k) {
        t.input[k] = k < kEffectClockStep ? (kEffectClockStep - k) * 65536 / kEffectClockStep : 0;
        t.output[k] = k * 65536 / kEffectClockPeriod;
    }
    return t;
}

// The schedule over one whole period and a chunk beyond it, frame by frame from phase 0: a chunk
// starting anywhere in the period is then one straight copy. Frame t ends at phase
// 320 (t + 1) mod 441; `start[phase]` is the frame that follows the one ending at that phase.
constexpr int kScheduleLength = kEffectClockPeriod + kEffectChunkMax;
struct Schedule {
    uint8_t tick[kScheduleLength];
    int32_t in_weight[kScheduleLength];
    int32_t out_weight[kScheduleLength];
    int32_t phase[kScheduleLength];
    int16_t ticks_before[kScheduleLength + 1];  // ticks in frames 0..t-1
    int16_t start[kEffectClockPeriod];
};

constexpr Schedule make_schedule(const EffectWeights& w) {
    Schedule s{};
    int32_t phase = 0;
    for (int t = 0; t < kScheduleLength; ++t) {
        phase += kEffectClockStep;
        uint8_t tick = 0;
        if (phase > kEffectClockPeriod - 1) {
            phase -= kEffectClockPeriod;
            tick = 1;
        }
        s.tick[t] = tick;
        s.ticks_before[t + 1] = static_cast<int16_t>(s.ticks_before[t] + tick);
        s.in_weight[t] = w.input[phase];
        s.out_weight[t] = w.output[phase];
        s.phase[t] = phase;
        if (t < kEffectClockPeriod) s.start[phase] = static_cast<int16_t>((t + 1) % kEffectClockPeriod);
    }
    return s;
}

}  // namespace

// Built at compile time; constant-initialised, so it is ready before anything runs.
constexpr EffectWeights kEffectWeights = make_weights();
static_assert(kEffectWeights.input[0] == 65536 && kEffectWeights.input[319] == 204 &&
              kEffectWeights.input[320] == 0);
static_assert(kEffectWeights.output[440] == 65387);

namespace {
constexpr Schedule kSchedule = make_schedule(kEffectWeights);
static_assert(kSchedule.phase[0] == 320 && kSchedule.tick[1] == 1 && kSchedule.phase[kEffectClockPeriod - 1] == 0);
static_assert(kSchedule.start[0] == 0 && kSchedule.start[320] == 1);
}  // namespace

void effect_clock_reset(EffectClock* clock) {
    clock->phase = 0;
    clock->frames = 0;
    clock->ticks = 0;
    clock->scheduled = 1;
}

void effect_clock_advance(EffectClock* clock, int frames) {
    if (frames < 0) frames = 0;
    if (frames > kEffectChunkMax) frames = kEffectChunkMax;
    int32_t phase = clock->phase;
    if (phase < 0 || phase >= kEffectClockPeriod) phase = 0;
    if (frames > 0) {
        const int t = kSchedule.start[phase];
        std::memcpy(clock->tick, kSchedule.tick + t, static_cast<size_t>(frames));
        std::memcpy(clock->in_weight, kSchedule.in_weight + t, sizeof(int32_t) * static_cast<size_t>(frames));
        std::memcpy(clock->out_weight, kSchedule.out_weight + t, sizeof(int32_t) * static_cast<size_t>(frames));
        phase = kSchedule.phase[t + frames - 1];
        clock->ticks = kSchedule.ticks_before[t + frames] - kSchedule.ticks_before[t];
    } else {
        clock->ticks = 0;
    }
    clock->phase = phase;
    clock->frames = frames;
    clock->scheduled = 1;
}

int effect_clock_inputs(const EffectClock* clock, const int32_t* input, int32_t previous[2], int32_t (*v)[2]) {
    int32_t pl = previous[0], pr = previous[1];
    int count = 0;
    if ((pl | pr) == 0 && effect_input_zero(input, clock->frames)) {
        // Nothing sent: every 32 kHz input of the chunk is zero.
        if (clock->scheduled) {
            count = clock->ticks;
        } else {
            for (int i = 0; i < clock->frames; ++i) count += clock->tick[i];
        }
        std::memset(v, 0, sizeof(int32_t) * 2 * static_cast<size_t>(count));
        return count;
    }
    int i = 0;
#if defined(__SSE2__)
    // Two frames (four samples) at a time: the frame before each is the previous pair of the
    // same vector shifted by one frame. mul_split_q16x4 takes weights below 65536; the weight
    // 65536 (phase 0) gives the input frame itself, put in by a mask. Only for the clock's own
    // weights (0..65536).
    if (clock->scheduled) {
        const __m128i unity = _mm_set1_epi32(65536);
        const __m128i low_mask = _mm_set1_epi32(0xFFFF);
        __m128i before = _mm_unpacklo_epi32(_mm_cvtsi32_si128(pl), _mm_cvtsi32_si128(pr));
        for (; i + 2 <= clock->frames; i += 2) {
            const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 2 * i));
            const __m128i prev = _mm_unpacklo_epi64(before, cur);
            __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(clock->in_weight + i));
            w = _mm_unpacklo_epi32(w, w);
            const __m128i whole = _mm_cmpeq_epi32(w, unity);
            const __m128i lerp = _mm_add_epi32(prev, mul_split_q16x4(_mm_sub_epi32(cur, prev), _mm_and_si128(w, low_mask)));
            const __m128i out = _mm_or_si128(_mm_andnot_si128(whole, lerp), _mm_and_si128(whole, cur));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(v[count]), out);
            count += clock->tick[i];
            _mm_storel_epi64(reinterpret_cast<__m128i*>(v[count]), _mm_unpackhi_epi64(out, out));
            count += clock->tick[i + 1];
            before = _mm_unpackhi_epi64(cur, cur);
        }
        if (i > 0) {
            pl = input[2 * i - 2];
            pr = input[2 * i - 1];
        }
    }
#endif
    for (; i < clock->frames; ++i) {
        const int32_t l = input[2 * i], r = input[2 * i + 1];
        const int32_t a = clock->in_weight[i];
        // Written at every frame, kept only where a 32 kHz frame ends: no branch on the tick.
        v[count][0] = effect_lerp(pl, l, a);
        v[count][1] = effect_lerp(pr, r, a);
        count += clock->tick[i];
        pl = l;
        pr = r;
    }
    previous[0] = pl;
    previous[1] = pr;
    return count;
}

void effect_clock_outputs(const EffectClock* clock, const int32_t (*y)[2], int32_t* mix) {
    const int frames = clock->frames;  // once: the stores to mix could otherwise reach it
    int k = 0;
    int i = 0;
#if defined(__SSE2__)
    // Two frames (four samples) at a time while every weight is below 65536, which the clock's
    // own weights are (at most 65387): mul_split_q16x4.
    int32_t any = 0;
    if (!clock->scheduled)
        for (int j = 0; j < frames; ++j) any |= clock->out_weight[j];
    if ((any & ~0xFFFF) == 0) {
        for (; i + 2 <= frames; i += 2) {
            const int k0 = k + clock->tick[i];
            const int k1 = k0 + clock->tick[i + 1];
            k = k1;
            const __m128i prev = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y[k0])),
                                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y[k1])));
            const __m128i cur = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y[k0 + 1])),
                                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y[k1 + 1])));
            const __m128i d = _mm_sub_epi32(cur, prev);
            __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(clock->out_weight + i));
            w = _mm_unpacklo_epi32(w, w);
            const __m128i out = _mm_add_epi32(prev, mul_split_q16x4(d, w));
            __m128i* at = reinterpret_cast<__m128i*>(mix + 2 * i);
            _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), out));
        }
    }
#endif
    for (; i < frames; ++i) {
        k += clock->tick[i];
        const int32_t b = clock->out_weight[i];
        mix[2 * i] += effect_lerp(y[k][0], y[k + 1][0], b);
        mix[2 * i + 1] += effect_lerp(y[k][1], y[k + 1][1], b);
    }
}

bool effect_input_zero(const int32_t* input, int frames) {
    int32_t any = 0;
    for (int i = 0; i < 2 * frames; ++i) any |= input[i];
    return any == 0;
}
