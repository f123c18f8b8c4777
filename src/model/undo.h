// The undo history: a ring of whole-sequence snapshots recorded at the edges of user input,
// with bursts of wheel edits merged. The ring's memory is passed in (taken from the general arena).
#pragma once
#include <cstdint>

#include "model/sequence.h"

constexpr int kUndoEntries = 33;
constexpr uint32_t kUndoMergeMs = 600;

struct UndoHistory {
    Sequence* entries;  // kUndoEntries snapshots
    int32_t oldest;     // ring index of the oldest entry
    int32_t size;       // 1..kUndoEntries
    int32_t current;    // the entry equal to the live sequence after the last record, undo or redo
    uint8_t last_merge;
    uint32_t last_tick;
    int32_t pending;    // input edge waiting: 0 none, 1 record, 2 record as mergeable
};

// The kinds of input that matter to the history.
enum UndoInput {
    kUndoOther,
    kUndoKeyDown,        // a key going down (not an auto-repeat)
    kUndoKeyRepeat,      // an auto-repeated key down
    kUndoButtonDown,     // left, right or middle button down, or a double click
    kUndoInputEnd,       // key up or a button up
    kUndoWheel,
};

void undo_init(UndoHistory* h, Sequence* entries, const Sequence& live);
void undo_reset(UndoHistory* h, const Sequence& live);
// Records the live sequence unless it equals the current entry. Callers skip it while a text field is edited.
void undo_record(UndoHistory* h, const Sequence& live, bool mergeable, uint32_t now);
// Overwrites the current entry with live when it is the newest and not the first (an edit that
// grew, like a pass of live recording); otherwise records it as undo_record does (not mergeable).
void undo_amend(UndoHistory* h, const Sequence& live, uint32_t now);
// Called for every input before it is handled. editing_text: a text field has the caret.
void undo_on_input(UndoHistory* h, UndoInput input, const Sequence& live, bool editing_text, uint32_t now);
// Undo (redo false) or redo: records the live sequence first, then copies the target entry over it.
// Returns false when there is nothing to step to (the live sequence is then unchanged).
bool undo_step(UndoHistory* h, Sequence* live, bool redo, uint32_t now);
const Sequence& undo_entry(const UndoHistory& h, int i);  // entry i, 0 = oldest
