// The sequencer clock: step and hit times in clock units, loop rules, the event pass that
// starts steps, hits, half-note cuts and ties on exact frames, play-from-here and step preview.
// Works on the Engine record; allocates nothing.
#pragma once
#include <cstdint>

#include "engine/engine.h"

struct StepTimes {
    uint64_t start;
    uint64_t end;
};
struct FoundStep {
    uint64_t n;
    StepTimes times;
};

// Start and end of step n of a division (swing divisions move the boundary inside each pair).
StepTimes step_time(int division, uint64_t n, uint64_t swing_offset);
// The step n of the division with start <= t < end.
FoundStep find_step(int division, uint64_t t, uint64_t swing_offset);
// Pattern step for count n under a loop type (random draws from *seed).
int loop_step(int loop_type, int length, int64_t n, uint32_t* seed);
// Loop period of a channel: bounce plays 2 * length - 2 steps per round.
int loop_period(int loop_type, int length);
// Time of hit k / 2 of channel c's current step (odd k: the middle of the hit).
uint64_t hit_time(const Engine* engine, int c, int k);

// Advances position by up to max_frames frames, stopping at the frame that reaches next_event;
// returns the frames advanced (at least 1) and counts them in frames_played.
int clock_advance(Engine* engine, int max_frames);
// The event pass: resync, step advances, ties, hits and cuts due at position.
void process_events(Engine* engine, const SampleStore* store, bool allow_hits);
// Positions the clock so that channel's step starts on the next frame.
void play_from(Engine* engine, const SampleStore* store, int channel, int step);
// Positions the clock at a musical time (clock units), every channel's place found again.
void play_at(Engine* engine, const SampleStore* store, uint64_t position);
// Resets, then plays only one step of one channel.
void start_preview(Engine* engine, int channel, int step);
// The word a trace event prints as: "note", "accent", "empty", "cut", "halfcut" or "tie".
const char* trace_kind_name(int kind);
// Finds channel c's place at position again (after a timing change or a jump).
void refind_position(Engine* engine, int c);
