/*
 * Builds WAV images in memory, passes them through the reader, and compares the load code and the
 * contents of the scratch slot with values worked out by hand. Most tests are tables: a local Case
 * pairs a file image with the expected outcome, and one loop loads it under SCOPED_TRACE so that a
 * failure names its row. The scratch slot is the shared state, so its contents have to be checked
 * before the next load replaces them. PCM and float conversion come first, then chunk layout,
 * resampling and the size cut, and last IMA and MS ADPCM, whose blocks are put together by small
 * helpers.
 */
#include <cmath>
#include <limits>

#include "sample_fixture.h"

namespace {

// The WAV reader's own answers; what libsndfile makes of the files it refuses is tested beside
// the libsndfile reader.
struct WavRead : SampleTest {
    int load(const Bytes& bytes, const char* path = "T.WAV") { return load_wav(bytes, path); }
};

// Packs each value as three little-endian bytes. The top byte is dropped, so values must fit 24
// signed bits: -0x800000 becomes 00 00 80.
Bytes s24(std::initializer_list<int32_t> values) {
    Bytes b;
    for (int32_t v : values) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v >> 16));
    }
    return b;
}
// Takes int64_t so that both 0x7FFFFFFF and -0x80000000LL can stand in one list; the cast to
// uint32_t then keeps the two's complement bit pattern.
Bytes s32(std::initializer_list<int64_t> values) {
    Bytes b;
    for (int64_t v : values) put_u32(&b, static_cast<uint32_t>(v));
    return b;
}

TEST_F(WavRead, SampleConversions) {
    struct Case {
        const char* what;
        Bytes file;
        std::vector<int16_t> want;
        uint32_t format;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Half of one 16-bit step, since 32768 / 65536 = 0.5. It probes the rounding of floats: 0.5
    // gives 1, 0.495 gives 0, 0.75 gives 1 and -1.5 gives -2, so halves go away from zero.
    const float tiny = 1.0f / 65536.0f;
    // 8-bit data is unsigned around 128, so 255 gives (255 - 128) * 256 = 32512. Wider integers
    // are rounded to 16 bits, not cut: in 24-bit data 128 is half a step and gives 1, 127 gives 0,
    // and 0x7FFFFF would round up to 32768 and is held at 32767. NaN and both infinities become 0,
    // while finite floats beyond full scale are clamped. Stereo is averaged with truncation: (1 -
    // 2) / 2 gives 0, and (100 + 201) / 2 gives 150.
    const Case kCases[] = {
        {"8-bit", pcm_wav(1, 44100, 8, Bytes{0, 128, 255, 1}), {-32768, 0, 32512, -32512}, 1},
        {"16-bit", pcm16_wav({0, -1, 32767, -32768}), {0, -1, 32767, -32768}, 1},
        {"24-bit",
         pcm_wav(1, 44100, 24, s24({0x7FFFFF, -0x800000, 128, 127, -128, -127, 0x012345})),
         {32767, -32768, 1, 0, -1, 0, 291}, 1},
        {"32-bit",
         pcm_wav(1, 44100, 32, s32({0x7FFFFFFF, -0x80000000LL, 32768, 32767, -32768, 0x12345678})),
         {32767, -32768, 1, 0, -1, 4660}, 1},
        {"float",
         pcm_wav(1, 44100, 32,
                 float_data({1.0f, -1.0f, nan, inf, -inf, 0.5f, tiny, tiny * 0.99f, 1.5f * tiny, -3 * tiny, 2.0f,
                             -2.0f}),
                 3),
         {32767, -32768, 0, 0, 0, 16384, 1, 0, 1, -2, 32767, -32768}, 3},
        {"stereo 16-bit mixes toward zero",
         pcm16_wav({1, -2, -3, 0, 32767, 32767, -32768, -32768, 100, 201}, 44100, 2),
         {0, -1, 32767, -32768, 150}, 1},
        {"stereo 8-bit", pcm_wav(2, 44100, 8, Bytes{0, 255, 129, 128}), {-128, 128}, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // ASSERT, not EXPECT: the checks below read the scratch slot and mean nothing after a
        // refused load.
        ASSERT_EQ(load(c.file), kLoadOk);
        EXPECT_EQ(scratch_samples(), c.want);
        EXPECT_EQ(scratch()->source_format, c.format);
        EXPECT_EQ(scratch()->rate, 44100u);
        // Rounding, clamping and mixing down do not count as altering the sound.
        EXPECT_EQ(scratch()->altered, 0);
        EXPECT_STREQ(scratch()->path, "T.WAV");
    }
}

TEST_F(WavRead, Extensible) {
    struct Case {
        const char* what;
        Bytes fmt;
        Bytes data;
        int code;
        uint32_t format;
    };
    Bytes body40 = extensible_fmt(1, 44100, 16, 1, 16);
    // Byte 16 is the low byte of the extension size, right after the 16 common fmt bytes. All 22
    // extension bytes still follow, so the refusal depends on the size claimed and not on the
    // bytes present.
    body40[16] = 10;  // extension size too small
    const Case kCases[] = {
        {"pcm", extensible_fmt(1, 44100, 16, 1, 16), pcm16_data({5, -5}), kLoadOk, 1},
        {"float", extensible_fmt(1, 44100, 32, 3, 32), float_data({0.5f}), kLoadOk, 3},
        {"bad guid", extensible_fmt(1, 44100, 16, 1, 16, false), pcm16_data({5}), kLoadUnsupported, 0},
        {"valid bits differ", extensible_fmt(1, 44100, 16, 1, 12), pcm16_data({5}), kLoadUnsupported, 0},
        {"adpcm sub-format", extensible_fmt(1, 44100, 16, 2, 16), pcm16_data({5}), kLoadUnsupported, 0},
        {"short extension", body40, pcm16_data({5}), kLoadUnsupported, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load(riff({chunk("fmt ", c.fmt), chunk("data", c.data)})), c.code);
        if (c.code == kLoadOk) {
            // The sub-format, 1 or 3, is reported here and not the 0xFFFE tag that the fmt chunk
            // carries.
            EXPECT_EQ(scratch()->source_format, c.format);
        } else {
            EXPECT_EQ(scratch()->pcm, nullptr);
        }
    }
}

TEST_F(WavRead, ChunkWalkAndLayoutChecks) {
    Bytes fmt16 = chunk("fmt ", fmt_body(1, 1, 44100, 2, 16));
    Bytes data3 = chunk("data", pcm16_data({1, 2, 3}));
    // An empty RIFF file is exactly the 12 header bytes, so dropping one leaves it a byte short.
    Bytes short_riff = riff({});
    short_riff.pop_back();
    Bytes rifx = pcm16_wav({1});
    rifx[3] = 'X';
    Bytes avi = pcm16_wav({1});
    std::memcpy(avi.data() + 8, "AVI ", 4);
    Bytes fmt_body14 = fmt_body(1, 1, 44100, 2, 16);
    // Cuts off the bits-per-sample word, the last of the 16 common bytes.
    fmt_body14.resize(14);
    Bytes fmt_big = fmt_body(1, 1, 44100, 2, 16);
    // The first 16 bytes remain a valid fmt and the rest are zeros, so only the chunk's size can
    // be the ground for refusing it.
    fmt_big.resize(4098);
    // Declares 200 bytes but holds 6. The reader keeps the three whole frames that exist and sets
    // altered.
    Bytes cut_data = riff({fmt16, chunk("data", pcm16_data({7, 8, 9}), 200, false)});
    Bytes junk_tail = riff({fmt16, data3});
    junk_tail.insert(junk_tail.end(), {'L', 'I', 'S', 'T', 9});  // fewer than 8 bytes: not a chunk

    struct Case {
        const char* what;
        Bytes file;
        int code;
        std::vector<int16_t> want;
        uint8_t altered;
    };
    // Broken structure gives kLoadDamaged; a readable fmt with values the reader does not take
    // gives kLoadUnsupported. The first fmt wins: read by the second one, the six data bytes would
    // be 8-bit stereo. An empty data chunk is passed over for a later one, and the 3-byte LIST
    // before it is found only if the walk steps over the pad byte. Five data bytes make two
    // frames, and the spare byte does not set altered.
    const Case kCases[] = {
        {"plain", riff({fmt16, data3}), kLoadOk, {1, 2, 3}, 0},
        {"11 bytes", short_riff, kLoadDamaged, {}, 0},
        {"not RIFF", rifx, kLoadDamaged, {}, 0},
        {"not WAVE", avi, kLoadDamaged, {}, 0},
        {"no data", riff({fmt16}), kLoadDamaged, {}, 0},
        {"no fmt", riff({data3}), kLoadDamaged, {}, 0},
        {"fmt of 14 bytes", riff({chunk("fmt ", fmt_body14), data3}), kLoadDamaged, {}, 0},
        {"fmt of 4098 bytes", riff({chunk("fmt ", fmt_big), data3}), kLoadDamaged, {}, 0},
        {"no channels", riff({chunk("fmt ", fmt_body(1, 0, 44100, 2, 16)), data3}), kLoadUnsupported, {}, 0},
        {"3 channels", riff({chunk("fmt ", fmt_body(1, 3, 44100, 6, 16)), data3}), kLoadUnsupported, {}, 0},
        {"rate 0", riff({chunk("fmt ", fmt_body(1, 1, 0, 2, 16)), data3}), kLoadUnsupported, {}, 0},
        {"rate 768001", riff({chunk("fmt ", fmt_body(1, 1, 768001, 2, 16)), data3}), kLoadUnsupported, {}, 0},
        {"12 bits", riff({chunk("fmt ", fmt_body(1, 1, 44100, 2, 12)), data3}), kLoadUnsupported, {}, 0},
        {"16-bit float", riff({chunk("fmt ", fmt_body(3, 1, 44100, 2, 16)), data3}), kLoadUnsupported, {}, 0},
        {"mu-law", riff({chunk("fmt ", fmt_body(7, 1, 44100, 1, 8)), data3}), kLoadUnsupported, {}, 0},
        {"half a frame", riff({fmt16, chunk("data", Bytes{1})}), kLoadDamaged, {}, 0},
        {"odd data length", riff({fmt16, chunk("data", Bytes{1, 0, 2, 0, 3})}), kLoadOk, {1, 2}, 0},
        {"data past the end", cut_data, kLoadOk, {7, 8, 9}, 1},
        {"second fmt ignored",
         riff({fmt16, chunk("fmt ", fmt_body(1, 2, 8000, 2, 8)), data3}), kLoadOk, {1, 2, 3}, 0},
        {"empty first data, odd chunk between",
         riff({fmt16, chunk("data", {}), chunk("LIST", Bytes{1, 2, 3}), data3}), kLoadOk, {1, 2, 3}, 0},
        {"fmt after data", riff({data3, fmt16}), kLoadOk, {1, 2, 3}, 0},
        {"short fact ignored", riff({fmt16, chunk("fact", Bytes{1, 2}), data3}), kLoadOk, {1, 2, 3}, 0},
        {"bytes after the last chunk", junk_tail, kLoadOk, {1, 2, 3}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load(c.file), c.code);
        // Also run for refused files, where want is empty: a failed load must leave no samples
        // behind.
        EXPECT_EQ(scratch_samples(), c.want);
        if (c.code == kLoadOk) {
            EXPECT_EQ(scratch()->altered, c.altered);
        } else {
            EXPECT_EQ(scratch()->path[0], 0);  // cleared
        }
    }
}

TEST_F(WavRead, DownsamplesAbove44100) {
    std::vector<int16_t> ramp(1000);
    // The highest value is 999 * 30 = 29970, so the ramp stays within int16_t without wrapping.
    for (int i = 0; i < 1000; ++i) ramp[i] = static_cast<int16_t>(i * 30);
    ASSERT_EQ(load(pcm16_wav(ramp, 96000)), kLoadOk);
    const SampleSlot* s = scratch();
    EXPECT_EQ(s->rate, 44100u);
    EXPECT_EQ(s->source_format, 1u);
    ASSERT_EQ(s->frames, 460u);  // ceil(1000 * 44100 / 96000)
    EXPECT_EQ(s->altered, 0);
    // Source frames per output frame in 32.32 fixed point, about 2.1769 here. The test repeats the
    // integer arithmetic so that samples can be compared exactly, without a tolerance.
    const uint64_t step = (uint64_t{96000} << 32) / 44100;
    for (uint32_t i = 0; i < s->frames; ++i) {
        // The top 32 bits are the source frame and the next 16 the fraction in 65536ths. For i = 1
        // that is frame 2 and fraction 11591, so the sample is 60 + 30 * 11591 / 65536 = 65.
        uint64_t pos = i * step;
        int64_t p = static_cast<int64_t>(pos >> 32);
        int64_t f = static_cast<int64_t>((pos >> 16) & 0xFFFF);
        // Past the last source frame the sample is held. The final output needs this: i = 459
        // falls at about 999.18, and there is no frame 1000.
        int64_t a = ramp[p], b = p + 1 < 1000 ? ramp[p + 1] : a;
        ASSERT_EQ(s->pcm[i], a + (b - a) * f / 65536) << i;
    }

    // 22050 keeps its rate; a one-frame 96 kHz file gives its one sample
    ASSERT_EQ(load(pcm16_wav({1, 2, 3}, 22050)), kLoadOk);
    EXPECT_EQ(scratch()->rate, 22050u);
    EXPECT_EQ(scratch()->frames, 3u);
    ASSERT_EQ(load(pcm16_wav({-1234}, 96000)), kLoadOk);
    EXPECT_EQ(scratch_samples(), std::vector<int16_t>{-1234});
    // a falling ramp checks the rounding toward zero of negative steps
    ASSERT_EQ(load(pcm16_wav({0, -1, -2, -3}, 88200)), kLoadOk);
    // The step is exactly 2, so frames 0 and 2 are taken with no interpolation.
    EXPECT_EQ(scratch_samples(), (std::vector<int16_t>{0, -2}));
    ASSERT_EQ(load(pcm16_wav({0, -1, -2, -3, -4, -5}, 66150)), kLoadOk);  // step 1.5
    // Output 1 lies at 1.5, between -1 and -2. The step of -0.5 is truncated to 0, giving -1;
    // rounding down would give -2.
    EXPECT_EQ(scratch_samples(), (std::vector<int16_t>{0, -1, -3, -4}));
}

TEST_F(WavRead, CutAtTenMegabytes) {
    std::vector<int16_t> big(6000000);
    // The values wrap at 16 bits, which is harmless, and neighbours differ by 7, so a read that is
    // off by one frame shows up.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<int16_t>(i * 7);
    ASSERT_EQ(load(pcm16_wav(big), "/x/LONG.WAV"), kLoadTruncated);
    const SampleSlot* s = scratch();
    // 10 * 1024 * 1024 bytes at two bytes a frame. The kept part is still usable although the code
    // is kLoadTruncated.
    ASSERT_EQ(s->frames, 5242880u);
    EXPECT_EQ(s->altered, 1);
    EXPECT_EQ(s->pcm[5242879], big[5242879]);
    EXPECT_EQ(s->pcm[65535], big[65535]);
    EXPECT_STREQ(s->name, "LONG.WAV");
    EXPECT_EQ(store->arenas[kScratchSlot].used, 5242880u * 2);
}

// ---- ADPCM ----

Bytes ima_block(int16_t first, uint8_t index, Bytes data) {
    Bytes b;
    put_u16(&b, static_cast<uint16_t>(first));
    b.push_back(index);
    // The fourth header byte is reserved in IMA blocks and stays 0.
    b.push_back(0);
    put_bytes(&b, data);
    return b;
}
// Decoded low nibble first from step 7: nibble 7 adds 0 + 7 + 3 + 1 = 11, giving 111, and moves
// the index to 8, where the step is 16. Nibble 8 is a bare sign and subtracts 16 >> 3 = 2, giving
// 109. Each of the six zero nibbles then adds step >> 3 = 1 while the index falls, ending at 115.
const Bytes kImaBlock = ima_block(100, 0, {0x87, 0, 0, 0});
const std::vector<int16_t> kImaDecoded = {100, 111, 109, 110, 111, 112, 113, 114, 115};

// Places the extra chunks between fmt and data. With a block of 8 bytes, spb left at -1 becomes (8
// - 4) * 2 + 1 = 9, the header's sample and eight nibbles; any other value contradicts the block
// size.
Bytes ima_wav(const Bytes& data, std::initializer_list<Bytes> extra = {}, int64_t spb = -1) {
    Bytes out;
    put_id(&out, "RIFF");
    // The RIFF size stays 0, so these files load only as long as the reader does not rely on that
    // field.
    put_u32(&out, 0);
    put_id(&out, "WAVE");
    put_bytes(&out, chunk("fmt ", ima_fmt(1, 22050, 8, spb)));
    for (const Bytes& c : extra) put_bytes(&out, c);
    put_bytes(&out, chunk("data", data));
    return out;
}

TEST_F(WavRead, ImaMono) {
    Bytes two = kImaBlock;
    // The step table ends at index 88, so 89 makes the second block undecodable. The nine frames
    // before it are kept and altered is set.
    put_bytes(&two, ima_block(-5, 89, {0, 0, 0, 0}));
    Bytes partial = kImaBlock;
    put_bytes(&partial, ima_block(7, 0, {0x00, 0x00}));  // 6 bytes: 5 more frames
    Bytes short_tail = kImaBlock;
    // Three bytes cannot hold the 4-byte block header, so they add no frames.
    put_bytes(&short_tail, Bytes{1, 2, 3});

    struct Case {
        const char* what;
        Bytes file;
        uint32_t frames;
        uint8_t altered;
    };
    // A fact count shortens the sound only when it is above 0 and within what was decoded: 5 cuts
    // nine frames to five without setting altered. Counts of 0 and 20 are ignored and set altered,
    // as does a samples-per-block word that disagrees with the block size.
    const Case kCases[] = {
        {"one block", ima_wav(kImaBlock), 9, 0},
        {"with a matching fact", ima_wav(kImaBlock, {fact(9)}), 9, 0},
        {"fact shortens", ima_wav(kImaBlock, {fact(5)}), 5, 0},
        {"fact of 0", ima_wav(kImaBlock, {fact(0)}), 9, 1},
        {"fact too large", ima_wav(kImaBlock, {fact(20)}), 9, 1},
        {"wrong samples per block", ima_wav(kImaBlock, {}, 12), 9, 1},
        {"second block breaks off", ima_wav(two), 9, 1},
        {"partial last block", ima_wav(partial), 14, 1},
        {"tail shorter than a header", ima_wav(short_tail), 9, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load(c.file), kLoadOk);
        std::vector<int16_t> got = scratch_samples();
        ASSERT_EQ(got.size(), c.frames);
        // Stops at 9 because the rows share only their first block; frames from later blocks are
        // counted but not compared here.
        for (uint32_t i = 0; i < c.frames && i < 9; ++i) EXPECT_EQ(got[i], kImaDecoded[i]) << i;
        EXPECT_EQ(scratch()->altered, c.altered);
        EXPECT_EQ(scratch()->source_format, 17u);
        EXPECT_EQ(scratch()->rate, 22050u);
    }
    // the partial block decodes from its own header
    ASSERT_EQ(load(ima_wav(partial)), kLoadOk);
    EXPECT_EQ(scratch()->pcm[9], 7);
}

TEST_F(WavRead, ImaStereoGroupsAndAlignment) {
    // Two 4-byte headers, left at 0 and right at 1000, then four data bytes for each side in turn.
    // Each nibble 1 adds 7 >> 2 = 1 on the left, and the zeros leave the right at 1000. The mix is
    // therefore (0 + 1000) / 2 = 500 up to (8 + 1000) / 2 = 504.
    Bytes block;
    put_u16(&block, 0);
    block.push_back(0);
    block.push_back(0);
    put_u16(&block, 1000);
    block.push_back(0);
    block.push_back(0);
    put_bytes(&block, Bytes{0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0});
    ASSERT_EQ(load(riff({chunk("fmt ", ima_fmt(2, 44100, 16)), chunk("data", block)})), kLoadOk);
    EXPECT_EQ(scratch_samples(), (std::vector<int16_t>{500, 500, 501, 501, 502, 502, 503, 503, 504}));
    EXPECT_EQ(scratch()->source_channels, 2u);

    Bytes wide = block;
    // Leaves 12 data bytes after the headers, which is not a whole number of 8-byte stereo groups.
    // The 13 samples per block do match that size, so the refusal comes from the alignment alone.
    wide.resize(20);
    EXPECT_EQ(load(riff({chunk("fmt ", ima_fmt(2, 44100, 20, 13)), chunk("data", wide)})), kLoadUnsupported);
}

// The 7-byte mono header stores the newer sample s1 before the older s2, but s2 is played first.
// Four data bytes then make a block of 11 bytes and 2 + 8 = 10 frames.
Bytes ms_block_mono(uint8_t pred, int16_t delta, int16_t s1, int16_t s2, Bytes data) {
    Bytes b{pred};
    put_u16(&b, static_cast<uint16_t>(delta));
    put_u16(&b, static_cast<uint16_t>(s1));
    put_u16(&b, static_cast<uint16_t>(s2));
    put_bytes(&b, data);
    return b;
}

TEST_F(WavRead, MsAdpcm) {
    struct Case {
        const char* what;
        Bytes file;
        int code;
        std::vector<int16_t> want;
    };
    // One predictor byte per side, then left and right pairs of delta, newer and older sample. The
    // high nibble is the left side: 0x10 gives 10 + 16 = 26 and 20, mixed to 23; 0x0F gives 26 and
    // 20 - 16 = 4, mixed to 15.
    Bytes stereo{0, 0};
    for (int16_t v : {16, 16, 10, 20, 5, 7}) put_u16(&stereo, static_cast<uint16_t>(v));
    put_bytes(&stereo, Bytes{0x10, 0x0F});
    Bytes no_coefs = ms_fmt(1, 44100, 11, 0);
    Bytes short_ext = ms_fmt(1, 44100, 11, 7);
    // The full size is 4 + 7 * 4 = 32; 20 leaves room for four pairs while the count still says
    // seven.
    short_ext[16] = 20;  // extension claims less than the 7 pairs need
    // In the mono row, pair 1 predicts 2 * 100 - 50 = 150, and nibble 1 times delta 16 makes 166.
    // In the next row, pair 5 gives -460 / 256, which truncates to -1 where rounding down would
    // give -2. Predictor 7 is refused because seven pairs number 0 to 6.
    const Case kCases[] = {
        {"mono", riff({chunk("fmt ", ms_fmt(1, 44100, 11)), chunk("data", ms_block_mono(1, 16, 100, 50, {0x1F, 0, 0, 0}))}),
         kLoadOk, {50, 100, 166, 216, 266, 316, 366, 416, 466, 516}},
        {"division toward zero",
         riff({chunk("fmt ", ms_fmt(1, 44100, 11)), chunk("data", ms_block_mono(5, 16, -1, 0, {0, 0, 0, 0}))}),
         kLoadOk, {0, -1, -1, 0, 0, 0, 0, 0, 0, 0}},
        {"stereo", riff({chunk("fmt ", ms_fmt(2, 44100, 16)), chunk("data", stereo)}), kLoadOk, {6, 15, 23, 15}},
        {"predictor out of range",
         riff({chunk("fmt ", ms_fmt(1, 44100, 11)), chunk("data", ms_block_mono(7, 16, 1, 2, {0, 0, 0, 0}))}),
         kLoadDamaged, {}},
        {"no coefficients", riff({chunk("fmt ", no_coefs), chunk("data", ms_block_mono(0, 16, 1, 2, {0, 0, 0, 0}))}),
         kLoadUnsupported, {}},
        {"extension too short", riff({chunk("fmt ", short_ext), chunk("data", ms_block_mono(0, 16, 1, 2, {0, 0, 0, 0}))}),
         kLoadUnsupported, {}},
        {"8 bits", riff({chunk("fmt ", fmt_body(2, 1, 44100, 11, 8, Bytes{4, 0, 10, 0, 1, 0, 0, 1, 0, 0})),
                         chunk("data", ms_block_mono(0, 16, 1, 2, {0, 0, 0, 0}))}),
         kLoadUnsupported, {}},
        {"block smaller than its header",
         riff({chunk("fmt ", ms_fmt(1, 44100, 6)), chunk("data", Bytes{0, 0, 0, 0, 0, 0})}), kLoadUnsupported, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load(c.file), c.code);
        EXPECT_EQ(scratch_samples(), c.want);
        if (c.code == kLoadOk) {
            EXPECT_EQ(scratch()->source_format, 2u);
        }
    }
}

TEST_F(WavRead, AdpcmDownsampledBecomesPcm) {
    Bytes data;
    // Four blocks of nine frames make 36, and halving the rate leaves 18.
    for (int i = 0; i < 4; ++i) put_bytes(&data, kImaBlock);
    ASSERT_EQ(load(riff({chunk("fmt ", ima_fmt(1, 88200, 8)), chunk("data", data)})), kLoadOk);
    EXPECT_EQ(scratch()->rate, 44100u);
    // Resampled ADPCM is reported as format 1, whereas the 22050 Hz files in ImaMono keep their
    // 17.
    EXPECT_EQ(scratch()->source_format, 1u);
    EXPECT_EQ(scratch()->frames, 18u);
    EXPECT_EQ(scratch()->pcm[1], 109);  // source frame 2
}

}  // namespace
