/*
 * Keeps each slot's record in step with the arena behind it. A sound is built in the scratch slot,
 * trimmed and compacted there, then commit_scratch exchanges records and arenas with the target
 * slot, so no samples are copied by the exchange itself. Slots with equal sounds may share one
 * block, which means a slot's pcm can point into another slot's arena. Clearing or replacing a
 * slot therefore starts with detach_shared, which moves the borrowers elsewhere before that memory
 * is reused.
 */
#include "samples/sample_store.h"

#include <cstddef>
#include <cstring>

#include "samples/sample_files.h"

namespace {

void zero_slot(SampleSlot* s) { std::memset(s, 0, sizeof *s); }

void empty_arena(Arena* a) {
    arena_rewind(a, 0);
    arena_trim(a);
}

// Samples from -33 to 33 count as silence for trim_leading_silence.
bool loud(int16_t x) { return x >= 34 || x <= -34; }

}  // namespace

// The upper bound is exclusive, so an arena rewound to 0 contains no pointer at all.
bool in_arena(const Arena* a, const void* p) {
    if (!a->base || !p) return false;
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return b >= a->base && b < a->base + a->used;
}

// A null src gives an empty string, and memmove allows src to overlap dst.
void set_slot_string(char* dst, const char* src) {
    size_t n = src ? std::strlen(src) : 0;
    if (n > kSlotPathSize - 1) n = kSlotPathSize - 1;
    if (n) std::memmove(dst, src, n);
    dst[n] = 0;
}

// The result points into path and lives as long as it does; a path ending in a separator gives an
// empty name.
const char* path_file_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

bool init_store(SampleStore* store) {
    // Zeroing first lets release_store run over all the arenas when a reservation fails halfway.
    std::memset(store, 0, sizeof *store);
    for (int k = 0; k < kSlotCount; ++k) {
        if (!arena_reserve(&store->arenas[k], kSlotArenaSize)) {
            release_store(store);
            return false;
        }
    }
    return true;
}

void release_store(SampleStore* store) {
    for (int k = 0; k < kSlotCount; ++k) arena_release(&store->arenas[k]);
    std::memset(store->slots, 0, sizeof store->slots);
}

// Rewinding work drops the record but not the slot arenas it describes, so release_store has to
// come first.
SampleStore* new_temp_store(Arena* work) {
    SampleStore* t = arena_new<SampleStore>(work);
    return t && init_store(t) ? t : nullptr;
}

// Only the descriptors change places; the sample memory stays where it is, so pointers held by
// sharing slots remain valid.
void swap_slot(SampleStore* a, int i, SampleStore* b, int j) {
    SampleSlot slot = a->slots[i];
    a->slots[i] = b->slots[j];
    b->slots[j] = slot;
    Arena arena = a->arenas[i];
    a->arenas[i] = b->arenas[j];
    b->arenas[j] = arena;
}

void swap_played_slots(SampleStore* a, SampleStore* b) {
    for (int k = 0; k < kScratchSlot; ++k) swap_slot(a, k, b, k);
}

void clear_slot(SampleStore* store, int k) {
    // Borrowers copy from this arena, so they must be moved before it is emptied.
    detach_shared(store, k);
    zero_slot(&store->slots[k]);
    empty_arena(&store->arenas[k]);
}

void set_synth(SampleStore* store, int k) {
    clear_slot(store, k);
    SampleSlot* s = &store->slots[k];
    s->is_synth = 1;
    set_slot_string(s->path, "SYNTH");
    set_slot_string(s->name, "SYNTH");
}

SampleSlot* reset_scratch(SampleStore* store) {
    clear_slot(store, kScratchSlot);
    store->slots[kScratchSlot].rate = 44100;
    return &store->slots[kScratchSlot];
}

void* scratch_alloc(SampleStore* store, uint32_t n) { return arena_alloc(&store->arenas[kScratchSlot], n, 16); }

// Sets the length of the scratch sound. When the slot owns its samples, everything allocated after
// pcm is dropped as well, so this has to run before an image is added behind them.
void set_scratch_length(SampleStore* store, uint32_t n) {
    SampleSlot* s = &store->slots[kScratchSlot];
    Arena* a = &store->arenas[kScratchSlot];
    if (in_arena(a, s->pcm)) {
        // Never longer than the memory behind pcm; the rest of the arena is handed back.
        uint32_t offset = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(s->pcm) - a->base);
        // Room is counted in samples: pcm at offset 16 with 2016 bytes used leaves room for 1000.
        uint32_t room = (a->used - offset) / 2;
        if (n > room) n = room;
        arena_rewind(a, offset + n * 2);
    } else if (n > s->frames) {
        n = s->frames;  // shared or no data: can only shorten
    }
    s->frames = n;
}

void detach_shared(SampleStore* store, int k) {
    const Arena* ak = &store->arenas[k];
    int holder = -1;
    for (int i = 0; i < kSlotCount; ++i) {
        if (i == k) continue;
        SampleSlot* s = &store->slots[i];
        if (!s->pcm || !in_arena(ak, s->pcm)) continue;
        // The first borrower makes the copy and later ones point to it, so one sound is not
        // duplicated per slot. This relies on an arena holding a single shared sound.
        if (holder >= 0) {
            s->pcm = store->slots[holder].pcm;
            s->image = store->slots[holder].image;
            continue;
        }
        Arena* ai = &store->arenas[i];
        int16_t* pcm = static_cast<int16_t*>(arena_alloc(ai, s->frames * 2u, 16));
        uint8_t* image = nullptr;
        if (pcm && s->image_size) image = static_cast<uint8_t*>(arena_alloc(ai, s->image_size, 16));
        // Without memory the borrower becomes empty, as its old pointer would soon refer to reused
        // memory. holder stays unset, so the next borrower tries a copy in its own arena.
        if (!pcm || (s->image_size && !image)) {
            zero_slot(s);
            empty_arena(ai);
            continue;
        }
        std::memcpy(pcm, s->pcm, s->frames * 2u);
        if (image) {
            if (s->image) std::memcpy(image, s->image, s->image_size);
            else std::memset(image, 0, s->image_size);
        }
        s->pcm = pcm;
        s->image = image;
        holder = i;
    }
}

void dedupe_slot(SampleStore* store, int k) {
    SampleSlot* sk = &store->slots[k];
    Arena* ak = &store->arenas[k];
    if (sk->is_dmc || !sk->pcm || !in_arena(ak, sk->pcm)) return;
    for (int i = 0; i < kScratchSlot; ++i) {
        if (i == k) continue;
        const SampleSlot* si = &store->slots[i];
        // A slot whose pcm already lies in k's arena is borrowing from k and cannot serve as the
        // other owner.
        if (si->is_dmc || !si->pcm || in_arena(ak, si->pcm) || !slots_equal(si, sk)) continue;
        int16_t* pcm = si->pcm;
        uint8_t* image = si->image;
        uint32_t image_size = si->image_size;
        // This covers k itself and whoever borrowed from it, scratch included; all must point to
        // the other copy before k's arena is emptied.
        for (int j = 0; j < kSlotCount; ++j) {
            SampleSlot* sj = &store->slots[j];
            if (!sj->pcm || !in_arena(ak, sj->pcm)) continue;
            sj->pcm = pcm;
            sj->image = image;
            sj->image_size = image_size;
        }
        empty_arena(ak);
        return;
    }
}

void commit_scratch(SampleStore* store, int k) {
    if (k == kScratchSlot) return;
    // Borrowers of k's old sound, possibly scratch itself, leave before the swap, because that
    // arena then becomes scratch's and is cleared. Deduplication comes last, when k holds the new
    // sound.
    detach_shared(store, k);
    arena_trim(&store->arenas[k]);
    swap_slot(store, k, store, kScratchSlot);
    clear_slot(store, kScratchSlot);
    dedupe_slot(store, k);
}

bool copy_to_scratch(SampleStore* store, int i) {
    if (i == kScratchSlot) return true;
    reset_scratch(store);
    const SampleSlot* src = &store->slots[i];
    SampleSlot* dst = &store->slots[kScratchSlot];
    *dst = *src;
    // Other sounds keep the borrowed pointers. A DMC gets its own copies because detach_shared
    // follows pcm and image but not dmc_bytes.
    if (!src->is_dmc) return true;
    Arena* a = &store->arenas[kScratchSlot];
    int16_t* pcm = nullptr;
    uint8_t* bytes = nullptr;
    uint8_t* image = nullptr;
    bool ok = true;
    if (src->pcm) ok = (pcm = static_cast<int16_t*>(arena_alloc(a, src->frames * 2u, 16))) != nullptr;
    if (ok && src->dmc_bytes) ok = (bytes = static_cast<uint8_t*>(arena_alloc(a, src->dmc_size, 16))) != nullptr;
    if (ok && src->image) ok = (image = static_cast<uint8_t*>(arena_alloc(a, src->image_size, 16))) != nullptr;
    if (!ok) {
        clear_slot(store, kScratchSlot);
        return false;
    }
    if (pcm) std::memcpy(pcm, src->pcm, src->frames * 2u);
    if (bytes) std::memcpy(bytes, src->dmc_bytes, src->dmc_size);
    if (image) std::memcpy(image, src->image, src->image_size);
    dst->pcm = pcm;
    dst->dmc_bytes = bytes;
    dst->image = image;
    return true;
}

// Compares sound data only, so files with different names or edits can match. Synth slots and
// empty slots equal nothing, not even themselves.
bool slots_equal(const SampleSlot* a, const SampleSlot* b) {
    if (a->is_synth || b->is_synth) return false;
    if (a->frames != b->frames || a->frames == 0 || a->rate != b->rate || a->is_dmc != b->is_dmc) return false;
    if (a->is_dmc) {
        if (a->dmc_size != b->dmc_size) return false;
        if (a->dmc_size == 0 || a->dmc_bytes == b->dmc_bytes) return true;
        return a->dmc_bytes && b->dmc_bytes && std::memcmp(a->dmc_bytes, b->dmc_bytes, a->dmc_size) == 0;
    }
    if (a->pcm == b->pcm) return true;
    return a->pcm && b->pcm && std::memcmp(a->pcm, b->pcm, a->frames * 2u) == 0;
}

// Slides a window of 1/500 second until a quarter of it is loud, then cuts to the first loud
// sample inside. At 44100 Hz that is 88 samples with at least 22 loud, so a lone click does not
// end the silence. Borrowed samples are left alone, since other slots read them.
void trim_leading_silence(SampleStore* store) {
    SampleSlot* s = &store->slots[kScratchSlot];
    if (s->is_dmc || !s->pcm || !in_arena(&store->arenas[kScratchSlot], s->pcm)) return;
    uint32_t w = s->rate / 500;
    // Four keeps w / 4 at 1 or more, so the window found holds a loud sample and the scan for it
    // below must stop.
    if (w < 4) w = 4;
    if (s->frames <= w) return;
    const int16_t* x = s->pcm;
    uint32_t count = 0;
    for (uint32_t i = 0; i < w; ++i) count += loud(x[i]);
    uint32_t start = 0;
    while (count < w / 4) {
        uint32_t end = start + w;
        if (end >= s->frames) return;
        count += loud(x[end]);
        count -= loud(x[start]);
        ++start;
    }
    uint32_t j = start;
    while (!loud(x[j])) ++j;
    // Less than 1/200 second of lead-in is kept: at 44100 Hz a first loud sample at 219 changes
    // nothing, one at 220 is cut.
    if (j < s->rate / 200) return;
    std::memmove(s->pcm, s->pcm + j, (s->frames - j) * 2u);
    set_scratch_length(store, s->frames - j);
    // Makes make_compact encode again even when the source was already ADPCM.
    s->altered = 1;
}

// Encodes the scratch sound and reads the result back, so the samples in memory are those the
// stored image decodes to. Unaltered ADPCM and QOA sources skip this and avoid a second lossy
// pass. On failure the scratch slot is left cleared.
bool make_compact(SampleStore* store, Arena* work, bool* cut) {
    if (cut) *cut = false;
    SampleSlot* s = &store->slots[kScratchSlot];
    if (s->is_dmc) return true;
    if (!s->altered && (s->source_format == kFormatMsAdpcm || s->source_format == kFormatImaAdpcm ||
                        s->source_format == kFormatQoa))
        return true;
    ArenaScope scope(work);
    char path[kSlotPathSize];
    char name[kSlotPathSize];
    // Reading the image back refills this same record, so the real path and name are saved here
    // and restored at the end.
    std::memcpy(path, s->path, sizeof path);
    std::memcpy(name, s->name, sizeof name);
    const uint32_t format = s->source_format;
    CompactImage img = encode_compact_image(s, work);
    if (!img.bytes) {
        clear_slot(store, kScratchSlot);
        return false;
    }
    ByteStream stream;
    open_memory(&stream, img.bytes, img.size);
    LoadResult code = load_wav_into_scratch(store, work, &stream, ".WAV");
    close(&stream);
    // The image sits in work, which is rewound on return, so it is copied into the scratch arena.
    // That happens after the load, which starts the slot afresh.
    uint8_t* image = code <= kLoadTruncated ? static_cast<uint8_t*>(scratch_alloc(store, img.size)) : nullptr;
    if (!image) {
        clear_slot(store, kScratchSlot);
        return false;
    }
    std::memcpy(image, img.bytes, img.size);
    s->image = image;
    s->image_size = img.size;
    if (cut) *cut = code == kLoadTruncated;
    std::memcpy(s->path, path, sizeof path);
    std::memcpy(s->name, name, sizeof name);
    // A sound read through libsndfile remembers what its file was.
    if (is_sound_file_format(format)) s->source_format = format;
    return true;
}
