#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

struct Thread {
    pthread_t id;
    void (*fn)(void*);
    void* user;
};

struct Event {
    bool manual;
    bool set;
};

struct Lock {
    std::mutex m;
};

namespace {

// Events share one mutex and condition variable: waits on several events at once stay simple,
// and events are signalled a few times a second at most.
std::mutex g_event_mutex;
std::condition_variable g_event_cv;

}  // namespace

namespace {

std::atomic<int> g_failing_starts{0};

void* thread_main(void* arg) {
    Thread* t = static_cast<Thread*>(arg);
    t->fn(t->user);
    return nullptr;
}

}  // namespace

// The system's own call: it reports a thread it cannot make (no memory, a process limit) as a
// result instead of ending the program.
Thread* thread_start(void (*fn)(void*), void* user) {
    for (int n = g_failing_starts.load(); n > 0;)
        if (g_failing_starts.compare_exchange_weak(n, n - 1)) return nullptr;
    Thread* t = new (std::nothrow) Thread;
    if (!t) return nullptr;
    t->fn = fn;
    t->user = user;
    if (pthread_create(&t->id, nullptr, thread_main, t) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

void thread_fail_starts(int count) { g_failing_starts.store(count > 0 ? count : 0); }

void thread_join(Thread* t) {
    if (!t) return;
    pthread_join(t->id, nullptr);
    delete t;
}

namespace {

// setpriority on a thread id changes that thread alone (Linux keeps a nice value per thread).
id_t this_thread_id() { return static_cast<id_t>(syscall(SYS_gettid)); }

}  // namespace

ThreadPriority thread_priority_now() {
    int policy = SCHED_OTHER;
    sched_param p = {};
    if (pthread_getschedparam(pthread_self(), &policy, &p) == 0 && (policy == SCHED_FIFO || policy == SCHED_RR))
        return {kPriorityRealtime, static_cast<int16_t>(p.sched_priority)};
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, this_thread_id());
    if (errno == 0 && nice < 0) return {kPriorityNice, static_cast<int16_t>(nice)};
    return {kPriorityNormal, 0};
}

ThreadPriority thread_raise_priority() {
    int lo = sched_get_priority_min(SCHED_FIFO), hi = sched_get_priority_max(SCHED_FIFO);
    sched_param p = {};
    p.sched_priority = lo + (hi - lo) / 2;  // high enough for sound, below the system's own threads
    if (lo >= 0 && hi >= lo && pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0) return thread_priority_now();
    // the lowest nice value permitted: -20 with the privilege, else what RLIMIT_NICE allows
    for (int nice = -20; nice < 0; ++nice)
        if (setpriority(PRIO_PROCESS, this_thread_id(), nice) == 0) break;
    return thread_priority_now();
}

ThreadPriority thread_normal_priority() {
    sched_param p = {};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &p);
    setpriority(PRIO_PROCESS, this_thread_id(), 0);
    return thread_priority_now();
}

Event* event_create(bool manual_reset) {
    Event* e = new (std::nothrow) Event;
    if (e) {
        e->manual = manual_reset;
        e->set = false;
    }
    return e;
}

void event_destroy(Event* e) { delete e; }

void event_signal(Event* e) {
    {
        std::lock_guard<std::mutex> g(g_event_mutex);
        e->set = true;
    }
    g_event_cv.notify_all();
}

void event_reset(Event* e) {
    std::lock_guard<std::mutex> g(g_event_mutex);
    e->set = false;
}

bool event_is_set(Event* e) {
    std::lock_guard<std::mutex> g(g_event_mutex);
    return e->set;
}

int event_wait_any(Event** events, int n, int timeout_ms) {
    std::unique_lock<std::mutex> g(g_event_mutex);
    auto ready = [&] {
        for (int i = 0; i < n; ++i)
            if (events[i]->set) return i;
        return -1;
    };
    int which = ready();
    if (which < 0) {
        if (timeout_ms < 0) {
            g_event_cv.wait(g, [&] { return (which = ready()) >= 0; });
        } else if (!g_event_cv.wait_for(g, std::chrono::milliseconds(timeout_ms),
                                        [&] { return (which = ready()) >= 0; })) {
            return -1;
        }
    }
    if (!events[which]->manual) events[which]->set = false;
    return which;
}

Lock* lock_create() { return new (std::nothrow) Lock; }
void lock_destroy(Lock* l) { delete l; }
void lock_enter(Lock* l) { l->m.lock(); }
void lock_leave(Lock* l) { l->m.unlock(); }
bool lock_try_enter(Lock* l) { return l->m.try_lock(); }

uint32_t tick_ms() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t perf_counter() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

void sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
