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
