/*
 * Pins the text form of a Sequence from both sides: what the encoder writes, and what the decoder
 * accepts, adjusts or refuses. A hand-written default text is the anchor. The failure and decoding
 * tests build their inputs by editing copies of it, so a changed default or section layout must be
 * carried into that string and into the fragments they search for. Round trips compare whole
 * structs with memcmp, so padding bytes count as well as settings. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/numeric.h"
#include "storage/sequence_text.h"

namespace {

Sequence fresh() {
    Sequence s;
    init_sequence(&s);
    return s;
}

// The encoder is given no buffer size, so buf must have the full kSequenceTextSize; the returned
// string is a copy that ends at the terminating zero.
std::string text_of(const Sequence& s) {
    char buf[kSequenceTextSize];
    sequence_to_text(s, buf);
    return buf;
}

// Spelled out by hand instead of taken from the encoder, so that matching mistakes in encoder and
// decoder can't cancel out. Numbers wider than a byte go low byte first: the tempo 120000 is
// 0x01D4C0 and stands as C0D401. There is no [t] or [e] section because a fresh sequence has no
// ties or edits.
std::string default_text() {
    std::string t = "[v]\r\n05\r\n[s]\r\nC0D401192700\r\n[m]\r\n6432022300003E06005A003223322300003E0600D532\r\n";
    for (int c = 1; c <= 6; ++c) {
        t += "[" + std::to_string(c) + "]\r\n0F5064186400000000";
        for (int i = 0; i < 16; ++i) t += "F071";
        t += "00000000\r\n";
    }
    t += "[f]\r\n3803E803900632\r\n[w]\r\n0F";
    for (int i = 0; i < 16; ++i) t += "FF";
    t += "009603009603\r\n";
    return t;
}

// A random sequence with every field anywhere in (and beyond) its range.
Sequence random_sequence(uint32_t* rng) {
    Sequence s = fresh();
    // Both ends are included, hence the + 1: r(0, 2) gives 0, 1 or 2. The calls draw from one
    // stream, so adding or moving one changes the values that follow for a given seed.
    auto r = [&](int lo, int hi) { return lo + static_cast<int>(random_below(rng, static_cast<uint32_t>(hi - lo + 1))); };
    for (const FieldSpec* t : {kSTable, kMTable, kFTable}) {
        int n = t == kSTable ? kSRows : t == kMTable ? kMRows : kFRows;
        for (int i = 0; i < n; ++i)
            if (t[i].kind != kFieldReserved) {
                // stored values are multiples of the row's quantum above its origin
                int v = r(t[i].min - 5, t[i].max + 5);
                // The division truncates, which pulls v towards the origin: with origin 0 and
                // quantum 10, 37 becomes 30 and -3 becomes 0.
                field_set(&s, t[i], t[i].quantum > 1 ? t[i].origin + (v - t[i].origin) / t[i].quantum * t[i].quantum : v);
            }
    }
    for (Channel& c : s.channels) {
        for (int i = 0; i < kChannelRows; ++i)
            if (kChannelTable[i].kind != kFieldReserved)
                field_set(&c, kChannelTable[i], r(kChannelTable[i].min, kChannelTable[i].max));
        // Lengths 0 and 17 and division 12 lie just outside what a sequence may hold, to give
        // normalise_sequence something to correct.
        c.length = r(0, 17);
        c.division = r(0, 12);
        for (Step& st : c.steps) {
            st.state = static_cast<uint8_t>(r(0, 3));
            st.send = static_cast<uint8_t>(r(0, 2));
            st.volume = static_cast<uint8_t>(r(1, 8));
            st.retrig = static_cast<uint8_t>(r(1, 8));
            st.pitch = static_cast<int8_t>(r(-12, 12));
            st.reverse = static_cast<uint8_t>(r(0, 2));
            st.half_cut = static_cast<uint8_t>(r(0, 1));
            st.pitch_set = static_cast<uint8_t>(r(0, 1));
        }
    }
    s.modifier.length = r(1, 16);
    s.modifier.loop_type = r(0, 2);
    for (int i = 0; i < 16; ++i) {
        s.modifier.nodes[i] = r(0, 3) ? static_cast<int8_t>(r(-10, 10)) : kNoNode;
        s.modifier.hold[i] = static_cast<uint8_t>(r(0, 1));
    }
    for (int k = 0; k < 2; ++k) {
        s.routes.destination[k] = r(0, 0xB3);
        s.routes.amount[k] = r(-100, 100);
        s.routes.cycle[k] = r(1, 64);
    }
    s.tie_count = r(0, 24);
    // An index covers the 6 channels of 16 steps, 0 to 95. Pairs may repeat or join a step to
    // itself; nothing is filtered here.
    for (int i = 0; i < s.tie_count; ++i) s.ties[i] = {static_cast<uint8_t>(r(0, 95)), static_cast<uint8_t>(r(0, 95))};
    for (SampleEdit& e : s.edits) {
        // Two draws in three leave the edit at its default, so edited and unedited entries are
        // mixed in one sequence.
        if (r(0, 2)) continue;
        e.trim_start = static_cast<uint16_t>(r(0, 324));
        e.trim_end = static_cast<uint16_t>(r(0, 324));
        e.fade_in = static_cast<uint8_t>(r(0, 64));
        e.fade_out = static_cast<uint8_t>(r(0, 64));
    }
    return s;
}

}  // namespace

TEST(SequenceText, DefaultTextIsExact) {
    std::string t = text_of(fresh());
    EXPECT_EQ(t, default_text());
    EXPECT_EQ(t.size(), 735u);
    Sequence back;
    // The fill shows up any byte the decoder leaves unwritten, padding included, since the memcmp
    // below would then meet 0xAB.
    std::memset(&back, 0xAB, sizeof back);
    ASSERT_TRUE(text_to_sequence(t.c_str(), &back));
    Sequence want = fresh();
    EXPECT_EQ(std::memcmp(&back, &want, sizeof back), 0);
}

TEST(SequenceText, RandomSequencesRoundTripByteForByte) {
    uint32_t rng = 777;
    for (int i = 0; i < 2000; ++i) {
        Sequence s = random_sequence(&rng);
        // Must come before encoding: the text can't carry out-of-range values, so a raw sequence
        // with length 17, for one, would not come back equal.
        normalise_sequence(&s);
        std::string t = text_of(s);
        ASSERT_LT(t.size(), 910u);
        Sequence back;
        ASSERT_TRUE(text_to_sequence(t.c_str(), &back)) << t;
        ASSERT_EQ(std::memcmp(&back, &s, sizeof s), 0) << "case " << i << "\n" << t;
        EXPECT_EQ(text_of(back), t);
    }
}

TEST(SequenceText, LongestTextFitsItsBuffer) {
    Sequence s = fresh();
    // The pairs 0-95, 1-94 and so on share no step, so each one takes a new place. With 24 ties
    // the [t] section adds 105 characters to the default 735: 5 for the header line, 2 for the
    // count, 96 for the pairs and 2 for the line end. That leaves 69 of the 909 for the edits.
    for (int i = 0; i < kMaxTies; ++i) ASSERT_TRUE(add_tie(&s, i, 95 - i));
    for (SampleEdit& e : s.edits) e = {300, 20, 30, 30};
    std::string t = text_of(s);
    EXPECT_LE(t.size(), 909u);
    Sequence back;
    ASSERT_TRUE(text_to_sequence(t.c_str(), &back));
    EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
}

TEST(SequenceText, FailureRules) {
    const std::string d = default_text();
    // Changes the first match only, so "05\r\n" hits the version line. If the fragment is absent,
    // the check names it and t.replace then throws out_of_range. The lambda returns a string by
    // value, not a reference to its local t.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string t = d;
        size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    };
    // Renaming a header to [x] turns its data into an unknown section, which is skipped, so the
    // channel counts as missing. The 25 ties come with 100 digits, exactly 25 pairs, so the count
    // itself is what gets refused. In [e], mask 01 needs one field byte after it: 01 fails, 0100
    // passes and 010000 fails.
    const Case kCases[] = {
        {"line of 128 characters", d + std::string(128, '0') + "\r\n", false},
        {"line of 127 characters outside a section", "[x]\r\n" + std::string(127, 'z') + "\r\n" + d, true},
        {"second data line", replace("[s]\r\nC0D401192700\r\n", "[s]\r\nC0D401192700\r\nC0D401192700\r\n"), false},
        {"[s] twice", d + "[s]\r\nC0D401192700\r\n", false},
        {"odd length", replace("05\r\n", "050\r\n"), false},
        {"non-hex character", replace("C0D401192700", "C0D40119270G"), false},
        {"no version", replace("[v]\r\n05\r\n", ""), false},
        {"version 6", replace("[v]\r\n05", "[v]\r\n06"), false},
        {"version two bytes", replace("[v]\r\n05", "[v]\r\n0505"), false},
        {"version 4 without edits", replace("[v]\r\n05", "[v]\r\n04"), true},
        {"version 4 with edits", replace("[v]\r\n05", "[v]\r\n04") + "[e]\r\n0101\r\n", false},
        {"short s", replace("C0D401192700", "C0D4011927"), false},
        {"long m", replace("D532\r\n", "D53200\r\n"), false},
        {"short channel", replace("00000000\r\n[2]", "000000\r\n[2]"), false},
        {"missing channel", replace("[6]", "[x]"), false},
        {"short f", replace("3803E803900632", "3803E8039006"), false},
        {"missing f", replace("[f]\r\n3803E803900632\r\n", ""), true},
        {"short w", replace("009603009603", "0096030096"), false},
        {"ties count without pairs", d + "[t]\r\n0100\r\n", false},
        {"three ties", d + "[t]\r\n03000101020203\r\n", true},
        {"tie count 25", d + "[t]\r\n19" + std::string(100, '0') + "\r\n", false},
        {"edit mask zero", d + "[e]\r\n00\r\n", false},
        {"edit too long", d + "[e]\r\n010000\r\n", false},
        {"edit ok", d + "[e]\r\n01\r\n", false},
        {"upper-case header", replace("[s]", "[S]"), true},
        {"edit with empty fields", d + "[e]\r\n0100\r\n", true},
        {"comments and junk first", "junk line\r\n;c\r\n#d\r\n" + d, true},
        {"unknown section with data", "[q]\r\nFFFF\r\n" + d, true},
        {"long bracket line", replace("[m]", "[mm]") , false},
        {"empty text", "", false},
        {"LF only", [&] { std::string t; for (char ch : d) if (ch != '\r') t += ch; return t; }(), true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Sequence s = fresh();
        // A tempo unlike the default 120000 reveals a decoder that resets or partly fills its
        // target before refusing the text.
        s.tempo = 77777;
        Sequence before = s;
        bool ok = text_to_sequence(c.text.c_str(), &s);
        EXPECT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
        }
    }
}

TEST(SequenceText, DecodingDetails) {
    const std::string d = default_text();
    Sequence s;
    // lower-case digits and upper-case header letters
    std::string t = d;
    for (char& ch : t) {
        if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
    }
    // Done after the loop, which would otherwise turn this F back into lower case.
    t.replace(t.find("[f]"), 3, "[F]");
    ASSERT_TRUE(text_to_sequence(t.c_str(), &s));
    EXPECT_EQ(s.tempo, 120000);

    // channel byte F0: length 1, division 15 -> 11
    t = d;
    // The low digit holds the length minus one and the high digit the division, so the default 0F
    // means length 16, division 0.
    t.replace(t.find("[1]\r\n0F"), 7, "[1]\r\nF0");
    ASSERT_TRUE(text_to_sequence(t.c_str(), &s));
    EXPECT_EQ(s.channels[0].length, 1);
    EXPECT_EQ(s.channels[0].division, 11);

    // without [f] the f settings keep their defaults
    t = d;
    t.erase(t.find("[f]"), std::strlen("[f]\r\n3803E803900632\r\n"));
    Sequence changed = fresh();
    // A value other than the default proves that a missing [f] resets the field instead of leaving
    // the caller's old setting.
    changed.sweep_center = 50;
    ASSERT_TRUE(text_to_sequence(t.c_str(), &changed));
    EXPECT_EQ(changed.sweep_center, 1000);
    EXPECT_EQ(changed.aura_style, 2);
    EXPECT_EQ(changed.sweep_range, 1680);

    // version 4: amount byte 15 gives 50, and parameter 7 routes are dropped
    t = d;
    t.replace(t.find("[v]\r\n05"), 7, "[v]\r\n04");
    // Each route takes three bytes, starting with destination and amount. Destination 17 ends in
    // parameter 7 and falls back to 0, while 10 is kept.
    t.replace(t.find("009603009603"), 12, "170F03100F03");
    ASSERT_TRUE(text_to_sequence(t.c_str(), &s));
    EXPECT_EQ(s.routes.amount[0], 50);
    EXPECT_EQ(s.routes.destination[0], 0);
    EXPECT_EQ(s.routes.destination[1], 0x10);
}

TEST(SequenceText, EmptyStepPitchSurvives) {
    Sequence s = fresh();
    // Pitch 0 set on purpose and pitch never set are different states; the text has to keep them
    // apart, so the next step stays unset for comparison.
    s.channels[3].steps[2].pitch_set = 1;  // pitch 0, pitch_set 1: field 12
    s.channels[3].steps[3].pitch = 0;
    Sequence back;
    ASSERT_TRUE(text_to_sequence(text_of(s).c_str(), &back));
    EXPECT_EQ(back.channels[3].steps[2].pitch_set, 1);
    EXPECT_EQ(back.channels[3].steps[3].pitch_set, 0);
    EXPECT_EQ(back.channels[3].steps[3].pitch, 0);
}
