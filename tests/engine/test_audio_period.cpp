// Periods pulled by a backend (JACK): at any period length the sequence plays the very samples of
// an offline render in 2048-frame blocks, a restart drops what the last chunk left over, a busy
// engine lock costs one silent period and no place in the song, and the preview rules hold.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/audio.h"
#include "engine/audio_period.h"
#include "engine/engine.h"
#include "engine/render_block.h"
#include "samples/sample_store.h"
#include "support/busy_engine.h"

namespace {

constexpr uint32_t kFrames = 3 * 4096 + 700;

struct PeriodRig {
    Arena arena{};
    Engine* engine = nullptr;
    SampleStore* store = nullptr;
    AudioSide audio;
    PeriodOutput output;

    PeriodRig() {
        EXPECT_TRUE(arena_reserve(&arena, kGeneralArenaSize));
        engine = engine_create(&arena);
        store = arena_new<SampleStore>(&arena);
        EXPECT_TRUE(engine && store && init_store(store));
        put_busy_sounds(store);
        EXPECT_TRUE(audio_init(&audio, engine, store, nullptr, &arena, null_audio_device()));
        audio.capture_enabled = 0;
        period_output_reset(&output);
        audio_period_begin(&audio, &output);
    }
    ~PeriodRig() {
        audio_period_end(&audio);
        audio_shutdown(&audio);
        release_store(store);
        arena_release(&arena);
    }
    // From the top with seed 5, as the render starts a file.
    void start(const Sequence& s) {
        apply_sample_edits(store, s);
        engine_set_sequence(engine, s);
        seed_engine(engine, 5);
        engine_reset(engine);
    }
    std::vector<int16_t> render(const Sequence& s, uint32_t block) {
        start(s);
        std::vector<int16_t> out(2 * kFrames);
        for (uint32_t at = 0; at < kFrames; at += block)
            render_block(engine, store, out.data() + 2 * at, std::min(block, kFrames - at), default_request());
        return out;
    }
    // stems (may be null) receives channel c at c * 2 * kFrames.
    std::vector<int16_t> periods(const Sequence& s, uint32_t period, std::vector<int32_t>* stems = nullptr) {
        start(s);
        audio_start(&audio, kAudioPlaying);
        std::vector<int16_t> out(2 * kFrames);
        if (stems) stems->assign(2 * kFrames * kChannels, 0);
        for (uint32_t at = 0; at < kFrames; at += period)
            audio_period(&audio, &output, out.data() + 2 * at, stems ? stems->data() + 2 * at : nullptr, kFrames,
                         std::min(period, kFrames - at));
        return out;
    }
};

size_t first_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return i / 2;
    return a.size();
}

}  // namespace

TEST(AudioPeriod, AnyPeriodPlaysTheRendersSamples) {
    PeriodRig r;
    for (uint32_t salt : {1u, 2u, 3u}) {
        SCOPED_TRACE(salt);
        const Sequence s = busy_sequence(salt);
        const std::vector<int16_t> want = r.render(s, kChunkBlockFrames);
        for (uint32_t period : {16u, 64u, 100u, 128u, 256u, 1000u, 1024u, 4096u}) {
            SCOPED_TRACE(period);
            EXPECT_EQ(first_difference(r.periods(s, period), want), want.size());
        }
    }
    // What the chunk carry is for: the modifier's gain ramps move in sub-blocks that a chunk
    // cut at each 64-frame period would restart.
    const Sequence s = busy_sequence(1);
    EXPECT_LT(first_difference(r.render(s, 64), r.render(s, kChunkBlockFrames)), kFrames);
}

// The main bus as the master stage receives it, frame by frame.
void keep_main_bus(void* user, const int32_t* bus, int n) {
    auto* v = static_cast<std::vector<int32_t>*>(user);
    v->insert(v->end(), bus, bus + 2 * n);
}

TEST(AudioPeriod, ChannelSignalsAreAfterVolumeAndPanAndBeforeTheSends) {
    PeriodRig r;
    // Without sends the main bus is the sum of the six channels.
    Sequence s = busy_sequence(4);
    for (Channel& ch : s.channels) {
        ch.mod_send = ch.dist_send = 0;
        for (Step& st : ch.steps) st.send = 0;
    }
    s.routes.amount[0] = s.routes.amount[1] = 0;
    s.channels[1].pan = 100;  // a sample channel panned hard right: its left side is silent
    s.channels[1].volume = 40;
    for (Step& st : s.channels[1].steps) st.state = kStepNote;
    std::vector<int32_t> main;
    r.engine->trace.user = &main;
    r.engine->trace.mixed = keep_main_bus;
    std::vector<int32_t> stems;
    const std::vector<int16_t> out = r.periods(s, 100, &stems);
    r.engine->trace.mixed = nullptr;
    ASSERT_GE(main.size(), 2u * kFrames);  // and the rest of the last chunk, rendered ahead
    bool right = false;
    for (uint32_t i = 0; i < kFrames; ++i) {
        for (int side = 0; side < 2; ++side) {
            int64_t sum = 0;
            for (int c = 0; c < kChannels; ++c) sum += stems[(c * kFrames + i) * 2 + side];
            ASSERT_EQ(sum, main[2 * i + side]) << "frame " << i << " side " << side;
        }
        ASSERT_EQ(stems[(1 * kFrames + i) * 2], 0) << i;
        right = right || stems[(1 * kFrames + i) * 2 + 1] != 0;
    }
    EXPECT_TRUE(right);
    // Asking for the channels leaves the master as the render plays it.
    const std::vector<int16_t> plain = r.render(s, kChunkBlockFrames);
    EXPECT_EQ(first_difference(out, plain), plain.size());
}

TEST(AudioPeriod, ARestartDropsTheRestOfTheLastChunk) {
    PeriodRig r;
    const Sequence s = busy_sequence(2);
    const std::vector<int16_t> want = r.periods(s, 100);
    // play 150 frames (the chunk in hand is cut), then start again from the top
    std::vector<int16_t> out(2 * kFrames);
    audio_period(&r.audio, &r.output, out.data(), nullptr, 0, 150);
    stop(&r.audio);
    r.start(s);
    audio_start(&r.audio, kAudioPlaying);
    for (uint32_t at = 0; at < kFrames; at += 100)
        audio_period(&r.audio, &r.output, out.data() + 2 * at, nullptr, 0, std::min(100u, kFrames - at));
    EXPECT_EQ(first_difference(out, want), want.size());
}

TEST(AudioPeriod, ABusyLockCostsOneSilentPeriodAndNoPlace) {
    PeriodRig r;
    const Sequence s = busy_sequence(3);
    const std::vector<int16_t> want = r.periods(s, 64);
    r.start(s);
    audio_start(&r.audio, kAudioPlaying);
    std::vector<int16_t> out(2 * (kFrames + 64), 7);
    audio_period(&r.audio, &r.output, out.data(), nullptr, 0, 64);

    std::atomic<int> phase{0};
    std::thread holder([&] {
        LockScope hold(r.audio.engine_lock);
        phase.store(1);
        while (phase.load() != 2) std::this_thread::yield();
    });
    while (phase.load() != 1) std::this_thread::yield();
    const uint64_t position = r.output.figures.position.load();
    audio_period(&r.audio, &r.output, out.data() + 2 * 64, nullptr, 0, 64);  // returns: it never waits
    phase.store(2);
    holder.join();
    EXPECT_EQ(r.output.figures.missed.load(), 1u);
    EXPECT_EQ(r.output.figures.position.load(), position);
    for (int i = 0; i < 2 * 64; ++i) ASSERT_EQ(out[2 * 64 + i], 0) << i;

    for (uint32_t at = 128; at < kFrames + 64; at += 64)
        audio_period(&r.audio, &r.output, out.data() + 2 * at, nullptr, 0, std::min(64u, kFrames + 64 - at));
    // the song goes on from where it was, one period late
    std::vector<int16_t> late(out.begin(), out.begin() + 2 * 64);
    late.insert(late.end(), out.begin() + 2 * 128, out.end());
    EXPECT_EQ(first_difference(late, want), want.size());
}

TEST(AudioPeriod, PreviewAndIdleCountFramesAsTheDeviceThreadCountsBuffers) {
    PeriodRig r;
    Sequence s;
    init_sequence(&s);
    s.channels[2].steps[3].state = kStepNote;  // slot 2 is a synth
    audition_step(&r.audio, s, 2, 3);
    EXPECT_EQ(r.audio.audio_state.load(), kAudioPreviewing);
    std::vector<int16_t> out(2 * 64);
    bool sounded = false;
    int periods = 0;
    for (; periods < 100000 && r.audio.audio_state.load() != kAudioStopped; ++periods) {
        audio_period(&r.audio, &r.output, out.data(), nullptr, 0, 64);
        for (int16_t v : out) sounded = sounded || v != 0;
    }
    EXPECT_TRUE(sounded);
    EXPECT_EQ(r.audio.audio_state.load(), kAudioStopped);
    EXPECT_EQ(r.engine->preview_channel, -1);
    // stopped: silence, and the state stays
    audio_period(&r.audio, &r.output, out.data(), nullptr, 0, 64);
    for (int16_t v : out) ASSERT_EQ(v, 0);
}

// The render dialog stops the output before an offline render drives the engine without the lock;
// the callback goes on being called all the while, and must leave the engine alone.
TEST(AudioPeriod, StoppedPeriodsLeaveTheEngineToARender) {
    PeriodRig r;
    const Sequence s = busy_sequence(5);
    const std::vector<int16_t> want = r.render(s, kChunkBlockFrames);
    audio_start(&r.audio, kAudioPlaying);
    std::vector<int16_t> out(2 * 64);
    audio_period(&r.audio, &r.output, out.data(), nullptr, 0, 64);
    stop_for_render(&r.audio);
    std::atomic<bool> done{false};
    std::thread callback([&] {
        std::vector<int16_t> quiet(2 * 64);
        while (!done.load()) {
            audio_period(&r.audio, &r.output, quiet.data(), nullptr, 0, 64);
            for (int16_t v : quiet) ASSERT_EQ(v, 0);
        }
    });
    const std::vector<int16_t> got = r.render(s, kChunkBlockFrames);
    done.store(true);
    callback.join();
    EXPECT_EQ(first_difference(got, want), want.size());
}
