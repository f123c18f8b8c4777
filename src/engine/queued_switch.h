// The queued switch: a sequence (and optionally a kit's seven sounds, loaded beforehand) that takes
// over from the playing one on the frame its pattern ends, with voices and effects running on.
// Lives in the Engine; allocates nothing, so it runs on the audio path.
#pragma once
#include <cstdint>

#include "model/sequence.h"

struct Engine;
struct SampleStore;

struct QueuedSwitch {
    uint8_t pending;       // `next` takes over at the coming pattern end
    uint32_t passes;       // ... but not before this many passes of the playing pattern have ended
    Sequence next;
    // With a kit: the store the engine plays (its slots 0-6 are exchanged with `sounds` at the
    // switch) and the store holding the queued kit, which holds the old kit afterwards. Null: the
    // sounds stay.
    SampleStore* played;
    SampleStore* sounds;
    // The frame on which the playing sequence's position 0 fell (before the first frame when it
    // was started from a later step); found at the first chunk after a reset.
    int64_t start_frame;
    uint8_t start_known;
    uint32_t frame_base;   // frames_played at the last switch (0 after a reset): the modifier's phase
    uint32_t switches;     // switches since the last reset
    uint32_t last_frame;   // frame of the last switch
    uint8_t swapped;       // the last switch exchanged the sounds
    // Set by a switch until the window has taken the new sequence as its own: until then the old
    // one it still holds must not be handed back (push_sequence leaves the engine alone).
    uint8_t unseen;
    // Called on the rendering thread right after a switch, with its frame (may be null). It may
    // queue the following sequence at once.
    void (*switched)(void* user, Engine* engine, uint32_t frame);
    void* user;
};

// Frames of `passes` passes of the sequence's longest channel pattern, counted as the pattern
// render counts them (swung sixteenths for channels at sixteenth timing); 0 when out of range.
uint32_t pattern_frames(const Sequence& s, uint64_t passes);

// Queues a sequence to take over at the first pattern end from now that ends at least `passes`
// passes of the playing pattern; sounds (may be null) holds the kit to swap into `played` (the
// store the engine plays; its sample edits follow the new sequence) at the switch. Replaces any
// sequence queued before. Caller holds the engine lock.
void queue_sequence(Engine* engine, const Sequence& next, SampleStore* played, SampleStore* sounds,
                    uint32_t passes = 1);
// Drops the queued sequence (its sounds stay where they are). Caller holds the engine lock.
void cancel_queued(Engine* engine);
// The frame on which the queued sequence would take over, counted like frames_played; 0 when
// nothing waits.
uint32_t queued_switch_frame(const Engine* engine);
// Forgets the queue and the start frame (part of engine_reset).
void queued_switch_reset(Engine* engine);
// Before each chunk: finds the start frame, switches when the chunk starts on the boundary and
// otherwise shortens *frames so that the chunk ends on it.
void queued_switch_chunk(Engine* engine, const SampleStore* store, int* frames);
