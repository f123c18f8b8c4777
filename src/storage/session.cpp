/*
 * Saves the whole session to one binary file and brings it back. write_state and read_state are
 * mirror images, field by field: identity, live sequence, reference text, undo history, then the
 * kit slots, so a change of layout has to be made in both. Reading fills a record in the work
 * arena and a temporary sample store; the running session is changed only once everything was
 * read, with samples and live sequence exchanged under the engine lock. The session_ functions
 * wrap the engine and window hooks and do without those that are null.
 */
#include "storage/session.h"

#include <cstdio>
#include <cstring>

#include "samples/sample_files.h"
#include "samples/wav_fields.h"
#include "storage/file_replace.h"
#include "storage/sequence_text.h"

namespace {

// result, reason
const char* const kStateReasons[] = {
    "",                                             // kStateOk
    "",                                             // kStateNoFile
    "STATE.BIN couldn't be read.",                  // kStateUnreadable
    "STATE.BIN is from another version of zav.",    // kStateOtherVersion
    "not enough memory for STATE.BIN's samples.",   // kStateNoSampleMemory
    "i'm sorry... you need more RAM.",              // kStateNoMemory
};
static_assert(sizeof kStateReasons / sizeof kStateReasons[0] == kStateResultCount);

const char kMagic[8] = {'Z', 'A', 'V', 'S', 'T', 'A', 'T', 'E'};
// One less than the text buffers, which leaves room for the NUL that take_text puts back.
constexpr uint32_t kMaxTextRecord = kSequenceTextSize - 1;

// ---- writing ----

void put_u8(ByteStream* w, uint32_t v) {
    uint8_t b = static_cast<uint8_t>(v);
    write(w, &b, 1);
}

// A fixed string field: the text, NUL-padded to size bytes (the last byte always 0).
void put_fixed(ByteStream* w, const char* text, uint32_t size) {
    // Sized for the longest field, so size may be 1 to kSlotPathSize. Longer text is cut to size -
    // 1 bytes.
    char field[kSlotPathSize];
    std::memset(field, 0, size);
    size_t n = strnlen(text, size - 1);
    std::memcpy(field, text, n);
    write(w, field, size);
}

void put_text_record(ByteStream* w, const char* text) {
    uint32_t n = static_cast<uint32_t>(strnlen(text, kMaxTextRecord));
    write_u16(w, n);
    write(w, text, n);
}

void put_sequence(ByteStream* w, const Sequence& seq) {
    char text[kSequenceTextSize];
    sequence_to_text(seq, text);
    put_text_record(w, text);
}

// Whether bytes are a RIFF "WAVE" file whose first "fmt " chunk carries this format tag.
bool wave_with_format(const uint8_t* b, uint32_t n, uint32_t format) {
    if (n < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) return false;
    // 64 bits, so that a huge chunk length cannot wrap the position back into the buffer.
    uint64_t pos = 12;
    while (pos + 8 <= n) {
        uint32_t len = rd32(b + pos + 4);
        if (std::memcmp(b + pos, "fmt ", 4) == 0) {
            if (len < 2 || pos + 10 > n) return false;
            return rd16(b + pos + 8) == format;
        }
        // Chunks are padded to an even length: one of 5 bytes at 12 puts the next at 12 + 8 + 5 +
        // 1 = 26.
        pos += 8 + static_cast<uint64_t>(len) + (len & 1);
    }
    return false;
}

// The whole source file of a slot in work memory, when it is still the compact file it was
// loaded from. Null otherwise.
const uint8_t* reread_source(const SampleSlot& slot, Arena* work, uint32_t* size_out) {
    ByteStream in;
    if (!open_read(&in, slot.path)) return nullptr;
    uint32_t n = 0;
    uint8_t* bytes = nullptr;
    // Files over kStateMaxCount are passed over because take_slot would refuse such a count. The
    // bytes stay in the arena until the caller's scope ends.
    if (size(&in, &n) && n <= kStateMaxCount && n > 0) bytes = static_cast<uint8_t*>(arena_alloc(work, n));
    bool ok = bytes && read(&in, bytes, n);
    close(&in);
    if (!ok || !wave_with_format(bytes, n, slot.source_format)) return nullptr;
    *size_out = n;
    return bytes;
}

// Picks the first form that fits: a reference to an equal earlier slot, the synth, empty, DMC
// bytes, a kept image, the source file read again, a newly encoded image, and plain PCM when
// nothing else could be had. The header has the same fields for each form; only kind, count and
// payload depend on the choice.
void put_slot(ByteStream* w, const SampleStore& store, int i, Arena* work) {
    ArenaScope scope(work);
    const SampleSlot& slot = store.slots[i];
    uint32_t kind = kStateSlotEmpty;
    uint32_t count = 0;
    const void* payload = nullptr;
    uint32_t payload_size = 0;
    // The nearest equal slot below is taken, and count holds its index: if slots 1, 2 and 4 are
    // equal, slot 4 refers to 2 and slot 2 to 1. take_slot can follow this because the slots are
    // read in rising order.
    for (int j = i - 1; j >= 0 && kind == kStateSlotEmpty; --j) {
        if (slots_equal(&store.slots[j], &slot)) {
            kind = kStateSlotShared;
            count = static_cast<uint32_t>(j);
        }
    }
    if (kind == kStateSlotShared) {
    } else if (slot.is_synth) {
        kind = kStateSlotSynth;
    } else if (slot.frames == 0) {
        kind = kStateSlotEmpty;
    } else if (slot.is_dmc && slot.dmc_bytes) {
        kind = kStateSlotDmc;
        payload = slot.dmc_bytes;
        count = payload_size = slot.dmc_size;
    } else if (slot.image) {
        kind = kStateSlotImage;
        payload = slot.image;
        count = payload_size = slot.image_size;
    } else {
        uint32_t n = 0;
        const uint8_t* bytes = nullptr;
        // An altered slot no longer matches its file, so only an unaltered one may take the file's
        // bytes. That spares encoding sound that was already stored compressed.
        if (!slot.altered && (slot.source_format == kFormatMsAdpcm || slot.source_format == kFormatImaAdpcm ||
                              slot.source_format == kFormatQoa))
            bytes = reread_source(slot, work, &n);
        if (!bytes) {
            CompactImage img = encode_compact_image(&slot, work);
            bytes = img.bytes;
            n = img.size;
        }
        if (bytes) {
            kind = kStateSlotImage;
            payload = bytes;
            count = payload_size = n;
        } else {
            kind = kStateSlotRaw;
            payload = slot.pcm;
            // count is in frames here but in bytes for the other payloads: 1000 frames are 2000
            // bytes, and take_slot doubles it likewise.
            count = slot.frames;
            payload_size = slot.frames * 2u;
        }
    }
    put_fixed(w, slot.path, kSlotPathSize);
    put_fixed(w, slot.name, kSlotPathSize);
    put_u8(w, kind);
    write_u32(w, count);
    write_u32(w, slot.rate);
    write_u32(w, slot.source_format);
    write_u32(w, slot.source_channels);
    put_u8(w, slot.altered ? 1 : 0);
    if (payload_size) write(w, payload, payload_size);
}

void write_state(ByteStream* w, const Session& s) {
    const LoadedIdentity& id = *s.identity;
    write(w, kMagic, sizeof kMagic);
    write_u32(w, kStateVersion);
    put_fixed(w, id.kit_name, kLibraryNameSize);
    put_fixed(w, id.kit_folder, kLibraryNameSize);
    put_fixed(w, id.seq_name, kLibraryNameSize);
    put_fixed(w, id.seq_folder, kLibraryNameSize);
    for (int k = 0; k < kKitSlots; ++k) put_fixed(w, id.kit_paths[k], kSlotPathSize);
    put_sequence(w, *s.live);
    // The reference is re-encoded so that it reads back exactly as the text it stands for.
    Sequence reference;
    char text[kSequenceTextSize];
    text[0] = 0;
    // text_to_sequence runs to the NUL, so the text must be known to end inside its buffer. A
    // reference that is empty or does not parse is written as an empty record.
    if (strnlen(id.seq_text, kSequenceTextSize) < kSequenceTextSize && text_to_sequence(id.seq_text, &reference))
        sequence_to_text(reference, text);
    put_text_record(w, text);
    put_u8(w, id.from_clipboard ? 1 : 0);
    const UndoHistory& h = *s.undo;
    // Size and current position take one byte each, so kUndoEntries has to stay below 256.
    put_u8(w, static_cast<uint32_t>(h.size));
    put_u8(w, static_cast<uint32_t>(h.current));
    for (int i = 0; i < h.size; ++i) put_sequence(w, undo_entry(h, i));
    for (int k = 0; k < kKitSlots; ++k) put_slot(w, *s.store, k, s.work);
}

// ---- reading ----

struct StateRecord {
    char kit_name[kLibraryNameSize];
    char kit_folder[kLibraryNameSize];
    char seq_name[kLibraryNameSize];
    char seq_folder[kLibraryNameSize];
    char kit_paths[kKitSlots][kSlotPathSize];
    Sequence live;
    char reference_text[kSequenceTextSize];  // empty: no reference
    uint8_t from_clipboard;
    int32_t undo_count;
    int32_t undo_position;
    Sequence undo[kUndoEntries];
};

// Every read is checked against the bytes left in the file.
struct StateReader {
    ByteStream in;
    uint32_t left;
};

// The length is tested before reading, so a damaged count cannot run past the end. Callers stop at
// the first false; nothing is rewound.
bool take(StateReader* r, void* out, uint32_t n) {
    if (n > r->left || !read(&r->in, out, n)) return false;
    r->left -= n;
    return true;
}

bool take_u8(StateReader* r, uint32_t* v) {
    uint8_t b;
    if (!take(r, &b, 1)) return false;
    *v = b;
    return true;
}

bool take_u32(StateReader* r, uint32_t* v) {
    uint8_t b[4];
    if (!take(r, b, 4)) return false;
    *v = rd32(b);
    return true;
}

bool take_fixed(StateReader* r, char* out, uint32_t size) {
    if (!take(r, out, size)) return false;
    // A damaged file may lack the closing NUL, so it is forced.
    out[size - 1] = 0;
    return true;
}

// A text record into text (kSequenceTextSize bytes); false when it runs past the end or is too long.
bool take_text(StateReader* r, char* text) {
    uint8_t b[2];
    if (!take(r, b, 2)) return false;
    uint32_t n = static_cast<uint32_t>(b[0] | (b[1] << 8));
    if (n > kMaxTextRecord || !take(r, text, n)) return false;
    text[n] = 0;
    return true;
}

bool take_sequence(StateReader* r, Sequence* out) {
    char text[kSequenceTextSize];
    return take_text(r, text) && text[0] && text_to_sequence(text, out);
}

// Fills slot i of temp from one record. Sampled sounds are built in the scratch slot and moved by
// commit_scratch, so a failure halfway leaves slot i alone. Slots must be read from 0 up, because
// a shared slot copies an earlier one.
StateResult take_slot(StateReader* r, SampleStore* temp, int i, uint32_t version, Arena* work) {
    char path[kSlotPathSize];
    char name[kSlotPathSize];
    uint32_t kind, count, rate, format, channels, altered;
    if (!take_fixed(r, path, kSlotPathSize) || !take_fixed(r, name, kSlotPathSize) || !take_u8(r, &kind) ||
        !take_u32(r, &count) || !take_u32(r, &rate) || !take_u32(r, &format) || !take_u32(r, &channels) ||
        !take_u8(r, &altered))
        return kStateUnreadable;
    if (count > kStateMaxCount || kind >= kStateSlotKindCount) return kStateUnreadable;
    if ((kind == kStateSlotRaw || kind == kStateSlotImage || kind == kStateSlotDmc) && rate == 0)
        return kStateUnreadable;
    uint64_t payload = kind == kStateSlotRaw ? 2ull * count
                       : (kind == kStateSlotImage || kind == kStateSlotDmc) ? count : 0;
    // Checked before allocating, so a damaged count fails here as an unreadable file and not as a
    // lack of memory.
    if (payload > r->left) return kStateUnreadable;

    bool holds = false;  // the slot came back with something in it
    switch (kind) {
    case kStateSlotEmpty: break;
    case kStateSlotSynth:
        set_synth(temp, i);
        holds = true;
        break;
    case kStateSlotRaw: {
        SampleSlot* sc = reset_scratch(temp);
        int16_t* pcm = count ? static_cast<int16_t*>(scratch_alloc(temp, count * 2u)) : nullptr;
        if (count && !pcm) return kStateNoSampleMemory;
        if (!take(r, pcm, count * 2u)) return kStateUnreadable;
        if (!count) break;
        sc->pcm = pcm;
        sc->frames = count;
        sc->rate = rate;
        commit_scratch(temp, i);
        holds = true;
        break;
    }
    case kStateSlotDmc: {
        SampleSlot* sc = reset_scratch(temp);
        uint8_t* bytes = count ? static_cast<uint8_t*>(scratch_alloc(temp, count)) : nullptr;
        // Each byte holds eight 1-bit steps and so gives eight 16-bit samples, 16 bytes of PCM:
        // 100 bytes become 800 frames in 1600 bytes.
        int16_t* pcm = count ? static_cast<int16_t*>(scratch_alloc(temp, count * 16u)) : nullptr;
        if (count && (!bytes || !pcm)) return kStateNoSampleMemory;
        if (!take(r, bytes, count)) return kStateUnreadable;
        if (!count) {
            clear_slot(temp, kScratchSlot);
            break;
        }
        dmc_decode(bytes, count, pcm);
        sc->dmc_bytes = bytes;
        sc->dmc_size = count;
        sc->pcm = pcm;
        sc->frames = 8 * count;
        sc->rate = kDmcRate;
        sc->is_dmc = 1;
        commit_scratch(temp, i);
        holds = true;
        break;
    }
    case kStateSlotImage: {
        // Frees the file bytes when the case ends, which is why the image is copied into the store
        // below.
        ArenaScope scope(work);
        uint8_t* bytes = count ? static_cast<uint8_t*>(arena_alloc(work, count)) : nullptr;
        if (count && !bytes) return kStateNoSampleMemory;
        if (!take(r, bytes, count)) return kStateUnreadable;
        ByteStream ms;
        open_memory(&ms, bytes, count);
        int code = count ? load_wav_into_scratch(temp, work, &ms, "STATE.WAV") : kLoadDamaged;
        close(&ms);
        // Tested before the general failure: too little memory ends the restore, while a sound
        // that will not load only leaves its slot empty. Codes up to kLoadTruncated count as
        // loaded.
        if (code == kLoadNoMemory) return kStateNoSampleMemory;
        if (code > kLoadTruncated) {
            clear_slot(temp, kScratchSlot);
            break;
        }
        // With the image kept in the slot, put_slot can write the same bytes at the next save and
        // need not encode again.
        uint8_t* image = static_cast<uint8_t*>(scratch_alloc(temp, count));
        if (!image) return kStateNoSampleMemory;
        std::memcpy(image, bytes, count);
        temp->slots[kScratchSlot].image = image;
        temp->slots[kScratchSlot].image_size = count;
        commit_scratch(temp, i);
        holds = true;
        break;
    }
    case kStateSlotShared:
        if (version < 5) return kStateUnreadable;
        // Slot 3 may refer to 0, 1 or 2, and only to one that holds frames.
        if (count >= static_cast<uint32_t>(i) || temp->slots[count].frames == 0) return kStateUnreadable;
        if (!copy_to_scratch(temp, static_cast<int>(count))) return kStateNoSampleMemory;
        commit_scratch(temp, i);
        holds = true;
        break;
    }
    // The header's values are set after the commit, so they win over what loading or copying put
    // there; a shared slot thus keeps its own path and name. For an empty slot they are dropped.
    if (holds) {
        SampleSlot* slot = &temp->slots[i];
        set_slot_string(slot->path, path);
        set_slot_string(slot->name, name);
        slot->source_format = format;
        slot->source_channels = channels;
        slot->altered = altered ? 1 : 0;
    }
    return kStateOk;
}

// Reads a whole state file into rec and the temporary store's slots 0-6.
StateResult read_state(const char* path, StateRecord* rec, SampleStore* temp, Arena* work) {
    StateReader r;
    // A missing file is told apart from one that cannot be opened, since only the second gets a
    // message.
    if (!open_read(&r.in, path)) return file_exists(path) ? kStateUnreadable : kStateNoFile;
    StateResult result = kStateUnreadable;
    uint32_t version = 0;
    char magic[8];
    if (!size(&r.in, &r.left) || !take(&r, magic, 8) || std::memcmp(magic, kMagic, 8) != 0 ||
        !take_u32(&r, &version)) {
        close(&r.in);
        return kStateUnreadable;
    }
    if (version != 4 && version != 5) {
        close(&r.in);
        return kStateOtherVersion;
    }
    uint32_t clip = 0, count = 0, position = 0;
    bool ok = take_fixed(&r, rec->kit_name, kLibraryNameSize) && take_fixed(&r, rec->kit_folder, kLibraryNameSize) &&
              take_fixed(&r, rec->seq_name, kLibraryNameSize) && take_fixed(&r, rec->seq_folder, kLibraryNameSize);
    for (int k = 0; ok && k < kKitSlots; ++k) ok = take_fixed(&r, rec->kit_paths[k], kSlotPathSize);
    ok = ok && take_sequence(&r, &rec->live);
    rec->reference_text[0] = 0;
    if (ok) {
        char text[kSequenceTextSize];
        Sequence reference;
        ok = take_text(&r, text);
        // A reference that does not parse is dropped without failing the read. Encoding it again
        // gives normalised text of the current form, even when the file held version 4 text.
        if (ok && text[0] && text_to_sequence(text, &reference)) sequence_to_text(reference, rec->reference_text);
    }
    ok = ok && take_u8(&r, &clip) && take_u8(&r, &count) && take_u8(&r, &position);
    // position becomes an index into the entries, so it must be below count; with no entries it is
    // not used.
    ok = ok && count <= static_cast<uint32_t>(kUndoEntries) && (count == 0 || position < count);
    for (uint32_t i = 0; ok && i < count; ++i) ok = take_sequence(&r, &rec->undo[i]);
    if (ok) {
        rec->from_clipboard = clip ? 1 : 0;
        rec->undo_count = static_cast<int32_t>(count);
        rec->undo_position = static_cast<int32_t>(position);
        result = kStateOk;
        // Slots come last and stop at the first failure; those filled by then are discarded with
        // temp by the callers.
        for (int k = 0; k < kKitSlots && result == kStateOk; ++k) result = take_slot(&r, temp, k, version, work);
    }
    close(&r.in);
    return result;
}

void copy_name(char* dst, const char* src, size_t size) {
    std::memset(dst, 0, size);
    std::memcpy(dst, src, strnlen(src, size - 1));
}

// The temporary memory of one read: the record in the work arena and a fresh store.
struct ReadScratch {
    StateRecord* rec;
    SampleStore* temp;
};

bool take_read_memory(Arena* work, ReadScratch* m) {
    // Set first, so that the caller can test temp and release it whatever happened here.
    m->temp = nullptr;
    m->rec = arena_new<StateRecord>(work);
    if (!m->rec) return false;
    m->temp = new_temp_store(work);
    return m->temp != nullptr;
}

}  // namespace

bool session_playing(const Session& s) {
    return s.engine && s.engine->is_playing && s.engine->is_playing(s.engine->context);
}

bool session_stop_if_playing(const Session& s) {
    bool was = session_playing(s);
    if (was && s.engine->stop) s.engine->stop(s.engine->context);
    return was;
}

void session_reload(const Session& s, bool restart) {
    if (s.engine && s.engine->reload) s.engine->reload(s.engine->context, restart);
}

// For use before samples are exchanged: a voice still sounding would read PCM that is about to be
// released.
void session_stop_voices(const Session& s) {
    if (!s.engine || !s.engine->stop_voices) return;
    for (int k = 0; k < kSampleSlots; ++k) s.engine->stop_voices(s.engine->context, k);
}

void session_refresh(const Session& s) {
    if (s.window && s.window->refresh) s.window->refresh(s.window->context);
}

void session_end_text_editing(const Session& s) {
    if (s.window && s.window->end_text_editing) s.window->end_text_editing(s.window->context);
}

// Without a window or its hook the answer is no, as if the user had declined.
bool session_ask(const Session& s, const char* question, const char* cancel, const char* confirm) {
    return s.window && s.window->ask && s.window->ask(s.window->context, question, cancel, confirm);
}

void session_show(const Session& s, const char* text) {
    if (s.window && s.window->show_message && text && text[0]) s.window->show_message(s.window->context, text);
}

const char* state_reason(StateResult r) {
    return r >= 0 && r < kStateResultCount ? kStateReasons[r] : kStateReasons[kStateUnreadable];
}

void state_failure_message(StateResult r, char* out) {
    out[0] = 0;
    if (r == kStateOk || r == kStateNoFile) return;
    std::snprintf(out, kStateMessageSize, "couldn't recover the prior session.\n%s\nzav will start fresh.",
                  state_reason(r));
}

bool state_file_path(char* out) {
    const char* dir = program_folder();
    return dir && path_join(out, dir, "STATE.BIN");
}

bool save_state_file(const char* path, const Session& s) {
    FileReplace out;
    if (!replace_open(&out, path)) return false;
    ArenaScope scope(s.work);
    write_state(&out.stream, s);
    // The put functions return nothing, so this is the only verdict on the save.
    return replace_commit(&out);
}

bool save_state(const Session& s) {
    session_end_text_editing(s);
    // Comes before writing, so the history in the file takes in the live sequence as it stands
    // now.
    undo_record(s.undo, *s.live, false, tick_ms());
    char path[kPathSize];
    return state_file_path(path) && save_state_file(path, s);
}

StateResult restore_state(const Session& s, char* message) {
    if (message) message[0] = 0;
    char path[kPathSize];
    if (!state_file_path(path) || !file_exists(path)) return kStateNoFile;
    ArenaScope scope(s.work);
    ReadScratch m;
    StateResult result = take_read_memory(s.work, &m) ? read_state(path, m.rec, m.temp, s.work) : kStateNoMemory;
    if (result == kStateOk) {
        {
            // Voices are stopped before the exchange because they read the old PCM, which moves
            // into temp and is released further down. The lock spans both assignments, so that the
            // engine does not meet new samples with the old sequence.
            EngineLock hold(s);
            session_stop_voices(s);
            swap_played_slots(s.store, m.temp);
            *s.live = m.rec->live;
        }

        LoadedIdentity* id = s.identity;
        copy_name(id->kit_name, m.rec->kit_name, sizeof id->kit_name);
        copy_name(id->kit_folder, m.rec->kit_folder, sizeof id->kit_folder);
        copy_name(id->seq_name, m.rec->seq_name, sizeof id->seq_name);
        copy_name(id->seq_folder, m.rec->seq_folder, sizeof id->seq_folder);
        for (int k = 0; k < kKitSlots; ++k) copy_name(id->kit_paths[k], m.rec->kit_paths[k], kSlotPathSize);
        copy_name(id->seq_text, m.rec->reference_text, sizeof id->seq_text);
        id->from_clipboard = m.rec->from_clipboard != 0;

        UndoHistory* h = s.undo;
        // Gives a history of the live sequence alone, which stands when the file holds no entries.
        undo_reset(h, *s.live);
        if (m.rec->undo_count > 0) {
            // Entries go in from index 0, so oldest is 0 and the saved position can be used as it
            // is.
            for (int i = 0; i < m.rec->undo_count; ++i) h->entries[i] = m.rec->undo[i];
            h->oldest = 0;
            h->size = m.rec->undo_count;
            h->current = m.rec->undo_position;
        }
        session_refresh(s);
        session_reload(s, false);
    }
    // After a success temp holds the samples that were swapped out, after a failure whatever had
    // been read. It is released before the scope gives back the arena.
    if (m.temp) release_store(m.temp);
    if (message) state_failure_message(result, message);
    return result;
}

// The same read for a caller without a session: no lock is taken and no voice stopped, so the
// store must not be in use by a running engine. On failure live and store are unchanged.
StateResult load_state_file(const char* path, Sequence* live, SampleStore* store, Arena* work) {
    ArenaScope scope(work);
    ReadScratch m;
    StateResult result = take_read_memory(work, &m) ? read_state(path, m.rec, m.temp, work) : kStateNoMemory;
    if (result == kStateOk) {
        swap_played_slots(store, m.temp);
        *live = m.rec->live;
    }
    if (m.temp) release_store(m.temp);
    return result;
}
