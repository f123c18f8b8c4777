/*
 * Turns played hits into step edits and groups them for undo. live_record_apply passes hits
 * through record_hit in order and keeps the open entry's pass and number in LiveRecord, so that
 * later hits know whether to amend or to open again.
 */
#include "model/live_record.h"

uint64_t pattern_span(const Sequence& s) {
    uint64_t longest = 0;
    for (const Channel& c : s.channels) {
        // An out-of-range division counts as row 0, one sixteenth per step.
        const Division& d = kDivisions[c.division < 0 || c.division >= kDivisionCount ? 0 : c.division];
        // Multiplying first truncates only once: 16 steps of 16/8 span 32 sixteenths.
        const uint64_t loop = static_cast<uint64_t>(c.length < 1 ? 1 : c.length) * d.numerator * (1ull << 32) / d.denominator;
        if (loop > longest) longest = loop;
    }
    return longest ? longest : 1ull << 32;
}

bool record_hit(Sequence* s, int channel, int step, bool accent) {
    if (channel < 0 || channel >= kChannels || step < 0 || step >= kSteps) return false;
    Step& st = s->channels[channel].steps[step];
    const uint8_t want = accent || st.state == kStepAccent ? kStepAccent : kStepNote;
    if (st.state == want) return false;
    st.state = want;
    return true;
}

void live_record_reset(LiveRecord* r) {
    r->pass = -1;
    r->entry = -1;
}

bool live_record_apply(LiveRecord* r, UndoHistory* h, Sequence* live, const RecordedHit* hits, int n, uint32_t now) {
    bool changed = false;
    for (int i = 0; i < n; ++i) {
        const RecordedHit& hit = hits[i];
        // An entry that is no longer the newest, as after an undo, must not be amended.
        const bool open = r->entry >= 0 && hit.pass == r->pass && h->current == r->entry && h->current == h->size - 1;
        if (!open) undo_record(h, *live, false, now);  // the state before this pass's hits
        if (!record_hit(live, hit.channel, hit.step, hit.accent != 0)) {
            // Forgetting the entry makes the next hit, even of this pass, start an entry of its
            // own.
            if (!open) r->entry = -1;  // nothing opened yet for this pass
            continue;
        }
        changed = true;
        if (open) {
            undo_amend(h, *live, now);
        } else {
            undo_record(h, *live, false, now);
            r->pass = hit.pass;
            r->entry = h->current;
        }
    }
    return changed;
}
