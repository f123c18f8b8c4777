// Threads: a started thread runs and is joined; a thread the system cannot give is a null result.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/thread.h"

namespace {

void count_up(void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); }

TEST(Thread, RunsAndJoins) {
    std::atomic<int> runs{0};
    Thread* t = thread_start(count_up, &runs);
    ASSERT_NE(t, nullptr);
    thread_join(t);
    EXPECT_EQ(runs.load(), 1);
}

TEST(Thread, AStartTheSystemRefusesIsNullAndRunsNothing) {
    std::atomic<int> runs{0};
    thread_fail_starts(2);
    EXPECT_EQ(thread_start(count_up, &runs), nullptr);
    EXPECT_EQ(thread_start(count_up, &runs), nullptr);
    Thread* t = thread_start(count_up, &runs);  // the system gives threads again
    ASSERT_NE(t, nullptr);
    thread_join(t);
    EXPECT_EQ(runs.load(), 1);
    thread_join(nullptr);
}

}  // namespace
