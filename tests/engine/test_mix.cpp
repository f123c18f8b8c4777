// The channel mix: gains and the pan law, the send crossfade, the bus split and gain ramps.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "engine_rig.h"

namespace {

// Gains are Q16, so 65536 is unity. Volume 80 gives 0.8 x 0.6 x 65536 = 31457.28, stored as 31457.
// Pan only lowers the side it moves away from: at 33 the left loses 21626 and keeps 43910, while
// the right stays at unity.
TEST(MixGains, VolumeAndPanLaw) {
    struct Case {
        int volume, pan;
        bool synth;
        int32_t gain, left, right;
    };
    static const Case kCases[] = {
        {100, 0, false, 39322, 65536, 65536},   // 0.6 at full volume
        {50, 0, false, 19661, 65536, 65536},
        {0, 0, false, 0, 65536, 65536},
        {100, 100, false, 39322, 0, 65536},     // full right silences the left
        {100, -100, false, 39322, 65536, 0},
        {100, -50, false, 39322, 65536, 32768}, // half left halves the right
        {80, 33, false, 31457, 43910, 65536},   // 33 * 655.36 truncated
        {80, -33, false, 31457, 65536, 43910},
        {100, 100, true, 39322, 65536, 65536},  // a synth's pan is its cutoff
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan << " synth " << c.synth);
        ChannelState st{};
        st.volume_term = c.volume * 65536;
        // The pan term is shifted to start at zero: -100 becomes 0, centre becomes 100 * 32768 and
        // +100 becomes 200 * 32768.
        st.pan_term = (c.pan + 100) * 32768;
        st.voice.is_synth_channel = c.synth;
        update_channel_gains(&st);
        EXPECT_EQ(st.gain, c.gain);
        EXPECT_EQ(st.gain_left, c.left);
        EXPECT_EQ(st.gain_right, c.right);
    }
}

// Wet climbs to unity by 50 % and stays there, and dry leaves unity only after 50 %, so at the
// middle both are full. At 51 % the table entry is 33423, and the dry side is 2 * (65536 - 33423)
// = 64226.
TEST(MixGains, CrossfadeLaw) {
    struct Case {
        int percent;
        int32_t wet, dry;
    };
    static const Case kCases[] = {
        {0, 0, 65536}, {25, 32768, 65536}, {50, 65536, 65536}, {51, 65536, 64226}, {75, 65536, 32768}, {100, 65536, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(crossfade_wet(kPercentTable[c.percent]), c.wet);
        EXPECT_EQ(crossfade_dry(kPercentTable[c.percent]), c.dry);
    }
}

constexpr int kSamples = 6;
// Odd and negative samples expose the rounding, and 77777 lies beyond 16 bits to show that the
// buses carry it unclipped.
const int32_t kInput[kSamples] = {1000, -1001, 32767, -32768, 77777, -3};  // three stereo frames

// The send sits in the low two bits, the distortion percentage in the next seven and the
// modulation percentage above them. Modulation 30 with distortion 20 gives (3840 + 20) * 4 =
// 15440.
int32_t key_of(int mod, int dist, int send) { return ((mod * 128) + dist) * 4 + send; }

TEST(MixBuses, SendKeysSplitTheSignal) {
    using Row = std::array<int32_t, kSamples>;
    const Row zero{};
    const Row same{1000, -1001, 32767, -32768, 77777, -3};
    // Halves are rounded upward here: -500.5 becomes -500 and 16383.5 becomes 16384. A dry part
    // found by subtracting the distorted share differs by one: -1001 - (-500) = -501, so main and
    // distortion still add up to the input exactly.
    const Row half{500, -500, 16384, -16384, 38889, -1};
    struct Case {
        const char* name;
        int32_t key;
        int echo_mix;
        Row main, dist, mod, echo, reverb;
        bool distortion_used;
    };
    // Modulation and echo receive their share of the whole input, not of what another send left
    // over. Only the main bus takes the cuts one after another: modulation 80 leaves 0.4 dry, and
    // echo mix 75 halves that to 0.2, so 1000 arrives as 200.
    static const Case kCases[] = {
        {"dry", key_of(0, 0, 0), 50, same, zero, zero, zero, zero, false},
        {"mod 25: wet half", key_of(25, 0, 0), 50, same, zero, half, zero, zero, false},
        {"mod 50: full wet, full dry", key_of(50, 0, 0), 50, same, zero, same, zero, zero, false},
        {"mod 75: dry halves", key_of(75, 0, 0), 50, half, zero, same, zero, zero, false},
        {"mod 100: no dry", key_of(100, 0, 0), 50, zero, zero, same, zero, zero, false},
        {"dist 50", key_of(0, 50, 0), 50, {500, -501, 16383, -16384, 38888, -2}, half, zero, zero, zero, true},
        {"mod 30 dist 20", key_of(30, 20, 0), 50, {800, -801, 26214, -26215, 62222, -2},
         {200, -200, 6553, -6553, 15555, -1}, {600, -601, 19660, -19661, 46667, -2}, zero, zero, true},
        {"echo at mix 50 keeps the dry part", key_of(0, 0, 1), 50, same, zero, zero, same, zero, false},
        {"echo at mix 75 halves the dry part", key_of(0, 0, 1), 75, {500, -501, 16383, -16384, 38888, -2}, zero,
         zero, same, zero, false},
        {"mod 80 and echo at mix 75", key_of(80, 0, 1), 75, {200, -200, 6553, -6554, 15555, -1}, zero, same, same,
         zero, false},
        {"reverb", key_of(0, 0, 2), 100, same, zero, zero, zero, same, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        Sequence s = quiet_sequence(120000, 50);
        s.echo_mix = c.echo_mix;
        engine_set_sequence(rig.e, s);
        // The echo mix acts through the dry gain that the apply step derives, so this must come
        // before the mixing.
        engine_apply(rig.e, &rig.store);
        // Both the buses and the distortion flag start from zero, so what is found below comes
        // from this one call.
        std::memset(rig.e->buses, 0, sizeof rig.e->buses);
        rig.e->distortion_used = 0;
        // The length is passed in stereo frames, half the number of samples compared below.
        mix_to_buses(rig.e, kInput, kSamples / 2, c.key);
        const Row* expect[kBusCount] = {&c.main, &c.dist, &c.mod, &c.echo, &c.reverb};
        for (int b = 0; b < kBusCount; ++b)
            for (int i = 0; i < kSamples; ++i) EXPECT_EQ(rig.e->buses[b][i], (*expect[b])[i]) << "bus " << b << " " << i;
        EXPECT_EQ(rig.e->distortion_used != 0, c.distortion_used);
    }
}

// Runs the event pass at position 0 and renders channel 0's first n frames into the buses.
void first_chunk(EngineRig& rig, const Sequence& s, int n) {
    engine_set_sequence(rig.e, s);
    engine_apply(rig.e, &rig.store);
    for (ChannelState& st : rig.e->channels) st.audible = 1;
    // The event pass starts the note of step 0, so it has to run before the channel is rendered.
    process_events(rig.e, &rig.store, true);
    std::memset(rig.e->buses, 0, sizeof rig.e->buses);
    render_channel(rig.e, &rig.store, 0, n, rig.e->capture_buffers[0]);
}

TEST(MixChannel, FullScaleNoteLevels) {
    struct Case {
        const char* name;
        uint8_t state;
        int pan;
        int32_t left, right;
    };
    // Full scale times 0.6 times 0.5 is 9830.1, stored as 9830. The accent doubles the 0.5 to 1,
    // giving 19660. Pan -50 leaves the left alone and halves the right to 4915.
    static const Case kCases[] = {
        {"note, centred: 0.6 x 0.5", kStepNote, 0, 9830, 9830},
        {"accent at boost 200: 0.6", kStepAccent, 0, 19660, 19660},
        {"note, pan +100", kStepNote, 100, 0, 9830},
        {"note, pan -50", kStepNote, -50, 9830, 4915},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        // A constant sample makes the level independent of the playback position, and its 1000
        // frames outlast the 16 rendered.
        rig.load_constant(0, 32767, 1000);
        Sequence s = quiet_sequence(120000, 50);
        s.channels[0].volume = 100;
        s.channels[0].pan = c.pan;
        s.channels[0].steps[0].state = c.state;
        first_chunk(rig, s, 16);
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(rig.e->buses[kBusMain][2 * i], c.left) << i;
            ASSERT_EQ(rig.e->buses[kBusMain][2 * i + 1], c.right) << i;
            // The capture holds one value per frame, which matches the louder side, so a note
            // panned hard to one side is still captured at its full level.
            ASSERT_EQ(rig.e->capture_buffers[0][i], c.left > c.right ? c.left : c.right);
        }
    }
}

TEST(MixChannel, GainRampStepsOncePerSubBlock) {
    EngineRig rig;
    rig.load_constant(0, 32767, 1000);
    Sequence s = quiet_sequence(120000, 50);
    s.channels[0].volume = 100;
    s.channels[0].steps[0].state = kStepNote;
    engine_set_sequence(rig.e, s);
    engine_apply(rig.e, &rig.store);
    for (ChannelState& st : rig.e->channels) st.audible = 1;
    process_events(rig.e, &rig.store, true);
    ChannelState& st = rig.e->channels[0];
    EXPECT_EQ(st.gain_ramp, 0);
    EXPECT_EQ(st.gain_ramp_frames, 8);
    // Halve the volume target and ramp to it in four steps of 32 frames.
    st.volume_term = 50 * 65536;
    // This moves the target only. The smoothed gain stays at 39322 until the ramp set below brings
    // it down.
    update_channel_gains(&st);
    st.gain_ramp = 4;
    st.gain_ramp_frames = 32;
    std::memset(rig.e->buses, 0, sizeof rig.e->buses);
    render_channel(rig.e, &rig.store, 0, 128, nullptr);
    // The gain falls by about 4915 a step, and the first step is taken before the first frame.
    // Sub-block 0 therefore plays at gain 34407, level 8601, instead of the old level 9830.
    const int32_t kLevels[4] = {8601, 7373, 6144, 4915};
    for (int i = 0; i < 128; ++i) ASSERT_EQ(rig.e->buses[kBusMain][2 * i], kLevels[i / 32]) << i;
    // The last step lands on the target itself, with no remainder left by the division into four.
    EXPECT_EQ(st.smooth_gain, 19661);
    EXPECT_EQ(st.gain_ramp, 0);
}

TEST(MixChannel, ResidualOfAReplacedNoteKeepsItsOwnSend) {
    EngineRig rig;
    rig.load_constant(0, 32767, 20000);
    Sequence s = quiet_sequence(120000, 50);
    s.echo_mix = 75;
    s.channels[0].volume = 100;
    s.channels[0].steps[0].state = kStepNote;
    s.channels[0].steps[1].state = kStepNote;
    s.channels[0].steps[1].send = 1;  // echo
    engine_set_sequence(rig.e, s);
    // A sixteenth lasts 5512.5 frames at this tempo, so 5513 is the first whole frame at or after
    // step 1. Its event is due but not yet handled, which lets the test run it by hand and look at
    // the voice before rendering.
    rig.run(5513);  // up to the frame of step 1
    ASSERT_GE(rig.e->position, rig.e->next_event);
    process_events(rig.e, &rig.store, true);
    const Voice& v = rig.e->channels[0].voice;
    ASSERT_EQ(v.note_send, 1);
    ASSERT_NE(v.residual[0], 0);
    // The key of the old note is kept apart from the new note's send. With one shared key the
    // fading remainder would jump into the echo when the note changed.
    EXPECT_EQ(v.residual_key, 0);
    int n = clock_advance(rig.e, 16);
    std::memset(rig.e->buses, 0, sizeof rig.e->buses);
    render_channel(rig.e, &rig.store, 0, n, nullptr);
    for (int i = 0; i < 2 * n; ++i) {
        // The new note alone goes to the echo; the residual stays dry at full level.
        ASSERT_EQ(rig.e->buses[kBusEcho][i], 9830) << i;
        // At echo mix 75 the dry part of the new note is halved, 9830 to 4915, while the residual
        // is added whole.
        ASSERT_EQ(rig.e->buses[kBusMain][i], rig.e->residual_buffer[i] + mul_split_q16(9830, 32768)) << i;
    }
    // A silent residual would let the loop above pass without testing anything.
    EXPECT_NE(rig.e->residual_buffer[0], 0);
}

}  // namespace
