/*
 * Keeps whole copies of the song in a ring, indexed from the oldest, with current marking the copy
 * the live song last matched. Input reaches undo_on_input, which records at once or leaves a
 * pending record for the next input, when the edit has been applied. undo_step records first, then
 * moves current and copies that entry back.
 */
#include "model/undo.h"

#include <cstring>

namespace {

Sequence* slot(UndoHistory* h, int i) { return &h->entries[(h->oldest + i) % kUndoEntries]; }

bool same(const Sequence& a, const Sequence& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

const Sequence& undo_entry(const UndoHistory& h, int i) { return h.entries[(h.oldest + i) % kUndoEntries]; }

void undo_init(UndoHistory* h, Sequence* entries, const Sequence& live) {
    h->entries = entries;
    undo_reset(h, live);
}

void undo_reset(UndoHistory* h, const Sequence& live) {
    h->oldest = 0;
    h->size = 1;
    h->current = 0;
    h->last_merge = 0;
    h->last_tick = 0;
    h->pending = 0;
    std::memcpy(&h->entries[0], &live, sizeof live);
}

void undo_record(UndoHistory* h, const Sequence& live, bool mergeable, uint32_t now) {
    if (same(*slot(h, h->current), live)) return;
    bool mergeable_next = mergeable;
    // Unsigned subtraction survives the tick counter wrapping: 100 - 4294967196 gives 200 ms.
    // Requiring current > 0 keeps the first state intact and gives the comparison below an entry
    // to look back at.
    bool merge = mergeable && h->last_merge && now - h->last_tick < kUndoMergeMs && h->current > 0 &&
                 h->current == h->size - 1;
    if (merge) {
        std::memcpy(slot(h, h->current), &live, sizeof live);
        if (same(*slot(h, h->current), *slot(h, h->current - 1))) {
            // The burst came back to where it began: its entry goes. The entry now at current is the state
            // from before the burst, so the next turn must not merge into it.
            h->current--;
            h->size--;
            mergeable_next = false;
        }
    } else {
        // Recording after an undo drops the redo entries. When full, with current 32 and size 33,
        // the oldest goes, the counts fall to 31 and 32, and the new entry 32 reuses the freed
        // slot.
        h->size = h->current + 1;
        if (h->size == kUndoEntries) {
            h->oldest = (h->oldest + 1) % kUndoEntries;
            h->size--;
            h->current--;
        }
        h->current++;
        h->size++;
        std::memcpy(slot(h, h->current), &live, sizeof live);
    }
    h->last_merge = mergeable_next ? 1 : 0;
    h->last_tick = now;
}

void undo_amend(UndoHistory* h, const Sequence& live, uint32_t now) {
    if (h->current == 0 || h->current != h->size - 1) {
        undo_record(h, live, false, now);
        return;
    }
    std::memcpy(slot(h, h->current), &live, sizeof live);
    h->last_merge = 0;
    h->last_tick = now;
}

void undo_on_input(UndoHistory* h, UndoInput input, const Sequence& live, bool editing_text, uint32_t now) {
    // While a text field is edited nothing is recorded; a pending record keeps waiting.
    if (h->pending && !editing_text) {
        undo_record(h, live, h->pending == 2, now);
        h->pending = 0;
    }
    switch (input) {
    case kUndoKeyDown:
    case kUndoButtonDown:
        if (!editing_text) undo_record(h, live, false, now);
        break;
    case kUndoInputEnd: h->pending = 1; break;
    case kUndoWheel: h->pending = 2; break;
    case kUndoKeyRepeat:
    case kUndoOther: break;
    }
}

bool undo_step(UndoHistory* h, Sequence* live, bool redo, uint32_t now) {
    h->pending = 0;
    // An unrecorded edit becomes the newest entry here, so undo returns to the state before it and
    // redo finds nothing.
    undo_record(h, *live, false, now);
    int target = h->current + (redo ? 1 : -1);
    if (target < 0 || target >= h->size) return false;
    // undo_record leaves last_merge alone when nothing changed; left set, a wheel turn soon after
    // a redo could overwrite the newest entry.
    h->last_merge = 0;
    h->current = target;
    std::memcpy(live, slot(h, target), sizeof *live);
    return true;
}
