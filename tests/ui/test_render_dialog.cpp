// The render command's dialogs driven through the modal loop: the options panel's information
// line and button state, the whole command into a temporary folder, the overwrite question, and
// stopping a render, which leaves no file behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/folder.h"
#include "platform/memory.h"
#include "render/render_tags.h"
#include "samples/sample_store.h"
#include "ui/render_dialog.h"
#include "ui/toolkit/png.h"
#include "ui_fixture.h"
#include "support/shots.h"

namespace {

// Steps are empty and every channel has 16 of them, which keeps the expected figures easy to
// derive. Tempo is in thousandths of a BPM, so 120000 is 120 BPM: a sixteenth lasts 0.125 s and
// one pass of the pattern 2 s. Tests that want a note set one step themselves.
Sequence straight_sequence(int tempo = 120000) {
    Sequence s;
    init_sequence(&s);
    s.tempo = tempo;
    s.swing = 50;
    for (Channel& c : s.channels) {
        c.division = 0;
        c.length = 16;
        c.loop_type = 0;
        for (Step& st : c.steps) st = Step{};
    }
    return s;
}

// The panel's own row with this label, -1 when none.
int panel_row(const char* label) {
    ModalPanel* p = top_modal();
    // The search starts at the panel's first row, so widgets added before the panel opened cannot
    // match. That first row is the title: a button with the same label as the title, like "render"
    // in the options panel, has to be reached through button_rows instead.
    for (int i = p ? p->first_row : 0; p && i < widget_count(); ++i)
        if (std::strcmp(widget(i)->label, label) == 0) return i;
    return -1;
}

// Rows of the options panel in the order they were added: 3 modes, repeats label and field,
// trailing label and field, normalize, channels.
int options_field(int which) {  // 0 repeats, 1 trailing
    // The 1 skips the title row. After it come the modes at 0 to 2, the repeats label at 3 with
    // its field at 4, and the trailing label at 5 with its field at 6. A row added or moved in the
    // panel shifts these numbers.
    return top_modal()->first_row + 1 + (which == 0 ? 4 : 6);
}

// The coordinates are read from the widget now, not when the events are delivered, so the row must
// exist in the open panel and must not move before the queue reaches them.
std::vector<InputEvent> click(int row) {
    const Widget* w = widget(row);
    return {mouse(InputType::MouseDown, w->hit.left + 3, centre_y(w->hit)),
            mouse(InputType::MouseUp, w->hit.left + 3, centre_y(w->hit))};
}

// The click puts the field into text entry and Ctrl+A selects what it holds, so the new text
// replaces the old value instead of being added to it. An empty string has no text event to send;
// Backspace removes the selection and leaves the field empty.
std::vector<InputEvent> type_into(int field, const char* text) {
    std::vector<InputEvent> out = click(field);
    out.push_back(key('A', kModCtrl));
    if (text[0]) out.push_back(text_event(text));
    else out.push_back(key(kKeyBackspace));
    return out;
}

// Events queued by checks that run when the queue is empty.
struct Driver {
    std::vector<InputEvent> queue;
    // Index of the next event to hand out. It goes back to 0 together with the clearing of the
    // queue, before the refill pushes new events.
    size_t at = 0;
    std::function<bool(Driver&)> more;  // refills the queue; false ends the script
    bool next(InputEvent* e) {
        // The refill runs when the modal loop asks for an event and none is left, so by then the
        // loop has taken everything queued before and the checks see its effect. It is a loop
        // because a refill may return true without queueing anything, in which case it is asked
        // again.
        while (at >= queue.size()) {
            queue.clear();
            at = 0;
            if (!more || !more(*this)) return false;
        }
        *e = queue[at++];
        return true;
    }
    void push(const std::vector<InputEvent>& v) { queue.insert(queue.end(), v.begin(), v.end()); }
    void push(const InputEvent& e) { queue.push_back(e); }
};

// What a render command needs around it, plus records of what it did: the folders it asked to open
// and how often it stopped playback. The engine is created in the general arena, so it stays
// usable just as long as that arena is reserved.
struct RenderEnv {
    Arena general{}, work{};
    Engine* engine = nullptr;
    SampleStore store{};
    std::string dir;
    std::vector<std::string> opened;
    int stops = 0;
    RenderEnv() {
        if (arena_reserve(&general, kGeneralArenaSize)) engine = engine_create(&general);
        arena_reserve(&work, 1u << 20);
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder carries the test's name, so tests do not see each other's files. Clearing it
        // first matters too: a take left by an earlier run, or by the previous case of the same
        // test, would bring up the overwrite question where the script does not expect it.
        dir = ::testing::TempDir() + "zav_render_dialog_" + t->name();
        EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
        folder_make(dir.c_str());
    }
    ~RenderEnv() {
        arena_release(&work);
        arena_release(&general);
    }
};

// The open_folder callback receives a path and no user pointer, so it reaches the environment
// through this global. Each test that builds a command sets it before running the command.
RenderEnv* g_env;
// Prefix, tempo, date and time, then the extension. Tests that type their own name send one
// Backspace for each of its 32 characters, so a change in the name's format has to be made here as
// well.
const char kSuggested[] = "BEAT_120.000_20240102_030405.wav";  // at the time command_for gives

// The command holds pointers to the environment, to the folder string inside it and to the
// sequence. All of them have to outlive the render, and dir must not be changed meanwhile.
RenderCommand command_for(RenderEnv* env, const Sequence* s) {
    RenderCommand c = {};
    c.engine = env->engine;
    c.store = &env->store;
    c.work = &env->work;
    c.live = s;
    c.name_prefix = "BEAT";
    c.render_folder = env->dir.c_str();
    c.stop_playback = [](void* u) { static_cast<RenderEnv*>(u)->stops++; };
    c.user = env;
    // A fixed clock makes the suggested file name the same on every run.
    c.local_time = [](LocalTime* t) {
        *t = {2024, 1, 2, 3, 4, 5};
        return true;
    };
    c.open_folder = [](const char* path) {
        g_env->opened.push_back(path);
        return true;
    };
    return c;
}

bool file_exists(const std::string& p) { return path_exists(p.c_str()); }
// The file is opened at its end, so the read position is its size. A file that cannot be opened
// gives -1, which keeps it apart from an empty one.
long file_size(const std::string& p) {
    std::ifstream f(p, std::ios::binary | std::ios::ate);
    return f ? static_cast<long>(f.tellg()) : -1;
}

}  // namespace

// Each case fills in the panel, compares the view with the table and presses Enter. A valid case
// closes there and returns true; an invalid one must still be open afterwards and is left with
// Escape, which returns false.
TEST(RenderOptions, InformationLineAndRenderButtonFollowTheFields) {
    struct Case {
        const char* name;
        int mode;  // radio clicked: 0 pattern, 1 ~loop, 2 steps
        const char* repeats;
        const char* trailing;
        bool channels;
        const char* info;
        bool valid;
        const char* repeats_label;
        // Rows that leave this out run at 120 BPM.
        int tempo = 120000;
    };
    // Sizes count 44100 frames a second at 4 bytes each, in units of 1048576 bytes: 8 s is 1411200
    // bytes, shown as 1.35mb. Trailing steps add to the length, so 16 + 16 gives 32 steps and 4 s.
    // In "too big" both fields are within range, but at 5 BPM a sixteenth lasts 3 s, and 256 x 16
    // + 65535 = 69631 steps come to about 36.8 billion bytes, more than a WAV file's 32-bit size
    // fields can hold.
    static const Case kCases[] = {
        {"default", 0, "4", "0", false, "8s, 64 steps, 1.35mb", true, "repeats"},
        {"channels", 0, "4", "0", true, "8s, 64 steps, 1.35mb (each)", true, "repeats"},
        {"one step", 2, "1", "0", false, "0s, 1 steps, 0.0211mb", true, "steps"},
        {"trailing", 2, "16", "16", false, "4s, 32 steps, 0.673mb", true, "steps"},
        {"zero repeats", 0, "0", "0", false, "repeats: 1-256, trailing: 0-65535", false, "repeats"},
        {"too many", 1, "257", "0", false, "repeats: 1-256, trailing: 0-65535", false, "repeats"},
        {"empty", 0, "", "0", false, "repeats: 1-256, trailing: 0-65535", false, "repeats"},
        {"long tail", 0, "4", "65536", false, "repeats: 1-256, trailing: 0-65535", false, "repeats"},
        {"too big", 0, "256", "65535", false, "that file is too big.", false, "repeats", 5000},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        UiFixture f;
        Sequence s = straight_sequence(k.tempo);
        RenderOptions o = kDefaultRenderOptions;
        int phase = 0;
        Driver d;
        d.more = [&](Driver& dr) {
            switch (phase++) {
                case 0:
                    // The untouched defaults give this text at 120 BPM; at another tempo the same
                    // 64 steps take a different time.
                    if (k.tempo == 120000) {
                        EXPECT_STREQ(render_options_view().info, "8s, 64 steps, 1.35mb");
                    }
                    dr.push(click(top_modal()->first_row + 1 + k.mode));
                    dr.push(type_into(options_field(0), k.repeats));
                    dr.push(type_into(options_field(1), k.trailing));
                    if (k.channels) dr.push(click(panel_row("individual channels")));
                    return true;
                case 1: {
                    RenderOptionsView v = render_options_view();
                    EXPECT_STREQ(v.info, k.info);
                    EXPECT_EQ(v.valid, k.valid);
                    EXPECT_STREQ(v.repeats_label, k.repeats_label);
                    const Widget* render = widget(top_modal()->button_rows[1]);
                    EXPECT_STREQ(render->label, "render");
                    EXPECT_EQ((render->flags & kWfDisabled) != 0, !k.valid);
                    dr.push(key(kKeyEnter));  // ends the typing; renders only when valid
                    return true;
                }
                case 2:
                    if (modal_depth() == 0) return false;
                    EXPECT_FALSE(k.valid);  // still open: Enter refused
                    dr.push(key(kKeyEscape));
                    return true;
                default: return false;
            }
        };
        f.script = [&](InputEvent* e) { return d.next(e); };
        EXPECT_EQ(run_render_options(s, &o), k.valid);
        // The options are compared after an accepted panel, the case in which the caller goes on
        // to use them.
        if (k.valid) {
            EXPECT_EQ(o.mode, k.mode);
            EXPECT_EQ(o.channels, k.channels);
        }
    }
}

TEST(RenderCommand, RendersIntoTheChosenFileAndOpensItsFolder) {
    UiFixture f;
    RenderEnv env;
    g_env = &env;
    Sequence s = straight_sequence();
    // The options are shared state that outlives a render, so each command test sets them first
    // and does not depend on which test ran before it.
    render_options() = kDefaultRenderOptions;
    std::string file = env.dir + "/BEAT_120.000_20240102_030405.wav";
    int phase = 0;
    Driver d;
    d.more = [&](Driver& dr) {
        const char* title = top_modal() ? widget(top_modal()->first_row)->label : "";
        if (phase == 0) {
            EXPECT_STREQ(title, "render");
            dr.push(click(top_modal()->first_row + 3));  // "steps"
            dr.push(type_into(options_field(0), "8"));
            dr.push(key(kKeyEnter));
            phase = 1;
            return true;
        }
        if (phase == 1) {
            EXPECT_STREQ(title, "render wav");
            dr.push(key(kKeyEnter));  // the suggested name
            phase = 2;
            return true;
        }
        if (phase == 2) {
            // While the progress panel is up the phase stays at 2 and each refill hands out one
            // frame event. When the title changes, the same phase goes on to check the result
            // panel.
            if (std::strcmp(title, "rendering") == 0) {
                EXPECT_EQ(env.stops, 1);  // playback stopped before the render
                InputEvent tick = {};
                tick.type = InputType::Frame;
                dr.push(tick);
                return true;
            }
            EXPECT_STREQ(title, "rendered");
            // One second is 44100 x 4 = 176400 bytes, which shows as 0.168mb.
            EXPECT_EQ(std::string(top_modal()->message),
                      "saved BEAT_120.000_20240102_030405.wav, 1s, 0.168mb\nin " + env.dir);
            const Widget* open = widget(panel_row("open folder"));
            dr.push({mouse(InputType::MouseDown, centre_x(open->hit), centre_y(open->hit)),
                     mouse(InputType::MouseUp, centre_x(open->hit), centre_y(open->hit))});
            phase = 3;
            return true;
        }
        return false;
    };
    f.script = [&](InputEvent* e) { return d.next(e); };
    EXPECT_TRUE(render_command(command_for(&env, &s)));
    EXPECT_EQ(modal_depth(), 0);
    // Eight sixteenths at 120 BPM: 8 x 5512.5 frames.
    EXPECT_EQ(file_size(file), 44 + 4 * 44100 + static_cast<int64_t>(render_tags_size()));  // and the tags
    ASSERT_EQ(env.opened.size(), 1u);
    EXPECT_EQ(env.opened[0], env.dir);
    EXPECT_EQ(render_options().mode, kRenderSteps);  // kept for the next render
    EXPECT_EQ(render_options().repeats, 8);
}

TEST(RenderCommand, AnExistingFileIsOverwrittenOnlyWhenAsked) {
    struct Case {
        bool overwrite;
        long size_after;
    };
    // The 3 bytes are the word "old", left alone when the question is refused. One sixteenth is
    // 5512.5 frames, and the file holds 5513: the half frame is rounded up.
    static const Case kCases[] = {{false, 3}, {true, 44 + 4 * 5513 + static_cast<long>(render_tags_size())}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.overwrite);
        UiFixture f;
        RenderEnv env;
        g_env = &env;
        Sequence s = straight_sequence();
        render_options() = {kRenderSteps, 1, 0, false, false};
        std::string file = env.dir + "/take.wav";
        std::ofstream(file) << "old";
        int phase = 0;
        std::string question;
        Driver d;
        // The phase advances once per refill, except while the progress panel is up: that branch
        // returns early, so frame events go on until the result panel appears.
        d.more = [&](Driver& dr) {
            const char* title = top_modal() ? widget(top_modal()->first_row)->label : "";
            switch (phase) {
                case 0: dr.push(key(kKeyEnter)); break;  // options as they are
                case 1:
                    // The name field starts with the suggestion, so it is emptied character by
                    // character before the new name is typed. "take" is entered without an
                    // extension, and the question then names take.wav.
                    for (size_t i = 0; i < std::strlen(kSuggested); ++i) dr.push(key(kKeyBackspace));
                    dr.push(text_event("take"));
                    dr.push(key(kKeyEnter));
                    break;
                case 2:
                    EXPECT_STREQ(title, "hold on");
                    question = std::string(top_modal()->message);
                    EXPECT_STREQ(widget(top_modal()->button_rows[0])->label, "nope");
                    EXPECT_STREQ(widget(top_modal()->button_rows[1])->label, "overwrite");
                    dr.push(key(k.overwrite ? kKeyEnter : kKeyEscape));
                    break;
                default:
                    if (!top_modal()) return false;
                    if (std::strcmp(title, "rendering") == 0) {
                        InputEvent tick = {};
                        tick.type = InputType::Frame;
                        dr.push(tick);
                        return true;
                    }
                    dr.push(key(kKeyEnter));  // "ozav" on the result
                    break;
            }
            ++phase;
            return true;
        };
        f.script = [&](InputEvent* e) { return d.next(e); };
        EXPECT_EQ(render_command(command_for(&env, &s)), k.overwrite);
        EXPECT_EQ(question, "take.wav already exists.\nwant to overwrite it?");
        EXPECT_EQ(file_size(file), k.size_after);
        // Refusing to overwrite must leave playback running; the stop comes after the question has
        // been answered.
        EXPECT_EQ(env.stops, k.overwrite ? 1 : 0);
    }
}

TEST(RenderCommand, StoppingDuringTheSecondChannelFileDeletesEveryFile) {
    UiFixture f;
    RenderEnv env;
    g_env = &env;
    Sequence s = straight_sequence();
    s.channels[0].steps[0].state = kStepNote;
    // 256 passes of 2 s make 512 s of audio for each channel file, which leaves time for the stop
    // click to arrive while the second file is being rendered.
    render_options() = {kRenderPattern, 256, 0, false, true};
    int phase = 0;
    bool saw_stopping = false;
    Driver d;
    d.more = [&](Driver& dr) {
        const char* title = top_modal() ? widget(top_modal()->first_row)->label : "";
        if (phase == 0) {
            dr.push(key(kKeyEnter));
        } else if (phase == 1) {
            for (size_t i = 0; i < std::strlen(kSuggested); ++i) dr.push(key(kKeyBackspace));
            dr.push(text_event("long"));
            dr.push(key(kKeyEnter));
        } else {
            if (!top_modal()) return false;
            EXPECT_STREQ(title, "rendering");
            InputEvent tick = {};
            tick.type = InputType::Frame;
            // File indices start at 0, so from 1 on the first channel's file is already behind.
            // Stopping here tests that finished files are removed as well as the one in progress.
            if (!render_progress_view().stopping && render_progress_view().file_index >= 1) {
                const Widget* stop = widget(top_modal()->button_rows[0]);
                EXPECT_STREQ(stop->label, "stop");
                dr.push({mouse(InputType::MouseDown, centre_x(stop->hit), centre_y(stop->hit)),
                         mouse(InputType::MouseUp, centre_x(stop->hit), centre_y(stop->hit))});
            } else if (render_progress_view().stopping && !saw_stopping) {
                // The click does not close the panel at once: it stays up with its button disabled
                // until the render has wound down. The flag makes this check run once and proves
                // at the end that the state was seen.
                const Widget* stop = widget(top_modal()->button_rows[0]);
                EXPECT_STREQ(stop->label, "stopping");
                EXPECT_TRUE(stop->flags & kWfDisabled);
                saw_stopping = true;
            }
            // Queued on every pass through this branch, with or without a click before it, so the
            // loop keeps getting events until the panel closes.
            dr.push(tick);
        }
        ++phase;
        return true;
    };
    f.script = [&](InputEvent* e) { return d.next(e); };
    // A stopped render still returns true, while a refused overwrite returns false, so the result
    // does not tell whether a file was written.
    EXPECT_TRUE(render_command(command_for(&env, &s)));
    EXPECT_TRUE(saw_stopping);
    EXPECT_EQ(modal_depth(), 0);  // cancelled: no result and no message
    for (int c = 0; c < kChannels; ++c) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(file_exists(env.dir + "/long_CH" + std::to_string(c) + ".wav"));
    }
    EXPECT_FALSE(file_exists(env.dir + "/long.wav"));
}

TEST(RenderCommand, StoppingAfterOverwriteKeepsTheOldTake) {
    // "overwrite" and then "stop": the take that was there is left as it was, and nothing of the
    // render stays in the folder.
    UiFixture f;
    RenderEnv env;
    g_env = &env;
    Sequence s = straight_sequence();
    s.channels[0].steps[0].state = kStepNote;
    render_options() = {kRenderPattern, 256, 0, false, false};
    const std::string file = env.dir + "/long.wav";
    std::ofstream(file) << "old";
    int phase = 0;
    bool stopped = false;
    Driver d;
    d.more = [&](Driver& dr) {
        const char* title = top_modal() ? widget(top_modal()->first_row)->label : "";
        if (phase == 0) {
            dr.push(key(kKeyEnter));
        } else if (phase == 1) {
            for (size_t i = 0; i < std::strlen(kSuggested); ++i) dr.push(key(kKeyBackspace));
            dr.push(text_event("long"));
            dr.push(key(kKeyEnter));
        } else if (phase == 2) {
            EXPECT_STREQ(title, "hold on");
            dr.push(key(kKeyEnter));  // "overwrite"
        } else {
            if (!top_modal()) return false;
            EXPECT_STREQ(title, "rendering");
            // Waiting for the first percent makes sure the render is under way, so the stop has
            // partial output to clean up. The click is sent once.
            if (!stopped && render_progress_view().percent >= 1) {
                const Widget* stop = widget(top_modal()->button_rows[0]);
                dr.push({mouse(InputType::MouseDown, centre_x(stop->hit), centre_y(stop->hit)),
                         mouse(InputType::MouseUp, centre_x(stop->hit), centre_y(stop->hit))});
                stopped = true;
            }
            InputEvent tick = {};
            tick.type = InputType::Frame;
            dr.push(tick);
        }
        ++phase;
        return true;
    };
    f.script = [&](InputEvent* e) { return d.next(e); };
    EXPECT_TRUE(render_command(command_for(&env, &s)));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(modal_depth(), 0);
    EXPECT_EQ(file_size(file), 3) << "the old take is kept";
    // Listing the whole folder also catches a leftover under some other name, which checking
    // long.wav alone would miss.
    FolderScan scan;
    ASSERT_TRUE(folder_scan_open(&scan, env.dir.c_str()));
    FolderEntry entry;
    std::vector<std::string> names;
    while (folder_scan_next(&scan, &entry)) names.push_back(entry.name);
    folder_scan_close(&scan);
    EXPECT_EQ(names, std::vector<std::string>{"long.wav"});
}

TEST(RenderDialog, Screenshot) {
    UiFixture f;
    Sequence s = straight_sequence();
    RenderOptions o = kDefaultRenderOptions;
    fill_rect(0, 0, kSurfaceWidth, kSurfaceHeight, 0);
    bool saved = false;
    int phase = 0;
    f.script = [&](InputEvent* e) {
        // The move is handed out in one call and the picture taken in the next, when the loop has
        // already handled the hover.
        if (phase == 0) {
            const Widget* w = widget(top_modal()->first_row + 3);  // hover "steps" for its tip
            *e = mouse(InputType::MouseMove, w->hit.left + 3, centre_y(w->hit));
        } else if (phase == 1) {
            paint_ui_layer(kRegionSurface);
            std::string dir = shots_folder();
            folder_make(dir.c_str());
            saved = save_surface_png(*back_buffer(), (dir + "/render-dialog.png").c_str());
            *e = key(kKeyEscape);
        } else {
            return false;
        }
        ++phase;
        return true;
    };
    run_render_options(s, &o);
    EXPECT_TRUE(saved);
}

TEST(RenderCommand, TheFormatRowPicksTheFileAndSeamlessRendersWholeLoops) {
    UiFixture f;
    RenderEnv env;
    g_env = &env;
    Sequence s = straight_sequence();
    s.channels[0].steps[0].state = kStepNote;
    render_options() = kDefaultRenderOptions;
    std::string file = env.dir + "/BEAT_120.000_20240102_030405.flac";
    int phase = 0;
    std::string info, result;
    Driver d;
    d.more = [&](Driver& dr) {
        const char* title = top_modal() ? widget(top_modal()->first_row)->label : "";
        if (phase == 0) {
            EXPECT_STREQ(title, "render");
            // Seamless is clicked without choosing a mode; the next phase checks that this alone
            // switched the mode to ~loop. The 1 typed afterwards therefore counts loops.
            dr.push(click(panel_row("flac")));
            dr.push(click(panel_row("seamless")));
            dr.push(type_into(options_field(0), "1"));
            phase = 1;
            return true;
        }
        if (phase == 1) {
            // seamless chose ~loop: one loop of the 16-step channels, 2 s
            EXPECT_EQ(widget(panel_row("~loop"))->flags & kWfOn, kWfOn);
            EXPECT_EQ(widget(panel_row("flac"))->flags & kWfOn, kWfOn);
            EXPECT_EQ(widget(panel_row("wav"))->flags & kWfOn, 0u);
            info = render_options_view().info;
            dr.push(key(kKeyEnter));
            phase = 2;
            return true;
        }
        if (phase == 2) {
            EXPECT_STREQ(title, "render flac");
            dr.push(key(kKeyEnter));  // the suggested name, now ending in .flac
            phase = 3;
            return true;
        }
        if (phase == 3) {
            if (std::strcmp(title, "rendering") == 0) {
                InputEvent tick = {};
                tick.type = InputType::Frame;
                dr.push(tick);
                return true;
            }
            EXPECT_STREQ(title, "rendered");
            // Copied into a string because the panel is gone by the time the test compares it.
            result = top_modal()->message;
            dr.push(key(kKeyEscape));
            phase = 4;
            return true;
        }
        return false;
    };
    f.script = [&](InputEvent* e) { return d.next(e); };
    EXPECT_TRUE(render_command(command_for(&env, &s)));
    // A match at position 0 means the line starts with this text: one loop of 16 steps at 0.125 s
    // is 2 s. The size that follows is not compared here.
    EXPECT_EQ(info.rfind("2s, 16 steps", 0), 0u) << info;
    ASSERT_TRUE(file_exists(file));
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    // Every native FLAC stream begins with these four bytes, so this shows that the format row
    // changed the data and not just the extension.
    EXPECT_EQ(std::string(magic, 4), "fLaC");
    // the result names the FLAC file's own size
    char size[kNumberText];
    // The compressed size is not known in advance, so the expected text is built from the file on
    // disk with the formatter for file sizes.
    format_file_size(static_cast<uint64_t>(file_size(file)), size);
    EXPECT_EQ(result, "saved BEAT_120.000_20240102_030405.flac, 2s, " + std::string(size) + "\nin " + env.dir);
    EXPECT_EQ(render_options().format, kRenderFlac);  // kept for the next render
    EXPECT_TRUE(render_options().seamless);
    EXPECT_EQ(render_options().mode, kRenderLoop);
}
