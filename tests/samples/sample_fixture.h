// Test support: one sample store and work arena shared by the sample tests, emptied before
// each test, and helpers that load in-memory file images into the scratch slot.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "samples/byte_stream.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"
#include "wav_builder.h"

struct SampleEnv {
    SampleStore store;
    Arena work;
};

inline SampleEnv* sample_env() {
    static SampleEnv* env = [] {
        static SampleEnv e;
        bool ok = init_store(&e.store) && arena_reserve(&e.work, kWorkArenaSize);
        return ok ? &e : nullptr;
    }();
    return env;
}

class SampleTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = sample_env();
        ASSERT_NE(env_, nullptr);
        store = &env_->store;
        work = &env_->work;
        for (int k = 0; k < kSlotCount; ++k) clear_slot(store, k);
        arena_rewind(work, 0);
    }
    // Loads a file image through a memory stream. The bytes are copied into a block of exactly
    // their size so that the sanitizer sees any read past the end.
    int load(const Bytes& bytes, const char* path = "T.WAV") { return load_with(load_file_into_scratch, bytes, path); }
    // The same through the WAV and DMC readers alone (no libsndfile behind them).
    int load_wav(const Bytes& bytes, const char* path = "T.WAV") { return load_with(load_wav_into_scratch, bytes, path); }
    int load_with(LoadResult (*reader)(SampleStore*, Arena*, ByteStream*, const char*), const Bytes& bytes,
                  const char* path) {
        image_ = std::vector<uint8_t>(bytes.begin(), bytes.end());
        ByteStream s;
        open_memory(&s, image_.empty() ? nullptr : image_.data(), static_cast<uint32_t>(image_.size()));
        int code = reader(store, work, &s, path);
        close(&s);
        EXPECT_EQ(work->used, 0u);
        return code;
    }
    SampleSlot* scratch() { return &store->slots[kScratchSlot]; }
    std::vector<int16_t> scratch_samples() {
        const SampleSlot* s = scratch();
        return s->pcm ? std::vector<int16_t>(s->pcm, s->pcm + s->frames) : std::vector<int16_t>();
    }
    std::string temp_file(const std::string& name, const Bytes& bytes) {
        std::string path = ::testing::TempDir() + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }

    SampleStore* store = nullptr;
    Arena* work = nullptr;

private:
    SampleEnv* env_ = nullptr;
    std::vector<uint8_t> image_;
};
