// Render arithmetic and texts: nominal lengths in the three length modes, step counts, the
// options dialog's information line, suggested and per-channel file names, the result text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "model/sequence.h"

enum RenderMode { kRenderPattern = 0, kRenderLoop = 1, kRenderSteps = 2 };
// The files a render writes: 16-bit WAV, FLAC, Ogg Vorbis.
enum RenderFormat { kRenderWav = 0, kRenderFlac = 1, kRenderOgg = 2, kRenderFormatCount };

struct RenderOptions {
    int32_t mode;       // RenderMode
    int32_t repeats;    // 1..256 (steps mode: the number of sixteenths)
    int32_t trailing;   // 0..65535 extra sixteenths; non-zero turns on the tail mode
    bool normalize;
    bool channels;      // one file per channel
    int32_t format = kRenderWav;  // RenderFormat
    // The repeats full loops (loop mode) after one loop of pre-roll, so that the file's start
    // already carries the echoes and reverb of the loop before it; no trailing steps.
    bool seamless = false;
};

constexpr RenderOptions kDefaultRenderOptions = {kRenderPattern, 4, 0, true, false, kRenderWav, false};

// The format a file name asks for by its extension (".wav", ".flac", ".ogg", any case); `other`
// for any other name.
int32_t render_format_of(const char* path, int32_t other = kRenderWav);
// ".wav", ".flac" or ".ogg".
const char* render_format_extension(int32_t format);
constexpr uint32_t kTailLimit = 1069772812;   // tail mode: nominal lengths beyond this are capped
constexpr uint32_t kTailExtra = 3969000;      // 90 s of tail at most
constexpr uint32_t kFadeFrames = 22050;

// N sixteenths in frames, the odd one swung; 0 when out of range.
uint32_t swing_frames(const Sequence& s, uint64_t sixteenths);
// R repeats of E steps of a/b sixteenths plus T sixteenths, unswung; 0 when out of range.
uint32_t division_frames(const Sequence& s, uint32_t a, uint32_t b, uint64_t repeats, uint64_t steps, uint64_t trailing);
// A channel's steps per pass: bounce repeats no end step.
uint32_t effective_length(int32_t length, int32_t loop_type);
// The "~loop" length in sixteenths; 0 when it overflows 32 bits.
uint64_t loop_sixteenths(const Sequence& s);
// Nominal length in frames (0 = too big); pattern end is the same with trailing 0.
uint32_t nominal_length(const Sequence& s, int32_t mode, int32_t repeats, int32_t trailing);

bool render_options_valid(const RenderOptions& o);

// Text helpers; each writes a NUL-terminated string into out (at least kNumberText bytes).
constexpr size_t kNumberText = 32;
void format_significant(uint64_t num, uint64_t den, int digits, char* out);
void format_duration(uint32_t frames, char* out);     // "8s", "1m05s", "1h02m03s"
void format_file_size(uint64_t bytes, char* out);     // "1.35mb"
void format_step_count(const Sequence& s, const RenderOptions& o, char* out);
// The options dialog's information line (out: at least 128 bytes). Returns whether it may render.
bool render_info_line(const Sequence& s, const RenderOptions& o, char* out);
// A song's render length: song_frames (its entries, without trailing steps) and `trailing`
// sixteenths at its last entry's tempo; 0 when it is empty or too long for a file.
uint32_t song_render_frames(uint32_t song_frames, const Sequence& last, int32_t trailing);
// The information line for a song of `entries` entries lasting song_frames (without trailing steps): the
// trailing steps go by its last entry's sequence; mode, repeats and seamless do not apply.
bool render_song_info_line(uint32_t song_frames, int entries, const Sequence& last, const RenderOptions& o, char* out);

struct LocalTime {
    uint32_t year, month, day, hour, minute, second;
};
// "<prefix or ZAV>_<tempo with 3 decimals>_YYYYMMDD_HHMMSS.wav" (out: at least 300 bytes).
void suggested_file_name(const char* prefix, int32_t tempo, const LocalTime& t, char* out);
// path with "_CH<n>" before the extension of its file-name part; false when longer than 259.
bool channel_file_name(const char* path, int channel, char* out, int out_size);
// "saved NAME, 8s, 1.35mb\nin FOLDER" or "saved 6 channels, ... each\nin FOLDER" (out: 356 bytes).
// The size is that of a WAV of `frames` frames, or `bytes` when given (an encoded file).
void render_result_text(const char* file_name, int files, uint32_t frames, const char* folder, char* out, int out_size,
                        uint64_t bytes = 0);
// The progress dialog's percentage for a report (done, whole) of file index of files.
uint32_t progress_percent(uint64_t done, uint64_t whole, int file_index, int files);
