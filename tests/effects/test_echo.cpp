#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "effects/echo.h"
#include "effect_rig.h"

namespace {

EchoSettings default_settings() {
    EchoSettings s{};
    s.tempo = 120000;
    s.echo_sync = 1;
    s.echo_division = 2;
    s.echo_time = 85;
    s.echo_feedback = 35;
    s.echo_low_cut = 20;
    s.echo_high_cut = 16000;
    s.echo_tape = 0;
    s.echo_mix = 50;
    return s;
}

struct EchoRig {
    std::vector<int16_t> memory = std::vector<int16_t>(kEchoMaxFrames * 2, 0x5555);
    Echo echo{};
    EchoRig() { echo_init(&echo, memory.data()); }

    // Runs one 32 kHz frame through the echo; returns its output pair.
    std::pair<int32_t, int32_t> step(int32_t left, int32_t right) {
        return run_one_frame(left, right, [&](const EffectClock* c, const int32_t* in, int32_t* out) {
            echo_block(&echo, c, in, out);
        });
    }
};

// The feedback path's filters for an impulse written at the start: low cut, then high cut on
// the remainder, both one-poles whose states keep 8 fraction bits.
int32_t first_stored_sample(int32_t x, int32_t low_coef, int32_t high_coef) {
    int32_t u = x * 256;
    int32_t s1 = 0, s2 = 0;
    auto pole = [](int32_t* s, int32_t in, int32_t g) {
        int32_t d = in - *s;
        int32_t y = *s + mul_split_q16(d, g);
        *s = 2 * y - *s;
        return y;
    };
    int32_t y1 = pole(&s1, u, low_coef);
    return pole(&s2, u - y1, high_coef) >> 8;
}

TEST(Echo, DelayTimes) {
    struct Case {
        const char* name;
        int32_t tempo, sync, division, time;
        int32_t frames;
    };
    static const Case kCases[] = {
        {"120 bpm quarter", 120000, 1, 0, 85, 16000},
        {"120 bpm dotted 32nd", 120000, 1, 7, 85, 3000},
        {"120 bpm 16th (default)", 120000, 1, 2, 85, 8000},
        {"40 bpm halves the note", 40000, 1, 0, 85, 24000},
        {"45 bpm divisor 1", 45000, 1, 0, 85, 42667},
        {"44.999 bpm divisor 2", 44999, 1, 0, 85, 21334},
        {"5 bpm divisor 16", 5000, 1, 1, 85, 36000},
        {"free 0", 120000, 0, 0, 0, 128},
        {"free default 85", 120000, 0, 0, 85, 8196},
        {"free 127", 120000, 0, 0, 127, 64000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EchoSettings s = default_settings();
        s.tempo = c.tempo;
        s.echo_sync = c.sync;
        s.echo_division = c.division;
        s.echo_time = c.time;
        EXPECT_EQ(echo_delay_frames(s), c.frames);
    }
}

TEST(Echo, LongestSyncedDelayFitsTheLine) {
    // A dotted quarter at 45 bpm is the longest synced time there is: exactly 2 s.
    EchoSettings s = default_settings();
    s.tempo = 45000;
    s.echo_division = 1;
    EXPECT_EQ(echo_delay_frames(s), 64000);
    EchoRig rig;
    echo_configure(&rig.echo, s, true);
    EXPECT_EQ(rig.echo.buffer_length, 2u * (64000u - 15u));
}

TEST(Echo, LineIsFifteenFramesShorterThanTheDelay) {
    EchoRig rig;
    EchoSettings s = default_settings();
    s.echo_sync = 0;
    s.echo_time = 0;
    echo_configure(&rig.echo, s, true);
    EXPECT_EQ(rig.echo.buffer_length, 2u * 113u);
    EXPECT_TRUE(rig.echo.active);
    // Only the part in use is cleared.
    EXPECT_EQ(rig.memory[225], 0);
    EXPECT_EQ(rig.memory[226], 0x5555);
}

TEST(Echo, NothingHappensUntilSomethingSendsToIt) {
    EchoRig rig;
    echo_configure(&rig.echo, default_settings(), false);
    EXPECT_FALSE(rig.echo.active);
    EXPECT_EQ(rig.echo.low_cut_coef, 0);
    EXPECT_EQ(rig.echo.high_cut_coef, 65536);
    EffectClock clock;
    effect_clock_reset(&clock);
    effect_clock_advance(&clock, 128);
    std::vector<int32_t> in(256, 12000), mix(256, 7);
    echo_block(&rig.echo, &clock, in.data(), mix.data());
    for (int32_t m : mix) ASSERT_EQ(m, 7);
    EXPECT_TRUE(echo_silent(&rig.echo));
    // Once the line exists it stays, even when the sends go away.
    echo_configure(&rig.echo, default_settings(), true);
    echo_configure(&rig.echo, default_settings(), false);
    EXPECT_TRUE(rig.echo.active);
}

TEST(Echo, ImpulseReturnsAfterExactlyTheDelay) {
    EchoRig rig;
    EchoSettings s = default_settings();
    s.echo_sync = 0;
    s.echo_time = 0;  // 128 frames
    s.echo_feedback = 0;
    echo_configure(&rig.echo, s, true);
    ASSERT_EQ(rig.echo.wet_level, 29819);
    std::vector<std::pair<int32_t, int32_t>> out;
    out.push_back(rig.step(10000, -4000));
    for (int i = 1; i < 400; ++i) out.push_back(rig.step(0, 0));
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(out[i].first, 0) << i;
        ASSERT_EQ(out[i].second, 0) << i;
    }
    int32_t low = one_pole_coef(20, 32000), high = one_pole_coef(16000, 32000);
    EXPECT_EQ(out[128].first, mul_split_q16(first_stored_sample(10000, low, high), 29819));
    EXPECT_EQ(out[128].second, mul_split_q16(first_stored_sample(-4000, low, high), 29819));
    EXPECT_GT(out[128].first, 4000);
    EXPECT_LT(out[128].second, -1500);
    // With no feedback there is no second repeat: after one delay only the low cut's slow
    // tail of the first one is left.
    for (int i = 256; i < 400; ++i) ASSERT_LT(std::abs(out[i].first), 100) << i;
}

TEST(Echo, ResamplingKeepsTheDelayInEngineFrames) {
    // Through the real 32 kHz clock, a 16000-frame echo (120 bpm, quarter) arrives 22050
    // engine frames (0.5 s) after the impulse, give or take the interpolation.
    EchoRig rig;
    EchoSettings s = default_settings();
    s.echo_division = 0;
    s.echo_feedback = 0;
    echo_configure(&rig.echo, s, true);
    EffectClock clock;
    effect_clock_reset(&clock);
    std::vector<int32_t> in(256, 0), mix(256, 0);
    int first = -1;
    for (int block = 0; block < 200 && first < 0; ++block) {
        effect_clock_advance(&clock, 128);
        std::fill(in.begin(), in.end(), 0);
        if (block == 0) in[0] = in[1] = 20000;
        std::fill(mix.begin(), mix.end(), 0);
        echo_block(&rig.echo, &clock, in.data(), mix.data());
        for (int i = 0; i < 128 && first < 0; ++i)
            if (mix[2 * i] != 0) first = block * 128 + i;
    }
    EXPECT_GE(first, 22049);
    EXPECT_LE(first, 22052);
}

TEST(Echo, ZeroFeedbackFallsSilentAfterLinePlusLookaheadOfQuiet) {
    // A one-unit blip leaves nothing audible behind, so every frame after it is quiet.
    EchoRig rig;
    EchoSettings s = default_settings();
    s.echo_sync = 0;
    s.echo_time = 0;  // 113-frame line + 15 look-ahead
    s.echo_feedback = 0;
    echo_configure(&rig.echo, s, true);
    EXPECT_TRUE(echo_silent(&rig.echo));
    rig.step(1, 1);
    EXPECT_FALSE(echo_silent(&rig.echo));
    for (int i = 1; i < 129; ++i) {
        rig.step(0, 0);
        ASSERT_FALSE(echo_silent(&rig.echo)) << i;
    }
    rig.step(0, 0);  // the 129th quiet frame: more than 113 + 15
    EXPECT_TRUE(echo_silent(&rig.echo));
    // Silent frames are skipped: the position stands still.
    uint32_t position = rig.echo.position;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(rig.step(0, 0).first, 0);
    EXPECT_EQ(rig.echo.position, position);
    // New input wakes it.
    rig.step(5000, 5000);
    EXPECT_FALSE(echo_silent(&rig.echo));
}

TEST(Echo, LoudRepeatsKeepItAwakeUntilTheyHaveDied) {
    EchoRig rig;
    EchoSettings s = default_settings();
    s.echo_sync = 0;
    s.echo_time = 0;
    s.echo_feedback = 50;
    echo_configure(&rig.echo, s, true);
    rig.step(20000, 20000);
    int last_output = -1, silent_at = -1;
    for (int i = 1; i < 20000 && silent_at < 0; ++i) {
        if (rig.step(0, 0).first != 0) last_output = i;
        if (echo_silent(&rig.echo)) silent_at = i;
    }
    ASSERT_GT(last_output, 128 * 3);  // several repeats were heard
    ASSERT_GT(silent_at, last_output + 113 + 15);
    // Nothing is left in the line that could still be heard.
    for (uint32_t k = 0; k < rig.echo.buffer_length; ++k) ASSERT_LE(std::abs(rig.memory[k]), 2);
}

TEST(Echo, FeedbackAbove100PercentIsHeldByTheLimiter) {
    EchoRig rig;
    EchoSettings s = default_settings();
    s.echo_sync = 0;
    s.echo_time = 40;  // 906 frames
    s.echo_feedback = 150;
    s.echo_mix = 100;
    echo_configure(&rig.echo, s, true);
    ASSERT_EQ(rig.echo.feedback, 98304);
    int32_t max_out = 0;
    int16_t max_line_late = 0;
    // A steady 500 Hz square wave of 4000, for eight seconds.
    for (int i = 0; i < 256000; ++i) {
        int32_t x = (i / 32) % 2 ? 4000 : -4000;
        auto o = rig.step(x, x / 2);
        max_out = std::max(max_out, std::abs(o.first));
        max_out = std::max(max_out, std::abs(o.second));
    }
    for (uint32_t k = 0; k < rig.echo.buffer_length; ++k) {
        ASSERT_LE(std::abs(rig.memory[k]), kEchoLimitLevel) << k;
        max_line_late = std::max<int16_t>(max_line_late, static_cast<int16_t>(std::abs(rig.memory[k])));
    }
    // The repeats have grown up to the limiter's level and stay there.
    EXPECT_GT(max_line_late, 17000);
    EXPECT_LE(max_out, mul_split_q16(kEchoLimitLevel, rig.echo.wet_level) + 1);
    EXPECT_LT(rig.echo.limiter_gain, 0x1000000);
    EXPECT_FALSE(echo_silent(&rig.echo));
}

TEST(Echo, MixSetsWetAndDryLevels) {
    struct Case {
        int32_t mix;
        int32_t wet, dry;
    };
    static const Case kCases[] = {
        {0, 0, 65536}, {25, 14909, 65536}, {50, 29819, 65536}, {75, 29819, 32768}, {100, 29819, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mix);
        EchoRig rig;
        EchoSettings s = default_settings();
        s.echo_mix = c.mix;
        echo_configure(&rig.echo, s, true);
        EXPECT_EQ(rig.echo.wet_level, c.wet);
        EXPECT_EQ(rig.echo.dry_gain, c.dry);
    }
}

TEST(Echo, FeedbackSetterAndCap) {
    EchoRig rig;
    EchoSettings s = default_settings();
    s.echo_feedback = 120;
    echo_configure(&rig.echo, s, true);
    EXPECT_EQ(rig.echo.feedback, 78643);
    EXPECT_EQ(echo_feedback_q16(35), 22938);
    echo_set_cap(&rig.echo, 52428);
    EXPECT_EQ(rig.echo.feedback, 52428);       // drops at once
    echo_set_feedback(&rig.echo, 70000);
    EXPECT_EQ(rig.echo.feedback, 52428);       // held by the cap
    echo_set_feedback(&rig.echo, 30000);
    EXPECT_EQ(rig.echo.feedback, 30000);
    echo_configure(&rig.echo, s, true);        // the cap outlives a new apply step
    EXPECT_EQ(rig.echo.feedback, 52428);
    echo_reset(&rig.echo);
    echo_configure(&rig.echo, s, true);
    EXPECT_EQ(rig.echo.feedback, 78643);
}

TEST(Echo, TapeDepthAndLimiterSpeed) {
    struct Case {
        const char* name;
        int32_t time, tape;
        int32_t wow_depth, flutter_depth;
        int32_t window, release;
    };
    static const Case kCases[] = {
        {"long, no tape", 85, 0, 0, 0, 16, 15},
        {"long, tape 50", 85, 50, 3145728, 393216, 8, 9},
        {"long, tape 100", 85, 100, 6291456, 786432, 4, 2},
        // 113-frame line: 226 entries, 28 eighths; 800 * 28 / 9 and 100 * 28 / 9 hundredths
        {"short, tape 100", 0, 100, 1630535, 203816, 4, 2},
        // 24 * 108 = 2592 is not above 2800: the full depth applies
        {"short, tape 24", 0, 24, 1509949, 188743, 8, 12},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EchoRig rig;
        EchoSettings s = default_settings();
        s.echo_sync = 0;
        s.echo_time = c.time;
        s.echo_tape = c.tape;
        echo_configure(&rig.echo, s, true);
        EXPECT_EQ(rig.echo.wow_depth, c.wow_depth);
        EXPECT_EQ(rig.echo.flutter_depth, c.flutter_depth);
        EXPECT_EQ(rig.echo.window_mask + 1, c.window);
        EXPECT_EQ(rig.echo.release_divisor, static_cast<uint32_t>(c.release));
        EXPECT_EQ(rig.echo.tape_active, c.tape != 0);
    }
}

TEST(Echo, TapeWobbleOnAShortDelayStaysInsideTheLine) {
    EchoRig rig;
    EchoSettings s = default_settings();
    s.echo_sync = 0;
    s.echo_time = 0;
    s.echo_tape = 100;
    s.echo_feedback = 90;
    echo_configure(&rig.echo, s, true);
    int32_t max_offset = 0;
    int32_t changes = 0, previous = 0;
    for (int i = 0; i < 200000; ++i) {
        int32_t x = (i % 97) < 48 ? 6000 : -6000;
        rig.step(x, -x);
        ASSERT_GE(rig.echo.read_offset, 0);
        max_offset = std::max(max_offset, rig.echo.read_offset);
        if (rig.echo.read_offset != previous) ++changes;
        previous = rig.echo.read_offset;
    }
    EXPECT_GT(changes, 10000);                  // the read point really moves
    EXPECT_GT(max_offset >> 16, 10);            // by several frames
    EXPECT_LT((max_offset >> 16) + 1, 113 / 4 + 1);  // never more than a quarter of the line
}

TEST(Echo, TapeWalksFollowTheGenerator) {
    // The first draws of the walk come from the fixed seed: wow first, then flutter.
    EchoRig rig;
    EchoSettings s = default_settings();
    s.echo_tape = 100;
    echo_configure(&rig.echo, s, true);
    rig.step(1000, 1000);
    uint32_t seed = 502245;
    uint32_t r1 = random_next(&seed), r2 = random_next(&seed);
    int32_t wow_target = static_cast<int32_t>((r1 * (6291456u >> 8)) >> 8);
    int32_t flutter_target = static_cast<int32_t>((r2 * (786432u >> 8)) >> 8);
    EXPECT_EQ(rig.echo.wow_target, wow_target);
    EXPECT_EQ(rig.echo.flutter_target, flutter_target);
    EXPECT_EQ(rig.echo.wow_value, wow_target / 8192);
    EXPECT_EQ(rig.echo.flutter_value, flutter_target / 1024);
    EXPECT_EQ(rig.echo.wow_count, 8191);
}

TEST(Echo, ChangingTheDelayClearsTheLine) {
    EchoRig rig;
    EchoSettings s = default_settings();
    s.echo_sync = 0;
    s.echo_time = 10;
    s.echo_feedback = 80;
    echo_configure(&rig.echo, s, true);
    for (int i = 0; i < 1000; ++i) rig.step(9000, 9000);
    echo_configure(&rig.echo, s, true);  // same time: the line is kept
    EXPECT_FALSE(echo_silent(&rig.echo));
    s.echo_time = 11;
    echo_configure(&rig.echo, s, true);
    EXPECT_TRUE(echo_silent(&rig.echo));
    for (uint32_t k = 0; k < rig.echo.buffer_length; ++k) ASSERT_EQ(rig.memory[k], 0);
    // Nothing of the old line comes back.
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(rig.step(0, 0).first, 0) << i;
}

// Every field of two echoes alike, and their delay lines.
void expect_same_echo(const Echo& a, const Echo& b) {
    ASSERT_EQ(a.buffer_length, b.buffer_length);
    EXPECT_EQ(0, std::memcmp(a.buffer, b.buffer, a.buffer_length * sizeof(int16_t))) << "delay line";
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(a.previous_input[s], b.previous_input[s]);
        EXPECT_EQ(a.previous_output[s], b.previous_output[s]);
        EXPECT_EQ(a.current_output[s], b.current_output[s]);
        EXPECT_EQ(a.low_cut_state[s], b.low_cut_state[s]);
        EXPECT_EQ(a.high_cut_state[s], b.high_cut_state[s]);
    }
    EXPECT_EQ(0, std::memcmp(a.lookahead, b.lookahead, sizeof(a.lookahead))) << "look-ahead";
    EXPECT_EQ(0, std::memcmp(a.gain_ring, b.gain_ring, sizeof(a.gain_ring))) << "gain ring";
    EXPECT_EQ(0, std::memcmp(a.peak_queue, b.peak_queue, sizeof(a.peak_queue))) << "peak queue";
    EXPECT_EQ(0, std::memcmp(a.peak_times, b.peak_times, sizeof(a.peak_times))) << "peak times";
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.silent, b.silent);
    EXPECT_EQ(a.silent_count, b.silent_count);
    EXPECT_EQ(a.lookahead_index, b.lookahead_index);
    EXPECT_EQ(a.limiter_gain, b.limiter_gain);
    EXPECT_EQ(a.ring_index, b.ring_index);
    EXPECT_EQ(a.ring_sum, b.ring_sum);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.queue_head, b.queue_head);
    EXPECT_EQ(a.queue_count, b.queue_count);
    EXPECT_EQ(a.cached_peak, b.cached_peak);
    EXPECT_EQ(a.cached_gain, b.cached_gain);
    EXPECT_EQ(a.unity_count, b.unity_count);
    EXPECT_EQ(a.wow_value, b.wow_value);
    EXPECT_EQ(a.flutter_value, b.flutter_value);
    EXPECT_EQ(a.read_offset, b.read_offset);
    EXPECT_EQ(a.random_state, b.random_state);
    EXPECT_EQ(a.tape_active, b.tape_active);
}

// echo_block (with its SSE2 run of the common case) against echo_block_plain (the general
// loop): two echoes get the same bursts and the same chunks and must agree sample for sample and
// state for state after every chunk, through the limiter waking and resting, the echo falling
// silent and waking, and the feedback moving across the fast run's bounds.
TEST(Echo, FastRunMatchesTheGeneralLoop) {
    struct Case {
        const char* name;
        int32_t time, feedback, low_cut, high_cut, tape, mix;
        int32_t amplitude;     // of the bursts (beyond the input clamp in one case)
        int burst, gap;        // engine frames of burst and of silence, repeated
        int chunk;             // engine frames per chunk; 0: random 1..128
        bool identity;         // every engine frame a 32 kHz frame
        bool sweep_feedback;   // the modifier moves the feedback 0..150 % every few chunks
        bool falls_silent;     // the gaps are long enough for the repeats to die away
        bool limits;           // the repeats reach the feedback limiter
    };
    static const Case kCases[] = {
        {"typical", 60, 35, 20, 16000, 0, 50, 9000, 2000, 80000, 0, false, false, true, false},
        {"limiter at work", 60, 99, 40, 12000, 0, 100, 30000, 3000, 20000, 0, false, false, false, true},
        {"loud and quiet in turn", 40, 90, 100, 8000, 0, 70, 2000000, 300, 4000, 128, false, false, false, true},
        {"shortest line, full chunks", 0, 80, 20, 15000, 0, 50, 25000, 500, 3000, 128, true, false, false, true},
        {"feedback 0, odd chunks", 30, 0, 500, 4000, 0, 30, 12000, 700, 5000, 37, false, false, true, false},
        {"feedback swept", 50, 35, 20, 16000, 0, 50, 20000, 1500, 6000, 0, false, true, false, true},
        {"tape", 70, 60, 20, 16000, 50, 50, 15000, 1000, 8000, 0, false, false, false, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> memory_fast(kEchoMaxFrames * 2, 0x5555), memory_plain(kEchoMaxFrames * 2, 0x5555);
        Echo fast{}, plain{};
        echo_init(&fast, memory_fast.data());
        echo_init(&plain, memory_plain.data());
        EchoSettings s = default_settings();
        s.echo_sync = 0;
        s.echo_time = c.time;
        s.echo_feedback = c.feedback;
        s.echo_low_cut = c.low_cut;
        s.echo_high_cut = c.high_cut;
        s.echo_tape = c.tape;
        s.echo_mix = c.mix;
        echo_configure(&fast, s, true);
        echo_configure(&plain, s, true);
        EffectClock clock;
        effect_clock_reset(&clock);
        uint32_t seed = 7;
        int64_t frame = 0;
        int chunks = 0, silent_chunks = 0, limited_chunks = 0;
        while (frame < 44100 * 5) {
            const int n = c.chunk != 0 ? c.chunk : 1 + static_cast<int>(random_next(&seed) % kEffectChunkMax);
            if (c.identity) clock = identity_clock(n);
            else effect_clock_advance(&clock, n);
            if (c.sweep_feedback && chunks % 7 == 0) {
                const int32_t q16 = echo_feedback_q16(static_cast<int32_t>(random_next(&seed) % 151));
                echo_set_feedback(&fast, q16);
                echo_set_feedback(&plain, q16);
            }
            int32_t in[2 * kEffectChunkMax];
            for (int i = 0; i < n; ++i, ++frame) {
                const bool on = frame % (c.burst + c.gap) < c.burst;
                const int32_t noise = static_cast<int32_t>(random_next(&seed) % 2001) - 1000;
                in[2 * i] = on ? noise * (c.amplitude / 1000) : 0;
                in[2 * i + 1] = on ? (frame % 64 < 32 ? c.amplitude : -c.amplitude) : 0;
            }
            int32_t mix_fast[2 * kEffectChunkMax], mix_plain[2 * kEffectChunkMax];
            for (int i = 0; i < 2 * n; ++i) mix_fast[i] = mix_plain[i] = 3 * i;
            echo_block(&fast, &clock, in, mix_fast);
            echo_block_plain(&plain, &clock, in, mix_plain);
            ++chunks;
            for (int i = 0; i < 2 * n; ++i) ASSERT_EQ(mix_fast[i], mix_plain[i]) << "chunk " << chunks << " at " << i;
            expect_same_echo(fast, plain);
            if (::testing::Test::HasFailure()) return;
            silent_chunks += plain.silent;
            limited_chunks += plain.limiter_gain != 0x1000000;
        }
        // The runs have crossed between the fast run and the general loop both ways.
        EXPECT_EQ(silent_chunks > 0, c.falls_silent);
        EXPECT_EQ(limited_chunks > 0, c.limits);
    }
}

}  // namespace
