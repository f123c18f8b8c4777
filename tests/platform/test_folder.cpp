/*
 * Runs the folder and path functions of platform/folder.h, mostly against a real directory tree
 * and otherwise on path strings alone. Tests that need files build them under a folder from
 * fresh_dir, each with its own tag, fill it with folder_make and touch, then judge the outcome
 * through listing or the path_ queries. Two settings belong to the whole process, the working
 * directory and the program folder, so a test that changes one puts it back for the tests after
 * it. Several tests also pin the longest accepted path at 259 characters and expect a refusal at
 * 260.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/folder.h"
#include "support/ci.h"
#include "support/test_dirs.h"

namespace {

std::string fresh_dir(const char* tag) { return fresh_test_dir("zav_folder_", tag); }

// The stream is a temporary, so the file is closed and its one byte written by the end of the
// statement. A failure to create it isn't reported here; it shows up in the checks that follow.
void touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

// Directory order is unspecified, so the entries are sorted to make them comparable with a fixed
// list. A folder that can't be opened gives an empty list, just as an empty folder does.
std::vector<std::pair<std::string, bool>> listing(const std::string& dir) {
    std::vector<std::pair<std::string, bool>> v;
    FolderScan scan;
    if (!folder_scan_open(&scan, dir.c_str())) return v;
    FolderEntry e;
    while (folder_scan_next(&scan, &e)) v.emplace_back(e.name, e.is_folder);
    folder_scan_close(&scan);
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(Folder, ListsNamesAndFolderFlags) {
    std::string dir = fresh_dir("l");
    ASSERT_TRUE(folder_make((dir + "/SUB").c_str()));
    touch(dir + "/a.wav");
    // Link targets are relative, so they resolve from the folder holding the link, not from the
    // working directory.
    ASSERT_EQ(symlink("SUB", (dir + "/LINKDIR").c_str()), 0);
    ASSERT_EQ(symlink("a.wav", (dir + "/linkfile").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir + "/broken").c_str()), 0);
    // Byte order puts capitals before small letters. A link takes the flag of what it points to, a
    // dangling link is still listed as a non-folder, and "." and ".." must not appear.
    std::vector<std::pair<std::string, bool>> want = {
        {"LINKDIR", true}, {"SUB", true}, {"a.wav", false}, {"broken", false}, {"linkfile", false}};
    EXPECT_EQ(listing(dir), want);

    FolderScan scan;
    EXPECT_FALSE(folder_scan_open(&scan, (dir + "/a.wav").c_str()));
    EXPECT_FALSE(folder_scan_open(&scan, (dir + "/none").c_str()));
    FolderEntry e;
    // A failed open must leave the scan in a state where next reports the end and close can still
    // be called.
    EXPECT_FALSE(folder_scan_next(&scan, &e));
    folder_scan_close(&scan);
}

TEST(Folder, MakeDeleteAndTests) {
    std::string dir = fresh_dir("m");
    std::string sub = dir + "/KITS";
    EXPECT_FALSE(path_exists(sub.c_str()));
    EXPECT_TRUE(folder_make(sub.c_str()));
    EXPECT_TRUE(folder_make(sub.c_str()));  // already there
    EXPECT_TRUE(path_is_folder(sub.c_str()));
    touch(dir + "/file");
    // An existing folder counts as success, but a plain file of that name doesn't, and it has to
    // survive the attempt.
    EXPECT_FALSE(folder_make((dir + "/file").c_str()));
    EXPECT_TRUE(path_exists((dir + "/file").c_str()));
    EXPECT_FALSE(path_is_folder((dir + "/file").c_str()));
    EXPECT_FALSE(folder_make((dir + "/a/b").c_str()));  // one level only

    touch(sub + "/KIT.TXT");
    EXPECT_FALSE(folder_delete(sub.c_str()));  // not empty
    EXPECT_TRUE(path_is_folder(sub.c_str()));
    ASSERT_EQ(unlink((sub + "/KIT.TXT").c_str()), 0);
    EXPECT_TRUE(folder_delete(sub.c_str()));
    EXPECT_FALSE(path_exists(sub.c_str()));
    EXPECT_FALSE(folder_delete((dir + "/file").c_str()));
}

TEST(Folder, RenameNeverReplaces) {
    std::string dir = fresh_dir("r");
    ASSERT_TRUE(folder_make((dir + "/OLD").c_str()));
    touch(dir + "/OLD/KIT.TXT");
    ASSERT_TRUE(folder_make((dir + "/TAKEN").c_str()));
    touch(dir + "/file.txt");
    // TAKEN is empty on purpose: POSIX rename() silently replaces an empty folder, so passing the
    // call straight through would succeed here.
    EXPECT_FALSE(folder_rename((dir + "/OLD").c_str(), (dir + "/TAKEN").c_str()));
    EXPECT_FALSE(folder_rename((dir + "/OLD").c_str(), (dir + "/file.txt").c_str()));
    EXPECT_TRUE(path_exists((dir + "/OLD/KIT.TXT").c_str()));
    EXPECT_TRUE(folder_rename((dir + "/OLD").c_str(), (dir + "/NEW").c_str()));
    EXPECT_TRUE(path_exists((dir + "/NEW/KIT.TXT").c_str()));
    EXPECT_FALSE(path_exists((dir + "/OLD").c_str()));
    // Only the letter case changes. On a file system that ignores case the new name already finds
    // this same file, and that must not count as a taken name.
    EXPECT_TRUE(folder_rename((dir + "/file.txt").c_str(), (dir + "/FILE.TXT").c_str()));
    EXPECT_TRUE(path_exists((dir + "/FILE.TXT").c_str()));
    EXPECT_FALSE(folder_rename((dir + "/gone").c_str(), (dir + "/x").c_str()));
}

TEST(Folder, ResolvesNamesIgnoringLetterCase) {
    std::string dir = fresh_dir("c");
    ASSERT_TRUE(folder_make((dir + "/kits").c_str()));
    ASSERT_TRUE(folder_make((dir + "/kits/Drums").c_str()));
    touch(dir + "/kits/Drums/kit.txt");
    touch(dir + "/kits/Drums/Ab.wav");
    // Differs from the previous file only in case, so the two matches exist side by side only on a
    // case-sensitive file system. "Ab.wav" sorts first because 'A' (65) is below 'a' (97).
    touch(dir + "/kits/Drums/aB.wav");
    struct Case {
        const char* ask;
        const char* want;
        bool found;
    };
    static const Case kCases[] = {
        {"/kits/Drums/kit.txt", "/kits/Drums/kit.txt", true},     // exact
        {"/KITS/DRUMS/KIT.TXT", "/kits/Drums/kit.txt", true},     // every component resolved
        {"/KITS/drums/", "/kits/Drums/", true},                   // trailing separator kept
        {"/KITS/DRUMS/NEW.TXT", "/kits/Drums/NEW.TXT", false},    // missing tail kept as given
        {"/KITS/NONE/KIT.TXT", "/kits/NONE/KIT.TXT", false},      // missing middle: the rest as given
        {"/kits/Drums/AB.WAV", "/kits/Drums/Ab.wav", true},       // two matches: the first in byte order
        {"/kits/Drums/ab.wav", "/kits/Drums/Ab.wav", true},       // whichever spelling is asked for
        {"/kits/Drums/Ab.wav", "/kits/Drums/Ab.wav", true},       // exact wins over the other spelling
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ask);
        std::string ask = dir + c.ask;
        char out[kPathSize];
        EXPECT_EQ(path_resolve_case(ask.c_str(), out, sizeof out), c.found);
        // The output is checked for names that weren't found too: the caller still gets a usable
        // path, with the existing leading folders corrected.
        EXPECT_EQ(std::string(out), dir + c.want);
    }
    char tiny[8];
    std::string ask = dir + "/KITS";
    // The folder does exist as "kits", so false here comes from the buffer being too small, not
    // from a missing name.
    EXPECT_FALSE(path_resolve_case(ask.c_str(), tiny, sizeof tiny));
}

TEST(Folder, ResolvesRelativePathsFromTheWorkingFolder) {
    std::string dir = fresh_dir("w");
    ASSERT_TRUE(folder_make((dir + "/Seqs").c_str()));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    char out[kPathSize];
    bool found = path_resolve_case("SEQS", out, sizeof out);
    // Goes back before any check on the result, so a failed expectation can't leave later tests in
    // the wrong folder.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(found);
    EXPECT_STREQ(out, "Seqs");
}

TEST(Folder, JoinKeepsToThePathLimit) {
    char out[kPathSize];
    std::string dir(200, 'd');
    EXPECT_TRUE(path_join(out, ("/" + dir).c_str(), "KITS"));
    EXPECT_EQ(std::string(out), "/" + dir + "/KITS");
    EXPECT_TRUE(path_join(out, "/a/", "b"));
    EXPECT_STREQ(out, "/a/b");
    EXPECT_TRUE(path_join(out, "/a", ""));
    EXPECT_STREQ(out, "/a");
    std::string name58(58, 'n');
    EXPECT_TRUE(path_join(out, dir.c_str(), name58.c_str()));  // 200 + 1 + 58 = 259
    EXPECT_EQ(strlen(out), 259u);
    std::string name59(59, 'n');
    EXPECT_FALSE(path_join(out, dir.c_str(), name59.c_str()));  // 260
    // A refused join leaves an empty string, not a truncated path that might name something else.
    EXPECT_STREQ(out, "");
}

TEST(Folder, FullPathsAreNormalisedAndLimited) {
    struct Case {
        const char* in;
        const char* want;
    };
    // ".." at the root stays at the root, repeated and trailing slashes vanish, and "..b" is an
    // ordinary name because only a whole component of two dots climbs.
    static const Case kCases[] = {
        {"/a/./b//c/../d", "/a/b/d"}, {"/..", "/"},          {"/a/b/../../..", "/"},
        {"/a/b/", "/a/b"},            {"//x", "/x"},         {"/a/..b/c", "/a/..b/c"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.in);
        char out[kPathSize];
        EXPECT_TRUE(path_full(c.in, out));
        EXPECT_STREQ(out, c.want);
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    char out[kPathSize];
    ASSERT_TRUE(path_full("x/../y", out));
    // With /t as working folder, "x/../y" becomes /t/x/../y and then /t/y. The root is handled
    // apart because appending "/y" to it would give "//y".
    EXPECT_EQ(std::string(out), std::string(cwd) == "/" ? "/y" : std::string(cwd) + "/y");

    std::string ok = "/" + std::string(258, 'p');
    EXPECT_TRUE(path_full(ok.c_str(), out));
    EXPECT_EQ(strlen(out), 259u);
    std::string too_long = "/" + std::string(259, 'p');
    EXPECT_FALSE(path_full(too_long.c_str(), out));
    EXPECT_STREQ(out, "");
    // Shortened by ".." to within the limit is fine.
    std::string shrinks = "/" + std::string(300, 'p') + "/../q";
    EXPECT_TRUE(path_full(shrinks.c_str(), out));
    EXPECT_STREQ(out, "/q");
    EXPECT_FALSE(path_full("", out));
    // In place.
    strcpy(out, "/a/b/../c");
    // Input and output are the same buffer, so the result must not be damaged by overwriting text
    // that is still to be read.
    EXPECT_TRUE(path_full(out, out));
    EXPECT_STREQ(out, "/a/c");
    strcpy(out, "/a");
    EXPECT_TRUE(path_join(out, out, "b"));
    EXPECT_STREQ(out, "/a/b");
}

TEST(Folder, ProgramFolderCanBeChosen) {
    const char* found = program_folder();
    ASSERT_NE(found, nullptr);  // the test program's own folder, writable here
    EXPECT_EQ(found[0], '/');
    // Kept as a copy, since the text behind the returned pointer may change once another folder is
    // set.
    std::string saved = found;
    std::string dir = fresh_dir("p");
    EXPECT_TRUE(set_program_folder((dir + "/./").c_str()));
    EXPECT_EQ(std::string(program_folder()), dir);
    std::string too_long = "/" + std::string(259, 'p');
    EXPECT_FALSE(set_program_folder(too_long.c_str()));
    // A refused folder leaves the previous choice in force.
    EXPECT_EQ(std::string(program_folder()), dir);
    EXPECT_TRUE(set_program_folder(saved.c_str()));
}

TEST(Folder, ScratchNamesAreHiddenUniqueAndReadBack) {
    char a[kScratchPathSize], b[kScratchPathSize], old[kScratchPathSize];
    ASSERT_TRUE(scratch_path("/x/KITS/DRUMS", "new", a));
    ASSERT_TRUE(scratch_path("/x/KITS/DRUMS", "new", b));
    EXPECT_STRNE(a, b);
    const std::string pid = std::to_string(getpid());
    // The scratch entry sits beside the real one as dot, entry name, process id, counter, tag.
    // rfind with position 0 tests for a prefix; the counter is left out because its value isn't
    // fixed.
    EXPECT_EQ(std::string(a).rfind("/x/KITS/.DRUMS." + pid + ".", 0), 0u) << a;
    ASSERT_TRUE(scratch_sibling(a, "old", old));
    // The sibling shares process id and counter and differs only in its tag; minus 3 cuts off
    // "new".
    EXPECT_EQ(std::string(old), std::string(a, std::strlen(a) - 3) + "old");
    ScratchName n;
    ASSERT_TRUE(parse_scratch_name(std::strrchr(a, '/') + 1, &n));
    EXPECT_STREQ(n.entry, "DRUMS");
    EXPECT_EQ(n.pid, static_cast<long>(getpid()));
    EXPECT_STREQ(n.tag, "new");
    EXPECT_FALSE(scratch_in_use(n));  // this process's own

    struct Case {
        const char* name;
        bool scratch;
        const char* entry;
        long pid;
        unsigned long counter;
        const char* tag;
    };
    // An entry name may contain dots itself, so the fields count from the right:
    // ".STATE.BIN.123.4.tmp" gives tag tmp, counter 4, process 123, and STATE.BIN remains.
    // ".DRUMS.1.2.new.x" fails because "new" lands in the counter's place. Counter 0 is valid,
    // process id 0 isn't.
    const Case cases[] = {
        {".STATE.BIN.123.4.tmp", true, "STATE.BIN", 123, 4, "tmp"},
        {".A.9.0.old", true, "A", 9, 0, "old"},
        {"STATE.BIN.123.4.tmp", false, "", 0, 0, ""},
        {".STATE.BIN.tmp", false, "", 0, 0, ""},
        {".STATE.BIN.12.tmp", false, "", 0, 0, ""},
        {".X.12a.4.tmp", false, "", 0, 0, ""},
        {".X.-12.4.tmp", false, "", 0, 0, ""},
        {".X.0.4.tmp", false, "", 0, 0, ""},
        {"..1.4.tmp", false, "", 0, 0, ""},
        {".X.1.4.", false, "", 0, 0, ""},
        {".X.1.4.toolongtag", false, "", 0, 0, ""},
        {".DRUMS.1.2.new.x", false, "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(parse_scratch_name(c.name, &n), c.scratch);
        if (!c.scratch) continue;
        EXPECT_STREQ(n.entry, c.entry);
        EXPECT_EQ(n.pid, c.pid);
        EXPECT_EQ(n.counter, c.counter);
        EXPECT_STREQ(n.tag, c.tag);
    }
}

TEST(Folder, ExchangeSwapsTwoFoldersOrSaysItCannot) {
    std::string dir = fresh_dir("x");
    ASSERT_TRUE(folder_make((dir + "/A").c_str()));
    ASSERT_TRUE(folder_make((dir + "/B").c_str()));
    touch(dir + "/A/ONE");
    FolderExchange x = folder_exchange((dir + "/A").c_str(), (dir + "/B").c_str());
    // Failure and lack of support are separate answers: only the second excuses the file system
    // from the rest of the test.
    ASSERT_NE(x, kExchangeFailed);
    if (x == kExchangeUnsupported) SKIP_OR_FAIL_UNDER_CI("this file system cannot exchange folders");
    // ONE started in A, so an empty A and one entry in B show that the contents changed places.
    EXPECT_TRUE(listing(dir + "/A").empty());
    EXPECT_EQ(listing(dir + "/B").size(), 1u);
    EXPECT_EQ(folder_exchange((dir + "/A").c_str(), (dir + "/MISSING").c_str()), kExchangeFailed);
}
