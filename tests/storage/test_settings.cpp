/*
 * Checks how ZAV.INI is read into g_settings and the two sample lists, and how changes are written
 * back. Each test writes its own text to an INI file in a fresh program folder, calls
 * read_settings or setup_sample_lists, and compares the globals; many then write and compare the
 * file's text. Because the globals outlive a test, one of those calls has to come before any check
 * on them. The later tests cover the faves and sample folders: relative paths, duplicates, limits
 * and failed writes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/folder.h"
#include "platform/profile.h"
#include "storage/settings.h"
#include "support/test_dirs.h"

namespace {

// Each test gets an empty program folder of its own.
class SettingsTest : public ::testing::Test {
protected:
    // dir_ is replaced by its full form, because later tests compare it as text with paths the
    // program has resolved. No INI file is created, so a test that writes none runs with a missing
    // file.
    void SetUp() override {
        dir_ = test_dir_name("zav_settings_");
        ASSERT_TRUE(make_empty_dir(dir_)) << dir_;
        ASSERT_TRUE(set_program_folder(dir_.c_str()));
        char full[kPathSize];
        ASSERT_TRUE(path_full(dir_.c_str(), full));
        dir_ = full;
        ini_ = dir_ + "/ZAV.INI";
    }
    // Puts a semicolon after each entry, so one comparison checks the entries, their order and
    // their number.
    std::string list_text(const PathList& list) {
        std::string s;
        for (int i = 0; i < list.count; i++) s += std::string(list.paths[i]) + ";";
        return s;
    }
    std::string dir_, ini_;
};

}  // namespace

TEST_F(SettingsTest, ValuesAreCheckedOneByOne) {
    struct Case {
        const char* text;  // body of section "zav"
        int vol;
        bool vol_set;
        int fps;
        int zoom;
        bool fancy;
        bool cursors;
        bool right;
        const char* theme;
    };
    // A number must be all digits, or the default stays: -5, +4, 5x and "4 0" all leave VOL at 70
    // and vol_set false. A valid number out of range is clamped: VOL=150 gives 100, FPS=10 gives
    // 20, ZOOM=99 gives 16. Text after // and trailing blanks are dropped first. For 1000000 the
    // last digit is taken because 100000 is within the limit; one more digit makes the value
    // invalid. Switches need the exact word in either case, so FANCYGFX=00 and CURSORS=offf change
    // nothing.
    static const Case kCases[] = {
        {"", 70, false, 60, 1, true, true, false, ""},
        {"VOL=150\n", 100, true, 60, 1, true, true, false, ""},
        {"VOL=-5\n", 70, false, 60, 1, true, true, false, ""},
        {"VOL=5x\n", 70, false, 60, 1, true, true, false, ""},
        {"VOL=\n", 70, false, 60, 1, true, true, false, ""},
        {"VOL=4 0\n", 70, false, 60, 1, true, true, false, ""},
        {"VOL=+4\n", 70, false, 60, 1, true, true, false, ""},
        {"VOL=40 // loud enough\n", 40, true, 60, 1, true, true, false, ""},
        {"VOL=40\t\n", 40, true, 60, 1, true, true, false, ""},
        {"VOL=007\n", 7, true, 60, 1, true, true, false, ""},
        {"VOL=1000000\n", 100, true, 60, 1, true, true, false, ""},   // digits taken while <= 100000
        {"VOL=10000000\n", 70, false, 60, 1, true, true, false, ""},  // one digit too many
        {"vol=0\n", 0, true, 60, 1, true, true, false, ""},
        {"FPS=10\n", 70, false, 20, 1, true, true, false, ""},
        {"FPS=99\n", 70, false, 60, 1, true, true, false, ""},
        {"FPS=30\n", 70, false, 30, 1, true, true, false, ""},
        {"ZOOM=0\n", 70, false, 60, 1, true, true, false, ""},
        {"ZOOM=99\n", 70, false, 60, 16, true, true, false, ""},
        {"ZOOM=3\n", 70, false, 60, 3, true, true, false, ""},
        {"FANCYGFX=yes\n", 70, false, 60, 1, true, true, false, ""},
        {"FANCYGFX=0\n", 70, false, 60, 1, false, true, false, ""},
        {"FANCYGFX=00\n", 70, false, 60, 1, true, true, false, ""},
        {"FANCYGFX=0 // off\n", 70, false, 60, 1, false, true, false, ""},
        {"CURSORS=off\n", 70, false, 60, 1, true, false, false, ""},
        {"CURSORS=offf\n", 70, false, 60, 1, true, true, false, ""},
        {"KEYBOARD=Right\n", 70, false, 60, 1, true, true, true, ""},
        {"KEYBOARD=RIGHTY\n", 70, false, 60, 1, true, true, false, ""},
        {"THEME=NEON // mine\n", 70, false, 60, 1, true, true, false, "NEON"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        // The upper-case section name and its CRLF ending, followed by lines ending in LF, show
        // that both are accepted. Each case replaces the file, so read_settings must also put
        // absent keys back to their defaults, or one case's value would leak into the next.
        write_file(ini_, std::string("[ZAV]\r\n") + c.text);
        read_settings();
        const Settings& s = g_settings;
        EXPECT_EQ(s.vol, c.vol);
        EXPECT_EQ(s.vol_set, c.vol_set);
        EXPECT_EQ(s.fps, c.fps);
        EXPECT_EQ(s.zoom, c.zoom);
        EXPECT_EQ(s.fancy_gfx, c.fancy);
        EXPECT_EQ(s.cursors, c.cursors);
        EXPECT_EQ(s.keyboard_right, c.right);
        EXPECT_STREQ(s.theme, c.theme);
    }
}

// The longest texts that fit are 63 characters for the theme and 259 for a folder. One more
// character and the value is refused whole, not cut short, since a shortened path could name
// another folder.
TEST_F(SettingsTest, TextsLongerThanTheirFieldKeepTheDefault) {
    std::string theme63(63, 't'), folder259 = "/" + std::string(258, 'f');
    write_file(ini_, "[zav]\nTHEME=" + theme63 + "\nSAMPLEFOLDER=" + folder259 + "\nRENDERFOLDER=/r\n");
    read_settings();
    EXPECT_EQ(std::string(g_settings.theme), theme63);
    EXPECT_EQ(std::string(g_settings.sample_folder), folder259);
    EXPECT_STREQ(g_settings.render_folder, "/r");
    write_file(ini_, "[zav]\nTHEME=" + theme63 + "x\nSAMPLEFOLDER=" + folder259 + "x\n");
    read_settings();
    EXPECT_STREQ(g_settings.theme, "");
    EXPECT_STREQ(g_settings.sample_folder, "");
}

TEST_F(SettingsTest, MissingFileGivesDefaults) {
    // A value that is not the default, so the comparison fails if a missing file leaves the
    // settings as they were.
    g_settings.vol = 3;
    read_settings();
    Settings d;
    default_settings(&d);
    // memcmp also compares padding, so default_settings has to set every byte of the struct and
    // not just its fields.
    EXPECT_EQ(memcmp(&g_settings, &d, sizeof d), 0);
    EXPECT_FALSE(path_exists(ini_.c_str()));
}

TEST_F(SettingsTest, AudioKeysReadWithTheirDefaults) {
    struct Case {
        const char* text;
        AudioChoice audio;
        bool connect;
    };
    // Unknown words fall back to the automatic choice, and JACKD shows that a matching start is
    // not enough. JACKCONNECT is on unless its value is exactly 0, so "no" leaves it on.
    static const Case kCases[] = {
        {"", kAudioAuto, true},
        {"AUDIO=jack\n", kAudioJack, true},
        {"AUDIO=SDL // the device\n", kAudioSdl, true},
        {"AUDIO=Auto\n", kAudioAuto, true},
        {"AUDIO=pulse\n", kAudioAuto, true},
        {"AUDIO=JACKD\n", kAudioAuto, true},
        {"JACKCONNECT=0\n", kAudioAuto, false},
        {"JACKCONNECT=1\n", kAudioAuto, true},
        {"JACKCONNECT=no\n", kAudioAuto, true},
        {"JACKCONNECT=0 // by hand\nAUDIO=JACK\n", kAudioJack, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        write_file(ini_, std::string("[zav]\n") + c.text);
        read_settings();
        EXPECT_EQ(g_settings.audio, c.audio);
        EXPECT_EQ(g_settings.jack_connect, c.connect);
    }
    // Only read: an exit leaves the user's keys as they were and adds none.
    write_file(ini_, "[zav]\nAUDIO=jack\n");
    read_settings();
    ASSERT_TRUE(write_settings_at_exit());
    std::string after = read_file(ini_);
    // "[zav]\n" is 6 characters long, so the key must still be the first line of the section, with
    // its spelling unchanged.
    EXPECT_EQ(after.find("AUDIO=jack\n"), 6u);
    EXPECT_EQ(after.find("JACKCONNECT"), std::string::npos);
}

TEST_F(SettingsTest, MidiKeysReadWithTheirDefaults) {
    struct Case {
        const char* text;
        bool clock, sync;
        int channel;
    };
    // These switches are off unless set exactly: MIDICLOCK needs 1, SYNC needs midi. Channel 17 is
    // clamped to 16, while -1 is not a number under the digit rule and leaves the default 0.
    static const Case kCases[] = {
        {"", false, false, 0},
        {"MIDICLOCK=1\n", true, false, 0},
        {"MIDICLOCK=yes\n", false, false, 0},
        {"SYNC=midi // follow the DAW\n", false, true, 0},
        {"SYNC=INTERNAL\n", false, false, 0},
        {"SYNC=mtc\n", false, false, 0},
        {"MIDICHANNEL=10\n", false, false, 10},
        {"MIDICHANNEL=17\n", false, false, 16},
        {"MIDICHANNEL=-1\n", false, false, 0},
        {"MIDICLOCK=1\nSYNC=MIDI\nMIDICHANNEL=1\n", true, true, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        write_file(ini_, std::string("[zav]\n") + c.text);
        read_settings();
        EXPECT_EQ(g_settings.midi_clock, c.clock);
        EXPECT_EQ(g_settings.sync_midi, c.sync);
        EXPECT_EQ(g_settings.midi_channel, c.channel);
    }
    // The same rule as for the audio keys: the exit keeps a key that is there and does not add the
    // missing one, even though it writes other settings.
    write_file(ini_, "[zav]\nSYNC=midi\n");
    read_settings();
    ASSERT_TRUE(write_settings_at_exit());
    std::string after = read_file(ini_);
    EXPECT_NE(after.find("SYNC=midi\n"), std::string::npos);
    EXPECT_EQ(after.find("MIDICLOCK"), std::string::npos);
}

// Keys already in the file keep their place and new ones follow in a fixed order. RENDERFOLDER
// exists, so its value is left alone; SAMPLEFOLDER is missing and is added empty. The whole text
// is compared, so a change to the order in which keys are written fails here.
TEST_F(SettingsTest, ExitWritesTheValuesAndAddsOnlyMissingFolderKeys) {
    write_file(ini_, "[zav]\nRENDERFOLDER=/mine\nTHEME=NEON\n");
    read_settings();
    g_settings.vol = 55;
    g_settings.zoom = 2;
    // Needed for the number to be written at all: while zoom_auto is true, the exit writes AUTO
    // whatever zoom holds.
    g_settings.zoom_auto = false;  // a zoom chosen with Ctrl+D
    g_settings.fancy_gfx = false;
    g_settings.cursors = false;
    g_settings.keyboard_right = true;
    ASSERT_TRUE(write_settings_at_exit());
    EXPECT_EQ(read_file(ini_),
              "[zav]\nRENDERFOLDER=/mine\nTHEME=NEON\nVOL=55\nZOOM=2\nFANCYGFX=0\nFPS=60\nCURSORS=OFF\n"
              "KEYBOARD=RIGHT\nSAMPLEFOLDER=\n");
    Settings written = g_settings;
    // Reading the file again shows that the written words, such as OFF and RIGHT, are ones the
    // reader understands.
    read_settings();
    EXPECT_EQ(g_settings.vol, written.vol);
    EXPECT_TRUE(g_settings.vol_set);
    EXPECT_EQ(g_settings.zoom, 2);
    EXPECT_FALSE(g_settings.fancy_gfx);
    EXPECT_FALSE(g_settings.cursors);
    EXPECT_TRUE(g_settings.keyboard_right);
    // A second exit changes nothing but the values.
    g_settings.cursors = true;
    ASSERT_TRUE(write_settings_at_exit());
    EXPECT_EQ(read_file(ini_),
              "[zav]\nRENDERFOLDER=/mine\nTHEME=NEON\nVOL=55\nZOOM=2\nFANCYGFX=0\nFPS=60\nCURSORS=ON\n"
              "KEYBOARD=RIGHT\nSAMPLEFOLDER=\n");
}

TEST_F(SettingsTest, ZoomIsAutomaticUntilOneIsSet) {
    struct Case {
        const char* text;
        bool automatic;
        int zoom;
        const char* written;  // at exit, unchanged
    };
    // Any valid number turns automatic zoom off, even one that has to be clamped. Words and an
    // empty value leave it on, with zoom at 1. The clamped value is what gets written, so ZOOM=99
    // becomes ZOOM=16 in the file.
    static const Case kCases[] = {
        {"", true, 1, "AUTO"},
        {"ZOOM=AUTO\n", true, 1, "AUTO"},
        {"ZOOM=auto // the display's\n", true, 1, "AUTO"},
        {"ZOOM=big\n", true, 1, "AUTO"},
        {"ZOOM=\n", true, 1, "AUTO"},
        {"ZOOM=3\n", false, 3, "3"},
        {"ZOOM=0\n", false, 1, "1"},
        {"ZOOM=99\n", false, 16, "16"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        write_file(ini_, std::string("[zav]\n") + c.text);
        read_settings();
        EXPECT_EQ(g_settings.zoom_auto, c.automatic);
        EXPECT_EQ(g_settings.zoom, c.zoom);
        ASSERT_TRUE(write_settings_at_exit());
        std::string after = read_file(ini_);
        // The line breaks on both sides make this match a whole line, so an expected 1 is not
        // found in ZOOM=16.
        EXPECT_NE(after.find(std::string("\nZOOM=") + c.written + "\n"), std::string::npos) << after;
        read_settings();  // and it reads back the same
        EXPECT_EQ(g_settings.zoom_auto, c.automatic);
        EXPECT_EQ(g_settings.zoom, c.zoom);
    }
}

// The first write creates the file and its section. A value with a line break is refused, because
// its second half would become a line of its own in the file.
TEST_F(SettingsTest, WriteSettingWritesSectionZav) {
    EXPECT_TRUE(write_setting("THEME", "NEON"));
    EXPECT_EQ(read_file(ini_), "[zav]\nTHEME=NEON\n");
    EXPECT_TRUE(write_setting("THEME", ""));
    read_settings();
    EXPECT_STREQ(g_settings.theme, "");
    EXPECT_FALSE(write_setting("THEME", "two\nlines"));
}

TEST_F(SettingsTest, TooLongAFilePathIsNeitherReadNorWritten) {
    // 251 characters of folder and "/ZAV.INI" make 259: still usable.
    std::string ok = "/" + std::string(250, 'a');
    ASSERT_TRUE(set_program_folder(ok.c_str()));
    ASSERT_NE(settings_file_path(), nullptr);
    EXPECT_EQ(strlen(settings_file_path()), 259u);
    std::string too_long = "/" + std::string(251, 'a');
    ASSERT_TRUE(set_program_folder(too_long.c_str()));
    EXPECT_EQ(settings_file_path(), nullptr);
    // With no usable path, reading must still reset the settings to their defaults, not leave the
    // old value, and both ways of writing must report failure.
    g_settings.vol = 1;
    read_settings();
    EXPECT_EQ(g_settings.vol, 70);
    EXPECT_FALSE(write_setting("VOL", "1"));
    EXPECT_FALSE(write_settings_at_exit());
}

TEST_F(SettingsTest, FavesDropMissingFilesAndAreRewritten) {
    ASSERT_EQ(mkdir((dir_ + "/samples").c_str(), 0777), 0);
    write_file(dir_ + "/samples/kick.wav", "x");
    write_file(dir_ + "/snare.wav", "x");
    // This file lies outside the test's folder, so the process id keeps parallel runs apart and
    // the test has to remove it itself.
    std::string outside = ::testing::TempDir() + "zav_settings_outside_" + std::to_string(getpid()) + ".wav";
    char outside_full[kPathSize];
    ASSERT_TRUE(path_full(outside.c_str(), outside_full));
    write_file(outside_full, "x");
    // The numbers may have gaps. Entry 4 is a full path inside the program folder and becomes
    // relative, while entry 6 lies outside and stays full. The three that survive are renumbered 1
    // to 3 when the file is rewritten.
    write_file(ini_, "[faves]\n1=samples/kick.wav\n2=gone.wav\n4=" + dir_ + "/snare.wav\n5=SAMPLES/KICK.WAV\n6=" +
                       outside_full + "\n7=samples\n9=samples/kick.wav // c\n");
    ASSERT_TRUE(setup_sample_lists());
    // gone.wav missing, SAMPLES/KICK.WAV a case twin of entry 1, "samples" a folder, entry 9 a copy of 1.
    EXPECT_EQ(list_text(g_faves), "samples/kick.wav;snare.wav;" + std::string(outside_full) + ";");
    EXPECT_EQ(read_file(ini_), "[faves]\n1=samples/kick.wav\n2=snare.wav\n3=" + std::string(outside_full) + "\n");
    unlink(outside_full);
}

// Folders are treated more gently than faves: a missing one stays in the list, as /far/away shows.
// The twin DRUMS and entry 17, past the limit of 16, are left out of the list but stay in the
// file.
TEST_F(SettingsTest, FoldersKeepMissingOnesAndDropCaseTwins) {
    write_file(ini_, "[folders]\n1=Drums\n2=/far/away\n3=DRUMS\n17=more\n");
    ASSERT_TRUE(setup_sample_lists());
    EXPECT_EQ(list_text(g_sample_folders), "Drums;/far/away;");
    EXPECT_EQ(read_file(ini_), "[folders]\n1=Drums\n2=/far/away\n3=DRUMS\n17=more\n");  // not rewritten
    char full[kPathSize];
    ASSERT_TRUE(list_path_to_full(g_sample_folders.paths[0], full));
    EXPECT_EQ(std::string(full), dir_ + "/Drums");
}

TEST_F(SettingsTest, ListPathsAreRelativeInsideTheProgramFolder) {
    char out[kPathSize];
    struct Case {
        std::string full;
        std::string entry;
    };
    // The folder's name is stripped when a slash follows it, so the folder with an added x keeps
    // its full path, as does the program folder itself. Each entry must also turn back into the
    // path it came from.
    const Case cases[] = {
        {dir_ + "/a/b.wav", "a/b.wav"},
        {dir_ + "x/b.wav", dir_ + "x/b.wav"},  // a folder whose name only starts the same
        {"/elsewhere/b.wav", "/elsewhere/b.wav"},
        {dir_, dir_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        ASSERT_TRUE(list_path_from_full(c.full.c_str(), out));
        EXPECT_EQ(std::string(out), c.entry);
        // Input and output are the same buffer here, so list_path_to_full must not overwrite the
        // entry before it has finished reading it.
        ASSERT_TRUE(list_path_to_full(out, out));
        EXPECT_EQ(std::string(out), c.full);
    }
    // Folder, slash and entry add up to dir_.size() + 1 + (259 - dir_.size()) = 260 characters,
    // one more than fits.
    std::string long_entry(259 - dir_.size(), 'e');  // joined: 260 characters
    EXPECT_FALSE(list_path_to_full(long_entry.c_str(), out));
}

// The file is read after the changes to show that each one is saved without waiting for the exit.
// Adding a fave that is already there and removing one that is not both count as success.
TEST_F(SettingsTest, AddingAndRemovingWriteAtOnce) {
    ASSERT_TRUE(setup_sample_lists());
    std::string kick = dir_ + "/kick.wav";
    EXPECT_EQ(add_fave(kick.c_str()), kSettingsOk);
    EXPECT_EQ(add_fave("/x/snare.wav"), kSettingsOk);
    EXPECT_EQ(add_fave((dir_ + "/KICK.WAV").c_str()), kSettingsOk);  // already there
    EXPECT_EQ(read_file(ini_), "[faves]\n1=kick.wav\n2=/x/snare.wav\n");
    EXPECT_EQ(toggle_fave(kick.c_str()), kSettingsOk);
    EXPECT_EQ(read_file(ini_), "[faves]\n1=/x/snare.wav\n");
    // The first toggle removed the fave and this one adds it again, at the end of the list and not
    // at its old place.
    EXPECT_EQ(toggle_fave(kick.c_str()), kSettingsOk);
    EXPECT_EQ(list_text(g_faves), "/x/snare.wav;kick.wav;");
    EXPECT_EQ(remove_fave("/x/none.wav"), kSettingsOk);
    EXPECT_EQ(remove_fave("/x/snare.wav"), kSettingsOk);
    // Removal takes a list entry as well as a full path. When the last fave goes, its section goes
    // too, which leaves the file empty.
    EXPECT_EQ(remove_fave("kick.wav"), kSettingsOk);
    EXPECT_EQ(read_file(ini_), "");
    EXPECT_EQ(g_faves.count, 0);

    for (int i = 0; i < kMaxSampleFolders; i++)
        ASSERT_EQ(add_folder(("/f/" + std::to_string(i)).c_str()), kSettingsOk);
    EXPECT_EQ(add_folder("/f/full"), kSettingsFoldersFull);
    EXPECT_STREQ(settings_message(kSettingsFoldersFull), "that's all the folders there can be (16).");
    EXPECT_EQ(g_sample_folders.count, kMaxSampleFolders);
    // Removing the first folder moves the others down one number, so key 1 now holds /f/1 and key
    // 16 must disappear, or the last folder would be listed twice.
    EXPECT_EQ(remove_folder("/f/0"), kSettingsOk);
    char v[64];
    profile_read(ini_.c_str(), "folders", "1", "", v, sizeof v);
    EXPECT_STREQ(v, "/f/1");
    // The default text tells a missing key from one with an empty value.
    profile_read(ini_.c_str(), "folders", "16", "<none>", v, sizeof v);
    EXPECT_STREQ(v, "<none>");
}

TEST_F(SettingsTest, FullFavesAndWriteFailures) {
    ASSERT_TRUE(setup_sample_lists());
    for (int i = 0; i < kMaxFaves; i++) ASSERT_EQ(add_fave(("/s/" + std::to_string(i) + ".wav").c_str()), kSettingsOk);
    EXPECT_EQ(add_fave("/s/more.wav"), kSettingsFavesFull);
    EXPECT_STREQ(settings_message(kSettingsFavesFull), "that's all the faves there can be (256).");
    char v[64];
    profile_read(ini_.c_str(), "faves", "256", "", v, sizeof v);
    // Keys count from 1 and the names here from 0, so key 256 holds 255.wav. This confirms the
    // whole list reached the file.
    EXPECT_STREQ(v, "/s/255.wav");

    // A folder in the file's place: writes fail, the list keeps the change.
    ASSERT_EQ(unlink(ini_.c_str()), 0);
    // A folder with the file's name makes the write fail for any user, even one whom a read-only
    // setting would not stop.
    ASSERT_EQ(mkdir(ini_.c_str(), 0777), 0);
    EXPECT_EQ(remove_fave("/s/0.wav"), kSettingsWriteFailed);
    EXPECT_STREQ(settings_message(kSettingsWriteFailed), "couldn't write ZAV.INI. is the folder read-only?");
    // The change is kept in memory although it could not be saved, so the list and the file can
    // differ after kSettingsWriteFailed.
    EXPECT_EQ(g_faves.count, kMaxFaves - 1);
    EXPECT_EQ(find_in_list(&g_faves, "/s/0.wav"), -1);
    EXPECT_FALSE(write_settings_at_exit());
}
