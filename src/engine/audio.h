// Real-time output: the audio thread that keeps four 1024-frame buffers queued on the device and
// fills each under the engine lock, the window thread's start/stop/preview operations, the audio
// clock and the sample browser's preview voice. The 16 KB buffer comes from the caller's arena.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/hit_queue.h"
#include "engine/master.h"
#include "platform/audio_device.h"
#include "platform/memory.h"
#include "platform/thread.h"

struct Engine;
struct PeriodOutput;
struct Sequence;
struct SampleStore;

constexpr uint32_t kAudioBufferFrames = 1024;
constexpr int kAudioBuffers = 4;
constexpr int32_t kPreviewBudget = 441000;  // frames a step preview may ring after its voice stopped
constexpr int kIdleBuffersToEnd = 5;

enum AudioState { kAudioStopped = 0, kAudioPlaying = 1, kAudioPreviewing = 2 };

// The sample browser's audition voice; plays slot 0 of the preview store.
struct BrowserPreview {
    uint32_t frac, pos;        // position: 32-bit fraction and whole frames
    uint32_t inc_frac, inc;    // increment
    int32_t last;
    int32_t tail;
};

struct AudioSide {
    Lock* engine_lock;
    Engine* engine;
    SampleStore* store;
    SampleStore* preview_store;
    LevelCapture level_capture;
    uint8_t capture_enabled;
    int16_t* audio_buffer;  // kAudioBuffers x kAudioBufferFrames stereo frames
    std::atomic<int> audio_state;
    std::atomic<int> audio_error;
    std::atomic<int> halve_output;
    uint8_t report_errors;
    Thread* thread;
    Event* stop_event;
    Event* wake_event;
    uint8_t browser_preview;
    BrowserPreview preview_voice;
    int32_t preview_budget;
    int32_t silent_buffers;
    int32_t idle_buffers;
    uint8_t measure;
    uint64_t render_ticks, render_frames;
    uint32_t clock_base, clock_remainder, clock_stamp;
    AudioDevice device;
    PeriodOutput* pulled;  // set while a backend pulls periods (audio_period.h): no thread of ours
    uint32_t (*now_ms)();  // the millisecond clock (tick_ms; tests may replace it)
    // The thread's priority: raised when it starts, back to normal while the window asks for it
    // (a modal panel is open; changed by exchange), and what the system gave (under the lock;
    // priority_known is false until a running thread has asked).
    std::atomic<int> priority_lowered;
    ThreadPriority priority;
    bool priority_known;
    HitQueue hits;  // live recording's hits, from the audio side to the window thread
};

// Sets up the lock, the pointers and the buffer (from arena); false when memory is short.
bool audio_init(AudioSide* a, Engine* engine, SampleStore* store, SampleStore* preview_store, Arena* arena,
                AudioDevice device);
void audio_shutdown(AudioSide* a);

bool audio_start(AudioSide* a, int state);
// While lowered, the audio thread runs at the normal priority; otherwise as high as it got.
void audio_lower_priority(AudioSide* a, bool lowered);
void audio_stop_thread(AudioSide* a);
bool is_playing(const AudioSide* a);

// Window-thread operations; each takes the engine lock where it touches the engine.
void push_sequence(AudioSide* a, const Sequence& s);
bool play(AudioSide* a, const Sequence& s, int channel, int step);
void stop(AudioSide* a);
bool toggle_play(AudioSide* a, const Sequence& s);  // false: the audio couldn't start
void audition_step(AudioSide* a, const Sequence& s, int channel, int step);
void set_master_volume(AudioSide* a, const Sequence& s, int volume);
void stop_for_render(AudioSide* a);
// A preview key's hit while the sequence plays: channel c sounds now, and while recording the hit
// is queued at the place that was heard when it was made (latency_frames ago).
void audio_key_hit(AudioSide* a, int channel, bool accent, uint32_t latency_frames);
// Each display frame: a thread that ended by itself is cleaned up; returns the error to show
// (0 none).
int poll_audio(AudioSide* a);
// "windows gave me this:\n" style text for a device error (out: at least 300 bytes).
void audio_error_text(AudioSide* a, int code, char* out);

// How long the audio thread sleeps with `queued` frames still on the device: until the queue has
// played down to three buffers (rounded up to the next millisecond), so it wakes about once per
// buffer instead of every few milliseconds; a queue already that short is looked at again soon.
int audio_refill_wait_ms(uint32_t queued);
// One buffer of kAudioBufferFrames frames, entirely under the engine lock; false ends the thread.
bool audio_fill(AudioSide* a, int16_t* buffer);
// Adds the browser preview voice to n frames (lock held).
void mix_browser_preview(AudioSide* a, int16_t* buffer, uint32_t n);
// Advances the audio clock by one buffer at wall time t; sets clock_stamp.
void audio_clock_advance(AudioSide* a, uint32_t t);
