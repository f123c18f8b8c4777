// Speed of the 32 kHz send effects on a busy input, in multiples of real time (44100 frames/s).
#include <benchmark/benchmark.h>

#include <vector>

#include "effects/aura.h"
#include "effects/echo.h"
#include "effects/reverb.h"

namespace {

// Each benchmark sets up one effect over buffers in its own stack frame and passes run_chunks a
// lambda that captures the effect by reference. run_chunks owns the clock and the mix, and calls
// the lambda on 64 consecutive chunks per timed iteration, advancing the clock before each. Effect
// and clock are set up once, so both run on across iterations while the input starts again from
// its first chunk.
constexpr int kChunk = 128;
constexpr int kChunksPerRun = 64;

// A full-scale-ish mixture that never falls silent.
std::vector<int32_t> busy_input() {
    std::vector<int32_t> in(2 * kChunk * kChunksPerRun);
    uint32_t seed = 1234567;
    for (size_t i = 0; i < in.size() / 2; ++i) {
        // The sign flips every 37 frames, a 74-frame period or about 596 Hz at 44100.
        int32_t square = (i / 37) % 2 ? 9000 : -9000;
        int32_t noise = static_cast<int32_t>(random_next(&seed) % 8001) - 4000;
        in[2 * i] = square + noise;
        // The noise enters with the opposite sign and the square at half height, so the channels
        // differ: left stays within 13000, right within 8500.
        in[2 * i + 1] = square / 2 - noise;
    }
    return in;
}

void report(benchmark::State& state) {
    // One iteration is 64 chunks, 8192 frames or about 0.19 s of audio, unlike benchmarks that
    // time a single chunk.
    double frames = static_cast<double>(state.iterations()) * kChunk * kChunksPerRun;
    state.counters["x_realtime"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
}

// Taking the lambda's own type lets the compiler inline the call. The input must hold at least 2 *
// 128 * 64 = 16384 samples, since the loop doesn't check its size.
template <typename Body>
void run_chunks(benchmark::State& state, const std::vector<int32_t>& in, Body body) {
    EffectClock clock;
    effect_clock_reset(&clock);
    std::vector<int32_t> mix(2 * kChunk, 0);
    for (auto _ : state) {
        for (int c = 0; c < kChunksPerRun; ++c) {
            effect_clock_advance(&clock, kChunk);
            body(&clock, in.data() + 2 * kChunk * c, mix.data(), c);
        }
        benchmark::DoNotOptimize(mix.data());
        // DoNotOptimize above only keeps the pointer alive; this makes the samples written through
        // it count as observed.
        benchmark::ClobberMemory();
    }
    report(state);
}

void BM_EchoBlock(benchmark::State& state) {
    std::vector<int16_t> memory(kEchoBufferBytes / 2);
    Echo echo;
    echo_init(&echo, memory.data());
    EchoSettings s{120000, 1, 2, 85, 120, 20, 16000, static_cast<int32_t>(state.range(0)), 50};
    echo_configure(&echo, s, true);
    run_chunks(state, busy_input(), [&](const EffectClock* clock, const int32_t* in, int32_t* mix, int) {
        echo_block(&echo, clock, in, mix);
    });
}
BENCHMARK(BM_EchoBlock)->Arg(0)->Arg(100)->ArgName("tape");

// Feeds zeros only, to show what the echo costs with nothing coming in. The fifth setting is 35
// here against 120 in BM_EchoBlock.
void BM_EchoSilent(benchmark::State& state) {
    std::vector<int16_t> memory(kEchoBufferBytes / 2);
    Echo echo;
    echo_init(&echo, memory.data());
    EchoSettings s{120000, 1, 2, 85, 35, 20, 16000, 0, 50};
    echo_configure(&echo, s, true);
    std::vector<int32_t> quiet(2 * kChunk * kChunksPerRun, 0);
    run_chunks(state, quiet, [&](const EffectClock* clock, const int32_t* in, int32_t* mix, int) {
        echo_block(&echo, clock, in, mix);
    });
}
BENCHMARK(BM_EchoSilent);

void BM_ReverbBlock(benchmark::State& state) {
    std::vector<int32_t> memory(kReverbMemoryEntries);
    Reverb reverb;
    reverb_init(&reverb, memory.data());
    reverb_configure(&reverb, true, 2000, 50, 35);
    run_chunks(state, busy_input(), [&](const EffectClock* clock, const int32_t* in, int32_t* mix, int) {
        reverb_block(&reverb, clock, in, mix);
    });
}
BENCHMARK(BM_ReverbBlock);

void BM_AuraBlock(benchmark::State& state) {
    std::vector<int16_t> buffer(kAuraBufferBytes / 2);
    std::vector<int32_t> diffuser(kAuraDiffuserBytes / 4);
    Aura aura;
    aura_init(&aura, buffer.data(), diffuser.data());
    AuraSettings s{1, static_cast<int32_t>(state.range(0)), 4, 120000, 1000, 50, 50};
    aura_configure(&aura, s);
    run_chunks(state, busy_input(), [&](const EffectClock* clock, const int32_t* in, int32_t* mix, int c) {
        // A sixteenth boundary every 43 chunks or so (5512 frames at 120 bpm).
        aura_block(&aura, clock, in, mix, -1, c % 43 == 0 ? 5 : -1);
    });
}
BENCHMARK(BM_AuraBlock)->Arg(0)->Arg(1)->Arg(2)->ArgName("style");

}  // namespace
