/*
 * Checks the text format of a kit and the file names made for its samples. Text goes through the
 * parser into a KitEntries with one entry per slot; the writer turns such a struct back into text,
 * and the tests follow that round trip. Parsing judges the layout of the lines, while
 * read_kit_entries() also refuses entries that break the naming rule. The last group derives file
 * names from sample slots, where names already given out must be passed in so that later ones
 * differ, and checks results against the same naming rule.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage/kit.h"
#include "storage/library.h"

namespace {

// The length is passed along, so a NUL inside the string reaches the parser as data instead of
// ending the text.
bool parse(const std::string& text, KitEntries* out) {
    return parse_kit_txt(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), out);
}

std::string entries_text(const KitEntries& k) {
    std::string s;
    // A bar follows the last entry too, so the expected strings end in "|". Slots are in channel
    // order, with channel 3 filling two: seven slots from six channels.
    for (const char* e : k.entry) s += std::string(e) + "|";
    return s;
}

SampleSlot slot_named(const char* name, const char* path = "", bool dmc = false) {
    SampleSlot s{};
    snprintf(s.name, sizeof s.name, "%s", name);
    snprintf(s.path, sizeof s.path, "%s", path);
    s.is_dmc = dmc;
    return s;
}

}  // namespace

// In the second case "[c3]\tA.WAV \t B.DMC" fills the third and fourth slots, and the line order
// in the file does not matter. In the third, the 19 letters of [c1] are cut to 15 without an
// error.
TEST(KitTxt, ParsesTheWriterFormAndLooserHandMadeFiles) {
    struct Case {
        const char* text;
        const char* entries;
    };
    static const Case kCases[] = {
        {"[k]\r\n[c1] KICK.WAV\r\n[c2] NULL\r\n[c3] SYNTH NULL\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n",
         "KICK.WAV|NULL|SYNTH|NULL|NULL|NULL|NULL|"},
        // comments and blank lines anywhere, tabs, upper-case tags, lines in any order, no final LF
        {"# my kit\n\n  ; note\n[K]\n\t[C6]\tF.WAV\n\n[c3]\tA.WAV \t B.DMC  \n#x\n[C1] 1.WAV\n[c2] 2.WAV\n"
         "[c4] 4.WAV\n[c5] 5.WAV",
         "1.WAV|2.WAV|A.WAV|B.DMC|4.WAV|5.WAV|F.WAV|"},
        // entries keep their first 15 characters; the text of a line ends at its first CR
        {"[k]\n[c1] ABCDEFGHIJKLMNOPQRS\n[c2] X\rY Z\n[c3] a b\n[c4] d\n[c5] e\n[c6] f\n",
         "ABCDEFGHIJKLMNO|X|a|b|d|e|f|"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        KitEntries k;
        ASSERT_TRUE(parse(c.text, &k));
        EXPECT_EQ(entries_text(k), c.entries);
    }
}

TEST(KitTxt, DamagedFilesFail) {
    // A valid end of the file from channel 2 on. Cases that append it have just the one named
    // fault, so they cannot fail merely because channels are missing.
    const std::string good_tail = "[c2] B.WAV\n[c3] C.WAV D.WAV\n[c4] E.WAV\n[c5] F.WAV\n[c6] G.WAV\n";
    struct Case {
        const char* why;
        std::string text;
    };
    // The over-long line is "#" plus 126 characters, 127 in all. In the NUL case the count 15
    // covers "[k]\n" (4) and "[c1] A.WAV\n" (11).
    const Case cases[] = {
        {"empty", ""},
        {"only comments", "# nothing\n\n"},
        {"no header", "[c1] A.WAV\n" + good_tail},
        {"header with more after it", "[k] x\n[c1] A.WAV\n" + good_tail},
        {"header twice", "[k]\n[k]\n[c1] A.WAV\n" + good_tail},
        {"channel 3 with one entry", "[k]\n[c1] A.WAV\n[c2] B.WAV\n[c3] C.WAV\n[c4] E.WAV\n[c5] F.WAV\n[c6] G.WAV\n"},
        {"channel 1 with two entries", "[k]\n[c1] A.WAV A2.WAV\n" + good_tail},
        {"channel 2 twice", "[k]\n[c1] A.WAV\n[c2] X.WAV\n" + good_tail},
        {"channel 7", "[k]\n[c1] A.WAV\n[c7] A.WAV\n" + good_tail},
        {"channel 0", "[k]\n[c0] A.WAV\n" + good_tail},
        {"no channel 6", "[k]\n[c1] A.WAV\n[c2] B.WAV\n[c3] C.WAV D.WAV\n[c4] E.WAV\n[c5] F.WAV\n"},
        {"no blank after the tag", "[k]\n[c1]A.WAV\n" + good_tail},
        {"tag without entry", "[k]\n[c1] \n" + good_tail},
        {"short line", "[k]\n[c1]\n" + good_tail},
        {"other text", "[k]\nhello there\n[c1] A.WAV\n" + good_tail},
        {"NUL in the data", std::string("[k]\n[c1] A.WAV\n", 15) + std::string(1, '\0') + good_tail},
        {"a line over 126 characters", "[k]\n#" + std::string(126, 'x') + "\n[c1] A.WAV\n" + good_tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        KitEntries k;
        EXPECT_FALSE(parse(c.text, &k));
    }
    // 126 characters before the LF (a CR counted among them) are still fine.
    KitEntries k;
    // "#" plus 124 characters plus the CR makes exactly 126.
    EXPECT_TRUE(parse("[k]\n#" + std::string(124, 'x') + "\r\n[c1] A.WAV\n" + good_tail, &k));
}

TEST(KitTxt, EntryRules) {
    struct Case {
        const char* entry;
        bool valid;
    };
    // The base may have up to 8 characters: "ABCDEFGHI.WAV" fails with 9. Device names are refused
    // in either case and with an extension, while the words SYNTH and NULL pass without one.
    static const Case kCases[] = {
        {"SNARE_01.WAV", true},  // base tested as SNAREX01
        {"A~1.DMC", true},       {"A.WAV", true},          {"kick.wav", true},   {"B.Dmc", true},
        {"SYNTH", true},         {"NULL", true},           {"synth", true},      {"null", true},
        {"SNARE.MP3", false},    {"VERYLONGNAME.WAV", false}, {"CON.WAV", false}, {"com1.wav", false},
        {"AU_.WAV", false},      // reads as AUX
        {".WAV", false},         {"A-B.WAV", false},       {"ABCDEFGHI.WAV", false}, {"A.WAVX", false},
        {"", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(kit_entry_valid(c.entry), c.valid);
    }
    EXPECT_EQ(kit_entry_kind("NULL"), kKitEntryEmpty);
    EXPECT_EQ(kit_entry_kind("Synth"), kKitEntrySynth);
    EXPECT_EQ(kit_entry_kind("A.WAV"), kKitEntryFile);

    KitEntries k;
    std::string text = "[k]\n[c1] A.WAV\n[c2] NULL\n[c3] SYNTH NULL\n[c4] NULL\n[c5] NULL\n[c6] SNARE.MP3\n";
    EXPECT_TRUE(parse(text, &k));
    // The same text that parse_kit_txt() just accepted fails here because of SNARE.MP3. Callers
    // that need usable entries cannot rely on the plain parser.
    EXPECT_FALSE(read_kit_entries(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &k));
}

TEST(KitTxt, WriterGivesExactlySevenLines) {
    KitEntries k{};
    static const char* const kEntries[kKitSlots] = {"KICK.WAV", "NULL", "SYNTH", "NULL", "NULL", "NULL", "NULL"};
    for (int s = 0; s < kKitSlots; s++) strcpy(k.entry[s], kEntries[s]);
    char out[kKitTxtMaxSize];
    int n = format_kit_txt(k, out, sizeof out);
    const std::string want =
        "[k]\r\n[c1] KICK.WAV\r\n[c2] NULL\r\n[c3] SYNTH NULL\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n";
    EXPECT_EQ(std::string(out), want);
    // The returned count leaves out the terminating NUL.
    EXPECT_EQ(n, static_cast<int>(want.size()));

    // What the writer makes, the reader takes back, even with the longest entries.
    for (int s = 0; s < kKitSlots; s++) strcpy(k.entry[s], "ABCDEFGHIJKLMNO");
    n = format_kit_txt(k, out, sizeof out);
    ASSERT_GT(n, 0);
    KitEntries back;
    ASSERT_TRUE(parse(out, &back));
    EXPECT_EQ(memcmp(&back, &k, sizeof k), 0);
    // A buffer that is too small gives -1 and an empty string, not a part of the text.
    EXPECT_EQ(format_kit_txt(k, out, 20), -1);
    EXPECT_STREQ(out, "");
}

TEST(KitFileName, NamesFromTheSlot) {
    struct Case {
        const char* name;
        const char* path;
        bool dmc;
        const char* want;
    };
    // The name is reduced to allowed characters before it is cut to 8: "Snare Hit-2" becomes
    // SNAREHIT2 and then SNAREHIT. When nothing usable is left, or the result would be a device
    // name, SAMPLE takes its place.
    static const Case kCases[] = {
        {"kick.wav", "", false, "KICK.WAV"},
        {"", "/home/u/drums/Snare Hit-2.wav", false, "SNAREHIT.WAV"},  // path when no name
        {"dir\\sub\\bass.1.wav", "", false, "BASS1.WAV"},              // cut at the last "."
        {"tri~angle_x.dmc", "", true, "TRI~ANGL.DMC"},
        {"noext", "", false, "NOEXT.WAV"},
        {"---.wav", "", false, "SAMPLE.WAV"},
        {".wav", "", false, "SAMPLE.WAV"},
        {"con.wav", "", false, "SAMPLE.WAV"},
        {"Lpt3.wav", "", false, "SAMPLE.WAV"},
        {"au_.wav", "", false, "SAMPLE.WAV"},  // would read back as AUX
        {"com10.wav", "", false, "COM10.WAV"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.want);
        SampleSlot s = slot_named(c.name, c.path, c.dmc);
        char out[kKitFileNameSize];
        // Null with a count of 0 means that no names are taken yet.
        kit_file_name(&s, nullptr, 0, out);
        EXPECT_STREQ(out, c.want);
        EXPECT_TRUE(kit_entry_valid(out));
    }
}

TEST(KitFileName, TakenNamesGetACounter) {
    char given[kKitSlots][kKitFileNameSize] = {};
    int count = 0;
    static const char* const kWant[] = {"KICK.WAV", "KICK__~1.WAV", "KICK__~2.WAV", "KICK__~3.WAV"};
    for (const char* want : kWant) {
        SampleSlot s = slot_named("kick.wav");
        // The result goes into the row just after the taken ones. count grows only afterwards, so
        // the row being written is not among the names compared.
        kit_file_name(&s, given, count, given[count]);
        EXPECT_STREQ(given[count], want);
        EXPECT_TRUE(kit_entry_valid(given[count]));
        count++;
    }
    // The extension is part of the name; a long base keeps its first 6 characters.
    SampleSlot dmc = slot_named("kick.dmc", "", true);
    char out[kKitFileNameSize];
    kit_file_name(&dmc, given, count, out);
    EXPECT_STREQ(out, "KICK.DMC");
    strcpy(given[0], "LONGNAME.WAV");
    SampleSlot long_name = slot_named("longname1.wav");
    // The base is first cut to LONGNAME, which is taken, and then to 6 characters to make room for
    // "~1".
    kit_file_name(&long_name, given, 1, out);
    EXPECT_STREQ(out, "LONGNA~1.WAV");
    // Comparison ignores letter case.
    strcpy(given[0], "snare.wav");
    SampleSlot snare = slot_named("SNARE.WAV");
    kit_file_name(&snare, given, 1, out);
    EXPECT_STREQ(out, "SNARE_~1.WAV");
}

TEST(KitFileName, ManyTakenNamesStayValid) {
    // The rows are wider than a file name needs, because "A_____~10.WAV" has 13 characters. The
    // copy into names below cuts each to 12.
    char given[12][16] = {};
    strcpy(given[0], "A.WAV");
    for (int i = 1; i < 12; i++) snprintf(given[i], sizeof given[i], "A_____~%d.WAV", i);
    SampleSlot s = slot_named("a.wav");
    char out[kKitFileNameSize];
    char names[12][kKitFileNameSize];
    for (int i = 0; i < 12; i++) snprintf(names[i], sizeof names[i], "%.12s", given[i]);
    // Just the first 10 names count as taken. The counter 10 needs one more character, so the base
    // shrinks from 6 to 5 and "A____~10" stays at 8.
    kit_file_name(&s, names, 10, out);  // ~1 to ~9 taken
    EXPECT_STREQ(out, "A____~10.WAV");
    EXPECT_TRUE(kit_entry_valid(out));
}
