// The process services: the fatal start-up text, the crash report and starting programs without
// a shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/process.h"

namespace {

TEST(FatalStart, PrefixesTheReasonAndCutsTo127Characters) {
    char out[kFatalTextSize];
    fatal_start_text("not enough memory.", out);
    EXPECT_STREQ(out, "zav couldn't start: not enough memory.");
    std::string long_reason(300, 'x');
    fatal_start_text(long_reason.c_str(), out);
    EXPECT_EQ(std::strlen(out), 127u);
    EXPECT_EQ(std::string(out).rfind("zav couldn't start: x", 0), 0u);
}

TEST(CrashText, ListsOnlyFramesInTheProgramAsFileOffsets) {
    CodeRange r = {0x555500000000, 0x555500001000, 0x555500009000};
    uintptr_t frames[] = {0x7f0000001234, 0x555500001234, 0x555500000800 /* below base + 4096 */, 0x555500008FFF,
                          0x555500009000 /* past the code */};
    char out[kCrashTextSize];
    int n = format_crash_text(out, sizeof out, SIGSEGV, 0x555500002ABC, frames, 5, r);
    EXPECT_STREQ(out, "zav stopped. code 0000000B at 00002ABC.\nfrom: 00001234 00008FFF");
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    // an address outside the program is shown as it is
    format_crash_text(out, sizeof out, SIGILL, 0x7f00DEADBEEF, nullptr, 0, r);
    EXPECT_STREQ(out, "zav stopped. code 00000004 at 7F00DEADBEEF.\nfrom:");
}

TEST(CrashText, StopsAfterTwelveFramesAndNeverOverrunsItsBuffer) {
    CodeRange r = {0x400000, 0x401000, 0x500000};
    uintptr_t frames[20];
    for (int i = 0; i < 20; ++i) frames[i] = 0x401000 + 16 * static_cast<uintptr_t>(i);
    char out[kCrashTextSize];
    format_crash_text(out, sizeof out, SIGABRT, 0x401000, frames, 20, r);
    std::string s = out;
    EXPECT_EQ(std::count(s.begin(), s.end(), ' ') - 5, 12);  // 5 blanks before the list
    EXPECT_NE(s.find(" 000010B0"), std::string::npos);       // the 12th
    EXPECT_EQ(s.find(" 000010C0"), std::string::npos);       // the 13th is left out
    char small[20];
    format_crash_text(small, sizeof small, SIGABRT, 0x401000, frames, 20, r);
    EXPECT_EQ(std::strlen(small), 19u);
}

TEST(CrashText, TheProgramsOwnCodeIsFound) {
    CodeRange r = program_code_range();
    uintptr_t here = reinterpret_cast<uintptr_t>(&program_code_range);
    EXPECT_LE(r.start, here);
    EXPECT_LT(here, r.end);
    EXPECT_LE(r.base, r.start);
}

int g_depth_guard;
__attribute__((noinline, no_sanitize("undefined"))) void crash_now() {
    volatile int* volatile p = nullptr;  // neither the pointer nor the load can be optimised away
    g_depth_guard = *p;
}

TEST(CrashHandlerDeathTest, ReportsTheSignalAndEndsByIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_crash_handler(nullptr);
            crash_now();
        },
        ::testing::KilledBySignal(SIGSEGV), "zav stopped\\. code 0000000B at [0-9A-F]{8,}\\.\nfrom:( [0-9A-F]{8,})+");
    EXPECT_EXIT(
        {
            install_crash_handler(nullptr);
            abort();
        },
        ::testing::KilledBySignal(SIGABRT), "zav stopped\\. code 00000006 at");
}

std::string temp_dir() {
    std::string d = ::testing::TempDir() + "zav_process_" + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    return d;
}

std::string wait_for_file(const std::string& path) {
    // the detached program runs on its own; give it a generous while to write its answer
    for (int i = 0; i < 1000; ++i) {
        std::ifstream f(path);
        std::stringstream ss;
        ss << f.rdbuf();
        std::string s = ss.str();
        if (s.find("END") != std::string::npos) return s;
        usleep(10000);
    }
    return "";
}

TEST(OpenFolder, PassesThePathAsOneArgumentWithoutAShell) {
    std::string dir = temp_dir();
    std::string bin = dir + "/bin";
    mkdir(bin.c_str(), 0755);
    std::string out = dir + "/args.txt";
    {
        std::ofstream s(bin + "/xdg-open");
        s << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out << ".tmp'\necho END >> '" << out << ".tmp'\nmv '"
          << out << ".tmp' '" << out << "'\n";
    }
    chmod((bin + "/xdg-open").c_str(), 0755);
    const char* old_path = std::getenv("PATH");
    std::string saved = old_path ? old_path : "";
    setenv("PATH", (bin + ":" + saved).c_str(), 1);

    std::string marker = dir + "/pwned";
    std::string nasty = dir + "/my songs; touch " + marker + " $(touch " + marker + ")";
    EXPECT_TRUE(open_folder(nasty.c_str()));
    std::string got = wait_for_file(out);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(got, "1|" + nasty + "|END\n");
    EXPECT_NE(access(marker.c_str(), F_OK), 0);  // nothing of the path ran as a command
    EXPECT_FALSE(open_folder(""));
}

}  // namespace

namespace {

std::string fresh_dir(const char* name) {
    std::string d = ::testing::TempDir() + name + std::to_string(::getpid());
    std::string cmd = "rm -rf '" + d + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return d;
}

TEST(FolderPath, MakesMissingParentsAndRefusesFiles) {
    std::string d = fresh_dir("zav_folder_path_");
    ASSERT_TRUE(make_folder_path(d.c_str()));
    std::ofstream(d + "/file") << "x";
    struct Case {
        std::string path;
        bool ok;
    };
    const Case kCases[] = {
        {d + "/a/b/c", true},         // three new levels
        {d + "/a/b/c", true},         // already there
        {d + "/a//b/./d/", true},     // doubled and trailing separators
        {d + "/file", false},         // a file in the way
        {d + "/file/below", false},   // a file as a parent
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(make_folder_path(c.path.c_str()), c.ok);
    }
    struct stat st;
    ASSERT_EQ(stat((d + "/a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// The lock is held by a child process until it is told to end; meanwhile the folder is in use.
TEST(FolderLock, OneHolderAtATime) {
    std::string d = fresh_dir("zav_folder_lock_");
    ASSERT_TRUE(make_folder_path(d.c_str()));
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char r = lock_program_folder(d.c_str()) == kFolderLocked ? 'y' : 'n';
        if (write(ready[1], &r, 1) != 1) _exit(2);
        char c;
        if (read(done[0], &c, 1) < 0) _exit(2);
        _exit(0);
    }
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    EXPECT_EQ(r, 'y');
    EXPECT_EQ(lock_program_folder(d.c_str()), kFolderInUse);
    ASSERT_EQ(write(done[1], "x", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lock_program_folder(d.c_str()), kFolderLocked);  // the holder ended: the lock went with it
    EXPECT_EQ(lock_program_folder(d.c_str()), kFolderInUse);   // and this process holds it now
    struct stat st;
    EXPECT_EQ(stat((d + "/" + kLockFileName).c_str(), &st), 0);
    EXPECT_EQ(lock_program_folder((d + "/missing").c_str()), kFolderNotLockable);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

}  // namespace
