// Test support: whole files read and written in one call, and emptying a folder. Uses std, no
// test framework, so the fuzz seed writer shares it (tests and tools only).
#pragma once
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

// Removes dir with all it holds and makes it again, empty; false when either step fails.
// Removes dir and everything below it; true when nothing of it is left.
inline bool remove_tree(const std::string& dir) {
    const std::string cmd = "rm -rf '" + dir + "'";
    return system(cmd.c_str()) == 0;
}

inline bool make_empty_dir(const std::string& dir) {
    const std::string cmd = "rm -rf '" + dir + "'";
    return system(cmd.c_str()) == 0 && mkdir(dir.c_str(), 0777) == 0;
}
