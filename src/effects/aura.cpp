/*
 * Records the input into a circular stereo buffer and plays it back stretched, smeared or as a
 * tape with changing speed, adding the result to a mix. aura_block walks the caller's frames and
 * calls aura_frame on the ticks of the internal clock; that restarts the take if due, records,
 * then lets the current style's player read from the same buffer. Recorder and players share the
 * write head, read position and buffer through the Aura struct. aura_init comes first, and
 * aura_block does nothing until aura_configure has switched the effect on.
 */
#include "effects/aura.h"

#include <cstring>
#include <iterator>

namespace {

constexpr int32_t kRestartLead = 128;     // a restart reads this far behind the write head
// The 128 frames left over are those just before the take's start, where a restart puts the read
// position.
constexpr int32_t kTakeLimit = kAuraFrames - kRestartLead;
constexpr int32_t kSilenceAfter = 128000 + 32000;  // zero-input frames before going silent
constexpr uint32_t kRandomSeed = 0x6D6F6F64;
constexpr int32_t kDiffuserCoef = 39322;  // 0.6
constexpr int32_t kRestartCrossfade = 128;

// Delays in frames. The stages lie end to end in one side's memory, so the sum below has to follow
// a change here.
static const int32_t kDiffuserLengths[] = {307, 467, 709, 1093, 1663, 2539};
static_assert(std::size(kDiffuserLengths) == kAuraDiffuserStages);
static_assert(307 + 467 + 709 + 1093 + 1663 + 2539 == kAuraDiffuserFrames);

// "m1" spawn order: start spread, pitch spread, pan spread.
static const int32_t kSpawnOrder[][8] = {
    {0, 7, 1, 4, 6, 3, 5, 2},
    {2, 0, 4, 1, 6, 3, 7, 5},
    {3, 7, 1, 5, 0, 2, 4, 6},
};
static_assert(std::size(kSpawnOrder) == 3);

struct WindowTable {
    int16_t v[kAuraWindowSize];
};

// Builds a Hann window at compile time by recurrence: the next cosine is 2 cos(2 pi / 1024), held
// in Q30, times the current one minus the previous. The result is 16384 at k = 256 and would be
// 32768 at k = 512, hence the clamp to fit int16.
constexpr WindowTable make_window() {
    WindowTable t{};
    int64_t previous = 0x20000000, current = 0x1FFFD886;  // 2^29 cos(2 pi k / 1024), k = 0, 1
    t.v[0] = 0;
    for (int k = 1; k < kAuraWindowSize; ++k) {
        int64_t w = ((int64_t{1} << 29) - current) >> 15;
        t.v[k] = static_cast<int16_t>(w > 32767 ? 32767 : w);
        int64_t next = ((current * 2147443222) >> 30) - previous;
        previous = current;
        current = next;
    }
    return t;
}
constexpr WindowTable kWindow = make_window();
static_assert(kWindow.v[512] == 32767 && kWindow.v[1] == 0 && kWindow.v[256] == 16384);

inline int32_t wrap_frame(int64_t f) {
    // The remainder keeps the sign of f, so -1 stays -1 here and becomes kAuraFrames - 1 below.
    int64_t r = f % kAuraFrames;
    return static_cast<int32_t>(r < 0 ? r + kAuraFrames : r);
}
inline int64_t wrap_q16(int64_t p) {
    const int64_t span = int64_t{kAuraFrames} << 16;
    // The positions move by less than the buffer per frame: one step brings them back.
    if (p >= 0) {
        if (p < span) return p;
        if (p < 2 * span) return p - span;
    } else if (p >= -span) {
        return p + span;
    }
    p %= span;
    return p < 0 ? p + span : p;
}

// Buffer frame f (both sides); just behind the write head it blends toward what recording
// overwrote there, so reads never click across the head.
inline void frame_at(const Aura* a, int32_t f, int32_t* left, int32_t* right) {
    int32_t l = a->buffer[2 * f], r = a->buffer[2 * f + 1];
    int32_t d = a->write_position - f;
    if (d < 0) d += kAuraFrames;
    // Frame d = 1 is the newest. It comes out as 63/64 old and 1/64 new, and the new share grows
    // with d: old 0 and new 6400 give 1600 at d = 16.
    if (d > 0 && d < 64) {
        const int32_t ring_l = a->overwritten[f & 63][0], ring_r = a->overwritten[f & 63][1];
        l = ring_l + d * (l - ring_l) / 64;
        r = ring_r + d * (r - ring_r) / 64;
    }
    *left = l;
    *right = r;
}

// Linear interpolation of both sides at a Q16 position, Q15 fraction.
inline void read_pair(const Aura* a, int64_t position, int32_t x[2]) {
    int32_t f = static_cast<int32_t>(position >> 16);
    int32_t g = f + 1 == kAuraFrames ? 0 : f + 1;
    // Q15 keeps the products below in 32 bits: the widest difference of 16-bit samples, 65535 *
    // 32767, is still under 2^31.
    int32_t frac = static_cast<int32_t>((position & 0xFFFF) >> 1);
    int32_t l0, r0, l1, r1;
    frame_at(a, f, &l0, &r0);
    frame_at(a, g, &l1, &r1);
    x[0] = l0 + (((l1 - l0) * frac) >> 15);
    x[1] = r0 + (((r1 - r0) * frac) >> 15);
}

// Frames the read position is behind the write head.
inline int32_t distance_behind(const Aura* a, int64_t position) {
    int32_t d = a->write_position - static_cast<int32_t>(position >> 16);
    return d < 0 ? d + kAuraFrames : d;
}

// After one sixteenth at this speed the read position must still lie 256..63872 frames behind.
bool tape_speed_fits(const Aura* a, int32_t speed) {
    // Speed 256 keeps pace with the write head. From 5000 frames behind, with 4000 frames per
    // sixteenth, speed 512 ends 1000 behind and fits; 768 ends at -3000 and does not.
    int64_t d = distance_behind(a, a->read_position) + int64_t{256 - speed} * a->frames_per_sixteenth / 256;
    return d >= 256 && d <= 63872;
}

// Resets what the players carry between frames but leaves the recording and write head alone. The
// diffuser is reached through a pointer, so its size has to be given explicitly.
void clear_playback(Aura* a) {
    std::memset(a->grains, 0, sizeof(a->grains));
    a->spawn_counter = a->spawn_timer = 0;
    a->heads[0] = a->heads[1] = 0;
    a->active_head = a->head_age = 0;
    a->grains_started = 0;
    a->wow_phase[0] = a->wow_phase[1] = 0;
    a->fade_position = 0;
    a->crossfade = 0;
    std::memset(a->tape_filter, 0, sizeof(a->tape_filter));
    std::memset(a->diffuser, 0, kAuraDiffuserBytes);
    for (int j = 0; j < kAuraDiffuserStages; ++j) a->diffuser_position[j] = 0;
}

// Starts a new take at the current write head and brings the read position back close behind it.
// Tape hides the move with a crossfade, Mark2 by fading in a new grain, and Mark1 lets its running
// grains play on.
void restart(Aura* a) {
    // The level picture is kept relative to the last restart: shift it by what was recorded since.
    int32_t since = a->write_position - a->overview_origin;
    if (since < 0) since += kAuraFrames;
    int32_t k = static_cast<int32_t>(int64_t{since} * kAuraOverviewCells / kAuraFrames);
    if (k > 0) {
        uint8_t rotated[kAuraOverviewCells];
        // Goes through a copy because shifting in place would overwrite cells that still wrap
        // round to the end.
        for (int c = 0; c < kAuraOverviewCells; ++c) rotated[c] = a->overview[(c + k) % kAuraOverviewCells];
        std::memcpy(a->overview, rotated, sizeof(rotated));
    }
    a->overview_origin = a->write_position;
    // No cell is -1, so the next recorded frame clears its cell before measuring into it.
    a->overview_cell = -1;
    if (!a->recording) {
        // Only a stopped recorder needs the fade; a running one carries on from its last frame.
        a->recording = 1;
        a->fade_in = 0;
    }
    a->take_length = 0;
    a->restart_timer = 0;
    a->restart_pending = 0;
    ++a->restarts;

    int64_t target = wrap_q16(int64_t{a->write_position - kRestartLead} << 16);
    if (a->style == kAuraTape) {
        a->fade_position = a->read_position;
        // The first restart after aura_clear has no earlier playback to fade from.
        a->crossfade = a->restarts > 1 ? kRestartCrossfade : 0;
        a->read_position = target;
        // A speed held from an earlier jump may not suit the new distance; the base speed then
        // returns and the hold ends.
        if (!tape_speed_fits(a, a->tape_speed)) {
            a->tape_speed = kAuraTapeSpeeds[a->tape_base_index];
            a->jump_hold = 0;
        }
    } else {
        a->read_position = target;
        if (a->style == kAuraMark2) a->head_age = a->half_grain;  // start a new grain now
    }
}

// Rolls for a jump, then for a speed near the base speed and a direction. If that does not fit,
// the opposite direction is tried, and if neither fits the tape runs on unchanged.
void tape_jump(Aura* a) {
    if (a->jump_likelihood <= 0) return;
    if (static_cast<int32_t>(random_below(&a->random_state, 100)) >= a->jump_likelihood) return;
    // A likelihood of 50 reaches 3 table steps either way; below 17 the reach is 0 and only the
    // direction is random.
    int32_t reach = a->jump_likelihood * 6 / 100;
    int32_t offset = reach ? static_cast<int32_t>(random_below(&a->random_state, 2 * reach + 1)) - reach : 0;
    int32_t index = clamp_i32(a->tape_base_index + offset, 0, 7);
    int32_t speed = kAuraTapeSpeeds[index];
    if (random_next(&a->random_state) & 1) speed = -speed;
    if (!tape_speed_fits(a, speed)) speed = -speed;
    if (!tape_speed_fits(a, speed)) return;
    a->tape_speed = speed;
    a->jump_hold = 2 * a->frames_per_sixteenth;
}

void play_tape(Aura* a, int32_t out[2]) {
    int32_t speed = a->tape_speed;
    uint32_t step = static_cast<uint32_t>(abs32(speed)) * 256u;
    // At speed 256 this is 67108, so the first phase wraps about every 64000 frames. The second
    // runs 13 times as fast, and both slow down with the tape.
    uint32_t advance = static_cast<uint32_t>((uint64_t{step} * 67108) >> 16);
    a->wow_phase[0] += advance;
    a->wow_phase[1] += 13 * advance;
    int32_t pa = static_cast<int16_t>(a->wow_phase[0] >> 16);
    int32_t pb = static_cast<int16_t>(a->wow_phase[1] >> 16);
    // Each phase is shaped by a parabola close to a sine, peaking at 16384 * 16384 >> 13 = 32768.
    // The weights 229 and 72 keep w within about 301, a speed change of under half a percent.
    int32_t w = ((((32768 - abs32(pa)) * pa) >> 13) * 229 + (((32768 - abs32(pb)) * pb) >> 13) * 72) >> 15;
    // Speed 256 with w = 0 moves 65536, exactly one frame; a negative speed moves backwards.
    int64_t move = (int64_t{w + 65536} * speed) >> 8;
    a->read_position = wrap_q16(a->read_position + move);
    if (a->crossfade > 0) a->fade_position = wrap_q16(a->fade_position + move);
    int32_t now[2], before[2] = {0, 0};
    read_pair(a, a->read_position, now);
    if (a->crossfade > 0) read_pair(a, a->fade_position, before);
    for (int s = 0; s < 2; ++s) {
        int32_t x = now[s];
        if (a->crossfade > 0) {
            int32_t old = before[s];
            // crossfade is still 128 on the first frame, so the output begins exactly on the old
            // position's sample.
            x = old + (x - old) * (kRestartCrossfade - a->crossfade) / kRestartCrossfade;
        }
        int32_t y1 = one_pole_step(&a->tape_filter[s][0], x, a->tape_filter_coef) / 256;
        out[s] = one_pole_step(&a->tape_filter[s][1], y1, a->tape_filter_coef) / 256;
    }
    if (a->crossfade > 0) --a->crossfade;
    if (a->jump_hold > 0 && --a->jump_hold == 0) a->tape_speed = kAuraTapeSpeeds[a->tape_base_index];
}

// age * 16384 / half grain for the current head age; while the age steps by one under the same
// half grain it follows from the last one with an add and a compare instead of a division.
int32_t grain_weight(Aura* a) {
    const int32_t h = a->half_grain, age = a->head_age;
    // aura_clear leaves weight_half at 0, which differs from a real half grain, so the first call
    // takes the exact path.
    if (h != a->weight_half || age != a->weight_age) {
        if (h != a->weight_half) {
            a->weight_half = h;
            a->weight_step = 16384 / h;
            a->weight_step_rest = 16384 % h;
        }
        const int64_t n = int64_t{age} * 16384;
        a->weight = static_cast<int32_t>(n / h);
        a->weight_rest = static_cast<int32_t>(n % h);
        a->weight_age = age;
    }
    const int32_t w = a->weight;
    a->weight += a->weight_step;
    a->weight_rest += a->weight_step_rest;
    // Carries the remainder. For h = 80 the step is 204 rest 64; at age 2 the rest of 128 passes
    // 80, giving 409, the same as 32768 / 80 rounded down.
    if (a->weight_rest >= h) {
        a->weight_rest -= h;
        ++a->weight;
    }
    ++a->weight_age;
    return w;
}

// Stretches time but keeps the pitch: both heads run at one frame per frame, while read_position
// moves at stretch_rate and only decides where the next grain starts.
void play_two_grains(Aura* a, int32_t out[2]) {
    bool fading = a->grains_started;
    if (!a->grains_started || a->head_age >= a->half_grain) {
        // The head that has faded in becomes the outgoing one and the new head starts at weight 0,
        // so the swap makes no step.
        a->active_head ^= 1;
        a->heads[a->active_head] = a->read_position;
        a->head_age = 0;
        a->grains_started = 1;
    }
    int32_t w = grain_weight(a);
    int32_t now[2], before[2] = {0, 0};
    read_pair(a, a->heads[a->active_head], now);
    if (fading) read_pair(a, a->heads[a->active_head ^ 1], before);
    for (int s = 0; s < 2; ++s) {
        int32_t x = now[s];
        if (fading) {
            int32_t old = before[s];
            x = old + static_cast<int32_t>((int64_t{x - old} * w) >> 14);
        }
        out[s] = x;
    }
    a->heads[0] = wrap_q16(a->heads[0] + 65536);
    a->heads[1] = wrap_q16(a->heads[1] + 65536);
    ++a->head_age;
}

// Starts one grain around the read position. Start, pitch and pan follow three fixed orders of
// eight, so successive grains differ without using the random state.
void spawn_grain(Aura* a) {
    int k = a->spawn_counter & 7;
    ++a->spawn_counter;
    // Maps 0..7 to the odd numbers -7..7; the first grain gets e = -7, g = -3 and d = -1.
    int32_t e = 2 * kSpawnOrder[0][k] - 7, g = 2 * kSpawnOrder[1][k] - 7, d = 2 * kSpawnOrder[2][k] - 7;
    // e = 7 gives 7 * 700 / 4900, one whole grain length; e = 1 gives 430 / 4900 of it, 14 frames
    // for a length of 160.
    int64_t o = int64_t{e} * (45 * abs32(e) + 385) * a->grain_length / 4900;
    int64_t base = a->read_position >> 16;
    if (a->recording) {
        // A start within 128 frames of the write head is mirrored about the read position. Reading
        // 128 behind with o = 14 leaves a gap of 114, so o becomes -14 and the gap 142.
        int32_t gap = a->write_position - wrap_frame(base + o);
        if (gap < 0) gap += kAuraFrames;
        if (gap < 128 || gap > kAuraFrames - 128) o = -o;
    }
    AuraGrain* slot = nullptr;
    for (AuraGrain& grain : a->grains)
        if (!grain.active) {
            slot = &grain;
            break;
        }
    if (!slot) {  // all busy: the oldest gives way
        slot = &a->grains[0];
        for (AuraGrain& grain : a->grains)
            if (grain.phase > slot->phase) slot = &grain;
    }
    slot->active = 1;
    slot->position = (int64_t{wrap_frame(base + o)} << 16) | (a->read_position & 0xFFFF);
    // g = 7 adds 328 to 65536, half a percent sharp; g = -7 is equally flat.
    slot->increment = 65536 + g * 328 / 7;
    // The two gains add up to about 38928 for any d; d = 7 gives 14598 left and 24330 right.
    slot->gain_left = (28 - d) * 19464 / 28;
    slot->gain_right = (28 + d) * 19464 / 28;
    slot->phase = 0;
    // 0x4000000 is 1024 << 16, so a grain crosses the window in about 2 * grain_length frames.
    slot->phase_step = static_cast<uint32_t>(0x4000000 / (2 * a->grain_length));
}

void play_smeared(Aura* a, int32_t out[2]) {
    if (a->spawn_timer <= 0) {
        spawn_grain(a);
        // An eighth of a grain's life, so about eight overlap: a length of 160 starts one every 40
        // frames, each lasting about 320.
        a->spawn_timer = a->grain_length * 2 / 8;
    }
    --a->spawn_timer;
    int32_t sum[2] = {0, 0};
    for (AuraGrain& grain : a->grains) {
        if (!grain.active) continue;
        uint32_t entry = grain.phase >> 16;
        if (entry >= kAuraWindowSize) {
            grain.active = 0;
            continue;
        }
        int32_t window = kWindow.v[entry];
        int32_t pair[2];
        read_pair(a, grain.position, pair);
        for (int s = 0; s < 2; ++s) {
            int32_t x = (pair[s] * window) >> 15;
            sum[s] += static_cast<int32_t>((int64_t{x} * (s ? grain.gain_right : grain.gain_left)) >> 16);
        }
        grain.position = wrap_q16(grain.position + grain.increment);
        grain.phase += grain.phase_step;
    }
    // Six all-passes in series per side.
    for (int s = 0; s < 2; ++s) {
        int32_t x = sum[s];
        // Each side has its own memory but shares the positions, which therefore advance only
        // after both sides are done.
        int32_t* line = a->diffuser + s * kAuraDiffuserFrames;
        for (int j = 0; j < kAuraDiffuserStages; ++j) {
            int32_t* cell = line + a->diffuser_position[j];
            int32_t delayed = *cell;
            // The same coefficient feeds back here and is subtracted below; that pairing makes the
            // stage an all-pass, which spreads echoes without favouring a frequency.
            int32_t stored = x + mul_sign_q16(delayed, kDiffuserCoef);
            *cell = stored;
            x = delayed - mul_sign_q16(stored, kDiffuserCoef);
            line += kDiffuserLengths[j];
        }
        out[s] = x;
    }
    for (int j = 0; j < kAuraDiffuserStages; ++j)
        if (++a->diffuser_position[j] == kDiffuserLengths[j]) a->diffuser_position[j] = 0;
}

void record(Aura* a, const int32_t v[2]) {
    int32_t w = a->write_position;
    int32_t level = 0;
    for (int s = 0; s < 2; ++s) {
        int32_t old = a->buffer[2 * w + s];
        // Must be saved before the write below, because frame_at blends toward it near the head.
        a->overwritten[w & 63][s] = static_cast<int16_t>(old);
        int32_t x = saturate16(v[s]);
        // The first frame after a stop keeps the old sample entirely, and the 65th is pure input.
        if (a->fade_in < 64) x = old + a->fade_in * (x - old) / 64;
        a->buffer[2 * w + s] = static_cast<int16_t>(x);
        level = abs32(x) > level ? abs32(x) : level;
    }
    if (a->fade_in < 64) ++a->fade_in;
    int32_t since = w - a->overview_origin;
    if (since < 0) since += kAuraFrames;
    int32_t cell = static_cast<int32_t>(int64_t{since} * kAuraOverviewCells / kAuraFrames);
    // On entering a cell the level from the previous pass is dropped, so the peak belongs to this
    // pass.
    if (cell != a->overview_cell) {
        a->overview_cell = cell;
        a->overview[cell] = 0;
    }
    // Peaks from 16320 upward all show as 255.
    int32_t l = level >> 6 > 255 ? 255 : level >> 6;
    if (l > a->overview[cell]) a->overview[cell] = static_cast<uint8_t>(l);
    a->write_position = w + 1 == kAuraFrames ? 0 : w + 1;
    // A full take is kept: recording stops before it would overwrite its own start.
    if (++a->take_length >= kTakeLimit) a->recording = 0;
}

// Runs one internal frame. The restart comes before recording, so the frame that triggers it
// becomes the first of the new take.
void aura_frame(Aura* a, const int32_t v[2], bool boundary, bool jump, int32_t out[2]) {
    out[0] = out[1] = 0;
    bool input_zero = v[0] == 0 && v[1] == 0;
    if (a->silent) {
        // Nothing advances while silent: heads, timers and positions wait for the next non-zero
        // input, which then opens a new take.
        if (input_zero) return;
        a->silent = 0;
        a->restart_pending = 1;
        a->zero_count = 0;
    }
    if (boundary || a->restart_pending) {
        restart(a);
    } else if (++a->restart_timer > a->restart_timeout) {
        restart(a);  // no boundary for too long: restart on our own
    }
    if (input_zero) {
        if (++a->zero_count > kSilenceAfter) {
            if (a->recording) record(a, v);
            a->silent = 1;
            return;
        }
    } else {
        a->zero_count = 0;
    }
    if (a->recording) record(a, v);

    int32_t result[2] = {0, 0};
    switch (a->style) {
        case kAuraTape:
            if (jump) tape_jump(a);
            play_tape(a, result);
            break;
        case kAuraMark1:
            play_smeared(a, result);
            break;
        default:
            play_two_grains(a, result);
            break;
    }
    // play_tape has already moved the position itself; the grain players only take starting points
    // from it.
    if (a->style != kAuraTape) a->read_position = wrap_q16(a->read_position + a->stretch_rate);
    out[0] = mul_split_q16(result[0], a->wet_level);
    out[1] = mul_split_q16(result[1], a->wet_level);
}

}  // namespace

// An array cannot be initialised from another array, so the macros name each element: two blocks
// of 512 and the closing one, 1025 in all.
const int16_t kAuraWindow[] = {
#define W8(b) kWindow.v[b], kWindow.v[b + 1], kWindow.v[b + 2], kWindow.v[b + 3], kWindow.v[b + 4], \
    kWindow.v[b + 5], kWindow.v[b + 6], kWindow.v[b + 7]
#define W64(b) W8(b), W8(b + 8), W8(b + 16), W8(b + 24), W8(b + 32), W8(b + 40), W8(b + 48), W8(b + 56)
#define W512(b) W64(b), W64(b + 64), W64(b + 128), W64(b + 192), W64(b + 256), W64(b + 320), W64(b + 384), \
    W64(b + 448)
    W512(0), W512(512), kWindow.v[1024],
#undef W512
#undef W64
#undef W8
};
static_assert(std::size(kAuraWindow) == kAuraWindowSize);

// 256 is the recorded speed, so these span a quarter to three times. Keep them ascending:
// tape_jump treats neighbouring entries as similar speeds.
const int32_t kAuraTapeSpeeds[] = {64, 96, 128, 192, 256, 384, 512, 768};
static_assert(std::size(kAuraTapeSpeeds) == 8);

// Stores the caller's two memory blocks, which must stay valid while the effect is used. Their
// contents are cleared later, when aura_configure switches the effect on.
void aura_init(Aura* aura, int16_t* buffer, int32_t* diffuser) {
    std::memset(aura, 0, sizeof(*aura));
    aura->buffer = buffer;
    aura->diffuser = diffuser;
    aura_clear(aura);
}

// Carries the two pointers over the memset and leaves the effect inactive.
void aura_clear(Aura* aura) {
    int16_t* buffer = aura->buffer;
    int32_t* diffuser = aura->diffuser;
    std::memset(aura, 0, sizeof(*aura));
    aura->buffer = buffer;
    aura->diffuser = diffuser;
    // -1 lies outside the clamped ranges of style, decay and tone, so the first aura_configure
    // that is switched on sees all three as changed.
    aura->style = -1;
    aura->cached_decay = aura->cached_tone = -1;
    aura->silent = 1;
    aura->overview_cell = -1;
    aura->random_state = kRandomSeed;
    aura->tape_speed = kAuraTapeSpeeds[0];
    aura->grain_length = 160;
    aura->half_grain = 80;
    aura->stretch_rate = 65536;
    aura->tape_filter_coef = one_pole_coef(8733, 32000);
    aura->dry_gain = 65536;
}

// Returns true when the effect was just switched on or its style changed. Switching off only drops
// the active flag.
bool aura_configure(Aura* aura, const AuraSettings& settings) {
    if (!settings.aura) {
        aura->active = 0;
        return false;
    }
    bool changed = false;
    if (!aura->active) {
        aura->active = 1;
        std::memset(aura->buffer, 0, kAuraBufferBytes);
        std::memset(aura->overwritten, 0, sizeof(aura->overwritten));
        std::memset(aura->overview, 0, sizeof(aura->overview));
        for (int s = 0; s < 2; ++s)
            aura->previous_input[s] = aura->previous_output[s] = aura->current_output[s] = 0;
        aura->silent = 1;
        aura->zero_count = 0;
        aura->restart_timer = 0;
        aura->recording = 0;
        aura->take_length = 0;
        aura->overview_origin = aura->write_position;
        aura->overview_cell = -1;
        aura->restart_pending = 1;
        // Forces the style branch below, which also clears the playback state.
        aura->style = -1;
        changed = true;
    }
    int32_t tempo = settings.tempo < 1 ? 1 : settings.tempo;
    // A tempo of 120000 gives 4000 frames; with aura_reset at 4 the timeout is then 4 * 16000 +
    // 16000 = 80000.
    aura->frames_per_sixteenth = 480000000 / tempo;
    aura->restart_timeout =
        static_cast<int32_t>(int64_t{clamp_i32(settings.aura_reset, 1, 16)} * 1920000000 / tempo + 16000);
    // Comes before the style change, which reads the tape_base_index set here.
    aura_set_shape(aura, settings.reverb_decay, settings.reverb_tone);
    int32_t style = clamp_i32(settings.aura_style, 0, 2);
    if (style != aura->style) {
        aura->style = style;
        clear_playback(aura);
        aura->restart_pending = 1;
        aura->jump_hold = 0;
        aura->tape_speed = kAuraTapeSpeeds[aura->tape_base_index];
        changed = true;
    }
    aura_set_mix(aura, settings.reverb_mix);
    return changed;
}

void aura_set_shape(Aura* aura, int32_t decay, int32_t tone) {
    decay = clamp_i32(decay, 100, 10000);
    tone = clamp_i32(tone, 0, 100);
    // Compares clamped values, so settings beyond the same limit also count as unchanged.
    if (decay == aura->cached_decay && tone == aura->cached_tone) return;
    aura->cached_decay = decay;
    aura->cached_tone = tone;
    int32_t tenths = decay / 10;
    aura->grain_length = static_cast<int32_t>((int64_t{cents_ratio_q16(tenths * 1962 - 19620)} * 160) >> 16);
    aura->half_grain = aura->grain_length / 2;
    // Tone 0 gives 0x64000000 / 25600 = 65536, the recorded pace; tone 100 gives 8192, an eighth
    // of it.
    aura->stretch_rate = 0x64000000 / (((tone * 28 + 50) / 100 * 25 + 100) * 256);
    // Multiplying and shifting divides by 991: decay 100 gives 0 and decay 10000 gives 4950 / 991
    // = 4, so the base speed never exceeds 256.
    aura->tape_base_index = static_cast<int32_t>((int64_t{tenths * 5 - 50} * 554748551) >> 39);
    aura->jump_likelihood = tone;
    // A jump in progress keeps its speed; play_tape takes the new base when the hold ends.
    if (aura->jump_hold == 0) aura->tape_speed = kAuraTapeSpeeds[aura->tape_base_index];
}

// Up to 32768 the dry gain stays full while wet rises, and above it wet stays full while dry
// falls: 49152 gives wet 65536 and dry 32768. aura_block does not apply dry_gain.
void aura_set_mix(Aura* aura, int32_t mix_percent) {
    int32_t mix = kPercentTable[clamp_i32(mix_percent, 0, 100)];
    aura->wet_level = 2 * mix < 65536 ? 2 * mix : 65536;
    aura->dry_gain = mix <= 32768 ? 65536 : (65536 - mix) * 2;
}

// Bridges two rates: input is interpolated at each tick, and output on every frame between the
// last two results. It adds to mix and does not replace it.
void aura_block(Aura* aura, const EffectClock* clock, const int32_t* input, int32_t* mix, int restart_frame,
                int jump_frame) {
    if (!aura->active) return;
    for (int i = 0; i < clock->frames; ++i) {
        // Held until the next tick, since the event may fall between ticks. An index outside the
        // block has no effect.
        if (i == restart_frame) aura->boundary_pending = 1;
        if (i == jump_frame) aura->jump_pending = 1;
        const int32_t* in = input + 2 * i;
        if (aura->silent && (in[0] | in[1]) == 0 && aura_silent(aura)) {
            // A jump during silence is dropped, while a boundary stays pending.
            aura->jump_pending = 0;
            continue;
        }
        if (clock->tick[i]) {
            int32_t v[2], result[2];
            for (int s = 0; s < 2; ++s) v[s] = effect_lerp(aura->previous_input[s], in[s], clock->in_weight[i]);
            bool boundary = aura->boundary_pending, jump = aura->jump_pending;
            aura->boundary_pending = aura->jump_pending = 0;
            aura_frame(aura, v, boundary, jump, result);
            for (int s = 0; s < 2; ++s) {
                aura->previous_output[s] = aura->current_output[s];
                aura->current_output[s] = result[s];
            }
        }
        for (int s = 0; s < 2; ++s) {
            aura->previous_input[s] = in[s];
            mix[2 * i + s] += effect_lerp(aura->previous_output[s], aura->current_output[s], clock->out_weight[i]);
        }
    }
}

// The flag alone is not enough: aura_block still interpolates from the last input and outputs, so
// these must be zero too.
bool aura_silent(const Aura* aura) {
    return !aura->active ||
           (aura->silent && effect_edges_zero(aura->previous_input, aura->previous_output, aura->current_output));
}

void aura_picture(const Aura* aura, AuraPicture* picture) {
    std::memcpy(picture->levels, aura->overview, sizeof(picture->levels));
    // A finished take fills the whole buffer (less the restart lead).
    int32_t taken = aura->take_length >= kTakeLimit ? kAuraFrames : aura->take_length;
    picture->filled = static_cast<int32_t>(int64_t{taken} * kAuraOverviewCells / kAuraFrames);
    // Counted from the last restart, like the levels, so the read mark and the picture line up.
    int32_t since = static_cast<int32_t>(aura->read_position >> 16) - aura->overview_origin;
    if (since < 0) since += kAuraFrames;
    picture->read_cell = static_cast<int32_t>(int64_t{since} * kAuraOverviewCells / kAuraFrames);
}
