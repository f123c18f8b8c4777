// The soak on every build: two minutes of audio under the random editor pass all checks, the run
// is reproducible from its seed, a reset leaves nothing of the edits behind, and the monitor fails
// stuck, silent and growing runs.
#include <gtest/gtest.h>

#include <string>

#include "engine/master.h"
#include "platform/folder.h"
#include "soak.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainAllocator = false;  // the sanitizers keep freed memory in quarantine
#else
constexpr bool kPlainAllocator = true;
#endif

SoakOptions options_for(double seconds, uint32_t seed, const std::string& folder) {
    SoakOptions o{};
    o.frames = static_cast<uint64_t>(seconds * kSoakRate);
    o.seed = seed;
    o.folder = folder.c_str();
    o.limits = default_soak_limits();
    o.limits.check_rss = kPlainAllocator;
    o.log = nullptr;
    return o;
}

TEST(Soak, TwoMinutesOfEditedAudioPassEveryCheck) {
    const std::string folder = ::testing::TempDir() + "soak_two_minutes";
    SoakOptions o = options_for(120, 1, folder);
    o.reset_check_minutes = 1;
    o.log = stdout;
    SoakReport r;
    ASSERT_TRUE(run_soak(o, &r)) << r.failure;
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.frames, (120ull * kSoakRate + kSoakBlockFrames - 1) / kSoakBlockFrames * kSoakBlockFrames);
    EXPECT_EQ(r.minutes, 2u);
    // The editor was busy: hundreds of edits, sound loads past the set-up's, the engine operations.
    EXPECT_GT(r.edits, 200u);
    EXPECT_GT(r.loads, 40u);
    EXPECT_GT(r.plays_from + r.previews + r.restarts + r.reverts, 0u);
    // The busy sequence from a reset, at the start and after a minute of edits, sounded the same.
    EXPECT_EQ(r.reset_checks, 2u);
    EXPECT_GT(r.peak, 10000);
    EXPECT_LE(r.peak, 32767);
    EXPECT_GT(r.mix_peak, 0);
    EXPECT_LE(r.mix_peak, kMasterClamp);
    // Nothing in the engine allocates; every load gave its work memory back.
    EXPECT_EQ(r.end.general_used, r.start.general_used);
    EXPECT_EQ(r.end.work_used, 0u);
    EXPECT_GT(r.end.slots_used, 0u);
    EXPECT_FALSE(path_exists(folder.c_str()));
}

TEST(Soak, TheSeedDecidesTheAudio) {
    const std::string folder = ::testing::TempDir() + "soak_seed";
    SoakReport a, b, c;
    ASSERT_TRUE(run_soak(options_for(20, 5, folder), &a)) << a.failure;
    ASSERT_TRUE(run_soak(options_for(20, 5, folder), &b)) << b.failure;
    ASSERT_TRUE(run_soak(options_for(20, 6, folder), &c)) << c.failure;
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.edits, b.edits);
    EXPECT_NE(a.hash, c.hash);
}

TEST(Soak, ARigThatCannotBeBuiltFails) {
    SoakOptions o = options_for(1, 1, "");
    o.folder = "/proc/no/such/folder";
    SoakReport r;
    EXPECT_FALSE(run_soak(o, &r));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(std::string(r.failure).find("scratch folder"), std::string::npos) << r.failure;
    EXPECT_EQ(r.frames, 0u);
}

// ---- the monitor on made-up minutes ----

enum Output { kNoise, kZero, kConstant, kConstantLeft };

void feed_minute(SoakMonitor* m, Output kind, uint32_t hits, uint32_t* seed) {
    int16_t block[2 * kSoakBlockFrames];
    for (uint32_t done = 0; done < kSoakMinuteFrames; done += kSoakBlockFrames) {
        for (uint32_t i = 0; i < 2 * kSoakBlockFrames; ++i) {
            *seed = *seed * 1664525u + 1013904223u;
            const int16_t noise = static_cast<int16_t>((*seed >> 16) & 0x3FFF) - 8192;
            switch (kind) {
                case kNoise: block[i] = noise; break;
                case kZero: block[i] = 0; break;
                case kConstant: block[i] = 1200; break;
                case kConstantLeft: block[i] = (i & 1) ? 0 : -7; break;
            }
        }
        monitor_output(m, block, kSoakBlockFrames);
    }
    for (uint32_t h = 0; h < hits; ++h) monitor_hit(m);
}

struct MinuteCase {
    const char* name;
    Output output[4];         // four minutes
    uint32_t hits;            // per minute
    int32_t rss_growth_kb;    // of minutes 2-4 against the first
    uint32_t slots_growth;    // bytes, likewise
    bool check_rss;
    int fails_at;             // 1-based minute of the first failure, 0 = none
    const char* what;         // words of the failure
};

const MinuteCase kMinuteCases[] = {
    // name                          output                                         hits rss   slots      rss  fails what
    {"music",                        {kNoise, kNoise, kNoise, kNoise},               900, 200,  300000,    true,  0, ""},
    {"stopped, no notes",            {kZero, kZero, kZero, kZero},                   0,   0,    0,         true,  0, ""},
    {"stuck at a value",             {kNoise, kConstant, kNoise, kNoise},            900, 0,    0,         true,  2, "stuck"},
    {"one side stuck off zero",      {kConstantLeft, kNoise, kNoise, kNoise},        900, 0,    0,         true,  1, "stuck"},
    {"silent for two minutes",       {kNoise, kZero, kZero, kNoise},                 900, 0,    0,         true,  0, ""},
    {"silent for three minutes",     {kNoise, kZero, kZero, kZero},                  900, 0,    0,         true,  4, "silent"},
    {"RSS grows",                    {kNoise, kNoise, kNoise, kNoise},               900, 1500, 0,         true,  2, "RSS"},
    {"RSS not checked",              {kNoise, kNoise, kNoise, kNoise},               900, 1500, 0,         false, 0, ""},
    {"sample arenas grow",           {kNoise, kNoise, kNoise, kNoise},               900, 0,    1100000,   true,  2, "sample arenas"},
};

TEST(SoakMonitor, FailsStuckSilentAndGrowingMinutes) {
    for (const MinuteCase& c : kMinuteCases) {
        SCOPED_TRACE(c.name);
        SoakLimits limits = default_soak_limits();
        limits.check_rss = c.check_rss;
        SoakMonitor m;
        monitor_init(&m, limits);
        uint32_t seed = 99;
        int failed_at = 0;
        for (int minute = 0; minute < 4; ++minute) {
            feed_minute(&m, c.output[minute], c.hits, &seed);
            SoakMemory mem{};
            mem.rss_kb = 5000 + (minute ? static_cast<uint32_t>(c.rss_growth_kb) : 0);
            mem.general_used = 634816;
            mem.slots_used = 200000 + (minute ? c.slots_growth : 0);
            if (!monitor_end_minute(&m, mem) && !failed_at) failed_at = minute + 1;
        }
        EXPECT_EQ(failed_at, c.fails_at) << m.failure;
        if (c.fails_at) {
            EXPECT_NE(std::string(m.failure).find(c.what), std::string::npos) << m.failure;
        }
        EXPECT_EQ(m.minutes, 4u);
    }
}

TEST(SoakMonitor, HourFiguresGatherTheMinutes) {
    SoakMonitor m;
    monitor_init(&m, default_soak_limits());
    uint32_t seed = 3;
    feed_minute(&m, kNoise, 10, &seed);
    ASSERT_TRUE(monitor_end_minute(&m, SoakMemory{}));
    feed_minute(&m, kConstantLeft, 0, &seed);  // -7 on the left throughout: stuck, and a mean of -7
    const int32_t mix[4] = {kMasterClamp + 1, -5, 7, -(kMasterClamp + 9)};
    monitor_mix(&m, mix, 2);
    EXPECT_FALSE(monitor_end_minute(&m, SoakMemory{}));
    EXPECT_EQ(m.hour.frames, 2 * ((kSoakMinuteFrames + kSoakBlockFrames - 1) / kSoakBlockFrames) * kSoakBlockFrames);
    EXPECT_EQ(m.hour.hits, 10u);
    EXPECT_EQ(m.hour.peak, 8192);
    EXPECT_EQ(m.hour.mix_peak, kMasterClamp + 9);
    EXPECT_EQ(m.hour.mix_clamped, 2u);
    EXPECT_EQ(m.hour.stuck_minutes, 1u);
    EXPECT_EQ(m.hour.dc_max, 7);
}

}  // namespace
