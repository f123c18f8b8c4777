/*
 * Checks reading and editing of section and key files against real files on disk. A test writes
 * exact bytes into a folder of its own, calls the profile functions on the path, then compares
 * either the value read back or the raw bytes of the whole file, so that an edit which disturbs a
 * neighbouring line also shows. The larger rule sets are tables whose cases reuse one path; the
 * read and edit tables call profile_flush between rewriting the fixture and using it. Other tests
 * cover failed writes, links, permissions and changes made behind the reader's back.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/folder.h"
#include "platform/profile.h"
#include "support/test_dirs.h"

namespace {

std::string fresh_dir(const char* tag) { return fresh_test_dir("zav_profile_", tag); }

// Each read through this helper also checks that the returned count is the length of the text
// without its NUL. The default "<def>" tells a key that is not there from one that is present but
// empty, which reads as "".
std::string read_key(const std::string& path, const char* section, const char* key, const char* def = "<def>") {
    char buf[512];
    int n = profile_read(path.c_str(), section, key, def, buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int>(strlen(buf)));
    return buf;
}

// Splits a list of NUL-terminated names that is closed by an empty name: "icon\0Zav\0\0" gives two
// entries, and a list that starts with NUL gives none. The list must have its closing NUL, since
// the loop has no other end.
std::vector<std::string> names_of(const char* list) {
    std::vector<std::string> v;
    for (const char* p = list; *p; p += strlen(p) + 1) v.push_back(p);
    return v;
}

// Names come in scan order, which is enough for a folder expected to hold one file. A folder that
// can't be opened gives an empty list, so a comparison with a non-empty list fails rather than
// passes.
std::vector<std::string> dir_names(const std::string& dir) {
    std::vector<std::string> v;
    FolderScan scan;
    if (!folder_scan_open(&scan, dir.c_str())) return v;
    FolderEntry e;
    while (folder_scan_next(&scan, &e)) v.push_back(e.name);
    folder_scan_close(&scan);
    return v;
}

}  // namespace

TEST(Profile, ReadsValuesWithProfileRules) {
    struct Case {
        const char* text;
        const char* section;
        const char* key;
        const char* want;
    };
    static const Case kCases[] = {
        {"[zav]\nVOL=40\n", "zav", "VOL", "40"},
        {"[ZaV]\nvol=40\n", "zav", "VOL", "40"},                      // names ignore case
        {"[zav]\n  VOL \t=  40  \t\n", "zav", "VOL", "40"},          // trimmed both sides
        {"  [ zav ]  \nVOL=40\n", "zav", "VOL", "40"},               // blanks around the section name
        {"[zav]\nVOL=1\nVOL=2\n", "zav", "VOL", "1"},                // first key wins
        {"[zav]\nA=1\n[zav]\nB=2\n", "zav", "B", "<def>"},           // only the first section counts
        {"[zav]\r\nVOL=40\r\n", "zav", "VOL", "40"},                 // CR LF lines
        {"[zav]\nVOL=40", "zav", "VOL", "40"},                       // no final line break
        {"[zav]\nVOL=40 // loud\n", "zav", "VOL", "40 // loud"},     // comments are the caller's business
        {"[zav]\nA=\"  a b  \"\n", "zav", "A", "  a b  "},           // quotes removed, inside kept
        {"[zav]\nA='x'\n", "zav", "A", "x"},
        {"[zav]\nA=\"x'\n", "zav", "A", "\"x'"},                     // unmatched quotes stay
        {"VOL=9\n[zav]\nA=1\n", "zav", "VOL", "<def>"},              // keys above any section belong nowhere
        {"[zav]\n;VOL=5\nVOL=6\n", "zav", "VOL", "6"},               // comment line
        {"\xEF\xBB\xBF[zav]\nVOL=7\n", "zav", "VOL", "7"},           // byte order mark
        {"[zav]\nVOL=\n", "zav", "VOL", ""},                         // present but empty
        {"[zav]\nVOL\nVOL=3\n", "zav", "VOL", "3"},                  // a line without "=" is no key
        {"[zav]\nA=1\n", "zav", "B", "<def>"},
        {"[other]\nA=1\n", "zav", "A", "<def>"},
        {"[zav]\nA=1=2\n", "zav", "A", "1=2"},
    };
    std::string dir = fresh_dir("r");
    std::string path = dir + "/T.INI";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        write_file(path, c.text);
        // The cases share one path and may share a size as well: the first two texts are both 13
        // bytes long. The flush comes after the rewrite and before the read, so a case need not
        // depend on the change being noticed.
        profile_flush(path.c_str());
        EXPECT_EQ(read_key(path, c.section, c.key), c.want);
    }
}

TEST(Profile, MissingFileReadsAsEmpty) {
    std::string dir = fresh_dir("m");
    std::string path = dir + "/NONE.INI";
    // A missing file is no error for a reader: the default comes back, and a null default reads as
    // empty text. A missing parent folder gives the same result.
    EXPECT_EQ(read_key(path, "zav", "VOL", "x"), "x");
    EXPECT_EQ(read_key(path, "zav", "VOL", nullptr), "");
    EXPECT_EQ(read_key(dir + "/nofolder/NONE.INI", "zav", "VOL"), "<def>");
    char list[16];
    EXPECT_EQ(profile_sections(path.c_str(), list, sizeof list), 0);
    EXPECT_EQ(list[0], 0);
    // Deleting from a missing file succeeds without making one.
    EXPECT_TRUE(profile_write(path.c_str(), "zav", "VOL", nullptr));
    EXPECT_TRUE(profile_write(path.c_str(), "zav", nullptr, nullptr));
    EXPECT_FALSE(path_exists(path.c_str()));
    // Only a write that has something to store creates the file, and the new section then starts
    // at the first byte with no blank line before it.
    EXPECT_TRUE(profile_write(path.c_str(), "zav", "VOL", "40"));
    EXPECT_EQ(read_file(path), "[zav]\nVOL=40\n");
}

TEST(Profile, ReadCutsToBufferAndKeepsNul) {
    std::string dir = fresh_dir("c");
    std::string path = dir + "/T.INI";
    write_file(path, "[s]\nk=abcdef\n");
    // Filled without a NUL, so the terminator has to come from the read itself. Four bytes leave
    // room for three characters, and the count returned is the 3 that were copied, not the 6 of
    // the full value. The default text is cut in the same way.
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(profile_read(path.c_str(), "s", "k", "", buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(profile_read(path.c_str(), "s", "none", "defaultvalue", buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "def");
}

TEST(Profile, WritesEditOnlyWhatChanges) {
    struct Case {
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    };
    // A null value deletes the key and a null key deletes the section. Names match without regard
    // to case, but a replaced line takes the caller's spelling: writing "b" over "B=2" gives
    // "b=5", while the header "[zav]" stays as it was although "ZAV" was asked for.
    static const Case kCases[] = {
        // replace in place, comments and other sections untouched
        {"; hi\n[zav]\nA=1\nB=2\n[x]\nC=3\n", "ZAV", "b", "5", "; hi\n[zav]\nA=1\nb=5\n[x]\nC=3\n"},
        // a new key goes after the section's last entry, before the blank line
        {"[zav]\nA=1\n\n[x]\nC=3\n", "zav", "B", "2", "[zav]\nA=1\nB=2\n\n[x]\nC=3\n"},
        // a new section goes at the end, after a missing final line break is added
        {"[x]\nC=3", "zav", "A", "1", "[x]\nC=3\n[zav]\nA=1\n"},
        // the last section without a final line break
        {"[x]\nC=3", "x", "D", "4", "[x]\nC=3\nD=4\n"},
        // CR LF files stay CR LF
        {"[x]\r\nC=3\r\n", "x", "D", "4", "[x]\r\nC=3\r\nD=4\r\n"},
        // only the first section of a name is written
        {"[x]\nA=1\n[x]\nB=2\n", "x", "B", "3", "[x]\nA=1\nB=3\n[x]\nB=2\n"},
        // a key delete removes every copy in the first section only
        {"[zav]\nA=1\nB=2\na=3\n[zav]\nA=4\n", "zav", "A", nullptr, "[zav]\nB=2\n[zav]\nA=4\n"},
        // a section delete removes every section of that name with its lines
        {"[a]\nX=1\n[zav]\nA=1\n\n[b]\nY=2\n[ZAV]\nB=2\n", "zav", nullptr, nullptr, "[a]\nX=1\n[b]\nY=2\n"},
        // values with blanks at the ends are quoted
        {"", "s", "k", " x ", "[s]\nk=\" x \"\n"},
        {"", "s", "k", "'q'", "[s]\nk=\"'q'\"\n"},
        // an empty section gets its first key
        {"[s]\n[t]\n", "s", "k", "v", "[s]\nk=v\n[t]\n"},
    };
    std::string dir = fresh_dir("w");
    std::string path = dir + "/T.INI";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.before);
        write_file(path, c.before);
        profile_flush(path.c_str());
        EXPECT_TRUE(profile_write(path.c_str(), c.section, c.key, c.value));
        EXPECT_EQ(read_file(path), c.after);
        // A section delete has no key to read back. For the others the value must survive the
        // round trip: " x " is stored with quotes and read without them, and a deleted key gives
        // the default.
        if (c.key) {
            char buf[64];
            profile_read(path.c_str(), c.section, c.key, "<none>", buf, sizeof buf);
            EXPECT_STREQ(buf, c.value ? c.value : "<none>");
        }
    }
}

TEST(Profile, DeletingAKeyOrSectionThatIsNotThereLeavesTheFileAlone) {
    std::string dir = fresh_dir("n");
    std::string path = dir + "/T.INI";
    write_file(path, "[a]\r\nX=1");
    // The inode number shows whether the file was replaced, even by a copy with equal bytes. The
    // fixture mixes a CR LF with a missing final line break, so a rewrite that tidied line ends
    // would show in the text too.
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    EXPECT_TRUE(profile_write(path.c_str(), "a", "Y", nullptr));
    EXPECT_TRUE(profile_write(path.c_str(), "b", nullptr, nullptr));
    EXPECT_TRUE(profile_write(path.c_str(), "b", "X", nullptr));
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(read_file(path), "[a]\r\nX=1");
}

TEST(Profile, RefusesTextThatWouldBreakTheFile) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each text would read back as something else. A line break would start a new line, "[" would
    // open a section, ";" would make a comment, and the key "k=" would give "k==v", which reads as
    // key k with value "=v". The last case shows that a bad key is refused for a delete as well.
    static const Case kCases[] = {
        {"s", "k", "a\nb"},  {"s", "k", "a\rb"}, {"s", "k=", "v"},  {"s", "[k", "v"}, {"s", ";k", "v"},
        {"s]", "k", "v"},    {"s\n", "k", "v"},  {"", "k", "v"},    {"s", "", "v"},   {"s", "k\n", nullptr},
    };
    std::string dir = fresh_dir("x");
    std::string path = dir + "/T.INI";
    write_file(path, "[s]\nk=old\n");
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.section) + "|" + c.key);
        EXPECT_FALSE(profile_write(path.c_str(), c.section, c.key, c.value));
        EXPECT_EQ(read_file(path), "[s]\nk=old\n");
    }
}

TEST(Profile, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    std::string dir = fresh_dir("a");
    std::string path = dir + "/T.INI";
    std::string old(300, 'x');
    old = "[s]\nk=" + old + "\n";
    write_file(path, old);
    // Reading first means the old content has been loaded before the write fails; the last check
    // of the test then shows that the failed edit is not visible to later reads either.
    EXPECT_EQ(read_key(path, "s", "k").size(), 300u);

    // Let no file grow past 100 bytes: the new copy cannot be written.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call returns an error that the code under test can handle.
    void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard limit again. The file is 307 bytes long, so a full new copy can't fit into 100.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = profile_write(path.c_str(), "s", "other", "1");
    // The limit and the handler are put back before any check, since a failing check may itself
    // write to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(read_file(path), old);
    EXPECT_EQ(dir_names(dir), std::vector<std::string>{"T.INI"});
    EXPECT_EQ(read_key(path, "s", "other"), "<def>");
}

TEST(Profile, WriteFailsWhenTheFileCannotBeRead) {
    std::string dir = fresh_dir("d");
    std::string as_folder = dir + "/T.INI";
    ASSERT_EQ(mkdir(as_folder.c_str(), 0777), 0);
    // Something exists at this path but can't be read as a file. The write must fail here instead
    // of treating it as empty, as it does with a missing file.
    EXPECT_FALSE(profile_write(as_folder.c_str(), "s", "k", "v"));
    EXPECT_TRUE(path_is_folder(as_folder.c_str()));
    // A write may create the file but not the folder above it.
    EXPECT_FALSE(profile_write((dir + "/missing/T.INI").c_str(), "s", "k", "v"));
    EXPECT_FALSE(path_exists((dir + "/missing").c_str()));
}

TEST(Profile, WriteKeepsPermissionsAndFollowsLinks) {
    std::string dir = fresh_dir("p");
    std::string real = dir + "/REAL.INI";
    std::string link = dir + "/LINK.INI";
    write_file(real, "[s]\nk=1\n");
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    // The link's target is relative, so it is resolved from the link's own folder and not from the
    // current one.
    ASSERT_EQ(symlink("REAL.INI", link.c_str()), 0);
    EXPECT_TRUE(profile_write(link.c_str(), "s", "k", "2"));
    struct stat st;
    // lstat looks at the link itself. Had the new copy been renamed over the link's path, a
    // regular file would stand here and REAL.INI would still hold the old value.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    // The mask drops the file type bits. A replacement file has a mode of its own, so 0600 has to
    // be carried over from the old one.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(real), "[s]\nk=2\n");
}

// No flush is called in this test, so each change has to be noticed by the read. The renamed file
// has the same 8 bytes of length as the old one, which means a comparison of sizes alone would
// miss it; the later rewrite grows to 10 bytes.
TEST(Profile, SeesFilesChangedByOthers) {
    std::string dir = fresh_dir("s");
    std::string path = dir + "/T.INI";
    write_file(path, "[s]\nk=1\n");
    EXPECT_EQ(read_key(path, "s", "k"), "1");
    // Replaced by another program through a rename: same size, new file.
    write_file(dir + "/new", "[s]\nk=2\n");
    ASSERT_EQ(rename((dir + "/new").c_str(), path.c_str()), 0);
    EXPECT_EQ(read_key(path, "s", "k"), "2");
    // Rewritten in place with another length.
    write_file(path, "[s]\nk=333\n");
    EXPECT_EQ(read_key(path, "s", "k"), "333");
    // A second file does not disturb the first.
    std::string other = dir + "/O.INI";
    write_file(other, "[s]\nk=other\n");
    EXPECT_EQ(read_key(other, "s", "k"), "other");
    EXPECT_EQ(read_key(path, "s", "k"), "333");
}

TEST(Profile, ListsSectionsAndKeysOnceEachInFileOrder) {
    std::string dir = fresh_dir("l");
    std::string path = dir + "/T.INI";
    write_file(path, "[icon]\n1=#\n2=.\n1=x\n[Zav]\nVOL=1\n[ICON]\n3=y\n[faves]\n");
    char buf[64];
    int n = profile_sections(path.c_str(), buf, sizeof buf);
    EXPECT_EQ(names_of(buf), (std::vector<std::string>{"icon", "Zav", "faves"}));
    // The count takes in the NUL after each name but not the closing one: 5 + 4 + 6 = 15. [ICON]
    // repeats [icon] in another case, so only the first spelling is listed.
    EXPECT_EQ(n, 15);
    profile_keys(path.c_str(), "ICON", buf, sizeof buf);
    // Key 1 stands twice but is listed once, and key 3 is left out because it belongs to the
    // second section of that name.
    EXPECT_EQ(names_of(buf), (std::vector<std::string>{"1", "2"}));
    // Only whole names that fit with the closing NUL are listed.
    char small[11];
    // The first two names take 9 of the 11 bytes. "faves" needs 6 more and is dropped whole, not
    // cut.
    n = profile_sections(path.c_str(), small, sizeof small);
    EXPECT_EQ(names_of(small), (std::vector<std::string>{"icon", "Zav"}));
    EXPECT_EQ(n, 9);
    EXPECT_EQ(profile_keys(path.c_str(), "none", buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], 0);
}

TEST(Profile, ReplacesAWholeSectionInOneWrite) {
    struct Case {
        const char* before;
        int count;
        const char* after;
    };
    // The new lines take the place of the first section of that name, and later ones are removed.
    // A section not found is added at the end with the file's own line ends. A count of 0 removes
    // the section together with its header.
    static const Case kCases[] = {
        {"[zav]\nA=1\n[faves]\n1=x\n2=y\n[b]\nB=1\n[FAVES]\n9=z\n", 2, "[zav]\nA=1\n[faves]\n1=p\n2=\" q\"\n[b]\nB=1\n"},
        {"[zav]\nA=1\n", 2, "[zav]\nA=1\n[faves]\n1=p\n2=\" q\"\n"},
        {"[zav]\r\nA=1", 1, "[zav]\r\nA=1\r\n[faves]\r\n1=p\r\n"},
        {"[faves]\n1=x\n[zav]\nA=1\n", 0, "[zav]\nA=1\n"},
        {"", 1, "[faves]\n1=p\n"},
    };
    static const char* const kKeys[] = {"1", "2"};
    static const char* const kValues[] = {"p", " q"};
    std::string dir = fresh_dir("s");
    std::string path = dir + "/T.INI";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.before);
        write_file(path, c.before);
        // The count decides how many of the shared keys and values are used, so a count of 1
        // writes only "1=p".
        EXPECT_TRUE(profile_write_section(path.c_str(), "faves", kKeys, kValues, c.count));
        EXPECT_EQ(read_file(path), c.after);
    }
    // Nothing is written when any entry is refused.
    static const char* const kBad[] = {"ok", "bad\nline"};
    write_file(path, "[faves]\n1=x\n");
    // The first entry is valid and the second is not, so a writer that stored entries as it
    // checked them would leave "1=ok" behind.
    EXPECT_FALSE(profile_write_section(path.c_str(), "faves", kKeys, kBad, 2));
    EXPECT_EQ(read_file(path), "[faves]\n1=x\n");
    // Emptying a section of a missing file makes no file.
    std::string none = dir + "/NONE.INI";
    EXPECT_TRUE(profile_write_section(none.c_str(), "faves", kKeys, kValues, 0));
    EXPECT_FALSE(path_exists(none.c_str()));
}

TEST(Profile, CountsSectionsWhateverTheirLength) {
    std::string dir = fresh_dir("n");
    std::string path = dir + "/T.INI";
    EXPECT_EQ(profile_section_count(path.c_str()), 0);
    write_file(path, "; only a comment\nkey=before any section\n");
    EXPECT_EQ(profile_section_count(path.c_str()), 0);
    write_file(path, "[" + std::string(2000, 's') + "]\n[a]\n[A]\n[b]\n");
    // The long name counts once, [a] and [A] are one name, and [b] is the third.
    EXPECT_EQ(profile_section_count(path.c_str()), 3);
}
