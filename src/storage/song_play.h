// Playing a song through the engine's queued switch: the entries' sequences read from a library
// folder, each entry queued while the one before it plays, the entries' kits loaded into a spare
// store ahead of their switch. The sequences live in the caller's arena; the kits' sounds come
// through the caller's loader.
#pragma once
#include <cstdint>

#include "engine/engine.h"
#include "platform/memory.h"
#include "storage/library_ops.h"
#include "storage/song_file.h"

struct SongPlan {
    const Song* song;
    Sequence* sequences;   // one per entry
    // The store the engine plays and a spare one for the next entry's sounds; both null when the
    // sounds do not matter (a trace).
    SampleStore* played;
    SampleStore* spare;
    // Fills `into` with the sounds of an entry: its kit, or the sounds the song plays with when it
    // names none. False when they could not be loaded (message, kMessageSize bytes, says why).
    bool (*load_sounds)(void* user, const SongEntry& entry, SampleStore* into, char* message);
    // Called when an entry starts, with its frame (may be null).
    void (*on_entry)(void* user, int entry, uint32_t frame);
    void* user;
    int32_t entry;          // the entry playing
    int32_t sounds_entry;   // the entry whose sounds `played` holds, -1 none
    int32_t queued_entry;   // the entry queued, -1 none
    bool loop;              // after the last entry the first one follows (live play); else it ends
    bool failed;            // some entry's sounds could not be loaded while playing
    char message[kMessageSize];
};

// Reads the sequence of every entry from library folder dir into arena (one Sequence each). On
// failure the arena is rewound and message (kMessageSize bytes) says which entry and why:
// "SET/A: the seq isn't there any more." or "...: this sequence is damaged.".
bool song_plan_load(SongPlan* plan, const Song* song, const char* dir, Arena* arena, char* message);
// Whether entries a and b play with the same sounds (the same kit, or both with none).
bool song_same_sounds(const SongEntry& a, const SongEntry& b);
// Frames of the whole song: each entry's passes counted as its pattern render counts them.
// 0 when out of range.
uint32_t song_frames(const SongPlan& plan);
// After an engine reset: the first entry's sequence (and sounds) in the engine and the next entry
// queued behind it; the plan follows every switch from here on. False when the first entry's
// sounds could not be loaded (plan->message says why).
bool song_plan_start(SongPlan* plan, Engine* engine);
// While another sequence plays: queues the first entry (with sounds, may be null, to swap in) to
// take over at the pattern end; the plan follows every switch from there on. Lock held.
void song_plan_queue_first(SongPlan* plan, Engine* engine, SampleStore* sounds);
// The plan no longer follows the engine's switches (a sequence queued by hand, a stop). Lock held.
void song_plan_detach(Engine* engine);
// Follows the engine again from entry (the sequence playing): queues the entry after it. Lock held.
void song_plan_resume(SongPlan* plan, Engine* engine, int entry);
// Copies the played slots 0-6 of one store into another (each sound into the slot's own memory
// there; compact images are left behind, a render does not need them). False when memory is short;
// `to` is then partly filled.
bool copy_played_sounds(const SampleStore& from, SampleStore* to);
