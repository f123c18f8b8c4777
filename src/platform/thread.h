// Threads, events, the one lock and the clocks: a thin contract over the system's threads and the
// standard library so that the engine, the render and the tests run the same way with or without
// a window.
#pragma once
#include <cstdint>

struct Thread;  // opaque
struct Event;   // opaque
struct Lock;    // opaque

// Starts fn(user) on a new thread; null when the thread could not be made.
Thread* thread_start(void (*fn)(void*), void* user);
// For tests of the failure paths: the next count calls of thread_start fail as if the system had
// no thread to give (0 ends it).
void thread_fail_starts(int count);
void thread_join(Thread* t);  // waits without limit and frees the handle

// What the scheduler gives a thread: the normal time-sharing class, a nice value below 0, or a
// real-time class (SCHED_FIFO or SCHED_RR) with its priority.
enum ThreadPriorityKind : int8_t { kPriorityNormal = 0, kPriorityNice = 1, kPriorityRealtime = 2 };
struct ThreadPriority {
    int8_t kind;    // ThreadPriorityKind
    int16_t value;  // the nice value, or the real-time priority
};
// The calling thread's.
ThreadPriority thread_priority_now();
// Raises the calling thread as far as the system permits: SCHED_FIFO at a middle priority, else
// the lowest nice value it allows; where it refuses both the thread stays as it was.
ThreadPriority thread_raise_priority();
// Back to the normal class at nice 0 (a thread may always lower itself).
ThreadPriority thread_normal_priority();

// manual_reset: stays signalled until reset; otherwise a wait consumes the signal.
Event* event_create(bool manual_reset);
void event_destroy(Event* e);
void event_signal(Event* e);
void event_reset(Event* e);
bool event_is_set(Event* e);
// Waits for any of n events (at most 4) up to timeout_ms (-1 = forever); returns the index of the
// first signalled event, or -1 on time-out. Auto-reset events are consumed.
int event_wait_any(Event** events, int n, int timeout_ms);

Lock* lock_create();
void lock_destroy(Lock* l);
void lock_enter(Lock* l);
void lock_leave(Lock* l);
// Takes the lock only when it is free at once; never waits. True when taken.
bool lock_try_enter(Lock* l);

// Scoped holding of a lock.
struct LockScope {
    Lock* lock;
    explicit LockScope(Lock* l) : lock(l) { lock_enter(l); }
    ~LockScope() { lock_leave(lock); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;
};

uint32_t tick_ms();          // milliseconds since an arbitrary start, wrapping
uint64_t perf_counter();     // nanoseconds, monotonic
void sleep_ms(uint32_t ms);
