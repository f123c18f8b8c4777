// Profile files found by fuzzing (fuzz/fuzz_profile.cpp): NUL bytes inside values, unclosed
// headers and lines without keys. Reads stay inside their buffers and end at the NUL, and a
// rewrite of one section leaves what every other section reads as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/profile.h"

namespace {

std::string write_fixture(const char* tag, const std::string& bytes) {
    std::string path = ::testing::TempDir() + "zav_profile_regress_" + tag + "_" + std::to_string(getpid()) + ".ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    profile_flush(nullptr);
    return path;
}

std::string value(const std::string& path, const char* section, const char* key) {
    char out[64];
    std::memset(out, 0x7F, sizeof out);
    profile_read(path.c_str(), section, key, "<none>", out, sizeof out);
    EXPECT_NE(std::memchr(out, 0, sizeof out), nullptr);
    return out;
}

}  // namespace

TEST(ProfileRegress, NulBytesInsideValuesEndTheValue) {
    // The first fuzz finding, cut down: "k=e" followed by a byte 01 and NUL bytes, then more lines.
    static const char kBytes[] = "ection=90\n[a]\nk=e\x01\0\0\0\0\0\0\0\0ion=1\n[a]\nk=v\n[b\n=x\n[a]\nkion=1\n[\nk=w\n";
    std::string path = write_fixture("nul", std::string(kBytes, sizeof kBytes - 1));
    EXPECT_EQ(value(path, "a", "k"), "e\x01");
    EXPECT_EQ(value(path, "b", "k"), "<none>");  // "[b" has no "]" yet opens section b
    EXPECT_EQ(value(path, "a", "kion"), "<none>");  // only the first section a counts

    char tiny[4];
    int n = profile_read(path.c_str(), "a", "k", "", tiny, sizeof tiny);
    EXPECT_GE(n, 2);
    EXPECT_LT(n, 4);
    EXPECT_STREQ(tiny, "e\x01");

    ASSERT_TRUE(profile_write(path.c_str(), "fz", "k", "v 1"));
    EXPECT_EQ(value(path, "fz", "k"), "v 1");
    EXPECT_EQ(value(path, "a", "k"), "e\x01");
    const char* keys[2] = {"a", "b"};
    const char* values[2] = {" x", "y="};
    ASSERT_TRUE(profile_write_section(path.c_str(), "fz", keys, values, 2));
    EXPECT_EQ(value(path, "fz", "a"), " x");
    EXPECT_EQ(value(path, "fz", "b"), "y=");
    EXPECT_EQ(value(path, "fz", "k"), "<none>");
    EXPECT_EQ(value(path, "a", "k"), "e\x01");
    std::remove(path.c_str());
}

// A lone CR ends a line wherever it stands, as LF and CR LF do. A CR kept in the text would read as part of
// the value ("NIGHT\r") once a rewrite had added its own line break after it.
TEST(ProfileRegress, EveryLineEndFormSurvivesARewrite) {
    struct Key {
        const char* section;
        const char* key;
        const char* value;
    };
    struct Case {
        const char* name;
        const char* text;
        Key keys[3];
    };
    static const Case kCases[] = {
        {"lf", "[zav]\nVOL=40\nTHEME=NIGHT\n", {{"zav", "VOL", "40"}, {"zav", "THEME", "NIGHT"}, {}}},
        {"crlf", "[zav]\r\nVOL=40\r\nTHEME=NIGHT\r\n", {{"zav", "VOL", "40"}, {"zav", "THEME", "NIGHT"}, {}}},
        {"no final break", "[zav]\nVOL=40\nTHEME=NIGHT", {{"zav", "VOL", "40"}, {"zav", "THEME", "NIGHT"}, {}}},
        {"lone cr at the end", "[zav]\nVOL=40\nTHEME=NIGHT\r", {{"zav", "VOL", "40"}, {"zav", "THEME", "NIGHT"}, {}}},
        {"crlf, lone cr at the end", "[zav]\r\nTHEME=NIGHT\r", {{"zav", "THEME", "NIGHT"}, {}, {}}},
        {"lone cr in the middle", "[zav]\nVOL=40\rTHEME=NIGHT\n", {{"zav", "VOL", "40"}, {"zav", "THEME", "NIGHT"}, {}}},
        {"lone cr everywhere", "[a]\rX=1\r[zav]\rVOL=40\rTHEME=NIGHT\r",
         {{"a", "X", "1"}, {"zav", "VOL", "40"}, {"zav", "THEME", "NIGHT"}}},
        {"cr then crlf", "[zav]\nTHEME=NIGHT\r\r\nVOL=40\r\r\n", {{"zav", "THEME", "NIGHT"}, {"zav", "VOL", "40"}, {}}},
        // found by fuzzing: a lone CR after an unclosed header became part of the section's name
        {"unclosed header, lone cr at the end", "[zav]\r\nTHEME=NIGHT\r\n[fZ\r", {{"zav", "THEME", "NIGHT"}, {}, {}}},
        {"lf then cr", "[zav]\n\rTHEME=NIGHT\n\r[a]\n\rX=1\n\r",
         {{"zav", "THEME", "NIGHT"}, {"a", "X", "1"}, {}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = write_fixture("eol", c.text);
        // Every value of the fixture reads as it was, except those of keys the steps so far changed.
        auto check = [&](const char* when, int changed) {
            static const char* const kChanged[] = {"THEME", "VOL"};
            SCOPED_TRACE(when);
            for (const Key& k : c.keys) {
                bool skip = !k.key;
                for (int i = 0; !skip && i < changed; ++i) skip = std::strcmp(k.key, kChanged[i]) == 0;
                if (skip) continue;
                EXPECT_EQ(value(path, k.section, k.key), k.value) << k.section << "/" << k.key;
            }
        };
        check("read", 0);
        ASSERT_TRUE(profile_write(path.c_str(), "zav", "FPS", "30"));  // a new key in an existing section
        EXPECT_EQ(value(path, "zav", "FPS"), "30");
        check("after a new key", 0);
        ASSERT_TRUE(profile_write(path.c_str(), "fz", "k", "v 1"));  // a new section at the end
        EXPECT_EQ(value(path, "fz", "k"), "v 1");
        check("after a new section", 0);
        ASSERT_TRUE(profile_write(path.c_str(), "zav", "THEME", "DAY"));  // a key replaced in place
        EXPECT_EQ(value(path, "zav", "THEME"), "DAY");
        check("after a replaced key", 1);
        ASSERT_TRUE(profile_write(path.c_str(), "zav", "VOL", nullptr));  // a key deleted
        EXPECT_EQ(value(path, "zav", "VOL"), "<none>");
        check("after a deleted key", 2);
        const char* keys[1] = {"k"};
        const char* values[1] = {"w"};
        ASSERT_TRUE(profile_write_section(path.c_str(), "zav", keys, values, 1));  // a section replaced
        EXPECT_EQ(value(path, "zav", "k"), "w");
        EXPECT_EQ(value(path, "fz", "k"), "v 1");
        for (const Key& k : c.keys) {
            if (k.key && std::strcmp(k.section, "zav") != 0) {
                EXPECT_EQ(value(path, k.section, k.key), k.value);
            }
        }
        std::remove(path.c_str());
    }
}
