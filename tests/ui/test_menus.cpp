// The kit, sequence and theme lists and the sample menu, driven through the menus' input routing
// with synthetic pointer and key events over a temporary program folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "factory_themes.h"
#include "storage/settings.h"
#include "storage/storage_fixture.h"
#include "ui/main_screen.h"
#include "ui/menus.h"
#include "ui/render_dialog.h"
#include "ui/toolkit/png.h"
#include "ui/ui_context.h"
#include "ui_fixture.h"
#include "support/shots.h"

namespace {

// A kit whose channels are all NULL, so loading it needs no sample files and a test can tell kits
// apart by name alone.
const char kEmptyKit[] = "[k]\r\n[c1] NULL\r\n[c2] NULL\r\n[c3] NULL NULL\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n";

// Both statics are initialised once, on the first call, so the tests of one run share a single
// store and init_store runs once. If that fails, this and each later call return null, which SetUp
// turns into a fatal failure.
SampleStore* preview_store() {
    static SampleStore store;
    static bool ok = init_store(&store);
    return ok ? &store : nullptr;
}

// Gives each test the drop-down fields the menus open from, callbacks that count into the fixture,
// and helpers that turn rows and entries into pointer positions. The helpers read the menus' state
// from ui_context(), so they need the list or menu in question to be open.
class MenuTest : public StorageTest {
protected:
    // Tests that reach a modal dialog assign ui.script, which hands the dialog its events one at a
    // time.
    UiFixture ui;
    // Raised by the callbacks given to menus_init; a new fixture per test starts them at zero.
    int refreshed = 0, themes = 0;
    // Widget ids, filled in by SetUp; -1 until then.
    int kit_field = -1, seq_field = -1, theme_field = -1, sample_field = -1;

    // The base class comes first because the temporary folder, session and live state used below
    // belong to it. A fatal failure here makes gtest skip the test body, but TearDown still runs.
    void SetUp() override {
        StorageTest::SetUp();
        ASSERT_TRUE(setup_sample_lists());
        ASSERT_NE(preview_store(), nullptr);
        // The preview store outlives each test, so its slot is emptied here. Otherwise a path left
        // by the previous test could satisfy a check on what was auditioned.
        clear_slot(preview_store(), 0);
        default_settings(&g_settings);
        MenuContext c = {};
        c.preview_store = preview_store();
        // The callbacks are lambdas without captures, so they can serve as plain function
        // pointers; they find the fixture again by casting this pointer back.
        c.user = this;
        c.refresh = [](void* u) { static_cast<MenuTest*>(u)->refreshed++; };
        c.theme_chosen = [](void* u, const Theme&) { static_cast<MenuTest*>(u)->themes++; };
        // The shared context borrows pointers into this fixture, which is destroyed after the
        // test, so TearDown has to detach them.
        ui_context().session = &session;
        ui_context().store = session.store;
        ui_context().undo = session.undo;
        ui_context().live = &live;
        menus_init(c);
        // The rectangles are left, top, right, bottom, and the tests compare menu positions with
        // them. The kit list, for example, must start at this field's bottom edge, 24, and span
        // 300 to 380.
        kit_field = add_widget(kWidgetField, 0, kWfDropDown, {300, 8, 380, 24}, "");
        seq_field = add_widget(kWidgetField, 0, kWfDropDown, {400, 8, 480, 24}, "");
        // Placed low on the surface on purpose: a list has no room below 486 and must open upwards
        // from 470.
        theme_field = add_widget(kWidgetField, 0, kWfDropDown, {655, 470, 777, 486}, "");
        // The id ties this field to slot 1: a click event that passes only the field opens the
        // menu for that slot.
        sample_field = add_widget(kWidgetField, widget_id(7, 1, 1), kWfSampleName, {8, 101, 122, 116}, "");
    }
    // The reverse of SetUp: the menus close while the context still points at live objects, then
    // the context lets go of them, and only then does the base class clean up.
    void TearDown() override {
        close_menus();
        ui_context_detach();
        StorageTest::TearDown();
    }

    // A kit is a folder holding KIT.TXT, so the last part of rel is the kit's name and what
    // precedes it is the folder it is listed under. "DRUMS/A" gives kit A in DRUMS.
    void kit(const std::string& rel) {
        make_dirs(path("KITS/" + rel));
        put_text_file(path("KITS/" + rel + "/KIT.TXT"), kEmptyKit);
    }
    // A sequence is a single text file, unlike a kit, so only the part of rel before the last
    // slash becomes a folder. "ELSE/PAIR" makes SEQS/ELSE and writes PAIR.TXT in it.
    void seq(const std::string& rel) {
        size_t slash = rel.rfind('/');
        if (slash != std::string::npos) make_dirs(path("SEQS/" + rel.substr(0, slash)));
        else make_dirs(path("SEQS"));
        // The fixture's current live state written out as text, which gives the loader a real
        // sequence to read.
        put_text_file(path("SEQS/" + rel + ".TXT"), text_of(live));
    }
    static bool send(const InputEvent& e) { return menus_input(e); }
    // Positive deltas scroll up and negative ones down; 120 is one notch.
    static InputEvent wheel(int x, int y, int delta) {
        InputEvent e = mouse(InputType::MouseWheel, x, y);
        e.wheel = delta;
        return e;
    }
    // The middle of a visible tree row.
    static void tree_point(int row, int* x, int* y) {
        *x = ui_context().tree.rect.left + 20;
        *y = ui_context().tree.rect.top + 1 + (row - ui_context().tree.first) * kTreeRowHeight + 6;
    }
    // Row counts from the top of the whole list, not of the visible part, so it must be scrolled
    // into view first. The move puts the highlight on the row before the button goes up; no press
    // is needed, as the list acts on the release.
    static void release_on_row(int row, int button, uint16_t mods = 0) {
        int x, y;
        tree_point(row, &x, &y);
        send(mouse(InputType::MouseMove, x, y));
        send(mouse(InputType::MouseUp, x, y, button, mods));
    }
    // Puts the row's kind in front of its text, so one string checks both. In the expected lists 0
    // is an entry outside any folder, 1 a closed folder, 2 an open one, 3 an entry with more after
    // it in its folder and 4 the last entry there.
    static std::vector<std::string> tree_rows() {
        std::vector<std::string> out;
        for (int r = 0; r < ui_context().tree.count; ++r) out.push_back(std::to_string(ui_context().tree.rows[r].kind) + tree_row_text(r));
        return out;
    }
    // Centre of a sample menu entry (visible).
    static void entry_point(int column, int entry, int* x, int* y) {
        // Columns lie side by side at one fixed width, but each scrolls on its own, so the row
        // offset uses that column's first visible entry.
        const SampleMenu& m = ui_context().sample_menu;
        *x = m.rect.left + column * kSampleColumnWidth + 20;
        *y = m.rect.top + 1 + (entry - m.cols[column].first) * kSampleMenuRowHeight + 6;
    }
    static void hover_entry(int column, int entry) {
        int x, y;
        entry_point(column, entry, &x, &y);
        send(mouse(InputType::MouseMove, x, y));
    }
    // The move comes first so that the entry is highlighted when the button goes up. For a left
    // click on "browse..." or "add folder..." this returns only after the dialog has ended, so
    // ui.script must be set before the call.
    static void release_entry(int column, int entry, int button = kButtonLeft) {
        int x, y;
        entry_point(column, entry, &x, &y);
        send(mouse(InputType::MouseMove, x, y));
        send(mouse(InputType::MouseUp, x, y, button));
    }
    // Looks the entry up by its text, since command positions shift down by one for each sample
    // folder listed above them. Returns -1 if no entry has that name.
    static int find_entry(int column, const char* name) {
        const SampleColumn& c = ui_context().sample_menu.cols[column];
        for (int i = 0; i < c.count; ++i)
            if (std::strcmp(c.entries[i].name, name) == 0) return i;
        return -1;
    }
    // Folders get a trailing slash, so a folder and a file of the same name would not compare
    // equal.
    static std::vector<std::string> column_names(int column) {
        std::vector<std::string> out;
        const SampleColumn& c = ui_context().sample_menu.cols[column];
        for (int i = 0; i < c.count; ++i) out.push_back(std::string(c.entries[i].name) + (c.entries[i].kind == kEntryFolder ? "/" : ""));
        return out;
    }
    // Writes the same WAV data whatever the extension. A ".txt" made this way holds valid sound,
    // so its absence from a menu shows that files are picked by name.
    void sample_file(const std::string& rel) {
        size_t slash = rel.rfind('/');
        if (slash != std::string::npos) make_dirs(path(rel.substr(0, slash)));
        put_file(path(rel), pcm16_wav(saw(1500)));
    }
};

}  // namespace

TEST_F(MenuTest, ThirtyKitsShowFourteenRowsAScrollBarAndTheWheelMovesThree) {
    for (int i = 1; i <= 30; ++i) {
        char name[8];
        // Two digits keep the sorted order the same as the numeric one, so K01 is row 0 and K21 is
        // row 20.
        std::snprintf(name, sizeof name, "K%02d", i);
        kit(name);
    }
    open_library_list(kit_field, kLibraryKits);
    ASSERT_TRUE(ui_context().tree.open);
    EXPECT_EQ(ui_context().tree.count, 30);
    EXPECT_EQ(ui_context().tree.visible, 14);
    // 14 rows of 13 pixels plus one pixel of border at the top and bottom: 184.
    EXPECT_EQ(ui_context().tree.rect.bottom - ui_context().tree.rect.top, 14 * 13 + 2);
    EXPECT_EQ(ui_context().tree.rect.top, 24);  // directly below the field, as wide as it
    EXPECT_EQ(ui_context().tree.rect.left, 300);
    EXPECT_EQ(ui_context().tree.rect.right, 380);
    EXPECT_EQ(ui_context().tree.first, 0);
    int x = ui_context().tree.rect.left + 10, y = ui_context().tree.rect.top + 20;

    struct Move {
        int delta;
        int first;
    };
    // The moves build on each other, at three rows a notch. From 3, two notches give 9; ten more
    // ask for 39 but stop at 16, which is 30 rows less the 14 visible; one back gives 13, and nine
    // more stop at 0.
    static const Move kMoves[] = {{-120, 3}, {-240, 9}, {-120 * 10, 16}, {120, 13}, {360 * 3, 0}};
    for (const Move& s : kMoves) {
        SCOPED_TRACE(s.delta);
        EXPECT_TRUE(send(wheel(x, y, s.delta)));
        EXPECT_EQ(ui_context().tree.first, s.first);
    }
    // The scroll bar pages below its thumb, and the thumb drags the list in proportion.
    int bar_x = ui_context().tree.rect.right - 4;
    // A press below the thumb moves by one page of 14 rows, still short of the limit of 16. The
    // release ends the press before the next one starts.
    send(mouse(InputType::MouseDown, bar_x, ui_context().tree.rect.bottom - 4));
    send(mouse(InputType::MouseUp, bar_x, ui_context().tree.rect.bottom - 4));
    EXPECT_EQ(ui_context().tree.first, 14);
    send(mouse(InputType::MouseDown, bar_x, ui_context().tree.rect.top + 4));  // above the thumb
    EXPECT_EQ(ui_context().tree.first, 0);
    send(mouse(InputType::MouseUp, bar_x, ui_context().tree.rect.top + 4));
    // The same point as the press before, but paging to the top has brought the thumb under it, so
    // this press starts a drag.
    send(mouse(InputType::MouseDown, bar_x, ui_context().tree.rect.top + 4));  // on the thumb now
    EXPECT_TRUE(ui_context().tree.dragging);
    // The pointer ends far below the list: the drag must keep following it there and stop at the
    // last full page.
    send(mouse(InputType::MouseMove, bar_x, ui_context().tree.rect.bottom + 100));
    EXPECT_EQ(ui_context().tree.first, 16);
    send(mouse(InputType::MouseUp, bar_x, ui_context().tree.rect.bottom + 100));
    EXPECT_FALSE(ui_context().tree.dragging);

    // A left release on a row loads that kit and closes the list.
    release_on_row(20, kButtonLeft);
    EXPECT_FALSE(ui_context().tree.open);
    EXPECT_STREQ(identity.kit_name, "K21");
}

TEST_F(MenuTest, TreeOpensTheCurrentFolderAndTheArrowKeysWalkIt) {
    kit("DRUMS/A");
    kit("DRUMS/B");
    kit("HATS/H1");
    make_dirs(path("KITS/EMPTY"));  // no kits: not shown
    kit("C");
    // The current kit has to be set before the list opens, because opening decides which folder to
    // unfold and which row to mark.
    std::snprintf(identity.kit_name, sizeof identity.kit_name, "B");
    std::snprintf(identity.kit_folder, sizeof identity.kit_folder, "DRUMS");
    open_library_list(kit_field, kLibraryKits);
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"2DRUMS", "3A", "4B", "1HATS", "0C"}));
    // The marked row is the loaded kit and the current row is the keyboard highlight. They start
    // together on B, row 2 after DRUMS and A.
    EXPECT_EQ(ui_context().tree.marked, 2);
    EXPECT_EQ(ui_context().tree.current, 2);

    struct Move {
        uint32_t key;
        int current;
        std::vector<std::string> rows;
    };
    const std::vector<std::string> drums_open = {"2DRUMS", "3A", "4B", "1HATS", "0C"};
    const std::vector<std::string> closed = {"1DRUMS", "1HATS", "0C"};
    const std::vector<std::string> hats_open = {"1DRUMS", "2HATS", "4H1", "0C"};
    // Each key acts on the state left by the one before, so the order matters. DRUMS is closed by
    // the fourth key, which is why it still shows as 1 once HATS is open.
    const Move kMoves[] = {
        {kKeyLeft, 0, drums_open},   // from an entry to its folder
        {kKeyLeft, 0, closed},       // closes the folder
        {kKeyRight, 0, drums_open},  // opens it again
        {kKeyLeft, 0, closed},
        {kKeyDown, 1, closed},
        {kKeyEnter, 1, hats_open},  // Enter on a folder opens it
        {kKeyDown, 2, hats_open},
        {kKeyEnd, 3, hats_open},
        {kKeyHome, 0, hats_open},
        {kKeyUp, 0, hats_open},  // clamped
    };
    for (const Move& s : kMoves) {
        SCOPED_TRACE(s.key);
        EXPECT_TRUE(send(key(s.key)));
        EXPECT_EQ(ui_context().tree.current, s.current);
        EXPECT_EQ(tree_rows(), s.rows);
    }
    // The table ends on row 0, so two steps down pass HATS and reach H1 on row 2.
    send(key(kKeyDown));
    send(key(kKeyDown));
    send(key(kKeyEnter));  // H1
    EXPECT_FALSE(ui_context().tree.open);
    EXPECT_STREQ(identity.kit_name, "H1");
    EXPECT_STREQ(identity.kit_folder, "HATS");
}

TEST_F(MenuTest, RightClickLoadsTheMatchingSequenceOnlyWhenThereIsOne) {
    kit("SOLO");
    kit("PAIR");
    // The match lies in a folder of another name, so it has to be found by the kit's name across
    // folders. OTHER is there so that loading just any sequence would fail the test.
    seq("ELSE/PAIR");
    seq("OTHER");
    open_library_list(kit_field, kLibraryKits);
    ASSERT_EQ(tree_rows(), (std::vector<std::string>{"0PAIR", "0SOLO"}));
    // SOLO goes first, while no sequence is loaded; after PAIR the name would not be empty and the
    // check below would prove nothing.
    release_on_row(1, kButtonRight);
    EXPECT_STREQ(identity.kit_name, "SOLO");
    EXPECT_STREQ(identity.seq_name, "");  // no sequence called SOLO

    open_library_list(kit_field, kLibraryKits);
    release_on_row(0, kButtonLeft, kModShift);  // Shift: the same as the right button
    EXPECT_STREQ(identity.kit_name, "PAIR");
    EXPECT_STREQ(identity.seq_name, "PAIR");
    EXPECT_STREQ(identity.seq_folder, "ELSE");
}

TEST_F(MenuTest, ThemeListStartsWithDefaultAndAChoiceIsWritten) {
    make_dirs(path("THEMES"));
    put_text_file(path("THEMES/DARK.TXT"), "[tuv]\r\n");
    open_library_list(theme_field, kLibraryThemes);
    // DEFAULT heads the list without a file behind it; only DARK was written to the folder.
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"0DEFAULT", "0DARK"}));
    EXPECT_EQ(ui_context().tree.marked, 0);
    EXPECT_EQ(ui_context().tree.rect.bottom, 470);  // no room below the field: right above it
    release_on_row(1, kButtonLeft);
    EXPECT_STREQ(g_settings.theme, "DARK");
    // The callback must run exactly once for one choice.
    EXPECT_EQ(themes, 1);
    // The choice must also reach the settings file, not just the settings in memory.
    EXPECT_NE(get_text_file(path("ZAV.INI")).find("DARK"), std::string::npos);
}

TEST_F(MenuTest, SampleMenuFollowsTheSlotsPathButStopsOpeningFoldersInTheLastColumn) {
    std::string deep = "samples";
    // Seven nested folders, each with one file, so that level 6 has both a file and a subfolder to
    // tell apart.
    for (int level = 1; level <= 7; ++level) {
        deep += "/L" + std::to_string(level);
        sample_file(deep + "/hit" + std::to_string(level) + ".wav");
    }
    sample_file("samples/top.wav");
    ASSERT_EQ(add_folder(path("samples").c_str()), kSettingsOk);
    // The slot holds the sample of level 6: the menu opens along its path.
    load_slot(1, path("samples/L1/L2/L3/L4/L5/L6/hit6.wav"), pcm16_wav(saw(1500)));
    open_sample_menu(sample_field, 1);
    ASSERT_TRUE(ui_context().sample_menu.open);
    // Column 0 holds the folders and commands, column 1 the contents of "samples", column 2 those
    // of L1, and so on to column 7 with those of L6. Opening L7 would need a ninth.
    EXPECT_EQ(ui_context().sample_menu.columns, 8);
    EXPECT_EQ(column_names(1), (std::vector<std::string>{"L1/", "top.wav"}));
    EXPECT_EQ(column_names(6), (std::vector<std::string>{"L6/", "hit5.wav"}));
    // The eighth column shows level 6's files but not its subfolder L7.
    EXPECT_EQ(column_names(7), (std::vector<std::string>{"hit6.wav"}));
    EXPECT_EQ(ui_context().sample_menu.cols[7].chosen, 0);
    // Each column before the last must have the folder on the slot's path chosen.
    for (int c = 0; c < 7; ++c) EXPECT_GE(ui_context().sample_menu.cols[c].chosen, 0) << c;
    // Eight columns fit within the surface from the field's left edge.
    EXPECT_EQ(ui_context().sample_menu.rect.left, 8);
    EXPECT_EQ(ui_context().sample_menu.rect.right, 8 + 8 * kSampleColumnWidth);
    EXPECT_EQ(ui_context().sample_menu.rect.top, 116);  // below the field
}

TEST_F(MenuTest, HoveringAuditionsEachSampleAndLeavingSilences) {
    sample_file("kit/a.wav");
    sample_file("kit/b.wav");
    sample_file("kit/c.txt");
    ASSERT_EQ(add_folder(path("kit").c_str()), kSettingsOk);
    open_sample_menu(sample_field, 1);
    // Added folders stand above the commands, so entry 0 of the first column is "kit".
    release_entry(0, 0);  // open the folder
    ASSERT_EQ(ui_context().sample_menu.columns, 2);
    EXPECT_EQ(column_names(1), (std::vector<std::string>{"a.wav", "b.wav"}));
    hover_entry(1, 0);
    EXPECT_TRUE(auditioning());
    // The audition loads into slot 0 of the separate preview store, so its path tells which sample
    // is being heard.
    EXPECT_EQ(std::string(preview_store()->slots[0].path), path("kit/a.wav"));
    hover_entry(1, 1);
    EXPECT_TRUE(auditioning());
    EXPECT_EQ(std::string(preview_store()->slots[0].path), path("kit/b.wav"));
    hover_entry(0, 0);  // a folder: silence
    EXPECT_FALSE(auditioning());
    hover_entry(1, 0);
    EXPECT_TRUE(auditioning());
    // Over neither column, so no entry is highlighted and the sound must stop while the menu stays
    // open.
    send(mouse(InputType::MouseMove, 700, 400));  // off the menu
    EXPECT_FALSE(auditioning());
    hover_entry(1, 1);
    EXPECT_TRUE(auditioning());
    send(key(kKeyEscape));
    EXPECT_FALSE(ui_context().sample_menu.open);
    EXPECT_FALSE(auditioning());
}

TEST_F(MenuTest, CommandsAreGreyedByTheSlotAndTheArrowKeysSkipThem) {
    struct Case {
        const char* name;
        int holds;  // 0 empty, 1 synth, 2 sample
        bool edit, unload, synth;
        const char* first_key_entry;  // where Down from nothing lands
    };
    static const Case kCases[] = {
        {"empty", 0, false, false, true, "SYNTH"},
        {"synth", 1, false, true, false, "UNLOAD"},
        {"sample", 2, true, true, true, "EDIT"},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        // The passes share one fixture, so each starts by removing what the last one put in the
        // slot.
        clear_slot(store, 1);
        if (k.holds == 1) set_synth(store, 1);
        if (k.holds == 2) load_slot(1, path("one.wav"), pcm16_wav(saw(1500)));
        open_sample_menu(sample_field, 1);
        const SampleColumn& c0 = ui_context().sample_menu.cols[0];
        // No sample folder was added, so the column holds the commands alone and their indexes are
        // fixed: EDIT is 1, UNLOAD 2, SYNTH 3.
        ASSERT_EQ(column_names(0),
                  (std::vector<std::string>{"FAVES", "EDIT", "UNLOAD", "SYNTH", "browse...", "add folder..."}));
        EXPECT_TRUE(c0.entries[0].disabled);  // no favourites yet
        EXPECT_EQ(!c0.entries[1].disabled, k.edit);
        EXPECT_EQ(!c0.entries[2].disabled, k.unload);
        EXPECT_EQ(!c0.entries[3].disabled, k.synth);
        hover_entry(0, 1);  // the mouse can't highlight a greyed entry either
        EXPECT_EQ(ui_context().sample_menu.hover_entry, k.edit ? 1 : -1);
        // Leaving the menu clears the highlight, so that Down starts from nothing in each case,
        // including the one where the hover above took hold.
        send(mouse(InputType::MouseMove, 700, 400));
        send(key(kKeyDown));
        EXPECT_STREQ(c0.entries[ui_context().sample_menu.hover_entry].name, k.first_key_entry);
        send(key(kKeyHome));  // the first enabled one
        EXPECT_STREQ(c0.entries[ui_context().sample_menu.hover_entry].name, k.first_key_entry);
        send(key(kKeyEnd));
        EXPECT_STREQ(c0.entries[ui_context().sample_menu.hover_entry].name, "add folder...");
        send(key(kKeyUp));
        EXPECT_STREQ(c0.entries[ui_context().sample_menu.hover_entry].name, "browse...");
        send(key(kKeyUp));
        // Going up from "browse...", SYNTH is next unless it is greyed. With a synth in the slot
        // it is, and the highlight passes over it to UNLOAD.
        const char* above = k.synth ? "SYNTH" : "UNLOAD";
        EXPECT_STREQ(c0.entries[ui_context().sample_menu.hover_entry].name, above);
        close_sample_menu();
    }
}

TEST_F(MenuTest, ChoosingLoadsUnloadsAndMakesTheSynth) {
    sample_file("pads/warm.wav");
    ASSERT_EQ(add_folder(path("pads").c_str()), kSettingsOk);
    // A value other than zero, so that the check after loading can show the edit was reset.
    live.edits[1].trim_start = 5;
    ASSERT_EQ(session.undo->pending, 0);
    open_sample_menu(sample_field, 1);
    // Down from no highlight lands on the first enabled entry, which is the folder; Right opens it
    // and moves the highlight to its first file.
    send(key(kKeyDown));   // "pads"
    send(key(kKeyRight));  // into it, on warm.wav
    EXPECT_EQ(ui_context().sample_menu.hover_column, 1);
    send(key(kKeyEnter));
    EXPECT_FALSE(ui_context().sample_menu.open);
    EXPECT_EQ(std::string(store->slots[1].path), path("pads/warm.wav"));
    EXPECT_EQ(live.edits[1].trim_start, 0);  // the slot's edit is cleared
    EXPECT_EQ(session.undo->pending, 1);  // the edit waits for its undo step

    open_sample_menu(sample_field, 1);
    release_entry(0, find_entry(0, "SYNTH"));
    EXPECT_TRUE(store->slots[1].is_synth);
    open_sample_menu(sample_field, 1);
    release_entry(0, find_entry(0, "UNLOAD"));
    EXPECT_EQ(store->slots[1].frames, 0u);
    EXPECT_FALSE(store->slots[1].is_synth);
    // One entry for each change to slot 1: loading the file, making the synth and unloading it.
    EXPECT_EQ(engine.stopped_slots, (std::vector<int>{1, 1, 1}));  // the channel stopped each time
}

TEST_F(MenuTest, RightClicksToggleFavouritesAndRemoveFolders) {
    sample_file("loops/one.wav");
    sample_file("loops/two.dmc");
    ASSERT_EQ(add_folder(path("loops").c_str()), kSettingsOk);
    open_sample_menu(sample_field, 1);
    release_entry(0, 0);
    // The right button marks the file and leaves the menu open, so the checks below can read the
    // same columns.
    release_entry(1, 1, kButtonRight);  // two.dmc becomes a favourite
    ASSERT_EQ(g_faves.count, 1);
    EXPECT_TRUE(ui_context().sample_menu.cols[1].entries[1].fave);
    EXPECT_FALSE(ui_context().sample_menu.cols[0].entries[find_entry(0, "FAVES")].disabled);
    EXPECT_NE(get_text_file(path("ZAV.INI")).find("two.dmc"), std::string::npos);
    // FAVES was greyed until the first favourite existed; now it opens like a folder.
    release_entry(0, find_entry(0, "FAVES"));
    EXPECT_EQ(column_names(1), (std::vector<std::string>{"two.dmc"}));
    release_entry(1, 0, kButtonRight);  // and no longer
    EXPECT_EQ(g_faves.count, 0);

    // Removing the folder asks first.
    std::vector<std::string> questions;
    // Answers the question that removing a folder brings up, and keeps its text. Capturing by
    // reference is sound because the dialog runs and ends inside release_entry below, while the
    // locals still exist.
    ui.script = [&](InputEvent* e) {
        questions.push_back(top_modal()->message);
        *e = key(kKeyEnter);  // "remove"
        return true;
    };
    release_entry(0, 0, kButtonRight);
    EXPECT_EQ(questions, (std::vector<std::string>{"remove loops from your samples list?"}));
    EXPECT_EQ(g_sample_folders.count, 0);
    EXPECT_TRUE(ui_context().sample_menu.open);  // opened again without it
    // With the only folder gone, the commands move up and FAVES is entry 0.
    EXPECT_STREQ(ui_context().sample_menu.cols[0].entries[0].name, "FAVES");
}

TEST_F(MenuTest, WheelScrollsTheColumnUnderThePointerAndNonWavFilesShowTheirKind) {
    // Starting at 100 gives names of equal length, s100 to s119, that sort in the order they were
    // made.
    for (int i = 0; i < 20; ++i) sample_file("many/s" + std::to_string(100 + i) + ".wav");
    ASSERT_EQ(add_folder(path("many").c_str()), kSettingsOk);
    open_sample_menu(sample_field, 1);
    release_entry(0, 0);
    EXPECT_EQ(ui_context().sample_menu.rows, kSampleMenuRows);
    int x, y;
    entry_point(1, 0, &x, &y);
    // One notch moves three entries here too.
    send(wheel(x, y, -120));
    EXPECT_EQ(ui_context().sample_menu.cols[1].first, 3);
    // Five notches ask for 15 more entries; the column stops where its last page is full, and the
    // first column stays put.
    send(wheel(700, 20, -120 * 5));  // not over a column: the last one
    EXPECT_EQ(ui_context().sample_menu.cols[1].first, 20 - kSampleMenuRows);
    EXPECT_EQ(ui_context().sample_menu.cols[0].first, 0);
    // A press outside closes.
    send(mouse(InputType::MouseDown, 700, 20));
    EXPECT_FALSE(ui_context().sample_menu.open);
}

TEST_F(MenuTest, Screenshot) {
    sample_file("drums/kick.wav");
    sample_file("drums/snare.wav");
    sample_file("drums/zap.dmc");
    sample_file("drums/hats/open.wav");
    sample_file("vox/hey.wav");
    ASSERT_EQ(add_folder(path("drums").c_str()), kSettingsOk);
    ASSERT_EQ(add_folder(path("vox").c_str()), kSettingsOk);
    ASSERT_EQ(add_fave(path("drums/snare.wav").c_str()), kSettingsOk);
    // The slot holds a file from "drums", so the menu opens along that path and column 1 already
    // lists the folder.
    load_slot(1, path("drums/kick.wav"), pcm16_wav(saw(1500)));
    set_value_text(sample_field, "kick");
    open_sample_menu(sample_field, 1);
    hover_entry(1, find_entry(1, "snare.wav"));
    // Painted back to front: the fill covers old pixels, then come the widgets, and the menu last
    // so that it lies over them.
    fill_rect(0, 0, kSurfaceWidth, kSurfaceHeight, 3);
    paint_widgets(kRegionSurface, 0, widget_count());
    paint_menus(kRegionSurface);
    std::string dir = shots_folder();
    folder_make(dir.c_str());
    EXPECT_TRUE(save_surface_png(*back_buffer(), (dir + "/sample-menu.png").c_str()));
}

TEST_F(MenuTest, AddFolderReopensTheMenuWithTheNewFolderOpen) {
    sample_file("newdir/a.wav");
    open_sample_menu(sample_field, 1);
    // Typing the name and pressing Enter goes into the folder; the second Enter accepts it.
    std::vector<InputEvent> keys = {text_event("newdir"), key(kKeyEnter), key(kKeyEnter)};
    size_t at = 0;
    std::string title;
    // Called for each event the dialog wants. The title is read on the first call because the
    // dialog exists only while the script is being asked. False means there are no more keys.
    ui.script = [&](InputEvent* e) {
        if (at == 0) {
            title = top_modal()->title;
            EXPECT_TRUE(widget(top_modal()->first_row)->flags & kWfHidden);  // drawn whole by the dialog
        }
        if (at >= keys.size()) return false;
        *e = keys[at++];
        return true;
    };
    release_entry(0, find_entry(0, "add folder..."));
    EXPECT_EQ(title, "a folder of samples to add to the list");
    ASSERT_EQ(g_sample_folders.count, 1);
    ASSERT_TRUE(ui_context().sample_menu.open);
    EXPECT_EQ(ui_context().sample_menu.columns, 2);
    // The new folder is the only one, so it is entry 0, and its files fill the second column.
    EXPECT_EQ(ui_context().sample_menu.cols[0].chosen, 0);
    EXPECT_EQ(column_names(1), (std::vector<std::string>{"a.wav"}));
    EXPECT_NE(get_text_file(path("ZAV.INI")).find("newdir"), std::string::npos);
}

TEST_F(MenuTest, BrowseLoadsTheChosenFile) {
    sample_file("far/away.wav");
    open_sample_menu(sample_field, 2);
    // Inside "far" the first Down lands on ".." and the second on away.wav, which Enter then
    // loads.
    std::vector<InputEvent> keys = {text_event("far"), key(kKeyEnter), key(kKeyDown), key(kKeyDown), key(kKeyEnter)};
    size_t at = 0;
    bool heard = false;
    ui.script = [&](InputEvent* e) {
        // Checked before each key is handed over and kept once true, because the sound has stopped
        // by the time the dialog returns.
        heard = heard || auditioning();
        if (at >= keys.size()) return false;
        *e = keys[at++];
        return true;
    };
    release_entry(0, find_entry(0, "browse..."));
    EXPECT_TRUE(heard);  // the selected file was auditioned
    EXPECT_FALSE(auditioning());
    EXPECT_EQ(std::string(store->slots[2].path), path("far/away.wav"));
}

TEST_F(MenuTest, SoundsOfTheOtherFormatsAreListedAuditionedAndLoaded) {
    // An AIFF (read through libsndfile): listed beside the WAV with its kind shown, auditioned on
    // hover, loaded on a choice; a text file stays out. The browse dialog lists it too.
    make_dirs(path("mixed"));
    // The samples are 16-bit, but the AIFF writer takes 32-bit values, so they are widened below.
    const std::vector<int16_t> tone = saw(1500);
    put_file(path("mixed/pad.aiff"), aiff(1, 44100, 16, std::vector<int32_t>(tone.begin(), tone.end())));
    sample_file("mixed/kick.wav");
    sample_file("mixed/notes.txt");
    ASSERT_EQ(add_folder(path("mixed").c_str()), kSettingsOk);
    open_sample_menu(sample_field, 1);
    release_entry(0, 0);
    EXPECT_EQ(column_names(1), (std::vector<std::string>{"kick.wav", "pad.aiff"}));
    hover_entry(1, 1);
    EXPECT_TRUE(auditioning());
    EXPECT_EQ(std::string(preview_store()->slots[0].path), path("mixed/pad.aiff"));
    release_entry(1, 1);
    EXPECT_EQ(std::string(store->slots[1].path), path("mixed/pad.aiff"));
    EXPECT_TRUE(is_sound_file_format(store->slots[1].source_format));

    // into the folder; then "..", kick.wav, pad.aiff (the text file is not listed)
    std::vector<InputEvent> keys = {text_event("mixed"), key(kKeyEnter), key(kKeyDown), key(kKeyDown), key(kKeyDown),
                                    key(kKeyEnter)};
    size_t at = 0;
    // Set only now, since the first half of the test opens no dialog.
    ui.script = [&](InputEvent* e) {
        if (at >= keys.size()) return false;
        *e = keys[at++];
        return true;
    };
    // Slot 2 this time, so that the file already in slot 1 cannot pass for the result of browsing.
    open_sample_menu(sample_field, 2);
    release_entry(0, find_entry(0, "browse..."));
    EXPECT_EQ(std::string(store->slots[2].path), path("mixed/pad.aiff"));
}

TEST_F(MenuTest, ScreenServicesReachTheMenus) {
    kit("ONE");
    // Starts all null, so the check after the call proves that each of the five services was
    // filled in.
    ScreenServices sv = {};
    RenderCommand rc = {};
    menus_install_services(&sv, rc);
    ASSERT_TRUE(sv.sample_menu_event && sv.open_library_list && sv.save_kit && sv.save_sequence && sv.render);
    sv.sample_menu_event(nullptr, sample_field, kEvClick);  // the field of slot 1
    ASSERT_TRUE(ui_context().sample_menu.open);
    EXPECT_EQ(ui_context().sample_menu.slot, 1);
    EXPECT_TRUE(widget(sample_field)->flags & kWfOn);
    // Starts as the hand, so finding the arrow proves that the call wrote it.
    CursorId c = kCursorHand;
    EXPECT_TRUE(menus_cursor(500, 300, &c));
    EXPECT_EQ(c, kCursorArrow);
    sv.sample_menu_event(nullptr, sample_field, kEvClick);  // a second click closes
    EXPECT_FALSE(ui_context().sample_menu.open);
    EXPECT_FALSE(widget(sample_field)->flags & kWfOn);
    sv.open_library_list(nullptr, kLibraryKits, kit_field);
    EXPECT_TRUE(ui_context().tree.open);
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"0ONE"}));
}

// The tree lines and the frame of the current kit are drawn where they show, on the list's body
// and on the highlighted row, in every theme a new installation has.
TEST_F(MenuTest, TreeLinesAndTheCurrentValueFrameShowInEveryFactoryTheme) {
    kit("DRUMS/A");
    kit("DRUMS/B");
    kit("C");
    std::snprintf(identity.kit_name, sizeof identity.kit_name, "B");
    std::snprintf(identity.kit_folder, sizeof identity.kit_folder, "DRUMS");
    // Reads one painted pixel back as a colour. The stride counts pixels, not bytes, as it is used
    // directly as an index.
    auto colour_at = [](int x, int y) {
        const Surface* bb = back_buffer();
        return colour_from_pixel(bb->pixels[y * bb->stride + x]);
    };
    for (const auto& [name, theme] : factory_themes()) {
        SCOPED_TRACE(name);
        apply_theme(theme, false);
        open_library_list(kit_field, kLibraryKits);
        ASSERT_EQ(tree_rows(), (std::vector<std::string>{"2DRUMS", "3A", "4B", "0C"}));
        ASSERT_EQ(ui_context().tree.marked, 2);
        // Moves the highlight off the loaded kit, so the highlighted row and the framed row can be
        // measured apart.
        send(key(kKeyUp));  // the highlight on A, the frame stays on B
        ASSERT_EQ(ui_context().tree.current, 1);
        const UiRect r = ui_context().tree.rect;
        paint_menus({r.left, r.top, r.right + 3, r.bottom + 3});
        auto row_top = [&](int row) { return r.top + 1 + row * kTreeRowHeight; };
        int line_x = r.left + 4 + 3;
        // Row 3 is neither highlighted nor framed, so it gives the plain background; row 1 gives
        // the highlighted one. Both are taken near the right edge, clear of these short names.
        uint32_t body = colour_at(r.right - 4, row_top(3) + 6), lit = colour_at(r.right - 4, row_top(1) + 6);
        ASSERT_NE(body, lit);
        // Contrast is a ratio times 100, so a minimum of 150 would mean 1.5 to 1. The text names
        // the failing pair in the message.
        struct Seen {
            const char* what;
            uint32_t mark, background;
            int min_x100;
        };
        // The tree line is measured on both backgrounds, since a colour that stands out on the
        // plain body can vanish on the highlight.
        const Seen kSeen[] = {
            {"tree line", colour_at(line_x, row_top(2) + 2), body, kLineContrastX100},
            {"tree line on the highlighted row", colour_at(line_x, row_top(1) + 10), lit, kLineContrastX100},
            {"frame, left edge", colour_at(r.left + 1, row_top(2) + 6), body, kLineContrastX100},
            {"frame, top edge", colour_at(r.right - 4, row_top(2)), body, kLineContrastX100},
            {"highlighted row", lit, body, kRowContrastX100},
        };
        for (const Seen& k : kSeen)
            EXPECT_GE(contrast_ratio_x100(k.mark, k.background), k.min_x100) << k.what;
        // Closing lets the next theme open a fresh list with the highlight back on B, so that one
        // Up reaches A again.
        close_menus();
    }
}
