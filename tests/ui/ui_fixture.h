// Shared helpers of the widget and message box tests: a fresh widget table, a recording handler,
// a scripted event source and event builders.
#pragma once
#include <functional>
#include <vector>

#include "platform/input.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/surface.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/widgets.h"

// One recorded widget event. Equality lets a test compare whole vectors, so order and count matter
// as well; index is -1 when the pointer leaves all widgets.
struct Sent {
    int index, event;
    bool operator==(const Sent& o) const { return index == o.index && event == o.event; }
};

// Keep one alive at a time: a second would redirect log, and its destructor would remove the
// handler and host from the first.
struct UiFixture {
    static std::vector<Sent>* log;
    std::vector<Sent> events;
    std::function<bool(InputEvent*)> script;  // next event for modal loops; false = quit
    // captures is a balance, +1 on capture and -1 on release, so 0 after a press and release means
    // they paired up.
    int captures = 0, timers_started = 0, quits_reposted = 0, presents = 0;
    UiHost host = {};

    UiFixture() {
        widgets_reset();
        // The handler lambda captures nothing and reaches this fixture's events through log, so
        // log is set first.
        log = &events;
        set_widget_handler([](int i, int e) { log->push_back({i, e}); });
        host.user = this;
        host.capture = [](void* u, bool on) { static_cast<UiFixture*>(u)->captures += on ? 1 : -1; };
        host.start_timer = [](void* u, int, int) { static_cast<UiFixture*>(u)->timers_started++; };
        host.next_event = [](void* u, InputEvent* e) {
            UiFixture* f = static_cast<UiFixture*>(u);
            // With no script set, a modal loop is told to quit at once.
            return f->script ? f->script(e) : false;
        };
        host.repost_quit = [](void* u) { static_cast<UiFixture*>(u)->quits_reposted++; };
        host.present_now = [](void* u) { static_cast<UiFixture*>(u)->presents++; };
        set_ui_host(&host);
        Theme t;
        default_theme(&t, kStandardSystemColours);
        apply_theme(t, false);
        // Zeroed last, so a count read later excludes this setup.
        dirty_list()->count = 0;
    }
    ~UiFixture() {
        set_ui_host(nullptr);
        set_widget_handler(nullptr);
        widgets_reset();
        dirty_list()->count = 0;
    }
};

inline InputEvent mouse(InputType type, int x, int y, int button = kButtonLeft, uint16_t mods = 0) {
    InputEvent e = {};
    e.type = type;
    e.x = x;
    e.y = y;
    e.button = static_cast<uint8_t>(button);
    e.clicks = 1;
    e.mods = mods;
    return e;
}

inline InputEvent key(uint32_t k, uint16_t mods = 0) {
    InputEvent e = {};
    e.type = InputType::KeyDown;
    e.key = k;
    e.mods = mods;
    return e;
}

inline InputEvent text_event(const char* t) {
    InputEvent e = {};
    e.type = InputType::Text;
    // Copies at most 15 bytes; the rest of e.text stays zero from the initialiser.
    for (int i = 0; t[i] && i < 15; ++i) e.text[i] = t[i];
    return e;
}

// Integer division drops the half: edges 30 and 45 give 37.
inline int centre_x(const UiRect& r) { return (r.left + r.right) / 2; }
inline int centre_y(const UiRect& r) { return (r.top + r.bottom) / 2; }
