#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/synth.h"
#include "model/numeric.h"
#include "synth_rig.h"

namespace {

struct Rig : SynthFields {
    Rig(int tune = 0, int pan = 0, int fine = 0, int delay = 0, int decay = 0, int square = 0,
        int accent_boost = 200) {
        synth_setup(&v, fine, delay, decay, square, accent_boost);
        base_inc = synth_base_inc(tune * 100 * 256);
        pan_term = (pan + 100) * 32768;
        update_inc();
    }
    void update_inc() { inc = (base_inc * static_cast<uint32_t>(cur_pitch)) >> 24; }
    void start(int volume = 8, bool accent = false, bool keep = false) {
        playing = 1;
        synth_note_start(&v, volume, accent, keep);
    }
    std::vector<int32_t> render(int n, int32_t gl = 65535, int32_t gr = 65535) {
        std::vector<int32_t> out(2 * n, 12345);
        synth_render(&v, shared(), gl, gr, out.data(), n);
        return out;
    }
};

double hz(uint32_t phase_inc) { return phase_inc * 44100.0 / 4294967296.0; }

}  // namespace

TEST(SynthPitch, RootNoteAndStepPitch) {
    struct Case {
        int tune;
        int32_t pitch;  // 8.24 step pitch
        uint32_t phase_inc;
        double freq;
    };
    static const Case kCases[] = {
        {0, 1 << 24, 6369988, 65.406},
        {12, 1 << 24, 12739976, 130.81},
        {-24, 1 << 24, 1592497, 16.352},
        {0, 1 << 25, 12739976, 130.81},  // step pitch +12
        {24, 1 << 25, 50959904, 523.25},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tune);
        Rig r(c.tune);
        r.cur_pitch = r.pitch_target = c.pitch;
        r.update_inc();
        r.start();
        r.render(1);
        EXPECT_EQ(r.v.phase_inc, c.phase_inc);
        EXPECT_NEAR(hz(r.v.phase_inc), c.freq, 0.01);
        EXPECT_EQ(r.v.blep_scale, static_cast<uint32_t>((256ull << 32) / c.phase_inc));
        EXPECT_EQ(r.v.phase, c.phase_inc);  // one sample rendered
    }
}

TEST(SynthPitch, PhaseStepHasAFloor) {
    Rig r(-24);
    r.cur_pitch = r.pitch_target = 1;  // far below any playable pitch
    r.update_inc();
    r.start();
    r.render(1);
    EXPECT_EQ(r.v.phase_inc, 4096u);
    EXPECT_EQ(r.v.blep_scale, 1u << 28);
}

TEST(SynthOscillator, BandLimitedSawAroundTheWrap) {
    const uint32_t inc = 1u << 20, scale = 1u << 20;  // (256 * 2^32) / inc
    struct Case {
        uint32_t phase;
        int32_t value;
    };
    static const Case kCases[] = {
        {0, 0},                          // on the wrap: the correction meets in the middle
        {1u << 19, -24568},              // half a step after: -32760 + 8192
        {0u - (1u << 19), 24568},        // half a step before: 32760 - 8192
        {1u << 20, -32752},              // a whole step after: no correction
        {0u - (1u << 20), 32752},        // a whole step before: no correction
        {0x80000000u, 0},
        {0x40000000u, -16384},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.phase);
        EXPECT_EQ(synth_saw(c.phase, inc, scale), c.value);
    }
}

TEST(SynthEnvelope, AttackOverFourBlocksThenSlowDecay) {
    Rig r;
    r.start(8);
    EXPECT_EQ(r.v.env_peak, 43691);  // a full-volume note peaks at 2/3
    static const int32_t kEnv[] = {10922, 21845, 32768, 43691, 43669};
    int32_t amp_before = 0;
    for (int32_t expected : kEnv) {
        SCOPED_TRACE(expected);
        r.render(1);  // runs the control update
        EXPECT_EQ(r.v.env, expected);
        EXPECT_EQ(r.v.amp_step, (expected - amp_before) / 32);
        r.render(31);
        EXPECT_EQ(r.v.amp, amp_before + 32 * r.v.amp_step);  // amp glides to env over the block
        amp_before = r.v.amp;
    }
    EXPECT_EQ(r.playing, 1);
}

TEST(SynthEnvelope, StepVolumeScalesPeakAndEnvelopeAmount) {
    struct Case {
        int volume;
        bool accent;
        int boost;
        int32_t env_peak;
        int32_t env_amount;
    };
    static const Case kCases[] = {
        {8, false, 200, 43691, 65536},
        {8, true, 200, 65536, 65536},   // accent at boost 200: 1.5 times a note
        {8, true, 100, 43691, 65536},   // boost 100: accents are as loud as notes
        {4, false, 200, 21845, 49152},
        {1, true, 150, 6826, 36864},    // 250 * 43691 / 200 = 54613, / 8
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.volume * 1000 + c.boost + c.accent);
        Rig r(0, 0, 0, 0, 0, 0, c.boost);
        r.start(c.volume, c.accent);
        EXPECT_EQ(r.v.env_peak, c.env_peak);
        EXPECT_EQ(r.v.env_amount, c.env_amount);
        EXPECT_EQ(r.v.filter_env, 65536);
    }
}

TEST(SynthEnvelope, CutFallsByFourFifthsPerBlockAndStops) {
    Rig r;
    r.start(8);
    r.render(4 * 32);  // through the attack
    ASSERT_EQ(r.v.env, 43691);
    synth_cut(&r.v);
    EXPECT_EQ(r.v.attack_left, 0);
    int32_t env = r.v.env;
    int blocks = 0;
    while (r.playing && blocks < 100) {
        std::vector<int32_t> out = r.render(32);
        ++blocks;
        int32_t next = static_cast<int32_t>(static_cast<int64_t>(env) * 52429 / 65536);
        EXPECT_EQ(r.v.env, next);
        env = next;
    }
    EXPECT_EQ(blocks, 30);  // 43691 * 0.8^30 is the first value below 64
    EXPECT_LT(r.v.env, 64);
    // A stopped voice writes silence, also for the rest of the buffer it stopped in.
    std::vector<int32_t> out = r.render(16);
    for (int32_t s : out) EXPECT_EQ(s, 0);
}

TEST(SynthEnvelope, StopsMidBufferAndZeroesTheRest) {
    Rig r;
    r.start(1);
    synth_cut(&r.v);  // release from the very start: env 0 -> stops at the first control update
    std::vector<int32_t> out = r.render(8);
    EXPECT_EQ(r.playing, 0);
    for (int32_t s : out) EXPECT_EQ(s, 0);

    Rig q;
    q.start(8);
    q.render(4 * 32 + 5);
    synth_cut(&q.v);
    q.render(27);  // to the block boundary
    int rendered = 0;
    for (int b = 0; b < 40 && q.playing; ++b) {
        out = q.render(40);  // 40 does not divide into control blocks
        rendered += 40;
    }
    ASSERT_EQ(q.playing, 0);
    int stop_at = 29 * 32 - (rendered - 40);  // the 30th control update after the cut stops it
    ASSERT_GT(stop_at, 0);
    ASSERT_LT(stop_at, 40);
    for (int i = 2 * stop_at; i < 80; ++i) EXPECT_EQ(out[i], 0) << i;
    bool sounding = false;
    for (int i = 0; i < 2 * stop_at; ++i) sounding |= out[i] != 0;
    EXPECT_TRUE(sounding);
}

TEST(SynthAccent, AccentEnvelopeRisesAndSaturatesAtUnity) {
    Rig r;
    r.start(8, true);
    EXPECT_EQ(r.v.accent_env, 40000);
    r.start(8, true);  // a second accent before any decay
    EXPECT_EQ(r.v.accent_env, 65536);
    r.render(1);
    EXPECT_EQ(r.v.accent_env, 65062);  // decays per control block
    EXPECT_EQ(r.v.accent_smooth, 65062 * 4587 / 65536);
    r.start(8, false);  // ordinary notes leave it alone
    EXPECT_EQ(r.v.accent_env, 65062);
    r.start(8, true);
    EXPECT_EQ(r.v.accent_env, 65536);
}

TEST(SynthAccent, AccentOpensTheFilter) {
    Rig plain, accented;
    plain.start(8, false);
    accented.start(8, true);
    plain.render(20 * 32);
    accented.render(20 * 32);
    EXPECT_GT(accented.v.cutoff, plain.v.cutoff + 1000);
}

TEST(SynthLegato, KeepsEnvelopeFilterAndPhase) {
    Rig r;
    r.start(8);
    r.render(300);
    SynthVoice before = r.v;
    ASSERT_GT(before.env, 0);
    // Legato to a note an octave up at lower volume.
    r.cur_pitch = r.pitch_target = 1 << 25;
    r.update_inc();
    r.start(4, false, true);
    EXPECT_EQ(r.v.env, before.env);
    EXPECT_EQ(r.v.amp, before.amp);
    EXPECT_EQ(r.v.phase, before.phase);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.v.stage[k], before.stage[k]);
    EXPECT_EQ(r.v.env_peak, 21845);
    EXPECT_EQ(r.v.attack_left, 4);
    EXPECT_EQ(r.v.filter_env, 65536);
    r.render(1);
    EXPECT_EQ(r.v.phase_inc, 2 * before.phase_inc);
    // The envelope moves from where it was toward the new peak, not up from zero.
    EXPECT_EQ(r.v.env, before.env + (21845 - before.env) / 4);

    // Without legato the amplitude restarts from zero.
    Rig s;
    s.start(8);
    s.render(300);
    s.start(8);
    EXPECT_EQ(s.v.env, 0);
    EXPECT_EQ(s.v.amp, 0);
}

TEST(SynthFilter, CutoffFollowsPanAloneWithoutEnvelopeAmount) {
    struct Case {
        int pan;
        int delay;
        int32_t freq;  // what the cutoff settles to, Hz
    };
    // pan -100: 2^(307200 / 307200) * 50 = 100 Hz; pan +100: 50 * 2^6.5 = 4525 Hz
    static const Case kCases[] = {{-100, 0, 100}, {100, 0, 4525}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pan);
        Rig r(0, c.pan, 0, c.delay);
        r.start(8);
        const int32_t g = one_pole_coef(c.freq, 44100);
        r.render(1);
        EXPECT_EQ(r.v.cutoff_step, g / 32);  // from a closed filter
        r.render(40 * 32 - 1);
        EXPECT_LE(r.v.cutoff, g);
        EXPECT_GT(r.v.cutoff, g - 32);
        int32_t settled = r.v.cutoff;
        r.render(40 * 32);  // the filter envelope has decayed further: no change
        EXPECT_EQ(r.v.cutoff, settled);
    }
}

TEST(SynthFilter, EnvelopeAmountSweepsDownToThePanCutoff) {
    Rig swept(0, -100, 0, 100, 0), flat(0, -100, 0, 0, 0);
    swept.start(8);
    flat.start(8);
    swept.render(4 * 32);
    flat.render(4 * 32);
    EXPECT_GT(swept.v.cutoff, 4 * flat.v.cutoff);
    int32_t early = swept.v.cutoff;
    swept.render(800 * 32);
    flat.render(800 * 32);
    EXPECT_LT(swept.v.cutoff, early);
    EXPECT_LT(swept.v.cutoff - flat.v.cutoff, 64);  // filter_env has died away
}

TEST(SynthFilter, ResonanceTermsFollowFine) {
    struct Case {
        int fine;
        int32_t term;
    };
    static const Case kCases[] = {{-100, 0}, {0, 30800}, {100, 61600}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fine);
        Rig r(0, -100, c.fine);
        r.start(8);
        r.render(1);
        EXPECT_EQ(r.v.resonance_term, c.term);
        // At a 100 Hz target the coefficient is below 4096: table entry 0 interpolated toward 1.
        int32_t g = one_pole_coef(100, 44100);
        int32_t comp = 65433 + (((58056 - 65433) * (g & 4095)) >> 12);
        EXPECT_EQ(r.v.resonance, static_cast<int64_t>(comp) * c.term / 65536);
        EXPECT_EQ(r.v.input_gain, 21000 + r.v.resonance * 2625 / 4096);
    }
}

TEST(SynthSlide, AdvancesAtControlRateAndLandsOnTarget) {
    Rig r;
    r.start(8);
    r.pitch_target = 1 << 25;
    r.slide_left = 100;
    r.slide_step = ((1 << 25) - (1 << 24)) / 100;
    r.render(1);
    EXPECT_EQ(r.slide_left, 68);
    EXPECT_EQ(r.cur_pitch, (1 << 24) + 32 * r.slide_step);
    EXPECT_EQ(r.inc, (r.base_inc * static_cast<uint32_t>(r.cur_pitch)) >> 24);
    EXPECT_EQ(r.v.phase_inc, static_cast<uint32_t>(r.inc));
    r.render(3 * 32);  // three more control updates: 36, 4, 0
    EXPECT_EQ(r.slide_left, 0);
    EXPECT_EQ(r.cur_pitch, 1 << 25);
    EXPECT_EQ(r.v.phase_inc, 12739976u);
}

TEST(SynthOutput, GainsAndSquareWave) {
    Rig r;
    r.start(8);
    std::vector<int32_t> out;
    for (int b = 0; b < 8; ++b) {
        std::vector<int32_t> part = r.render(64, 0, 32768);
        out.insert(out.end(), part.begin(), part.end());
    }
    bool sounding = false;
    for (size_t i = 0; i < out.size(); i += 2) {
        EXPECT_EQ(out[i], 0);  // left gain 0
        sounding |= out[i + 1] != 0;
    }
    EXPECT_TRUE(sounding);
    EXPECT_EQ(out[out.size() - 1], (static_cast<int64_t>(r.last) * 32768 + 32768) >> 16);

    Rig saw(0, 50), square(0, 50, 0, 0, 0, 1);
    saw.start(8);
    square.start(8);
    EXPECT_EQ(square.v.square, 1);
    std::vector<int32_t> a = saw.render(2048), b = square.render(2048);
    EXPECT_NE(a, b);
}

TEST(SynthOutput, HardestSettingsStayInRange) {
    // Full resonance, open filter, full envelope and accent, square wave, top pitch.
    Rig r(24, 100, 100, 100, 15, 1, 200);
    r.cur_pitch = r.pitch_target = 1 << 25;
    r.update_inc();
    r.start(8, true);
    int32_t top = 0;
    for (int b = 0; b < 100; ++b) {
        std::vector<int32_t> out = r.render(441);
        for (int32_t s : out) {
            EXPECT_GE(s, -32768);
            EXPECT_LE(s, 32767);
            top = std::max(top, s < 0 ? -s : s);
        }
        EXPECT_LE(r.v.feedback, 1 << 26);
        EXPECT_GE(r.v.feedback, -(1 << 26));
    }
    EXPECT_GT(top, 1000);
}

TEST(SynthOutput, SameInputSameSamples) {
    Rig a(0, 20, 60, 40, 7), b(0, 20, 60, 40, 7);
    a.start(6, true);
    b.start(6, true);
    std::vector<int32_t> whole = a.render(1000);
    std::vector<int32_t> parts;
    for (int n : {1, 7, 32, 100, 500, 360}) {  // sub-blocks of any size give the same samples
        std::vector<int32_t> p = b.render(n);
        parts.insert(parts.end(), p.begin(), p.end());
    }
    EXPECT_EQ(whole, parts);
}
