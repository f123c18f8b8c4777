#include "engine/midi_sync.h"

#include <iterator>

#include "engine/audio.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/hit_queue.h"
#include "engine/voice.h"

// clang-format off
const PadNote kPadNotes[] = {
    // note channel sound
    {36, 0, -1},  // kick
    {38, 1, -1},  // snare
    {40, 1, -1},  // electric snare
    {42, 2, 0},   // closed hat: channel 3's second sound
    {44, 2, 0},   // pedal hat
    {46, 2, 1},   // open hat: channel 3's first sound
    {39, 3, -1},  // clap
    {41, 4, -1},  // low floor tom
    {43, 4, -1},  // high floor tom
    {45, 4, -1},  // low tom
    {37, 5, -1},  // rim
    {60, 0, -1},
    {61, 1, -1},
    {62, 2, -1},
    {63, 3, -1},
    {64, 4, -1},
    {65, 5, -1},
};
// clang-format on
static_assert(std::size(kPadNotes) == kPadNoteCount);

PadHit pad_for_note(int note, int velocity) {
    for (const PadNote& p : kPadNotes) {
        if (p.channel < 0 || p.note != note) continue;
        return {p.channel, p.sound < 0 ? velocity >= kPadAccentVelocity : p.sound == 1};
    }
    return {-1, false};
}

namespace {


// Clock units of k ticks: exact on every sixteenth.
uint64_t tick_units(uint64_t k) {
    return (k / kTicksPerSixteenth) * kSixteenth + (k % kTicksPerSixteenth) * kSixteenth / kTicksPerSixteenth;
}

// Puts the clock's next tick where the sequence, at its present increment, reaches musical time
// t (the frame an event at t starts on: forward from the engine's place, or back into what it has
// rendered), and the spacer's carry at where t lies inside that frame, so that every later tick
// also starts on the frame the sequence's own clock reaches it on.
void anchor_tick(MidiClockOut* c, const Engine* e, uint64_t t) {
    const int64_t due = static_cast<int64_t>(t > kDueTolerance ? t - kDueTolerance : 0);
    const int64_t inc = static_cast<int64_t>(e->increment);
    const int64_t p = static_cast<int64_t>(e->position), f = static_cast<int64_t>(e->frames_played);
    int64_t frame = due > p ? f + (due - p + inc - 1) / inc : f - (p - due) / inc;
    if (frame < 0) frame = 0;
    c->next_tick = static_cast<uint64_t>(frame);
    // r: how far past t the clock is at that frame, 0..inc - 1; tick k then lies on
    // ceil(k * kTickFramesTempo / tempo - r / inc) frames after it.
    int64_t r = p + (frame - f) * inc - due;
    if (r < 0) r = 0;
    if (r >= inc) r = inc - 1;
    const int64_t tempo = c->spacer.tempo;
    c->spacer.carry = static_cast<uint32_t>((tempo * (inc - r) + inc - 1) / inc - 1);
}

// The position of the followed tick k.
uint64_t tick_position(const MidiFollow& f, uint64_t k) { return f.base + tick_units(k); }

uint64_t increment_for(uint64_t frames_per_tick_q32) {
    if (!frames_per_tick_q32) return 0;
    const unsigned __int128 one = static_cast<unsigned __int128>(1) << 64;  // 2^32 units x 2^32
    return static_cast<uint64_t>(one / (static_cast<unsigned __int128>(frames_per_tick_q32) * kTicksPerSixteenth));
}

void set_state(AudioSide* a, int state) { a->audio_state.exchange(state); }

void stop_following(MidiSync* m, AudioSide* a) {
    MidiFollow& f = m->in;
    f.running = 0;
    f.waiting = 0;
    f.idle = 0;
    if (a->audio_state.load() == kAudioPlaying) set_state(a, kAudioStopped);
}

// Play begins on this tick at the song position.
void start_following(MidiSync* m, AudioSide* a) {
    MidiFollow& f = m->in;
    Engine* e = a->engine;
    engine_reset(e);
    e->follow = 1;
    e->followed_tempo = f.filter.followed_tempo;
    f.base = f.song_position * kSixteenth;
    f.tick = 0;
    play_at(e, a->store, f.base);
    f.running = 1;
    f.waiting = 0;
    f.idle = 0;
    a->idle_buffers = 0;
    set_state(a, kAudioPlaying);
}

// The clock's speed until the next sixteenth: the line through the last beat of ticks (the
// sequence's own tempo before there are two).
void set_follow_increment(MidiFollow* f, const Engine* e) {
    uint64_t q32 = f->filter.raw_q32;
    if (!q32) q32 = (kTickFramesTempo << 32) / static_cast<uint64_t>(e->live.tempo < 1 ? 1 : e->live.tempo);
    f->increment = increment_for(q32);
}

void follow_tick(MidiSync* m, AudioSide* a, uint64_t at) {
    MidiFollow& f = m->in;
    Engine* e = a->engine;
    const bool moved = tempo_filter_tick(&f.filter, at);
    if (moved) m->followed_tempo.store(f.filter.followed_tempo, std::memory_order_relaxed);
    f.last_tick = at;
    // Stopped here while the master plays on: zav waits for its next Start or Continue. Stopped,
    // the engine is not ours to touch (a render may drive it).
    if (f.running && a->audio_state.load() != kAudioPlaying) f.running = 0;
    if (f.waiting) {
        f.waiting = 0;
        if (m->engine_lent.load()) return;
        start_following(m, a);
        set_follow_increment(&f, e);
        return;
    }
    if (!f.running) return;
    if (moved) {
        e->followed_tempo = f.filter.followed_tempo;
        e->apply_pending = 1;
    }
    // Every sixth tick starts a sixteenth: the clock is moved onto it there and keeps one speed
    // until the next, so the master's jitter never moves a step that lies between.
    ++f.tick;
    if (f.tick % kTicksPerSixteenth) return;
    const uint64_t p = tick_position(f, f.tick);
    if (p > e->position) e->position = p;
    set_follow_increment(&f, e);
}

void pad_event(MidiSync* m, AudioSide* a, int note, int velocity) {
    const PadHit hit = pad_for_note(note, velocity);
    if (hit.channel < 0) return;
    Engine* e = a->engine;
    int state = a->audio_state.load();
    if (state == kAudioStopped) {
        if (m->engine_lent.load()) return;
        engine_reset(e);
        e->preview_channel = kPadPreview;
        a->preview_budget = kPreviewBudget;
        a->silent_buffers = 0;
        a->idle_buffers = 0;
        set_state(a, kAudioPreviewing);
        state = kAudioPreviewing;
    } else if (state == kAudioPreviewing) {
        e->preview_channel = kPadPreview;  // a step preview rings on beside the pads
        a->preview_budget = kPreviewBudget;
        a->silent_buffers = 0;
    }
    if (e->apply_pending) engine_apply(e, a->store);
    play_pad(e, a->store, hit.channel, hit.accent);
    if (state == kAudioPlaying) queue_hit(&a->hits, hit_at(e, hit.channel, hit.accent, e->position));
}

}  // namespace

void midi_sync_reset(MidiSync* m) {
    m->out = MidiClockOut{};
    tick_spacer_reset(&m->out.spacer, 120000);
    m->in = MidiFollow{};
    tempo_filter_reset(&m->in.filter);
    m->followed_tempo.store(0);
    m->engine_lent.store(0);
}

bool midi_following(const MidiSync* m) { return m->follow.load(std::memory_order_relaxed) != 0; }

void clock_out_begin(MidiSync* m, const Engine* e, bool playing, uint64_t e0, MidiPeriod* midi) {
    MidiClockOut& c = m->out;
    const bool sending = m->clock_out.load(std::memory_order_relaxed) && !midi_following(m);
    const bool restarted = c.running && playing && e0 < c.end;  // the engine was reset since
    if (c.running && (!playing || restarted || !sending)) {
        midi_out_add(midi, 0, 0xFC);
        c.running = 0;
    }
    if (!playing || !sending || c.running) return;
    // The first tick falls on the frame that starts the first whole sixteenth the engine reaches:
    // from the top that is its first frame, and Start goes with it; from a step, Song Position
    // Pointer names that sixteenth now and Continue goes with its tick.
    const uint64_t p = e->position;
    uint64_t spp = 0;
    c.pending = 0xFA;
    if (p > kDueTolerance) {
        spp = (p - kDueTolerance + kSixteenth - 1) / kSixteenth;
        if (spp > 16383) spp = 16383;
        const uint32_t now = e->frames_played > e0 ? static_cast<uint32_t>(e->frames_played - e0) : 0;
        midi_out_add(midi, now, 0xF2, static_cast<uint8_t>(spp & 0x7F), static_cast<uint8_t>(spp >> 7), 3);
        c.pending = 0xFB;
    }
    c.running = 1;
    c.ticks = 0;
    c.base = spp * kSixteenth;
    tick_spacer_reset(&c.spacer, e->live.tempo);
    if (e->increment) {
        anchor_tick(&c, e, c.base);
    } else {  // no apply step yet (from the top): the first frame, ticks on the frames after
        c.next_tick = e->frames_played;
        c.spacer.carry = static_cast<uint32_t>(c.spacer.tempo - 1);
    }
}

void midi_in_event(MidiSync* m, AudioSide* a, const MidiEvent& ev) {
    const uint8_t status = ev.bytes[0];
    const uint64_t at = m->in.now + ev.frame;
    if (status >= 0xF8 || status == 0xF2) {
        if (!midi_following(m)) return;
        MidiFollow& f = m->in;
        switch (status) {
        case 0xF8: follow_tick(m, a, at); break;
        case 0xFA:
            f.song_position = 0;
            f.waiting = 1;
            break;
        case 0xFB: f.waiting = 1; break;
        case 0xFC:
            if (f.running) f.song_position = tick_position(f, f.tick) / kSixteenth;
            stop_following(m, a);
            break;
        case 0xF2:
            if (ev.size == 3) {
                f.song_position = static_cast<uint64_t>(ev.bytes[1] & 0x7F) | static_cast<uint64_t>(ev.bytes[2] & 0x7F) << 7;
                // A jump while playing: the next tick lands on the new place.
                if (f.running) {
                    f.base = f.song_position * kSixteenth;
                    f.tick = 0;
                    f.waiting = 1;
                }
            }
            break;
        default: break;
        }
        return;
    }
    if ((status & 0xF0) != 0x90 || ev.size < 3 || ev.bytes[2] == 0) return;  // note-ons only
    const int want = m->channel.load(std::memory_order_relaxed);
    if (want != 0 && (status & 0x0F) != want - 1) return;
    pad_event(m, a, ev.bytes[1], ev.bytes[2]);
}

uint32_t follow_frames(MidiSync* m, Engine* e, uint32_t max) {
    MidiFollow& f = m->in;
    e->follow = 1;
    if (!f.running || !f.increment) {
        e->increment = 0;
        return 0;
    }
    e->increment = f.increment;
    // The clock never reaches the next sixteenth before its tick: events due there wait for it,
    // and the tick then moves the clock onto it.
    const uint64_t sixteenth = (f.tick / kTicksPerSixteenth + 1) * kTicksPerSixteenth;
    const uint64_t limit = tick_position(f, sixteenth) - kDueTolerance - 1;
    if (e->position >= limit) {
        e->increment = 0;
        return 0;
    }
    const uint64_t room = (limit - e->position) / f.increment;
    if (room == 0) {
        e->increment = 0;
        return 0;
    }
    return room < max ? static_cast<uint32_t>(room) : max;
}

void midi_period_end(MidiSync* m, AudioSide* a, bool playing, uint64_t e0, uint32_t n, MidiPeriod* midi) {
    MidiClockOut& c = m->out;
    if (c.running && playing) {
        const Engine* e = a->engine;
        // A new tempo: the next tick goes where the sequence, at its new speed, reaches the
        // tick's musical time, so clock and sequence stay together; from there the spacing is
        // the new tempo's, its fraction carried.
        if (e->live.tempo != c.spacer.tempo && e->increment && !c.pending) {
            tick_spacer_reset(&c.spacer, e->live.tempo);
            anchor_tick(&c, e, c.base + tick_units(c.ticks));
        }
        while (c.next_tick < e0 + n) {
            // Every sixteenth the tick is checked against the sequence: the engine's own clock runs
            // a little off the exact tempo (its increment is whole clock units per frame, up to
            // 1.3 ppm off near 120 bpm, 26 at 5 bpm). Once the two are more than a frame apart the
            // tick goes back onto the sequence's frame; until then the spacing stays exact.
            if (c.ticks && c.ticks % kTicksPerSixteenth == 0 && !c.pending && e->increment) {
                MidiClockOut here = c;
                anchor_tick(&here, e, c.base + tick_units(c.ticks));
                const uint64_t apart = here.next_tick > c.next_tick ? here.next_tick - c.next_tick : c.next_tick - here.next_tick;
                if (apart > 1) {
                    c.next_tick = here.next_tick;
                    c.spacer.carry = here.spacer.carry;
                    if (c.next_tick >= e0 + n) break;
                }
            }
            if (c.next_tick >= e0) {
                const uint32_t at = static_cast<uint32_t>(c.next_tick - e0);
                if (c.pending) midi_out_add(midi, at, c.pending);
                midi_out_add(midi, at, 0xF8);
            } else {
                midi_out_add(midi, 0, 0xF8);  // overdue (a tempo change): at once
            }
            c.pending = 0;
            ++c.ticks;
            c.next_tick += tick_spacer_next(&c.spacer, e->live.tempo);
        }
    }
    c.end = e0 + n;

    MidiFollow& f = m->in;
    f.now += n;
    if (!midi_following(m)) return;
    const bool plays = a->audio_state.load() == kAudioPlaying;
    if (f.running && f.now - f.last_tick > kFollowTimeoutFrames) {
        stop_following(m, a);
    } else if (plays && !f.running && !f.waiting) {
        // Played here while the master is silent: it waits for the master, and stops after as
        // long as a master must be silent to count as stopped.
        if (!f.idle) {
            f.idle = 1;
            f.idle_since = f.now;
        } else if (f.now - f.idle_since > kFollowTimeoutFrames) {
            f.idle = 0;
            a->audio_state.exchange(kAudioStopped);
        }
    } else if (!plays) {
        f.idle = 0;
    }
}
