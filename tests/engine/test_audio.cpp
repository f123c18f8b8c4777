/*
 * Checks the audio side against a fake output device that counts its calls. Some tests call
 * audio_fill, audio_clock_advance or mix_browser_preview straight from the test thread with no
 * audio thread started, so they can compare exact samples and times. Others go through
 * audition_step, play or toggle_play, which start the audio thread, and then watch the state and
 * the device counts. Each test builds its own Rig, whose destructor shuts the audio down before it
 * releases the memory the audio works on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "engine/audio.h"
#include "engine/engine.h"
#include "samples/sample_store.h"

namespace {

// A device that plays everything at once and counts what it was given.
struct FakeDevice {
    // Atomic because the audio thread counts here while the test thread reads.
    std::atomic<int> opened{0}, writes{0}, resets{0}, closes{0};
    // A plain int, so a test sets it before it starts playback.
    int open_result = 0;
};

// The lambdas capture nothing; the counters reach them through impl, which comes back as the first
// argument. The fake must therefore outlive every use of the device.
AudioDevice fake_device(FakeDevice* fake) {
    AudioDevice d = {};
    d.impl = fake;
    d.open = [](void* p) {
        auto* dev = static_cast<FakeDevice*>(p);
        dev->opened++;
        return dev->open_result;
    };
    d.write = [](void* p, const int16_t*, uint32_t) {
        static_cast<FakeDevice*>(p)->writes++;
        return 0;
    };
    // An empty queue at every call means the audio thread never finds the device full.
    d.queued = [](void*) { return 0u; };
    d.reset = [](void* p) { static_cast<FakeDevice*>(p)->resets++; };
    d.close = [](void* p) { static_cast<FakeDevice*>(p)->closes++; };
    // Mixed case on purpose: the error test expects this text back in lower case.
    d.error_text = [](void*, int, char* out, int size) { std::snprintf(out, static_cast<size_t>(size), "Device Gone"); };
    return d;
}

// The device is a member, so it still exists while the destructor body shuts the audio down.
struct Rig {
    Arena arena{};
    Engine* engine = nullptr;
    SampleStore* store = nullptr;
    AudioSide audio;
    FakeDevice device;
    Sequence seq;
    // Interleaved stereo: two samples for each frame of one device buffer.
    std::vector<int16_t> buffer = std::vector<int16_t>(2 * kAudioBufferFrames);

    Rig() {
        EXPECT_TRUE(arena_reserve(&arena, kGeneralArenaSize));
        engine = engine_create(&arena);
        store = arena_new<SampleStore>(&arena);
        EXPECT_TRUE(init_store(store));
        EXPECT_TRUE(audio_init(&audio, engine, store, nullptr, &arena, fake_device(&device)));
        init_sequence(&seq);
        set_synth(store, 0);  // channel 1 plays the synth: it sounds without sample files
        seq.channels[0].steps[0].state = kStepNote;
    }
    ~Rig() {
        // First, since the engine, the store and the audio side's own allocations live in the
        // arena or depend on it.
        audio_shutdown(&audio);
        release_store(store);
        arena_release(&arena);
    }
};

}  // namespace

TEST(Audio, FiveIdleBuffersEndTheThread) {
    Rig r;
    r.audio.audio_state.store(kAudioPreviewing);  // nothing to preview, nothing auditioned
    r.engine->preview_channel = -1;
    // All but the last idle buffer must still return true; the next call returns false and sets
    // the stopped state itself.
    for (int i = 0; i < kIdleBuffersToEnd - 1; ++i) EXPECT_TRUE(audio_fill(&r.audio, r.buffer.data()));
    EXPECT_FALSE(audio_fill(&r.audio, r.buffer.data()));
    EXPECT_EQ(r.audio.audio_state.load(), kAudioStopped);
}

TEST(Audio, EmptyStepPreviewStartsNothing) {
    Rig r;
    // The rig puts a note on step 0 only, so step 5 of the same channel is empty.
    audition_step(&r.audio, r.seq, 0, 5);
    EXPECT_EQ(r.audio.thread, nullptr);
    EXPECT_EQ(r.audio.audio_state.load(), kAudioStopped);
    EXPECT_EQ(r.engine->preview_channel, -1);
}

TEST(Audio, StartDuringPreviewRestartsFromTheTop) {
    Rig r;
    audition_step(&r.audio, r.seq, 0, 0);
    ASSERT_NE(r.audio.thread, nullptr);
    EXPECT_EQ(r.audio.audio_state.load(), kAudioPreviewing);
    ASSERT_TRUE(play(&r.audio, r.seq, -1, 0));
    EXPECT_EQ(r.audio.audio_state.load(), kAudioPlaying);
    EXPECT_EQ(r.engine->preview_channel, -1);
    stop(&r.audio);
    EXPECT_EQ(r.audio.audio_state.load(), kAudioStopped);
    EXPECT_EQ(r.audio.thread, nullptr);
    // One open for the preview and one for the playback that replaces it. After stop the thread is
    // gone, so opens and closes must balance.
    EXPECT_GE(r.device.opened.load(), 2);
    EXPECT_EQ(r.device.opened.load(), r.device.closes.load());
}

TEST(Audio, DeviceErrorIsReportedWhenPlaying) {
    Rig r;
    r.device.open_result = 7;
    ASSERT_TRUE(play(&r.audio, r.seq, -1, 0));
    // The open fails on the audio thread, some time after play has returned true, so the test
    // waits up to 200 * 5 ms, about a second.
    for (int i = 0; i < 200 && r.audio.audio_state.load() != kAudioStopped; ++i) sleep_ms(5);
    EXPECT_EQ(poll_audio(&r.audio), 7);
    EXPECT_EQ(r.audio.thread, nullptr);
    char text[300];
    audio_error_text(&r.audio, 7, text);
    EXPECT_STREQ(text, "the system gave me this:\ndevice gone");
}

TEST(Audio, PlayingFillsSoundAndHalving) {
    Rig r;
    push_sequence(&r.audio, r.seq);
    r.audio.audio_state.store(kAudioPlaying);
    ASSERT_TRUE(audio_fill(&r.audio, r.buffer.data()));
    int peak = 0;
    for (int16_t v : r.buffer) peak = std::max(peak, std::abs(static_cast<int>(v)));
    // Without this, the halving check below could pass by comparing silence with silence.
    EXPECT_GT(peak, 0);

    // the same start halved
    std::vector<int16_t> full = r.buffer;
    {
        // The inner scope frees the lock before push_sequence and audio_fill run.
        LockScope hold(r.audio.engine_lock);
        engine_reset(r.engine);
    }
    push_sequence(&r.audio, r.seq);
    r.audio.halve_output.store(1);
    ASSERT_TRUE(audio_fill(&r.audio, r.buffer.data()));
    // The shift rounds down, so -3 becomes -2, where a division by 2 would give -1.
    for (size_t i = 0; i < full.size(); ++i) ASSERT_EQ(r.buffer[i], full[i] >> 1) << i;
}

TEST(Audio, ClockFollowsBuffersAndCatchesUp) {
    Rig r;
    r.audio.clock_base = 1000;
    r.audio.clock_remainder = 0;
    audio_clock_advance(&r.audio, 1000);  // 23219 us a buffer
    // The stamp lies half a buffer past the base: 1000 + 23 / 2 = 1011. The base moves on 23 ms
    // and the 219 us left over are carried, so that rounding does not build up as drift.
    EXPECT_EQ(r.audio.clock_stamp, 1011u);
    EXPECT_EQ(r.audio.clock_base, 1023u);
    EXPECT_EQ(r.audio.clock_remainder, 219u);
    audio_clock_advance(&r.audio, 1001);  // ahead of the wall clock: keeps counting
    EXPECT_EQ(r.audio.clock_base, 1046u);
    EXPECT_EQ(r.audio.clock_remainder, 438u);
    audio_clock_advance(&r.audio, 5000);  // fell behind: starts again from now
    EXPECT_EQ(r.audio.clock_stamp, 5011u);
    EXPECT_EQ(r.audio.clock_base, 5023u);
}

TEST(Audio, BrowserPreviewPlaysThenFadesOverSixteenFrames) {
    Rig r;
    SampleStore* preview = arena_new<SampleStore>(&r.arena);
    ASSERT_TRUE(init_store(preview));
    static int16_t pcm[4] = {1000, 2000, 3000, 4000};
    preview->slots[0].pcm = pcm;
    preview->slots[0].frames = 4;
    r.audio.preview_store = preview;
    r.audio.browser_preview = 1;
    r.audio.preview_voice = {0x80000000u, 0, 0, 1, 0, 0};  // half a frame in, one frame a step
    std::vector<int16_t> out(2 * 32, 0);
    mix_browser_preview(&r.audio, out.data(), 32);
    // Halfway between 1000 and 2000 is 1500, and the mix adds half of it.
    EXPECT_EQ(out[0], 1500 / 2);
    EXPECT_EQ(out[2], 2500 / 2);
    EXPECT_EQ(out[6], (4000 - 4000 / 2) / 2);  // the last frame blends toward 0
    // The last value was 2000, so the first tail frame is 15/16 of it, 1875, halved to 937. The
    // tail covers frames 4 to 19 and reaches zero on the sixteenth.
    EXPECT_EQ(out[8], 15 * 2000 / 16 / 2);     // tail from the last value
    EXPECT_EQ(out[2 * 19], 0);
    EXPECT_EQ(r.audio.browser_preview, 0);
    release_store(preview);
}

TEST(Audio, AThreadThatCannotBeMadeLeavesTheAudioStopped) {
    Rig r;
    // Makes just the next thread start fail, so the second toggle_play below can succeed.
    thread_fail_starts(1);
    EXPECT_FALSE(toggle_play(&r.audio, r.seq));
    EXPECT_EQ(r.audio.thread, nullptr);
    // Both events must be gone too, so a failed start leaves nothing behind for the next try.
    EXPECT_EQ(r.audio.stop_event, nullptr);
    EXPECT_EQ(r.audio.wake_event, nullptr);
    EXPECT_EQ(r.audio.audio_state.load(), kAudioStopped);
    EXPECT_EQ(r.device.opened.load(), 0);
    EXPECT_TRUE(toggle_play(&r.audio, r.seq));  // the next try starts
    EXPECT_TRUE(is_playing(&r.audio));
    stop(&r.audio);
}
