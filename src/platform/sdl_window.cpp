// The window on SDL2: one SDL window with a streaming texture of the 784 x 490 picture, stretched
// by the zoom without smoothing; SDL events become the ui's input records.
#include <SDL.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/sdl_clipboard_x11.h"
#include "platform/sdl_title.h"
#include "platform/window.h"
#include "platform/cursor_kind.h"
#include "platform/input.h"

namespace {

struct SdlWindow {
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int zoom;
    Uint32 event_base;  // frame, timer, quit
    FrameGate gate;
    SDL_TimerID frame_timer;
    SDL_TimerID timers[kWindowTimerCount + 1];
    std::atomic<int> timer_pending[kWindowTimerCount + 1];
    struct TimerSlot {
        SdlWindow* win;
        int id;
    } timer_slots[kWindowTimerCount + 1];  // what each timer's callback is handed
    SDL_Cursor* cursors[kCursorCount];
    int cursor;
    bool captured;
    bool in_drop;  // between a drop's begin and its end
    bool drop_first_taken;
    bool drop_waiting;
    char drop[1024];
    int drop_x, drop_y;
    const uint32_t* pixels;  // the last picture presented, for redrawing after a lost texture
    int stride;
};

// The one window of the process; sdl_window() hands its address to the contract as impl.
SdlWindow g_win;

SdlWindow& window_of(void* impl) { return *static_cast<SdlWindow*>(impl); }

enum { kEventFrame = 0, kEventTimer = 1, kEventQuit = 2, kEventCount = 3 };

// How long the event wait sleeps at most before it looks at the session flag again.
constexpr Uint32 kSessionPollMs = 50;

// The system ending the session (SIGTERM, SIGHUP at logout, SIGINT from a terminal) is told
// apart from a click on the close button: SDL would turn the signals into the same quit event.
// The handler only sets the flag; the event wait sees it within kSessionPollMs. A second signal
// ends the program at once, in case the save itself cannot finish.
volatile sig_atomic_t g_session_end = 0;

void on_session_end(int) { g_session_end = 1; }

void watch_session_end() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_session_end;
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
}

bool video_ready() {
    watch_session_end();
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 0;
}

bool push_user(SdlWindow& win, int kind, int code) {
    if (!win.event_base) return false;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = win.event_base + static_cast<Uint32>(kind);
    e.user.code = code;
    return SDL_PushEvent(&e) == 1;
}

bool push_frame(void* impl) { return push_user(window_of(impl), kEventFrame, 0); }

Uint32 frame_callback(Uint32 interval, void* impl) {
    SdlWindow& win = window_of(impl);
    frame_gate_post(&win.gate, push_frame, &win);
    return interval;
}

Uint32 timer_callback(Uint32 interval, void* param) {
    const SdlWindow::TimerSlot& slot = *static_cast<const SdlWindow::TimerSlot*>(param);
    SdlWindow& win = *slot.win;
    int id = slot.id;
    // like the system's window timers, a timer never has more than one event waiting
    if (win.timer_pending[id].exchange(1) == 0 && !push_user(win, kEventTimer, id)) win.timer_pending[id].exchange(0);
    return interval;
}

// Whole texture to the window, scaled by the renderer.
void show_texture(SdlWindow& win) {
    if (!win.renderer || !win.texture) return;
    SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
    SDL_RenderPresent(win.renderer);
}

void upload(SdlWindow& win, const WindowBox& r) {
    if (r.left >= r.right || r.top >= r.bottom || !win.pixels) return;
    SDL_Rect sr = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    const uint32_t* src = win.pixels + static_cast<ptrdiff_t>(r.top) * win.stride + r.left;
    SDL_UpdateTexture(win.texture, &sr, src, win.stride * 4);
}

void reupload_all(SdlWindow& win) {
    if (!win.pixels) return;
    upload(win, {0, 0, kWindowLogicalWidth, kWindowLogicalHeight});
    show_texture(win);
}

// Key symbols to the classic virtual-key numbers of the ui.
uint32_t key_code(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<uint32_t>('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<uint32_t>('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return kKeyF1 + static_cast<uint32_t>(k - SDLK_F1);
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return 0x61 + static_cast<uint32_t>(k - SDLK_KP_1);  // numpad 1..9
    // SDL key, ui key
    static const struct {
        SDL_Keycode sdl;
        uint32_t key;
    } kKeys[] = {
        {SDLK_BACKSPACE, kKeyBackspace}, {SDLK_TAB, kKeyTab},           {SDLK_RETURN, kKeyEnter},
        {SDLK_KP_ENTER, kKeyEnter},      {SDLK_ESCAPE, kKeyEscape},     {SDLK_SPACE, kKeySpace},
        {SDLK_PAGEUP, kKeyPageUp},       {SDLK_PAGEDOWN, kKeyPageDown}, {SDLK_END, kKeyEnd},
        {SDLK_HOME, kKeyHome},           {SDLK_LEFT, kKeyLeft},         {SDLK_UP, kKeyUp},
        {SDLK_RIGHT, kKeyRight},         {SDLK_DOWN, kKeyDown},         {SDLK_INSERT, kKeyInsert},
        {SDLK_DELETE, kKeyDelete},       {SDLK_LSHIFT, kKeyShift},      {SDLK_RSHIFT, kKeyShift},
        {SDLK_LCTRL, kKeyControl},       {SDLK_RCTRL, kKeyControl},     {SDLK_LALT, kKeyAlt},
        {SDLK_RALT, kKeyAlt},            {SDLK_SEMICOLON, kKeySemicolon}, {SDLK_EQUALS, kKeyEquals},
        {SDLK_COMMA, kKeyComma},         {SDLK_MINUS, kKeyMinus},       {SDLK_PERIOD, kKeyPeriod},
        {SDLK_SLASH, kKeySlash},         {SDLK_BACKQUOTE, kKeyGrave},   {SDLK_LEFTBRACKET, kKeyLeftBracket},
        {SDLK_BACKSLASH, kKeyBackslash}, {SDLK_RIGHTBRACKET, kKeyRightBracket}, {SDLK_QUOTE, kKeyQuote},
        {SDLK_KP_0, 0x60},               {SDLK_KP_MULTIPLY, 0x6A},      {SDLK_KP_PLUS, 0x6B},
        {SDLK_KP_MINUS, 0x6D},           {SDLK_KP_PERIOD, 0x6E},        {SDLK_KP_DIVIDE, 0x6F},
    };
    static_assert(sizeof kKeys / sizeof kKeys[0] == 39);
    for (const auto& row : kKeys)
        if (row.sdl == k) return row.key;
    return kKeyNone;
}

uint16_t mods_of(Uint16 m) {
    uint16_t out = 0;
    if (m & KMOD_SHIFT) out |= kModShift;
    if (m & KMOD_CTRL) out |= kModCtrl;
    if (m & KMOD_ALT) out |= kModAlt;
    return out;
}

int logical(const SdlWindow& win, int window_pixels) {
    int z = win.zoom > 0 ? win.zoom : 1;
    return window_pixels >= 0 ? window_pixels / z : -((-window_pixels + z - 1) / z);
}

void clear_event(InputEvent* out, InputType type) {
    std::memset(out, 0, sizeof *out);
    out->type = type;
    out->mods = mods_of(static_cast<Uint16>(SDL_GetModState()));
}

// Translates one SDL event; false for events the ui never sees.
bool translate(SdlWindow& win, const SDL_Event& e, InputEvent* out) {
    if (win.event_base && e.type >= win.event_base && e.type < win.event_base + kEventCount) {
        int kind = static_cast<int>(e.type - win.event_base);
        if (kind == kEventFrame) {
            if (!win.frame_timer) {  // posted before the timer stopped
                frame_gate_done(&win.gate);
                return false;
            }
            clear_event(out, InputType::Frame);
            return true;
        }
        if (kind == kEventTimer) {
            int id = e.user.code;
            if (id < 1 || id > kWindowTimerCount) return false;
            win.timer_pending[id].exchange(0);
            if (!win.timers[id]) return false;
            clear_event(out, InputType::Timer);
            out->timer_id = id;
            return true;
        }
        clear_event(out, InputType::Quit);
        out->timer_id = e.user.code;  // the quit code
        return true;
    }
    switch (e.type) {
        case SDL_QUIT:  // signals never come this way (watch_session_end): a request to close
            clear_event(out, InputType::Close);
            return true;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: clear_event(out, InputType::Close); return true;
                case SDL_WINDOWEVENT_EXPOSED: show_texture(win); return false;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    if (win.captured) {
                        SDL_CaptureMouse(SDL_FALSE);
                        win.captured = false;
                        clear_event(out, InputType::CaptureLost);
                        // the focus loss follows as the next event
                        SDL_Event again = e;
                        SDL_PushEvent(&again);
                        return true;
                    }
                    clear_event(out, InputType::FocusLost);
                    return true;
                case SDL_WINDOWEVENT_LEAVE: clear_event(out, InputType::MouseLeft); return true;
                case SDL_WINDOWEVENT_DISPLAY_CHANGED: clear_event(out, InputType::DisplayChanged); return true;
                default: return false;
            }
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET: reupload_all(win); return false;
        case SDL_MOUSEMOTION:
            clear_event(out, InputType::MouseMove);
            out->x = logical(win, e.motion.x);
            out->y = logical(win, e.motion.y);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            uint8_t b = e.button.button == SDL_BUTTON_LEFT     ? kButtonLeft
                        : e.button.button == SDL_BUTTON_MIDDLE ? kButtonMiddle
                        : e.button.button == SDL_BUTTON_RIGHT  ? kButtonRight
                                                               : kButtonNone;
            if (b == kButtonNone) return false;
            clear_event(out, e.type == SDL_MOUSEBUTTONDOWN ? InputType::MouseDown : InputType::MouseUp);
            out->button = b;
            // the second click of each pair is the double click; a third starts over
            out->clicks = e.button.clicks >= 2 && e.button.clicks % 2 == 0 ? 2 : 1;
            out->x = logical(win, e.button.x);
            out->y = logical(win, e.button.y);
            return true;
        }
        case SDL_MOUSEWHEEL: {
            int notches = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            if (notches == 0) return false;
            clear_event(out, InputType::MouseWheel);
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            out->x = logical(win, mx);
            out->y = logical(win, my);
            out->wheel = notches * 120;
            return true;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            uint32_t k = key_code(e.key.keysym.sym);
            // A key without a known symbol (the top row of some layouts) still has its position.
            if (k == kKeyNone && e.key.keysym.scancode == SDL_SCANCODE_UNKNOWN) return false;
            uint16_t mods = mods_of(e.key.keysym.mod);
            if (e.type == SDL_KEYDOWN && k == kKeyF1 + 3 && mods == kModAlt) {  // Alt+F4 closes, as everywhere
                clear_event(out, InputType::Close);
                return true;
            }
            clear_event(out, e.type == SDL_KEYDOWN ? InputType::KeyDown : InputType::KeyUp);
            out->mods = mods;
            out->key = k;
            out->scancode = static_cast<uint16_t>(e.key.keysym.scancode);
            out->repeat = e.key.repeat ? 1 : 0;
            return true;
        }
        case SDL_TEXTINPUT:
            clear_event(out, InputType::Text);
            std::snprintf(out->text, sizeof out->text, "%s", e.text.text);
            return true;
        case SDL_DROPBEGIN:
            win.in_drop = true;
            win.drop_first_taken = false;
            return false;
        case SDL_DROPFILE: {
            if (!win.drop_first_taken && e.drop.file) {
                std::snprintf(win.drop, sizeof win.drop, "%s", e.drop.file);
                int gx = 0, gy = 0, wx = 0, wy = 0;
                SDL_GetGlobalMouseState(&gx, &gy);
                if (win.window) SDL_GetWindowPosition(win.window, &wx, &wy);
                win.drop_x = logical(win, gx - wx);
                win.drop_y = logical(win, gy - wy);
                win.drop_waiting = true;
                win.drop_first_taken = true;
            }
            if (e.drop.file) SDL_free(e.drop.file);
            if (win.in_drop) return false;
            win.drop_first_taken = false;  // a drop without begin and end: one file
            clear_event(out, InputType::None);
            return true;
        }
        case SDL_DROPCOMPLETE:
            win.in_drop = false;
            win.drop_first_taken = false;
            if (!win.drop_waiting) return false;
            clear_event(out, InputType::None);
            return true;
        default: return false;
    }
}

// ---- the contract ----

void sdl_destroy(void*);

bool sdl_prepare(void* impl) {
    SdlWindow& win = window_of(impl);
    if (!video_ready()) return false;
    if (!win.event_base) {
        Uint32 base = SDL_RegisterEvents(kEventCount);
        if (base == static_cast<Uint32>(-1)) return false;
        win.event_base = base;
    }
    return true;
}

bool sdl_create(void* impl, const WindowParams& p) {
    SdlWindow& win = window_of(impl);
    if (!sdl_prepare(impl)) return false;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
#ifdef SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE
    // the close button asks once (the window's own close); a quit of its own would ask again
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
#endif
    win.zoom = p.zoom < 1 ? 1 : p.zoom > kMaxZoom ? kMaxZoom : p.zoom;
    win.window = SDL_CreateWindow(p.caption ? p.caption : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                    kWindowLogicalWidth * win.zoom, kWindowLogicalHeight * win.zoom,
                                    SDL_WINDOW_SHOWN);
    if (!win.window) return false;
    // The program draws the whole picture itself; the renderer only copies it to the window at an
    // integer zoom. The software renderer on the window's own framebuffer does that without
    // loading a GL driver, which costs tens of megabytes and most of the start-up time.
    win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
    if (!win.renderer) win.renderer = SDL_CreateRenderer(win.window, -1, 0);
    if (win.renderer)
        win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                          kWindowLogicalWidth, kWindowLogicalHeight);
    if (!win.texture) {
        sdl_destroy(impl);
        return false;
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_StartTextInput();
    win.cursor = -1;
    return true;
}

void sdl_destroy(void* impl) {
    SdlWindow& win = window_of(impl);
    // what was copied still pastes after the window has gone, where a clipboard manager keeps it
    if (win.window) x11_clipboard_hand_over(win.window);
    for (int id = 1; id <= kWindowTimerCount; ++id)
        if (win.timers[id]) {
            SDL_RemoveTimer(win.timers[id]);
            win.timers[id] = 0;
        }
    if (win.frame_timer) SDL_RemoveTimer(win.frame_timer);
    win.frame_timer = 0;
    if (win.captured) SDL_CaptureMouse(SDL_FALSE);
    win.captured = false;
    SDL_SetCursor(SDL_GetDefaultCursor());
    for (SDL_Cursor*& c : win.cursors)
        if (c) {
            SDL_FreeCursor(c);
            c = nullptr;
        }
    if (win.texture) SDL_DestroyTexture(win.texture);
    if (win.renderer) SDL_DestroyRenderer(win.renderer);
    if (win.window) SDL_DestroyWindow(win.window);
    win.texture = nullptr;
    win.renderer = nullptr;
    win.window = nullptr;
    win.pixels = nullptr;
}

bool sdl_set_zoom(void* impl, int zoom) {
    SdlWindow& win = window_of(impl);
    if (!win.window) return false;
    win.zoom = zoom < 1 ? 1 : zoom > kMaxZoom ? kMaxZoom : zoom;
    SDL_SetWindowSize(win.window, kWindowLogicalWidth * win.zoom, kWindowLogicalHeight * win.zoom);
    reupload_all(win);
    return true;
}

void sdl_present(void* impl, const uint32_t* pixels, int stride, const WindowBox* rects, int count) {
    SdlWindow& win = window_of(impl);
    if (!win.texture || !pixels) return;
    win.pixels = pixels;
    win.stride = stride;
    for (int i = 0; i < count; ++i) upload(win, rects[i]);
    if (count > 0) show_texture(win);
}


void sdl_set_title(void* impl, const char* text) {
    SdlWindow& win = window_of(impl);
    if (!win.window) return;
    SDL_SetWindowTitle(win.window, text ? text : "");
    x11_set_title(win.window, text ? text : "");
}

bool sdl_next_event(void* impl, InputEvent* out) {
    SdlWindow& win = window_of(impl);
    SDL_Event e;
    for (;;) {
        if (g_session_end) {
            clear_event(out, InputType::SessionEnd);
            return true;
        }
        if (!SDL_WaitEventTimeout(&e, static_cast<int>(kSessionPollMs))) {
            if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
            continue;
        }
        if (translate(win, e, out)) return true;
    }
}

void sdl_post_quit(void* impl, int code) { push_user(window_of(impl), kEventQuit, code); }

void sdl_set_capture(void* impl, bool on) {
    SdlWindow& win = window_of(impl);
    if (on == win.captured) return;
    win.captured = on;
    SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}
bool sdl_has_capture(void* impl) {
    const SdlWindow& win = window_of(impl);
    return win.captured;
}

// A colour cursor from one of the program's own pictures; null when the system refuses it.
SDL_Cursor* cursor_from_art(const CursorArt& art) {
    static uint32_t pixels[kCursorArtMax * kCursorArtMax];
    if (art.width > kCursorArtMax || art.height > kCursorArtMax) return nullptr;
    cursor_art_pixels(art, pixels);
    SDL_Surface* s = SDL_CreateRGBSurfaceFrom(pixels, art.width, art.height, 32, art.width * 4, 0x00FF0000u,
                                              0x0000FF00u, 0x000000FFu, 0xFF000000u);
    if (!s) return nullptr;
    SDL_Cursor* c = SDL_CreateColorCursor(s, art.hot_x, art.hot_y);
    SDL_FreeSurface(s);
    return c;
}

void sdl_set_cursor(void* impl, int id) {
    SdlWindow& win = window_of(impl);
    // ui cursor id -> SDL system cursor; the shapes SDL has none for (up arrow, help, pen) are the
    // program's own pictures, with these as the fallback
    static const SDL_SystemCursor kShapes[] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_WAIT,
        SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_ARROW,   SDL_SYSTEM_CURSOR_SIZENWSE,
        SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS,
        SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_NO,       SDL_SYSTEM_CURSOR_WAITARROW,
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_HAND,
    };
    static_assert(std::size(kShapes) == kCursorCount);
    if (id < 0 || id >= kCursorCount) id = kCursorArrow;
    if (id == win.cursor) return;
    if (!win.cursors[id])
        if (const CursorArt* art = cursor_art(static_cast<CursorId>(id))) win.cursors[id] = cursor_from_art(*art);
    if (!win.cursors[id]) win.cursors[id] = SDL_CreateSystemCursor(kShapes[id]);
    if (!win.cursors[id]) return;
    SDL_SetCursor(win.cursors[id]);
    win.cursor = id;
}

bool sdl_cursor_inside(void* impl) {
    const SdlWindow& win = window_of(impl);
    return win.window && SDL_GetMouseFocus() == win.window;
}
void sdl_focus(void* impl) {
    SdlWindow& win = window_of(impl);
    if (win.window) SDL_RaiseWindow(win.window);
}
bool sdl_minimised(void* impl) {
    const SdlWindow& win = window_of(impl);
    return win.window && (SDL_GetWindowFlags(win.window) & SDL_WINDOW_MINIMIZED);
}

bool sdl_start_frame_timer(void* impl, int period) {
    SdlWindow& win = window_of(impl);
    if (!video_ready()) return false;
    if (win.frame_timer) SDL_RemoveTimer(win.frame_timer);
    frame_gate_done(&win.gate);
    win.frame_timer = SDL_AddTimer(static_cast<Uint32>(period), frame_callback, &win);
    return win.frame_timer != 0;
}
void sdl_stop_frame_timer(void* impl) {
    SdlWindow& win = window_of(impl);
    if (win.frame_timer) SDL_RemoveTimer(win.frame_timer);
    win.frame_timer = 0;
}
void sdl_frame_done(void* impl) { frame_gate_done(&window_of(impl).gate); }

bool sdl_start_timer(void* impl, int id, int ms) {
    SdlWindow& win = window_of(impl);
    if (id < 1 || id > kWindowTimerCount || !video_ready()) return false;
    if (win.timers[id]) SDL_RemoveTimer(win.timers[id]);
    win.timer_slots[id] = {&win, id};
    win.timer_pending[id].exchange(0);
    win.timers[id] = SDL_AddTimer(static_cast<Uint32>(ms), timer_callback, &win.timer_slots[id]);
    return win.timers[id] != 0;
}
void sdl_stop_timer(void* impl, int id) {
    SdlWindow& win = window_of(impl);
    if (id < 1 || id > kWindowTimerCount || !win.timers[id]) return;
    SDL_RemoveTimer(win.timers[id]);
    win.timers[id] = 0;
}

bool sdl_take_drop(void* impl, char* path, int size, int* x, int* y) {
    SdlWindow& win = window_of(impl);
    if (!win.drop_waiting) return false;
    win.drop_waiting = false;
    std::snprintf(path, static_cast<size_t>(size), "%s", win.drop);
    *x = win.drop_x;
    *y = win.drop_y;
    return true;
}

bool sdl_work_area(void* impl, WindowBox* out) {
    SdlWindow& win = window_of(impl);
    int d = win.window ? SDL_GetWindowDisplayIndex(win.window) : 0;
    SDL_Rect r;
    if (d < 0 || SDL_GetDisplayUsableBounds(d, &r) != 0) return false;
    *out = {r.x, r.y, r.x + r.w, r.y + r.h};
    return true;
}
bool sdl_borders(void* impl, WindowBox* out) {
    SdlWindow& win = window_of(impl);
    int t = 0, l = 0, b = 0, r = 0;
    if (!win.window || SDL_GetWindowBordersSize(win.window, &t, &l, &b, &r) != 0) t = l = b = r = 0;
    *out = {l, t, r, b};
    return true;
}
void sdl_get_position(void* impl, int* x, int* y) {
    SdlWindow& win = window_of(impl);
    *x = *y = 0;
    if (win.window) SDL_GetWindowPosition(win.window, x, y);
}
void sdl_set_position(void* impl, int x, int y) {
    SdlWindow& win = window_of(impl);
    if (win.window) SDL_SetWindowPosition(win.window, x, y);
}

bool sdl_message_box(void* impl, const char* title, const char* text) {
    SdlWindow& win = window_of(impl);
    const char* display = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) return false;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, win.window) == 0;
}

bool sdl_clip_set(void*, const char* text) {
    if (!video_ready() || SDL_SetClipboardText(text ? text : "") != 0) return false;
    x11_clipboard_copied(g_win.window, text ? text : "");
    return true;
}
bool sdl_clip_get(void*, char* out, uint32_t out_size, uint32_t* length) {
    *length = 0;
    if (out_size) out[0] = 0;
    if (!video_ready()) return false;
    char* t = SDL_GetClipboardText();  // "" when the clipboard holds no text
    if (!t) return false;
    *length = static_cast<uint32_t>(std::strlen(t));
    if (out_size) std::snprintf(out, out_size, "%s", t);
    SDL_free(t);
    return true;
}

bool env_set(const char* name) {
    const char* v = SDL_getenv(name);
    return v && *v;
}

}  // namespace

namespace {
constexpr int kDisplayTries = 6;
constexpr Uint32 kDisplayRetryMs = 200;
char g_display_error[256];
}  // namespace

const char* sdl_display_error() { return g_display_error; }

bool sdl_open_display() {
    g_display_error[0] = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // Left to itself SDL would go on from a display that is missing or refuses to the drivers
    // without a window (offscreen), and the program would run where nobody can see it.
    if (!env_set("SDL_VIDEODRIVER")) {
        char drivers[16] = "";
        if (env_set("DISPLAY")) std::strcat(drivers, "x11");
        if (env_set("WAYLAND_DISPLAY")) std::strcat(drivers, drivers[0] ? ",wayland" : "wayland");
        if (!drivers[0]) return false;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
    }
    // A display that is named but does not answer may be one still starting (a session's
    // autostart) or one that refused a connection for a moment: it is tried for about a second.
    for (int tries = 0; tries < kDisplayTries; ++tries) {
        if (video_ready()) return true;
        SDL_strlcpy(g_display_error, SDL_GetError(), sizeof g_display_error);
        if (tries + 1 < kDisplayTries) SDL_Delay(kDisplayRetryMs);
    }
    return false;
}

Window sdl_window() {
    Window w = {};
    w.impl = &g_win;
    w.prepare = sdl_prepare;
    w.create = sdl_create;
    w.destroy = sdl_destroy;
    w.set_zoom = sdl_set_zoom;
    w.present = sdl_present;
    w.set_title = sdl_set_title;
    w.next_event = sdl_next_event;
    w.post_quit = sdl_post_quit;
    w.set_capture = sdl_set_capture;
    w.has_capture = sdl_has_capture;
    w.set_cursor = sdl_set_cursor;
    w.cursor_inside = sdl_cursor_inside;
    w.focus = sdl_focus;
    w.minimised = sdl_minimised;
    w.start_frame_timer = sdl_start_frame_timer;
    w.stop_frame_timer = sdl_stop_frame_timer;
    w.frame_done = sdl_frame_done;
    w.start_timer = sdl_start_timer;
    w.stop_timer = sdl_stop_timer;
    w.take_drop = sdl_take_drop;
    w.work_area = sdl_work_area;
    w.borders = sdl_borders;
    w.get_position = sdl_get_position;
    w.set_position = sdl_set_position;
    w.message_box = sdl_message_box;
    w.clipboard = {&g_win, sdl_clip_set, sdl_clip_get};
    return w;
}
