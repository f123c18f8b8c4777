#include "effects/reverb.h"

#include <cstring>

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
static const int32_t kTaps[2][3] = {{827, 251, 509}, {1201, 293, 719}};
static_assert(sizeof(kTaps) / sizeof(kTaps[0]) == 2);

inline int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

inline int wrap(int i, int length) { return i < 0 ? i + length : (i >= length ? i - length : i); }

void compute_read_delays(Reverb* r) {
    for (int k = 0; k < 2; ++k) {
        int32_t m = k == 0 ? r->osc_value[0] : -r->osc_value[0];
        int32_t n = k == 0 ? r->osc_value[1] : r->osc_value[2];
        int32_t d = kBaseDelay[k] * 65536 + ((266 * m + 133 * n + 0x63C000) >> 2);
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

bool tank_is_quiet(const Reverb* r) {
    const int32_t states[6] = {r->interpolated[0], r->interpolated[1], r->input_low_state,
                               r->input_band_state, r->damping_state[0], r->damping_state[1]};
    for (int32_t s : states)
        if (abs32(s) > kQuietLimit) return false;
    for (int i = 0; i < kReverbMemoryEntries; ++i)
        if (abs32(r->memory[i]) > kQuietLimit) return false;
    return true;
}

// One 32 kHz reverb frame on input pair v; writes the wet output pair.
void reverb_frame(Reverb* r, const int32_t v[2], int32_t out[2]) {
    out[0] = out[1] = 0;
    if (r->silent && v[0] == 0 && v[1] == 0) return;
    r->silent = 0;
    if ((++r->frame_counter & 31) == 0) {
        for (int k = 0; k < 3; ++k) {
            r->osc_value[k] += (r->osc_partner[k] * kOscCoef[k]) >> 16;
            r->osc_partner[k] -= (r->osc_value[k] * kOscCoef[k]) >> 16;
        }
        compute_read_delays(r);
    }

    // Band-limited mono input.
    int32_t x = clamp_i32(v[0], -kInputLimit, kInputLimit) + clamp_i32(v[1], -kInputLimit, kInputLimit);
    int32_t f = x * 128;
    int32_t e = one_pole_step_scaled(&r->input_low_state, f, r->input_low_coef);
    int32_t b = one_pole_step_scaled(&r->input_band_state, f - e, r->tone_coef);
    if (f == 0) {
        if (abs32(r->input_low_state) <= 255) r->input_low_state = 0;
        if (abs32(r->input_band_state) <= 255) r->input_band_state = 0;
    }

    int32_t* line[2] = {r->memory + kLine1At, r->memory + kLine2At};
    int32_t* allpass[2] = {r->memory + kAllpass1At, r->memory + kAllpass2At};
    static const int kLineLength[2] = {kReverbLine1, kReverbLine2};
    static const int kAllpassLength[2] = {kReverbAllpass1, kReverbAllpass2};

    int32_t damped[2];
    for (int k = 0; k < 2; ++k) {
        int len = kLineLength[k];
        int p = r->write_position[k];
        int i = wrap(p - r->read_delay[k], len);
        int before = i == 0 ? len - 1 : i - 1;
        int32_t diff = line[k][i] - r->interpolated[k];
        int32_t o = line[k][before] + r->allpass_sign[k] * mul_sign_q16(diff, r->allpass_magnitude[k]);
        r->interpolated[k] = o;

        int32_t* cell = allpass[k] + r->write_position[2 + k];
        int32_t t = *cell;
        int32_t stored = o + t / 4;
        *cell = stored;
        int32_t u = t - stored / 4;
        damped[k] = one_pole_step_scaled(&r->damping_state[k], u, r->tone_coef);
    }
    int32_t h = damped[0], j = damped[1];
    int32_t n = mul_sign_q16(h, r->branch_gain[0]);
    int32_t pj = mul_sign_q16(j, r->branch_gain[1]);
    int p1 = r->write_position[0], p2 = r->write_position[1];
    line[0][p1] = clamp_i32(static_cast<int64_t>(b) + pj - n, -kLineLimit, kLineLimit);
    line[1][p2] = clamp_i32(static_cast<int64_t>(b) + pj + n, -kLineLimit, kLineLimit);

    int32_t q = (line[0][wrap(p1 - kTaps[0][0], kReverbLine1)] + line[0][wrap(p1 - kTaps[0][1], kReverbLine1)] + h -
                 line[0][wrap(p1 - kTaps[0][2], kReverbLine1)]) / 2;
    int32_t rr = (line[1][wrap(p2 - kTaps[1][0], kReverbLine2)] + line[1][wrap(p2 - kTaps[1][1], kReverbLine2)] + j -
                  line[1][wrap(p2 - kTaps[1][2], kReverbLine2)]) / 2;
    int32_t left = (q + mul_split_q16(rr, kSqrt2Minus1)) / 256;
    int32_t right = (rr - mul_split_q16(q, kSqrt2Minus1)) / 256;
    out[0] = mul_split_q16(left, r->wet_level);
    out[1] = mul_split_q16(right, r->wet_level);

    for (int k = 0; k < 2; ++k) {
        r->write_position[k] = r->write_position[k] + 1 == kLineLength[k] ? 0 : r->write_position[k] + 1;
        r->write_position[2 + k] = r->write_position[2 + k] + 1 == kAllpassLength[k] ? 0 : r->write_position[2 + k] + 1;
    }

    if ((v[0] | v[1] | out[0] | out[1]) != 0) {
        r->quiet_count = 0;
    } else {
        ++r->quiet_count;
        if (r->quiet_count > 2047 && (r->quiet_count & 1023) == 0 && tank_is_quiet(r)) r->silent = 1;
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

void reverb_block(Reverb* reverb, const EffectClock* clock, const int32_t* input, int32_t* mix) {
    if (!reverb->active) return;
    for (int i = 0; i < clock->frames; ++i) {
        const int32_t* in = input + 2 * i;
        if (reverb->silent && (in[0] | in[1]) == 0 && reverb_silent(reverb)) continue;
        if (clock->tick[i]) {
            int32_t v[2], result[2];
            for (int s = 0; s < 2; ++s) v[s] = effect_lerp(reverb->previous_input[s], in[s], clock->in_weight[i]);
            reverb_frame(reverb, v, result);
            for (int s = 0; s < 2; ++s) {
                reverb->previous_output[s] = reverb->current_output[s];
                reverb->current_output[s] = result[s];
            }
        }
        for (int s = 0; s < 2; ++s) {
            reverb->previous_input[s] = in[s];
            mix[2 * i + s] +=
                effect_lerp(reverb->previous_output[s], reverb->current_output[s], clock->out_weight[i]);
        }
    }
}

bool reverb_silent(const Reverb* reverb) {
    return reverb->silent && (reverb->previous_input[0] | reverb->previous_input[1] | reverb->previous_output[0] |
                              reverb->previous_output[1] | reverb->current_output[0] | reverb->current_output[1]) == 0;
}
