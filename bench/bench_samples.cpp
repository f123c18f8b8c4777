// Loading and compacting a 10-second 44.1 kHz stereo 16-bit WAV held in memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "samples/byte_stream.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"

namespace {

// Builds a WAV image in memory, then times loading it into the store's scratch slot, alone or
// followed by trimming and compacting. setup() prepares the store, work arena and image on its
// first call, and both benchmarks share them from then on. Every iteration opens a fresh stream,
// so each load reads the image from its first byte.
std::vector<uint8_t> make_wav() {
    const uint32_t frames = 441000;
    std::vector<uint8_t> w(44 + frames * 4);
    ByteStream s;
    open_memory(&s, w.data(), static_cast<uint32_t>(w.size()));
    write(&s, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 1764044 - 8 = 1764036.
    write_u32(&s, static_cast<uint32_t>(w.size() - 8));
    write(&s, "WAVEfmt ", 8);
    write_u32(&s, 16);
    write_u16(&s, 1);
    write_u16(&s, 2);
    write_u32(&s, 44100);
    write_u32(&s, 176400);
    write_u16(&s, 4);
    write_u16(&s, 16);
    write(&s, "data", 4);
    write_u32(&s, frames * 4);
    uint32_t seed = 1;
    for (uint32_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        double t = i / 44100.0;
        // Uses the generator's upper bits, as the low bits of such a generator repeat quickly. The
        // noise adds -1000 to 999, so the left channel stays within 13000.
        int l = static_cast<int>(12000 * std::sin(2 * M_PI * 220 * t)) + static_cast<int>((seed >> 16) % 2000) - 1000;
        int r = static_cast<int>(9000 * std::sin(2 * M_PI * 331 * t));
        write_u16(&s, static_cast<uint16_t>(l));
        write_u16(&s, static_cast<uint16_t>(r));
    }
    close(&s);
    return w;
}

struct Setup {
    SampleStore store;
    Arena work;
    std::vector<uint8_t> wav;
    bool ok;
};

Setup* setup() {
    static Setup* s = [] {
        // Static, so the returned pointer stays valid for the whole process. If either reservation
        // fails, ok is false and both benchmarks skip.
        static Setup st;
        st.ok = init_store(&st.store) && arena_reserve(&st.work, kWorkArenaSize);
        st.wav = make_wav();
        return &st;
    }();
    return s;
}

void BM_LoadWav(benchmark::State& state) {
    Setup* s = setup();
    if (!s->ok) return state.SkipWithError("no memory");
    for (auto _ : state) {
        ByteStream in;
        open_memory(&in, s->wav.data(), static_cast<uint32_t>(s->wav.size()));
        LoadResult code = load_file_into_scratch(&s->store, &s->work, &in, "BENCH.WAV");
        benchmark::DoNotOptimize(code);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s->wav.size()));
}
BENCHMARK(BM_LoadWav)->Unit(benchmark::kMillisecond);

void BM_LoadTrimCompact(benchmark::State& state) {
    Setup* s = setup();
    if (!s->ok) return state.SkipWithError("no memory");
    for (auto _ : state) {
        ByteStream in;
        open_memory(&in, s->wav.data(), static_cast<uint32_t>(s->wav.size()));
        LoadResult code = load_file_into_scratch(&s->store, &s->work, &in, "BENCH.WAV");
        trim_leading_silence(&s->store);
        bool ok = make_compact(&s->store, &s->work);
        benchmark::DoNotOptimize(code);
        benchmark::DoNotOptimize(ok);
    }
    // Counts the WAV's bytes once although later steps process the sound again, which keeps the
    // figure comparable with BM_LoadWav.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s->wav.size()));
}
BENCHMARK(BM_LoadTrimCompact)->Unit(benchmark::kMillisecond);

}  // namespace
