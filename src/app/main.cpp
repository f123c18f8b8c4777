// zav: start-up in a fixed order, the message loop, and the way out.
//
//   zav [options] [FOLDER NAME]   loads the kit and the sequence NAME of library folder FOLDER
//                                 (" NAME", with an empty FOLDER, for the top level)
//   --folder DIR   use DIR as the program's folder (settings, session, library), e.g. for tests;
//                  made when it does not exist
//   --play         start playing once everything is loaded
//   --version      print the version and the source commit (no display needed)
//   --help         print the usage
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/audio_output.h"
#include "app/version.h"
#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/voice.h"
#include "model/numeric.h"
#include "model/sequence.h"
#include "model/undo.h"
#include "platform/folder.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/sdl_display_lost_x11.h"
#include "platform/system_audio.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "samples/sample_store.h"
#include "storage/first_run.h"
#include "storage/library.h"
#include "storage/save_recovery.h"
#include "storage/session.h"
#include "storage/settings.h"
#include "storage/song_ops.h"
#include "ui/about.h"
#include "ui/frame_tick.h"
#include "ui/help.h"
#include "ui/keys.h"
#include "ui/library_dialogs.h"
#include "ui/main_screen.h"
#include "ui/main_window.h"
#include "ui/menus.h"
#include "ui/queued_play.h"
#include "ui/render_dialog.h"
#include "ui/sample_editor.h"
#include "ui/step_grid.h"
#include "ui/toolkit/cursor.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"

namespace {

Arena g_general;
Arena g_work;
SampleStore g_store;
SampleStore g_preview_store;
AudioSide g_audio;
Sequence g_live;
Sequence g_defaults;  // never changes: the sliders' default values
UndoHistory g_undo;
uint32_t g_random;
MainWindow g_main;
Window g_window;
Theme g_theme;  // the theme as loaded; tie mode shows a tinted copy of it

// For the crash report's message box, found before anything can crash.
char g_exe[kPathSize];
bool g_display;

int fatal_start(const char* reason) {
    char text[kFatalTextSize];
    fatal_start_text(reason, text);
    std::fprintf(stderr, "%s\n", text);
    if (g_window.message_box) g_window.message_box(g_window.impl, "zav", text);
    return 1;
}

// Inside the signal handler: a fresh process of the program shows the box, so nothing of this
// broken one is needed beyond fork, exec and wait.
void show_crash_box(const char* text) {
    if (!g_display || !g_exe[0]) return;
    pid_t child = fork();
    if (child == 0) {
        char* const argv[] = {g_exe, const_cast<char*>("--crash-box"), const_cast<char*>(text), nullptr};
        execv(g_exe, argv);
        _exit(127);
    }
    if (child > 0) waitpid(child, nullptr, 0);
}

// ---- the hooks storage and the frame call ----

bool engine_is_playing(void* c) { return is_playing(static_cast<AudioSide*>(c)); }
void engine_stop(void* c) { stop(static_cast<AudioSide*>(c)); }
void engine_stop_voices(void* c, int slot) {
    AudioSide* a = static_cast<AudioSide*>(c);
    if (slot >= 0 && slot < kKitSlots) stop_voice(&a->engine->channels[slot_channel(slot)]);
}
void engine_reload(void* c, bool restart) {
    AudioSide* a = static_cast<AudioSide*>(c);
    if (restart) play(a, g_live, -1, 0);
    else push_sequence(a, g_live);
    if (g_main.screen.refresh) g_main.screen.refresh(g_main.screen.user);
}

bool window_ask(void*, const char* question, const char* cancel, const char* confirm) {
    return ask(question, cancel, confirm);
}
void window_message(void*, const char* text) { message_box(0, text); }
void window_end_editing(void*) { end_text_entry(); }
void window_refresh(void*) {
    grid_clear_hover();
    if (g_main.screen.refresh) g_main.screen.refresh(g_main.screen.user);
    invalidate(kRegionSurface);
}
void window_copied(void*) { show_copied(&g_main); }

EngineHooks g_engine_hooks;
WindowHooks g_window_hooks;
Session g_session;

bool save_session(void*) {
    const bool saved = save_state(g_session);
    save_song_position();  // beside it: the song playing and its entry
    return saved;
}
bool unsaved_changes(void*) {
    LibraryMarks m = library_marks(g_identity, g_store, g_live);
    return m.kit_changed || m.sequence_changed;
}
uint64_t memory_in_use(void*) {
    uint64_t n = g_general.used + g_work.used;
    for (const Arena& a : g_store.arenas) n += a.used;
    return n;
}

// ---- the panels around the main screen ----

// A path setting as a full path: a relative one lies in the program's folder.
void setting_path(const char* setting, char out[kPathSize]) {
    out[0] = 0;
    if (!setting || !setting[0]) return;
    if (setting[0] == '/') std::snprintf(out, kPathSize, "%s", setting);
    else if (!program_folder() || !path_join(out, program_folder(), setting)) out[0] = 0;
}

void set_pointer(void*, CursorId id) {
    if (g_window.set_cursor) g_window.set_cursor(g_window.impl, id);
}

// A refused tie: the terminal's bell when there is one to hear it.
void beep(void*) {
    if (isatty(2)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

void apply_loaded_theme(void*, bool tie_mode) { apply_theme(g_theme, tie_mode); }
void theme_chosen(void*, const Theme& t) {
    g_theme = t;
    apply_theme(g_theme, ui_context().grid.tie_mode);
}

void stop_for_rendering(void*) {
    stop_for_render(&g_audio);
    {
        LockScope hold(g_audio.engine_lock);
        apply_sample_edits(&g_store, g_live);
    }
    clear_hover();
    if (g_main.screen.refresh) g_main.screen.refresh(g_main.screen.user);
    main_window_present(&g_main);
}

void render(void*) {
    char folder[kPathSize];
    setting_path(g_settings.render_folder, folder);
    RenderCommand c = {};
    c.engine = g_audio.engine;
    c.store = &g_store;
    c.work = &g_work;
    c.live = &g_live;
    c.name_prefix = g_identity.seq_name;
    c.render_folder = folder;
    c.stop_playback = stop_for_rendering;
    render_command(c);
    window_refresh(nullptr);
}

void sample_menu_event(void*, int widget, int event) { sample_field_event(widget, event); }
void library_list(void*, int kind, int widget) { open_library_list(widget, static_cast<LibraryKind>(kind)); }
void save_kit(void*) {
    run_save_dialog(g_session, kLibraryKits);
    window_refresh(nullptr);
}
void save_sequence(void*) {
    run_save_dialog(g_session, kLibrarySequences);
    window_refresh(nullptr);
}

// A right click on the kit or sequence name renames the loaded one.
bool rename_on_right_click(const InputEvent& e) {
    if (e.type != InputType::MouseUp || e.button != kButtonRight || modal_depth() > 0) return false;
    const Widget* w = widget(widget_at(e.x, e.y));
    if (!w) return false;
    int code = widget_code(w->id);
    if (code != kCtlKitName && code != kCtlSeqName) return false;
    end_text_entry();
    rename_current_entry(code == kCtlKitName ? kLibraryKits : kLibrarySequences);
    window_refresh(nullptr);
    return true;
}

// The step grid's and the keys' hooks, with the menus in front of them; help goes in front of all.
PanelHooks g_grid_hooks;

PanelHooks make_panels() {
    grid_panel_hooks(&g_grid_hooks);
    fill_panel_hooks(&g_grid_hooks);
    PanelHooks p = g_grid_hooks;
    p.input = [](void*, const InputEvent& e) {
        if (menus_input(e) || rename_on_right_click(e)) return true;
        return g_grid_hooks.input(g_grid_hooks.user, e);
    };
    p.sample_menu_open = [](void*) { return menu_open(); };
    p.paint_over = [](void*, const UiRect& dirty) {
        g_grid_hooks.paint_over(g_grid_hooks.user, dirty);
        paint_menus(dirty);
    };
    p.before_modal = [](void*) {
        close_menus();
        g_grid_hooks.before_modal(g_grid_hooks.user);
    };
    help_panel_hooks(&p);
    return p;
}

void wire_screen(MainWindow& mw) {
    UiContext& ui = ui_context();
    ui.live = &g_live;
    ui.audio = &g_audio;
    ui.store = &g_store;
    ui.undo = &g_undo;
    ui.session = &g_session;
    ui.window = &mw;

    ScreenContext sc = {};
    sc.clipboard = &g_window.clipboard;
    grid_screen_services(&sc.services);
    sc.services.sample_menu_event = sample_menu_event;
    sc.services.open_library_list = library_list;
    sc.services.save_kit = save_kit;
    sc.services.save_sequence = save_sequence;
    sc.services.render = render;
    main_screen_init(sc);

    GridContext gc = {};
    gc.random = &g_random;
    gc.beep = beep;
    gc.apply_theme = apply_loaded_theme;
    grid_init(gc);
    release_all_keys();

    MenuContext mc = {};
    mc.preview_store = &g_preview_store;
    mc.theme_chosen = theme_chosen;
    mc.editor = {&g_work, nullptr, set_pointer};
    menus_init(mc);

    help_init();
    about_init(g_exe);

    frame_screen_init(&mw, make_panels(), &g_work);
    mw.screen = make_main_screen(&mw);
}

struct Options {
    const char* folder;
    bool play;
    bool version, help;
    char command_line[kPathSize];
};

// Options first; what is left is the command line of the library entry, joined by blanks.
bool parse_options(int argc, char** argv, Options* o) {
    *o = {};
    int i = 1;
    for (; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--folder") && i + 1 < argc) o->folder = argv[++i];
        else if (!std::strcmp(argv[i], "--play")) o->play = true;
        else if (!std::strcmp(argv[i], "--version")) o->version = true;
        else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) o->help = true;
        else if (!std::strcmp(argv[i], "--")) {
            ++i;
            break;
        } else break;
    }
    size_t n = 0;
    for (int first = i; i < argc; ++i) {
        int w = std::snprintf(o->command_line + n, sizeof o->command_line - n, "%s%s", i > first ? " " : "", argv[i]);
        if (w < 0 || n + static_cast<size_t>(w) >= sizeof o->command_line) return true;  // cut to 259 characters
        n += static_cast<size_t>(w);
    }
    return true;
}

void usage(FILE* f) {
    std::fputs("usage: zav [--folder DIR] [--play] [FOLDER NAME]\n"
               "\n"
               "  FOLDER NAME    load the kit and the sequence NAME of library folder FOLDER\n"
               "                 (\"\" NAME for the top level) after the session is restored\n"
               "  --folder DIR   use DIR as the program's folder (made when it does not exist)\n"
               "  --play         start playing once everything is loaded\n"
               "  --version      print the version and the source commit\n"
               "  --help         print this\n"
               "\n"
               "'man zav' tells more; zavcli is the tool without a window.\n",
               f);
}

int run(int argc, char** argv) {
    Options opt;
    parse_options(argc, argv, &opt);
    if (opt.help) {
        usage(stdout);
        return 0;
    }
    if (opt.version) {
        print_version(stdout, "zav");
        return 0;
    }

    g_window = sdl_window();
    const char* d = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    g_display = (d && *d) || (wl && *wl);
    ssize_t len = readlink("/proc/self/exe", g_exe, sizeof g_exe - 1);
    g_exe[len > 0 && len < static_cast<ssize_t>(sizeof g_exe) ? len : 0] = 0;

    // 1. the crash report
    install_crash_handler(show_crash_box);

    // 2. the program's folder; an installed program keeps the user's files in the user's data folder
    char exe_folder[kPathSize], installed[kPathSize];
    std::memcpy(exe_folder, g_exe, sizeof exe_folder);
    if (char* slash = std::strrchr(exe_folder, '/')) *slash = 0;
    if (opt.folder && !set_program_folder(opt.folder)) return fatal_start("its own path is too long.");
    // a folder named on the command line is made when it isn't there yet
    if (opt.folder && !make_folder_path(program_folder())) {
        char reason[kFatalTextSize];
        std::snprintf(reason, sizeof reason, "%s %s.", opt.folder,
                      path_exists(program_folder()) ? "is not a folder" : "couldn't be made");
        return fatal_start(reason);
    }
    // without a display there is nothing to wait for: say so before the user's data folder is
    // made, the folder locked or the factory library copied
    if (!sdl_open_display()) {
        std::fputs("zav: no display to open a window on; zavcli works without one\n", stderr);
        if (sdl_display_error()[0]) std::fprintf(stderr, "zav: the display would not open: %s\n", sdl_display_error());
        return 1;
    }
    bool have_folder = opt.folder                                        ? true
                       : installed_program_folder(exe_folder, installed) ? set_program_folder(installed)
                                                                         : program_folder() != nullptr;
    if (!have_folder) return fatal_start("its own path is too long.");
    // one window per folder: a second one would write over the first one's session at its close
    const FolderLock lock = lock_program_folder(program_folder());
    if (lock == kFolderInUse) return fatal_start("another zav window is open on this folder.");
    // only the folder's one window may finish or roll back what killed saves left
    if (lock == kFolderLocked) clean_interrupted_saves(program_folder());

    // its first start: the factory library goes into the program's folder
    if (install_factory_library(exe_folder) == kFactoryCopyFailed)
        std::fprintf(stderr, "zav: not all of the factory kits and sequences could be copied to %s\n", program_folder());

    // 3. arenas, engine, sample stores, the audio side
    Engine* engine = nullptr;
    if (arena_reserve(&g_general, kGeneralArenaSize) && arena_reserve(&g_work, kWorkArenaSize))
        engine = engine_create(&g_general);
    if (!engine || !init_store(&g_store) || !init_store(&g_preview_store) ||
        !audio_init(&g_audio, engine, &g_store, &g_preview_store, &g_general, sdl_audio_device()))
        return fatal_start("not enough memory.");

    // 4, 5. settings, cursors
    read_settings();
    set_cursors_enabled(g_settings.cursors);

    // 6. the edited sequence and the defaults the sliders return to
    init_sequence(&g_live);
    init_sequence(&g_defaults);

    // 7-9. start-up volume; a random tempo from the window thread's generator
    g_random = tick_ms() | 1u;
    g_live.tempo = random_tempo(&g_random);

    // 10. the undo ring, the library listings, the favourites
    Sequence* ring = arena_new<Sequence>(&g_general, kUndoEntries);
    if (!ring || !setup_library_lists() || !setup_sample_lists()) return fatal_start("not enough memory.");
    undo_init(&g_undo, ring, g_live);

    // 11. level displays and the main volume
    g_audio.capture_enabled = g_settings.fancy_gfx ? 1 : 0;
    engine->master_volume = g_settings.vol_set ? g_settings.vol : kDefaultVolume;
    push_sequence(&g_audio, g_live);

    g_engine_hooks = {&g_audio, g_audio.engine_lock, engine_is_playing, engine_stop, engine_stop_voices, engine_reload};
    g_window_hooks = {nullptr, window_ask, window_message, window_end_editing, window_refresh, window_copied};
    g_session = {&g_live, &g_undo, &g_identity, &g_store, &g_work, &g_random, &g_engine_hooks, &g_window_hooks};

    // 12-15. the window
    MainWindow& mw = g_main;
    mw.win = g_window;
    mw.zoom = g_settings.zoom < 1 ? 1 : g_settings.zoom;
    mw.zoom_auto = g_settings.zoom_auto;
    mw.fps = g_settings.fps;
    mw.fancy_gfx = g_settings.fancy_gfx;
    mw.now_ms = tick_ms;
    mw.hooks = {nullptr, save_session, unsaved_changes, screen_drop_sequence, screen_drop_sample, memory_in_use,
                [](void*) {
                    if (!audio_output_lost(&g_audio)) return false;
                    std::fputs("zav: the jack server stopped.\n", stderr);
                    return true;
                },
                [](void*, char* out, int size) { format_output_figures(out, size); }};
    main_window_init(&mw);
    load_theme(program_folder(), g_settings.theme, &g_theme);
    wire_screen(mw);
    if (!g_window.prepare(g_window.impl)) return fatal_start("the system wouldn't take its window class.");
    if (!main_window_create(&mw)) return fatal_start("its window couldn't be made.");
    // A display that goes away under the window (its server gone, the window destroyed by
    // another client) ends the process in the window system: the session is written first.
    sdl_on_display_lost([](void* u) { main_window_display_lost(static_cast<MainWindow*>(u)); }, &mw);

    // the audio output: a JACK client when AUDIO asks for one and a server takes it, else SDL
    char audio_message[kMessageSize];
    MidiSync& midi = g_output.period.midi;
    midi.clock_out.store(g_settings.midi_clock ? 1 : 0);
    midi.follow.store(g_settings.sync_midi ? 1 : 0);
    midi.channel.store(g_settings.midi_channel);
    open_audio_output(&g_audio, g_settings.audio, g_settings.jack_connect, audio_message);
    if (audio_message[0]) std::fprintf(stderr, "zav: %s\n", audio_message);

    // 16. the saved session, then the command line
    char message[kStateMessageSize];
    message[0] = 0;
    StateResult restored = restore_state(g_session, message);
    if (restored == kStateOk) restore_song_state();
    if (opt.command_line[0]) load_from_command_line(g_session, opt.command_line);
    else if (restored == kStateNoFile) load_first_run(g_session);  // the first start: the factory kit and demo
    if (restored != kStateOk) undo_reset(&g_undo, g_live);
    window_refresh(nullptr);

    // 18. a message left by the session restore, then the loop
    if (message[0]) message_box(0, message);
    if (audio_message[0]) message_box(0, audio_message);
    if (opt.play && !is_playing(&g_audio)) main_window_toggle_play(&mw);
    main_window_present(&mw);
    int code = main_window_run(&mw);
    main_window_destroy(&mw);
    close_audio_output(&g_audio);
    audio_shutdown(&g_audio);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--crash-box")) {
        Window w = sdl_window();
        w.message_box(w.impl, "zav", argv[2]);
        return 0;
    }
    return run(argc, argv);
}
