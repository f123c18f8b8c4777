// Step triggering and the one voice of each channel: note start, legato, slides, reverse,
// level ramps, cuts with the declick residual, choke, mute/solo, sample playback. No allocation.
#pragma once
#include <cstdint>

#include "engine/synth.h"
#include "model/sequence.h"

struct Engine;
struct ChannelState;
struct SampleStore;
struct SampleSlot;

// Step pitch -12..12 as an 8.24 multiplier: 2^24 * 2^(p / 12) rounded (index p + 12).
constexpr int kStepPitchCount = 25;
extern const int32_t kStepPitchTable[];  // kStepPitchCount entries
// DMC playback periods in CPU cycles, indexed by the channel's downsample value.
constexpr int kDmcPeriodCount = 16;
extern const uint16_t kDmcPeriodTable[];  // kDmcPeriodCount entries

constexpr int kVoiceTailFrames = 16;   // end-of-sample fade after the last frame
constexpr int kLevelRampSteps = 8;     // sub-blocks of a level change
constexpr int kLevelRampFrames = 8;    // frames per sub-block

// The voice of one channel. Fields up to the synth state are the note; the rest are the
// channel's set-up values (computed by setup_channel) and its declick residual. All zero is
// an idle voice.
struct Voice {
    int32_t slot;            // sample-store slot this note plays (0-6)
    uint64_t pos;            // 32.32 frames, relative to the region start
    uint64_t inc;            // 32.32 frames of sample per output frame
    int32_t level;           // 16.16 current note level
    int32_t note_send;       // the step's send of the sounding note (0 none, 1 echo, 2 reverb)
    uint8_t playing;
    uint8_t backwards;
    uint8_t synth;           // the note is a synth note
    int32_t last;            // last sample value produced, before gains
    int32_t tail;            // end-tail frames already played (0-16)
    int32_t cur_pitch;       // 8.24
    int32_t pitch_target;    // 8.24
    int32_t slide_step;      // added to cur_pitch per frame while sliding
    int32_t slide_left;      // frames of slide left
    int32_t base_level;      // 16.16 level the note started with
    int32_t level_target;    // 16.16 level a volume change moves to
    int32_t level_ramp;      // 8-frame sub-blocks of level ramp left
    uint64_t ds_pos;         // 32.32 position on the downsampled grid
    uint64_t ds_inc;
    int32_t held_index;      // grid index of the held sample, -1 none
    int32_t held_value;
    uint64_t fade_in_rate;   // 2^47 / fade length in frames, 0 without a fade
    uint64_t fade_out_rate;
    SynthVoice synth_voice;  // the synth's own state (synth channels)

    // Channel set-up, from the applied settings.
    uint8_t is_synth_channel;  // the channel's slot holds the synth
    uint8_t is_dmc_channel;    // the channel's slot holds a DMC sound
    uint8_t ds_active;         // downsampling runs (sample sounds only)
    int32_t ds_divisor;        // 16 - downsample
    uint32_t ds_reciprocal;    // 0xFFFFFFFF / ds_divisor
    uint64_t base_inc[2];      // 32.32 increment at pitch 0 for the channel's two slots
    int32_t send_key;          // ((mod_send * 128) + dist_send) * 4; OR note_send for the note
    int32_t pan_term;          // (pan + 100) * 32768, the synth's cutoff

    // Declick residual: what a stopped note still owed, decaying to zero.
    int32_t residual[2];       // left, right
    int32_t residual_key;      // send key the residual is mixed with
};

// The channel's gains in use (16.16), as the mix keeps them smoothed.
struct VoiceGains {
    int32_t gain;
    int32_t left;
    int32_t right;
};

// Slot a channel (0-5) plays: channel 2 plays slot 2 for accents, slot 3 otherwise.
int channel_slot(int c, bool accent);

// ---- the engine-facing interface ----

// Apply step, per channel: set-up values from the applied settings (flags, send key, downsampling,
// the channel's step_length and origin, the synth terms), then setup_rates.
void setup_channel(Engine* engine, const SampleStore* store, int c);
// Recomputes base_inc[0..1] and the voice's inc (and ds_inc).
void setup_rates(Engine* engine, const SampleStore* store, int c);
// One hit of channel c's current step (read from live). Call after hit_index has been counted up.
void trigger_hit(Engine* engine, const SampleStore* store, int c, bool may_sound);
// Note cut: a synth note is released quickly, a sample note is stopped.
// A note played from outside the pattern (a MIDI pad): a plain step, an accent when asked, with
// the choke rule of a step's hit; sets the channel's bit of notes_hit.
void play_pad(Engine* engine, const SampleStore* store, int c, bool accent);
void cut_note(ChannelState* state);
// Hands the note to the declick residual and silences the voice.
void stop_voice(ChannelState* state);
// Fills n stereo frames (int pairs) with the voice's note: the sample path for a sample note,
// the synth for a synth note (from the samples render_synths made, when it has). Runs the level
// ramp in 8-frame sub-blocks; the caller runs the gain ramp. slot is the store slot the voice
// plays (state's voice.slot).
void render_voice(Engine* engine, ChannelState* state, const SampleSlot* slot, int32_t* out, int n);
// Renders the synth notes playing on the channels of the mask (bit c = channel c) for the next
// n frames (at most kChunkFrames) together, before the channels render; render_voice then
// applies each channel's gains to its samples. clear_synths drops what the chunk did not take.
void render_synths(Engine* engine, uint32_t channels, int n);
void clear_synths(Engine* engine);
// Writes n stereo frames of the decaying residual into out; returns whether it was non-zero.
bool render_residual(ChannelState* state, int32_t* out, int n);
// Brings the edit fields of slots 0-6 up to date with the sequence's sample edits.
void apply_sample_edits(SampleStore* store, const Sequence& sequence);
// Mute and solo: mute wins; with any solo set only soloed channels play.
bool audible(const Sequence& sequence, int c);

// ---- the voice itself, without the engine (used by the functions above) ----

// The 32.32 increment of a sound at a Hz played at b Hz, tuned by x 1/256 cents.
uint64_t rate_ratio(uint64_t a, uint64_t b, int32_t cents_256);
// inc (and ds_inc) from base_inc and cur_pitch.
void voice_update_inc(Voice* v);
// Sample i of the slot's region with the fades applied.
int32_t voice_faded(const Voice* v, const SampleSlot* slot, uint32_t i);
// Starts a slide of the sounding note to step pitch p over slide_ms.
void voice_slide(Voice* v, int pitch, int slide_ms);
// stop_voice on a bare voice with the channel's gains.
void voice_stop(Voice* v, VoiceGains gains);
// One level-ramp step (before an 8-frame sub-block).
void voice_level_ramp_step(Voice* v);
// The sample path for n frames at the given level and gains, without level ramping. fast = false
// renders every frame through the general path (the fast runs give the same samples).
void voice_render_sample(Voice* v, const SampleSlot* slot, VoiceGains gains, int32_t* out, int n, bool fast);
// Stereo frames from n mono samples of 16-bit range (-32768..32767) with 16.16 gains of 0..65535:
// (s * g + 32768) >> 16 for each side.
void gain_frames(const int32_t* samples, int32_t gain_left, int32_t gain_right, int32_t* out, int n);
// The residual of a bare voice.
bool voice_render_residual(Voice* v, int32_t* out, int n);
// Region, fades and DMC re-decoding of one slot for an edit (what apply_sample_edits runs per slot).
void apply_slot_edit(SampleSlot* slot, const SampleEdit& edit);
