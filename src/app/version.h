// The entry points' --version: the version the window title and the about screen show, and the
// source commit the build was configured from ("unknown" outside a git checkout).
#pragma once
#include <cstdio>

#include "zav_source.h"

// "zav v0.9.391 (commit 0123456789ab)"
inline void print_version(FILE* f, const char* program) {
    std::fprintf(f, "%s v%s (commit %s)\n", program, ZAV_VERSION, ZAV_COMMIT);
}
