// The README's screenshots, drawn by the headless renderer over the whole main screen as zav wires
// it (the step grid, the menus, help and the dialogs) with the first start's factory kit and demo
// FACTORY/BASIC loaded: the main screen at zoom 2 (every logical pixel a 2 x 2 block, as the
// window shows it), the sample menu, the sample editor, the render dialog and a help panel.
// Written to shots_folder() under the README's names; tools/readme_shots.sh puts them in docs/.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "factory.h"
#include "ui/frame_tick.h"
#include "ui/keys.h"
#include "ui/step_grid.h"
#include "window_rig.h"
#include "storage/first_run.h"
#include "storage/library.h"
#include "storage/settings.h"
#include "support/shots.h"
#include "ui/help.h"
#include "ui/menus.h"
#include "ui/render_dialog.h"
#include "ui/toolkit/png.h"

namespace {

struct Point {
    int x, y;
};

// What a modal loop is handed next: each step fills the event (false: no more events).
using Step = std::function<bool(InputEvent*)>;

struct ShotRig : WindowRig {
    Arena work = {};
    uint32_t random_state = 1;
    EngineHooks engine = {};
    WindowHooks window = {};
    Session session = {};
    std::deque<Step> steps;
    inline static ShotRig* me = nullptr;
    inline static PanelHooks grid_hooks = {};

    ShotRig() : WindowRig({.folder_prefix = "zav_shots_", .tempo = 120000, .scripted = true}) {
        me = this;
        EXPECT_TRUE(arena_reserve(&work, kWorkArenaSize));
        char what[256] = "";
        EXPECT_TRUE(write_factory(folder.c_str(), &work, what, sizeof what)) << what;
        EXPECT_TRUE(setup_library_lists());
        EXPECT_TRUE(setup_sample_lists());
        nw.script_user = this;
        nw.script = [](void*, InputEvent* out) {
            if (me->steps.empty()) return false;
            Step s = me->steps.front();
            me->steps.pop_front();
            *out = {};
            return s(out);
        };

        engine.context = &audio;
        engine.lock = audio.engine_lock;
        engine.is_playing = [](void* c) { return is_playing(static_cast<AudioSide*>(c)); };
        engine.stop = [](void* c) { stop(static_cast<AudioSide*>(c)); };
        engine.reload = [](void* c, bool) { push_sequence(static_cast<AudioSide*>(c), me->live); };
        window.refresh = [](void*) {
            refresh_widgets();
            invalidate(kRegionSurface);
        };
        window.end_text_editing = [](void*) { end_text_entry(); };
        g_identity = {};
        session = {&live, &undo, &g_identity, &store, &work, &random_state, &engine, &window};
        ui_context().session = &session;

        // the screen as the program wires it: the grid's and the menus' services, help, and the
        // menus and help in front of the grid
        ScreenContext sc = screen_context();
        grid_screen_services(&sc.services);
        RenderCommand rc = {};
        rc.engine = audio.engine;
        rc.store = &store;
        rc.work = &work;
        rc.live = &live;
        rc.stop_playback = [](void*) { stop(&me->audio); };
        menus_install_services(&sc.services, rc);
        main_screen_init(sc);
        MenuContext mc = {};
        mc.preview_store = &preview;
        mc.editor = {&work, nullptr, nullptr};
        menus_init(mc);
        help_init();
        grid_panel_hooks(&grid_hooks);
        PanelHooks p = grid_hooks;
        p.input = [](void*, const InputEvent& e) {
            if (menus_input(e)) return true;
            return grid_hooks.input && grid_hooks.input(grid_hooks.user, e);
        };
        p.sample_menu_open = [](void*) { return menu_open(); };
        p.paint_over = [](void*, const UiRect& dirty) {
            if (grid_hooks.paint_over) grid_hooks.paint_over(grid_hooks.user, dirty);
            paint_menus(dirty);
        };
        p.before_modal = [](void*) {
            close_menus();
            if (grid_hooks.before_modal) grid_hooks.before_modal(grid_hooks.user);
        };
        help_panel_hooks(&p);
        frame_screen_init(&mw, p, &work);
        mw.screen = make_main_screen(&mw);
        GridContext gc = {};
        gc.random = &random_state;
        grid_init(gc);
        set_right_layout(false);
        release_all_keys();
        EXPECT_TRUE(main_window_create(&mw));

        EXPECT_EQ(load_first_run(session), kStorageOk);
        EXPECT_STREQ(g_identity.kit_name, "BASIC");
        EXPECT_STREQ(g_identity.seq_name, "BASIC");
        for (int c = 0; c < kChannels; ++c) mw.channels[c].step = 4;  // the playhead on the fifth step
        main_window_sequence_changed(&mw);
        show();
    }
    ~ShotRig() {
        close();
        arena_release(&work);
        g_identity = {};
        me = nullptr;
    }

    void show() {
        invalidate(kRegionSurface);
        main_window_present(&mw);
    }
    // The back buffer at the zoom, into shots_folder()/name.
    static bool save(const char* name, int zoom = 1) {
        const Surface* bb = back_buffer();
        std::vector<uint32_t> big(static_cast<size_t>(bb->width * zoom) * (bb->height * zoom));
        for (int y = 0; y < bb->height * zoom; ++y)
            for (int x = 0; x < bb->width * zoom; ++x)
                big[static_cast<size_t>(y) * (bb->width * zoom) + x] = bb->pixels[(y / zoom) * bb->stride + x / zoom];
        Surface s;
        surface_init(&s, big.data(), bb->width * zoom, bb->height * zoom);
        std::string path = shots_folder() + "/" + name;
        std::printf("screenshot: %s\n", path.c_str());
        return save_surface_png(s, path.c_str());
    }
    static InputEvent event(InputType t, int x = 0, int y = 0, int button = kButtonNone) {
        InputEvent e = {};
        e.type = t;
        e.x = x;
        e.y = y;
        e.button = static_cast<uint8_t>(button);
        e.clicks = 1;
        return e;
    }
    void move(int x, int y) {
        send(event(InputType::MouseMove, x, y));
        send(event(InputType::Frame));  // moves are handled at the next frame
    }
    void click(int x, int y) {
        move(x, y);
        send(event(InputType::MouseDown, x, y, kButtonLeft));
        send(event(InputType::MouseUp, x, y, kButtonLeft));
    }
    int find(int code, int index = 0, int channel = 0) { return find_widget(code, index, channel); }
    static Point centre(int widget_index) {
        const UiRect& r = widget(widget_index)->hit;
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // A sample menu entry by name in a column, and its point.
    static int entry(int column, const char* name) {
        const SampleColumn& c = ui_context().sample_menu.cols[column];
        for (int i = 0; i < c.count; ++i)
            if (std::strcmp(c.entries[i].name, name) == 0) return i;
        return -1;
    }
    static Point entry_point(int column, int e) {
        const SampleMenu& m = ui_context().sample_menu;
        return {m.rect.left + column * kSampleColumnWidth + 20,
                m.rect.top + 1 + (e - m.cols[column].first) * kSampleMenuRowHeight + 6};
    }
    void key(uint32_t k) {
        InputEvent e = event(InputType::KeyDown);
        e.key = k;
        send(e);
        e.type = InputType::KeyUp;
        send(e);
    }
    // A modal panel's next event: the picture of the screen with the panel, then Escape.
    void shoot_then_escape(const char* name, bool* saved) {
        steps.push_back([this, name, saved](InputEvent* e) {
            show();
            *saved = save(name);
            e->type = InputType::KeyDown;
            e->key = kKeyEscape;
            return true;
        });
    }
    void open_sample_menu_of(int slot, int channel) {
        int field = find(kCtlSampleName, slot, channel);
        ASSERT_GE(field, 0);
        Point p = centre(field);
        click(p.x, p.y);
        ASSERT_TRUE(menu_open());
    }
    void hover(int column, const char* name) {
        int e = entry(column, name);
        ASSERT_GE(e, 0) << name;
        Point p = entry_point(column, e);
        move(p.x, p.y);
    }
};

TEST(ReadmeShots, MainScreenAtZoomTwo) {
    ShotRig r;
    EXPECT_TRUE(ShotRig::save("shot-main.png", 2));
}

TEST(ReadmeShots, SampleMenu) {
    ShotRig r;
    // the factory kits as a folder of samples, as a user would add them with "add folder..."
    ASSERT_EQ(add_folder((r.folder + "/KITS/FACTORY").c_str()), kSettingsOk);
    r.open_sample_menu_of(1, 1);  // slot 1, channel 2: the snare
    r.hover(0, "FACTORY");
    r.hover(1, "BASIC");
    r.hover(2, "SNARE.WAV");
    r.show();
    EXPECT_TRUE(ShotRig::save("shot-sample-menu.png"));
}

TEST(ReadmeShots, SampleEditor) {
    ShotRig r;
    r.live.edits[0] = {0, 96, 0, 24};  // the kick's end trimmed, with a fade-out
    main_window_sequence_changed(&r.mw);
    r.open_sample_menu_of(0, 0);
    bool saved = false;
    r.shoot_then_escape("shot-sample-editor.png", &saved);
    int edit = ShotRig::entry(0, "EDIT");
    ASSERT_GE(edit, 0);
    Point p = ShotRig::entry_point(0, edit);
    r.move(p.x, p.y);
    r.send(ShotRig::event(InputType::MouseUp, p.x, p.y, kButtonLeft));
    EXPECT_TRUE(saved);
    EXPECT_TRUE(r.steps.empty());
}

TEST(ReadmeShots, RenderDialog) {
    ShotRig r;
    bool saved = false;
    r.shoot_then_escape("shot-render.png", &saved);
    Point p = ShotRig::centre(r.find(kCtlRender));
    r.click(p.x, p.y);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(r.steps.empty());
}

TEST(ReadmeShots, HelpPanel) {
    ShotRig r;
    r.move(420, 160);  // over the step grid
    r.key(kKeyF1);
    ASSERT_EQ(help_state(), kHelpShowing);
    r.show();
    EXPECT_TRUE(ShotRig::save("shot-help.png"));
}

}  // namespace
