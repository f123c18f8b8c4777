// Engine speed: render_block on a busy clock with silent voices, and a dense six-channel song
// of samples and synths. The "realtime" counter is seconds of audio per second (x real time).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/render_block.h"
#include "model/numeric.h"
#include "samples/sample_store.h"

namespace {

constexpr uint32_t kBlock = 1024;

struct Rig {
    Arena arena{};
    Engine* e = nullptr;
    SampleStore store{};
    bool store_reserved = false;
    std::vector<int16_t> noise;
    Rig() {
        if (arena_reserve(&arena, kGeneralArenaSize)) e = engine_create(&arena);
    }
    ~Rig() {
        if (store_reserved) release_store(&store);
        arena_release(&arena);
    }
};

// Every step of every channel a note with `retrig` hits; tempo 180 bpm, swing 60.
Sequence busy_sequence(int retrig) {
    Sequence s;
    init_sequence(&s);
    s.tempo = 180000;
    s.swing = 60;
    for (int c = 0; c < kChannels; ++c) {
        Channel& ch = s.channels[c];
        ch.division = c % 3 == 0 ? 0 : (c % 3 == 1 ? 3 : 1);
        ch.length = 16 - c;
        ch.loop_type = c % 3;
        for (int i = 0; i < kSteps; ++i) {
            Step& st = ch.steps[i];
            st.state = (i % 4 == 0) ? kStepAccent : kStepNote;
            st.retrig = static_cast<uint8_t>(i % 2 == 0 ? retrig : 2);
            st.half_cut = i % 3 == 0;
            st.pitch = static_cast<int8_t>((i * 5) % 25 - 12);
        }
    }
    add_tie(&s, step_index(0, 7), step_index(3, 0));
    add_tie(&s, step_index(1, 4), step_index(2, 2));
    normalise_sequence(&s);
    return s;
}

void run(benchmark::State& state, Rig& rig) {
    std::vector<int16_t> out(2 * kBlock);
    RenderRequest request = default_request();
    uint64_t frames = 0;
    for (auto _ : state) {
        render_block(rig.e, &rig.store, out.data(), kBlock, request);
        benchmark::DoNotOptimize(out.data());
        frames += kBlock;
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
}

void BM_ClockOnly(benchmark::State& state) {
    Rig rig;
    if (!rig.e) {
        state.SkipWithError("no engine");
        return;
    }
    engine_set_sequence(rig.e, busy_sequence(8));  // empty slots: the voices stop at once
    run(state, rig);
}
BENCHMARK(BM_ClockOnly);

void BM_DenseSixChannels(benchmark::State& state) {
    Rig rig;
    if (!rig.e || !init_store(&rig.store)) {
        state.SkipWithError("no engine or store");
        return;
    }
    rig.store_reserved = true;
    rig.noise.resize(88200);
    uint32_t seed = 1;
    for (size_t i = 0; i < rig.noise.size(); ++i)
        rig.noise[i] = static_cast<int16_t>(static_cast<int32_t>(random_next(&seed)) - 32768);
    for (int k = 0; k < kScratchSlot; ++k) {
        if (k == 1 || k == 5) {
            set_synth(&rig.store, k);
            continue;
        }
        SampleSlot& slot = rig.store.slots[k];
        slot.pcm = rig.noise.data();
        slot.frames = static_cast<uint32_t>(rig.noise.size());
        slot.rate = k == 4 ? 22050 : 44100;
        slot.source_format = kFormatPcm;
        slot.source_channels = 1;
    }
    Sequence s = busy_sequence(8);
    s.three_band = 1;
    s.limiter_drive = 60;
    s.channels[3].downsample = 6;
    for (Channel& ch : s.channels) ch.volume = 100;
    engine_set_sequence(rig.e, s);
    run(state, rig);
    // The slots point at the bench's own buffer, not into their arenas.
    for (int k = 0; k < kScratchSlot; ++k) rig.store.slots[k] = SampleSlot{};
}
BENCHMARK(BM_DenseSixChannels);

}  // namespace
