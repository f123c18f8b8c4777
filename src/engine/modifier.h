// The modifier wave: compiles the drawn nodes into heights, runs the two routes through them in
// time with the clock and moves their destinations on the engine's applied sequence. No allocation.
#pragma once
#include <cstdint>

#include "engine/engine.h"

constexpr int32_t kWaveFull = 1 << 24;       // compiled height of a node at 10
constexpr int32_t kJumpThreshold = 1536;     // jumps larger than this are crossfaded
constexpr int kModifierPeriodFrames = 128;   // the routes are re-read this often

// Heights and held flags of the first `length` positions of the live modifier into the engine,
// and the activity of both routes.
void compile_modifier(const Modifier& modifier, Engine* engine);
// The route has a destination, a non-zero amount and at least one node among the first `length`.
bool route_is_active(const Sequence& sequence, int r);
// Advances both routes to `position` and computes their values (2^24 = a full slider range).
// Inactive routes give 0; two routes on one destination give their sum to route 0.
void modifier_values(Engine* engine, int32_t values[2]);
// Every 128 frames while the modifier runs: re-applies each route whose value changed.
void modifier_update(Engine* engine, const SampleStore* store);
// Moves the destination's field in `applied` by value from its edited position and re-derives
// what depends on it (gains, rates, channel set-up, effect settings).
void apply_modulation(Engine* engine, const SampleStore* store, int destination, int32_t value);

// Rounds up for a non-negative dividend and toward zero for a negative one.
int64_t ceil_div(int64_t a, int64_t b);
