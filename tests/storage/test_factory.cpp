// Factory content: the generated library is complete, readable by the program's own readers,
// listed by the library menus, identical on every run, and every demo sounds on every channel
// it uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/render_block.h"
#include "engine/voice.h"
#include "factory.h"
#include "platform/folder.h"
#include "render/render_length.h"
#include "samples/byte_stream.h"
#include "samples/sample_files.h"
#include "storage/kit.h"
#include "storage/library.h"
#include "storage/sequence_text.h"
#include "storage/song_file.h"
#include "support/test_dirs.h"
#include "ui/toolkit/theme.h"

namespace {

// Demos and kits are paired by equal names, compared as text. The result points into kFactoryKits,
// so nobody frees it, and it is null when no kit has the name.
const FactoryKit* kit_named(const char* name) {
    for (const FactoryKit& k : kFactoryKits)
        if (!std::strcmp(k.name, name)) return &k;
    return nullptr;
}

// Only the first c.length steps count: a note stored beyond the channel's length does not make it
// a playing channel, and neither does a step in a state other than note or accent.
bool channel_plays(const Channel& c) {
    for (int i = 0; i < c.length; ++i)
        if (c.steps[i].state == kStepNote || c.steps[i].state == kStepAccent) return true;
    return false;
}

// The library is written once per suite and shared by its tests through root_, so a test that
// needs to write a library uses a folder of its own. The helpers below fix the layout the tests
// rely on: a folder per kit, a text file per sequence.
class Factory : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The arena comes first because write_factory works in it; the tests go on using it for
        // loading sounds and for writing the second library.
        ASSERT_TRUE(arena_reserve(&work_, kWorkArenaSize));
        root_ = ::testing::TempDir() + "factory_a";
        char what[kPathSize];
        ASSERT_TRUE(write_factory(root_.c_str(), &work_, what, sizeof what)) << what;
    }
    static void TearDownTestSuite() { arena_release(&work_); }

    static std::string kit_dir(const char* kit) { return root_ + "/KITS/FACTORY/" + kit; }
    static std::string seq_path(const char* name) { return root_ + "/SEQS/FACTORY/" + name + ".TXT"; }

    static Arena work_;
    static std::string root_;
};
Arena Factory::work_;
std::string Factory::root_;

// Two libraries are written to different folders and compared as lists of relative paths, then
// byte by byte. Anything that varies from run to run, such as unseeded randomness or an
// uninitialised byte, would show up as a difference.
TEST_F(Factory, GeneratingAgainWritesTheSameBytes) {
    const std::string again = ::testing::TempDir() + "factory_b";
    char what[kPathSize];
    ASSERT_TRUE(write_factory(again.c_str(), &work_, what, sizeof what)) << what;
    const std::vector<std::string> a = files_under(root_), b = files_under(again);
    ASSERT_EQ(a, b);
    // five kits with their KIT.TXT, five sequences, two folder pictures, three themes at least
    EXPECT_GE(a.size(), 5u * 6 + 5 + 2 + 3);
    for (const std::string& f : a) {
        SCOPED_TRACE(f);
        // The contents are compared inside EXPECT_TRUE rather than with EXPECT_EQ, which would
        // print whole binary files when they differ.
        const std::string x = read_file(root_ + "/" + f);
        EXPECT_FALSE(x.empty());
        EXPECT_TRUE(x == read_file(again + "/" + f));
    }
    // writing over an existing library changes nothing either
    ASSERT_TRUE(write_factory(again.c_str(), &work_, what, sizeof what)) << what;
    // The list is compared again before the bytes, so an overwrite that left an extra file behind
    // fails too.
    ASSERT_EQ(files_under(again), a);
    for (const std::string& f : a) EXPECT_TRUE(read_file(root_ + "/" + f) == read_file(again + "/" + f)) << f;
}

// This checks the round trip both ways: the file must parse to exactly what build_demo makes, and
// writing that sequence out again must give the same text, so the files are already in the form
// sequence_to_text produces.
TEST_F(Factory, EverySequenceFileReadsBackAsItsDemo) {
    for (const FactoryDemo& demo : kFactoryDemos) {
        SCOPED_TRACE(demo.name);
        EXPECT_EQ(check_name(demo.name), kNameOk);
        const std::string text = read_file(seq_path(demo.name));
        ASSERT_FALSE(text.empty());
        static Sequence read, built;
        ASSERT_TRUE(text_to_sequence(text.c_str(), &read));
        build_demo(demo, &built);
        // memcmp covers the whole struct, including steps beyond a channel's length and any
        // padding, so the reader and build_demo have to agree on every byte and not only on what
        // is heard.
        EXPECT_EQ(std::memcmp(&read, &built, sizeof read), 0);
        char again[kSequenceTextSize];
        sequence_to_text(read, again);
        EXPECT_EQ(text, std::string(again));
    }
}

// A send set on an empty step is not counted, nor is one beyond the channel's length. Every other
// step state counts, which is wider than the test in channel_plays.
int count_sends(const Sequence& s, int send) {
    int n = 0;
    for (const Channel& c : s.channels)
        for (int i = 0; i < c.length; ++i)
            if (c.steps[i].send == send && c.steps[i].state != kStepEmpty) ++n;
    return n;
}
// Each true result adds one. The predicate is a plain function pointer, so the lambdas passed in
// cannot capture anything.
int count_channels(const Sequence& s, bool (*pred)(const Channel&)) {
    int n = 0;
    for (const Channel& c : s.channels) n += pred(c);
    return n;
}
// A route counts as on only with a destination, a non-zero amount and at least one node set within
// the modifier's length. The modifier is shared by the routes, so an empty one turns them all off
// here.
bool route_on(const Sequence& s, int r) {
    if (!s.routes.destination[r] || !s.routes.amount[r]) return false;
    for (int i = 0; i < s.modifier.length; ++i)
        if (s.modifier.nodes[i] != kNoNode) return true;
    return false;
}

TEST_F(Factory, EachDemoShowsWhatItIsFor) {
    struct Case {
        const char* name;
        bool (*shows)(const Sequence&);
    };
    static const Case kCases[] = {
        {"BASIC", [](const Sequence& s) { return s.swing == 50 && s.tie_count == 0 && !s.aura && !route_on(s, 0); }},
        {"SWING",
         [](const Sequence& s) {
             // A division is plain when its numerator is 16 and its denominator divides 16. So 16
             // over 4 does not count, while 16 over 3 (16 % 3 is 1) and 12 over 4 do. Two playing
             // channels must have such a division.
             return s.swing != 50 && count_channels(s, [](const Channel& c) {
                                         const Division& d = kDivisions[c.division];
                                         return (16 % d.denominator != 0 || d.numerator != 16) && channel_plays(c);
                                     }) >= 2;
         }},
        {"TIES",
         [](const Sequence& s) {
             bool inside = false, across = false;
             for (int t = 0; t < s.tie_count; ++t) {
                 // Dividing a tie's end by kSteps gives its channel. Ends 0 and kSteps - 1 both
                 // give 0, a tie inside one channel; ends 3 and kSteps + 3 give 0 and 1, a tie
                 // across two.
                 const bool same = s.ties[t].first / kSteps == s.ties[t].second / kSteps;
                 inside |= same;
                 across |= !same;
             }
             return inside && across && count_channels(s, [](const Channel& c) { return c.loop_type == 1; }) &&
                    count_channels(s, [](const Channel& c) { return c.loop_type == 2; });
         }},
        {"DUB",
         [](const Sequence& s) {
             // The counts serve as conditions here, so one step or channel of each sort is enough.
             // Aura has to be off, the opposite of what the AURA case asks.
             return count_sends(s, 1) && count_sends(s, 2) && !s.aura && route_on(s, 0) && route_on(s, 1) &&
                    count_channels(s, [](const Channel& c) { return c.mod_send > 0; });
         }},
        {"AURA",
         [](const Sequence& s) {
             return s.aura && count_sends(s, 2) >= 2 && s.bandpass && route_on(s, 0) && route_on(s, 1) &&
                    count_channels(s, [](const Channel& c) { return c.dist_send > 0; });
         }},
    };
    // Adding a demo breaks the build until it gets a case here. Only the number is checked; a
    // wrong name fails when its file is read below.
    static_assert(sizeof kCases / sizeof kCases[0] == kFactoryDemoCount);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        static Sequence s;
        // The sequence comes from the written file rather than build_demo, so this judges what a
        // user would open.
        ASSERT_TRUE(text_to_sequence(read_file(seq_path(c.name)).c_str(), &s));
        EXPECT_TRUE(c.shows(s));
    }
}

TEST_F(Factory, EveryKitReadsAndEverySoundLoads) {
    static SampleStore store;
    ASSERT_TRUE(init_store(&store));
    // These totals are checked at the end, since the branches for synth entries and DMC sounds
    // would otherwise pass unnoticed if no kit had any.
    int synth_kits = 0, dmc_sounds = 0;
    for (const FactoryKit& kit : kFactoryKits) {
        SCOPED_TRACE(kit.name);
        EXPECT_EQ(check_name(kit.name), kNameOk);
        const std::string text = read_file(kit_dir(kit.name) + "/KIT.TXT");
        KitEntries e;
        ASSERT_TRUE(read_kit_entries(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), &e));
        bool synth = false;
        for (int k = 0; k < kKitSlots; ++k) {
            SCOPED_TRACE(e.entry[k]);
            EXPECT_STREQ(e.entry[k], kit.slots[k]);
            if (kit_entry_kind(e.entry[k]) == kKitEntrySynth) synth = true;
            // Synth and empty entries name no file, so they must be skipped before a path is made
            // from them.
            if (kit_entry_kind(e.entry[k]) != kKitEntryFile) continue;
            const std::string path = kit_dir(kit.name) + "/" + e.entry[k];
            ByteStream stream;
            ASSERT_TRUE(open_read(&stream, path.c_str()));
            const int code = load_file_into_scratch(&store, &work_, &stream, path.c_str());
            // The stream is closed before the result is checked, because a failing ASSERT leaves
            // the test at once and would skip the close.
            close(&stream);
            ASSERT_EQ(code, kLoadOk);
            const SampleSlot& s = store.slots[kScratchSlot];
            EXPECT_GT(s.frames, 1000u);
            EXPECT_FALSE(s.altered);
            if (s.is_dmc) {
                ++dmc_sounds;
            } else {
                // kit sounds are stored in the compact form a saved kit has
                EXPECT_EQ(s.source_format, kFormatImaAdpcm);
                EXPECT_EQ(s.rate, 44100u);
            }
            int peak = 0;
            // Widening to int before abs matters for -32768, whose magnitude does not fit in 16
            // bits.
            for (uint32_t i = 0; i < s.frames; ++i) peak = std::max(peak, std::abs(static_cast<int>(s.pcm[i])));
            EXPECT_GT(peak, 12000);
        }
        // synth is a bool, so a kit with several synth slots still counts once.
        synth_kits += synth;
    }
    EXPECT_GE(synth_kits, 1);
    EXPECT_GE(dmc_sounds, 1);
    release_store(&store);
}

TEST_F(Factory, TheLibraryListsEveryKitAndSequenceInThePicturedFolder) {
    char saved[kPathSize];
    // The program folder is shared by the whole process, so its text is copied before it is
    // changed and put back at the end. No folder set is kept as an empty string, and then nothing
    // is restored.
    std::snprintf(saved, sizeof saved, "%s", program_folder() ? program_folder() : "");
    ASSERT_TRUE(set_program_folder(root_.c_str()));
    ASSERT_TRUE(setup_library_lists());
    struct Case {
        LibraryKind kind;
        int items;
    };
    static const Case kCases[] = {{kLibraryKits, kFactoryKitCount}, {kLibrarySequences, kFactoryDemoCount}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(list_library(c.kind));
        const LibraryList* list = library_list(c.kind);
        ASSERT_EQ(list->folder_count, 1);
        EXPECT_STREQ(list->folders[0].name, kFactoryFolder);
        uint8_t any = 0;
        // Or-ing the rows together gives zero only for a wholly blank picture: rows 0x00 and 0x18
        // give 0x18.
        for (uint8_t row : list->folders[0].picture) any |= row;
        EXPECT_NE(any, 0);
        ASSERT_EQ(list->item_count, c.items);
        for (int i = 0; i < list->item_count; ++i) EXPECT_EQ(list->items[i].folder, 0);
    }
    // the themes folder lists every theme file
    ASSERT_TRUE(list_library(kLibraryThemes));
    EXPECT_EQ(library_list(kLibraryThemes)->item_count, kFactoryThemeCount);
    if (saved[0]) set_program_folder(saved);
}

TEST_F(Factory, EveryDemoHasItsKitAndNeverPlaysAnEmptySlot) {
    for (const FactoryDemo& demo : kFactoryDemos) {
        SCOPED_TRACE(demo.name);
        const FactoryKit* kit = kit_named(demo.name);
        ASSERT_NE(kit, nullptr);
        static Sequence s;
        build_demo(demo, &s);
        for (int c = 0; c < kChannels; ++c) {
            SCOPED_TRACE(c);
            // A channel that plays nothing may have an empty slot in the kit.
            if (!channel_plays(s.channels[c])) continue;
            const int first = c < 2 ? c : c + 1;
            const int last = c == 2 ? 3 : first;
            for (int k = first; k <= last; ++k) {
                EXPECT_NE(kit_entry_kind(kit->slots[k]), kKitEntryEmpty);
                // a DMC sound is made for the top DMC rate
                if (std::strstr(kit->slots[k], ".DMC")) {
                    EXPECT_EQ(s.channels[c].downsample, 15);
                }
            }
        }
    }
}

// Renders a demo with its kit through the engine; returns the peak of frames [from, to).
struct DemoRender {
    std::vector<int16_t> pcm;  // interleaved stereo
    int peak(uint32_t from, uint32_t to) const {
        int p = 0;
        // Frame f occupies indexes 2f and 2f + 1, so the peak is taken over both sides: peak(0,
        // 22050) looks at indexes 0 to 44099. A range reaching past the end is cut short, and an
        // empty one gives 0.
        for (uint32_t i = 2 * from; i < 2 * to && i < pcm.size(); ++i) p = std::max(p, std::abs(static_cast<int>(pcm[i])));
        return p;
    }
};

class FactoryRender : public Factory {
protected:
    // This hides the base fixture's function of the same name, so the base one has to be called by
    // hand, first here and last in the teardown. Without it there would be no library to load kits
    // from and no work arena.
    static void SetUpTestSuite() {
        Factory::SetUpTestSuite();
        ASSERT_TRUE(arena_reserve(&general_, kGeneralArenaSize));
        engine_ = engine_create(&general_);
        ASSERT_NE(engine_, nullptr);
        ASSERT_TRUE(init_store(&store_));
    }
    static void TearDownTestSuite() {
        release_store(&store_);
        arena_release(&general_);
        Factory::TearDownTestSuite();
    }

    static void load_kit(const FactoryKit& kit) {
        for (int k = 0; k < kKitSlots; ++k) {
            // The store is shared by all demos, so each slot is emptied first; otherwise a slot
            // this kit leaves empty would keep the previous kit's sound.
            clear_slot(&store_, k);
            if (kit_entry_kind(kit.slots[k]) == kKitEntrySynth) set_synth(&store_, k);
            if (kit_entry_kind(kit.slots[k]) != kKitEntryFile) continue;
            const std::string path = kit_dir(kit.name) + "/" + kit.slots[k];
            char message[kMessageSize];
            ASSERT_EQ(load_into_slot(&store_, &work_, k, path.c_str(), nullptr, message, sizeof message), kLoadOk);
        }
    }

    // One engine serves every render, so it is given the sequence, a fixed seed and a reset each
    // time. That keeps one demo's state out of the next and makes the measured peaks repeatable.
    static DemoRender render(const Sequence& s, uint32_t frames) {
        DemoRender r;
        r.pcm.resize(2 * static_cast<size_t>(frames));
        apply_sample_edits(&store_, s);
        engine_set_sequence(engine_, s);
        seed_engine(engine_, 1);
        engine_reset(engine_);
        engine_->frame_limit = frames;
        RenderRequest request = default_request();
        for (uint32_t done = 0; done < frames;) {
            // Blocks hold at most 2048 frames and the last takes what is left: 5000 frames go as
            // 2048, 2048 and 904. The output pointer moves by two samples a frame.
            const uint32_t n = std::min<uint32_t>(frames - done, 2048);
            render_block(engine_, &store_, r.pcm.data() + 2 * done, n, request);
            done += n;
        }
        return r;
    }

    static Arena general_;
    static Engine* engine_;
    static SampleStore store_;
};
Arena FactoryRender::general_;
Engine* FactoryRender::engine_;
SampleStore FactoryRender::store_;

TEST_F(FactoryRender, EveryDemoIsLoudFromTheStartWithoutClipping) {
    for (const FactoryDemo& demo : kFactoryDemos) {
        SCOPED_TRACE(demo.name);
        load_kit(*kit_named(demo.name));
        static Sequence s;
        build_demo(demo, &s);
        const uint32_t frames = nominal_length(s, kRenderPattern, 2, 0);
        ASSERT_GT(frames, 44100u);
        const DemoRender r = render(s, frames);
        EXPECT_GT(r.peak(0, 22050), 6000);  // sound within the first half second
        const int peak = r.peak(0, frames);
        EXPECT_GT(peak, 12000);
        // A clipped 16 bit sample would sit at the limit, 32767 or -32768, so a peak under 32000
        // shows that some headroom is left.
        EXPECT_LT(peak, 32000);
    }
}

TEST_F(FactoryRender, EveryChannelADemoUsesIsHeardOnItsOwn) {
    for (const FactoryDemo& demo : kFactoryDemos) {
        SCOPED_TRACE(demo.name);
        load_kit(*kit_named(demo.name));
        static Sequence s;
        build_demo(demo, &s);
        const uint32_t frames = nominal_length(s, kRenderPattern, 1, 0);
        for (int c = 0; c < kChannels; ++c) {
            if (!channel_plays(s.channels[c])) continue;
            SCOPED_TRACE(c);
            static Sequence solo;
            // Copying the whole sequence again clears the solo flag set for the previous channel,
            // so exactly one more channel is soloed than in the demo itself.
            solo = s;
            solo.channels[c].solo = 1;
            EXPECT_GT(render(solo, frames).peak(0, frames), 2000);
        }
    }
}

// The delta encoder's stream decodes back into the wave it was made from: same level, same
// number of zero crossings, bits in the order the reader takes them.
TEST(FactoryDmc, EncodedStreamDecodesToTheSourceWave) {
    struct Case {
        uint32_t period;  // samples per cycle
        // A triangle climbs from 0 to its amplitude in a quarter of a period, so its slope is 4 *
        // amplitude / period: about 848 a sample for the first two cases and 900 for the third. A
        // steeper case could outrun the counter.
        int amplitude;
    };
    // within what a counter moving 2 steps a sample can follow
    static const Case kCases[] = {{33, 7000}, {66, 14000}, {80, 18000}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.period);
        constexpr uint32_t kN = 6000;
        static int16_t wave[kN], decoded[kN];
        // The encoder makes one bit a sample, so kN has to stay a multiple of 8; 6000 samples fill
        // 750 bytes.
        static uint8_t bits[kN / 8];
        for (uint32_t i = 0; i < kN; ++i) {
            // a triangle, so the test needs no maths library
            const int32_t ph = static_cast<int32_t>((i % c.period) * 4 * 1024 / c.period);
            // The phase runs from 0 to 4095 and folds into -1024 to 1024. With period 33, sample 8
            // has phase 992 and stays 992, sample 9 has 1117 and becomes 931, and sample 25 has
            // 3103 and becomes -993.
            const int32_t tri = ph < 1024 ? ph : ph < 3072 ? 2048 - ph : ph - 4096;
            wave[i] = static_cast<int16_t>(tri * c.amplitude / 1024);
        }
        dmc_encode(wave, kN, bits);
        dmc_decode(bits, kN / 8, decoded);
        // sign changes counted with hysteresis: the counter chatters by one step around a level
        const int band = c.amplitude / 4;
        int crossings_in = 0, crossings_out = 0, side_in = 0, side_out = 0, peak = 0;
        for (uint32_t i = kN / 2; i < kN; ++i) {  // past the decoder's settling
            const int x = wave[i], y = decoded[i];
            // The new value is compared with the old side before the side is updated. A value
            // within the band leaves the side alone, so with a band of 1750 the run 3000, -100,
            // 900, 2500 has no crossing, while 3000, -100, -2000 has one. A side of 0 means none
            // yet, so the first excursion is not counted.
            if ((x > band && side_in < 0) || (x < -band && side_in > 0)) ++crossings_in;
            if ((y > band && side_out < 0) || (y < -band && side_out > 0)) ++crossings_out;
            if (x > band || x < -band) side_in = x > 0 ? 1 : -1;
            if (y > band || y < -band) side_out = y > 0 ? 1 : -1;
            peak = std::max(peak, std::abs(y));
        }
        // Period 33 gives about 91 cycles in the 3000 samples looked at, so some 180 crossings
        // with a tolerance of about 20.
        EXPECT_NEAR(crossings_out, crossings_in, crossings_in / 10 + 2);
        // For amplitude 7000 the decoded peak must lie between 5250 and 9100.
        EXPECT_GT(peak, c.amplitude * 3 / 4);
        EXPECT_LT(peak, c.amplitude * 13 / 10);
    }
}

TEST_F(Factory, EveryThemeLoadsWithAllItsKeys) {
    static const char* const kKeys[] = {"face",   "text",   "well",       "fill",       "handle",       "header",
                                        "gap",    "grid",   "note",       "accent",     "mark",         "echo",
                                        "reverb", "distortion", "modulation", "gridcontrast", "pulse"};
    static_assert(sizeof kKeys / sizeof kKeys[0] == 17);
    int light = 0;
    for (const FactoryTheme& theme : kFactoryThemes) {
        SCOPED_TRACE(theme.name);
        Theme t;
        ASSERT_TRUE(load_theme(root_.c_str(), theme.name, &t));
        EXPECT_EQ(t.valid, 1u);
        EXPECT_EQ(t.light != 0, theme.light);
        light += theme.light;
        const std::string text = read_file(root_ + "/THEMES/" + theme.name + ".TXT");
        // The newline before and the equals sign after tie the match to a whole key at the start
        // of a line, so "grid" is not satisfied by "gridcontrast".
        for (const char* key : kKeys) EXPECT_NE(text.find(std::string("\n") + key + "="), text.npos) << key;
        // the face colour reaches the palette as written
        const size_t at = text.find("\nface=#") + 7;
        uint32_t face;
        // at lies just past the '#', so starting one earlier passes the '#' and the six characters
        // after it.
        ASSERT_TRUE(parse_theme_colour(text.substr(at - 1, 7).c_str(), &face));
        EXPECT_EQ(t.ui[3], face);
    }
    // Exactly one theme is light; the flag was checked against the loaded theme above.
    EXPECT_EQ(light, 1);
}

TEST_F(Factory, TheSetPlaysEveryDemoTwiceWithItsKitAndEveryEntryIsThere) {
    const std::string text = read_file(root_ + "/SONGS/FACTORY/SET.TXT");
    static Song song;
    const SongParse p = parse_song_text(text.data(), static_cast<uint32_t>(text.size()), &song);
    ASSERT_EQ(p.error, kSongOk) << p.line;
    ASSERT_EQ(song.entry_count, kFactoryDemoCount);
    // Entries must follow the order of kFactoryDemos, as they are compared by index.
    for (int i = 0; i < song.entry_count; ++i) {
        const SongEntry& e = song.entries[i];
        SCOPED_TRACE(e.seq_name);
        EXPECT_STREQ(e.seq_name, kFactoryDemos[i].name);
        EXPECT_STREQ(e.kit_name, kFactoryDemos[i].name);
        EXPECT_EQ(e.count, 2);
        char seq[kPathSize], kit[kPathSize];
        ASSERT_TRUE(song_sequence_path(root_.c_str(), e, seq));
        // The kit path is a folder, so KIT.TXT is added to prove that there is a kit in it.
        ASSERT_TRUE(song_kit_path(root_.c_str(), e, kit));
        EXPECT_FALSE(read_file(seq).empty());
        EXPECT_FALSE(read_file(std::string(kit) + "/KIT.TXT").empty());
    }
    SongList list;
    list_songs(root_.c_str(), &list);
    ASSERT_EQ(list.count, 1);
    EXPECT_STREQ(list.songs[0].name, "SET");
}

}  // namespace
