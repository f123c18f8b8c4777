// A synth voice with the fields of the channel's voice that it reads and writes (pitch, slide,
// playing flag, last sample), as the synth tests hold them.
#pragma once
#include <cstdint>

#include "engine/synth.h"

struct SynthFields {
    SynthVoice v{};
    uint64_t inc = 0;
    int32_t cur_pitch = 1 << 24;
    int32_t pitch_target = 1 << 24;
    int32_t slide_step = 0;
    int32_t slide_left = 0;
    uint8_t playing = 0;
    int32_t last = 0;
    uint64_t base_inc = 0;
    int32_t pan_term = 100 * 32768;  // pan 0

    SynthShared shared() {
        return SynthShared{&inc, &cur_pitch, &pitch_target, &slide_step, &slide_left, &playing, &last,
                           base_inc, pan_term};
    }
};
