// The hits a live recording takes on the audio side (pads, preview keys), on their way to the
// window thread, which writes them into its sequence. One writer under the engine lock, one
// reader; no allocation.
#pragma once
#include <atomic>
#include <cstdint>

#include "model/live_record.h"

struct Engine;

constexpr uint32_t kHitQueueSize = 256;  // a power of two

struct HitQueue {
    std::atomic<int> recording;  // set by the window thread: hits while playing are taken
    RecordedHit hits[kHitQueueSize];
    std::atomic<uint32_t> written, read;
};

// The hit of channel c at the engine's musical time `position` (engine lock held): the pattern
// step that plays at the step nearest to it on the channel's division, and its pass.
RecordedHit hit_at(const Engine* e, int c, bool accent, uint64_t position);
// Queues a hit when recording (dropped when the queue is full).
void queue_hit(HitQueue* q, const RecordedHit& hit);
// Window thread: the hits queued since the last call, oldest first; returns how many (<= max).
int take_hits(HitQueue* q, RecordedHit* out, int max);
