// Songs through the engine: the plan reads its sequences from a library folder, queues entry
// after entry for their counts, swaps an entry's kit in on its switch frame (loading it only when
// it differs from the playing one's), loops or ends; the song position file and the song listing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/queued_switch.h"
#include "engine/render_block.h"
#include "render/render_length.h"
#include "samples/sample_store.h"
#include "storage/sequence_text.h"
#include "storage/song_file.h"
#include "storage/song_play.h"
#include "support/test_dirs.h"

namespace {

// Binary mode keeps the line ends exactly as given. A failed ASSERT_TRUE leaves only this helper,
// and the calling test runs on with the failure recorded.
void write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// All channels get the same length and empty steps, then a single note goes on the first step, so
// a pattern's duration follows from the tempo and length given.
Sequence beat(int tempo, int length) {
    Sequence s;
    init_sequence(&s);
    s.tempo = tempo;
    for (Channel& c : s.channels) {
        c.length = length;
        for (Step& st : c.steps) st = Step{};
    }
    s.channels[0].steps[0].state = kStepNote;
    return s;
}

void write_sequence(const std::string& path, const Sequence& s) {
    char text[kSequenceTextSize];
    sequence_to_text(s, text);
    write_file(path, text);
}

// A kit is a constant sound in slot 0 whose value names it.
struct FakeKits {
    std::vector<std::string> loads;  // the kits loaded, in order
    // The slots point into these buffers, so a buffer must outlive its use by the played or the
    // spare store. Loads take the four in turn, and the fifth load is the first to overwrite an
    // earlier one.
    std::vector<int16_t> sounds[4];
};

// The digit after the first letter sets the value, so "K1" sounds as 1000. An entry without a kit
// gives 7, which no kit name of that form can produce.
int16_t kit_value(const SongEntry& e) { return e.kit_name[0] ? static_cast<int16_t>(1000 * (e.kit_name[1] - '0')) : 7; }

bool fake_load(FakeKits* k, const SongEntry& e, SampleStore* into, char* message) {
    message[0] = 0;
    k->loads.push_back(e.kit_name[0] ? e.kit_name : "-");
    // The load was just added to the list, so the first one lands in buffer 1 and the fourth in
    // buffer 0.
    std::vector<int16_t>& v = k->sounds[k->loads.size() % 4];
    v.assign(50000, kit_value(e));
    SampleSlot& slot = into->slots[0];
    slot = SampleSlot{};
    slot.pcm = v.data();
    slot.frames = static_cast<uint32_t>(v.size());
    slot.rate = 44100;
    slot.source_format = kFormatPcm;
    slot.source_channels = 1;
    return true;
}

// Holds all that a playing song needs. The plan keeps pointers to the rig and its two stores, so a
// rig must stay where it was built while its plan is in use.
struct SongRig {
    std::string dir;
    Arena arena{};
    Engine* e = nullptr;
    SampleStore played{}, spare{};
    Song song{};
    SongPlan plan{};
    FakeKits kits;
    std::vector<std::pair<int, uint32_t>> starts;  // entry, frame

    // The three sequences differ in tempo and length, so an entry played in the wrong place shows
    // up in the frame numbers. The engine pointer stays null when the arena can't be reserved.
    SongRig() {
        dir = fresh_test_dir("song_play_");
        mkdir((dir + "/SEQS").c_str(), 0755);
        mkdir((dir + "/SEQS/SET").c_str(), 0755);
        write_sequence(dir + "/SEQS/SET/A.TXT", beat(120000, 16));
        write_sequence(dir + "/SEQS/SET/B.TXT", beat(97000, 7));
        write_sequence(dir + "/SEQS/C.TXT", beat(133000, 12));
        if (arena_reserve(&arena, kGeneralArenaSize)) e = engine_create(&arena);
    }
    ~SongRig() { arena_release(&arena); }

    // Parses the song, reads its sequences into the plan, then connects the stores and callbacks,
    // all before song_plan_start. Any refusal ends it with false.
    bool load(const char* text) {
        if (parse_song_text(text, static_cast<uint32_t>(std::strlen(text)), &song).error != kSongOk) return false;
        char message[kMessageSize];
        if (!song_plan_load(&plan, &song, dir.c_str(), &arena, message)) return false;
        plan.played = &played;
        plan.spare = &spare;
        // The callbacks are plain functions without captures and find the rig through the user
        // pointer, which is set below.
        plan.load_sounds = [](void* u, const SongEntry& entry, SampleStore* into, char* why) {
            return fake_load(&static_cast<SongRig*>(u)->kits, entry, into, why);
        };
        plan.on_entry = [](void* u, int entry, uint32_t frame) {
            static_cast<SongRig*>(u)->starts.push_back({entry, frame});
        };
        plan.user = this;
        return true;
    }
    // The kit's value the engine plays in slot 0 at the moment.
    int16_t playing_kit() const { return played.slots[0].pcm ? played.slots[0].pcm[0] : 0; }
};

TEST(SongPlay, EntriesFollowForTheirCountsWithTheirKits) {
    SongRig rig;
    ASSERT_TRUE(rig.e);
    ASSERT_TRUE(rig.load("SET/A x2 KIT K1\nSET/B x3\n/C KIT K1\n"));
    // The expected frames come from the render length code with each entry's count, independently
    // of the plan's own sum.
    const uint32_t fa = nominal_length(rig.plan.sequences[0], kRenderPattern, 2, 0);
    const uint32_t fb = nominal_length(rig.plan.sequences[1], kRenderPattern, 3, 0);
    const uint32_t fc = nominal_length(rig.plan.sequences[2], kRenderPattern, 1, 0);
    EXPECT_EQ(song_frames(rig.plan), fa + fb + fc);

    ASSERT_TRUE(song_plan_start(&rig.plan, rig.e));
    EXPECT_EQ(rig.playing_kit(), 1000);
    // Each entry's first frames: which kit plays.
    std::vector<int16_t> kit_at;
    // The marks come in pairs, the last frame of one entry and the first of the next, so a kit
    // swapped a single frame early or late is caught. The final mark is the song's last frame.
    const uint32_t marks[] = {fa - 1, fa, fa + fb - 1, fa + fb, fa + fb + fc - 1};
    uint32_t at = 0;
    for (uint32_t m : marks) {
        // Renders up to and including frame m. If fa were 100, the first block would be 100
        // frames, 0 to 99, and the second just frame 100.
        render_block(rig.e, &rig.played, nullptr, m + 1 - at, default_request());
        at = m + 1;
        kit_at.push_back(rig.playing_kit());
    }
    EXPECT_EQ(kit_at, (std::vector<int16_t>{1000, 7, 7, 1000, 1000}));
    ASSERT_EQ(rig.starts.size(), 3u);
    EXPECT_EQ(rig.starts[0], (std::pair<int, uint32_t>{0, 0}));
    EXPECT_EQ(rig.starts[1], (std::pair<int, uint32_t>{1, fa}));
    EXPECT_EQ(rig.starts[2], (std::pair<int, uint32_t>{2, fa + fb}));
    // K1 for A, the song's own sounds for B (loaded ahead of B's switch), K1 again ahead of C.
    EXPECT_EQ(rig.kits.loads, (std::vector<std::string>{"K1", "-", "K1"}));
    // The tempo of C shows that the last switch brought in its sequence and not only its kit.
    EXPECT_EQ(rig.e->live.tempo, 133000);

    // Without loop the last entry plays on: nothing more is queued.
    EXPECT_FALSE(rig.e->queue.pending);
}

// Neither entry names a kit, so both use the same sounds, and going round must not load them
// again.
TEST(SongPlay, LoopsToTheFirstEntryAndRestartsCleanly) {
    SongRig rig;
    ASSERT_TRUE(rig.load("SET/A\nSET/B x2\n"));
    rig.plan.loop = true;
    const uint32_t total = song_frames(rig.plan);
    ASSERT_TRUE(song_plan_start(&rig.plan, rig.e));
    // Two full passes start entries 0, 1, 0, 1, and the ten extra frames reach into the third
    // pass, which makes the fifth start.
    render_block(rig.e, &rig.played, nullptr, 2 * total + 10, default_request());
    std::vector<int> entries;
    for (auto& s : rig.starts) entries.push_back(s.first);
    EXPECT_EQ(entries, (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_EQ(rig.starts[2].second, total);
    EXPECT_EQ(rig.starts[4].second, 2 * total);
    // Same sounds everywhere: loaded once, at the start.
    EXPECT_EQ(rig.kits.loads.size(), 1u);

    // A reset and a new start: from the first entry again, the frames counted anew.
    rig.starts.clear();
    engine_reset(rig.e);
    ASSERT_TRUE(song_plan_start(&rig.plan, rig.e));
    // One frame past the end is enough to see the loop: the third start falls on frame total,
    // counted from the new start and not from the earlier run.
    render_block(rig.e, &rig.played, nullptr, total + 1, default_request());
    ASSERT_EQ(rig.starts.size(), 3u);
    EXPECT_EQ(rig.starts[2], (std::pair<int, uint32_t>{0, total}));
}

// A refusal names the entry as folder/name, and an entry at the top level keeps its leading slash.
TEST(SongPlay, MissingOrDamagedSequenceNamesTheEntry) {
    SongRig rig;
    write_file(rig.dir + "/SEQS/BAD.TXT", "[v]\r\n05\r\n");
    const char* missing = "SET/A\nSET/NONE\n";
    const char* damaged = "SET/A\n/BAD\n";
    Song song{};
    char message[kMessageSize];
    ASSERT_EQ(parse_song_text(missing, static_cast<uint32_t>(std::strlen(missing)), &song).error, kSongOk);
    // SET/A can be read before SET/NONE fails, so this checks that a failed load gives back
    // whatever it had taken from the arena.
    const uint32_t used = rig.arena.used;
    EXPECT_FALSE(song_plan_load(&rig.plan, &song, rig.dir.c_str(), &rig.arena, message));
    EXPECT_STREQ(message, "SET/NONE: the seq isn't there any more.");
    EXPECT_EQ(rig.arena.used, used);
    ASSERT_EQ(parse_song_text(damaged, static_cast<uint32_t>(std::strlen(damaged)), &song).error, kSongOk);
    EXPECT_FALSE(song_plan_load(&rig.plan, &song, rig.dir.c_str(), &rig.arena, message));
    EXPECT_STREQ(message, "/BAD: this sequence is damaged.");
}

// The file holds folder/name and an entry number. A missing file is refused like a bad one, and an
// empty folder survives the round trip.
TEST(SongPlay, PositionFileRoundTripAndRefusals) {
    const std::string dir = fresh_test_dir("song_state_");
    const std::string path = dir + "/SONGPOS.TXT";
    char folder[kLibraryNameSize], name[kLibraryNameSize];
    int entry = 0;
    EXPECT_FALSE(load_song_state(path.c_str(), folder, name, &entry));
    ASSERT_TRUE(save_song_state(path.c_str(), "LIVE", "GIG", 3));
    ASSERT_TRUE(load_song_state(path.c_str(), folder, name, &entry));
    EXPECT_STREQ(folder, "LIVE");
    EXPECT_STREQ(name, "GIG");
    EXPECT_EQ(entry, 3);
    ASSERT_TRUE(save_song_state(path.c_str(), "", "TOP", 1));
    ASSERT_TRUE(load_song_state(path.c_str(), folder, name, &entry));
    EXPECT_STREQ(folder, "");
    EXPECT_STREQ(name, "TOP");
    // In order: nothing at all, no number, numbers just outside the range at both ends, a bad
    // folder name, an extra word and a reserved name.
    const char* const kBad[] = {"", "LIVE/GIG", "LIVE/GIG 0", "LIVE/GIG 257", "../X 1", "LIVE/GIG 2 3", "CON 1"};
    for (const char* text : kBad) {
        SCOPED_TRACE(text);
        write_file(path, text);
        EXPECT_FALSE(load_song_state(path.c_str(), folder, name, &entry));
    }
}

// Only two levels count: the songs folder and the folders directly in it. DEEP lies too far down,
// BAD-NAME and TOOLONGNAME break the naming rules, and NOTES.MD has the wrong ending.
TEST(SongPlay, ListingFindsSongsInOneLevelOfFolders) {
    const std::string dir = fresh_test_dir("song_list_");
    mkdir((dir + "/songs").c_str(), 0755);
    mkdir((dir + "/songs/LIVE").c_str(), 0755);
    mkdir((dir + "/songs/LIVE/DEEP").c_str(), 0755);
    mkdir((dir + "/songs/BAD-NAME").c_str(), 0755);
    for (const char* f : {"/songs/gig.txt", "/songs/Alpha.TXT", "/songs/LIVE/B.TXT", "/songs/LIVE/A.txt",
                          "/songs/LIVE/DEEP/X.TXT", "/songs/BAD-NAME/Y.TXT", "/songs/TOOLONGNAME.TXT",
                          "/songs/NOTES.MD"})
        write_file(dir + f, "A\n");
    SongList list{};
    list_songs(dir.c_str(), &list);
    std::vector<std::string> names;
    for (int i = 0; i < list.count; ++i) names.push_back(std::string(list.songs[i].folder) + "/" + list.songs[i].name);
    // The top level comes first, then the folder, each sorted by name whatever order the files
    // were made in. Names lose their ending but keep their letter case.
    EXPECT_EQ(names, (std::vector<std::string>{"/Alpha", "/gig", "LIVE/A", "LIVE/B"}));
    EXPECT_FALSE(list.overflow);
}

}  // namespace
