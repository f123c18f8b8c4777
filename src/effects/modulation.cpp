/*
 * Runs one of two stereo send effects, a modulated delay-line chorus or a swept band-pass, on the
 * 44.1 kHz bus and adds the result to the mix. The setters store targets and rates, and
 * modulation_configure picks the mode and starts the chosen effect. modulation_block then turns
 * each clock tick into one 32 kHz frame for that effect and interpolates between its last two
 * outputs for the mix. Both effects share these input and output edges, and both refresh their
 * slower control values every 16 frames of 32 kHz. modulation_init has to supply the delay memory
 * before anything else runs.
 */
#include "effects/modulation.h"

#include "model/numeric.h"

namespace {

// Wrapping by mask needs the line length to be a power of two; a negative index wraps correctly
// too.
constexpr int kLineMask = kChorusLineFrames - 1;
constexpr int32_t kBandpassInputLimit = 0x100000;

// The 257th entry lets psin read t[k + 1] for k = 255 without wrapping.
struct SineTable {
    int32_t t[257];
};
constexpr SineTable make_sine() {
    SineTable s{};
    for (int k = 0; k <= 256; ++k) s.t[k] = k <= 128 ? 8 * k * (128 - k) : -8 * (k - 128) * (256 - k);
    return s;
}
// Parabolic sine: 8k(128 - k) over the first half turn, negated over the second. Q15.
constexpr SineTable kSine = make_sine();
static_assert(kSine.t[64] == 32768 && kSine.t[128] == 0 && kSine.t[192] == -32768 && kSine.t[256] == 0);

int32_t percent_q16(int32_t p) { return kPercentTable[p < 0 ? 0 : (p > 100 ? 100 : p)]; }

// Moves toward the target by ceil(difference / 256), rounded away from zero.
int32_t glide(int32_t now, int32_t target) {
    // Rounding the step up makes a difference of 1 still move by 1, so the value lands exactly on
    // the target and does not overshoot: 257 moves by 2, 256 by 1.
    int32_t d = target - now;
    if (d > 0) return now + (d + 255) / 256;
    if (d < 0) return now - (-d + 255) / 256;
    return now;
}

// x * g / 65536 on the magnitude, sign put back (rounds toward zero).
int32_t mul_sign_magnitude(int32_t x, int32_t g) {
    return x < 0 ? -mul_split_q16(-x, g) : mul_split_q16(x, g);
}

// The whole part counts frames back from the write index, and the fraction leans toward the next
// older entry. With write index 5 and position 10.25, i0 is 1019, i1 is 1018, and the result lies
// a quarter of the way to line[1018].
int32_t read_tap(const int32_t* line, int32_t write_index, int32_t position_q16) {
    int32_t i0 = (write_index - (position_q16 >> 16)) & kLineMask;
    int32_t i1 = (i0 - 1) & kLineMask;
    return line[i0] + mul_split_q16(line[i1] - line[i0], position_q16 & 0xFFFF);
}

// ---- chorus ----

void chorus_layout(Chorus* c) {
    // Derives the tap layout from the flavour. b stays 0 up to 19660 and reaches 65536 at full
    // flavour. Both taps then meet at centre 48 and depth 41, so a read stays at least 7 frames
    // behind the write index; at b = 0 the furthest reach is 768 + 160 = 928 frames, still inside
    // the line.
    const int32_t f = c->flavour_q16;
    const int32_t b = f < 19661 ? 0 : static_cast<int32_t>(static_cast<int64_t>(f - 19660) * 65536 / 45876);
    // The division by 128000 turns a Q16 quantity of four per hertz into phase per 32 kHz frame:
    // LFO 1 runs from 1 Hz down to 0.25 Hz, LFO 2 from 0.75 Hz to 0.25 Hz.
    c->phase_increment[0] = static_cast<uint32_t>((static_cast<int64_t>(0x40000 - 3 * b) * 65536) / 128000);
    c->phase_increment[1] = static_cast<uint32_t>((static_cast<int64_t>(0x30000 - 2 * b) * 65536) / 128000);
    c->tap_centre[0] = 576 - static_cast<int32_t>((static_cast<int64_t>(b) * 528) >> 16);
    c->tap_depth[0] = 192 - static_cast<int32_t>(static_cast<int64_t>(b) * 151 / 65536);
    c->tap_centre[1] = 768 - static_cast<int32_t>((static_cast<int64_t>(b) * 720) >> 16);
    c->tap_depth[1] = 160 - static_cast<int32_t>(static_cast<int64_t>(b) * 119 / 65536);
    // The level is flat at 28836, climbs to 43691 at flavour 0xC000, then falls back to 28836 at
    // 65536; the pieces join without a jump.
    if (f <= 13107) c->level_to = 28836;
    else if (f <= 0xC000) c->level_to = static_cast<int32_t>(static_cast<int64_t>(f - 13107) * 14855 / 36045) + 28836;
    else c->level_to = static_cast<int32_t>(static_cast<int64_t>(0xC000 - f) * 14855 / 0x4000) + 43691;
    c->cross_to = 0x4000 - (b >> 3);
    c->blend_to = b;
    c->cached_flavour = f;
}

// Computes where every control value should be 16 frames from now and the per-frame step to get
// there. The phases therefore advance by a whole period at once.
void chorus_control(Chorus* c) {
    if (c->flavour_q16 != c->cached_flavour) chorus_layout(c);
    c->phase[0] += kControlPeriod * c->phase_increment[0];
    c->phase[1] += kControlPeriod * c->phase_increment[1];
    c->feedback_to = c->feedback_target_q16;
    const bool first = !c->initialised;
    // On the first update after a reset the values jump to their targets, which makes all steps 0
    // instead of ramping from stale values.
    if (first) {
        c->feedback_q16 = c->feedback_to;
        c->level_q16 = c->level_to;
        c->cross_q16 = c->cross_to;
        c->blend_q16 = c->blend_to;
    }
    c->feedback_step = (c->feedback_to - c->feedback_q16) / kControlPeriod;
    c->level_step = (c->level_to - c->level_q16) / kControlPeriod;
    c->cross_step = (c->cross_to - c->cross_q16) / kControlPeriod;
    c->blend_step = (c->blend_to - c->blend_q16) / kControlPeriod;
    for (int side = 0; side < 2; ++side) {
        // The right side runs a quarter turn ahead on LFO 1 and three eighths of a turn behind on
        // LFO 2, which spreads the taps across the stereo image.
        uint32_t p1 = c->phase[0] + (side ? 0x40000000u : 0u);
        uint32_t p2 = c->phase[1] - (side ? 0x60000000u : 0u);
        // The Q15 sine times the depth plus the centre in Q15 gives frames in Q15; doubling makes
        // it Q16 for read_tap.
        c->tap_target[side] = (psin(p1) * c->tap_depth[0] + c->tap_centre[0] * 32768) * 2;
        c->tap_target[2 + side] = (psin(p2) * c->tap_depth[1] + c->tap_centre[1] * 32768) * 2;
    }
    for (int k = 0; k < 4; ++k) {
        if (first) c->tap_position[k] = c->tap_target[k];
        c->tap_step[k] = (c->tap_target[k] - c->tap_position[k]) / kControlPeriod;
    }
    c->initialised = 1;
}

void chorus_frame(Chorus* c, const int32_t in[2], int32_t out[2]) {
    c->flavour_q16 = glide(c->flavour_q16, c->flavour_target_q16);
    if ((in[0] | in[1]) != 0) c->hold = kChorusHold;
    else if (c->hold > 0) --c->hold;
    if (c->update_countdown <= 0) {
        chorus_control(c);
        c->update_countdown = kControlPeriod;
    }
    const int32_t wi = c->write_index;
    for (int side = 0; side < 2; ++side) {
        int32_t* line = c->line + side * kChorusLineFrames;
        int32_t tap1 = read_tap(line, wi, c->tap_position[side]);
        // At full blend the output formula reduces to tap1 alone, so the second read is skipped.
        int32_t tap2 = c->blend_q16 == 65536 ? tap1 : read_tap(line, wi, c->tap_position[2 + side]);
        if ((tap1 | tap2) != 0) c->hold = kChorusHold;
        int32_t own = in[side], other = in[1 - side];
        int32_t line_in = own + mul_split_q16(other - own, c->cross_q16);
        // Both branches round toward zero. Rounding down would keep a feedback value of -1
        // circulating, and the hold count could not run out.
        int32_t fed = c->feedback_q16 <= 65536
                          ? mul_sign_magnitude(tap1, c->feedback_q16)
                          : static_cast<int32_t>(static_cast<int64_t>(tap1) * c->feedback_q16 / 65536);
        line[wi] = fed + line_in;
        // Halving each tap before adding keeps the sum within 32 bits.
        int32_t w = tap1 / 2 + tap2 / 2;
        int64_t blended = w + static_cast<int64_t>(c->blend_q16) * (tap1 - w) / 65536;
        out[side] = static_cast<int32_t>(static_cast<int64_t>(c->level_q16) * blended / 65536);
    }
    // The steps were truncated, so the period's last frame sets the exact targets rather than
    // adding a step, and no error builds up.
    if (--c->update_countdown == 0) {
        c->feedback_q16 = c->feedback_to;
        c->level_q16 = c->level_to;
        c->cross_q16 = c->cross_to;
        c->blend_q16 = c->blend_to;
        for (int k = 0; k < 4; ++k) c->tap_position[k] = c->tap_target[k];
    } else {
        c->feedback_q16 += c->feedback_step;
        c->level_q16 += c->level_step;
        c->cross_q16 += c->cross_step;
        c->blend_q16 += c->blend_step;
        for (int k = 0; k < 4; ++k) c->tap_position[k] += c->tap_step[k];
    }
    c->write_index = (wi + 1) & kLineMask;
}

// ---- band-pass ----

void bandpass_clear(Bandpass* b) {
    for (int s = 0; s < 2; ++s) b->ic1[s] = b->ic2[s] = 0;
}

// Recomputes both sides' filter coefficients for the current sweep phase, then moves the phase on
// once, so left and right use the same phase.
void bandpass_coefficients(Bandpass* b) {
    for (int side = 0; side < 2; ++side) {
        int32_t f = modulation_sweep_frequency(b->phase, side, b->centre_hz, b->half_range_hz);
        // The upper limit also keeps the divisor h positive: it would reach zero near 16.1 kHz.
        f = f < 20 ? 20 : (f > 14000 ? 14000 : f);
        int64_t w = (static_cast<int64_t>(f) * 52707 + 4096) >> 13;  // pi f / 32000, Q16
        int64_t w2 = (w * w) >> 16;
        int64_t h = 0xF0000 - 6 * w2;
        int64_t g = ((0xF0000 - w2) * w + h / 2) / h;  // tan(pi f / 32000), Pade form
        // a1 = 1 / (1 + g(g + 2 damping)), with 1 << 32 over a Q16 divisor giving Q16; a2 and a3
        // are a1 times g and g squared.
        int64_t a1 = (int64_t{1} << 32) / ((((g + 2 * static_cast<int64_t>(b->damping_q16)) * g) >> 16) + 65536);
        int64_t a2 = (a1 * g) >> 16;
        int64_t a3 = (a2 * g) >> 16;
        b->g[side] = static_cast<int32_t>(g);
        b->a1[side] = static_cast<int32_t>(a1);
        b->a2[side] = static_cast<int32_t>(a2);
        b->a3[side] = static_cast<int32_t>(a3);
    }
    b->phase += b->phase_increment;
}

// Keeps the low 32 bits, so an oversized state wraps instead of overflowing a signed integer.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

void bandpass_frame(Bandpass* b, const int32_t in[2], int32_t out[2]) {
    if (b->update_countdown <= 0) {
        bandpass_coefficients(b);
        b->update_countdown = kControlPeriod;
    }
    --b->update_countdown;
    for (int side = 0; side < 2; ++side) {
        int32_t x = in[side];
        // The states are kept at four times the input scale for finer rounding; the clamp bounds x
        // to 0x400000 either way.
        x = (x > kBandpassInputLimit ? kBandpassInputLimit : (x < -kBandpassInputLimit ? -kBandpassInputLimit : x)) * 4;
        int32_t ic1 = b->ic1[side], ic2 = b->ic2[side];
        int32_t u = x - ic2;
        int32_t band = wrap32(int64_t{mul_split_q16(ic1, b->a1[side])} + mul_split_q16(u, b->a2[side]));
        int32_t low = wrap32(int64_t{ic2} + mul_split_q16(ic1, b->a2[side]) + mul_split_q16(u, b->a3[side]));
        b->ic1[side] = wrap32(2 * int64_t{band} - ic1);
        b->ic2[side] = wrap32(2 * int64_t{low} - ic2);
        out[side] = mul_split_q16(band, b->gain_q16);
        if (x != 0) b->hold = kBandpassHold;
    }
    // The count drops in the same frame that sets it, so the 4095th zero frame in a row clears the
    // states and cuts off the remaining tail.
    if (b->hold > 0 && --b->hold == 0) {
        bandpass_clear(b);
        out[0] = out[1] = 0;
    }
}

}  // namespace

int32_t psin(uint32_t phase) {
    // The top 8 bits pick the entry and the next 16 interpolate: phase 0x20000000 gives k = 32 and
    // 8 * 32 * 96 = 24576.
    uint32_t k = phase >> 24;
    int64_t frac = (phase >> 8) & 0xFFFF;
    return kSine.t[k] + static_cast<int32_t>((kSine.t[k + 1] - kSine.t[k]) * frac / 65536);
}

// A triangle sweep with the right side a quarter turn ahead. At phase 0, centre 1000 and half
// range 400, the left gives 1000 Hz and the right 1400 Hz.
int32_t modulation_sweep_frequency(uint32_t phase, int side, int32_t centre_hz, int32_t half_range_hz) {
    uint32_t u = (phase + (side ? 0x80000000u : 0x40000000u)) >> 15;
    int32_t s = u < 65536 ? static_cast<int32_t>(2 * u) - 65536 : (98304 - static_cast<int32_t>(u)) * 2;
    return static_cast<int32_t>(static_cast<int64_t>(s) * half_range_hz / 65536) + centre_hz;
}

void modulation_init(Modulation* m, int32_t* buffer) {
    *m = Modulation{};
    m->chorus.line = buffer;
    modulation_reset(m);
}

// The delay line is not cleared here; with active at 0, modulation_configure clears it before the
// chorus runs again.
void modulation_reset(Modulation* m) {
    for (int s = 0; s < 2; ++s) m->previous_input[s] = m->previous_output[s] = m->current_output[s] = 0;
    Chorus* c = &m->chorus;
    c->active = 0;
    c->hold = 0;
    c->flavour_q16 = c->flavour_target_q16;
    c->phase[0] = c->phase[1] = 0;
    c->update_countdown = 0;
    c->cached_flavour = -1;
    c->initialised = 0;
    c->write_index = 0;
    Bandpass* b = &m->bandpass;
    b->running = 0;
    b->update_countdown = 0;
    b->hold = 0;
    b->phase = 0;
    bandpass_clear(b);
}

void modulation_set_flavour(Modulation* m, int32_t mod_flavour) {
    m->chorus.flavour_target_q16 = percent_q16(mod_flavour);
}

void modulation_set_feedback(Modulation* m, int32_t mod_feedback) {
    m->chorus.feedback_target_q16 = percent_q16(mod_feedback);
}

void modulation_set_sweep_rate(Modulation* m, int32_t tempo, int32_t sweep_rate) {
    uint64_t t = tempo < 0 ? 0 : static_cast<uint64_t>(tempo);
    uint64_t r = sweep_rate < 1 ? 1 : static_cast<uint64_t>(sweep_rate);
    // One update covers 16 frames, so there are 2000 a second. Tempo 120000 with rate 4 is a 2
    // second cycle, or 4000 updates, and yields 2^32 / 4000 = 1073741.
    m->bandpass.phase_increment = static_cast<uint32_t>((t << 36) / (r * 1920000000ull));
}

void modulation_set_sweep_center(Modulation* m, int32_t sweep_center) {
    m->bandpass.centre_hz = sweep_center;
    m->bandpass.update_countdown = 0;
}

void modulation_set_sweep_range(Modulation* m, int32_t sweep_range) {
    m->bandpass.half_range_hz = sweep_range > 100 ? sweep_range / 2 : 0;
}

void modulation_set_sweep_resonance(Modulation* m, int32_t sweep_resonance) {
    int32_t r = sweep_resonance < 0 ? 0 : (sweep_resonance > 100 ? 100 : sweep_resonance);
    m->bandpass.damping_q16 = static_cast<int32_t>(cents_ratio_q16(r * -13277));
    m->bandpass.gain_q16 = static_cast<int32_t>(cents_ratio_q16(r * -53108 / 10) / 2);
}

void modulation_configure(Modulation* m, const ModulationSettings& s, bool send_present) {
    modulation_set_flavour(m, s.mod_flavour);
    modulation_set_feedback(m, s.mod_feedback);
    const bool filt = s.bandpass != 0;
    Chorus* c = &m->chorus;
    // Runs only on the chorus's first start after a reset; later calls leave the sounding line
    // alone and let the flavour glide.
    if (send_present && !filt && !c->active) {
        for (int i = 0; i < 2 * kChorusLineFrames; ++i) c->line[i] = 0;
        c->active = 1;
        c->flavour_q16 = c->flavour_target_q16;  // start at the set flavour, not glide to it
    }
    Bandpass* b = &m->bandpass;
    if (filt != (b->mode != 0)) {
        b->mode = filt;
        bandpass_clear(b);
        b->update_countdown = 0;
    }
    if (send_present && filt) b->running = 1;
    if (filt) {
        modulation_set_sweep_rate(m, s.tempo, s.sweep_rate);
        modulation_set_sweep_range(m, s.sweep_range);
        modulation_set_sweep_resonance(m, s.sweep_resonance);
        // Comes last because it zeroes the countdown, so the next filter frame computes its
        // coefficients from all the new settings.
        modulation_set_sweep_center(m, s.sweep_center);
    }
}

bool modulation_active(const Modulation* m) { return m->chorus.active || m->bandpass.running; }

void modulation_block(Modulation* m, const EffectClock* clock, const int32_t* input, int32_t* mix) {
    const bool filt = m->bandpass.mode != 0;
    if (filt ? !m->bandpass.running : !m->chorus.active) return;
    const int32_t* hold = filt ? &m->bandpass.hold : &m->chorus.hold;
    for (int i = 0; i < clock->frames; ++i) {
        const int32_t l = input[2 * i], r = input[2 * i + 1];
        // With the hold count run out and all edges zero the frame would add nothing, so the
        // effect idles, LFOs and countdowns included.
        if ((*hold | l | r | m->previous_input[0] | m->previous_input[1] | m->previous_output[0] |
             m->previous_output[1] | m->current_output[0] | m->current_output[1]) == 0)
            continue;
        if (clock->tick[i]) {
            const int32_t a = clock->in_weight[i];
            // The tick falls between two input frames. At clock phase 80 the weight is 49152, so
            // an input going from 0 to 1000 gives 750.
            const int32_t x[2] = {effect_lerp(m->previous_input[0], l, a), effect_lerp(m->previous_input[1], r, a)};
            int32_t y[2];
            if (filt) bandpass_frame(&m->bandpass, x, y);
            else chorus_frame(&m->chorus, x, y);
            m->previous_output[0] = m->current_output[0];
            m->previous_output[1] = m->current_output[1];
            m->current_output[0] = y[0];
            m->current_output[1] = y[1];
        }
        // Has to follow the tick, which still needs the frame before this one.
        m->previous_input[0] = l;
        m->previous_input[1] = r;
        const int32_t b = clock->out_weight[i];
        mix[2 * i] += effect_lerp(m->previous_output[0], m->current_output[0], b);
        mix[2 * i + 1] += effect_lerp(m->previous_output[1], m->current_output[1], b);
    }
}
