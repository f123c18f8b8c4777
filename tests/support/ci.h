// Test support: whether the suite runs under CI (CI=true), where nothing a test needs may be
// missing: what would be skipped on a developer's machine fails there instead.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

// Skips the test with why, or fails it under CI.
#define SKIP_OR_FAIL_UNDER_CI(why)            \
    do {                                      \
        if (under_ci()) FAIL() << (why);      \
        GTEST_SKIP() << (why);                \
    } while (0)
