// Playing a song: its sequences, the queue behind the playing entry, the kits ahead of their switch.
#include "storage/song_play.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/queued_switch.h"
#include "engine/render_block.h"
#include "engine/voice.h"
#include "platform/folder.h"
#include "samples/byte_stream.h"
#include "samples/sample_store.h"
#include "storage/sequence_text.h"

namespace {

constexpr uint32_t kMaxSequenceFile = 65535;

// The entry's sequence file into out; false when it is missing or no sequence.
bool read_sequence(const char* path, Arena* arena, Sequence* out, bool* missing) {
    *missing = !path_exists(path);
    if (*missing) return false;
    // Gives the text's memory back on return, so in song_plan_load only the sequence array stays
    // in the arena.
    ArenaScope scope(arena);
    ByteStream in;
    if (!open_read(&in, path)) return false;
    uint32_t n = 0;
    char* text = nullptr;
    if (size(&in, &n) && n >= 1 && n <= kMaxSequenceFile) text = static_cast<char*>(arena_alloc(arena, n + 1));
    const bool ok = text && read(&in, text, n);
    close(&in);
    if (!ok) return false;
    text[n] = 0;
    // A NUL inside the file makes strlen fall short of n, and the file counts as no sequence.
    return std::strlen(text) == n && text_to_sequence(text, out);
}

void entry_label(const SongEntry& e, char* out, size_t size) {
    std::snprintf(out, size, "%s/%s", e.seq_folder, e.seq_name);
}

int following(const SongPlan& p, int entry) {
    // -1 means the song ends after this entry. A looping song of one entry follows itself.
    if (entry + 1 < p.song->entry_count) return entry + 1;
    return p.loop ? 0 : -1;
}

// Queues the entry after the playing one, with its sounds loaded into the spare store when they
// differ from the playing entry's.
void queue_following(SongPlan* p, Engine* e) {
    const int next = following(*p, p->entry);
    p->queued_entry = next;
    if (next < 0) return;
    SampleStore* sounds = nullptr;
    // The comparison is with sounds_entry, not entry, because a kit that failed to load leaves
    // older sounds in place. If entry 0 has kit A, entry 1's kit B fails and entry 2 has A again,
    // nothing needs loading.
    if (p->played && p->spare && !song_same_sounds(p->song->entries[next], p->song->entries[p->sounds_entry])) {
        if (p->load_sounds(p->user, p->song->entries[next], p->spare, p->message)) sounds = p->spare;
        else p->failed = true;  // it plays on with the sounds there are
    }
    // The count passed is that of the playing entry, not of the one being queued.
    queue_sequence(e, p->sequences[next], p->played, sounds, static_cast<uint32_t>(p->song->entries[p->entry].count));
}

// Keeps the song going: at a switch the queued entry becomes the playing one and the next is
// queued. sounds_entry and entry must be updated before queue_following, which reads both.
void on_switch(void* user, Engine* e, uint32_t frame) {
    SongPlan* p = static_cast<SongPlan*>(user);
    if (p->queued_entry < 0) return;
    // Without a swap the sounds stay: the same kit, or one that could not be loaded.
    if (e->queue.swapped) p->sounds_entry = p->queued_entry;
    p->entry = p->queued_entry;
    if (p->on_entry) p->on_entry(p->user, p->entry, frame);
    queue_following(p, e);
}

}  // namespace

// Two entries without a kit compare equal. One with and one without differ, so load_sounds can
// also be called for an entry whose kit name is empty.
bool song_same_sounds(const SongEntry& a, const SongEntry& b) {
    return !strcasecmp(a.kit_name, b.kit_name) && !strcasecmp(a.kit_folder, b.kit_folder);
}

// Reads all sequences before playing starts. The plan keeps the song pointer and the arena memory,
// so both must outlast it; played, spare, loop and the callbacks are not set here.
bool song_plan_load(SongPlan* plan, const Song* song, const char* dir, Arena* arena, char* message) {
    message[0] = 0;
    const uint32_t mark = arena->used;
    plan->song = song;
    plan->sequences = static_cast<Sequence*>(
        arena_alloc(arena, static_cast<uint32_t>(sizeof(Sequence) * static_cast<size_t>(song->entry_count))));
    if (!plan->sequences) {
        std::snprintf(message, kMessageSize, "%s", storage_message(kStorageNoMemory));
        return false;
    }
    for (int i = 0; i < song->entry_count; ++i) {
        const SongEntry& e = song->entries[i];
        char path[kPathSize], label[2 * kLibraryNameSize + 2];
        entry_label(e, label, sizeof label);
        bool missing = false;
        const char* why = nullptr;
        if (!song_sequence_path(dir, e, path)) why = storage_message(kStoragePathTooLong);
        else if (!read_sequence(path, arena, &plan->sequences[i], &missing))
            why = storage_message(missing ? kStorageSeqGone : kStorageSequenceDamaged);
        if (why) {
            std::snprintf(message, kMessageSize, "%s: %s", label, why);
            arena_rewind(arena, mark);
            plan->sequences = nullptr;
            return false;
        }
        normalise_sequence(&plan->sequences[i]);
    }
    plan->entry = 0;
    // Marks that no entry's sounds are loaded, which makes song_plan_start load those of entry 0
    // when it has both stores.
    plan->sounds_entry = -1;
    plan->queued_entry = -1;
    plan->failed = false;
    plan->message[0] = 0;
    return true;
}

// The sum is 64 bits wide, so it can't wrap before the limit is tested. A result of 0 means no
// usable length: an entry had none or the total is too large.
uint32_t song_frames(const SongPlan& plan) {
    uint64_t total = 0;
    for (int i = 0; i < plan.song->entry_count; ++i) {
        const uint32_t f = pattern_frames(plan.sequences[i], static_cast<uint64_t>(plan.song->entries[i].count));
        if (!f) return 0;
        total += f;
    }
    return total >= 0x3FFFFFF5u ? 0 : static_cast<uint32_t>(total);
}

bool song_plan_start(SongPlan* plan, Engine* e) {
    plan->entry = 0;
    plan->queued_entry = -1;
    if (plan->played && plan->spare &&
        (plan->sounds_entry < 0 || !song_same_sounds(plan->song->entries[0], plan->song->entries[plan->sounds_entry]))) {
        if (!plan->load_sounds(plan->user, plan->song->entries[0], plan->played, plan->message)) return false;
    }
    plan->sounds_entry = 0;
    if (plan->played) apply_sample_edits(plan->played, plan->sequences[0]);
    engine_set_sequence(e, plan->sequences[0]);
    e->queue.switched = on_switch;
    e->queue.user = plan;
    if (plan->on_entry) plan->on_entry(plan->user, 0, e->frames_played);
    queue_following(plan, e);
    return true;
}

void song_plan_queue_first(SongPlan* plan, Engine* e, SampleStore* sounds) {
    // No song entry plays yet. At the first switch on_switch makes queued entry 0 the playing one
    // and queues the entry after it.
    plan->entry = -1;
    plan->queued_entry = 0;
    e->queue.switched = on_switch;
    e->queue.user = plan;
    queue_sequence(e, plan->sequences[0], plan->played, sounds);
}

void song_plan_detach(Engine* e) {
    // Only this module's own hook is removed; a switch already queued isn't withdrawn.
    if (e->queue.switched == on_switch) {
        e->queue.switched = nullptr;
        e->queue.user = nullptr;
    }
}

void song_plan_resume(SongPlan* plan, Engine* e, int entry) {
    // Clamps to the song: with 5 entries, 7 becomes 4 and -2 becomes 0. Only the hook and the
    // queue are set up, so the entry's sequence and sounds must already be in place.
    plan->entry = entry < 0 ? 0 : (entry >= plan->song->entry_count ? plan->song->entry_count - 1 : entry);
    e->queue.switched = on_switch;
    e->queue.user = plan;
    queue_following(plan, e);
}

bool copy_played_sounds(const SampleStore& from, SampleStore* to) {
    for (int k = 0; k < kKitSlots; ++k) {
        clear_slot(to, k);
        const SampleSlot& a = from.slots[k];
        SampleSlot& b = to->slots[k];
        // The assignment copies a's pointers too, so they are cleared before allocating; otherwise
        // a failure would leave two stores sharing one sound. The image is left out of the copy.
        b = a;
        b.pcm = nullptr;
        b.dmc_bytes = nullptr;
        b.image = nullptr;
        b.image_size = 0;
        if (a.pcm && a.frames) {
            // Samples are 16 bits wide, so 1000 frames take 2000 bytes. When memory runs out,
            // earlier slots are already copied and later ones still hold their old contents.
            b.pcm = static_cast<int16_t*>(arena_alloc(&to->arenas[k], a.frames * 2));
            if (!b.pcm) return false;
            std::memcpy(b.pcm, a.pcm, static_cast<size_t>(a.frames) * 2);
        }
        if (a.dmc_bytes && a.dmc_size) {
            b.dmc_bytes = static_cast<uint8_t*>(arena_alloc(&to->arenas[k], a.dmc_size));
            if (!b.dmc_bytes) return false;
            std::memcpy(b.dmc_bytes, a.dmc_bytes, a.dmc_size);
        }
    }
    return true;
}
