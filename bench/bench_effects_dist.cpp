// Throughput of the distortion, slew, chorus, flanger and band-pass sweep on a busy input,
// in 128-frame engine chunks. "x_realtime" is frames per second over 44100.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "effects/distortion.h"
#include "effects/effect_clock.h"
#include "effects/modulation.h"
#include "model/numeric.h"

namespace {

// Each benchmark hands a settings list to one of two runners, which build the effect on the heap,
// configure it once and then time one 128-frame block per iteration. The noise is made before the
// timed loop and read as a ring of 64 chunks, so generating it is not measured. Effect state
// carries over from block to block, so the figures describe continuous running, not a fresh start
// each time.
constexpr int kChunk = 128;
constexpr int kChunks = 64;  // input cycles through 8192 noisy frames

std::vector<int32_t> busy_input() {
    std::vector<int32_t> v(2 * kChunk * kChunks);
    uint32_t seed = 7;
    // The remainder is 0 to 40000, so samples run from -20000 to 20000. The fixed seed gives every
    // run the same input.
    for (auto& x : v) x = static_cast<int32_t>(random_next(&seed) % 40001) - 20000;
    return v;
}

void report(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kChunk / 44100.0, benchmark::Counter::kIsRate);
}

void run_distortion(benchmark::State& state, const DistortionSettings& s) {
    std::unique_ptr<Distortion> d(new Distortion());
    distortion_init(d.get());
    distortion_configure(d.get(), s);
    std::vector<int32_t> in = busy_input(), main(2 * kChunk), echo(2 * kChunk);
    int k = 0;
    for (auto _ : state) {
        // Raised before each block, so an iteration never depends on what the previous block left
        // in the flag.
        d->input_present = 1;
        // Two samples per frame: k = 63 starts at 16128 and ends at 16384, exactly the input's
        // size.
        distortion_block(d.get(), in.data() + 2 * kChunk * k, main.data(), echo.data(), kChunk);
        benchmark::DoNotOptimize(main.data());
        k = (k + 1) % kChunks;
    }
    report(state);
}

void run_modulation(benchmark::State& state, const ModulationSettings& s) {
    std::vector<int32_t> memory(kModulationBufferBytes / sizeof(int32_t));
    std::unique_ptr<Modulation> m(new Modulation());
    modulation_init(m.get(), memory.data());
    modulation_configure(m.get(), s, true);
    EffectClock clock{};
    effect_clock_reset(&clock);
    std::vector<int32_t> in = busy_input(), mix(2 * kChunk);
    int k = 0;
    for (auto _ : state) {
        // Advanced before the block, which receives the clock but no frame count.
        effect_clock_advance(&clock, kChunk);
        modulation_block(m.get(), &clock, in.data() + 2 * kChunk * k, mix.data());
        benchmark::DoNotOptimize(mix.data());
        k = (k + 1) % kChunks;
    }
    report(state);
}

void BM_Distortion(benchmark::State& state) { run_distortion(state, {50, 30, 5000, 60, 0}); }
void BM_Slew(benchmark::State& state) { run_distortion(state, {50, 30, 800, 50, 1}); }
void BM_Chorus(benchmark::State& state) { run_modulation(state, {120000, 0, 35, 0, 4, 1000, 1680, 50}); }
// Differs from BM_Chorus only in the second and third values.
void BM_Flanger(benchmark::State& state) { run_modulation(state, {120000, 100, 90, 0, 4, 1000, 1680, 50}); }
void BM_Sweep(benchmark::State& state) { run_modulation(state, {120000, 50, 35, 1, 4, 1000, 1680, 80}); }

}  // namespace

BENCHMARK(BM_Distortion);
BENCHMARK(BM_Slew);
BENCHMARK(BM_Chorus);
BENCHMARK(BM_Flanger);
BENCHMARK(BM_Sweep);
