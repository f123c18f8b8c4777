// The whole main screen over the display-less window for the step grid and key tests: engine,
// stores, undo ring, controls, frame hooks, the grid, and event helpers that go through the
// window's routing.
#pragma once
#include "ui/frame_tick.h"
#include "ui/keys.h"
#include "ui/step_grid.h"
#include "window_rig.h"

// Only one rig may live at a time: the clock and beep callbacks capture nothing and work through
// the static members below.
struct GridRig : WindowRig {
    uint32_t random = 1;
    int beeps = 0;

    static GridRig* self;
    // The time the window sees, in milliseconds. It moves only when code sets it, so timing does
    // not depend on the machine's speed.
    static uint32_t clock;

    GridRig() : WindowRig({.folder_prefix = "zav_grid_", .tempo = 120000, .now_ms = [] { return clock; }}) {
        self = this;
        clock = 1000;

        ScreenContext sc = screen_context();
        // The grid adds its services to the context before the main screen is given it; the panel
        // hooks below are filled before use in the same way.
        grid_screen_services(&sc.services);
        main_screen_init(sc);
        PanelHooks panels = {};
        grid_panel_hooks(&panels);
        frame_screen_init(&mw, panels, nullptr);
        mw.screen = make_main_screen(&mw);

        GridContext gc = {};
        gc.random = &random;
        gc.beep = [](void*) { self->beeps++; };
        grid_init(gc);
        set_right_layout(false);
        // The layout and the held keys live outside the rig, so both are put back here, or a key
        // left down by one test would still count in the next.
        release_all_keys();
        main_window_create(&mw);
    }
    // The window closes while self is still set, since the beep callback goes through it.
    ~GridRig() {
        close();
        self = nullptr;
    }

    static InputEvent event(InputType t) {
        InputEvent e = {};
        e.type = t;
        e.clicks = 1;
        return e;
    }
    void move(int x, int y) {
        InputEvent e = event(InputType::MouseMove);
        e.x = x;
        e.y = y;
        send(e);
        send(event(InputType::Frame));  // moves are handled at the next frame
    }
    void button(InputType t, int x, int y, int b, uint16_t mods = 0) {
        InputEvent e = event(t);
        e.x = x;
        e.y = y;
        e.button = static_cast<uint8_t>(b);
        e.mods = mods;
        send(e);
    }
    void press(int x, int y, int b = kButtonLeft, uint16_t mods = 0) { button(InputType::MouseDown, x, y, b, mods); }
    void release(int x, int y, int b = kButtonLeft, uint16_t mods = 0) { button(InputType::MouseUp, x, y, b, mods); }
    // The pointer is moved, and a frame handled, before the press, so the screen already knows
    // what lies under it.
    void click(int x, int y, int b = kButtonLeft, uint16_t mods = 0) {
        move(x, y);
        press(x, y, b, mods);
        release(x, y, b, mods);
    }
    // The centre of a cell.
    static int cx(int step) { return cell_rect(step).left + kCellWidth / 2; }
    static int cy(int step) { return cell_rect(step).top + kCellHeight / 2; }
    void click_step(int step, int b = kButtonLeft, uint16_t mods = 0) { click(cx(step), cy(step), b, mods); }
    void point_at(int step) { move(cx(step), cy(step)); }

    void key_down(uint32_t k, uint16_t mods = 0, bool repeat = false) {
        InputEvent e = event(InputType::KeyDown);
        e.key = k;
        e.mods = mods;
        e.repeat = repeat ? 1 : 0;
        send(e);
    }
    void key_up(uint32_t k) {
        InputEvent e = event(InputType::KeyUp);
        e.key = k;
        send(e);
    }
    void tap(uint32_t k, uint16_t mods = 0) {
        key_down(k, mods);
        key_up(k);
    }
    // Delivers the timer's event at once; no time has to pass and the clock stays as it is.
    void timer(int id) {
        InputEvent e = event(InputType::Timer);
        e.timer_id = id;
        send(e);
    }
    void wheel(int x, int y, int delta, uint16_t mods = 0) {
        InputEvent e = event(InputType::MouseWheel);
        e.x = x;
        e.y = y;
        e.wheel = delta;
        e.mods = mods;
        send(e);
    }
    // Counts steps on through the channels: n = kSteps + 2 is step 2 of channel 1. The reference
    // is into the live song, so a test can also set the step through it.
    Step& step(int n) { return live.channels[n / kSteps].steps[n % kSteps]; }
};
// Defined inline so that several test sources can include this header without defining the members
// twice.
inline GridRig* GridRig::self = nullptr;
inline uint32_t GridRig::clock = 1000;
