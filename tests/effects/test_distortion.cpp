#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "effects/distortion.h"
#include "model/numeric.h"

namespace {

struct Rig {
    std::unique_ptr<Distortion> d{new Distortion()};
    Rig() { distortion_init(d.get()); }
    explicit Rig(const DistortionSettings& s) : Rig() { distortion_configure(d.get(), s); }
};

DistortionSettings settings(int out, int to_echo, int high_cut, int shape, int slew) {
    return DistortionSettings{out, to_echo, high_cut, shape, slew};
}

// Runs the bus through the effect in blocks of up to 128 frames, as the engine does.
struct Result {
    std::vector<int32_t> main, echo;
};
Result run(Distortion* d, const std::vector<int32_t>& bus) {
    Result r{std::vector<int32_t>(bus.size(), 0), std::vector<int32_t>(bus.size(), 0)};
    int frames = static_cast<int>(bus.size() / 2);
    for (int at = 0; at < frames; at += 128) {
        int n = frames - at < 128 ? frames - at : 128;
        bool any = false;
        for (int i = 0; i < 2 * n; ++i) any |= bus[2 * at + i] != 0;
        d->input_present = any;
        distortion_block(d, bus.data() + 2 * at, r.main.data() + 2 * at, r.echo.data() + 2 * at, n);
    }
    return r;
}

// A loud, noisy stereo input from the program's own generator.
std::vector<int32_t> busy(int frames, uint32_t seed = 1) {
    std::vector<int32_t> v(2 * frames);
    for (auto& x : v) x = static_cast<int32_t>(random_next(&seed) % 40001) - 20000;
    return v;
}

std::vector<int32_t> left_of(const std::vector<int32_t>& v) {
    std::vector<int32_t> l;
    for (size_t i = 0; i < v.size(); i += 2) l.push_back(v[i]);
    return l;
}

std::vector<int32_t> left_only(std::initializer_list<int32_t> l) {
    std::vector<int32_t> v;
    for (int32_t x : l) v.insert(v.end(), {x, 0});
    return v;
}

}  // namespace

TEST(DistortionCurve, CordicFollowsArctangent) {
    EXPECT_EQ(distortion_base_value(4096), 8366364);  // just below a right angle
    for (int i : {0, 1, 7, 64, 512, 1000, 2048, 4095}) {
        SCOPED_TRACE(i);
        double exact = std::atan(i * 15.0 / 256.0) * 0x800000 / (M_PI / 2);
        EXPECT_NEAR(distortion_base_value(i), exact, 24.0);
    }
    Rig rig;
    for (int i = 1; i < kShaperEntries; ++i) ASSERT_GE(rig.d->base_curve[i], rig.d->base_curve[i - 1]) << i;
}

TEST(DistortionCurve, ShapeZeroSaturatesShapeHundredFolds) {
    Rig rig;
    distortion_build_shaper(rig.d.get(), 0);
    EXPECT_EQ(rig.d->shaper[0], 0);
    EXPECT_EQ(rig.d->shaper[1], 1221);
    EXPECT_EQ(rig.d->shaper[4096], 32681);
    for (int i = 1; i < kShaperEntries; ++i) ASSERT_GE(rig.d->shaper[i], rig.d->shaper[i - 1]) << i;

    // Five times the curve, folded back at full scale: up, down, up again.
    distortion_build_shaper(rig.d.get(), 100);
    std::vector<int> turns;
    for (int i = 1; i < kShaperEntries - 1; ++i) {
        int a = rig.d->shaper[i] - rig.d->shaper[i - 1], b = rig.d->shaper[i + 1] - rig.d->shaper[i];
        if (static_cast<int64_t>(a) * b < 0) turns.push_back(i);
    }
    EXPECT_EQ(turns, (std::vector<int>{6, 23}));
    EXPECT_EQ(rig.d->shaper[4096], 32334);
    int lowest = 0;
    for (int i = 0; i < kShaperEntries; ++i) lowest = std::min<int>(lowest, rig.d->shaper[i]);
    EXPECT_EQ(lowest, -31718);

    // Twice the curve folds only past full scale: the top entry has turned nearly to zero.
    distortion_build_shaper(rig.d.get(), 25);
    EXPECT_EQ(rig.d->shaper[4096], 174);
}

TEST(DistortionShaper, FullScaleAndInterpolation) {
    struct Case {
        int32_t in, out;
    };
    static const Case kCases[] = {
        {32768, 32073},   // full scale: about 0.98
        {-32768, -32073},
        {300000, 32681},  // past the table: last entry
        {-300000, -32681},
        {1000, 15459},
        {1, 19},          // small signals: gain of about 19
        {64, 1221},       // exactly entry 1
        {65, 1239},       // 1/64 of the way to entry 2
    };
    Rig rig(settings(100, 0, 16000, 0, 0));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(distortion_shape(rig.d.get(), c.in), c.out);
        Result r = run(rig.d.get(), {c.in, c.in});
        EXPECT_EQ(r.main[0], c.out);  // pre-filter off at 16000: the input is shaped as it is
        EXPECT_EQ(r.main[1], c.out);
    }
}

TEST(DistortionOutput, LevelsForMainAndEcho) {
    Rig half(settings(50, 0, 16000, 0, 0));
    Result r = run(half.d.get(), {32768, -32768});
    EXPECT_EQ(r.main, (std::vector<int32_t>{16036, -16037}));
    EXPECT_EQ(r.echo, (std::vector<int32_t>{0, 0}));  // echo level 0: echo bus untouched

    // The echo receives half the shaped signal at its own level, whatever the output level.
    Rig to_echo(settings(0, 100, 16000, 0, 0));
    r = run(to_echo.d.get(), {32768, -32768, 1000, 0});
    EXPECT_EQ(r.main, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(r.echo, (std::vector<int32_t>{16036, -16037, 7729, 0}));

    distortion_set_to_echo(to_echo.d.get(), 0);
    r = run(to_echo.d.get(), {32768, -32768});
    EXPECT_EQ(r.echo, (std::vector<int32_t>{0, 0}));
}

TEST(DistortionConfigure, DerivedValues) {
    struct Case {
        int high_cut, shape, slew;
        int32_t coef, limit, drive, cached_shape;
    };
    static const Case kCases[] = {
        {16000, 0, 0, 0, 0, 16, 0},
        {15999, 40, 0, one_pole_coef(15000, 44100), 0, 60, 40},  // limited to 15000
        {20, 100, 0, one_pole_coef(20, 44100), 0, 128, 100},
        {1000, 50, 0, one_pole_coef(1000, 44100), 0, 72, 50},
        {16000, 100, 1, one_pole_coef(100, 44100), 0x40000000, 128, 0},  // slew: shape 0
        {1000, 50, 1, one_pole_coef(100, 44100), 42572, 72, 0},
        {20, 0, 1, one_pole_coef(100, 44100), 17, 16, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.high_cut << " " << c.shape << " " << c.slew);
        Rig rig(settings(50, 30, c.high_cut, c.shape, c.slew));
        EXPECT_EQ(rig.d->filter_coef_q16, c.coef);
        EXPECT_EQ(rig.d->slew_limit, c.limit);
        EXPECT_EQ(rig.d->slew_drive, c.drive);
        EXPECT_EQ(rig.d->cached_shape, c.cached_shape);
        EXPECT_EQ(rig.d->output_q16, 32768);
        EXPECT_EQ(rig.d->echo_q16, 19661);
    }
}

TEST(DistortionFilter, LowPassRisesSlowlyAt20HzQuicklyAt15000) {
    Rig low(settings(100, 0, 20, 0, 0));
    Result r = run(low.d.get(), left_only({1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}));
    EXPECT_EQ(left_of(r.main), (std::vector<int32_t>{19, 76, 133, 171, 228, 286, 343, 400}));
    Rig high(settings(100, 0, 15000, 0, 0));
    r = run(high.d.get(), left_only({1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}));
    EXPECT_EQ(left_of(r.main), (std::vector<int32_t>{11126, 16473, 15145, 15543, 15428, 15459, 15449, 15459}));
}

TEST(DistortionSlew, LimitedSpeedUnlimitedSpeedAndDrive) {
    // Speed 20: the output creeps toward a step instead of jumping.
    Rig slow(settings(100, 0, 20, 0, 1));
    Result r = run(slow.d.get(), left_only({10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000,
                                            10000, 10000, 10000}));
    EXPECT_EQ(left_of(r.main), (std::vector<int32_t>{0, 0, 19, 38, 57, 95, 114, 171, 209, 248, 305, 362}));

    // Speed 16000: the limiter never acts; what remains is the 100 Hz high-pass and the shaper.
    Rig free(settings(100, 0, 16000, 0, 1));
    r = run(free.d.get(), left_only({1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}));
    EXPECT_EQ(left_of(r.main), (std::vector<int32_t>{15386, 15239, 15103, 14952, 14796, 14652, 14508, 14364}));

    // Amount 100 drives the limiter input 8x before the (unfolded) saturation.
    Rig driven(settings(100, 0, 16000, 100, 1));
    r = run(driven.d.get(), left_only({1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}));
    EXPECT_EQ(left_of(r.main), (std::vector<int32_t>{29917, 29877, 29839, 29796, 29752, 29711, 29668, 29623}));
}

TEST(DistortionSlew, SwitchingSlewOffClearsItsStates) {
    Rig rig(settings(100, 0, 300, 20, 1));
    run(rig.d.get(), busy(50));
    ASSERT_NE(rig.d->slew_value[0] | rig.d->slew_velocity[0] | rig.d->slew_previous[0], 0);
    distortion_configure(rig.d.get(), settings(100, 0, 300, 20, 0));
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(rig.d->slew_value[s], 0);
        EXPECT_EQ(rig.d->slew_velocity[s], 0);
        EXPECT_EQ(rig.d->slew_previous[s], 0);
    }
}

// A noisy burst then silence, in every mode: exact output sums, and the tail ends in
// exact silence with all states back at zero, after which a block costs nothing.
TEST(DistortionBlock, BusyBurstThenSilenceSettles) {
    struct Case {
        int out, to_echo, high_cut, shape, slew;
        int32_t first[4];
        int64_t main_sum, echo_sum, abs_sum;
        int last_nonzero;  // interleaved index of the last non-zero output
    };
    static const Case kCases[] = {
        {100, 0, 16000, 0, 0, {-27804, 27460, 31025, -31121}, -411453, 0, 3610741, 127},
        {50, 40, 1000, 60, 0, {-9500, 8862, 9742, -12386}, 742865, 297044, 1682489, 251},
        {80, 100, 16000, 100, 1, {-25705, 25668, 26039, -26049}, 7968526, 4980268, 11372722, 1261},
        {100, 0, 200, 30, 1, {-381, 362, -515, 496}, -994556, 0, 30690986, 2019},
        {100, 0, 20, 0, 0, {-133, 95, 95, -152}, -5573316, 0, 5576476, 4283},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.high_cut << " " << c.shape << " " << c.slew);
        Rig rig(settings(c.out, c.to_echo, c.high_cut, c.shape, c.slew));
        std::vector<int32_t> bus = busy(64);
        bus.resize(bus.size() + 8000, 0);
        Result r = run(rig.d.get(), bus);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.main[i], c.first[i]) << i;
        int64_t main_sum = 0, echo_sum = 0, abs_sum = 0;
        int last = -1;
        for (size_t i = 0; i < r.main.size(); ++i) {
            main_sum += r.main[i];
            echo_sum += r.echo[i];
            abs_sum += std::abs(r.main[i]);
            if (r.main[i] != 0) last = static_cast<int>(i);
        }
        EXPECT_EQ(main_sum, c.main_sum);
        EXPECT_EQ(echo_sum, c.echo_sum);
        EXPECT_EQ(abs_sum, c.abs_sum);
        EXPECT_EQ(last, c.last_nonzero);
        EXPECT_TRUE(distortion_idle(rig.d.get()));
    }
}

TEST(DistortionBlock, IdleBlockTouchesNothing) {
    Rig rig(settings(100, 100, 1000, 0, 0));
    ASSERT_TRUE(distortion_idle(rig.d.get()));
    // With no send flagged and settled states the bus is not even looked at.
    std::vector<int32_t> bus = {5000, 5000, 5000, 5000}, main = {1, 2, 3, 4}, echo = {5, 6, 7, 8};
    distortion_block(rig.d.get(), bus.data(), main.data(), echo.data(), 2);
    EXPECT_EQ(main, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(echo, (std::vector<int32_t>{5, 6, 7, 8}));
    // A flagged block wakes it up again.
    rig.d->input_present = 1;
    distortion_block(rig.d.get(), bus.data(), main.data(), echo.data(), 2);
    EXPECT_NE(main[0], 1);
    EXPECT_FALSE(distortion_idle(rig.d.get()));
}

// A small negative filter state that the 20 Hz coefficient can no longer move must not
// hold the effect awake with a constant offset.
TEST(DistortionFilter, NegativeTailAtLowCutReachesSilence) {
    Rig rig(settings(100, 0, 20, 0, 0));
    std::vector<int32_t> bus(2 * 2000, -3000);
    bus.resize(bus.size() + 2 * 4000, 0);
    Result r = run(rig.d.get(), bus);
    std::vector<int32_t> tail(r.main.end() - 2 * 1000, r.main.end());
    EXPECT_EQ(tail, std::vector<int32_t>(2 * 1000, 0));
    EXPECT_TRUE(distortion_idle(rig.d.get()));
}

TEST(DistortionFilter, TurningTheFilterOffLetsTheEffectIdle) {
    Rig rig(settings(100, 0, 500, 0, 0));
    run(rig.d.get(), busy(10));
    ASSERT_FALSE(distortion_idle(rig.d.get()));
    distortion_set_high_cut(rig.d.get(), 16000, 0);
    EXPECT_TRUE(distortion_idle(rig.d.get()));
}
