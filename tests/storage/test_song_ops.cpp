/*
 * Checks the operations that replace or hand out the whole live state: clipboard copy and paste,
 * dropped files, the command line and clearing everything. Each test sets up the live sequence,
 * the identity and the fakes, calls one operation on the session, then compares its result, the
 * state left behind and the messages shown. The clipboard is a fake that can be told to fail,
 * while files are real ones in the test folder. A refused operation has to leave the live sequence
 * and its name alone, so many checks look at what did not change.
 */
#include "storage/song_ops.h"

#include "model/numeric.h"
#include "storage_fixture.h"

namespace {

struct FakeClipboard {
    std::string text;
    bool can_set = true;
    bool can_get = true;
    int sets = 0;
};

// A refused set still counts as a call but keeps the old text, as the flag is tested between the
// two steps.
bool clip_set(void* c, const char* text) {
    auto* f = static_cast<FakeClipboard*>(c);
    f->sets++;
    if (!f->can_set) return false;
    f->text = text;
    return true;
}

// Copies at most out_size - 1 bytes and closes them with a NUL, but reports the full length, so
// the caller can tell that a text was cut. With an out_size of 4, the text "HELLO" gives "HEL" and
// a length of 5.
bool clip_get(void* c, char* out, uint32_t out_size, uint32_t* length) {
    auto* f = static_cast<FakeClipboard*>(c);
    if (!f->can_get) return false;
    size_t n = f->text.size() < out_size - 1 ? f->text.size() : out_size - 1;
    std::memcpy(out, f->text.data(), n);
    out[n] = 0;
    *length = static_cast<uint32_t>(f->text.size());
    return true;
}

class SongOps : public StorageTest {
protected:
    void SetUp() override {
        // The base fixture comes first, as it prepares the session and store that the tests go on
        // to use.
        StorageTest::SetUp();
        // The clipboard keeps a pointer to the fake, so a test can change the fake's flags or text
        // later and the next call sees it.
        clipboard = {&fake, clip_set, clip_get};
    }
    // Joins the messages in order with a bar after each, so one comparison checks text, order and
    // number, and an empty string means nothing was shown.
    std::string messages() const {
        std::string s;
        for (const std::string& m : window.messages) s += m + "|";
        return s;
    }
    const char* label() const { return library_marks(identity, *store, live).sequence_label; }
    FakeClipboard fake;
    Clipboard clipboard;
};

TEST_F(SongOps, CopyAndPasteCarryTheSequence) {
    live = sample_sequence(141000, 13);
    // Kept aside because the live sequence is reset before the paste, which has to bring back
    // exactly this one.
    const Sequence copied = live;
    ASSERT_EQ(copy_to_clipboard(session, clipboard), kStorageOk);
    EXPECT_EQ(fake.text, text_of(copied));
    EXPECT_EQ(window.copied, 1);
    EXPECT_EQ(window.edits_ended, 1);

    init_sequence(&live);
    // A name and a running engine are set up so that the paste can be seen to drop the name, stop
    // once and reload with a restart.
    std::strcpy(identity.seq_name, "BEAT");
    engine.playing = true;
    ASSERT_EQ(paste_from_clipboard(session, clipboard), kStorageOk);
    EXPECT_TRUE(same(live, copied));
    EXPECT_STREQ(identity.seq_name, "");
    EXPECT_TRUE(identity.from_clipboard);
    EXPECT_STREQ(label(), "[CLIP]");
    EXPECT_TRUE(library_marks(identity, *store, live).sequence_changed);
    EXPECT_EQ(engine.stops, 1);
    EXPECT_EQ(engine.reloads, std::vector<bool>{true});  // it played: restarted
    EXPECT_EQ(messages(), "");
}

// The length limit is tried with one sequence padded by line ends: the full padding is refused and
// its first 1023 characters are accepted, so only the length decides. These refusals come back as
// a result without a message.
TEST_F(SongOps, ClipboardTextsThatAreNoSequence) {
    const std::string good = text_of(sample_sequence(100000, 4));
    std::string long_text = good;
    while (long_text.size() < 1024) long_text += "\r\n";
    struct Case {
        const char* what;
        std::string text;
        StorageResult result;
    };
    const Case cases[] = {
        {"plain words", "hello there", kStorageNotSequence},
        {"empty", "", kStorageNotSequence},
        {"a sequence made 1024 long", long_text, kStorageNotSequence},
        {"a sequence made 1023 long", long_text.substr(0, 1023), kStorageOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from a reset sequence, or a tempo of 100000 left by an earlier good
        // paste would hide a refusal that changed nothing.
        init_sequence(&live);
        identity.from_clipboard = false;
        fake.text = c.text;
        EXPECT_EQ(paste_from_clipboard(session, clipboard), c.result);
        EXPECT_EQ(identity.from_clipboard, c.result == kStorageOk);
        EXPECT_EQ(live.tempo == 100000, c.result == kStorageOk);
        EXPECT_EQ(messages(), "");
    }
}

TEST_F(SongOps, ClipboardFailuresAreReported) {
    fake.can_set = false;
    fake.can_get = false;
    const Sequence before = live;
    EXPECT_EQ(copy_to_clipboard(session, clipboard), kStorageCopyFailed);
    EXPECT_EQ(window.copied, 0);
    EXPECT_EQ(paste_from_clipboard(session, clipboard), kStorageClipboardUnreadable);
    EXPECT_EQ(messages(), "couldn't copy sequence to clipboard.|couldn't read the clipboard.|");
    EXPECT_TRUE(same(live, before));
}

// The ending is matched in any letter case and must come last, so NOTE.TXT.BAK is refused although
// it holds a good sequence. A wrong ending is refused silently, while an empty, oversized,
// unreadable or absent file is reported as damaged.
TEST_F(SongOps, DroppedFiles) {
    const Sequence beat = sample_sequence(155000, 6);
    put_text_file(path("SONG.TXT"), text_of(beat));
    put_text_file(path("song2.Txt"), text_of(beat));
    put_text_file(path("EMPTY.TXT"), "");
    put_text_file(path("JUNK.TXT"), "not a sequence");
    put_text_file(path("BIG.TXT"), text_of(beat) + std::string(65536, '\n'));
    put_text_file(path("KICK.WAV"), text_of(beat));
    put_text_file(path("NOTE.TXT.BAK"), text_of(beat));
    struct Case {
        const char* file;
        StorageResult result;
        const char* message;
    };
    const Case cases[] = {
        {"SONG.TXT", kStorageOk, ""},
        {"song2.Txt", kStorageOk, ""},
        {"EMPTY.TXT", kStorageSequenceDamaged, "this sequence is damaged.|"},
        {"JUNK.TXT", kStorageSequenceDamaged, "this sequence is damaged.|"},
        {"BIG.TXT", kStorageSequenceDamaged, "this sequence is damaged.|"},
        {"GONE.TXT", kStorageSequenceDamaged, "this sequence is damaged.|"},
        {"KICK.WAV", kStorageNotTextFile, ""},
        {"NOTE.TXT.BAK", kStorageNotTextFile, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        init_sequence(&live);
        std::memset(&identity, 0, sizeof identity);
        // The old name shows the outcome: a good drop clears it, a refused one keeps it.
        std::strcpy(identity.seq_name, "BEAT");
        window.messages.clear();
        EXPECT_EQ(drop_sequence_file(session, path(c.file).c_str()), c.result);
        EXPECT_EQ(messages(), c.message);
        if (c.result == kStorageOk) {
            EXPECT_TRUE(same(live, beat));
            EXPECT_STREQ(identity.seq_name, "");
            EXPECT_STREQ(label(), "[CLIP]");
        } else {
            Sequence fresh;
            init_sequence(&fresh);
            EXPECT_TRUE(same(live, fresh));
            EXPECT_STREQ(identity.seq_name, "BEAT");
            EXPECT_FALSE(identity.from_clipboard);
        }
    }
}

// The text before the blank is the folder and the text after it the name, and the same pair picks
// both the kit and the sequence.
TEST_F(SongOps, TheCommandLineLoadsAKitAndASequence) {
    make_dirs(path("KITS/GRP/DRUMS"));
    put_text_file(path("KITS/GRP/DRUMS/KIT.TXT"),
                  "[k]\n[c1] SYNTH\n[c2] NULL\n[c3] NULL NULL\n[c4] NULL\n[c5] NULL\n[c6] NULL\n");
    make_dirs(path("SEQS/GRP"));
    put_text_file(path("SEQS/GRP/DRUMS.TXT"), text_of(sample_sequence(111000, 3)));
    put_text_file(path("SEQS/TOP.TXT"), text_of(sample_sequence(122000, 3)));

    EXPECT_EQ(load_from_command_line(session, "GRP DRUMS"), kStorageOk);
    EXPECT_TRUE(store->slots[0].is_synth);
    EXPECT_STREQ(identity.kit_name, "DRUMS");
    EXPECT_STREQ(identity.kit_folder, "GRP");
    EXPECT_EQ(live.tempo, 111000);
    EXPECT_STREQ(identity.seq_name, "DRUMS");
    EXPECT_EQ(messages(), "");

    // A leading blank is the top level; there is a sequence but no kit, and each says so.
    EXPECT_EQ(load_from_command_line(session, " TOP"), kStorageKitDamaged);
    // The missing kit decides the result, yet the sequence is still loaded, and the kit identity
    // stays that of the last good load.
    EXPECT_EQ(live.tempo, 122000);
    EXPECT_STREQ(identity.seq_name, "TOP");
    EXPECT_STREQ(identity.kit_name, "DRUMS");
    EXPECT_EQ(messages(), "the KIT.TXT is damaged.|");

    window.messages.clear();
    // Without a blank the words can't be split into folder and name. Both refusals show the same
    // message but return different results, and neither touches the live tempo.
    EXPECT_EQ(load_from_command_line(session, "NOBLANK"), kStorageCancelled);
    EXPECT_EQ(load_from_command_line(session, "../.. etc"), kStorageBadName);
    EXPECT_EQ(messages(), "names are up to 8 alphanumeric characters.|names are up to 8 alphanumeric characters.|");
    EXPECT_EQ(live.tempo, 122000);
}

TEST_F(SongOps, ClearEverythingAsksFirstAndKeepsTheUndoHistory) {
    make_dirs(path("src"));
    load_slot(0, path("src/kick.wav"), pcm16_wav(saw(1000)));
    set_synth(store, 3);
    live = sample_sequence(150000, 8);
    // A state recorded beforehand shows that clearing adds to the history and doesn't empty it.
    undo_record(&undo, live, false, 0);
    std::strcpy(identity.kit_name, "KIT");
    std::strcpy(identity.seq_name, "SEQ");
    identity.from_clipboard = true;

    // The first answer is no, after which the tempo and the loaded sound must still be there.
    window.answers = {false};
    EXPECT_EQ(clear_everything(session), kStorageCancelled);
    EXPECT_EQ(window.questions, std::vector<std::string>{"this will clear everything. are you sure? [nope/clear it]"});
    EXPECT_EQ(live.tempo, 150000);
    EXPECT_GT(store->slots[0].frames, 0u);

    // The new tempo is predicted from a copy of the seed, taken before the call because clearing
    // moves the real one on. Matching seeds afterwards show that clearing drew one tempo and
    // nothing more.
    uint32_t expected_seed = random;
    const int32_t expected_tempo = random_tempo(&expected_seed);
    engine.playing = true;
    window.answers = {true};
    EXPECT_EQ(clear_everything(session), kStorageOk);
    Sequence fresh;
    init_sequence(&fresh);
    fresh.tempo = expected_tempo;
    EXPECT_TRUE(same(live, fresh));
    EXPECT_EQ(random, expected_seed);
    for (int k = 0; k < kSlotCount; ++k) {
        EXPECT_EQ(store->slots[k].frames, 0u) << k;
        EXPECT_FALSE(store->slots[k].is_synth) << k;
    }
    EXPECT_STREQ(identity.kit_name, "");
    EXPECT_STREQ(identity.seq_name, "");
    EXPECT_FALSE(identity.from_clipboard);
    EXPECT_EQ(engine.reloads, std::vector<bool>{true});
    EXPECT_EQ(undo.size, 2);  // the cleared state can be undone
    EXPECT_EQ(undo_entry(undo, 1).tempo, 150000);
}

// The beats run from 80 to 199 and the thousandths from 0 to 999, so tempos lie between 80000 and
// 199999. The seed is fixed and the outcome repeats, and 20000 draws are plenty to land within 500
// of both ends.
TEST_F(SongOps, RandomTemposSpanEightyToTwoHundred) {
    uint32_t seed = 1;
    int32_t lo = 1 << 30, hi = 0;
    for (int i = 0; i < 20000; ++i) {
        int32_t t = random_tempo(&seed);
        lo = t < lo ? t : lo;
        hi = t > hi ? t : hi;
    }
    EXPECT_GE(lo, 80000);
    EXPECT_LT(lo, 80500);
    EXPECT_LE(hi, 199999);
    EXPECT_GT(hi, 199500);
    // Two draws per tempo: the first picks the whole beats, the second the thousandths.
    uint32_t a = 77, b = 77;
    const int32_t t = random_tempo(&a);
    // The order matters: r1 is drawn before r2, as declarators in one declaration are evaluated
    // from left to right.
    const uint32_t r1 = random_next(&b), r2 = random_next(&b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(t / 1000, 80 + static_cast<int32_t>(r1 % 120));
    EXPECT_EQ(t % 1000, static_cast<int32_t>(r2 % 1000));
}

}  // namespace
