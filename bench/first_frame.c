/* Preloaded into the window program by bench/run: on the first presented frame (SDL_RenderPresent,
 * or a window-surface update) it writes the time since ZAV_BENCH_T0 (the launcher's clock reading
 * in nanoseconds, CLOCK_REALTIME, taken just before the process was started) to ZAV_BENCH_OUT,
 * once the real call has returned. Nothing in the program itself changes.
 *
 *   cc -shared -fPIC -O2 -o first_frame.so first_frame.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int g_seen;

static void first_frame(void) {
    if (g_seen) return;
    g_seen = 1;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const char* t0 = getenv("ZAV_BENCH_T0");
    const char* out = getenv("ZAV_BENCH_OUT");
    if (!t0 || !out) return;
    long long start = atoll(t0);
    long long ns = (long long)now.tv_sec * 1000000000LL + now.tv_nsec - start;
    FILE* f = fopen(out, "w");
    if (!f) return;
    fprintf(f, "first frame: %.1f ms\n", ns / 1e6);
    fclose(f);
}

void SDL_RenderPresent(void* renderer) {
    static void (*real)(void*);
    if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    real(renderer);
    first_frame();
}

int SDL_UpdateWindowSurface(void* window) {
    static int (*real)(void*);
    if (!real) real = (int (*)(void*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
    int r = real(window);
    first_frame();
    return r;
}

int SDL_UpdateWindowSurfaceRects(void* window, const void* rects, int n) {
    static int (*real)(void*, const void*, int);
    if (!real) real = (int (*)(void*, const void*, int))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
    int r = real(window, rects, n);
    first_frame();
    return r;
}
