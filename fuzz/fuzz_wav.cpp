// WAV reader over a memory stream: every byte string gives a load result and a sound that lies
// inside the scratch slot's memory; a loaded sound's compact image reads back whole.
#include "fuzz_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLoadEnv* env = fuzz_load_env();
    int code = fuzz_load(env, data, size, "FUZZ.WAV");
    if (code > kLoadTruncated) return 0;
    const SampleSlot& k = env->store.slots[kScratchSlot];
    FUZZ_CHECK(k.is_dmc == 0);
    uint32_t target = compact_rate(k.rate);
    uint64_t n = (static_cast<uint64_t>(target) * k.frames + k.rate - 1) / k.rate;
    if (n > (1u << 20)) return 0;  // a very low rate blows up; the store cuts those at 10 MB
    // The encoder tries all 89 step indices on the first block, which would dominate every run;
    // one input in eight (by its length, so a finding replays) takes the round trip.
    if (size % 8 != 0) return 0;

    // The image lives in work while it is read back into the scratch slot.
    ArenaScope scope(&env->work);
    CompactImage img = encode_compact_image(&k, &env->work);
    FUZZ_CHECK(img.bytes != nullptr);
    int back = fuzz_load(env, img.bytes, img.size, "COMPACT.WAV");
    FUZZ_CHECK(back == kLoadOk);
    const SampleSlot& r = env->store.slots[kScratchSlot];
    FUZZ_CHECK(r.frames == n && r.rate == target && r.altered == 0);
    FUZZ_CHECK(r.source_format == kFormatImaAdpcm && r.source_channels == 1);
    return 0;
}
