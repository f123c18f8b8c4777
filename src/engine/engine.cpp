// The engine record: creation, reset, taking over a sequence and the apply step.
#include "engine/engine.h"

#include <cstring>

#include "engine/clock.h"
#include "engine/modifier.h"
#include "engine/render_block.h"
#include "model/numeric.h"
#include "samples/sample_store.h"

namespace {

int32_t clamp_percent(int32_t v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }

// The steps a channel plays: 1..kSteps.
int played_length(const Channel& ch) { return ch.length < 1 ? 1 : (ch.length > kSteps ? kSteps : ch.length); }

bool is_note(const Step& step) { return step.state == kStepNote || step.state == kStepAccent; }

// Steps past the played length don't count, so a channel whose notes all lie beyond its loop is
// treated as unable to sound.
bool plays_notes(const Channel& ch) {
    for (int i = 0; i < played_length(ch); ++i)
        if (is_note(ch.steps[i])) return true;
    return false;
}

// Some note within a channel's length sends to the echo (1) or the reverb (2).
bool step_send_present(const Sequence& s, int send) {
    for (const Channel& ch : s.channels)
        for (int i = 0; i < played_length(ch); ++i)
            if (ch.steps[i].send == send && is_note(ch.steps[i])) return true;
    return false;
}

// Some channel that can sound has a modulation send.
bool modulation_send_present(const Sequence& s) {
    for (const Channel& ch : s.channels)
        if (ch.mod_send > 0 && plays_notes(ch)) return true;
    return false;
}

// Steps send to the echo, or the distortion passes some of its input on to it.
bool echo_needed(const Sequence& s) {
    if (step_send_present(s, 1)) return true;
    // The distortion is a second way into the echo, but only if some channel feeds it; otherwise a
    // positive dist_to_echo alone must not wake the echo.
    if (s.dist_to_echo <= 0) return false;
    for (const Channel& ch : s.channels)
        if (ch.dist_send > 0) return true;
    return false;
}

// The braces fill the settings by position, so the order here must follow the struct's field
// order; the same holds for the two functions below.
ModulationSettings modulation_settings(const Sequence& s) {
    return {s.tempo,     s.mod_flavour,  s.mod_feedback, s.bandpass,
            s.sweep_rate, s.sweep_center, s.sweep_range,  s.sweep_resonance};
}

EchoSettings echo_settings(const Sequence& s) {
    return {s.tempo,         s.echo_sync,     s.echo_division, s.echo_time, s.echo_feedback,
            s.echo_low_cut,  s.echo_high_cut, s.echo_tape,     s.echo_mix};
}

AuraSettings aura_settings(const Sequence& s) {
    return {s.aura ? 1 : 0, s.aura_style, s.aura_reset, s.tempo, s.reverb_decay, s.reverb_tone, s.reverb_mix};
}

void refresh_effect_flags(Engine* e) {
    e->modulation_active = modulation_active(&e->modulation) ? 1 : 0;
    e->echo_active = e->echo.active;
    e->reverb_active = e->reverb.active;
    e->aura_active = e->aura.active;
}

// Nothing left in the chorus or the sweep: what its block tests before skipping a frame.
bool modulation_quiet(const Modulation* m) {
    const bool filt = m->bandpass.mode != 0;
    if (filt ? !m->bandpass.running : !m->chorus.active) return true;
    const int32_t hold = filt ? m->bandpass.hold : m->chorus.hold;
    // OR-ing the values gives 0 only when every one is 0; a sum could cancel, with +5 and -5
    // passing for silence.
    return (hold | m->previous_input[0] | m->previous_input[1] | m->previous_output[0] | m->previous_output[1] |
            m->current_output[0] | m->current_output[1]) == 0;
}

// Clears everything, voice included, except the seed, so a reset does not restart the channel's
// random draws. The -1 values mean "none", which plain zeroing would turn into step 0.
void reset_channel(ChannelState* st) {
    uint32_t seed = st->seed;
    std::memset(st, 0, sizeof *st);
    st->seed = seed;
    st->current_step = -1;
    st->step_counter = -1;
    st->pending_step = -1;
    st->hit_index = 1;  // no hit left to play
    st->hit_count = 1;
}

}  // namespace

Engine* engine_create(Arena* arena) {
    // Remembers the arena's fill level so that a failure part way gives back whatever was already
    // taken.
    const uint32_t mark = arena->used;
    Engine* e = arena_new<Engine>(arena);
    // Each allocation is tried only if the one before succeeded, so a single test of the last
    // pointer covers the whole chain.
    uint8_t* echo = e ? static_cast<uint8_t*>(arena_alloc(arena, kEchoMemoryBytes)) : nullptr;
    uint8_t* reverb = echo ? static_cast<uint8_t*>(arena_alloc(arena, kReverbMemoryBytes)) : nullptr;
    uint8_t* aura = reverb ? static_cast<uint8_t*>(arena_alloc(arena, kAuraMemoryBytes)) : nullptr;
    uint8_t* grains = aura ? static_cast<uint8_t*>(arena_alloc(arena, kAuraGrainBytes)) : nullptr;
    uint8_t* modulation = grains ? static_cast<uint8_t*>(arena_alloc(arena, kModulationMemoryBytes)) : nullptr;
    if (!modulation) {
        arena_rewind(arena, mark);
        return nullptr;
    }
    std::memset(static_cast<void*>(e), 0, sizeof *e);  // every byte, the steps of its sequences too
    std::memset(echo, 0, kEchoMemoryBytes);
    std::memset(reverb, 0, kReverbMemoryBytes);
    std::memset(aura, 0, kAuraMemoryBytes);
    std::memset(grains, 0, kAuraGrainBytes);
    std::memset(modulation, 0, kModulationMemoryBytes);
    e->echo_memory = echo;
    e->reverb_memory = reverb;
    e->aura_memory = aura;
    e->aura_grains = grains;
    e->modulation_memory = modulation;

    // The 32 kHz effect clock's weights are a constant table; the distortion builds its curve.
    distortion_init(&e->distortion);
    echo_init(&e->echo, reinterpret_cast<int16_t*>(echo));
    reverb_init(&e->reverb, reinterpret_cast<int32_t*>(reverb));
    aura_init(&e->aura, reinterpret_cast<int16_t*>(aura), reinterpret_cast<int32_t*>(grains));
    modulation_init(&e->modulation, reinterpret_cast<int32_t*>(modulation));
    effect_clock_reset(&e->effect_clock);

    init_sequence(&e->live);
    e->applied = e->live;
    e->master_volume = 70;
    // The seeds outlive the reset that follows, because reset_channel carries them over. The
    // increment stays 0 until the first engine_apply.
    seed_engine(e, kChannelSeedBase);
    engine_reset(e);
    return e;
}

// The two routes continue the channels' series: 47514 is 6 * 7919, so they take places 6 and 7.
// From base 12345, channel 1 gets 20264 and the first route 59859.
void seed_engine(Engine* e, uint32_t seed) {
    for (int c = 0; c < kChannels; ++c) e->channels[c].seed = seed + kChannelSeedStep * static_cast<uint32_t>(c);
    e->route_state[0].seed = seed + kRouteSeedOffset;
    e->route_state[1].seed = seed + kRouteSeedOffset + kChannelSeedStep;
}

// Rewinds clock, modifier, effects and channels without touching the seeds, master volume or trace
// hooks. Settings are not derived here; the pending apply does that.
void engine_reset(Engine* e) {
    e->position = 0;
    e->next_event = 0;
    e->frames_played = 0;
    e->frame_limit = kNoFrameLimit;
    e->preview_channel = -1;
    e->preview_step = -1;
    e->ties_fired = 0;
    e->notes_hit = 0;
    e->follow = 0;
    e->followed_tempo = 0;
    master_reset(&e->master);

    e->modifier_active = 0;
    for (int r = 0; r < 2; ++r) {
        e->route_state[r].counter = -1;
        e->route_value[r] = 0;
        e->route_node[r] = -1;
    }

    distortion_reset(&e->distortion);
    modulation_reset(&e->modulation);
    echo_reset(&e->echo);
    reverb_reset(&e->reverb);
    aura_clear(&e->aura);
    effect_clock_reset(&e->effect_clock);
    refresh_effect_flags(e);
    e->aura_period_sync = -1;
    e->aura_sixteenth_sync = -1;
    e->distortion_used = 0;

    for (ChannelState& st : e->channels) reset_channel(&st);
    queued_switch_reset(e);
    e->apply_pending = 1;
}

void engine_set_sequence(Engine* e, const Sequence& sequence) {
    // The engine indexes tables with these fields, so it keeps a normalised copy.
    Sequence incoming = sequence;
    normalise_sequence(&incoming);
    for (int c = 0; c < kChannels; ++c) {
        const Channel& a = incoming.channels[c];
        const Channel& b = e->live.channels[c];
        // Both sides are normalised, so only a real change marks the channel. The comparison must
        // come before live is overwritten, and the flag is only raised here, so an earlier pending
        // resync survives.
        if (a.division != b.division || a.length != b.length || a.loop_type != b.loop_type)
            e->channels[c].resync = 1;
    }
    e->live = incoming;
    e->apply_pending = 1;
}

void update_channel_gains(ChannelState* st) {
    // Volume 100 gives 39322, about 0.6 in 16.16. The product reaches some 2.6e11 on the way,
    // hence the 64-bit step.
    st->gain = static_cast<int32_t>((static_cast<int64_t>(st->volume_term) * 39322 / 100) >> 16);
    if (st->voice.is_synth_channel) {
        st->gain_left = 65536;  // a synth channel's pan is its filter cutoff
        st->gain_right = 65536;
        return;
    }
    int32_t p = (st->pan_term - 3276800) / 50;  // pan * 655.36, -65536..65536
    // Only the side away from the pan is lowered: pan 50 gives p = 32768, so left drops to 32768
    // (half) while right stays at 65536. At the centre both are full.
    st->gain_left = p > 0 ? 65536 - p : 65536;
    st->gain_right = p < 0 ? 65536 + p : 65536;
}

void engine_apply(Engine* e, const SampleStore* store) {
    const Sequence& live = e->live;
    // Tempo counts thousandths of a BPM: 120000 gives 779132 units per frame, or about 5512.5
    // frames per sixteenth. While following, the increment belongs to the follower and must not be
    // overwritten.
    if (!e->follow) e->increment = (static_cast<uint64_t>(live.tempo) << 34) / 2646000000ull;
    // Swing 50 puts the odd sixteenth exactly one sixteenth into its pair, which is straight time;
    // 60 puts it at 1.2 sixteenths.
    e->swing_offset = static_cast<uint64_t>(live.swing) * kSixteenth / 50;
    // Adding 50 rounds to the nearest value; a boost of 100 gives 32768, half of 16.16 unity.
    e->accent_level = (live.accent_boost * 32768 + 50) / 100;
    // The clamp must precede the table lookup, which uses the volume as its index.
    e->master_volume = clamp_percent(e->master_volume);
    e->master_gain = kPercentTable[e->master_volume];

    // A fresh copy discards whatever the modifier had moved in applied, so its offsets can't pile
    // up from one apply to the next.
    e->applied = live;
    if (e->follow && e->followed_tempo > 0) e->applied.tempo = e->followed_tempo;
    const Sequence& a = e->applied;

    for (int c = 0; c < kChannels; ++c) {
        ChannelState& st = e->channels[c];
        const Channel& ch = a.channels[c];
        st.volume_term = ch.volume * 65536;
        st.pan_term = (ch.pan + 100) * 32768;
        st.tune_term = (ch.tune + 24) * 65536;
        // Set-up comes before the origin and the gains, since both depend on whether the voice is
        // a synth channel.
        setup_channel(e, store, c);
        const Division& d = kDivisions[ch.division];
        // A step is a fraction of a sixteenth, rounded down: a ratio of 2/3 gives 2863311530
        // units. A delay of 50 would then move the channel's step 0 half of that later.
        st.step_length = (static_cast<uint64_t>(d.numerator) << 32) / d.denominator;
        // The delay is a fraction of one of the channel's own steps; the synth has none.
        st.origin = st.voice.is_synth_channel
                        ? 0
                        : static_cast<uint64_t>(clamp_percent(ch.delay)) * st.step_length / 100;
        update_channel_gains(&st);
    }

    configure_effects(e);

    // The modifier moves `applied` from here on: its current values take effect at once.
    compile_modifier(live.modifier, e);
    e->modifier_active = e->route_active[0] || e->route_active[1] ? 1 : 0;
    int32_t values[2];
    modifier_values(e, values);
    for (int r = 0; r < 2; ++r) {
        e->route_value[r] = values[r];
        // Zero is skipped because applied already holds the unmodified values.
        if (values[r] != 0) apply_modulation(e, store, live.routes.destination[r], values[r]);
    }

    for (ChannelState& st : e->channels) {
        // Runs after the modifier so the gains in use jump straight to the final targets; no ramp
        // from the old values remains.
        st.smooth_gain = st.gain;
        st.smooth_left = st.gain_left;
        st.smooth_right = st.gain_right;
        st.gain_ramp = 0;
        st.gain_ramp_frames = 8;
    }
    // a is a reference to applied, not a copy, so the master stage sees values the modifier has
    // just changed.
    configure_master(&e->master, a.three_band != 0, a.limiter_drive, a.limiter_speed, a.bit12 != 0,
                     e->master_volume);

    // Zero is never later than position, so events count as due at once and the old schedule,
    // built on the previous timing, is dropped.
    e->next_event = 0;
    e->apply_pending = 0;
}

// The channel argument narrows only the voice check. The effects are shared, so an echo tail from
// another channel still makes the answer false.
bool engine_silent(const Engine* e, int channel) {
    for (int c = 0; c < kChannels; ++c) {
        if (channel >= 0 && c != channel) continue;
        const Voice& v = e->channels[c].voice;
        if (v.playing || v.residual[0] || v.residual[1]) return false;
    }
    return echo_silent(&e->echo) && reverb_silent(&e->reverb) && aura_silent(&e->aura) &&
           modulation_quiet(&e->modulation) && distortion_idle(&e->distortion);
}

void engine_set_echo_feedback(Engine* e, int32_t feedback_q16) { echo_set_cap(&e->echo, feedback_q16); }

void configure_effects(Engine* e) {
    const Sequence& a = e->applied;
    distortion_configure(&e->distortion, {a.dist_output, a.dist_to_echo, a.dist_high_cut, a.dist_shape, a.slew});
    modulation_configure(&e->modulation, modulation_settings(a), modulation_send_present(a));
    echo_configure(&e->echo, echo_settings(a), echo_needed(a));
    if (a.aura) {
        // Switched on or a new style: the stored boundaries belong to the old playback.
        if (aura_configure(&e->aura, aura_settings(a))) {
            e->aura_period_sync = -1;
            e->aura_sixteenth_sync = -1;
        }
    } else {
        // The aura is configured here too, with its switch field at 0. The reverb is set up only
        // on this branch; with the aura on, its decay, tone and mix go to the aura instead.
        aura_configure(&e->aura, aura_settings(a));
        reverb_configure(&e->reverb, step_send_present(a, 2), a.reverb_decay, a.reverb_tone, a.reverb_mix);
    }
    refresh_effect_flags(e);
}

// Only wakes effects and never stops one that has lost its input. Those already running are left
// alone rather than configured again. The reverb is not checked, as it depends on step sends and
// not on channel sends.
void update_effect_activity(Engine* e) {
    const Sequence& a = e->applied;
    if (!modulation_active(&e->modulation) && modulation_send_present(a))
        modulation_configure(&e->modulation, modulation_settings(a), true);
    if (!e->echo.active && echo_needed(a)) echo_configure(&e->echo, echo_settings(a), true);
    refresh_effect_flags(e);
}
