// DMC reader over a memory stream: any bytes give a load result; a loaded stream keeps its bytes
// and decodes to eight samples per byte at the chip's lowest rate.
#include "fuzz_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLoadEnv* env = fuzz_load_env();
    int code = fuzz_load(env, data, size, "fuzz.dmc");
    if (size == 0) FUZZ_CHECK(code == kLoadEmpty);
    if (code > kLoadTruncated) return 0;
    FUZZ_CHECK(code == kLoadOk);
    const SampleSlot& k = env->store.slots[kScratchSlot];
    FUZZ_CHECK(k.is_dmc == 1 && k.rate == kDmcRate && k.source_format == kFormatDmc);
    FUZZ_CHECK(k.dmc_size == size && k.frames == 8 * size);
    FUZZ_CHECK(std::memcmp(k.dmc_bytes, data, size) == 0);
    return 0;
}
