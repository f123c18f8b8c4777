/*
 * Checks how the library on disk is named, located, listed and compared with what is loaded. The
 * fixture builds a real folder tree in an empty program folder, and list_library() fills a shared
 * list per kind that library_list() then hands out, so a test has to list again after changing the
 * tree. Folder pictures are written to and read from a small text file in the folder and also
 * travel with the listed folders. The marks tests need no files: they record an identity and
 * compare it with a sample store and a sequence's text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/sequence.h"
#include "platform/folder.h"
#include "storage/library.h"
#include "storage/sequence_text.h"
#include "support/test_dirs.h"

namespace {

// Gives each test an empty folder of its own as the program's folder, plus helpers that take paths
// relative to it.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_dir_name("zav_library_");
        ASSERT_TRUE(make_empty_dir(dir_)) << dir_;
        ASSERT_TRUE(set_program_folder(dir_.c_str()));
        // Read back from the program, so that expected paths start with the same spelling the
        // library code uses.
        dir_ = program_folder();
        ASSERT_TRUE(setup_library_lists());
    }
    // Tests make a parent before its children. As in the other helpers, a failed ASSERT leaves
    // only this function and not the test.
    void make(const std::string& rel) { ASSERT_TRUE(folder_make((dir_ + "/" + rel).c_str())) << rel; }
    // The content is a dummy: listing is expected to go by names and not to read the files as kits
    // or sequences.
    void touch(const std::string& rel) { write_file(dir_ + "/" + rel, "x"); }
    // "folder/name" for items, "[folder]" for folders, in list order.
    std::string listing(LibraryKind kind) {
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(list_library(kind));
        const LibraryList* l = library_list(kind);
        std::string s;
        for (int i = 0; i < l->folder_count; i++) s += "[" + std::string(l->folders[i].name) + "]";
        for (int i = 0; i < l->item_count; i++) {
            const LibraryItem& it = l->items[i];
            s += " ";
            // A negative folder index marks an item at the top level; otherwise it points into the
            // folders array of the same list.
            if (it.folder >= 0) s += std::string(l->folders[it.folder].name) + "/";
            s += it.name;
        }
        return s;
    }
    std::string dir_;
};

}  // namespace

TEST(LibraryNames, NameRule) {
    struct Case {
        const char* name;
        NameCheck want;
    };
    // Device names are reserved only as a whole and with one digit from 1 to 9: COM0, COM10, CONS
    // and LPT are ordinary names. "K\xC3\xA9" is a letter outside ASCII in UTF-8, and it fails.
    static const Case kCases[] = {
        {"KICK1", kNameOk},        {"a", kNameOk},           {"ABCDEFGH", kNameOk},   {"COM0", kNameOk},
        {"COM10", kNameOk},        {"CONS", kNameOk},        {"LPT", kNameOk},        {"", kNameInvalid},
        {"ABCDEFGHI", kNameInvalid}, {"KICK-1", kNameInvalid}, {"KICK 1", kNameInvalid}, {"K\xC3\xA9", kNameInvalid},
        {"CON", kNameReserved},    {"com1", kNameReserved},  {"LPT9", kNameReserved}, {"nul", kNameReserved},
        {"Aux", kNameReserved},    {"PRN", kNameReserved},   {"lPt1", kNameReserved},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_name(c.name), c.want);
    }
    EXPECT_STREQ(name_message(kNameInvalid), "names are up to 8 alphanumeric characters.");
    EXPECT_STREQ(name_message(kNameReserved), "system reserved name.");
    EXPECT_STREQ(name_message(kNameOk), "");
}

TEST_F(LibraryTest, PathsStayWithinTheLimitAndFindOtherSpellings) {
    char out[kPathSize];
    // Nothing exists yet, so the standard spelling comes back. The call only builds the path and
    // does not need the folder.
    ASSERT_TRUE(library_path(kLibraryKits, "", out));
    EXPECT_EQ(std::string(out), dir_ + "/KITS");
    ASSERT_TRUE(library_path(kLibrarySequences, "A/B.TXT", out));
    EXPECT_EQ(std::string(out), dir_ + "/SEQS/A/B.TXT");
    make("kits");
    make("kits/Drums");
    make("kits/Drums/bd");
    // Where a part exists in another letter case, its spelling on disk is used; parts that do not
    // exist keep the given one. Kits are folders and get no extension, whereas sequences and
    // themes get ".TXT".
    ASSERT_TRUE(library_entry_path(kLibraryKits, "DRUMS", "BD", out));
    EXPECT_EQ(std::string(out), dir_ + "/kits/Drums/bd");
    ASSERT_TRUE(library_entry_path(kLibraryThemes, "", "NEON", out));
    EXPECT_EQ(std::string(out), dir_ + "/THEMES/NEON.TXT");
    ASSERT_TRUE(library_entry_path(kLibrarySequences, "", "A", out));
    EXPECT_EQ(std::string(out), dir_ + "/SEQS/A.TXT");

    // The limit is 259 characters without the NUL. With a dir_ of 40 characters, "/KITS/" makes 46
    // and leaves room for 213; one more must be refused, not cut off.
    size_t room = 259 - (dir_.size() + strlen("/KITS/"));
    std::string fits(room, 's'), over(room + 1, 's');
    EXPECT_TRUE(library_path(kLibraryKits, fits.c_str(), out));
    EXPECT_EQ(strlen(out), 259u);
    EXPECT_FALSE(library_path(kLibraryKits, over.c_str(), out));
}

TEST_F(LibraryTest, KitsListsTopLevelKitsFoldersAndTheirKits) {
    make("KITS");
    make("KITS/BD1");
    touch("KITS/BD1/KIT.TXT");
    make("KITS/drums");
    make("KITS/drums/kick");
    touch("KITS/drums/kick/kit.txt");  // made on a system that ignores case
    make("KITS/drums/ZZ");
    touch("KITS/drums/ZZ/KIT.TXT");
    make("KITS/drums/sub");  // a folder inside a folder: ignored
    make("KITS/drums/sub/IN");
    touch("KITS/drums/sub/IN/KIT.TXT");
    make("KITS/EMPTY");
    make("KITS/bad-name");
    touch("KITS/bad-name/KIT.TXT");
    make("KITS/CON");
    touch("KITS/CON/KIT.TXT");
    make("KITS/NOKIT");
    make("KITS/NOKIT/KIT.TXT");  // a folder of that name is no kit file
    touch("KITS/A.TXT");          // files are not kits
    // BD1 holds a kit file itself, so it is an item and not a folder. EMPTY and NOKIT have valid
    // names and are listed as folders although they contain no kits; bad-name and CON fail the
    // name rule and vanish with their contents.
    EXPECT_EQ(listing(kLibraryKits), "[drums][EMPTY][NOKIT] BD1 drums/kick drums/ZZ");
    EXPECT_FALSE(library_list(kLibraryKits)->overflow);
}

TEST_F(LibraryTest, SequencesSortWithTheTopLevelFirst) {
    make("SEQS");
    touch("SEQS/B.TXT");
    touch("SEQS/a.txt");
    touch("SEQS/LONGNAME9.TXT");
    touch("SEQS/NOEXT");
    touch("SEQS/C.TXT.BAK");
    touch("SEQS/D-1.TXT");
    make("SEQS/Z");
    touch("SEQS/Z/A.TXT");
    make("SEQS/m");
    touch("SEQS/m/A.TXT");
    touch("SEQS/m/c.TXT");
    make("SEQS/m/DEEP");
    touch("SEQS/m/DEEP/X.TXT");
    make("SEQS/dir.TXT");  // a folder whose name fails the rule
    // Items sort by name without regard to case, and equal names by folder: "a" at the top level
    // comes before m/A and Z/A, then B, then m/c. LONGNAME9 is missing because it has 9
    // characters.
    EXPECT_EQ(listing(kLibrarySequences), "[m][Z] a m/A Z/A B m/c");
}

TEST_F(LibraryTest, ThemesAreFilesWithShortNames) {
    make("THEMES");
    touch("THEMES/NEON.TXT");
    touch("THEMES/my-theme 1.txt");
    touch("THEMES/fifteen chars o.TXT");
    touch("THEMES/sixteen chars no.TXT");
    touch("THEMES/.TXT");
    make("THEMES/SUB");
    touch("THEMES/SUB/IN.TXT");
    // Themes follow a looser rule than kits: spaces and hyphens are fine and up to 15 characters
    // fit, but a bare ".TXT" has no name. The leading blank comes from listing(), which puts one
    // before each item.
    EXPECT_EQ(listing(kLibraryThemes), " fifteen chars o my-theme 1 NEON");
}

TEST_F(LibraryTest, TooManyFoldersOrItemsOverflow) {
    make("SEQS");
    for (int i = 0; i < 257; i++) {
        char name[16];
        snprintf(name, sizeof name, "SEQS/F%03d", i);
        make(name);
        touch(std::string(name) + "/A.TXT");
    }
    ASSERT_TRUE(list_library(kLibrarySequences));
    const LibraryList* l = library_list(kLibrarySequences);
    EXPECT_EQ(l->folder_count, kMaxLibraryFolders);
    EXPECT_EQ(l->item_count, kMaxLibraryFolders);  // the folder that did not fit is not walked
    EXPECT_TRUE(l->overflow);
    // Which folder was left out depends on the order in which the system returns them, so the test
    // checks the sorting and not the exact names.
    for (int i = 1; i < l->folder_count; i++) EXPECT_LT(strcmp(l->folders[i - 1].name, l->folders[i].name), 0);
    // The items must point at the folders' places after sorting. An index kept from before the
    // sort would name the wrong folder.
    for (int i = 0; i < l->item_count; i++) EXPECT_EQ(l->items[i].folder, i);  // all named A: folder order
    char notice[64];
    library_overflow_notice(kLibrarySequences, notice, sizeof notice);
    EXPECT_STREQ(notice, "you have too many sequences. the list will be truncated.");
    library_overflow_notice(kLibraryKits, notice, sizeof notice);
    EXPECT_STREQ(notice, "you have too many kits. the list will be truncated.");
}

TEST_F(LibraryTest, TooManyItemsOverflowAndTheRestSorts) {
    make("SEQS");
    for (int i = 0; i < kMaxLibraryItems + 1; i++) {
        char name[24];
        // 7919 shares no factor with 10000, so the numbers do not repeat within 10000 steps and
        // come in mixed order: 0, 7919, 5838, 3757. Names made in rising order would say little
        // about the sort.
        snprintf(name, sizeof name, "SEQS/S%04d.TXT", (i * 7919) % 10000);
        touch(name);
    }
    ASSERT_TRUE(list_library(kLibrarySequences));
    const LibraryList* l = library_list(kLibrarySequences);
    EXPECT_EQ(l->item_count, kMaxLibraryItems);
    EXPECT_TRUE(l->overflow);
    // ASSERT stops at the first wrong pair instead of reporting thousands.
    for (int i = 1; i < l->item_count; i++) ASSERT_LT(strcmp(l->items[i - 1].name, l->items[i].name), 0) << i;
}

TEST_F(LibraryTest, ListingAMissingLibraryGivesAnEmptyList) {
    // Not even the KITS folder exists. listing() also expects list_library() to succeed, so a
    // missing library is no error.
    EXPECT_EQ(listing(kLibraryKits), "");
    EXPECT_FALSE(library_list(kLibraryKits)->overflow);
}

TEST_F(LibraryTest, FolderPicturesRoundTripAndReadLoosely) {
    make("SEQS");
    make("SEQS/A");
    std::string folder = dir_ + "/SEQS/A";
    // One byte per row, with the highest bit at the left: 0x80 is "#......." and 0x3C, binary
    // 00111100, is "..####..".
    const uint8_t pic[8] = {0x80, 0x01, 0xFF, 0x00, 0x3C, 0x42, 0x81, 0x18};
    ASSERT_TRUE(write_folder_picture(folder.c_str(), pic));
    EXPECT_EQ(read_file(folder + "/FOLDER.INI"),
              "[icon]\n1=#.......\n2=.......#\n3=########\n4=........\n5=..####..\n6=.#....#.\n7=#......#\n"
              "8=...##...\n");
    uint8_t back[8];
    read_folder_picture(folder.c_str(), back);
    EXPECT_EQ(memcmp(back, pic, 8), 0);

    // Any of # 1 X x @ is set; only 8 characters count; missing rows are clear; lower-case file name.
    ASSERT_EQ(unlink((folder + "/FOLDER.INI").c_str()), 0);
    write_file(folder + "/folder.ini", "[ICON]\r\n1=#1Xx@.o0\r\n2=........#\r\n4=  @\r\n");
    read_folder_picture(folder.c_str(), back);
    // Row 1 sets its first five characters: binary 11111000 is 0xF8. The "#" in row 2 is the ninth
    // character and is dropped. The blanks before "@" in row 4 do not count, so it lands in the
    // leftmost column as 0x80.
    const uint8_t want[8] = {0xF8, 0x00, 0x00, 0x80, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(back, want, 8), 0);
    // back still holds the picture from above, so a missing folder must actively clear the buffer.
    read_folder_picture((dir_ + "/SEQS/NONE").c_str(), back);
    EXPECT_EQ(memcmp(back, "\0\0\0\0\0\0\0\0", 8), 0);
}

TEST_F(LibraryTest, ClearPictureRemovesSectionAndEmptyFile) {
    make("KITS");
    make("KITS/F");
    std::string folder = dir_ + "/KITS/F";
    const uint8_t pic[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t clear[8] = {};
    ASSERT_TRUE(write_folder_picture(folder.c_str(), pic));
    // Clear rows are not stored as a picture: the icon section is removed, and with it the file if
    // nothing else is left. The case further down shows that other sections stay untouched.
    ASSERT_TRUE(write_folder_picture(folder.c_str(), clear));
    EXPECT_FALSE(path_exists((folder + "/FOLDER.INI").c_str()));
    EXPECT_TRUE(write_folder_picture(folder.c_str(), clear));  // nothing there: fine

    write_file(folder + "/FOLDER.INI", "[mine]\nk=v\n[icon]\n1=#\n");
    ASSERT_TRUE(write_folder_picture(folder.c_str(), clear));
    EXPECT_EQ(read_file(folder + "/FOLDER.INI"), "[mine]\nk=v\n");
    // A folder that is gone cannot take a picture.
    EXPECT_FALSE(write_folder_picture((dir_ + "/KITS/GONE").c_str(), pic));
}

TEST_F(LibraryTest, ListedFoldersCarryTheirPictures) {
    make("KITS");
    make("KITS/b");
    make("KITS/a");
    make("KITS/a/K");
    touch("KITS/a/K/KIT.TXT");
    make("KITS/b/K");
    touch("KITS/b/K/KIT.TXT");
    const uint8_t pic[8] = {0xAA, 0, 0, 0, 0, 0, 0, 0x55};
    ASSERT_TRUE(write_folder_picture((dir_ + "/KITS/b").c_str(), pic));
    EXPECT_EQ(listing(kLibraryKits), "[a][b] a/K b/K");
    const LibraryList* l = library_list(kLibraryKits);
    // b was made first but sorts second, so its picture must have moved along with its folder
    // entry.
    EXPECT_EQ(memcmp(l->folders[1].picture, pic, 8), 0);
    EXPECT_EQ(memcmp(l->folders[0].picture, "\0\0\0\0\0\0\0\0", 8), 0);
}

TEST(LibraryMarks, MarksFollowTheIdentity) {
    static SampleStore store;  // large; only the paths matter here
    // The store is set to zero so that the slots not filled below compare as empty paths.
    memset(&store, 0, sizeof store);
    LoadedIdentity id{};
    LibraryMarks m = library_marks(id, store, "live");
    EXPECT_FALSE(m.kit_changed);
    EXPECT_FALSE(m.sequence_changed);
    EXPECT_STREQ(m.sequence_label, "");

    strcpy(store.slots[0].path, "/k/KICK.WAV");
    strcpy(store.slots[2].path, "SYNTH");
    // Records the store's current paths under the kit's name; the kit counts as changed once a
    // path differs from these.
    identity_set_kit(&id, "DRUMS", "BD", store);
    EXPECT_FALSE(library_marks(id, store, "live").kit_changed);
    strcpy(store.slots[0].path, "/k/kick.wav");  // compared exactly
    EXPECT_TRUE(library_marks(id, store, "live").kit_changed);
    // The path still differs from the recorded one. The empty name alone switches the comparison
    // off.
    id.kit_name[0] = 0;  // not from the library: never changed
    EXPECT_FALSE(library_marks(id, store, "live").kit_changed);

    identity_set_sequence(&id, "", "LOOP1", "text-a");
    m = library_marks(id, store, "text-a");
    EXPECT_FALSE(m.sequence_changed);
    EXPECT_STREQ(m.sequence_label, "LOOP1");
    EXPECT_TRUE(library_marks(id, store, "text-b").sequence_changed);

    // The text is the same as before, yet a sequence from the clipboard counts as changed, and its
    // label replaces the name.
    identity_set_clipboard(&id);
    m = library_marks(id, store, "text-a");
    EXPECT_TRUE(m.sequence_changed);
    EXPECT_STREQ(m.sequence_label, "[CLIP]");

    // Setting a library sequence has to drop the clipboard flag, or the label would stay "[CLIP]".
    // The folder F is not part of the label.
    identity_set_sequence(&id, "F", "LOOP2", "text-a");
    EXPECT_FALSE(id.from_clipboard);
    EXPECT_STREQ(library_marks(id, store, "text-a").sequence_label, "LOOP2");

    identity_clear(&id);
    m = library_marks(id, store, "anything");
    EXPECT_FALSE(m.sequence_changed);
    EXPECT_FALSE(m.kit_changed);
    EXPECT_STREQ(m.sequence_label, "");
}

// Uses the form of library_marks() that takes a Sequence, which has to agree with the text
// recorded from sequence_to_text(). A difference that does not reach the text would not count as a
// change.
TEST(LibraryMarks, LiveSequenceIsComparedByItsText) {
    static SampleStore store;
    memset(&store, 0, sizeof store);
    Sequence seq;
    init_sequence(&seq);
    char text[kSequenceTextSize];
    sequence_to_text(seq, text);
    LoadedIdentity id{};
    identity_set_sequence(&id, "", "LOOP1", text);
    EXPECT_FALSE(library_marks(id, store, seq).sequence_changed);
    seq.tempo += 1000;
    EXPECT_TRUE(library_marks(id, store, seq).sequence_changed);
}
