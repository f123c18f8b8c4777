// Test support: where the screenshot tests put their pictures. tools/readme_shots.sh sets
// ZAV_SHOTS to docs/ to regenerate the README's screenshots; otherwise they go to the test
// temporary folder, so that a test run never changes the source tree.
#pragma once
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

inline std::string shots_folder() {
    const char* dir = std::getenv("ZAV_SHOTS");
    if (dir && *dir) return dir;
    std::string tmp = ::testing::TempDir();
    return tmp.size() > 1 && tmp.back() == '/' ? tmp.substr(0, tmp.size() - 1) : tmp;
}
