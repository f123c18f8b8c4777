/*
 * Checks the arithmetic that turns a sequence and its render options into a length in frames, and
 * the texts that report it. Each sequence starts from init_sequence and has a few fields changed,
 * so the expected numbers rest on its defaults: 120 bpm and 16 steps, where a sixteenth is 5512.5
 * frames at 44100 Hz. Sixteenths are worked out first, then frames, then the line shown to the
 * user. A length of 0 stands for one that is too big, and the info lines turn it into a message.
 */
#include <gtest/gtest.h>

#include <string>

#include "render/render_length.h"

namespace {

Sequence fresh() {
    Sequence s;
    init_sequence(&s);
    return s;
}

std::string info(const Sequence& s, RenderOptions o) {
    char buf[128];
    render_info_line(s, o, buf);
    return buf;
}

}  // namespace

TEST(RenderLength, PatternAt120IsSixtyFourSixteenths) {
    Sequence s = fresh();
    EXPECT_EQ(nominal_length(s, kRenderPattern, 4, 0), 352800u);
    // 352800 frames at 4 bytes each plus a 44-byte header are 1411244 bytes; divided by 2^20 that
    // is 1.3459, shown to three digits.
    EXPECT_EQ(info(s, kDefaultRenderOptions), "8s, 64 steps, 1.35mb");
    RenderOptions each = kDefaultRenderOptions;
    each.channels = true;
    EXPECT_EQ(info(s, each), "8s, 64 steps, 1.35mb (each)");
}

TEST(RenderLength, SwingLengthensTheOddSixteenth) {
    Sequence s = fresh();
    s.swing = 60;
    // 3 sixteenths: one straight pair (11025 frames) and one swung sixteenth of 60/50 of 5512.5
    EXPECT_EQ(swing_frames(s, 3), 11025u + 6615u);
    // A pair keeps its 11025 frames under swing: the first sixteenth grows to 6615 and the second
    // shrinks to 4410.
    EXPECT_EQ(swing_frames(s, 2), 11025u);
    EXPECT_EQ(nominal_length(s, kRenderSteps, 1, 0), 6615u);
    s.swing = 50;
    EXPECT_EQ(nominal_length(s, kRenderSteps, 1, 0), 5513u);  // one sixteenth, rounded
}

TEST(RenderLength, DivisionsBounceAndTrailing) {
    Sequence s = fresh();
    for (Channel& c : s.channels) c.length = 4;
    // The slowest channel sets the pattern length: its 4 steps last 5.33 sixteenths, against 4 for
    // the others.
    s.channels[2].division = 1;  // "12th": 16/12 sixteenths a step
    // 4 repeats x 4 steps x 4/3 sixteenths = 21.33 sixteenths
    EXPECT_EQ(nominal_length(s, kRenderPattern, 4, 0), division_frames(s, 16, 12, 4, 4, 0));
    EXPECT_EQ(division_frames(s, 16, 12, 4, 4, 0), 117600u);
    char buf[64];
    format_step_count(s, kDefaultRenderOptions, buf);
    EXPECT_STREQ(buf, "21.3333");
    s.channels[4].length = 16;
    // The two end steps are not repeated on the way back, so a pass is 2 x 16 - 2 = 30 steps; the
    // 2 trailing steps bring it to 32.
    s.channels[4].loop_type = 1;  // bounce: 30 steps a pass
    EXPECT_EQ(nominal_length(s, kRenderPattern, 1, 2), swing_frames(s, 32));
    // The bounce formula would give 2 x 1 - 2 = 0 for a single step, so a length of 1 has to stay
    // 1.
    EXPECT_EQ(effective_length(1, 1), 1u);
}

TEST(RenderLength, LoopModeLcm) {
    Sequence s = fresh();
    s.channels[0].length = 3;
    s.channels[1].length = 5;
    s.channels[2].division = 1;  // 16/12 x 16 steps: 64/3 -> 64 sixteenths
    EXPECT_EQ(loop_sixteenths(s), 960u);  // lcm(16, 3, 5, 64)
    // Swing repeats every two sixteenths, and 960 is already even, so the loop does not grow.
    s.swing = 55;
    EXPECT_EQ(loop_sixteenths(s), 960u);
    s.modifier.nodes[0] = 5;
    s.routes.destination[0] = 0x10;
    s.routes.cycle[0] = 7;  // 16 nodes x 7 quarter notes, over 4: 28
    // 28 brings in the factor 7, which 960 lacks: 960 x 7 = 6720.
    EXPECT_EQ(loop_sixteenths(s), 6720u);
    s.modifier.loop_type = 2;  // random modifier: not part of the loop
    EXPECT_EQ(loop_sixteenths(s), 960u);
}

TEST(RenderLength, OverflowsAreTooBig) {
    Sequence s = fresh();
    const int lengths[6] = {13, 11, 7, 5, 3, 16};
    for (int c = 0; c < 6; ++c) s.channels[c].length = lengths[c];
    s.channels[5].division = 4;  // "7th": 16 x 16 / gcd(256, 7) = 256
    s.modifier.nodes[0] = 1;
    for (int r = 0; r < 2; ++r) {
        s.routes.destination[r] = 0x80;
        // The cycles 59 and 61 are primes that no channel length shares, so each multiplies the
        // loop: 16 x 59 / 4 = 236 and 16 x 61 / 4 = 244.
        s.routes.cycle[r] = r ? 61 : 59;
    }
    // lcm(13, 11, 7, 5, 3, 256, 236, 244) = 3843840 x 3599 passes 32 bits
    EXPECT_EQ(loop_sixteenths(s), 0u);
    RenderOptions o = kDefaultRenderOptions;
    o.mode = kRenderLoop;
    EXPECT_EQ(info(s, o), "that file is too big.");
    // With both cycles at 59 the factor 61 drops out, and 226786560 fits in 32 bits again.
    s.routes.cycle[1] = 59;
    EXPECT_EQ(loop_sixteenths(s), 3843840u * 59u);

    o.mode = kRenderSteps;
    o.repeats = 256;
    o.trailing = 65535;
    EXPECT_NE(nominal_length(s, kRenderSteps, 256, 65535), 0u);  // about 2 hours at 120 bpm
    // Tempo is in thousandths of a bpm. At 5 bpm a sixteenth is 132300 frames, and 65791 of them
    // come to about 8.7 billion.
    s.tempo = 5000;
    EXPECT_EQ(nominal_length(s, kRenderSteps, 256, 65535), 0u);  // over 2^30 frames at 5 bpm
    EXPECT_EQ(info(s, o), "that file is too big.");
    // The tempo still makes the length too big, but the range message wins, so the options are
    // judged before the size.
    o.repeats = 0;
    EXPECT_EQ(info(s, o), "repeats: 1-256, trailing: 0-65535");
}

TEST(RenderLength, NumberFormats) {
    struct Case {
        uint64_t num, den;
        int digits;
        const char* want;
    };
    // The digits count from the first nonzero one, so 0.0123 keeps its zeros. 9995/10 is 999.5 and
    // rounds up to 1000, a digit longer, and trailing zeros after the point are dropped. Whole
    // digits survive even past the limit, as in 1234567 with 6.
    static const Case kCases[] = {
        {3, 2, 3, "1.5"},        {123, 10, 3, "12.3"},   {123, 10000, 3, "0.0123"},
        {9995, 10, 3, "1000"},   {9994, 10, 3, "999"},   {99996, 10000, 3, "10"},
        {64, 1, 6, "64"},        {0, 1, 3, "0"},         {1234567, 1, 6, "1234567"},
        {1411244, 1 << 20, 3, "1.35"},
    };
    for (const Case& c : kCases) {
        char buf[64];
        format_significant(c.num, c.den, c.digits, buf);
        EXPECT_STREQ(buf, c.want) << c.num << "/" << c.den;
    }
    char buf[64];
    // One frame short of a minute: part seconds are cut off, not rounded up to 1m00s.
    format_duration(44100 * 59 + 44099, buf);
    EXPECT_STREQ(buf, "59s");
    format_duration(44100 * 65, buf);
    EXPECT_STREQ(buf, "1m05s");
    format_duration(44100u * 3723, buf);
    EXPECT_STREQ(buf, "1h02m03s");
}

TEST(RenderLength, FileNames) {
    char buf[300];
    suggested_file_name("", 120000, {2026, 12, 30, 4, 5, 6}, buf);
    EXPECT_STREQ(buf, "ZAV_120.000_20261230_040506.wav");
    suggested_file_name("BEAT1", 99005, {2027, 1, 2, 13, 14, 15}, buf);
    EXPECT_STREQ(buf, "BEAT1_99.005_20270102_131415.wav");
    ASSERT_TRUE(channel_file_name("/tmp/out/mix.wav", 3, buf, sizeof buf));
    EXPECT_STREQ(buf, "/tmp/out/mix_CH3.wav");
    // The dot belongs to the folder, not to an extension, so the suffix goes at the very end.
    ASSERT_TRUE(channel_file_name("/tmp/a.b/mix", 0, buf, sizeof buf));
    EXPECT_STREQ(buf, "/tmp/a.b/mix_CH0");
    // With its suffix this path needs 260 bytes and would fit the 300-byte buffer; it is refused
    // for its own length.
    std::string longpath(255, 'x');
    EXPECT_FALSE(channel_file_name(longpath.c_str(), 0, buf, sizeof buf));
    char text[356];
    render_result_text("mix.wav", 1, 352800, "/tmp/out/", text, sizeof text);
    EXPECT_STREQ(text, "saved mix.wav, 8s, 1.35mb\nin /tmp/out");
    // The closing slash is cut from a folder such as /tmp/out/, but the root has to keep its
    // slash.
    render_result_text("mix.wav", 6, 352800, "/", text, sizeof text);
    EXPECT_STREQ(text, "saved 6 channels, 8s, 1.35mb each\nin /");
}

TEST(RenderLength, ProgressPercent) {
    EXPECT_EQ(progress_percent(500, 1000, 0, 1), 50u);
    // Two finished files count 100 each and the current one 75, so 275 / 6 gives 45.
    EXPECT_EQ(progress_percent(1500, 2000, 2, 6), (75u + 200u) / 6u);
    EXPECT_EQ(progress_percent(1ull << 40, 1ull << 41, 0, 1), 50u);
}

TEST(RenderLength, ASongsLineCountsTheSongAndTheLastEntrysTrailingSteps) {
    Sequence last = fresh();
    last.tempo = 60000;  // a sixteenth is 11025 frames
    char buf[128];
    struct Case {
        uint32_t frames;
        int entries, trailing;
        bool channels;
        bool ok;
        const char* line;
    } cases[] = {
        {352800 * 3, 3, 0, false, true, "24s, 3-entry song, 4.04mb"},
        {352800 * 3, 3, 4, true, true, "25s, 3-entry song, 4.21mb (each)"},  // + 4 x 11025 frames
        {0, 1, 0, false, false, "that file is too big."},
        {0x3FFFFFF0, 2, 1, false, false, "that file is too big."},
        {352800, 1, -1, false, false, "repeats: 1-256, trailing: 0-65535"},
    };
    for (const Case& c : cases) {
        RenderOptions o = kDefaultRenderOptions;
        o.trailing = c.trailing;
        o.channels = c.channels;
        o.mode = kRenderSteps;  // modes and repeats do not apply to a song
        // 999 is outside 1-256 and would be refused if a song looked at repeats, while a trailing
        // of -1 is still refused.
        o.repeats = 999;
        EXPECT_EQ(render_song_info_line(c.frames, c.entries, last, o, buf), c.ok) << c.line;
        EXPECT_STREQ(buf, c.line);
    }
}
