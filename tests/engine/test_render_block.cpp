// The block renderer: output framing, request options, level capture, mute at block start,
// modifier-aligned chunks and repeatability.
#include <gtest/gtest.h>

#include <vector>

#include "engine_rig.h"

namespace {

// Channels 0 and 1 play a constant sound on every sixteenth; channel 1 is panned right.
Sequence two_channels() {
    // Tempo is in thousandths of a BPM: at 120 BPM a sixteenth lasts 44100 * 60 / 120 / 4 = 5512.5
    // frames, so step 1 falls on frame 5513, which the tests below count on.
    Sequence s = quiet_sequence(120000, 50);
    for (int c = 0; c < 2; ++c) {
        s.channels[c].volume = 100;
        fill_steps(&s.channels[c], kStepNote);
    }
    s.channels[1].pan = 100;
    return s;
}

void load_two(EngineRig& rig) {
    // 3000 frames is shorter than a sixteenth, yet well past the 1000 frames after which the mute
    // test expects a voice still sounding.
    rig.load_constant(0, 12000, 3000);
    rig.load_constant(1, -9000, 3000);
}

std::vector<int16_t> render(EngineRig& rig, uint32_t frames, const RenderRequest& request) {
    // Eight marker samples follow the 2 * frames interleaved ones. They are the same in every run,
    // so whole vectors can be compared with them included.
    std::vector<int16_t> out(2 * frames + 8, 0x5A5A);
    render_block(rig.e, &rig.store, out.data(), frames, request);
    return out;
}

TEST(RenderBlock, WritesExactlyTheFramesAskedFor) {
    EngineRig rig;
    load_two(rig);
    engine_set_sequence(rig.e, two_channels());
    std::vector<int16_t> out = render(rig, 1000, default_request());
    // 1000 stereo frames fill samples 0 to 1999, so the markers begin at index 2000.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[2000 + i], 0x5A5A) << i;
    EXPECT_EQ(rig.e->frames_played, 1000u);
    bool sound = false;
    for (int i = 0; i < 2000; ++i) sound |= out[i] != 0;
    EXPECT_TRUE(sound);
    // Without an output buffer the engine still runs.
    render_block(rig.e, &rig.store, nullptr, 500, default_request());
    EXPECT_EQ(rig.e->frames_played, 1500u);
}

TEST(RenderBlock, OnlyChannelRendersThatChannelAlone) {
    // Rendering moves an engine's position and voices on, so each variant needs its own rig,
    // started from frame 0.
    EngineRig all, one, alone;
    for (EngineRig* r : {&all, &one, &alone}) load_two(*r);
    Sequence s = two_channels();
    engine_set_sequence(one.e, s);
    Sequence only = s;
    fill_steps(&only.channels[0], kStepEmpty);
    engine_set_sequence(alone.e, only);
    engine_set_sequence(all.e, s);
    RenderRequest r = default_request();
    r.only_channel = 1;
    std::vector<int16_t> a = render(one, 6000, r);
    // 6000 frames take in two hits, at frames 0 and 5513, so the comparison covers a restarted
    // note as well as the first one.
    std::vector<int16_t> b = render(alone, 6000, default_request());
    std::vector<int16_t> c = render(all, 6000, default_request());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Channel 1 is panned hard right: its left side is silent.
    for (int i = 0; i < 6000; ++i) ASSERT_EQ(a[2 * i], 0) << i;
}

TEST(RenderBlock, NoNewHitsStartsNothingAndPeakIsMeasured) {
    EngineRig rig;
    load_two(rig);
    engine_set_sequence(rig.e, two_channels());
    int32_t peak = 0;
    RenderRequest r = default_request();
    // The clock still runs while hits are held back: these 4000 frames pass step 0 without
    // starting it, and the next block begins at frame 4000.
    r.no_new_hits = 1;
    r.peak = &peak;
    std::vector<int16_t> out = render(rig, 4000, r);
    for (int i = 0; i < 8000; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(peak, 0);
    EXPECT_EQ(rig.e->channels[0].voice.playing, 0);
    r.no_new_hits = 0;
    render(rig, 4000, r);  // step 1 (frame 5513) now sounds
    EXPECT_GT(peak, 0);
    EXPECT_LE(peak, 32767);
}

TEST(RenderBlock, LevelCaptureRecordsChannelsThatPlayed) {
    EngineRig rig;
    load_two(rig);
    Sequence s = two_channels();
    fill_steps(&s.channels[1], kStepEmpty);
    engine_set_sequence(rig.e, s);
    LevelCapture cap{};
    RenderRequest r = default_request();
    r.capture = &cap;
    render(rig, 2048 + 100, r);
    // 2148 frames are two full windows of 1024 and 100 frames of a third, hence index 2 and count
    // 100.
    EXPECT_EQ(cap.ring_index, 2u);
    EXPECT_EQ(cap.frame_count, 100u);
    // 12000 at volume 100 and note level: 0.3 of the sound.
    EXPECT_EQ(cap.history[0][0], 3600);
    EXPECT_EQ(cap.history[1][0], 0);
}

TEST(RenderBlock, MutingCutsTheSoundingNoteAtTheNextBlock) {
    EngineRig rig;
    load_two(rig);
    Sequence s = two_channels();
    engine_set_sequence(rig.e, s);
    render(rig, 1000, default_request());
    ASSERT_EQ(rig.e->channels[0].voice.playing, 1);
    s.channels[0].mute = 1;
    engine_set_sequence(rig.e, s);
    // At frame 1000 the note has most of its 3000 frames left, so 16 more cannot end it by
    // themselves: a stopped voice here means the mute cut it.
    render(rig, 16, default_request());
    EXPECT_EQ(rig.e->channels[0].voice.playing, 0);
    EXPECT_EQ(rig.e->channels[0].audible, 0);
    EXPECT_EQ(rig.e->channels[1].voice.playing, 1);
    // Soloing channel 0 silences channel 1 and lets channel 0 play again at its next step.
    s.channels[0].mute = 0;
    s.channels[0].solo = 1;
    engine_set_sequence(rig.e, s);
    // 1016 frames have been played. 5513 - 1016 + 1 = 4498 more include frame 5513 itself; one
    // fewer would stop just short of step 1 and channel 0 would still be silent.
    render(rig, 5513 - 1016 + 1, default_request());
    EXPECT_EQ(rig.e->channels[1].voice.playing, 0);
    EXPECT_EQ(rig.e->channels[0].voice.playing, 1);
}

TEST(RenderBlock, ModifierChunksNeverCrossA128FrameBoundary) {
    EngineRig rig;
    Sequence s = quiet_sequence(551250, 50);  // events on frames 601 and 1201
    fill_steps(&s.channels[0], kStepNote, 2);
    engine_set_sequence(rig.e, s);
    // 501 is 117 frames past a multiple of 128, so the next chunk can hold only 11 frames before
    // the boundary at 512.
    rig.run(501);
    rig.e->modifier_active = 1;
    rig.record_chunks();
    rig.run(1024);
    std::vector<int> lengths;
    for (auto& c : rig.chunks) {
        lengths.push_back(c.second);
        EXPECT_LE(c.first % 128 + static_cast<uint32_t>(c.second), 128u) << c.first;
    }
    // From frame 501 the chunks end at 512, 601 (event), 640, 768, 896, 1024, 1152, 1201 (event),
    // 1280, 1408 and 1525, which is 501 + 1024. After an event the next chunk runs only to the
    // next multiple of 128, not for a full 128 frames.
    EXPECT_EQ(lengths, (std::vector<int>{11, 89, 39, 128, 128, 128, 128, 49, 79, 128, 117}));
}

TEST(RenderBlock, ResetRepeatsTheSameOutput) {
    EngineRig rig;
    load_two(rig);
    Sequence s = two_channels();
    s.channels[0].loop_type = 2;
    // Different step volumes make a random order audible. They repeat after eight steps: steps 0
    // and 8 both get volume 1.
    for (int i = 0; i < kSteps; ++i) s.channels[0].steps[i].volume = static_cast<uint8_t>(1 + i % 8);
    s.channels[0].steps[3].state = kStepAccent;
    s.channels[1].steps[2].retrig = 3;
    s.channels[1].steps[5].half_cut = 1;
    engine_set_sequence(rig.e, s);
    seed_engine(rig.e, 99);
    std::vector<int16_t> first = render(rig, 30000, default_request());
    engine_reset(rig.e);
    // Seeding follows the reset, so the random order starts from the same state whatever the reset
    // leaves in the generators.
    seed_engine(rig.e, 99);
    std::vector<int16_t> second = render(rig, 30000, default_request());
    EXPECT_EQ(first, second);
    engine_reset(rig.e);
    seed_engine(rig.e, 100);  // another random order
    std::vector<int16_t> third = render(rig, 30000, default_request());
    EXPECT_NE(first, third);
}

}  // namespace
