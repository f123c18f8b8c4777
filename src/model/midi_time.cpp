#include "model/midi_time.h"

#include "model/sequence.h"

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

constexpr uint64_t kSixteenthUnits = 1ull << 32;
constexpr uint64_t kOneFrameQ32 = 1ull << 32;

int32_t clamp_tempo(int32_t tempo) { return tempo < 1 ? 1 : tempo > 1000000 ? 1000000 : tempo; }

const Division& row(int division) {
    return kDivisions[division < 0 ? 0 : division >= kDivisionCount ? kDivisionCount - 1 : division];
}

}  // namespace

void tick_spacer_reset(TickSpacer* s, int32_t tempo) {
    s->tempo = clamp_tempo(tempo);
    s->carry = 0;
}

uint32_t tick_spacer_next(TickSpacer* s, int32_t tempo) {
    tempo = clamp_tempo(tempo);
    if (tempo != s->tempo) {
        s->carry = static_cast<uint32_t>(uint64_t{s->carry} * static_cast<uint64_t>(tempo) / static_cast<uint64_t>(s->tempo));
        s->tempo = tempo;
    }
    const uint64_t total = kTickFramesTempo + s->carry;
    s->carry = static_cast<uint32_t>(total % static_cast<uint64_t>(tempo));
    return static_cast<uint32_t>(total / static_cast<uint64_t>(tempo));
}

void tempo_filter_reset(TempoFilter* f) { *f = TempoFilter{}; }

int32_t tempo_of_interval(uint64_t frames_q32) {
    if (!frames_q32) return 0;
    const u128 num = (u128{kTickFramesTempo} << 32) + frames_q32 / 2;
    const u128 t = num / frames_q32;
    return t > 1000000 ? 1000000 : static_cast<int32_t>(t);
}

bool tempo_filter_tick(TempoFilter* f, uint64_t frame) {
    f->frames[f->head] = frame;
    f->head = (f->head + 1) % kTempoWindow;
    if (f->count < kTempoWindow) ++f->count;
    const int n = f->count;
    if (n < 2) return false;
    const int first = (f->head - n + kTempoWindow) % kTempoWindow;
    const uint64_t t0 = f->frames[first];

    // x_i = 2i - (n - 1): the ticks' places around the window's middle, doubled to stay whole.
    i128 sum_xt = 0;
    for (int i = 0; i < n; ++i) {
        const i128 t = static_cast<i128>(f->frames[(first + i) % kTempoWindow] - t0);
        sum_xt += static_cast<i128>(2 * i - (n - 1)) * t;
    }
    const i128 d = static_cast<i128>(n - 1) * n * (n + 1) / 3;  // sum of x_i^2
    const i128 slope_q32 = (sum_xt << 33) / d;                  // 2 S / D frames per tick
    if (slope_q32 <= 0) return false;
    f->raw_q32 = static_cast<uint64_t>(slope_q32);

    // The clock's jitter: the second largest distance (doubled) of a tick from the middle of its
    // two neighbours, at least one frame (the ticks' own rounding to frames). A real change of
    // tempo bends that line at one tick only, and a ramp hardly at all, so neither counts as
    // jitter; jitter of +-A moves it by up to 2A, so the measure is at least A in practice.
    uint64_t bends[kTempoWindow];
    int bend_count = 0;
    for (int i = 1; i + 1 < n; ++i) {
        const int64_t a = static_cast<int64_t>(f->frames[(first + i - 1) % kTempoWindow] - t0);
        const int64_t b = static_cast<int64_t>(f->frames[(first + i) % kTempoWindow] - t0);
        const int64_t c = static_cast<int64_t>(f->frames[(first + i + 1) % kTempoWindow] - t0);
        const int64_t twice = 2 * b - a - c;  // twice the distance
        uint64_t v = static_cast<uint64_t>(twice < 0 ? -twice : twice);
        int at = bend_count++;
        while (at > 0 && bends[at - 1] > v) {
            bends[at] = bends[at - 1];
            --at;
        }
        bends[at] = v;
    }
    uint64_t jitter = bend_count >= 2 ? bends[bend_count - 2] : bend_count ? bends[0] : 0;
    if (jitter < 1) jitter = 1;
    f->jitter_q32 = jitter << 32;
    i128 sum_abs_x = 0;
    for (int i = 0; i < n; ++i) sum_abs_x += 2 * i - (n - 1) < 0 ? (n - 1) - 2 * i : 2 * i - (n - 1);
    // Ticks displaced by up to J move the line's slope by at most 2 J sum|x_i| / D.
    const i128 band = (static_cast<i128>(f->jitter_q32) * 2 * sum_abs_x) / d + (kOneFrameQ32 >> 8);

    // Within the first beat every tick moves it; from then on only what jitter cannot explain.
    const i128 moved = static_cast<i128>(f->raw_q32) - static_cast<i128>(f->followed_q32);
    if (n == kTempoWindow && f->followed_q32 && moved <= band && -moved <= band) return false;
    f->followed_q32 = f->raw_q32;
    const int32_t tempo = tempo_of_interval(f->followed_q32);
    const bool changed = tempo != f->followed_tempo;
    f->followed_tempo = tempo;
    return changed;
}

uint64_t division_step_start(int division, uint64_t n, uint64_t swing_offset) {
    const Division& d = row(division);
    if (d.numerator == d.denominator) return (n & ~1ull) * kSixteenthUnits + ((n & 1) ? swing_offset : 0);
    return d.numerator * n * kSixteenthUnits / d.denominator;
}

uint64_t nearest_step(int division, uint64_t t, uint64_t swing_offset) {
    const Division& d = row(division);
    const uint64_t length = d.numerator * kSixteenthUnits / d.denominator;
    uint64_t n = t / length;
    while (n > 0 && division_step_start(division, n, swing_offset) > t) --n;
    while (division_step_start(division, n + 1, swing_offset) <= t) ++n;
    const uint64_t before = t - division_step_start(division, n, swing_offset);
    const uint64_t after = division_step_start(division, n + 1, swing_offset) - t;
    return after < before ? n + 1 : n;
}
