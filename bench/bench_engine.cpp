// Engine speed: render_block on a busy clock with silent voices, a dense six-channel song of
// samples and synths, and a song with each send effect alone and all of them at once. The
// "realtime" counter is seconds of audio per second (x real time).
#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "engine/engine.h"
#include "engine/render_block.h"
#include "model/numeric.h"
#include "samples/sample_store.h"

namespace {

// Three benchmarks share one path: a Rig supplies the engine and store, a builder makes the
// sequence, engine_set_sequence installs it, and run() times render_block in 1024-frame blocks.
// busy_sequence is the base pattern, and fx_sequence lays the settings of one effect case over it.
// The slots borrow PCM from the Rig's noise vector instead of owning it, so they are filled before
// the run and cleared after it, while the Rig is still alive.
constexpr uint32_t kBlock = 1024;

// The engine lives inside the arena, so releasing the arena is what frees it and there is no
// separate delete. e stays null if the reservation fails, which callers must check before use.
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
        // The flag is set only once init_store has succeeded, so a Rig that never reserved its
        // store skips this.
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
        // Channels 0 to 5 get divisions 0, 3, 1, 0, 3, 1.
        ch.division = c % 3 == 0 ? 0 : (c % 3 == 1 ? 3 : 1);
        // Lengths run from 16 down to 11 over six channels, so the patterns drift against each
        // other instead of repeating together.
        ch.length = 16 - c;
        ch.loop_type = c % 3;
        for (int i = 0; i < kSteps; ++i) {
            Step& st = ch.steps[i];
            st.state = (i % 4 == 0) ? kStepAccent : kStepNote;
            // Odd steps get 2 whatever the argument: busy_sequence(1) alternates 1 and 2,
            // busy_sequence(8) alternates 8 and 2.
            st.retrig = static_cast<uint8_t>(i % 2 == 0 ? retrig : 2);
            st.half_cut = i % 3 == 0;
            // Cycles through -12, -7, -2, 3 and 8, repeating every five steps.
            st.pitch = static_cast<int8_t>((i * 5) % 25 - 12);
        }
    }
    add_tie(&s, step_index(0, 7), step_index(3, 0));
    add_tie(&s, step_index(1, 4), step_index(2, 2));
    // Runs last so that it sees every field and tie set above.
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
    // The short circuit leaves the store untouched when there is no engine.
    if (!rig.e || !init_store(&rig.store)) {
        state.SkipWithError("no engine or store");
        return;
    }
    rig.store_reserved = true;
    rig.noise.resize(88200);
    uint32_t seed = 1;
    // Subtracting 32768 centres a draw of 0 to 65535 on zero, covering the whole int16_t range.
    for (size_t i = 0; i < rig.noise.size(); ++i)
        rig.noise[i] = static_cast<int16_t>(static_cast<int32_t>(random_next(&seed)) - 32768);
    for (int k = 0; k < kScratchSlot; ++k) {
        if (k == 1 || k == 5) {
            set_synth(&rig.store, k);
            continue;
        }
        SampleSlot& slot = rig.store.slots[k];
        // All sample slots share this one buffer; none of them owns it.
        slot.pcm = rig.noise.data();
        slot.frames = static_cast<uint32_t>(rig.noise.size());
        // Slot 4 is at half the output rate, so the voices don't all read their source at the same
        // speed.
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

// ---- the send effects ----

enum FxCase : int {
    // The order must match kFxNames, which is indexed by these values. The assertion below
    // compares only the counts, so two swapped names would still compile.
    kFxDry, kFxEcho, kFxEchoTape, kFxReverb, kFxAuraTape, kFxAuraSmeared, kFxAuraTwoGrains, kFxChorus,
    kFxBandpass, kFxDistortion, kFxSlew, kFxThreeBand, kFxModifier, kFxEverything, kFxEverythingTwoGrains,
    kFxCount
};
static const char* const kFxNames[] = {
    "dry", "echo", "echo+tape", "reverb", "aura t", "aura m1", "aura m2", "chorus",
    "band-pass", "distortion", "slew", "three-band", "modifier x2", "everything (aura m1)", "everything (aura m2)",
};
static_assert(std::size(kFxNames) == kFxCount);

// The song of the effect benchmarks: busy_sequence with one hit per step, every channel a
// sound of its own; a third of the steps send to the echo or the reverb where the case wants.
Sequence fx_sequence(int which) {
    Sequence s = busy_sequence(1);
    for (Channel& ch : s.channels) ch.volume = 90;
    // Adding c staggers the sends: channel 0 sends on steps 0, 3, 6 and channel 1 on 2, 5, 8, so
    // with six channels exactly two send on each step.
    auto sends = [&](int send) {
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < kSteps; ++i)
                if ((i + c) % 3 == 0) s.channels[c].steps[i].send = static_cast<uint8_t>(send);
    };
    // Shared by the modifier case and both "everything" cases, so they carry the same modulation
    // load.
    auto modifier = [&] {
        s.modifier.nodes[0] = 10;
        s.modifier.nodes[5] = -6;
        s.modifier.hold[5] = 1;
        s.modifier.nodes[11] = 4;
        s.routes.destination[0] = 0x80;  // echo feedback
        s.routes.amount[0] = -50;
        s.routes.destination[1] = 0x21;  // channel 2 pan
        s.routes.amount[1] = 80;
        s.routes.cycle[1] = 2;
    };
    switch (which) {
        case kFxEcho: sends(1); s.echo_feedback = 70; break;
        case kFxEchoTape: sends(1); s.echo_feedback = 70; s.echo_tape = 60; break;
        case kFxReverb: sends(2); s.reverb_decay = 3000; break;
        case kFxAuraTape: sends(2); s.aura = 1; s.aura_style = 0; s.reverb_tone = 60; break;
        case kFxAuraSmeared: sends(2); s.aura = 1; s.aura_style = 1; break;
        case kFxAuraTwoGrains: sends(2); s.aura = 1; s.aura_style = 2; break;
        case kFxChorus: for (Channel& ch : s.channels) ch.mod_send = 40; break;
        case kFxBandpass: for (Channel& ch : s.channels) ch.mod_send = 40; s.bandpass = 1; break;
        case kFxDistortion: for (Channel& ch : s.channels) ch.dist_send = 40; s.dist_shape = 60; s.dist_high_cut = 5000; break;
        case kFxSlew: for (Channel& ch : s.channels) ch.dist_send = 40; s.slew = 1; s.dist_high_cut = 900; break;
        case kFxThreeBand: s.three_band = 1; s.limiter_drive = 40; break;
        case kFxModifier: modifier(); break;
        case kFxEverything:
        case kFxEverythingTwoGrains:
            for (int c = 0; c < kChannels; ++c) {
                Channel& ch = s.channels[c];
                // Cycles through no send, echo and reverb; on step 0 the channels get 0, 1, 2, 0,
                // 1, 2.
                for (int i = 0; i < kSteps; ++i) ch.steps[i].send = static_cast<uint8_t>((i + c) % 3);
                // By index, channels 1, 3 and 5 get the modulation send and 2 and 5 the distortion
                // send, so channel 5 feeds both while 0 and 4 feed neither.
                ch.mod_send = c % 2 ? 40 : 0;
                ch.dist_send = c % 3 == 2 ? 50 : 0;
            }
            s.echo_feedback = 70;
            s.echo_tape = 40;
            s.dist_to_echo = 30;
            s.dist_shape = 50;
            s.aura = 1;
            // The only setting that differs between the two "everything" cases.
            s.aura_style = which == kFxEverything ? 1 : 2;
            s.three_band = 1;
            s.limiter_drive = 40;
            modifier();
            break;
        // kFxDry lands here and keeps the base song with no sends added.
        default: break;
    }
    // busy_sequence has already normalised its own result; this second pass covers the fields
    // changed since.
    normalise_sequence(&s);
    return s;
}

void BM_SendEffects(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    Rig rig;
    if (!rig.e || !init_store(&rig.store)) {
        state.SkipWithError("no engine or store");
        return;
    }
    rig.store_reserved = true;
    rig.noise.resize(6 * 22050);
    uint32_t seed = 3;
    for (size_t i = 0; i < rig.noise.size(); ++i) {
        // Decaying noise bursts: one per 22050 frames.
        const int32_t left = 22050 - static_cast<int32_t>(i % 22050);
        const int32_t n = static_cast<int32_t>(random_next(&seed)) - 32768;
        // Multiplying first keeps the precision and still fits 32 bits: 32768 * 22050 is about 723
        // million. The factor falls from 1 at the start of a burst to 1/22050 at its last frame.
        rig.noise[i] = static_cast<int16_t>(n * left / 22050);
    }
    for (int k = 0; k < kScratchSlot; ++k) {
        if (k == 1) {
            set_synth(&rig.store, k);
            continue;
        }
        SampleSlot& slot = rig.store.slots[k];
        // Each slot starts on a burst boundary. The modulo keeps it inside the six bursts: k = 5
        // covers frames 110250 to 132300, the buffer's end, and k = 6 would reuse the first.
        slot.pcm = rig.noise.data() + 22050 * static_cast<size_t>(k % 6);
        slot.frames = 22050;
        slot.rate = 44100;
        slot.source_format = kFormatPcm;
        slot.source_channels = 1;
    }
    engine_set_sequence(rig.e, fx_sequence(which));
    state.SetLabel(kFxNames[which]);
    run(state, rig);
    // Drops the borrowed pointers before the Rig's destructor passes the store to release_store.
    for (int k = 0; k < kScratchSlot; ++k) rig.store.slots[k] = SampleSlot{};
}
// DenseRange includes its upper bound, hence the - 1.
BENCHMARK(BM_SendEffects)->DenseRange(0, kFxCount - 1);

}  // namespace
