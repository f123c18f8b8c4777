// Song files: a table of good and bad lines with the line number a refusal names, comments and
// line ends, the writer read back, and the library folder and entry paths of a song file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "storage/song_file.h"
#include "support/test_dirs.h"

namespace {

// One row of the line table. A refused row leaves the expected strings null, which is fine because
// the loop moves on to the next row before it compares them.
struct LineCase {
    const char* line;
    SongError error;
    const char* folder;  // the entry read (good lines)
    const char* name;
    int count;
    const char* kit_folder;
    const char* kit_name;
};

// A name without a slash and a name with a leading slash both give an empty folder, and a missing
// count reads as 1. The refusals tell three kinds of trouble apart: a count outside 1 to 256 or
// badly written, words in the wrong place, and a name that breaks the naming rules or is reserved.
// The last two rules hold for the folder, the sequence and the kit alike, in either letter case.
const LineCase kLines[] = {
    {"FACTORY/BASIC x4", kSongOk, "FACTORY", "BASIC", 4, "", ""},
    {"FACTORY/BASIC", kSongOk, "FACTORY", "BASIC", 1, "", ""},
    {"/TOP X2", kSongOk, "", "TOP", 2, "", ""},
    {"TOP", kSongOk, "", "TOP", 1, "", ""},
    {"  a1/b2\tx256\t", kSongOk, "a1", "b2", 256, "", ""},
    {"SET/A x3 KIT FACTORY/DUB", kSongOk, "SET", "A", 3, "FACTORY", "DUB"},
    {"SET/A kit /DUB # the dub kit", kSongOk, "SET", "A", 1, "", "DUB"},
    {"SET/A KIT DUB", kSongOk, "SET", "A", 1, "", "DUB"},
    {"A x1#comment right after", kSongOk, "", "A", 1, "", ""},
    {"A x0", kSongBadCount, nullptr, nullptr, 0, nullptr, nullptr},
    {"A x257", kSongBadCount, nullptr, nullptr, 0, nullptr, nullptr},
    {"A x", kSongBadCount, nullptr, nullptr, 0, nullptr, nullptr},
    {"A x-1", kSongBadCount, nullptr, nullptr, 0, nullptr, nullptr},
    {"A x2a", kSongBadCount, nullptr, nullptr, 0, nullptr, nullptr},
    {"A 4", kSongBadLine, nullptr, nullptr, 0, nullptr, nullptr},
    {"A x2 x3", kSongBadLine, nullptr, nullptr, 0, nullptr, nullptr},
    {"A KIT", kSongBadLine, nullptr, nullptr, 0, nullptr, nullptr},
    {"A KIT B C", kSongBadLine, nullptr, nullptr, 0, nullptr, nullptr},
    {"A SOUNDS B", kSongBadLine, nullptr, nullptr, 0, nullptr, nullptr},
    {"A/B/C", kSongBadLine, nullptr, nullptr, 0, nullptr, nullptr},
    {"../SECRET", kSongBadName, nullptr, nullptr, 0, nullptr, nullptr},
    {"A/..", kSongBadName, nullptr, nullptr, 0, nullptr, nullptr},
    {"TOOLONGNAME", kSongBadName, nullptr, nullptr, 0, nullptr, nullptr},
    {"KICK-1", kSongBadName, nullptr, nullptr, 0, nullptr, nullptr},
    {"A/", kSongBadName, nullptr, nullptr, 0, nullptr, nullptr},
    {"A KIT ../X", kSongBadName, nullptr, nullptr, 0, nullptr, nullptr},
    {"CON", kSongReservedName, nullptr, nullptr, 0, nullptr, nullptr},
    {"com1/A", kSongReservedName, nullptr, nullptr, 0, nullptr, nullptr},
    {"A KIT LPT9", kSongReservedName, nullptr, nullptr, 0, nullptr, nullptr},
};

// Each row is placed between good lines, so a pass also shows that the parser picks up again
// correctly after the line under test.
TEST(SongFile, LinesAreReadOrRefusedWithTheirLineNumber) {
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.line);
        // The line under test is the third, after a comment and a good entry.
        const std::string text = std::string("# my set\r\nFIRST x2\r\n") + c.line + "\r\nLAST\r\n";
        Song song{};
        // A marker value: a refused text must leave the caller's song as it was, even though FIRST
        // had already been read when the third line failed.
        song.entry_count = 99;
        const SongParse p = parse_song_text(text.data(), static_cast<uint32_t>(text.size()), &song);
        EXPECT_EQ(p.error, c.error);
        if (c.error != kSongOk) {
            EXPECT_EQ(p.line, 3u);
            EXPECT_EQ(song.entry_count, 99);  // untouched
            continue;
        }
        ASSERT_EQ(song.entry_count, 3);
        // The comment makes no entry, so FIRST is entry 0 and the tested line is entry 1, although
        // it is the third line of the text.
        const SongEntry& e = song.entries[1];
        EXPECT_STREQ(e.seq_folder, c.folder);
        EXPECT_STREQ(e.seq_name, c.name);
        EXPECT_EQ(e.count, c.count);
        EXPECT_STREQ(e.kit_folder, c.kit_folder);
        EXPECT_STREQ(e.kit_name, c.kit_name);
        EXPECT_STREQ(song.entries[0].seq_name, "FIRST");
        EXPECT_EQ(song.entries[0].count, 2);
        EXPECT_STREQ(song.entries[2].seq_name, "LAST");
    }
}

TEST(SongFile, WholeTextRules) {
    struct Case {
        const char* name;
        std::string text;
        SongError error;
        uint32_t line;
        int entries;
    };
    // The long lines sit on either side of the limit: 120 blanks, the B and 7 blanks make 128
    // characters and are refused, while 119 blanks make 127 and pass. The text with the NUL is
    // built with its length of 6, because a plain literal would end at the NUL and the C would
    // never reach the parser.
    const Case kCases[] = {
        {"empty", "", kSongNoEntries, 0, 0},
        {"only comments and blanks", "# a\n\n   \n\t# b\n", kSongNoEntries, 0, 0},
        {"no final line end", "A\nB x2", kSongOk, 0, 2},
        {"bare LF and CR LF mixed", "A\r\nB\nC\r\n", kSongOk, 0, 3},
        {"a NUL inside a line", std::string("A\nB\0C\n", 6), kSongBadLine, 2, 0},
        {"a line of 128 characters", "A\n" + std::string(120, ' ') + "B       \n", kSongLineTooLong, 2, 0},
        {"a line of 127 characters", "A\n" + std::string(119, ' ') + "B       \n", kSongOk, 0, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Song song{};
        const SongParse p = parse_song_text(c.text.data(), static_cast<uint32_t>(c.text.size()), &song);
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(p.line, c.line);
        if (c.error == kSongOk) {
            EXPECT_EQ(song.entry_count, c.entries);
        }
    }
    std::string many;
    // The loop runs one past the maximum, so the last line is the first entry that doesn't fit,
    // and the refusal must name that line.
    for (int i = 0; i <= kMaxSongEntries; ++i) many += "A\n";
    Song song{};
    const SongParse p = parse_song_text(many.data(), static_cast<uint32_t>(many.size()), &song);
    EXPECT_EQ(p.error, kSongTooManyEntries);
    EXPECT_EQ(p.line, static_cast<uint32_t>(kMaxSongEntries + 1));
}

TEST(SongFile, MessagesNameTheLine) {
    char out[128];
    format_song_error({kSongBadCount, 7}, out, sizeof out);
    EXPECT_STREQ(out, "line 7: the count is x1 to x256.");
    format_song_error({kSongNoEntries, 0}, out, sizeof out);
    EXPECT_STREQ(out, "the song has no entries.");
}

// The writer has one spelling for each entry: "C x2" comes back as "/C x2", a count of 1 is left
// out, and an entry without its own kit gets no KIT part. The result has to parse again.
TEST(SongFile, WriterReadsBack) {
    const char text[] = "SET/A x3 KIT FACTORY/DUB\n/B\nC x2 KIT /K\n";
    Song song{};
    // The size leaves out the literal's closing NUL, since a NUL within a line is refused.
    ASSERT_EQ(parse_song_text(text, sizeof text - 1, &song).error, kSongOk);
    char out[512];
    const int n = format_song_text(song, out, sizeof out);
    EXPECT_STREQ(out, "SET/A x3 KIT FACTORY/DUB\n/B\n/C x2 KIT /K\n");
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    Song again{};
    ASSERT_EQ(parse_song_text(out, static_cast<uint32_t>(n), &again).error, kSongOk);
    EXPECT_EQ(again.entry_count, 3);
    // Ten bytes can't hold the text, and the writer answers -1 instead of a length.
    EXPECT_EQ(format_song_text(song, out, 10), -1);
}

// The library is the folder above the songs folder, whether the song lies directly in it or one
// folder deeper. A song outside a songs folder has no library, and the output is emptied.
TEST(SongFile, LibraryFolderAndEntryPaths) {
    const std::string root = fresh_test_dir("song_file_");
    const std::string songs = root + "/Songs";
    mkdir(songs.c_str(), 0755);
    mkdir((songs + "/LIVE").c_str(), 0755);
    mkdir((root + "/seqs").c_str(), 0755);
    mkdir((root + "/seqs/SET").c_str(), 0755);
    char out[kPathSize];
    EXPECT_TRUE(song_library_folder((songs + "/GIG.TXT").c_str(), out));
    EXPECT_EQ(std::string(out), root);
    EXPECT_TRUE(song_library_folder((songs + "/LIVE/GIG.TXT").c_str(), out));
    EXPECT_EQ(std::string(out), root);
    EXPECT_FALSE(song_library_folder((root + "/GIG.TXT").c_str(), out));
    EXPECT_STREQ(out, "");

    // The kit folder stays empty, so the kit path below has no folder between KITS and DUB.
    SongEntry e{};
    std::snprintf(e.seq_folder, sizeof e.seq_folder, "SET");
    std::snprintf(e.seq_name, sizeof e.seq_name, "A");
    std::snprintf(e.kit_name, sizeof e.kit_name, "DUB");
    FILE* f = std::fopen((root + "/seqs/SET/a.txt").c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    ASSERT_TRUE(song_sequence_path(root.c_str(), e, out));
    EXPECT_EQ(std::string(out), root + "/seqs/SET/a.txt");  // found ignoring letter case
    // No KITS folder was made here, so the kit path is put together without needing the folder to
    // exist.
    ASSERT_TRUE(song_kit_path(root.c_str(), e, out));
    EXPECT_EQ(std::string(out), root + "/KITS/DUB");
}

}  // namespace
