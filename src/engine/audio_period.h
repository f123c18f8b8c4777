// Rendering for an output that calls us once per period (the JACK backend): any period up to
// kMaxPeriodFrames, the engine lock only tried and never waited for, and the callback's figures.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/midi_sync.h"
#include "platform/midi_event.h"

struct AudioSide;

constexpr uint32_t kMaxPeriodFrames = 4096;

// Written by the callback, read by anyone without the lock.
struct PeriodFigures {
    std::atomic<uint64_t> periods;        // periods rendered or missed
    std::atomic<uint64_t> missed;         // periods played as silence: the engine lock was busy
    std::atomic<uint64_t> busy_ns;        // time spent in audio_period, summed
    std::atomic<uint64_t> busy_frames;    // frames those periods held
    std::atomic<uint64_t> position;       // the engine's clock position after the last period
    std::atomic<uint32_t> tempo;          // the played sequence's tempo, in thousandths of a bpm
    std::atomic<uint32_t> latency_frames; // set by the backend: how long until a period is heard
};

// The chunk the last period ended inside of: its frames not played yet. Live chunks are cut
// where the offline render cuts them (render_chunk), so a period that ends inside one leaves
// up to 127 rendered frames for the next period.
struct PeriodCarry {
    int16_t frames[2 * 128];
    int32_t stems[6 * 2 * 128];  // the chunk's channel signals (render_chunk's layout)
    uint32_t at, count;      // next frame to play, frames held
    uint32_t frames_played;  // the engine's count after the chunk: any other value is a restart
};

// Everything a pulled output keeps between periods; touched only by the callback, except
// figures.
struct PeriodOutput {
    PeriodFigures figures;
    PeriodCarry carry;
    MidiSync midi;  // its settings are set by the window thread before the backend opens
};

void period_output_reset(PeriodOutput* p);

// Starts period rendering: from now on audio_start and audio_stop_thread switch the state
// only, and the backend calls audio_period. Undone by audio_period_end. Window thread.
void audio_period_begin(AudioSide* a, PeriodOutput* output);
void audio_period_end(AudioSide* a);

// One period of n frames (1..kMaxPeriodFrames) into out, interleaved 16-bit stereo: while the
// sequence plays, the very samples an offline render of it gives. When the window thread holds
// the engine lock at that instant the period is silence and the engine stays where it was
// (counted in `missed`); it never waits, allocates or does I/O.
// stems (may be null) receives the six channels' signals after volume and pan, before the sends
// (channel c at stems + c * 2 * stem_stride, interleaved stereo, 16-bit scale with headroom)
// while the sequence plays, and silence otherwise. midi (may be null): the period's incoming
// messages, acted on at their frames, and room for the outgoing ones (midi_sync.h); while its
// in_connected is set the periods play the render's samples no more, only nearly (chunks end
// where periods end).
void audio_period(AudioSide* a, PeriodOutput* output, int16_t* out, int32_t* stems, uint32_t stem_stride,
                  uint32_t n, MidiPeriod* midi = nullptr);
