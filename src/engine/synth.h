// The built-in bass synth of a channel: band-limited saw or square, four-stage resonant
// low-pass with a soft-clipped input, amplitude, filter and accent envelopes. No allocation.
#pragma once
#include <cstdint>

constexpr int kSynthControlFrames = 32;    // samples between control updates
constexpr int32_t kSynthStopLevel = 64;    // envelope level below which a released note ends
constexpr int32_t kSynthDecay = 65504;     // envelope multiplier per control block while held
constexpr int32_t kSynthCutDecay = 52429;  // after a cut: 0.8 per control block

// The synth's own per-channel state. All zero is a valid idle synth; `synth_setup` fills the
// terms from the channel settings before the first note.
struct SynthVoice {
    uint32_t phase;        // oscillator phase, a full cycle = 2^32
    uint32_t phase_inc;    // phase step per sample (low word of the voice's inc, at least 4096)
    uint32_t blep_scale;   // (256 * 2^32) / phase_inc, for the step correction
    int32_t stage[4];      // filter stage states (2^24 = full scale)
    int32_t feedback;      // last stage output, fed back
    int32_t cutoff;        // filter coefficient in use, 16.16
    int32_t cutoff_step;   // added to cutoff each sample
    int32_t amp;           // amplitude in use, 16.16
    int32_t amp_step;      // added to amp each sample
    int32_t env;           // amplitude envelope, 16.16
    int32_t attack_left;   // control blocks of attack left
    int32_t env_peak;      // level the attack moves to, 16.16
    int32_t env_decay;     // multiplier per control block after the attack, 16.16
    int32_t filter_env;    // filter envelope, 65536 at note start
    int32_t accent_smooth; // smoothed accent envelope, 16.16
    int32_t accent_env;    // accent envelope, raised by accents, 16.16
    int32_t env_amount;    // (step volume + 8) / 16, 16.16
    uint8_t square;        // square wave instead of saw
    int32_t control_left;  // samples until the next control update
    int32_t resonance_term;   // (fine + 100) * 308
    int32_t resonance;        // feedback factor
    int32_t input_gain;       // gain into the filter
    int32_t env_amount_term;  // delay * 12288
    int32_t accent_term;      // (accent_boost - 100) * 4608
    int32_t accent_peak;      // (accent_boost + 100) * 43691 / 200, 16.16
    int32_t decay_index;      // filter envelope decay, 0 fast .. 15 slow
};

// The fields of the channel's voice that the synth reads and writes but does not own: the
// pitch and slide state, the playing flag and the last sample, plus two channel values.
struct SynthShared {
    uint64_t* inc;           // voice increment; its low word is cycles per sample * 2^32
    int32_t* cur_pitch;      // 8.24 pitch multiplier
    int32_t* pitch_target;   // 8.24 multiplier a slide moves to
    int32_t* slide_step;     // added to cur_pitch per frame while sliding
    int32_t* slide_left;     // frames of slide left
    uint8_t* playing;        // cleared when the note has died away
    int32_t* last;           // last sample produced, before the output gains
    uint64_t base_inc;       // increment at pitch 0 (see synth_base_inc)
    int32_t pan_term;        // the channel's (pan + 100) * 32768: sets the cutoff
};

// Increment at pitch 0 for a root pitch of x 1/256 cents above 65.406 Hz (x = tune * 100 * 256).
uint64_t synth_base_inc(int32_t cents_256);

// One band-limited saw sample at a phase (a cycle = 2^32, -32768..32767 plus the
// correction): the ramp with a polynomial step correction in the sample on each side of the wrap.
int32_t synth_saw(uint32_t phase, uint32_t phase_inc, uint32_t blep_scale);

// Terms taken from the channel's settings: fine = resonance, delay = filter envelope
// amount, downsample = filter envelope decay, choke = square wave; accent_boost in percent.
void synth_setup(SynthVoice* v, int fine, int delay, int downsample, int choke, int accent_boost);

// Note start, after the voice's common note start. keep = legato (the amplitude
// envelope, the filter and the phase carry on).
void synth_note_start(SynthVoice* v, int step_volume, bool accent, bool keep);

// Note cut: the note dies away over a few control blocks.
void synth_cut(SynthVoice* v);

// The control update run every 32 samples (called by synth_render).
void synth_control(SynthVoice* v, const SynthShared& shared);

// Writes n stereo frames (left, right ints) into out. gain_left and gain_right are the
// channel's output gains for these frames (16.16, at most 65535). When the note ends the
// rest of the frames are zero.
void synth_render(SynthVoice* v, const SynthShared& shared, int32_t gain_left, int32_t gain_right,
                  int32_t* out, int n);
// The same through the plain one-sample-at-a-time loop: what the group render below must
// reproduce exactly, and the path of a voice whose filter state the fast loop does not cover.
void synth_render_plain(SynthVoice* v, const SynthShared& shared, int32_t gain_left, int32_t gain_right,
                        int32_t* out, int n);

// ---- several voices at once ----
// The filter of one voice is a long chain of dependent steps per sample; the voices of
// different channels are independent, so rendering them side by side overlaps their chains.

constexpr int kSynthGroupFrames = 128;  // the most frames of one group render
constexpr int kSynthGroupVoices = 6;    // the most voices of one group render

// One voice of a group render.
struct SynthJob {
    SynthVoice* voice;
    SynthShared shared;  // its playing flag is cleared when the note ends, as in synth_render
    int32_t* samples;    // n samples before the output gains, zero from the note's end on
    int32_t end_frame;   // set by the render: the frame the note ended on, n when it plays on
};

// Renders n (at most kSynthGroupFrames) frames of each of `count` (at most kSynthGroupVoices)
// voices: the same samples and the same state as synth_render of each voice alone, without the
// output gains.
void synth_render_group(SynthJob* jobs, int count, int n);
