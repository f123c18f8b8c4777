// The main screen inside the real window frame over the display-less window, with an engine on the
// null audio device, a session for the song operations and a fake clipboard; events go through
// main_window_event as the system would deliver them.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/voice.h"
#include "model/undo.h"
#include "platform/clipboard.h"
#include "platform/folder.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "samples/sample_store.h"
#include "storage/library.h"
#include "storage/session.h"
#include "storage/settings.h"
#include "ui/frame_tick.h"
#include "ui/main_screen.h"
#include "ui/main_window.h"
#include "ui/msgbox.h"
#include "ui/widgets.h"

struct Point {
    int x, y;
};
inline Point centre_of(const UiRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

struct ScreenRig {
    NullWindow nw;
    MainWindow mw = {};
    Arena arena = {}, work = {};
    SampleStore store = {}, preview = {};
    AudioSide audio = {};
    Sequence live = {};
    Sequence ring[kUndoEntries];
    UndoHistory undo = {};
    uint32_t random = 12345;
    uint32_t now = 1000;
    EngineHooks engine_hooks = {};
    WindowHooks window_hooks = {};
    Session session = {};
    Clipboard clipboard = {};
    std::string clip_text;
    std::deque<InputEvent> script;  // answers for modal loops
    std::vector<std::string> questions;
    std::vector<std::pair<int, int>> sample_menu;  // (widget, event) handed to the sample menu
    std::vector<std::pair<int, int>> randomized;   // (channel, level)
    int copied = 0;
    std::string folder;

    inline static ScreenRig* self = nullptr;

    ScreenRig() {
        self = this;
        folder = ::testing::TempDir() + "zav_screen_" + std::to_string(::getpid());
        folder_make(folder.c_str());
        set_program_folder(folder.c_str());
        default_settings(&g_settings);
        g_identity = {};
        null_window_reset(&nw);
        nw.script = [](void*, InputEvent* out) {
            if (self->script.empty()) return false;
            *out = self->script.front();
            self->script.pop_front();
            return true;
        };
        arena_reserve(&arena, kGeneralArenaSize);
        arena_reserve(&work, kWorkArenaSize);
        Engine* engine = engine_create(&arena);
        init_store(&store);
        init_store(&preview);
        audio_init(&audio, engine, &store, &preview, &arena, null_audio_device());
        engine->master_volume = 70;
        init_sequence(&live);
        undo_init(&undo, ring, live);

        engine_hooks.context = &audio;
        engine_hooks.lock = audio.engine_lock;
        engine_hooks.is_playing = [](void* c) { return is_playing(static_cast<AudioSide*>(c)); };
        engine_hooks.stop = [](void* c) { stop(static_cast<AudioSide*>(c)); };
        engine_hooks.stop_voices = [](void* c, int slot) {
            AudioSide* a = static_cast<AudioSide*>(c);
            stop_voice(&a->engine->channels[slot_channel(slot)]);
        };
        engine_hooks.reload = [](void* c, bool restart) {
            AudioSide* a = static_cast<AudioSide*>(c);
            if (restart) play(a, self->live, -1, 0);
            else push_sequence(a, self->live);
            refresh_widgets();
        };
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

        mw.win = null_window(&nw);
        mw.audio = &audio;
        mw.live = &live;
        mw.undo = &undo;
        mw.zoom = 1;
        mw.fps = 60;
        mw.fancy_gfx = false;
        mw.now_ms = [] { return self->now; };
        main_window_init(&mw);

        ScreenContext ctx = {};
        ctx.live = &live;
        ctx.audio = &audio;
        ctx.store = &store;
        ctx.undo = &undo;
        ctx.session = &session;
        ctx.clipboard = &clipboard;
        ctx.window = &mw;
        ctx.services.sample_menu_event = [](void*, int w, int e) { self->sample_menu.push_back({w, e}); };
        ctx.services.randomize = [](void*, int c, int level) { self->randomized.push_back({c, level}); };
        main_screen_init(ctx);
        frame_screen_init(&mw, PanelHooks{}, &work);
        mw.screen = make_main_screen(&mw);
        mw.hooks.drop_sequence = screen_drop_sequence;
        mw.hooks.drop_sample = screen_drop_sample;
        EXPECT_TRUE(main_window_create(&mw));
    }
    ~ScreenRig() {
        main_window_destroy(&mw);
        audio_shutdown(&audio);
        release_store(&store);
        release_store(&preview);
        arena_release(&arena);
        arena_release(&work);
        set_ui_host(nullptr);
        set_widget_handler(nullptr);
        widgets_reset();
        dirty_list()->count = 0;
        g_identity = {};
        self = nullptr;
    }

    void send(const InputEvent& e) { main_window_event(&mw, e); }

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
    void type(const char* text) {
        for (const char* p = text; *p; ++p) {
            char one[2] = {*p, 0};
            send(text_ev(one));
        }
    }
    // Clicks a text field, selects its text, types and (when asked) presses Enter.
    void enter_text(int index, const char* text, bool finish = true) {
        click_widget(index);
        key('A', kModCtrl);
        if (text[0]) type(text);
        else key(kKeyDelete);
        if (finish) key(kKeyEnter);
    }
    void wheel(int x, int y, int notches) {
        move(x, y);
        InputEvent e = mouse_ev(InputType::MouseWheel, x, y, kButtonNone);
        e.wheel = notches * 120;
        send(e);
    }
    int find(int code, int index = 0, int channel = 0) { return find_widget(code, index, channel); }
    const char* text_of(int code, int index = 0, int channel = 0) {
        int i = find(code, index, channel);
        return i >= 0 ? widget(i)->text : "<none>";
    }
};
