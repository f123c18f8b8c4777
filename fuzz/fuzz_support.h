// Fuzz harness support: a private scratch folder for readers that take a path, writing the
// input there, and a check that stops the run with a message when an invariant breaks.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/folder.h"

#define FUZZ_CHECK(cond)                                                              \
    do {                                                                              \
        if (!(cond)) {                                                                \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                             \
        }                                                                             \
    } while (0)

inline std::string& fuzz_folder_name() {
    static std::string dir;
    return dir;
}

// A folder of this process's own (in /dev/shm when there is one, for speed), made once and
// removed when the run ends normally.
inline const char* fuzz_folder() {
    std::string& dir = fuzz_folder_name();
    if (dir.empty()) {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
        dir = std::string(base) + "/zavfuzz-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(fuzz_folder_name(), ec);
        });
    }
    return dir.c_str();
}

// Replaces the file at path with exactly these bytes.
inline void fuzz_write_file(const char* path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    FUZZ_CHECK(f != nullptr);
    if (size) FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
}

// The input as a NUL-terminated string (cut at its first NUL, as a C reader would see it).
inline std::string fuzz_text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
}
