// Live recording: a hit played against the running pattern becomes a note or an accent in the
// step nearest to it on its channel's own division, and each pass of the pattern becomes one undo
// entry. Pure edits of a Sequence and its history; no allocation.
#pragma once
#include <cstdint>

#include "model/sequence.h"
#include "model/undo.h"

// One hit as the audio side took it: the pattern step it falls on and the pass it falls in.
struct RecordedHit {
    uint64_t position;  // the engine's musical time on the hit's frame (2^32 = one sixteenth)
    int64_t pass;       // position / pattern_span
    uint8_t channel;    // 0..5
    uint8_t step;       // pattern step 0..15
    uint8_t accent;
};

// One pass of the pattern in clock units: the longest of the channels' loops (length x step).
uint64_t pattern_span(const Sequence& s);

// The hit's step becomes a note, or an accent; an accent stays one. True when that changed it.
bool record_hit(Sequence* s, int channel, int step, bool accent);

// The pass whose undo entry is open, and that entry.
struct LiveRecord {
    int64_t pass;
    int32_t entry;  // the history's current entry when it was opened, -1 none
};
void live_record_reset(LiveRecord* r);
// Writes hits into live; the first hit of a pass records live as it was and then opens a new
// entry, later hits of the same pass amend that entry (unless other edits came between). True
// when live changed.
bool live_record_apply(LiveRecord* r, UndoHistory* h, Sequence* live, const RecordedHit* hits, int n, uint32_t now);
