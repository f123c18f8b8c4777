// The arithmetic of MIDI sync, free of any server: clock-out tick spacing with its fractional
// carry, the filtered tempo of an incoming clock, and the nearest step of a division to a time.
// Plain records; no allocation, no I/O.
#pragma once
#include <cstdint>

// ---- clock out ----
// One tick of 24 per quarter note lasts 44100 * 60 / (bpm * 24) frames; with the tempo in
// thousandths of a bpm that is kTickFramesTempo / tempo.
constexpr uint64_t kTickFramesTempo = 110250000;  // 44100 * 60 * 1000 / 24
constexpr int kTicksPerSixteenth = 6;

// Whole frames from one tick to the next, with the fraction the whole frames leave carried to
// the next tick: tick k lies on frame floor((k * kTickFramesTempo + c0) / tempo) for the carry c0
// it started with (0: within one frame before its exact time; tempo - 1: the frame at or after
// it, as the sequencer's own events), however long the clock runs. A tempo change takes effect
// from the next tick on, the carried fraction scaled to it.
struct TickSpacer {
    int32_t tempo;   // of the last interval, thousandths of a bpm
    uint32_t carry;  // the fraction carried, in 1 / tempo frames: 0..tempo - 1
};
void tick_spacer_reset(TickSpacer* s, int32_t tempo);
// Frames from the last tick to the next at tempo (1..1000000 thousandths; others are clamped).
uint32_t tick_spacer_next(TickSpacer* s, int32_t tempo);

// ---- clock in ----
// The tempo of an incoming clock: a least-squares line through the frames of the last 24 ticks
// (one beat), so a real change is followed within a beat, and a followed value that moves only
// when the line moves further than the clock's own jitter can move it (before the window holds a
// whole beat, every tick moves it). The jitter is measured
// from how far each tick lies off the middle of its neighbours (the second largest over the
// window), so a real change or a ramp does not count as jitter.
constexpr int kTempoWindow = 24;
struct TempoFilter {
    uint64_t frames[kTempoWindow];  // ring of the last ticks' frames
    int32_t count;                  // ticks held, 0..kTempoWindow
    int32_t head;                   // next ring slot
    uint64_t raw_q32;               // frames per tick of the line, 32.32
    uint64_t followed_q32;          // frames per tick followed, 32.32 (0: none yet)
    uint64_t jitter_q32;            // the jitter measured, frames 32.32
    int32_t followed_tempo;         // the followed value in thousandths of a bpm (0: none yet)
};
void tempo_filter_reset(TempoFilter* f);
// One tick at an absolute frame (ascending); true when the followed value changed.
bool tempo_filter_tick(TempoFilter* f, uint64_t frame);
// Thousandths of a bpm for frames per tick in 32.32 (rounded; 0 for 0).
int32_t tempo_of_interval(uint64_t frames_q32);

// ---- steps ----
// Start of step n of a division (0..11) in clock units (2^32 = one sixteenth): swing divisions
// (numerator = denominator) move the boundary inside each pair of sixteenths to swing_offset.
uint64_t division_step_start(int division, uint64_t n, uint64_t swing_offset);
// The step count whose start lies nearest to time t (a tie goes to the earlier step).
uint64_t nearest_step(int division, uint64_t t, uint64_t swing_offset);
