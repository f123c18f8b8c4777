// Test support for the send effects: a clock in which every engine frame is a 32 kHz frame with
// weights of 1, and one frame run through an effect's block function on it. No allocation.
#pragma once
#include <cstdint>
#include <utility>

#include "effects/effect_clock.h"

// The effect then runs frame for frame on its input, so its 32 kHz behaviour can be checked
// sample by sample.
inline EffectClock identity_clock(int frames) {
    EffectClock c{};
    c.frames = frames;
    c.ticks = frames;
    for (int i = 0; i < frames; ++i) {
        c.tick[i] = 1;
        c.in_weight[i] = 65536;
        c.out_weight[i] = 65536;
    }
    return c;
}

// One 32 kHz frame through block(clock, input, mix); returns the output pair.
template <class Block>
std::pair<int32_t, int32_t> run_one_frame(int32_t left, int32_t right, Block block) {
    EffectClock clock = identity_clock(1);
    int32_t in[2] = {left, right};
    int32_t out[2] = {0, 0};
    block(&clock, in, out);
    return {out[0], out[1]};
}
