// The send effects inside the engine: which effects wake up, each effect's return on the main
// bus (echo timing, reverb tail, distortion, chorus, sweep, aura styles and restarts), silence
// detection, the render's echo bound and repeatability.
#include <gtest/gtest.h>

#include <functional>

#include "engine/modifier.h"
#include "fx_rig.h"
#include "model/numeric.h"

namespace {

TEST(EffectActivity, EffectsWakeOnlyWhenSomethingCanReachThem) {
    struct Case {
        const char* name;
        std::function<void(Sequence*)> edit;
        bool modulation, echo, reverb, aura;
    };
    const Case kCases[] = {
        {"a dry note", [](Sequence*) {}, false, false, false, false},
        {"mod send on a playing channel", [](Sequence* s) { s->channels[0].mod_send = 30; }, true, false, false, false},
        {"mod send on a channel without notes", [](Sequence* s) { s->channels[3].mod_send = 30; }, false, false, false,
         false},
        {"band-pass with a mod send", [](Sequence* s) { s->bandpass = 1; s->channels[0].mod_send = 1; }, true, false,
         false, false},
        {"a step sending to the echo", [](Sequence* s) { s->channels[0].steps[0].send = 1; }, false, true, false, false},
        {"an echo send past the channel's length",
         [](Sequence* s) {
             s->channels[1].length = 8;
             s->channels[1].steps[10].state = kStepNote;
             s->channels[1].steps[10].send = 1;
         },
         false, false, false, false},
        {"distortion passed on to the echo", [](Sequence* s) { s->dist_to_echo = 50; s->channels[2].dist_send = 20; },
         false, true, false, false},
        {"distortion without the echo", [](Sequence* s) { s->channels[2].dist_send = 20; }, false, false, false, false},
        {"a step sending to the reverb", [](Sequence* s) { s->channels[0].steps[0].send = 2; }, false, false, true,
         false},
        {"aura on", [](Sequence* s) { s->aura = 1; }, false, false, false, true},
        {"aura on takes the reverb's sends", [](Sequence* s) { s->aura = 1; s->channels[0].steps[0].send = 2; }, false,
         false, false, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FxRig rig;
        Sequence s = one_hit(0);
        c.edit(&s);
        engine_set_sequence(rig.e, s);
        engine_apply(rig.e, &rig.store);
        EXPECT_EQ(rig.e->modulation_active != 0, c.modulation);
        EXPECT_EQ(rig.e->echo_active != 0, c.echo);
        EXPECT_EQ(rig.e->reverb_active != 0, c.reverb);
        EXPECT_EQ(rig.e->aura_active != 0, c.aura);
    }
}

// At 120 bpm an echo of two sixty-fourths is 2000 frames at 32 kHz: 2756.25 output frames.
Sequence echo_hit(int mix, int feedback) {
    Sequence s = one_hit(1);
    s.echo_sync = 1;
    s.echo_division = 6;
    s.echo_mix = mix;
    s.echo_feedback = feedback;
    return s;
}

TEST(EffectsInEngine, EchoRepeatsAHitAfterItsDelay) {
    FxRig once, again;
    for (FxRig* r : {&once, &again}) r->load_constant(0, 16000, 400);
    engine_set_sequence(once.e, echo_hit(100, 0));
    engine_set_sequence(again.e, echo_hit(100, 50));
    once.render(9000);
    again.render(9000);
    // Mix 100 leaves no dry sound for the echoing step: the bus holds only the repeats, the
    // first on the first frame after 2756.25 frames.
    EXPECT_EQ(once.first_sound(), 2757);
    EXPECT_EQ(again.first_sound(), 2757);
    // Feedback only changes what comes one delay later, after 5512.5 frames.
    long differs = -1;
    for (size_t i = 0; i < once.main.size() && differs < 0; ++i)
        if (once.main[i] != again.main[i]) differs = static_cast<long>(i / 2);
    EXPECT_EQ(differs, 5513);
}

TEST(EffectsInEngine, EchoMixKeepsTheDryHitAtHalf) {
    FxRig dry, wet;
    dry.load_constant(0, 16000, 400);
    wet.load_constant(0, 16000, 400);
    engine_set_sequence(dry.e, one_hit(0));
    engine_set_sequence(wet.e, echo_hit(50, 0));
    dry.render(4000);
    wet.render(4000);
    // Up to mix 50 the dry part stays whole; the repeat is added 2757 frames later.
    for (int i = 0; i < 2 * 2757; ++i) ASSERT_EQ(wet.main[i], dry.main[i]) << i;
    EXPECT_GT(wet.energy(2757, 3300), 0);
    EXPECT_EQ(dry.energy(2757, 4000), 0);
}

TEST(EffectsInEngine, ReverbLeavesATailThatGrowsWithTheDecay) {
    FxRig dry;
    dry.load_constant(0, 16000, 400);
    engine_set_sequence(dry.e, one_hit(0));
    dry.render(1000);
    long tails[2];
    const int decays[2] = {300, 3000};
    for (int k = 0; k < 2; ++k) {
        FxRig rig;
        rig.load_constant(0, 16000, 400);
        Sequence s = one_hit(2);
        s.reverb_decay = decays[k];
        engine_set_sequence(rig.e, s);
        rig.render(300000, 128);
        tails[k] = rig.last_sound();
        // The reverb keeps the full dry sound of its steps, and its shortest tap is 251 frames
        // back at 32 kHz: the first 345 frames are the note alone.
        for (size_t i = 0; i < 2 * 345; ++i) ASSERT_EQ(rig.main[i], dry.main[i]) << i;
        EXPECT_NE(rig.main[2 * 400], dry.main[2 * 400]);
    }
    EXPECT_GT(tails[0], 5000);
    EXPECT_GT(tails[1], 2 * tails[0]);
    EXPECT_LT(tails[1], 300000 - 1);
}

TEST(EffectsInEngine, DistortionShapesTheSentPartAtItsOutputLevel) {
    FxRig dry;
    dry.load_constant(0, 16000, 400);
    engine_set_sequence(dry.e, one_hit(0));
    dry.render(300);
    for (int output : {100, 50}) {
        SCOPED_TRACE(output);
        FxRig rig;
        rig.load_constant(0, 16000, 400);
        Sequence s = one_hit(0);
        s.channels[0].dist_send = 100;
        s.dist_output = output;
        s.dist_shape = 40;
        engine_set_sequence(rig.e, s);
        rig.render(300);
        // All of the channel goes to the distortion, none stays dry.
        for (int i = 16; i < 600; ++i) {
            const int32_t shaped = distortion_shape(&rig.e->distortion, dry.main[i]);
            ASSERT_EQ(rig.main[i], mul_split_q16(shaped, kPercentTable[output])) << i;
        }
    }
}

TEST(EffectsInEngine, DistortionFeedsTheEchoAtHalfItsEchoLevel) {
    FxRig rig;
    rig.load_constant(0, 16000, 400);
    Sequence s = one_hit(0);
    s.channels[0].dist_send = 100;
    s.dist_output = 0;  // nothing of the distortion reaches the mix directly
    s.dist_to_echo = 100;
    s.echo_sync = 1;
    s.echo_division = 6;
    s.echo_feedback = 0;
    engine_set_sequence(rig.e, s);
    rig.render(4000);
    EXPECT_EQ(rig.first_sound(), 2757);
}

TEST(EffectsInEngine, ChorusReturnsTheSendAfterItsTapDelay) {
    FxRig rig;
    rig.load_constant(0, 16000, 3000);
    Sequence s = one_hit(0);
    s.channels[0].mod_send = 100;  // no dry part left
    s.mod_flavour = 0;
    engine_set_sequence(rig.e, s);
    rig.render(3000);
    // At flavour 0 the nearest tap starts 576 frames back at 32 kHz (794 output frames) and
    // lengthens as its LFO rises: the note comes back on frame 832.
    EXPECT_EQ(rig.first_sound(), 832);
    EXPECT_GT(rig.energy(800, 3000), 0);
}

TEST(EffectsInEngine, FlangeTapsAreShorterThanTheChorus) {
    FxRig rig;
    rig.load_constant(0, 16000, 3000);
    Sequence s = one_hit(0);
    s.channels[0].mod_send = 100;
    s.mod_flavour = 100;
    engine_set_sequence(rig.e, s);
    rig.render(1000);
    EXPECT_EQ(rig.first_sound(), 67);
}

TEST(EffectsInEngine, BandpassSweepRespondsAtOnceAndMoves) {
    std::vector<int32_t> outs[2];
    const int ranges[2] = {100, 8000};
    for (int k = 0; k < 2; ++k) {
        FxRig rig;
        rig.load_constant(0, 16000, 60000);
        Sequence s = one_hit(0);
        s.channels[0].mod_send = 100;
        s.bandpass = 1;
        s.sweep_range = ranges[k];
        engine_set_sequence(rig.e, s);
        rig.render(44100);
        // A filter, not a delay line: the return starts with the note.
        EXPECT_LE(rig.first_sound(), 2) << ranges[k];
        outs[k] = rig.main;
    }
    // Without range the filter stands still; with it the sweep changes the sound.
    EXPECT_NE(outs[0], outs[1]);
}

Sequence aura_hit(int style, int reset) {
    Sequence s = one_hit(2);
    s.aura = 1;
    s.aura_style = style;
    s.aura_reset = reset;
    s.reverb_mix = 100;
    return s;
}

TEST(EffectsInEngine, AuraPlaysInEachStyle) {
    std::vector<int32_t> outs[3];
    for (int style = 0; style < 3; ++style) {
        SCOPED_TRACE(style);
        FxRig rig;
        rig.load_constant(0, 16000, 30000);
        engine_set_sequence(rig.e, aura_hit(style, 4));
        rig.render(44100);
        EXPECT_GT(rig.energy(0, 44100), 0);
        outs[style] = rig.main;
    }
    EXPECT_NE(outs[0], outs[1]);
    EXPECT_NE(outs[1], outs[2]);
    EXPECT_NE(outs[0], outs[2]);
}

TEST(EffectsInEngine, AuraMixTakesTheDrySoundOfItsSteps) {
    FxRig dry;
    dry.load_constant(0, 16000, 30000);
    engine_set_sequence(dry.e, one_hit(2));
    dry.render(300);
    struct Case {
        int mix;
        int32_t dry_gain;
    };
    static const Case kCases[] = {{100, 0}, {75, 32768}, {50, 65536}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mix);
        FxRig rig;
        rig.load_constant(0, 16000, 30000);
        Sequence s = aura_hit(0, 4);
        s.reverb_mix = c.mix;
        engine_set_sequence(rig.e, s);
        rig.render(300);
        // The tape starts 128 frames behind its recording at a quarter speed: it stays quiet
        // for the first 300 frames and the bus holds the scaled dry sound alone.
        for (size_t i = 0; i < 600; ++i) ASSERT_EQ(rig.main[i], mul_split_q16(dry.main[i], c.dry_gain)) << i;
    }
}

TEST(EffectsInEngine, AuraRestartsOnItsQuarterNoteGrid) {
    struct Case {
        int reset;
        uint32_t frames;
        uint32_t restarts;
    };
    // 120 bpm: a quarter note is 22050 frames; the first restart is on frame 0.
    static const Case kCases[] = {
        {1, 22049, 1}, {1, 22052, 2}, {1, 3 * 22050 + 10, 4}, {2, 3 * 22050 + 10, 2}, {4, 88100, 1}, {4, 88202, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "reset " << c.reset << " frames " << c.frames);
        FxRig rig;
        rig.load_constant(0, 16000, 100000);
        engine_set_sequence(rig.e, aura_hit(2, c.reset));
        rig.render(c.frames);
        EXPECT_EQ(rig.e->aura.restarts, c.restarts);
    }
}

// ---- silence ----

struct SilenceCase {
    const char* name;
    std::function<void(Sequence*)> edit;
    uint32_t still_sounding;  // engine_silent is false at this frame
    uint32_t limit;           // ... and true before this one
};

TEST(EngineSilent, WaitsForEveryTailThenNothingSounds) {
    const SilenceCase kCases[] = {
        {"a dry note", [](Sequence*) {}, 100, 2048},
        {"echo at 60 %",
         [](Sequence* s) {
             *s = echo_hit(50, 60);
         },
         20000, 200000},
        {"reverb", [](Sequence* s) { s->channels[0].steps[0].send = 2; }, 20000, 400000},
        {"chorus", [](Sequence* s) { s->channels[0].mod_send = 50; }, 2000, 20000},
        {"band-pass", [](Sequence* s) { s->channels[0].mod_send = 50; s->bandpass = 1; }, 2000, 20000},
        {"distortion", [](Sequence* s) { s->channels[0].dist_send = 50; s->dist_high_cut = 200; }, 100, 20000},
        {"aura", [](Sequence* s) { *s = aura_hit(1, 4); }, 200000, 300000},
    };
    for (const SilenceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        FxRig rig;
        rig.load_constant(0, 16000, 200);
        Sequence s = one_hit(0);
        c.edit(&s);
        engine_set_sequence(rig.e, s);
        rig.render(c.still_sounding, 128);
        EXPECT_FALSE(engine_silent(rig.e, -1));
        uint32_t at = c.still_sounding;
        while (!engine_silent(rig.e, -1) && at < c.limit) {
            rig.render(256, 0);
            at += 256;
        }
        ASSERT_TRUE(engine_silent(rig.e, -1)) << "still sounding at " << at;
        // Once silent, nothing is left that could sound.
        std::vector<int16_t> after = rig.render(20000, 0);
        for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], 0) << i;
        EXPECT_EQ(rig.energy(at, at + 20000), 0);
    }
}

TEST(EngineSilent, AskedForOneChannelLooksAtThatVoiceAndTheEffects) {
    FxRig rig;
    rig.load_constant(0, 16000, 200000);
    Sequence s = one_hit(0);
    engine_set_sequence(rig.e, s);
    rig.render(1000);
    EXPECT_FALSE(engine_silent(rig.e, 0));
    EXPECT_TRUE(engine_silent(rig.e, 1));
    EXPECT_FALSE(engine_silent(rig.e, -1));
}

TEST(EngineEchoFeedback, BoundLastsUntilResetAndSilencesAnEndlessEcho) {
    FxRig rig;
    rig.load_constant(0, 16000, 400);
    const Sequence s = echo_hit(50, 150);
    engine_set_sequence(rig.e, s);
    rig.render(30000, 128);
    EXPECT_EQ(rig.e->echo.feedback, 98304);
    EXPECT_FALSE(engine_silent(rig.e, -1));

    engine_set_echo_feedback(rig.e, 52428);  // 0.8
    EXPECT_EQ(rig.e->echo.feedback, 52428);
    // A new apply step keeps the bound.
    engine_set_sequence(rig.e, s);
    rig.render(1024, 0);
    EXPECT_EQ(rig.e->echo.feedback, 52428);
    engine_set_echo_feedback(rig.e, 0);
    // What the line holds plays once more, then the echo dies away.
    uint32_t frames = 0;
    while (!engine_silent(rig.e, -1) && frames < 40000) {
        rig.render(256, 0);
        frames += 256;
    }
    EXPECT_TRUE(engine_silent(rig.e, -1));
    EXPECT_GT(frames, 2757u);

    engine_reset(rig.e);
    rig.render(128);
    EXPECT_EQ(rig.e->echo.feedback, 98304);
}

// ---- repeatability ----

Sequence every_effect(bool aura) {
    Sequence s = quiet_sequence(133000, 58);
    for (int c = 0; c < kChannels; ++c) {
        Channel& ch = s.channels[c];
        ch.volume = 90;
        ch.division = c % 3;
        ch.loop_type = c % 3;
        ch.length = 16 - c;
        for (int i = 0; i < kSteps; ++i) {
            Step& st = ch.steps[i];
            st.state = (i + c) % 3 == 0 ? kStepAccent : kStepNote;
            st.send = static_cast<uint8_t>((i + c) % 3);
            st.retrig = static_cast<uint8_t>(1 + (i * c) % 3);
            st.pitch = static_cast<int8_t>((i * 7 + c) % 25 - 12);
        }
    }
    s.channels[0].mod_send = 40;
    s.channels[1].dist_send = 60;
    s.channels[2].mod_send = 80;
    s.channels[4].dist_send = 30;
    s.dist_to_echo = 40;
    s.dist_shape = 70;
    s.echo_tape = 60;
    s.echo_feedback = 90;
    s.mod_feedback = 70;
    s.three_band = 1;
    s.aura = aura ? 1 : 0;
    s.aura_style = 0;
    s.aura_reset = 2;
    s.reverb_tone = 70;
    s.modifier.nodes[0] = 10;
    s.modifier.nodes[5] = -7;
    s.modifier.hold[5] = 1;
    s.modifier.nodes[11] = 3;
    s.modifier.loop_type = 2;
    s.routes.destination[0] = 0x80;
    s.routes.amount[0] = -60;
    s.routes.destination[1] = 0x21;
    s.routes.amount[1] = 100;
    s.routes.cycle[1] = 3;
    normalise_sequence(&s);
    return s;
}

void load_noise(EngineRig& rig) {
    uint32_t seed = 99;
    for (int k = 0; k < kScratchSlot; ++k) {
        rig.load_constant(k, 0, 20000 + 3000 * static_cast<uint32_t>(k));
        for (int16_t& v : rig.sound[k]) v = static_cast<int16_t>(static_cast<int32_t>(random_next(&seed)) - 32768);
    }
}

TEST(EffectsRepeatability, SameSeedSameBytesAfterAResetToo) {
    for (bool aura : {false, true}) {
        SCOPED_TRACE(aura ? "aura" : "reverb");
        FxRig a, b;
        load_noise(a);
        load_noise(b);
        const Sequence s = every_effect(aura);
        for (FxRig* r : {&a, &b}) {
            engine_set_sequence(r->e, s);
            seed_engine(r->e, 4321);
            engine_reset(r->e);
        }
        const std::vector<int16_t> first = a.render(120000);
        EXPECT_EQ(b.render(120000), first);
        // A reset engine that played before sounds the same again.
        seed_engine(a.e, 4321);
        engine_reset(a.e);
        EXPECT_EQ(a.render(120000), first);
        // The random parts follow the seed.
        seed_engine(b.e, 4322);
        engine_reset(b.e);
        EXPECT_NE(b.render(120000), first);
    }
}

}  // namespace
