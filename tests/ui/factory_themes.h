// The themes a new installation has: the built-in default and every theme file the factory library
// writes, loaded the way the program loads them.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "factory.h"
#include "platform/memory.h"
#include "ui/toolkit/theme.h"

// Built on the first call and kept in a static vector for the rest of the process, so the factory
// library is written once. DEFAULT goes in before anything can fail, so a list that is not empty
// means it was built, even when no theme file was found.
inline const std::vector<std::pair<std::string, Theme>>& factory_themes() {
    static std::vector<std::pair<std::string, Theme>> themes;
    if (!themes.empty()) return themes;
    Theme t;
    default_theme(&t, kStandardSystemColours);
    themes.push_back({"DEFAULT", t});
    std::string root = ::testing::TempDir() + "factory_themes_" + std::to_string(::getpid());
    Arena work = {};
    bool reserved = arena_reserve(&work, 64u << 20);
    EXPECT_TRUE(reserved);
    EXPECT_TRUE(reserved && write_factory(root.c_str(), &work, nullptr, 0));
    if (reserved) arena_release(&work);
    std::vector<std::string> names;
    if (DIR* d = opendir((root + "/THEMES").c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The ending is matched in capitals only and cut off: "BLUE.TXT" gives "BLUE". A file
            // called just ".TXT" is left out, as its name would be empty.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".TXT") == 0) names.push_back(n.substr(0, n.size() - 4));
        }
        closedir(d);
    }
    // readdir gives names in no fixed order; sorting keeps the list the same from run to run, with
    // DEFAULT still first.
    std::sort(names.begin(), names.end());
    EXPECT_FALSE(names.empty()) << "no theme files in " << root;
    for (const std::string& n : names) {
        Theme loaded;
        EXPECT_TRUE(load_theme(root.c_str(), n.c_str(), kStandardSystemColours, &loaded)) << n;
        themes.push_back({n, loaded});
    }
    return themes;
}
