// Sounds of the formats beyond WAV and DMC (FLAC, Ogg, AIFF, CAF, AU, W64, ...) over a memory
// stream: every byte string gives a load result, and a loaded sound lies inside the scratch
// slot's memory with every sample readable (the checks of fuzz_load).
#include "fuzz_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLoadEnv* env = fuzz_load_env();
    // The extension does not choose the reader (the bytes do); .FLAC stands for any of them.
    fuzz_load(env, data, size, "FUZZ.FLAC");
    return 0;
}
