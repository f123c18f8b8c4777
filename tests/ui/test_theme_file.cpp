// A theme file that is no file: the theme reader must neither block on it nor take it for a theme.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/hang_guard.h"
#include "support/test_dirs.h"
#include "ui/toolkit/theme.h"

TEST(ThemeFile, AFifoOrFolderInPlaceOfAThemeGivesTheDefault) {
    const std::string dir = fresh_test_dir("zav_theme_file_");
    ASSERT_EQ(mkdir((dir + "/THEMES").c_str(), 0755), 0);
    // Opening a FIFO for reading normally waits until somebody opens it for writing, and nobody
    // does here.
    ASSERT_EQ(mkfifo((dir + "/THEMES/PIPE.TXT").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir + "/THEMES/DIR.TXT").c_str(), 0755), 0);
    Theme standard;
    // An empty name gives the built-in default, the yardstick for both cases.
    ASSERT_FALSE(load_theme(dir.c_str(), "", &standard));
    for (const char* name : {"PIPE", "DIR"}) {
        SCOPED_TRACE(name);
        // The guard turns a hang or crash into a failed check. The lambda's text comes back as
        // r.output and tells whether the theme was used and whether it matches the default.
        GuardedRun r = run_guarded([&] {
            Theme t;
            const bool used = load_theme(dir.c_str(), name, &t);
            return std::string(used ? "used" : "default") +
                   (std::memcmp(&t, &standard, sizeof t) == 0 ? " standard" : " other");
        });
        EXPECT_TRUE(r.finished) << "the theme reader blocked or crashed: " << r.output;
        EXPECT_EQ(r.output, "default standard");
    }
    remove_tree(dir);
}
