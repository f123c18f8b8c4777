// Test support: whole files read and written in one call, and an empty folder of its own for
// each test under the test temporary folder. Uses std (tests only).
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}
inline std::vector<uint8_t> read_file_bytes(const std::string& path) {
    std::string s = read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Makes or replaces the file with exactly these bytes.
inline void write_file(const std::string& path, const void* bytes, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (n) std::fwrite(bytes, 1, n, f);
    std::fclose(f);
}
inline void write_file(const std::string& path, const std::string& text) { write_file(path, text.data(), text.size()); }
inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    write_file(path, bytes.data(), bytes.size());
}

// <temporary folder><prefix><test name>[_<tag>]_<process id>: a folder no other test or run uses.
inline std::string test_dir_name(const std::string& prefix, const char* tag = nullptr) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = ::testing::TempDir() + prefix + info->name();
    if (tag) name += std::string("_") + tag;
    return name + "_" + std::to_string(getpid());
}

// Removes dir with all it holds and makes it again, empty; false when either step fails.
inline bool make_empty_dir(const std::string& dir) {
    const std::string cmd = "rm -rf '" + dir + "'";
    return system(cmd.c_str()) == 0 && mkdir(dir.c_str(), 0777) == 0;
}

// An empty folder named by test_dir_name; a failure to make it fails the test (and goes on).
inline std::string fresh_test_dir(const std::string& prefix, const char* tag = nullptr) {
    std::string dir = test_dir_name(prefix, tag);
    EXPECT_TRUE(make_empty_dir(dir)) << dir;
    return dir;
}
