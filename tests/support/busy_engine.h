// A busy engine for the tests that must reach every part of the renderer: generated sounds for
// the sample slots and a sequence that uses every channel feature, send, effect and master mode.
#pragma once
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "model/numeric.h"
#include "model/sequence.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"

inline void put_sound(SampleStore* store, int k, uint32_t frames, uint32_t rate, uint32_t salt) {
    SampleSlot* s = reset_scratch(store);
    s->pcm = static_cast<int16_t*>(scratch_alloc(store, frames * 2));
    ASSERT_NE(s->pcm, nullptr);
    uint32_t seed = salt;
    for (uint32_t i = 0; i < frames; ++i) s->pcm[i] = static_cast<int16_t>((random_next(&seed) >> 2) - 8192);
    s->frames = frames;
    s->rate = rate;
    s->source_format = kFormatPcm;
    s->source_channels = 1;
    commit_scratch(store, k);
}

inline void put_dmc(SampleStore* store, int k, uint32_t bytes) {
    SampleSlot* s = reset_scratch(store);
    s->dmc_bytes = static_cast<uint8_t*>(scratch_alloc(store, bytes));
    s->pcm = static_cast<int16_t*>(scratch_alloc(store, bytes * 16));
    ASSERT_TRUE(s->dmc_bytes && s->pcm);
    uint32_t seed = 3;
    for (uint32_t i = 0; i < bytes; ++i) s->dmc_bytes[i] = static_cast<uint8_t>(random_next(&seed));
    dmc_decode(s->dmc_bytes, bytes, s->pcm);
    s->dmc_size = bytes;
    s->frames = 8 * bytes;
    s->rate = kDmcRate;
    s->is_dmc = 1;
    s->source_format = kFormatDmc;
    commit_scratch(store, k);
}

// A sequence that reaches every part of the renderer: all six channels busy with notes, accents,
// cuts, retriggers, reverse steps and half cuts, every send, the modifier on two routes, ties,
// sample edits, and every effect and master mode switched on.
inline Sequence busy_sequence(uint32_t salt) {
    Sequence s;
    init_sequence(&s);
    uint32_t seed = salt;
    s.tempo = 174000;
    s.swing = 60;
    for (int c = 0; c < kChannels; ++c) {
        Channel& ch = s.channels[c];
        ch.length = 16 - c;
        ch.division = c % 3;
        ch.loop_type = c % 3;
        ch.delay = 10 * c;
        ch.mod_send = 40;
        ch.dist_send = 30;
        ch.downsample = c == 4 ? 7 : c;
        ch.tune = c * 3 - 6;
        ch.choke = c == 5;
        for (int k = 0; k < kSteps; ++k) {
            Step& st = ch.steps[k];
            st.state = static_cast<uint8_t>(random_below(&seed, 4));
            st.send = static_cast<uint8_t>(random_below(&seed, 3));
            st.retrig = static_cast<uint8_t>(1 + random_below(&seed, 4));
            st.volume = static_cast<uint8_t>(3 + random_below(&seed, 6));
            st.pitch = static_cast<int8_t>(random_below(&seed, 25)) - 12;
            st.reverse = static_cast<uint8_t>(random_below(&seed, 2));
            st.half_cut = static_cast<uint8_t>(random_below(&seed, 2));
        }
    }
    s.echo_feedback = 120;
    s.echo_tape = 80;
    s.echo_mix = 60;
    s.reverb_mix = 70;
    s.reverb_decay = 6000;
    s.dist_output = 80;
    s.dist_to_echo = 50;
    s.mod_feedback = 80;
    s.limiter_drive = 90;
    s.three_band = 1;
    s.bit12 = 1;
    s.aura = 1;
    s.aura_style = static_cast<int32_t>(salt % 3);
    s.bandpass = salt & 1;
    s.slew = (salt >> 1) & 1;
    s.modifier.length = 8;
    for (int i = 0; i < 8; ++i) s.modifier.nodes[i] = static_cast<int8_t>(i * 2 - 8);
    s.routes.destination[0] = 0x10 + 1;  // channel 1's second parameter
    s.routes.amount[0] = 80;
    s.routes.cycle[0] = 2;
    s.routes.destination[1] = 0x80;
    s.routes.amount[1] = -60;
    s.routes.cycle[1] = 1;
    add_tie(&s, 0, 16 + 4);
    add_tie(&s, 32 + 2, 48 + 8);
    s.edits[0] = SampleEdit{20, 10, 4, 8};
    s.edits[4] = SampleEdit{0, 30, 0, 12};
    normalise_sequence(&s);
    return s;
}

// The seven slots of the busy tests: noise at several rates, a synth, DMC bytes, a synth.
inline void put_busy_sounds(SampleStore* store) {
    put_sound(store, 0, 30000, 44100, 1);
    put_sound(store, 1, 12000, 22050, 2);
    set_synth(store, 2);
    put_sound(store, 3, 8000, 11025, 3);
    put_dmc(store, 4, 2000);
    put_sound(store, 5, 40000, 44100, 4);
    set_synth(store, 6);
}
