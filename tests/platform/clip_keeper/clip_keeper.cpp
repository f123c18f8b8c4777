// clip_keeper: the smallest clipboard manager for the clipboard tests. It owns CLIPBOARD_MANAGER;
// a program that asks it to SAVE_TARGETS at exit has its clipboard's TARGETS and then its
// UTF8_STRING read, after which clip_keeper owns CLIPBOARD itself and serves that text (TARGETS,
// UTF8_STRING, STRING) until it is killed. It answers the SAVE_TARGETS request only once the text
// is its own, as the desktop's managers do. Prints "ready" when it owns CLIPBOARD_MANAGER and
// "saved N" for every text it took.
//   clip_keeper        (on $DISPLAY)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

Display* d;
Window self;
Atom clipboard, manager, save_targets, targets, utf8, incoming;
std::string kept;
bool keeping = false;

// The SAVE_TARGETS request being served: its requestor waits for the answer.
struct Saving {
    bool active;
    XSelectionRequestEvent request;
    bool asked_text;
} saving;

void reply(const XSelectionRequestEvent& r, Atom property) {
    XEvent e = {};
    e.xselection.type = SelectionNotify;
    e.xselection.requestor = r.requestor;
    e.xselection.selection = r.selection;
    e.xselection.target = r.target;
    e.xselection.property = property;
    e.xselection.time = r.time;
    XSendEvent(d, r.requestor, False, NoEventMask, &e);
    XFlush(d);
}

void finish_saving(bool ok) {
    if (ok) {
        XSetSelectionOwner(d, clipboard, self, CurrentTime);
        keeping = XGetSelectionOwner(d, clipboard) == self;
        if (keeping) std::printf("saved %zu\n", kept.size());
        std::fflush(stdout);
    }
    reply(saving.request, ok && keeping ? saving.request.property : None);
    saving.active = false;
}

void on_request(const XSelectionRequestEvent& r) {
    Atom property = r.property != None ? r.property : r.target;
    if (r.selection == manager && r.target == save_targets && !saving.active) {
        saving = {true, r, false};
        XConvertSelection(d, clipboard, targets, incoming, self, CurrentTime);
        XFlush(d);
        return;
    }
    if (r.selection == manager && r.target == targets) {
        const Atom list[] = {targets, save_targets};
        XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 2);
        reply(r, property);
        return;
    }
    if (r.selection == clipboard && keeping) {
        if (r.target == targets) {
            const Atom list[] = {targets, utf8, XA_STRING};
            XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 3);
            reply(r, property);
            return;
        }
        if (r.target == utf8 || r.target == XA_STRING) {
            XChangeProperty(d, r.requestor, property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(kept.data()), static_cast<int>(kept.size()));
            reply(r, property);
            return;
        }
    }
    reply(r, None);
}

// A conversion of the saving program's clipboard has arrived in our property.
void on_notify(const XSelectionEvent& n) {
    if (!saving.active || n.selection != clipboard) return;
    if (n.property == None) {
        finish_saving(false);
        return;
    }
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, self, incoming, 0, 65536, True, AnyPropertyType, &type, &format, &count, &after, &data);
    if (!saving.asked_text) {
        bool has_utf8 = false;
        if (data && format == 32)
            for (unsigned long i = 0; i < count; ++i) has_utf8 |= reinterpret_cast<long*>(data)[i] == static_cast<long>(utf8);
        if (data) XFree(data);
        if (!has_utf8) {
            finish_saving(false);
            return;
        }
        saving.asked_text = true;
        XConvertSelection(d, clipboard, utf8, incoming, self, CurrentTime);
        XFlush(d);
        return;
    }
    kept.assign(data ? reinterpret_cast<const char*>(data) : "", data && format == 8 ? count : 0);
    if (data) XFree(data);
    finish_saving(true);
}

}  // namespace

int main() {
    d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "clip_keeper: no display\n");
        return 1;
    }
    self = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    clipboard = XInternAtom(d, "CLIPBOARD", False);
    manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    save_targets = XInternAtom(d, "SAVE_TARGETS", False);
    targets = XInternAtom(d, "TARGETS", False);
    utf8 = XInternAtom(d, "UTF8_STRING", False);
    incoming = XInternAtom(d, "CLIP_KEEPER_IN", False);
    XSetSelectionOwner(d, manager, self, CurrentTime);
    if (XGetSelectionOwner(d, manager) != self) {
        std::fprintf(stderr, "clip_keeper: another clipboard manager runs\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionRequest) on_request(e.xselectionrequest);
        else if (e.type == SelectionNotify) on_notify(e.xselection);
        else if (e.type == SelectionClear && e.xselectionclear.selection == clipboard) keeping = false;
    }
}
