// The main of every test program: each process gets a temporary folder of its own, so tests that
// CTest runs side by side never share files under ::testing::TempDir().
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string g_dir;
pid_t g_owner;

// Children that tests fork may exit through here too; only the process that made it removes it.
void remove_dir() {
    if (g_dir.empty() || getpid() != g_owner) return;
    std::string cmd = "rm -rf '" + g_dir + "'";  // our own mkdtemp name: no quotes inside
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", g_dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zavtest.XXXXXX";
    if (char* made = mkdtemp(templ.data())) {
        g_dir = made;
        g_owner = getpid();
        setenv("TEST_TMPDIR", g_dir.c_str(), 1);
        std::atexit(remove_dir);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
