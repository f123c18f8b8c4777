// The window contract's own logic: the automatic zoom, the frame period, the frame gate between the timer thread and
// the window thread, and the display-less window.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"

namespace {

TEST(FramePeriod, IsAThousandOverTheRateRounded) {
    struct Case {
        int fps, ms;
    };
    // The rate is held between 20 and 60, with 0 read as 60: 10 and -5 give the 50 ms of 20, and
    // 99 gives the 17 ms of 60. Between those ends 1000 / fps is rounded to the nearest, so 45
    // makes 22.2 and then 22.
    static const Case kCases[] = {{60, 17}, {20, 50}, {0, 17}, {10, 50}, {99, 17}, {30, 33}, {40, 25}, {45, 22}, {-5, 50}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fps);
        EXPECT_EQ(frame_period_ms(c.fps), c.ms);
    }
}

struct Poster {
    int posts = 0;
    bool ok = true;
};
// Stands in for the call that queues a frame message. It counts the attempt before it answers, so
// posts also includes the refused ones, which the failed-post test relies on.
bool post(void* u) {
    Poster* p = static_cast<Poster*>(u);
    p->posts++;
    return p->ok;
}

TEST(AutoZoom, IsTheLargestWhoseWindowAndTitleBarFitTheUsableArea) {
    struct Case {
        WindowBox usable;
        int zoom;
    };
    // At zoom z the window is 784 * z wide and 490 * z high, plus a title bar of 40 that does not
    // grow with z. Zoom 2 thus needs 1568 by 1020. The last case shows the ceiling of 16: a width
    // of 100000 would hold far more than that.
    static const Case kCases[] = {
        {{0, 0, 1280, 800}, 1},
        {{0, 0, 1920, 1080}, 2},
        {{0, 0, 2560, 1440}, 2},     // 2352 wide fits, 1470 + 40 high does not
        {{0, 0, 3840, 2160}, 4},     // 3920 wide at 5 does not
        {{0, 0, 1920, 1020}, 2},     // 980 + 40: exactly
        {{0, 0, 1920, 1019}, 1},
        {{0, 0, 1567, 1080}, 1},     // one pixel narrower than zoom 2
        {{1920, 27, 3488, 1080}, 2}, // a second display beside the first, below a panel: its size counts
        {{0, 0, 800, 480}, 1},       // not even zoom 1 fits: 1 all the same
        {{0, 0, 0, 0}, 1},
        {{0, 0, 100000, 100000}, 16},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.usable.right - c.usable.left) + "x" + std::to_string(c.usable.bottom - c.usable.top));
        EXPECT_EQ(auto_zoom(c.usable), c.zoom);
    }
}

TEST(FrameGate, PostsOneFrameUntilTheWindowHandledIt) {
    FrameGate gate;
    Poster p;
    EXPECT_TRUE(frame_gate_post(&gate, post, &p));
    // The gate answers false without calling post while a frame is pending, so posts stays at 1
    // until frame_gate_done opens it again.
    EXPECT_FALSE(frame_gate_post(&gate, post, &p));
    EXPECT_FALSE(frame_gate_post(&gate, post, &p));
    EXPECT_EQ(p.posts, 1);
    frame_gate_done(&gate);
    EXPECT_TRUE(frame_gate_post(&gate, post, &p));
    EXPECT_EQ(p.posts, 2);
}

TEST(FrameGate, AFailedPostLeavesNoPendingFlag) {
    FrameGate gate;
    Poster p;
    p.ok = false;
    EXPECT_FALSE(frame_gate_post(&gate, post, &p));
    p.ok = true;
    EXPECT_TRUE(frame_gate_post(&gate, post, &p));  // the next timer call tries again
    EXPECT_EQ(p.posts, 2);
}

TEST(FrameGate, ManyTimerCallsAtOnceQueueOneFrame) {
    FrameGate gate;
    std::atomic<int> posted{0};
    auto count = [](void* u) {
        static_cast<std::atomic<int>*>(u)->fetch_add(1);
        return true;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // frame_gate_done is not called here, so of the 8000 calls exactly one may get past
            // the pending flag, however the threads interleave. A gate that tested and set the
            // flag in two steps could let two through.
            for (int i = 0; i < 1000; ++i) frame_gate_post(&gate, count, &posted);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(posted.load(), 1);
}

TEST(NullWindow, RecordsWhatTheProgramAskedFor) {
    NullWindow n;
    null_window_reset(&n);
    Window w = null_window(&n);
    EXPECT_TRUE(w.prepare(w.impl));
    ASSERT_TRUE(w.create(w.impl, {"zav", 3}));
    EXPECT_EQ(n.zoom, 3);
    EXPECT_STREQ(n.title, "zav");
    w.set_title(w.impl, "zav v0.9.391");
    EXPECT_STREQ(n.title, "zav v0.9.391");
    EXPECT_TRUE(w.start_timer(w.impl, 4, 300000));
    EXPECT_FALSE(w.start_timer(w.impl, 5, 10));  // only timers 1..4
    EXPECT_EQ(n.timer_ms[4], 300000);
    w.stop_timer(w.impl, 4);
    EXPECT_EQ(n.timer_ms[4], 0);
    w.set_capture(w.impl, true);
    EXPECT_TRUE(w.has_capture(w.impl));
    // Room for 15 characters and the terminator, shorter than the path dropped below, so take_drop
    // has to cut it.
    char path[16];
    int x, y;
    EXPECT_FALSE(w.take_drop(w.impl, path, sizeof path, &x, &y));
    std::strcpy(n.drop, "/a/very/long/path/name.wav");
    n.drop_waiting = true;
    EXPECT_TRUE(w.take_drop(w.impl, path, sizeof path, &x, &y));
    EXPECT_STREQ(path, "/a/very/long/pa");  // cut to the buffer
    EXPECT_FALSE(w.take_drop(w.impl, path, sizeof path, &x, &y));  // taken once
    EXPECT_FALSE(w.message_box(w.impl, "zav", "text"));  // nothing to show it on
    EXPECT_EQ(n.boxes, 1);
    w.destroy(w.impl);
    EXPECT_TRUE(n.destroyed);
}

TEST(NullWindow, ClipboardKeepsTextAndReportsItsWholeLength) {
    NullWindow n;
    null_window_reset(&n);
    Window w = null_window(&n);
    const Clipboard& c = w.clipboard;
    ASSERT_TRUE(c.set_text(c.context, "[v]\r\n05"));
    char out[4];
    uint32_t len = 0;
    ASSERT_TRUE(c.get_text(c.context, out, sizeof out, &len));
    // The length is that of the stored text, 3 + 2 + 2 characters, and not of what fits: out has
    // room for three and the terminator. A caller can tell from it that the text was cut.
    EXPECT_EQ(len, 7u);
    EXPECT_STREQ(out, "[v]");
    n.clipboard_fails = true;
    EXPECT_FALSE(c.set_text(c.context, "x"));
    EXPECT_FALSE(c.get_text(c.context, out, sizeof out, &len));
}

}  // namespace
