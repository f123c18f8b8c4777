#include "render/render.h"

#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "effects/echo.h"
#include "engine/render_block.h"
#include "platform/file.h"
#include "platform/file_target.h"
#include "platform/folder.h"
#include "platform/thread.h"
#include "render/render_encode.h"
#include "render/render_tags.h"
#include "samples/byte_stream.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"

// The live output cuts its chunks where these blocks end, so that it plays these very samples.
static_assert(kRenderBlockFrames == kChunkBlockFrames);

namespace {

// result code         message
static const char* const kRenderMessages[] = {
    "",                                                      // kRenderOk
    "render canceled.",                                      // kRenderCanceled
    "that file is too big.",                                 // kRenderTooBig
    "couldn't make the file. the folder may be read-only.",  // kRenderCantMake
    "couldn't write the file. the disk may be full.",        // kRenderCantWrite
    "the file path is too long.",                            // kRenderPathTooLong
    "couldn't start the render.",                            // kRenderCantStart
    "i'm sorry... you need more RAM.",                       // kRenderNoMemory
    "that isn't a regular file.",                            // kRenderNotFile
};
static_assert(sizeof kRenderMessages / sizeof kRenderMessages[0] == kRenderResultCount);

constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kKeepStepBytes = 1u << 20;  // the kept samples' room grows by this much

// The values of one file's render.
struct FileRender {
    uint32_t total;        // nominal length with the trailing steps
    uint32_t pattern_end;  // nominal length without them: no new hits from here on
    uint32_t hard_end;     // the most frames the file may get
    uint32_t fade_end;     // the tail fades out over the frames before this
    bool tail;             // trailing steps given: run on until the sound has died away
    bool tame;             // tail mode with an echo feedback above 0.8
    int32_t feedback_q16;  // the sequence's echo feedback
    uint32_t fade_start;   // where the echo's feedback starts falling
    int solo;              // the only channel heard, -1 all
    int passes;            // 2 with the normalise pass
    uint32_t skip;         // seamless: the pre-roll loop played before the file's first frame
};

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Reports progress of pass `pass` at a per-mille of it; false when the render must stop.
bool report(RenderJob* job, int index, const FileRender& f, int pass, uint32_t done_permille) {
    RenderProgress p;
    p.file_index = index;
    p.files = job->files;
    p.done = static_cast<uint32_t>(pass) * 1000 + done_permille;
    p.whole = static_cast<uint32_t>(f.passes) * 1000;
    p.percent = progress_percent(p.done, p.whole, index, job->files);
    if (p.percent != job->last_percent) {
        job->last_percent = p.percent;
        if (job->progress) job->progress(job->user, p);
    }
    return job->cancel.load() == 0;
}

uint32_t permille(uint32_t pos, uint32_t end) {
    if (!end) return 0;
    uint64_t v = static_cast<uint64_t>(pos) * 1000 / end;
    return v > 999 ? 999 : static_cast<uint32_t>(v);
}

// Renders n frames at position pos (into out, or only measuring when out is null), cut where the
// hits stop and, while the echo is being tamed, into short pieces with falling feedback.
void render_span(RenderJob* job, const FileRender& f, uint32_t pos, uint32_t n, int16_t* out, int32_t gain,
                 int32_t* peak) {
    Engine* e = job->engine;
    RenderRequest request = default_request();
    request.only_channel = f.solo;
    request.output_gain = gain;
    request.peak = peak;
    const uint32_t end = pos + n;
    const uint32_t ramp_end = f.fade_start + kTameFrames;
    for (uint32_t cur = pos; cur < end;) {
        uint32_t stop = end;
        if (cur < f.pattern_end && f.pattern_end < stop) stop = f.pattern_end;
        if (f.tame) {
            if (cur < f.fade_start) {
                if (f.fade_start < stop) stop = f.fade_start;
            } else {
                if (cur < ramp_end) stop = min_u32(stop, min_u32(cur + kRenderPieceFrames, ramp_end));
                const uint32_t d = min_u32(cur - f.fade_start, kTameFrames);
                const int64_t drop = static_cast<int64_t>(f.feedback_q16 - kTameFeedbackQ16) * d / kTameFrames;
                engine_set_echo_feedback(e, f.feedback_q16 - static_cast<int32_t>(drop));
            }
        }
        e->frame_limit = f.pattern_end;
        request.no_new_hits = cur >= f.pattern_end ? 1 : 0;
        render_block(e, job->store, out ? out + 2 * static_cast<size_t>(cur - pos) : nullptr, stop - cur, request);
        cur = stop;
    }
}

// Fades the frames of a block at pos that lie in the last kFadeFrames before fade_end.
void fade_block(int16_t* buffer, uint32_t pos, uint32_t n, uint32_t fade_end) {
    const uint32_t from = fade_end > kFadeFrames ? fade_end - kFadeFrames : 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t q = pos + i;
        if (q < from) continue;
        const int32_t left = q < fade_end ? static_cast<int32_t>(fade_end - q) : 0;
        for (int ch = 0; ch < 2; ++ch) {
            int16_t& s = buffer[2 * i + ch];
            s = static_cast<int16_t>(s * left / static_cast<int32_t>(kFadeFrames));
        }
    }
}

// Position just after the last frame of the block at pos with a non-zero sample, or 0.
uint32_t sound_end(const int16_t* buffer, uint32_t pos, uint32_t n) {
    for (uint32_t i = n; i > 0; --i)
        if (buffer[2 * (i - 1)] || buffer[2 * (i - 1) + 1]) return pos + i;
    return 0;
}

#if defined(__SSE2__)
// x * gain / 65536 rounded halves away from zero, for four 32-bit lanes with |x| <= 32767 and a
// gain split into its high and low 16 bits (see apply_render_gain).
inline __m128i scale_magnitude(__m128i x, __m128i high, __m128i low) {
    const __m128i sign = _mm_srai_epi32(x, 31);
    const __m128i mag = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
    const __m128i whole = _mm_madd_epi16(mag, high);
    const __m128i part = _mm_add_epi32(_mm_mulhi_epu16(mag, low), _mm_srli_epi32(_mm_mullo_epi16(mag, low), 15));
    const __m128i q = _mm_add_epi32(whole, part);
    return _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
}
#endif

void thread_main(void* user) { render_run(static_cast<RenderJob*>(user)); }

// Plays the seamless pre-roll, heard by nobody; false when the render must stop.
bool play_preroll(RenderJob* job, const FileRender& f) {
    for (uint32_t pos = 0; pos < f.skip;) {
        if (job->cancel.load()) return false;
        const uint32_t n = min_u32(kRenderBlockFrames, f.skip - pos);
        render_span(job, f, pos, n, nullptr, 65536, nullptr);
        pos += n;
    }
    return true;
}

// The tags every file of the job carries.
RenderTags job_tags(const RenderJob& job) {
    const RenderOptions& o = job.options;
    // a song: its whole length at the tempo of its last entry, and no loop
    if (job.song) return RenderTags{job.sequence.tempo, render_beats(job.song->frames, job.sequence.tempo), false};
    const uint32_t musical = o.seamless ? nominal_length(job.sequence, kRenderLoop, o.repeats, 0)
                                        : nominal_length(job.sequence, o.mode, o.repeats, o.trailing);
    return RenderTags{job.sequence.tempo, render_beats(musical, job.sequence.tempo),
                      o.seamless || o.mode == kRenderLoop};
}

}  // namespace

const char* render_message(int result) {
    return result >= 0 && result < kRenderResultCount ? kRenderMessages[result] : kRenderMessages[kRenderCantWrite];
}

void format_render_message(int result, const char* file_name, char* out, uint32_t out_size) {
    if (!out || !out_size) return;
    if (result == kRenderCantMake)
        std::snprintf(out, out_size, "couldn't make %s. the folder may be read-only.", file_name);
    else if (result == kRenderCantWrite)
        std::snprintf(out, out_size, "couldn't write %s. the disk may be full.", file_name);
    else if (result == kRenderNotFile)
        std::snprintf(out, out_size, "%s isn't a regular file.", file_name);
    else
        std::snprintf(out, out_size, "%s", render_message(result));
}

void render_job_init(RenderJob* job) {
    job->engine = nullptr;
    job->store = nullptr;
    job->work = nullptr;
    init_sequence(&job->sequence);
    job->song = nullptr;
    job->path[0] = 0;
    job->options = kDefaultRenderOptions;
    job->seed = tick_ms() | 1u;
    job->progress = nullptr;
    job->finished = nullptr;
    job->user = nullptr;
    job->cancel.store(0);
    job->keep_bytes = kRenderKeepBytes;
    job->result = kRenderOk;
    job->failed_file = -1;
    job->files = 0;
    for (uint32_t& l : job->lengths) l = 0;
    job->longest = 0;
    job->largest_bytes = 0;
    job->last_percent = ~0u;
    job->thread = nullptr;
}

bool render_file_path(const RenderJob& job, int i, char* out) {
    if (job.options.channels) return channel_file_name(job.path, i, out, kRenderPathSize + 5);
    if (std::strlen(job.path) > static_cast<size_t>(kRenderPathSize - 1)) return false;
    std::memcpy(out, job.path, std::strlen(job.path) + 1);
    return true;
}

void render_failed_name(const RenderJob& job, char* out) {
    char path[kRenderPathSize + 8];
    if (job.failed_file < 0 || !render_file_path(job, job.failed_file, path))
        std::snprintf(path, sizeof path, "%s", job.path);
    std::snprintf(out, kRenderPathSize + 8, "%s", path_file_name(path));
}

RenderResult render_file(RenderJob* job, int index, FileHandle file, int16_t* buffer, uint32_t* frames,
                         Arena* keep) {
    *frames = 0;
    ByteStream stream;
    std::memset(&stream, 0, sizeof stream);
    stream.file = file;
    Engine* e = job->engine;
    const Sequence& s = job->sequence;
    const RenderOptions& o = job->options;

    FileRender f{};
    if (o.seamless && !job->song) {
        // One loop plays first, from the same seed, so that the file starts with what the loop
        // before it left ringing; hits go on to the file's end.
        f.skip = nominal_length(s, kRenderLoop, 1, 0);
        f.total = nominal_length(s, kRenderLoop, o.repeats, 0);
        f.pattern_end = f.skip && f.total && f.total <= kMaxRenderFrames - f.skip ? f.skip + f.total : 0;
    } else if (job->song) {
        f.pattern_end = job->song->frames;
        f.total = song_render_frames(f.pattern_end, s, o.trailing);
    } else {
        f.total = nominal_length(s, o.mode, o.repeats, o.trailing);
        f.pattern_end = nominal_length(s, o.mode, o.repeats, 0);
    }
    if (!f.total || !f.pattern_end) {
        close(&stream);
        return kRenderTooBig;
    }
    const RenderTags tags = job_tags(*job);
    f.tail = o.trailing > 0 && !o.seamless;
    f.hard_end = f.tail ? min_u32(f.total, kTailLimit) + kTailExtra : f.total;
    f.fade_end = f.hard_end;
    f.feedback_q16 = echo_feedback_q16(s.echo_feedback);
    f.tame = f.tail && f.feedback_q16 > kTameFeedbackQ16;
    f.fade_start = f.total + kTameDelay;
    f.solo = o.channels ? index : -1;
    f.passes = o.normalize ? 2 : 1;

    if (!job->song) engine_set_sequence(e, s);

    RenderResult result = kRenderOk;
    int32_t gain = 65536;
    int pass = 0;
    // The measuring pass may keep what it plays, so that the output pass only has to scale it: the
    // engine is deterministic, and a second run from the same seed would play exactly these
    // samples again. They are kept after the master volume, before the gain and without the
    // 12-bit step (bit12 is off in the master stage during this pass), saturated to 16 bits: the
    // gain differs from unity only when the peak is below full scale, so every sample fits, and
    // at unity the saturated sample is what the output pass would write. A tail ends where it
    // falls silent, so it is kept while it fits and rendered again when it outgrows `keep`.
    const uint32_t keep_mark = keep ? keep->used : 0;
    int16_t* kept = nullptr;
    uint32_t kept_frames = 0;  // room taken for them so far
    bool keeping = false;
    bool bit12 = false;  // the sequence's 12-bit output, switched off while measuring
    if (o.normalize) {
        int32_t peak = 0;
        seed_engine(e, job->seed);
        engine_reset(e);
        if (job->song && !job->song->restart(job->song->user, e)) {
            close(&stream);
            return kRenderCantStart;
        }
        keeping = keep && (f.tail || f.hard_end <= (keep->reserved - keep->used) / 4);
        if (keeping) {
            // The apply step the first block would run, so that bit12 can be switched off after it.
            engine_apply(e, job->store);
            bit12 = e->master.bit12 != 0;
            e->master.bit12 = 0;
        }
        const uint32_t end = f.tail ? f.total : f.hard_end;  // the tail's length is not known yet
        uint32_t pos = 0;
        if (!play_preroll(job, f)) {
            result = kRenderCanceled;
            pos = f.hard_end;
        }
        while (result == kRenderOk && pos < f.hard_end) {
            if (!report(job, index, f, pass, permille(pos, end))) {
                result = kRenderCanceled;
                break;
            }
            if (f.tail && pos >= f.total && engine_silent(e, f.solo)) break;
            const uint32_t n = min_u32(kRenderBlockFrames, f.hard_end - pos);
            if (keeping && pos + n > kept_frames) {
                // Taken a megabyte at a time (fewer commits), the rest of the room at the end.
                const uint32_t room = keep->reserved - keep->used;
                uint32_t more = room < kKeepStepBytes ? room : kKeepStepBytes;
                if (more < n * 4) more = n * 4;
                int16_t* at = static_cast<int16_t*>(arena_alloc(keep, more, 4));
                if (!kept) kept = at;
                // The kept samples must stay one run: give up when the room is used up.
                if (!at || at != kept + 2 * static_cast<size_t>(kept_frames)) keeping = false;
                else kept_frames += more / 4;
            }
            int16_t* into = keeping ? kept + 2 * static_cast<size_t>(pos) : nullptr;
            render_span(job, f, f.skip + pos, n, into, 65536, &peak);
            // Only the apply step sets bit12; if it ran again the samples are no longer plain.
            if (keeping && e->master.bit12) keeping = false;
            pos += n;
        }
        if (bit12) e->master.bit12 = 1;
        if (result == kRenderOk) f.hard_end = pos;
        // The peak is capped at full scale, so a render that already clips keeps unity.
        if (peak > 0) gain = static_cast<int32_t>(0x7FFF0000 / peak);
        ++pass;
    }
    if (!keeping) kept = nullptr;

    const bool open_tail = f.tail && !o.normalize;  // the length is found while writing
    const uint32_t header_frames = open_tail ? f.total : f.hard_end;
    uint32_t written = 0, last_sound = 0;
    if (result == kRenderOk) {
        write_render_header(&stream, header_frames);
        if (!kept) {
            seed_engine(e, job->seed);
            engine_reset(e);
            if (job->song && !job->song->restart(job->song->user, e)) result = kRenderCantStart;
            else if (!play_preroll(job, f)) result = kRenderCanceled;
        }
        const uint32_t end = open_tail ? f.total : f.hard_end;
        while (result == kRenderOk && written < f.hard_end) {
            if (!report(job, index, f, pass, permille(written, end))) {
                result = kRenderCanceled;
                break;
            }
            if (open_tail && written >= f.total && engine_silent(e, f.solo)) break;
            const uint32_t n = min_u32(kRenderBlockFrames, f.hard_end - written);
            if (kept) apply_render_gain(kept + 2 * static_cast<size_t>(written), buffer, 2 * n, gain, bit12);
            else render_span(job, f, f.skip + written, n, buffer, gain, nullptr);
            if (f.tail) fade_block(buffer, written, n, f.fade_end);
            const uint32_t heard = sound_end(buffer, written, n);
            if (heard) last_sound = heard;
            write(&stream, buffer, n * 4);
            if (stream.error) {
                result = kRenderCantWrite;
                break;
            }
            written += n;
        }
    }

    if (result == kRenderOk && !report(job, index, f, f.passes, 0)) result = kRenderCanceled;

    uint32_t length = written;
    if (result == kRenderOk) {
        if (f.tail) {
            length = last_sound > f.total ? last_sound : f.total;
            if (length != written) truncate_at(&stream, kHeaderBytes + 4 * length);
        }
        // The tags follow the samples; the smpl loop ends at the last frame.
        if (!seek(&stream, kHeaderBytes + 4 * length)) stream.error = 1;
        write_render_tags(&stream, length, tags);
        if (length != header_frames) {
            if (!seek(&stream, 0)) stream.error = 1;
            write_render_header(&stream, length);
        }
        if (stream.error) result = kRenderCantWrite;
    }
    if (keep) arena_rewind(keep, keep_mark);
    if (!close(&stream) && result == kRenderOk) result = kRenderCantWrite;
    if (result != kRenderOk) return result;
    *frames = length;
    return kRenderOk;
}

void apply_render_gain(const int16_t* in, int16_t* out, uint32_t samples, int32_t gain_q16, bool bit12) {
    uint32_t i = 0;
#if defined(__SSE2__)
    // Eight samples at a time. With |x| <= 32767 and gain = high * 65536 + low, the rounded
    // quotient |x| * gain / 65536 is |x| * high (at most 32767 * 32767) plus the high half of
    // |x| * low plus that product's bit 15, all within 32 bits; the sign goes back afterwards
    // (halves away from zero). Packing saturates to 16 bits; the 12-bit step adds 8 with
    // saturation and clears the low bits. A group holding -32768 takes the plain loop below.
    if (gain_q16 >= 0) {
        const bool unity = gain_q16 == 65536;
        const __m128i high = _mm_set1_epi32(gain_q16 >> 16), low = _mm_set1_epi32(gain_q16 & 0xFFFF);
        const __m128i lowest = _mm_set1_epi16(INT16_MIN);
        for (; i + 8 <= samples; i += 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            if (!unity) {
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, lowest))) break;
                const __m128i sign16 = _mm_srai_epi16(v, 15);
                const __m128i a = _mm_unpacklo_epi16(v, sign16), b = _mm_unpackhi_epi16(v, sign16);
                v = _mm_packs_epi32(scale_magnitude(a, high, low), scale_magnitude(b, high, low));
            }
            if (bit12) v = _mm_and_si128(_mm_adds_epi16(v, _mm_set1_epi16(8)), _mm_set1_epi16(~15));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        }
    }
#endif
    for (; i < samples; ++i) {
        int32_t x = in[i];
        if (gain_q16 != 65536) {
            const int64_t p = static_cast<int64_t>(x) * gain_q16;
            x = clamp_i32(p < 0 ? -((-p + 32768) >> 16) : (p + 32768) >> 16, INT32_MIN, INT32_MAX);
        }
        int32_t v = saturate16(x);
        if (bit12) v = (v > 32767 - 8 ? 32767 : v + 8) & ~15;
        out[i] = static_cast<int16_t>(v);
    }
}

RenderResult extend_with_silence(const char* path, uint32_t frames, uint32_t longest, int16_t* buffer,
                                 const RenderTags* tags) {
    if (longest > kMaxRenderFrames || frames > longest) return kRenderCantWrite;
    ByteStream stream;
    std::memset(&stream, 0, sizeof stream);
    stream.file = file_open_update(path);
    if (stream.file == kNoFile) return kRenderCantWrite;
    if (!seek(&stream, kHeaderBytes + 4 * frames)) stream.error = 1;
    std::memset(buffer, 0, kRenderBlockFrames * 4);
    for (uint32_t at = frames; at < longest && !stream.error;) {
        const uint32_t n = min_u32(kRenderBlockFrames, longest - at);
        write(&stream, buffer, n * 4);
        at += n;
    }
    if (tags && !stream.error) write_render_tags(&stream, longest, *tags);
    if (!stream.error && !seek(&stream, 0)) stream.error = 1;
    if (!stream.error) {
        if (tags) write_render_header(&stream, longest);
        else write_pcm_header(&stream, longest);
    }
    return close(&stream) ? kRenderOk : kRenderCantWrite;
}

RenderResult render_check_output(const char* path, char* target) {
    switch (write_target(path, target)) {
        case kTargetNew:
        case kTargetFile: return kRenderOk;
        case kTargetNotFile: return kRenderNotFile;
        case kTargetReadOnly: return kRenderCantMake;
        case kTargetTooLong: break;
    }
    return kRenderPathTooLong;
}

RenderResult render_run(RenderJob* job) {
    job->files = job->options.channels ? kChannels : 1;
    job->longest = 0;
    job->largest_bytes = 0;
    job->last_percent = ~0u;
    job->failed_file = -1;
    for (uint32_t& l : job->lengths) l = 0;

    // Every file goes to a temporary file beside its target first; the targets are only touched
    // by the renames at the end, once the whole run has succeeded.
    char paths[kChannels][kRenderPathSize + 8];
    StagedFile staged[kChannels];
    RenderResult result = kRenderOk;
    for (int i = 0; i < job->files; ++i) staged[i].temp[0] = 0;
    for (int i = 0; i < job->files && result == kRenderOk; ++i) {
        if (!render_file_path(*job, i, paths[i])) result = kRenderPathTooLong;
        else result = render_check_output(paths[i], staged[i].target);
        if (result != kRenderOk) job->failed_file = i;
    }

    const uint32_t mark = job->work->used;
    int16_t* buffer = result == kRenderOk ? static_cast<int16_t*>(arena_alloc(job->work, kRenderBufferBytes)) : nullptr;
    if (result == kRenderOk && !buffer) result = kRenderNoMemory;

    // Room for the measured samples of a normalising render, committed as the pass runs. Without
    // it every file is simply rendered twice.
    Arena keep{};
    const bool keeping = result == kRenderOk && job->options.normalize && job->keep_bytes > 0 &&
                         arena_reserve(&keep, job->keep_bytes);
    for (int i = 0; i < job->files && result == kRenderOk; ++i) {
        const char* target = staged[i].target;
        stage_clean_stale(target);  // what a killed render of this file left beside it
        const FileHandle file = stage_open(&staged[i], target);
        result = file == kNoFile ? kRenderCantMake
                                 : render_file(job, i, file, buffer, &job->lengths[i], keeping ? &keep : nullptr);
        if (result != kRenderOk) job->failed_file = i;
        if (job->lengths[i] > job->longest) job->longest = job->lengths[i];
    }
    const RenderTags tags = job_tags(*job);
    for (int i = 0; i < job->files && result == kRenderOk; ++i)
        if (job->lengths[i] < job->longest) {
            result = extend_with_silence(staged[i].temp, job->lengths[i], job->longest, buffer, &tags);
            if (result != kRenderOk) job->failed_file = i;
        }
    // FLAC and Ogg: each finished WAV is encoded beside its target and takes its place.
    for (int i = 0; i < job->files && result == kRenderOk && job->options.format != kRenderWav; ++i) {
        StagedFile encoded;
        const FileHandle file = stage_open(&encoded, staged[i].target);
        uint64_t bytes = 0;
        result = file == kNoFile ? kRenderCantMake
                                 : encode_render(staged[i].temp, job->longest, file, job->options.format, tags, buffer,
                                                 job->work, &job->cancel, &bytes);
        if (bytes > job->largest_bytes) job->largest_bytes = bytes;
        stage_discard(&staged[i]);
        staged[i] = encoded;
        if (result != kRenderOk) job->failed_file = i;
    }
    if (result == kRenderOk && job->cancel.load()) result = kRenderCanceled;
    // All or nothing up to here. A rename that fails now (the target was swapped for a folder
    // meanwhile) leaves the files renamed before it in their new state.
    for (int i = 0; i < job->files && result == kRenderOk; ++i)
        if (!stage_commit(&staged[i])) {
            result = kRenderCantWrite;
            job->failed_file = i;
        }
    if (result != kRenderOk) {
        for (int i = 0; i < job->files; ++i) {
            stage_discard(&staged[i]);
            job->lengths[i] = 0;
        }
        job->longest = 0;
        job->largest_bytes = 0;
    }
    if (result == kRenderCanceled) job->failed_file = -1;
    if (keeping) arena_release(&keep);
    if (buffer) arena_rewind(job->work, mark);
    job->result = result;
    if (job->finished) job->finished(job->user);
    return result;
}

bool render_start(RenderJob* job) {
    job->result = kRenderOk;
    job->thread = thread_start(thread_main, job);
    if (!job->thread) {
        job->result = kRenderCantStart;
        return false;
    }
    return true;
}

void render_wait(RenderJob* job) {
    if (!job->thread) return;
    thread_join(job->thread);
    job->thread = nullptr;
}

void render_cancel(RenderJob* job) { job->cancel.exchange(1); }

RenderResult render_target(const char* chosen, bool channels, RenderTarget* out) {
    out->full[0] = out->folder[0] = 0;
    out->file_name = out->full;
    out->files = channels ? kChannels : 1;
    if (!chosen || std::strlen(chosen) > static_cast<size_t>(kMaxPath) || !path_full(chosen, out->full))
        return kRenderPathTooLong;
    out->file_name = path_file_name(out->full);
    const size_t folder_length = static_cast<size_t>(out->file_name - out->full);
    std::memcpy(out->folder, out->full, folder_length);
    out->folder[folder_length] = 0;
    for (int i = 0; i < out->files; ++i) {
        if (!channels) {
            std::memcpy(out->paths[0], out->full, sizeof out->full);
        } else {
            char name[kRenderPathSize + 8];
            if (!channel_file_name(out->full, i, name, sizeof name)) return kRenderPathTooLong;
            std::memcpy(out->paths[i], name, std::strlen(name) + 1);
        }
    }
    return kRenderOk;
}

bool render_overwrite_question(const RenderTarget& target, char* out, uint32_t out_size) {
    bool exists = false;
    for (int i = 0; i < target.files; ++i) exists = exists || path_exists(target.paths[i]);
    if (!exists) return false;
    if (target.files > 1) std::snprintf(out, out_size, "overwrite the files in that folder?");
    else std::snprintf(out, out_size, "%s already exists.\nwant to overwrite it?", target.file_name);
    return true;
}
