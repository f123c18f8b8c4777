#include "engine/audio_period.h"

#include <cstring>

#include "engine/audio.h"
#include "engine/engine.h"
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
    f->tempo.store(static_cast<uint32_t>(a->engine->live.tempo), std::memory_order_relaxed);
}

// The stamp the window's playhead reads: when the middle of this period is heard.
void stamp_period(AudioSide* a, PeriodFigures* f, uint32_t n) {
    uint64_t ahead = f->latency_frames.load(std::memory_order_relaxed) + n / 2;
    a->clock_stamp = a->now_ms() + static_cast<uint32_t>(ahead * 1000 / 44100);
}

void clear_stems(int32_t* stems, uint32_t stride, uint32_t n) {
    if (!stems) return;
    for (int ch = 0; ch < kChannels; ++ch) std::memset(stems + ch * stride * 2, 0, n * 2 * sizeof(int32_t));
}

// Plays the sequence chunk by chunk as the offline render cuts it: first what the last period
// left of its chunk, then whole chunks, keeping what this period has no room for.
void play_chunks(AudioSide* a, PeriodCarry* c, int16_t* out, int32_t* stems, uint32_t stride, uint32_t n,
                 const RenderRequest& req) {
    if (c->count && c->frames_played != a->engine->frames_played) c->count = 0;  // stopped or restarted since
    uint32_t done = 0;
    while (done < n) {
        if (c->count == 0) {
            uint32_t len = render_chunk(a->engine, a->store, c->frames, stems ? c->stems : nullptr, req);
            c->at = 0;
            c->count = len;
            c->frames_played = a->engine->frames_played;
        }
        uint32_t take = c->count < n - done ? c->count : n - done;
        std::memcpy(out + 2 * done, c->frames + 2 * c->at, take * 4);
        if (stems)
            for (int ch = 0; ch < kChannels; ++ch)
                std::memcpy(stems + (ch * stride + done) * 2, c->stems + (ch * kChunkFrames + c->at) * 2,
                            take * 2 * sizeof(int32_t));
        c->at += take;
        c->count -= take;
        done += take;
    }
}

// The device thread's fill for one period; the lock is held.
void fill_period(AudioSide* a, PeriodCarry* carry, int16_t* out, int32_t* stems, uint32_t stride, uint32_t n) {
    RenderRequest req = default_request();
    int state = a->audio_state.load();
    // Stopped, the engine is not ours to read: an offline render may be driving it.
    int p = state == kAudioPreviewing ? a->engine->preview_channel : -1;
    bool active = state == kAudioPlaying || a->browser_preview || p >= 0;

    if (state == kAudioPlaying) {
        req.capture = a->capture_enabled ? &a->level_capture : nullptr;
        play_chunks(a, carry, out, stems, stride, n, req);
    } else {
        carry->count = 0;
        clear_stems(stems, stride, n);
        if (p >= 0) {
            req.only_channel = p;
            req.capture = a->capture_enabled ? &a->level_capture : nullptr;
            render_block(a->engine, a->store, out, n, req);
            bool silent = true;
            for (uint32_t i = 0; i < 2 * n && silent; ++i) silent = out[i] == 0;
            if (!a->engine->channels[p].voice.playing) a->preview_budget -= static_cast<int32_t>(n);
            if (silent && engine_silent(a->engine, p)) a->silent_buffers += static_cast<int32_t>(n);
            else a->silent_buffers = 0;
            if (a->preview_budget <= 0 || a->silent_buffers >= kSilentFramesToEnd) engine_reset(a->engine);
        } else {
            std::memset(out, 0, n * 4);
        }
    }

    if (a->halve_output.load()) {
        for (uint32_t i = 0; i < 2 * n; ++i) out[i] = static_cast<int16_t>(out[i] >> 1);
    }
    mix_browser_preview(a, out, n);

    if (active) {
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
}

void audio_period_begin(AudioSide* a, PeriodOutput* output) {
    audio_stop_thread(a);
    a->pulled = output;
}

void audio_period_end(AudioSide* a) {
    a->audio_state.exchange(kAudioStopped);
    a->pulled = nullptr;
}

void audio_period(AudioSide* a, PeriodOutput* o, int16_t* out, int32_t* stems, uint32_t stem_stride, uint32_t n) {
    PeriodFigures* f = &o->figures;
    uint64_t t0 = perf_counter();
    f->periods.fetch_add(1, std::memory_order_relaxed);
    if (!lock_try_enter(a->engine_lock) && !lock_try_briefly(a->engine_lock, t0, n)) {
        std::memset(out, 0, n * 4);
        clear_stems(stems, stem_stride, n);
        f->missed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    stamp_period(a, f, n);
    fill_period(a, &o->carry, out, stems, stem_stride, n);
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
