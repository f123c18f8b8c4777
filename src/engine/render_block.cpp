// The block renderer and the channel mix.
#include "engine/render_block.h"

#include <cstring>

#include "engine/clock.h"
#include "engine/modifier.h"
#include "model/numeric.h"
#include "samples/sample_store.h"

namespace {

int32_t send_percent(int32_t key_field) {
    int32_t i = key_field & 127;
    return kPercentTable[i > 100 ? 100 : i];
}

// x * g for a 16.16 gain below unity, rounded to nearest.
int32_t scale_round(int32_t x, int32_t g) {
    return static_cast<int32_t>((static_cast<int64_t>(x) * g + 32768) >> 16);
}

// Frame of an n-frame chunk (ending at `position`) on which a boundary `since` clock units ago
// falls: the frame whose span holds it, or 0 when it came before the chunk.
int boundary_frame(uint64_t since, uint64_t increment, int n) {
    const uint64_t frames_since = since / increment;
    return frames_since < static_cast<uint64_t>(n) ? n - static_cast<int>(frames_since) - 1 : 0;
}

// The aura's restart (every aura_reset quarter notes) and sixteenth boundaries in the chunk
// just advanced, -1 where there is none; each boundary is reported once.
void aura_sync(Engine* e, int n, int* restart_frame, int* sixteenth_frame) {
    const uint64_t position = e->position;
    const uint64_t reset = static_cast<uint64_t>(e->applied.aura_reset < 1 ? 1 : e->applied.aura_reset);
    const int64_t q = static_cast<int64_t>(((position >> 32) / 4) / reset);
    *restart_frame = -1;
    if (q != e->aura_period_sync) {
        e->aura_period_sync = q;
        *restart_frame = boundary_frame(position - static_cast<uint64_t>(q) * reset * 4 * kSixteenth, e->increment, n);
    }
    const FoundStep d = find_step(0, position, e->swing_offset);
    *sixteenth_frame = -1;
    if (static_cast<int64_t>(d.n) != e->aura_sixteenth_sync) {
        e->aura_sixteenth_sync = static_cast<int64_t>(d.n);
        *sixteenth_frame = boundary_frame(position - d.times.start, e->increment, n);
    }
}

// The send effects on one chunk: the distortion first (it feeds the echo bus), then the 32 kHz
// effects on the shared clock while any of them is active.
void run_effects(Engine* e, int n) {
    Distortion* d = &e->distortion;
    if (e->distortion_used) d->input_present = 1;
    distortion_block(d, e->buses[kBusDistortion], e->buses[kBusMain], e->buses[kBusEcho], n);

    if (!(e->modulation_active || e->echo_active || e->reverb_active || e->aura_active)) return;
    effect_clock_advance(&e->effect_clock, n);
    int32_t* main = e->buses[kBusMain];
    modulation_block(&e->modulation, &e->effect_clock, e->buses[kBusModulation], main);
    echo_block(&e->echo, &e->effect_clock, e->buses[kBusEcho], main);
    if (e->aura_active) {
        int restart_frame, sixteenth_frame;
        aura_sync(e, n, &restart_frame, &sixteenth_frame);
        aura_block(&e->aura, &e->effect_clock, e->buses[kBusReverb], main, restart_frame, sixteenth_frame);
    } else {
        reverb_block(&e->reverb, &e->effect_clock, e->buses[kBusReverb], main);
    }
}

void write_peaks(const int32_t* buffer, int n, int32_t* capture) {
    for (int i = 0; i < n; ++i) {
        int32_t l = buffer[2 * i] < 0 ? -buffer[2 * i] : buffer[2 * i];
        int32_t r = buffer[2 * i + 1] < 0 ? -buffer[2 * i + 1] : buffer[2 * i + 1];
        capture[i] = l > r ? l : r;
    }
}

// The distortion and modulation sends of a buffer, with the dry part scaled by the modulation
// crossfade (kDry) and the echo or aura dry gain (kStepDry) when those are below unity.
template <bool kDry, bool kStepDry>
void mix_sends(const int32_t* __restrict buffer, int samples, int32_t d, int32_t wet, int32_t dry, int32_t step_dry,
               int32_t* __restrict main, int32_t* __restrict dist, int32_t* __restrict mod) {
    for (int i = 0; i < samples; ++i) {
        const int32_t x = buffer[i];
        const int32_t t = scale_round(x, d);
        dist[i] += t;
        mod[i] += scale_round(x, wet);
        int32_t r = x - t;
        if (kDry) r = scale_round(r, dry);
        if (kStepDry) r = mul_split_q16(r, step_dry);
        main[i] += r;
    }
}

void step_gain_ramp(ChannelState* st) {
    st->smooth_gain += (st->gain - st->smooth_gain) / st->gain_ramp;
    st->smooth_left += (st->gain_left - st->smooth_left) / st->gain_ramp;
    st->smooth_right += (st->gain_right - st->smooth_right) / st->gain_ramp;
    --st->gain_ramp;
}

}  // namespace

RenderRequest default_request() {
    RenderRequest r;
    r.no_new_hits = 0;
    r.only_channel = -1;
    r.output_gain = 65536;
    r.peak = nullptr;
    r.capture = nullptr;
    return r;
}

int32_t crossfade_wet(int32_t send_q16) { return send_q16 < 32768 ? 2 * send_q16 : 65536; }
int32_t crossfade_dry(int32_t send_q16) { return send_q16 > 32768 ? 2 * (65536 - send_q16) : 65536; }

void mix_to_buses(Engine* e, const int32_t* buffer, int n, int32_t send_key) {
    const int32_t m = send_percent(send_key >> 9);
    const int32_t d = send_percent(send_key >> 2);
    const int s = send_key & 3;
    const int32_t wet = crossfade_wet(m);
    const int32_t dry = crossfade_dry(m);
    if (d != 0) e->distortion_used = 1;
    int32_t step_dry = 65536;
    if (s == 1) step_dry = e->echo.dry_gain;
    else if (s == 2 && e->aura.active) step_dry = e->aura.dry_gain;

    int32_t* main = e->buses[kBusMain];
    const int samples = 2 * n;
    if (d == 0 && wet == 0) {
        if (step_dry < 65536)
            for (int i = 0; i < samples; ++i) main[i] += mul_split_q16(buffer[i], step_dry);
        else
            for (int i = 0; i < samples; ++i) main[i] += buffer[i];
    } else {
        int32_t* dist = e->buses[kBusDistortion];
        int32_t* mod = e->buses[kBusModulation];
        if (dry < 65536) {
            if (step_dry < 65536) mix_sends<true, true>(buffer, samples, d, wet, dry, step_dry, main, dist, mod);
            else mix_sends<true, false>(buffer, samples, d, wet, dry, step_dry, main, dist, mod);
        } else {
            if (step_dry < 65536) mix_sends<false, true>(buffer, samples, d, wet, dry, step_dry, main, dist, mod);
            else mix_sends<false, false>(buffer, samples, d, wet, dry, step_dry, main, dist, mod);
        }
    }
    if (s == 1) {
        int32_t* echo = e->buses[kBusEcho];
        for (int i = 0; i < samples; ++i) echo[i] += buffer[i];
    } else if (s == 2) {
        int32_t* reverb = e->buses[kBusReverb];
        for (int i = 0; i < samples; ++i) reverb[i] += buffer[i];
    }
}

bool render_channel(Engine* e, const SampleStore* store, int c, int n, int32_t* capture_buffer) {
    ChannelState& st = e->channels[c];
    Voice& v = st.voice;
    const bool has_residual = render_residual(&st, e->residual_buffer, n);

    if (!v.playing) {
        if (!has_residual) return false;
        st.smooth_gain = st.gain;
        st.smooth_left = st.gain_left;
        st.smooth_right = st.gain_right;
        st.gain_ramp = 0;
        if (capture_buffer) write_peaks(e->residual_buffer, n, capture_buffer);
        mix_to_buses(e, e->residual_buffer, n, v.residual_key);
        return true;
    }

    int slot_index = v.slot < 0 ? 0 : (v.slot >= kScratchSlot ? kScratchSlot - 1 : v.slot);
    const SampleSlot* slot = &store->slots[slot_index];
    int32_t* buffer = e->channel_buffer;
    int done = 0;
    // Level and gain ramps move in sub-blocks; the rest of the chunk renders in one piece.
    while (done < n && v.playing && (v.level_ramp > 0 || st.gain_ramp > 0)) {
        int len = v.level_ramp > 0 ? kLevelRampFrames : (st.gain_ramp_frames > 0 ? st.gain_ramp_frames : 1);
        if (len > n - done) len = n - done;
        if (st.gain_ramp > 0) step_gain_ramp(&st);
        render_voice(e, &st, slot, buffer + 2 * done, len);
        done += len;
    }
    if (done < n && v.playing) {
        render_voice(e, &st, slot, buffer + 2 * done, n - done);
        done = n;
    }
    if (done < n) std::memset(buffer + 2 * done, 0, sizeof(int32_t) * 2 * static_cast<size_t>(n - done));

    const int32_t key = v.send_key | v.note_send;
    const bool merged = has_residual && v.residual_key == key;
    if (merged)
        for (int i = 0; i < 2 * n; ++i) buffer[i] += e->residual_buffer[i];
    if (capture_buffer) write_peaks(buffer, n, capture_buffer);
    mix_to_buses(e, buffer, n, key);
    if (has_residual && !merged) mix_to_buses(e, e->residual_buffer, n, v.residual_key);
    return true;
}

void render_block(Engine* e, const SampleStore* store, int16_t* out, uint32_t frames,
                  const RenderRequest& request) {
    if (e->apply_pending) engine_apply(e, store);

    const bool preview = e->preview_channel >= 0;
    for (int c = 0; c < kChannels; ++c) {
        ChannelState& st = e->channels[c];
        st.audible = preview ? (c == e->preview_channel) : audible(e->live, c);
        if (!st.audible) cut_note(&st);
    }

    while (frames > 0) {
        int n = frames < static_cast<uint32_t>(kChunkFrames) ? static_cast<int>(frames) : kChunkFrames;
        if (e->modifier_active) {
            const int into = static_cast<int>(e->frames_played % kChunkFrames);
            if (into == 0) modifier_update(e, store);
            if (n > kChunkFrames - into) n = kChunkFrames - into;
        }
        const bool allow_hits = !request.no_new_hits && e->frames_played < e->frame_limit;
        if (e->position >= e->next_event) process_events(e, store, allow_hits);
        const uint32_t first_frame = e->frames_played;
        n = clock_advance(e, n);
        if (e->trace.chunk) e->trace.chunk(e->trace.user, first_frame, n);

        for (int b = 0; b < kBusCount; ++b) std::memset(e->buses[b], 0, sizeof(int32_t) * 2 * static_cast<size_t>(n));
        e->distortion_used = 0;

        // The synth notes first, all together: their filters are long chains of dependent
        // steps that overlap when the voices render side by side.
        const int only = request.only_channel;
        const uint32_t channels = only < 0 ? (1u << kChannels) - 1 : (only < kChannels ? 1u << only : 0u);
        if (!e->synths_alone) render_synths(e, channels, n);
        uint32_t played = 0;
        for (int c = 0; c < kChannels; ++c) {
            if (!(channels & (1u << c))) continue;
            if (render_channel(e, store, c, n, request.capture ? e->capture_buffers[c] : nullptr)) played |= 1u << c;
        }
        clear_synths(e);
        if (request.capture)
            capture_levels(request.capture, &e->capture_buffers[0][0], kChunkFrames, played,
                           static_cast<uint32_t>(n));

        run_effects(e, n);
        if (e->trace.mixed) e->trace.mixed(e->trace.user, e->buses[kBusMain], n);

        master_block(&e->master, e->buses[kBusMain], static_cast<uint32_t>(n), request.output_gain,
                     request.peak, out);
        if (out) out += 2 * n;
        frames -= static_cast<uint32_t>(n);
    }
}
