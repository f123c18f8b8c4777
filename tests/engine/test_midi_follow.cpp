// MIDI through pulled periods, without a server: an outside clock at 100, 128.5 and 174 bpm,
// steady, with +-1 ms of jitter and as a ramp, drives the sequence (straight sixteenths on the
// frames of their ticks, every 6th; other divisions and swung steps where the followed tempo puts
// them after the sixteenth's tick; the synced echo's delay steady); transport and the master's silence; pads on their frames; recorded hits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <vector>

#include "engine/audio.h"
#include "engine/audio_period.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/midi_sync.h"
#include "model/live_record.h"
#include "model/midi_time.h"
#include "model/undo.h"
#include "model/numeric.h"
#include "samples/sample_store.h"

namespace {

constexpr uint32_t kPeriod = 256;

struct FollowRig {
    Arena arena{};
    Engine* engine = nullptr;
    SampleStore* store = nullptr;
    AudioSide audio;
    PeriodOutput output;
    std::vector<TraceEvent> events;
    std::vector<int16_t> sound;

    FollowRig() {
        EXPECT_TRUE(arena_reserve(&arena, kGeneralArenaSize));
        engine = engine_create(&arena);
        store = arena_new<SampleStore>(&arena);
        EXPECT_TRUE(engine && store && init_store(store));
        sound.assign(64, 12000);
        for (int k = 0; k < kSlotCount; ++k) {
            store->slots[k].pcm = sound.data();
            store->slots[k].frames = static_cast<uint32_t>(sound.size());
            store->slots[k].rate = 44100;
        }
        EXPECT_TRUE(audio_init(&audio, engine, store, nullptr, &arena, null_audio_device()));
        audio.capture_enabled = 0;
        period_output_reset(&output);
        audio_period_begin(&audio, &output);
        engine->trace.record = [](void* u, const TraceEvent& ev) { static_cast<FollowRig*>(u)->events.push_back(ev); };
        engine->trace.user = this;
    }
    ~FollowRig() {
        for (int k = 0; k < kSlotCount; ++k) store->slots[k].pcm = nullptr;
        audio_period_end(&audio);
        audio_shutdown(&audio);
        release_store(store);
        arena_release(&arena);
    }
    void load(const Sequence& s) {
        apply_sample_edits(store, s);
        engine_set_sequence(engine, s);
        engine_reset(engine);
    }
    // Plays periods from absolute frame `from` up to `to`, with the messages of `in` (absolute
    // frames, ascending) on their frames; `each` runs after every period.
    template <typename Each>
    void run(uint64_t from, uint64_t to, const std::vector<std::pair<uint64_t, MidiEvent>>& in, size_t* next, Each each,
             std::vector<MidiEvent>* sent = nullptr) {
        std::vector<int16_t> out(2 * kPeriod);
        MidiEvent in_buf[kMidiPeriodEvents], out_buf[kMidiPeriodEvents];
        for (uint64_t p = from; p < to; p += kPeriod) {
            MidiPeriod midi{in_buf, 0, out_buf, 0, 0};
            while (*next < in.size() && in[*next].first < p + kPeriod) {
                in_buf[midi.in_count] = in[*next].second;
                in_buf[midi.in_count++].frame = static_cast<uint32_t>(in[*next].first - p);
                ++*next;
            }
            audio_period(&audio, &output, out.data(), nullptr, 0, kPeriod, &midi);
            if (sent)
                for (int i = 0; i < midi.out_count; ++i) {
                    sent->push_back(out_buf[i]);
                    sent->back().frame += static_cast<uint32_t>(p);
                }
            each(p);
        }
    }
};

MidiEvent message(uint8_t b0, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t size = 1) { return {0, size, {b0, b1, b2}}; }

struct Clock {
    std::vector<uint64_t> ticks;  // absolute frames
    std::vector<std::pair<uint64_t, MidiEvent>> events;
};

// Start and a tick at `at`, then ticks for `beats` beats with the tempo going from `from` to
// `to` in a straight line, each but the first moved by up to +-jitter frames.
Clock make_clock(uint64_t at, double from, double to, int beats, int jitter, uint32_t seed) {
    Clock c;
    double t = 0;
    const int count = beats * 24;
    for (int k = 0; k <= count; ++k) {
        long j = k && jitter ? static_cast<long>(random_below(&seed, 2 * jitter + 1)) - jitter : 0;
        c.ticks.push_back(at + static_cast<uint64_t>(std::llround(t) + j));
        t += 110250000.0 / (from + (to - from) * k / count);
    }
    c.events.push_back({at, message(0xFA)});
    for (uint64_t f : c.ticks) c.events.push_back({f, message(0xF8)});
    return c;
}

Sequence follow_sequence(int swing) {
    Sequence s;
    init_sequence(&s);
    s.swing = swing;
    s.echo_sync = 1;
    const int divisions[kChannels] = {0, 2, 4, 1, 6, 3};  // 16th, 10th, 7th, 12th, 8., 8th
    for (int c = 0; c < kChannels; ++c) {
        s.channels[c].division = divisions[c];
        s.channels[c].length = 16;
        for (Step& st : s.channels[c].steps) st.state = kStepNote;
    }
    s.channels[0].steps[0].send = 1;  // the echo runs
    normalise_sequence(&s);
    return s;
}

struct Figures {
    double tick_error_frames = 0;     // straight sixteenths (on ticks): largest distance from their tick
    double between_error_ms = 0;      // steps between ticks: largest distance from the followed tempo's place
    int on_ticks = 0, between = 0;
    int echo_changes = 0;             // after the second beat
    int32_t followed = 0;
};

Figures follow_case(double from, double to, int jitter, int swing) {
    FollowRig r;
    Sequence s = follow_sequence(swing);
    r.load(s);
    r.output.midi.follow.store(1);
    const uint64_t start = 10 * kPeriod + 77;
    const int beats = 16;
    Clock c = make_clock(start, from, to, beats, jitter, 99);
    size_t next = 0;
    // The clock's speed after each period, to place the steps between the sixteenths' ticks.
    std::vector<std::pair<uint64_t, uint64_t>> speed;  // (period's first frame, clock units per frame)
    uint32_t echo_length = 0;
    Figures f;
    r.run(0, c.ticks.back() + 2 * kPeriod, c.events, &next, [&](uint64_t p) {
        speed.push_back({p, r.output.midi.in.increment});
        if (p > c.ticks[48] && r.engine->echo.buffer_length != echo_length) ++f.echo_changes;
        echo_length = r.engine->echo.buffer_length;
    });
    f.followed = r.output.midi.in.filter.followed_tempo;
    EXPECT_GT(echo_length, 0u);
    const uint64_t swing_offset = static_cast<uint64_t>(swing) * kSixteenth / 50;
    int count[kChannels] = {};
    for (const TraceEvent& ev : r.events) {
        if (ev.kind != kTraceNote) continue;
        const int ch = ev.channel;
        const uint64_t n = static_cast<uint64_t>(count[ch]++);
        const uint64_t t = division_step_start(s.channels[ch].division, n, swing_offset);  // clock units
        const uint64_t tick = ((t >> 32) * 6);                      // the sixteenth's tick at or before it
        const uint64_t rest = t & 0xFFFFFFFFull;                     // clock units past it
        if (tick < 24 || tick + 6 >= c.ticks.size()) continue;       // from the second beat on
        const uint64_t frame = start + ev.frame;
        if (rest == 0) {  // a straight sixteenth: on its tick's frame
            const double e = std::fabs(static_cast<double>(frame) - static_cast<double>(c.ticks[tick]));
            f.tick_error_frames = std::max(f.tick_error_frames, e);
            ++f.on_ticks;
            continue;
        }
        // Anything else: where the tempo followed from the sixteenth's tick on puts it.
        uint64_t inc = 0;
        for (const auto& [at, v] : speed)
            if (at <= c.ticks[tick]) inc = v;
        const double want = static_cast<double>(c.ticks[tick]) + static_cast<double>(t & 0xFFFFFFFFull) / static_cast<double>(inc);
        const double e = std::fabs(static_cast<double>(frame) - want) * 1000.0 / 44100.0;
        f.between_error_ms = std::max(f.between_error_ms, e);
        ++f.between;
    }
    return f;
}

}  // namespace

TEST(MidiFollow, StepsSitOnTheMastersTicksWhateverItsJitter) {
    struct Case {
        double from, to;
        int jitter;  // frames, +-
        int swing;
    } cases[] = {
        {100000, 100000, 0, 50},  {128500, 128500, 0, 50},  {174000, 174000, 0, 50},
        {100000, 100000, 44, 50}, {128500, 128500, 44, 50}, {174000, 174000, 44, 50},
        {128500, 128500, 0, 60},  {128500, 128500, 44, 60}, {174000, 174000, 44, 66},
        {100000, 140000, 0, 50},  {100000, 140000, 44, 50}, {174000, 128500, 44, 60},
        {100000, 100000, 88, 50}, {174000, 174000, 88, 60},  // 2 ms: still no echo change
    };
    std::printf("| bpm | jitter | swing | straight sixteenths | largest distance from the tick (frames) | other steps | largest distance (ms) | echo length changes | followed |\n");
    for (const Case& c : cases) {
        const Figures f = follow_case(c.from, c.to, c.jitter, c.swing);
        char bpm[40], jitter[16];
        std::snprintf(jitter, sizeof jitter, c.jitter ? "%d ms" : "none", c.jitter / 44);
        if (c.from == c.to) std::snprintf(bpm, sizeof bpm, "%.1f", c.from / 1000);
        else std::snprintf(bpm, sizeof bpm, "%.1f to %.1f", c.from / 1000, c.to / 1000);
        std::printf("| %s | %s | %d | %d | %.0f | %d | %.3f | %d | %.3f |\n", bpm, jitter, c.swing,
                    f.on_ticks, f.tick_error_frames, f.between, f.between_error_ms, f.echo_changes, f.followed / 1000.0);
        EXPECT_GT(f.on_ticks, 40) << bpm;
        EXPECT_LE(f.tick_error_frames, 1.0) << bpm;
        EXPECT_GT(f.between, 20) << bpm;
        EXPECT_LE(f.between_error_ms, 1.0) << bpm;
        if (c.from == c.to) {
            EXPECT_EQ(f.echo_changes, 0) << bpm;
            EXPECT_NEAR(f.followed, c.from, c.jitter ? c.from / 100 : 10) << bpm;
        }
    }
}

TEST(MidiFollow, StopSongPositionContinueAndTheMastersSilence) {
    FollowRig r;
    r.load(follow_sequence(50));
    r.output.midi.follow.store(1);
    Clock c = make_clock(1000, 120000, 120000, 2, 0, 1);
    const uint64_t stop_at = c.ticks.back() + 300;
    c.events.push_back({stop_at, message(0xFC)});
    // Song position 8 (sixteenths) and Continue, then a beat of ticks from there.
    const uint64_t again = stop_at + 20000;
    c.events.push_back({again, message(0xF2, 8, 0, 3)});
    c.events.push_back({again + 10, message(0xFB)});
    for (int k = 0; k <= 24; ++k) c.events.push_back({again + 100 + static_cast<uint64_t>(k) * 919, message(0xF8)});
    const uint64_t last_tick = again + 100 + 24 * 919;
    size_t next = 0;
    std::vector<std::pair<uint64_t, int>> states;  // period start, state after it
    r.run(0, last_tick + 30000, c.events, &next, [&](uint64_t p) { states.push_back({p, r.audio.audio_state.load()}); });
    auto state_after = [&](uint64_t frame) {
        for (const auto& [p, s] : states)
            if (p <= frame && frame < p + kPeriod) return s;
        return -1;
    };
    EXPECT_EQ(state_after(700), kAudioStopped);  // waits for the master
    EXPECT_EQ(state_after(1000), kAudioPlaying);
    EXPECT_EQ(state_after(stop_at), kAudioStopped);
    EXPECT_EQ(state_after(again + 100), kAudioPlaying);
    EXPECT_EQ(state_after(last_tick + 22050 - kPeriod), kAudioPlaying);  // less than 0.5 s of silence
    EXPECT_EQ(state_after(last_tick + 22050 + kPeriod), kAudioStopped);
    // After Continue the first note is channel 1's step 8 (its song position), on the tick's frame.
    bool found = false;
    for (const TraceEvent& ev : r.events) {
        if (ev.channel != 0 || ev.kind != kTraceNote) continue;
        if (ev.step == 8 && ev.frame == 0) found = true;  // frames count from the restart
    }
    EXPECT_TRUE(found);
}

TEST(MidiPads, NotesMapAsTheDrumMapSays) {
    struct Case {
        int note, velocity, channel;
        bool accent;
    } cases[] = {
        {36, 90, 0, false}, {36, 100, 0, true}, {38, 64, 1, false}, {40, 127, 1, true}, {42, 127, 2, false},
        {44, 10, 2, false}, {46, 10, 2, true},  {39, 99, 3, false}, {41, 1, 4, false},  {43, 100, 4, true},
        {45, 90, 4, false}, {37, 90, 5, false}, {60, 90, 0, false}, {62, 120, 2, true}, {65, 90, 5, false},
        {35, 90, -1, false}, {59, 90, -1, false}, {66, 90, -1, false},
    };
    for (const Case& c : cases) {
        const PadHit h = pad_for_note(c.note, c.velocity);
        EXPECT_EQ(h.channel, c.channel) << c.note;
        if (c.channel >= 0) {
            EXPECT_EQ(h.accent, c.accent) << c.note << " " << c.velocity;
        }
    }
}

// Stopped, a pad wakes the engine and sounds on its frame; only the MIDI channel asked for plays,
// and note-offs (velocity 0) play nothing.
TEST(MidiPads, ANoteSoundsOnItsFrameAndOnlyOnItsChannel) {
    FollowRig r;
    Sequence s = follow_sequence(50);
    for (Channel& ch : s.channels)
        for (Step& st : ch.steps) st.state = kStepEmpty;
    r.load(s);
    r.output.midi.channel.store(10);
    std::vector<std::pair<uint64_t, MidiEvent>> in = {
        {700, message(0x90, 36, 0, 3)},     // a note-off: nothing
        {900, message(0x90, 36, 90, 3)},    // channel 1, not 10: nothing
        {1077, message(0x99, 36, 90, 3)},   // channel 10: sounds on frame 1077
    };
    std::vector<int16_t> all;
    size_t next = 0;
    std::vector<int16_t> out(2 * kPeriod);
    MidiEvent in_buf[kMidiPeriodEvents], out_buf[kMidiPeriodEvents];
    for (uint64_t p = 0; p < 4096; p += kPeriod) {
        MidiPeriod midi{in_buf, 0, out_buf, 0, 0};
        while (next < in.size() && in[next].first < p + kPeriod) {
            in_buf[midi.in_count] = in[next].second;
            in_buf[midi.in_count++].frame = static_cast<uint32_t>(in[next].first - p);
            ++next;
        }
        audio_period(&r.audio, &r.output, out.data(), nullptr, 0, kPeriod, &midi);
        all.insert(all.end(), out.begin(), out.end());
    }
    size_t first = 0;
    while (first < all.size() / 2 && all[2 * first] == 0 && all[2 * first + 1] == 0) ++first;
    EXPECT_EQ(first, 1077u);
}

// While the (silent) sequence plays, with something connected to midi_in, a pad sounds on its
// frame whatever chunk the period before ended in; at every period length.
TEST(MidiPads, WhilePlayingANoteSoundsOnItsFrame) {
    for (uint32_t period : {64u, 128u, 256u, 1024u}) {
        for (uint64_t at : {uint64_t{3 * 1024 + 5}, uint64_t{4096 + 1023}, uint64_t{5000}}) {
            FollowRig r;
            Sequence s = follow_sequence(50);
            for (Channel& ch : s.channels)
                for (Step& st : ch.steps) st.state = kStepEmpty;
            s.swing = 61;  // steps end everywhere: chunks seldom end with a period
            r.load(s);
            audio_start(&r.audio, kAudioPlaying);
            std::vector<int16_t> all, out(2 * period);
            MidiEvent in_buf[kMidiPeriodEvents], out_buf[kMidiPeriodEvents];
            for (uint64_t p = 0; p < 8192; p += period) {
                MidiPeriod midi{in_buf, 0, out_buf, 0, 1};
                if (at >= p && at < p + period) {
                    in_buf[0] = message(0x90, 36, 90, 3);
                    in_buf[0].frame = static_cast<uint32_t>(at - p);
                    midi.in_count = 1;
                }
                audio_period(&r.audio, &r.output, out.data(), nullptr, 0, period, &midi);
                all.insert(all.end(), out.begin(), out.end());
            }
            size_t first = 0;
            while (first < all.size() / 2 && all[2 * first] == 0 && all[2 * first + 1] == 0) ++first;
            EXPECT_EQ(first, at) << "period " << period;
        }
    }
}

// Playing and recording, a pad's hit goes to the queue with the engine's place on its frame.
TEST(MidiRecord, HitsCarryThePlaceOfTheirFrame) {
    FollowRig r;
    Sequence s = follow_sequence(50);
    r.load(s);
    r.audio.hits.recording.store(1);
    audio_start(&r.audio, kAudioPlaying);
    std::vector<std::pair<uint64_t, MidiEvent>> in = {{100, message(0x90, 38, 110, 3)}, {300, message(0x90, 42, 50, 3)}};
    size_t next = 0;
    r.run(0, 1024, in, &next, [](uint64_t) {});
    RecordedHit hits[4];
    ASSERT_EQ(take_hits(&r.audio.hits, hits, 4), 2);
    EXPECT_EQ(hits[0].channel, 1);
    EXPECT_EQ(hits[0].accent, 1);
    EXPECT_EQ(hits[0].position, 100 * r.engine->increment);
    EXPECT_EQ(hits[1].channel, 2);
    EXPECT_EQ(hits[1].accent, 0);
    EXPECT_EQ(take_hits(&r.audio.hits, hits, 4), 0);
    r.audio.hits.recording.store(0);
    next = 0;
    r.run(1024, 2048, {{1100, message(0x90, 38, 110, 3)}}, &next, [](uint64_t) {});
    EXPECT_EQ(take_hits(&r.audio.hits, hits, 4), 0);  // not recording
}

// Pads played against the running pattern while recording: each hit lands in the step nearest to
// it on its channel's division (in the pattern step that plays there), and each pass of the
// pattern is one undo entry.
TEST(MidiRecord, HitsGoToTheNearestStepAndEachPassIsOneUndoEntry) {
    FollowRig r;
    Sequence s;
    init_sequence(&s);
    s.tempo = 120000;
    const int division[kChannels] = {0, 3, 2, 9, 1, 0};  // 16th, 8th, 10th, 4., 12th, 16th
    const int length[kChannels] = {16, 8, 10, 2, 12, 16};
    for (int c = 0; c < kChannels; ++c) {
        s.channels[c].division = division[c];
        s.channels[c].length = length[c];
    }
    normalise_sequence(&s);
    ASSERT_EQ(pattern_span(s), 16 * kSixteenth);  // the longest loop: 16 sixteenths
    r.load(s);
    r.audio.hits.recording.store(1);
    audio_start(&r.audio, kAudioPlaying);

    struct Hit {
        double sixteenths;  // when it is played
        int note, velocity;
        int channel, step;  // where it must land
        bool accent;
    } hits[] = {
        {2.4, 36, 90, 0, 2, false},    // 16th: 2.4 is nearer 2
        {2.6, 36, 90, 0, 3, false},    //       2.6 nearer 3
        {15.7, 36, 90, 0, 0, false},   //       15.7: the next pass's first step
        {4.9, 38, 110, 1, 2, true},    // 8th: 4.9 is nearer 4 than 6; an accent
        {5.1, 38, 90, 1, 3, false},
        {3.3, 42, 90, 2, 2, false},    // 10th (1.6 sixteenths): 3.3 is nearest 3.2, step 2; closed hat
        {8.9, 39, 90, 3, 1, false},    // 4. (6 sixteenths): 8.9 nearer 6 than 12
        {9.1, 39, 90, 3, 0, false},    //       9.1 nearer 12: step 2 of a 2-step loop is step 0
        {6.6, 41, 90, 4, 5, false},    // 12th (4/3): 6.6 / 1.333 = 4.95, step 5
        {17.4, 36, 120, 0, 1, true},   // the second pass: 17.4 is step 1 again, as an accent
        {20.9, 46, 30, 2, 3, true},    // 10th: 20.9 / 1.6 = 13.06 -> 13, a 10-step loop's step 3; open hat
    };
    std::vector<std::pair<uint64_t, MidiEvent>> in;
    const uint64_t inc = (uint64_t{120000} << 34) / 2646000000ull;
    for (const Hit& h : hits) {
        const uint64_t frame = static_cast<uint64_t>(std::ceil(h.sixteenths * 4294967296.0 / static_cast<double>(inc)));
        in.push_back({frame, message(0x90, static_cast<uint8_t>(h.note), static_cast<uint8_t>(h.velocity), 3)});
    }
    std::sort(in.begin(), in.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    Sequence live = s;
    std::vector<Sequence> ring(kUndoEntries);
    UndoHistory history;
    undo_init(&history, ring.data(), live);
    LiveRecord rec;
    live_record_reset(&rec);
    size_t next = 0;
    r.run(0, 5512 * 24, in, &next, [&](uint64_t) {
        RecordedHit got[16];
        const int n = take_hits(&r.audio.hits, got, 16);
        live_record_apply(&rec, &history, &live, got, n, 1000);
    });

    Sequence want = s;
    for (const Hit& h : hits) {
        Step& st = want.channels[h.channel].steps[h.step];
        st.state = h.accent || st.state == kStepAccent ? kStepAccent : kStepNote;
    }
    for (int c = 0; c < kChannels; ++c)
        for (int k = 0; k < kSteps; ++k)
            EXPECT_EQ(live.channels[c].steps[k].state, want.channels[c].steps[k].state) << "channel " << c << " step " << k;
    EXPECT_EQ(history.size, 3);  // the start and one entry per pass
    ASSERT_TRUE(undo_step(&history, &live, false, 2000));
    EXPECT_EQ(live.channels[0].steps[1].state, kStepEmpty);  // the second pass's hits are gone
    EXPECT_EQ(live.channels[2].steps[3].state, kStepEmpty);
    EXPECT_EQ(live.channels[0].steps[2].state, kStepNote);   // the first pass's stay
    ASSERT_TRUE(undo_step(&history, &live, false, 2000));
    EXPECT_EQ(std::memcmp(&live, &s, sizeof s), 0);
}

// Clock out without a server: from a step that is not on a sixteenth, Song Position names the
// next sixteenth and Continue with the first tick comes on the frame the sequence reaches it; a
// tempo change takes effect from the next tick; a restart sends Stop, then Start.
TEST(MidiClockOut, SongPositionTempoChangeAndRestart) {
    FollowRig r;
    Sequence s = follow_sequence(50);  // channel 2 at 10th: its step 3 starts at 4.8 sixteenths
    s.tempo = 120000;
    r.load(s);
    r.output.midi.clock_out.store(1);
    play_from(r.engine, r.store, 1, 3);
    audio_start(&r.audio, kAudioPlaying);
    std::vector<MidiEvent> sent;
    size_t next = 0;
    r.run(0, 20000, {}, &next, [](uint64_t) {}, &sent);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes[0], 0xF2);
    EXPECT_EQ(sent[0].bytes[1], 5);  // sixteenth 5
    EXPECT_EQ(sent[0].frame, 0u);
    // The engine reaches 5 sixteenths (less the due tolerance) from 4.8 on this frame:
    const uint64_t inc = r.engine->increment;
    const uint64_t from = 48 * kSixteenth / 10;
    const uint32_t at = static_cast<uint32_t>((5 * kSixteenth - kDueTolerance - from + inc - 1) / inc);
    EXPECT_EQ(sent[1].bytes[0], 0xFB);
    EXPECT_EQ(sent[1].frame, at);
    EXPECT_EQ(sent[2].bytes[0], 0xF8);
    EXPECT_EQ(sent[2].frame, at);
    // Channel 1 (16th) starts sixteenth 5 on that very frame.
    bool step5 = false;
    for (const TraceEvent& ev : r.events) step5 = step5 || (ev.channel == 0 && ev.step == 5 && ev.frame == at);
    EXPECT_TRUE(step5);

    // 140 bpm from now on: the clock follows the sequence's new speed from the next tick, with
    // ticks 110250000 / 140000 frames apart, and every sixth still on a sixteenth's first frame.
    std::vector<uint32_t> ticks;
    for (const MidiEvent& ev : sent)
        if (ev.bytes[0] == 0xF8) ticks.push_back(ev.frame);
    const size_t before = ticks.size();
    s.tempo = 140000;
    engine_set_sequence(r.engine, s);
    sent.clear();
    r.run(20224, 60000, {}, &next, [](uint64_t) {}, &sent);
    for (const MidiEvent& ev : sent)
        if (ev.bytes[0] == 0xF8) ticks.push_back(ev.frame);
    ASSERT_GE(ticks.size(), before + 40);
    for (size_t k = before + 2; k < ticks.size(); ++k) {
        const uint32_t gap = ticks[k] - ticks[k - 1];
        EXPECT_TRUE(gap == 787 || gap == 788) << k << ": " << gap;  // 787.5
    }
    std::vector<uint32_t> sixteenths;
    for (const TraceEvent& ev : r.events)
        if (ev.channel == 0 && ev.kind == kTraceNote) sixteenths.push_back(ev.frame);
    for (size_t k = 0; k < ticks.size(); k += 6)
        EXPECT_NE(std::find(sixteenths.begin(), sixteenths.end(), ticks[k]), sixteenths.end()) << "tick " << k << " " << ticks[k] << " near " << *std::lower_bound(sixteenths.begin(), sixteenths.end(), ticks[k]);

    // Play again from the top: Stop, then Start with the first tick.
    r.engine->frames_played = 0;
    engine_reset(r.engine);
    sent.clear();
    r.run(60160, 62000, {}, &next, [](uint64_t) {}, &sent);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes[0], 0xFC);
    EXPECT_EQ(sent[1].bytes[0], 0xFA);
    EXPECT_EQ(sent[2].bytes[0], 0xF8);
    EXPECT_EQ(sent[1].frame, sent[0].frame);
}

// At 5 bpm the engine's whole-unit increment runs 26 ppm slow of the exact tempo: once the clock
// and the sequence are more than a frame apart the tick goes back onto the sequence, so every
// sixteenth's tick stays within a frame of its step, and the spacing is exact in between.
TEST(MidiClockOut, TicksStayWithTheSequenceWhoseClockRunsOffTheExactTempo) {
    FollowRig r;
    Sequence s = follow_sequence(50);
    s.tempo = 5000;
    for (int c = 1; c < kChannels; ++c)
        for (Step& st : s.channels[c].steps) st.state = kStepEmpty;
    r.load(s);
    r.output.midi.clock_out.store(1);
    audio_start(&r.audio, kAudioPlaying);
    std::vector<MidiEvent> sent;
    size_t next = 0;
    r.run(0, 3 * 529200 + 4096, {}, &next, [](uint64_t) {}, &sent);
    std::vector<uint32_t> ticks;
    for (const MidiEvent& ev : sent)
        if (ev.bytes[0] == 0xF8) ticks.push_back(ev.frame);
    ASSERT_GE(ticks.size(), 73u);
    std::vector<uint32_t> steps;
    for (const TraceEvent& ev : r.events)
        if (ev.channel == 0 && ev.kind == kTraceNote) steps.push_back(ev.frame);
    for (size_t k = 0; k < ticks.size(); k += 6) {
        ASSERT_LT(k / 6, steps.size());
        EXPECT_LE(std::abs(static_cast<int>(ticks[k]) - static_cast<int>(steps[k / 6])), 1) << "sixteenth " << k / 6;
    }
    // Inside a sixteenth the exact spacing (22050 frames at 5 bpm); into a sixteenth's tick at
    // most the few frames of a correction.
    for (size_t k = 1; k < ticks.size(); ++k) {
        const uint32_t gap = ticks[k] - ticks[k - 1];
        if (k % 6) EXPECT_EQ(gap, 22050u) << k;
        else EXPECT_TRUE(gap >= 22050 && gap <= 22050 + 5) << k << ": " << gap;
    }
}
