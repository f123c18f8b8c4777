/*
 * Turns the distortion bus into a shaped signal for the main mix and the echo bus. The settings
 * calls translate user values into coefficients and, when the shape changes, refill a folding
 * table from an arctangent curve built once at start. Each interleaved sample then runs through
 * the one-pole filter, the optional slew limiter and the table, with filter and slew state kept
 * per side between blocks. Initialisation must come first, because configuring relies on the base
 * curve and the cached shape.
 */
#include "effects/distortion.h"

#include "model/numeric.h"

namespace {

constexpr int32_t kInputLimit = 0x40000;        // largest magnitude entering filter and slew
constexpr int32_t kSlewValueLimit = 0x10000000;  // slew value bound (8 fraction bits)
constexpr int32_t kSlewUnlimited = 0x40000000;   // slew limit that never acts
constexpr int32_t kPreFilterOff = 16000;         // high cut at or above this turns the filter off
constexpr int32_t kSlewHighPassHz = 100;

// atan(2^-k) * 2^24 / pi, rounded: a right angle is 0x800000.
static const int32_t kCordicAngle[] = {
    // angle
    4194304, 2476042, 1308273, 664100, 333339, 166832, 83436, 41721, 20861, 10430,
    5215,    2608,    1304,    652,    326,    163,    81,    41,    20,    10,
};
static_assert(sizeof(kCordicAngle) / sizeof(kCordicAngle[0]) == 20, "20 CORDIC steps");

int32_t percent_q16(int32_t p) { return kPercentTable[p < 0 ? 0 : (p > 100 ? 100 : p)]; }

int32_t clamp_input(int32_t c) { return c > kInputLimit ? kInputLimit : (c < -kInputLimit ? -kInputLimit : c); }

}  // namespace

// Vectoring CORDIC: each step turns (a, b) towards the a axis by atan(2^-k) and sums the angles in
// s, which ends near atan(b / a) without a division. b / a starts at i * 15 / 256, so entry 4096
// has a ratio of 240, just short of a right angle. There b starts at 503316480, and the rotation
// gain of about 1.65 still fits 32 bits.
int32_t distortion_base_value(int32_t i) {
    int32_t a = 0x200000, b = i * 0x1E000, s = 0;
    for (int k = 0; k < 20; ++k) {
        int32_t na, nb;
        if (b <= 0) {
            s -= kCordicAngle[k];
            na = a + ((-b) >> k);
            nb = b + (a >> k);
        } else {
            s += kCordicAngle[k];
            na = a + (b >> k);
            nb = b - (a >> k);
        }
        a = na;
        b = nb;
    }
    return s;
}

void distortion_init(Distortion* d) {
    for (int i = 0; i < kShaperEntries; ++i) d->base_curve[i] = distortion_base_value(i);
    d->output_q16 = 0;
    d->echo_q16 = 0;
    d->filter_coef_q16 = 0;
    d->slew_limit = 0;
    d->slew_drive = 16;
    distortion_reset(d);
    // Needs base_curve filled above. It also sets cached_shape to 0, so a first configure with
    // shape 0 keeps this table.
    distortion_build_shaper(d, 0);
}

void distortion_reset(Distortion* d) {
    for (int s = 0; s < 2; ++s) {
        d->filter_state[s] = 0;
        d->slew_value[s] = 0;
        d->slew_velocity[s] = 0;
        d->slew_previous[s] = 0;
    }
    d->input_present = 0;
}

void distortion_build_shaper(Distortion* d, int32_t shape) {
    for (int i = 0; i < kShaperEntries; ++i) {
        int32_t v = d->base_curve[i];
        // v * shape / 25 toward zero, offset to unsigned, wrapped to 25 bits
        uint32_t n = static_cast<uint32_t>(v + v * shape / 25 + 0x800000) & 0x1FFFFFFu;
        // Reflects what passes a right angle, so more shape folds the wave back. With shape 25 a v
        // of 8000000 doubles to 16000000, n is 24388608 and folded is 777216, as far below 8388608
        // as 16000000 is above it; the entry becomes 3036.
        int32_t folded = n >= 0x1000000u ? 0x1800000 - static_cast<int32_t>(n) : static_cast<int32_t>(n) - 0x800000;
        int32_t e = folded >= 0 ? (folded + 128) / 256 : -((-folded + 128) / 256);
        d->shaper[i] = saturate16(e);
    }
    d->cached_shape = shape;
}

void distortion_set_high_cut(Distortion* d, int32_t dist_high_cut, int32_t slew) {
    // The floor also keeps the slew limit above zero: 20 * 20 * 2790 >> 16 is 17, while a limit of
    // 0 means slew off in distortion_block.
    int32_t hc = dist_high_cut < 20 ? 20 : dist_high_cut;
    if (!slew) {
        if (hc >= kPreFilterOff) {
            d->filter_coef_q16 = 0;
            // An unused filter state would keep the effect awake for good.
            d->filter_state[0] = d->filter_state[1] = 0;
        } else {
            d->filter_coef_q16 = one_pole_coef(hc > 15000 ? 15000 : hc, 44100);
        }
        d->slew_limit = 0;
        // distortion_idle tests these as well, so leftovers from slew mode would keep the block
        // running.
        for (int s = 0; s < 2; ++s) d->slew_value[s] = d->slew_velocity[s] = d->slew_previous[s] = 0;
    } else {
        d->filter_coef_q16 = one_pole_coef(kSlewHighPassHz, 44100);
        d->slew_limit = hc >= kPreFilterOff
                            ? kSlewUnlimited
                            : static_cast<int32_t>((static_cast<int64_t>(hc) * hc * 2790) >> 16);
    }
}

void distortion_set_to_echo(Distortion* d, int32_t dist_to_echo) { d->echo_q16 = percent_q16(dist_to_echo); }

void distortion_configure(Distortion* d, const DistortionSettings& s) {
    d->output_q16 = percent_q16(s.dist_output);
    distortion_set_to_echo(d, s.dist_to_echo);
    distortion_set_high_cut(d, s.dist_high_cut, s.slew);
    int32_t amount = s.dist_shape < 0 ? 0 : (s.dist_shape > 100 ? 100 : s.dist_shape);
    // Maps 0..100 to 16..128 sixteenths, a gain of 1 to 8; 50 gives 72, or 4.5.
    d->slew_drive = amount * 112 / 100 + 16;
    int32_t shape = s.slew ? 0 : amount;
    if (shape != d->cached_shape) distortion_build_shaper(d, shape);
}

int32_t distortion_shape(const Distortion* d, int32_t c) {
    if (c == 0) return 0;
    uint32_t m = c < 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c);
    int32_t r;
    if (m < 0x40000u) {
        // k is at most 4095, so k + 1 stays inside the table. For m = 100, k is 1 and the result
        // lies 36/64 of the way from entry 1 to entry 2.
        uint32_t k = m >> 6;
        int32_t t0 = d->shaper[k], t1 = d->shaper[k + 1];
        r = t0 + (t1 - t0) * static_cast<int32_t>(m & 63) / 64;
    } else {
        r = d->shaper[kShaperEntries - 1];
    }
    return c < 0 ? -r : r;
}

bool distortion_idle(const Distortion* d) {
    return !d->input_present &&
           (d->filter_state[0] | d->filter_state[1] | d->slew_value[0] | d->slew_value[1] |
            d->slew_velocity[0] | d->slew_velocity[1] | d->slew_previous[0] | d->slew_previous[1]) == 0;
}

void distortion_block(Distortion* d, const int32_t* bus, int32_t* main, int32_t* echo, int frames) {
    if (distortion_idle(d)) return;
    // Later blocks still run while any state is non-zero and keep reading the bus, so it must hold
    // zeros when nothing was sent.
    d->input_present = 0;
    const int32_t g = d->filter_coef_q16;
    const int32_t limit = d->slew_limit;
    const bool slew = limit != 0;
    for (int i = 0; i < 2 * frames; ++i) {
        const int side = i & 1;
        int32_t c = bus[i];
        if (g != 0) {
            int32_t* st = &d->filter_state[side];
            if (c != 0) c = clamp_input(c);
            if (c != 0 || *st != 0) {
                int32_t before = *st;
                int32_t y = one_pole_step(st, c, g);
                // Slew mode subtracts the low-passed signal, which makes the filter a high pass.
                c = slew ? c - (y >> 8) : (y >> 8);
                // Without input the state decays to zero; a negative state too small for
                // the coefficient to move would otherwise stay there as a constant offset.
                if (bus[i] == 0 && ((*st >= -255 && *st <= 255) || *st == before)) *st = 0;
            }
        }
        if (slew) {
            int32_t* value = &d->slew_value[side];
            int32_t* vel = &d->slew_velocity[side];
            int32_t* prev = &d->slew_previous[side];
            if ((c | *value | *vel | *prev) != 0) {
                int32_t e = clamp_input(c) * d->slew_drive / 16;
                e = clamp_input(e) * 256;
                // Two sub-steps per sample: the midpoint from the previous driven input, then the
                // input itself.
                const int32_t targets[2] = {(e + *prev) >> 1, e};
                for (int32_t target : targets) {
                    int64_t wanted = static_cast<int64_t>(target) - *value;
                    // The limit bounds the change of velocity, so the value can overshoot. From
                    // rest with limit 100 and target 1000 it goes 100, 300, 600, 1000, then 1300,
                    // as velocity 400 can only drop to 300.
                    int64_t lo = static_cast<int64_t>(*vel) - limit, hi = static_cast<int64_t>(*vel) + limit;
                    int64_t nv = wanted < lo ? lo : (wanted > hi ? hi : wanted);
                    *vel = static_cast<int32_t>(nv);
                    *value = clamp_i32(static_cast<int64_t>(*value) + nv, -kSlewValueLimit, kSlewValueLimit);
                }
                *prev = e;
                c = *value >> 8;
            }
        }
        if (c != 0) {
            int32_t r = distortion_shape(d, c);
            main[i] += mul_split_q16(r, d->output_q16);
            if (d->echo_q16 != 0) echo[i] += mul_split_q16(r, d->echo_q16) >> 1;
        }
    }
}
