// Test support: a fresh empty folder of its own for each test under the test temporary folder,
// named after the test, and the list of the files below a folder. Uses std and GoogleTest (tests only).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/folder.h"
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

// Every file below dir, as paths relative to it ("A/B/KIT.TXT"), sorted; a folder that cannot be
// listed fails the test (and goes on).
inline void list_files_below(const std::string& dir, const std::string& rel, std::vector<std::string>* out) {
    FolderScan scan{};
    if (!folder_scan_open(&scan, dir.c_str())) {
        ADD_FAILURE() << "cannot list " << dir;
        return;
    }
    FolderEntry e;
    std::vector<FolderEntry> entries;
    while (folder_scan_next(&scan, &e)) entries.push_back(e);
    folder_scan_close(&scan);
    for (const FolderEntry& x : entries) {
        const std::string r = rel.empty() ? x.name : rel + "/" + x.name;
        if (x.is_folder)
            list_files_below(dir + "/" + x.name, r, out);
        else
            out->push_back(r);
    }
}
inline std::vector<std::string> files_under(const std::string& dir) {
    std::vector<std::string> files;
    list_files_below(dir, "", &files);
    std::sort(files.begin(), files.end());
    return files;
}
