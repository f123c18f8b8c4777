// The soak rig, its random editor and the monitor.
#include "soak.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/render_block.h"
#include "engine/voice.h"
#include "factory.h"
#include "model/numeric.h"
#include "model/sequence.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/memory.h"
#include "platform/thread.h"
#include "samples/byte_stream.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"
#include "storage/sequence_text.h"

// ---- monitor ----

SoakLimits default_soak_limits() {
    // With these values the third silent minute in a row fails the run, a single frozen minute is
    // enough, and memory may grow by 1 MB over the first minute's figures.
    SoakLimits l;
    l.silent_minutes = 2;
    l.stuck_minutes = 1;
    l.growth_kb = 1024;
    l.check_rss = true;
    return l;
}

namespace {

void span_reset(SoakSpan* s) {
    *s = SoakSpan{};
    // The extremes start inverted so that the first sample replaces both. Zeros would count as a
    // real sample and hide, for example, an output that stays at 500. Adding an empty span to
    // another also leaves the other's range unchanged.
    s->low[0] = s->low[1] = INT16_MAX;
    s->high[0] = s->high[1] = INT16_MIN;
}

// Adds a minute into its hour.
void span_add(SoakSpan* to, const SoakSpan& from) {
    // Combines only what can be summed or maximised. The hour's silent_minutes, stuck_minutes and
    // dc_max are judgements about whole minutes, which monitor_end_minute adds itself.
    to->frames += from.frames;
    if (from.peak > to->peak) to->peak = from.peak;
    for (int side = 0; side < 2; ++side) {
        to->sum[side] += from.sum[side];
        if (from.low[side] < to->low[side]) to->low[side] = from.low[side];
        if (from.high[side] > to->high[side]) to->high[side] = from.high[side];
    }
    to->hits += from.hits;
    if (from.mix_peak > to->mix_peak) to->mix_peak = from.mix_peak;
    to->mix_clamped += from.mix_clamped;
}

// Only the first failure is kept, so a later consequence can't hide the cause. The minute in the
// message counts from 1, because monitor_end_minute raises the counter before it checks anything.
void fail(SoakMonitor* m, const char* what, uint64_t a, uint64_t b) {
    if (m->failed) return;
    m->failed = true;
    std::snprintf(m->failure, sizeof m->failure, "minute %u: %s (%llu, %llu)", m->minutes, what,
                  static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
}

// Whether `now` has grown past `base` by more than limit.
bool grew(uint32_t now, uint32_t base, uint64_t limit) { return now > base && now - base > limit; }

}  // namespace

int32_t span_mean(const SoakSpan& s, int side) {
    // The frame count is made signed first; otherwise a negative sum would be converted to a huge
    // unsigned number. A sum of -7 over 2 frames gives -3, and a span without frames gives 0.
    return s.frames ? static_cast<int32_t>(s.sum[side] / static_cast<int64_t>(s.frames)) : 0;
}

void read_process_memory(uint32_t* rss_kb, uint32_t* hwm_kb) {
    *rss_kb = *hwm_kb = 0;
    FileHandle f = file_open_read("/proc/self/status");
    if (f == kNoFile) return;
    char text[4096];
    uint32_t n = 0;
    // One read need not return the whole text, so reading goes on at offset n until the end, an
    // error or a full buffer. The last byte is held back for the terminator.
    for (;;) {
        int64_t got = file_read_some(f, text + n, static_cast<uint32_t>(sizeof text - 1 - n));
        if (got <= 0) break;
        n += static_cast<uint32_t>(got);
        if (n == sizeof text - 1) break;
    }
    file_close(f);
    // The search below uses string functions, which need this terminator.
    text[n] = 0;
    // Finds the key, skips blanks and reads digits up to the first other character: "VmRSS:   5120
    // kB" yields 5120. A missing key yields 0, the value for unknown.
    auto field = [&](const char* key) -> uint32_t {
        const char* p = std::strstr(text, key);
        if (!p) return 0;
        p += std::strlen(key);
        while (*p == ' ' || *p == '\t') ++p;
        uint32_t v = 0;
        while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p++ - '0');
        return v;
    };
    *rss_kb = field("VmRSS:");
    *hwm_kb = field("VmHWM:");
}

void monitor_init(SoakMonitor* m, const SoakLimits& limits) {
    *m = SoakMonitor{};
    m->limits = limits;
    // The zeroed monitor isn't ready yet: both spans need their inverted extremes before the first
    // sample arrives.
    span_reset(&m->minute);
    span_reset(&m->hour);
}

void monitor_output(SoakMonitor* m, const int16_t* out, uint32_t frames) {
    // Continues from the minute's running values in local copies and stores them back at the end,
    // so a minute can arrive in any number of blocks.
    SoakSpan& s = m->minute;
    int64_t sum0 = 0, sum1 = 0;
    int32_t peak = s.peak;
    int16_t lo0 = s.low[0], lo1 = s.low[1], hi0 = s.high[0], hi1 = s.high[1];
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t l = out[2 * i], r = out[2 * i + 1];
        sum0 += l;
        sum1 += r;
        if (l < lo0) lo0 = l;
        if (l > hi0) hi0 = l;
        if (r < lo1) lo1 = r;
        if (r > hi1) hi1 = r;
    }
    // The largest magnitude lies at one end of the range, so the loop needs no absolute values:
    // low -300 and high 200 give 300. The arithmetic is done in int, where the negation of -32768
    // fits.
    const int32_t m0 = hi0 > -lo0 ? hi0 : -lo0, m1 = hi1 > -lo1 ? hi1 : -lo1;
    if (m0 > peak) peak = m0;
    if (m1 > peak) peak = m1;
    s.peak = peak;
    s.sum[0] += sum0;
    s.sum[1] += sum1;
    s.low[0] = lo0;
    s.low[1] = lo1;
    s.high[0] = hi0;
    s.high[1] = hi1;
    s.frames += frames;
}

void monitor_mix(SoakMonitor* m, const int32_t* main, int frames) {
    SoakSpan& s = m->minute;
    for (int i = 0; i < 2 * frames; ++i) {
        // Widened before the negation, because the most negative 32-bit value has no positive
        // counterpart in 32 bits.
        const int64_t x = main[i] < 0 ? -static_cast<int64_t>(main[i]) : main[i];
        if (x > s.mix_peak) s.mix_peak = x;
        // Left and right count separately, and a sample exactly at the clamp doesn't count, which
        // agrees with the inclusive limits of in_clamp.
        if (x > kMasterClamp) s.mix_clamped += 1;
    }
}

void monitor_hit(SoakMonitor* m) { m->minute.hits += 1; }

// Judges the finished minute, then merges it into the hour and clears it, in that order because
// all three use the same span. The checks continue after a failure so that the hour's figures stay
// complete. Once a check has failed, every later call returns false too.
bool monitor_end_minute(SoakMonitor* m, const SoakMemory& memory) {
    SoakSpan& s = m->minute;
    m->minutes += 1;

    // Silence while notes play on channels that may sound.
    const bool silent = s.hits > 0 && s.peak <= kSoakQuietLevel;
    // A minute without hits ends the run as surely as an audible one, since silence is expected
    // when no audible channel plays. With a limit of 2, runs of 1 and 2 pass and a run of 3 fails.
    m->silent_run = silent ? m->silent_run + 1 : 0;
    if (m->silent_run > m->limits.silent_minutes)
        fail(m, "silent while notes play, minutes and hits", m->silent_run, s.hits);

    // An output that never moves off one non-zero value: the engine is locked up.
    const bool frozen = s.frames > 0 && s.low[0] == s.high[0] && s.low[1] == s.high[1] &&
                        (s.low[0] != 0 || s.low[1] != 0);
    // Constant zero isn't frozen; that case belongs to the silence check above.
    m->stuck_run = frozen ? m->stuck_run + 1 : 0;
    // The test for frozen matters when the limit is 0, which an unfrozen minute's run of 0 would
    // otherwise reach. The values are shown as unsigned 16-bit numbers, so -5 appears as 65531.
    if (m->stuck_run >= m->limits.stuck_minutes && frozen)
        fail(m, "output stuck at one value, left and right", static_cast<uint16_t>(s.low[0]),
             static_cast<uint16_t>(s.low[1]));

    // Memory: the first minute sets the figures; later ones may not grow past them.
    if (!m->have_baseline) {
        // The first minute is only recorded, never judged for growth, so start-up allocations
        // become part of the baseline.
        m->baseline = memory;
        m->have_baseline = true;
    } else {
        // RSS is in kB but the arenas are in bytes, hence two limits: 1024 kB becomes 1048576
        // bytes. The product is 64 bits wide because a large limit in kB wouldn't fit in 32 bits
        // as bytes.
        const uint64_t limit = uint64_t{m->limits.growth_kb} * 1024;
        const SoakMemory& b = m->baseline;
        if (m->limits.check_rss && grew(memory.rss_kb, b.rss_kb, m->limits.growth_kb))
            fail(m, "process RSS grew, kB now and at the first minute", memory.rss_kb, b.rss_kb);
        if (grew(memory.general_used, b.general_used, limit))
            fail(m, "general arena use grew, bytes", memory.general_used, b.general_used);
        if (grew(memory.work_used, b.work_used, limit))
            fail(m, "work arena use grew, bytes", memory.work_used, b.work_used);
        if (grew(memory.work_committed, b.work_committed, limit))
            fail(m, "work arena commit grew, bytes", memory.work_committed, b.work_committed);
        if (grew(memory.slots_used, b.slots_used, limit))
            fail(m, "sample arenas' use grew, bytes", memory.slots_used, b.slots_used);
        if (grew(memory.slots_committed, b.slots_committed, limit))
            fail(m, "sample arenas' commit grew, bytes", memory.slots_committed, b.slots_committed);
    }
    // Kept for print_hour, which reads its memory figures from here.
    m->last = memory;

    span_add(&m->hour, s);
    if (silent) m->hour.silent_minutes += 1;
    if (frozen) m->hour.stuck_minutes += 1;
    // The offset is taken minute by minute, because opposite offsets in different minutes would
    // cancel out in a mean over the hour. Means of 40 and -40 give an hourly figure of 40, not 0.
    for (int side = 0; side < 2; ++side) {
        int32_t mean = span_mean(s, side);
        if (mean < 0) mean = -mean;
        if (mean > m->hour.dc_max) m->hour.dc_max = mean;
    }
    // s refers to the monitor's own minute, so this opens the next one; a caller that wants the
    // minute's figures must read them before the call.
    span_reset(&s);
    return !m->failed;
}

// ---- rig ----

namespace {

// One synthesised sound of the factory kits, as a file in the scratch folder.
struct PoolSound {
    // kit and file point into the factory tables and aren't owned; only path is stored here.
    const char* kit;
    const char* file;
    char path[kPathSize];
};
// An upper bound, reached only if every slot of every kit held a sound file; SYNTH and NULL
// entries take no place in the pool.
constexpr int kMaxPool = kFactoryKitCount * kKitSlots;

// kPlaying lasts until something stops it, while kPreviewing ends by itself in fill_buffer.
// kStopped makes the next ordinary edit in editor_step restart the sequence.
enum PlayState { kStopped = 0, kPlaying = 1, kPreviewing = 2 };

constexpr uint64_t kHashStart = 1469598103934665603ull;  // FNV-1a
constexpr uint32_t kResetCheckBlocks = 172;                // about four seconds

// The whole state of one run. A single loop plays both threads' parts: the editor changes seq and
// the slots between buffers, and the engine renders from its own sequence and the store.
struct Soak {
    const SoakOptions* options;
    SoakReport* report;
    Arena general, work;
    SampleStore store;
    // Tells teardown whether init_store succeeded, since set-up can fail before that point.
    bool store_ready;
    Engine* engine;
    LevelCapture capture;
    SoakMonitor monitor;

    PoolSound pool[kMaxPool];
    int pool_count;

    Sequence seq;   // the window thread's edited sequence
    Sequence base;  // what a revert loads again
    uint32_t seed;
    PlayState state;
    // Frames a preview may still last after its voice has ended; it bounds a tail that never quite
    // dies away.
    int32_t preview_budget;
    int32_t silent_buffers;
    uint64_t hash;
    // Set from the trace callback and from fill_buffer, and read by run_soak after each block.
    // Nothing clears it, so one bad chunk fails the run.
    bool bad_buffers;
    // An empty text means no failure so far; report->ok depends on it.
    char failure[kSoakFailureSize];
};

void set_failure(Soak* s, const char* what, const char* detail) {
    // The first message wins, as in the monitor, so an error found while unwinding can't replace
    // the original one.
    if (s->failure[0]) return;
    std::snprintf(s->failure, sizeof s->failure, "%s%s%s", what, detail ? ": " : "", detail ? detail : "");
}

// A number below n. The generator gives 16 bits a draw; wider ranges take two.
uint32_t rnd(Soak* s, uint32_t n) {
    if (n <= 0x10000) return random_below(&s->seed, n);
    // The first draw has a statement of its own because C++ doesn't fix the order in which the
    // operands of | are evaluated. Two draws in one expression could differ between compilers and
    // break the replay of a seed.
    const uint32_t high = random_next(&s->seed);
    return ((high << 16) | random_next(&s->seed)) % n;
}
int32_t rnd_range(Soak* s, int32_t lo, int32_t hi) {
    // Both ends are included: -12 to 12 spans 25 values, so rnd gives 0 to 24. The size of the
    // range must fit in 32 signed bits.
    return lo + static_cast<int32_t>(rnd(s, static_cast<uint32_t>(hi - lo + 1)));
}
// A value of a range, with its two ends more often than the rest (where the edge cases live).
int32_t rnd_value(Soak* s, int32_t lo, int32_t hi) {
    // Each end gets one draw in eight plus its share of the full range. For 0 to 100 that makes 0
    // come up about 13 times in 100 instead of once.
    switch (rnd(s, 8)) {
        case 0: return lo;
        case 1: return hi;
        default: return rnd_range(s, lo, hi);
    }
}

// ---- sound files ----

bool write_pcm_wav(const char* path, const int16_t* pcm, uint32_t n, uint32_t rate) {
    ByteStream w;
    if (!open_write(&w, path)) return false;
    write_pcm16_header(&w, n, 1, rate);
    // The cast keeps the bit pattern of negative samples: -1 is written as 0xFFFF.
    for (uint32_t i = 0; i < n; ++i) write_u16(&w, static_cast<uint16_t>(pcm[i]));
    return close(&w);
}

bool write_bytes(const char* path, const uint8_t* bytes, uint32_t n) {
    ByteStream w;
    if (!open_write(&w, path)) return false;
    write(&w, bytes, n);
    return close(&w);
}

// Every sound of the factory kits, each written once into the scratch folder.
bool write_pool(Soak* s) {
    s->pool_count = 0;
    if (!folder_make(s->options->folder)) {
        set_failure(s, "can't make the scratch folder", s->options->folder);
        return false;
    }
    for (const FactoryKit& kit : kFactoryKits) {
        for (const char* file : kit.slots) {
            if (!std::strcmp(file, "SYNTH") || !std::strcmp(file, "NULL")) continue;
            // The entry is filled in place but counts only once its file is written, when
            // pool_count moves past it. Lookups and deletion therefore see finished files only.
            PoolSound& p = s->pool[s->pool_count];
            p.kit = kit.name;
            p.file = file;
            char name[96];
            // The kit's name is part of the file name, because two kits may use the same name for
            // different sounds: BASIC_KICK.WAV stays apart from another kit's kick.
            std::snprintf(name, sizeof name, "%s_%s", kit.name, file);
            if (!path_join(p.path, s->options->folder, name)) {
                set_failure(s, "scratch path too long", name);
                return false;
            }
            // The scope lasts for one pass of the loop. The sound's samples lie in the work arena,
            // so they must be on disk before the pass ends.
            ArenaScope scope(&s->work);
            FactorySound sound;
            if (!make_factory_sound(kit.name, file, &s->work, &sound)) {
                set_failure(s, "can't make the sound", name);
                return false;
            }
            // A non-null dmc selects the raw stream, written without a header; everything else
            // becomes a mono WAV file.
            const bool ok = sound.dmc ? write_bytes(p.path, sound.dmc, sound.dmc_size)
                                      : write_pcm_wav(p.path, sound.pcm, sound.frames, sound.rate);
            if (!ok) {
                set_failure(s, "can't write the sound", p.path);
                return false;
            }
            s->pool_count += 1;
        }
    }
    return true;
}

void remove_pool(Soak* s) {
    // The files go first so that the folder is empty when it is deleted. teardown also gets here
    // when no folder was given, hence the null check below.
    for (int i = 0; i < s->pool_count; ++i) file_delete(s->pool[i].path);
    if (s->options->folder) folder_delete(s->options->folder);
}

const PoolSound* find_pool(const Soak* s, const char* kit, const char* file) {
    for (int i = 0; i < s->pool_count; ++i)
        if (!std::strcmp(s->pool[i].kit, kit) && !std::strcmp(s->pool[i].file, file)) return &s->pool[i];
    return nullptr;
}

// ---- window-thread operations, as the program runs them ----

void hook_stop_voices(void* context, int slot) {
    // The context is the engine, both as the first member of the loader's hooks and in the direct
    // calls from synth_slot and unload_slot. Slot numbers out of range are ignored.
    Engine* e = static_cast<Engine*>(context);
    if (slot >= 0 && slot < kSampleSlots) stop_voice(&e->channels[slot_channel(slot)]);
}

void push(Soak* s) {
    // Normalising comes first, since the store and the engine must both work from the same
    // corrected sequence. Unlike play, this doesn't reset the engine, so an edit lands in the
    // middle of whatever is sounding.
    normalise_sequence(&s->seq);
    apply_sample_edits(&s->store, s->seq);
    engine_set_sequence(s->engine, s->seq);
}

void stop_playing(Soak* s) {
    engine_reset(s->engine);
    // The capture is cleared along with the engine, so that nothing from the previous run carries
    // over into the next one.
    std::memset(&s->capture, 0, sizeof s->capture);
    s->state = kStopped;
}

void play(Soak* s, int channel, int step) {
    stop_playing(s);
    normalise_sequence(&s->seq);
    apply_sample_edits(&s->store, s->seq);
    engine_set_sequence(s->engine, s->seq);
    // A negative channel starts the sequence from its beginning. Otherwise the start point is set
    // last, after the reset that would undo it and once the new sequence is in the engine.
    if (channel >= 0) play_from(s->engine, &s->store, channel, step);
    s->state = kPlaying;
}

// A step preview; only while nothing plays, as the grid offers it.
void audition(Soak* s, int channel, int step) {
    if (s->state == kPlaying) stop_playing(s);
    normalise_sequence(&s->seq);
    // Read after normalising, so the decision rests on the step as the engine will get it.
    const uint8_t st = s->seq.channels[channel].steps[step].state;
    const bool sounds = st == kStepNote || st == kStepAccent;
    start_preview(s->engine, channel, step);
    apply_sample_edits(&s->store, s->seq);
    engine_set_sequence(s->engine, s->seq);
    s->silent_buffers = 0;
    // Ten seconds at 44100 frames a second, counted down by fill_buffer once the voice has
    // stopped.
    s->preview_budget = 441000;
    // An empty step or a cut has nothing to play, so the preview just started is undone. The state
    // becomes kStopped, and the next ordinary edit restarts the sequence.
    if (!sounds) {
        engine_reset(s->engine);
        s->state = kStopped;
        return;
    }
    s->state = kPreviewing;
}

// A sound file into a played slot through the channel loader; the slot's edit starts over.
bool load_slot(Soak* s, int slot, const PoolSound& sound) {
    SlotCommitHooks hooks = {s->engine, nullptr, nullptr, hook_stop_voices, nullptr};
    char message[kMessageSize];
    const LoadResult code = load_into_slot(&s->store, &s->work, slot, sound.path, &hooks, message, sizeof message);
    s->report->loads += 1;
    // Relies on the order of LoadResult: codes up to and including kLoadTruncated leave a usable
    // sound, higher ones fail the run. The load is counted either way.
    if (code > kLoadTruncated) {
        set_failure(s, "a sound failed to load", message);
        return false;
    }
    s->seq.edits[slot] = SampleEdit{};
    return true;
}

void synth_slot(Soak* s, int slot) {
    // The voice stops before the slot changes under it; load_slot leaves the same job to the
    // loader through its hook.
    hook_stop_voices(s->engine, slot);
    set_synth(&s->store, slot);
    s->seq.edits[slot] = SampleEdit{};
}

void unload_slot(Soak* s, int slot) {
    hook_stop_voices(s->engine, slot);
    clear_slot(&s->store, slot);
    s->seq.edits[slot] = SampleEdit{};
}

bool load_kit(Soak* s, const char* kit, const char* const* files) {
    for (int k = 0; k < kSampleSlots; ++k) {
        if (!std::strcmp(files[k], "SYNTH")) {
            synth_slot(s, k);
        } else if (!std::strcmp(files[k], "NULL")) {
            unload_slot(s, k);
        } else {
            // The lookup needs the kit as well as the file name. An entry that isn't in the pool
            // fails the load instead of leaving the slot as it was.
            const PoolSound* p = find_pool(s, kit, files[k]);
            if (!p || !load_slot(s, k, *p)) return false;
        }
    }
    return true;
}

// ---- the busy sequence ----

// Steps from pictures of equal length: '.' empty, 'x' note, 'X' accent, '-' cut; sends 'e' echo,
// 'r' reverb; retriggers '1'..'8', 'h' a half cut. Steps past the pictures keep their defaults.
void pattern(Sequence* s, int c, const char* cells, const char* sends, const char* retrigs) {
    Channel& ch = s->channels[c];
    // Stops at the end of the shortest picture, so a string that is too short silently drops the
    // remaining steps of all three. Channel 3's pictures have 12 characters and leave steps 12 to
    // 15 alone.
    for (int i = 0; i < kSteps && cells[i] && sends[i] && retrigs[i]; ++i) {
        Step& st = ch.steps[i];
        const char k = cells[i];
        st.state = k == 'x' ? kStepNote : k == 'X' ? kStepAccent : k == '-' ? kStepCut : kStepEmpty;
        st.send = sends[i] == 'e' ? 1 : sends[i] == 'r' ? 2 : 0;
        // An 'h' isn't a digit, so it yields one trigger here and sets half_cut below. Step 3 of
        // channel 2, with 'x', '.' and '4', becomes a note without a send that sounds four times.
        st.retrig = retrigs[i] >= '1' && retrigs[i] <= '8' ? static_cast<uint8_t>(retrigs[i] - '0') : 1;
        st.half_cut = retrigs[i] == 'h';
    }
}

// Sample channels 0-4 (channel 2 with its two hat sounds), the synth on channel 5; every effect
// fed; the modifier on a channel volume and the echo mix; retriggers, half cuts and three ties.
void busy_sequence(Sequence* s) {
    // Must come first: the assignments below change only some of the fields, and the rest keep the
    // defaults set here.
    init_sequence(s);
    s->tempo = 132000;
    s->swing = 58;
    s->accent_boost = 160;
    s->echo_feedback = 70;
    s->echo_tape = 40;
    s->echo_mix = 45;
    s->echo_division = 3;
    s->dist_shape = 40;
    s->dist_output = 60;
    s->dist_to_echo = 25;
    s->dist_high_cut = 6000;
    s->mod_flavour = 30;
    s->mod_feedback = 50;
    s->reverb_decay = 3000;
    s->reverb_mix = 40;
    s->reverb_tone = 40;
    s->three_band = 1;
    s->limiter_drive = 30;

    pattern(s, 0, "X...x...X...x.x.", "r...............", "..........2.....");
    s->channels[0].dist_send = 30;
    pattern(s, 1, "....X.......X..x", "............e...", "...............h");
    s->channels[1].mod_send = 40;
    s->channels[1].pan = 15;
    pattern(s, 2, "xxXxxxXxxxXxxxXx", ".......r.......r", "...4.......3....");
    s->channels[2].volume = 55;
    s->channels[2].mod_send = 60;
    pattern(s, 3, "x..x..x..x..", "...e........", "..h.........");
    s->channels[3].division = 1;  // "12th"
    s->channels[3].length = 12;
    s->channels[3].loop_type = 1;
    s->channels[3].downsample = 6;
    pattern(s, 4, "x.......x.x.....", "e.......r.......", "8...............");
    s->channels[4].pan = -30;
    s->channels[4].dist_send = 45;
    pattern(s, 5, "X.x.x..xX.x..x.x", "........r.......", "..h.h...3.h.....");
    Channel& b = s->channels[5];  // synth: pan is the cutoff, fine the resonance, delay the envelope
    b.volume = 80;
    b.tune = -5;
    b.pan = -20;
    b.fine = 40;
    b.delay = 45;
    b.downsample = 5;
    b.mod_send = 20;
    static const int8_t kPitches[] = {0, 0, 12, 0, 0, 0, 0, 10, 0, 0, 7, 0, 0, 5, 0, 3};
    static_assert(std::size(kPitches) == kSteps);
    // Every step gets its pitch, including the empty ones of the picture.
    for (int i = 0; i < kSteps; ++i) b.steps[i].pitch = kPitches[i];

    Modifier& m = s->modifier;
    m.length = 8;
    static const int8_t kNodes[8] = {-10, kNoNode, 0, 5, 10, kNoNode, -3, -6};
    for (int i = 0; i < 8; ++i) m.nodes[i] = kNodes[i];
    m.hold[3] = 1;
    s->routes.destination[0] = 0x50;  // channel 5 volume
    s->routes.amount[0] = 70;
    s->routes.cycle[0] = 4;
    s->routes.destination[1] = 0x84;  // echo mix
    s->routes.amount[1] = -50;
    s->routes.cycle[1] = 8;

    // Both ends of each tie lie on a note or accent of the pictures above. The second tie joins
    // two steps of the same channel.
    add_tie(s, step_index(0, 12), step_index(3, 0));
    add_tie(s, step_index(2, 14), step_index(2, 3));
    add_tie(s, step_index(5, 15), step_index(1, 4));
    normalise_sequence(s);
}

// The slots of the busy sequence: drums, a DMC zap on channel 3, a chord stab, the synth.
const char* const kBusyKit[] = {"KICK.WAV", "SNARE.WAV", "OHAT.WAV", "CHAT.WAV",
                                            "ZAP.DMC", "STAB.WAV", "SYNTH"};
static_assert(std::size(kBusyKit) == kSampleSlots);
// Matches kBusyKit entry by entry: ZAP.DMC comes from TIES and STAB.WAV from DUB. The last entry
// is only a filler, as a SYNTH slot is never looked up. Change both tables together.
const char* const kBusyKitFolders[] = {"BASIC", "BASIC", "BASIC", "BASIC", "TIES", "DUB", "DUB"};
static_assert(std::size(kBusyKitFolders) == kSampleSlots);

bool load_busy_kit(Soak* s) {
    // The sounds come from several kits, so load_kit, which takes a single kit name, can't do
    // this. Filling a slot also clears its edit in seq, so a caller that wants an exact sequence
    // assigns seq afterwards.
    for (int k = 0; k < kSampleSlots; ++k) {
        if (!std::strcmp(kBusyKit[k], "SYNTH")) {
            synth_slot(s, k);
            continue;
        }
        const PoolSound* p = find_pool(s, kBusyKitFolders[k], kBusyKit[k]);
        if (!p || !load_slot(s, k, *p)) return false;
    }
    return true;
}

// ---- the random editor ----

const FieldSpec* const kTables[4] = {kSTable, kMTable, kFTable, kChannelTable};
// Parallel to kTables. Index 3 must remain the channel table, because edit_field uses that number
// to choose the record.
const int kTableRows[4] = {kSRows, kMRows, kFRows, kChannelRows};

// A storage field of the sequence or of one channel set anywhere in its range.
void edit_field(Soak* s) {
    // The table is drawn before the row, so a row of a short table comes up more often than one of
    // a long table.
    const int t = static_cast<int>(rnd(s, 4));
    const FieldSpec& row = kTables[t][rnd(s, static_cast<uint32_t>(kTableRows[t]))];
    if (row.kind == kFieldReserved) return;
    // The row's offset applies to the record it is used with: a Channel for table 3, the whole
    // Sequence for the others. A mismatch would write to an unrelated field.
    void* record = t == 3 ? static_cast<void*>(&s->seq.channels[rnd(s, kChannels)]) : static_cast<void*>(&s->seq);
    int32_t v = rnd_value(s, row.min, row.max);
    // Mute and solo mostly off, so that the sequence stays busy.
    if (t == 3 && (row.offset == offsetof(Channel, mute) || row.offset == offsetof(Channel, solo)) && rnd(s, 3))
        v = 0;
    field_set(record, row, v);
}

// A slider moved to any of its positions.
void edit_slider(Soak* s) {
    // The draw is made in slider positions and converted by slider_value, so this reaches the
    // values the interface can set, while edit_field covers the full storage range.
    const int row = static_cast<int>(rnd(s, kParamRows));
    const int channel = static_cast<int>(rnd(s, kChannels));
    const ParamDescriptor& p = kParams[row];
    *param_field(&s->seq, row, channel) = slider_value(row, rnd_value(s, p.slider_min, p.slider_max));
}

void edit_step(Soak* s) {
    Step& st = s->seq.channels[rnd(s, kChannels)].steps[rnd(s, kSteps)];
    static const uint8_t kStates[10] = {0, 0, 0, 1, 1, 1, 1, 2, 2, 3};
    // The state is chosen first because reverse and pitch_set below depend on it. The table makes
    // state 0 come up three times in ten, 1 four times, 2 twice and 3 once.
    st.state = kStates[rnd(s, 10)];
    st.volume = static_cast<uint8_t>(1 + rnd(s, 8));
    // Half the draws give a single trigger outright and the rest are spread over 1 to 8, so about
    // 56 in 100 steps sound once.
    st.retrig = static_cast<uint8_t>(rnd(s, 2) ? 1 : 1 + rnd(s, 8));
    st.pitch = static_cast<int8_t>(rnd(s, 3) ? 0 : rnd_range(s, -12, 12));
    // An empty step may take the values 0 to 2, any other only 0 or 1.
    st.reverse = static_cast<uint8_t>(rnd(s, st.state == kStepEmpty ? 3 : 2));
    st.half_cut = rnd(s, 4) == 0;
    st.send = static_cast<uint8_t>(rnd(s, 3));
    st.pitch_set = st.state == kStepEmpty ? static_cast<uint8_t>(rnd(s, 2)) : 0;
}

void edit_ties(Soak* s) {
    Sequence& q = s->seq;
    if (q.tie_count > 0 && rnd(s, 3) == 0) {
        const int i = static_cast<int>(rnd(s, static_cast<uint32_t>(q.tie_count)));
        // Closes the gap, since the ties in use must fill the places 0 to tie_count - 1. With
        // three ties and i = 1, the last one moves to place 1 and place 2 is cleared.
        for (int j = i; j + 1 < q.tie_count; ++j) q.ties[j] = q.ties[j + 1];
        q.tie_count -= 1;
        q.ties[q.tie_count] = Tie{};
    } else if (rnd(s, 20) == 0) {
        std::memset(q.ties, 0, sizeof q.ties);
        q.tie_count = 0;
    } else {
        // Both ends are drawn from every step of every channel, so they may even coincide.
        add_tie(&q, static_cast<int>(rnd(s, kChannels * kSteps)), static_cast<int>(rnd(s, kChannels * kSteps)));
    }
}

void edit_modifier(Soak* s) {
    Modifier& m = s->seq.modifier;
    switch (rnd(s, 4)) {
        case 0: m.length = rnd_range(s, 1, 16); break;
        case 1: m.loop_type = rnd_range(s, 0, 2); break;
        default: {
            const int i = static_cast<int>(rnd(s, kSteps));
            m.nodes[i] = rnd(s, 4) == 0 ? kNoNode : static_cast<int8_t>(rnd_range(s, -10, 10));
            // A hold is set only where a node exists; clearing a node therefore clears its hold as
            // well.
            m.hold[i] = m.nodes[i] != kNoNode && rnd(s, 3) == 0;
            break;
        }
    }
}

// Any destination id a route may have (0 = none).
int random_destination(Soak* s) {
    for (;;) {
        // Draws ids from 0 to 0xB2 until one is valid, which avoids a second list of destinations
        // here. The number of draws varies, but the same seed still repeats them exactly.
        const int id = static_cast<int>(rnd(s, 0xB3));
        if (is_valid_destination(id)) return id;
    }
}

void edit_route(Soak* s) {
    const int r = static_cast<int>(rnd(s, 2));
    switch (rnd(s, 3)) {
        case 0: s->seq.routes.destination[r] = random_destination(s); break;
        case 1: s->seq.routes.amount[r] = rnd_range(s, -100, 100); break;
        // Half the draws stay within 1 to 8 and half cover 1 to 64, so short cycles dominate
        // without excluding long ones.
        default: s->seq.routes.cycle[r] = rnd(s, 2) ? rnd_range(s, 1, 8) : rnd_range(s, 1, 64); break;
    }
}

void edit_mode(Soak* s) {
    Sequence& q = s->seq;
    switch (rnd(s, 6)) {
        // Exclusive or with 1 flips a switch between 0 and 1.
        case 0: q.bandpass ^= 1; break;
        case 1: q.aura ^= 1; break;
        case 2: q.slew ^= 1; break;
        case 3: q.three_band ^= 1; break;
        case 4: q.bit12 ^= 1; break;
        default: q.echo_sync ^= 1; break;
    }
}

void edit_timing(Soak* s) {
    Channel& c = s->seq.channels[rnd(s, kChannels)];
    switch (rnd(s, 3)) {
        case 0: c.division = rnd_range(s, 0, kDivisionCount - 1); break;
        case 1: c.length = rnd_range(s, 1, 16); break;
        default: c.loop_type = rnd_range(s, 0, 2); break;
    }
}

void edit_sample(Soak* s) {
    SampleEdit& e = s->seq.edits[rnd(s, kSampleSlots)];
    // One time in three the edit is removed, so slots return to their plain sound now and then.
    if (rnd(s, 3) == 0) {
        e = SampleEdit{};
        return;
    }
    // The trims are drawn without regard to the length of the sound in the slot; the hand-over in
    // push passes them through normalise_sequence and apply_sample_edits.
    e.trim_start = static_cast<uint16_t>(rnd(s, 200));
    e.trim_end = static_cast<uint16_t>(rnd(s, 120));
    e.fade_in = static_cast<uint8_t>(rnd(s, 33));
    e.fade_out = static_cast<uint8_t>(rnd(s, 33));
}

bool reload_slot(Soak* s) {
    const int k = static_cast<int>(rnd(s, kSampleSlots));
    // Three values beyond the pool are possible. With 20 sounds, 20 selects the synth, 21 empties
    // the slot, and 22 wraps round to sound 2 through the remainder below.
    const uint32_t pick = rnd(s, static_cast<uint32_t>(s->pool_count) + 3);
    if (pick == static_cast<uint32_t>(s->pool_count)) synth_slot(s, k);
    else if (pick == static_cast<uint32_t>(s->pool_count) + 1) unload_slot(s, k);
    else if (!load_slot(s, k, s->pool[pick % static_cast<uint32_t>(s->pool_count)])) return false;
    return true;
}

// One edit of the window thread, then the engine sees it as the program hands it over.
bool editor_step(Soak* s) {
    SoakReport* r = s->report;
    r->edits += 1;
    // Each branch's share in thousandths is its bound less the one before: fields get 360, sliders
    // 140 and whole kits 3. Steps get 200 here and another 24 from the final else.
    const uint32_t roll = rnd(s, 1000);
    // Cleared by the branches that call play or audition, which hand the sequence over themselves.
    // Without that, a preview of an empty step, which ends in kStopped, would restart the sequence
    // at once.
    bool pushed = true;
    if (roll < 360) edit_field(s);
    else if (roll < 500) edit_slider(s);
    else if (roll < 700) edit_step(s);
    else if (roll < 740) edit_ties(s);
    else if (roll < 800) edit_modifier(s);
    else if (roll < 830) edit_route(s);
    else if (roll < 860) edit_mode(s);
    else if (roll < 890) edit_timing(s);
    else if (roll < 910) edit_sample(s);
    else if (roll < 925) {
        if (!reload_slot(s)) return false;
    } else if (roll < 928) {
        const FactoryKit& kit = kFactoryKits[rnd(s, kFactoryKitCount)];
        if (!load_kit(s, kit.name, kit.slots)) return false;
    } else if (roll < 935) {
        // The volume belongs to the engine, not the sequence, so a revert doesn't restore it; the
        // reset check in run_soak sets it back itself.
        s->engine->master_volume = rnd_range(s, 30, 100);
    } else if (roll < 950) {
        // Only the sequence returns to its start; the slots keep whatever sounds they hold now.
        s->seq = s->base;
        r->reverts += 1;
    } else if (roll < 962) {
        play(s, static_cast<int>(rnd(s, kChannels)), static_cast<int>(rnd(s, kSteps)));
        r->plays_from += 1;
        pushed = false;
    } else if (roll < 970) {
        audition(s, static_cast<int>(rnd(s, kChannels)), static_cast<int>(rnd(s, kSteps)));
        r->previews += 1;
        pushed = false;
    } else if (roll < 976) {
        play(s, -1, 0);
        r->restarts += 1;
        pushed = false;
    } else {
        edit_step(s);
    }
    if (pushed) {
        // Nothing playing (a preview died away): the user starts the sequence again.
        if (s->state == kStopped) {
            play(s, -1, 0);
            r->restarts += 1;
        } else {
            push(s);
        }
    }
    return true;
}

// ---- rendering ----

// Whether n samples all lie within the master clamp.
bool in_clamp(const int32_t* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] > kMasterClamp || p[i] < -kMasterClamp) return false;
    return true;
}

void trace_record(void* user, const TraceEvent& ev) {
    // Muted events are left out, so a minute in which the editor has muted everything isn't taken
    // for a silent failure.
    if ((ev.kind == kTraceNote || ev.kind == kTraceAccent) && !ev.muted)
        monitor_hit(&static_cast<Soak*>(user)->monitor);
}

// Each chunk once the effects have run: the send buses and the channel buffers stay within the
// master clamp; the main bus, which the master stage clamps, is measured.
void trace_mixed(void* user, const int32_t* main, int frames) {
    Soak* s = static_cast<Soak*>(user);
    // The main bus may exceed the clamp at this point, so it is only measured. The buffers tested
    // below have no such allowance.
    monitor_mix(&s->monitor, main, frames);
    const Engine* e = s->engine;
    bool ok = in_clamp(e->channel_buffer, 2 * frames) && in_clamp(e->residual_buffer, 2 * frames);
    for (int b = kBusDistortion; b < kBusCount && ok; ++b) ok = in_clamp(e->buses[b], 2 * frames);
    // Only a flag is set, because this runs inside render_block; run_soak turns it into a failure
    // once the block is complete.
    if (!ok) s->bad_buffers = true;
}

// One buffer as the audio thread fills it: the sequence, a step preview that ends itself when it
// has died away, or silence.
void fill_buffer(Soak* s, int16_t* out) {
    Engine* e = s->engine;
    RenderRequest req = default_request();
    const uint32_t n = kSoakBlockFrames;
    if (s->state == kPlaying) {
        req.capture = &s->capture;
        render_block(e, &s->store, out, n, req);
    } else if (s->state == kPreviewing && e->preview_channel >= 0) {
        // Taken before rendering and used for the checks after it, so that they concern the
        // channel that was rendered.
        const int p = e->preview_channel;
        req.only_channel = p;
        req.capture = &s->capture;
        render_block(e, &s->store, out, n, req);
        bool silent = true;
        for (uint32_t i = 0; i < 2 * n && silent; ++i) silent = out[i] == 0;
        // The budget shrinks only after the voice has ended, so a long sound is never cut short.
        // What remains may ring for 431 more buffers at most.
        if (!e->channels[p].voice.playing) s->preview_budget -= static_cast<int32_t>(n);
        // Zero samples alone don't end a preview, as an echo can pause between repeats; the engine
        // must report silence too, for three buffers in a row.
        if (silent && engine_silent(e, p)) s->silent_buffers++;
        else s->silent_buffers = 0;
        if (s->preview_budget <= 0 || s->silent_buffers >= 3) {
            engine_reset(e);
            s->state = kStopped;
        }
    } else {
        // Four bytes a frame: two channels of 16 bits. The early return skips the bus check, as
        // nothing was rendered.
        std::memset(out, 0, n * 4);
        s->state = kStopped;
        return;
    }
    // What the master stage left on the main bus: the scaled output.
    if (!in_clamp(e->buses[kBusMain], 2 * kChunkFrames)) s->bad_buffers = true;
}

// Also called after a failed set-up, when the zeroed Soak simply gives zeros for whatever wasn't
// reached.
SoakMemory memory_figures(const Soak* s) {
    SoakMemory m{};
    read_process_memory(&m.rss_kb, &m.hwm_kb);
    m.general_used = s->general.used;
    m.work_used = s->work.used;
    m.work_committed = s->work.committed;
    for (const Arena& a : s->store.arenas) {
        m.slots_used += a.used;
        m.slots_committed += a.committed;
    }
    return m;
}

void print_hour(const Soak* s, const SoakSpan& h, uint32_t minutes, double seconds) {
    FILE* f = s->options->log;
    if (!f) return;
    // Filled by monitor_end_minute, so the minute must be closed before its hour is printed. The
    // hour counter is raised only afterwards, hence the + 1 below.
    const SoakMemory& m = s->monitor.last;
    const double audio = static_cast<double>(h.frames) / kSoakRate;
    std::fprintf(f,
                 "hour %u (%u min): peak %d, dc up to %d, hits %u, silent min %u, stuck min %u, mix peak %lld "
                 "(%llu clamped), rss %u kB (hwm %u), arenas: general %u, work %u/%u, slots %u/%u; %.1fx real time\n",
                 s->monitor.hours + 1, minutes, h.peak, h.dc_max, h.hits, h.silent_minutes, h.stuck_minutes,
                 static_cast<long long>(h.mix_peak), static_cast<unsigned long long>(h.mix_clamped), m.rss_kb,
                 m.hwm_kb, m.general_used, m.work_used, m.work_committed, m.slots_used, m.slots_committed,
                 seconds > 0 ? audio / seconds : 0.0);
    std::fflush(f);
}

uint64_t hash_bytes(uint64_t h, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    // Passing the previous result as h continues the hash, so hashing block by block equals
    // hashing all the output at once. The bytes are taken as they lie in memory.
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

bool setup(Soak* s) {
    if (!arena_reserve(&s->general, kGeneralArenaSize) || !arena_reserve(&s->work, kWorkArenaSize)) {
        set_failure(s, "can't reserve the arenas", nullptr);
        return false;
    }
    s->engine = engine_create(&s->general);
    if (!s->engine || !init_store(&s->store)) {
        set_failure(s, "not enough memory", nullptr);
        return false;
    }
    // Set directly after init_store succeeds, so that any later failure still gets the store
    // released.
    s->store_ready = true;
    // The reset check sets the same volume; the two numbers must match or its hash will differ
    // from the first one.
    s->engine->master_volume = 70;
    if (!write_pool(s)) return false;
    // Every sound once, so the work arena has seen its largest load before the figures are taken.
    for (int i = 0; i < s->pool_count; ++i)
        if (!load_slot(s, 0, s->pool[i])) return false;
    busy_sequence(&s->base);
    s->seq = s->base;
    // Also replaces the sound that the trial loads above left in slot 0.
    if (!load_busy_kit(s)) return false;
    // Attached before play so that hits are counted from the first block; the last member is the
    // user pointer that both callbacks cast back to Soak.
    s->engine->trace = EventTrace{trace_record, nullptr, trace_mixed, s};
    play(s, -1, 0);
    return true;
}

void teardown(Soak* s) {
    // Runs after a failed set-up as well as a complete one. The engine came from the general
    // arena, which goes last and takes the engine with it.
    remove_pool(s);
    if (s->store_ready) release_store(&s->store);
    arena_release(&s->work);
    arena_release(&s->general);
}

}  // namespace

bool run_soak(const SoakOptions& options, SoakReport* report) {
    *report = SoakReport{};
    Soak* s = new Soak{};  // set-up only; the loop below allocates nothing
    // Options and report are borrowed, so both must outlive the run.
    s->options = &options;
    s->report = report;
    s->seed = options.seed * 2u + 1u;  // odd, and a different start for every seed
    s->hash = kHashStart;
    monitor_init(&s->monitor, options.limits);

    bool ok = options.folder && setup(s);
    report->start = memory_figures(s);
    // Rounds up to whole blocks, the only size fill_buffer renders: 100000 frames become 98
    // blocks, or 100352 frames.
    const uint64_t total = (options.frames + kSoakBlockFrames - 1) / kSoakBlockFrames * kSoakBlockFrames;
    int16_t out[2 * kSoakBlockFrames];
    uint64_t done = 0, next_edit = kSoakBlockFrames, minute_frames = 0;
    const uint64_t t0 = perf_counter();
    uint64_t hour_t0 = t0;
    uint32_t hour_minutes = 0;
    // Reset check: the busy kit and sequence played from a reset sound the same every time, the
    // first time (from set-up) and after every stretch of edits.
    uint32_t check_left = ok ? kResetCheckBlocks : 0;
    const uint64_t check_every =
        uint64_t{options.reset_check_minutes ? options.reset_check_minutes : 10} * kSoakMinuteFrames;
    uint64_t check_hash = kHashStart, first_check_hash = 0, next_check = check_every;
    while (ok && done < total) {
        // A check comes before an edit and holds edits back while it runs; a single edit in those
        // blocks would change the hash.
        if (!check_left && done >= next_check) {
            if (!load_busy_kit(s)) {
                ok = false;
                break;
            }
            // Assigned after the kit is loaded, because loading clears the slots' edits in seq.
            // Slots, sequence, volume and engine state must all be back at their starting values
            // before the comparison means anything.
            s->seq = s->base;
            s->engine->master_volume = 70;
            play(s, -1, 0);
            check_left = kResetCheckBlocks;
            check_hash = kHashStart;
            next_check = done + check_every;
        }
        if (!check_left && done >= next_edit) {
            if (!editor_step(s)) {
                ok = false;
                break;
            }
            next_edit = done + kSoakBlockFrames * (4 + rnd(s, 27));  // 90 to 700 ms of audio
        }
        fill_buffer(s, out);
        monitor_output(&s->monitor, out, kSoakBlockFrames);
        s->hash = hash_bytes(s->hash, out, sizeof out);
        if (check_left) {
            check_hash = hash_bytes(check_hash, out, sizeof out);
            if (--check_left == 0) {
                // Zero stands for no reference yet, so the first completed check stores its hash
                // and the later ones compare with it.
                if (!first_check_hash) first_check_hash = check_hash;
                else if (check_hash != first_check_hash)
                    set_failure(s, "the busy sequence sounds different after a reset", nullptr);
                s->report->reset_checks += 1;
                if (s->failure[0]) {
                    ok = false;
                    break;
                }
            }
        }
        // Advanced only after the reset check, so a block that fails that check isn't included in
        // the reported frames.
        done += kSoakBlockFrames;
        minute_frames += kSoakBlockFrames;
        if (s->bad_buffers) {
            set_failure(s, "a mix buffer left the master clamp", nullptr);
            ok = false;
            break;
        }
        // A minute closes after 2584 blocks, 2646016 frames, as 2583 fall just short. The 16 extra
        // frames aren't carried over. The end of the run closes a shorter minute, so even a brief
        // soak is judged.
        if (minute_frames >= kSoakMinuteFrames || done == total) {
            minute_frames = 0;
            const SoakMemory mem = memory_figures(s);
            // The counter still excludes the minute being closed, so 0 picks the first one, which
            // is also the monitor's baseline.
            if (s->monitor.minutes == 0) report->settled = mem;
            if (options.minute_lines && options.log) {
                // Printed before monitor_end_minute, which resets this span.
                const SoakSpan& m = s->monitor.minute;
                std::fprintf(options.log,
                             "  minute %u: peak %d, mean %d/%d, range %d..%d/%d..%d, hits %u, mix peak %lld\n",
                             s->monitor.minutes + 1, m.peak, span_mean(m, 0), span_mean(m, 1), m.low[0], m.high[0],
                             m.low[1], m.high[1], m.hits, static_cast<long long>(m.mix_peak));
            }
            const bool minute_ok = monitor_end_minute(&s->monitor, mem);
            hour_minutes += 1;
            const SoakSpan& h = s->monitor.hour;
            // Maxima can be updated every minute, but mix_clamped is a running total of the hour.
            // It is added only when the hour closes, or its earlier minutes would be counted
            // again.
            if (h.peak > report->peak) report->peak = h.peak;
            if (h.mix_peak > report->mix_peak) report->mix_peak = h.mix_peak;
            // The last hour may be short: the end of the run or a failed minute closes it too, so
            // its figures are still printed.
            if (hour_minutes == 60 || done == total || !minute_ok) {
                report->mix_clamped += h.mix_clamped;
                const uint64_t now = perf_counter();
                print_hour(s, h, hour_minutes, static_cast<double>(now - hour_t0) * 1e-9);
                hour_t0 = now;
                hour_minutes = 0;
                s->monitor.hours += 1;
                span_reset(&s->monitor.hour);
            }
            if (!minute_ok) {
                // Copies the monitor's message into the run's failure. There is no break here; the
                // loop's condition ends the run, with this block already counted.
                set_failure(s, s->monitor.failure, nullptr);
                ok = false;
            }
        }
    }
    report->seconds = static_cast<double>(perf_counter() - t0) * 1e-9;
    report->frames = done;
    report->hash = s->hash;
    report->minutes = s->monitor.minutes;
    report->end = memory_figures(s);
    report->ok = ok && !s->failure[0];
    std::memcpy(report->failure, s->failure, sizeof report->failure);
    if (!report->ok && options.log) {
        // Split into hours, minutes and seconds: 5000 seconds read 1:23:20. Together with the
        // seed, this says where to look when the run is repeated.
        const uint64_t secs = done / kSoakRate;
        std::fprintf(options.log, "soak: FAIL at %llu:%02llu:%02llu of audio (seed %u): %s\n",
                     static_cast<unsigned long long>(secs / 3600), static_cast<unsigned long long>(secs / 60 % 60),
                     static_cast<unsigned long long>(secs % 60), options.seed, report->failure);
        char text[kSequenceTextSize];
        // Written from the editor's copy as it stood at the failure, so the sequence can be
        // examined without replaying the hours before it.
        sequence_to_text(s->seq, text);
        std::fprintf(options.log, "soak: the edited sequence: %s\n", text);
    }
    // Must come before the delete, since the paths, arenas and store it releases are all held in
    // s.
    teardown(s);
    delete s;
    return report->ok;
}
