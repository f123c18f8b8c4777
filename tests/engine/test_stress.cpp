// Stress of the engine lock: the window thread pushes edited sequences, starts, stops, previews,
// changes the volume, loads samples into played slots and reads the display snapshot thousands of
// times while the audio thread renders through a device that always wants more. Meant to run
// under ThreadSanitizer too (fuzz/tsan): no race, no deadlock, and the device is left closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/voice.h"
#include "model/numeric.h"
#include "samples/byte_stream.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"

namespace {

// Plays everything at once and counts opens, closes and frames.
struct CountingDevice {
    std::atomic<int> opened{0}, closed{0};
    std::atomic<uint64_t> frames{0};
};

AudioDevice counting_device(CountingDevice* d) {
    AudioDevice a = {};
    a.impl = d;
    a.open = [](void* p) {
        static_cast<CountingDevice*>(p)->opened++;
        return 0;
    };
    a.write = [](void* p, const int16_t*, uint32_t n) {
        static_cast<CountingDevice*>(p)->frames += n;
        return 0;
    };
    a.queued = [](void*) { return 0u; };
    a.reset = [](void*) {};
    a.close = [](void* p) { static_cast<CountingDevice*>(p)->closed++; };
    a.error_text = [](void*, int, char* out, int size) { std::snprintf(out, static_cast<size_t>(size), "none"); };
    return a;
}

// A mono 16-bit WAV of n frames at rate, written through the program's own byte stream.
bool write_wav(const std::string& path, uint32_t n, uint32_t rate, uint32_t salt) {
    ByteStream s;
    if (!open_write(&s, path.c_str())) return false;
    write_pcm16_header(&s, n, 1, rate);
    uint32_t seed = salt;
    for (uint32_t i = 0; i < n; ++i) write_u16(&s, static_cast<uint16_t>(random_next(&seed) >> 3) & 0xFFFF);
    return close(&s);
}

struct Hooks {
    AudioSide* audio;
};

void hook_lock(void* c) { lock_enter(static_cast<Hooks*>(c)->audio->engine_lock); }
void hook_unlock(void* c) { lock_leave(static_cast<Hooks*>(c)->audio->engine_lock); }
void hook_stop_voices(void* c, int slot) {
    AudioSide* a = static_cast<Hooks*>(c)->audio;
    stop_voice(&a->engine->channels[slot_channel(slot)]);
}

struct Rig {
    Arena arena{};
    Arena work{};
    Engine* engine = nullptr;
    SampleStore* store = nullptr;
    AudioSide audio;
    CountingDevice device;
    Sequence seq;

    Rig() {
        EXPECT_TRUE(arena_reserve(&arena, kGeneralArenaSize));
        EXPECT_TRUE(arena_reserve(&work, kWorkArenaSize));
        engine = engine_create(&arena);
        store = arena_new<SampleStore>(&arena);
        EXPECT_TRUE(init_store(store));
        EXPECT_TRUE(audio_init(&audio, engine, store, nullptr, &arena, counting_device(&device)));
        init_sequence(&seq);
        set_synth(store, 2);
        for (int c = 0; c < kChannels; ++c)
            for (int k = 0; k < kSteps; k += 2) seq.channels[c].steps[k].state = kStepNote;
    }
    ~Rig() {
        audio_shutdown(&audio);
        release_store(store);
        arena_release(&work);
        arena_release(&arena);
    }
};

// Lets the audio thread fill a few buffers after a start, so that fills overlap the window
// thread's next operations; a thread that ended by itself ends the wait too.
void let_it_render(Rig* r) {
    uint64_t from = r->device.frames.load();
    for (int i = 0; i < 1000; ++i) {
        if (r->device.frames.load() >= from + 8 * kAudioBufferFrames) return;
        if (r->audio.audio_state.load() == kAudioStopped) return;
        sleep_ms(1);
    }
}

}  // namespace

TEST(Stress, WindowAndAudioThreadsShareTheEngine) {
    Rig r;
    ASSERT_NE(r.engine, nullptr);
    std::string dir = ::testing::TempDir() + "zav_stress_" + std::to_string(getpid());
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    std::vector<std::string> wavs;
    for (int i = 0; i < 3; ++i) {
        wavs.push_back(dir + "/s" + std::to_string(i) + ".wav");
        ASSERT_TRUE(write_wav(wavs.back(), 2000 + 3000 * i, i == 1 ? 22050 : 44100, i + 1));
    }
    Hooks hooks{&r.audio};
    SlotCommitHooks commit{&hooks, hook_lock, hook_unlock, hook_stop_voices, nullptr};

    uint32_t seed = 2024;
    int loads = 0, plays = 0, previews = 0;
    constexpr int kOperations = 4000;
    for (int op = 0; op < kOperations; ++op) {
        switch (random_below(&seed, 10)) {
        case 0:
        case 1: {  // an edit: flip a step, move the tempo, push the whole sequence
            Channel& c = r.seq.channels[random_below(&seed, kChannels)];
            Step& st = c.steps[random_below(&seed, kSteps)];
            st.state = static_cast<uint8_t>(random_below(&seed, 4));
            st.retrig = static_cast<uint8_t>(1 + random_below(&seed, 8));
            r.seq.tempo = 60000 + static_cast<int32_t>(random_below(&seed, 400000));
            r.seq.channels[random_below(&seed, kChannels)].dist_send = static_cast<int32_t>(random_below(&seed, 101));
            normalise_sequence(&r.seq);
            push_sequence(&r.audio, r.seq);
            break;
        }
        case 2:
            ASSERT_TRUE(play(&r.audio, r.seq, random_below(&seed, 2) ? -1 : static_cast<int>(random_below(&seed, 6)),
                             static_cast<int>(random_below(&seed, 16))));
            plays++;
            if (random_below(&seed, 4) == 0) let_it_render(&r);
            break;
        case 3:
            stop(&r.audio);
            break;
        case 4:
            if (!is_playing(&r.audio)) {
                audition_step(&r.audio, r.seq, static_cast<int>(random_below(&seed, 6)),
                              static_cast<int>(random_below(&seed, 16)));
                previews++;
                if (random_below(&seed, 4) == 0) let_it_render(&r);
            }
            break;
        case 5:
            set_master_volume(&r.audio, r.seq, static_cast<int>(random_below(&seed, 101)));
            break;
        case 6: {  // a sample load into a played slot
            if (random_below(&seed, 4)) break;  // loads are slower; keep them a minority
            int slot = static_cast<int>(random_below(&seed, kSampleSlots));
            char message[kMessageSize];
            int code = load_into_slot(r.store, &r.work, slot, wavs[random_below(&seed, 3)].c_str(), &commit, message,
                                      sizeof message);
            ASSERT_EQ(code, kLoadOk) << message;
            if (random_below(&seed, 2)) {
                LockScope hold(r.audio.engine_lock);
                hook_stop_voices(&hooks, 2);
                set_synth(r.store, 2);
            }
            loads++;
            break;
        }
        case 7:
            r.audio.halve_output.exchange(static_cast<int>(random_below(&seed, 2)));
            break;
        default: {  // a display frame: the self-ended thread check and the snapshot under the lock
            (void)poll_audio(&r.audio);
            LockScope hold(r.audio.engine_lock);
            int32_t steps = 0;
            for (const ChannelState& c : r.engine->channels) steps += c.current_step;
            volatile int32_t sink = steps + static_cast<int32_t>(r.engine->position & 0xFF);
            (void)sink;
            break;
        }
        }
    }
    stop(&r.audio);
    audio_stop_thread(&r.audio);
    EXPECT_EQ(r.audio.audio_state.load(), kAudioStopped);
    EXPECT_EQ(r.audio.thread, nullptr);
    EXPECT_EQ(r.device.opened.load(), r.device.closed.load());
    EXPECT_GT(plays, 100);
    EXPECT_GT(previews, 50);
    EXPECT_GT(loads, 50);
    EXPECT_GT(r.device.frames.load(), 0u);
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}
