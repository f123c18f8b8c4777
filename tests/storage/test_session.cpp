/*
 * Saves a whole session to STATE.BIN, restores it, and checks the bytes on disk as well as the
 * session that comes back. A typical test fills the fixture's store, live sequence, identity and
 * undo history, calls save_state, wipes all of that, then calls restore_state and compares.
 * layout_of walks the saved bytes to find the variable parts, and the broken-file tests use those
 * offsets to patch or cut a good file. Hand-built slot records cover kinds that a normal save of
 * these sounds does not produce. The order fill, save, wipe, restore matters: without the wipe, a
 * restore that did nothing would still pass.
 */
#include "storage/session.h"

#include "storage_fixture.h"

namespace {

// Path, name, kind byte, four 32-bit numbers and one last byte: 538 bytes before any payload. The
// kind is therefore at offset 520, the count at 521 and the rate at 525, the offsets used
// throughout these tests.
constexpr size_t kSlotRecordSize = 260 + 260 + 1 + 4 * 4 + 1;
// Magic, version, four 16-byte names and seven slot paths make 1896 bytes. Everything after this
// point has a variable length, so its offsets have to be found by walking the file.
constexpr size_t kIdentityEnd = 8 + 4 + 4 * 16 + 7 * 260;

// Where the variable parts of a state file lie.
struct StateLayout {
    size_t count_at = 0;  // undo count; the position follows it
    size_t clip_at = 0;
    std::vector<size_t> slot_at;
    std::vector<int> kinds;
    // The unit depends on the slot's kind: 16-bit samples for kind 1, bytes for kinds 2 and 3, and
    // the number of another slot for kind 5.
    std::vector<uint32_t> counts;
    size_t end = 0;
};

// Walks the file once from the end of the fixed part, each step starting where the last one ended.
// It does no bounds checks, so pass it a complete file that save_state wrote, not one of the cut
// or patched copies.
StateLayout layout_of(const Bytes& b) {
    StateLayout l;
    size_t p = kIdentityEnd;
    // A text is a 16-bit length followed by that many bytes, so a text of 5 characters moves p by
    // 7.
    auto text = [&] { p += 2 + get_u16(&b[p]); };
    text();
    text();
    l.clip_at = p;
    l.count_at = p + 1;
    int count = b[p + 1];
    // Skips three single bytes: the one at clip_at, the undo count and the undo position. The undo
    // texts start right after them.
    p += 3;
    for (int i = 0; i < count; ++i) text();
    for (int k = 0; k < 7; ++k) {
        l.slot_at.push_back(p);
        int kind = b[p + 520];
        uint32_t n = get_u32(&b[p + 521]);
        l.kinds.push_back(kind);
        l.counts.push_back(n);
        // Kind 1 counts 16-bit samples, so 5 of them take 538 + 10 = 548 bytes. For kind 5 the
        // count is a slot number; adding it as a length would throw off the offsets of the slots
        // that follow, so it adds no payload here, like kinds 0 and 4.
        p += kSlotRecordSize + (kind == 1 ? 2 * n : (kind == 2 || kind == 3) ? n : 0);
    }
    l.end = p;
    return l;
}

// One hand-made slot record.
Bytes slot_record(const char* path, int kind, uint32_t count, uint32_t rate, uint32_t format, const Bytes& payload) {
    Bytes b(520, 0);
    std::memcpy(b.data(), path, std::strlen(path));
    std::memcpy(b.data() + 260, path_file_name(path), std::strlen(path_file_name(path)));
    b.push_back(static_cast<uint8_t>(kind));
    put_u32(&b, count);
    put_u32(&b, rate);
    put_u32(&b, format);
    put_u32(&b, 1);
    b.push_back(0);
    put_bytes(&b, payload);
    return b;
}

// An IMA ADPCM file of whole blocks that starts loud, so nothing is trimmed on load.
Bytes ima_wav(int blocks) { return loud_ima_wav(blocks, 8000, 10, 7); }

// A fixed pattern that varies from byte to byte (0x5A, 0x57, 0x40 and so on), so that lost or
// shifted bytes show up in a comparison.
Bytes dmc_bytes(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(0x5A ^ (i * 13)));
    return b;
}

// Shared by the cut-file and bad-field tests. The middle line carries the reason; the first and
// last lines are the same in the other failure messages.
const char kReadFailure[] = "couldn't recover the prior session.\nSTATE.BIN couldn't be read.\nzav will start fresh.";

class StateFile : public StorageTest {
protected:
    std::string state() const { return path("STATE.BIN"); }

    // A session that uses every kind of slot: images, the synth, DMC, a shared sound, an
    // unaltered IMA ADPCM file and an empty slot; three undo entries with the second current.
    void fill_session() {
        load_slot(0, path("KICK.WAV"), pcm16_wav(saw(3000)));
        load_slot(1, path("SNARE.WAV"), pcm16_wav(saw(2000, 700, -9000)));
        // Same path and same content as slot 1, which makes the store share one block of samples.
        // The pointer comparison below confirms it; without sharing, the kind 5 record would go
        // untested.
        load_slot(4, path("SNARE.WAV"), pcm16_wav(saw(2000, 700, -9000)));
        set_synth(store, 2);
        load_slot(3, path("BASS.DMC"), dmc_bytes(64));
        ima_ = ima_wav(3);
        load_slot(5, path("HAT.WAV"), ima_);
        ASSERT_EQ(store->slots[4].pcm, store->slots[1].pcm);
        // With no image in memory, the save has to take this sound's bytes from HAT.WAV itself, so
        // the file must still be on disk at that time.
        ASSERT_EQ(store->slots[5].image, nullptr);

        undo_record(&undo, sample_sequence(100000, 3), false, 0);
        undo_record(&undo, sample_sequence(150000, 9), false, 1000);
        // Steps back from the third entry to the second, which makes live equal to the current
        // entry while a later one remains to redo.
        ASSERT_TRUE(undo_step(&undo, &live, false, 2000));

        std::strcpy(identity.kit_name, "KICKS");
        std::strcpy(identity.kit_folder, "A");
        std::strcpy(identity.seq_name, "BEAT");
        std::strcpy(identity.seq_folder, "B");
        for (int k = 0; k < kKitSlots; ++k) std::strcpy(identity.kit_paths[k], store->slots[k].path);
        std::strcpy(identity.seq_text, text_of(sample_sequence(90000, 5)).c_str());
        identity.from_clipboard = true;
    }
    // Forgets everything the session holds.
    void wipe() {
        for (int k = 0; k < kSlotCount; ++k) clear_slot(store, k);
        init_sequence(&live);
        std::memset(&identity, 0, sizeof identity);
        undo_reset(&undo, live);
        engine.reloads.clear();
        engine.stopped_slots.clear();
    }
    StateResult restore(std::string* message) {
        // The buffer starts uninitialised, so this relies on restore_state writing a terminated
        // text for every result, an empty one when there is nothing to report.
        char m[kStateMessageSize];
        StateResult r = restore_state(session, m);
        *message = m;
        return r;
    }
    Bytes ima_;
};

// Copies of everything are taken before the save, and the file's layout is checked before the
// wipe, so a failure shows whether saving or restoring went wrong.
TEST_F(StateFile, TheWholeSessionComesBack) {
    fill_session();
    const Sequence saved_live = live;
    const LoadedIdentity saved_id = identity;
    std::vector<std::vector<int16_t>> sounds;
    for (int k = 0; k < kKitSlots; ++k) sounds.push_back(samples(k));
    const Bytes dmc(store->slots[3].dmc_bytes, store->slots[3].dmc_bytes + store->slots[3].dmc_size);

    const int size_before = undo.size;
    ASSERT_TRUE(save_state(session));
    EXPECT_EQ(window.edits_ended, 1);
    EXPECT_EQ(undo.size, size_before);  // the live state was already the current entry
    EXPECT_LT(undo.current, undo.size - 1);
    const int saved_size = undo.size, saved_current = undo.current;
    std::vector<Sequence> entries;
    for (int i = 0; i < undo.size; ++i) entries.push_back(undo_entry(undo, i));

    Bytes file = get_file(state());
    ASSERT_GT(file.size(), 12u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "ZAVSTATE");
    EXPECT_EQ(get_u32(&file[8]), 5u);
    StateLayout l = layout_of(file);
    // The walk must end exactly at the last byte: a wrong payload length or trailing data would
    // make the two differ.
    EXPECT_EQ(l.end, file.size());
    // In slot order: two images, the synth, DMC bytes, a sound shared with an earlier slot, the
    // ADPCM file as an image, and an empty slot.
    EXPECT_EQ(l.kinds, (std::vector<int>{2, 2, 4, 3, 5, 2, 0}));
    EXPECT_EQ(l.counts[4], 1u);       // the shared sound names slot 1
    EXPECT_EQ(l.counts[3], 64u);      // the raw DMC bytes
    EXPECT_EQ(l.counts[5], ima_.size());  // the unaltered ADPCM file, byte for byte

    wipe();
    std::string message = "x";
    ASSERT_EQ(restore(&message), kStateOk);
    EXPECT_EQ(message, "");
    EXPECT_TRUE(same(live, saved_live));
    EXPECT_STREQ(identity.kit_name, "KICKS");
    EXPECT_STREQ(identity.kit_folder, "A");
    EXPECT_STREQ(identity.seq_name, "BEAT");
    EXPECT_STREQ(identity.seq_folder, "B");
    EXPECT_STREQ(identity.seq_text, saved_id.seq_text);
    EXPECT_TRUE(identity.from_clipboard);
    for (int k = 0; k < kKitSlots; ++k) EXPECT_STREQ(identity.kit_paths[k], saved_id.kit_paths[k]);
    ASSERT_EQ(undo.size, saved_size);
    EXPECT_EQ(undo.current, saved_current);
    for (int i = 0; i < undo.size; ++i) EXPECT_TRUE(same(undo_entry(undo, i), entries[i])) << i;

    for (int k = 0; k < kKitSlots; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(samples(k), sounds[k]);
        EXPECT_STREQ(store->slots[k].path, saved_id.kit_paths[k]);
    }
    EXPECT_EQ(store->slots[4].pcm, store->slots[1].pcm);  // one copy, shared
    EXPECT_TRUE(store->slots[2].is_synth);
    ASSERT_TRUE(store->slots[3].is_dmc);
    EXPECT_EQ(Bytes(store->slots[3].dmc_bytes, store->slots[3].dmc_bytes + store->slots[3].dmc_size), dmc);
    EXPECT_EQ(store->slots[5].source_format, kFormatImaAdpcm);
    // Before the save this was null because the bytes lived in HAT.WAV. After a restore the slot
    // holds them itself.
    ASSERT_NE(store->slots[5].image, nullptr);
    EXPECT_EQ(Bytes(store->slots[5].image, store->slots[5].image + store->slots[5].image_size), ima_);
    EXPECT_EQ(store->slots[6].frames, 0u);
    EXPECT_EQ(store->slots[6].path[0], 0);

    EXPECT_EQ(engine.stopped_slots.size(), 7u);
    EXPECT_EQ(engine.reloads, std::vector<bool>{false});
    EXPECT_GE(window.refreshes, 1);
}

// Comparing whole files catches losses that a field-by-field check could miss, such as an image
// changing when it is encoded a second time. It also needs the second save to add no undo entry,
// which holds because live equals the current one.
TEST_F(StateFile, AWrittenStateReadsBackTheSame) {
    fill_session();
    ASSERT_TRUE(save_state(session));
    Bytes first = get_file(state());
    wipe();
    ASSERT_EQ(restore_state(session, nullptr), kStateOk);
    ASSERT_TRUE(save_state(session));
    EXPECT_EQ(get_file(state()), first);
}

TEST_F(StateFile, ASoundFromAnotherFormatIsStoredAsItPlays) {
    // A sound read through libsndfile is stored as its compact image (kind 2) and comes back
    // as the same samples, still naming the format it was read from.
    make_dirs(path("src"));
    const std::vector<int16_t> tone = saw(3000);
    load_slot(1, path("src/pad.aiff"), aiff(1, 44100, 16, std::vector<int32_t>(tone.begin(), tone.end())));
    const uint32_t format = store->slots[1].source_format;
    // Makes sure the load really took the libsndfile path; otherwise the checks below would prove
    // nothing about it.
    ASSERT_TRUE(is_sound_file_format(format));
    const std::vector<int16_t> played = samples(1);
    ASSERT_TRUE(save_state(session));
    EXPECT_EQ(layout_of(get_file(state())).kinds[1], 2);
    wipe();
    ASSERT_EQ(restore_state(session, nullptr), kStateOk);
    EXPECT_EQ(samples(1), played);
    EXPECT_EQ(store->slots[1].source_format, format);
    EXPECT_STREQ(store->slots[1].name, "pad.aiff");
}

// The history starts with one entry. Live now differs from it, so saving appends a second entry
// and makes it current: the file holds count 2 and, in the next byte, position 1.
TEST_F(StateFile, SavingFirstRecordsTheLiveSequenceInTheHistory) {
    live.tempo = 130000;
    ASSERT_TRUE(save_state(session));
    ASSERT_EQ(undo.size, 2);
    EXPECT_EQ(undo.current, 1);
    Bytes file = get_file(state());
    StateLayout l = layout_of(file);
    EXPECT_EQ(file[l.count_at], 2);
    EXPECT_EQ(file[l.count_at + 1], 1);
    wipe();
    ASSERT_EQ(restore_state(session, nullptr), kStateOk);
    EXPECT_EQ(undo_entry(undo, 1).tempo, 130000);
    EXPECT_EQ(live.tempo, 130000);
    EXPECT_FALSE(identity.from_clipboard);
}

// A missing file has its own result, unlike an empty one, which counts as unreadable. The tempo
// set here shows that live is left alone.
TEST_F(StateFile, AMissingFileStartsFreshWithoutAMessage) {
    live.tempo = 123000;
    std::string message = "x";
    EXPECT_EQ(restore(&message), kStateNoFile);
    EXPECT_EQ(message, "");
    EXPECT_EQ(live.tempo, 123000);
    EXPECT_TRUE(engine.reloads.empty());
}

// Keeps a good file and its layout, then swaps the session for one with easily recognised values.
// Each test damages a copy of good_ and checks that the refused restore changed none of those
// values.
class BrokenState : public StateFile {
protected:
    void SetUp() override {
        StateFile::SetUp();
        fill_session();
        ASSERT_TRUE(save_state(session));
        good_ = get_file(state());
        layout_ = layout_of(good_);
        // What a failed restore must leave alone.
        init_sequence(&live);
        live.tempo = 111000;
        for (int k = 0; k < kSlotCount; ++k) clear_slot(store, k);
        set_synth(store, 0);
        std::memset(&identity, 0, sizeof identity);
        std::strcpy(identity.kit_name, "LIVE");
        undo_reset(&undo, live);
        engine.stopped_slots.clear();
    }
    // The looping tests call this after each case without setting up again. That works because a
    // refused restore must leave the session as it was, so one case that leaks state makes the
    // later ones fail too.
    void expect_untouched() {
        EXPECT_EQ(live.tempo, 111000);
        EXPECT_TRUE(store->slots[0].is_synth);
        for (int k = 1; k < kKitSlots; ++k) EXPECT_EQ(store->slots[k].frames, 0u) << k;
        EXPECT_STREQ(identity.kit_name, "LIVE");
        EXPECT_EQ(undo.size, 1);
        EXPECT_TRUE(engine.reloads.empty());
        EXPECT_TRUE(engine.stopped_slots.empty());
    }
    Bytes good_;
    StateLayout layout_;
};

TEST_F(BrokenState, AnotherVersionIsRefusedWithItsReason) {
    // One version above and two below the accepted ones; 4 and 5 can be read. The number is
    // little-endian, so changing its low byte at offset 8 is enough.
    for (uint32_t version : {6u, 3u, 0u}) {
        SCOPED_TRACE(version);
        Bytes b = good_;
        b[8] = static_cast<uint8_t>(version);
        put_file(state(), b);
        std::string message;
        EXPECT_EQ(restore(&message), kStateOtherVersion);
        EXPECT_EQ(message,
                  "couldn't recover the prior session.\nSTATE.BIN is from another version of zav.\nzav will start "
                  "fresh.");
        expect_untouched();
    }
}

TEST_F(BrokenState, AFileCutShortAnywhereCannotBeRead) {
    const size_t s0 = layout_.slot_at[0];
    // The cuts fall before and inside the magic, the version, the identity, a text length, the
    // undo bytes, and the slot records and payloads. For instance, s0 + 530 ends inside the format
    // number, and slot 3 keeps 20 of its 64 DMC bytes. The last cut drops a single byte.
    const size_t cuts[] = {0, 5, 8, 11, 12, 40, kIdentityEnd - 1, kIdentityEnd + 1, layout_.clip_at,
                           layout_.count_at + 1, layout_.count_at + 5, s0 - 1, s0 + 100, s0 + 530,
                           s0 + kSlotRecordSize + 10, layout_.slot_at[3] + kSlotRecordSize + 20,
                           layout_.slot_at[6] + 10, good_.size() - 1};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        put_file(state(), Bytes(good_.begin(), good_.begin() + static_cast<long>(cut)));
        std::string message;
        EXPECT_EQ(restore(&message), kStateUnreadable);
        EXPECT_EQ(message, kReadFailure);
        expect_untouched();
    }
}

TEST_F(BrokenState, BadFieldsCannotBeRead) {
    struct Case {
        const char* what;
        size_t at;
        Bytes bytes;
    };
    const size_t s0 = layout_.slot_at[0], s4 = layout_.slot_at[4];
    // Each case overwrites a few bytes and leaves the rest valid, so the named field is what gets
    // refused. The oversized count is 0x00A00001, or 10485761, one more than 10 MB. With 3 undo
    // entries the positions run from 0 to 2. A shared slot must name an earlier slot that holds a
    // sound, which rules out itself, slot 5 and the synth in slot 2.
    const Case cases[] = {
        {"magic", 0, {'X'}},
        {"undo count 34", layout_.count_at, {34, 0}},
        {"undo count 3 with position 3", layout_.count_at, {3, 3}},
        {"live text too long", kIdentityEnd, {0x00, 0x04}},
        {"live text empty", kIdentityEnd, {0x00, 0x00}},
        {"live text not a sequence", kIdentityEnd + 2, {'#', '#', '#'}},
        {"slot kind 6", s0 + 520, {6}},
        {"payload count over 10 MB", s0 + 521, {0x01, 0x00, 0xA0, 0x00}},
        {"image without a rate", s0 + 525, {0, 0, 0, 0}},
        {"shared with itself", s4 + 521, {4, 0, 0, 0}},
        {"shared with the synth", s4 + 521, {2, 0, 0, 0}},
        {"shared with a later slot", s4 + 521, {5, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good_;
        std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + static_cast<long>(c.at));
        put_file(state(), b);
        std::string message;
        EXPECT_EQ(restore(&message), kStateUnreadable);
        EXPECT_EQ(message, kReadFailure);
        expect_untouched();
    }
}

// Version 4 itself is accepted, so the refusal comes from slot 4's kind 5 record, and the result
// is kStateUnreadable rather than kStateOtherVersion.
TEST_F(BrokenState, AVersion4FileMayNotShareSounds) {
    Bytes b = good_;
    b[8] = 4;
    put_file(state(), b);
    std::string message;
    EXPECT_EQ(restore(&message), kStateUnreadable);
    expect_untouched();
}

// The record's structure is still valid, so the damage costs one slot and not the session. Slot 0
// loses its path along with its sound, while slot 1 still loads.
TEST_F(BrokenState, AnImageThatIsNoWavComesBackEmptyWithoutAMessage) {
    Bytes b = good_;
    b[layout_.slot_at[0] + kSlotRecordSize] = 'X';  // "RIFF" -> "XIFF"
    put_file(state(), b);
    std::string message = "x";
    ASSERT_EQ(restore(&message), kStateOk);
    EXPECT_EQ(message, "");
    EXPECT_EQ(store->slots[0].frames, 0u);
    EXPECT_EQ(store->slots[0].path[0], 0);
    EXPECT_GT(store->slots[1].frames, 0u);
}

class HandMadeState : public StateFile {
protected:
    // The identity, sequence and undo part of a file of an empty session, then the given slots.
    Bytes file(uint32_t version, const std::vector<Bytes>& slots) {
        if (head_.empty()) {
            ArenaScope keep(&env_->work);
            EXPECT_TRUE(save_state(session));
            Bytes b = get_file(state());
            head_ = Bytes(b.begin(), b.begin() + static_cast<long>(layout_of(b).slot_at[0]));
        }
        Bytes out = head_;
        out[8] = static_cast<uint8_t>(version);
        for (const Bytes& s : slots) put_bytes(&out, s);
        return out;
    }
    Bytes head_;
};

TEST_F(HandMadeState, RawSamplesAndDmcStreamsAreRead) {
    Bytes raw = pcm16_data({1000, -2000, 3000, -4000, 5000});
    Bytes dmc = dmc_bytes(3);
    Bytes empty = slot_record("", 0, 0, 0, 0, {});
    // Five samples are ten payload bytes. Three DMC bytes decode to 24 samples, eight for each
    // byte. The synth sits in the last slot here, which shows it is not tied to slot 2.
    put_file(state(), file(4, {slot_record("/s/RAW.WAV", 1, 5, 22050, 1, raw), slot_record("/s/D.DMC", 3, 3, 4182,
                                                                                          kFormatDmc, dmc),
                               empty, empty, empty, empty, slot_record("SYNTH", 4, 0, 0, 0, {})}));
    ASSERT_EQ(restore_state(session, nullptr), kStateOk);
    EXPECT_EQ(samples(0), (std::vector<int16_t>{1000, -2000, 3000, -4000, 5000}));
    EXPECT_EQ(store->slots[0].rate, 22050u);
    EXPECT_STREQ(store->slots[0].path, "/s/RAW.WAV");
    EXPECT_STREQ(store->slots[0].name, "RAW.WAV");
    ASSERT_TRUE(store->slots[1].is_dmc);
    EXPECT_EQ(store->slots[1].frames, 24u);
    std::vector<int16_t> decoded(24);
    dmc_decode(dmc.data(), 3, decoded.data());
    EXPECT_EQ(samples(1), decoded);
    EXPECT_TRUE(store->slots[6].is_synth);
}

TEST_F(HandMadeState, AStreamThatDoesNotFitInASlotIsAMemoryFailure) {
    // 10 MB of DMC bytes decode to 160 MB of samples, far more than a slot holds.
    Bytes big = slot_record("/s/BIG.DMC", 3, kStateMaxCount, 4182, kFormatDmc, Bytes(kStateMaxCount, 0x55));
    Bytes empty = slot_record("", 0, 0, 0, 0, {});
    put_file(state(), file(5, {big, empty, empty, empty, empty, empty, empty}));
    char message[kStateMessageSize];
    EXPECT_EQ(restore_state(session, message), kStateNoSampleMemory);
    EXPECT_STREQ(message,
                 "couldn't recover the prior session.\nnot enough memory for STATE.BIN's samples.\nzav will start "
                 "fresh.");
}

TEST_F(StateFile, AnInterruptedSaveLeavesTheOldStateReadable) {
    fill_session();
    live.tempo = 140000;
    ASSERT_TRUE(save_state(session));
    const Bytes old = get_file(state());

    live.tempo = 99000;
    load_slot(6, path("LONG.WAV"), pcm16_wav(saw(40000, 11)));
    // Taken after LONG.WAV is written, so a difference in the listing later can come from the save
    // alone.
    const std::string names = folder_names(dir_);
    {
        // Half the old size stops the save partway, as the new state holds the old sounds and one
        // more. The limit lasts for this block, so the reads and the restore below run without it.
        FileSizeLimit limit(old.size() / 2);
        EXPECT_FALSE(save_state(session));
    }
    EXPECT_EQ(get_file(state()), old);
    EXPECT_EQ(folder_names(dir_), names);  // no scratch file left behind

    wipe();
    ASSERT_EQ(restore_state(session, nullptr), kStateOk);
    EXPECT_EQ(live.tempo, 140000);
    EXPECT_EQ(store->slots[6].frames, 0u);
}

TEST_F(StateFile, ASoundWhoseSourceFileIsGoneIsStoredAsItsImage) {
    load_slot(0, path("HAT.WAV"), ima_wav(2));
    const std::vector<int16_t> before = samples(0);
    // With the file gone and no image in memory, the save has to encode the decoded samples again.
    // That is lossy, so the test compares the number of samples and not their values.
    ASSERT_EQ(std::remove(path("HAT.WAV").c_str()), 0);
    ASSERT_TRUE(save_state(session));
    EXPECT_EQ(layout_of(get_file(state())).kinds[0], 2);
    wipe();
    ASSERT_EQ(restore_state(session, nullptr), kStateOk);
    // Re-encoded, so not the same samples, but as many of them and still a sound.
    EXPECT_EQ(samples(0).size(), before.size());
    EXPECT_EQ(store->slots[0].source_format, kFormatImaAdpcm);
}

// load_state_file fills a sequence and a store given by the caller instead of a session. The same
// file must give the same sequence and samples, with slots 1 and 4 still sharing one block.
TEST_F(StateFile, ZavcliLoadsAStateIntoASequenceAndAStore) {
    fill_session();
    const Sequence saved = live;
    const std::vector<int16_t> kick = samples(0);
    ASSERT_TRUE(save_state(session));

    SampleStore* other = new SampleStore;
    ASSERT_TRUE(init_store(other));
    Sequence seq;
    init_sequence(&seq);
    EXPECT_EQ(load_state_file(state().c_str(), &seq, other, &env_->work), kStateOk);
    EXPECT_TRUE(same(seq, saved));
    // Checked first, with an ASSERT, so that memcmp below cannot read past the end of a shorter
    // sound.
    ASSERT_EQ(other->slots[0].frames, kick.size());
    EXPECT_EQ(std::memcmp(other->slots[0].pcm, kick.data(), kick.size() * 2), 0);
    EXPECT_EQ(other->slots[4].pcm, other->slots[1].pcm);
    EXPECT_EQ(load_state_file(path("NONE.BIN").c_str(), &seq, other, &env_->work), kStateNoFile);
    release_store(other);
    delete other;
}

}  // namespace
