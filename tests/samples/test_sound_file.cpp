// The libsndfile reader: files that are no RIFF WAVE, and WAVs the WAV reader refuses, load into
// the slot form a 16-bit PCM WAV of the same samples gives, with its limits and result codes.
// AIFF images are built here byte by byte (big-endian), so each case holds exactly its samples.
#include <cstring>

#include "sample_fixture.h"

namespace {

using SoundFile = SampleTest;

std::vector<int32_t> wide(const std::vector<int16_t>& v) { return std::vector<int32_t>(v.begin(), v.end()); }

// The slot a load left, as compared between two readers.
struct Loaded {
    int code;
    std::vector<int16_t> samples;
    uint32_t rate;
    uint32_t channels;
    uint8_t altered;
    bool operator==(const Loaded&) const = default;
};

TEST_F(SoundFile, AiffLoadsAsTheWavOfTheSameSamples) {
    std::vector<int16_t> stereo;
    std::vector<int16_t> ramp;
    for (int i = 0; i < 3000; ++i) {
        stereo.push_back(static_cast<int16_t>(i * 21 - 32000));
        stereo.push_back(static_cast<int16_t>(-i * 13 + (i & 1)));
        ramp.push_back(static_cast<int16_t>((i * 97) % 60000 - 30000));
    }
    std::vector<int32_t> as24;
    for (int16_t v : stereo) as24.push_back(v * 256 + (v & 0xFF));  // low bits that round away
    struct Case {
        const char* what;
        Bytes file;
        Bytes wav;  // the 16-bit PCM WAV it must equal
    };
    const Case kCases[] = {
        {"mono 16-bit", aiff(1, 44100, 16, wide(ramp)), pcm16_wav(ramp)},
        {"stereo 16-bit mixes toward zero", aiff(2, 44100, 16, wide(stereo)), pcm16_wav(stereo, 44100, 2)},
        {"24-bit rounds as the WAV reader does", aiff(2, 44100, 24, as24),
         pcm_wav(2, 44100, 24, [&] {
             Bytes b;
             for (int32_t v : as24)
                 for (int k = 0; k < 3; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
             return b;
         }())},
        {"22050 Hz keeps its rate", aiff(1, 22050, 16, wide(ramp)), pcm16_wav(ramp, 22050)},
        {"96000 Hz goes down to 44100 alike", aiff(2, 96000, 16, wide(stereo)), pcm16_wav(stereo, 96000, 2)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int wav_code = load_wav(c.wav);
        Loaded want{wav_code, scratch_samples(), scratch()->rate, scratch()->source_channels, scratch()->altered};
        ASSERT_EQ(wav_code, kLoadOk);
        const int code = load(c.file, "T.AIFF");
        Loaded got{code, scratch_samples(), scratch()->rate, scratch()->source_channels, scratch()->altered};
        EXPECT_EQ(got, want);
        EXPECT_STREQ(scratch()->path, "T.AIFF");
        EXPECT_STREQ(scratch()->name, "T.AIFF");
        char name[32];
        EXPECT_TRUE(sound_format_name(scratch()->source_format, name, sizeof name));
    }
}

TEST_F(SoundFile, MoreThanTwoChannelsAverageTowardZero) {
    // Three channels: the WAV reader refuses the WAV (code 4), libsndfile takes both files.
    const std::vector<int16_t> three = {3, 3, 4, -1, -1, -1, 32767, 32767, 32767, -32768, -32768, -32767, 7, -8, 0};
    const std::vector<int16_t> want = {3, -1, 32767, -32767, 0};
    Bytes wav = riff({chunk("fmt ", fmt_body(1, 3, 44100, 6, 16)), chunk("data", pcm16_data(three))});
    ASSERT_EQ(load_wav(wav), kLoadUnsupported);
    ASSERT_EQ(load(wav), kLoadOk);
    EXPECT_EQ(scratch_samples(), want);
    EXPECT_EQ(scratch()->source_channels, 3u);
    EXPECT_EQ(scratch()->altered, 0);
    ASSERT_EQ(load(aiff(3, 44100, 16, wide(three)), "T.AIF"), kLoadOk);
    EXPECT_EQ(scratch_samples(), want);
}

TEST_F(SoundFile, WavEncodingsTheWavReaderRefuses) {
    // u-law 0xFF is silence and 0x80 / 0x00 the extremes, as libsndfile decodes them; an
    // encoding neither reader knows stays code 4 with the slot cleared.
    Bytes ulaw = riff({chunk("fmt ", fmt_body(7, 1, 8000, 1, 8)), chunk("data", Bytes{0xFF, 0x80, 0x00, 0x7F})});
    ASSERT_EQ(load_wav(ulaw), kLoadUnsupported);
    ASSERT_EQ(load(ulaw), kLoadOk);
    EXPECT_EQ(scratch_samples(), (std::vector<int16_t>{0, 32124, -32124, 0}));
    EXPECT_EQ(scratch()->rate, 8000u);
    char name[32];
    ASSERT_TRUE(sound_format_name(scratch()->source_format, name, sizeof name));
    EXPECT_STREQ(name, "ulaw");

    Bytes unknown = riff({chunk("fmt ", fmt_body(0x1234, 1, 44100, 2, 16)), chunk("data", pcm16_data({1, 2}))});
    EXPECT_EQ(load(unknown), kLoadUnsupported);
    EXPECT_EQ(scratch()->pcm, nullptr);
    EXPECT_EQ(scratch()->path[0], 0);
}

TEST_F(SoundFile, LimitsAndDamageGiveTheWavCodes) {
    // Past 10 MB of samples: cut, code 1, altered.
    std::vector<int32_t> long_sound(kMaxLoadFrames + 5000, 1000);
    ASSERT_EQ(load(aiff(1, 44100, 16, long_sound), "LONG.AIFF"), kLoadTruncated);
    EXPECT_EQ(scratch()->frames, kMaxLoadFrames);
    EXPECT_EQ(scratch()->altered, 1);
    char message[kMessageSize];
    format_load_message(kLoadTruncated, scratch()->name, message, sizeof message);
    EXPECT_STREQ(message, "LONG.AIFF is over 10mb. truncated to 10mb.");

    // Sample data cut short of what the header claims: what is there (libsndfile sizes the sound
    // by the samples present, so it is not marked altered).
    ASSERT_EQ(load(aiff(1, 44100, 16, {5, 6, 7}, 10), "T.AIFF"), kLoadOk);
    EXPECT_EQ(scratch_samples(), (std::vector<int16_t>{5, 6, 7}));

    // No samples at all, text, an empty file: damaged, as a WAV without data would be.
    EXPECT_EQ(load(aiff(1, 44100, 16, {}), "T.AIFF"), kLoadDamaged);
    const char text[] = "just some words, not a sound";
    EXPECT_EQ(load(Bytes(text, text + sizeof text), "T.FLAC"), kLoadDamaged);
    EXPECT_EQ(load(Bytes{}, "T.FLAC"), kLoadDamaged);
    EXPECT_EQ(scratch()->path[0], 0);
}

TEST_F(SoundFile, CompactingKeepsTheSourceFormat) {
    std::vector<int16_t> ramp;
    for (int i = 0; i < 4000; ++i) ramp.push_back(static_cast<int16_t>(i * 7 - 14000));
    ASSERT_EQ(load(aiff(1, 44100, 16, wide(ramp)), "RAMP.AIFF"), kLoadOk);
    const uint32_t format = scratch()->source_format;
    ASSERT_TRUE(is_sound_file_format(format));
    ASSERT_TRUE(make_compact(store, work));
    // The sound plays as its compact image, like any loaded sound, and still says what it was.
    EXPECT_NE(scratch()->image, nullptr);
    EXPECT_EQ(scratch()->source_format, format);
    EXPECT_STREQ(scratch()->name, "RAMP.AIFF");
    char name[32];
    ASSERT_TRUE(sound_format_name(format, name, sizeof name));
    EXPECT_STREQ(name, "aiff16");
}

TEST(SoundFormatName, ContainerAndEncoding) {
    struct Case {
        uint32_t code;
        const char* want;
    };
    // major | encoding codes as libsndfile numbers them
    const Case kCases[] = {
        {0x170002, "flac16"}, {0x170003, "flac24"},  {0x200060, "vorbis"},  {0x200064, "opus"},
        {0x230082, "mp3"},    {0x020003, "aiff24"},  {0x010010, "ulaw"},    {0x010011, "alaw"},
        {0x010007, "float64"}, {0x010002, "wav16"},  {0x0B0002, "w64_16"},  {0x220002, "rf64_16"},
        {0x180070, "caf_alac16"}, {0x030010, "au_ulaw"},
    };
    for (const Case& c : kCases) {
        char name[32];
        SCOPED_TRACE(c.want);
        ASSERT_TRUE(sound_format_name(c.code, name, sizeof name));
        EXPECT_STREQ(name, c.want);
    }
    char name[32];
    EXPECT_FALSE(sound_format_name(kFormatImaAdpcm, name, sizeof name));
    EXPECT_STREQ(name, "");
    EXPECT_FALSE(sound_format_name(kFormatDmc, name, sizeof name));
}

}  // namespace
