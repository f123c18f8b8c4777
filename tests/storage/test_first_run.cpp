// The first start: the factory kit and demo are loaded only when the library holds them, the
// installed library is copied into the program's folder without ever replacing what is there,
// and only while there is no session file yet.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "factory.h"
#include "storage/first_run.h"
#include "storage/library_ops.h"
#include "storage_fixture.h"

namespace {

// The command goes through the shell, so callers put their paths in single quotes. A failed ASSERT
// returns from this helper alone: the failure is recorded, but the calling test carries on with
// its next line.
void run(const std::string& cmd) { ASSERT_EQ(system(cmd.c_str()), 0) << cmd; }

class FirstRun : public StorageTest {
protected:
    // The factory library written into folder root.
    void write_library(const std::string& root) {
        make_dirs(root);
        Arena a;
        // Room for 16 MiB (16 << 20 = 16,777,216 bytes). If the reservation fails, the helper
        // returns here with nothing written, and the caller still continues.
        ASSERT_TRUE(arena_reserve(&a, 16u << 20));
        char what[kPathSize];
        // EXPECT rather than ASSERT, because an early return would skip arena_release below. The
        // text in what is added to the failure message.
        EXPECT_TRUE(write_factory(root.c_str(), &a, what, sizeof what)) << what;
        arena_release(&a);
    }
    static const FactoryDemo& basic() {
        // The exact, case-sensitive name decides. When no demo has it, the first entry is returned
        // so that there is a reference to give back; the comparison in the test then runs against
        // that demo.
        for (const FactoryDemo& d : kFactoryDemos)
            if (!std::strcmp(d.name, kFirstRunName)) return d;
        return kFactoryDemos[0];
    }
};

// The library is written straight into dir_, and neither first_run_content_present() nor
// load_first_run() is handed a path: both must find it through the program's folder.
TEST_F(FirstRun, LoadsTheFactoryKitAndDemoAsACommandLineWould) {
    write_library(dir_);
    ASSERT_TRUE(first_run_content_present());
    EXPECT_EQ(load_first_run(session), kStorageOk);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_STREQ(identity.kit_folder, "FACTORY");
    EXPECT_STREQ(identity.kit_name, "BASIC");
    EXPECT_STREQ(identity.seq_folder, "FACTORY");
    EXPECT_STREQ(identity.seq_name, "BASIC");
    static Sequence demo;
    // The expected sequence is built from the table in memory, without passing through a file.
    // Equality with live therefore also shows that writing the demo as text and reading it back
    // lost nothing.
    build_demo(basic(), &demo);
    EXPECT_TRUE(same(live, demo));
    // the kit's sounds are in the store, as the library's KIT.TXT names them
    const FactoryKit* kit = nullptr;
    for (const FactoryKit& k : kFactoryKits)
        if (!std::strcmp(k.name, kFirstRunName)) kit = &k;
    // ASSERT, since the loop below dereferences kit.
    ASSERT_NE(kit, nullptr);
    for (int k = 0; k < kKitSlots; ++k) {
        SCOPED_TRACE(k);
        // The table's entry decides what a slot must look like after loading: "NULL" leaves it
        // without frames, "SYNTH" sets is_synth, and a file name must have brought in at least one
        // frame of sound.
        if (!std::strcmp(kit->slots[k], "NULL")) EXPECT_EQ(store->slots[k].frames, 0u);
        else if (!std::strcmp(kit->slots[k], "SYNTH")) EXPECT_TRUE(store->slots[k].is_synth);
        else EXPECT_GT(store->slots[k].frames, 0u);
    }
    // nothing is marked as changed
    LibraryMarks m = library_marks(identity, *store, live);
    EXPECT_FALSE(m.kit_changed);
    EXPECT_FALSE(m.sequence_changed);
}

TEST_F(FirstRun, AnIncompleteLibraryLoadsNothingAndSaysNothing) {
    struct Case {
        const char* what;
        const char* remove;  // relative to the program's folder; empty: no library at all
    };
    static const Case kCases[] = {
        {"no library", ""},
        {"no kit", "KITS/FACTORY/BASIC"},
        {"a kit folder without KIT.TXT", "KITS/FACTORY/BASIC/KIT.TXT"},
        {"no sequence", "SEQS/FACTORY/BASIC.TXT"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each pass starts without a library, because the pass before may have written one. rm -rf
        // also succeeds on folders that do not exist, which the first pass relies on.
        run("rm -rf '" + dir_ + "'/KITS '" + dir_ + "'/SEQS '" + dir_ + "'/THEMES");
        if (c.remove[0]) {
            write_library(dir_);
            run("rm -rf '" + path(c.remove) + "'");
        }
        static Sequence before;
        // Assigned separately from the declaration: an initializer on a static would run in the
        // first pass only, and later passes would compare with an old state.
        before = live;
        window.messages.clear();
        EXPECT_FALSE(first_run_content_present());
        // The caller can tell this from success by the result alone, as no message is shown.
        EXPECT_EQ(load_first_run(session), kStorageCancelled);
        EXPECT_TRUE(window.messages.empty());
        EXPECT_TRUE(same(live, before));
        EXPECT_STREQ(identity.kit_name, "");
        EXPECT_STREQ(identity.seq_name, "");
        // The "no sequence" case gives this check its weight: the kit is complete there, yet its
        // samples must not be loaded, so both parts have to be found before either is taken.
        for (int k = 0; k < kKitSlots; ++k) EXPECT_EQ(store->slots[k].frames, 0u);
    }
}

// A folder is renamed in the kit's path and a file in the sequence's path, so the search has to
// ignore case at both levels. The identity still reads "BASIC", not the spelling on disk.
TEST_F(FirstRun, NamesInAnotherLetterCaseStillCount) {
    write_library(dir_);
    run("mv '" + path("KITS/FACTORY") + "' '" + path("KITS/factory") + "'");
    run("mv '" + path("SEQS/FACTORY/BASIC.TXT") + "' '" + path("SEQS/FACTORY/basic.txt") + "'");
    EXPECT_TRUE(first_run_content_present());
    EXPECT_EQ(load_first_run(session), kStorageOk);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_STREQ(identity.seq_name, "BASIC");
}

TEST_F(FirstRun, CopyingIntoAnEmptyFolderGivesTheWholeLibrary) {
    const std::string from = path("share"), to = path("home");
    write_library(from);
    make_dirs(to);
    // With the source read-only, folders included, the copy must manage without writing there, and
    // a copy that took over the source's modes would fail the S_IWUSR check below.
    run("chmod -R a-w '" + from + "'");
    EXPECT_EQ(copy_factory_library(from.c_str(), to.c_str()), kFactoryCopied);
    // Write permission comes back because an ordinary user cannot delete entries from a folder
    // without it.
    run("chmod -R u+w '" + from + "'");
    const std::vector<std::string> a = files_under(from), b = files_under(to);
    EXPECT_EQ(a, b);
    // The sum is 38. This lower bound keeps two equally empty or nearly empty listings from
    // passing as a whole library.
    EXPECT_GE(a.size(), 5u * 6 + 5 + 3);
    EXPECT_NE(std::find(b.begin(), b.end(), "SONGS/FACTORY/SET.TXT"), b.end());
    for (const std::string& f : b) {
        SCOPED_TRACE(f);
        // Comparing inside EXPECT_TRUE keeps whole file contents out of the failure output.
        EXPECT_TRUE(get_file(from + "/" + f) == get_file(to + "/" + f));
        // the copies belong to the user, whatever the installed files' modes
        struct stat st;
        // ASSERT, because st holds nothing usable when stat fails.
        ASSERT_EQ(stat((to + "/" + f).c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IWUSR);
    }
    // a second copy finds nothing missing and changes nothing
    EXPECT_EQ(copy_factory_library(from.c_str(), to.c_str()), kFactoryCopied);
    EXPECT_EQ(files_under(to), a);
}

TEST_F(FirstRun, CopyingKeepsWhatIsThereAndFillsInTheRest) {
    const std::string from = path("share"), to = path("home");
    write_library(from);
    make_dirs(to + "/KITS/FACTORY/BASIC");
    // In lower case on purpose of the checks below: this folder must count as THEMES, and
    // paper.txt as PAPER.TXT.
    make_dirs(to + "/themes");
    put_text_file(to + "/KITS/FACTORY/BASIC/KIT.TXT", "mine");
    put_text_file(to + "/themes/paper.txt", "mine too");
    EXPECT_EQ(copy_factory_library(from.c_str(), to.c_str()), kFactoryCopied);
    EXPECT_EQ(get_text_file(to + "/KITS/FACTORY/BASIC/KIT.TXT"), "mine");
    EXPECT_EQ(get_text_file(to + "/themes/paper.txt"), "mine too");
    // the other files of the kit and of the library arrive, under the folders already there
    EXPECT_TRUE(exists(to + "/SEQS/FACTORY/BASIC.TXT"));
    EXPECT_FALSE(exists(to + "/THEMES"));
    EXPECT_FALSE(exists(to + "/themes/PAPER.TXT"));
    EXPECT_TRUE(exists(to + "/themes/NIGHT.TXT"));
    std::vector<std::string> want = files_under(from), got = files_under(to);
    // Turns the source's listing into the expected one: 7 is the length of "THEMES/", so
    // "THEMES/NIGHT.TXT" becomes "themes/NIGHT.TXT".
    for (std::string& f : want)
        if (f.rfind("THEMES/", 0) == 0) f = "themes/" + f.substr(7);
    std::replace(want.begin(), want.end(), std::string("themes/PAPER.TXT"), std::string("themes/paper.txt"));
    // Lower-case letters sort after upper-case ones here, so the renamed entries may have to move.
    // The other listing is compared as it comes, which relies on files_under() returning sorted
    // names.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);  // no temporary files left behind either
}

TEST_F(FirstRun, ACopyThatCannotMakeAFolderSaysSoAndGoesOn) {
    const std::string from = path("share"), to = path("home");
    write_library(from);
    make_dirs(to);
    // A plain file with the folder's name blocks KITS. The copy must leave it alone and report the
    // failure, but still bring over the other library folders.
    put_text_file(to + "/KITS", "a file where the kits should be");
    EXPECT_EQ(copy_factory_library(from.c_str(), to.c_str()), kFactoryCopyFailed);
    EXPECT_EQ(get_text_file(to + "/KITS"), "a file where the kits should be");
    EXPECT_TRUE(exists(to + "/SEQS/FACTORY/BASIC.TXT"));
    EXPECT_TRUE(exists(to + "/THEMES/PAPER.TXT"));
}

TEST_F(FirstRun, OnlyTheLibraryFoldersAreCopiedAndOnlySoDeep) {
    const std::string from = path("share"), to = path("home");
    // Kits are copied from two folders below KITS and no deeper, themes from THEMES itself and not
    // from folders in it.
    make_dirs(from + "/KITS/A/B/C");
    make_dirs(from + "/THEMES/SUB");
    make_dirs(from + "/OTHER");
    make_dirs(to);
    put_text_file(from + "/KITS/A/B/KIT.TXT", "k");
    put_text_file(from + "/KITS/A/B/C/DEEP.WAV", "too deep");
    put_text_file(from + "/THEMES/SUB/X.TXT", "not a theme");
    put_text_file(from + "/THEMES/X.TXT", "a theme");
    put_text_file(from + "/OTHER/Y.TXT", "not the library's");
    put_text_file(from + "/ZAV.INI", "not the library's");
    EXPECT_EQ(copy_factory_library(from.c_str(), to.c_str()), kFactoryCopied);
    EXPECT_EQ(files_under(to), (std::vector<std::string>{"KITS/A/B/KIT.TXT", "THEMES/X.TXT"}));
    // nothing to copy from
    EXPECT_EQ(copy_factory_library(path("none").c_str(), to.c_str()), kFactoryNotNeeded);
    EXPECT_EQ(copy_factory_library(path("OTHER").c_str(), to.c_str()), kFactoryNotNeeded);
}

TEST_F(FirstRun, TheInstalledLibraryLiesBesideTheProgramsFolder) {
    const std::string prefix = path("prefix");
    make_dirs(prefix + "/bin");
    char out[kPathSize];
    // On failure out is emptied, so a caller does not see a leftover path.
    EXPECT_FALSE(factory_share_folder((prefix + "/bin").c_str(), out));
    EXPECT_STREQ(out, "");
    // An empty SEQS is enough for the folder to count as a library.
    make_dirs(prefix + "/share/zav/SEQS");
    EXPECT_TRUE(factory_share_folder((prefix + "/bin").c_str(), out));
    EXPECT_EQ(std::string(out), prefix + "/share/zav");
    // A trailing slash must not shift the result: the program's folder is still bin, and share is
    // still looked for next to it.
    EXPECT_TRUE(factory_share_folder((prefix + "/bin/").c_str(), out));
    EXPECT_EQ(std::string(out), prefix + "/share/zav");
    EXPECT_FALSE(factory_share_folder("", out));
    EXPECT_FALSE(factory_share_folder(nullptr, out));
}

TEST_F(FirstRun, TheFirstStartOfAnInstalledProgramCopiesItsLibrary) {
    const std::string prefix = path("prefix"), home = path("home");
    make_dirs(prefix + "/bin");
    write_library(prefix + "/share/zav");
    make_dirs(home);
    const std::string bin = prefix + "/bin";

    // a program folder with a session is past its first start
    ASSERT_TRUE(set_program_folder(home.c_str()));
    // The session file alone stops the copy, although the source library is complete and the
    // program's folder has none. It is removed again below, or the later copy would be refused
    // too.
    put_text_file(home + "/STATE.BIN", "ZAVSTATE");
    EXPECT_EQ(install_factory_library(bin.c_str()), kFactoryNotNeeded);
    EXPECT_FALSE(exists(home + "/KITS"));
    run("rm '" + home + "/STATE.BIN'");

    // a program that is not installed has no library to copy
    EXPECT_EQ(install_factory_library(home.c_str()), kFactoryNotNeeded);
    EXPECT_FALSE(exists(home + "/KITS"));

    EXPECT_EQ(install_factory_library(bin.c_str()), kFactoryCopied);
    EXPECT_EQ(files_under(home), files_under(prefix + "/share/zav"));
    EXPECT_TRUE(first_run_content_present());
    EXPECT_EQ(load_first_run(session), kStorageOk);
    EXPECT_STREQ(identity.kit_name, "BASIC");

    // the installed library itself as the program's folder: nothing to do
    ASSERT_TRUE(set_program_folder((prefix + "/share/zav").c_str()));
    EXPECT_EQ(install_factory_library(bin.c_str()), kFactoryNotNeeded);
}

// Sets an environment variable for a scope.
struct ScopedEnv {
    std::string name, old;
    // Tells a variable that was unset from one that was set but empty, so that the destructor
    // restores the right one.
    bool had;
    ScopedEnv(const char* n, const char* value) : name(n) {
        const char* o = getenv(n);
        had = o != nullptr;
        // Copied into a string, because the pointer from getenv may no longer be valid after
        // setenv.
        if (had) old = o;
        if (value) setenv(n, value, 1);
        else unsetenv(n);
    }
    ~ScopedEnv() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

TEST_F(FirstRun, AnInstalledProgramKeepsItsFilesInTheUsersDataFolder) {
    const std::string prefix = path("prefix"), home = path("home");
    make_dirs(prefix + "/bin");
    make_dirs(home);
    const std::string bin = prefix + "/bin";
    struct Case {
        const char* what;
        const char* xdg;  // relative to the test's folder, or as given when it is not absolute
        const char* want;  // the program's folder, relative to the test's folder
    };
    static const Case kCases[] = {
        {"XDG_DATA_HOME", "/xdg", "xdg/zav"},
        {"no XDG_DATA_HOME", nullptr, "home/.local/share/zav"},
        {"a relative XDG_DATA_HOME counts as none", "rel", "home/.local/share/zav"},
    };
    // Stays in force for the whole test, so the fallback under .local/share lands in the test's
    // folder and not in the real home.
    ScopedEnv home_env("HOME", home.c_str());
    char out[kPathSize];
    EXPECT_FALSE(installed_program_folder(bin.c_str(), out));  // no share/zav: not installed
    EXPECT_STREQ(out, "");
    write_library(prefix + "/share/zav");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // "/xdg" becomes an absolute path inside the test's folder, "rel" goes in unchanged, and a
        // null gives an empty string that the next line does not use.
        std::string xdg = c.xdg && c.xdg[0] == '/' ? dir_ + c.xdg : c.xdg ? c.xdg : "";
        // Null unsets the variable instead of setting it to an empty value. The old value returns
        // at the end of each pass.
        ScopedEnv xdg_env("XDG_DATA_HOME", c.xdg ? xdg.c_str() : nullptr);
        ASSERT_TRUE(installed_program_folder(bin.c_str(), out));
        EXPECT_EQ(std::string(out), path(c.want));
        EXPECT_TRUE(path_is_folder(out));  // made on the way
    }
    // the build folder's program: its own folder
    EXPECT_FALSE(installed_program_folder(home.c_str(), out));
}

}  // namespace
