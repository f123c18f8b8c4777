// Offline render: drives the engine block by block into 16-bit stereo 44100 Hz WAV files (then
// encoded to FLAC or Ogg when asked), one mix or one file per channel, on the calling thread or a
// render thread. Allocates its 32 KB block
// buffer from the work arena and, when normalising, reserves its own arena for the measured
// samples (committed as they come, at most RenderJob::keep_bytes); both go back when the render ends.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/engine.h"
#include "platform/file.h"
#include "render/render_length.h"

struct SampleStore;
struct Thread;

enum RenderResult : int {
    kRenderOk = 0,
    kRenderCanceled = 1,     // "render canceled."
    kRenderTooBig = 2,       // "that file is too big."
    kRenderCantMake = 3,     // "couldn't make the file. the folder may be read-only."
    kRenderCantWrite = 4,    // "couldn't write the file. the disk may be full."
    kRenderPathTooLong = 5,  // "the file path is too long."
    kRenderCantStart = 6,    // "couldn't start the render."
    kRenderNoMemory = 7,     // "i'm sorry... you need more RAM."
    kRenderNotFile = 8,      // "that isn't a regular file."
    kRenderResultCount
};

constexpr uint32_t kRenderBlockFrames = 2048;
constexpr uint32_t kRenderBufferBytes = 32768;  // the block buffer; 2048 stereo frames are used
constexpr uint32_t kRenderPieceFrames = 256;    // pieces during the echo's feedback ramp
constexpr uint32_t kTameDelay = 1323000;        // the echo is tamed from 30 s after the nominal end
constexpr uint32_t kTameFrames = 11025;         // over a quarter second
constexpr int32_t kTameFeedbackQ16 = 52428;     // down to 0.8
constexpr uint32_t kMaxRenderFrames = 0x3FFFFFF4;  // the most frames a 16-bit stereo WAV holds here
constexpr int kRenderPathSize = 260;             // paths hold at most 259 characters
constexpr uint32_t kRenderFinishMessage = 0x8003;  // window messages of the progress dialog
constexpr uint32_t kRenderProgressMessage = 0x8002;
// The most bytes of measured samples a normalising render keeps for its output pass: 64 MB, about
// 6 minutes of stereo. A longer file is rendered a second time instead.
constexpr uint32_t kRenderKeepBytes = 64u << 20;

// The message of a result code as the render thread reports it; empty for kRenderOk.
const char* render_message(int result);
// The message as the user sees it: the make, write and not-a-file failures name the file
// ("couldn't make NAME. the folder may be read-only.", "NAME isn't a regular file."). out: kMessageSize bytes.
void format_render_message(int result, const char* file_name, char* out, uint32_t out_size);

// One progress report. done / whole covers the current file's passes; percent the whole run.
struct RenderProgress {
    int file_index;   // 0-based
    int files;
    uint32_t done;    // pass * 1000 + per-mille of the pass
    uint32_t whole;   // passes * 1000
    uint32_t percent; // 0..100 over all files
};

// A render of several sequences one after another (a song), through the engine's queued switch:
// the render calls restart after every engine reset to put the first sequence in place, and the
// switches follow by themselves. The job's sequence is then the last one, whose tempo and echo the
// trailing steps and the tail go by.
struct RenderSong {
    uint32_t frames;  // the length without trailing steps
    bool (*restart)(void* user, Engine* engine);  // false fails the render (kRenderCantStart)
    void* user;
};

// Everything one render needs and what it produced. The caller fills the first group (see
// render_job_init), runs it with render_run or render_start, and reads the second.
struct RenderJob {
    Engine* engine;            // used without the lock: real-time output must be stopped
    const SampleStore* store;  // sample edits already applied
    Arena* work;               // the block buffer's arena
    Sequence sequence;         // the sequence to render
    const RenderSong* song;    // null: the sequence alone
    char path[kRenderPathSize];  // the chosen file; with channels on it only names the channel files
    RenderOptions options;
    uint32_t seed;             // the random seed of every pass and file
    // Called on the rendering thread whenever the run's percentage changes (may be null).
    void (*progress)(void* user, const RenderProgress& report);
    // Called on the rendering thread as the very last thing render_run does (may be null).
    void (*finished)(void* user);
    void* user;
    std::atomic<int32_t> cancel;  // set by render_cancel, read at every progress report
    // With normalize on, the measuring pass keeps its samples (before the gain) when a file's
    // frames fit in this many bytes, and the output pass scales them instead of rendering again;
    // a file that does not fit, or 0 here, is rendered twice. Both ways write the same bytes.
    uint32_t keep_bytes;

    RenderResult result;
    int failed_file;                  // the file the result is about, -1 when none (or all)
    int files;                        // files rendered (1 or 6)
    uint32_t lengths[kChannels];      // frames of each file, 0 when it was not (or no longer is) there
    uint32_t longest;                 // frames of the longest file
    uint64_t largest_bytes;           // FLAC and Ogg: bytes of the largest file; 0 for WAV
    uint32_t last_percent;            // the last percentage reported, ~0 before the first
    Thread* thread;                   // render_start's thread until render_wait
};

// The file-name part of the file a failed run's message is about: the file that failed (a
// channel file with channels on), else the chosen path's. out: kRenderPathSize + 8 bytes.
void render_failed_name(const RenderJob& job, char* out);
// Zeroes the job and sets the default options and a seed from the tick count (lowest bit set).
void render_job_init(RenderJob* job);
// The name of file i of the job (the chosen path, or its "_CH<i>" name); false when too long.
bool render_file_path(const RenderJob& job, int i, char* out);

// Renders every file of the job on the calling thread and returns (and stores) the result. Each
// file is written beside its target under a name of its own and renamed into place only when
// every file of the run has succeeded, so a failed or cancelled render leaves what was there
// before as it was and removes nothing but its own temporary files. An output that exists and
// is not a regular file (a folder, a device, a FIFO) is refused before anything is written; a
// link to a regular file is written through (the link stays, the file it leads to is replaced).
RenderResult render_run(RenderJob* job);
// Whether path may be a render's output: kRenderOk, with the file to replace in target
// (kRenderPathSize bytes: path, or the file a link leads to), or kRenderNotFile, kRenderCantMake
// (a file that may not be written) or kRenderPathTooLong.
RenderResult render_check_output(const char* path, char* target);
// Renders one file: file index (0-based; with channels on it is also the only channel heard) into
// file (a new, empty file open for writing, closed before the call returns), using buffer
// (kRenderBufferBytes) and, when normalising, `keep` (may be null) for the measured samples; keep
// is rewound before the call returns. On success *frames is the file's length; on failure it is
// 0 and the caller removes the file.
RenderResult render_file(RenderJob* job, int index, FileHandle file, int16_t* buffer, uint32_t* frames,
                         Arena* keep = nullptr);
// The output conversion of kept samples: each sample, taken after the master volume at unity gain
// and without the 12-bit step, is scaled by gain_q16 (rounding halves away from zero), saturated to
// 16 bits and, with bit12, put on the 12-bit steps: what the master stage writes with that gain.
void apply_render_gain(const int16_t* in, int16_t* out, uint32_t samples, int32_t gain_q16, bool bit12);
struct RenderTags;
// Lengthens a finished file of `frames` frames with silence to `longest` frames; with tags, the
// file's tag chunks follow the samples again (a render's files), without, none (a plain WAV).
RenderResult extend_with_silence(const char* path, uint32_t frames, uint32_t longest, int16_t* buffer,
                                 const RenderTags* tags = nullptr);

// Starts render_run on a new thread; false (result kRenderCantStart) when none could be made.
bool render_start(RenderJob* job);
// Waits for render_start's thread to end.
void render_wait(RenderJob* job);
// Asks the render to stop; it ends the current file at its next progress report. Safe from a
// signal handler and from any thread.
void render_cancel(RenderJob* job);

// ---- the command around a render ----

// The chosen file turned into the paths a render writes.
struct RenderTarget {
    char full[kRenderPathSize];    // full path of the chosen file
    char folder[kRenderPathSize];  // its folder
    const char* file_name;         // the file-name part of full
    int files;                     // 1, or 6 with channels on
    char paths[kChannels][kRenderPathSize];  // the files written
};
// Builds the target of a chosen path; kRenderPathTooLong when a path does not fit.
RenderResult render_target(const char* chosen, bool channels, RenderTarget* out);
// When a file the render would write exists: true, and the question to ask in out
// ("overwrite the files in that folder?" or "NAME already exists.\nwant to overwrite it?").
bool render_overwrite_question(const RenderTarget& target, char* out, uint32_t out_size);
