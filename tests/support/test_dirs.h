// Test support: a fresh empty folder of its own for each test under the test temporary folder,
// named after the test. Uses std and GoogleTest (tests only).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/test_files.h"

// <temporary folder><prefix><test name>[_<tag>]_<process id>: a folder no other test or run uses.
inline std::string test_dir_name(const std::string& prefix, const char* tag = nullptr) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = ::testing::TempDir() + prefix + info->name();
    if (tag) name += std::string("_") + tag;
    return name + "_" + std::to_string(getpid());
}

// An empty folder named by test_dir_name; a failure to make it fails the test (and goes on).
inline std::string fresh_test_dir(const std::string& prefix, const char* tag = nullptr) {
    std::string dir = test_dir_name(prefix, tag);
    EXPECT_TRUE(make_empty_dir(dir)) << dir;
    return dir;
}
