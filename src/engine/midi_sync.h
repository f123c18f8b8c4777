// What a period makes of MIDI beside its audio: clock and transport out, an outside clock and
// transport followed, pads played on their frames, and the hits a live recording takes. Runs in
// the period callback with the engine lock held; the settings and the recorded hits reach the
// window thread through atomics. No allocation, no I/O.
#pragma once
#include <atomic>
#include <cstdint>

#include "model/midi_time.h"
#include "platform/midi_event.h"

struct AudioSide;
struct Engine;
struct SampleStore;

constexpr uint64_t kFollowTimeoutFrames = 22050;  // 0.5 s without clock: the master has stopped
constexpr int kPadAccentVelocity = 100;           // a pad this hard or harder plays an accent

// Pad notes: the General MIDI drum notes and 60..65 for channels 1..6. sound -1 takes the
// accent from the velocity; 0 and 1 name channel 3's second and first sound (closed and open hat).
struct PadNote {
    uint8_t note;
    int8_t channel;
    int8_t sound;
};
constexpr int kPadNoteCount = 17;
extern const PadNote kPadNotes[];  // kPadNoteCount rows
struct PadHit {
    int channel;  // -1: the note plays nothing
    bool accent;
};
PadHit pad_for_note(int note, int velocity);

struct MidiClockOut {
    uint8_t running;     // Start or Continue sent, Stop not yet
    uint8_t pending;     // 0, 0xFA or 0xFB: sent with the first tick
    uint64_t next_tick;  // engine frame (since its reset) of the next tick
    uint64_t ticks;      // ticks sent since Start or Continue
    uint64_t base;       // the musical time of the first (clock units)
    uint64_t end;        // engine frame after the last period
    TickSpacer spacer;
};

struct MidiFollow {
    uint64_t now;         // frames since the period output was reset
    uint8_t running;      // the master plays and zav follows it
    uint8_t waiting;      // Start or Continue came: play begins on the next tick
    uint64_t song_position;  // sixteenths, from Song Position Pointer (or 0 after Start)
    uint64_t base;        // position of the first followed tick
    uint64_t tick;        // ticks since base
    uint64_t last_tick;   // `now` of the last tick
    uint64_t idle_since;  // `now` when playing began without a master
    uint8_t idle;
    uint64_t increment;   // clock units per frame between ticks
    TempoFilter filter;
};

struct MidiSync {
    std::atomic<int> clock_out;   // send clock and transport on midi_out (MIDICLOCK=1)
    std::atomic<int> follow;      // follow midi_in's clock and transport (SYNC=MIDI)
    std::atomic<int> channel;     // pads listen to 0 = every channel, else 1..16 (MIDICHANNEL)
    std::atomic<int> engine_lent; // an offline render drives the engine: pads may not wake it
    std::atomic<int32_t> followed_tempo;  // thousandths of a bpm followed, 0 none (for the display)
    MidiClockOut out;
    MidiFollow in;
};

// The period side back to its start (the settings stay).
void midi_sync_reset(MidiSync* m);

// True while the engine's clock follows the master (following on and the sequence playing).
bool midi_following(const MidiSync* m);

// ---- period steps (engine lock held), in this order ----
// Before the period's audio: Stop, Start or Song Position Pointer for a transport change since
// the last period. e0 is the engine frame the period's first frame plays.
void clock_out_begin(MidiSync* m, const Engine* e, bool playing, uint64_t e0, MidiPeriod* midi);
// One incoming message on frame `frame` of the period, after the audio before it: pads (queued
// in the audio side's hits while it plays and records), and the master's clock and transport
// when following.
void midi_in_event(MidiSync* m, AudioSide* a, const MidiEvent& ev);
// The engine's increment and how many of up to max frames may play before the clock must wait
// for the tick of the master's next sixteenth (0: it waits; the increment is then 0).
uint32_t follow_frames(MidiSync* m, Engine* e, uint32_t max);
// After the period's audio: the clock ticks that fall in it, and the master's timeout.
void midi_period_end(MidiSync* m, AudioSide* a, bool playing, uint64_t e0, uint32_t n, MidiPeriod* midi);
