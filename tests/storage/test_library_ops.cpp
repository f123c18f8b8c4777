/*
 * Drives library save, load, match and rename calls against real folders on disk and checks four
 * things after each: the files, the loaded identity, the slots or live sequence, and what the
 * window and engine recorded. A typical case fills slots from files under src or writes library
 * files by hand, makes the call through the shared session, then reads the folder back. Answers to
 * overwrite and rename questions are queued in window.answers before the call that asks. The
 * failure cases matter as much as the successes: a refused or failed call must leave disk and
 * session as they were.
 */
#include "storage/library_ops.h"

#include "storage_fixture.h"

namespace {

// A complete kit text with no samples, so a kit folder can be made without any sound files. The
// seven entries fill slots 0 to 6 in order; the c3 line carries two of them, slots 2 and 3, which
// is why c4 lands in slot 4.
const char kSevenNulls[] = "[k]\r\n[c1] NULL\r\n[c2] NULL\r\n[c3] NULL NULL\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n";

// An IMA ADPCM file of whole blocks that starts loud, so nothing is trimmed on load.
Bytes ima_file(int blocks) { return loud_ima_wav(blocks, 9000, 12, 5); }

// Path and text helpers shared by the cases. The session, store, identity, live sequence, window
// and engine they work on come from StorageTest.
class LibraryOps : public StorageTest {
protected:
    // An empty rel gives the library root itself, without a trailing slash, so the same helper
    // serves for listing the root and for reaching an entry.
    std::string kits(const std::string& rel = "") const { return path("KITS") + (rel.empty() ? "" : "/" + rel); }
    std::string seqs(const std::string& rel = "") const { return path("SEQS") + (rel.empty() ? "" : "/" + rel); }
    // txt_name is a parameter so that a case can write the file in another letter case, such as
    // kit.txt.
    void write_kit(const std::string& dir, const std::string& txt, const char* txt_name = "KIT.TXT") {
        make_dirs(dir);
        put_text_file(dir + "/" + txt_name, txt);
    }
    // Each message ends in a bar, so one comparison checks the number, order and wording of the
    // messages, and "" means that none was shown. Messages pile up until a case clears
    // window.messages.
    std::string messages() const {
        std::string s;
        for (const std::string& m : window.messages) s += m + "|";
        return s;
    }
    // Asks whether the store still matches the kit recorded in identity; a save, load or rename
    // that updates one without the other shows up here.
    bool kit_changed() const { return library_marks(identity, *store, live).kit_changed; }
};

// ---- saving kits ----

TEST_F(LibraryOps, SavingAKitWritesEachSoundOnceAndNamesItOnEveryLine) {
    // Slots 0 and 4 take the same file, so one copy must serve both lines. Slot 1 takes a
    // different sound that is also called kick.wav but lies in another folder, so it needs a name
    // of its own, KICK__~1.WAV.
    make_dirs(path("src"));
    make_dirs(path("other"));
    load_slot(0, path("src/kick.wav"), pcm16_wav(saw(3000)));
    load_slot(4, path("src/kick.wav"), pcm16_wav(saw(3000)));
    load_slot(1, path("other/kick.wav"), pcm16_wav(saw(2500, 900)));
    set_synth(store, 2);
    // A copy of the slot's bytes, to compare with the written file after the save.
    const Bytes image0(store->slots[0].image, store->slots[0].image + store->slots[0].image_size);

    ASSERT_EQ(save_kit(session, "kicks", ""), kStorageOk) << messages();
    EXPECT_EQ(messages(), "");
    EXPECT_TRUE(window.questions.empty());
    EXPECT_EQ(folder_names(kits()), "KICKS");
    EXPECT_EQ(folder_names(kits("KICKS")), "KICK.WAV,KICK__~1.WAV,KIT.TXT");
    // Slot 2 is the synth and slot 3 is empty, and both stand on the c3 line: "SYNTH NULL". Slots
    // 0 and 4 name the same file.
    EXPECT_EQ(get_text_file(kits("KICKS/KIT.TXT")),
              "[k]\r\n[c1] KICK.WAV\r\n[c2] KICK__~1.WAV\r\n[c3] SYNTH NULL\r\n[c4] KICK.WAV\r\n[c5] NULL\r\n[c6] NULL\r\n");
    EXPECT_EQ(get_file(kits("KICKS/KICK.WAV")), image0);

    EXPECT_STREQ(identity.kit_name, "KICKS");
    EXPECT_STREQ(identity.kit_folder, "");
    EXPECT_STREQ(store->slots[0].path, path("src/kick.wav").c_str());  // not from this kit: kept
    EXPECT_FALSE(kit_changed());
    EXPECT_GE(window.refreshes, 1);
}

// The second save here reads its sounds from the very folder it replaces. If the old kit were
// removed before its files had been copied, the ADPCM file, which has no image in memory, would be
// lost.
TEST_F(LibraryOps, AKitLoadedFromItsFolderIsSavedAgainByteForByte) {
    make_dirs(path("src"));
    const Bytes hat = ima_file(3);
    load_slot(0, path("src/hat.wav"), hat);
    load_slot(1, path("src/snare.wav"), pcm16_wav(saw(2000, 700)));
    ASSERT_EQ(store->slots[0].image, nullptr);  // an unaltered ADPCM file is copied, not re-encoded
    ASSERT_EQ(save_kit(session, "K", "GRP"), kStorageOk) << messages();
    EXPECT_EQ(get_file(kits("GRP/K/HAT.WAV")), hat);
    // The snare is taken as the first save wrote it, not as it was in src, because the point is
    // that saving again does not change it further.
    const Bytes snare = get_file(kits("GRP/K/SNARE.WAV"));

    // Loading moves the slot paths from src into GRP/K, which sets up the save of a kit over its
    // own source files.
    ASSERT_EQ(load_kit(session, "GRP", "K"), kStorageOk) << messages();
    EXPECT_STREQ(store->slots[0].path, kits("GRP/K/HAT.WAV").c_str());
    window.answers = {true};
    ASSERT_EQ(save_kit(session, "K", "GRP"), kStorageOk) << messages();
    // Comparing the whole vector also proves that the first save, into a free name, asked nothing.
    EXPECT_EQ(window.questions, std::vector<std::string>{"K in GRP already exists.\nwant to overwrite it? [nope/overwrite]"});
    EXPECT_EQ(folder_names(kits("GRP")), "K");
    EXPECT_EQ(get_file(kits("GRP/K/HAT.WAV")), hat);
    EXPECT_EQ(get_file(kits("GRP/K/SNARE.WAV")), snare);
    EXPECT_STREQ(store->slots[0].path, kits("GRP/K/HAT.WAV").c_str());
    EXPECT_STREQ(store->slots[1].path, kits("GRP/K/SNARE.WAV").c_str());
    EXPECT_FALSE(kit_changed());
}

// A save that breaks off midway must leave the old kit's files, the folder around it and the
// identity untouched.
TEST_F(LibraryOps, AFailedKitSaveLeavesTheOldKitAsItWas) {
    make_dirs(path("src"));
    load_slot(0, path("src/kick.wav"), pcm16_wav(saw(600)));
    ASSERT_EQ(save_kit(session, "OLDKIT", ""), kStorageOk);
    const std::string names = folder_names(kits("OLDKIT"));
    const Bytes txt = get_file(kits("OLDKIT/KIT.TXT")), kick = get_file(kits("OLDKIT/KICK.WAV"));
    const LoadedIdentity before = identity;

    // The same path now holds a far longer sound than the 600 frames saved before, so its file
    // cannot fit under the limit set below.
    load_slot(0, path("src/kick.wav"), pcm16_wav(saw(60000, 3)));
    load_slot(1, path("src/snare.wav"), pcm16_wav(saw(500, 1000)));
    window.answers = {true};
    {
        // The limit is the old kick's size plus 100 bytes, enough for a file like the old one but
        // not for the new kick. The block ends the limit's lifetime with the save, before the
        // checks run.
        FileSizeLimit limit(kick.size() + 100);
        EXPECT_EQ(save_kit(session, "OLDKIT", ""), kStorageCantWrite);
    }
    EXPECT_EQ(messages(), "couldn't write KICK.WAV.|");
    EXPECT_EQ(folder_names(kits()), "OLDKIT");  // nothing half-written left beside it
    EXPECT_EQ(folder_names(kits("OLDKIT")), names);
    EXPECT_EQ(get_file(kits("OLDKIT/KIT.TXT")), txt);
    EXPECT_EQ(get_file(kits("OLDKIT/KICK.WAV")), kick);
    // Comparing the raw bytes catches a change in any field of the identity, not just in the kit's
    // name.
    EXPECT_EQ(std::memcmp(&identity, &before, sizeof identity), 0);
}

// Folders with names close to the kit's belong to the user. A save must neither use them as
// working space nor tidy them away.
TEST_F(LibraryOps, KitSavesLeaveTheUsersFoldersBesideTheKitAlone) {
    // Hand-made backups beside the kit, named as the save's own folders once were.
    write_kit(kits("DRUMS.old"), kSevenNulls);
    make_dirs(kits("DRUMS.new"));
    put_text_file(kits("DRUMS.new/NOTES.TXT"), "mine");
    make_dirs(path("src"));
    load_slot(0, path("src/kick.wav"), pcm16_wav(saw(900)));
    // The first pass creates DRUMS and the second replaces it, since the two may handle the folder
    // beside them differently. The queued answer is there for the overwrite question of the second
    // pass.
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save == 0 ? "a new kit" : "over the kit");
        window.answers = {true};
        ASSERT_EQ(save_kit(session, "DRUMS", ""), kStorageOk) << messages();
        EXPECT_EQ(folder_names(kits()), "DRUMS,DRUMS.new,DRUMS.old");
        EXPECT_EQ(folder_names(kits("DRUMS")), "KICK.WAV,KIT.TXT");
        EXPECT_EQ(get_text_file(kits("DRUMS.old/KIT.TXT")), kSevenNulls);
        EXPECT_EQ(get_text_file(kits("DRUMS.new/NOTES.TXT")), "mine");
    }
}

// Each folder stands for one obstacle: A/DRUMS is an existing kit, TOPKIT a kit where a folder is
// asked for, PLAIN a folder without a KIT.TXT, and NESTED a kit that has a folder inside it.
TEST_F(LibraryOps, KitSavesThatMayNotGoAhead) {
    set_synth(store, 0);
    write_kit(kits("A/DRUMS"), kSevenNulls);
    write_kit(kits("TOPKIT"), kSevenNulls);
    make_dirs(kits("PLAIN"));
    write_kit(kits("NESTED"), kSevenNulls);
    make_dirs(kits("NESTED/INNER"));
    struct Case {
        const char* name;
        const char* folder;
        StorageResult result;
        const char* message;
        bool overwrite;  // the answer to the question
        const char* question;
    };
    // The refused rows show neither message nor question, as the names are turned down before
    // anything is asked. NESTED differs: the question is asked and answered with yes, and the save
    // still fails because of the folder inside, so INNER is not deleted.
    const Case cases[] = {
        {"DRUMS", "A", kStorageCancelled, "", false, "DRUMS in A already exists.\nwant to overwrite it? [nope/overwrite]"},
        {"plain", "", kStorageNameIsFolder, "the name PLAIN is already used by a folder. pick another name.|", true, ""},
        {"NESTED", "", kStorageCantWrite, "couldn't write the kit's folder.|", true,
         "NESTED already exists.\nwant to overwrite it? [nope/overwrite]"},
        {"NEW", "TOPKIT", kStorageRefused, "", true, ""},
        {"BAD-NAME", "", kStorageRefused, "", true, ""},
        {"LPT1", "", kStorageRefused, "", true, ""},
        {"OK", "..", kStorageRefused, "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.messages.clear();
        window.questions.clear();
        window.answers = {c.overwrite};
        EXPECT_EQ(save_kit(session, c.name, c.folder), c.result);
        EXPECT_EQ(messages(), c.message);
        // Cases that must not ask expect "", so an unexpected question fails here too.
        EXPECT_EQ(window.questions.empty() ? "" : window.questions[0], std::string(c.question));
        EXPECT_STREQ(identity.kit_name, "");
    }
    EXPECT_EQ(get_text_file(kits("A/DRUMS/KIT.TXT")), kSevenNulls);
    EXPECT_EQ(folder_names(kits("NESTED")), "INNER,KIT.TXT");
    // TOPKIT is itself a kit and so cannot hold another, and "topkit" finds it in spite of the
    // letter case. A is an ordinary folder holding kits, so it is allowed.
    EXPECT_FALSE(save_names_allowed(kLibraryKits, "NEW", "topkit"));
    EXPECT_TRUE(save_names_allowed(kLibraryKits, "NEW", "a"));
}

// The slot keeps its AIFF source format, yet what is written is its image, under the extension
// .WAV.
TEST_F(LibraryOps, ASoundFromAnotherFormatIsSavedInTheKitsOwnForm) {
    // An AIFF (read through libsndfile) goes into the kit as the compact WAV it plays as, named
    // .WAV, and comes back from the kit as the same samples; the session keeps it like any sound.
    make_dirs(path("src"));
    const std::vector<int16_t> tone = saw(3000);
    // The 16-bit samples are widened because the AIFF builder takes 32-bit values; the depth
    // passed to it remains 16.
    std::vector<int32_t> wide(tone.begin(), tone.end());
    load_slot(0, path("src/pad.aiff"), aiff(1, 44100, 16, wide));
    ASSERT_TRUE(is_sound_file_format(store->slots[0].source_format));
    ASSERT_NE(store->slots[0].image, nullptr);
    const Bytes image(store->slots[0].image, store->slots[0].image + store->slots[0].image_size);
    // The samples as played are noted before the slots are cleared, and serve as the reference for
    // what the kit must give back.
    const std::vector<int16_t> played = samples(0);

    ASSERT_EQ(save_kit(session, "PADS", ""), kStorageOk) << messages();
    EXPECT_EQ(folder_names(kits("PADS")), "KIT.TXT,PAD.WAV");
    EXPECT_EQ(get_text_file(kits("PADS/KIT.TXT")),
              "[k]\r\n[c1] PAD.WAV\r\n[c2] NULL\r\n[c3] NULL NULL\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n");
    EXPECT_EQ(get_file(kits("PADS/PAD.WAV")), image);
    // With the slots emptied, the samples compared below can only have come from the saved kit.
    for (int k = 0; k < kSlotCount; ++k) clear_slot(store, k);
    ASSERT_EQ(load_kit(session, "", "PADS"), kStorageOk) << messages();
    EXPECT_EQ(samples(0), played);
}

// ---- loading kits ----

TEST_F(LibraryOps, AKitComesBackFromTheLibrary) {
    // A round trip with one of each kind: a WAV shared by two slots, a DMC, a synth and empty
    // slots.
    make_dirs(path("src"));
    load_slot(0, path("src/kick.wav"), pcm16_wav(saw(3000)));
    load_slot(4, path("src/kick.wav"), pcm16_wav(saw(3000)));
    load_slot(3, path("src/bass.dmc"), Bytes(40, 0x6C));
    set_synth(store, 6);
    ASSERT_EQ(save_kit(session, "KICKS", "A"), kStorageOk);
    std::vector<std::vector<int16_t>> sounds;
    for (int k = 0; k < kKitSlots; ++k) sounds.push_back(samples(k));
    // Slots and identity are both wiped, so whatever is found after the load was read from disk.
    for (int k = 0; k < kSlotCount; ++k) clear_slot(store, k);
    std::memset(&identity, 0, sizeof identity);
    engine.playing = true;

    ASSERT_EQ(load_kit(session, "A", "KICKS"), kStorageOk) << messages();
    EXPECT_EQ(messages(), "");
    for (int k = 0; k < kKitSlots; ++k) EXPECT_EQ(samples(k), sounds[k]) << k;
    // The same pointer, not just equal samples: two lines naming one file share a single decoded
    // sound.
    EXPECT_EQ(store->slots[4].pcm, store->slots[0].pcm);
    EXPECT_TRUE(store->slots[3].is_dmc);
    EXPECT_TRUE(store->slots[6].is_synth);
    EXPECT_STREQ(store->slots[0].path, kits("A/KICKS/KICK.WAV").c_str());
    EXPECT_STREQ(identity.kit_name, "KICKS");
    EXPECT_STREQ(identity.kit_folder, "A");
    EXPECT_FALSE(kit_changed());
    EXPECT_EQ(engine.stops, 1);
    // All seven kit slots are stopped, the empty ones included.
    EXPECT_EQ(engine.stopped_slots.size(), 7u);
    EXPECT_EQ(engine.reloads, std::vector<bool>{true});  // it was playing: restarted
}

// The kit's name, its KIT.TXT and its sample names each differ in case from what is on disk, and
// the text uses bare line feeds instead of the CR LF that a save writes.
TEST_F(LibraryOps, KitFilesAreFoundWhateverTheirLetterCase) {
    write_kit(kits("LOWER"), "[k]\n[c1] KICK.WAV\n[c2] Snare.wav\n[c3] SYNTH NULL\n[c4] KICK.WAV\n[c5] NULL\n[c6] GONE.WAV\n",
              "kit.txt");
    put_file(kits("LOWER/kick.wav"), pcm16_wav(saw(1000)));
    put_file(kits("LOWER/SNARE.WAV"), pcm16_wav(saw(800, 400)));
    ASSERT_EQ(load_kit(session, "", "lower"), kStorageOk) << messages();
    EXPECT_EQ(messages(), "");  // GONE.WAV is missing: an empty slot without a word
    EXPECT_EQ(store->slots[0].frames, 1000u);
    // The path takes the spelling found on disk, kick.wav, not the KICK.WAV of the text.
    EXPECT_STREQ(store->slots[0].path, kits("LOWER/kick.wav").c_str());
    EXPECT_EQ(store->slots[1].frames, 800u);
    EXPECT_TRUE(store->slots[2].is_synth);
    EXPECT_EQ(store->slots[4].pcm, store->slots[0].pcm);
    EXPECT_EQ(store->slots[6].frames, 0u);
    EXPECT_EQ(store->slots[6].path[0], 0);
}

// A load must be all or nothing. Each bad kit is tried against a session that already has a synth,
// a sound and a kit name, and these must survive every case.
TEST_F(LibraryOps, AKitThatFailsToLoadChangesNothing) {
    write_kit(kits("SHORT"), "[k]\n[c1] A.WAV\n");
    write_kit(kits("BADNAME"), "[k]\n[c1] SNARE.MP3\n[c2] NULL\n[c3] NULL NULL\n[c4] NULL\n[c5] NULL\n[c6] NULL\n");
    // GOOD.WAV on the c2 line is valid and comes before the broken BD.WAV on c4. A loader that
    // filled slots as it read would have replaced slot 1 by the time it failed.
    write_kit(kits("KICKS"), "[k]\n[c1] NULL\n[c2] GOOD.WAV\n[c3] NULL NULL\n[c4] BD.WAV\n[c5] NULL\n[c6] NULL\n");
    put_file(kits("KICKS/GOOD.WAV"), pcm16_wav(saw(500)));
    put_file(kits("KICKS/BD.WAV"), Bytes{'n', 'o', 'p', 'e'});
    make_dirs(path("src"));
    load_slot(1, path("src/live.wav"), pcm16_wav(saw(700, 50)));
    set_synth(store, 0);
    std::strcpy(identity.kit_name, "LIVE");
    // The pointer is kept because equal frames alone would not show that the sound had been
    // dropped and loaded again.
    const int16_t* pcm1 = store->slots[1].pcm;

    struct Case {
        const char* folder;
        const char* name;
        StorageResult result;
        const char* message;
    };
    // A kit that does not exist gives the same result and message as one with a damaged text. For
    // a bad sample the message names both the kit and the file.
    const Case cases[] = {
        {"", "SHORT", kStorageKitDamaged, "the KIT.TXT is damaged.|"},
        {"", "BADNAME", kStorageKitDamaged, "the KIT.TXT is damaged.|"},
        {"", "MISSING", kStorageKitDamaged, "the KIT.TXT is damaged.|"},
        {"", "KICKS", kStorageSampleFailed, "KICKS: BD.WAV:\nBD.WAV is damaged or isn't even a wav.|"},
        {"", "KICK-1", kStorageBadName, "names are up to 8 alphanumeric characters.|"},
        {"", "", kStorageBadName, "names are up to 8 alphanumeric characters.|"},
        {"", "con", kStorageBadName, "names are up to 8 alphanumeric characters.|"},
        {"..", "KICKS", kStorageBadName, "names are up to 8 alphanumeric characters.|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.messages.clear();
        EXPECT_EQ(load_kit(session, c.folder, c.name), c.result);
        EXPECT_EQ(messages(), c.message);
        EXPECT_TRUE(store->slots[0].is_synth);
        EXPECT_EQ(store->slots[1].pcm, pcm1);
        EXPECT_EQ(store->slots[1].frames, 700u);
        EXPECT_EQ(store->slots[4].frames, 0u);
        EXPECT_STREQ(identity.kit_name, "LIVE");
        // No reload and no stopped slot: a failed load must not interrupt what is playing.
        EXPECT_TRUE(engine.reloads.empty());
        EXPECT_TRUE(engine.stopped_slots.empty());
    }
}

// This way in takes a folder path and a store instead of a session, and hands its message back in
// a buffer instead of showing it in the window.
TEST_F(LibraryOps, ZavcliLoadsAKitFolder) {
    write_kit(kits("K"), "[k]\n[c1] A.WAV\n[c2] NULL\n[c3] SYNTH NULL\n[c4] NULL\n[c5] NULL\n[c6] NULL\n");
    put_file(kits("K/A.WAV"), pcm16_wav(saw(900)));
    char message[kMessageSize];
    EXPECT_EQ(load_kit_folder(kits("K").c_str(), store, &env_->work, message), kStorageOk);
    EXPECT_EQ(store->slots[0].frames, 900u);
    EXPECT_TRUE(store->slots[2].is_synth);
    // What is wrong with a folder that gives no kit, named; the store keeps the kit it has.
    folder_make(kits("EMPTY").c_str());
    put_file(kits("FILE"), pcm16_wav(saw(10)));
    write_kit(kits("BAD"), "[k]\n[c1] A.WAV\n");
    struct Case {
        const char* dir;
        StorageResult result;
        const char* message;  // "%s": the folder as given
    };
    // Here a missing folder, a plain file and a folder without KIT.TXT are told apart, while
    // load_kit calls a missing kit damaged.
    static const Case kCases[] = {
        {"NONE", kStorageKitGone, "there is no kit folder %s."},
        {"FILE", kStorageKitGone, "%s is not a folder."},
        {"EMPTY", kStorageKitGone, "%s has no KIT.TXT."},
        {"BAD", kStorageKitDamaged, "the KIT.TXT is damaged."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.dir);
        const std::string dir = kits(c.dir);
        char want[kMessageSize];
        // The BAD row has no %s; snprintf ignores the spare argument, so one call serves all rows.
        std::snprintf(want, sizeof want, c.message, dir.c_str());
        EXPECT_EQ(load_kit_folder(dir.c_str(), store, &env_->work, message), c.result);
        EXPECT_STREQ(message, want);
        EXPECT_EQ(store->slots[0].frames, 900u);
    }
}

// ---- sequences ----

TEST_F(LibraryOps, SavingASequenceAsksBeforeOverwriting) {
    // Follows one name through a first save, a declined overwrite, a save at the top level and an
    // accepted overwrite.
    live = sample_sequence(128000, 7);
    ASSERT_EQ(save_sequence(session, "beat", "grp"), kStorageOk) << messages();
    const std::string text = text_of(live);
    EXPECT_EQ(get_text_file(seqs("GRP/BEAT.TXT")), text);
    EXPECT_STREQ(identity.seq_name, "BEAT");
    EXPECT_STREQ(identity.seq_folder, "GRP");
    EXPECT_EQ(identity.seq_text, text);
    EXPECT_FALSE(library_marks(identity, *store, live).sequence_changed);

    // The live sequence now differs from the saved one. After the declined save the file must keep
    // the old text and the sequence must count as changed.
    live = sample_sequence(90000, 2);
    window.answers = {false};
    EXPECT_EQ(save_sequence(session, "BEAT", "GRP"), kStorageCancelled);
    EXPECT_EQ(window.questions.back(), "BEAT in GRP already exists.\nwant to overwrite it? [nope/overwrite]");
    EXPECT_EQ(get_text_file(seqs("GRP/BEAT.TXT")), text);
    EXPECT_TRUE(library_marks(identity, *store, live).sequence_changed);

    // BEAT at the top level is a different entry from GRP/BEAT, so this save goes ahead although
    // the last queued answer was no.
    ASSERT_EQ(save_sequence(session, "BEAT", ""), kStorageOk);
    window.answers = {true};
    live = sample_sequence(95000, 2);
    ASSERT_EQ(save_sequence(session, "BEAT", ""), kStorageOk);
    EXPECT_EQ(window.questions.back(), "BEAT already exists.\nwant to overwrite it? [nope/overwrite]");
    EXPECT_EQ(get_text_file(seqs("BEAT.TXT")), text_of(live));
    EXPECT_EQ(folder_names(seqs()), "BEAT.TXT,GRP");  // no temporary files left
}

// A folder called DIR.TXT blocks the file name of sequence DIR and is reported. The name of ten
// letters and the folder with a slash are refused without a message.
TEST_F(LibraryOps, SequenceSavesThatFail) {
    make_dirs(seqs("DIR.TXT"));
    EXPECT_EQ(save_sequence(session, "DIR", ""), kStorageNameIsFolder);
    EXPECT_EQ(save_sequence(session, "TOOLONGNAME", ""), kStorageRefused);
    EXPECT_EQ(save_sequence(session, "OK", "A/B"), kStorageRefused);
    EXPECT_EQ(messages(), "the name DIR is already used by a folder. pick another name.|");

    ASSERT_EQ(save_sequence(session, "KEEP", ""), kStorageOk);
    const std::string old = get_text_file(seqs("KEEP.TXT"));
    live = sample_sequence(170000, 12);
    window.messages.clear();
    window.answers = {true};
    {
        // Twenty bytes are too few for a sequence text, so the write breaks off partway. The old
        // file must survive and identity.seq_text must still match it.
        FileSizeLimit limit(20);
        EXPECT_EQ(save_sequence(session, "KEEP", ""), kStorageCantWrite);
    }
    EXPECT_EQ(messages(), "couldn't write KEEP.TXT.|");
    EXPECT_EQ(get_text_file(seqs("KEEP.TXT")), old);
    EXPECT_EQ(identity.seq_text, old);
    EXPECT_EQ(folder_names(seqs()), "DIR.TXT,KEEP.TXT");
}

// Covers the size limit on both sides: 65535 bytes load, 65536 do not.
TEST_F(LibraryOps, LoadingASequence) {
    make_dirs(seqs("A"));
    const Sequence beat = sample_sequence(133000, 11);
    std::string text = text_of(beat);
    put_text_file(seqs("A/BEAT.TXT"), text);
    std::string padded = text;
    while (padded.size() < 65535) padded += "\r\n";
    // Padding goes two bytes at a time and can overshoot by one: an even length goes from 65534 to
    // 65536 and is cut back to 65535.
    padded.resize(65535);
    put_text_file(seqs("A/MAX.TXT"), padded);
    put_text_file(seqs("A/OVER.TXT"), padded + "\n");
    put_text_file(seqs("A/EMPTY.TXT"), "");
    put_text_file(seqs("A/JUNK.TXT"), "hello");

    struct Case {
        const char* name;
        StorageResult result;
    };
    const Case cases[] = {
        {"EMPTY", kStorageSequenceDamaged}, {"OVER", kStorageSequenceDamaged}, {"JUNK", kStorageSequenceDamaged},
        {"NOPE", kStorageSequenceDamaged},  {"MAX", kStorageOk},               {"BEAT", kStorageOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        init_sequence(&live);
        // Set before each case, so that a successful load can be seen to clear it and a failed one
        // to leave it alone.
        identity.from_clipboard = true;
        window.messages.clear();
        EXPECT_EQ(load_sequence(session, "A", c.name), c.result);
        if (c.result == kStorageOk) {
            EXPECT_TRUE(same(live, beat));
            EXPECT_STREQ(identity.seq_name, c.name);
            EXPECT_STREQ(identity.seq_folder, "A");
            // For MAX this is the plain text without the padding: identity holds the sequence's
            // own text, not the bytes of the file.
            EXPECT_EQ(identity.seq_text, text);
            EXPECT_FALSE(identity.from_clipboard);
            EXPECT_EQ(messages(), "");
        } else {
            Sequence fresh;
            init_sequence(&fresh);
            EXPECT_TRUE(same(live, fresh));
            EXPECT_TRUE(identity.from_clipboard);
            EXPECT_EQ(messages(), "this sequence is damaged.|");
        }
    }
    // One reload for each of the two good loads, MAX and BEAT, and none for the failures. Both are
    // false because the engine was not playing.
    EXPECT_EQ(engine.reloads, (std::vector<bool>{false, false}));
}

// ---- loading with the match ----

TEST_F(LibraryOps, TheMatchingEntryComesFromTheFolderOfTheSameNameFirst) {
    // The tempos 101000, 102000 and 103000 differ only to tell which file was opened.
    ASSERT_TRUE(env_->lists);
    write_kit(kits("A/KICKS"), kSevenNulls);
    write_kit(kits("SOLO"), kSevenNulls);
    make_dirs(seqs("A"));
    make_dirs(seqs("B"));
    make_dirs(seqs("C"));
    put_text_file(seqs("B/KICKS.TXT"), text_of(sample_sequence(101000, 1)));
    put_text_file(seqs("A/KICKS.TXT"), text_of(sample_sequence(102000, 1)));
    put_text_file(seqs("C/SOLO.TXT"), text_of(sample_sequence(103000, 1)));

    // KICKS exists as a sequence in both A and B; tempo 102000 shows that the one in the kit's own
    // folder was taken.
    ASSERT_EQ(load_matching(session, kLibraryKits, "A", "KICKS"), kStorageOk) << messages();
    EXPECT_EQ(live.tempo, 102000);
    EXPECT_STREQ(identity.seq_folder, "A");

    // No sequence SOLO at the top level: the first one of that name anywhere.
    ASSERT_EQ(load_matching(session, kLibraryKits, "", "SOLO"), kStorageOk) << messages();
    EXPECT_EQ(live.tempo, 103000);
    EXPECT_STREQ(identity.seq_folder, "C");
    EXPECT_STREQ(identity.seq_name, "SOLO");

    // And from a sequence to its kit.
    std::memset(&identity, 0, sizeof identity);
    // There is no kit folder B, so the search falls back to the kit KICKS in A.
    ASSERT_EQ(load_matching(session, kLibrarySequences, "B", "KICKS"), kStorageOk);
    EXPECT_STREQ(identity.kit_name, "KICKS");
    EXPECT_STREQ(identity.kit_folder, "A");
}

// ---- renaming ----

TEST_F(LibraryOps, RenamingTheLoadedKitKeepsItsSlotsPointingAtIt) {
    // Kit and sequence are both called OLD, lie in folders of the same name and are both loaded,
    // so renaming the kit must offer to rename the sequence too.
    make_dirs(path("src"));
    load_slot(0, path("src/kick.wav"), pcm16_wav(saw(1000)));
    ASSERT_EQ(save_kit(session, "OLD", "F"), kStorageOk);
    ASSERT_EQ(load_kit(session, "F", "OLD"), kStorageOk);
    make_dirs(seqs("F"));
    put_text_file(seqs("F/OLD.TXT"), text_of(live));
    ASSERT_EQ(load_sequence(session, "F", "OLD"), kStorageOk);

    window.answers = {true};
    ASSERT_EQ(rename_entry(session, kLibraryKits, "new"), kStorageOk) << messages();
    EXPECT_STREQ(identity.kit_name, "NEW");
    EXPECT_STREQ(store->slots[0].path, kits("F/NEW/KICK.WAV").c_str());
    // The paths recorded in identity must move together with the slot paths. If only one set were
    // updated, the kit would count as changed right after the rename.
    EXPECT_STREQ(identity.kit_paths[0], kits("F/NEW/KICK.WAV").c_str());
    EXPECT_FALSE(kit_changed());
    EXPECT_EQ(folder_names(kits("F")), "NEW");
    EXPECT_EQ(window.questions, std::vector<std::string>{"there's a seq called OLD too. rename it NEW as well? [no/rename]"});
    EXPECT_EQ(folder_names(seqs("F")), "NEW.TXT");
    EXPECT_STREQ(identity.seq_name, "NEW");

    // An unchanged name does nothing; nothing loaded means nothing to rename.
    EXPECT_EQ(rename_entry(session, kLibraryKits, "New"), kStorageCancelled);
    std::memset(&identity, 0, sizeof identity);
    EXPECT_EQ(rename_entry(session, kLibrarySequences, "X"), kStorageNothingLoaded);
}

// A failed rename must leave both the files and the loaded name alone, whether the new name is
// taken, the entry has gone or the name is not allowed.
TEST_F(LibraryOps, RenamesThatFail) {
    write_kit(kits("A"), kSevenNulls);
    write_kit(kits("B"), kSevenNulls);
    make_dirs(seqs());
    put_text_file(seqs("S.TXT"), text_of(live));
    put_text_file(seqs("T.TXT"), text_of(live));
    struct Case {
        LibraryKind kind;
        const char* current;
        const char* new_name;
        StorageResult result;
        const char* message;
    };
    const Case cases[] = {
        {kLibraryKits, "A", "B", kStorageKitExists, "there's already a kit called B.|"},
        {kLibraryKits, "GONE", "C", kStorageKitGone, "the kit isn't there any more.|"},
        {kLibrarySequences, "S", "t", kStorageSeqExists, "there's already a seq called T.|"},
        {kLibrarySequences, "GONE", "C", kStorageSeqGone, "the seq isn't there any more.|"},
        {kLibrarySequences, "S", "NO WAY", kStorageRefused, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.new_name);
        window.messages.clear();
        std::memset(&identity, 0, sizeof identity);
        // The name is set by hand because rename_entry works on the loaded entry; this also allows
        // GONE, which has nothing on disk.
        std::strcpy(c.kind == kLibraryKits ? identity.kit_name : identity.seq_name, c.current);
        EXPECT_EQ(rename_entry(session, c.kind, c.new_name), c.result);
        EXPECT_EQ(messages(), c.message);
        EXPECT_STREQ(c.kind == kLibraryKits ? identity.kit_name : identity.seq_name, c.current);
    }
    EXPECT_EQ(folder_names(kits()), "A,B");
    EXPECT_EQ(folder_names(seqs()), "S.TXT,T.TXT");
}

// Renaming a folder changes the path of each kit in it, so the loaded kit's slots and identity
// have to follow, and the sequence folder of the same name as well once the question is answered
// with yes.
TEST_F(LibraryOps, RenamingAFolderMovesItsKitsAndItsPicture) {
    make_dirs(path("src"));
    load_slot(0, path("src/kick.wav"), pcm16_wav(saw(1000)));
    ASSERT_EQ(save_kit(session, "K", "OLD"), kStorageOk);
    ASSERT_EQ(load_kit(session, "OLD", "K"), kStorageOk);
    make_dirs(seqs("OLD"));
    std::strcpy(identity.seq_folder, "OLD");
    std::strcpy(identity.seq_name, "X");

    // Nonzero rows, so that a picture read back correctly cannot be mistaken for an empty one.
    const uint8_t picture[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
    window.answers = {true};
    ASSERT_EQ(rename_folder(session, kLibraryKits, "OLD", "fresh", picture), kStorageOk) << messages();
    EXPECT_EQ(folder_names(kits()), "FRESH");
    EXPECT_STREQ(identity.kit_folder, "FRESH");
    EXPECT_STREQ(store->slots[0].path, kits("FRESH/K/KICK.WAV").c_str());
    EXPECT_FALSE(kit_changed());
    uint8_t read_back[8];
    read_folder_picture(kits("FRESH").c_str(), read_back);
    EXPECT_EQ(std::memcmp(read_back, picture, 8), 0);
    EXPECT_EQ(window.questions,
              std::vector<std::string>{"there's a seq folder called OLD too. rename it FRESH as well? [no/rename]"});
    EXPECT_EQ(folder_names(seqs()), "FRESH");
    EXPECT_STREQ(identity.seq_folder, "FRESH");

    // Only the picture: no rename, no question.
    window.questions.clear();
    const uint8_t clear[8] = {};
    ASSERT_EQ(rename_folder(session, kLibraryKits, "FRESH", "FRESH", clear), kStorageOk);
    read_folder_picture(kits("FRESH").c_str(), read_back);
    EXPECT_EQ(std::memcmp(read_back, clear, 8), 0);
    EXPECT_TRUE(window.questions.empty());
}

// A null picture is passed throughout, so only the rename itself is under test.
TEST_F(LibraryOps, FolderRenamesThatFail) {
    make_dirs(kits("A"));
    make_dirs(kits("B"));
    make_dirs(seqs("S"));
    struct Case {
        LibraryKind kind;
        const char* folder;
        const char* new_name;
        StorageResult result;
        const char* message;
    };
    // The rows run in order on the same folders. Sequence folder S becomes A although kits has an
    // A already, because a name only has to be free within its own kind; that is why the sequences
    // end up with just A.
    const Case cases[] = {
        {kLibraryKits, "A", "b", kStorageKitsTaken, "there's already something called B in kits.|"},
        {kLibraryKits, "GONE", "C", kStorageFolderGone, "the folder isn't there any more.|"},
        {kLibrarySequences, "S", "A", kStorageOk, ""},
        {kLibrarySequences, "GONE", "S", kStorageFolderGone, "the folder isn't there any more.|"},
        {kLibraryKits, "A", "NOT OK", kStorageRefused, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.new_name);
        window.messages.clear();
        EXPECT_EQ(rename_folder(session, c.kind, c.folder, c.new_name, nullptr), c.result);
        EXPECT_EQ(messages(), c.message);
    }
    EXPECT_EQ(folder_names(kits()), "A,B");
    EXPECT_EQ(folder_names(seqs()), "A");
}

}  // namespace
