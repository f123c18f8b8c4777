/*
 * Runs playback, step previews and the sample-browser preview, and guards the engine they share
 * with the window. Control calls change the engine under `engine_lock` and start or stop a thread,
 * which refills device buffers through `audio_fill`; where `pulled` is set, no thread is made and
 * only the state changes. `audio_state` links the two sides: the window sets it on starting and
 * stopping, and the thread sets it back to stopped when it ends by itself, which `poll_audio` then
 * notices. The thread takes `engine_lock` for every buffer, so it must never be joined by a caller
 * that holds that lock.
 */
#include "engine/audio.h"

#include "engine/audio_period.h"

#include <cstdio>
#include <cstring>

#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/render_block.h"
#include "engine/voice.h"
#include "samples/sample_store.h"

namespace {

constexpr int kPollMs = 4;  // how often the thread looks for a played buffer

// Asks the device for the priority the window wants now, on the audio thread itself; returns
// whether it was lowered.
bool apply_priority(AudioSide* a) {
    // Read once and returned as the value applied. If the window changes the wish during the call,
    // the thread's next comparison sees a difference and applies it again.
    bool lowered = a->priority_lowered.load() != 0;
    if (!a->device.set_priority) return lowered;
    ThreadPriority got = a->device.set_priority(a->device.impl, !lowered);
    LockScope hold(a->engine_lock);
    a->priority = got;
    a->priority_known = true;
    return lowered;
}

// Queues silence in every buffer first, then refills them in ring order. It ends on the stop
// event, on a device error, or when `audio_fill` reports that nothing has been active for a while.
void audio_thread(void* user) {
    AudioSide* a = static_cast<AudioSide*>(user);
    a->clock_base = a->now_ms();
    a->clock_remainder = 0;
    bool lowered = apply_priority(a);

    int result = a->device.open(a->device.impl);
    if (result == 0) {
        for (int i = 0; i < kAudioBuffers && result == 0; ++i) {
            int16_t* b = a->audio_buffer + i * kAudioBufferFrames * 2;
            std::memset(b, 0, kAudioBufferFrames * 4);
            result = a->device.write(a->device.impl, b, kAudioBufferFrames);
        }
        int current = 0;
        bool keep_going = true;
        a->idle_buffers = 0;
        Event* waits[2] = {a->stop_event, a->wake_event};
        while (result == 0 && keep_going) {
            int which = event_wait_any(waits, 2, audio_refill_wait_ms(a->device.queued(a->device.impl)));
            if (which == 0) break;
            if ((a->priority_lowered.load() != 0) != lowered) lowered = apply_priority(a);
            // After a wake the device is reset before refilling, and this pass skips the stop
            // check below.
            if (which == 1) a->device.reset(a->device.impl);
            // every buffer the device has played is filled again, at most four at a time
            for (int i = 0; i < kAudioBuffers && keep_going && result == 0; ++i) {
                uint32_t queued = a->device.queued(a->device.impl);
                // More than all but one buffer's worth still queued means the buffer at `current`
                // may still be in use, so it must not be overwritten yet.
                if (queued > (kAudioBuffers - 1) * kAudioBufferFrames) break;
                if (which != 1 && event_is_set(a->stop_event)) break;
                int16_t* b = a->audio_buffer + current * kAudioBufferFrames * 2;
                keep_going = audio_fill(a, b);
                if (!keep_going) break;
                result = a->device.write(a->device.impl, b, kAudioBufferFrames);
                current = (current + 1) % kAudioBuffers;
            }
        }
        a->device.reset(a->device.impl);
        a->device.close(a->device.impl);
    }
    {
        LockScope hold(a->engine_lock);
        a->priority_known = false;
    }
    // The error goes in before the state, because `poll_audio` reads the error once it sees the
    // stopped state.
    a->audio_error.exchange(result);
    a->audio_state.exchange(kAudioStopped);
}

void clear_capture(AudioSide* a) { std::memset(&a->level_capture, 0, sizeof a->level_capture); }

bool step_sounds(const Sequence& s, int channel, int step) {
    uint8_t st = s.channels[channel].steps[step].state;
    return st == kStepNote || st == kStepAccent;
}

}  // namespace

// Must run before any other call here. It returns false if the lock or the buffer memory could not
// be had. `pulled` is cleared, so a backend that renders on its own thread has to be set
// afterwards.
bool audio_init(AudioSide* a, Engine* engine, SampleStore* store, SampleStore* preview_store, Arena* arena,
                AudioDevice device) {
    a->engine_lock = lock_create();
    a->engine = engine;
    a->store = store;
    a->preview_store = preview_store;
    clear_capture(a);
    a->capture_enabled = 1;
    a->audio_buffer = static_cast<int16_t*>(arena_alloc(arena, kAudioBuffers * kAudioBufferFrames * 4));
    a->audio_state.store(kAudioStopped);
    a->audio_error.store(0);
    a->halve_output.store(0);
    a->report_errors = 0;
    a->thread = nullptr;
    a->stop_event = a->wake_event = nullptr;
    a->browser_preview = 0;
    std::memset(&a->preview_voice, 0, sizeof a->preview_voice);
    a->preview_budget = a->silent_buffers = a->idle_buffers = 0;
    a->measure = 0;
    a->render_ticks = a->render_frames = 0;
    a->clock_base = a->clock_remainder = a->clock_stamp = 0;
    a->device = device;
    a->pulled = nullptr;
    a->now_ms = tick_ms;
    a->priority_lowered.store(0);
    a->priority = {kPriorityNormal, 0};
    a->priority_known = false;
    return a->engine_lock && a->audio_buffer;
}

void audio_shutdown(AudioSide* a) {
    // The thread uses the lock, so it has to be joined before the lock is destroyed.
    audio_stop_thread(a);
    lock_destroy(a->engine_lock);
    a->engine_lock = nullptr;
}

// Expects no thread to be running, since the thread and event handles are overwritten; callers go
// through `audio_stop_thread` first.
bool audio_start(AudioSide* a, int state) {
    if (a->pulled) {  // the backend's own thread renders; only the state changes
        a->pulled->midi.engine_lent.store(0);
        a->report_errors = state == kAudioPlaying;
        a->audio_error.exchange(0);
        a->audio_state.exchange(state);
        return true;
    }
    a->stop_event = event_create(true);
    a->wake_event = event_create(false);
    a->report_errors = state == kAudioPlaying;
    a->audio_error.exchange(0);
    // The state must be set before the thread starts, because `audio_fill` picks what to render
    // from it.
    a->audio_state.exchange(state);
    a->thread = a->stop_event && a->wake_event ? thread_start(audio_thread, a) : nullptr;
    if (!a->thread) {
        // Frees whichever event was created and puts the state back to stopped.
        audio_stop_thread(a);
        return false;
    }
    return true;
}

void audio_lower_priority(AudioSide* a, bool lowered) { a->priority_lowered.exchange(lowered ? 1 : 0); }

// Can be called with no thread or events, and also joins a thread that has already ended by
// itself. Call it without holding `engine_lock`, or the join can wait for a thread that is waiting
// for the lock.
void audio_stop_thread(AudioSide* a) {
    if (a->thread) {
        event_signal(a->stop_event);
        thread_join(a->thread);
        a->thread = nullptr;
    }
    if (a->stop_event) event_destroy(a->stop_event);
    if (a->wake_event) event_destroy(a->wake_event);
    a->stop_event = a->wake_event = nullptr;
    a->audio_state.exchange(kAudioStopped);
}

bool is_playing(const AudioSide* a) { return a->audio_state.load() == kAudioPlaying; }

void push_sequence(AudioSide* a, const Sequence& s) {
    LockScope hold(a->engine_lock);
    if (a->engine->queue.unseen) return;  // a queued sequence took over: the window has not seen it yet
    apply_sample_edits(a->store, s);
    engine_set_sequence(a->engine, s);
}

// A negative `channel` plays without `play_from`, as `toggle_play` does. The engine is reset and
// loaded before the thread starts, so the first rendered buffer already has the new sequence.
bool play(AudioSide* a, const Sequence& s, int channel, int step) {
    stop(a);
    {
        LockScope hold(a->engine_lock);
        apply_sample_edits(a->store, s);
        engine_set_sequence(a->engine, s);
        if (channel >= 0) play_from(a->engine, a->store, channel, step);
    }
    return audio_start(a, kAudioPlaying);
}

void stop(AudioSide* a) {
    audio_stop_thread(a);
    LockScope hold(a->engine_lock);
    engine_reset(a->engine);
    clear_capture(a);
}

bool toggle_play(AudioSide* a, const Sequence& s) {
    if (is_playing(a)) {
        stop(a);
        return true;
    }
    return play(a, s, -1, 0);
}

// Ignored during playback. A step that makes no sound still passes its edits to the engine, but
// resets it and starts no audio.
void audition_step(AudioSide* a, const Sequence& s, int channel, int step) {
    if (is_playing(a)) return;
    bool sounds = step_sounds(s, channel, step);
    {
        LockScope hold(a->engine_lock);
        start_preview(a->engine, channel, step);
        apply_sample_edits(a->store, s);
        engine_set_sequence(a->engine, s);
        a->silent_buffers = 0;
        a->preview_budget = kPreviewBudget;
        if (!sounds) engine_reset(a->engine);
    }
    if (!sounds) return;
    // Read after the lock is released. `audio_fill` goes to stopped while holding the same lock,
    // so either the running thread finds the new preview, or the stopped state is seen here and a
    // new thread is started.
    int state = a->audio_state.load();
    if (state == kAudioPreviewing && a->wake_event) {
        event_signal(a->wake_event);
    } else if (state == kAudioStopped) {
        audio_stop_thread(a);
        // `audio_start` turns error reports on only for playback, so a preview that started turns
        // them on here.
        if (audio_start(a, kAudioPreviewing)) a->report_errors = 1;
    }
}

// The volume is stored even when `push_sequence` returns early for an unseen queued sequence. The
// lock is let go first because `push_sequence` takes it itself.
void set_master_volume(AudioSide* a, const Sequence& s, int volume) {
    {
        LockScope hold(a->engine_lock);
        a->engine->master_volume = volume;
    }
    push_sequence(a, s);
}

void stop_for_render(AudioSide* a) {
    if (is_playing(a)) stop(a);
    // `stop` covers only playback; this also ends a preview thread.
    audio_stop_thread(a);
    if (a->pulled) a->pulled->midi.engine_lent.store(1);  // no pad may wake the engine now
}

void audio_key_hit(AudioSide* a, int channel, bool accent, uint32_t latency_frames) {
    if (!is_playing(a) || channel < 0 || channel >= kChannels) return;
    LockScope hold(a->engine_lock);
    Engine* e = a->engine;
    play_pad(e, a->store, channel, accent);
    // Moves the hit back by the output latency, in engine position units. The product is 64-bit
    // and the result stops at 0: 100 frames at an increment of 50 give 5000, so a hit at position
    // 3000 is recorded at 0 instead of wrapping.
    const uint64_t back = uint64_t{latency_frames} * e->increment;
    queue_hit(&a->hits, hit_at(e, channel, accent, e->position > back ? e->position - back : 0));
}

// A thread handle together with the stopped state means the thread ended by itself, because
// `audio_stop_thread` clears the handle. The return value is the error to show, or 0.
int poll_audio(AudioSide* a) {
    if (a->thread && a->audio_state.load() == kAudioStopped) {
        int code = a->report_errors ? a->audio_error.load() : 0;
        stop(a);
        return code;
    }
    return 0;
}

// `out` needs room for 300 bytes; the heading and the longest system text fit in that. Only ASCII
// capitals are lowered.
void audio_error_text(AudioSide* a, int code, char* out) {
    char sys[256];
    a->device.error_text(a->device.impl, code, sys, sizeof sys);
    for (char* p = sys; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    std::snprintf(out, 300, "the system gave me this:\n%s", sys);
}

// Keeps a millisecond clock that moves by exact buffer lengths, so uneven calls do not shake it.
// The real time `t` can only pull it forward; the signed difference keeps that test right when the
// counter wraps.
void audio_clock_advance(AudioSide* a, uint32_t t) {
    const uint32_t us = static_cast<uint32_t>(static_cast<uint64_t>(kAudioBufferFrames) * 1000000 / 44100);
    if (t != a->clock_base && static_cast<int32_t>(t - a->clock_base) >= 0) {
        a->clock_base = t;
        a->clock_remainder = 0;
    }
    uint32_t sum = a->clock_remainder + us;
    // Taken before the base moves on, so the stamp is the middle of this buffer: half its
    // microseconds, in milliseconds.
    a->clock_stamp = a->clock_base + us / 2000;
    a->clock_base += sum / 1000;
    // Carries the part below a millisecond. With `us` 11609 and a remainder of 500, the base moves
    // 12 ms and 109 is kept.
    a->clock_remainder = sum % 1000;
}

void mix_browser_preview(AudioSide* a, int16_t* buffer, uint32_t n) {
    if (!a->browser_preview || !a->preview_store) return;
    const SampleSlot& s = a->preview_store->slots[0];
    BrowserPreview& v = a->preview_voice;
    uint32_t frames = s.pcm ? s.frames : 0;
    for (uint32_t i = 0; i < n && a->browser_preview; ++i) {
        int32_t x;
        if (v.pos < frames) {
            int32_t p0 = s.pcm[v.pos];
            int32_t p1 = v.pos + 1 < frames ? s.pcm[v.pos + 1] : 0;
            // The fraction is cut to 15 bits so that the product fits: for 16-bit samples the
            // largest difference, 65535, times 32767 is still below 2^31. Past the last sample the
            // neighbour is 0.
            x = s.is_dmc ? p0 : p0 + (((p1 - p0) * static_cast<int32_t>(v.frac >> 17)) >> 15);
            uint64_t f = static_cast<uint64_t>(v.frac) + v.inc_frac;
            v.frac = static_cast<uint32_t>(f);
            v.pos += v.inc + static_cast<uint32_t>(f >> 32);
            v.last = x;
        } else {
            // Fades the last value out over 16 frames to avoid a click, from 15/16 down to 0, then
            // ends the preview. A missing sample has 0 frames and comes straight here.
            x = (15 - v.tail) * v.last / 16;
            if (++v.tail >= 16) a->browser_preview = 0;
        }
        for (int c = 0; c < 2; ++c) buffer[2 * i + c] = saturate16(buffer[2 * i + c] + x / 2);
    }
}

int audio_refill_wait_ms(uint32_t queued) {
    const uint32_t refill_at = (kAudioBuffers - 1) * kAudioBufferFrames;
    if (queued <= refill_at) return kPollMs;
    // Rounds up, so the thread does not wake just before a buffer is free: 441 frames over the
    // limit wait 10 ms, 442 wait 11.
    return static_cast<int>((static_cast<uint64_t>(queued - refill_at) * 1000 + 44099) / 44100);
}

// Renders one buffer with `engine_lock` held throughout, so window edits land between buffers.
// Returns false when the thread should end.
bool audio_fill(AudioSide* a, int16_t* buffer) {
    LockScope hold(a->engine_lock);
    RenderRequest req = default_request();
    uint64_t t0 = a->measure ? perf_counter() : 0;
    audio_clock_advance(a, a->now_ms());

    int state = a->audio_state.load();
    int p = state == kAudioPlaying ? -1 : a->engine->preview_channel;
    // Decided before rendering, so the buffer in which a preview ends still counts as active.
    bool active = state == kAudioPlaying || a->browser_preview || p >= 0;
    const uint32_t n = kAudioBufferFrames;

    if (state == kAudioPlaying) {
        req.capture = a->capture_enabled ? &a->level_capture : nullptr;
        render_block(a->engine, a->store, buffer, n, req);
    } else if (p >= 0) {
        req.only_channel = p;
        req.capture = a->capture_enabled ? &a->level_capture : nullptr;
        render_block(a->engine, a->store, buffer, n, req);
        bool silent = true;
        for (uint32_t i = 0; i < 2 * n && silent; ++i) silent = buffer[i] == 0;
        bool voice_playing = a->engine->channels[p].voice.playing;
        // The budget runs down only once the voice has stopped, so it limits the effect tail and
        // not the sample's length.
        if (!voice_playing) a->preview_budget -= static_cast<int32_t>(n);
        if (silent && engine_silent(a->engine, p)) a->silent_buffers++;
        else a->silent_buffers = 0;
        // The preview ends when the budget is used up or after three silent buffers in a row; one
        // non-zero sample starts that count again.
        if (a->preview_budget <= 0 || a->silent_buffers >= 3) engine_reset(a->engine);
    } else {
        std::memset(buffer, 0, n * 4);
    }

    if (a->halve_output.load()) {
        for (uint32_t i = 0; i < 2 * n; ++i) buffer[i] = static_cast<int16_t>(buffer[i] >> 1);
    }
    // Mixed in after the halving, so `halve_output` does not affect the browser preview.
    mix_browser_preview(a, buffer, n);

    if (a->measure) {
        a->render_ticks += perf_counter() - t0;
        a->render_frames += n;
    }
    if (active) {
        a->idle_buffers = 0;
        return true;
    }
    if (++a->idle_buffers >= kIdleBuffersToEnd) {
        a->audio_state.exchange(kAudioStopped);
        return false;
    }
    return true;
}
