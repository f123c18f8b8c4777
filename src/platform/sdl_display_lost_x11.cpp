// The display going away under the window program, on X11 (platform/sdl_display_lost_x11.h). Xlib ends the process when its connection breaks or a request fails on a
// window that is gone; the handlers here let the program save first, then hand on to the
// handlers that were there (SDL's, then Xlib's own), which end it. This file sees only SDL and
// X11, and reaches the X library SDL has loaded instead of linking it.
#include "platform/sdl_display_lost_x11.h"

#include <SDL.h>

#include <atomic>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using IoErrorHandler = int (*)(Display*);

constexpr int kWaitForSaveMs = 10000;  // a save on another thread is waited for this long

struct Lost {
    void (*lost)(void* user);
    void* user;
    std::atomic<int> state;  // 0: not yet, 1: the save runs, 2: done
    ErrorHandler previous_error;
    IoErrorHandler previous_io;
};
Lost g_lost;

// The first thread to notice saves; any other (each X connection breaks on its own, and the
// connections of libraries may break on their threads) waits for that save before handing on to
// the handler that ends the process, so the process never ends in the middle of it.
void run_lost() {
    if (!g_lost.lost) return;
    int idle = 0;
    if (g_lost.state.compare_exchange_strong(idle, 1)) {
        g_lost.lost(g_lost.user);
        g_lost.state.store(2);
        return;
    }
    for (int waited = 0; waited < kWaitForSaveMs && g_lost.state.load() != 2; waited += 10) SDL_Delay(10);
}

// A request that failed (the window destroyed by another client, most often) ends the program
// under Xlib's default handler; save first, then let the handler that was there decide.
int on_error(Display* d, XErrorEvent* e) {
    run_lost();
    return g_lost.previous_error ? g_lost.previous_error(d, e) : 0;
}

// The connection is gone: Xlib ends the process when this returns.
int on_io_error(Display* d) {
    run_lost();
    return g_lost.previous_io ? g_lost.previous_io(d) : 0;
}

}  // namespace

void sdl_on_display_lost(void (*lost)(void* user), void* user) {
    g_lost.lost = lost;
    g_lost.user = user;
    g_lost.state.store(0);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "x11") != 0) return;
    void* lib = SDL_LoadObject("libX11.so.6");  // already loaded by SDL: only looked up
    if (!lib) return;
    auto set_error = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(SDL_LoadFunction(lib, "XSetErrorHandler"));
    auto set_io = reinterpret_cast<IoErrorHandler (*)(IoErrorHandler)>(SDL_LoadFunction(lib, "XSetIOErrorHandler"));
    if (!set_error || !set_io) return;
    if (!g_lost.previous_error) g_lost.previous_error = set_error(on_error);
    if (!g_lost.previous_io) g_lost.previous_io = set_io(on_io_error);
}

#else

void sdl_on_display_lost(void (*)(void*), void*) {}

#endif
