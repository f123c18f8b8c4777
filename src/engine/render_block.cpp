// The block renderer and the channel mix.
#include "engine/render_block.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/clock.h"
#include "engine/modifier.h"
#include "engine/queued_switch.h"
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

// What a send key asks of the mix (the send fields unpacked, the crossfades applied).
struct SendGains {
    int32_t d;         // distortion send, 16.16
    int32_t wet, dry;  // modulation crossfade
    int32_t step_dry;  // echo or aura dry gain (65536 without)
    int s;             // step send: 1 echo, 2 reverb
};

SendGains send_gains(Engine* e, int32_t send_key) {
    SendGains g;
    const int32_t m = send_percent(send_key >> 9);
    g.d = send_percent(send_key >> 2);
    g.s = send_key & 3;
    g.wet = crossfade_wet(m);
    g.dry = crossfade_dry(m);
    if (g.d != 0) e->distortion_used = 1;
    g.step_dry = 65536;
    if (g.s == 1) g.step_dry = e->echo.dry_gain;
    else if (g.s == 2 && e->aura.active) g.step_dry = e->aura.dry_gain;
    return g;
}

// A key without distortion or modulation send whose dry gain is in 0..65536: all the mix does
// is add to main (scaled) and to the echo or reverb bus.
bool plain_send(const SendGains& g) { return g.d == 0 && g.wet == 0 && g.step_dry >= 0; }

// A channel's chunk under a plain send key, in one pass: x = buffer (+ residual when it is
// merged); capture gets max(|left|, |right|) per frame; main += x, or mul_split_q16(x, step_dry)
// when the dry gain is below unity; the echo or reverb bus (send, may be null) += x.
template <bool kResidual, bool kScaled, bool kCapture, bool kSend>
void mix_plain(const int32_t* __restrict buffer, const int32_t* __restrict residual, int n, int32_t step_dry,
               int32_t* __restrict main, int32_t* __restrict send, int32_t* __restrict capture) {
    int f = 0;
#if defined(__SSE2__)
    // Two frames per vector. mul_split_q16 for 0 <= g < 65536: with x read as unsigned,
    // x * g = xu * g - 2^32 * g when x < 0, and 2^32 * g is a multiple of 2^16, so the low 32
    // bits of (x * g) >> 16 are those of (xu * g) >> 16 minus g << 16 for a negative x; the
    // unsigned 32 x 32 products of pmuludq give xu * g exactly.
    const __m128i g = _mm_set1_epi32(step_dry);
    const __m128i g_high = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step_dry) << 16));
    const __m128i low_dwords = _mm_set_epi32(0, -1, 0, -1);
    auto two = [&](int at) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + 2 * at));
        if (kResidual) x = _mm_add_epi32(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 2 * at)));
        if (kCapture) {
            const __m128i sign = _mm_srai_epi32(x, 31);
            const __m128i a = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
            const __m128i b = _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1));  // each frame's sides swapped
            const __m128i gt = _mm_cmpgt_epi32(a, b);
            const __m128i peak = _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(capture + at), _mm_shuffle_epi32(peak, _MM_SHUFFLE(3, 1, 2, 0)));
        }
        __m128i dry = x;
        if (kScaled) {
            const __m128i even = _mm_srli_epi64(_mm_mul_epu32(x, g), 16);
            const __m128i odd = _mm_slli_epi64(_mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), g), 16), 32);
            dry = _mm_sub_epi32(_mm_or_si128(_mm_and_si128(even, low_dwords), odd),
                                _mm_and_si128(_mm_srai_epi32(x, 31), g_high));
        }
        __m128i* m = reinterpret_cast<__m128i*>(main + 2 * at);
        _mm_storeu_si128(m, _mm_add_epi32(_mm_loadu_si128(m), dry));
        if (kSend) {
            __m128i* o = reinterpret_cast<__m128i*>(send + 2 * at);
            _mm_storeu_si128(o, _mm_add_epi32(_mm_loadu_si128(o), x));
        }
    };
    for (; f + 4 <= n; f += 4) {
        two(f);
        two(f + 2);
    }
    if (f + 2 <= n) {
        two(f);
        f += 2;
    }
#endif
    for (; f < n; ++f) {
        int32_t x[2];
        for (int side = 0; side < 2; ++side) {
            x[side] = buffer[2 * f + side];
            if (kResidual) x[side] += residual[2 * f + side];
            main[2 * f + side] += kScaled ? mul_split_q16(x[side], step_dry) : x[side];
            if (kSend) send[2 * f + side] += x[side];
        }
        if (kCapture) {
            const int32_t l = x[0] < 0 ? -x[0] : x[0];
            const int32_t r = x[1] < 0 ? -x[1] : x[1];
            capture[f] = l > r ? l : r;
        }
    }
}

using MixPlainFn = void (*)(const int32_t*, const int32_t*, int, int32_t, int32_t*, int32_t*, int32_t*);

template <bool kResidual, bool kScaled>
MixPlainFn pick_plain(bool capture, bool send) {
    if (capture) return send ? mix_plain<kResidual, kScaled, true, true> : mix_plain<kResidual, kScaled, true, false>;
    return send ? mix_plain<kResidual, kScaled, false, true> : mix_plain<kResidual, kScaled, false, false>;
}

// The distortion and modulation sends, the dry part to main, and the echo or reverb bus.
void mix_split(Engine* e, const int32_t* buffer, int n, const SendGains& g) {
    int32_t* main = e->buses[kBusMain];
    const int samples = 2 * n;
    if (g.d == 0 && g.wet == 0) {
        // Only reached with a negative dry gain.
        for (int i = 0; i < samples; ++i) main[i] += g.step_dry < 65536 ? mul_split_q16(buffer[i], g.step_dry) : buffer[i];
    } else {
        int32_t* dist = e->buses[kBusDistortion];
        int32_t* mod = e->buses[kBusModulation];
        if (g.dry < 65536) {
            if (g.step_dry < 65536) mix_sends<true, true>(buffer, samples, g.d, g.wet, g.dry, g.step_dry, main, dist, mod);
            else mix_sends<true, false>(buffer, samples, g.d, g.wet, g.dry, g.step_dry, main, dist, mod);
        } else {
            if (g.step_dry < 65536) mix_sends<false, true>(buffer, samples, g.d, g.wet, g.dry, g.step_dry, main, dist, mod);
            else mix_sends<false, false>(buffer, samples, g.d, g.wet, g.dry, g.step_dry, main, dist, mod);
        }
    }
    if (g.s == 1) {
        int32_t* echo = e->buses[kBusEcho];
        for (int i = 0; i < samples; ++i) echo[i] += buffer[i];
    } else if (g.s == 2) {
        int32_t* reverb = e->buses[kBusReverb];
        for (int i = 0; i < samples; ++i) reverb[i] += buffer[i];
    }
}

// The one-pass mix of a plain send key (residual and capture may be null); false, with nothing
// done, for any other key.
bool mix_plain_key(Engine* e, const SendGains& g, const int32_t* buffer, const int32_t* residual, int n,
                   int32_t* capture) {
    if (!plain_send(g)) return false;
    int32_t* send = g.s == 1 ? e->buses[kBusEcho] : (g.s == 2 ? e->buses[kBusReverb] : nullptr);
    const bool scaled = g.step_dry < 65536;
    MixPlainFn fn = residual ? (scaled ? pick_plain<true, true>(capture, send) : pick_plain<true, false>(capture, send))
                             : (scaled ? pick_plain<false, true>(capture, send) : pick_plain<false, false>(capture, send));
    fn(buffer, residual, n, g.step_dry, e->buses[kBusMain], send, capture);
    return true;
}

// Mixes a channel's chunk (buffer, plus residual when it merges: may be null) under a send key
// and writes its peaks to capture (may be null). buffer receives the merged samples where the
// key needs more than one pass.
void mix_channel(Engine* e, int32_t* buffer, const int32_t* residual, int n, int32_t send_key, int32_t* capture) {
    const SendGains g = send_gains(e, send_key);
    if (mix_plain_key(e, g, buffer, residual, n, capture)) return;
    if (residual)
        for (int i = 0; i < 2 * n; ++i) buffer[i] += residual[i];
    if (capture) write_peaks(buffer, n, capture);
    mix_split(e, buffer, n, g);
}

void add_to_stem(Engine* e, const int32_t* buffer, int n) {
    for (int i = 0; i < 2 * n; ++i) e->stem[i] += buffer[i];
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
    const SendGains g = send_gains(e, send_key);
    if (!mix_plain_key(e, g, buffer, nullptr, n, nullptr)) mix_split(e, buffer, n, g);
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
        if (e->stem) add_to_stem(e, e->residual_buffer, n);
        mix_channel(e, e->residual_buffer, nullptr, n, v.residual_key, capture_buffer);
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

    if (e->stem) {
        add_to_stem(e, buffer, n);
        if (has_residual) add_to_stem(e, e->residual_buffer, n);
    }
    // The residual joins the note when both go to the same buses; otherwise it mixes on its own.
    const int32_t key = v.send_key | v.note_send;
    const bool merged = has_residual && v.residual_key == key;
    mix_channel(e, buffer, merged ? e->residual_buffer : nullptr, n, key, capture_buffer);
    if (has_residual && !merged) mix_to_buses(e, e->residual_buffer, n, v.residual_key);
    return true;
}

namespace {

// Before each block: a pending apply step, and which channels may sound.
void begin_block(Engine* e, const SampleStore* store) {
    if (e->apply_pending) engine_apply(e, store);

    const bool preview = e->preview_channel >= 0;
    for (int c = 0; c < kChannels; ++c) {
        ChannelState& st = e->channels[c];
        st.audible = preview && e->preview_channel != kPadPreview ? (c == e->preview_channel) : audible(e->live, c);
        if (!st.audible) cut_note(&st);
    }
}

// One chunk of at most `frames` (and kChunkFrames) frames; returns its length. stems (may be
// null): each channel's signal, channel c at stems + c * 2 * kChunkFrames.
uint32_t next_chunk(Engine* e, const SampleStore* store, int16_t* out, int32_t* stems, uint32_t frames,
                    const RenderRequest& request) {
    int n = frames < static_cast<uint32_t>(kChunkFrames) ? static_cast<int>(frames) : kChunkFrames;
    queued_switch_chunk(e, store, &n);  // a queued sequence takes over on its boundary frame
    if (e->modifier_active) {
        // On the 128-frame grid of the sequence's own start, as after a fresh play.
        const int into = static_cast<int>((e->frames_played - e->queue.frame_base) % kChunkFrames);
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
    if (stems) std::memset(stems, 0, sizeof(int32_t) * 2 * kChunkFrames * kChannels);
    for (int c = 0; c < kChannels; ++c) {
        if (!(channels & (1u << c))) continue;
        e->stem = stems ? stems + c * 2 * kChunkFrames : nullptr;
        if (render_channel(e, store, c, n, request.capture ? e->capture_buffers[c] : nullptr)) played |= 1u << c;
    }
    e->stem = nullptr;
    clear_synths(e);
    if (request.capture)
        capture_levels(request.capture, &e->capture_buffers[0][0], kChunkFrames, played,
                       static_cast<uint32_t>(n));

    run_effects(e, n);
    if (e->trace.mixed) e->trace.mixed(e->trace.user, e->buses[kBusMain], n);

    master_block(&e->master, e->buses[kBusMain], static_cast<uint32_t>(n), request.output_gain,
                 request.peak, out);
    return static_cast<uint32_t>(n);
}

}  // namespace

void render_block(Engine* e, const SampleStore* store, int16_t* out, uint32_t frames,
                  const RenderRequest& request) {
    begin_block(e, store);
    while (frames > 0) {
        const uint32_t n = next_chunk(e, store, out, nullptr, frames, request);
        if (out) out += 2 * n;
        frames -= n;
    }
}

uint32_t render_chunk(Engine* e, const SampleStore* store, int16_t* out, int32_t* stems, const RenderRequest& request) {
    return render_chunk_within(e, store, out, stems, request, kChunkBlockFrames);
}

uint32_t render_chunk_within(Engine* e, const SampleStore* store, int16_t* out, int32_t* stems,
                             const RenderRequest& request, uint32_t max) {
    begin_block(e, store);
    const uint32_t into = e->frames_played % kChunkBlockFrames;
    uint32_t frames = kChunkBlockFrames - into;
    if (max < 1) max = 1;
    if (frames > max) frames = max;
    return next_chunk(e, store, out, stems, frames, request);
}
