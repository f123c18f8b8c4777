// The file dialogs driven through the modal loop with scripted keys and clicks over a temporary
// folder tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "ui/file_dialog.h"
#include "ui_fixture.h"

namespace {

// A scripted run: each step may check the dialog, then gives the next event.
struct Steps {
    // A step runs only when the dialog asks for its next event, so its checks see what the events
    // before it have done.
    std::vector<std::function<InputEvent()>> steps;
    size_t at = 0;
    // False once the steps are used up, with e left as it was.
    bool next(InputEvent* e) {
        if (at >= steps.size()) return false;
        *e = steps[at++]();
        return true;
    }
    void add(InputEvent e) {
        steps.push_back([e] { return e; });
    }
    void add(std::function<InputEvent()> f) { steps.push_back(std::move(f)); }
};

// Wipes the folder first, so files left by an earlier run cannot turn up in a listing. Each test
// needs its own name, or two would share one folder.
std::string make_tree(const char* name) {
    std::string root = ::testing::TempDir() + "file_dialog_" + name;
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    mkdir(root.c_str(), 0755);
    return root;
}
// One byte is enough: the tests here look at names and never at sound.
void touch(const std::string& path) { std::ofstream(path) << "x"; }
void folder(const std::string& path) { mkdir(path.c_str(), 0755); }

// The rows as the dialog shows them, folders marked with a final "/". The entries are fetched by
// index alone, without naming a dialog, so call this from a step, while d is the one running.
std::vector<std::string> listing(const FileDialog& d) {
    std::vector<std::string> out;
    for (int i = 0; i < d.count; ++i) {
        const FileDialogEntry* e = file_dialog_entry(i);
        out.push_back(std::string(e->name) + (e->is_folder ? "/" : ""));
    }
    return out;
}

void sample_dialog(FileDialog* d, const std::string& start) {
    file_dialog_init(d, kFileOpen, "open a sample");
    d->filter_label = "samples (*.wav;*.dmc)";
    d->extensions[0] = ".wav";
    d->extensions[1] = ".dmc";
    d->extension_count = 2;
    std::snprintf(d->folder, sizeof d->folder, "%s", start.c_str());
}

// The row counts from the first one visible, not from the first entry. Rows are 13 high and start
// 1 below the top of the list: row 2 is clicked at top + 1 + 26 + 6, near its middle. Two clicks
// make a double click.
InputEvent click_row(int row, int clicks = 1) {
    UiRect r = file_dialog_list_rect();
    InputEvent e = mouse(InputType::MouseDown, r.left + 20, r.top + 1 + row * 13 + 6);
    e.clicks = static_cast<uint8_t>(clicks);
    return e;
}

}  // namespace

TEST(FileDialog, ListsFoldersFirstThenFilteredFilesWithoutHiddenOnes) {
    std::string root = make_tree("filter");
    touch(root + "/b.WAV");
    touch(root + "/a.wav");
    touch(root + "/c.dmc");
    touch(root + "/notes.txt");
    touch(root + "/wave.wavx");
    touch(root + "/.hidden.wav");
    folder(root + "/Zed");
    folder(root + "/alpha");
    folder(root + "/.git");

    UiFixture f;
    FileDialog d;
    sample_dialog(&d, root);
    Steps s;
    s.add([&] {
        // Case matters neither to the order, as "alpha" comes before "Zed", nor to the filter, as
        // "b.WAV" is kept. "wave.wavx" fails because the whole extension must match, and the names
        // that begin with a dot are hidden, except for the way up.
        EXPECT_EQ(listing(d), (std::vector<std::string>{"../", "alpha/", "Zed/", "a.wav", "b.WAV", "c.dmc"}));
        EXPECT_EQ(d.selected, -1);
        return key(kKeyEscape);
    });
    f.script = [&](InputEvent* e) { return s.next(e); };
    EXPECT_FALSE(run_file_dialog(&d));
    // A cancelled dialog leaves no result and no modal behind.
    EXPECT_STREQ(d.result, "");
    EXPECT_EQ(modal_depth(), 0);

    // Picking a folder lists folders only.
    FileDialog p;
    file_dialog_init(&p, kFilePickFolder, "a folder of samples to add to the list");
    std::snprintf(p.folder, sizeof p.folder, "%s", root.c_str());
    Steps s2;
    s2.add([&] {
        EXPECT_EQ(listing(p), (std::vector<std::string>{"../", "alpha/", "Zed/"}));
        return key(kKeyEscape);
    });
    // The first script is used up, so the second dialog needs one of its own.
    f.script = [&](InputEvent* e) { return s2.next(e); };
    EXPECT_FALSE(run_file_dialog(&p));
}

TEST(FileDialog, KeyboardWalksIntoAFolderAuditionsAndOpens) {
    std::string root = make_tree("keys");
    folder(root + "/kicks");
    touch(root + "/kicks/hard.wav");
    touch(root + "/kicks/soft.wav");
    touch(root + "/top.wav");

    UiFixture f;
    AudioSide audio{};
    FileDialog d;
    sample_dialog(&d, root);
    d.audio = &audio;
    std::vector<std::string> heard;
    d.user = &heard;
    // A null path is noted as "-", so that it shows in the list of what was heard.
    d.audition = [](void* u, const char* path) {
        static_cast<std::vector<std::string>*>(u)->push_back(path ? path : "-");
    };
    Steps s;
    s.add([&] {
        EXPECT_EQ(audio.halve_output.load(), 1);  // halved while open
        return key(kKeyDown);                     // ".."
    });
    s.add(key(kKeyDown));   // "kicks/"
    s.add(key(kKeyEnter));  // into it
    s.add([&] {
        EXPECT_EQ(d.folder, root + "/kicks");
        EXPECT_EQ(listing(d), (std::vector<std::string>{"../", "hard.wav", "soft.wav"}));
        // Nothing is selected on entering a folder; End then goes straight to the last row, and Up
        // to the one above it.
        EXPECT_EQ(d.selected, -1);
        return key(kKeyEnd);  // soft.wav
    });
    s.add(key(kKeyUp));  // hard.wav
    s.add([&] {
        EXPECT_STREQ(d.line, "hard.wav");
        return key(kKeyEnter);
    });
    f.script = [&](InputEvent* e) { return s.next(e); };
    ASSERT_TRUE(run_file_dialog(&d));
    EXPECT_EQ(d.result, root + "/kicks/hard.wav");
    EXPECT_EQ(audio.halve_output.load(), 0);  // restored
    // Only files are auditioned: the walk over ".." and "kicks/" leaves no trace. "soft.wav" comes
    // first because End reached it before Up moved to "hard.wav", and the last call, with a null
    // path, is the one that follows the choice.
    EXPECT_EQ(heard, (std::vector<std::string>{root + "/kicks/soft.wav", root + "/kicks/hard.wav", "-"}));
}

TEST(FileDialog, BackspaceOnAnEmptyLineGoesUpAndKeepsTheFolderSelected) {
    std::string root = make_tree("up");
    folder(root + "/a");
    folder(root + "/b");
    touch(root + "/b/x.wav");

    UiFixture f;
    FileDialog d;
    sample_dialog(&d, root + "/b");
    Steps s;
    s.add(text_event("x"));  // the line now reads "x": the first Backspace edits it
    s.add([&] {
        // Typing selects the first match but does not complete the line, which still reads "x".
        // One Backspace therefore empties it and the next one leaves the folder.
        EXPECT_STREQ(file_dialog_entry(d.selected)->name, "x.wav");  // type-ahead
        EXPECT_STREQ(d.line, "x");
        return key(kKeyBackspace);
    });
    s.add(key(kKeyBackspace));  // empty line: up
    s.add([&] {
        EXPECT_EQ(d.folder, root);
        EXPECT_STREQ(file_dialog_entry(d.selected)->name, "b");
        return key(kKeyEnter);  // back into b
    });
    s.add([&] {
        EXPECT_EQ(d.folder, root + "/b");
        return key(kKeyEscape);
    });
    f.script = [&](InputEvent* e) { return s.next(e); };
    EXPECT_FALSE(run_file_dialog(&d));
}

TEST(FileDialog, SaveAddsTheDefaultExtensionAndTypedNamesWin) {
    struct Case {
        const char* typed;  // replaces the suggestion
        const char* result;
    };
    // The extension is added only to a name that has none: "beat" gains ".wav", while "my.take"
    // keeps its own ending. A typed path starts from the folder shown, so "sub/loop" lands in
    // "sub", which has to exist. The long name must come through uncut, with its inner dots
    // untouched.
    static const Case kCases[] = {
        {"beat", "/beat.wav"},
        {"beat.wav", "/beat.wav"},
        {"my.take", "/my.take"},
        {"sub/loop", "/sub/loop.wav"},
        {"BEATNAME_120.000_20240101_120000.wav", "/BEATNAME_120.000_20240101_120000.wav"},  // a long suggestion
    };
    std::string root = make_tree("save");
    folder(root + "/sub");
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.typed);
        UiFixture f;
        FileDialog d;
        file_dialog_init(&d, kFileSave, "render wav");
        d.filter_label = "wave files (*.wav)";
        d.extensions[0] = ".wav";
        d.extension_count = 1;
        d.default_extension = "wav";
        std::snprintf(d.folder, sizeof d.folder, "%s", root.c_str());
        // The name is put in as the suggestion, so Enter alone accepts it.
        std::snprintf(d.name, sizeof d.name, "%s", k.typed);
        Steps s;
        s.add(key(kKeyEnter));
        f.script = [&](InputEvent* e) { return s.next(e); };
        ASSERT_TRUE(run_file_dialog(&d));
        EXPECT_EQ(d.result, root + k.result);
    }
}

TEST(FileDialog, SaveIntoAMissingFolderAsksAgain) {
    std::string root = make_tree("missing");
    UiFixture f;
    FileDialog d;
    file_dialog_init(&d, kFileSave, "render wav");
    d.default_extension = "wav";
    std::snprintf(d.folder, sizeof d.folder, "%s", root.c_str());
    // "nowhere" is never made under the root, so the save cannot go ahead.
    std::snprintf(d.name, sizeof d.name, "nowhere/beat");
    Steps s;
    s.add(key(kKeyEnter));  // refused: a box says so
    s.add([&] {
        // The message box lies on top of the dialog, which makes two modals; the next step finds
        // one, so the dialog has survived the refusal and can be used again.
        EXPECT_EQ(modal_depth(), 2);
        EXPECT_STREQ(top_modal()->lines[0], "that folder isn't there.");
        return key(kKeyEnter);  // closes the box
    });
    s.add([&] {
        EXPECT_EQ(modal_depth(), 1);
        return key(kKeyEscape);
    });
    f.script = [&](InputEvent* e) { return s.next(e); };
    EXPECT_FALSE(run_file_dialog(&d));
}

TEST(FileDialog, MouseSelectsScrollsAndDoubleClickOpens) {
    std::string root = make_tree("mouse");
    for (int i = 0; i < 30; ++i) {
        char name[32];
        // Two digits, so that the order by name is also the order by number; the file expected at
        // the end relies on it.
        std::snprintf(name, sizeof name, "/s%02d.wav", i);
        touch(root + name);
    }
    UiFixture f;
    FileDialog d;
    sample_dialog(&d, root);
    Steps s;
    s.add([&] {
        // The 30 files and "..".
        EXPECT_EQ(d.count, 31);
        UiRect r = file_dialog_list_rect();
        InputEvent w = mouse(InputType::MouseWheel, r.left + 10, r.top + 10);
        w.wheel = -120;  // towards the user: down
        return w;
    });
    s.add([&] {
        // One notch of 120 moves the list by three rows.
        EXPECT_EQ(d.scroll, 3);
        UiRect r = file_dialog_list_rect();
        InputEvent w = mouse(InputType::MouseWheel, r.left + 10, r.top + 10);
        // 2400 is 20 notches, or 60 rows, more than the list has. The scroll must stop where the
        // last page is still full.
        w.wheel = -240 * 10;  // far past the end
        return w;
    });
    s.add([&] {
        EXPECT_EQ(d.scroll, 31 - kFileDialogRows);
        return click_row(0);
    });
    s.add([&] {
        // The top visible row is the entry whose index equals the scroll.
        EXPECT_EQ(d.selected, 31 - kFileDialogRows);
        return click_row(2, 2);
    });
    f.script = [&](InputEvent* e) { return s.next(e); };
    ASSERT_TRUE(run_file_dialog(&d));
    char expect[32];
    // The double click hit entry 31 - kFileDialogRows + 2, and one is taken off because entry 0 is
    // "..". If 20 rows were shown, that would be entry 13, which is "/s12.wav".
    std::snprintf(expect, sizeof expect, "/s%02d.wav", 31 - kFileDialogRows + 2 - 1);
    EXPECT_EQ(d.result, root + expect);
}

TEST(FileDialog, PickingAFolderTakesTheFolderShown) {
    std::string root = make_tree("pick");
    folder(root + "/drums");
    UiFixture f;
    FileDialog d;
    file_dialog_init(&d, kFilePickFolder, "a folder of samples to add to the list");
    std::snprintf(d.folder, sizeof d.folder, "%s", root.c_str());
    Steps s;
    // Row 0 is "..", so "drums" is row 1.
    s.add([] { return click_row(1, 2); });  // into "drums", once the dialog has laid out its list
    s.add([&] {
        EXPECT_EQ(d.folder, root + "/drums");
        // The button row holds a widget's index; the label is checked to be sure that the click
        // goes to the right button.
        const Widget* choose = widget(top_modal()->button_rows[1]);
        EXPECT_STREQ(choose->label, "choose");
        return mouse(InputType::MouseDown, centre_x(choose->hit), centre_y(choose->hit));
    });
    s.add([&] {
        // Looked up afresh, so nothing depends on a pointer kept from the step before. The release
        // lands where the press did, which completes the click.
        const Widget* choose = widget(top_modal()->button_rows[1]);
        return mouse(InputType::MouseUp, centre_x(choose->hit), centre_y(choose->hit));
    });
    f.script = [&](InputEvent* e) { return s.next(e); };
    ASSERT_TRUE(run_file_dialog(&d));
    // The result is the folder the dialog has walked into, with nothing selected inside it.
    EXPECT_EQ(d.result, root + "/drums");
}
