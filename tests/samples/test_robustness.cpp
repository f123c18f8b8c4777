// Every reader must answer any byte string with a result code, never crash or read outside
// its input (the sanitizer build runs these).
#include <string>
#include <vector>

#include "model/numeric.h"
#include "sample_fixture.h"

namespace {

// The path matters as much as the bytes, since its extension picks the DMC reader for raw data
// that has no header to recognise.
struct Fixture {
    const char* name;
    const char* path;
    Bytes bytes;
};

std::vector<int16_t> wave(uint32_t n) {
    std::vector<int16_t> x(n);
    // The product wraps at 32 bits and its top 14 bits are kept, giving scattered but repeatable
    // values from -8192 to 8191. For i = 1 that is 10125 - 8192 = 1933.
    for (uint32_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>((i * 2654435761u) >> 18) - 8192;
    return x;
}

Bytes ima_blocks(uint32_t channels, uint32_t block_align, uint32_t blocks) {
    Bytes d;
    uint32_t seed = 99;
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t i = 0; i < block_align; ++i) {
            uint32_t v = random_next(&seed);
            // Each channel opens a block with 4 bytes: a 16-bit first sample, a step index and a
            // zero byte. The index is reduced to 0..88, so the unmodified fixture is valid and the
            // tests do the damage themselves.
            bool header = i < 4 * channels && (i % 4) >= 2;
            d.push_back(static_cast<uint8_t>(header ? (i % 4 == 2 ? v % 89 : 0) : v));
        }
    return d;
}

Bytes ms_blocks(uint32_t channels, uint32_t block_align, uint32_t blocks) {
    Bytes d;
    uint32_t seed = 7;
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t i = 0; i < block_align; ++i) {
            uint32_t v = random_next(&seed);
            // A block starts with one predictor number per channel. MS ADPCM has seven standard
            // coefficient pairs, hence the remainder by 7.
            d.push_back(static_cast<uint8_t>(i < channels ? v % 7 : v));
        }
    return d;
}

// The order is relied on: TruncatedFilesOnDisk takes entry 7, the mono IMA file, by position.
std::vector<Fixture> fixtures() {
    auto [s8, s24, s32, fl] = width_data(wave(40), 0x80);
    std::vector<Fixture> out;
    out.push_back({"pcm16 mono", "A.WAV", pcm16_wav(wave(60))});
    out.push_back({"pcm16 stereo 96k", "B.WAV", pcm16_wav(wave(80), 96000, 2)});
    out.push_back({"pcm8 stereo", "C.WAV", pcm_wav(2, 22050, 8, s8)});
    out.push_back({"pcm24 stereo", "D.WAV", pcm_wav(2, 44100, 24, s24)});
    out.push_back({"pcm32", "E.WAV", pcm_wav(1, 48000, 32, s32)});
    out.push_back({"float", "F.WAV", pcm_wav(1, 44100, 32, fl, 3)});
    out.push_back({"extensible", "G.WAV",
                   riff({chunk("fmt ", extensible_fmt(2, 44100, 16, 1, 16)), chunk("data", pcm16_data(wave(30)))})});
    // Three 24-byte blocks decode to 3 * 41 = 123 samples, so the fact count of 90 also exercises
    // cutting the padding off.
    out.push_back({"ima mono", "H.WAV",
                   riff({chunk("fmt ", ima_fmt(1, 11025, 24)), fact(90), chunk("data", ima_blocks(1, 24, 3))})});
    out.push_back({"ima stereo", "I.WAV",
                   riff({chunk("fmt ", ima_fmt(2, 88200, 24)), chunk("data", ima_blocks(2, 24, 3))})});
    out.push_back({"ms mono", "J.WAV",
                   riff({chunk("fmt ", ms_fmt(1, 44100, 15)), fact(40), chunk("data", ms_blocks(1, 15, 3))})});
    out.push_back({"ms stereo", "K.WAV", riff({chunk("fmt ", ms_fmt(2, 8000, 30)), chunk("data", ms_blocks(2, 30, 3))})});
    out.push_back({"dmc", "L.DMC", Bytes{0xFF, 0x00, 0x55, 0xAA, 0x0F, 0xF0, 0x81}});
    return out;
}

class Robustness : public SampleTest {
protected:
    // Loads bytes and checks the slot agrees with the code; on success also runs the rest of a
    // channel load (trim, compact, commit) so the store's own steps see odd sounds too.
    void check(const Bytes& bytes, const char* path, int slot) {
        int code = load(bytes, path);
        // Stored before the assertions, because callers read it after check returns, even when one
        // of them fails.
        last_code = code;
        ASSERT_GE(code, 0);
        ASSERT_LT(code, kLoadResultCount);
        const SampleSlot* s = scratch();
        // kLoadOk and kLoadTruncated leave a sound in the slot. Higher codes are failures and must
        // leave neither samples nor used scratch memory.
        if (code > kLoadTruncated) {
            ASSERT_EQ(s->pcm, nullptr);
            ASSERT_EQ(s->frames, 0u);
            ASSERT_EQ(store->arenas[kScratchSlot].used, 0u);
            return;
        }
        ASSERT_NE(s->pcm, nullptr);
        ASSERT_GT(s->frames, 0u);
        ASSERT_LE(s->frames, kMaxLoadFrames);
        ASSERT_GE(s->rate, 1u);
        // Files may state a higher rate, as the 96 kHz fixture does, but a loaded sound never
        // exceeds 44100 Hz.
        ASSERT_LE(s->rate, 44100u);
        trim_leading_silence(store);
        ASSERT_TRUE(make_compact(store, work));
        ASSERT_EQ(work->used, 0u);
        commit_scratch(store, slot);
    }
    int last_code = -1;
};

TEST_F(Robustness, EveryTruncationOfEveryFixture) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        int loaded = 0;
        for (size_t n = 0; n <= f.bytes.size(); ++n) {
            // Every prefix gets a buffer of its own, from no bytes up to the whole file.
            Bytes cut(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            SCOPED_TRACE(n);
            // Cycling through slots 0 to 6 makes commits replace earlier sounds, so sharing and
            // detaching run as well.
            check(cut, f.path, static_cast<int>(n % 7));
            loaded += last_code <= kLoadTruncated;
        }
        // Without this the loop would also pass if every prefix were refused.
        EXPECT_GT(loaded, 0);
        ASSERT_EQ(load(f.bytes, f.path), kLoadOk);
    }
}

TEST_F(Robustness, SeededRandomMutations) {
    std::vector<Fixture> all = fixtures();
    uint32_t seed = 12345;
    int codes[kLoadResultCount] = {};
    for (int iter = 0; iter < 4000; ++iter) {
        const Fixture& f = all[random_below(&seed, static_cast<uint32_t>(all.size()))];
        // Edits go to a copy, so damage does not build up from one iteration to the next.
        Bytes b = f.bytes;
        uint32_t edits = 1 + random_below(&seed, 4);
        for (uint32_t e = 0; e < edits; ++e) {
            // most edits hit the headers, where the decisions are made
            uint32_t span = random_below(&seed, 4) ? (b.size() < 80 ? static_cast<uint32_t>(b.size()) : 80u)
                                                   : static_cast<uint32_t>(b.size());
            // An earlier edit may have cut the data to nothing, which leaves no position to pick.
            if (span == 0) break;
            uint32_t at = random_below(&seed, span);
            switch (random_below(&seed, 4)) {
                case 0: b[at] = static_cast<uint8_t>(random_next(&seed)); break;
                case 1: b[at] ^= static_cast<uint8_t>(1u << random_below(&seed, 8)); break;
                // All ones or all zeros push size and count fields toward their extremes.
                case 2: b[at] = random_below(&seed, 2) ? 0xFF : 0x00; break;
                // at is below the current size, so this only shortens the data; later edits in the
                // same round use the new length.
                default: b.resize(at); break;
            }
        }
        SCOPED_TRACE(iter);
        check(b, f.path, iter % 7);
        // A fatal assertion inside check leaves only check itself. Stopping here keeps an
        // out-of-range code from indexing codes.
        if (HasFatalFailure()) return;
        ++codes[last_code];
    }
    // These floors show that the mutations reach both the accepting and the refusing paths.
    EXPECT_GT(codes[kLoadOk], 500);
    EXPECT_GT(codes[kLoadDamaged], 50);
    EXPECT_GT(codes[kLoadUnsupported], 50);
}

TEST_F(Robustness, TruncatedFilesOnDisk) {
    // Copied by value, since the vector returned by fixtures() is gone at the end of this
    // statement.
    Fixture f = fixtures()[7];
    std::string path = ::testing::TempDir() + "/CUT.WAV";
    for (size_t n = 0; n <= f.bytes.size(); n += 3) {
        SCOPED_TRACE(n);
        Bytes cut(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        temp_file("CUT.WAV", cut);
        char message[kMessageSize];
        int code = load_into_slot(store, work, 2, path.c_str(), nullptr, message, sizeof message);
        ASSERT_GE(code, 0);
        ASSERT_LT(code, kLoadResultCount);
        // The text is empty exactly when the code is kLoadOk; a truncated load counts as one that
        // has something to say.
        EXPECT_EQ(message[0] != 0, code != kLoadOk);
    }
}

}  // namespace
