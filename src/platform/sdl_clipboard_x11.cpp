// The clipboard hand-over at exit on X11 (platform/sdl_clipboard_x11.h). Xlib's names clash with
// the program's own (Window), so this file sees only SDL and X11, and reaches the X library that
// SDL itself has loaded instead of linking it.
#include "platform/sdl_clipboard_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

constexpr int kClipTextSize = 1024;  // a sequence text is under 1 KB
constexpr Uint32 kHandOverMs = 2000;  // a manager that has not answered by then is not waited for

struct X11 {
    bool tried;
    Display* (*open_display)(const char*);
    int (*close_display)(Display*);
    Atom (*intern_atom)(Display*, const char*, Bool);
    ::Window (*get_selection_owner)(Display*, Atom);
    int (*set_selection_owner)(Display*, Atom, ::Window, Time);
    int (*convert_selection)(Display*, Atom, Atom, Atom, ::Window, Time);
    ::Window (*create_simple_window)(Display*, ::Window, int, int, unsigned, unsigned, unsigned, unsigned long,
                                     unsigned long);
    int (*destroy_window)(Display*, ::Window);
    int (*change_property)(Display*, ::Window, Atom, Atom, int, int, const unsigned char*, int);
    int (*get_window_property)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                               unsigned long*, unsigned char**);
    int (*free)(void*);
    Status (*send_event)(Display*, ::Window, Bool, long, XEvent*);
    int (*pending)(Display*);
    int (*next_event)(Display*, XEvent*);
    int (*flush)(Display*);
    int (*connection_number)(Display*);
};
X11 g_x;

template <typename F>
void find(void* lib, F*& f, const char* name) {
    f = reinterpret_cast<F*>(SDL_LoadFunction(lib, name));
}

bool x11_ready() {
    X11& x = g_x;
    if (!x.tried) {
        x.tried = true;
        void* lib = SDL_LoadObject("libX11.so.6");  // already loaded by SDL: only looked up
        if (!lib) return false;
        find(lib, x.open_display, "XOpenDisplay");
        find(lib, x.close_display, "XCloseDisplay");
        find(lib, x.intern_atom, "XInternAtom");
        find(lib, x.get_selection_owner, "XGetSelectionOwner");
        find(lib, x.set_selection_owner, "XSetSelectionOwner");
        find(lib, x.convert_selection, "XConvertSelection");
        find(lib, x.create_simple_window, "XCreateSimpleWindow");
        find(lib, x.destroy_window, "XDestroyWindow");
        find(lib, x.change_property, "XChangeProperty");
        find(lib, x.get_window_property, "XGetWindowProperty");
        find(lib, x.free, "XFree");
        find(lib, x.send_event, "XSendEvent");
        find(lib, x.pending, "XPending");
        find(lib, x.next_event, "XNextEvent");
        find(lib, x.flush, "XFlush");
        find(lib, x.connection_number, "XConnectionNumber");
    }
    return x.open_display && x.close_display && x.intern_atom && x.get_selection_owner && x.set_selection_owner &&
           x.convert_selection && x.create_simple_window && x.destroy_window && x.change_property &&
           x.get_window_property && x.free && x.send_event && x.pending && x.next_event && x.flush &&
           x.connection_number;
}

// What was copied last, and the clipboard's owner right after (SDL's own selection window).
struct Copied {
    char text[kClipTextSize];
    ::Window owner;
};
Copied g_copied;

// The X connection SDL's window is on; null when it is not an X11 window.
Display* sdl_display(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

struct Atoms {
    Atom clipboard, manager, save_targets, targets, multiple, utf8, text, atom, atom_pair, save_property;
};

Atoms atoms_of(Display* d) {
    auto a = [d](const char* name) { return g_x.intern_atom(d, name, False); };
    return {a("CLIPBOARD"), a("CLIPBOARD_MANAGER"), a("SAVE_TARGETS"), a("TARGETS"), a("MULTIPLE"), a("UTF8_STRING"),
            a("TEXT"), XA_ATOM, a("ATOM_PAIR"), a("ZAV_SAVE_TARGETS")};
}

// Writes one target of the text into the requestor's property; false for a target zav does not offer.
bool convert(Display* d, const Atoms& a, ::Window requestor, Atom target, Atom property) {
    const Atom offered[] = {a.targets, a.multiple, a.utf8, XA_STRING, a.text};
    if (target == a.targets) {
        g_x.change_property(d, requestor, property, a.atom, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), static_cast<int>(std::size(offered)));
        return true;
    }
    if (target == a.utf8 || target == XA_STRING || target == a.text) {
        // the text is ASCII, which is also Latin-1 (STRING)
        const char* t = g_copied.text;
        g_x.change_property(d, requestor, property, target == XA_STRING ? XA_STRING : a.utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(t), static_cast<int>(std::strlen(t)));
        return true;
    }
    return false;
}

// MULTIPLE: the requestor's property holds pairs (target, property); each is converted, and a
// pair that cannot be is answered with None in place of its property.
bool convert_multiple(Display* d, const Atoms& a, ::Window requestor, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (g_x.get_window_property(d, requestor, property, 0, 64, False, AnyPropertyType, &type, &format, &count, &after,
                                &data) != Success || !data || format != 32) {
        if (data) g_x.free(data);
        return false;
    }
    // format 32 properties come as longs
    long* pairs = reinterpret_cast<long*>(data);
    for (unsigned long i = 0; i + 1 < count; i += 2) {
        Atom target = static_cast<Atom>(pairs[i]), prop = static_cast<Atom>(pairs[i + 1]);
        if (target == a.multiple || !convert(d, a, requestor, target, prop)) pairs[i + 1] = None;
    }
    g_x.change_property(d, requestor, property, type, 32, PropModeReplace, data, static_cast<int>(count));
    g_x.free(data);
    return true;
}

void answer(Display* d, const Atoms& a, const XSelectionRequestEvent& r) {
    Atom property = r.property != None ? r.property : r.target;  // None: a client of the old protocol
    bool ok = r.selection == a.clipboard &&
              (r.target == a.multiple ? convert_multiple(d, a, r.requestor, property)
                                      : convert(d, a, r.requestor, r.target, property));
    XEvent reply;
    std::memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.property = ok ? property : None;
    reply.xselection.time = r.time;
    g_x.send_event(d, r.requestor, False, NoEventMask, &reply);
    g_x.flush(d);
}

}  // namespace

void x11_clipboard_copied(SDL_Window* window, const char* text) {
    Display* d = sdl_display(window);
    g_copied.owner = None;
    if (!d || !text || !x11_ready()) return;
    std::snprintf(g_copied.text, sizeof g_copied.text, "%s", text);
    // a round trip on SDL's own connection: its request to own the clipboard has been handled
    g_copied.owner = g_x.get_selection_owner(d, g_x.intern_atom(d, "CLIPBOARD", False));
}

bool x11_clipboard_hand_over(SDL_Window* window) {
    Display* sdl = sdl_display(window);
    if (!sdl || g_copied.owner == None || !x11_ready()) return false;
    // someone copied something else since: the clipboard is not zav's to hand over
    if (g_x.get_selection_owner(sdl, g_x.intern_atom(sdl, "CLIPBOARD", False)) != g_copied.owner) return false;
    if (g_x.get_selection_owner(sdl, g_x.intern_atom(sdl, "CLIPBOARD_MANAGER", False)) == None) return false;

    // A connection of its own, so that SDL's events stay SDL's: a hidden window takes the
    // clipboard over from SDL's and asks the manager to save it, answering the manager's requests
    // for the text until the manager says it is done.
    Display* d = g_x.open_display(SDL_getenv("DISPLAY"));
    if (!d) return false;
    Atoms a = atoms_of(d);
    ::Window root = RootWindow(d, DefaultScreen(d));
    ::Window w = g_x.create_simple_window(d, root, 0, 0, 1, 1, 0, 0, 0);
    bool saved = false;
    g_x.set_selection_owner(d, a.clipboard, w, CurrentTime);
    if (g_x.get_selection_owner(d, a.clipboard) == w) {
        const Atom save[] = {a.utf8, XA_STRING, a.text};
        g_x.change_property(d, w, a.save_property, a.atom, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(save), static_cast<int>(std::size(save)));
        g_x.convert_selection(d, a.manager, a.save_targets, a.save_property, w, CurrentTime);
        g_x.flush(d);
        const Uint32 start = SDL_GetTicks();
        bool done = false;
        while (!done) {
            if (!g_x.pending(d)) {
                Uint32 spent = SDL_GetTicks() - start;
                if (spent >= kHandOverMs) break;
                pollfd p = {g_x.connection_number(d), POLLIN, 0};
                poll(&p, 1, static_cast<int>(kHandOverMs - spent));
                continue;
            }
            XEvent e;
            g_x.next_event(d, &e);
            if (e.type == SelectionRequest) answer(d, a, e.xselectionrequest);
            else if (e.type == SelectionNotify && e.xselection.selection == a.manager) {
                done = true;
                saved = e.xselection.property != None;
            }
        }
    }
    g_x.destroy_window(d, w);
    g_x.close_display(d);
    g_copied.owner = None;
    return saved;
}

#else

void x11_clipboard_copied(SDL_Window*, const char*) {}
bool x11_clipboard_hand_over(SDL_Window*) { return false; }

#endif
