// Sample voice rendering: the fast runs against the frame-by-frame path, on a long note.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/voice.h"
#include "model/numeric.h"
#include "samples/sample_store.h"

namespace {

// Renders a noise sample through one voice, 128 frames per iteration, with the fast flag on or off
// and downsampling at 0 or 6. All four benchmarks share one static Fixture, whose slot points into
// its own pcm vector, and start a new note from it whenever the voice stops.
struct Fixture {
    std::vector<int16_t> pcm;
    SampleSlot slot{};
    Fixture() : pcm(1 << 20) {
        uint32_t seed = 1;
        for (int16_t& v : pcm) v = static_cast<int16_t>(random_next(&seed) - 32768);
        slot.pcm = pcm.data();
        slot.frames = static_cast<uint32_t>(pcm.size());
        slot.rate = 44100;
    }
    Voice note(int downsample) const {
        Voice v{};
        v.playing = 1;
        v.level = 32768;
        // 2^24 * 2^(2/12). Current and target pitch are equal, so the note starts with no slide
        // pending.
        v.cur_pitch = v.pitch_target = 18831788;  // +2 semitones
        v.base_inc[0] = v.base_inc[1] = 1ull << 32;
        // A downsample of 6 gives a divisor of 10; 0 gives 16 but leaves ds_active off.
        v.ds_divisor = 16 - downsample;
        v.ds_active = downsample > 0;
        v.held_index = -1;
        voice_update_inc(&v);
        return v;
    }
};

void run(benchmark::State& state, bool fast, int downsample) {
    static const Fixture f;
    int32_t out[256];
    Voice v = f.note(downsample);
    for (auto _ : state) {
        if (!v.playing) v = f.note(downsample);
        voice_render_sample(&v, &f.slot, VoiceGains{39322, 65536, 65536}, out, 128, fast);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 128);
}

void BM_VoiceFast(benchmark::State& s) { run(s, true, 0); }
void BM_VoiceGeneral(benchmark::State& s) { run(s, false, 0); }
void BM_VoiceDownsampledFast(benchmark::State& s) { run(s, true, 6); }
void BM_VoiceDownsampledGeneral(benchmark::State& s) { run(s, false, 6); }
BENCHMARK(BM_VoiceFast);
BENCHMARK(BM_VoiceGeneral);
BENCHMARK(BM_VoiceDownsampledFast);
BENCHMARK(BM_VoiceDownsampledGeneral);

}  // namespace
