// Whole-engine workloads: render_block on the typical beat, a dense beat and every effect on, the
// live buffer fill, plus the files bench/run needs to time zavcli (and a peer) on the same beat.
//
//   bench_workloads [benchmark flags]      the benchmarks; x_realtime = seconds of audio per second
//   bench_workloads --write-beat DIR       DIR/beat.txt, DIR/samples/*.wav, DIR/beat.h2song
//   bench_workloads --write-big DIR        seven sounds of 10 MB each, DIR/big0.wav .. big6.wav
//   bench_workloads --write-library DIR    KITS/B/{TYPICAL,DENSE} and SEQS/B/{TYPICAL,DENSE}.TXT
//   bench_workloads --hash [SECONDS [NAME]]  a hash of each workload's (or one's) rendered output
//                                          (default 60 s); a fixed run to profile under callgrind
//   bench_workloads --hash-wav FILE        the same hash of a WAV file's samples (zavcli's output)
//   bench_workloads --live SECONDS         plays the typical beat on a device paced by the wall
//                                          clock and prints the process's share of one core
//
// The sounds are made here, from fixed formulas and the program's own random generator, and go as
// WAV images through the same loader as a file on disk, so the benchmark plays what zavcli plays.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/audio_period.h"
#include "engine/engine.h"
#include "engine/render_block.h"
#include "engine/voice.h"
#include "model/numeric.h"
#include "model/sequence.h"
#include "platform/thread.h"
#include "samples/byte_stream.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"
#include "storage/sequence_text.h"

namespace {

constexpr uint32_t kRenderBlock = 2048;  // what the offline render asks for at a time
constexpr uint32_t kSeed = 1;            // every workload renders with this seed
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// ---- sounds ----
enum SoundId { kKick = 0, kSnare, kClosedHat, kOpenHat, kTom, kTone, kSoundCount };

struct SoundSpec {
    const char* name;
    double seconds;
};
//                                 name     seconds
const SoundSpec kSounds[] = {
    {"kick", 0.30},
    {"snare", 0.20},
    {"chh", 0.05},
    {"ohh", 0.25},
    {"tom", 0.25},
    {"tone", 0.30},
};
static_assert(sizeof kSounds / sizeof kSounds[0] == kSoundCount);

// Mono 16-bit at 44100 Hz: sine sweeps for the kick and tom, high-passed noise for the hats, noise
// over a body tone for the snare, a soft square for the tone; each with a short attack and a decay.
std::vector<int16_t> make_sound(int id) {
    const SoundSpec& sound = kSounds[id];
    const int n = static_cast<int>(sound.seconds * kRate);
    std::vector<int16_t> out(static_cast<size_t>(n));
    uint32_t seed = 0x2545F491u + 977u * static_cast<uint32_t>(id);
    double phase = 0, hp_prev_in = 0, hp_out = 0, lp = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / kRate, u = static_cast<double>(i) / n;
        const double attack = i < 88 ? i / 88.0 : 1.0;
        const double noise = (static_cast<double>(random_next(&seed)) - 32768.0) / 32768.0;
        double x = 0;
        switch (id) {
        case kKick:
        case kTom: {
            const double f0 = id == kKick ? 150.0 : 140.0, f1 = id == kKick ? 45.0 : 90.0;
            phase += 2 * kPi * (f0 + (f1 - f0) * u) / kRate;
            x = 0.7 * std::sin(phase) * std::exp(-4.0 * u);
            break;
        }
        case kSnare:
            phase += 2 * kPi * 190.0 / kRate;
            x = (0.35 * noise + 0.25 * std::sin(phase)) * std::exp(-6.0 * u);
            break;
        case kClosedHat:
        case kOpenHat: {
            // one-pole high-pass around 6-7 kHz
            const double a = id == kClosedHat ? 0.45 : 0.5;
            hp_out = a * (hp_out + noise - hp_prev_in);
            hp_prev_in = noise;
            x = 0.35 * hp_out * std::exp((id == kClosedHat ? -5.0 : -3.0) * u);
            break;
        }
        case kTone: {
            phase += 2 * kPi * 220.0 / kRate;
            const double square = std::sin(phase) >= 0 ? 0.25 : -0.25;
            lp += 0.3 * (square - lp);
            x = lp * (t < 0.1 ? 1.0 : std::exp(-8.0 * (t - 0.1)));
            break;
        }
        default:
            break;
        }
        out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lrint(32767.0 * attack * x));
    }
    return out;
}

// A long sound of exactly 10 MB of samples (the most a slot reads): a tone over noise.
std::vector<int16_t> make_big_sound(int k) {
    std::vector<int16_t> out(kMaxLoadFrames);
    uint32_t seed = 77u + static_cast<uint32_t>(k);
    const double step = 2 * kPi * (110.0 * (k + 1)) / kRate;
    for (size_t i = 0; i < out.size(); ++i) {
        const double noise = (static_cast<double>(random_next(&seed)) - 32768.0) / 32768.0;
        out[i] = static_cast<int16_t>(std::lrint(12000.0 * std::sin(step * static_cast<double>(i)) + 4000.0 * noise));
    }
    return out;
}

// The image of a mono 16-bit 44100 Hz PCM WAV file holding the samples.
using Bytes = std::vector<uint8_t>;
Bytes pcm16_wav(const std::vector<int16_t>& samples) {
    const uint32_t data = static_cast<uint32_t>(2 * samples.size());
    Bytes b(44 + data);
    auto u32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(&b[0], "RIFF", 4);
    u32(4, 36 + data);
    std::memcpy(&b[8], "WAVEfmt ", 8);
    u32(16, 16);
    u32(20, 1 | (1u << 16));  // PCM, one channel
    u32(24, 44100);
    u32(28, 44100 * 2);
    u32(32, 2 | (16u << 16));  // block align 2, 16 bits
    std::memcpy(&b[36], "data", 4);
    u32(40, data);
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint16_t v = static_cast<uint16_t>(samples[i]);
        b[44 + 2 * i] = static_cast<uint8_t>(v);
        b[45 + 2 * i] = static_cast<uint8_t>(v >> 8);
    }
    return b;
}

// ---- workloads ----
// The typical beat: six sample channels at 120 bpm, 75 of the 96 cells hit, a few echo and reverb
// sends. Channel 3 plays slot 2 on accents and slot 3 on notes; both hold the closed hat.
struct TrackRow {
    int sound;
    int volume;  // 0..100 (the channel gain is volume * 0.6)
    int pan;     // -100..100
    const char* cells;  // x = note, . = empty, e = note sent to the echo, r = note sent to the reverb
};
//                            sound        vol   pan   cells
const TrackRow kTypicalTracks[] = {
    {kKick,       100,  0,   "r.xxx.xxx.xxx.xx"},
    {kSnare,      83,   10,  ".xx.xex.xx.xxex."},
    {kClosedHat,  58,   -30, "xxxxxxxxxxxxxxxx"},
    {kOpenHat,    50,   30,  "xx.xxx.xxx.xxx.x"},
    {kTom,        75,   -10, "xxx.xxx.xxx.xxx."},
    {kTone,       67,   0,   "xx.rx.xxxx.rx.xe"},
};
static_assert(std::size(kTypicalTracks) == kChannels);
// Slot of each played sound (slots 2 and 3 both belong to channel 3).
const int kTypicalSlotSound[] = {kKick, kSnare, kClosedHat, kClosedHat, kOpenHat, kTom, kTone};
static_assert(std::size(kTypicalSlotSound) == kSampleSlots);

void clear_channel(Channel* ch) {
    ch->delay = ch->mod_send = ch->dist_send = ch->downsample = 0;
    ch->tune = ch->fine = 0;
    ch->division = 0;
    ch->length = 16;
    ch->loop_type = 0;
    ch->mute = ch->solo = ch->choke = 0;
    for (Step& st : ch->steps) st = Step{};
}

Sequence typical_beat() {
    Sequence s;
    init_sequence(&s);
    s.tempo = 120000;
    s.swing = 50;
    for (int c = 0; c < kChannels; ++c) {
        const TrackRow& row = kTypicalTracks[c];
        Channel& ch = s.channels[c];
        clear_channel(&ch);
        ch.volume = row.volume;
        ch.pan = row.pan;
        for (int i = 0; i < kSteps; ++i) {
            const char cell = row.cells[i];
            if (cell == '.') continue;
            ch.steps[i].state = kStepNote;
            ch.steps[i].send = cell == 'e' ? 1 : (cell == 'r' ? 2 : 0);
        }
    }
    normalise_sequence(&s);
    return s;
}

// The dense beat: samples on channels 1, 3 and 5, the synth on 2, 4 and 6; every cell hit,
// eight retriggers on every other step, half cuts, pitches, accents; the three-band master.
Sequence dense_beat() {
    Sequence s = typical_beat();
    s.three_band = 1;
    s.limiter_drive = 60;
    for (int c = 0; c < kChannels; ++c) {
        Channel& ch = s.channels[c];
        if (c % 2 == 1) {  // synth: pan is the cutoff, fine the resonance, delay the envelope
            ch.pan = 20 * c - 40;
            ch.fine = 40;
            ch.delay = 60;
            ch.downsample = 8;
        }
        for (int i = 0; i < kSteps; ++i) {
            Step& st = ch.steps[i];
            st.state = i % 4 == 0 ? kStepAccent : kStepNote;
            st.retrig = static_cast<uint8_t>(i % 2 == 0 ? 8 : 1 + (i + c) % 4);
            st.half_cut = (i + c) % 3 == 0;
            st.pitch = static_cast<int8_t>((i * 5 + c) % 25 - 12);
            st.send = static_cast<uint8_t>((i + c) % 7 == 0 ? 1 : 0);
        }
    }
    normalise_sequence(&s);
    return s;
}
constexpr int kDenseSynthSlots[] = {1, 4, 6};

// Every effect on: the typical beat with distortion and modulation sends, the echo on more steps,
// the aura in place of the reverb, the three-band master with 12-bit output, and the modifier
// moving a channel's pan and the modulation flavour.
Sequence every_effect() {
    Sequence s = typical_beat();
    s.channels[0].dist_send = 30;
    s.channels[4].dist_send = 40;
    s.dist_to_echo = 30;
    s.dist_shape = 40;
    s.channels[1].mod_send = 40;
    s.channels[3].mod_send = 70;
    s.echo_tape = 50;
    s.echo_feedback = 60;
    for (int c = 0; c < kChannels; ++c)
        for (int i = 3; i < kSteps; i += 4)
            if (s.channels[c].steps[i].state != kStepEmpty && s.channels[c].steps[i].send == 0)
                s.channels[c].steps[i].send = static_cast<uint8_t>(1 + (c + i / 4) % 2);
    s.aura = 1;
    s.aura_style = 2;
    s.three_band = 1;
    s.bit12 = 1;
    s.limiter_drive = 40;
    s.modifier.length = 8;
    static const int8_t kNodes[8] = {-10, -5, 0, 5, 10, 5, 0, -5};
    for (int i = 0; i < 8; ++i) s.modifier.nodes[i] = kNodes[i];
    s.routes.destination[0] = 0x11;  // channel 1 pan
    s.routes.amount[0] = 60;
    s.routes.cycle[0] = 4;
    s.routes.destination[1] = 0xA0;  // modulation flavour
    s.routes.amount[1] = -50;
    s.routes.cycle[1] = 8;
    normalise_sequence(&s);
    return s;
}

enum WorkloadId { kTypical = 0, kDense, kEveryEffect, kWorkloadCount };
const char* const kWorkloadNames[] = {"typical", "dense", "every_effect"};
static_assert(std::size(kWorkloadNames) == kWorkloadCount);

Sequence workload_sequence(int w) {
    return w == kTypical ? typical_beat() : (w == kDense ? dense_beat() : every_effect());
}

// ---- engine rig ----
// Loads a WAV image the way a channel loads a file: read, trim leading silence, compact, commit.
bool load_image(SampleStore* store, Arena* work, int k, Bytes* image, const char* name) {
    ByteStream stream;
    open_memory(&stream, image->data(), static_cast<uint32_t>(image->size()));
    LoadResult code = load_file_into_scratch(store, work, &stream, name);
    close(&stream);
    if (code > kLoadTruncated) return false;
    trim_leading_silence(store);
    if (!make_compact(store, work)) return false;
    commit_scratch(store, k);
    return true;
}

struct Rig {
    Arena general{}, work{};
    SampleStore store{};
    Engine* e = nullptr;
    bool ok = false;
    Sequence seq{};

    explicit Rig(int workload) {
        if (!arena_reserve(&general, kGeneralArenaSize) || !arena_reserve(&work, kWorkArenaSize)) return;
        if (!init_store(&store)) return;
        e = engine_create(&general);
        if (!e) return;
        for (int k = 0; k < kSampleSlots; ++k) {
            bool synth = false;
            if (workload == kDense)
                for (int sk : kDenseSynthSlots) synth |= sk == k;
            if (synth) {
                set_synth(&store, k);
                continue;
            }
            const int id = kTypicalSlotSound[k];
            Bytes image = pcm16_wav(make_sound(id));
            if (!load_image(&store, &work, k, &image, kSounds[id].name)) return;
        }
        seq = workload_sequence(workload);
        start();
        ok = true;
    }
    ~Rig() {
        if (store.arenas[0].base) release_store(&store);
        arena_release(&work);
        arena_release(&general);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // As zavcli render starts a file: edits, sequence, master volume, seed, reset.
    void start() {
        apply_sample_edits(&store, seq);
        engine_set_sequence(e, seq);
        e->master_volume = 70;
        seed_engine(e, kSeed);
        engine_reset(e);
    }
};

// ---- benchmarks ----
void set_rate_counters(benchmark::State& state, uint64_t frames) {
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

void BM_RenderBlock(benchmark::State& state) {
    static Rig* rigs[kWorkloadCount] = {};
    const int w = static_cast<int>(state.range(0));
    if (!rigs[w]) rigs[w] = new Rig(w);  // kept for the process: the sounds are made once
    Rig& rig = *rigs[w];
    if (!rig.ok) {
        state.SkipWithError("no engine, store or sounds");
        return;
    }
    rig.start();
    std::vector<int16_t> out(2 * kRenderBlock);
    const RenderRequest request = default_request();
    uint64_t frames = 0;
    for (auto _ : state) {
        render_block(rig.e, &rig.store, out.data(), kRenderBlock, request);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        frames += kRenderBlock;
    }
    set_rate_counters(state, frames);
    state.SetLabel(kWorkloadNames[w]);
}
BENCHMARK(BM_RenderBlock)->ArgName("workload")->DenseRange(0, kWorkloadCount - 1);

// One live buffer fill of the typical beat, as the audio thread runs it (lock, level capture,
// render, audio clock). load_pct is the fill's own measured share of the buffer's duration.
void BM_AudioFillTypical(benchmark::State& state) {
    static Rig* rig = nullptr;
    if (!rig) rig = new Rig(kTypical);
    if (!rig->ok) {
        state.SkipWithError("no engine, store or sounds");
        return;
    }
    rig->start();
    Arena arena{};
    AudioSide* a = nullptr;
    if (arena_reserve(&arena, 1 << 20)) a = arena_new<AudioSide>(&arena);
    if (!a || !audio_init(a, rig->e, &rig->store, nullptr, &arena, null_audio_device())) {
        state.SkipWithError("no audio side");
        arena_release(&arena);
        return;
    }
    a->audio_state.store(kAudioPlaying);
    a->measure = 1;
    uint64_t frames = 0;
    for (auto _ : state) {
        audio_fill(a, a->audio_buffer);
        benchmark::DoNotOptimize(a->audio_buffer);
        frames += kAudioBufferFrames;
    }
    set_rate_counters(state, frames);
    const double audio_ns = static_cast<double>(a->render_frames) * 1e9 / kRate;
    state.counters["load_pct"] = audio_ns > 0 ? 100.0 * static_cast<double>(a->render_ticks) / audio_ns : 0.0;
    a->audio_state.store(kAudioStopped);
    audio_shutdown(a);
    arena_release(&arena);
}
BENCHMARK(BM_AudioFillTypical);

// One JACK period of a workload as the process callback renders it (try-lock, chunks as the
// render cuts them, channel signals for the ports). load_pct is the callback's share of the
// period's duration: the DSP load it puts on the server.
void BM_Period(benchmark::State& state) {
    static Rig* rigs[kWorkloadCount] = {};
    const int w = static_cast<int>(state.range(0));
    const uint32_t n = static_cast<uint32_t>(state.range(1));
    if (!rigs[w]) rigs[w] = new Rig(w);
    Rig& rig = *rigs[w];
    if (!rig.ok) {
        state.SkipWithError("no engine, store or sounds");
        return;
    }
    rig.start();
    Arena arena{};
    AudioSide* a = nullptr;
    PeriodOutput* output = nullptr;
    if (arena_reserve(&arena, 1 << 20)) {
        a = arena_new<AudioSide>(&arena);
        output = arena_new<PeriodOutput>(&arena);
    }
    if (!a || !output || !audio_init(a, rig.e, &rig.store, nullptr, &arena, null_audio_device())) {
        state.SkipWithError("no audio side");
        arena_release(&arena);
        return;
    }
    period_output_reset(output);
    audio_period_begin(a, output);
    audio_start(a, kAudioPlaying);
    std::vector<int16_t> out(2 * n);
    std::vector<int32_t> stems(2 * static_cast<size_t>(n) * kChannels);
    for (auto _ : state) {
        audio_period(a, output, out.data(), stems.data(), n, n);
        benchmark::DoNotOptimize(out.data());
    }
    set_rate_counters(state, output->figures.busy_frames.load());
    const double audio_ns = static_cast<double>(output->figures.busy_frames.load()) * 1e9 / kRate;
    state.counters["load_pct"] = audio_ns > 0 ? 100.0 * static_cast<double>(output->figures.busy_ns.load()) / audio_ns : 0.0;
    state.SetLabel(kWorkloadNames[w]);
    audio_period_end(a);
    audio_shutdown(a);
    arena_release(&arena);
}
BENCHMARK(BM_Period)->ArgNames({"workload", "frames"})->Args({kTypical, 64})->Args({kTypical, 128})
    ->Args({kDense, 64})->Args({kDense, 128});

// The longest the window thread holds the engine lock for an edit of the dense beat (a pushed
// sequence: its sample edits and the copy into the engine) and for a stop (the engine reset):
// what a callback that waited for the lock would wait at worst. max_us is the longest hold seen.
void BM_LockHold(benchmark::State& state) {
    static Rig* rig = nullptr;
    if (!rig) rig = new Rig(kDense);
    if (!rig->ok) {
        state.SkipWithError("no engine, store or sounds");
        return;
    }
    const bool reset = state.range(0) == 1;
    rig->start();
    Arena arena{};
    AudioSide* a = nullptr;
    if (arena_reserve(&arena, 1 << 20)) a = arena_new<AudioSide>(&arena);
    if (!a || !audio_init(a, rig->e, &rig->store, nullptr, &arena, null_audio_device())) {
        state.SkipWithError("no audio side");
        arena_release(&arena);
        return;
    }
    Sequence edited = rig->seq;
    uint64_t worst = 0;
    uint32_t k = 0;
    for (auto _ : state) {
        edited.channels[k % kChannels].steps[k % kSteps].volume = static_cast<uint8_t>(1 + k % 8);
        ++k;
        const uint64_t t0 = perf_counter();
        if (reset) {
            LockScope hold(a->engine_lock);
            engine_reset(a->engine);
        } else {
            push_sequence(a, edited);
        }
        const uint64_t t = perf_counter() - t0;
        if (t > worst) worst = t;
    }
    state.counters["max_us"] = static_cast<double>(worst) / 1000.0;
    state.SetLabel(reset ? "stop (engine reset)" : "edit (push_sequence)");
    audio_shutdown(a);
    arena_release(&arena);
}
BENCHMARK(BM_LockHold)->ArgName("reset")->DenseRange(0, 1);

// ---- files for bench/run ----
bool write_file(const std::string& path, const void* bytes, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

bool write_text(const std::string& path, const std::string& text) { return write_file(path, text.data(), text.size()); }

// A Hydrogen song of the typical beat: one 16-step pattern played 30 times (60 s at 120 bpm), one
// instrument per channel with its sound by absolute path, the channel's gain as volume, its pan,
// the step's volume as velocity. The peer has no per-step sends, so none are written.
std::string hydrogen_song(const Sequence& s, const std::string& sample_dir, int bars) {
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<song>\n <version>1.2.0</version>\n"
        " <bpm>120</bpm>\n <volume>1</volume>\n <metronomeVolume>0</metronomeVolume>\n"
        " <name>zav typical beat</name>\n <author>zav bench</author>\n <notes></notes>\n"
        " <license>CC0</license>\n <loopEnabled>false</loopEnabled>\n <patternModeMode>true</patternModeMode>\n"
        " <mode>song</mode>\n <humanize_time>0</humanize_time>\n <humanize_velocity>0</humanize_velocity>\n"
        " <swing_factor>0</swing_factor>\n <componentList>\n  <drumkitComponent>\n   <id>0</id>\n"
        "   <name>Main</name>\n   <volume>1</volume>\n  </drumkitComponent>\n </componentList>\n"
        " <instrumentList>\n";
    char buf[2048];
    for (int c = 0; c < kChannels; ++c) {
        const Channel& ch = s.channels[c];
        const int slot = c < 2 ? c : c + 1;  // channel 3's notes play slot 3
        const std::string file = sample_dir + "/" + kSounds[kTypicalSlotSound[slot]].name + ".wav";
        std::snprintf(buf, sizeof buf,
                      "  <instrument>\n   <id>%d</id>\n   <name>ch%d</name>\n   <volume>%.3f</volume>\n"
                      "   <isMuted>false</isMuted>\n   <isSoloed>false</isSoloed>\n   <pan>%.2f</pan>\n"
                      "   <gain>1</gain>\n   <applyVelocity>true</applyVelocity>\n   <filterActive>false</filterActive>\n"
                      "   <filterCutoff>1</filterCutoff>\n   <filterResonance>0</filterResonance>\n"
                      "   <FX1Level>0</FX1Level>\n   <FX2Level>0</FX2Level>\n   <FX3Level>0</FX3Level>\n"
                      "   <FX4Level>0</FX4Level>\n   <Attack>0</Attack>\n   <Decay>0</Decay>\n"
                      "   <Sustain>1</Sustain>\n   <Release>1000</Release>\n   <pitchOffset>0</pitchOffset>\n"
                      "   <randomPitchFactor>0</randomPitchFactor>\n   <muteGroup>-1</muteGroup>\n"
                      "   <isStopNote>false</isStopNote>\n   <sampleSelectionAlgo>VELOCITY</sampleSelectionAlgo>\n"
                      "   <midiOutChannel>-1</midiOutChannel>\n   <midiOutNote>%d</midiOutNote>\n"
                      "   <isHihat>-1</isHihat>\n   <lower_cc>0</lower_cc>\n   <higher_cc>127</higher_cc>\n"
                      "   <instrumentComponent>\n    <component_id>0</component_id>\n    <gain>1</gain>\n"
                      "    <layer>\n     <filename>%s</filename>\n     <ismodified>false</ismodified>\n"
                      "     <smode>forward</smode>\n     <startframe>0</startframe>\n     <loopframe>0</loopframe>\n"
                      "     <loops>0</loops>\n     <endframe>0</endframe>\n     <userubber>0</userubber>\n"
                      "     <rubberdivider>1</rubberdivider>\n     <rubberCsettings>4</rubberCsettings>\n"
                      "     <rubberPitch>1</rubberPitch>\n     <min>0</min>\n     <max>1</max>\n     <gain>1</gain>\n"
                      "     <pitch>0</pitch>\n    </layer>\n   </instrumentComponent>\n  </instrument>\n",
                      c, c + 1, ch.volume * 0.6 / 100.0, ch.pan / 100.0, 36 + c, file.c_str());
        x += buf;
    }
    x += " </instrumentList>\n <patternList>\n  <pattern>\n   <name>beat</name>\n   <category></category>\n"
         "   <size>192</size>\n   <denominator>4</denominator>\n   <info></info>\n   <noteList>\n";
    for (int i = 0; i < kSteps; ++i)
        for (int c = 0; c < kChannels; ++c) {
            const Step& st = s.channels[c].steps[i];
            if (st.state != kStepNote && st.state != kStepAccent) continue;
            std::snprintf(buf, sizeof buf,
                          "    <note>\n     <position>%d</position>\n     <leadlag>0</leadlag>\n"
                          "     <velocity>%.3f</velocity>\n     <pan>0</pan>\n     <pitch>0</pitch>\n"
                          "     <probability>1</probability>\n     <key>C0</key>\n     <length>-1</length>\n"
                          "     <instrument>%d</instrument>\n     <note_off>false</note_off>\n    </note>\n",
                          i * 12, st.volume / 8.0, c);
            x += buf;
        }
    x += "   </noteList>\n  </pattern>\n </patternList>\n <virtualPatternList/>\n <patternSequence>\n";
    for (int b = 0; b < bars; ++b) x += "  <group>\n   <patternID>beat</patternID>\n  </group>\n";
    x += " </patternSequence>\n <ladspa>\n";
    for (int f = 0; f < 4; ++f)
        x += "  <fx>\n   <name>no plugin</name>\n   <filename>-</filename>\n   <enabled>false</enabled>\n"
             "   <volume>0.0</volume>\n  </fx>\n";
    x += " </ladspa>\n <BPMTimeLine/>\n <timeLineTag/>\n</song>\n";
    return x;
}

int write_beat(const std::string& dir) {
    const std::string samples = dir + "/samples";
    if (std::system(("mkdir -p '" + samples + "'").c_str()) != 0) return 1;
    for (int id = 0; id < kSoundCount; ++id) {
        Bytes image = pcm16_wav(make_sound(id));
        if (!write_file(samples + "/" + kSounds[id].name + ".wav", image.data(), image.size())) return 1;
    }
    const Sequence s = typical_beat();
    char text[1024];
    sequence_to_text(s, text);
    if (!write_text(dir + "/beat.txt", text)) return 1;
    if (!write_text(dir + "/beat.h2song", hydrogen_song(s, samples, 30))) return 1;
    // the zavcli slot arguments, one per line
    std::string slots;
    for (int k = 0; k < kSampleSlots; ++k)
        slots += std::to_string(k) + "=" + samples + "/" + kSounds[kTypicalSlotSound[k]].name + ".wav\n";
    return write_text(dir + "/slots.txt", slots) ? 0 : 1;
}

// A library for the window program: KITS/B/NAME (the workload's sounds, its synths as SYNTH) and
// SEQS/B/NAME.TXT, NAME being TYPICAL or DENSE; `zav --folder DIR B NAME` loads both.
int write_library(const std::string& dir, int w) {
    const std::string name = w == kDense ? "DENSE" : "TYPICAL";
    const std::string kit = dir + "/KITS/B/" + name;
    if (std::system(("mkdir -p '" + kit + "' '" + dir + "/SEQS/B'").c_str()) != 0) return 1;
    std::string slot_word[kSampleSlots];
    for (int k = 0; k < kSampleSlots; ++k) {
        bool synth = false;
        if (w == kDense)
            for (int sk : kDenseSynthSlots) synth |= sk == k;
        if (synth) {
            slot_word[k] = "SYNTH";
            continue;
        }
        std::string file = kSounds[kTypicalSlotSound[k]].name;
        for (char& ch : file) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
        file += ".WAV";
        Bytes image = pcm16_wav(make_sound(kTypicalSlotSound[k]));
        if (!write_file(kit + "/" + file, image.data(), image.size())) return 1;
        slot_word[k] = file;
    }
    std::string txt = "[k]\r\n[c1] " + slot_word[0] + "\r\n[c2] " + slot_word[1] + "\r\n[c3] " + slot_word[2] + " " +
                      slot_word[3] + "\r\n[c4] " + slot_word[4] + "\r\n[c5] " + slot_word[5] + "\r\n[c6] " +
                      slot_word[6] + "\r\n";
    if (!write_text(kit + "/KIT.TXT", txt)) return 1;
    char text[1024];
    sequence_to_text(workload_sequence(w), text);
    return write_text(dir + "/SEQS/B/" + name + ".TXT", text) ? 0 : 1;
}

int write_big(const std::string& dir) {
    for (int k = 0; k < kSampleSlots; ++k) {
        Bytes image = pcm16_wav(make_big_sound(k));
        if (!write_file(dir + "/big" + std::to_string(k) + ".wav", image.data(), image.size())) return 1;
    }
    return 0;
}

constexpr uint64_t kHashStart = 1469598103934665603ull;
uint64_t hash_bytes(uint64_t h, const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// The hash of what follows the 44-byte header of a 16-bit PCM file as zavcli writes it.
int print_wav_hash(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return 1;
    std::vector<uint8_t> buf(1 << 16);
    uint64_t h = kHashStart;
    uint64_t frames = 0;
    if (std::fread(buf.data(), 1, 44, f) == 44) {
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
            h = hash_bytes(h, buf.data(), n);
            frames += n / 4;
        }
    }
    std::fclose(f);
    std::printf("%s %llu frames  hash %016llx\n", path, static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(h));
    return 0;
}

// FNV-1a over the 16-bit output of each workload, rendered from reset as zavcli renders a file.
int print_hashes(double seconds, const char* only) {
    const uint32_t total = static_cast<uint32_t>(seconds * kRate);
    std::vector<int16_t> out(2 * kRenderBlock);
    for (int w = 0; w < kWorkloadCount; ++w) {
        if (only && std::strcmp(only, kWorkloadNames[w])) continue;
        Rig rig(w);
        if (!rig.ok) return 1;
        uint64_t h = kHashStart;
        int32_t peak = 0;
        RenderRequest request = default_request();
        request.peak = &peak;
        for (uint32_t done = 0; done < total;) {
            const uint32_t n = total - done < kRenderBlock ? total - done : kRenderBlock;
            rig.e->frame_limit = total;
            render_block(rig.e, &rig.store, out.data(), n, request);
            h = hash_bytes(h, reinterpret_cast<const uint8_t*>(out.data()), 4 * n);
            done += n;
        }
        std::printf("%-13s %u frames  peak %5d  hash %016llx\n", kWorkloadNames[w], total, peak,
                    static_cast<unsigned long long>(h));
    }
    return 0;
}

// ---- live playback on a paced device ----
// Frames written are "played" at 44100 per second of wall time, so the audio thread keeps its
// four buffers queued and sleeps between fills, as it does on a sound card.
struct PacedDevice {
    uint64_t start_ns;
    uint64_t written;
};
uint64_t played_frames(PacedDevice* d) {
    return (perf_counter() - d->start_ns) * 44100ull / 1000000000ull;
}
AudioDevice paced_device(PacedDevice* d) {
    AudioDevice dev{};
    dev.impl = d;
    dev.open = [](void* p) {
        auto* dev_state = static_cast<PacedDevice*>(p);
        dev_state->start_ns = perf_counter();
        dev_state->written = 0;
        return 0;
    };
    dev.write = [](void* p, const int16_t*, uint32_t n) {
        static_cast<PacedDevice*>(p)->written += n;
        return 0;
    };
    dev.queued = [](void* p) {
        auto* dev_state = static_cast<PacedDevice*>(p);
        const uint64_t played = played_frames(dev_state);
        return dev_state->written > played ? static_cast<uint32_t>(dev_state->written - played) : 0u;
    };
    dev.reset = [](void* p) {
        auto* dev_state = static_cast<PacedDevice*>(p);
        dev_state->written = played_frames(dev_state);
    };
    dev.close = [](void*) {};
    dev.error_text = [](void*, int, char* out, int size) { std::snprintf(out, static_cast<size_t>(size), "none"); };
    return dev;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

int live(double seconds) {
    Rig rig(kTypical);
    Arena arena{};
    if (!rig.ok || !arena_reserve(&arena, 1 << 20)) return 1;
    AudioSide* a = arena_new<AudioSide>(&arena);
    PacedDevice paced{};
    if (!a || !audio_init(a, rig.e, &rig.store, nullptr, &arena, paced_device(&paced))) return 1;
    a->measure = 1;
    const double cpu0 = cpu_seconds();
    const uint64_t t0 = perf_counter();
    if (!play(a, rig.seq, -1, 0)) return 1;
    sleep_ms(static_cast<uint32_t>(seconds * 1000));
    stop(a);
    const double wall = static_cast<double>(perf_counter() - t0) * 1e-9;
    const double cpu = cpu_seconds() - cpu0;
    const double fill = static_cast<double>(a->render_ticks) * 1e-9;
    std::printf("live %.1f s: process cpu %.4f s = %.3f %% of one core; buffer fills %.4f s = %.3f %%, %llu frames\n",
                wall, cpu, 100.0 * cpu / wall, fill, 100.0 * fill / wall,
                static_cast<unsigned long long>(a->render_frames));
    audio_shutdown(a);
    arena_release(&arena);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && !std::strcmp(argv[1], "--write-beat")) return write_beat(argv[2]);
    if (argc >= 3 && !std::strcmp(argv[1], "--write-big")) return write_big(argv[2]);
    if (argc >= 3 && !std::strcmp(argv[1], "--write-library"))
        return write_library(argv[2], kTypical) || write_library(argv[2], kDense);
    if (argc >= 2 && !std::strcmp(argv[1], "--hash"))
        return print_hashes(argc >= 3 ? std::atof(argv[2]) : 60.0, argc >= 4 ? argv[3] : nullptr);
    if (argc >= 3 && !std::strcmp(argv[1], "--hash-wav")) return print_wav_hash(argv[2]);
    if (argc >= 3 && !std::strcmp(argv[1], "--live")) return live(std::atof(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
