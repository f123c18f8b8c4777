// The main window over the display-less window as the screen tests start it: a temp program folder,
// default settings, an engine on the null audio device, both stores, the live sequence and its undo
// ring, all wired into the window. The test rigs derive from it and add their own screen and hooks.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "engine/audio.h"
#include "engine/engine.h"
#include "model/undo.h"
#include "platform/folder.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "samples/sample_store.h"
#include "storage/settings.h"
#include "ui/main_screen.h"
#include "ui/main_window.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"

// What differs between the rigs.
struct WindowRigSetup {
    const char* folder_prefix;       // the program folder is TempDir() + prefix + the process id
    int zoom = 1;
    bool fancy_gfx = true;
    int32_t tempo = 0;               // the live tempo the undo ring starts from; 0: a new sequence's
    uint32_t (*now_ms)() = nullptr;  // the window's clock; null: the rig's `now`
    bool scripted = false;           // modal loops take their events from `script`
};

struct WindowRig {
    NullWindow nw;
    MainWindow mw = {};
    Arena arena = {};
    SampleStore store = {}, preview = {};
    AudioSide audio = {};
    Sequence live = {};
    Sequence ring[kUndoEntries];
    UndoHistory undo = {};
    uint32_t now = 1000;            // the window's clock unless the setup brings its own
    std::deque<InputEvent> script;  // answers for modal loops, when scripted
    std::string folder;
    bool closed = false;

    inline static WindowRig* current = nullptr;

    explicit WindowRig(const WindowRigSetup& setup) {
        current = this;
        folder = ::testing::TempDir() + setup.folder_prefix + std::to_string(::getpid());
        folder_make(folder.c_str());
        set_program_folder(folder.c_str());
        default_settings(&g_settings);
        null_window_reset(&nw);
        if (setup.scripted) {
            nw.script_user = this;
            nw.script = [](void* u, InputEvent* out) {
                std::deque<InputEvent>& s = static_cast<WindowRig*>(u)->script;
                if (s.empty()) return false;
                *out = s.front();
                s.pop_front();
                return true;
            };
        }
        arena_reserve(&arena, kGeneralArenaSize);
        Engine* engine = engine_create(&arena);
        init_store(&store);
        init_store(&preview);
        audio_init(&audio, engine, &store, &preview, &arena, null_audio_device());
        init_sequence(&live);
        if (setup.tempo) live.tempo = setup.tempo;
        undo_init(&undo, ring, live);

        mw.win = null_window(&nw);
        UiContext& u = ui_context();
        u.live = &live;
        u.audio = &audio;
        u.store = &store;
        u.undo = &undo;
        u.window = &mw;
        mw.zoom = setup.zoom;
        mw.fps = 60;
        mw.fancy_gfx = setup.fancy_gfx;
        mw.now_ms = setup.now_ms ? setup.now_ms : +[] { return current->now; };
        main_window_init(&mw);
    }
    WindowRig(const WindowRig&) = delete;
    WindowRig& operator=(const WindowRig&) = delete;
    ~WindowRig() { close(); }

    // Tears the window, the engine and the stores down (once); a rig whose own tear-down has to
    // come after this calls it first.
    void close() {
        if (closed) return;
        closed = true;
        main_window_destroy(&mw);
        audio_shutdown(&audio);
        release_store(&store);
        release_store(&preview);
        arena_release(&arena);
        set_ui_host(nullptr);
        ui_context_detach();
        widgets_reset();
        dirty_list()->count = 0;
        current = nullptr;
    }

    // The main screen's context over these parts; a rig adds its session, clipboard and services.
    ScreenContext screen_context() { return {.clipboard = nullptr, .services = {}}; }

    void send(const InputEvent& e) { main_window_event(&mw, e); }
};
