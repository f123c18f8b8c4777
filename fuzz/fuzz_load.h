// Shared by the WAV and DMC harnesses: one sample store and work arena for the whole run, and
// the checks every load must pass whatever the bytes were.
#pragma once
#include <vector>

#include "fuzz_support.h"
#include "samples/byte_stream.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"

struct FuzzLoadEnv {
    SampleStore store;
    Arena work;
};

inline FuzzLoadEnv* fuzz_load_env() {
    static FuzzLoadEnv* env = [] {
        static FuzzLoadEnv e;
        FUZZ_CHECK(init_store(&e.store));
        FUZZ_CHECK(arena_reserve(&e.work, kWorkArenaSize));
        return &e;
    }();
    return env;
}

// Loads bytes (held in a block of exactly their size) as the file path; checks the result's
// contract and reads every delivered sample so that unbacked memory shows.
inline int fuzz_load(FuzzLoadEnv* env, const uint8_t* bytes, size_t size, const char* path) {
    std::vector<uint8_t> image(bytes, bytes + size);
    ByteStream s;
    open_memory(&s, image.empty() ? nullptr : image.data(), static_cast<uint32_t>(image.size()));
    uint32_t mark = env->work.used;
    int code = load_file_into_scratch(&env->store, &env->work, &s, path);
    close(&s);
    FUZZ_CHECK(env->work.used == mark);
    FUZZ_CHECK(code >= 0 && code < kLoadResultCount);
    const SampleSlot& k = env->store.slots[kScratchSlot];
    if (code > kLoadTruncated) {
        FUZZ_CHECK(k.pcm == nullptr && k.frames == 0);
        return code;
    }
    FUZZ_CHECK(k.pcm != nullptr);
    FUZZ_CHECK(k.frames > 0 && k.frames <= kMaxLoadFrames);
    FUZZ_CHECK(k.rate > 0 && k.rate <= 44100);
    FUZZ_CHECK(in_arena(&env->store.arenas[kScratchSlot], k.pcm));
    FUZZ_CHECK(in_arena(&env->store.arenas[kScratchSlot], k.pcm + k.frames - 1));
    volatile int64_t sum = 0;
    for (uint32_t i = 0; i < k.frames; ++i) sum = sum + k.pcm[i];
    FUZZ_CHECK(strnlen(k.path, kSlotPathSize) < kSlotPathSize && strnlen(k.name, kSlotPathSize) < kSlotPathSize);
    return code;
}
