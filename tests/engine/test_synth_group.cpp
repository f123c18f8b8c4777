// Synth voices rendered together (synth_render_group, and render_block's use of it) against each
// voice rendered alone through the plain one-sample-at-a-time loop: the same samples and the same
// state, sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/synth.h"
#include "engine_rig.h"
#include "synth_rig.h"
#include "model/numeric.h"

namespace {

using Member = SynthFields;

void expect_same(const Member& a, const Member& b) {
    const SynthVoice& x = a.v;
    const SynthVoice& y = b.v;
    EXPECT_EQ(x.phase, y.phase);
    EXPECT_EQ(x.phase_inc, y.phase_inc);
    EXPECT_EQ(x.blep_scale, y.blep_scale);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(x.stage[k], y.stage[k]) << "stage " << k;
    EXPECT_EQ(x.feedback, y.feedback);
    EXPECT_EQ(x.cutoff, y.cutoff);
    EXPECT_EQ(x.cutoff_step, y.cutoff_step);
    EXPECT_EQ(x.amp, y.amp);
    EXPECT_EQ(x.amp_step, y.amp_step);
    EXPECT_EQ(x.env, y.env);
    EXPECT_EQ(x.attack_left, y.attack_left);
    EXPECT_EQ(x.filter_env, y.filter_env);
    EXPECT_EQ(x.accent_smooth, y.accent_smooth);
    EXPECT_EQ(x.accent_env, y.accent_env);
    EXPECT_EQ(x.control_left, y.control_left);
    EXPECT_EQ(x.resonance, y.resonance);
    EXPECT_EQ(x.input_gain, y.input_gain);
    EXPECT_EQ(a.inc, b.inc);
    EXPECT_EQ(a.cur_pitch, b.cur_pitch);
    EXPECT_EQ(a.slide_left, b.slide_left);
    EXPECT_EQ(a.playing, b.playing);
    EXPECT_EQ(a.last, b.last);
}

// How one voice of a group is set up.
struct VoiceCase {
    int tune, pan, fine, delay, decay, square;
    int volume;
    bool accent;
    int warm;          // frames rendered alone first: the voice's control phase
    int cut_after;     // frames after the warm-up at which the note is cut, -1 never
    int slide_pitch;   // step pitch a slide moves to (0: no slide)
    int32_t cutoff;    // forced filter coefficient at the start (0: leave it)
};
//                               tune  pan fine delay dec sq vol acc  warm cut slide cutoff
const VoiceCase kVoices[] = {
    {0,    0,   40,  60,  8,  0, 8, true,  0,   -1, 0,   0},
    {5,    60,  100, 100, 15, 1, 8, false, 5,   -1, 7,   0},     // full resonance, sliding up
    {-24,  -100, 0,  0,   0,  0, 6, false, 17,  40, 0,   0},     // lowest note, cut: ends mid-chunk
    {24,   100, -100, 30, 3,  1, 3, true,  31,  -1, -12, 0},     // highest note, sliding down
    {12,   20,  70,  80,  12, 0, 8, true,  67,  200, 0,  0},
    {-7,   -40, 20,  50,  6,  1, 1, false, 3,   0,  0,   -9000}, // a negative coefficient; cut at once
};
constexpr int kVoiceCount = static_cast<int>(sizeof kVoices / sizeof kVoices[0]);
static_assert(kVoiceCount == 6);

void start_voice(Member* m, const VoiceCase& c) {
    synth_setup(&m->v, c.fine, c.delay, c.decay, c.square, 200);
    m->base_inc = synth_base_inc(c.tune * 100 * 256);
    m->pan_term = (c.pan + 100) * 32768;
    m->inc = (m->base_inc * static_cast<uint32_t>(m->cur_pitch)) >> 24;
    m->playing = 1;
    synth_note_start(&m->v, c.volume, c.accent, false);
    std::vector<int32_t> warm(2 * static_cast<size_t>(c.warm) + 2);
    synth_render_plain(&m->v, m->shared(), 65535, 65535, warm.data(), c.warm);
    if (c.slide_pitch != 0) {
        m->pitch_target = kStepPitchTable[c.slide_pitch + 12];
        m->slide_left = 1500;
        m->slide_step = (m->pitch_target - m->cur_pitch) / m->slide_left;
    }
    if (c.cutoff != 0) m->v.cutoff = c.cutoff;
}

// The chunk lengths a group renders in turn.
const int kChunks[] = {128, 1, 7, 32, 100, 128, 33, 64, 128, 2, 127, 128, 31, 128, 128, 96};

// Renders the voices of `together` as one group chunk by chunk, and `alone` (copies of them)
// each through the plain loop; compares samples, end frames and state after every chunk. A voice
// with a cut_in at or past 0 is cut when the frame count reaches it.
void compare_group(std::vector<Member>& together, std::vector<Member>& alone, std::vector<int> cut_in, int repeats) {
    const int count = static_cast<int>(together.size());
    std::vector<int32_t> samples(static_cast<size_t>(count) * kSynthGroupFrames);
    std::vector<int32_t> out(2 * kSynthGroupFrames);
    int frame = 0;
    for (int r = 0; r < repeats; ++r) {
        for (int n : kChunks) {
            SCOPED_TRACE(testing::Message() << "frame " << frame << " chunk " << n);
            for (int k = 0; k < count; ++k) {
                // A cut falls between chunks, as the event pass makes it.
                int& cut = cut_in[static_cast<size_t>(k)];
                if (cut >= 0 && cut <= frame) {
                    synth_cut(&together[static_cast<size_t>(k)].v);
                    synth_cut(&alone[static_cast<size_t>(k)].v);
                    cut = -1;
                }
            }
            std::vector<SynthJob> jobs;
            for (int k = 0; k < count; ++k)
                jobs.push_back(SynthJob{&together[static_cast<size_t>(k)].v, together[static_cast<size_t>(k)].shared(),
                                        samples.data() + k * kSynthGroupFrames, -1});
            synth_render_group(jobs.data(), count, n);
            for (int k = 0; k < count; ++k) {
                SCOPED_TRACE(testing::Message() << "voice " << k);
                Member& a = alone[static_cast<size_t>(k)];
                // The plain path one frame at a time: its sample before the gains is `last`
                // while the note plays, 0 from the frame its control update ended it on.
                int end = a.playing ? n : 0;
                for (int i = 0; i < n; ++i) {
                    const bool was_playing = a.playing != 0;
                    synth_render_plain(&a.v, a.shared(), 65535, 65535, out.data(), 1);
                    if (was_playing && !a.playing) end = i;
                    const int32_t plain = a.playing ? a.last : 0;
                    ASSERT_EQ(samples[static_cast<size_t>(k) * kSynthGroupFrames + static_cast<size_t>(i)], plain)
                        << "sample " << i;
                }
                EXPECT_EQ(jobs[static_cast<size_t>(k)].end_frame, end);
                expect_same(together[static_cast<size_t>(k)], a);
            }
            frame += n;
        }
    }
}

// The first `count` of kVoices together against each alone.
void check_group(int count, int repeats) {
    std::vector<Member> together(static_cast<size_t>(count)), alone(static_cast<size_t>(count));
    std::vector<int> cut_in(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        start_voice(&together[static_cast<size_t>(k)], kVoices[k]);
        start_voice(&alone[static_cast<size_t>(k)], kVoices[k]);
        cut_in[static_cast<size_t>(k)] = kVoices[k].cut_after;
    }
    compare_group(together, alone, cut_in, repeats);
}

}  // namespace

TEST(SynthGroup, VoicesTogetherMatchEachAlone) {
    for (int count = 1; count <= kVoiceCount; ++count) {
        SCOPED_TRACE(testing::Message() << count << " voices");
        check_group(count, 3);
        if (HasFatalFailure()) return;
    }
}

TEST(SynthGroup, OscillatorEdgesMatchThePlainLoop) {
    // The oscillator runs four samples at a time and redoes a group with a phase next to the wrap
    // one sample at a time; increments above 2^31 take the sample-at-a-time loop throughout.
    // Phases are set so that sample wrap_at of the first control block has the phase `nudge`
    // (the sample before it is the last below 2^32); the voice's control update comes first
    // (control_left 0), so sample j of the block has phase `phase + (j + 1) * inc`.
    struct Case {
        uint32_t inc;    // the voice's increment (its low word; below 4096 the synth uses 4096)
        int32_t wrap_at; // sample of the first control block (0-based) whose phase is `nudge`
        int32_t nudge;   // added to the starting phase
        int square;
        int slide_pitch; // step pitch a slide moves to (0: none): the increment changes per block
    };
    //                          inc      wrap_at  nudge  sq slide
    static const Case kCases[] = {
        {4096,         0,      0,   0,  0},   // the smallest increment, wrap on a block's first sample
        {100,          31,     0,   1,  0},   // held to 4096; wrap on a block's last sample
        {4096,         32,     -1,  0,  0},   // one phase unit before the next block's first sample
        {1u << 20,     31,     1,   1,  0},
        {3000000,      3,      0,   0,  0},   // wrap at the end of the first group of four
        {3000000,      4,      0,   1,  0},   // at the start of the second
        {3000000,      7,      2999999, 0, 0}, // the last phase below inc
        {3000000,      8,      -2999999, 1, 0}, // the first phase above 2^32 - inc
        {4096,         12,     -4096, 0,  0}, // 2^32 - inc itself: no correction
        {4096,         4,      4095,  0,  0}, // inc - 1 (a full correction at the smallest inc) alone in its four
        {4096,         3,      -4095, 0,  0}, // 2^32 - inc + 1 alone in its four
        {4096,         4,      4095,  1,  0},
        {0x7FFFFFFFu,  1,      0,   0,  0},
        {0x80000000u,  0,      0,   0,  0},   // the largest increment of the four-sample loop
        {0x80000000u,  5,      7,   1,  0},
        {0x80000001u,  2,      0,   0,  0},   // beyond it: one sample at a time
        {0xFFFFF000u,  9,      0,   1,  0},
        {40000000,     16,     0,   1,  12},  // sliding up, square
        {40000000,     17,     -3,  0,  -12}, // sliding down
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "inc " << c.inc << " wrap " << c.wrap_at << " square " << c.square);
        std::vector<Member> together(2), alone(2);
        for (int copy = 0; copy < 2; ++copy) {
            for (int k = 0; k < 2; ++k) {
                Member& m = copy == 0 ? together[static_cast<size_t>(k)] : alone[static_cast<size_t>(k)];
                // voice 1: the same oscillator half a cycle on, with the other wave
                const VoiceCase vc{0, 30, 60, 50, 8, k == 0 ? c.square : 1 - c.square, 8, k == 0, 0, -1, 0, 0};
                start_voice(&m, vc);
                m.inc = c.inc;
                m.base_inc = c.inc;
                const uint32_t eff = c.inc < 4096 ? 4096 : c.inc;
                m.v.phase = static_cast<uint32_t>(0u - static_cast<uint32_t>(c.wrap_at + 1) * eff + static_cast<uint32_t>(c.nudge)) +
                            (k == 0 ? 0u : 0x80000000u);
                if (c.slide_pitch != 0) {
                    m.pitch_target = kStepPitchTable[c.slide_pitch + 12];
                    m.slide_left = 700;
                    m.slide_step = (m.pitch_target - m.cur_pitch) / m.slide_left;
                }
            }
        }
        compare_group(together, alone, {-1, -1}, 1);
        if (HasFatalFailure()) return;
    }
}

TEST(SynthGroup, TheCaseVoicesEndAtDifferentFrames) {
    // The comparison above needs notes that end inside a chunk, at different frames of it, while
    // others play on.
    std::vector<Member> m(kVoiceCount);
    for (int k = 0; k < kVoiceCount; ++k) start_voice(&m[static_cast<size_t>(k)], kVoices[k]);
    std::vector<int32_t> samples(kVoiceCount * kSynthGroupFrames);
    std::vector<int> ends;
    int frame = 0;
    for (int r = 0; r < 3; ++r) {
        for (int n : kChunks) {
            for (int k = 0; k < kVoiceCount; ++k)
                if (kVoices[k].cut_after >= 0 && kVoices[k].cut_after <= frame) synth_cut(&m[static_cast<size_t>(k)].v);
            std::vector<SynthJob> jobs;
            for (int k = 0; k < kVoiceCount; ++k)
                jobs.push_back(SynthJob{&m[static_cast<size_t>(k)].v, m[static_cast<size_t>(k)].shared(),
                                        samples.data() + k * kSynthGroupFrames, -1});
            synth_render_group(jobs.data(), kVoiceCount, n);
            for (const SynthJob& j : jobs)
                if (j.end_frame > 0 && j.end_frame < n) ends.push_back(j.end_frame);
            frame += n;
        }
    }
    ASSERT_GE(ends.size(), 2u);
    EXPECT_NE(ends[0], ends[1]);
    EXPECT_EQ(m[0].playing, 1);
    EXPECT_EQ(m[1].playing, 1);
    EXPECT_LT(kVoices[5].cutoff, 0);
}

TEST(SynthGroup, LoneFastRenderMatchesThePlainLoop) {
    struct Case {
        int voice;
        int32_t gain_left, gain_right;
        int n;  // frames per call (over one group's worth)
    };
    static const Case kCases[] = {
        {0, 65535, 65535, 300}, {1, 39321, 0, 129}, {2, 12345, 54321, 77},
        {3, 1, 65535, 1000},    {4, 32768, 32767, 5}, {5, 65535, 20000, 256},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.voice);
        Member fast, plain;
        start_voice(&fast, kVoices[c.voice]);
        start_voice(&plain, kVoices[c.voice]);
        std::vector<int32_t> a(2 * static_cast<size_t>(c.n)), b(2 * static_cast<size_t>(c.n));
        for (int round = 0; round < 12; ++round) {
            if (round == 6) {
                synth_cut(&fast.v);
                synth_cut(&plain.v);
            }
            synth_render(&fast.v, fast.shared(), c.gain_left, c.gain_right, a.data(), c.n);
            synth_render_plain(&plain.v, plain.shared(), c.gain_left, c.gain_right, b.data(), c.n);
            ASSERT_EQ(a, b) << "round " << round;
            expect_same(fast, plain);
        }
    }
}

// ---- in the engine ----

namespace {

// Every slot the synth; a beat with notes, accents, cuts, retriggers, half cuts, legato volume
// changes, slides and pitches, and the modifier moving a volume and a cutoff (gain ramps).
Sequence synth_beat(int variant) {
    Sequence s = quiet_sequence(131000 + 7000 * variant, 50 + 6 * variant);
    s.slide_time = 30;
    s.accent_boost = 150 + 25 * variant;
    for (int c = 0; c < kChannels; ++c) {
        Channel& ch = s.channels[c];
        ch.volume = 100 - 9 * c;
        ch.pan = -80 + 33 * c;
        ch.fine = 90 - 35 * c;
        ch.delay = 15 * c;
        ch.downsample = (3 * c + variant) % 16;
        ch.choke = (c + variant) % 2;
        ch.division = (c + variant) % 3;
        ch.length = 16 - c;
        for (int i = 0; i < kSteps; ++i) {
            Step& st = ch.steps[i];
            const int k = (i * 7 + c * 3 + variant) % 11;
            st.state = k < 4 ? kStepNote : (k < 6 ? kStepAccent : (k < 8 ? kStepEmpty : (k < 9 ? kStepCut : kStepNote)));
            st.volume = static_cast<uint8_t>(1 + (i + c) % 8);
            st.retrig = static_cast<uint8_t>(1 + (i * 3 + c) % 8);
            st.half_cut = (i + c + variant) % 5 == 0;
            st.pitch = static_cast<int8_t>((i * 5 + c * 2) % 25 - 12);
            st.pitch_set = st.state == kStepEmpty;
            st.send = static_cast<uint8_t>((i + c) % 9 == 0 ? 1 : 0);
        }
    }
    s.modifier.length = 8;
    static const int8_t kNodes[8] = {-40, -10, 0, 30, 50, 10, -20, -50};
    for (int i = 0; i < 8; ++i) s.modifier.nodes[i] = kNodes[i];
    s.routes.destination[0] = 0x20;  // channel 2 volume
    s.routes.amount[0] = 70;
    s.routes.cycle[0] = 1;
    s.routes.destination[1] = 0x41;  // channel 4 pan: the synth's cutoff
    s.routes.amount[1] = -60;
    s.routes.cycle[1] = 2;
    normalise_sequence(&s);
    return s;
}

struct SynthEngine {
    EngineRig rig;
    explicit SynthEngine(bool alone, int variant, uint8_t synth_slots) {
        for (int k = 0; k < kSampleSlots; ++k) {
            if (synth_slots & (1u << k)) {
                rig.store.slots[k] = SampleSlot{};
                rig.store.slots[k].is_synth = 1;
            } else {
                rig.load_constant(k, static_cast<int16_t>(3000 + 1000 * k), 3000);
            }
        }
        rig.e->synths_alone = alone ? 1 : 0;
        engine_set_sequence(rig.e, synth_beat(variant));
        rig.e->apply_pending = 1;
    }
};

void expect_same_voice(const Voice& a, const Voice& b) {
    EXPECT_EQ(a.playing, b.playing);
    EXPECT_EQ(a.synth, b.synth);
    EXPECT_EQ(a.last, b.last);
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.level_ramp, b.level_ramp);
    EXPECT_EQ(a.inc, b.inc);
    EXPECT_EQ(a.cur_pitch, b.cur_pitch);
    EXPECT_EQ(a.slide_left, b.slide_left);
    EXPECT_EQ(a.residual[0], b.residual[0]);
    EXPECT_EQ(a.residual[1], b.residual[1]);
    Member x, y;
    x.v = a.synth_voice;
    y.v = b.synth_voice;
    x.playing = a.playing;
    y.playing = b.playing;
    expect_same(x, y);
}

}  // namespace

TEST(SynthGroup, EngineRendersTheSameAsEachVoiceAlone) {
    struct Case {
        int variant;
        uint8_t synth_slots;  // bit k: slot k holds the synth
        int32_t only_channel;
        uint32_t block;       // frames per render_block call
    };
    static const Case kCases[] = {
        {0, 0x7F, -1, 1024},  // six synth channels: two groups of three
        {1, 0x52, -1, 333},   // the dense layout: synths on channels 2, 4 and 6
        {2, 0x0F, -1, 128},   // channel 3 switches between synth (accent) and sample
        {3, 0x7F, 3, 700},    // one channel rendered
        {4, 0x31, -1, 41},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant);
        SynthEngine together(false, c.variant, c.synth_slots), alone(true, c.variant, c.synth_slots);
        RenderRequest request = default_request();
        request.only_channel = c.only_channel;
        LevelCapture capture_a{}, capture_b{};
        std::vector<int16_t> a(2 * c.block), b(2 * c.block);
        int32_t peak_a = 0, peak_b = 0;
        int sounding = 0;
        for (uint32_t done = 0; done < 3 * 44100; done += c.block) {
            SCOPED_TRACE(testing::Message() << "frame " << done);
            request.capture = &capture_a;
            request.peak = &peak_a;
            render_block(together.rig.e, &together.rig.store, a.data(), c.block, request);
            request.capture = &capture_b;
            request.peak = &peak_b;
            render_block(alone.rig.e, &alone.rig.store, b.data(), c.block, request);
            ASSERT_EQ(a, b);
            for (int ch = 0; ch < kChannels; ++ch) {
                SCOPED_TRACE(testing::Message() << "channel " << ch);
                const ChannelState& x = together.rig.e->channels[ch];
                const ChannelState& y = alone.rig.e->channels[ch];
                expect_same_voice(x.voice, y.voice);
                EXPECT_EQ(x.smooth_gain, y.smooth_gain);
                EXPECT_EQ(x.gain_ramp, y.gain_ramp);
                sounding += x.voice.playing && x.voice.synth;
            }
            ASSERT_FALSE(HasFailure());
        }
        EXPECT_EQ(peak_a, peak_b);
        EXPECT_EQ(0, std::memcmp(&capture_a, &capture_b, sizeof capture_a));
        EXPECT_GT(sounding, 0);
    }
}

TEST(SynthGroup, GainFramesMatchTheRoundedProduct) {
    // Every edge of both 16-bit ranges, with counts that end inside and outside an 8-sample step.
    static const int32_t kGains[] = {0, 1, 2, 255, 32767, 32768, 32769, 39321, 65534, 65535};
    std::vector<int32_t> samples = {-32768, -32767, -32766, -16384, -257, -1, 0, 1, 2, 255, 16383, 32766, 32767};
    uint32_t seed = 99;
    while (samples.size() < 61) samples.push_back(static_cast<int32_t>(random_below(&seed, 65536)) - 32768);
    const int n = static_cast<int>(samples.size());
    for (int32_t gl : kGains) {
        for (int32_t gr : kGains) {
            SCOPED_TRACE(testing::Message() << gl << " " << gr);
            for (int count : {n, 8, 7, 17}) {
                std::vector<int32_t> out(2 * static_cast<size_t>(n) + 2, 12345);
                gain_frames(samples.data(), gl, gr, out.data(), count);
                for (int i = 0; i < count; ++i) {
                    const int64_t s = samples[static_cast<size_t>(i)];
                    ASSERT_EQ(out[2 * static_cast<size_t>(i)], static_cast<int32_t>((s * gl + 32768) >> 16)) << i;
                    ASSERT_EQ(out[2 * static_cast<size_t>(i) + 1], static_cast<int32_t>((s * gr + 32768) >> 16)) << i;
                }
                EXPECT_EQ(out[2 * static_cast<size_t>(count)], 12345);  // nothing written past the frames
            }
        }
    }
}
