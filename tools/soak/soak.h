// The soak: the engine as the program builds it, a busy sequence and a seeded random editor, hours
// of audio in audio-thread blocks, and the monitor that fails the run on stuck, silent or growing.
// The rig takes its memory from arenas; the sounds it loads are written to a scratch folder.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr uint32_t kSoakRate = 44100;
constexpr uint32_t kSoakBlockFrames = 1024;                 // one audio-thread buffer
constexpr uint32_t kSoakMinuteFrames = 60 * kSoakRate;      // a monitor minute ends at the first block past this
constexpr int32_t kSoakQuietLevel = 16;                     // a minute whose peak is at most this is silent
constexpr uint32_t kSoakFailureSize = 256;

// What the monitor tolerates.
struct SoakLimits {
    uint32_t silent_minutes;  // longest run of silent minutes in which notes were hit on audible channels
    uint32_t stuck_minutes;   // longest run of minutes whose output never changed from a non-zero value
    uint32_t growth_kb;       // growth of RSS or arena use past the first minute's figures
    bool check_rss;           // off where the allocator keeps freed memory (sanitizers)
};
SoakLimits default_soak_limits();

// Memory figures, taken at the end of each minute.
struct SoakMemory {
    uint32_t rss_kb, hwm_kb;  // VmRSS and VmHWM of the process, 0 when unknown
    uint32_t general_used;    // the 8 MB arena the engine came from
    uint32_t work_used, work_committed;
    uint32_t slots_used, slots_committed;  // the eight sample slot arenas together
};
// VmRSS and VmHWM of this process in kB (both 0 when /proc/self/status can't be read).
void read_process_memory(uint32_t* rss_kb, uint32_t* hwm_kb);

// One minute (or hour) of output and mix figures.
struct SoakSpan {
    uint64_t frames;
    int32_t peak;               // largest |sample| of the output
    int64_t sum[2];             // left and right sums, for the mean
    int16_t low[2], high[2];    // smallest and largest sample per side
    uint32_t hits;              // note and accent hits on channels that may sound
    int64_t mix_peak;           // largest |sample| of the main bus before the master stage
    uint64_t mix_clamped;       // main bus samples beyond the master clamp
    uint32_t silent_minutes, stuck_minutes;  // hours only
    int32_t dc_max;             // hours only: largest |mean| of one of its minutes
};

struct SoakMonitor {
    SoakLimits limits;
    SoakSpan minute, hour;
    uint32_t minutes, hours;      // closed so far
    uint32_t silent_run, stuck_run;
    bool have_baseline;
    SoakMemory baseline, last;
    bool failed;
    char failure[kSoakFailureSize];
};

void monitor_init(SoakMonitor* m, const SoakLimits& limits);
// Output frames (interleaved 16-bit stereo) as they leave the engine.
void monitor_output(SoakMonitor* m, const int16_t* out, uint32_t frames);
// One chunk of the main bus before the master stage.
void monitor_mix(SoakMonitor* m, const int32_t* main, int frames);
// A note or accent hit on a channel that may sound.
void monitor_hit(SoakMonitor* m);
// Closes the minute with the memory figures of its end; false (and m->failure) on a failure.
// The first closed minute sets the baseline that later minutes are held to.
bool monitor_end_minute(SoakMonitor* m, const SoakMemory& memory);
// The mean of a span's side (0 left, 1 right), rounded toward zero.
int32_t span_mean(const SoakSpan& s, int side);

struct SoakOptions {
    uint64_t frames;      // audio to render; rounded up to whole blocks
    uint32_t seed;        // the editor's generator
    const char* folder;   // scratch folder for the sound files (made, emptied and removed)
    SoakLimits limits;
    uint32_t reset_check_minutes;  // how often the busy sequence is played from a reset again (0 = 10)
    FILE* log;            // hour lines and the summary; null = quiet
    bool minute_lines;    // also a line per minute
};

struct SoakReport {
    bool ok;
    char failure[kSoakFailureSize];
    uint64_t frames;
    double seconds;          // wall time of the rendering
    uint64_t hash;           // FNV-1a of every output sample
    uint32_t edits, loads, previews, restarts, plays_from, reverts;
    uint32_t reset_checks;   // the busy sequence played from a reset and compared with the first time
    int32_t peak;
    int64_t mix_peak;
    uint64_t mix_clamped;
    uint32_t minutes;
    SoakMemory start;        // after set-up, before the first block
    SoakMemory settled;      // at the end of the first minute
    SoakMemory end;
};

// Runs the soak; false with report->failure when the rig can't be built or a check fails.
bool run_soak(const SoakOptions& options, SoakReport* report);
