// The queued switch: the boundary frame and the take-over.
#include "engine/queued_switch.h"

#include "engine/engine.h"
#include "engine/voice.h"
#include "samples/sample_store.h"

namespace {

constexpr uint64_t kMaxUnits = 0x200000;     // the longest pattern the render counts, in sixteenths
constexpr uint64_t kMaxFrames = 0x3FFFFFF5;  // and in frames

// units / divisor sixteenths in frames at the sequence's tempo, rounded to nearest; 0 out of range.
uint32_t units_to_frames(const Sequence& s, uint64_t units, uint64_t divisor) {
    if (units / divisor > kMaxUnits) return 0;
    const uint64_t tempo = static_cast<uint64_t>(s.tempo < 1 ? 1 : s.tempo);
    const unsigned __int128 f =
        (static_cast<unsigned __int128>(units) * 1323000000u + tempo * divisor) / (2 * tempo * divisor);
    return f >= kMaxFrames ? 0 : static_cast<uint32_t>(f);
}

// The next frame on which a pass of the playing pattern ends: the first pass end at or after the
// current frame (never the start frame itself). When the pattern is out of range, now.
uint32_t boundary_frame(const Engine* e) {
    const QueuedSwitch& q = e->queue;
    const int64_t now = e->frames_played;
    const int64_t elapsed = now - q.start_frame;
    const uint32_t one = pattern_frames(e->live, 1);
    if (!one) return e->frames_played;
    uint64_t k = elapsed > 0 ? static_cast<uint64_t>(elapsed) / one : 0;
    k = k > 1 ? k - 1 : 1;
    if (k < q.passes) k = q.passes;
    for (;; ++k) {
        const uint32_t f = pattern_frames(e->live, k);
        if (!f) return e->frames_played;
        if (static_cast<int64_t>(f) >= elapsed) {
            const int64_t at = q.start_frame + f;
            return at < now ? e->frames_played : static_cast<uint32_t>(at);
        }
    }
}

// A channel's clock as a fresh play finds it; its voice and gains are left alone.
void restart_channel_clock(ChannelState* st) {
    st->current_step = -1;
    st->step_counter = -1;
    st->pending_step = -1;
    st->counter_offset = 0;
    st->time_offset = 0;
    st->hit_index = 1;  // no hit left to play
    st->hit_count = 1;
    st->cut_pending = 0;
    st->resync = 0;
}

void take_over(Engine* e, const SampleStore* store) {
    QueuedSwitch& q = e->queue;
    q.pending = 0;
    q.swapped = q.played && q.sounds ? 1 : 0;
    if (q.swapped) {
        // The old kit's voices read memory that leaves with it: they end with their declick.
        for (ChannelState& st : e->channels) stop_voice(&st);
        swap_played_slots(q.played, q.sounds);
    }
    if (q.played) apply_sample_edits(q.played, q.next);
    q.played = nullptr;  // the stores are the caller's again
    q.sounds = nullptr;

    engine_set_sequence(e, q.next);
    e->position = 0;
    e->next_event = 0;
    for (ChannelState& st : e->channels) restart_channel_clock(&st);
    for (int r = 0; r < 2; ++r) {
        e->route_state[r].counter = -1;
        e->route_value[r] = 0;
        e->route_node[r] = -1;
    }
    e->aura_period_sync = -1;
    e->aura_sixteenth_sync = -1;

    // The apply step sets the gains at once; a note that rings on glides to its new gains instead.
    int32_t before[kChannels][3];
    for (int c = 0; c < kChannels; ++c) {
        const ChannelState& st = e->channels[c];
        before[c][0] = st.smooth_gain;
        before[c][1] = st.smooth_left;
        before[c][2] = st.smooth_right;
    }
    engine_apply(e, store);
    for (int c = 0; c < kChannels; ++c) {
        ChannelState& st = e->channels[c];
        // The new mutes and solos hold from this frame, not from the next block.
        st.audible = audible(e->live, c) ? 1 : 0;
        if (!st.audible) cut_note(&st);
        if (!st.voice.playing) continue;
        if (st.gain == before[c][0] && st.gain_left == before[c][1] && st.gain_right == before[c][2]) continue;
        st.smooth_gain = before[c][0];
        st.smooth_left = before[c][1];
        st.smooth_right = before[c][2];
        st.gain_ramp_frames = 8;
        st.gain_ramp = kChunkFrames / 8;
    }

    q.start_frame = e->frames_played;
    q.start_known = 1;
    q.frame_base = e->frames_played;
    q.last_frame = e->frames_played;
    ++q.switches;
    q.unseen = 1;
    if (q.switched) q.switched(q.user, e, e->frames_played);
}

}  // namespace

uint32_t pattern_frames(const Sequence& s, uint64_t passes) {
    uint32_t longest = 0;
    for (const Channel& c : s.channels) {
        const int length = c.length < 1 ? 1 : (c.length > kSteps ? kSteps : c.length);
        const uint64_t steps = passes * static_cast<uint64_t>(c.loop_type == 1 && length > 1 ? 2 * length - 2 : length);
        const Division& d = kDivisions[c.division < 0 || c.division >= kDivisionCount ? 0 : c.division];
        uint32_t f;
        if (d.numerator == d.denominator)  // swung sixteenths: the odd one of a pair takes the swing
            f = units_to_frames(s, (steps / 2) * 100 + (steps % 2) * static_cast<uint64_t>(s.swing), 50);
        else
            f = units_to_frames(s, static_cast<uint64_t>(d.numerator) * steps, d.denominator);
        if (!f) return 0;
        if (f > longest) longest = f;
    }
    return longest;
}

void queue_sequence(Engine* e, const Sequence& next, SampleStore* played, SampleStore* sounds, uint32_t passes) {
    QueuedSwitch& q = e->queue;
    q.next = next;
    q.passes = passes;
    q.played = played;
    q.sounds = sounds;
    q.pending = 1;
}

void cancel_queued(Engine* e) {
    e->queue.pending = 0;
    e->queue.played = nullptr;
    e->queue.sounds = nullptr;
}

uint32_t queued_switch_frame(const Engine* e) {
    if (!e->queue.pending) return 0;
    if (!e->queue.start_known) return pattern_frames(e->live, e->queue.passes > 1 ? e->queue.passes : 1);
    return boundary_frame(e);
}

void queued_switch_reset(Engine* e) {
    QueuedSwitch& q = e->queue;
    q.pending = 0;
    q.played = nullptr;
    q.sounds = nullptr;
    q.start_frame = 0;
    q.start_known = 0;
    q.frame_base = 0;
    q.switches = 0;
    q.last_frame = 0;
    q.swapped = 0;
    q.unseen = 0;
}

void queued_switch_chunk(Engine* e, const SampleStore* store, int* frames) {
    QueuedSwitch& q = e->queue;
    if (!q.start_known) {
        // Started from a later step: the pattern began that many frames before the first one.
        const uint64_t before = e->increment ? (e->position + e->increment / 2) / e->increment : 0;
        q.start_frame = static_cast<int64_t>(e->frames_played) - static_cast<int64_t>(before);
        q.start_known = 1;
    }
    if (!q.pending || e->preview_channel >= 0) return;
    const uint32_t at = boundary_frame(e);
    if (e->frames_played >= at) {
        take_over(e, store);
        return;
    }
    const uint32_t left = at - e->frames_played;
    if (static_cast<uint32_t>(*frames) > left) *frames = static_cast<int>(left);
}
