// The one engine record: the live and applied sequence copies, the sequencer clock, six channel
// states with their voices, derived gains, effect and master states, mix buffers. engine_create
// takes it and the effect memories from an arena once; nothing allocates afterwards.
#pragma once
#include <cstdint>

#include "effects/aura.h"
#include "effects/distortion.h"
#include "effects/echo.h"
#include "effects/effect_clock.h"
#include "effects/modulation.h"
#include "effects/reverb.h"
#include "engine/master.h"
#include "engine/queued_switch.h"
#include "engine/voice.h"
#include "model/sequence.h"
#include "platform/memory.h"

struct SampleStore;

// ---- clock units: 2^32 = one sixteenth note ----
constexpr uint64_t kSixteenth = 1ull << 32;
constexpr uint64_t kDueTolerance = 4;          // a time is due when at most local time + 4
constexpr uint64_t kNoEvent = ~0ull;           // next_event when nothing is scheduled
constexpr uint32_t kNoFrameLimit = 0xFFFFFFFFu;
constexpr int kChunkFrames = 128;              // the renderer's largest chunk
constexpr int32_t kOutputRate = 44100;

// Effect memories lent to the effects, taken from the arena in this order: the echo's delay
// line, the reverb's tank, the aura's recording and its diffuser, the chorus lines.
constexpr uint32_t kEchoMemoryBytes = kEchoBufferBytes;
constexpr uint32_t kAuraMemoryBytes = kAuraBufferBytes;
constexpr uint32_t kAuraGrainBytes = kAuraDiffuserBytes;
constexpr uint32_t kModulationMemoryBytes = kModulationBufferBytes;
static_assert(kEchoMemoryBytes == 256000 && kReverbMemoryBytes == 13408 && kAuraMemoryBytes == 256000 &&
              kAuraGrainBytes == 54224 && kModulationMemoryBytes == 8192);

// Seeds of the per-channel and modifier-route random generators.
constexpr uint32_t kChannelSeedBase = 12345;
constexpr uint32_t kChannelSeedStep = 7919;
constexpr uint32_t kRouteSeedOffset = 47514;

// Mix buses, in the order the effects read them.
enum Bus : int { kBusMain = 0, kBusDistortion = 1, kBusModulation = 2, kBusEcho = 3, kBusReverb = 4 };
constexpr int kBusCount = 5;

// ---- event trace ----
// What the event pass did, for tools and tests. The hook is null in normal use.
enum TraceKind : uint8_t {
    kTraceNote = 0,    // a hit of a note step
    kTraceAccent = 1,  // a hit of an accent step
    kTraceEmpty = 2,   // a hit of an empty step
    kTraceCut = 3,     // a hit of a cut step
    kTraceHalfCut = 4, // the half-note cut of a hit
    kTraceTie = 5,     // a tie fired; channel and step are its target
};
struct TraceEvent {
    uint32_t frame;   // output frame (since the last reset) on which the event takes effect
    uint8_t kind;     // TraceKind
    uint8_t channel;  // 0..5
    uint8_t step;     // pattern step 0..15
    uint8_t muted;    // the channel may not sound (mute, solo, preview)
    int32_t number;   // hits: 1-based hit of the step (half cut: the hit it cuts); ties: the tie index
};
struct EventTrace {
    void (*record)(void* user, const TraceEvent& event);      // null = off
    void (*chunk)(void* user, uint32_t first_frame, int frames);  // each rendered chunk; null = off
    // Each chunk's main bus (interleaved stereo) once the effects have added their returns,
    // before the master stage; null = off.
    void (*mixed)(void* user, const int32_t* main, int frames);
    void* user;
};

// ---- modifier state (filled by the modifier) ----
struct RouteState {
    int32_t cycle_used;   // the cycle the position was found with
    int32_t counter;      // node steps since the start, -1 = must be found
    uint64_t start, end;  // current node step, clock units
    int32_t prev, cur, next;
    uint32_t seed;        // the route's random generator
};

// ---- channel ----
struct ChannelState {
    // clock
    int32_t current_step;    // pattern step now playing, -1 none
    int32_t step_counter;    // steps started since (re)start, -1 before the first
    int32_t pending_step;    // pattern step for the next advance instead of the loop rule, -1 none
    int32_t counter_offset;  // added to step_counter before the loop rule (ties)
    uint64_t time_offset;    // added to every computed step time (ties)
    uint64_t step_start;     // channel-local times of the current step
    uint64_t step_end;
    uint64_t next_hit;       // channel-local time of the next retrigger hit
    uint64_t cut_time;       // channel-local time of the pending half-note cut
    int32_t hit_index;       // hits of the current step already started
    int32_t hit_count;       // the current step's retrig
    int32_t hit_parity;      // -1, or the parity of the step's first sixteenth when hits are sixteenths
    uint8_t cut_pending;
    uint32_t seed;           // this channel's random generator
    uint8_t audible;         // may sound this block (mute, solo, preview)
    uint64_t step_length;    // one step of the channel's division, clock units
    uint64_t origin;         // global time of the channel's step 0 (its delay)
    uint8_t resync;          // division, length or loop type changed

    // voice and its set-up values
    Voice voice;

    // mix (16.16)
    int32_t gain, gain_left, gain_right;          // targets
    int32_t smooth_gain, smooth_left, smooth_right;  // in use
    int32_t gain_ramp;                            // ramp steps left
    int32_t gain_ramp_frames;                     // frames per ramp step
    int32_t volume_term;                          // volume * 65536
    int32_t pan_term;                             // (pan + 100) * 32768
    int32_t tune_term;                            // (tune + 24) * 65536
};

// ---- engine ----
// preview_channel while MIDI pads sound with the sequence stopped: every channel may sound, no
// channel steps.
constexpr int32_t kPadPreview = kChannels;

struct Engine {
    Sequence live;          // replaced by engine_set_sequence; steps, divisions, ties are read from it
    Sequence applied;       // snapshot taken by the apply step; sound settings derive from it
    uint8_t apply_pending;  // run the apply step before the next block
    int32_t master_volume;  // "main output" 0..100

    // modifier
    int32_t wave_values[kSteps];
    uint8_t wave_held[kSteps];
    uint8_t route_active[2];
    RouteState route_state[2];
    int32_t route_value[2];
    int32_t route_node[2];
    uint8_t modifier_active;

    ChannelState channels[kChannels];

    // clock
    uint64_t position;       // musical time of the next output frame
    uint64_t increment;      // clock units per output frame
    uint64_t swing_offset;   // start of an odd sixteenth inside its pair
    uint64_t next_event;     // earliest time any channel needs attention
    uint32_t frames_played;  // output frames since the last reset
    uint32_t frame_limit;    // no new hits from this frame on (kNoFrameLimit = none)
    int32_t preview_channel; // -1 = no preview
    int32_t preview_step;
    int32_t accent_level;    // 16.16
    int32_t master_gain;     // 16.16, from master_volume
    uint32_t ties_fired;     // bit t: tie t fired (read and cleared by the window)
    uint32_t notes_hit;      // bit c: channel c reached a note or accent hit
    // Following an outside clock: the apply step leaves `increment` to whoever follows, and the
    // tempo-synced parts (echo, sweep, aura) take followed_tempo instead of the sequence's when it
    // is not 0. engine_reset clears both (an offline render never follows).
    uint8_t follow;
    int32_t followed_tempo;

    // effects
    Distortion distortion;
    Modulation modulation;
    Echo echo;
    Reverb reverb;
    Aura aura;
    EffectClock effect_clock;
    uint8_t* echo_memory;
    uint8_t* reverb_memory;
    uint8_t* aura_memory;
    uint8_t* aura_grains;
    uint8_t* modulation_memory;
    // Activity, refreshed whenever an effect is configured: the 32 kHz effects run (and the
    // effect clock advances) only while one of them is active.
    uint8_t modulation_active, echo_active, reverb_active, aura_active;
    int64_t aura_period_sync;     // last aura period seen (whole aura_reset periods), -1 none
    int64_t aura_sixteenth_sync;  // last sixteenth seen by the aura, -1 none
    uint8_t distortion_used;      // some channel sent to the distortion in this chunk

    MasterStage master;

    // mix buffers: interleaved stereo chunks
    int32_t buses[kBusCount][2 * kChunkFrames];
    int32_t channel_buffer[2 * kChunkFrames];
    int32_t residual_buffer[2 * kChunkFrames];
    int32_t capture_buffers[kChannels][kChunkFrames];

    // The chunk's synth notes, rendered together before the channels (render_synths): each
    // channel's samples before its gains, the frames render_voice has taken of them, the frame
    // the note ended on, whether they are ready, and the stand-in for the voice's playing flag
    // while they render (the voice itself stops when render_voice reaches the end).
    int32_t synth_samples[kChannels][kChunkFrames];
    int32_t synth_frames;  // frames rendered
    int32_t synth_taken[kChannels];
    int32_t synth_end[kChannels];
    uint8_t synth_ready[kChannels];
    uint8_t synth_playing[kChannels];
    // 1: each synth note renders alone inside its channel, one sample at a time (the plain
    // order the together-render must reproduce; for comparisons). 0 after engine_create.
    uint8_t synths_alone;

    EventTrace trace;  // kept by engine_reset
    QueuedSwitch queue;  // the sequence that takes over at the pattern end; engine_reset empties it
    // While set (render_chunk with stems): the channel being rendered adds its signal here, after
    // its volume and pan and before any send. Null after engine_create.
    int32_t* stem;
};

// Takes the engine and its effect memories from the arena; null when any allocation fails.
// The engine starts stopped, with the default sequence and master volume 70.
Engine* engine_create(Arena* arena);
// Stopped, nothing sounding; the next block starts with an apply step at position 0.
void engine_reset(Engine* engine);
// Copies the sequence into live, marking channels whose timing changed for a resync.
void engine_set_sequence(Engine* engine, const Sequence& sequence);
// Re-derives increment, swing, gains, rates, channel set-up and effect settings from live.
void engine_apply(Engine* engine, const SampleStore* store);
// Seeds every channel's generator (seed + 7919 * c) and the two modifier routes'.
void seed_engine(Engine* engine, uint32_t seed);
// True when channel c (or, for -1, every channel) has nothing sounding and the effects are quiet:
// no voice or declick residual, and the echo, reverb, aura, chorus or sweep and distortion idle.
bool engine_silent(const Engine* engine, int channel);
// The render's tail: bounds the echo feedback to feedback_q16 (65536 = 100 %) until the next
// engine_reset; a higher feedback in use drops to it at once.
void engine_set_echo_feedback(Engine* engine, int32_t feedback_q16);
// Effect settings and activity from `applied` (part of the apply step).
void configure_effects(Engine* engine);
// Re-checks which effects something sends to after a channel's sends changed; an effect that
// is now fed wakes up.
void update_effect_activity(Engine* engine);

// Gains of one channel from its terms (volume, pan) and whether it plays the synth.
void update_channel_gains(ChannelState* state);
