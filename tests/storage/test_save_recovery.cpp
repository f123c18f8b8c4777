// Saves cut short: a kit save killed before each of its changes on disk, followed by what the next
// start does (clean_interrupted_saves and a listing), leaves a whole kit, old or new, under its
// name and every folder of the user's as it was; the start-up clean-up removes our scratch names
// and nothing else; two processes replacing one file never mix their versions.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/file.h"
#include "storage/file_replace.h"
#include "storage/library_ops.h"
#include "storage/save_recovery.h"
#include "storage_fixture.h"

namespace {

using Files = std::map<std::string, Bytes>;

// Every file directly in dir with its bytes.
Files files_in(const std::string& dir) {
    Files f;
    FolderScan scan;
    if (!folder_scan_open(&scan, dir.c_str())) return f;
    FolderEntry e;
    while (folder_scan_next(&scan, &e))
        if (!e.is_folder) f[e.name] = get_file(dir + "/" + e.name);
    folder_scan_close(&scan);
    return f;
}

void put_files(const std::string& dir, const Files& files) {
    make_dirs(dir);
    for (const auto& [name, bytes] : files) put_file(dir + "/" + name, bytes);
}


// A process id that is certainly not running: a child that has ended and been waited for.
long dead_pid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

int g_kill_at;  // the change before which the child kills itself
void kill_before(int change) {
    if (change == g_kill_at) raise(SIGKILL);
}

// One way of saving: over an existing kit or as a new one, with or without the exchange.
struct SaveCase {
    const char* label;
    bool existed;
    bool without_exchange;
};

class SaveRecovery : public StorageTest {
protected:
    std::string kits(const std::string& rel = "") const { return path("KITS") + (rel.empty() ? "" : "/" + rel); }
    std::vector<std::string> listed_kits() {
        std::vector<std::string> v;
        EXPECT_TRUE(list_library(kLibraryKits));
        const LibraryList* l = library_list(kLibraryKits);
        for (int i = 0; i < l->item_count; ++i) v.push_back(l->items[i].name);
        return v;
    }
    // What the next start does before the kit menu opens.
    void start() {
        clean_interrupted_saves(dir_.c_str());
        listed_ = listed_kits();
    }
    void kill_at_every_step(const SaveCase& c);
    std::vector<std::string> listed_;
};


bool system_exchanges_folders(const std::string& dir) {
    std::string a = dir + "/xa", b = dir + "/xb";
    make_dirs(a);
    make_dirs(b);
    put_file(a + "/A", Bytes{1});
    bool done = folder_exchange(a.c_str(), b.c_str()) == kExchangeDone;
    remove_tree(a);
    remove_tree(b);
    return done;
}

}  // namespace

// A save killed before each of its changes in turn, each followed by a start: the kit under its
// name is whole, the old or the new one, and the user's folders are as they were.
void SaveRecovery::kill_at_every_step(const SaveCase& c) {
    make_dirs(path("src"));
    // The user's own folders, named the way scratch folders once were.
    const Files user_old = {{"README.TXT", Bytes{'m', 'i', 'n', 'e'}}};
    const Files user_new = {{"KIT.TXT", Bytes{'[', 'k', ']'}}, {"X.WAV", Bytes(300, 7)}};
    put_files(kits("DRUMS.old"), user_old);
    put_files(kits("DRUMS.new"), user_new);

    Files old_kit;
    if (c.existed) {
        load_slot(0, path("src/kick.wav"), pcm16_wav(saw(3000)));
        load_slot(1, path("src/snare.wav"), pcm16_wav(saw(2000, 700)));
        ASSERT_EQ(save_kit(session, "DRUMS", ""), kStorageOk);
        old_kit = files_in(kits("DRUMS"));
        ASSERT_EQ(old_kit.size(), 3u);
    }
    // The new kit: another kick, no snare, a hat: files change, go and come.
    load_slot(0, path("src/kick.wav"), pcm16_wav(saw(2600, 450)));
    clear_slot(store, 1);
    load_slot(2, path("src/hat.wav"), pcm16_wav(saw(1500, 1300)));
    ASSERT_EQ(save_kit(session, "EXPECT", ""), kStorageOk);
    const Files new_kit = files_in(kits("EXPECT"));
    remove_tree(kits("EXPECT"));
    ASSERT_NE(new_kit, old_kit);

    const bool exchange = !c.without_exchange && system_exchanges_folders(dir_);
    int saw_old = 0, saw_new = 0, gaps = 0;
    bool finished = false;
    for (int step = 1; !finished; ++step) {
        SCOPED_TRACE("killed before change " + std::to_string(step));
        ASSERT_LT(step, 60) << "the save never finished";
        remove_tree(kits("DRUMS"));
        if (c.existed) put_files(kits("DRUMS"), old_kit);
        window.answers = {true};
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            g_kill_at = step;
            g_kit_save_seam = {kill_before, c.without_exchange};
            _exit(save_kit(session, "DRUMS", "") == kStorageOk ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (!WIFSIGNALED(status)) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed: status " << status;
            finished = true;
        }
        if (!exists(kits("DRUMS"))) ++gaps;
        if (exchange && c.existed) {
            EXPECT_TRUE(exists(kits("DRUMS"))) << "no kit under the name while saving";
        }

        start();
        const bool there = exists(kits("DRUMS"));
        EXPECT_EQ(folder_names(kits()), there ? "DRUMS,DRUMS.new,DRUMS.old" : "DRUMS.new,DRUMS.old");
        EXPECT_EQ(files_in(kits("DRUMS.old")), user_old);
        EXPECT_EQ(files_in(kits("DRUMS.new")), user_new);
        EXPECT_EQ(listed_, there ? std::vector<std::string>{"DRUMS"} : std::vector<std::string>{});
        if (c.existed) {
            EXPECT_TRUE(there) << "the kit is gone";
        }
        if (finished) {
            EXPECT_TRUE(there);
        }
        const Files now = files_in(kits("DRUMS"));
        if (there && now == old_kit) ++saw_old;
        else if (there && now == new_kit) ++saw_new;
        else if (there) ADD_FAILURE() << "the kit is neither the old nor the new one: " << folder_names(kits("DRUMS"));
        if (finished) {
            EXPECT_EQ(now, new_kit);
        }
        if (HasFatalFailure() || HasFailure()) return;
    }
    std::printf("%s: %d starts, the old kit after %d, the new kit after %d, no kit under the name before the start %d times\n",
                c.label, saw_old + saw_new, saw_old, saw_new, gaps);
    if (c.existed) {
        EXPECT_GT(saw_old, 0);
    }
    EXPECT_GT(saw_new, c.existed ? 1 : 0);  // over a kit, the kills while the old one is removed too
    // The two-rename way has a moment without the kit; the start must have mended it.
    if (c.existed && !exchange) {
        EXPECT_GT(gaps, 0);
    }
}

TEST_F(SaveRecovery, KilledAtEveryStepOverAKit) { kill_at_every_step({"over a kit", true, false}); }
TEST_F(SaveRecovery, KilledAtEveryStepOverAKitByTwoRenames) { kill_at_every_step({"over a kit, two renames", true, true}); }
TEST_F(SaveRecovery, KilledAtEveryStepOfANewKit) { kill_at_every_step({"a new kit", false, false}); }
TEST_F(SaveRecovery, KilledAtEveryStepOfANewKitByTwoRenames) { kill_at_every_step({"a new kit, two renames", false, true}); }

TEST_F(SaveRecovery, ACutShortKitSaveIsFinishedOrRolledBack) {
    const long dead = dead_pid();
    const Files old_kit = {{"KIT.TXT", Bytes{'o'}}, {"A.WAV", Bytes(10, 1)}};
    const Files new_kit = {{"KIT.TXT", Bytes{'n'}}, {"B.WAV", Bytes(20, 2)}};
    const Files half_kit = {{"B.WAV", Bytes(20, 2)}};  // KIT.TXT is written last
    auto scratch = [&](const char* name, int counter, const char* tag) {
        return std::string(".") + name + "." + std::to_string(dead) + "." + std::to_string(counter) + "." + tag;
    };
    struct Case {
        const char* what;
        bool kit;           // a kit stands under the name
        const Files* fresh;  // the save's ".new" folder, or none
        const Files* aside;  // its ".old" folder, or none
        const Files* result;  // what stands under the name afterwards, or none
    };
    const Case cases[] = {
        {"killed between the two moves", false, &new_kit, &old_kit, &new_kit},
        {"the new kit not yet whole", false, &half_kit, &old_kit, &old_kit},
        {"only the old kit aside", false, nullptr, &old_kit, &old_kit},
        {"a first save not moved in", false, &new_kit, nullptr, nullptr},
        {"killed before the exchange", true, &half_kit, nullptr, &old_kit},
        {"killed after the exchange", true, &old_kit, nullptr, &new_kit},
        {"killed while removing the old kit", true, nullptr, &half_kit, &new_kit},
    };
    int counter = 1;
    for (bool menu_first : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (menu_first ? ", the kit menu first" : ", the start first"));
            remove_tree(kits());
            make_dirs(kits("GRP"));
            for (const std::string& where : {kits(), kits("GRP")}) {
                if (c.kit) put_files(where + "/K", c.result == &new_kit ? new_kit : old_kit);
                if (c.fresh) put_files(where + "/" + scratch("K", counter, "new"), *c.fresh);
                if (c.aside) put_files(where + "/" + scratch("K", counter, "old"), *c.aside);
            }
            ++counter;
            const std::vector<std::string> expected =
                c.result ? std::vector<std::string>{"K", "K"} : std::vector<std::string>{};
            if (menu_first) {
                EXPECT_EQ(listed_kits(), expected);
            }
            clean_interrupted_saves(dir_.c_str());
            EXPECT_EQ(listed_kits(), expected);
            for (const std::string& where : {kits(), kits("GRP")}) {
                SCOPED_TRACE(where);
                const std::string others = where == kits() ? "GRP" : "";
                EXPECT_EQ(folder_names(where), c.result ? (others.empty() ? "K" : others + ",K") : others);
                if (c.result) {
                    EXPECT_EQ(files_in(where + "/K"), *c.result);
                }
            }
        }
    }
}

TEST_F(SaveRecovery, TheStartRemovesOurScratchNamesAndNothingElse) {
    const std::string dead = std::to_string(dead_pid());
    const std::string mine = std::to_string(getpid());     // a life of this process id before this one
    const std::string running = std::to_string(getppid());  // a process that runs: its save may be going on
    struct Case {
        std::string rel;
        bool folder;   // a folder holding one file, else a file
        bool removed;
    };
    const Case cases[] = {
        {".STATE.BIN." + dead + ".3.tmp", false, true},
        {".ZAV.INI." + dead + ".12.tmp", false, true},
        {".STATE.BIN." + mine + ".1.tmp", false, true},
        {".STATE.BIN." + running + ".2.tmp", false, false},
        {"STATE.BIN.tmp", false, false},
        {"ZAV.INI." + dead + ".1.tmp", false, false},
        {".STATE.BIN.x.1.tmp", false, false},
        {".STATE.BIN." + dead + ".tmp", false, false},
        {".STATE.BIN." + dead + ".1.tmp.keep", false, false},
        {".STATE.BIN." + dead + ".4.tmp", true, false},
        {".hidden", false, false},
        {"notes.txt", false, false},
        {"KITS/.DRUMS." + dead + ".2.new", true, true},
        {"KITS/.DRUMS." + dead + ".5.old", true, true},
        {"KITS/.DRUMS." + running + ".6.new", true, false},
        {"KITS/.DRUMS." + dead + ".7.bak", true, false},
        {"KITS/.BAD-NAME." + dead + ".1.new", true, false},
        {"KITS/.DRUMS." + dead + ".8.new", false, false},
        {"KITS/DRUMS.old", true, false},
        {"KITS/DRUMS.new", true, false},
        {"KITS/DRUMS/KIT.TXT", false, false},
        {"KITS/GRP/.K." + dead + ".1.new", true, true},
        {"KITS/GRP/.FOLDER.INI." + dead + ".1.tmp", false, true},
        {"KITS/GRP/K/KIT.TXT", false, false},
        {"KITS/GRP/K/.KICK.WAV." + dead + ".9.tmp", false, true},
        {"KITS/GRP/K/DEEP/.A.WAV." + dead + ".9.tmp", false, false},
        {"SEQS/.A.TXT." + dead + ".1.tmp", false, true},
        {"SEQS/F/.A.TXT." + dead + ".2.tmp", false, true},
        {"SEQS/A.TXT.tmp", false, false},
        {"SEQS/.F.X/.A.TXT." + dead + ".2.tmp", false, false},
        {"THEMES/.DARK.TXT." + dead + ".1.tmp", false, true},
        {"elsewhere/.A.TXT." + dead + ".1.tmp", false, false},
    };
    for (const Case& c : cases) {
        std::string p = path(c.rel);
        make_dirs(p.substr(0, p.rfind('/')));
        if (c.folder) put_files(p, {{"KICK.WAV", Bytes(8, 3)}});
        else put_file(p, Bytes{'x'});
    }
    // A link with a scratch name: neither it nor what it points at is ours.
    put_file(path("precious"), Bytes{'p'});
    ASSERT_EQ(symlink(path("precious").c_str(), path(".SEQ.TXT." + dead + ".1.tmp").c_str()), 0);
    // A folder of ours that holds a folder is not ours: left whole.
    make_dirs(kits(".DRUMS." + dead + ".9.new/SUB"));
    put_file(kits(".DRUMS." + dead + ".9.new/A.WAV"), Bytes{'a'});

    clean_interrupted_saves(dir_.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        EXPECT_EQ(exists(path(c.rel)), !c.removed);
        if (!c.removed && c.folder) {
            EXPECT_EQ(files_in(path(c.rel)).size(), 1u);
        }
    }
    struct stat st;
    EXPECT_EQ(lstat(path(".SEQ.TXT." + dead + ".1.tmp").c_str(), &st), 0);
    EXPECT_EQ(get_file(path("precious")), Bytes{'p'});
    EXPECT_TRUE(exists(kits(".DRUMS." + dead + ".9.new/A.WAV")));
}

TEST_F(SaveRecovery, SavesNeverOpenANameThatIsAlreadyThere) {
    // Files of the user's that carry the names the next save would choose, and the old fixed ones.
    std::vector<std::string> taken = {path("STATE.BIN.tmp"), path("SEQS/BEAT.TXT.tmp")};
    auto take_next_names = [&](const std::string& target) {
        char probe[kScratchPathSize];
        ASSERT_TRUE(scratch_path(target.c_str(), "tmp", probe));
        ScratchName n;
        ASSERT_TRUE(parse_scratch_name(std::strrchr(probe, '/') + 1, &n));
        const std::string base = target.substr(0, target.rfind('/') + 1) + "." + n.entry + "." + std::to_string(n.pid);
        for (unsigned long k = n.counter + 1; k < n.counter + 6; ++k) {
            taken.push_back(base + "." + std::to_string(k) + ".tmp");
            put_file(taken.back(), Bytes{'u'});
        }
    };
    make_dirs(path("SEQS"));
    for (const std::string& t : taken) put_file(t, Bytes{'u'});
    live = sample_sequence(133000, 5);
    take_next_names(path("STATE.BIN"));
    ASSERT_TRUE(save_state(session));
    take_next_names(path("SEQS/BEAT.TXT"));
    ASSERT_EQ(save_sequence(session, "BEAT", ""), kStorageOk);
    for (const std::string& t : taken) {
        SCOPED_TRACE(t);
        EXPECT_EQ(get_file(t), Bytes{'u'});
    }
    EXPECT_EQ(get_text_file(path("SEQS/BEAT.TXT")), text_of(live));
    EXPECT_EQ(taken.size(), 12u);
}

TEST_F(SaveRecovery, TwoProcessesReplacingOneFileNeverMixTheirVersions) {
    const std::string target = path("STATE.BIN");
    constexpr uint32_t kSize = 96 * 1024;
    constexpr int kRounds = 150;
    // Version v of writer w: every byte says who wrote it and when.
    auto version = [](int w, int v) { return Bytes(kSize, static_cast<uint8_t>(w * 100 + v % 100)); };
    ASSERT_TRUE(replace_file_bytes(target.c_str(), version(0, 0).data(), kSize));
    pid_t writers[2];
    for (int w = 1; w <= 2; ++w) {
        writers[w - 1] = fork();
        ASSERT_GE(writers[w - 1], 0);
        if (writers[w - 1] == 0) {
            for (int v = 0; v < kRounds; ++v) {
                Bytes b = version(w, v);
                if (!replace_file_bytes(target.c_str(), b.data(), kSize)) _exit(2);
            }
            _exit(0);
        }
    }
    int reads = 0, mixed = 0, status[2] = {-1, -1};
    while (status[0] < 0 || status[1] < 0) {
        Bytes now = get_file(target);
        ++reads;
        if (now.size() != kSize || std::count(now.begin(), now.end(), now[0]) != static_cast<long>(kSize)) ++mixed;
        for (int w = 0; w < 2; ++w) {
            int st = 0;
            if (status[w] < 0 && waitpid(writers[w], &st, WNOHANG) == writers[w]) status[w] = st;
        }
    }
    for (int w = 0; w < 2; ++w) EXPECT_TRUE(WIFEXITED(status[w]) && WEXITSTATUS(status[w]) == 0) << status[w];
    Bytes last = get_file(target);
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    ASSERT_EQ(last.size(), kSize);
    EXPECT_EQ(std::count(last.begin(), last.end(), last[0]), static_cast<long>(kSize));
    EXPECT_EQ(folder_names(dir_), "STATE.BIN");  // no scratch file left behind
}
