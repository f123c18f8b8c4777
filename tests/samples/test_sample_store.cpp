/*
 * Checks how loaded sounds move from the scratch slot into the numbered slots, and who owns their
 * memory afterwards. A load decodes into scratch, compacts the sound through the work arena and
 * then commits it. If another slot already holds an equal sound, the new slot points into that
 * slot's arena and uses none of its own. Clearing or replacing the owner therefore has to hand the
 * data on to a sharer first. Other tests cover failed loads, the order of the commit hooks,
 * copying back to scratch, trimming and scratch lengths.
 */
#include <string>
#include <vector>

#include "sample_fixture.h"

namespace {

using Store = SampleTest;

std::vector<int16_t> noise(uint32_t n, uint32_t seed) {
    std::vector<int16_t> x(n);
    for (auto& v : x) {
        // Unsigned arithmetic wraps, so a seed always gives the same samples. Tests use different
        // seeds for files that must not count as the same sound.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int16_t>(seed >> 16);
    }
    return x;
}

class StoreFiles : public SampleTest {
protected:
    // Loads without hooks. A caller that passes its own message buffer must provide kMessageSize
    // bytes, because that size is handed on unconditionally.
    int into(int k, const std::string& path, char* message = nullptr) {
        char local[kMessageSize];
        return load_into_slot(store, work, k, path.c_str(), nullptr, message ? message : local, kMessageSize);
    }
    // Returns a copy, so a test can compare the sound after the slot's memory has been moved or
    // released.
    std::vector<int16_t> samples(int k) {
        const SampleSlot* s = &store->slots[k];
        return s->pcm ? std::vector<int16_t>(s->pcm, s->pcm + s->frames) : std::vector<int16_t>();
    }
    // True when the samples lie in the slot's own arena, false when it borrows them from another
    // slot.
    bool owns(int k) { return in_arena(&store->arenas[k], store->slots[k].pcm); }
};

TEST_F(StoreFiles, SameFileInTwoChannelsSharesOneCopy) {
    std::string a = temp_file("SHARE_A.WAV", pcm16_wav(noise(3000, 1)));
    ASSERT_EQ(into(0, a), kLoadOk);
    ASSERT_EQ(into(1, a), kLoadOk);
    EXPECT_EQ(store->slots[1].pcm, store->slots[0].pcm);
    EXPECT_EQ(store->slots[1].image, store->slots[0].image);
    EXPECT_EQ(store->arenas[1].used, 0u);
    std::vector<int16_t> before = samples(0);
    // Slot 0 owns the memory that slot 1 points to, so clearing it must first copy both samples
    // and image into arena 1.
    clear_slot(store, 0);
    EXPECT_EQ(store->slots[0].pcm, nullptr);
    EXPECT_TRUE(owns(1));
    EXPECT_EQ(samples(1), before);
    ASSERT_NE(store->slots[1].image, nullptr);
    EXPECT_TRUE(in_arena(&store->arenas[1], store->slots[1].image));
}

TEST_F(StoreFiles, ReplacingSharedDataGivesTheFirstSharerItsOwnCopy) {
    std::string a = temp_file("DETACH_A.WAV", pcm16_wav(noise(3000, 2)));
    std::string b = temp_file("DETACH_B.WAV", pcm16_wav(noise(2000, 3)));
    ASSERT_EQ(into(0, a), kLoadOk);
    ASSERT_EQ(into(1, a), kLoadOk);
    // Slot 0 now owns the sound, with slots 1 and 4 as sharers.
    ASSERT_EQ(into(4, a), kLoadOk);
    std::vector<int16_t> sound_a = samples(0);
    EXPECT_EQ(store->slots[4].pcm, store->slots[0].pcm);
    ASSERT_EQ(into(0, b), kLoadOk);
    EXPECT_EQ(store->slots[0].frames, 2000u);
    EXPECT_TRUE(owns(1));
    // One copy is enough: slot 1 becomes the new owner and slot 4 is pointed at it, for the
    // samples and the image alike.
    EXPECT_EQ(store->slots[4].pcm, store->slots[1].pcm);
    EXPECT_EQ(store->slots[4].image, store->slots[1].image);
    EXPECT_EQ(samples(4), sound_a);
    EXPECT_STREQ(store->slots[0].name, "DETACH_B.WAV");
}

TEST_F(StoreFiles, ACopyThatCannotBeMadeLeavesTheSlotEmpty) {
    std::string a = temp_file("FULL_A.WAV", pcm16_wav(noise(3000, 4)));
    std::string b = temp_file("FULL_B.WAV", pcm16_wav(noise(2000, 5)));
    ASSERT_EQ(into(0, a), kLoadOk);
    ASSERT_EQ(into(1, a), kLoadOk);
    ASSERT_EQ(into(4, a), kLoadOk);
    std::vector<int16_t> sound_a = samples(0);
    // Slot 1 borrows its sound, so its arena is still empty. Filling all but 64 bytes leaves no
    // room for the 6000 bytes of samples it needs once slot 0 is replaced.
    ASSERT_NE(arena_alloc(&store->arenas[1], store->arenas[1].reserved - 64), nullptr);
    // The load into slot 0 still succeeds; the failed copy costs only slot 1 its sound.
    ASSERT_EQ(into(0, b), kLoadOk);
    EXPECT_EQ(store->slots[1].pcm, nullptr);
    EXPECT_EQ(store->slots[1].frames, 0u);
    // The filler block is released as well, so the emptied slot can take a new sound.
    EXPECT_EQ(store->arenas[1].used, 0u);
    // Slot 4 must not be lost with slot 1: the next sharer in line receives the copy instead.
    EXPECT_TRUE(owns(4));
    EXPECT_EQ(samples(4), sound_a);
}

TEST_F(StoreFiles, DmcSoundsAreNeverShared) {
    std::string d = temp_file("TWICE.DMC", Bytes(100, 0x6C));
    ASSERT_EQ(into(0, d), kLoadOk);
    ASSERT_EQ(into(1, d), kLoadOk);
    EXPECT_NE(store->slots[0].pcm, store->slots[1].pcm);
    EXPECT_TRUE(owns(0));
    EXPECT_TRUE(owns(1));
    // The two sounds do compare as equal, so the separate memory comes from the DMC rule and not
    // from a difference in content.
    EXPECT_TRUE(slots_equal(&store->slots[0], &store->slots[1]));
    EXPECT_EQ(store->slots[0].image, nullptr);  // DMC keeps its raw bytes instead
}

TEST_F(StoreFiles, PcmPlaysAsItsImaDecodingAndImaAsItself) {
    std::vector<int16_t> x = noise(3000, 6);
    std::string a = temp_file("PLAIN.WAV", pcm16_wav(x));
    ASSERT_EQ(into(2, a), kLoadOk);
    const SampleSlot* s = &store->slots[2];
    EXPECT_EQ(s->source_format, 17u);
    EXPECT_EQ(s->frames, 3000u);
    ASSERT_NE(s->image, nullptr);
    // IMA coding is lossy and noise does not survive it unchanged, which shows that the slot plays
    // the decoded image and not the file's samples.
    EXPECT_NE(samples(2), x);
    Bytes image(s->image, s->image + s->image_size);
    std::vector<int16_t> played = samples(2);
    ASSERT_EQ(load(image, ".WAV"), kLoadOk);
    // Decoding the stored image again must give exactly what the slot plays.
    EXPECT_EQ(scratch_samples(), played);

    // an unaltered IMA file keeps its data and gets no image
    std::string ima = temp_file("ADPCM.WAV", image);
    ASSERT_EQ(into(3, ima), kLoadOk);
    EXPECT_EQ(store->slots[3].pcm, store->slots[2].pcm);  // equal sound: shared, image and all
    // Both slots are cleared so that no equal sound is left. Otherwise the next load would share
    // slot 2's data and bring its image along.
    clear_slot(store, 2);
    clear_slot(store, 3);
    ASSERT_EQ(into(3, ima), kLoadOk);
    EXPECT_TRUE(owns(3));
    // The file on disk already is the compact form, so no second copy of it is kept.
    EXPECT_EQ(store->slots[3].image, nullptr);
    EXPECT_EQ(samples(3), played);
    EXPECT_STREQ(store->slots[3].path, ima.c_str());
}

TEST_F(StoreFiles, AFailedLoadKeepsTheOldSound) {
    std::string a = temp_file("KEEP.WAV", pcm16_wav(noise(3000, 7)));
    // A bare 12-byte RIFF/WAVE header with no chunks: recognisable as a WAV, but with nothing to
    // play.
    std::string bad = temp_file("BAD.WAV", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    ASSERT_EQ(into(5, a), kLoadOk);
    const int16_t* pcm = store->slots[5].pcm;
    std::vector<int16_t> before = samples(5);
    struct Case {
        std::string path;
        int code;
        std::string message;
    };
    const Case kCases[] = {
        {bad, kLoadDamaged, "BAD.WAV is damaged or isn't even a wav."},
        {::testing::TempDir() + "/MISSING.WAV", kLoadUnreadable, "the file may be in use or gone."},
        {temp_file("EMPTY.DMC", {}), kLoadEmpty, "EMPTY.DMC is empty."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        char message[kMessageSize];
        ASSERT_EQ(into(5, c.path, message), c.code);
        EXPECT_EQ(message, c.message);
        // The pointer itself must be unchanged: a failed load may not touch the slot, not even to
        // rebuild an equal sound.
        EXPECT_EQ(store->slots[5].pcm, pcm);
        EXPECT_EQ(samples(5), before);
        EXPECT_EQ(scratch()->pcm, nullptr);
        EXPECT_EQ(store->arenas[kScratchSlot].used, 0u);
        EXPECT_EQ(work->used, 0u);
    }
}

// The hooks are plain functions, so the log travels as their untyped first argument and each one
// casts it back. One shared list records the order across all four.
struct HookLog {
    std::vector<std::string> events;
};
void log_lock(void* c) { static_cast<HookLog*>(c)->events.push_back("lock"); }
void log_unlock(void* c) { static_cast<HookLog*>(c)->events.push_back("unlock"); }
void log_stop(void* c, int slot) { static_cast<HookLog*>(c)->events.push_back("stop " + std::to_string(slot)); }
void log_message(void* c, const char* text) { static_cast<HookLog*>(c)->events.push_back(text); }

TEST_F(StoreFiles, CommitRunsUnderTheLockAfterTheWarning) {
    // 6,000,000 samples take 12,000,000 bytes, over the limit of 10,485,760, which is 5,242,880
    // frames.
    std::vector<int16_t> big(6000000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<int16_t>((i % 200) * 100);
    std::string path = temp_file("HUGE.WAV", pcm16_wav(big));
    HookLog log;
    SlotCommitHooks hooks{&log, log_lock, log_unlock, log_stop, log_message};
    char message[kMessageSize];
    ASSERT_EQ(load_into_slot(store, work, 4, path.c_str(), &hooks, message, sizeof message), kLoadTruncated);
    // The warning comes before the lock is taken, so it is not shown while the lock is held. The
    // stop hook runs inside the lock, before the old samples can be replaced, and receives the
    // slot number, not the channel.
    const std::vector<std::string> want = {"HUGE.WAV is over 10mb. truncated to 10mb.", "lock", "stop 4", "unlock"};
    EXPECT_EQ(log.events, want);
    EXPECT_STREQ(message, "HUGE.WAV is over 10mb. truncated to 10mb.");
    EXPECT_EQ(store->slots[4].frames, 5242880u);
    EXPECT_EQ(slot_channel(4), 3);

    log.events.clear();
    ASSERT_EQ(load_into_slot(store, work, 4, "/no/such.wav", &hooks, message, sizeof message), kLoadUnreadable);
    // A load that fails calls none of the hooks; its text goes to the message buffer alone.
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(store->slots[4].frames, 5242880u);
}

TEST_F(StoreFiles, CompactingPastTheLimitIsReportedAsACut) {
    // 4,000,000 frames at 32 kHz load whole, but become 5,512,500 frames at 44.1 kHz
    std::vector<int16_t> x(4000000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int16_t>((i % 320) * 50 - 8000);
    std::string path = temp_file("SLOW.WAV", pcm16_wav(x, 32000));
    char message[kMessageSize];
    // The reader itself cuts nothing here, as 8,000,000 bytes are within the limit. The code has
    // to come from the compacting step.
    ASSERT_EQ(into(0, path, message), kLoadTruncated);
    EXPECT_STREQ(message, "SLOW.WAV is over 10mb. truncated to 10mb.");
    EXPECT_EQ(store->slots[0].frames, 5242880u);
    EXPECT_EQ(store->slots[0].rate, 44100u);
    // make_compact normally clears this flag, but a cut sound no longer matches its source, so it
    // stays set.
    EXPECT_EQ(store->slots[0].altered, 1);
}

TEST_F(Store, CopyToScratchSharesPcmAndCopiesDmc) {
    std::vector<int16_t> x = noise(500, 8);
    SampleSlot* s = reset_scratch(store);
    s->pcm = static_cast<int16_t*>(scratch_alloc(store, 1000));
    std::memcpy(s->pcm, x.data(), 1000);
    s->frames = 500;
    commit_scratch(store, 0);
    ASSERT_TRUE(copy_to_scratch(store, 0));
    // For PCM the scratch slot only borrows the pointer, which lets the commit below share the
    // data without copying it.
    EXPECT_EQ(scratch()->pcm, store->slots[0].pcm);
    commit_scratch(store, 6);
    EXPECT_EQ(store->slots[6].pcm, store->slots[0].pcm);
    EXPECT_EQ(store->arenas[6].used, 0u);
    // copying a slot onto itself keeps the sound
    ASSERT_TRUE(copy_to_scratch(store, 0));
    // Source and target are the same slot, so the commit must not release the samples before it
    // has taken them over.
    commit_scratch(store, 0);
    ASSERT_NE(store->slots[0].pcm, nullptr);
    EXPECT_EQ(0, std::memcmp(store->slots[0].pcm, x.data(), 1000));
    EXPECT_EQ(store->slots[6].pcm, store->slots[0].pcm);

    ASSERT_EQ(load(Bytes(10, 0x33), "C.DMC"), kLoadOk);
    commit_scratch(store, 1);
    ASSERT_TRUE(copy_to_scratch(store, 1));
    EXPECT_NE(scratch()->pcm, store->slots[1].pcm);
    EXPECT_NE(scratch()->dmc_bytes, store->slots[1].dmc_bytes);
    EXPECT_TRUE(slots_equal(scratch(), &store->slots[1]));
    // a DMC sound too large for the scratch arena: the copy fails and leaves it empty
    store->slots[1].frames = kSlotArenaSize;
    // That many frames at two bytes each need twice kSlotArenaSize. The false frame count is put
    // back right after the call.
    EXPECT_FALSE(copy_to_scratch(store, 1));
    store->slots[1].frames = 80;
    EXPECT_EQ(scratch()->pcm, nullptr);
    EXPECT_EQ(store->arenas[kScratchSlot].used, 0u);
}

TEST_F(Store, SynthAndSameness) {
    set_synth(store, 3);
    EXPECT_EQ(store->slots[3].is_synth, 1);
    EXPECT_STREQ(store->slots[3].path, "SYNTH");
    EXPECT_STREQ(store->slots[3].name, "SYNTH");
    // A synth slot has no samples to compare, so it is not equal even to itself.
    EXPECT_FALSE(slots_equal(&store->slots[3], &store->slots[3]));

    int16_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4}, c[4] = {1, 2, 3, 5};
    SampleSlot x{}, y{};
    x.pcm = a;
    y.pcm = b;
    x.frames = y.frames = 4;
    x.rate = y.rate = 44100;
    // The samples sit in different arrays, so equality depends on content, rate and length rather
    // than on the pointer.
    EXPECT_TRUE(slots_equal(&x, &y));
    y.pcm = c;
    EXPECT_FALSE(slots_equal(&x, &y));
    y.pcm = b;
    y.rate = 22050;
    EXPECT_FALSE(slots_equal(&x, &y));
    y.rate = 44100;
    y.frames = 3;
    EXPECT_FALSE(slots_equal(&x, &y));
    // Two empty sounds are not equal either, which keeps empty slots from being treated as
    // sharers.
    x.frames = y.frames = 0;
    EXPECT_FALSE(slots_equal(&x, &y));
}

TEST_F(Store, TrimLeadingSilence) {
    struct Case {
        const char* what;
        uint32_t rate;
        uint32_t frames;
        uint32_t loud_from;  // frames before are quiet (+-33), after loud; frames = never loud
        uint32_t click;      // one isolated loud sample at this index (0 = none)
        bool dmc;
        uint32_t trimmed_to;  // expected first frame kept
    };
    // The 5 ms limit rounds down: 22050 * 5 / 1000 = 110.25, so a loud start at frame 110 is
    // trimmed and one at 109 is not. Silence to the end is kept whole, since trimming it would
    // leave no frames.
    static const Case kCases[] = {
        {"before 5 ms", 44100, 20000, 100, 0, false, 0},
        {"at 300 ms", 44100, 30000, 13230, 0, false, 13230},
        {"a lone click is skipped", 44100, 30000, 13230, 1000, false, 13230},
        {"silent throughout", 44100, 30000, 30000, 0, false, 0},
        {"exactly 5 ms at 22050", 22050, 5000, 110, 0, false, 110},
        {"just under 5 ms at 22050", 22050, 5000, 109, 0, false, 0},
        {"not longer than the window", 44100, 88, 50, 0, false, 0},
        {"DMC is left alone", 4182, 4000, 2000, 0, true, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        SampleSlot* s = reset_scratch(store);
        s->pcm = static_cast<int16_t*>(scratch_alloc(store, c.frames * 2));
        // Even frames in the loud part hold just -34. The expected start at 13230 is even, so the
        // threshold must lie between 33 and 34.
        for (uint32_t i = 0; i < c.frames; ++i)
            s->pcm[i] = static_cast<int16_t>(i < c.loud_from ? ((i & 1) ? 33 : -33) : (i & 1 ? 2000 + i % 7 : -34));
        if (c.click) s->pcm[c.click] = 30000;
        s->frames = c.frames;
        s->rate = c.rate;
        s->is_dmc = c.dmc;
        // Read before trimming, because the kept samples move to the front and overwrite this
        // position.
        int16_t first = s->pcm[c.trimmed_to];
        trim_leading_silence(store);
        EXPECT_EQ(s->frames, c.frames - c.trimmed_to);
        EXPECT_EQ(s->pcm[0], c.trimmed_to ? first : s->pcm[0]);
        EXPECT_EQ(s->altered, c.trimmed_to ? 1 : 0);
        // Trimming also returns the memory behind the dropped frames, two bytes for each.
        EXPECT_EQ(store->arenas[kScratchSlot].used, s->frames * 2);
    }
}

TEST_F(Store, ScratchLengthGivesTheRestBack) {
    SampleSlot* s = reset_scratch(store);
    EXPECT_EQ(s->rate, 44100u);
    s->pcm = static_cast<int16_t*>(scratch_alloc(store, 20000));
    s->frames = 10000;
    // 300 frames keep 600 of the 20000 bytes, and the rest goes back to the arena.
    set_scratch_length(store, 300);
    EXPECT_EQ(s->frames, 300u);
    EXPECT_EQ(store->arenas[kScratchSlot].used, 600u);
    set_scratch_length(store, 500);  // no memory behind the extra frames
    EXPECT_EQ(s->frames, 300u);

    // a reader that allocates first sets the length afterwards
    s = reset_scratch(store);
    s->pcm = static_cast<int16_t*>(scratch_alloc(store, 10000));
    // The frame count is still 0 here, so the bound is the memory allocated, not the current
    // length: 10000 bytes could hold 5000 frames, and 4000 fit.
    set_scratch_length(store, 4000);
    EXPECT_EQ(s->frames, 4000u);
    EXPECT_EQ(store->arenas[kScratchSlot].used, 8000u);
}

}  // namespace
