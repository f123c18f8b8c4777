// Test support for the session and library operations: an empty program folder per test, one
// main store, work arena and undo ring shared by the tests, fake engine and window hooks that
// record what they were asked to do, and helpers for files and sounds. Uses std (tests only).
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/sequence.h"
#include "model/undo.h"
#include "platform/folder.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"
#include "samples/wav_builder.h"
#include "storage/library.h"
#include "storage/sequence_text.h"
#include "storage/session.h"
#include "support/test_dirs.h"

struct StorageEnv {
    SampleStore store;
    Arena work;
    Sequence* undo_entries;
    bool lists;
};

inline StorageEnv* storage_env() {
    static StorageEnv* env = [] {
        static StorageEnv e;
        static Sequence entries[kUndoEntries];
        e.undo_entries = entries;
        bool ok = init_store(&e.store) && arena_reserve(&e.work, kWorkArenaSize);
        e.lists = setup_library_lists();
        return ok ? &e : nullptr;
    }();
    return env;
}

// What the fake engine was asked to do.
struct FakeEngine {
    bool playing = false;
    int stops = 0;
    std::vector<int> stopped_slots;
    std::vector<bool> reloads;  // the restart flag of each reload
    Lock* lock = nullptr;
};

// What the fake window was asked to show, and the answers it gives.
struct FakeWindow {
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::deque<bool> answers;  // an empty queue answers with the cancelling button
    int refreshes = 0;
    int edits_ended = 0;
    int copied = 0;
};

inline bool fake_is_playing(void* c) { return static_cast<FakeEngine*>(c)->playing; }
inline void fake_stop(void* c) {
    auto* e = static_cast<FakeEngine*>(c);
    e->playing = false;
    e->stops++;
}
inline void fake_stop_voices(void* c, int slot) { static_cast<FakeEngine*>(c)->stopped_slots.push_back(slot); }
inline void fake_reload(void* c, bool restart) {
    auto* e = static_cast<FakeEngine*>(c);
    e->reloads.push_back(restart);
    if (restart) e->playing = true;
}
inline bool fake_ask(void* c, const char* q, const char* cancel, const char* confirm) {
    auto* w = static_cast<FakeWindow*>(c);
    w->questions.push_back(std::string(q) + " [" + cancel + "/" + confirm + "]");
    if (w->answers.empty()) return false;
    bool a = w->answers.front();
    w->answers.pop_front();
    return a;
}
inline void fake_show(void* c, const char* t) { static_cast<FakeWindow*>(c)->messages.push_back(t); }
inline void fake_end_edit(void* c) { static_cast<FakeWindow*>(c)->edits_ended++; }
inline void fake_refresh(void* c) { static_cast<FakeWindow*>(c)->refreshes++; }
inline void fake_copied(void* c) { static_cast<FakeWindow*>(c)->copied++; }

// A mono 22050 Hz IMA ADPCM file of whole 256-byte blocks, each starting at predictor with step
// index; code byte j of block i is j * stride + i.
inline Bytes loud_ima_wav(int blocks, uint16_t predictor, uint8_t index, int stride) {
    Bytes data;
    for (int i = 0; i < blocks; ++i) {
        put_u16(&data, predictor);
        data.push_back(index);
        data.push_back(0);
        for (int j = 0; j < 252; ++j) data.push_back(static_cast<uint8_t>(j * stride + i));
    }
    return riff({chunk("fmt ", ima_fmt(1, 22050, 256)), chunk("data", data)});
}

inline void put_file(const std::string& path, const Bytes& bytes) { write_file(path, bytes); }
inline void put_text_file(const std::string& path, const std::string& text) { write_file(path, text); }
inline Bytes get_file(const std::string& path) { return read_file_bytes(path); }
inline std::string get_text_file(const std::string& path) { return read_file(path); }
inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
inline void make_dirs(const std::string& path) {
    std::string cmd = "mkdir -p '" + path + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}
// The names in a folder (hidden ones too), sorted, as "A,B,C".
inline std::string folder_names(const std::string& dir) {
    std::string cmd = "ls -1A '" + dir + "' 2>/dev/null | sort | paste -sd, -";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096] = {};
    if (p) {
        size_t n = fread(buf, 1, sizeof buf - 1, p);
        buf[n] = 0;
        pclose(p);
    }
    std::string s(buf);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// A sound with some shape: n samples of a saw wave starting loud (so nothing is trimmed).
inline std::vector<int16_t> saw(uint32_t n, int step = 300, int16_t start = 8000) {
    std::vector<int16_t> v(n);
    int32_t x = start;
    for (uint32_t i = 0; i < n; ++i) {
        v[i] = static_cast<int16_t>(x);
        x += step;
        if (x > 20000) x = -20000;
    }
    return v;
}

// Files larger than limit bytes cannot be written while this lives.
struct FileSizeLimit {
    struct rlimit saved;
    void (*old_handler)(int);
    explicit FileSizeLimit(rlim_t limit) {
        old_handler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        small.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, old_handler);
    }
};

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = storage_env();
        ASSERT_NE(env_, nullptr);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = test_dir_name(std::string("zav_storage_") + info->test_suite_name() + "_");
        ASSERT_TRUE(make_empty_dir(dir_)) << dir_;
        ASSERT_TRUE(set_program_folder(dir_.c_str()));
        char full[kPathSize];
        ASSERT_TRUE(path_full(dir_.c_str(), full));
        dir_ = full;

        store = &env_->store;
        for (int k = 0; k < kSlotCount; ++k) clear_slot(store, k);
        arena_rewind(&env_->work, 0);
        init_sequence(&live);
        std::memset(&identity, 0, sizeof identity);
        undo_init(&undo, env_->undo_entries, live);
        random = 12345;

        engine_hooks = {&engine, nullptr, fake_is_playing, fake_stop, fake_stop_voices, fake_reload};
        window_hooks = {&window, fake_ask, fake_show, fake_end_edit, fake_refresh, fake_copied};
        session = {&live, &undo, &identity, store, &env_->work, &random, &engine_hooks, &window_hooks};
    }
    void TearDown() override {
        if (engine.lock) lock_destroy(engine.lock);
        if (!HasFailure()) remove_tree(dir_);
    }

    std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
    // Loads a file image into slot k of the main store, as a channel does.
    void load_slot(int k, const std::string& file, const Bytes& bytes) {
        put_file(file, bytes);
        char message[kMessageSize];
        ASSERT_LE(load_into_slot(store, &env_->work, k, file.c_str(), nullptr, message, sizeof message), kLoadTruncated)
            << message;
    }
    std::vector<int16_t> samples(int k) const {
        const SampleSlot& s = store->slots[k];
        return s.pcm ? std::vector<int16_t>(s.pcm, s.pcm + s.frames) : std::vector<int16_t>();
    }
    // A sequence that differs from the defaults in a few places.
    static Sequence sample_sequence(int32_t tempo, int steps) {
        Sequence s;
        init_sequence(&s);
        s.tempo = tempo;
        for (int i = 0; i < steps; ++i) s.channels[i % kChannels].steps[i % kSteps].state = kStepNote;
        normalise_sequence(&s);
        return s;
    }
    static std::string text_of(const Sequence& s) {
        char t[kSequenceTextSize];
        sequence_to_text(s, t);
        return t;
    }
    static bool same(const Sequence& a, const Sequence& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

    StorageEnv* env_ = nullptr;
    std::string dir_;
    SampleStore* store = nullptr;
    Sequence live;
    UndoHistory undo;
    LoadedIdentity identity;
    uint32_t random = 0;
    FakeEngine engine;
    FakeWindow window;
    EngineHooks engine_hooks;
    WindowHooks window_hooks;
    Session session;
};
