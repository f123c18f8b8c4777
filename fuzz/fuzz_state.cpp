// "STATE.BIN" reader: any file gives a result; a failed read leaves the store as it was, a
// successful one gives slots whose sounds lie inside their own memory and a live sequence whose
// text reads back to itself.
#include <string>

#include "fuzz_support.h"
#include "storage/sequence_text.h"
#include "storage/session.h"

namespace {

struct StateEnv {
    SampleStore store;
    Arena work;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static StateEnv* env = [] {
        static StateEnv e;
        FUZZ_CHECK(init_store(&e.store));
        FUZZ_CHECK(arena_reserve(&e.work, kWorkArenaSize));
        return &e;
    }();
    static std::string path = std::string(fuzz_folder()) + "/STATE.BIN";
    fuzz_write_file(path.c_str(), data, size);

    static SampleSlot before[kKitSlots];
    std::memcpy(before, env->store.slots, sizeof before);
    Sequence live;
    init_sequence(&live);
    Sequence live_before = live;
    uint32_t mark = env->work.used;
    StateResult r = load_state_file(path.c_str(), &live, &env->store, &env->work);
    FUZZ_CHECK(env->work.used == mark);
    FUZZ_CHECK(r >= kStateOk && r < kStateResultCount && r != kStateNoFile);
    if (r != kStateOk) {
        FUZZ_CHECK(std::memcmp(before, env->store.slots, sizeof before) == 0);
        FUZZ_CHECK(std::memcmp(&live, &live_before, sizeof live) == 0);
        return 0;
    }
    for (int k = 0; k < kKitSlots; ++k) {
        const SampleSlot& s = env->store.slots[k];
        FUZZ_CHECK(strnlen(s.path, kSlotPathSize) < kSlotPathSize && strnlen(s.name, kSlotPathSize) < kSlotPathSize);
        if (!s.pcm) {
            FUZZ_CHECK(s.frames == 0);
            continue;
        }
        FUZZ_CHECK(s.frames > 0 && s.rate > 0);
        // A shared sound lies in the memory of an earlier slot.
        bool inside = false;
        for (int j = 0; j <= k && !inside; ++j)
            inside = in_arena(&env->store.arenas[j], s.pcm) && in_arena(&env->store.arenas[j], s.pcm + s.frames - 1);
        FUZZ_CHECK(inside);
        volatile int64_t sum = 0;
        for (uint32_t i = 0; i < s.frames; ++i) sum = sum + s.pcm[i];
        if (s.is_dmc) FUZZ_CHECK(s.dmc_bytes && s.frames == 8 * s.dmc_size);
        if (s.image) {
            volatile uint32_t x = 0;
            for (uint32_t i = 0; i < s.image_size; ++i) x = x + s.image[i];
        }
    }
    char text[kSequenceTextSize];
    sequence_to_text(live, text);
    Sequence back;
    FUZZ_CHECK(text_to_sequence(text, &back));
    char again[kSequenceTextSize];
    sequence_to_text(back, again);
    FUZZ_CHECK(std::strcmp(text, again) == 0);
    return 0;
}
