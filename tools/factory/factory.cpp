// Factory content: synthesised drums, a chord stab and a DMC zap; five kits; five demo sequences;
// three themes; the folder pictures. Every number is fixed, so each run writes the same bytes.
#include "factory.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "model/numeric.h"
#include "platform/folder.h"
#include "samples/byte_stream.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"
#include "storage/library.h"
#include "storage/sequence_text.h"

namespace {

// ---- deterministic maths ----
// Only +, -, *, / and floor are used, so the results do not depend on the maths library.

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;
constexpr uint32_t kRate = 44100;

double frac(double x) { return x - std::floor(x); }

// sin(2 pi x)
double sin_cycles(double x) {
    double t = frac(x);
    double sign = 1.0;
    if (t >= 0.5) {
        sign = -1.0;
        t -= 0.5;
    }
    if (t > 0.25) t = 0.5 - t;
    const double a = 2.0 * kPi * t;
    const double a2 = a * a;
    double term = a, sum = a;
    for (int k = 1; k <= 8; ++k) {
        term *= -a2 / ((2.0 * k) * (2.0 * k + 1.0));
        sum += term;
    }
    return sign * sum;
}

double cos_cycles(double x) { return sin_cycles(x + 0.25); }

double exp_det(double x) {
    int halvings = 0;
    while (x > 0.5 || x < -0.5) {
        x *= 0.5;
        ++halvings;
    }
    double term = 1.0, sum = 1.0;
    for (int k = 1; k <= 14; ++k) {
        term *= x / k;
        sum += term;
    }
    while (halvings-- > 0) sum *= sum;
    return sum;
}

// e^(-t / tau)
double decay(double t, double tau) { return exp_det(-t / tau); }
double semitones(double n) { return exp_det(n / 12.0 * kLn2); }

// Soft clip close to tanh, exactly +-1 beyond |x| = 3.
double soft_clip(double x) {
    if (x >= 3.0) return 1.0;
    if (x <= -3.0) return -1.0;
    const double x2 = x * x;
    return x * (27.0 + x2) / (27.0 + 9.0 * x2);
}

struct Noise {
    uint32_t state;
    double next() { return static_cast<double>(random_next(&state)) / 32768.0 - 1.0; }
};

struct OnePole {  // low-pass; high = input - low
    double g = 0, z = 0;
    void set(double hz, double rate) { g = 1.0 - decay(1.0, rate / (2.0 * kPi * hz)); }
    double low(double x) { return z += g * (x - z); }
    double high(double x) { return x - low(x); }
};

struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    void bandpass(double hz, double q, double rate) {
        const double w = hz / rate, alpha = sin_cycles(w) / (2.0 * q), c = cos_cycles(w), a0 = 1.0 + alpha;
        b0 = alpha / a0, b1 = 0, b2 = -alpha / a0, a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
    }
    void highpass(double hz, double q, double rate) {
        const double w = hz / rate, alpha = sin_cycles(w) / (2.0 * q), c = cos_cycles(w), a0 = 1.0 + alpha;
        b0 = (1.0 + c) / 2.0 / a0, b1 = -(1.0 + c) / a0, b2 = b0, a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
    }
    double run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

// Band-limited saw (-1..1) at phase t (cycles) with a step of dt cycles per sample.
double saw_blep(double t, double dt) {
    double v = 2.0 * t - 1.0;
    if (t < dt) {
        const double u = t / dt;
        v -= u + u - u * u - 1.0;
    } else if (t > 1.0 - dt) {
        const double u = (t - 1.0) / dt;
        v -= u * u + u + u + 1.0;
    }
    return v;
}

// ---- sound recipes ----

enum SoundKind { kKick, kSnare, kClap, kHat, kTom, kRim, kStab, kZap };

// A recipe's numbers; what each means depends on the kind (see the generators).
struct Recipe {
    const char* kit;   // null: any kit
    const char* file;
    SoundKind kind;
    double length;     // seconds
    double p[6];
};

// kit      file         kind    length  parameters
// kick:  start Hz, end Hz, pitch fall s, decay s, drive, click
// snare: tone Hz, tone decay s, noise decay s, tone mix, noise low-pass Hz, drive
// clap:  band Hz, band Q, tail decay s, burst gap s
// hat:   decay s, metal mix, high-pass Hz, pitch scale
// tom:   Hz, decay s, pitch rise, noise
// rim:   ring Hz, decay s, body Hz
// stab:  root Hz, decay s, cutoff start Hz, cutoff end Hz, detune cents
// zap:   start Hz, end Hz, sweep s, decay s
const Recipe kRecipes[] = {
    {"BASIC", "KICK.WAV", kKick, 0.45, {165, 48, 0.032, 0.30, 1.7, 0.30}},
    {"SWING", "KICK.WAV", kKick, 0.55, {120, 44, 0.050, 0.38, 1.2, 0.12}},
    {"TIES", "KICK.WAV", kKick, 0.40, {210, 50, 0.024, 0.26, 2.4, 0.40}},
    {"DUB", "KICK.WAV", kKick, 0.60, {110, 41, 0.045, 0.42, 1.1, 0.08}},
    {"AURA", "KICK.WAV", kKick, 0.45, {190, 46, 0.028, 0.30, 2.0, 0.30}},
    {"SWING", "SNARE.WAV", kSnare, 0.32, {175, 0.07, 0.09, 0.65, 6500, 1.3}},
    {nullptr, "SNARE.WAV", kSnare, 0.36, {190, 0.05, 0.12, 0.50, 9500, 1.8}},
    {nullptr, "CLAP.WAV", kClap, 0.45, {1150, 1.6, 0.13, 0.0105}},
    {"SWING", "CHAT.WAV", kHat, 0.10, {0.020, 0.55, 6500, 0.92}},
    {nullptr, "CHAT.WAV", kHat, 0.12, {0.026, 0.70, 7200, 1.00}},
    {nullptr, "OHAT.WAV", kHat, 0.80, {0.240, 0.70, 7000, 1.00}},
    {"SWING", "TOM.WAV", kTom, 0.45, {150, 0.16, 1.35, 0.05}},
    {nullptr, "TOM.WAV", kTom, 0.60, {112, 0.22, 1.45, 0.10}},
    {nullptr, "RIM.WAV", kRim, 0.12, {1720, 0.018, 480}},
    {nullptr, "STAB.WAV", kStab, 0.70, {220, 0.26, 3200, 520, 7}},
    {nullptr, "ZAP.DMC", kZap, 0.30, {1800, 150, 0.055, 0.11}},
};
constexpr int kRecipeCount = sizeof kRecipes / sizeof kRecipes[0];
static_assert(kRecipeCount == 16);

const Recipe* find_recipe(const char* kit, const char* file) {
    for (const Recipe& r : kRecipes)
        if ((!r.kit || !std::strcmp(r.kit, kit)) && !std::strcmp(r.file, file)) return &r;
    return nullptr;
}

void gen_kick(const double* p, double* out, uint32_t n) {
    double phase = 0;
    Noise noise{0x4B49434Bu};
    OnePole click_filter;
    click_filter.set(4000, kRate);
    for (uint32_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double hz = p[1] + (p[0] - p[1]) * decay(t, p[2]);
        phase += hz / kRate;
        const double attack = t < 0.0015 ? t / 0.0015 : 1.0;
        const double body = sin_cycles(phase) * decay(t, p[3]) * attack;
        const double click = click_filter.low(noise.next()) * decay(t, 0.004) * p[5];
        out[i] = soft_clip(p[4] * (body + click));
    }
}

void gen_snare(const double* p, double* out, uint32_t n) {
    double ph1 = 0, ph2 = 0;
    Noise noise{0x534E4152u};
    OnePole hp, lp;
    hp.set(1400, kRate);
    lp.set(p[4], kRate);
    for (uint32_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double bend = 1.0 + 0.35 * decay(t, 0.012);
        ph1 += p[0] * bend / kRate;
        ph2 += p[0] * 1.78 * bend / kRate;
        const double tone = (sin_cycles(ph1) + 0.55 * sin_cycles(ph2)) * decay(t, p[1]);
        const double hiss = lp.low(hp.high(noise.next())) * 2.2 * decay(t, p[2]);
        const double attack = t < 0.001 ? t / 0.001 : 1.0;
        out[i] = soft_clip(p[5] * attack * (p[3] * tone + (1.0 - p[3] * 0.5) * hiss));
    }
}

void gen_clap(const double* p, double* out, uint32_t n) {
    Noise noise{0x434C4150u};
    Biquad band;
    band.bandpass(p[0], p[1], kRate);
    const double gap = p[3];
    for (uint32_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double env = 0;
        for (int b = 0; b < 3; ++b) {
            const double tb = t - b * gap;
            if (tb >= 0 && tb < gap) env = std::fmax(env, decay(tb, 0.0045));
        }
        const double tail_start = 3 * gap;
        if (t >= tail_start) env = std::fmax(env, decay(t - tail_start, p[2]));
        out[i] = band.run(noise.next()) * env;
    }
}

void gen_hat(const double* p, double* out, uint32_t n) {
    // Six detuned squares give the metallic part; noise fills the top.
    static const double kMetal[6] = {317.0, 447.0, 512.5, 623.0, 778.5, 1093.0};
    double phase[6] = {0, 0.13, 0.29, 0.41, 0.57, 0.71};
    Noise noise{0x48415453u};
    Biquad hp1, hp2;
    hp1.highpass(p[2], 0.8, kRate);
    hp2.highpass(p[2] * 1.1, 0.7, kRate);
    for (uint32_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double metal = 0;
        for (int k = 0; k < 6; ++k) {
            phase[k] = frac(phase[k] + kMetal[k] * p[3] / kRate);
            metal += phase[k] < 0.5 ? 1.0 : -1.0;
        }
        const double x = p[1] * metal / 6.0 + (1.0 - p[1]) * noise.next();
        const double attack = t < 0.0008 ? t / 0.0008 : 1.0;
        out[i] = hp2.run(hp1.run(x)) * attack * decay(t, p[0]);
    }
}

void gen_tom(const double* p, double* out, uint32_t n) {
    double phase = 0;
    Noise noise{0x544F4D21u};
    OnePole lp;
    lp.set(2500, kRate);
    for (uint32_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double hz = p[0] * (1.0 + (p[2] - 1.0) * decay(t, 0.05));
        phase += hz / kRate;
        const double attack = t < 0.002 ? t / 0.002 : 1.0;
        const double body = sin_cycles(phase) + 0.2 * sin_cycles(2.0 * phase + 0.1);
        out[i] = soft_clip(1.3 * attack * (body * decay(t, p[1]) + p[3] * lp.low(noise.next()) * decay(t, 0.02)));
    }
}

void gen_rim(const double* p, double* out, uint32_t n) {
    double ph1 = 0, ph2 = 0;
    Noise noise{0x52494D53u};
    Biquad band;
    band.bandpass(p[0], 6.0, kRate);
    for (uint32_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        ph1 += p[0] / kRate;
        ph2 += p[2] / kRate;
        const double ring = 0.6 * sin_cycles(ph1) + 0.5 * sin_cycles(ph2) * decay(t, p[1] * 0.6);
        const double snap = band.run(noise.next()) * 3.0 * decay(t, 0.006);
        out[i] = soft_clip(1.5 * (ring * decay(t, p[1]) + snap));
    }
}

void gen_stab(const double* p, double* out, uint32_t n) {
    // A minor seventh (root, minor third, fifth, minor seventh), two detuned saws per note.
    static const double kChord[4] = {0, 3, 7, 10};
    double phase[8] = {0, 0.31, 0.17, 0.62, 0.45, 0.08, 0.77, 0.53};
    double dt[8];
    for (int k = 0; k < 8; ++k) {
        const double cents = (k % 2 ? p[4] : -p[4]) / 100.0;
        dt[k] = p[0] * semitones(kChord[k / 2] + cents) / kRate;
    }
    OnePole f1, f2;
    for (uint32_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double x = 0;
        for (int k = 0; k < 8; ++k) {
            phase[k] = frac(phase[k] + dt[k]);
            x += saw_blep(phase[k], dt[k]);
        }
        const double cutoff = p[3] + (p[2] - p[3]) * decay(t, 0.09);
        f1.set(cutoff, kRate);
        f2.set(cutoff, kRate);
        const double attack = t < 0.004 ? t / 0.004 : 1.0;
        out[i] = f2.low(f1.low(x / 8.0)) * attack * decay(t, p[1]);
    }
}

void gen_zap(const double* p, double* out, uint32_t n, double rate) {
    double phase = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double hz = p[1] + (p[0] - p[1]) * decay(t, p[2]);
        phase = frac(phase + hz / rate);
        const double square = phase < 0.5 ? 1.0 : -1.0;
        out[i] = square * decay(t, p[3]);
    }
}

// Peak-normalises x to `peak` of full scale, fades the last 4 ms out and rounds to 16 bits.
void finish(const double* x, uint32_t n, double peak, uint32_t rate, int16_t* out) {
    double top = 0;
    for (uint32_t i = 0; i < n; ++i) top = std::fmax(top, std::fabs(x[i]));
    const double gain = top > 0 ? peak * 32767.0 / top : 0;
    const uint32_t fade = rate / 250;
    for (uint32_t i = 0; i < n; ++i) {
        double v = x[i] * gain;
        if (i + fade >= n) v *= static_cast<double>(n - i - 1) / fade;
        out[i] = saturate16(static_cast<int32_t>(std::floor(v + 0.5)));
    }
}

// DMC playback at the highest rate of the NES channel (period 54): the rate index 15 a channel
// playing this sound should use.
constexpr double kZapRate = 39375000.0 / 22.0 / 54.0;

}  // namespace

void dmc_encode(const int16_t* x, uint32_t n, uint8_t* out) {
    std::memset(out, 0, (n + 7) / 8);
    // The decoder's counter moves by 2 per bit; follow the target in the decoder's own levels.
    constexpr int64_t kScale = 4096;  // 16-bit sample -> counter level: the decoder divides by 4096
    int c = 64;
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t target = static_cast<int64_t>(x[i]) * kScale;
        const int up = c <= 125 ? c + 2 : c;
        const int down = c >= 2 ? c - 2 : c;
        const int64_t du = dmc_level(up) - target, dd = dmc_level(down) - target;
        const bool one = (du < 0 ? -du : du) <= (dd < 0 ? -dd : dd);
        if (one) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (1u << (i % 8)));
        c = one ? up : down;
    }
}

bool make_factory_sound(const char* kit, const char* file_name, Arena* arena, FactorySound* out) {
    *out = FactorySound{};
    const Recipe* r = find_recipe(kit, file_name);
    if (!r) return false;
    const bool dmc = r->kind == kZap;
    const double rate = dmc ? kZapRate : kRate;
    const uint32_t n = static_cast<uint32_t>(r->length * rate);
    double* x = arena_new<double>(arena, n);
    int16_t* pcm = arena_new<int16_t>(arena, n);
    if (!x || !pcm) return false;
    switch (r->kind) {
        case kKick: gen_kick(r->p, x, n); break;
        case kSnare: gen_snare(r->p, x, n); break;
        case kClap: gen_clap(r->p, x, n); break;
        case kHat: gen_hat(r->p, x, n); break;
        case kTom: gen_tom(r->p, x, n); break;
        case kRim: gen_rim(r->p, x, n); break;
        case kStab: gen_stab(r->p, x, n); break;
        case kZap: gen_zap(r->p, x, n, rate); break;
    }
    finish(x, n, dmc ? 0.8 : 0.94, static_cast<uint32_t>(rate), pcm);
    out->pcm = pcm;
    out->frames = n;
    out->rate = dmc ? static_cast<uint32_t>(rate + 0.5) : kRate;
    if (dmc) {
        out->dmc_size = (n + 7) / 8;
        out->dmc = arena_new<uint8_t>(arena, out->dmc_size);
        if (!out->dmc) return false;
        dmc_encode(pcm, n, out->dmc);
    }
    return true;
}

// ---- kits ----

// kit        ch1          ch2          ch3 accent   ch3 note     ch4          ch5          ch6
const FactoryKit kFactoryKitRows[] = {
    {"BASIC", {"KICK.WAV", "SNARE.WAV", "OHAT.WAV", "CHAT.WAV", "CLAP.WAV", "TOM.WAV", "RIM.WAV"}},
    {"SWING", {"KICK.WAV", "SNARE.WAV", "OHAT.WAV", "CHAT.WAV", "RIM.WAV", "TOM.WAV", "SYNTH"}},
    {"TIES", {"KICK.WAV", "CLAP.WAV", "OHAT.WAV", "CHAT.WAV", "ZAP.DMC", "TOM.WAV", "SYNTH"}},
    {"DUB", {"KICK.WAV", "RIM.WAV", "OHAT.WAV", "CHAT.WAV", "STAB.WAV", "CLAP.WAV", "SYNTH"}},
    {"AURA", {"KICK.WAV", "SNARE.WAV", "OHAT.WAV", "CHAT.WAV", "ZAP.DMC", "CLAP.WAV", "SYNTH"}},
};
static_assert(std::size(kFactoryKitRows) == kFactoryKitCount);
const FactoryKit (&kFactoryKits)[kFactoryKitCount] = kFactoryKitRows;

// ---- demo sequences ----

namespace {

Channel& ch(Sequence* s, int c) { return s->channels[c]; }

// Steps from a picture: '.' empty, 'x' note, 'X' accent, '-' cut.
void steps(Sequence* s, int c, const char* pattern) {
    for (int i = 0; i < kSteps && pattern[i]; ++i) {
        const char k = pattern[i];
        ch(s, c).steps[i].state = k == 'x' ? kStepNote : k == 'X' ? kStepAccent : k == '-' ? kStepCut : kStepEmpty;
    }
}
// Step volumes '1'..'8'; any other character keeps the step's volume.
void volumes(Sequence* s, int c, const char* v) {
    for (int i = 0; i < kSteps && v[i]; ++i)
        if (v[i] >= '1' && v[i] <= '8') ch(s, c).steps[i].volume = static_cast<uint8_t>(v[i] - '0');
}
// Effect sends: 'e' echo, 'r' reverb (or aura).
void sends(Sequence* s, int c, const char* v) {
    for (int i = 0; i < kSteps && v[i]; ++i) ch(s, c).steps[i].send = v[i] == 'e' ? 1 : v[i] == 'r' ? 2 : 0;
}
// Per-step flags: 'h' half-note cut, 'b' backwards, '2'..'8' retrigger count.
void marks(Sequence* s, int c, const char* v) {
    for (int i = 0; i < kSteps && v[i]; ++i) {
        Step& st = ch(s, c).steps[i];
        if (v[i] == 'h') st.half_cut = 1;
        if (v[i] == 'b') st.reverse = 1;
        if (v[i] >= '2' && v[i] <= '8') st.retrig = static_cast<uint8_t>(v[i] - '0');
    }
}
constexpr int kNone = 99;  // a step without a pitch of its own
// Semitone offsets per step; on an empty step a pitch makes a slide of the sounding note.
void pitches(Sequence* s, int c, const int (&p)[kSteps]) {
    for (int i = 0; i < kSteps; ++i) {
        if (p[i] == kNone) continue;
        Step& st = ch(s, c).steps[i];
        st.pitch = static_cast<int8_t>(p[i]);
        if (st.state == kStepEmpty) st.pitch_set = 1;
    }
}
void nodes(Sequence* s, const int (&n)[kSteps], const char* hold) {
    for (int i = 0; i < kSteps; ++i) {
        s->modifier.nodes[i] = n[i] == kNone ? kNoNode : static_cast<int8_t>(n[i]);
        s->modifier.hold[i] = n[i] != kNone && hold[i] == 'h';
    }
}
void route(Sequence* s, int r, int destination, int amount, int cycle) {
    s->routes.destination[r] = destination;
    s->routes.amount[r] = amount;
    s->routes.cycle[r] = cycle;
}
constexpr int channel_param(int c, int k) { return (c + 1) * 16 + k; }
constexpr int kDestPan = 1;  // on a synth channel: the filter cutoff

// 120 bpm, straight sixteenths: kick, snare and clap on the backbeat, closed hats with open
// hats on the off-beats (channel 3: accents play its first sound), a tom answer every two bars.
void build_basic(Sequence* s) {
    s->tempo = 120000;
    s->accent_boost = 160;
    s->limiter_drive = 15;
    ch(s, 0).volume = 85;
    steps(s, 0, "X...x...x...x..x");
    volumes(s, 0, "...............5");
    ch(s, 1).volume = 70;
    steps(s, 1, "....X..x....X...");
    volumes(s, 1, ".......3........");
    ch(s, 2).volume = 42;
    ch(s, 2).pan = 15;
    steps(s, 2, "xxXxxxXxxxXxxxXx");
    volumes(s, 2, "6384638463846385");
    ch(s, 3).volume = 55;
    steps(s, 3, "....x.......x...");
    ch(s, 4).volume = 62;
    ch(s, 4).pan = -25;
    ch(s, 4).division = 3;  // "8th": two bars
    steps(s, 4, "..............xx");
    pitches(s, 4, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                   kNone, 3, -2});
    ch(s, 5).volume = 48;
    ch(s, 5).pan = 35;
    steps(s, 5, "...x..x.......x.");
    volumes(s, 5, "...5..4.......3.");
}

// 92 bpm shuffle: swing 62 on the sixteenth channels; rims in triplets ("12th"), a quintuplet
// tom figure ("10th", five steps per half bar) and a square-wave bass in eighths.
void build_swing(Sequence* s) {
    s->tempo = 92000;
    s->swing = 62;
    s->accent_boost = 150;
    s->slide_time = 80;
    ch(s, 0).volume = 100;
    steps(s, 0, "X......x..X..x..");
    volumes(s, 0, ".............5..");
    ch(s, 1).volume = 90;
    steps(s, 1, "....X..x....X..x");
    volumes(s, 1, ".......2.......3");
    ch(s, 2).volume = 40;
    ch(s, 2).pan = -10;
    steps(s, 2, "xxxxxxxxxxxxxxXx");
    volumes(s, 2, "7373737373737363");
    ch(s, 3).volume = 75;
    ch(s, 3).pan = -35;
    ch(s, 3).division = 1;  // "12th"
    ch(s, 3).length = 12;
    steps(s, 3, "..x..x...x.x");
    volumes(s, 3, "..4..5...3.5");
    ch(s, 4).volume = 70;
    ch(s, 4).pan = 35;
    ch(s, 4).division = 2;  // "10th"
    ch(s, 4).length = 5;
    steps(s, 4, "x..x.");
    volumes(s, 4, "6..4.");
    pitches(s, 4, {0, kNone, kNone, 5, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                   kNone, kNone});
    // synth: root F (tune 5), square wave, low cutoff, gentle envelope
    Channel& b = ch(s, 5);
    b.volume = 100;
    b.tune = 5;
    b.choke = 1;
    b.pan = -30;
    b.fine = -40;
    b.delay = 30;
    b.downsample = 6;
    b.division = 3;  // "8th"
    b.length = 8;
    steps(s, 5, "x.xx.x-x");
    marks(s, 5, "...h....");
    volumes(s, 5, ".......5");
    pitches(s, 5, {0, kNone, 3, 5, kNone, 7, kNone, -2, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone});
}

// 128 bpm acid: ties and loop types. The kick's first step restarts the random tom (channel 5)
// and the bass (channel 6) every bar; the bass jumps from step 13 back to its start, so each bar
// plays 12 steps and then the first four again. The DMC zap bounces over seven steps.
void build_ties(Sequence* s) {
    s->tempo = 128000;
    s->accent_boost = 180;
    s->slide_time = 60;
    ch(s, 0).volume = 88;
    steps(s, 0, "X...x...x...x...");
    ch(s, 1).volume = 75;
    steps(s, 1, "....x.......x...");
    ch(s, 2).volume = 40;
    ch(s, 2).pan = -15;
    steps(s, 2, "xxXxxxXxxxXxxxXx");
    volumes(s, 2, "4274427442744274");
    Channel& z = ch(s, 3);
    z.volume = 70;
    z.pan = 30;
    z.downsample = 15;  // DMC rate 15
    z.length = 7;
    z.loop_type = 1;  // bounce
    steps(s, 3, "X..x.X.");
    volumes(s, 3, "8..6.7.");
    pitches(s, 3, {0, kNone, kNone, 5, kNone, -3, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                   kNone});
    Channel& t = ch(s, 4);
    t.volume = 60;
    t.pan = -30;
    t.length = 8;
    t.loop_type = 2;  // random
    steps(s, 4, "x.xx.xx.");
    volumes(s, 4, "5.34.43.");
    pitches(s, 4, {0, kNone, 7, 3, kNone, -5, 12, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone});
    // synth: root A (tune -3), saw, resonant, strong filter envelope
    Channel& b = ch(s, 5);
    b.volume = 90;
    b.tune = -3;
    b.pan = -45;
    b.fine = 70;
    b.delay = 65;
    b.downsample = 4;
    b.dist_send = 25;
    steps(s, 5, "Xxx.xx-xX.xx....");
    marks(s, 5, ".h...h....h.....");
    pitches(s, 5, {0, 12, 0, 12, 3, 15, kNone, 0, 10, 12, 7, 0, kNone, kNone, kNone, kNone});
    s->dist_shape = 20;
    s->dist_output = 45;
    add_tie(s, step_index(0, 0), step_index(4, 0));
    add_tie(s, step_index(0, 0), step_index(5, 0));
    add_tie(s, step_index(5, 12), step_index(5, 0));
}

// 118 bpm dub: a chorused chord stab and rims into a dotted-eighth tape echo, a clap into a long
// reverb, and the modifier panning the stab (route 1) and closing the echo's high cut (route 2).
void build_dub(Sequence* s) {
    s->tempo = 118000;
    s->swing = 54;
    s->accent_boost = 170;
    s->limiter_drive = 25;
    s->echo_sync = 1;
    s->echo_division = 3;  // dotted eighth
    s->echo_feedback = 62;
    s->echo_low_cut = 250;
    s->echo_high_cut = 3500;
    s->echo_tape = 25;
    s->echo_mix = 45;
    s->reverb_decay = 3200;
    s->reverb_tone = 35;
    s->reverb_mix = 30;
    s->mod_flavour = 15;
    s->mod_feedback = 30;
    ch(s, 0).volume = 80;
    steps(s, 0, "X...x...x...x...");
    ch(s, 1).volume = 50;
    ch(s, 1).pan = -30;
    steps(s, 1, "......x.......x.");
    sends(s, 1, "......e.......e.");
    ch(s, 2).volume = 35;
    ch(s, 2).pan = 20;
    ch(s, 2).mod_send = 35;
    steps(s, 2, "..Xx..X...Xx..X.");
    volumes(s, 2, "..53..4...53..4.");
    Channel& stab = ch(s, 3);
    stab.volume = 75;
    stab.mod_send = 40;
    steps(s, 3, "...x......x.....");
    volumes(s, 3, "...7......5.....");
    sends(s, 3, "...e......e.....");
    ch(s, 4).volume = 60;
    steps(s, 4, "....x.......x...");
    sends(s, 4, "............r...");
    // synth: sub bass on the off-beats, square, dark
    Channel& b = ch(s, 5);
    b.volume = 90;
    b.tune = -3;
    b.choke = 1;
    b.pan = -60;
    b.fine = -20;
    b.delay = 25;
    b.downsample = 8;
    steps(s, 5, "-.x.-.x.-.x.-.x.");
    pitches(s, 5, {kNone, kNone, 0, kNone, kNone, kNone, 0, kNone, kNone, kNone, 3, kNone, kNone, kNone, -2,
                   kNone});
    nodes(s, {0, kNone, kNone, kNone, 10, kNone, kNone, kNone, 0, kNone, kNone, kNone, -10, kNone, kNone, kNone},
          "................");
    route(s, 0, channel_param(3, kDestPan), 70, 8);
    route(s, 1, 0x82, 35, 16);  // echo high cut
}

// 126 bpm broken beat into the aura: snare, hats, zap and bass steps sent to the aura (tape
// style, restarting every two bars), hats through the band-pass sweep, the bass through the
// distortion, the limiter in three bands. The modifier steps the bass filter (route 1) and
// moves the aura's jump likelihood (route 2).
void build_aura(Sequence* s) {
    s->tempo = 126000;
    s->accent_boost = 170;
    s->aura = 1;
    s->aura_style = 0;  // "t"
    s->aura_reset = 8;
    s->reverb_decay = 10000;
    s->reverb_tone = 30;
    s->reverb_mix = 45;
    s->bandpass = 1;
    s->sweep_rate = 8;
    s->sweep_center = 1200;
    s->sweep_range = 3000;
    s->sweep_resonance = 55;
    s->dist_shape = 35;
    s->dist_output = 55;
    s->dist_high_cut = 5000;
    s->dist_to_echo = 20;
    s->three_band = 1;
    s->limiter_drive = 20;
    ch(s, 0).volume = 85;
    steps(s, 0, "X..x......X..x..");
    volumes(s, 0, "...6.........5..");
    ch(s, 1).volume = 70;
    steps(s, 1, "....X.x.....X..x");
    volumes(s, 1, "......2........3");
    sends(s, 1, "............r...");
    ch(s, 2).volume = 38;
    ch(s, 2).mod_send = 65;
    steps(s, 2, "xxxXxxxxxxxXxxxx");
    volumes(s, 2, "6362636263626362");
    sends(s, 2, ".......r.......r");
    Channel& z = ch(s, 3);
    z.volume = 70;
    z.pan = -25;
    z.downsample = 15;
    steps(s, 3, ".......x.......x");
    sends(s, 3, "...............r");
    pitches(s, 3, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, 0, kNone, kNone, kNone, kNone, kNone, kNone,
                   kNone, -5});
    ch(s, 4).volume = 45;
    ch(s, 4).pan = 25;
    steps(s, 4, "....x...........");
    sends(s, 4, "....e...........");
    // synth: root G (tune -5), saw into the distortion
    Channel& b = ch(s, 5);
    b.volume = 85;
    b.tune = -5;
    b.pan = -20;
    b.fine = 40;
    b.delay = 45;
    b.downsample = 5;
    b.dist_send = 45;
    steps(s, 5, "X.x.x..xX.x..x.x");
    marks(s, 5, "..h.h.....h.....");
    sends(s, 5, "........r.......");
    pitches(s, 5, {0, kNone, 12, kNone, 0, kNone, kNone, 10, 0, kNone, 7, kNone, kNone, 5, kNone, 3});
    nodes(s, {-6, kNone, 4, kNone, -2, kNone, 8, kNone, -8, kNone, 2, kNone, 6, kNone, 0, kNone},
          "h.h.h.h...h.h...");
    route(s, 0, channel_param(5, kDestPan), 45, 4);
    route(s, 1, 0xB2, 60, 16);  // aura jump likelihood
}

}  // namespace

// name     shows                                                    builder
const FactoryDemo kFactoryDemoRows[] = {
    {"BASIC", "a straight beat", build_basic},
    {"SWING", "swing and odd divisions", build_swing},
    {"TIES", "ties and loop types", build_ties},
    {"DUB", "echo, reverb, chorus and the modifier", build_dub},
    {"AURA", "the aura, band-pass sweep, distortion and the modifier", build_aura},
};
static_assert(std::size(kFactoryDemoRows) == kFactoryDemoCount);
const FactoryDemo (&kFactoryDemos)[kFactoryDemoCount] = kFactoryDemoRows;

void build_demo(const FactoryDemo& demo, Sequence* s) {
    init_sequence(s);
    demo.build(s);
    normalise_sequence(s);
}

// ---- themes ----

// name      light  keys of section "tuv"
const FactoryTheme kFactoryThemeRows[] = {
    {"PAPER", true,
     "face=#e8e4da\r\ntext=#2a2620\r\nwell=#fbf9f4\r\nfill=#3f6fb5\r\nhandle=#7a7266\r\nheader=#d2ccbe\r\n"
     "gap=#a8a294\r\ngrid=#f3efe6\r\nnote=#3f6fb5\r\naccent=#e0663a\r\nmark=#2a9d8f\r\necho=#2a9dc8\r\n"
     "reverb=#b04fa8\r\ndistortion=#e04a3a\r\nmodulation=#8a62d8\r\ngridcontrast=20\r\npulse=60\r\n"},
    {"NIGHT", false,
     "face=#23262e\r\ntext=#d8dce6\r\nwell=#14161b\r\nfill=#5b8def\r\nhandle=#8d95a8\r\nheader=#2e323c\r\n"
     "gap=#0d0e11\r\ngrid=#1a1d24\r\nnote=#5b8def\r\naccent=#ffb347\r\nmark=#7ee0c3\r\necho=#3cc7e6\r\n"
     "reverb=#d35bd0\r\ndistortion=#ff6b57\r\nmodulation=#a88bff\r\ngridcontrast=35\r\npulse=80\r\n"},
    {"EMBER", false,
     "face=#2b211d\r\ntext=#f0dcc8\r\nwell=#1a1311\r\nfill=#e07a3f\r\nhandle=#a88e7a\r\nheader=#3a2c26\r\n"
     "gap=#120d0b\r\ngrid=#221a17\r\nnote=#e8953d\r\naccent=#ffd166\r\nmark=#9bd46a\r\necho=#4fc1b0\r\n"
     "reverb=#c86bb0\r\ndistortion=#ff5a3c\r\nmodulation=#b08cf0\r\ngridcontrast=-20\r\npulse=90\r\n"},
};
static_assert(std::size(kFactoryThemeRows) == kFactoryThemeCount);
const FactoryTheme (&kFactoryThemes)[kFactoryThemeCount] = kFactoryThemeRows;

// ---- writing ----

namespace {

// Folder pictures, rows from the top: a drum for the kits, two beamed notes for the sequences.
const char* const kKitPicture[] = {"..####..", ".#....#.", "########", "#.#..#.#",
                                   "#..##..#", "#.#..#.#", ".######.", "........"};
const char* const kSeqPicture[] = {"..######", "..#....#", "..#....#", "..#....#",
                                   "###..###", "###..###", "##...##.", "........"};
static_assert(std::size(kKitPicture) == 8 && std::size(kSeqPicture) == 8);  // a folder picture's rows

struct Writer {
    char* what;
    int what_size;
    bool fail(const char* name) {
        if (what && what_size > 0) std::snprintf(what, static_cast<size_t>(what_size), "%s", name);
        return false;
    }
    bool file(const char* path, const void* bytes, uint32_t n) {
        ByteStream out;
        if (!open_write(&out, path)) return fail(path);
        write(&out, bytes, n);
        return close(&out) ? true : fail(path);
    }
    bool folder(const char* path) { return folder_make(path) ? true : fail(path); }
    bool join(char* out, const char* dir, const char* name) { return path_join(out, dir, name) ? true : fail(name); }
    bool picture(const char* folder_path, const char* const (&rows)[8]) {
        uint8_t pic[8] = {};
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                if (rows[r][c] == '#') pic[r] = static_cast<uint8_t>(pic[r] | (0x80 >> c));
        return write_folder_picture(folder_path, pic) ? true : fail(folder_path);
    }
};

bool write_kit(Writer& w, const FactoryKit& kit, const char* kits_dir, Arena* work) {
    char dir[kPathSize];
    if (!w.join(dir, kits_dir, kit.name) || !w.folder(dir)) return false;
    KitEntries entries{};
    char given[kKitSlots][kKitFileNameSize] = {};
    int given_count = 0;
    for (int k = 0; k < kKitSlots; ++k) {
        const char* entry = kit.slots[k];
        if (kit_entry_kind(entry) != kKitEntryFile) {
            std::snprintf(entries.entry[k], kKitEntrySize, "%s", entry);
            continue;
        }
        ArenaScope scope(work);
        FactorySound sound;
        if (!make_factory_sound(kit.name, entry, work, &sound)) return w.fail(entry);
        // The name the program itself gives a sound of this name in a kit folder.
        SampleSlot slot{};
        set_slot_string(slot.name, entry);
        slot.is_dmc = sound.dmc != nullptr;
        char file_name[kKitFileNameSize];
        kit_file_name(&slot, given, given_count, file_name);
        std::memcpy(given[given_count++], file_name, kKitFileNameSize);
        std::snprintf(entries.entry[k], kKitEntrySize, "%s", file_name);

        char path[kPathSize];
        if (!w.join(path, dir, file_name)) return false;
        if (sound.dmc) {
            if (!w.file(path, sound.dmc, sound.dmc_size)) return false;
            continue;
        }
        slot.pcm = sound.pcm;
        slot.frames = sound.frames;
        slot.rate = sound.rate;
        CompactImage image = encode_compact_image(&slot, work);
        if (!image.bytes) return w.fail(file_name);
        if (!w.file(path, image.bytes, image.size)) return false;
    }
    char text[kKitTxtMaxSize];
    const int len = format_kit_txt(entries, text, sizeof text);
    char path[kPathSize];
    if (len < 0 || !w.join(path, dir, "KIT.TXT")) return w.fail("KIT.TXT");
    return w.file(path, text, static_cast<uint32_t>(len));
}

}  // namespace

bool write_factory(const char* root, Arena* work, char* what, int what_size) {
    Writer w{what, what_size};
    if (what && what_size > 0) what[0] = 0;
    ArenaScope scope(work);
    char kits[kPathSize], kits_factory[kPathSize], seqs[kPathSize], seqs_factory[kPathSize], themes[kPathSize];
    char songs[kPathSize], songs_factory[kPathSize];
    if (!w.folder(root) || !w.join(kits, root, "KITS") || !w.folder(kits) ||
        !w.join(kits_factory, kits, kFactoryFolder) || !w.folder(kits_factory) || !w.join(seqs, root, "SEQS") ||
        !w.folder(seqs) || !w.join(seqs_factory, seqs, kFactoryFolder) || !w.folder(seqs_factory) ||
        !w.join(themes, root, "THEMES") || !w.folder(themes) || !w.join(songs, root, "SONGS") || !w.folder(songs) ||
        !w.join(songs_factory, songs, kFactoryFolder) || !w.folder(songs_factory))
        return false;

    for (const FactoryKit& kit : kFactoryKits)
        if (!write_kit(w, kit, kits_factory, work)) return false;
    if (!w.picture(kits_factory, kKitPicture)) return false;

    for (const FactoryDemo& demo : kFactoryDemos) {
        static Sequence s;
        build_demo(demo, &s);
        char text[kSequenceTextSize];
        sequence_to_text(s, text);
        char file_name[32], path[kPathSize];
        std::snprintf(file_name, sizeof file_name, "%s.TXT", demo.name);
        if (!w.join(path, seqs_factory, file_name) || !w.file(path, text, static_cast<uint32_t>(std::strlen(text))))
            return false;
    }
    if (!w.picture(seqs_factory, kSeqPicture)) return false;

    // A set of the demos, each twice with its own kit: what the sequence menu's SONGS row plays.
    {
        char text[1024], path[kPathSize];
        int len = std::snprintf(text, sizeof text, "# the factory demos as a set, each twice with its kit\r\n");
        for (const FactoryDemo& demo : kFactoryDemos)
            len += std::snprintf(text + len, sizeof text - static_cast<size_t>(len), "%s/%s x2 KIT %s/%s\r\n",
                                 kFactoryFolder, demo.name, kFactoryFolder, demo.name);
        if (len >= static_cast<int>(sizeof text) || !w.join(path, songs_factory, "SET.TXT") ||
            !w.file(path, text, static_cast<uint32_t>(len)))
            return false;
    }

    for (const FactoryTheme& theme : kFactoryThemes) {
        char text[1024];
        const int len = std::snprintf(text, sizeof text, "; %s: a %s theme for zav\r\n[tuv]\r\n%s", theme.name,
                                      theme.light ? "light" : "dark", theme.keys);
        char file_name[32], path[kPathSize];
        std::snprintf(file_name, sizeof file_name, "%s.TXT", theme.name);
        if (len < 0 || len >= static_cast<int>(sizeof text) || !w.join(path, themes, file_name) ||
            !w.file(path, text, static_cast<uint32_t>(len)))
            return false;
    }
    return true;
}
