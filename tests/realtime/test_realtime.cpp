// Real-time safety: the block renderer and the audio thread's buffer fill never touch the heap.
// This executable replaces operator new and delete (and, outside sanitizer builds, malloc and its
// relatives) with hooks that count the calls made while a render runs on the counting thread.
// It has its own executable so that the hooks do not reach any other test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <dlfcn.h>
#include <pthread.h>
#include <vector>

#include "engine/audio.h"
#include "engine/audio_period.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/render_block.h"
#include "engine/voice.h"
#include "model/numeric.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"
#include "support/busy_engine.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers put their own allocator in place of malloc, and hooks that go straight to the C
// library would bypass it. With 0 the replaced operator new and delete still count, but plain
// malloc calls and mutex waits go unseen.
#define ZAV_HOOK_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZAV_HOOK_MALLOC 0
#endif
#endif
#ifndef ZAV_HOOK_MALLOC
#define ZAV_HOOK_MALLOC 1
#endif

namespace {

// Per thread, so heap work of other threads is not charged to the render. A constant initial value
// means the hooks can read it from the first malloc of the program on, before any constructor has
// run.
thread_local bool t_counting = false;
std::atomic<long> g_heap_calls{0};
std::atomic<long> g_lock_waits{0};  // blocking mutex locks on the counting thread

inline void note_call() {
    if (t_counting) g_heap_calls.fetch_add(1, std::memory_order_relaxed);
}

// Counts the heap calls made by f on this thread.
template <typename F>
long heap_calls_during(F&& f) {
    long before = g_heap_calls.load();
    // The flag is cleared at the end rather than put back to its earlier value, so one measurement
    // must not run inside another: the inner one would end the counting of the outer.
    t_counting = true;
    f();
    t_counting = false;
    return g_heap_calls.load() - before;
}

}  // namespace

#if ZAV_HOOK_MALLOC
extern "C" {
// The C library's own entry points under the public names. The hooks call these directly; going
// through malloc would recurse, and looking the function up with dlsym could itself allocate.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    note_call();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
    note_call();
    return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
    note_call();
    return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
    note_call();
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    note_call();
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    note_call();
    void* p = __libc_memalign(a, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) {
    // Freeing null does not touch the heap, so it is not counted.
    if (p) note_call();
    __libc_free(p);
}

// A blocking wait for a mutex: the period path must only ever try one.
int pthread_mutex_lock(pthread_mutex_t* m) {
    using MutexLock = int (*)(pthread_mutex_t*);
    // RTLD_NEXT finds the definition after this one in the search order, the real lock; a lookup
    // without it would find this function again. The static keeps the address, so later calls skip
    // the lookup.
    static MutexLock real = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (t_counting) g_lock_waits.fetch_add(1, std::memory_order_relaxed);
    return real(m);
}
}
#endif

namespace {

void* counted_new(size_t n) {
    // With the malloc hooks on, one new counts twice, here and again in malloc. The tests
    // therefore ask for at least 2 on a new and delete pair, or for exactly 0.
    note_call();
    // A request for 0 bytes must still give a distinct pointer that is not null, hence the 1.
    void* p = std::malloc(n ? n : 1);
    if (!p) std::abort();
    return p;
}
void* counted_new_aligned(size_t n, std::align_val_t a) {
    note_call();
    void* p = nullptr;
    // posix_memalign accepts only powers of two that are multiples of the pointer size. A smaller
    // alignment is raised to it: 4 becomes 8 where pointers have 8 bytes.
    if (posix_memalign(&p, static_cast<size_t>(a) < sizeof(void*) ? sizeof(void*) : static_cast<size_t>(a),
                       n ? n : 1) != 0)
        std::abort();
    return p;
}
void counted_delete(void* p) {
    if (p) note_call();
    std::free(p);
}

}  // namespace

// The forms below end in the three helpers above. Arrays, over-aligned types and sized deletes
// arrive through different ones, and whichever new made the block, std::free can take it back.
void* operator new(size_t n) { return counted_new(n); }
void* operator new[](size_t n) { return counted_new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return counted_new(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return counted_new(n); }
void* operator new(size_t n, std::align_val_t a) { return counted_new_aligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return counted_new_aligned(n, a); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, size_t) noexcept { counted_delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_delete(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { counted_delete(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { counted_delete(p); }

namespace {

// A device that takes every buffer; the tests call audio_fill themselves.
AudioDevice quiet_device() {
    // The lambdas capture nothing, so they turn into the plain function pointers the device holds.
    // queued answers 0, so no buffer ever seems to be waiting.
    AudioDevice d = {};
    d.impl = nullptr;
    d.open = [](void*) { return 0; };
    d.write = [](void*, const int16_t*, uint32_t) { return 0; };
    d.queued = [](void*) { return 0u; };
    d.reset = [](void*) {};
    d.close = [](void*) {};
    d.error_text = [](void*, int, char* out, int size) {
        if (size > 0) out[0] = 0;
    };
    return d;
}

struct Rig {
    Arena arena{};
    Engine* engine = nullptr;
    SampleStore* store = nullptr;
    SampleStore* preview = nullptr;
    AudioSide audio;
    std::vector<int16_t> out = std::vector<int16_t>(2 * kAudioBufferFrames);

    void SetUp() {
        ASSERT_TRUE(arena_reserve(&arena, kGeneralArenaSize));
        engine = engine_create(&arena);
        ASSERT_NE(engine, nullptr);
        store = arena_new<SampleStore>(&arena);
        preview = arena_new<SampleStore>(&arena);
        ASSERT_TRUE(store && preview && init_store(store) && init_store(preview));
        put_busy_sounds(store);
        put_sound(preview, 0, 20000, 32000, 5);
        ASSERT_TRUE(audio_init(&audio, engine, store, preview, &arena, quiet_device()));
    }
    // Undone in reverse: the audio side was set up with the engine and the stores, and those lie
    // in the arena, so the arena goes last.
    void TearDown() {
        audio_shutdown(&audio);
        release_store(preview);
        release_store(store);
        arena_release(&arena);
    }
};

class Realtime : public ::testing::Test {
protected:
    void SetUp() override { r.SetUp(); }
    void TearDown() override { r.TearDown(); }
    Rig r;
};

}  // namespace

// The hooks see what they are meant to see; without this the other tests would prove nothing.
TEST_F(Realtime, HooksCountHeapCalls) {
    // A compiler may leave out a new whose block is unused. Calls through volatile pointers have
    // to be made, so the hooks are certain to be reached.
    void* (*volatile op_new)(size_t) = &::operator new;
    void (*volatile op_delete)(void*) = &::operator delete;
    EXPECT_GE(heap_calls_during([&] { op_delete(op_new(64)); }), 2);
    EXPECT_GE(heap_calls_during([&] { std::vector<int> v(100); v[3] = 1; }), 2);
#if ZAV_HOOK_MALLOC
    void* (*volatile m)(size_t) = &malloc;
    void (*volatile f)(void*) = &free;
    EXPECT_EQ(heap_calls_during([&] { f(m(64)); }), 2);
    Lock* l = lock_create();
    long waits = g_lock_waits.load();
    heap_calls_during([&] {
        lock_enter(l);
        lock_leave(l);
    });
    // One lock_enter must show up as exactly one wait, which proves that Lock rests on
    // pthread_mutex_lock. Otherwise the period test below could count zero waits for the wrong
    // reason.
    EXPECT_EQ(g_lock_waits.load() - waits, 1);
    lock_destroy(l);
#endif
}

TEST_F(Realtime, BlockRenderNeverAllocates) {
    struct Case {
        uint32_t salt;
        uint32_t frames;  // per block
    };
    static const Case kCases[] = {{1, 1024}, {2, 1}, {3, 333}, {4, 4096}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.salt);
        Sequence s = busy_sequence(c.salt);
        apply_sample_edits(r.store, s);
        engine_reset(r.engine);
        engine_set_sequence(r.engine, s);
        int32_t peak = 0;
        RenderRequest req = default_request();
        req.peak = &peak;
        req.capture = &r.audio.level_capture;
        std::vector<int16_t> out(2 * c.frames);
        long calls = heap_calls_during([&] {
            for (uint32_t done = 0; done < 44100 * 4; done += c.frames) {
                render_block(r.engine, r.store, out.data(), c.frames, req);
                // half way through the sequence changes, so the apply step runs again
                if (done < 88200 && done + c.frames >= 88200) {
                    // Counting pauses while the new sequence is built and handed over, as that is
                    // not the block renderer's work; the apply step inside the next render_block
                    // is counted. With 1024 frames a block this happens once, after the block from
                    // 88064 to 89088.
                    t_counting = false;
                    Sequence t = busy_sequence(c.salt + 10);
                    engine_set_sequence(r.engine, t);
                    t_counting = true;
                }
            }
        });
        EXPECT_EQ(calls, 0);
        // A block render that returned at once would allocate nothing either; a peak above 0 shows
        // that sound was made.
        EXPECT_GT(peak, 0);
        // The tail of a render, one channel alone, and the engine run without output.
        req.no_new_hits = 1;
        req.only_channel = static_cast<int32_t>(c.salt % kChannels);
        calls = heap_calls_during([&] {
            for (int i = 0; i < 40; ++i) render_block(r.engine, r.store, out.data(), c.frames, req);
            render_block(r.engine, r.store, nullptr, c.frames, default_request());
        });
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(Realtime, BufferFillNeverAllocates) {
    Sequence s = busy_sequence(7);
    push_sequence(&r.audio, s);

    // playing, with the level capture and halved output
    r.audio.audio_state.store(kAudioPlaying);
    r.audio.halve_output.store(1);
    r.audio.measure = 1;
    long calls = heap_calls_during([&] {
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(audio_fill(&r.audio, r.out.data()));
    });
    EXPECT_EQ(calls, 0);
    r.audio.halve_output.store(0);

    // a step preview until it ends by itself, with a sample audition on top
    {
        // The lock scope ends with this block, before the fills start, so the state is set up
        // whole and the lock is free again when audio_fill runs.
        LockScope hold(r.audio.engine_lock);
        engine_reset(r.engine);
        start_preview(r.engine, 0, 0);
        engine_set_sequence(r.engine, s);
        r.audio.preview_budget = kPreviewBudget;
        r.audio.silent_buffers = 0;
        r.audio.browser_preview = 1;
        r.audio.preview_voice = BrowserPreview{0, 0, 0x80000000u, 0, 0, 0};
    }
    r.audio.audio_state.store(kAudioPreviewing);
    int fills = 0;
    // audio_fill answers false once nothing is left to play. The limit of 2000 keeps a preview
    // that does not end from hanging the test.
    calls = heap_calls_during([&] {
        while (fills < 2000 && audio_fill(&r.audio, r.out.data())) fills++;
    });
    EXPECT_EQ(calls, 0);
    EXPECT_GT(fills, 5);
    EXPECT_LT(fills, 2000) << "the preview and the audition should both have ended";
    EXPECT_EQ(r.audio.audio_state.load(), kAudioStopped);
}

// The JACK callback's path: every period length, playing with the capture, halving and the
// measure, then a preview with an audition; no heap call and no blocking wait for a lock.
TEST_F(Realtime, PeriodsNeverAllocateNorWaitForTheLock) {
    PeriodOutput output;
    period_output_reset(&output);
    audio_period_begin(&r.audio, &output);
    Sequence s = busy_sequence(9);
    push_sequence(&r.audio, s);
    r.audio.audio_state.store(kAudioPlaying);
    r.audio.halve_output.store(1);
    r.audio.measure = 1;
    std::vector<int16_t> out(2 * kMaxPeriodFrames);
    std::vector<int32_t> stems(2 * kMaxPeriodFrames * kChannels);
    [[maybe_unused]] const long waits = g_lock_waits.load();
    long calls = heap_calls_during([&] {
        for (uint32_t n : {16u, 64u, 100u, 128u, 1000u, 4096u})
            for (int i = 0; i < 40; ++i) audio_period(&r.audio, &output, out.data(), stems.data(), kMaxPeriodFrames, n);
    });
    EXPECT_EQ(calls, 0);
    r.audio.halve_output.store(0);
    {
        LockScope hold(r.audio.engine_lock);
        engine_reset(r.engine);
        start_preview(r.engine, 0, 0);
        r.audio.preview_budget = kPreviewBudget;
        r.audio.silent_buffers = 0;
        r.audio.browser_preview = 1;
        r.audio.preview_voice = BrowserPreview{0, 0, 0x80000000u, 0, 0, 0};
    }
    r.audio.audio_state.store(kAudioPreviewing);
    int periods = 0;
    calls = heap_calls_during([&] {
        while (periods < 100000 && r.audio.audio_state.load() != kAudioStopped) {
            audio_period(&r.audio, &output, out.data(), nullptr, 0, 64);
            periods++;
        }
    });
    EXPECT_EQ(calls, 0);
#if ZAV_HOOK_MALLOC
    // One figure covers both phases. The LockScope between them takes the lock too, but outside
    // heap_calls_during, where t_counting is false and a wait is not counted.
    EXPECT_EQ(g_lock_waits.load(), waits);
#endif
    EXPECT_EQ(r.audio.audio_state.load(), kAudioStopped) << "the preview and the audition should both have ended";
    EXPECT_EQ(output.figures.missed.load(), 0u);
    audio_period_end(&r.audio);
}
