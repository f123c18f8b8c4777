// The "pattern" length of a sequence in frames and the sequence-file reader shared by the
// zavcli subcommands that run the engine. Header only; allocates nothing.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/sequence.h"
#include "storage/sequence_text.h"

constexpr uint64_t kMaxLengthUnits = 0x200000;     // sixteenths
constexpr uint64_t kMaxLengthFrames = 0x3FFFFFF5;  // a 16-bit stereo WAV must stay below 4 GB

// Frames of n sixteenths with swing (pairs keep their length; an odd last one is swung).
inline uint64_t swung_sixteenths_frames(const Sequence& s, uint64_t n) {
    uint64_t units = (n / 2) * 100 + (n % 2) * static_cast<uint64_t>(s.swing);
    if (units / 50 > kMaxLengthUnits) return 0;
    uint64_t tempo = static_cast<uint64_t>(s.tempo);
    uint64_t frames = (units * 1323000000ull + tempo * 50) / (2 * tempo * 50);
    return frames >= kMaxLengthFrames ? 0 : frames;
}

// The longest channel's pattern (bounce counts its way back) played `repeats` times, in frames;
// 0 when it is too long for a file.
inline uint64_t pattern_frames(const Sequence& s, uint32_t repeats) {
    uint64_t longest = 0;
    uint64_t tempo = static_cast<uint64_t>(s.tempo);
    if (tempo == 0) return 0;
    for (const Channel& c : s.channels) {
        uint64_t e = c.loop_type == 1 && c.length > 1 ? 2 * c.length - 2 : c.length;
        const Division& d = kDivisions[c.division];
        uint64_t frames;
        if (d.numerator == d.denominator) {
            frames = swung_sixteenths_frames(s, repeats * e);
        } else {
            uint64_t a = d.numerator, b = d.denominator;
            uint64_t units = a * repeats * e;
            if (units / b > kMaxLengthUnits) return 0;
            frames = (units * 1323000000ull + tempo * b) / (2 * tempo * b);
            if (frames >= kMaxLengthFrames) frames = 0;
        }
        if (frames == 0) return 0;
        if (frames > longest) longest = frames;
    }
    return longest;
}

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
