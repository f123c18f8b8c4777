#include "effects/effect_clock.h"

namespace {

constexpr EffectWeights make_weights() {
    EffectWeights t{};
    for (int k = 0; k < kEffectClockPeriod; ++k) {
        t.input[k] = k < kEffectClockStep ? (kEffectClockStep - k) * 65536 / kEffectClockStep : 0;
        t.output[k] = k * 65536 / kEffectClockPeriod;
    }
    return t;
}

}  // namespace

// Built at compile time; constant-initialised, so it is ready before anything runs.
constexpr EffectWeights kEffectWeights = make_weights();
static_assert(kEffectWeights.input[0] == 65536 && kEffectWeights.input[319] == 204 &&
              kEffectWeights.input[320] == 0);
static_assert(kEffectWeights.output[440] == 65387);

void effect_clock_reset(EffectClock* clock) {
    clock->phase = 0;
    clock->frames = 0;
}

void effect_clock_advance(EffectClock* clock, int frames) {
    if (frames < 0) frames = 0;
    if (frames > kEffectChunkMax) frames = kEffectChunkMax;
    int32_t phase = clock->phase;
    for (int i = 0; i < frames; ++i) {
        phase += kEffectClockStep;
        uint8_t tick = 0;
        if (phase > kEffectClockPeriod - 1) {
            phase -= kEffectClockPeriod;
            tick = 1;
        }
        clock->tick[i] = tick;
        clock->in_weight[i] = kEffectWeights.input[phase];
        clock->out_weight[i] = kEffectWeights.output[phase];
    }
    clock->phase = phase;
    clock->frames = frames;
}
