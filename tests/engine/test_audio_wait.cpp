// The audio thread's sleep between refills: until the device has played down to three queued
// buffers, so a playing thread wakes about once per buffer.
#include <gtest/gtest.h>

#include "engine/audio.h"

namespace {

TEST(AudioRefillWait, SleepsUntilThreeBuffersAreLeft) {
    struct Case {
        uint32_t queued;
        int ms;
    };
    static const Case kCases[] = {
        {0, 4},                                  // nothing queued (or a device that plays at once): poll
        {3 * kAudioBufferFrames, 4},             // already at the refill level
        {3 * kAudioBufferFrames + 1, 1},         // one frame above it: the next millisecond
        {3 * kAudioBufferFrames + 441, 10},      // exactly 10 ms of frames
        {3 * kAudioBufferFrames + 442, 11},      // a frame more rounds up
        {4 * kAudioBufferFrames, 24},            // a full queue: one buffer lasts 23.2 ms
        {8 * kAudioBufferFrames, 117},           // a device holding more than it was given
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.queued);
        EXPECT_EQ(audio_refill_wait_ms(c.queued), c.ms);
    }
}

TEST(AudioRefillWait, NeverWakesBeforeTheQueueReachesTheRefillLevel) {
    // Waking after w ms, the device has played at least w * 44.1 frames: for every queue length
    // the frames left then are at most three buffers, and one millisecond earlier they were not.
    for (uint32_t q = 3 * kAudioBufferFrames + 1; q <= 6 * kAudioBufferFrames; ++q) {
        const int w = audio_refill_wait_ms(q);
        ASSERT_LE(static_cast<double>(q) - w * 44.1, 3.0 * kAudioBufferFrames) << q;
        ASSERT_GT(static_cast<double>(q) - (w - 1) * 44.1, 3.0 * kAudioBufferFrames) << q;
    }
}

}  // namespace
