/*
 * Checks two parts of sample loading: turning DMC bits into 16-bit samples, and encoding a sound
 * as an IMA ADPCM WAV image. The DMC tests pass byte strings to load() and read the result from
 * the scratch slot. The compact tests put samples into that slot with fill_scratch, then call
 * either encode_compact_image, which leaves the slot's samples alone, or make_compact, which also
 * replaces them and the rate with those of the image. The encoder takes its memory from the work
 * arena, so a test that loads or encodes again rewinds that arena first.
 */
#include <cmath>
#include <cstdlib>

#include "sample_fixture.h"

namespace {

using Dmc = SampleTest;
using Compact = SampleTest;

// Level 64 is the zero point and the curve flattens upward: 0 lies 64 steps below it and 127 lies
// 63 above, yet the lower end is much farther from zero.
TEST(DmcTables, LevelsAndPoles) {
    EXPECT_EQ(dmc_level(64), 0);
    EXPECT_EQ(dmc_level(0), -172162487);
    EXPECT_EQ(dmc_level(127), 108566338);
    EXPECT_EQ(dmc_level(66), 4165613);
    struct Case {
        int64_t tenths;
        int64_t rate;
    };
    static const Case kCases[] = {{212, 16728}, {154000, 16728}, {10, 44100}, {100000, 44100}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tenths);
        // The cutoff comes in tenths of a hertz, and the coefficient 1 - e^(-2 pi f / rate) is
        // scaled by 2^24. For 212 at 16728 Hz, f is 21.2 and the result is about 133,000, so the
        // tolerance is a little over 3 units.
        double ideal = 16777216.0 * (1.0 - std::exp(-2.0 * M_PI * (c.tenths / 10.0) / c.rate));
        EXPECT_NEAR(static_cast<double>(dmc_pole_q24(c.tenths, c.rate)), ideal, ideal * 1e-5 + 2);
    }
    // At 200 MHz the exponential vanishes, so the coefficient must stop at exactly 1.0 in Q24.
    EXPECT_EQ(dmc_pole_q24(2000000000, 16728), 1 << 24);
}

TEST_F(Dmc, AllOnesRiseThenDecayTowardZero) {
    // Each bit gives one frame, so 64 bytes become 512 frames.
    Bytes ones(64, 0xFF);
    ASSERT_EQ(load(ones, "dir/UP.DmC"), kLoadOk);
    const SampleSlot* s = scratch();
    EXPECT_EQ(s->is_dmc, 1);
    EXPECT_EQ(s->rate, 4182u);
    EXPECT_EQ(s->frames, 512u);
    EXPECT_EQ(s->source_format, 0x444D43u);
    EXPECT_EQ(s->source_channels, 1u);
    EXPECT_EQ(s->dmc_size, 64u);
    ASSERT_NE(s->dmc_bytes, nullptr);
    EXPECT_EQ(0, std::memcmp(s->dmc_bytes, ones.data(), 64));
    EXPECT_STREQ(s->name, "UP.DmC");
    // the counter climbs for 31 bits and holds at 126: a rise, then a steady decay
    int peak = 0;
    // The strict comparison keeps the earliest of equal peaks, so the decay check below starts
    // right after the first one.
    for (uint32_t i = 0; i < s->frames; ++i)
        if (s->pcm[i] > s->pcm[peak]) peak = static_cast<int>(i);
    EXPECT_GT(s->pcm[peak], 5000);
    EXPECT_LT(peak, 40);
    for (uint32_t i = peak + 1; i < s->frames; ++i) ASSERT_LE(s->pcm[i], s->pcm[i - 1]) << i;
    EXPECT_LE(std::abs(s->pcm[511]), 1);
    EXPECT_GE(s->pcm[511], 0);

    // all zero bits mirror it below zero
    ASSERT_EQ(load(Bytes(64, 0x00), "DOWN.dmc"), kLoadOk);
    int low = 0;
    // s was taken before this second load and is still read, so a load must refill the same slot
    // object.
    for (uint32_t i = 0; i < s->frames; ++i) low = std::min<int>(low, s->pcm[i]);
    EXPECT_LT(low, -5000);
    EXPECT_LE(std::abs(s->pcm[511]), 1);
}

TEST_F(Dmc, SizeLimits) {
    struct Case {
        const char* what;
        uint32_t size;
        int code;
        const char* message;
    };
    // 655360 bytes times 8 bits is 5,242,880 frames, or 10 MB at two bytes a frame. One byte more
    // is refused outright, with no frames left, where an overlong WAV is cut and kept.
    static const Case kCases[] = {
        {"empty", 0, kLoadEmpty, "E.DMC is empty."},
        {"largest", 655360, kLoadOk, ""},
        {"one byte too many", 655361, kLoadTooBig, "that file is too big."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load(Bytes(c.size, 0x5A), "E.DMC"), c.code);
        char text[kMessageSize];
        format_load_message(c.code, "E.DMC", text, sizeof text);
        EXPECT_STREQ(text, c.message);
        EXPECT_EQ(scratch()->frames, c.code == kLoadOk ? 8 * c.size : 0u);
    }
}

// ---- compact image ----

uint32_t fill_scratch(SampleStore* store, const std::vector<int16_t>& x, uint32_t rate) {
    // The reset has to come first: it empties the slot and its arena, and the allocation below
    // then belongs to the new sound. Sizes are in bytes, two per sample.
    SampleSlot* s = reset_scratch(store);
    s->pcm = static_cast<int16_t*>(scratch_alloc(store, static_cast<uint32_t>(x.size() * 2)));
    std::memcpy(s->pcm, x.data(), x.size() * 2);
    s->frames = static_cast<uint32_t>(x.size());
    s->rate = rate;
    s->source_format = 1;
    s->source_channels = 1;
    set_slot_string(s->path, "/a/SRC.WAV");
    set_slot_string(s->name, "SRC.WAV");
    return s->frames;
}

std::vector<int16_t> sine(uint32_t n, double amp, double period) {
    std::vector<int16_t> x(n);
    // amp must stay within 32767, or the rounded value no longer fits the 16-bit cast.
    for (uint32_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * i / period)));
    return x;
}

TEST_F(Compact, TargetRatesAndHeader) {
    struct Case {
        uint32_t rate;
        uint32_t target;
    };
    // The target is the lowest of 11025, 22050 and 44100 that is not below the source rate: 11025
    // stays, while 11026 already needs 22050.
    static const Case kRates[] = {{4182, 11025}, {8000, 11025},  {11025, 11025}, {11026, 22050}, {16000, 22050},
                                  {22050, 22050}, {22051, 44100}, {32000, 44100}, {44100, 44100}};
    for (const Case& c : kRates) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(compact_rate(c.rate), c.target);
    }
    fill_scratch(store, sine(1000, 8000, 37), 16000);
    CompactImage img = encode_compact_image(scratch(), work);
    ASSERT_NE(img.bytes, nullptr);
    // 22050 Hz: 512-byte blocks of 1017 samples; N = ceil(22050 * 1000 / 16000) = 1379
    ASSERT_EQ(img.size, 2u * 512 + 60);
    const uint8_t* h = img.bytes;
    EXPECT_EQ(0, std::memcmp(h, "RIFF", 4));
    // The RIFF size leaves out its own 8-byte tag and length. All headers before the samples take
    // 60 bytes: 12 for RIFF, 28 for fmt, 12 for fact and 8 for the data header.
    EXPECT_EQ(get_u32(h + 4), img.size - 8);
    EXPECT_EQ(0, std::memcmp(h + 8, "WAVEfmt ", 8));
    EXPECT_EQ(get_u32(h + 16), 20u);
    EXPECT_EQ(get_u16(h + 20), 0x11u);
    EXPECT_EQ(get_u16(h + 22), 1u);
    EXPECT_EQ(get_u32(h + 24), 22050u);
    // Bytes per second, rounded down: 22050 * 512 / 1017 = 11100.9.
    EXPECT_EQ(get_u32(h + 28), 11100u);
    EXPECT_EQ(get_u16(h + 32), 512u);
    EXPECT_EQ(get_u16(h + 34), 4u);
    EXPECT_EQ(get_u16(h + 36), 2u);
    // A mono block holds one sample in its 4-byte header and two in each other byte: 1 + 508 * 2 =
    // 1017.
    EXPECT_EQ(get_u16(h + 38), 1017u);
    EXPECT_EQ(0, std::memcmp(h + 40, "fact", 4));
    EXPECT_EQ(get_u32(h + 44), 4u);
    EXPECT_EQ(get_u32(h + 48), 1379u);
    EXPECT_EQ(0, std::memcmp(h + 52, "data", 4));
    EXPECT_EQ(get_u32(h + 56), img.size - 60);
    // second block: 362 samples, so its bytes past 4 + 361 / 2 stay zero
    const uint8_t* b2 = h + 60 + 512;
    // Of the 362 samples one sits in the header, and 361 half-bytes reach into the 181st data
    // byte, so the padding starts at offset 185.
    for (uint32_t i = 4 + 181; i < 512; ++i) ASSERT_EQ(b2[i], 0) << i;
    EXPECT_EQ(static_cast<int16_t>(get_u16(h + 60)), 0);  // block header = first sample
}

TEST_F(Compact, EncodeThenDecodeRoundTrip) {
    std::vector<int16_t> x = sine(5000, 12000, 50.3);
    fill_scratch(store, x, 44100);
    CompactImage img = encode_compact_image(scratch(), work);
    ASSERT_NE(img.bytes, nullptr);
    // The image must be copied out before the work arena is rewound and used by the load.
    Bytes copy(img.bytes, img.bytes + img.size);
    arena_rewind(work, 0);
    ASSERT_EQ(load(copy, ".WAV"), kLoadOk);
    const SampleSlot* s = scratch();
    // 5000 samples fill two blocks of 2041 and part of a third; the fact count keeps the padding
    // from being decoded as sound.
    ASSERT_EQ(s->frames, 5000u);
    EXPECT_EQ(s->rate, 44100u);
    EXPECT_EQ(s->source_format, 17u);
    EXPECT_EQ(s->altered, 0);
    int64_t worst = 0;
    // 44100 Hz is already a target rate, so nothing is resampled and samples can be compared index
    // by index.
    for (uint32_t i = 0; i < 5000; ++i) worst = std::max<int64_t>(worst, std::abs(s->pcm[i] - x[i]));
    EXPECT_LT(worst, 400);
    EXPECT_EQ(s->pcm[0], x[0]);
    EXPECT_EQ(s->pcm[2041], x[2041]);  // each block starts from an exact sample
}

TEST_F(Compact, FirstBlockStartsFromTheBestStepIndex) {
    struct Case {
        const char* what;
        std::vector<int16_t> x;
        int lo, hi;
    };
    std::vector<int16_t> square(3000);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 40) % 2 ? 20000 : -20000;
    const Case kCases[] = {
        {"silence picks the lowest", std::vector<int16_t>(3000, 0), 0, 0},
        {"a loud square starts high", square, 50, 88},
        {"a quiet sine starts low", sine(3000, 40, 90), 0, 20},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        fill_scratch(store, c.x, 44100);
        CompactImage img = encode_compact_image(scratch(), work);
        ASSERT_NE(img.bytes, nullptr);
        // Byte 62 follows the 60 header bytes and the block's 16-bit first sample. It holds the
        // starting step index, which runs from 0 to 88.
        int index = img.bytes[62];
        EXPECT_GE(index, c.lo);
        EXPECT_LE(index, c.hi);
        arena_rewind(work, 0);
    }
}

TEST_F(Compact, MakeCompactTargetsAndKeeps) {
    struct Case {
        uint32_t rate;
        uint32_t frames_in;
        uint32_t rate_out;
        uint32_t frames_out;
    };
    // Frame counts round up: 800 * 11025 / 8000 = 1102.5 becomes 1103.
    static const Case kCases[] = {
        {32000, 3200, 44100, 4410}, {16000, 1600, 22050, 2205}, {8000, 800, 11025, 1103}, {44100, 777, 44100, 777}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.rate);
        fill_scratch(store, sine(c.frames_in, 9000, 61), c.rate);
        // Set beforehand so that the check below proves make_compact clears it.
        scratch()->altered = 1;
        ASSERT_TRUE(make_compact(store, work));
        const SampleSlot* s = scratch();
        EXPECT_EQ(s->rate, c.rate_out);
        EXPECT_EQ(s->frames, c.frames_out);
        EXPECT_EQ(s->source_format, 17u);
        EXPECT_EQ(s->altered, 0);  // now a faithful copy of its image
        ASSERT_NE(s->image, nullptr);
        // The image has to lie in the scratch arena with the samples, because the work arena is
        // handed back empty.
        EXPECT_TRUE(in_arena(&store->arenas[kScratchSlot], s->image));
        EXPECT_STREQ(s->path, "/a/SRC.WAV");
        EXPECT_STREQ(s->name, "SRC.WAV");
        EXPECT_EQ(work->used, 0u);
    }
}

}  // namespace
