// Saves survive a writer killed at any moment: a child process rewrites "ZAV.INI", a library
// sequence file and "STATE.BIN" over and over and is SIGKILLed at random points; after every kill
// each file still reads back whole, as the generation before the one being written or that one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/numeric.h"
#include "model/undo.h"
#include "platform/folder.h"
#include "platform/profile.h"
#include "samples/sample_files.h"
#include "storage/library_ops.h"
#include "storage/sequence_text.h"
#include "storage/session.h"
#include "storage/settings.h"
#include "support/test_files.h"

namespace {

constexpr int kKills = 300;

// Generations are told apart modulo kPeriod (the tempo carries the number); only neighbours are
// ever compared, so the wrap does no harm.
constexpr uint32_t kPeriod = 900;

// The sequence of generation g: a tempo and a pattern that differ from one generation to the next.
Sequence generation_sequence(uint32_t g) {
    g %= kPeriod;
    Sequence s;
    init_sequence(&s);
    s.tempo = 60000 + static_cast<int32_t>(g) * 1000;
    uint32_t seed = g * 2654435761u + 1;
    for (Channel& c : s.channels)
        for (Step& st : c.steps) st.state = static_cast<uint8_t>(random_below(&seed, 3));
    s.swing = 25 + static_cast<int32_t>(g % 51);
    normalise_sequence(&s);
    return s;
}

std::string generation_text(uint32_t g) {
    char text[kSequenceTextSize];
    sequence_to_text(generation_sequence(g), text);
    return text;
}

// The ZAV.INI value of generation g: the number, then filler so that the file spans many blocks.
std::string generation_setting(uint32_t g) {
    g %= kPeriod;
    std::string v = std::to_string(g) + ":";
    for (int i = 0; i < 600; ++i) v += static_cast<char>('a' + (g + i) % 26);
    return v;
}

bool ask_yes(void*, const char*, const char*, const char*) { return true; }

struct Rig {
    SampleStore store;
    SampleStore readback;  // where the parent reads "STATE.BIN" back
    Arena work;
    Sequence live;
    Sequence entries[kUndoEntries];
    UndoHistory undo;
    LoadedIdentity identity;
    uint32_t random = 1;
    WindowHooks window{};
    Session session{};
};

Rig* make_rig() {
    static Rig* rig = [] {
        static Rig r;
        if (!init_store(&r.store) || !init_store(&r.readback) || !arena_reserve(&r.work, kWorkArenaSize))
            return static_cast<Rig*>(nullptr);
        return &r;
    }();
    return rig;
}

// One full generation: the settings key, the library sequence and the session file.
bool write_generation(Rig* r, uint32_t g) {
    r->live = generation_sequence(g);
    bool ok = write_setting("GEN", generation_setting(g).c_str());
    ok = save_sequence(r->session, "CRASH", "") == kStorageOk && ok;
    ok = save_state(r->session) && ok;
    return ok;
}

// What generation (modulo kPeriod) each file holds now, or -1 when it is missing, torn or not one
// of ours.
int64_t settings_generation(const char* ini) {
    profile_flush(nullptr);
    char v[1024];
    profile_read(ini, "zav", "GEN", "", v, sizeof v);
    char* colon = std::strchr(v, ':');
    if (!colon) return -1;
    uint32_t g = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    return generation_setting(g) == v ? g : -1;
}

int64_t sequence_generation(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    char text[kSequenceTextSize + 1];
    size_t n = std::fread(text, 1, kSequenceTextSize, f);
    std::fclose(f);
    text[n] = 0;
    Sequence s;
    if (!text_to_sequence(text, &s)) return -1;
    int64_t g = (s.tempo - 60000) / 1000;
    return g >= 0 && text == generation_text(static_cast<uint32_t>(g)) ? g : -1;
}

int64_t state_generation(Rig* r, const char* path) {
    Sequence live;
    SampleStore* temp = &r->readback;
    if (load_state_file(path, &live, temp, &r->work) != kStateOk) return -1;
    char text[kSequenceTextSize];
    sequence_to_text(live, text);
    int64_t g = (live.tempo - 60000) / 1000;
    return g >= 0 && text == generation_text(static_cast<uint32_t>(g)) && temp->slots[0].frames == 3000 ? g : -1;
}

class CrashSafeTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig_ = make_rig();
        ASSERT_NE(rig_, nullptr);
        dir_ = ::testing::TempDir() + "zav_crash_" + std::to_string(getpid());
        ASSERT_TRUE(make_empty_dir(dir_)) << dir_;
        ASSERT_TRUE(set_program_folder(dir_.c_str()));

        Rig* r = rig_;
        for (int k = 0; k < kSlotCount; ++k) clear_slot(&r->store, k);
        // A sound in slot 0 makes "STATE.BIN" tens of kilobytes, so kills land inside its writing.
        SampleSlot* sc = reset_scratch(&r->store);
        sc->pcm = static_cast<int16_t*>(scratch_alloc(&r->store, 3000 * 2));
        ASSERT_NE(sc->pcm, nullptr);
        for (int i = 0; i < 3000; ++i) sc->pcm[i] = static_cast<int16_t>((i * 97) % 20000 - 10000);
        sc->frames = 3000;
        sc->rate = 44100;
        std::strcpy(sc->path, "/nowhere/tone.wav");
        std::strcpy(sc->name, "tone.wav");
        commit_scratch(&r->store, 0);

        std::memset(&r->identity, 0, sizeof r->identity);
        r->live = generation_sequence(0);
        undo_init(&r->undo, r->entries, r->live);
        r->window = WindowHooks{};
        r->window.ask = ask_yes;
        r->session = Session{&r->live, &r->undo, &r->identity, &r->store, &r->work, &r->random, nullptr, &r->window};
    }
    void TearDown() override {
        remove_tree(dir_);
    }
    Rig* rig_ = nullptr;
    std::string dir_;
};

}  // namespace

TEST_F(CrashSafeTest, KilledWritersLeaveEveryFileWhole) {
    Rig* r = rig_;
    ASSERT_TRUE(write_generation(r, 0));
    const std::string ini = settings_file_path();
    char seq_path[kPathSize], state_path[kPathSize];
    ASSERT_TRUE(library_entry_path(kLibrarySequences, "", "CRASH", seq_path));
    ASSERT_TRUE(state_file_path(state_path));
    ASSERT_EQ(settings_generation(ini.c_str()), 0);
    ASSERT_EQ(sequence_generation(seq_path), 0);
    ASSERT_EQ(state_generation(r, state_path), 0);

    // What each file held after the last kill (settings, sequence, state).
    int64_t held[3] = {0, 0, 0};
    uint32_t next = 1;     // the first generation the next child writes
    uint32_t seed = 4242;
    uint32_t max_delay_us = 20000;
    int changed = 0;        // kills after which some file had moved on
    for (int kill_no = 0; kill_no < kKills; ++kill_no) {
        SCOPED_TRACE("kill " + std::to_string(kill_no));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            for (uint32_t g = next;; ++g) {
                if (::write(fds[1], &g, sizeof g) != static_cast<ssize_t>(sizeof g)) _exit(3);
                if (!write_generation(r, g)) _exit(4);
            }
        }
        close(fds[1]);
        usleep(random_below(&seed, max_delay_us));
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child that ended by itself failed a write: that is a failure too.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;

        // The last generation the child started writing; none when it was killed before the first.
        int64_t started = -1;
        uint32_t g;
        while (read(fds[0], &g, sizeof g) == static_cast<ssize_t>(sizeof g)) started = g;
        close(fds[0]);

        int64_t now[3] = {settings_generation(ini.c_str()), sequence_generation(seq_path),
                          state_generation(r, state_path)};
        for (int f = 0; f < 3; ++f) {
            SCOPED_TRACE(f == 0 ? "ZAV.INI" : f == 1 ? "CRASH.TXT" : "STATE.BIN");
            ASSERT_GE(now[f], 0) << "the file is missing or torn";
            // Before the child's first generation the file holds what it held; later ones
            // begin only after the one before is written whole.
            int64_t old = started > static_cast<int64_t>(next) ? (started - 1) % kPeriod : held[f];
            if (started < 0) {
                EXPECT_EQ(now[f], held[f]);
            } else {
                EXPECT_TRUE(now[f] == old || now[f] == started % kPeriod)
                    << "holds " << now[f] << ", old " << old << ", being written " << started;
            }
        }
        bool moved = false;
        for (int f = 0; f < 3; ++f) {
            moved = moved || now[f] != held[f];
            held[f] = now[f];
        }
        changed += moved;
        // Keep the kills landing inside the writes however fast or slow the machine is.
        if (!moved && max_delay_us < 400000) max_delay_us *= 2;
        if (moved && max_delay_us > 5000) max_delay_us = max_delay_us * 3 / 4;
        if (started >= 0) next = static_cast<uint32_t>(started) + 1;
        if (HasFatalFailure()) return;
    }
    RecordProperty("generations", static_cast<int>(next));
    RecordProperty("kills_after_progress", changed);
    std::printf("%u generations written over %d kills, %d of them after some file moved on\n", next, kKills, changed);
    EXPECT_GT(changed, 0);
    // No temporary file is mistaken for the real one, and the real ones are all still there.
    EXPECT_TRUE(file_exists(ini.c_str()));
    EXPECT_TRUE(file_exists(seq_path));
    EXPECT_TRUE(file_exists(state_path));
}
