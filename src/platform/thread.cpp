#include "platform/thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

struct Thread {
    std::thread t;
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

Thread* thread_start(void (*fn)(void*), void* user) {
    Thread* t = new (std::nothrow) Thread;
    if (!t) return nullptr;
    t->t = std::thread(fn, user);
    return t;
}

void thread_join(Thread* t) {
    if (!t) return;
    if (t->t.joinable()) t->t.join();
    delete t;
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
