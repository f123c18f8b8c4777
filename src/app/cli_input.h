// The sequence-file reader and the number parser shared by the zavcli subcommands (seq, render,
// trace). Header only; allocates nothing.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/sequence.h"
#include "storage/sequence_text.h"

// Reads a sequence file ("-" = stdin) of 1 to 65535 bytes. Returns 0, or 1 after printing
// why on stderr ("this sequence is damaged." for text that is not a sequence).
inline int read_sequence_file(const char* command, const char* path, Sequence* out) {
    constexpr size_t kMaxText = 65535;
    FILE* f = !std::strcmp(path, "-") ? stdin : std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "zavcli %s: couldn't open %s.\n", command, path);
        return 1;
    }
    static char buf[kMaxText + 1];
    size_t n = std::fread(buf, 1, kMaxText + 1, f);
    if (f != stdin) std::fclose(f);
    buf[n > kMaxText ? kMaxText : n] = 0;
    if (n == 0 || n > kMaxText || std::strlen(buf) != n || !text_to_sequence(buf, out)) {
        std::fputs("this sequence is damaged.\n", stderr);
        return 1;
    }
    return 0;
}

// Parses a whole decimal number in lo..hi.
inline bool parse_number(const char* text, long lo, long hi, long* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end || v < lo || v > hi) return false;
    *out = v;
    return true;
}
