// Speed of the synth voice (alone and several together) and of the master stage, in 128-frame
// chunks as the engine renders them. The "realtime" counter is frames per second divided by 44100.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/master.h"
#include "engine/synth.h"
#include "model/numeric.h"

namespace {

constexpr int kChunk = 128;

void set_counters(benchmark::State& state, int64_t frames) {
    state.SetItemsProcessed(frames);
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) / 44100.0,
                                                    benchmark::Counter::kIsRate);
}

// Arg 0: saw or square; the filter open with full resonance and envelope.
void BM_SynthVoice(benchmark::State& state) {
    SynthVoice v{};
    synth_setup(&v, 80, 60, 8, static_cast<int>(state.range(0)), 200);
    uint64_t base = synth_base_inc(0);
    uint64_t inc = base;
    int32_t cur = 1 << 24, target = 1 << 24, step = 0, left = 0, last = 0;
    uint8_t playing = 1;
    SynthShared sh{&inc, &cur, &target, &step, &left, &playing, &last, base, 150 * 32768};
    synth_note_start(&v, 8, true, false);
    std::vector<int32_t> out(2 * kChunk);
    int64_t frames = 0;
    for (auto _ : state) {
        if (!playing) {
            playing = 1;
            synth_note_start(&v, 8, true, false);
        }
        synth_render(&v, sh, 52000, 52000, out.data(), kChunk);
        benchmark::DoNotOptimize(out.data());
        frames += kChunk;
    }
    set_counters(state, frames);
}
BENCHMARK(BM_SynthVoice)->Arg(0)->Arg(1)->ArgNames({"square"});

// Arg 0: voices rendered together (1-6): saws and squares with different cutoffs and control
// phases, as the synth channels of a chunk render them. "realtime" counts each voice's frames.
void BM_SynthGroup(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    struct Member {
        SynthVoice v;
        uint64_t inc;
        int32_t cur, target, step, left, last;
        uint8_t playing;
    };
    std::vector<Member> members(static_cast<size_t>(count));
    std::vector<SynthJob> jobs(static_cast<size_t>(count));
    std::vector<int32_t> samples(static_cast<size_t>(count) * kChunk);
    const uint64_t base = synth_base_inc(0);
    for (int k = 0; k < count; ++k) {
        Member& m = members[static_cast<size_t>(k)];
        m = Member{};
        synth_setup(&m.v, 40 + 10 * k, 60, 8, k % 2, 200);
        m.inc = base + 100000u * static_cast<uint64_t>(k);
        m.cur = m.target = 1 << 24;
        m.playing = 1;
        synth_note_start(&m.v, 8, k == 0, false);
        m.v.control_left = 0;
        SynthShared sh{&m.inc, &m.cur, &m.target, &m.step, &m.left, &m.playing, &m.last, base,
                       (60 + 30 * k) * 32768};
        jobs[static_cast<size_t>(k)] = SynthJob{&m.v, sh, samples.data() + k * kChunk, 0};
        // different control phases
        std::vector<int32_t> warm(2 * 7 * static_cast<size_t>(k + 1));
        synth_render(&m.v, sh, 65535, 65535, warm.data(), 7 * (k + 1));
    }
    int64_t frames = 0;
    for (auto _ : state) {
        for (Member& m : members) {
            if (!m.playing) {
                m.playing = 1;
                synth_note_start(&m.v, 8, true, false);
            }
        }
        synth_render_group(jobs.data(), count, kChunk);
        benchmark::DoNotOptimize(samples.data());
        frames += static_cast<int64_t>(count) * kChunk;
    }
    set_counters(state, frames);
}
BENCHMARK(BM_SynthGroup)->DenseRange(1, 6)->ArgNames({"voices"});

// Arg 0: three-band off/on; arg 1: loud (limiting) or quiet (the unity fast path) mix.
void BM_MasterBlock(benchmark::State& state) {
    const bool three_band = state.range(0) != 0;
    const bool loud = state.range(1) != 0;
    MasterStage m{};
    configure_master(&m, three_band, loud ? 40 : 0, 4, true, 70);
    constexpr int kFrames = 4096;
    std::vector<int32_t> source(2 * kFrames);
    uint32_t seed = 1;
    const uint32_t span = loud ? 80000 : 20000;
    for (int32_t& s : source) s = static_cast<int32_t>(random_below(&seed, span + 1)) - static_cast<int32_t>(span / 2);
    std::vector<int32_t> mix(2 * kChunk);
    std::vector<int16_t> out(2 * kChunk);
    int32_t peak = 0;
    int64_t frames = 0;
    int offset = 0;
    for (auto _ : state) {
        std::memcpy(mix.data(), source.data() + 2 * offset, sizeof(int32_t) * 2 * kChunk);
        offset = (offset + kChunk) % kFrames;
        master_block(&m, mix.data(), kChunk, 65536, &peak, out.data());
        benchmark::DoNotOptimize(out.data());
        frames += kChunk;
    }
    set_counters(state, frames);
}
BENCHMARK(BM_MasterBlock)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"three_band", "loud"});

}  // namespace
