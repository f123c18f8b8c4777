// The library dialogs driven through the modal loop over a temporary program folder: saving with
// the folder list, the save button's state, renaming entries, the folder picture editor and
// renaming a sample.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "storage/storage_fixture.h"
#include "ui/library_dialogs.h"
#include "ui_fixture.h"

namespace {

const char kEmptyKit[] = "[k]\r\n[c1] NULL\r\n[c2] NULL\r\n[c3] NULL NULL\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n";

// Feeds the modal loop with input in stages. A step checks the dialog and returns the next events;
// it runs once the events of the step before have been handed out, so its expectations see what
// that input did.
struct Script {
    std::vector<std::function<std::vector<InputEvent>()>> steps;
    std::vector<InputEvent> queue;
    size_t step = 0, at = 0;
    // Loops rather than tests once, so that a step returning an empty list is passed over. False
    // means the steps and their events are used up.
    bool next(InputEvent* e) {
        while (at >= queue.size()) {
            if (step >= steps.size()) return false;
            queue = steps[step++]();
            at = 0;
        }
        *e = queue[at++];
        return true;
    }
};

std::vector<InputEvent> press_release(int x, int y) {
    return {mouse(InputType::MouseDown, x, y), mouse(InputType::MouseUp, x, y)};
}
// Presses 4 pixels inside the left edge, which on a drop-down field is the text part; the right
// end opens the list.
std::vector<InputEvent> click(int row) {
    const Widget* w = widget(row);
    return press_release(w->hit.left + 4, centre_y(w->hit));
}
// Select-all and backspace empty the field first, so the new text replaces the old. An empty text
// adds no text event and leaves the field blank.
std::vector<InputEvent> retype(int field, const char* text) {
    std::vector<InputEvent> v = click(field);
    v.push_back(key('A', kModCtrl));
    v.push_back(key(kKeyBackspace));
    if (text[0]) v.push_back(text_event(text));
    return v;
}
bool confirm_enabled() {
    const Widget* w = widget(library_dialog_view().confirm_button);
    return w && !(w->flags & kWfDisabled);
}

// Adds a UI fixture and a script to the storage fixture. A test fills script.steps, calls
// run_script() and then the dialog function, which consumes the script while it runs.
class LibraryDialogTest : public StorageTest {
protected:
    UiFixture ui;
    Script script;
    void run_script() {
        ui.script = [this](InputEvent* e) { return script.next(e); };
    }
    // Gives a point 5 pixels in from the cell's top left corner: column 3, row 0 is left + 3 *
    // kPictureCell + 5, top + 5. It reads the open dialog, so it and at_cell() belong inside a
    // script step.
    void cell_point(int col, int row, int* x, int* y) {
        const UiRect& r = library_dialog_view().picture->rect;
        *x = r.left + col * kPictureCell + 5;
        *y = r.top + row * kPictureCell + 5;
    }
    InputEvent at_cell(InputType t, int col, int row) {
        int x, y;
        cell_point(col, row, &x, &y);
        return mouse(t, x, y);
    }
};

}  // namespace

// Three steps: type the name and open the folder list, pick an entry, confirm. The second Enter
// saves because the list has closed by then.
TEST_F(LibraryDialogTest, SaveSequenceTakesAFolderFromTheList) {
    make_dirs(path("SEQS/DRUMS"));
    make_dirs(path("SEQS/AMBIENT"));
    put_text_file(path("SEQS/DRUMS/A.TXT"), text_of(live));
    std::snprintf(identity.seq_name, sizeof identity.seq_name, "OLD");
    script.steps.push_back([] {
        LibraryDialogView v = library_dialog_view();
        EXPECT_STREQ(widget(v.name_field)->text, "OLD");
        EXPECT_STREQ(widget(v.folder_field)->text, "");
        EXPECT_TRUE(widget(v.folder_field)->flags & kWfDropDown);
        std::vector<InputEvent> e = retype(v.name_field, "beat1");
        const Widget* f = widget(v.folder_field);
        std::vector<InputEvent> drop = press_release(f->hit.right - 4, centre_y(f->hit));  // the list
        e.insert(e.end(), drop.begin(), drop.end());
        return e;
    });
    script.steps.push_back([] {
        EXPECT_TRUE(list_open());
        // DRUMS was created first, yet the list starts at AMBIENT, so one Down lands on DRUMS.
        // This Enter takes the list entry and leaves the dialog open for the next step.
        return std::vector<InputEvent>{key(kKeyDown), key(kKeyEnter)};  // AMBIENT, then DRUMS
    });
    script.steps.push_back([] {
        LibraryDialogView v = library_dialog_view();
        EXPECT_FALSE(list_open());
        EXPECT_STREQ(widget(v.name_field)->text, "BEAT1");  // letters are stored upper-case
        EXPECT_STREQ(widget(v.folder_field)->text, "DRUMS");
        EXPECT_TRUE(confirm_enabled());
        return std::vector<InputEvent>{key(kKeyEnter)};
    });
    run_script();
    EXPECT_EQ(run_save_dialog(session, kLibrarySequences), kStorageOk);
    EXPECT_TRUE(exists(path("SEQS/DRUMS/BEAT1.TXT")));
    EXPECT_STREQ(identity.seq_name, "BEAT1");
    EXPECT_STREQ(identity.seq_folder, "DRUMS");
}

TEST_F(LibraryDialogTest, SaveIsRefusedWhileTheNamesBreakTheRule) {
    make_dirs(path("KITS/TOPKIT"));
    put_text_file(path("KITS/TOPKIT/KIT.TXT"), kEmptyKit);
    struct Case {
        const char* name;
        const char* folder;
        bool enabled;
    };
    // CON and LPT1 are device names that Windows reserves, refused here as entry name and as
    // folder name. An empty entry name is refused, while an empty folder means directly under
    // KITS. TOPKIT holds a KIT.TXT and therefore counts as a kit; NEWONE does not exist yet and is
    // accepted.
    static const Case kCases[] = {
        {"", "", false},         {"CON", "", false},        {"KICK1", "", true},
        {"KICK1", "LPT1", false}, {"KICK1", "TOPKIT", false},  // a folder may not be a kit
        {"KICK1", "NEWONE", true},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(std::string(k.name) + "/" + k.folder);
        // An accepted case ends before its second step is called. Starting from a fresh script
        // drops that leftover step and resets the counters, or the next case would begin with it.
        script = Script{};
        script.steps.push_back([&] {
            LibraryDialogView v = library_dialog_view();
            std::vector<InputEvent> e = retype(v.name_field, k.name);
            std::vector<InputEvent> f = retype(v.folder_field, k.folder);
            e.insert(e.end(), f.begin(), f.end());
            e.push_back(key(kKeyEnter));  // ends the typing; saves only when allowed
            return e;
        });
        // Reached only while the dialog is still open after Enter, which is why an enabled case
        // fails here. Escape then closes the dialog and gives kStorageCancelled.
        script.steps.push_back([&] {
            EXPECT_EQ(confirm_enabled(), k.enabled);
            EXPECT_FALSE(k.enabled);  // still open: Enter was refused
            return std::vector<InputEvent>{key(kKeyEscape)};
        });
        run_script();
        StorageResult r = run_save_dialog(session, kLibraryKits);
        EXPECT_EQ(r, k.enabled ? kStorageOk : kStorageCancelled);
        if (k.enabled) {
            std::string dir = std::string("KITS/") + (k.folder[0] ? std::string(k.folder) + "/" : "") + k.name;
            EXPECT_TRUE(exists(path(dir + "/KIT.TXT")));
        }
        EXPECT_EQ(modal_depth(), 0);
    }
}

TEST_F(LibraryDialogTest, RenameEntryNeedsALoadedOneAndRenamesIt) {
    ui.script = [](InputEvent*) {
        ADD_FAILURE() << "no dialog without a loaded kit";
        return false;
    };
    EXPECT_EQ(run_rename_entry_dialog(session, kLibraryKits), kStorageNothingLoaded);

    make_dirs(path("KITS/KICKS"));
    put_text_file(path("KITS/KICKS/KIT.TXT"), kEmptyKit);
    std::snprintf(identity.kit_name, sizeof identity.kit_name, "KICKS");
    script.steps.push_back([] {
        LibraryDialogView v = library_dialog_view();
        EXPECT_STREQ(widget(top_modal()->first_row)->label, "rename kit");
        EXPECT_STREQ(widget(v.name_field)->text, "KICKS");
        EXPECT_EQ(text_entry_widget(), v.name_field);  // typing goes straight into the name
        // No click is needed as the name field already takes the typing; Ctrl+A makes the new text
        // replace KICKS instead of joining it.
        return std::vector<InputEvent>{key('A', kModCtrl), text_event("booms"), key(kKeyEnter)};
    });
    run_script();
    EXPECT_EQ(run_rename_entry_dialog(session, kLibraryKits), kStorageOk);
    EXPECT_TRUE(exists(path("KITS/BOOMS/KIT.TXT")));
    EXPECT_FALSE(exists(path("KITS/KICKS")));
    EXPECT_STREQ(identity.kit_name, "BOOMS");
}

TEST_F(LibraryDialogTest, FolderPictureStrokesPaintLinesWithTheFirstCellsValue) {
    make_dirs(path("SEQS/GROOVES"));
    put_text_file(path("SEQS/GROOVES/A.TXT"), text_of(live));
    // One byte per row from the top, with the highest bit for column 0; 0x80 in byte 0 is cell (0,
    // 0).
    uint8_t before[8] = {0, 0, 0, 0, 0, 0, 0, 0x01};  // (7, 7) set
    ASSERT_TRUE(write_folder_picture(path("SEQS/GROOVES").c_str(), before));
    uint8_t seen_diagonal[8] = {}, seen_cleared[8] = {};
    script.steps.push_back([&] {
        const PictureEditor* pe = library_dialog_view().picture;
        EXPECT_EQ(pe->picture[7], 0x01);  // preset from FOLDER.INI
        // A stroke from (0, 0) to (6, 6): every cell on the diagonal turns on.
        return std::vector<InputEvent>{at_cell(InputType::MouseDown, 0, 0), at_cell(InputType::MouseMove, 6, 6),
                                       at_cell(InputType::MouseUp, 6, 6)};
    });
    // The snapshot is taken here because the next stroke changes the same picture. That stroke is
    // one move from (7, 7) to (3, 3), so the editor has to fill in the cells between; the five
    // cells it crosses go off.
    script.steps.push_back([&] {
        std::memcpy(seen_diagonal, library_dialog_view().picture->picture, 8);
        // Starting on a set cell clears: along row 7 from (7, 7) back to (0, 7), then up to (0, 0).
        return std::vector<InputEvent>{at_cell(InputType::MouseDown, 7, 7), at_cell(InputType::MouseMove, 3, 3),
                                       at_cell(InputType::MouseUp, 3, 3)};
    });
    script.steps.push_back([&] {
        std::memcpy(seen_cleared, library_dialog_view().picture->picture, 8);
        LibraryDialogView v = library_dialog_view();
        std::vector<InputEvent> e = retype(v.name_field, "beats");
        e.push_back(key(kKeyEnter));
        return e;
    });
    run_script();
    EXPECT_EQ(run_rename_folder_dialog(session, kLibrarySequences, "GROOVES"), kStorageOk);
    // Bit 0x80 >> i in byte i, so (2, 2) is 0x20. The stroke set (0, 0) to (6, 6); the 0x01 in the
    // last byte is the preset cell.
    const uint8_t diagonal[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    EXPECT_EQ(std::vector<uint8_t>(seen_diagonal, seen_diagonal + 8), std::vector<uint8_t>(diagonal, diagonal + 8));
    const uint8_t cleared[8] = {0x80, 0x40, 0x20, 0, 0, 0, 0, 0};  // (3,3)..(7,7) went off
    EXPECT_EQ(std::vector<uint8_t>(seen_cleared, seen_cleared + 8), std::vector<uint8_t>(cleared, cleared + 8));
    EXPECT_TRUE(exists(path("SEQS/BEATS/A.TXT")));
    uint8_t stored[8];
    read_folder_picture(path("SEQS/BEATS").c_str(), stored);
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + 8), std::vector<uint8_t>(cleared, cleared + 8));
}

TEST_F(LibraryDialogTest, ClearEmptiesThePictureAndRemovesTheFile) {
    make_dirs(path("KITS/HATS/ONE"));
    put_text_file(path("KITS/HATS/ONE/KIT.TXT"), kEmptyKit);
    uint8_t pic[8] = {0xFF, 0, 0, 0, 0, 0, 0, 0xFF};
    ASSERT_TRUE(write_folder_picture(path("KITS/HATS").c_str(), pic));
    script.steps.push_back([] {
        int clear = -1;
        // The search starts at the first widget of the top dialog, so a button with the same label
        // on the screen below is not hit.
        for (int i = top_modal()->first_row; i < widget_count(); ++i)
            if (std::strcmp(widget(i)->label, "clear") == 0) clear = i;
        EXPECT_STREQ(widget(library_dialog_view().confirm_button)->label, "ozav");
        std::vector<InputEvent> e = click(clear);
        e.push_back(key(kKeyEnter));
        return e;
    });
    run_script();
    EXPECT_EQ(run_rename_folder_dialog(session, kLibraryKits, "HATS"), kStorageOk);
    // A picture with no cell set is stored as a missing FOLDER.INI, not as zero bytes in it.
    EXPECT_FALSE(exists(path("KITS/HATS/FOLDER.INI")));
    EXPECT_TRUE(exists(path("KITS/HATS/ONE/KIT.TXT")));  // the name stayed
}

TEST_F(LibraryDialogTest, RenameSampleOffersTheNameAndKeepsTheKind) {
    load_slot(1, path("kick_01.wav"), pcm16_wav(saw(2000)));
    script.steps.push_back([] {
        LibraryDialogView v = library_dialog_view();
        EXPECT_STREQ(widget(top_modal()->first_row)->label, "rename sample");
        // The name offered for kick_01.wav has no underscore or extension and is in upper case.
        // The extension comes back on confirming: boom becomes BOOM.WAV.
        EXPECT_STREQ(widget(v.name_field)->text, "KICK01");
        return std::vector<InputEvent>{key('A', kModCtrl), text_event("boom"), key(kKeyEnter)};
    });
    run_script();
    EXPECT_TRUE(run_rename_sample_dialog(session, 1));
    EXPECT_STREQ(store->slots[1].name, "BOOM.WAV");
    EXPECT_EQ(std::string(store->slots[1].path), path("kick_01.wav"));  // the file is not touched

    // An empty slot has nothing to rename.
    ui.script = [](InputEvent*) { return false; };
    EXPECT_FALSE(run_rename_sample_dialog(session, 4));
}
