/*
 * Turns a sequence and the render options into a frame count, the texts that describe the render,
 * and its file names. render_info_line checks the options, gets the frames from nominal_length and
 * words them with the format functions. nominal_length works in sixteenths or steps and leaves the
 * conversion to frames to swing_frames or division_frames. A length of 0 means refused at each
 * level, so callers must test for it before using the number. No state is kept between calls;
 * texts go into the caller's buffers.
 */
#include "render/render_length.h"

#include "render/render.h"

#include <iterator>

#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t kMaxUnits = 0x200000;
// The first frame count that no longer fits: at 4 bytes a frame plus the 44-byte header it makes
// exactly 2^32 bytes. Hence the tests refuse a count equal to it.
constexpr uint64_t kMaxFrames = 0x3FFFFFF5;

uint64_t gcd(uint64_t a, uint64_t b) {
    while (b) {
        uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// lcm of a and b, 0 when it passes 2^32 - 1.
uint64_t lcm32(uint64_t a, uint64_t b) {
    if (!a || !b) return 0;
    // Dividing first keeps the product small: for 4 and 6 it is 4 / 2 * 6 = 12.
    uint64_t v = a / gcd(a, b) * b;
    return v > 0xFFFFFFFFu ? 0 : v;
}

// A route counts only with a destination, a non-zero amount and a node set among the modifier's
// first 16; otherwise it must not lengthen the loop.
bool route_active(const Sequence& s, int r) {
    if (!s.routes.destination[r] || !s.routes.amount[r]) return false;
    for (int j = 0; j < s.modifier.length && j < 16; ++j)
        if (s.modifier.nodes[j] != kNoNode) return true;
    return false;
}

int digits_of(uint64_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

}  // namespace

// Each pair of sixteenths lasts 100 units whatever the swing; a leftover one lasts s.swing units,
// so 50 is straight. At tempo 120000, four sixteenths are 200 units and give 22050 frames; a
// single one at swing 66 comes to 7276.5, rounded up to 7277. The tempo must not be 0.
uint32_t swing_frames(const Sequence& s, uint64_t n) {
    uint64_t units = (n / 2) * 100 + (n % 2) * static_cast<uint64_t>(s.swing);
    if (units / 50 > kMaxUnits) return 0;  // units are fiftieths of a sixteenth
    uint64_t tempo = static_cast<uint64_t>(s.tempo);
    unsigned __int128 f = (static_cast<unsigned __int128>(units) * 1323000000u + tempo * 50) / (2 * tempo * 50);
    return f >= kMaxFrames ? 0 : static_cast<uint32_t>(f);
}

// Rounds like swing_frames, but units are b-ths of a sixteenth, so fractional lengths stay exact
// until the one division. With a = 4 and b = 3, one repeat of 3 steps is 12 units, or 4
// sixteenths.
uint32_t division_frames(const Sequence& s, uint32_t a, uint32_t b, uint64_t r, uint64_t e, uint64_t t) {
    uint64_t units = a * r * e + b * t;
    if (units / b > kMaxUnits) return 0;
    uint64_t tempo = static_cast<uint64_t>(s.tempo);
    unsigned __int128 f = (static_cast<unsigned __int128>(units) * 1323000000u + tempo * b) / (2 * tempo * b);
    return f >= kMaxFrames ? 0 : static_cast<uint32_t>(f);
}

// Loop type 1 turns 4 steps into 6. A single step stays 1, where the formula would give 0.
uint32_t effective_length(int32_t length, int32_t loop_type) {
    return static_cast<uint32_t>(loop_type == 1 && length > 1 ? 2 * length - 2 : length);
}

uint64_t loop_sixteenths(const Sequence& s) {
    // Swung sixteenths differ within a pair, so the loop must hold an even number of them.
    uint64_t l = s.swing != 50 ? 2 : 1;
    if (s.modifier.loop_type != 2) {
        uint64_t m = effective_length(s.modifier.length, s.modifier.loop_type);
        for (int r = 0; r < 2; ++r) {
            if (!route_active(s, r)) continue;
            uint64_t mc = m * static_cast<uint64_t>(s.routes.cycle[r]);
            // mc counts quarters of a sixteenth. An mc of 6 is 1.5 sixteenths, so passes first end
            // on a whole sixteenth after 6 / 2 = 3.
            l = lcm32(l, mc / gcd(mc, 4));
            if (!l) return 0;
        }
    }
    for (const Channel& c : s.channels) {
        const Division& d = kDivisions[c.division];
        uint64_t ae = d.numerator * static_cast<uint64_t>(effective_length(c.length, c.loop_type));
        // One pass lasts ae / denominator sixteenths. For 16 steps at 4/3, ae is 64 and the
        // channel needs 64 sixteenths, which is three passes.
        l = lcm32(l, ae / gcd(ae, d.denominator));
        if (!l) return 0;
    }
    return l;
}

uint32_t nominal_length(const Sequence& s, int32_t mode, int32_t repeats, int32_t trailing) {
    uint64_t r = static_cast<uint64_t>(repeats), t = static_cast<uint64_t>(trailing);
    if (mode == kRenderSteps) return swing_frames(s, r + t);
    if (mode == kRenderLoop) {
        uint64_t l = loop_sixteenths(s);
        if (!l) return 0;
        return swing_frames(s, r * l + t);
    }
    uint32_t longest = 0;
    for (const Channel& c : s.channels) {
        const Division& d = kDivisions[c.division];
        uint64_t e = effective_length(c.length, c.loop_type);
        // Swing applies only to channels that run at one step per sixteenth.
        uint32_t f = d.numerator == d.denominator ? swing_frames(s, r * e + t)
                                                  : division_frames(s, d.numerator, d.denominator, r, e, t);
        // One channel out of range refuses the whole render; skipping it would report too short a
        // length.
        if (!f) return 0;
        if (f > longest) longest = f;
    }
    return longest;
}

bool render_options_valid(const RenderOptions& o) {
    return o.repeats >= 1 && o.repeats <= 256 && o.trailing >= 0 && o.trailing <= 65535;
}

// Rounds num / den to `digits` significant digits and drops trailing zeros. 1411244 over 2^20 with
// 3 digits has one whole digit, so two decimals: scaled by 100 it rounds to 135 and prints 1.35.
void format_significant(uint64_t num, uint64_t den, int digits, char* out) {
    if (!den) den = 1;
    uint64_t whole = num / den;
    int decimals;
    if (whole) {
        decimals = digits - digits_of(whole);
    } else {
        // Zeros right after the point are not significant and earn extra decimals: 1/20 has one,
        // so 3 digits become 4 decimals, 0.0500, printed as 0.05.
        int zeros = 0;
        unsigned __int128 x = num;
        while (x && x * 10 < den && zeros < 18) {
            x *= 10;
            ++zeros;
        }
        decimals = digits + zeros;
    }
    if (decimals < 0) decimals = 0;
    // With at most 18 decimals the fraction fits 64 bits and the 128-bit product below cannot
    // overflow.
    if (decimals > 18) decimals = 18;
    unsigned __int128 scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    unsigned __int128 total = (static_cast<unsigned __int128>(num) * scale * 2 + den) / (2 * static_cast<unsigned __int128>(den));
    uint64_t ip = static_cast<uint64_t>(total / scale);
    uint64_t fp = static_cast<uint64_t>(total % scale);
    int n = std::snprintf(out, kNumberText, "%llu", static_cast<unsigned long long>(ip));
    if (decimals && fp) {
        char frac[24];
        std::snprintf(frac, sizeof frac, "%0*llu", decimals, static_cast<unsigned long long>(fp));
        int len = decimals;
        while (len > 0 && frac[len - 1] == '0') --len;
        frac[len] = 0;
        std::snprintf(out + n, kNumberText - static_cast<size_t>(n), ".%s", frac);
    }
}

void format_duration(uint32_t frames, char* out) {
    unsigned s = frames / 44100;
    if (s < 60) std::snprintf(out, kNumberText, "%us", s);
    else if (s < 3600) std::snprintf(out, kNumberText, "%um%02us", s / 60, s % 60);
    else std::snprintf(out, kNumberText, "%uh%02um%02us", s / 3600, s / 60 % 60, s % 60);
}

void format_file_size(uint64_t bytes, char* out) {
    format_significant(bytes, 1u << 20, 3, out);
    std::strcat(out, "mb");
}

void format_step_count(const Sequence& s, const RenderOptions& o, char* out) {
    uint64_t r = static_cast<uint64_t>(o.repeats), t = static_cast<uint64_t>(o.trailing);
    if (o.mode == kRenderSteps) {
        format_significant(r + t, 1, 6, out);
        return;
    }
    if (o.mode == kRenderLoop) {
        format_significant(r * loop_sixteenths(s) + t, 1, 6, out);
        return;
    }
    // the channel with the longest pattern in sixteenths; the earlier one on a tie
    int best = 0;
    for (int c = 1; c < kChannels; ++c) {
        const Division& d = kDivisions[s.channels[c].division];
        const Division& bd = kDivisions[s.channels[best].division];
        uint64_t e = effective_length(s.channels[c].length, s.channels[c].loop_type);
        uint64_t be = effective_length(s.channels[best].length, s.channels[best].loop_type);
        // Cross-multiplied, so fractional lengths compare exactly.
        if (e * d.numerator * bd.denominator > be * bd.numerator * d.denominator) best = c;
    }
    const Division& d = kDivisions[s.channels[best].division];
    uint64_t e = effective_length(s.channels[best].length, s.channels[best].loop_type);
    format_significant(r * e * d.numerator + t * d.denominator, d.denominator, 6, out);
}

bool render_info_line(const Sequence& s, const RenderOptions& options, char* out) {
    // A seamless render is whole loops without trailing steps.
    RenderOptions o = options;
    // Mode and trailing are replaced only when the options are valid, so an out-of-range trailing
    // count is still refused below.
    if (o.seamless && render_options_valid(o)) {
        o.mode = kRenderLoop;
        o.trailing = 0;
    }
    if (!render_options_valid(o)) {
        std::strcpy(out, "repeats: 1-256, trailing: 0-65535");
        return false;
    }
    uint32_t frames = nominal_length(s, o.mode, o.repeats, o.trailing);
    if (!frames || (o.mode == kRenderLoop && !loop_sixteenths(s))) {
        std::strcpy(out, "that file is too big.");
        return false;
    }
    char dur[kNumberText], steps[kNumberText], size[kNumberText];
    format_duration(frames, dur);
    format_step_count(s, o, steps);
    format_file_size(static_cast<uint64_t>(frames) * 4 + 44, size);
    std::snprintf(out, 128, "%s, %s steps, %s%s", dur, steps, size, o.channels ? " (each)" : "");
    return true;
}

uint32_t song_render_frames(uint32_t song_frames, const Sequence& last, int32_t trailing) {
    const uint32_t tail = trailing > 0 ? swing_frames(last, static_cast<uint64_t>(trailing)) : 0;
    // A tail of 0 for a positive trailing means out of range, not absent. The sum is widened so
    // that it cannot wrap before the comparison.
    if (!song_frames || (trailing > 0 && !tail) || song_frames + static_cast<uint64_t>(tail) > kMaxRenderFrames)
        return 0;
    return song_frames + tail;
}

bool render_song_info_line(uint32_t song_frames, int entries, const Sequence& last, const RenderOptions& o, char* out) {
    if (o.trailing < 0 || o.trailing > 65535) {
        std::strcpy(out, "repeats: 1-256, trailing: 0-65535");
        return false;
    }
    const uint32_t frames = song_render_frames(song_frames, last, o.trailing);
    if (!frames) {
        std::strcpy(out, "that file is too big.");
        return false;
    }
    char dur[kNumberText], size[kNumberText];
    format_duration(frames, dur);
    format_file_size(static_cast<uint64_t>(frames) * 4 + 44, size);
    std::snprintf(out, 128, "%s, %d-entry song, %s%s", dur, entries, size, o.channels ? " (each)" : "");
    return true;
}

void suggested_file_name(const char* prefix, int32_t tempo, const LocalTime& t, char* out) {
    std::snprintf(out, 300, "%s_%d.%03d_%04u%02u%02u_%02u%02u%02u.wav", prefix && *prefix ? prefix : "ZAV", tempo / 1000,
                  tempo % 1000, t.year, t.month, t.day, t.hour, t.minute, t.second);
}

bool channel_file_name(const char* path, int channel, char* out, int out_size) {
    size_t len = std::strlen(path);
    if (len + 5 > 259 || out_size < 260) return false;
    // Only a dot after the last slash starts an extension: for channel 2, /a.b/kick.wav becomes
    // /a.b/kick_CH2.wav, and /a.b/kick gets the suffix at its end.
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = std::strrchr(name, '.');
    size_t cut = dot ? static_cast<size_t>(dot - path) : len;
    std::snprintf(out, static_cast<size_t>(out_size), "%.*s_CH%d%s", static_cast<int>(cut), path, channel, path + cut);
    return true;
}

void render_result_text(const char* file_name, int files, uint32_t frames, const char* folder, char* out, int out_size,
                        uint64_t bytes) {
    char dur[kNumberText], size[kNumberText], what[300], dir[300];
    format_duration(frames, dur);
    format_file_size(bytes ? bytes : static_cast<uint64_t>(frames) * 4 + 44, size);
    if (files > 1) std::snprintf(what, sizeof what, "%d channels", files);
    else std::snprintf(what, sizeof what, "%s", file_name);
    std::snprintf(dir, sizeof dir, "%s", folder);
    size_t n = std::strlen(dir);
    // A folder of three characters or fewer, such as /, keeps its slash.
    if (n > 3 && dir[n - 1] == '/') dir[n - 1] = 0;
    std::snprintf(out, static_cast<size_t>(out_size), "saved %s, %s, %s%s%s", what, dur, size,
                  files > 1 ? " each\nin " : "\nin ", dir);
}

uint32_t progress_percent(uint64_t done, uint64_t whole, int file_index, int files) {
    // Shifting both numbers roughly keeps their ratio while bringing whole below 2^24.
    while (whole >= (1u << 24)) {
        whole >>= 8;
        done >>= 8;
    }
    if (!whole || files <= 0) return 0;
    // file_index counts from 0: halfway through the second of two files is (50 + 100) / 2 = 75.
    return static_cast<uint32_t>((done * 100 / whole + static_cast<uint64_t>(file_index) * 100) / static_cast<uint64_t>(files));
}

namespace {

// format, extension
const char* const kFormatExtensions[] = {".wav", ".flac", ".ogg"};
// The table is indexed by RenderFormat, so its order must follow the enum; this checks only the
// count.
static_assert(std::size(kFormatExtensions) == kRenderFormatCount);

// tail must be lower case, because only s is folded, and only its letters A to Z.
bool ends_with_nocase(const char* s, const char* tail) {
    const size_t n = std::strlen(s), m = std::strlen(tail);
    if (n < m) return false;
    for (size_t i = 0; i < m; ++i) {
        char c = s[n - m + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != tail[i]) return false;
    }
    return true;
}

}  // namespace

int32_t render_format_of(const char* path, int32_t other) {
    for (int32_t f = 0; f < kRenderFormatCount; ++f)
        if (path && ends_with_nocase(path, kFormatExtensions[f])) return f;
    return other;
}

const char* render_format_extension(int32_t format) {
    // Values outside the enum, negative ones included, fall back to .wav.
    return format > kRenderWav && format < kRenderFormatCount ? kFormatExtensions[format] : kFormatExtensions[0];
}
