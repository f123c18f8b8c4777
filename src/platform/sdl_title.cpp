// X11 titles in UTF-8 (platform/sdl_title.h). Xlib's names clash with the program's own (Window,
// KeyCode), so this file sees only SDL and X11.
#include "platform/sdl_title.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>
#include <initializer_list>

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// SDL hands an X11 title through the C library's locale: under the "C" locale any character
// beyond ASCII leaves _NET_WM_NAME at the old title and turns WM_NAME into mojibake. Both are
// set here as the UTF-8 they are, through the X library SDL itself has loaded.
struct X11Calls {
    bool tried;
    Atom (*intern_atom)(Display*, const char*, Bool);
    int (*change_property)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
    int (*flush)(Display*);
};
X11Calls g_x11;

bool x11_ready() {
    X11Calls& x = g_x11;
    if (!x.tried) {
        x.tried = true;
        if (void* lib = SDL_LoadObject("libX11.so.6")) {  // already loaded by SDL: only looked up
            x.intern_atom = reinterpret_cast<decltype(x.intern_atom)>(SDL_LoadFunction(lib, "XInternAtom"));
            x.change_property = reinterpret_cast<decltype(x.change_property)>(SDL_LoadFunction(lib, "XChangeProperty"));
            x.flush = reinterpret_cast<decltype(x.flush)>(SDL_LoadFunction(lib, "XFlush"));
        }
    }
    return x.intern_atom && x.change_property && x.flush;
}

}  // namespace

void x11_set_title(SDL_Window* window, const char* text) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !text || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    if (!x11_ready()) return;
    Display* d = info.info.x11.display;
    Atom utf8 = g_x11.intern_atom(d, "UTF8_STRING", False);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    int n = static_cast<int>(std::strlen(text));
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"})
        g_x11.change_property(d, info.info.x11.window, g_x11.intern_atom(d, name, False), utf8, 8, PropModeReplace, bytes, n);
    g_x11.flush(d);
}

#else

void x11_set_title(SDL_Window*, const char*) {}

#endif
