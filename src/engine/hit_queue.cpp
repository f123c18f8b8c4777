/*
 * Turns a musical time into a recorded hit and passes hits between threads through a ring buffer.
 * The writer advances one counter and the reader the other, each with a release store that the
 * opposite side loads with acquire.
 */
#include "engine/hit_queue.h"

#include "engine/clock.h"
#include "engine/engine.h"
#include "model/midi_time.h"

RecordedHit hit_at(const Engine* e, int c, bool accent, uint64_t position) {
    const ChannelState& st = e->channels[c];
    const Channel& ch = e->live.channels[c];
    const uint64_t zero = st.origin + st.time_offset;
    // A position before the channel's zero counts as 0, since the unsigned subtraction would wrap
    // to a huge time.
    const uint64_t t = position > zero ? position - zero : 0;
    const int64_t n = static_cast<int64_t>(nearest_step(ch.division, t, e->swing_offset));
    int step;
    if (st.current_step >= 0 && n == st.step_counter) {
        step = st.current_step;  // the step playing
    } else if (n == st.step_counter + 1 && st.pending_step >= 0) {
        step = st.pending_step;
    } else if (n == st.step_counter + 1) {
        // Drawn on a copy, so the channel's own seed does not advance.
        uint32_t seed = st.seed;  // the draw the next step will make
        step = loop_step(ch.loop_type, ch.length, n + st.counter_offset, &seed);
    } else {
        step = loop_step(ch.loop_type == 2 ? 0 : ch.loop_type, ch.length, n + st.counter_offset, nullptr);
    }
    RecordedHit hit{};
    hit.position = position;
    hit.pass = static_cast<int64_t>(position / pattern_span(e->live));
    hit.channel = static_cast<uint8_t>(c);
    hit.step = static_cast<uint8_t>(step);
    hit.accent = accent ? 1 : 0;
    return hit;
}

void queue_hit(HitQueue* q, const RecordedHit& hit) {
    if (!q->recording.load(std::memory_order_relaxed)) return;
    const uint32_t w = q->written.load(std::memory_order_relaxed);
    // The unsigned difference survives counter wrap: written 2 and read 4294967294 give 4 queued.
    if (w - q->read.load(std::memory_order_acquire) >= kHitQueueSize) return;
    q->hits[w % kHitQueueSize] = hit;
    q->written.store(w + 1, std::memory_order_release);
}

int take_hits(HitQueue* q, RecordedHit* out, int max) {
    uint32_t r = q->read.load(std::memory_order_relaxed);
    const uint32_t w = q->written.load(std::memory_order_acquire);
    int n = 0;
    while (r != w && n < max) out[n++] = q->hits[r++ % kHitQueueSize];
    // Stored after the copies, so the writer cannot reuse a slot still being read.
    q->read.store(r, std::memory_order_release);
    return n;
}
