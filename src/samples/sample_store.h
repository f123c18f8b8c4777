// Sample store: eight sample slots (seven played, one scratch) each backed by its own 15 MB
// arena; sharing, detaching, trimming and compacting sounds. Allocates from the slot arenas only.
#pragma once
#include <cstdint>

#include "model/sequence.h"
#include "platform/memory.h"

constexpr int kSlotCount = 8;
constexpr int kScratchSlot = 7;
constexpr uint32_t kSlotPathSize = 260;  // paths and names hold at most 259 characters

// source_format codes
constexpr uint32_t kFormatPcm = 1;
constexpr uint32_t kFormatMsAdpcm = 2;
constexpr uint32_t kFormatFloat = 3;
constexpr uint32_t kFormatImaAdpcm = 17;
constexpr uint32_t kFormatDmc = 0x444D43;  // "DMC"
constexpr uint32_t kFormatQoa = 0x514F41;  // "QOA", only arrives from a state file
// A sound read through libsndfile keeps that library's format code (container | encoding), which
// lies in this range, clear of the WAV tags and the codes above.
constexpr uint32_t kFormatSoundFileFirst = 0x010000;
constexpr uint32_t kFormatSoundFileLast = 0x3FFFFF;
inline bool is_sound_file_format(uint32_t code) { return code >= kFormatSoundFileFirst && code <= kFormatSoundFileLast; }

static_assert(sizeof(SampleEdit) == 6);

struct SampleSlot {
    int16_t* pcm;              // mono samples; null when empty or synth
    uint32_t frames;
    uint32_t rate;             // Hz; 44100 unless the data kept a lower rate; 4182 for DMC
    uint8_t is_dmc;
    uint8_t is_synth;
    uint8_t altered;           // memory is not a faithful copy of the source file
    uint32_t source_format;    // kFormat* code; a libsndfile code for other files, kept by make_compact
    uint32_t source_channels;
    uint8_t* dmc_bytes;        // raw 1-bit stream (DMC only)
    uint32_t dmc_size;
    uint8_t* image;            // compact WAV image of the sound, or null
    uint32_t image_size;
    SampleEdit edit;           // edit fields: filled by the engine, zero after every load
    uint32_t fade_in_frames;
    uint32_t fade_out_frames;
    uint32_t region_start;     // first frame played
    uint32_t region_frames;    // frames played; 0 = the whole sound
    char path[kSlotPathSize];  // source path ("SYNTH" for the synth)
    char name[kSlotPathSize];  // file-name part of path
};

struct SampleStore {
    SampleSlot slots[kSlotCount];
    Arena arenas[kSlotCount];
};

// The channel (0-5) that played slot s (0-6) belongs to.
inline int slot_channel(int s) { return s > 2 ? s - 1 : s; }
// Frames the engine plays from a slot.
inline uint32_t playable_frames(const SampleSlot* s) { return s->region_frames ? s->region_frames : s->frames; }
// Whether p lies inside arena a's handed-out memory.
bool in_arena(const Arena* a, const void* p);

// Zeroes the store and reserves the eight slot arenas; on failure nothing stays reserved.
bool init_store(SampleStore* store);
// Gives all eight arenas back (temporary stores).
void release_store(SampleStore* store);
// A temporary store whose record lives in work; null when there is no memory for it.
SampleStore* new_temp_store(Arena* work);
// Exchanges slot i of a with slot j of b (records and memory); a and b may be the same store.
void swap_slot(SampleStore* a, int i, SampleStore* b, int j);
// Exchanges the played slots 0-6 (records and memory) between two stores.
void swap_played_slots(SampleStore* a, SampleStore* b);
void clear_slot(SampleStore* store, int k);
void set_synth(SampleStore* store, int k);
SampleSlot* reset_scratch(SampleStore* store);
void* scratch_alloc(SampleStore* store, uint32_t n);
void set_scratch_length(SampleStore* store, uint32_t n);
// Moves the scratch slot's sound into slot k, releasing k's old sound and sharing equal data.
void commit_scratch(SampleStore* store, int k);
// Gives every other slot that points into arena k its own copy (the first) or the first's copy.
void detach_shared(SampleStore* store, int k);
// After a commit: makes slot k share an equal sound held by another slot.
void dedupe_slot(SampleStore* store, int k);
// Copies slot i's record into the scratch slot (DMC data copied, other data shared).
bool copy_to_scratch(SampleStore* store, int i);
bool slots_equal(const SampleSlot* a, const SampleSlot* b);
void trim_leading_silence(SampleStore* store);
// Turns the scratch slot's sound into what a kit or the saved state stores. work is rewound.
// *cut (when given) tells whether the compact form had to be cut at the 10 MB limit.
bool make_compact(SampleStore* store, Arena* work, bool* cut = nullptr);

// Copies src into a slot string, cut to 259 characters.
void set_slot_string(char* dst, const char* src);
// The file-name part of a path: after the last / or \.
const char* path_file_name(const char* path);
