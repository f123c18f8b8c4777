/*
 * Checks an effect that works either as a two-tap chorus or as a swept band-pass filter, both
 * running on the 32 kHz ticks of the shared clock. A rig owns the delay memory, the effect and the
 * clock, and its run method cuts interleaved stereo input into chunks, advancing the clock before
 * the effect reads it. Clock phase and effect state carry over between runs, so the tests can step
 * by a few frames and then look at internal fields. Sound is checked by a few exact samples, sums
 * and the place of the last non-zero sample. Other tests cover waking on the first send, idling
 * after silence and mode changes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects/effect_clock.h"
#include "effects/modulation.h"
#include "model/numeric.h"

namespace {

// The fourth field selects the mode, 0 for the chorus and 1 for the filter; the fields of the
// other mode get fixed values.
ModulationSettings chorus_settings(int flavour, int feedback) {
    return ModulationSettings{120000, flavour, feedback, 0, 4, 1000, 1680, 50};
}
ModulationSettings sweep_settings(int tempo, int rate, int centre, int range, int resonance) {
    return ModulationSettings{tempo, 50, 35, 1, rate, centre, range, resonance};
}

// The effect with its delay memory and the shared clock, driven in 128-frame chunks.
struct Rig {
    // The effect works in this buffer through the pointer given to modulation_init, so the vector
    // must keep its size while the rig lives.
    std::vector<int32_t> memory = std::vector<int32_t>(kModulationBufferBytes / sizeof(int32_t), 0);
    std::unique_ptr<Modulation> m{new Modulation()};
    EffectClock clock{};
    Rig() {
        modulation_init(m.get(), memory.data());
        effect_clock_reset(&clock);
    }
    // Delegates first, so memory and clock are set up before the settings are applied.
    Rig(const ModulationSettings& s, bool send) : Rig() { modulation_configure(m.get(), s, send); }

    std::vector<int32_t> run(const std::vector<int32_t>& bus) {
        std::vector<int32_t> mix(bus.size(), 0);
        int frames = static_cast<int>(bus.size() / 2);
        for (int at = 0; at < frames; at += 128) {
            // The last chunk may be shorter: 1000 frames run as seven chunks of 128 and one of
            // 104.
            int n = frames - at < 128 ? frames - at : 128;
            // The block reads the ticks and weights of this very chunk, so the clock has to
            // advance first and by the same n.
            effect_clock_advance(&clock, n);
            modulation_block(m.get(), &clock, bus.data() + 2 * at, mix.data() + 2 * at);
        }
        return mix;
    }
};

// Noise from -20000 to 20000. The seed is a local copy, so equal arguments give equal noise, which
// the exact expected values rely on.
std::vector<int32_t> busy(int frames, uint32_t seed = 1) {
    std::vector<int32_t> v(2 * frames);
    for (auto& x : v) x = static_cast<int32_t>(random_next(&seed) % 40001) - 20000;
    return v;
}

std::vector<int32_t> burst_then_silence(int burst, int silence) {
    std::vector<int32_t> v = busy(burst);
    // Two samples per frame, hence 2 * silence zeros after the burst.
    v.resize(v.size() + 2 * silence, 0);
    return v;
}

// Indices count interleaved samples, not frames, and last_nonzero stays -1 when the whole buffer
// is zero.
struct Summary {
    int64_t sum = 0, abs_sum = 0;
    int last_nonzero = -1;
};
Summary summarise(const std::vector<int32_t>& v) {
    Summary s;
    for (size_t i = 0; i < v.size(); ++i) {
        s.sum += v[i];
        // Widened to 64 bits before the sign change, so even INT32_MIN cannot overflow.
        s.abs_sum += v[i] < 0 ? -int64_t{v[i]} : v[i];
        if (v[i] != 0) s.last_nonzero = static_cast<int>(i);
    }
    return s;
}

}  // namespace

TEST(ModulationSine, ParabolicSineAtKeyPhases) {
    struct Case {
        uint32_t phase;
        int32_t value;
    };
    // The curve is a parabola, not a true sine: an eighth of a cycle gives 0.75 * 32768 = 24576,
    // where a sine would give about 23170. The last row interpolates across the wrap, from the
    // table's last entry back to entry 0.
    static const Case kCases[] = {
        {0, 0},          {0x00800000u, 508},  // halfway to entry 1 (1016)
        {0x20000000u, 24576}, {0x40000000u, 32768}, {0x80000000u, 0},
        {0xC0000000u, -32768}, {0xFF800000u, -508},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.phase);
        EXPECT_EQ(psin(c.phase), c.value);
    }
}

TEST(ModulationChorus, TapLayoutFromFlavour) {
    struct Case {
        int flavour;
        int32_t centre1, depth1, centre2, depth2, level, inc1, inc2, cross, blend;
    };
    // Delays are in 32 kHz frames and LFO increments are per such frame: 2^32 / 32000 = 134217 is
    // 1 Hz. Above flavour 30 the layout moves linearly over the remaining 70 points: at 50 the
    // blend is 65536 * 20 / 70 = 18725 and the first centre is about 576 - 528 * 20 / 70, or 426
    // as rounded here.
    static const Case kCases[] = {
        {0, 576, 192, 768, 160, 28836, 134217, 100663, 16384, 0},      // wide, slow chorus
        {25, 576, 192, 768, 160, 30186, 134217, 100663, 16384, 0},     // below 30: only the level moves
        {29, 576, 192, 768, 160, 31266, 134217, 100663, 16384, 0},
        {50, 426, 149, 563, 126, 36938, 105456, 81488, 14044, 18725},
        {75, 237, 95, 306, 84, 43691, 69506, 57522, 11118, 42130},     // level peaks here
        {100, 48, 41, 48, 41, 28836, 33554, 33554, 8192, 65536},       // tight flanger
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.flavour);
        Rig rig(chorus_settings(c.flavour, 35), true);
        // Four engine frames from reset contain two 32 kHz frames, so the chorus has run before
        // its fields are read.
        rig.run(busy(4));
        const Chorus& ch = rig.m->chorus;
        EXPECT_EQ(ch.tap_centre[0], c.centre1);
        EXPECT_EQ(ch.tap_depth[0], c.depth1);
        EXPECT_EQ(ch.tap_centre[1], c.centre2);
        EXPECT_EQ(ch.tap_depth[1], c.depth2);
        EXPECT_EQ(ch.level_to, c.level);
        EXPECT_EQ(ch.phase_increment[0], static_cast<uint32_t>(c.inc1));
        EXPECT_EQ(ch.phase_increment[1], static_cast<uint32_t>(c.inc2));
        EXPECT_EQ(ch.cross_to, c.cross);
        EXPECT_EQ(ch.blend_to, c.blend);
        EXPECT_EQ(ch.level_q16, c.level);  // the first update takes the targets at once
        // 35 percent of 65536 is 22937.6, rounded up.
        EXPECT_EQ(ch.feedback_q16, 22938);
    }
}

TEST(ModulationChorus, TapsSwingAroundTheirCentres) {
    // Flavour 0: LFO 1 at 1 Hz, LFO 2 at 0.75 Hz; over 4 s both taps reach centre +- depth.
    Rig rig(chorus_settings(0, 35), true);
    int32_t lo[4] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, hi[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    std::vector<int32_t> bus = busy(128), mix(bus.size());
    for (int chunk = 0; chunk < 4 * 44100 / 128; ++chunk) {
        effect_clock_advance(&rig.clock, 128);
        modulation_block(rig.m.get(), &rig.clock, bus.data(), mix.data());
        // Positions are sampled once per chunk, so the exact turning point can be missed; the
        // limits below therefore leave one frame of slack on the inner side.
        for (int k = 0; k < 4; ++k) {
            lo[k] = std::min(lo[k], rig.m->chorus.tap_position[k]);
            hi[k] = std::max(hi[k], rig.m->chorus.tap_position[k]);
        }
    }
    const int32_t centre[4] = {576, 576, 768, 768}, depth[4] = {192, 192, 160, 160};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Positions are 16.16 frames. For the first two, the lowest must lie in 384 to 385 and the
        // highest in 767 to 768.
        EXPECT_GE(lo[k], (centre[k] - depth[k]) << 16);
        EXPECT_LT(lo[k], (centre[k] - depth[k] + 1) << 16);
        EXPECT_LE(hi[k], (centre[k] + depth[k]) << 16);
        EXPECT_GT(hi[k], (centre[k] + depth[k] - 1) << 16);
    }
}

TEST(ModulationChorus, FlavourGlidesTowardItsTarget) {
    Rig rig(chorus_settings(0, 35), true);
    // Two frames from reset hold one tick, which uses up the first update, the one that jumps
    // straight to its targets. Only later changes glide.
    rig.run(busy(2));
    modulation_set_flavour(rig.m.get(), 100);
    rig.run(busy(3));  // two 32 kHz frames: each moves by ceil(difference / 256)
    // The first step is 65536 / 256 = 256, the second 65280 / 256 = 255.
    EXPECT_EQ(rig.m->chorus.flavour_q16, 256 + 255);
    rig.run(busy(44100));
    // Because steps round up, a small remaining difference still moves by 1, so the glide lands
    // exactly on the target instead of stopping short.
    EXPECT_EQ(rig.m->chorus.flavour_q16, 65536);
    EXPECT_EQ(rig.m->chorus.tap_centre[0], 48);
}

TEST(ModulationChorus, InactiveUntilTheFirstSendAndClearsItsMemoryThen) {
    Rig rig;
    // Were the buffer not cleared on the first send, these values would be heard in the stretch
    // that must stay silent below.
    for (auto& x : rig.memory) x = 12345;  // stale contents
    modulation_configure(rig.m.get(), chorus_settings(50, 35), false);
    EXPECT_FALSE(modulation_active(rig.m.get()));
    std::vector<int32_t> bus = busy(1000);
    EXPECT_EQ(summarise(rig.run(bus)).last_nonzero, -1);

    modulation_configure(rig.m.get(), chorus_settings(50, 35), true);
    EXPECT_TRUE(modulation_active(rig.m.get()));
    // The shortest tap lies 277 frames (32 kHz) back, about 382 engine frames: silence until then.
    std::vector<int32_t> mix = rig.run(bus);
    // 370 frames stay a little under the 382 computed above, at two samples per frame.
    EXPECT_EQ(std::vector<int32_t>(mix.begin(), mix.begin() + 2 * 370), std::vector<int32_t>(2 * 370, 0));
    EXPECT_NE(summarise(mix).last_nonzero, -1);

    // Active for good: a later configure without sends keeps it running.
    modulation_configure(rig.m.get(), chorus_settings(50, 35), false);
    EXPECT_TRUE(modulation_active(rig.m.get()));
    modulation_reset(rig.m.get());
    EXPECT_FALSE(modulation_active(rig.m.get()));
}

// A noisy burst then silence: exact output, then exact silence once the hold has run out.
TEST(ModulationChorus, BusyBurstThenSilence) {
    struct Case {
        int flavour, feedback;
        int32_t at[5];  // output at interleaved indices 1200, 1201, 1500, 2001, 3999
        int64_t sum, abs_sum;
        int last_nonzero;
    };
    static const Case kCases[] = {
        {0, 35, {0, 0, 0, 1181, -5315}, -8551267, 9997371, 20394},
        {50, 35, {0, 0, -1572, -2089, 254}, -10905350, 12710788, 17089},
        {100, 90, {-9019, -9390, -14718, -1389, -14633}, -55151031, 56372189, 23613},
        {20, 0, {0, 0, 0, 1181, -5120}, -5527392, 7127186, 6290},
    };
    // All five lie inside the burst, which fills indices 0 to 3999; even indices are left, odd
    // ones right. The tail is covered by the sums and last_nonzero: without feedback it ends at
    // 6290, 1145 frames after the burst, with feedback 90 only at 23613.
    static const int kAt[5] = {1200, 1201, 1500, 2001, 3999};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.flavour << " " << c.feedback);
        Rig rig(chorus_settings(c.flavour, c.feedback), true);
        std::vector<int32_t> mix = rig.run(burst_then_silence(2000, 40000));
        for (int k = 0; k < 5; ++k) EXPECT_EQ(mix[kAt[k]], c.at[k]) << kAt[k];
        Summary s = summarise(mix);
        EXPECT_EQ(s.sum, c.sum);
        EXPECT_EQ(s.abs_sum, c.abs_sum);
        EXPECT_EQ(s.last_nonzero, c.last_nonzero);
        // The 40000 silent frames must be long enough for the hold to count down to 0, or the idle
        // checks below would see a chorus still running.
        EXPECT_EQ(rig.m->chorus.hold, 0);

        // Idle now; new input wakes it again.
        uint32_t write_index = rig.m->chorus.write_index;
        std::vector<int32_t> quiet = rig.run(std::vector<int32_t>(2 * 256, 0));
        EXPECT_EQ(summarise(quiet).last_nonzero, -1);
        EXPECT_EQ(rig.m->chorus.write_index, static_cast<int32_t>(write_index));  // skipped, not run
        mix = rig.run(burst_then_silence(1000, 0));
        EXPECT_NE(summarise(mix).last_nonzero, -1);
        // This run ends on noise with no silence after it, so the hold has had no chance to count
        // down.
        EXPECT_EQ(rig.m->chorus.hold, kChorusHold);
    }
}

TEST(ModulationSweep, DerivedValues) {
    struct Case {
        int tempo, rate, range, resonance;
        uint32_t increment;
        int32_t half_range, damping, gain;
    };
    // The increment is per update, and one update covers 16 frames at 32 kHz: 4 beats at 120 BPM
    // last 2 s, or 64000 frames, or 4000 updates, and 2^32 / 4000 = 1073741. Damping falls
    // geometrically from 1.0 to 0.05, so resonance 50 gives the square root of 0.05, 14654 in
    // 16.16.
    static const Case kCases[] = {
        {120000, 4, 1680, 0, 1073741, 840, 65536, 32768},
        {120000, 4, 100, 50, 1073741, 0, 14654, 17998},   // range 100 or less: no sweep
        {120000, 4, 101, 50, 1073741, 50, 14654, 17998},
        {90000, 1, 8000, 100, 3221225, 4000, 3276, 9886},  // resonance 100: narrow, gain about 0.15
        {999000, 1, 8000, 100, 35755602, 4000, 3276, 9886},
        {5000, 16, 8000, 100, 11184, 4000, 3276, 9886},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " " << c.rate << " " << c.range << " " << c.resonance);
        Rig rig(sweep_settings(c.tempo, c.rate, 1000, c.range, c.resonance), true);
        const Bandpass& b = rig.m->bandpass;
        EXPECT_EQ(b.phase_increment, c.increment);
        EXPECT_EQ(b.half_range_hz, c.half_range);
        EXPECT_EQ(b.damping_q16, c.damping);
        EXPECT_EQ(b.gain_q16, c.gain);
        EXPECT_EQ(b.centre_hz, 1000);
    }
}

TEST(ModulationSweep, TriangleWithRightSideAQuarterCycleAway) {
    struct Case {
        uint32_t phase;
        int32_t left, right;
    };
    // The frequency is centre plus or minus half_range along a triangle: an eighth of a cycle is
    // half way up, 1000 + 840 / 2 = 1420, and there the right side is already half way down.
    static const Case kCases[] = {
        {0x00000000u, 1000, 1840},  // left at the centre rising, right at the top
        {0x40000000u, 1840, 1000},
        {0x80000000u, 1000, 160},
        {0xC0000000u, 160, 1000},
        {0x20000000u, 1420, 1420},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.phase);
        EXPECT_EQ(modulation_sweep_frequency(c.phase, 0, 1000, 840), c.left);
        EXPECT_EQ(modulation_sweep_frequency(c.phase, 1, 1000, 840), c.right);
    }
    // 273 steps of 0x00F00000 land exactly on the bound, so p itself does not wrap. The sum p +
    // 0x40000000u may wrap, which is simply the next cycle.
    for (uint32_t p = 0; p < 0xFFF00000u; p += 0x00F00000u)
        ASSERT_EQ(modulation_sweep_frequency(p, 1, 1000, 840), modulation_sweep_frequency(p + 0x40000000u, 0, 1000, 840)) << p;
}

TEST(ModulationSweep, RateFourAt120BpmCyclesInTwoSeconds) {
    Rig rig(sweep_settings(120000, 4, 1000, 1680, 50), true);
    const uint32_t inc = rig.m->bandpass.phase_increment;
    rig.run(busy(44100));  // one second: half a cycle
    // 44100 engine frames are 32000 frames at 32 kHz, or 2000 updates. 2000 * 1073741 falls 1648
    // short of half a cycle because the increment is truncated. The unsigned difference also
    // rejects an overshoot, which would turn into a huge value.
    EXPECT_LT(static_cast<uint32_t>(0x80000000u - rig.m->bandpass.phase), inc);
    rig.run(busy(44100));  // two seconds: a whole cycle
    EXPECT_LT(static_cast<uint32_t>(0u - rig.m->bandpass.phase), inc);
}

TEST(ModulationSweep, NarrowRangeHoldsTheCoefficients) {
    // Range 100 gives a half range of 0, so left and right both stay at the centre and must share
    // one coefficient, whatever the noise.
    Rig rig(sweep_settings(120000, 4, 1000, 100, 50), true);
    rig.run(busy(200));
    const int32_t a1 = rig.m->bandpass.a1[0];
    for (int k = 0; k < 20; ++k) {
        rig.run(busy(500, k + 2));
        ASSERT_EQ(rig.m->bandpass.a1[0], a1);
        ASSERT_EQ(rig.m->bandpass.a1[1], a1);
    }
}

TEST(ModulationSweep, BusyBurstThenSilence) {
    struct Case {
        int tempo, rate, centre, range, resonance;
        int32_t at[5];
        int64_t sum, abs_sum;
        int last_nonzero;
    };
    static const Case kCases[] = {
        {120000, 4, 1000, 1680, 0, {-4850, 288, -4458, -2395, 1707}, 58388, 13188304, 15287},
        {120000, 4, 1000, 1680, 50, {-3743, -4478, 692, -4380, 1591}, 6552, 17300088, 4402},
        {90000, 1, 300, 8000, 100, {-368, 915, -7824, 1452, 7929}, -26784, 20197464, 5781},
        {120000, 4, 5000, 100, 50, {-243, 3299, -6685, 11485, 2919}, 22437, 26182363, 4158},
    };
    static const int kAt[5] = {1200, 1201, 1500, 2001, 3999};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.centre << " " << c.range << " " << c.resonance);
        Rig rig(sweep_settings(c.tempo, c.rate, c.centre, c.range, c.resonance), true);
        // The silence has to outlast the filter's ringing, since the state is expected to be
        // exactly zero afterwards.
        std::vector<int32_t> mix = rig.run(burst_then_silence(2000, 20000));
        for (int k = 0; k < 5; ++k) EXPECT_EQ(mix[kAt[k]], c.at[k]) << kAt[k];
        Summary s = summarise(mix);
        EXPECT_EQ(s.sum, c.sum);
        EXPECT_EQ(s.abs_sum, c.abs_sum);
        EXPECT_EQ(s.last_nonzero, c.last_nonzero);
        const Bandpass& b = rig.m->bandpass;
        EXPECT_EQ(b.hold, 0);
        // The bitwise OR is 0 only if all four integrators are 0, negative values included.
        EXPECT_EQ(b.ic1[0] | b.ic1[1] | b.ic2[0] | b.ic2[1], 0);
    }
}

TEST(ModulationSweep, RunsOnlyAfterASendInFilterModeAndClearsOnModeChange) {
    // Filter mode alone does not start the effect; without a send the output stays at zero.
    Rig rig(sweep_settings(120000, 4, 1000, 1680, 50), false);
    EXPECT_FALSE(modulation_active(rig.m.get()));
    EXPECT_EQ(summarise(rig.run(busy(500))).last_nonzero, -1);

    modulation_configure(rig.m.get(), sweep_settings(120000, 4, 1000, 1680, 50), true);
    EXPECT_TRUE(rig.m->bandpass.running);
    EXPECT_FALSE(rig.m->chorus.active);  // the chorus never saw a send
    EXPECT_NE(summarise(rig.run(busy(500))).last_nonzero, -1);
    // Proves there is state to clear; otherwise the zero check after the mode change would pass
    // without showing anything.
    ASSERT_NE(rig.m->bandpass.ic1[0] | rig.m->bandpass.ic2[0], 0);

    // Back to the chorus: the integrators are cleared and a coefficient update is due.
    modulation_configure(rig.m.get(), chorus_settings(50, 35), true);
    EXPECT_EQ(rig.m->bandpass.ic1[0] | rig.m->bandpass.ic1[1] | rig.m->bandpass.ic2[0] | rig.m->bandpass.ic2[1], 0);
    EXPECT_EQ(rig.m->bandpass.update_countdown, 0);
    EXPECT_TRUE(rig.m->chorus.active);
}

TEST(ModulationSweep, MovingTheCentreUpdatesTheCoefficientsAtOnce) {
    Rig rig(sweep_settings(120000, 4, 1000, 100, 50), true);
    rig.run(busy(100));
    const int32_t before = rig.m->bandpass.a1[0];
    // The two frames run below contain at most two ticks, fewer than the ten left, so a changed
    // coefficient can only come from the new centre forcing an update.
    rig.m->bandpass.update_countdown = 10;  // mid-way between two updates
    modulation_set_sweep_center(rig.m.get(), 5000);
    rig.run(busy(2));  // the second engine frame ends a 32 kHz frame
    EXPECT_NE(rig.m->bandpass.a1[0], before);
    // With range 100 the sweep phase plays no part, so a new rig at the same centre must arrive at
    // the same coefficient.
    Rig fresh(sweep_settings(120000, 4, 5000, 100, 50), true);
    fresh.run(busy(2));
    EXPECT_EQ(rig.m->bandpass.a1[0], fresh.m->bandpass.a1[0]);
}
