/*
 * Checks how a hit on a sequence step becomes a playing voice and what that voice renders,
 * comparing integer samples and fixed-point fields with hand-computed values. Rig drives one
 * channel at a time: a test fills its sounds and steps, hit() triggers the step, and render()
 * advances the resulting voice. Some tests go lower and call the voice functions on a bare Voice,
 * and the last two go higher and run the whole engine through EngineRig. A voice carries its state
 * from call to call, so the order of hits and renders in a test decides the expected numbers.
 * Positions are 32.32 fixed point, pitch is 8.24, and levels and gains are 16.16.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine_rig.h"
#include "engine/voice.h"
#include "model/numeric.h"
#include "model/sequence.h"
#include "platform/memory.h"
#include "samples/sample_files.h"
#include "voice_rig.h"
#include "samples/sample_store.h"

namespace {

// One whole source frame in a 32.32 position: the upper half counts frames and the lower half is
// the fraction between two of them. An increment of kFrame plays a 44100 Hz sound at its own
// speed.
constexpr uint64_t kFrame = 1ull << 32;
constexpr VoiceGains kUnity{65536, 65536, 65536};  // with level 1.0 the output equals the value

// Sample i holds from + step * i, so a rendered value reveals which source frame it came from. The
// ramps used here stay inside the 16-bit range, because the cast would otherwise wrap and break
// that link.
std::vector<int16_t> ramp(int n, int step = 100, int from = 0) {
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>(from + step * i);
    return v;
}

// The seed is taken by value, so equal arguments give equal samples on every run.
std::vector<int16_t> noise(int n, uint32_t seed) {
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>(random_next(&seed) - 32768);
    return v;
}

// The slot borrows the vector's buffer, so the vector must outlive the slot and must not be
// resized meanwhile. The region fields stay zero, which makes the whole sound play.
SampleSlot slot_of(std::vector<int16_t>& pcm, uint32_t rate = 44100, bool dmc = false) {
    SampleSlot s{};
    s.pcm = pcm.data();
    s.frames = static_cast<uint32_t>(pcm.size());
    s.rate = rate;
    s.is_dmc = dmc ? 1 : 0;
    return s;
}

// A bare voice playing slot s forward or backward at level 1.0, the way a note starts it.
Voice note_on(const SampleSlot& s, uint64_t inc, bool backwards = false, int downsample = 0) {
    // 1 << 24 is pitch 1.0 in 8.24 and 65536 is level 1.0. The increment comes from the caller, so
    // the slot's own rate has no part in it.
    return voice_on(s, inc, 1 << 24, backwards, downsample, 65536);
}

// Output is interleaved left, right, so the even indices are the left side.
std::vector<int32_t> left_of(const std::vector<int32_t>& stereo) {
    std::vector<int32_t> l;
    for (size_t i = 0; i < stereo.size(); i += 2) l.push_back(stereo[i]);
    return l;
}

// The buffer starts at zero, so a frame the renderer leaves alone after the voice stops reads as
// silence. The fast flag picks between the two paths that VoiceFastPath compares.
std::vector<int32_t> render_bare(Voice* v, const SampleSlot& s, int n, bool fast = true) {
    std::vector<int32_t> out(2 * n);
    voice_render_sample(v, &s, kUnity, out.data(), n, fast);
    return out;
}

// An engine with a store whose sounds live in vectors, for driving trigger_hit directly.
struct Rig {
    Arena arena{};
    Engine* e = nullptr;
    SampleStore store{};
    // Owns the samples that store.slots point into.
    std::vector<int16_t> data[kSlotCount];
    Sequence seq{};
    // Tells hit() whether the settings have been applied yet.
    bool pushed = false;

    // The arena must be reserved before the engine is created in it. The channels then get neutral
    // settings, for which the tests expect a channel gain of 39322, that is 0.6 in 16.16.
    Rig() {
        arena_reserve(&arena, kGeneralArenaSize);
        e = engine_create(&arena);
        init_sequence(&seq);
        for (Channel& c : seq.channels) {
            c.volume = 100;
            c.pan = 0;
            c.tune = 0;
            c.fine = 0;
            c.downsample = 0;
            c.delay = 0;
        }
        // Makes an accent twice as loud as an ordinary note: level 65536 against 32768.
        seq.accent_boost = 200;
        // In milliseconds: 40 * 44100 / 1000 = 1764 frames, the length that
        // OctaveGlideOver1764Frames expects.
        seq.slide_time = 40;
    }
    // The engine lives in the arena, so its memory goes with it.
    ~Rig() { arena_release(&arena); }

    // The samples move into data first and the slot is built from there, because the slot keeps a
    // pointer to the buffer. Building it from the parameter would leave it pointing at memory that
    // dies with the call.
    void sound(int slot, std::vector<int16_t> pcm, uint32_t rate = 44100, bool dmc = false) {
        data[slot] = std::move(pcm);
        store.slots[slot] = slot_of(data[slot], rate, dmc);
    }
    void synth(int slot) {
        // Resetting the whole slot drops a sample pointer and length left by an earlier sound() on
        // it.
        store.slots[slot] = SampleSlot{};
        store.slots[slot].is_synth = 1;
    }
    // Changes the rig's own sequence; the engine sees the edit at the next hit().
    Step& step(int c, int s) { return seq.channels[c].steps[s]; }
    void push() {
        engine_set_sequence(e, seq);
        engine_apply(e, &store);
        pushed = true;
    }
    ChannelState& ch(int c) { return e->channels[c]; }
    Voice& voice(int c) { return e->channels[c].voice; }
    // The first hit applies the settings; later ones only hand over the steps (as between applies).
    void hit(int c, int s, int hit_index = 1, bool may_sound = true) {
        if (!pushed) {
            push();
        } else {
            // Writing live directly skips engine_apply but still brings over later edits such as
            // choke flags. A smooth_gain that a test forced to 65536 after the first hit also
            // stays in place, which the direction test relies on.
            e->live = seq;
        }
        // trigger_hit receives just the channel, so the step and hit number have to be in the
        // channel state first. Hit 1 is the step's first; higher numbers are its repeats.
        ch(c).current_step = s;
        ch(c).hit_index = hit_index;
        trigger_hit(e, &store, c, may_sound);
    }
    std::vector<int32_t> render(int c, int n) {
        std::vector<int32_t> out(2 * n);
        // The slot is taken from the voice, not from the channel number, because they differ:
        // channel 2 picks slot 2 or 3, and channel 3 plays slot 4.
        render_voice(e, &ch(c), &store.slots[voice(c).slot], out.data(), n);
        return out;
    }
};

// ---- levels and slots ----

TEST(VoiceTrigger, NoteLevelsAndSlots) {
    // Step volume counts in eighths of a base level. The base is 32768 for an ordinary note, boost
    // * 32768 / 100 for an accent, and 65536 for both on channel 2. Volume 5 on channel 1 gives
    // 32768 * 5 / 8 = 20480, and volume 3 at boost 150 gives 49152 * 3 / 8 = 18432.
    struct Case {
        int channel;
        uint8_t state;
        uint8_t volume;
        int boost;
        int32_t level;
        int slot;
    };
    static const Case kCases[] = {
        {0, kStepNote, 8, 200, 32768, 0},    // an ordinary note plays at half level
        {0, kStepAccent, 8, 200, 65536, 0},  // an accent at boost 200 at full level
        {1, kStepNote, 5, 200, 20480, 1},
        {3, kStepAccent, 3, 150, 18432, 4},  // accent level (150 * 32768 + 50) / 100 = 49152
        {5, kStepAccent, 8, 100, 32768, 6},
        {2, kStepNote, 8, 200, 65536, 3},    // channel 2: full level, the note from its second sound
        {2, kStepAccent, 8, 200, 65536, 2},  // and the accent from its first
        {2, kStepAccent, 4, 200, 32768, 2},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(testing::Message() << "channel " << k.channel << " state " << int(k.state));
        Rig r;
        // Sounds go into all the slots, so a wrong slot choice still plays something and shows up
        // as a wrong slot number instead of as silence.
        for (int s = 0; s < kSampleSlots; ++s) r.sound(s, ramp(100, 10, s));
        r.seq.accent_boost = k.boost;
        r.step(k.channel, 0).state = k.state;
        r.step(k.channel, 0).volume = k.volume;
        r.hit(k.channel, 0);
        const Voice& v = r.voice(k.channel);
        EXPECT_EQ(v.playing, 1);
        EXPECT_EQ(v.level, k.level);
        EXPECT_EQ(v.base_level, k.level);
        // A new note takes its level at once; ramps are for changes while it sounds.
        EXPECT_EQ(v.level_ramp, 0);
        EXPECT_EQ(v.slot, k.slot);
        EXPECT_NE(r.e->notes_hit & (1u << k.channel), 0u);
        // The first frame plays the chosen slot's first sample (its own offset tells them apart).
        std::vector<int32_t> out = r.render(k.channel, 1);
        // The multiplication needs 64 bits, since 39322 * 65536 overflows an int32_t. This product
        // is truncated, while the sample product below is rounded by adding 32768. For slot 4 at
        // level 18432, g is 11059 and the output is (44236 + 32768) >> 16 = 1.
        int32_t g = static_cast<int32_t>((39322ll * k.level) >> 16);
        EXPECT_EQ(out[0], (k.slot * g + 32768) >> 16);
    }
}

TEST(VoiceTrigger, FullScaleNoteReachesTheChannelBufferAtThreeTenths) {
    Rig r;
    r.sound(0, std::vector<int16_t>(64, 32767));
    r.step(0, 0).state = kStepNote;
    r.hit(0, 0);
    std::vector<int32_t> out = r.render(0, 4);
    // gain 0.6 (39322) x level 0.5: (32767 * 19661 + 32768) >> 16
    EXPECT_EQ(out[0], 9830);
    // Pan 0 gives both sides the same gain.
    EXPECT_EQ(out[1], 9830);
    r.step(0, 1).state = kStepAccent;
    r.hit(0, 1);
    // The first note is still sounding when the accent replaces it. What it owes goes to the
    // residual, which render() does not mix in, so this frame holds the accent alone. The expected
    // value is 19660, twice the ordinary note.
    out = r.render(0, 1);
    EXPECT_EQ(out[0], (32767 * 39322 + 32768) >> 16);
}

TEST(VoiceTrigger, HitsThatMayNotSoundOnlyMarkTheGrid) {
    Rig r;
    r.sound(0, ramp(100));
    r.step(0, 0).state = kStepNote;
    // With may_sound false, the channel's bit in notes_hit is still set but the voice is left
    // unstarted.
    r.hit(0, 0, 1, false);
    EXPECT_EQ(r.e->notes_hit, 1u);
    EXPECT_EQ(r.voice(0).playing, 0);
    r.step(0, 1).state = kStepCut;
    r.hit(0, 1, 1, true);
    EXPECT_EQ(r.e->notes_hit, 1u);  // cuts do not flash
}

// ---- rates ----

TEST(VoiceRates, TuningFineAndSampleRate) {
    struct Case {
        uint32_t rate;
        int tune, fine, pitch;
        // Where the table is used, shifting its entry left by 2 turns a ratio with 30 fraction
        // bits into the 32 of the increment.
        uint64_t inc;
    };
    static const Case kCases[] = {
        {44100, 0, 0, 0, kFrame},
        {44100, 12, 0, 0, 2 * kFrame},      // +12 semitones doubles the increment
        {44100, -12, 0, 0, kFrame / 2},
        {44100, 0, 0, 12, 2 * kFrame},      // so does step pitch +12
        {44100, 0, 0, -12, kFrame / 2},
        {22050, 0, 0, 0, kFrame / 2},       // a 22050 Hz sound advances half a frame
        {44100, 1, 0, 0, uint64_t{kSemitoneTable[1]} << 2},
        {44100, 0, 100, 0, uint64_t{kSemitoneTable[1]} << 2},  // fine +100 is tune +1
        {44100, 24, 0, 12, 8 * kFrame},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(testing::Message() << k.rate << " tune " << k.tune << " fine " << k.fine << " pitch " << k.pitch);
        Rig r;
        r.sound(0, ramp(100), k.rate);
        r.seq.channels[0].tune = k.tune;
        r.seq.channels[0].fine = k.fine;
        r.step(0, 0).state = kStepNote;
        r.step(0, 0).pitch = static_cast<int8_t>(k.pitch);
        r.hit(0, 0);
        // The increment is fixed by the trigger, so no rendering is needed to read it.
        EXPECT_EQ(r.voice(0).inc, k.inc);
    }
}

TEST(VoiceRates, HalfRateSoundInterpolatesBetweenSamples) {
    std::vector<int16_t> pcm = ramp(8, 1000);
    SampleSlot s = slot_of(pcm, 22050);
    // 22050 / 44100 is half a frame per output frame, so 8 samples last 16 frames. Odd frames fall
    // midway between two samples, such as (0 + 1000) / 2 = 500.
    Voice v = note_on(s, kFrame / 2);
    std::vector<int32_t> l = left_of(render_bare(&v, s, 16));
    std::vector<int32_t> want = {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000, 6500, 7000, 3500};
    EXPECT_EQ(l, want);  // the last sample fades toward the zero past the end
}

TEST(VoiceRates, DmcAtDownsample15PlaysAtTheFastestChipRate) {
    Rig r;
    r.sound(0, ramp(64, 100), kDmcRate, true);
    r.seq.channels[0].downsample = 15;
    r.step(0, 0).state = kStepNote;
    r.hit(0, 0);
    const Voice& v = r.voice(0);
    // About 0.7516 source frames per output frame. The fast path test uses the same number as the
    // base increment of its DMC cases.
    EXPECT_EQ(v.inc, 3227939584u);
    EXPECT_EQ(v.ds_active, 0);  // downsample picks the chip rate, it does not downsample
    // 1789772.7 / 54 = 33143.94 samples per second.
    EXPECT_NEAR(static_cast<double>(v.inc) * 44100 / kFrame, 1789772.7 / 54, 0.01);
    // Nearest sample, no interpolation.
    std::vector<int32_t> l = left_of(r.render(0, 8));
    std::vector<int32_t> want;
    // The 64-bit counter keeps the product from overflowing. Truncating it gives source frames 0,
    // 0, 1, 2, 3, 3, 4, 5, so some samples are heard twice. 19661 is gain 0.6 times level 0.5.
    for (uint64_t f = 0; f < 8; ++f) {
        int raw = static_cast<int>(100 * ((f * 3227939584u) >> 32));
        want.push_back(static_cast<int32_t>((raw * 19661ll + 32768) >> 16));
    }
    EXPECT_EQ(l, want);
}

TEST(VoiceRates, DmcPeriodFollowsDownsample) {
    Rig r;
    r.sound(0, ramp(64, 100), kDmcRate, true);
    // Index 0 picks a period of 428 clocks, about 4181.7 samples per second, or roughly 0.095
    // source frames per output frame.
    r.seq.channels[0].downsample = 0;
    r.step(0, 0).state = kStepNote;
    r.hit(0, 0);
    // 1789772.7 / 428 samples per second
    EXPECT_NEAR(static_cast<double>(r.voice(0).inc) * 44100 / kFrame, 1789772.7 / 428, 0.01);
}

TEST(VoiceRates, Downsample8HoldsEverySecondSampleForTwoFrames) {
    Rig r;
    r.sound(0, ramp(64, 10, 1));
    r.seq.channels[0].downsample = 8;
    // An accent at boost 200 has level 65536, so once smooth_gain is also 65536 the source values
    // come out unscaled.
    r.step(0, 0).state = kStepAccent;
    r.hit(0, 0);
    const Voice& v = r.voice(0);
    ASSERT_EQ(v.ds_active, 1);
    // The hold position moves half a unit per output frame, so a new source sample is picked up
    // every second frame.
    EXPECT_EQ(v.ds_inc, kFrame / 2);
    r.ch(0).smooth_gain = 65536;  // unity, so the output is the held sample
    std::vector<int32_t> l = left_of(r.render(0, 64));
    for (int f = 0; f < 64; ++f) {
        SCOPED_TRACE(f);
        int index = 2 * ((f + 1) / 2);  // 0, 2, 2, 4, 4, ...
        // Needed for the last frame alone: f = 63 gives 2 * 32 = 64, one past the end of the
        // 64-sample sound.
        if (index > 63) index = 63;
        EXPECT_EQ(l[f], 1 + 10 * index);
    }
}

// ---- reverse, tail, empty slot ----

TEST(VoicePlayback, ReversedNoteStartsAtTheEndAndStopsAfterItsTail) {
    Rig r;
    r.sound(0, ramp(10, 1000, 1000));
    r.step(0, 0).state = kStepAccent;
    r.step(0, 0).reverse = 1;
    r.hit(0, 0);
    r.ch(0).smooth_gain = 65536;
    // A reversed note begins on its last frame, index 9 of 10. It plays 10 frames and then a tail
    // of 1000 * 15 / 16, 1000 * 14 / 16 and so on, truncated, which reaches zero on frame 26 and
    // avoids a click.
    EXPECT_EQ(r.voice(0).pos, 9 * kFrame);
    std::vector<int32_t> l = left_of(r.render(0, 30));
    std::vector<int32_t> want = {10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000,
                                 // 16-frame tail from the region start's value
                                 937, 875, 812, 750, 687, 625, 562, 500, 437, 375, 312, 250, 187, 125, 62, 0,
                                 0, 0, 0, 0};
    EXPECT_EQ(l, want);
    EXPECT_EQ(r.voice(0).playing, 0);
}

TEST(VoicePlayback, EmptySlotStopsOnItsFirstFrame) {
    Rig r;
    // No sound was loaded, so slot 0 has no samples. The trigger does not look at that; the
    // renderer finds out and ends the voice.
    r.step(0, 0).state = kStepNote;
    r.hit(0, 0);
    EXPECT_EQ(r.voice(0).playing, 1);
    std::vector<int32_t> out = r.render(0, 8);
    EXPECT_EQ(out, std::vector<int32_t>(16, 0));
    EXPECT_EQ(r.voice(0).playing, 0);
}

TEST(VoicePlayback, SoundWithoutARateDoesNotHang) {
    Rig r;
    // A rate of 0 gives an increment of 0, so the position would never reach the end of the sound.
    // The renderer has to stop such a voice itself.
    r.sound(0, std::vector<int16_t>(100, 5000), 0);
    r.step(0, 0).state = kStepNote;
    r.hit(0, 0);
    EXPECT_EQ(r.render(0, 4), std::vector<int32_t>(8, 0));
    EXPECT_EQ(r.voice(0).playing, 0);
}

TEST(VoicePlayback, EmptyStepTurnsTheDirectionAtTheCurrentPosition) {
    Rig r;
    r.sound(0, ramp(100, 100));
    r.step(0, 0).state = kStepAccent;
    r.hit(0, 0);
    r.ch(0).smooth_gain = 65536;
    r.render(0, 5);  // plays 0..4, now at 5
    // This step holds no note, just a direction: 1 turns the sounding voice backward and 2
    // forward. The position stays put, so frame 5 plays next, then 4 and 3.
    r.step(0, 1).reverse = 1;
    r.hit(0, 1);
    EXPECT_EQ(r.voice(0).backwards, 1);
    EXPECT_EQ(left_of(r.render(0, 3)), (std::vector<int32_t>{500, 400, 300}));
    // The backward pass left the position at 2, so playing forward resumes with 200.
    r.step(0, 2).reverse = 2;
    r.hit(0, 2);
    EXPECT_EQ(left_of(r.render(0, 3)), (std::vector<int32_t>{200, 300, 400}));
    // A later hit of the step changes nothing.
    r.step(0, 3).reverse = 1;
    r.hit(0, 3, 2);
    EXPECT_EQ(r.voice(0).backwards, 0);
}

// ---- slides and level ramps ----

TEST(VoiceSlide, OctaveGlideOver1764Frames) {
    Rig r;
    // Long enough to outlast the glide, which uses up about 1.5 source frames per output frame.
    r.sound(0, ramp(8000, 1));
    r.step(0, 0).state = kStepNote;
    r.hit(0, 0);
    // A pitch on a step without a note slides the sounding voice there instead of starting it
    // again.
    r.step(0, 1).pitch_set = 1;
    r.step(0, 1).pitch = 12;
    r.hit(0, 1);
    Voice& v = r.voice(0);
    EXPECT_EQ(v.slide_left, 1764);
    EXPECT_EQ(v.slide_step, 9510);  // (33554432 - 16777216) / 1764, toward zero
    r.render(0, 1763);
    EXPECT_EQ(v.slide_left, 1);
    // One frame before the end the pitch is 33543346, still 11086 short of the target, which is
    // more than one step of 9510.
    EXPECT_EQ(v.cur_pitch, 16777216 + 1763 * 9510);
    EXPECT_EQ(v.inc, (kFrame * static_cast<uint64_t>(v.cur_pitch)) >> 24);
    r.render(0, 1);
    EXPECT_EQ(v.slide_left, 0);
    // The last frame sets the target itself. Adding one more step would leave the pitch 1576
    // short, because slide_step was truncated.
    EXPECT_EQ(v.cur_pitch, 33554432);
    EXPECT_EQ(v.inc, 2 * kFrame);
}

TEST(VoiceSlide, WithoutASoundingNoteNothingHappens) {
    Rig r;
    r.sound(0, ramp(100));
    r.step(0, 1).pitch_set = 1;
    r.step(0, 1).pitch = 12;
    r.step(0, 1).volume = 2;
    // Pitch and volume changes need a playing voice. Without one the fields keep their initial
    // zeros, and no slide or ramp waits for the next note.
    r.hit(0, 1);
    const Voice& v = r.voice(0);
    EXPECT_EQ(v.slide_left, 0);
    EXPECT_EQ(v.pitch_target, 0);
    EXPECT_EQ(v.level_ramp, 0);
}

TEST(VoiceLevel, VolumeChangeRampsOver64Frames) {
    Rig a, b;
    // Both rigs go through the same hits, so the size of the render calls is the one difference
    // between them.
    for (Rig* r : {&a, &b}) {
        r->sound(0, std::vector<int16_t>(512, 10000));
        r->step(0, 0).state = kStepNote;
        r->hit(0, 0);
        r->step(0, 1).volume = 4;
        r->hit(0, 1);
        EXPECT_EQ(r->voice(0).level_target, 16384);
        EXPECT_EQ(r->voice(0).level_ramp, 8);
    }
    // The way from 32768 to 16384 is split into 8 equal steps of 2048. A step is taken before its
    // sub-block is rendered, so the first 8 frames already play at 30720.
    static const int32_t kLevels[8] = {30720, 28672, 26624, 24576, 22528, 20480, 18432, 16384};
    std::vector<int32_t> pieces;
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        std::vector<int32_t> out = b.render(0, 8);
        EXPECT_EQ(b.voice(0).level, kLevels[k]);
        // For level 30720, g is 18432 and the output is (10000 * 18432 + 32768) >> 16 = 2813.
        const int32_t g = static_cast<int32_t>((39322ll * kLevels[k]) >> 16);
        EXPECT_EQ(out[0], (10000 * g + 32768) >> 16);
        // Index 14 is the left side of the eighth frame: the level is flat within a sub-block.
        EXPECT_EQ(out[14], out[0]);
        pieces.insert(pieces.end(), out.begin(), out.end());
    }
    // One 64-frame call steps the ramp in the same 8-frame sub-blocks.
    EXPECT_EQ(a.render(0, 64), pieces);
    EXPECT_EQ(a.voice(0).level, 16384);
    EXPECT_EQ(a.voice(0).level_ramp, 0);
}

// ---- cuts, choke and the residual ----

TEST(VoiceResidual, StopHandsTheLastValueToADecayThatEndsAtZero) {
    std::vector<int16_t> pcm(64, 10000);
    SampleSlot s = slot_of(pcm);
    Voice v = note_on(s, kFrame);
    v.level = 32768;
    // Rendering first gives the voice a last value of 10000, which is what voice_stop scales into
    // the residual.
    render_bare(&v, s, 3);
    v.send_key = (3 * 128 + 5) * 4;
    v.note_send = 2;
    // The first gain applies to both sides and the other two to left and right. 39322 times level
    // 32768, shifted right by 16, is the 19661 used below.
    voice_stop(&v, VoiceGains{39322, 65536, 0});
    EXPECT_EQ(v.playing, 0);
    EXPECT_EQ(v.residual[0], 3000);  // (19661 * 10000 + 32768) >> 16
    EXPECT_EQ(v.residual[1], 0);     // that side's gain was zero
    EXPECT_EQ(v.residual_key, (3 * 128 + 5) * 4 + 2);
    voice_stop(&v, kUnity);  // a stopped voice owes nothing more
    EXPECT_EQ(v.residual[0], 3000);

    std::vector<int32_t> out(2 * 400);
    ASSERT_TRUE(voice_render_residual(&v, out.data(), 400));
    EXPECT_EQ(out[0], 3000);
    EXPECT_EQ(out[2], 2906);  // 3000 - ceil(3000 / 32)
    EXPECT_EQ(out[4], 2906 - 91);
    int zero_at = -1;
    for (int f = 1; f < 400; ++f) {
        // The amount removed is value / 32 rounded up, so a positive value loses at least 1 per
        // frame: 31 goes to 30. Rounding down would take nothing below 32 and leave a constant
        // offset.
        ASSERT_LE(out[2 * f], out[2 * f - 2]);
        ASSERT_EQ(out[2 * f + 1], 0);
        if (zero_at < 0 && out[2 * f] == 0) zero_at = f;
    }
    ASSERT_GT(zero_at, 0);
    EXPECT_EQ(v.residual[0], 0);
    // A false return means nothing is owed any more on either side.
    EXPECT_FALSE(voice_render_residual(&v, out.data(), 8));
}

TEST(VoiceResidual, NegativeResidualAndTheTailValue) {
    // The fields are set by hand because voice_stop works from the voice alone and needs no slot.
    // The tail value is chosen so that the result, -1600 * 12 / 16, is exact.
    Voice v{};
    v.playing = 1;
    v.level = 65536;
    v.last = -1600;
    v.tail = 4;  // inside the end tail: 12/16 of the last value
    voice_stop(&v, kUnity);
    EXPECT_EQ(v.residual[0], -1200);
    std::vector<int32_t> out(2 * 300);
    voice_render_residual(&v, out.data(), 300);
    EXPECT_EQ(out[0], -1200);
    // Rounding toward minus infinity makes a negative value move by at least 1 as well, so it also
    // arrives at zero.
    EXPECT_EQ(out[2], -1200 + 38);  // -1200 - floor(-1200 / 32)
    EXPECT_EQ(v.residual[0], 0);
    EXPECT_EQ(out[2 * 299], 0);
}

TEST(VoiceResidual, ANewNoteFadesTheOldOneThroughTheResidual) {
    Rig r;
    r.sound(0, std::vector<int16_t>(256, 20000));
    r.step(0, 0).state = kStepNote;
    r.hit(0, 0);
    r.render(0, 10);
    r.hit(0, 0);
    EXPECT_EQ(r.voice(0).playing, 1);
    // The old note's last output, 6000, is saved before the voice is set up again, and the new
    // note must not erase it.
    EXPECT_EQ(r.voice(0).residual[0], (20000 * 19661 + 32768) >> 16);
    // The new note has rendered nothing yet, so stopping it now would add nothing to the residual.
    EXPECT_EQ(r.voice(0).last, 0);
    EXPECT_EQ(r.voice(0).pos, 0u);
}

TEST(VoiceChoke, OnlyTheHighestChannelOfOneEventKeepsSounding) {
    Rig r;
    for (int s = 0; s < kSampleSlots; ++s) r.sound(s, std::vector<int16_t>(4096, 8000));
    // Channel 5 plays slot 6, so this makes it the synth channel.
    r.synth(6);
    // The first round runs without choke flags, so that the voices are sounding with a last value
    // of 8000 when the second round begins.
    for (int c = 0; c < kChannels; ++c) r.step(c, 0).state = kStepNote;
    for (int c = 0; c < kChannels; ++c) {
        r.hit(c, 0);
        r.render(c, 4);
    }
    for (int c : {0, 1, 4, 5}) r.seq.channels[c].choke = 1;  // channel 5 is a synth: square, no choke
    // One event: every channel starts a note, in ascending order.
    for (int c = 0; c < kChannels; ++c) r.hit(c, 0);
    // Channel 4 is the last sample channel of the group to hit, so it silences 0 and 1, including
    // the notes they began in this same event.
    EXPECT_EQ(r.voice(0).playing, 0);
    EXPECT_EQ(r.voice(1).playing, 0);
    EXPECT_EQ(r.voice(2).playing, 1);  // not in the group
    EXPECT_EQ(r.voice(3).playing, 1);
    EXPECT_EQ(r.voice(4).playing, 1);
    EXPECT_EQ(r.voice(5).playing, 1);
    // The choked notes had sounded: their last values are in the residual, once.
    const int32_t owed = (8000 * 19661 + 32768) >> 16;
    // Restarting channel 0 saved 2400. The new note was then choked before its first frame, with a
    // last value of 0, so it leaves that amount unchanged.
    EXPECT_EQ(r.voice(0).residual[0], owed);
    EXPECT_EQ(r.voice(1).residual[1], owed);
}

TEST(VoiceCut, SampleNoteStopsSynthNoteIsReleased) {
    Rig r;
    r.sound(0, std::vector<int16_t>(256, 4000));
    r.synth(1);
    r.step(0, 0).state = kStepNote;
    r.step(1, 0).state = kStepNote;
    r.hit(0, 0);
    r.hit(1, 0);
    r.render(0, 4);
    r.render(1, 64);
    r.step(0, 1).state = kStepCut;
    r.step(1, 1).state = kStepCut;
    r.hit(0, 1);
    r.hit(1, 1);
    EXPECT_EQ(r.voice(0).playing, 0);
    EXPECT_NE(r.voice(0).residual[0], 0);
    EXPECT_EQ(r.voice(1).playing, 1);
    // A synth is not stopped dead: its envelope gets a new decay, and the voice counts as playing
    // until that has run out.
    EXPECT_EQ(r.voice(1).synth_voice.env_decay, kSynthCutDecay);
    // The limit of 12800 frames, about 0.29 seconds, makes a release that never ends fail the test
    // instead of hanging it.
    for (int i = 0; i < 100 && r.voice(1).playing; ++i) r.render(1, 128);
    EXPECT_EQ(r.voice(1).playing, 0);
}

TEST(VoiceSynth, LegatoKeepsTheEnvelopeADifferentSendRestarts) {
    Rig r;
    r.synth(0);
    r.step(0, 0).state = kStepNote;
    r.step(0, 1).state = kStepNote;
    r.step(0, 1).pitch = 7;
    r.hit(0, 0);
    EXPECT_EQ(r.voice(0).synth, 1);
    // An ordinary synth note has level 65536, where most sample channels would have 32768.
    EXPECT_EQ(r.voice(0).level, 65536);
    r.render(0, 256);
    // Copied by value, so the next hit can be checked against the envelope as it stood before.
    const int32_t env = r.voice(0).synth_voice.env;
    ASSERT_GT(env, 0);
    r.hit(0, 1);
    EXPECT_EQ(r.voice(0).synth_voice.env, env);  // legato
    // The sounding voice is kept, so the level goes through the 8-step ramp rather than jumping.
    EXPECT_EQ(r.voice(0).level_ramp, 8);
    EXPECT_EQ(r.voice(0).residual[0], 0);
    r.step(0, 2).state = kStepNote;
    // The voice feeds one send at a time. A note with another send therefore cannot continue it:
    // the old sound goes to the residual and the envelope starts from zero.
    r.step(0, 2).send = 1;
    r.render(0, 64);
    r.hit(0, 2);
    EXPECT_EQ(r.voice(0).synth_voice.env, 0);  // a new note
    EXPECT_NE(r.voice(0).residual[0], 0);
}

TEST(VoiceMute, MuteWinsSoloSilencesTheOthers) {
    struct Case {
        uint8_t mute[6];
        uint8_t solo[6];
        bool audible[6];
    };
    // In the last row channel 2 is both muted and soloed and stays silent, which leaves channel 4
    // as the one audible channel.
    static const Case kCases[] = {
        {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}},
        {{0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 0, 1, 1, 1, 1}},
        {{0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0}},
        {{0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 1, 0}, {0, 0, 0, 0, 1, 0}},
    };
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        SCOPED_TRACE(i);
        Sequence s;
        init_sequence(&s);
        for (int c = 0; c < kChannels; ++c) {
            s.channels[c].mute = kCases[i].mute[c];
            s.channels[c].solo = kCases[i].solo[c];
        }
        for (int c = 0; c < kChannels; ++c) EXPECT_EQ(audible(s, c), kCases[i].audible[c]) << "channel " << c;
    }
}

// ---- sample edits ----

// 3280 frames, positive except where a case puts its sign changes.
std::vector<int16_t> signed_sound(std::initializer_list<std::pair<int, int>> negative_runs, int zero_at = -1) {
    std::vector<int16_t> v(3280, 700);
    // The runs are half-open, so {1637, 1643} changes sign at exactly 1637 and 1643.
    for (auto [from, to] : negative_runs)
        for (int i = from; i < to; ++i) v[i] = -700;
    if (zero_at >= 0) v[zero_at] = 0;
    return v;
}

// Trims count in 328ths of the sound: 3280 * 164 / 328 = 1640, and a trim_end of 82 puts the end
// at 3280 * 246 / 328 = 2460. In "too short" the nearest crossings would be 1637 and 1643, a
// region of 6 frames against a minimum of 40, so neither point moves.
TEST(SampleEdits, TrimsMoveToTheNearestZeroCrossing) {
    struct Case {
        const char* name;
        std::vector<int16_t> pcm;
        SampleEdit edit;
        // Fades count in 64ths: 3280 * 16 / 64 = 820 and 3280 * 8 / 64 = 410.
        uint32_t region_start, region_frames, fade_in, fade_out;
    };
    const Case kCases[] = {
        // trim_start 164 = frame 1640; crossings at 1637 and 1643 are as near: backward wins;
        // the end moves from 3280 to the zero at 3279.
        {"half", signed_sound({{1637, 1643}}, 3279), {164, 0, 0, 0}, 1637, 1642, 0, 0},
        {"forward nearer", signed_sound({{1638, 1641}}, 3279), {164, 0, 0, 0}, 1641, 1638, 0, 0},
        {"no crossing", signed_sound({}), {164, 0, 0, 0}, 1640, 1640, 0, 0},
        // the end's nearest crossing lies before start + minimum: the points stay
        {"too short", signed_sound({{1637, 1643}}), {164, 0, 0, 0}, 1640, 1640, 0, 0},
        {"trim end", signed_sound({}), {0, 82, 0, 0}, 0, 2460, 0, 0},
        {"fades", signed_sound({}), {0, 0, 16, 8}, 0, 3280, 820, 410},
        // a full fade-in is limited to the length less the minimum (40 frames)
        {"long fade", signed_sound({}), {0, 0, 64, 0}, 0, 3280, 3240, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        std::vector<int16_t> pcm = k.pcm;
        SampleSlot s = slot_of(pcm);
        apply_slot_edit(&s, k.edit);
        EXPECT_EQ(s.region_start, k.region_start);
        EXPECT_EQ(s.region_frames, k.region_frames);
        EXPECT_EQ(s.fade_in_frames, k.fade_in);
        EXPECT_EQ(s.fade_out_frames, k.fade_out);
        // The slot keeps the edit as it was requested, not the points it was moved to.
        EXPECT_EQ(std::memcmp(&s.edit, &k.edit, 6), 0);
    }
}

TEST(SampleEdits, StoreFollowsTheSequenceAndPlaysTheRegion) {
    Rig r;
    r.sound(0, signed_sound({{1637, 1643}}, 3279));
    // Marks the first frame of the region. It has to stay negative, or the zero crossing would
    // move away from 1637.
    r.data[0][1637] = -1234;
    r.seq.edits[0] = SampleEdit{164, 0, 0, 0};
    apply_sample_edits(&r.store, r.seq);
    EXPECT_EQ(r.store.slots[0].region_start, 1637u);
    r.step(0, 0).state = kStepAccent;
    r.hit(0, 0);
    r.ch(0).smooth_gain = 65536;
    std::vector<int32_t> l = left_of(r.render(0, 2));
    EXPECT_EQ(l[0], -1234);  // the second half, from its zero crossing
    EXPECT_EQ(l[1], -700);
    // Clearing the edit gives the whole sound back.
    r.seq.edits[0] = SampleEdit{0, 0, 0, 0};
    apply_sample_edits(&r.store, r.seq);
    EXPECT_EQ(r.store.slots[0].region_start, 0u);
    // An edit of all zeros stores a length of 0, which stands for the whole sound. An edit with
    // fades alone stores the full 3280 instead.
    EXPECT_EQ(r.store.slots[0].region_frames, 0u);
}

TEST(SampleEdits, UnnormalisedTrimsFallBackToTheWholeSound) {
    std::vector<int16_t> pcm = signed_sound({});
    SampleSlot s = slot_of(pcm);
    // 400 is more than the 328 units of the whole sound, so nothing would be left to play. The
    // trim is ignored rather than clamped to a tiny region.
    apply_slot_edit(&s, SampleEdit{400, 0, 0, 0});
    EXPECT_EQ(s.region_start, 0u);
    EXPECT_EQ(s.region_frames, 3280u);
    apply_slot_edit(&s, SampleEdit{0, 400, 200, 200});
    EXPECT_EQ(s.region_frames, 3280u);
    // Fades of 200 each lie far beyond 64. Together they are held to the length less the 40-frame
    // minimum, so they cannot overlap.
    EXPECT_LE(s.fade_in_frames + s.fade_out_frames, 3280u - 40u);
}

TEST(SampleEdits, EmptyAndSynthSlotsKeepNoRegion) {
    SampleSlot s{};
    s.is_synth = 1;
    apply_slot_edit(&s, SampleEdit{10, 10, 5, 5});
    // The edit is still recorded, while the region and fades stay zero because there are no frames
    // to derive them from.
    EXPECT_EQ(s.edit.trim_start, 10);
    EXPECT_EQ(s.region_frames, 0u);
    EXPECT_EQ(s.fade_in_frames, 0u);
}

TEST(SampleEdits, DmcRegionIsDecodedAgainFromItsBytes) {
    std::vector<uint8_t> bytes(41);
    uint32_t seed = 7;
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random_next(&seed));
    // One byte holds 8 one-bit steps, so 41 bytes decode to 328 samples.
    std::vector<int16_t> pcm(8 * bytes.size());
    dmc_decode(bytes.data(), static_cast<uint32_t>(bytes.size()), pcm.data());
    // The edit overwrites pcm in place, so the full decode is kept aside for the check at the end.
    const std::vector<int16_t> whole = pcm;
    SampleSlot s = slot_of(pcm, kDmcRate, true);
    s.dmc_bytes = bytes.data();
    s.dmc_size = static_cast<uint32_t>(bytes.size());
    // 328 frames: start 328 * 100 / 328 = 100, end 328 * 300 / 328 = 300 -> bytes 12 .. 38
    apply_slot_edit(&s, SampleEdit{100, 28, 0, 0});
    // The decoded part is written to the front of the buffer, so the region starts at 0 although
    // the sound starts at byte 12. Start 100 / 8 is rounded down to 12 and end 300 / 8 up to 38,
    // which makes 26 bytes.
    EXPECT_EQ(s.region_start, 0u);
    EXPECT_EQ(s.region_frames, 8u * 26u);
    // DMC bits are changes relative to the running value, so decoding from byte 12 need not match
    // the same stretch of the full decode. The expected part therefore comes from its own
    // dmc_decode call.
    std::vector<int16_t> part(8 * 26);
    dmc_decode(bytes.data() + 12, 26, part.data());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), pcm.begin()));
    apply_slot_edit(&s, SampleEdit{0, 0, 0, 0});
    EXPECT_EQ(s.region_frames, 0u);
    EXPECT_EQ(pcm, whole);
}

TEST(SampleEdits, FadedReadsScaleTheEdges) {
    std::vector<int16_t> pcm(3280, 1000);
    SampleSlot s = slot_of(pcm);
    apply_slot_edit(&s, SampleEdit{0, 0, 16, 8});  // fade-in 820, fade-out 410
    Voice v = note_on(s, kFrame);
    EXPECT_EQ(voice_faded(&v, &s, 0), 0);
    // Halfway up the fade the exact value is 500; the fixed-point gain rounds down and gives 499.
    EXPECT_EQ(voice_faded(&v, &s, 410), 499);
    EXPECT_EQ(voice_faded(&v, &s, 820), 1000);
    // The fade-out counts the distance to the last frame, 3279. At a distance of 410 the gain is
    // still full, and at 0 it is silent.
    EXPECT_EQ(voice_faded(&v, &s, 3279 - 410), 1000);
    EXPECT_EQ(voice_faded(&v, &s, 3279), 0);
}

// ---- the fast runs against the general path ----

bool same_state(const Voice& a, const Voice& b) {
    return a.pos == b.pos && a.inc == b.inc && a.last == b.last && a.tail == b.tail && a.playing == b.playing &&
           a.backwards == b.backwards && a.cur_pitch == b.cur_pitch && a.slide_left == b.slide_left &&
           a.ds_pos == b.ds_pos && a.ds_inc == b.ds_inc && a.held_index == b.held_index &&
           a.held_value == b.held_value && a.level == b.level;
}

TEST(VoiceFastPath, GivesExactlyTheGeneralPathsSamples) {
    struct Case {
        const char* name;
        uint32_t rate;
        bool dmc;
        bool backwards;
        int downsample;
        int32_t pitch;  // 8.24
        SampleEdit edit;
        int slide_frames;  // a slide over this many frames starts at frame 300 (0 = none)
    };
    static const Case kCases[] = {
        {"forward", 44100, false, false, 0, 1 << 24, {0, 0, 0, 0}, 0},
        {"forward, fades", 44100, false, false, 0, 23726566, {0, 0, 10, 12}, 0},
        {"forward, two frames a step", 44100, false, false, 0, 2 << 24, {0, 0, 4, 4}, 0},
        {"forward, trims", 22050, false, false, 0, 9415894, {30, 40, 3, 3}, 0},
        {"reverse", 44100, false, true, 0, 14946800, {0, 0, 0, 0}, 0},
        {"reverse, fades", 44100, false, true, 0, 33554432, {20, 0, 9, 7}, 0},
        {"dmc", kDmcRate, true, false, 0, 1 << 24, {0, 0, 0, 0}, 0},
        {"dmc, fades", kDmcRate, true, false, 0, 12568711, {0, 0, 5, 11}, 0},
        {"downsample 8", 44100, false, false, 8, 1 << 24, {0, 0, 0, 0}, 0},
        {"downsample 13, fades", 44100, false, false, 13, 28215802, {0, 0, 6, 6}, 0},
        {"downsample 3, fades, slow", 44100, false, false, 3, 8887421, {10, 10, 20, 20}, 0},
        {"downsample reversed", 44100, false, true, 5, 1 << 24, {0, 0, 4, 4}, 0},
        {"slide", 44100, false, false, 0, 1 << 24, {0, 0, 2, 2}, 700},
        {"slide, downsample", 44100, false, false, 6, 1 << 24, {0, 0, 2, 2}, 500},
    };
    // Uneven sizes make the calls begin and end at odd places inside the 8-frame sub-blocks, the
    // fades and the tail. One pass adds up to 852 frames.
    static const int kPieces[] = {1, 7, 128, 33, 128, 2, 100, 128, 5, 128, 128, 64};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        std::vector<int16_t> pcm = noise(3000, 99);
        SampleSlot s = slot_of(pcm, k.rate, k.dmc);
        apply_slot_edit(&s, k.edit);
        // voice_on does not derive the increment, so it is given here: the chip rate of downsample
        // 15 for DMC, otherwise rate / 44100.
        const uint64_t base = k.dmc ? 3227939584u : (k.rate == 44100 ? kFrame : kFrame / 2);
        Voice fast = note_on(s, base, k.backwards, k.downsample);
        // Setting the current and target pitch together leaves no slide pending. The increment
        // must then be recomputed, before the copy, so that both voices start alike.
        fast.cur_pitch = fast.pitch_target = k.pitch;
        voice_update_inc(&fast);
        Voice slow = fast;
        int frame = 0;
        bool slid = false;
        for (int round = 0; round < 16 && (fast.playing || slow.playing); ++round) {
            for (int n : kPieces) {
                // The test runs between pieces, so a slide begins at the first piece boundary past
                // 300: the first six pieces end at 299 and the seventh at 399.
                if (k.slide_frames && !slid && frame >= 300) {
                    // Integer division turns 700 frames into 15 milliseconds and 500 into 11. Both
                    // voices get the same value, so the rounding does not affect the comparison.
                    voice_slide(&fast, 12, k.slide_frames * 1000 / 44100);
                    voice_slide(&slow, 12, k.slide_frames * 1000 / 44100);
                    slid = true;
                }
                std::vector<int32_t> a = render_bare(&fast, s, n, true);
                std::vector<int32_t> b = render_bare(&slow, s, n, false);
                // Stops at the first difference, so the message names the earliest piece that
                // differs.
                ASSERT_EQ(a, b) << "frames " << frame << ".." << frame + n;
                ASSERT_TRUE(same_state(fast, slow)) << "state after frame " << frame + n;
                frame += n;
            }
        }
        EXPECT_EQ(fast.playing, 0) << "the sound ran out";
        // Guards against a case that ends too early to compare much. At two source frames per
        // output frame the 3000 samples still last about 1500 frames.
        EXPECT_GT(frame, 1000);
    }
}

}  // namespace

// ---- through the block renderer ----

namespace {

TEST(VoiceInEngine, MutedChannelIsCutAtTheNextBlockSoloSilencesTheOthers) {
    EngineRig rig;
    ASSERT_NE(rig.e, nullptr);
    // A constant sound has a nonzero last value wherever it is cut, so the residual checks below
    // do not depend on timing.
    for (int k = 0; k < kSampleSlots; ++k) rig.load_constant(k, 12000, 200000);
    Sequence s = quiet_sequence(120000, 50);
    for (int c = 0; c < 3; ++c) s.channels[c].steps[0].state = kStepNote;
    engine_set_sequence(rig.e, s);
    rig.run(256);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rig.e->channels[c].voice.playing, 1) << c;

    s.channels[0].mute = 1;
    s.channels[2].solo = 1;
    engine_set_sequence(rig.e, s);
    // The new sequence takes effect at the start of the next block, so the shortest run is enough
    // to see the voices cut.
    rig.run(1);
    EXPECT_EQ(rig.e->channels[0].voice.playing, 0);  // muted
    EXPECT_EQ(rig.e->channels[1].voice.playing, 0);  // not soloed
    EXPECT_EQ(rig.e->channels[2].voice.playing, 1);
    // The cut notes owe their last values and decay through the residual.
    EXPECT_NE(rig.e->channels[0].voice.residual[0], 0);
    // Gives the decay time to reach exactly zero.
    rig.run(1024);
    EXPECT_EQ(rig.e->channels[0].voice.residual[0], 0);
    EXPECT_EQ(rig.e->channels[1].voice.residual[0], 0);
}

TEST(VoiceInEngine, ChokeGroupOnOneStepLeavesTheHigherChannel) {
    EngineRig rig;
    ASSERT_NE(rig.e, nullptr);
    for (int k = 0; k < kSampleSlots; ++k) rig.load_constant(k, 12000, 200000);
    Sequence s = quiet_sequence(120000, 50);
    // All three notes fall on the same step and are handled in ascending order, so 3 silences 1
    // and 4 silences 3.
    for (int c : {1, 3, 4}) {
        s.channels[c].choke = 1;
        s.channels[c].steps[0].state = kStepNote;
    }
    s.channels[0].steps[0].state = kStepNote;
    engine_set_sequence(rig.e, s);
    rig.run(64);
    EXPECT_EQ(rig.e->channels[0].voice.playing, 1);  // not in the group
    EXPECT_EQ(rig.e->channels[1].voice.playing, 0);
    EXPECT_EQ(rig.e->channels[3].voice.playing, 0);
    EXPECT_EQ(rig.e->channels[4].voice.playing, 1);
    // The choked channels 1 and 3 are marked too, because the bit records that a note was hit, not
    // that it went on sounding.
    EXPECT_EQ(rig.e->notes_hit, (1u << 0) | (1u << 1) | (1u << 3) | (1u << 4));
}

}  // namespace
