// The main screen inside the real window frame over the display-less window, with an engine on the
// null audio device, a session for the song operations and a fake clipboard; events go through
// main_window_event as the system would deliver them.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "engine/voice.h"
#include "platform/clipboard.h"
#include "storage/library.h"
#include "storage/session.h"
#include "ui/frame_tick.h"
#include "ui/toolkit/msgbox.h"
#include "window_rig.h"

struct Point {
    int x, y;
};
// {4, 4, 646, 28} gives (325, 16); an odd sum loses its half to the integer division.
inline Point centre_of(const UiRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The session, the hooks and the clipboard are handed out by address, so a rig must stay where it
// was built and outlive the window that uses them.
struct ScreenRig : WindowRig {
    Arena work = {};
    uint32_t random = 12345;
    EngineHooks engine_hooks = {};
    WindowHooks window_hooks = {};
    Session session = {};
    Clipboard clipboard = {};
    std::string clip_text;
    std::vector<std::string> questions;
    std::vector<std::pair<int, int>> sample_menu;  // (widget, event) handed to the sample menu
    std::vector<std::pair<int, int>> randomized;   // (channel, level)
    int copied = 0;

    // The callbacks capture nothing and find the rig here, so only one rig may exist at a time.
    inline static ScreenRig* self = nullptr;

    ScreenRig() : WindowRig({.folder_prefix = "zav_screen_", .fancy_gfx = false, .scripted = true}) {
        self = this;
        // The song's identity is a global; it is cleared here and again in the destructor, so that
        // no test sees the one before.
        g_identity = {};
        arena_reserve(&work, kWorkArenaSize);
        audio.engine->master_volume = 70;

        // Each engine hook gets this pointer back as its first argument and casts it to AudioSide.
        engine_hooks.context = &audio;
        engine_hooks.lock = audio.engine_lock;
        engine_hooks.is_playing = [](void* c) { return is_playing(static_cast<AudioSide*>(c)); };
        engine_hooks.stop = [](void* c) { stop(static_cast<AudioSide*>(c)); };
        engine_hooks.stop_voices = [](void* c, int slot) {
            AudioSide* a = static_cast<AudioSide*>(c);
            stop_voice(&a->engine->channels[slot_channel(slot)]);
        };
        // With restart the live song is played anew; without it the changed sequence is only
        // pushed to the engine, and no play is started. The widgets are refreshed either way.
        engine_hooks.reload = [](void* c, bool restart) {
            AudioSide* a = static_cast<AudioSide*>(c);
            if (restart) play(a, self->live, -1, 0);
            else push_sequence(a, self->live);
            refresh_widgets();
        };
        // The question is noted before the box opens, so a test can already read it while the box
        // waits for an answer.
        window_hooks.ask = [](void*, const char* q, const char* cancel, const char* confirm) {
            self->questions.push_back(q);
            return ask(q, cancel, confirm);
        };
        window_hooks.show_message = [](void*, const char* text) { message_box(0, text); };
        window_hooks.end_text_editing = [](void*) { end_text_entry(); };
        window_hooks.refresh = [](void*) {
            refresh_widgets();
            invalidate(kRegionSurface);
        };
        window_hooks.copied = [](void*) { self->copied++; };
        // Filled by position: the order here must follow the order of the members of Session.
        session = {&live, &undo, &g_identity, &store, &work, &random, &engine_hooks, &window_hooks};
        clipboard.set_text = [](void*, const char* t) {
            self->clip_text = t;
            return true;
        };
        clipboard.get_text = [](void*, char* out, uint32_t size, uint32_t* length) {
            std::snprintf(out, size, "%s", self->clip_text.c_str());
            *length = static_cast<uint32_t>(self->clip_text.size());
            return true;
        };

        ScreenContext ctx = screen_context();
        // The session is in the shared context before main_screen_init runs, so the screen can
        // find it from the start.
        ui_context().session = &session;
        ctx.clipboard = &clipboard;
        // These two services only note what they were asked for; no menu opens and nothing is
        // randomized.
        ctx.services.sample_menu_event = [](void*, int w, int e) { self->sample_menu.push_back({w, e}); };
        ctx.services.randomize = [](void*, int c, int level) { self->randomized.push_back({c, level}); };
        main_screen_init(ctx);
        frame_screen_init(&mw, PanelHooks{}, &work);
        mw.screen = make_main_screen(&mw);
        mw.hooks.drop_sequence = screen_drop_sequence;
        mw.hooks.drop_sample = screen_drop_sample;
        // The window is created last, when the screen and the drop hooks are in place.
        EXPECT_TRUE(main_window_create(&mw));
    }
    // The window closes first, while the arena and self are still there for anything it calls. The
    // widget handler is cleared too, as it would otherwise outlast the rig.
    ~ScreenRig() {
        close();
        arena_release(&work);
        set_widget_handler(nullptr);
        g_identity = {};
        self = nullptr;
    }

    static InputEvent ev(InputType t) {
        InputEvent e = {};
        e.type = t;
        return e;
    }
    static InputEvent mouse_ev(InputType t, int x, int y, int button = kButtonLeft, uint16_t mods = 0) {
        InputEvent e = ev(t);
        e.x = x;
        e.y = y;
        e.button = static_cast<uint8_t>(button);
        e.clicks = 1;
        e.mods = mods;
        return e;
    }
    static InputEvent key_ev(uint32_t k, uint16_t mods = 0) {
        InputEvent e = ev(InputType::KeyDown);
        e.key = k;
        e.mods = mods;
        return e;
    }
    static InputEvent text_ev(const char* t) {
        InputEvent e = ev(InputType::Text);
        // Text too long for the event's buffer is cut to fit and still ends in a zero.
        std::snprintf(e.text, sizeof e.text, "%s", t);
        return e;
    }

    void move(int x, int y) {
        send(mouse_ev(InputType::MouseMove, x, y));
        send(ev(InputType::Frame));  // moves are handled at the next frame
    }
    void click(int x, int y, int button = kButtonLeft, uint16_t mods = 0) {
        move(x, y);
        send(mouse_ev(InputType::MouseDown, x, y, button, mods));
        send(mouse_ev(InputType::MouseUp, x, y, button, mods));
    }
    // A widget that was not found has a negative index, which fails the test here. The assertion
    // leaves only this helper, so the test itself goes on without the click.
    void click_widget(int index, int button = kButtonLeft, uint16_t mods = 0) {
        ASSERT_GE(index, 0);
        const UiRect& r = widget(index)->hit;
        click((r.left + r.right) / 2, (r.top + r.bottom) / 2, button, mods);
    }
    void key(uint32_t k, uint16_t mods = 0) {
        send(key_ev(k, mods));
        InputEvent up = ev(InputType::KeyUp);
        up.key = k;
        send(up);
    }
    // Sends one event for each byte, so the text should be ASCII: a longer UTF-8 character would
    // be split over several events.
    void type(const char* text) {
        for (const char* p = text; *p; ++p) {
            char one[2] = {*p, 0};
            send(text_ev(one));
        }
    }
    // Clicks a text field, selects its text, types and (when asked) presses Enter.
    void enter_text(int index, const char* text, bool finish = true) {
        click_widget(index);
        // Ctrl+A selects the old text, so the first character typed replaces it. An empty text has
        // no such character, so Delete clears the field instead.
        key('A', kModCtrl);
        if (text[0]) type(text);
        else key(kKeyDelete);
        if (finish) key(kKeyEnter);
    }
    void wheel(int x, int y, int notches) {
        move(x, y);
        InputEvent e = mouse_ev(InputType::MouseWheel, x, y, kButtonNone);
        // One notch is 120, so 2 notches send 240; the sign gives the direction.
        e.wheel = notches * 120;
        send(e);
    }
    int find(int code, int index = 0, int channel = 0) { return find_widget(code, index, channel); }
    const char* text_of(int code, int index = 0, int channel = 0) {
        int i = find(code, index, channel);
        return i >= 0 ? widget(i)->text : "<none>";
    }
};
