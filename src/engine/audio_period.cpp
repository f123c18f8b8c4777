#include "engine/audio_period.h"

#include <cstring>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/midi_sync.h"
#include "engine/render_block.h"
#include "platform/thread.h"

static_assert(sizeof(PeriodCarry::frames) == sizeof(int16_t) * 2 * kChunkFrames);
static_assert(sizeof(PeriodCarry::stems) == sizeof(int32_t) * 2 * kChunkFrames * kChannels);

namespace {

// What the device thread counts in buffers of 1024 frames is counted here in frames, so the
// preview and idle rules last as long at any period.
constexpr int32_t kSilentFramesToEnd = 3 * static_cast<int32_t>(kAudioBufferFrames);
constexpr int32_t kIdleFramesToEnd = kIdleBuffersToEnd * static_cast<int32_t>(kAudioBufferFrames);

void publish(AudioSide* a, PeriodFigures* f) {
    f->position.store(a->engine->position, std::memory_order_relaxed);
    const Engine* e = a->engine;
    const int32_t tempo = e->follow && e->followed_tempo > 0 ? e->followed_tempo : e->live.tempo;
    f->tempo.store(static_cast<uint32_t>(tempo), std::memory_order_relaxed);
}

// The stamp the window's playhead reads: when the middle of this period is heard.
void stamp_period(AudioSide* a, PeriodFigures* f, uint32_t n) {
    uint64_t ahead = f->latency_frames.load(std::memory_order_relaxed) + n / 2;
    a->clock_stamp = a->now_ms() + static_cast<uint32_t>(ahead * 1000 / 44100);
}

void clear_stems(int32_t* stems, uint32_t stride, uint32_t first, uint32_t n) {
    if (!stems) return;
    for (int ch = 0; ch < kChannels; ++ch) std::memset(stems + (ch * stride + first) * 2, 0, n * 2 * sizeof(int32_t));
}

void copy_chunk(const PeriodCarry* c, int16_t* out, int32_t* stems, uint32_t stride, uint32_t at, uint32_t take) {
    std::memcpy(out + 2 * at, c->frames + 2 * c->at, take * 4);
    if (stems)
        for (int ch = 0; ch < kChannels; ++ch)
            std::memcpy(stems + (ch * stride + at) * 2, c->stems + (ch * kChunkFrames + c->at) * 2, take * 2 * sizeof(int32_t));
}

// Plays frames first..first + n - 1 of the period chunk by chunk as the offline render cuts
// them: first what the last call left of its chunk, then whole chunks, keeping what this call
// has no room for. exact: the last chunk ends on the last frame instead (something must happen
// on the frame after it), so nothing is kept.
void play_chunks(AudioSide* a, PeriodCarry* c, int16_t* out, int32_t* stems, uint32_t stride, uint32_t first, uint32_t n,
                 const RenderRequest& req, bool exact) {
    if (c->count && c->frames_played != a->engine->frames_played) c->count = 0;  // stopped or restarted since
    uint32_t done = 0;
    while (done < n) {
        if (c->count == 0) {
            const uint32_t most = exact ? n - done : kChunkBlockFrames;
            uint32_t len = render_chunk_within(a->engine, a->store, c->frames, stems ? c->stems : nullptr, req, most);
            c->at = 0;
            c->count = len;
            c->frames_played = a->engine->frames_played;
        }
        uint32_t take = c->count < n - done ? c->count : n - done;
        copy_chunk(c, out, stems, stride, first + done, take);
        c->at += take;
        c->count -= take;
        done += take;
    }
}

// Plays frames first..first + n - 1 with the engine's clock following the master's ticks:
// chunks end where the clock must wait for the next tick, and nothing is kept for later.
void follow_chunks(AudioSide* a, MidiSync* m, PeriodCarry* c, int16_t* out, int32_t* stems, uint32_t stride,
                   uint32_t first, uint32_t n, const RenderRequest& req) {
    c->count = 0;
    if (!m->in.running) {  // played here, waiting for the master: silence
        std::memset(out + 2 * first, 0, n * 4);
        clear_stems(stems, stride, first, n);
        return;
    }
    uint32_t done = 0;
    while (done < n) {
        uint32_t most = follow_frames(m, a->engine, n - done);
        if (most == 0) most = n - done;  // the clock stands still until the tick
        const uint32_t len = render_chunk_within(a->engine, a->store, c->frames, stems ? c->stems : nullptr, req, most);
        c->at = 0;
        copy_chunk(c, out, stems, stride, first + done, len);
        done += len;
    }
}

// Frames first..first + n - 1 of the period in the audio state of the moment; true when
// something plays (the idle rule's "active").
bool fill_frames(AudioSide* a, PeriodOutput* o, int16_t* out, int32_t* stems, uint32_t stride, uint32_t first,
                 uint32_t n, bool exact) {
    RenderRequest req = default_request();
    const int state = a->audio_state.load();
    PeriodCarry* carry = &o->carry;
    if (state == kAudioPlaying) {
        req.capture = a->capture_enabled ? &a->level_capture : nullptr;
        if (midi_following(&o->midi)) follow_chunks(a, &o->midi, carry, out, stems, stride, first, n, req);
        else play_chunks(a, carry, out, stems, stride, first, n, req, exact);
        return true;
    }
    carry->count = 0;
    clear_stems(stems, stride, first, n);
    // Stopped, the engine is not ours to read: an offline render may be driving it.
    const int p = state == kAudioPreviewing ? a->engine->preview_channel : -1;
    if (p < 0) {
        std::memset(out + 2 * first, 0, n * 4);
        return a->browser_preview;
    }
    // A step preview plays its channel; pads (kPadPreview) every channel.
    const bool pads = p == kPadPreview;
    req.only_channel = pads ? -1 : p;
    req.capture = a->capture_enabled ? &a->level_capture : nullptr;
    int16_t* at = out + 2 * first;
    render_block(a->engine, a->store, at, n, req);
    bool silent = true;
    for (uint32_t i = 0; i < 2 * n && silent; ++i) silent = at[i] == 0;
    bool voice = false;
    for (int c = 0; c < kChannels; ++c) voice = voice || ((pads || c == p) && a->engine->channels[c].voice.playing);
    if (!voice) a->preview_budget -= static_cast<int32_t>(n);
    if (silent && engine_silent(a->engine, pads ? -1 : p)) a->silent_buffers += static_cast<int32_t>(n);
    else a->silent_buffers = 0;
    if (a->preview_budget <= 0 || a->silent_buffers >= kSilentFramesToEnd) engine_reset(a->engine);
    return true;
}

// Whether an incoming message does anything (so the audio must be cut at its frame).
bool midi_acts(const MidiSync* m, const MidiEvent& ev) {
    const uint8_t s = ev.bytes[0];
    if (s == 0xF8 || s == 0xFA || s == 0xFB || s == 0xFC || s == 0xF2) return midi_following(m);
    if ((s & 0xF0) != 0x90 || ev.size < 3 || ev.bytes[2] == 0) return false;
    const int want = m->channel.load(std::memory_order_relaxed);
    return (want == 0 || (s & 0x0F) == want - 1) && pad_for_note(ev.bytes[1], ev.bytes[2]).channel >= 0;
}

// The device thread's fill for one period; the lock is held. The period is cut at the frames of
// the MIDI messages that act, each acted on after the frames before it. While something is
// connected to midi_in, the last chunk ends with the period too (no carry): pads then sound on
// their frames while the sequence plays, and the samples may differ from a render's by rounding.
void fill_period(AudioSide* a, PeriodOutput* o, int16_t* out, int32_t* stems, uint32_t stride, uint32_t n,
                 MidiPeriod* midi) {
    Engine* e = a->engine;
    MidiSync* m = &o->midi;
    const PeriodCarry* carry = &o->carry;
    const bool playing = a->audio_state.load() == kAudioPlaying;
    // The engine's count is read only while it plays: a stopped engine may be an offline render's,
    // which drives it without the lock (and the clock needs the count only while playing).
    const bool kept = playing && carry->count && carry->frames_played == e->frames_played;
    const uint64_t e0 = playing ? e->frames_played - (kept ? carry->count : 0) : 0;  // the engine frame heard first
    if (midi) clock_out_begin(m, e, playing, e0, midi);

    bool active = false;
    uint32_t done = 0;
    const int count = midi ? midi->in_count : 0;
    for (int i = 0; i <= count; ++i) {
        if (i < count && !midi_acts(m, midi->in[i])) continue;
        const uint32_t until = i < count ? (midi->in[i].frame < n ? midi->in[i].frame : n) : n;
        if (until > done) {
            // With a pad source connected nothing is rendered past the period's end, so that a
            // note in the next period finds its frame not yet played.
            const bool exact = i < count || (midi && midi->in_connected);
            active = fill_frames(a, o, out, stems, stride, done, until - done, exact) || active;
            done = until;
        }
        if (i < count) midi_in_event(m, a, midi->in[i]);
    }
    if (midi) midi_period_end(m, a, playing && a->audio_state.load() == kAudioPlaying, e0, n, midi);

    if (a->halve_output.load()) {
        for (uint32_t i = 0; i < 2 * n; ++i) out[i] = static_cast<int16_t>(out[i] >> 1);
    }
    mix_browser_preview(a, out, n);

    const int state = a->audio_state.load();
    if (active || state == kAudioPlaying) {
        a->idle_buffers = 0;
    } else if (state != kAudioStopped) {
        a->idle_buffers += static_cast<int32_t>(n);
        if (a->idle_buffers >= kIdleFramesToEnd) a->audio_state.exchange(kAudioStopped);
    }
}

// The window thread holds the engine lock for a few tens of microseconds at a time (a pushed
// sequence, a sample swap, the frame's read-out). A period that finds it held tries again for a
// quarter of its own length, 250 us at most, without ever waiting in the kernel: a hold that ends
// within that costs nothing, and only a longer one makes the period silent.
bool lock_try_briefly(Lock* lock, uint64_t since, uint32_t frames) {
    uint64_t budget = uint64_t{frames} * 1000000000ull / kOutputRate / 4;
    if (budget > 250000) budget = 250000;
    while (perf_counter() - since < budget)
        if (lock_try_enter(lock)) return true;
    return false;
}

}  // namespace

void period_output_reset(PeriodOutput* p) {
    PeriodFigures* f = &p->figures;
    f->periods.store(0);
    f->missed.store(0);
    f->busy_ns.store(0);
    f->busy_frames.store(0);
    f->position.store(0);
    f->tempo.store(0);
    f->latency_frames.store(0);
    p->carry.at = p->carry.count = p->carry.frames_played = 0;
    midi_sync_reset(&p->midi);
}

void audio_period_begin(AudioSide* a, PeriodOutput* output) {
    audio_stop_thread(a);
    a->pulled = output;
}

void audio_period_end(AudioSide* a) {
    a->audio_state.exchange(kAudioStopped);
    a->pulled = nullptr;
}

void audio_period(AudioSide* a, PeriodOutput* o, int16_t* out, int32_t* stems, uint32_t stem_stride, uint32_t n,
                  MidiPeriod* midi) {
    PeriodFigures* f = &o->figures;
    uint64_t t0 = perf_counter();
    f->periods.fetch_add(1, std::memory_order_relaxed);
    if (!lock_try_enter(a->engine_lock) && !lock_try_briefly(a->engine_lock, t0, n)) {
        std::memset(out, 0, n * 4);
        clear_stems(stems, stem_stride, 0, n);
        f->missed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    stamp_period(a, f, n);
    fill_period(a, o, out, stems, stem_stride, n, midi);
    if (a->audio_state.load() != kAudioStopped) publish(a, f);
    uint64_t used = perf_counter() - t0;
    if (a->measure) {
        a->render_ticks += used;
        a->render_frames += n;
    }
    lock_leave(a->engine_lock);
    f->busy_ns.fetch_add(used, std::memory_order_relaxed);
    f->busy_frames.fetch_add(n, std::memory_order_relaxed);
}
