// A bare sample voice set up the way a note starts it: playing slot s forward or backward at a
// pitch and level, with the slot's fades and the downsampler.
#pragma once
#include <cstdint>

#include "engine/voice.h"
#include "samples/sample_store.h"

inline Voice voice_on(const SampleSlot& s, uint64_t base, int32_t pitch, bool backwards, int downsample,
                      int32_t level) {
    Voice v{};
    v.playing = 1;
    v.level = v.base_level = v.level_target = level;
    v.cur_pitch = v.pitch_target = pitch;
    v.base_inc[0] = v.base_inc[1] = base;
    v.ds_divisor = 16 - downsample;
    v.ds_active = downsample > 0 && !s.is_dmc;
    v.backwards = backwards;
    v.fade_in_rate = s.fade_in_frames ? (1ull << 47) / s.fade_in_frames : 0;
    v.fade_out_rate = s.fade_out_frames ? (1ull << 47) / s.fade_out_frames : 0;
    const uint32_t len = playable_frames(&s);
    v.pos = backwards && len ? static_cast<uint64_t>(len - 1) << 32 : 0;
    v.held_index = -1;
    voice_update_inc(&v);
    return v;
}
