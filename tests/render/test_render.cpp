// The offline render: file lengths, tails, normalising, per-channel files, seeds, progress,
// cancelling and failures, on real files in a temporary folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine_rig.h"
#include "engine/master.h"
#include "engine/render_block.h"
#include "platform/thread.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "render/render.h"
#include "render/render_tags.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"
#include "support/ci.h"
#include "support/test_files.h"

namespace {

// A default sequence with every step of every channel empty and straight 16-step patterns.
Sequence blank_sequence(int tempo = 120000, int swing = 50) { return quiet_sequence(tempo, swing); }

// Fills in state and volume and leaves the step's other fields, such as send, to the caller. Tests
// set those directly afterwards.
void note(Sequence* s, int channel, int step, uint8_t volume = 8) {
    Step& st = s->channels[channel].steps[step];
    st.state = kStepNote;
    st.volume = volume;
}

// ok stays false until read_wav has checked the layout, so callers test it before they use the
// samples. Tests also build one by hand from raw engine output, with header_frames 0, to use
// last_sound and peak_of on it.
struct Wav {
    bool ok = false;
    uint32_t header_frames = 0;
    std::vector<int16_t> samples;  // interleaved stereo
    uint32_t frames() const { return static_cast<uint32_t>(samples.size() / 2); }
};

// Little-endian, as RIFF stores its numbers. The top byte is widened before the shift because as a
// plain int a value of 128 or more would overflow at 24 bits. The caller makes sure that four
// bytes are there.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Reads a rendered file and checks that its header agrees with its size: the samples, then the
// smpl, acid and LIST chunks, nothing else.
Wav read_wav(const std::string& path) {
    Wav w;
    const std::vector<uint8_t> b = read_file_bytes(path);
    // 44 bytes are the RIFF header of 12, a fmt chunk of 24 and the 8 bytes that open the data
    // chunk, so its id stands at 36, its size at 40 and the first sample at 44.
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 36, b.begin() + 40) != "data")
        return w;
    const uint32_t data = u32_at(b, 40);
    // The RIFF size leaves out its own first 8 bytes, and a stereo frame takes 4. The test of data
    // against the file size comes before the subtraction, which is unsigned and would wrap for a
    // header that promises too much.
    if (u32_at(b, 4) != b.size() - 8 || data % 4 || data > b.size() - 44 ||
        b.size() - 44 - data != render_tags_size())
        return w;
    const size_t tags = 44 + data;
    // The offsets count the chunk heads too: smpl is 8 + 60 bytes, so acid starts at 68; acid is 8
    // + 24, so LIST starts at 100. The room for one loop is part of the 60, whether the file loops
    // or not.
    if (std::string(b.begin() + tags, b.begin() + tags + 4) != "smpl" ||
        std::string(b.begin() + tags + 68, b.begin() + tags + 72) != "acid" ||
        std::string(b.begin() + tags + 100, b.begin() + tags + 104) != "LIST")
        return w;
    w.header_frames = data / 4;
    w.samples.resize(data / 2);
    for (size_t i = 0; i < w.samples.size(); ++i)
        w.samples[i] = static_cast<int16_t>(b[44 + 2 * i] | b[45 + 2 * i] << 8);
    w.ok = true;
    return w;
}

// Position just after the last frame with a non-zero sample.
uint32_t last_sound(const Wav& w) {
    // Counting down from frames() and looking at frame i - 1 keeps the unsigned index from going
    // below zero. The result is a length: if frame 99 is the last that sounds it is 100, and
    // silence gives 0.
    for (uint32_t i = w.frames(); i > 0; --i)
        if (w.samples[2 * i - 2] || w.samples[2 * i - 1]) return i;
    return 0;
}

int32_t peak_of(const Wav& w) {
    int32_t p = 0;
    for (int16_t s : w.samples) p = std::max(p, std::abs(static_cast<int32_t>(s)));
    return p;
}

// An engine on its own arena, a store with sounds put straight into its slots, a job aimed at
// a fresh temporary folder.
struct RenderRig {
    Arena general{}, work{};
    Engine* e = nullptr;
    SampleStore store{};
    // Owns the PCM: a store slot holds just a pointer into the vector of the same number, so a
    // sound is replaced through load and not by changing the vector.
    std::vector<int16_t> sounds[kSlotCount];
    RenderJob job;
    std::string dir;

    // A constructor cannot use the ASSERT macros, so a failed reserve leaves e null and some tests
    // check that first.
    RenderRig() {
        if (arena_reserve(&general, kGeneralArenaSize)) e = engine_create(&general);
        arena_reserve(&work, 1u << 20);
        render_job_init(&job);
        job.engine = e;
        job.store = &store;
        job.work = &work;
        // A fixed seed makes random loop orders repeat from run to run, and normalising is off so
        // that files can be compared with the engine's own output unless a test asks otherwise.
        job.seed = 4321;
        job.options.normalize = false;
        job.sequence = blank_sequence();
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after the test and emptied first. Several rigs in one test therefore
        // share one folder, and each new one removes what the rig before it wrote.
        dir = ::testing::TempDir() + "zav_render_" + t->test_suite_name() + "_" + t->name();
        remove_tree(dir);
        folder_make(dir.c_str());
        dir += "/";
        set_path("out.wav");
    }
    ~RenderRig() {
        arena_release(&work);
        arena_release(&general);
    }
    // A copy would have slots and a job that point into the first rig, and two destructors would
    // release the same arenas.
    RenderRig(const RenderRig&) = delete;
    RenderRig& operator=(const RenderRig&) = delete;

    void set_path(const std::string& name) { std::snprintf(job.path, sizeof job.path, "%s%s", dir.c_str(), name.c_str()); }
    std::string path(const std::string& name) const { return dir + name; }

    void load(int k, std::vector<int16_t> pcm) {
        sounds[k] = std::move(pcm);
        SampleSlot& slot = store.slots[k];
        slot = SampleSlot{};
        slot.pcm = sounds[k].data();
        slot.frames = static_cast<uint32_t>(sounds[k].size());
        slot.rate = 44100;
        slot.source_format = kFormatPcm;
        slot.source_channels = 1;
    }
    void load_constant(int k, int16_t value, uint32_t frames) { load(k, std::vector<int16_t>(frames, value)); }
    // A square wave of the given half period in frames.
    void load_square(int k, int16_t level, uint32_t half, uint32_t frames) {
        std::vector<int16_t> pcm(frames);
        // With half 50, frames 0 to 49 are at level and 50 to 99 at -level, a period of 100 frames
        // or 441 Hz at 44100.
        for (uint32_t i = 0; i < frames; ++i) pcm[i] = (i / half) % 2 ? static_cast<int16_t>(-level) : level;
        load(k, std::move(pcm));
    }

    // One step and one trailing step: 11025 frames nominal at 120 bpm, then the tail.
    void one_step_and_tail() {
        job.options.mode = kRenderSteps;
        job.options.repeats = 1;
        job.options.trailing = 1;
    }

    int run() { return render_run(&job); }
    Wav out() const { return read_wav(job.path); }

    // Every name in the folder, sorted: temporary files of a render show up here.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        FolderScan scan;
        if (!folder_scan_open(&scan, dir.c_str())) return out;
        FolderEntry entry;
        while (folder_scan_next(&scan, &entry)) out.push_back(entry.name);
        folder_scan_close(&scan);
        // A folder scan comes in no fixed order; sorted lists can be compared before and after a
        // render.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The six channel files of out.wav, holding text instead of sound.
    void old_channel_files() {
        for (int i = 0; i < 6; ++i) write_file(path("out_CH" + std::to_string(i) + ".wav"), "old " + std::to_string(i));
    }
    void expect_old_channel_files() const {
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(read_file(path("out_CH" + std::to_string(i) + ".wav")), "old " + std::to_string(i)) << i;
    }
};

// Sets a file size limit (a full disk) while it lives; writes past it fail.
struct SizeLimit {
    struct rlimit old;
    void (*old_handler)(int);
    explicit SizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        // By default the signal for passing the limit ends the process. Ignored, the write itself
        // fails, which is what a full disk looks like to the render.
        old_handler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Only the soft limit moves. The hard limit stays, so the destructor may raise the soft
        // one again without special rights.
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~SizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, old_handler);
    }
};

}  // namespace

// ---- lengths ----

TEST(RenderFile, HoldsExactlyTheNominalLength) {
    struct Case {
        const char* what;
        int tempo, swing, mode, repeats;
        bool normalize;
        uint32_t frames;
    };
    // At 120 bpm a sixteenth is 44100 * 60 / 120 / 4 = 5512.5 frames: 64 of them make 352800, and
    // a single one is rounded up to 5513. At 999 bpm it is 662.16 and gives 662. With swing 60 a
    // pair still takes 11025, and the third sixteenth lasts 5512.5 * 60 / 50 = 6615.
    static const Case kCases[] = {
        {"120 bpm, pattern x4 of six 16-step channels", 120000, 50, kRenderPattern, 4, false, 352800},
        {"the same, normalised", 120000, 50, kRenderPattern, 4, true, 352800},
        {"swing 60, three sixteenths: the odd one is 60/50 long", 120000, 60, kRenderSteps, 3, false, 11025 + 6615},
        {"one step is one sixteenth", 120000, 50, kRenderSteps, 1, false, 5513},
        {"one step at 999 bpm", 999000, 50, kRenderSteps, 1, true, 662},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RenderRig rig;
        ASSERT_NE(rig.e, nullptr);
        rig.job.sequence = blank_sequence(c.tempo, c.swing);
        // a sound that rings far past every nominal end: trailing 0 cuts it off there
        rig.load_constant(0, 9000, 200000);
        note(&rig.job.sequence, 0, 0);
        rig.job.options.mode = c.mode;
        rig.job.options.repeats = c.repeats;
        rig.job.options.normalize = c.normalize;
        ASSERT_EQ(rig.run(), kRenderOk);
        Wav w = rig.out();
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.frames(), c.frames);
        EXPECT_EQ(w.header_frames, c.frames);
        EXPECT_EQ(rig.job.longest, c.frames);
        EXPECT_EQ(last_sound(w), c.frames) << "the sound is cut at the end, not faded";
    }
}

// ---- tails ----

// What the engine plays for the sequence without any file around it: hits up to pattern_end.
std::vector<int16_t> engine_output(RenderRig& rig, uint32_t pattern_end, uint32_t frames) {
    Engine* e = rig.e;
    // The same sequence and seed as the render's, then a reset, so that what earlier runs left in
    // the engine does not colour the reference and random choices fall the same way.
    engine_set_sequence(e, rig.job.sequence);
    seed_engine(e, rig.job.seed);
    engine_reset(e);
    std::vector<int16_t> out(2 * static_cast<size_t>(frames));
    RenderRequest r = default_request();
    for (uint32_t pos = 0; pos < frames;) {
        // A block must not straddle pattern_end, since no_new_hits holds for a whole block. With
        // 5513 of 88200 frames the first block is 5513 long, then come 40 of 2048 and a last one
        // of 767.
        uint32_t n = std::min(frames - pos, pos < pattern_end ? pattern_end - pos : 2048u);
        e->frame_limit = pattern_end;
        r.no_new_hits = pos >= pattern_end;
        render_block(e, &rig.store, out.data() + 2 * static_cast<size_t>(pos), n, r);
        pos += n;
    }
    return out;
}

TEST(RenderTail, RunsUntilTheSoundHasDiedAway) {
    // One step and one trailing step (11025 frames nominal) of a sound 30000 frames long.
    for (bool normalize : {false, true}) {
        SCOPED_TRACE(normalize ? "normalised" : "as played");
        RenderRig rig;
        rig.load_constant(0, 7000, 30000);
        note(&rig.job.sequence, 0, 0);
        rig.one_step_and_tail();
        rig.job.options.normalize = normalize;
        ASSERT_EQ(rig.run(), kRenderOk);
        Wav w = rig.out();
        ASSERT_TRUE(w.ok);
        // The hits stop after one step, 5513 frames, not at the nominal 11025 that counts the
        // trailing step. Two seconds of reference are enough: heard must lie under 44100, so the
        // tail cannot have been cut by the end of the buffer.
        std::vector<int16_t> ref = engine_output(rig, 5513, 88200);
        const uint32_t heard = last_sound(Wav{true, 0, ref});
        ASSERT_GT(heard, 30000u);
        ASSERT_LT(heard, 44100u);
        EXPECT_EQ(w.frames(), heard) << "the file ends with the last sounding frame";
        EXPECT_EQ(w.header_frames, heard);
        if (!normalize) {
            // The file is shorter than ref, so this compares it with the first frames of the
            // engine's output, sample for sample.
            EXPECT_TRUE(std::equal(w.samples.begin(), w.samples.end(), ref.begin()));
        } else {
            EXPECT_GE(peak_of(w), 32766);
        }
    }
}

TEST(RenderTail, NeverShorterThanTheNominalLength) {
    RenderRig rig;
    rig.load_constant(0, 7000, 300);  // over long before the trailing step ends
    note(&rig.job.sequence, 0, 0);
    rig.one_step_and_tail();
    ASSERT_EQ(rig.run(), kRenderOk);
    Wav w = rig.out();
    ASSERT_TRUE(w.ok);
    // One step and one trailing step are 2 * 5512.5 frames. The sound ends long before, so the
    // nominal length decides and the rest is silence.
    EXPECT_EQ(w.frames(), 11025u);
    EXPECT_LT(last_sound(w), 2000u);
}

TEST(RenderTail, EndsNinetySecondsPastTheEndWithAHalfSecondFade) {
    // A steady sound longer than any tail: the file stops at the 90 s limit, faded.
    RenderRig rig;
    // 4100000 frames outlast the hard end at 11025 + 90 * 44100 = 3980025, so the sound is still
    // steady when the fade sets in.
    rig.load_constant(0, 6000, 4100000);
    note(&rig.job.sequence, 0, 0);
    rig.one_step_and_tail();
    ASSERT_EQ(rig.run(), kRenderOk);
    Wav w = rig.out();
    ASSERT_TRUE(w.ok);
    const uint32_t hard_end = 11025 + 3969000;
    // The fade's last frames round to zero, and a tail ends with its last sounding frame.
    ASSERT_LE(w.frames(), hard_end);
    ASSERT_GT(w.frames(), hard_end - 100);
    EXPECT_EQ(last_sound(w), w.frames());
    EXPECT_EQ(w.header_frames, w.frames()) << "the header is rewritten for the tail";
    // The sound is steady long before the fade: every frame of the second before it is the same.
    const int16_t left = w.samples[2 * (hard_end - 44100)], right = w.samples[2 * (hard_end - 44100) + 1];
    ASSERT_NE(left, 0);
    for (uint32_t q = hard_end - 44100; q < hard_end - 22050; ++q) {
        ASSERT_EQ(w.samples[2 * q], left) << q;
        ASSERT_EQ(w.samples[2 * q + 1], right) << q;
    }
    for (uint32_t q = hard_end - 22050; q < hard_end; ++q) {
        // k falls from 22050 at the first frame of the fade to 1 at the last. The integer division
        // cuts towards zero, so the end goes silent early: a level of 3000 gives 0 from k = 7 on,
        // as 21000 is less than 22050. Frames that the file leaves out therefore count as 0.
        const int32_t k = static_cast<int32_t>(hard_end - q);
        const bool in_file = q < w.frames();
        ASSERT_EQ(in_file ? w.samples[2 * q] : 0, left * k / 22050) << q;
        ASSERT_EQ(in_file ? w.samples[2 * q + 1] : 0, right * k / 22050) << q;
    }
}

TEST(RenderTail, AnEndlessEchoIsTamedAndDiesOutBeforeTheLimit) {
    // An echo feeding back at 150 % never fades by itself; 30 s after the nominal end the render
    // lowers its feedback to 0.8 and the tail ends in silence well before the 90 s limit.
    RenderRig rig;
    rig.load_square(0, 12000, 50, 4000);
    Sequence& s = rig.job.sequence;
    note(&s, 0, 0);
    // Send 1 feeds the echo. The sound itself is over after 4000 frames, so what lasts far beyond
    // the nominal end is the echo.
    s.channels[0].steps[0].send = 1;
    s.echo_feedback = 150;
    s.echo_mix = 100;
    rig.one_step_and_tail();
    ASSERT_EQ(rig.run(), kRenderOk);
    Wav w = rig.out();
    ASSERT_TRUE(w.ok);
    const uint32_t total = 11025, fade_start = total + 1323000, hard_end = total + 3969000;
    EXPECT_GT(w.frames(), fade_start) << "the echo still sounds 30 s after the end";
    EXPECT_LT(w.frames(), hard_end - 22050) << "and has died away before the limit and its fade";
    EXPECT_EQ(w.header_frames, w.frames());
    EXPECT_EQ(last_sound(w), w.frames());
    // Still loud just before the ramp; far quieter in the file's last second.
    Wav before{true, 0, std::vector<int16_t>(w.samples.begin() + 2 * (fade_start - 44100), w.samples.begin() + 2 * fade_start)};
    Wav end{true, 0, std::vector<int16_t>(w.samples.end() - 2 * 44100, w.samples.end())};
    EXPECT_GT(peak_of(before), 1000);
    // The last second has to be more than 20 times quieter, about 26 dB, written as a product to
    // stay in whole numbers.
    EXPECT_LT(peak_of(end) * 20, peak_of(before));
}

// ---- normalising ----

TEST(RenderNormalize, ScalesEverySampleByTheSameGain) {
    // Random loop order and varied step volumes: the measuring pass and the written pass must
    // play the same notes for the gain to fit. The loud case sits at the limiter's ceiling, the
    // loudest the master stage lets through.
    struct Case {
        const char* what;
        int16_t level;
        int drive, master_volume;
    };
    static const Case kCases[] = {
        {"quiet", 3000, 0, 70},
        {"limited at the ceiling", 32767, 100, 100},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RenderRig rig;
        rig.load_square(0, c.level, 40, 20000);
        Sequence& s = rig.job.sequence;
        s.channels[0].loop_type = 2;
        s.channels[0].volume = 100;
        s.limiter_drive = c.drive;
        rig.e->master_volume = c.master_volume;
        // Volumes 1 to 8 over and over. Steps that differ in volume, played in random order, make
        // a measuring pass that drew other notes visible as a wrong gain or as wrong samples.
        for (int i = 0; i < 16; ++i) note(&s, 0, i, static_cast<uint8_t>(1 + i % 8));
        rig.job.options.repeats = 1;
        ASSERT_EQ(rig.run(), kRenderOk);
        Wav plain = rig.out();
        ASSERT_TRUE(plain.ok);
        const int32_t peak = peak_of(plain);
        ASSERT_GT(peak, 100);
        ASSERT_LT(peak, 32767);

        rig.job.options.normalize = true;
        ASSERT_EQ(rig.run(), kRenderOk);
        Wav loud = rig.out();
        ASSERT_TRUE(loud.ok);
        ASSERT_EQ(loud.frames(), plain.frames());
        // The gain has 16 fraction bits and lifts the peak to 32767. A peak of 20443 gives 105044,
        // about 1.603, and 20443 * 105044 rounds to 32767 after the shift.
        const int64_t gain = 0x7FFF0000 / peak;
        for (size_t i = 0; i < plain.samples.size(); ++i) {
            const int64_t p = plain.samples[i] * gain;
            // Halves round away from zero on both sides: a product of 98304, which is 1.5, becomes
            // 2, and -98304 becomes -2. Adding 32768 and shifting the negative value directly
            // would give -1, so the sign is taken off first.
            const int64_t want = p < 0 ? -((-p + 32768) >> 16) : (p + 32768) >> 16;
            ASSERT_EQ(loud.samples[i], want) << i;
        }
        EXPECT_GE(peak_of(loud), 32766);
    }
}

TEST(RenderNormalize, SilenceStaysSilent) {
    RenderRig rig;
    // A peak of 0 gives no gain to work out, so normalising must leave the zeros as they are. The
    // length is still that of one pattern, 16 * 5512.5 = 88200 frames.
    rig.job.options.normalize = true;
    rig.job.options.repeats = 1;
    ASSERT_EQ(rig.run(), kRenderOk);
    Wav w = rig.out();
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.frames(), 88200u);
    EXPECT_EQ(last_sound(w), 0u);
}

// ---- one file per channel ----

TEST(RenderChannels, SixFilesOfTheLongestLength) {
    RenderRig rig;
    Sequence& s = rig.job.sequence;
    rig.load_constant(0, 5000, 2000);   // channel 0: short
    rig.load_constant(1, 5000, 60000);  // channel 1: rings far into the tail
    rig.load_constant(4, 5000, 9000);   // slot 4 plays channel 3
    note(&s, 0, 0);
    note(&s, 1, 0);
    note(&s, 3, 0);
    rig.one_step_and_tail();
    rig.job.options.channels = true;
    rig.set_path("beat.wav");
    ASSERT_EQ(rig.run(), kRenderOk);
    EXPECT_FALSE(file_exists(rig.path("beat.wav").c_str())) << "the chosen name itself is not written";
    EXPECT_EQ(rig.job.files, 6);
    Wav files[6];
    for (int c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        files[c] = read_wav(rig.path("beat_CH" + std::to_string(c) + ".wav"));
        ASSERT_TRUE(files[c].ok);
        // The channel files have one common length: the file of channel 1 sets it and the others
        // are filled up with silence, the soundless channels 2, 4 and 5 from start to end.
        EXPECT_EQ(files[c].frames(), rig.job.longest);
        EXPECT_EQ(files[c].header_frames, rig.job.longest);
    }
    EXPECT_GT(rig.job.longest, 60000u);
    EXPECT_EQ(last_sound(files[1]), rig.job.longest) << "the longest tail sets the length";
    EXPECT_GT(last_sound(files[0]), 1000u);
    EXPECT_LT(last_sound(files[0]), 11025u) << "shorter files are padded with silence";
    EXPECT_GT(last_sound(files[3]), 9000u);
    for (int c : {2, 4, 5}) EXPECT_EQ(last_sound(files[c]), 0u) << c;

    char text[kMessageSize];
    render_result_text(path_file_name(rig.job.path), rig.job.files, rig.job.longest, rig.dir.c_str(), text, sizeof text);
    // rfind with position 0 can match at the start alone, which makes it a prefix test. The length
    // is given in whole seconds: a little over 60000 frames is about 1.4 s and reads 1s.
    EXPECT_EQ(std::string(text).rfind("saved 6 channels, 1s, ", 0), 0u) << text;
    EXPECT_NE(std::string(text).find(" each\nin "), std::string::npos) << text;
}

TEST(RenderChannels, EveryFileHearsTheSameSeed) {
    // A channel in random loop order renders the same notes alone in its channel file as in a
    // mix where it is the only one sounding; another seed gives other notes.
    RenderRig rig;
    rig.load_square(0, 4000, 30, 3000);
    Sequence& s = rig.job.sequence;
    s.channels[0].loop_type = 2;
    for (int i = 0; i < 16; ++i) note(&s, 0, i, static_cast<uint8_t>(1 + i % 8));
    rig.job.options.repeats = 2;
    // Normalising both is fair here: channel 0 is the only sound, so mix and channel file have the
    // same peak and get the same gain.
    rig.job.options.normalize = true;
    rig.set_path("mix.wav");
    ASSERT_EQ(rig.run(), kRenderOk);
    rig.job.options.channels = true;
    ASSERT_EQ(rig.run(), kRenderOk);
    Wav mix = read_wav(rig.path("mix.wav")), ch0 = read_wav(rig.path("mix_CH0.wav"));
    ASSERT_TRUE(mix.ok && ch0.ok);
    EXPECT_TRUE(mix.samples == ch0.samples);

    rig.job.options.channels = false;
    rig.job.seed = 77;
    rig.set_path("other.wav");
    ASSERT_EQ(rig.run(), kRenderOk);
    EXPECT_FALSE(read_wav(rig.path("other.wav")).samples == mix.samples);
}

// ---- progress, threads, cancel ----

struct ProgressLog {
    RenderJob* job;
    std::vector<RenderProgress> reports;
    int cancel_at_file = -1;  // cancel at the first report of this file
    // 101 is out of reach, as -1 is for the file number, so a log left at its defaults records
    // without cancelling.
    uint32_t cancel_at_percent = 101;
    int finished = 0;
    size_t reports_when_finished = 0;
};

void log_finish(void* user) {
    ProgressLog* log = static_cast<ProgressLog*>(user);
    log->finished++;
    // Kept apart so a test can see whether a report still came after finishing: then reports would
    // have grown past this number.
    log->reports_when_finished = log->reports.size();
}

void log_progress(void* user, const RenderProgress& p) {
    ProgressLog* log = static_cast<ProgressLog*>(user);
    log->reports.push_back(p);
    // Called from inside the render's own report, so the cancel lands at a known point of the run
    // instead of depending on timing.
    if (p.file_index == log->cancel_at_file || p.percent >= log->cancel_at_percent) render_cancel(log->job);
}

TEST(RenderProgress, ClimbsToOneHundredOnTheRenderThread) {
    RenderRig rig;
    rig.load_square(0, 4000, 30, 3000);
    note(&rig.job.sequence, 0, 0);
    ProgressLog log{&rig.job, {}};
    rig.job.progress = log_progress;
    rig.job.finished = log_finish;
    rig.job.user = &log;
    rig.job.options.normalize = true;
    rig.job.options.channels = true;
    ASSERT_TRUE(render_start(&rig.job));
    // The callbacks write to the log while the render runs on its thread. Waiting first means
    // result and log can be read here without a lock.
    render_wait(&rig.job);
    EXPECT_EQ(rig.job.result, kRenderOk);
    EXPECT_EQ(log.finished, 1);
    EXPECT_EQ(log.reports_when_finished, log.reports.size()) << "finishing is the last word";
    ASSERT_FALSE(log.reports.empty());
    EXPECT_EQ(log.reports.front().percent, 0u);
    EXPECT_EQ(log.reports.back().percent, 100u);
    for (size_t i = 1; i < log.reports.size(); ++i) {
        const RenderProgress& a = log.reports[i - 1];
        const RenderProgress& b = log.reports[i];
        ASSERT_GT(b.percent, a.percent) << "a report only when the percentage changes";
        ASSERT_GE(b.file_index, a.file_index);
        ASSERT_EQ(b.whole, 2000u) << "two passes a file";
        ASSERT_EQ(b.files, 6);
    }
    // the first half of each file's share is the measuring pass
    bool saw_second_pass = false;
    for (const RenderProgress& p : log.reports)
        if (p.file_index == 0 && p.done >= 1000 && p.done < 2000) saw_second_pass = true;
    EXPECT_TRUE(saw_second_pass);
}

TEST(RenderCancel, RemovesEveryFileOfTheRun) {
    struct Case {
        const char* what;
        int at_file;
        uint32_t at_percent;
    };
    static const Case kCases[] = {
        {"during the second file", 1, 101},
        {"during the last file", 5, 101},
        {"at the very end", -1, 100},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RenderRig rig;
        rig.load_square(0, 4000, 30, 3000);
        note(&rig.job.sequence, 0, 0);
        FILE* keep = std::fopen(rig.path("keep.txt").c_str(), "wb");
        ASSERT_NE(keep, nullptr);
        std::fclose(keep);
        // {1, 101} stops at the first report of file 1, when file 0 is already finished. {-1, 100}
        // stops at the last report, when the whole sound has been rendered, and the files must go
        // even then.
        ProgressLog log{&rig.job, {}, c.at_file, c.at_percent};
        rig.job.progress = log_progress;
        rig.job.user = &log;
        rig.job.options.channels = true;
        EXPECT_EQ(rig.run(), kRenderCanceled);
        EXPECT_STREQ(render_message(rig.job.result), "render canceled.");
        for (int i = 0; i < 6; ++i) EXPECT_FALSE(path_exists(rig.path("out_CH" + std::to_string(i) + ".wav").c_str())) << i;
        EXPECT_TRUE(file_exists(rig.path("keep.txt").c_str()));
        EXPECT_EQ(rig.job.longest, 0u);
    }
}

TEST(RenderCancel, KeepsTheFilesThatWereThere) {
    // Six channel files from an earlier take: a take stopped during its second file, or at the
    // very end, leaves them as they were and nothing of its own.
    for (int at_file : {1, -1}) {
        SCOPED_TRACE(at_file);
        RenderRig rig;
        rig.load_square(0, 4000, 30, 3000);
        note(&rig.job.sequence, 0, 0);
        rig.old_channel_files();
        const std::vector<std::string> before = rig.names();
        ProgressLog log{&rig.job, {}, at_file, at_file < 0 ? 100u : 101u};
        rig.job.progress = log_progress;
        rig.job.user = &log;
        rig.job.options.channels = true;
        EXPECT_EQ(rig.run(), kRenderCanceled);
        rig.expect_old_channel_files();
        EXPECT_EQ(rig.names(), before);
    }
}

TEST(RenderOutput, ARenderClearsWhatAKilledRenderOfTheSameFileLeft) {
    // A render killed midway leaves its hidden temporary file beside the target. The next render
    // of that file removes it, and nothing else: not the temporary file of a render still running
    // (the parent process stands in for it), not another file's, not a kit save's scratch folder.
    RenderRig rig;
    rig.load_square(0, 4000, 30, 3000);
    note(&rig.job.sequence, 0, 0);
    const pid_t child = fork();
    // _exit ends the child without running the test program's exit handlers or flushing its
    // buffers a second time.
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    // Until it is waited for, an ended child keeps its process number and still looks alive.
    waitpid(child, nullptr, 0);  // a process that has ended
    const std::string dead = std::to_string(child), live = std::to_string(getppid());
    // The names are a dot, the target's name, a process number, a counter and an ending. Only
    // those of out.wav with the ended process and .tmp may go: files 1 and 2 vanish, and the three
    // that differ in one part stay.
    write_file(rig.path(".out.wav." + dead + ".1.tmp"), "killed midway");
    write_file(rig.path(".out.wav." + dead + ".2.tmp"), "killed again");
    write_file(rig.path(".out.wav." + live + ".1.tmp"), "still rendering");
    write_file(rig.path(".other.wav." + dead + ".1.tmp"), "another file's");
    folder_make(rig.path(".out.wav." + dead + ".3.new").c_str());
    ASSERT_EQ(rig.run(), kRenderOk);
    std::vector<std::string> kept = {".other.wav." + dead + ".1.tmp", ".out.wav." + dead + ".3.new",
                                     ".out.wav." + live + ".1.tmp", "out.wav"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(rig.names(), kept);
}

TEST(RenderCancel, TheBufferGoesBackToTheWorkArena) {
    RenderRig rig;
    const uint32_t before = rig.work.used;
    ProgressLog log{&rig.job, {}, 0};
    rig.job.progress = log_progress;
    rig.job.user = &log;
    EXPECT_EQ(rig.run(), kRenderCanceled);
    // used must come back to its old mark on the cancelled way out as well as on the normal one,
    // or repeated renders would use up the arena.
    EXPECT_EQ(rig.work.used, before);
    rig.job.progress = nullptr;
    // render_run honours a flag that is already set, as the stopped encode further down shows, so
    // a job that was cancelled must have it cleared before it can run again.
    rig.job.cancel.store(0);
    EXPECT_EQ(rig.run(), kRenderOk);
    EXPECT_EQ(rig.work.used, before);
}

// ---- failures ----

TEST(RenderErrors, FailuresLeaveNoFileAndSayWhy) {
    struct Case {
        const char* what;
        int result;
        const char* message;  // as the user reads it, for a chosen file "out.wav"
    };
    static const Case kCases[] = {
        {"loop length past 32 bits", kRenderTooBig, "that file is too big."},
        {"folder missing", kRenderCantMake, "couldn't make out.wav. the folder may be read-only."},
        {"channel names too long", kRenderPathTooLong, "the file path is too long."},
        {"no room for the block buffer", kRenderNoMemory, "i'm sorry... you need more RAM."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RenderRig rig;
        Sequence& s = rig.job.sequence;
        std::string written = rig.job.path;
        switch (c.result) {
            case kRenderTooBig: {
                // channel loops of 256, 9, 5, 7, 11 and 13 sixteenths and modifier cycles of
                // 61 and 59: their least common multiple passes 2^32
                const int lengths[6] = {16, 9, 5, 7, 11, 13};
                // Channel 0 takes 16 * 16 / 7 sixteenths and meets a whole sixteenth again after
                // seven rounds, at 256. 256 * 9 * 5 * 7 * 11 * 13 is 11531520, and times 61 * 59
                // it is 41501940480, while 32 bits end at 4294967295.
                for (int i = 0; i < 6; ++i) s.channels[i].length = lengths[i];
                s.channels[0].division = 4;  // "7th": 16/7 sixteenths a step
                s.modifier.length = 1;
                s.modifier.loop_type = 0;
                s.modifier.nodes[0] = 5;
                for (int r = 0; r < 2; ++r) {
                    s.routes.destination[r] = 1;
                    s.routes.amount[r] = 50;
                }
                s.routes.cycle[0] = 61;
                s.routes.cycle[1] = 59;
                // A length of 0 says that the loop does not fit, and render_info_line refuses with
                // the same words before a render is started.
                ASSERT_EQ(loop_sixteenths(s), 0u);
                rig.job.options.mode = kRenderLoop;
                rig.job.options.repeats = 1;
                char line[128];
                EXPECT_FALSE(render_info_line(s, rig.job.options, line));
                EXPECT_STREQ(line, "that file is too big.");
                break;
            }
            case kRenderCantMake:
                rig.set_path("missing/out.wav");
                written = rig.job.path;
                break;
            case kRenderPathTooLong:
                // dir, the letters and "/out.wav" add up to 259 characters, the longest path a
                // single file may have. _CH0 adds 4 and passes it. The folder does not exist
                // either, so the answer also shows that the length is checked before a file is
                // made.
                rig.set_path(std::string(259 - rig.dir.size() - 8, 'a') + "/out.wav");
                rig.job.options.channels = true;
                break;
            case kRenderNoMemory:
                // The rig's 1 MiB is swapped for 4096 bytes, less than the block buffer needs. The
                // rig's destructor releases whichever arena work holds then.
                arena_release(&rig.work);
                ASSERT_TRUE(arena_reserve(&rig.work, 4096));
                break;
        }
        EXPECT_EQ(rig.run(), c.result);
        char message[kMessageSize];
        format_render_message(rig.job.result, "out.wav", message, sizeof message);
        EXPECT_STREQ(message, c.message);
        EXPECT_FALSE(path_exists(written.c_str()));
        EXPECT_EQ(rig.job.longest, 0u);
    }
}

TEST(RenderErrors, AWriteFailureDeletesTheFile) {
    // A file size limit stands in for a full disk: writes past it fail.
    struct Case {
        const char* what;
        bool channels;
        bool normalize;
    };
    static const Case kCases[] = {
        {"one file", false, false},
        {"one file, normalised", false, true},
        {"channel files: the earlier ones go too", true, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RenderRig rig;
        rig.load_square(0, 4000, 30, 3000);
        note(&rig.job.sequence, 0, 0);
        rig.job.options.channels = c.channels;
        rig.job.options.normalize = c.normalize;
        // Channel files of one pass fit; the limit only bites when the third file's tail runs long
        // (a note of channel 2 plays slot 3).
        if (c.channels) {
            rig.load_constant(3, 3000, 400000);
            note(&rig.job.sequence, 2, 0);
            // Pattern and trailing step are 17 sixteenths, about 93713 frames or 375000 bytes,
            // under the limit of 600000. The 400000 frames of slot 3 need 1.6 million, so files 0
            // and 1 fit and file 2 fails.
            rig.job.options.repeats = 1;
            rig.job.options.trailing = 1;
        }
        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 600000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int result = rig.run();
        // Lifted before the checks, since the limit holds for the whole process and would also cut
        // off what the test program writes.
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, old_handler);
        EXPECT_EQ(result, kRenderCantWrite);
        EXPECT_STREQ(render_message(result), "couldn't write the file. the disk may be full.");
        EXPECT_FALSE(path_exists(rig.job.path));
        for (int i = 0; i < 6; ++i) EXPECT_FALSE(path_exists(rig.path("out_CH" + std::to_string(i) + ".wav").c_str())) << i;
    }
}

TEST(RenderErrors, AWriteFailureKeepsTheFilesThatWereThere) {
    // A full disk during the render: the old take at the output, and with channels the old
    // channel files (the third file is the one that fails), are kept, and the failure names the
    // file that failed.
    for (bool channels : {false, true}) {
        SCOPED_TRACE(channels ? "channel files" : "one file");
        RenderRig rig;
        rig.load_square(0, 4000, 30, 3000);
        note(&rig.job.sequence, 0, 0);
        rig.job.options.channels = channels;
        if (channels) {
            rig.load_constant(3, 3000, 400000);
            note(&rig.job.sequence, 2, 0);
            rig.job.options.repeats = 1;
            rig.job.options.trailing = 1;
            rig.old_channel_files();
        } else {
            write_file(rig.job.path, "old take");
        }
        const std::vector<std::string> before = rig.names();
        int result;
        {
            SizeLimit limit(600000);
            result = rig.run();
        }
        EXPECT_EQ(result, kRenderCantWrite);
        if (channels) {
            rig.expect_old_channel_files();
        } else {
            EXPECT_EQ(read_file(rig.job.path), "old take");
        }
        EXPECT_EQ(rig.names(), before) << "nothing of the render is left";
        char name[kRenderPathSize + 8];
        render_failed_name(rig.job, name);
        // The name is that of the file whose write failed, not simply the job's chosen path, which
        // is out.wav in both cases.
        EXPECT_STREQ(name, channels ? "out_CH2.wav" : "out.wav");
    }
}

TEST(RenderErrors, ExtendingAMissingFileFails) {
    RenderRig rig;
    std::vector<int16_t> buffer(kRenderBufferBytes / 2);
    // The call is asked to take a file from 100 to 200 frames. It has to open what exists and must
    // not create a file holding nothing but padding.
    EXPECT_EQ(extend_with_silence(rig.path("gone.wav").c_str(), 100, 200, buffer.data()), kRenderCantWrite);
    EXPECT_FALSE(path_exists(rig.path("gone.wav").c_str()));
}

// ---- what may be written over ----

TEST(RenderOutput, RefusesWhatIsNotARegularFile) {
    // Nothing of these is written to, deleted or replaced, and no file is made beside them.
    struct Case {
        const char* what;
        const char* name;  // the output, in the rig's folder
        mode_t kind;       // what must still be there afterwards (S_IFLNK: a link)
    };
    static const Case kCases[] = {
        {"a FIFO", "pipe.wav", S_IFIFO},
        {"a folder", "folder.wav", S_IFDIR},
        {"a link to a device", "null.wav", S_IFLNK},
        {"a link to a folder", "dirlink.wav", S_IFLNK},
        {"a link that leads nowhere", "dangling.wav", S_IFLNK},
    };
    for (bool channels : {false, true}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.what) + (channels ? ", as the fourth channel file" : ""));
            RenderRig rig;
            note(&rig.job.sequence, 0, 0);
            std::string out = rig.path(c.name);
            if (channels) {
                rig.job.options.channels = true;
                rig.set_path("take.wav");
                out = rig.path("take_CH3.wav");
                // Channels 0 to 2 come before the refused file, and the first has an old take in
                // place. If outputs were replaced one by one before the fourth is looked at, that
                // take would be gone.
                write_file(rig.path("take_CH0.wav"), "old 0");
            }
            switch (c.kind) {
                case S_IFIFO: ASSERT_EQ(mkfifo(out.c_str(), 0644), 0); break;
                case S_IFDIR: ASSERT_TRUE(folder_make(out.c_str())); break;
                default: {
                    const char* to = std::string(c.name) == "null.wav" ? "/dev/null"
                                     : std::string(c.name) == "dirlink.wav" ? "." : "nowhere.wav";
                    ASSERT_EQ(symlink(to, out.c_str()), 0);
                }
            }
            if (!channels) rig.set_path(c.name);
            const std::vector<std::string> before = rig.names();
            EXPECT_EQ(rig.run(), kRenderNotFile);
            char name[kRenderPathSize + 8], message[kMessageSize];
            render_failed_name(rig.job, name);
            format_render_message(rig.job.result, name, message, sizeof message);
            EXPECT_EQ(std::string(message), std::string(path_file_name(out.c_str())) + " isn't a regular file.");
            struct stat st;
            // lstat describes the link itself; stat would follow it and report what it leads to,
            // and fail on the dangling one.
            ASSERT_EQ(lstat(out.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
            EXPECT_EQ(rig.names(), before);
            if (channels) {
                EXPECT_EQ(read_file(rig.path("take_CH0.wav")), "old 0");
            }
        }
    }
}

TEST(RenderOutput, RefusesADeviceAndLeavesIt) {
    RenderRig rig;
    std::snprintf(rig.job.path, sizeof rig.job.path, "/dev/null");
    EXPECT_EQ(rig.run(), kRenderNotFile);
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(RenderOutput, WritesThroughALinkToAFile) {
    // The link stays a link; the file it leads to gets the new take, keeping its permissions. A
    // failed take leaves that file as it was and the link in place.
    RenderRig rig;
    rig.load_square(0, 4000, 30, 3000);
    note(&rig.job.sequence, 0, 0);
    rig.job.options.mode = kRenderSteps;
    rig.job.options.repeats = 1;
    ASSERT_TRUE(folder_make(rig.path("takes").c_str()));
    const std::string real = rig.path("takes/real.wav"), link = rig.path("link.wav");
    write_file(real, "old take");
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    // The target is relative and is resolved from the link's folder, not from the working
    // directory of the test.
    ASSERT_EQ(symlink("takes/real.wav", link.c_str()), 0);
    rig.set_path("link.wav");
    {
        // One step is 5513 * 4 = 22052 bytes of samples, so the render runs into the limit of
        // 10000 partway.
        SizeLimit limit(10000);
        EXPECT_EQ(rig.run(), kRenderCantWrite);
    }
    EXPECT_EQ(read_file(real), "old take");
    char to[kPathSize] = {};
    // readlink does not write a terminator. The zeroed buffer, filled to one less than its size,
    // supplies it.
    ASSERT_GT(readlink(link.c_str(), to, sizeof to - 1), 0);
    EXPECT_STREQ(to, "takes/real.wav");

    ASSERT_EQ(rig.run(), kRenderOk);
    ASSERT_GT(readlink(link.c_str(), to, sizeof to - 1), 0);
    EXPECT_STREQ(to, "takes/real.wav");
    Wav w = read_wav(real);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.frames(), 5513u);
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    // The new take keeps the old file's mode 0600, although a file made afresh would normally get
    // its mode by way of the umask.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"link.wav", "takes"}));
}

// Root writes any file: without the capabilities that pass over a file's mode, this thread (and
// the render thread it starts) is held to the mode as any user is; they come back at the end.
class FileModesBind {
  public:
    FileModesBind() {
        if (geteuid() != 0) return;
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        // Version 3 of the interface splits the capability bits over two 32-bit structs, hence the
        // pairs. The three cleared here have numbers below 32 and sit in the first. Only the
        // effective set changes: they stay permitted, which is what lets the destructor take them
        // back.
        __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
        held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        dropped_ = syscall(SYS_capset, &header_, held) == 0;
    }
    ~FileModesBind() {
        if (dropped_) syscall(SYS_capset, &header_, saved_);
    }
    bool binds() const { return geteuid() != 0 || dropped_; }

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool dropped_ = false;
};

TEST(RenderOutput, AFileThatMayNotBeWrittenStays) {
    FileModesBind modes;
    if (!modes.binds()) SKIP_OR_FAIL_UNDER_CI("root may write any file and cannot drop that here");
    RenderRig rig;
    write_file(rig.job.path, "old take");
    // The folder remains writable, so renaming a finished file over this one would succeed
    // whatever its mode. The render has to look at the file's own mode to refuse.
    ASSERT_EQ(chmod(rig.job.path, 0444), 0);
    EXPECT_EQ(rig.run(), kRenderCantMake);
    EXPECT_EQ(read_file(rig.job.path), "old take");
    EXPECT_EQ(rig.names(), std::vector<std::string>{"out.wav"});
}

// ---- the command's paths ----

TEST(RenderTarget, PathsAndTheOverwriteQuestion) {
    RenderRig rig;
    RenderTarget t;
    char question[kMessageSize];
    // The channel number goes before the last dot, so song.take.wav becomes song.take_CH5.wav and
    // the dot inside the name is kept.
    ASSERT_EQ(render_target(rig.path("song.take.wav").c_str(), true, &t), kRenderOk);
    EXPECT_EQ(std::string(t.folder), rig.dir);
    EXPECT_STREQ(t.file_name, "song.take.wav");
    EXPECT_EQ(t.files, 6);
    EXPECT_EQ(std::string(t.paths[5]), rig.path("song.take_CH5.wav"));
    EXPECT_FALSE(render_overwrite_question(t, question, sizeof question));
    // One of the six names being taken is enough to bring up the question. For channel files it
    // speaks of the folder, for a single file it gives the name.
    FILE* f = std::fopen(t.paths[3], "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_TRUE(render_overwrite_question(t, question, sizeof question));
    EXPECT_STREQ(question, "overwrite the files in that folder?");

    ASSERT_EQ(render_target(rig.path("song.take_CH3.wav").c_str(), false, &t), kRenderOk);
    ASSERT_TRUE(render_overwrite_question(t, question, sizeof question));
    EXPECT_STREQ(question, "song.take_CH3.wav already exists.\nwant to overwrite it?");

    // 259 characters is the longest path: the folder and filler letters up to 255, then .wav. One
    // file of that length passes; _CH0 makes it 263, and one letter more makes it 260.
    const std::string longest = rig.dir + std::string(255 - rig.dir.size(), 'n') + ".wav";
    ASSERT_EQ(longest.size(), 259u);
    EXPECT_EQ(render_target(longest.c_str(), false, &t), kRenderOk);
    EXPECT_EQ(render_target(longest.c_str(), true, &t), kRenderPathTooLong);
    EXPECT_EQ(render_target((longest + "x").c_str(), false, &t), kRenderPathTooLong);
}

// ---- the normalising render's kept samples ----

TEST(RenderKeep, GainOfKeptSamplesMatchesTheMasterStage) {
    // The output pass scales kept samples (after the master volume, unity gain, no 12-bit step)
    // itself; it must write exactly what the master stage writes with the gain.
    static const int32_t kMix[] = {
        0,      1,      -1,     2,      -2,     3,      -3,     7,      -7,     8,      -8,     9,
        -9,     100,    -100,   1234,   -1234,  11412,  -11412, 16383,  -16384, 20443,  -20443, 32752,
        32759,  32760,  -32760, 32766,  -32766, 32767,  -32767, -32768, 32768,  40000,  -40000, 1 << 20,
        -(1 << 20), 2097152, -2097152, 5,   -5,     13,     -13,    21845,  -21845, 4097,   -4097,
    };
    // render gains: unity, 1.5 (exact halves), and 0x7FFF0000 / peak for some peaks
    static const int32_t kGains[] = {
        65536, 98304, 0x7FFF0000 / 32766, 0x7FFF0000 / 20443, 0x7FFF0000 / 11412, 0x7FFF0000 / 1000,
        0x7FFF0000 / 3, 0x7FFF0000 / 2, 0x7FFF0000 / 1,
    };
    const uint32_t samples = sizeof kMix / sizeof kMix[0];
    static MasterStage master, plain;
    for (int volume : {100, 70, 3}) {
        for (bool bit12 : {false, true}) {
            // master does the 12-bit step and plain leaves it out, because that step has to come
            // after the gain: kept samples are stored without it and apply_render_gain adds it at
            // the end.
            configure_master(&master, false, 0, 0, bit12, volume);
            configure_master(&plain, false, 0, 0, false, volume);
            for (int32_t gain : kGains) {
                // every start offset, so that each sample meets the eight-sample groups at each place
                for (uint32_t from = 0; from < 8; ++from) {
                    SCOPED_TRACE(::testing::Message() << "volume " << volume << " bit12 " << bit12 << " gain "
                                                      << gain << " from " << from);
                    // An odd sample at the end is dropped: of the 47 values, start 0 uses 46 in 23
                    // frames, and start 7 has 40 left for 20 frames.
                    const uint32_t n = samples - from, frames = n / 2;
                    // Two copies, because the stage is handed a buffer it may change and both
                    // calls must start from the same mix.
                    std::vector<int32_t> mix(kMix + from, kMix + from + 2 * frames), mix2 = mix;
                    // got starts at 12345 throughout, so a sample left unwritten at the end of a
                    // group does not pass as a right one, as 0 might for silence.
                    std::vector<int16_t> want(2 * frames), kept(2 * frames), got(2 * frames, 12345);
                    master_convert(&master, mix.data(), frames, gain, nullptr, want.data());
                    master_convert(&plain, mix2.data(), frames, 65536, nullptr, kept.data());
                    apply_render_gain(kept.data(), got.data(), 2 * frames, gain, bit12);
                    for (uint32_t i = 0; i < 2 * frames; ++i) ASSERT_EQ(got[i], want[i]) << "sample " << kMix[from + i];
                }
            }
        }
    }
}

namespace {

// Counts the frames the engine renders.
void count_frames(void* user, uint32_t, int frames) { *static_cast<uint64_t*>(user) += static_cast<uint64_t>(frames); }

}  // namespace

TEST(RenderKeep, WritesTheSameBytesAsRenderingTwice) {
    struct Case {
        const char* what;
        int mode, repeats, trailing;
        bool channels, bit12, loud, tame_echo, solo;
        uint32_t small_keep;  // 0: the default room; else a room too small for the file
        bool seamless = false;
    };
    static const Case kCases[] = {
        {"pattern, random order", kRenderPattern, 2, 0, false, false, false, false, false, 0},
        {"12-bit output", kRenderPattern, 2, 0, false, true, false, false, false, 0},
        {"12-bit, limited at the ceiling", kRenderPattern, 1, 0, false, true, true, false, false, 0},
        {"tail", kRenderSteps, 4, 1, false, false, false, false, false, 0},
        {"tail, tamed echo", kRenderSteps, 1, 1, false, true, false, true, false, 0},
        {"one file per channel with a tail", kRenderPattern, 1, 3, true, false, false, false, false, 0},
        {"solo channel", kRenderPattern, 1, 0, false, false, false, false, true, 0},
        {"longer than the room", kRenderPattern, 2, 0, false, true, false, false, false, 40000},
        {"tail outgrows the room", kRenderSteps, 1, 1, false, false, false, true, false, 400000},
        {"seamless, after its pre-roll", kRenderLoop, 1, 0, false, true, false, false, false, 0, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RenderRig rig;
        ASSERT_NE(rig.e, nullptr);
        rig.load_square(0, 3000, 40, 20000);
        rig.load_constant(1, 2000, 30000);
        rig.load_square(4, 2500, 17, 9000);  // channel 3
        Sequence& s = rig.job.sequence;
        s.channels[0].loop_type = 2;
        s.channels[0].volume = 100;
        for (int i = 0; i < 16; ++i) note(&s, 0, i, static_cast<uint8_t>(1 + i % 8));
        note(&s, 1, 3);
        note(&s, 3, 5);
        s.channels[3].steps[5].send = 2;  // some reverb
        s.bit12 = c.bit12;
        if (c.loud) {
            rig.load_square(0, 32767, 40, 20000);
            s.limiter_drive = 100;
        }
        if (c.tame_echo) {
            for (Step& st : s.channels[0].steps) st.send = 1;
            s.echo_feedback = 150;
            s.echo_mix = 100;
        }
        if (c.solo) s.channels[1].solo = 1;
        rig.e->master_volume = 70;
        rig.job.options.mode = c.mode;
        rig.job.options.repeats = c.repeats;
        rig.job.options.trailing = c.trailing;
        rig.job.options.channels = c.channels;
        rig.job.options.seamless = c.seamless;
        rig.job.options.normalize = true;
        uint64_t rendered = 0;
        // The engine reports the length of each piece it renders. The sum tells whether the output
        // pass used the kept samples or rendered again, which the file's bytes cannot show.
        rig.e->trace.chunk = count_frames;
        rig.e->trace.user = &rendered;
        const int files = c.channels ? 6 : 1;
        auto name = [&](const char* stem, int i) {
            return c.channels ? std::string(stem) + "_CH" + std::to_string(i) + ".wav" : std::string(stem) + ".wav";
        };

        // No room to keep samples forces a second full render. That file and its frame count are
        // what the kept variant is measured against.
        rig.job.keep_bytes = 0;
        rig.set_path("twice.wav");
        ASSERT_EQ(rig.run(), kRenderOk);
        const uint64_t twice = rendered;
        const uint32_t longest = rig.job.longest;
        if (c.tame_echo) {
            ASSERT_GT(longest, 11025u + 1323000u) << "the echo rings into its taming";
        }

        rendered = 0;
        // At 4 bytes a frame 40000 bytes hold 10000 frames, against 176400 in two patterns. 400000
        // hold 100000, enough for the steps but not for an echo tail of over 1.3 million.
        rig.job.keep_bytes = c.small_keep ? c.small_keep : kRenderKeepBytes;
        rig.set_path("kept.wav");
        ASSERT_EQ(rig.run(), kRenderOk);
        EXPECT_EQ(rig.job.longest, longest);
        EXPECT_EQ(rig.e->master.bit12, c.bit12 ? 1 : 0) << "playback after the render keeps its 12-bit output";
        if (c.small_keep) EXPECT_EQ(rendered, twice) << "a file that does not fit is rendered twice";
        else EXPECT_EQ(2 * rendered, twice) << "the output pass renders nothing";

        for (int i = 0; i < files; ++i) {
            SCOPED_TRACE(i);
            const std::vector<uint8_t> a = read_file_bytes(rig.path(name("twice", i)));
            const std::vector<uint8_t> b = read_file_bytes(rig.path(name("kept", i)));
            ASSERT_GT(a.size(), 44u);
            EXPECT_TRUE(a == b);
            Wav w = read_wav(rig.path(name("kept", i)));
            ASSERT_TRUE(w.ok);
            // Channels 2, 4 and 5 have no notes and so no peak to lift. With 12 bits the low four
            // bits are zero, and the largest such value is 32752.
            if (!c.channels || i == 0 || i == 1 || i == 3) {
                EXPECT_GE(peak_of(w), c.bit12 ? 32752 : 32766) << "the normalised file is full scale";
            }
        }
    }
}

namespace {

void cancel_in_second_pass(void* user, const RenderProgress& p) {
    ProgressLog* log = static_cast<ProgressLog*>(user);
    log->reports.push_back(p);
    // The 2000 units of a file are split evenly between its passes, so anything above 1500 lies in
    // the second half of the output pass, well after the measuring has ended.
    if (p.file_index == log->cancel_at_file && p.done > 1500) render_cancel(log->job);
}

}  // namespace

TEST(RenderKeep, CancelDuringTheOutputPassRemovesTheFiles) {
    for (bool channels : {false, true}) {
        SCOPED_TRACE(channels ? "second channel file" : "one file");
        RenderRig rig;
        rig.load_square(0, 4000, 30, 3000);
        rig.load_square(1, 4000, 20, 3000);
        note(&rig.job.sequence, 0, 0);
        note(&rig.job.sequence, 1, 2);
        rig.job.options.normalize = true;
        rig.job.options.channels = channels;
        // With channels the second file is stopped, so a finished first one has to be removed as
        // well.
        ProgressLog log{&rig.job, {}, channels ? 1 : 0};
        rig.job.progress = cancel_in_second_pass;
        rig.job.user = &log;
        EXPECT_EQ(rig.run(), kRenderCanceled);
        ASSERT_FALSE(log.reports.empty());
        EXPECT_GT(log.reports.back().done, 1500u);
        EXPECT_LT(log.reports.back().done, 2000u) << "stopped within the output pass";
        EXPECT_FALSE(path_exists(rig.job.path));
        for (int i = 0; i < 6; ++i) EXPECT_FALSE(path_exists(rig.path("out_CH" + std::to_string(i) + ".wav").c_str())) << i;
        EXPECT_EQ(rig.job.longest, 0u);
    }
}

TEST(RenderProgress, ARenderThreadThatCannotBeMadeIsReported) {
    RenderRig rig;
    note(&rig.job.sequence, 0, 0);
    thread_fail_starts(1);
    // No thread exists, yet the result is set by the time render_start returns, so a caller that
    // waits and then reads result sees the reason.
    EXPECT_FALSE(render_start(&rig.job));
    EXPECT_EQ(rig.job.result, kRenderCantStart);
    render_wait(&rig.job);  // nothing to wait for
    EXPECT_STREQ(render_message(rig.job.result), "couldn't start the render.");
}

// ---- tags a DAW reads ----

namespace {

// The chunks of a RIFF WAVE file, walked from offset 12: id, body offset and size.
struct RiffChunk {
    std::string id;
    size_t at;
    uint32_t size;
};
std::vector<RiffChunk> walk_riff(const std::vector<uint8_t>& b) {
    std::vector<RiffChunk> out;
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return out;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = u32_at(b, at + 4);
        // Compared with the bytes that are left rather than added to at, so a huge size cannot
        // wrap around. The loop condition already guarantees the 8 that are subtracted.
        if (size > b.size() - at - 8) break;
        out.push_back({std::string(b.begin() + at, b.begin() + at + 4), at + 8, size});
        // Chunks start on even offsets and the pad byte is not part of the size: a chunk of 5
        // bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return out;
}
// Gives the first match or null. The pointer is into the caller's vector and is good for as long
// as that is unchanged.
const RiffChunk* find_chunk(const std::vector<RiffChunk>& chunks, const char* id) {
    for (const RiffChunk& c : chunks)
        if (c.id == id) return &c;
    return nullptr;
}
float f32_at(const std::vector<uint8_t>& b, size_t at) {
    const uint32_t u = u32_at(b, at);
    float f;
    // Copies the bits; reading the integer through a float pointer would break the aliasing rules.
    std::memcpy(&f, &u, 4);
    return f;
}

}  // namespace

TEST(RenderTags, SmplAcidAndInfoChunksSayTempoBeatsAndLoop) {
    struct Case {
        const char* what;
        int tempo;
        int mode, repeats, trailing;
        bool seamless;
        uint32_t beats;
        bool loop;
    };
    // Four sixteenths are a beat. Two patterns of 16 make 8 beats and one loop makes 4; in the
    // last case 8 steps and 8 trailing ones make 4, however long the sound rings after them.
    const Case kCases[] = {
        {"pattern: a one-shot", 120000, kRenderPattern, 2, 0, false, 8, false},
        {"loop", 97500, kRenderLoop, 1, 0, false, 4, true},
        {"seamless loop", 133333, kRenderLoop, 2, 0, true, 8, true},
        {"tail: the musical length", 120000, kRenderSteps, 8, 8, false, 4, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RenderRig rig;
        rig.job.sequence = blank_sequence(c.tempo);
        rig.load_constant(0, 5000, 3000);
        note(&rig.job.sequence, 0, 0);
        rig.job.options.mode = c.mode;
        rig.job.options.repeats = c.repeats;
        rig.job.options.trailing = c.trailing;
        rig.job.options.seamless = c.seamless;
        ASSERT_EQ(rig.run(), kRenderOk);
        const Wav w = rig.out();
        ASSERT_TRUE(w.ok);
        const std::vector<uint8_t> b = read_file_bytes(rig.job.path);
        const std::vector<RiffChunk> chunks = walk_riff(b);
        const RiffChunk* data = find_chunk(chunks, "data");
        const RiffChunk* smpl = find_chunk(chunks, "smpl");
        const RiffChunk* acid = find_chunk(chunks, "acid");
        const RiffChunk* list = find_chunk(chunks, "LIST");
        ASSERT_TRUE(data && smpl && acid && list);
        EXPECT_EQ(data->size, 4 * w.frames());
        ASSERT_GE(smpl->size, 60u);
        EXPECT_EQ(u32_at(b, smpl->at + 12), 60u) << "unity note";
        EXPECT_EQ(u32_at(b, smpl->at + 28), c.loop ? 1u : 0u) << "loops";
        if (c.loop) {
            // The loop record follows the 36 bytes of fixed fields. Its end is the last frame
            // played, not the one after it, hence frames() - 1.
            EXPECT_EQ(u32_at(b, smpl->at + 36 + 4), 0u) << "forward";
            EXPECT_EQ(u32_at(b, smpl->at + 36 + 8), 0u) << "loop start";
            EXPECT_EQ(u32_at(b, smpl->at + 36 + 12), w.frames() - 1) << "loop end";
        }
        ASSERT_EQ(acid->size, 24u);
        EXPECT_EQ(u32_at(b, acid->at) & 1, c.loop ? 0u : 1u) << "one-shot flag";
        EXPECT_EQ(u32_at(b, acid->at + 12), c.beats);
        // The job's tempo is in thousandths of a beat per minute: 97500 is written as 97.5.
        EXPECT_FLOAT_EQ(f32_at(b, acid->at + 20), static_cast<float>(c.tempo) / 1000.0f);
        // LIST opens with the type INFO and then holds the ISFT entry: id at 4, size at 8, text
        // from 12. The text ends in a zero, which the string built from the pointer relies on.
        EXPECT_EQ(std::string(b.begin() + list->at, b.begin() + list->at + 8), "INFOISFT");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + list->at + 12)), "zav");
    }
}

TEST(RenderTags, OurWavReaderStillReadsOurRenders) {
    // The reader walks past the tag chunks after the samples: it loads exactly the mixdown of
    // the rendered frames.
    RenderRig rig;
    rig.load_square(0, 9000, 40, 20000);
    note(&rig.job.sequence, 0, 0);
    note(&rig.job.sequence, 0, 5);
    // Off centre, left and right differ, so a reader that took one side instead of the mean of
    // both would be found out.
    rig.job.sequence.channels[0].pan = 30;
    rig.job.options.mode = kRenderLoop;
    rig.job.options.repeats = 1;
    ASSERT_EQ(rig.run(), kRenderOk);
    const Wav w = rig.out();
    ASSERT_TRUE(w.ok);
    std::vector<int16_t> mono(w.frames());
    for (uint32_t i = 0; i < w.frames(); ++i) mono[i] = static_cast<int16_t>((w.samples[2 * i] + w.samples[2 * i + 1]) / 2);
    SampleStore* store = new SampleStore{};
    ASSERT_TRUE(init_store(store));
    ByteStream in;
    ASSERT_TRUE(open_read(&in, rig.job.path));
    ASSERT_EQ(load_wav_into_scratch(store, &rig.work, &in, rig.job.path), kLoadOk);
    close(&in);
    const SampleSlot& s = store->slots[kScratchSlot];
    EXPECT_EQ(std::vector<int16_t>(s.pcm, s.pcm + s.frames), mono);
    EXPECT_EQ(s.altered, 0);
    release_store(store);
    delete store;
}

// ---- FLAC and Ogg ----

TEST(RenderFormats, FlacAndOggFollowTheExtensionAndHoldTheWavsSound) {
    // Tails, normalising and channel files run as for WAV: the FLAC decodes to the very samples
    // of the WAV render (checked by the sample reader, which decodes FLAC through libsndfile).
    struct Case {
        const char* what;
        int trailing;
        bool normalize, channels;
    };
    const Case kCases[] = {{"plain", 0, false, false}, {"tail, normalised", 2, true, false}, {"channels", 1, false, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RenderRig rig;
        rig.load_square(0, 9000, 40, 20000);
        rig.load_square(1, 7000, 25, 9000);
        note(&rig.job.sequence, 0, 0);
        note(&rig.job.sequence, 1, 4);
        rig.job.sequence.channels[0].steps[0].send = 1;
        rig.job.sequence.echo_feedback = 60;
        rig.job.sequence.echo_mix = 80;
        rig.job.options.mode = kRenderSteps;
        rig.job.options.repeats = 8;
        rig.job.options.trailing = c.trailing;
        rig.job.options.normalize = c.normalize;
        rig.job.options.channels = c.channels;
        const int files = c.channels ? kChannels : 1;
        auto file = [&](const char* ext, int i) {
            return rig.path(c.channels ? "out_CH" + std::to_string(i) + ext : std::string("out") + ext);
        };
        // The WAV comes first and under the same seed: it is the reference that both other formats
        // are decoded against.
        ASSERT_EQ(rig.run(), kRenderOk);
        for (const char* ext : {".flac", ".ogg"}) {
            rig.set_path(std::string("out") + ext);
            // The path and the format are separate settings of the job. render_format_of derives
            // one from the other, so both are updated together.
            rig.job.options.format = render_format_of(rig.job.path);
            ASSERT_NE(rig.job.options.format, kRenderWav);
            ASSERT_EQ(rig.run(), kRenderOk) << ext;
        }
        EXPECT_EQ(rig.names().size(), static_cast<size_t>(3 * files)) << "no temporary file is left";
        SampleStore* store = new SampleStore{};
        ASSERT_TRUE(init_store(store));
        for (int i = 0; i < files; ++i) {
            const Wav w = read_wav(file(".wav", i));
            ASSERT_TRUE(w.ok);
            std::vector<int16_t> mono(w.frames());
            for (uint32_t k = 0; k < w.frames(); ++k)
                mono[k] = static_cast<int16_t>((w.samples[2 * k] + w.samples[2 * k + 1]) / 2);
            for (const char* ext : {".flac", ".ogg"}) {
                SCOPED_TRACE(ext);
                ByteStream in;
                const std::string path = file(ext, i);
                ASSERT_TRUE(open_read(&in, path.c_str()));
                ASSERT_EQ(load_file_into_scratch(store, &rig.work, &in, path.c_str()), kLoadOk);
                close(&in);
                const SampleSlot& s = store->slots[kScratchSlot];
                ASSERT_EQ(s.frames, w.frames());
                if (std::string(ext) == ".flac") {
                    EXPECT_EQ(std::vector<int16_t>(s.pcm, s.pcm + s.frames), mono);
                } else {
                    // Vorbis is lossy: near the samples, never far off.
                    double e = 0, p = 0;
                    // e is the energy of the error and p that of the sound. Over 20 dB means the
                    // error has less than a hundredth of the energy; the 1.0 keeps an exact decode
                    // from dividing by zero.
                    for (uint32_t k = 0; k < s.frames; ++k) {
                        const double d = s.pcm[k] - mono[k];
                        e += d * d;
                        p += static_cast<double>(mono[k]) * mono[k];
                    }
                    if (p == 0) EXPECT_EQ(e, 0.0) << "a silent channel stays silent";
                    else EXPECT_GT(10 * std::log10(p / std::max(e, 1.0)), 20.0);
                }
            }
        }
        release_store(store);
        delete store;
    }
}

TEST(RenderFormats, AStoppedEncodeLeavesNothing) {
    RenderRig rig;
    rig.load_constant(0, 5000, 3000);
    note(&rig.job.sequence, 0, 0);
    rig.set_path("out.flac");
    rig.job.options.format = kRenderFlac;
    // The flag is up before the run, so the job is cancelled from the start, and neither out.flac
    // nor a temporary file may remain in the rig's empty folder.
    rig.job.cancel.store(1);
    EXPECT_EQ(rig.run(), kRenderCanceled);
    EXPECT_TRUE(rig.names().empty());
}

// ---- seamless loops ----

TEST(RenderSeamless, TheJoinCarriesTheTailsOfTheLoopBefore) {
    // An echo and a reverb that ring on past the one-bar loop. Played twice, the seamless file
    // must sound at its join as three loops played straight through do at theirs; an ordinary
    // loop render starts dry, so its join cuts the echo and the reverb off. At 120 bpm a bar is a
    // whole number of the effects' 32 kHz ticks, so what is left is only the tail of the loop
    // two before, which one loop of pre-roll cannot hold.
    constexpr int kTempo = 120000;
    // Shared by the three rigs so that, apart from their paths, they differ only in repeats and
    // the seamless option.
    auto sequence = [](RenderRig* rig) {
        Sequence& s = rig->job.sequence;
        s.tempo = kTempo;
        note(&s, 0, 0);
        note(&s, 1, 6);
        note(&s, 0, 11);
        s.channels[0].steps[0].send = 1;
        s.channels[0].steps[11].send = 1;
        s.channels[1].steps[6].send = 2;
        s.echo_feedback = 50;
        s.echo_mix = 100;
        s.echo_tape = 0;
        s.reverb_decay = 1000;
        s.reverb_mix = 100;
        rig->load_square(0, 12000, 60, 3000);
        rig->load_square(1, 10000, 23, 2000);
        rig->job.options.mode = kRenderLoop;
    };
    // The rigs share a folder that each constructor empties, so they are made together before the
    // first run, and each gets a file name of its own.
    RenderRig straight, seamless, plain;
    for (RenderRig* r : {&straight, &seamless, &plain}) sequence(r);
    straight.set_path("straight.wav");
    seamless.set_path("seamless.wav");
    plain.set_path("plain.wav");
    straight.job.options.repeats = 3;
    seamless.job.options.repeats = 1;
    seamless.job.options.seamless = true;
    plain.job.options.repeats = 1;
    ASSERT_EQ(straight.run(), kRenderOk);
    ASSERT_EQ(seamless.run(), kRenderOk);
    ASSERT_EQ(plain.run(), kRenderOk);
    const Wav c = straight.out(), s = seamless.out(), o = plain.out();
    ASSERT_TRUE(c.ok && s.ok && o.ok);
    const uint32_t loop = o.frames();
    // 661500000 is 44100 * 60 * 1000 / 4, so dividing it by the tempo gives the frames of a
    // sixteenth. Multiplying by 16 first keeps the half frame: 16 * 5512.5 = 88200. The product
    // passes 32 bits, hence ull.
    ASSERT_EQ(loop, static_cast<uint32_t>(16ull * 661500000 / kTempo));  // 16 sixteenths
    ASSERT_EQ(s.frames(), loop);
    ASSERT_EQ(c.frames(), 3 * loop);
    // The seamless file is the second loop of the straight render, sample for sample.
    EXPECT_TRUE(std::equal(s.samples.begin(), s.samples.end(), c.samples.begin() + 2 * loop));

    // Residual energy around the join of the file played twice against the straight render at
    // the same place (the join between its second and third loop, or its first and second).
    const uint32_t w = 22050;
    // at is where the join falls in the straight render. With a loop of 88200, i runs from 66150
    // to 110249; at i = 88200 the file wraps to its frame 0 and is compared with frame at. The sum
    // covers half a second on either side.
    auto residual = [&](const Wav& f, uint32_t at) {
        double e = 0;
        for (uint32_t i = loop - w; i < loop + w; ++i)
            for (int ch = 0; ch < 2; ++ch) {
                const double twice = f.samples[2 * (i % loop) + ch];
                const double d = twice - c.samples[2 * (at - loop + i) + ch];
                e += d * d;
            }
        return e;
    };
    const double seamless_residual = residual(s, 2 * loop), plain_residual = residual(o, loop);
    ASSERT_GT(plain_residual, 0.0) << "the ordinary loop should cut a tail";
    // Both residuals are energies, so 40 dB means the seamless join is off by at most a
    // ten-thousandth of what the ordinary one is. The 1e-9 guards against a residual of zero.
    const double below_db = 10 * std::log10(plain_residual / std::max(seamless_residual, 1e-9));
    double level = 0;
    // The energy of the straight render in the second around its second join, used for the printed
    // figures and not for the verdict.
    for (uint32_t i = 0; i < 2 * w; ++i) level += static_cast<double>(c.samples[2 * (2 * loop - w) + i]) * c.samples[2 * (2 * loop - w) + i];
    std::printf("join residual: ordinary loop %.1f dB, seamless %.1f dB below the signal; seamless %.1f dB below ordinary\n",
                10 * std::log10(level / plain_residual), 10 * std::log10(level / std::max(seamless_residual, 1e-9)), below_db);
    EXPECT_GE(below_db, 40.0);
}
