// Playing a set in the window: queued sequences, songs, the switches taken over each frame.
#include "ui/queued_play.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/queued_switch.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "render/render.h"
#include "samples/byte_stream.h"
#include "samples/sample_store.h"
#include "storage/library.h"
#include "storage/library_ops.h"
#include "storage/sequence_text.h"
#include "storage/session.h"
#include "storage/settings.h"
#include "storage/song_play.h"
#include "ui/toolkit/msgbox.h"
#include "ui/ui_context.h"

namespace {

constexpr uint32_t kSongArenaBytes = 1u << 20;  // the sequences of a song of 256 entries

// Runs once during static initialisation, so ui_context() has to work before main does.
// defaults_set keeps the -1 marks from being written twice: no entry taken over, no kit prepared
// for an entry, QUEUE setting not read yet. Nearly everything below works on this one state.
PlayState& g_play = [] () -> PlayState& {
    QueuedPlayState& q = ui_context().queued;
    if (!q.defaults_set) {
        q.play.entry = -1;
        q.play.kit_loaded_for = -1;
        q.play.queue_setting = -1;
        q.defaults_set = true;
    }
    return q.play;
}();

AudioSide* audio() { return ui_context().audio; }
const Session* session() { return ui_context().session; }

bool playing() { return audio() && is_playing(audio()); }

SampleStore* spare_store() {
    // Set up on first use. A failed init leaves spare_ready false, so the next call tries again
    // and the caller gets null for now.
    if (!g_play.spare_ready) g_play.spare_ready = init_store(&g_play.spare);
    return g_play.spare_ready ? &g_play.spare : nullptr;
}

void empty_spare() {
    if (!g_play.spare_ready) return;
    for (int k = 0; k < kKitSlots; ++k) clear_slot(&g_play.spare, k);
}

// Holds the engine lock for a scope and does nothing when there is no audio. The lock pointer is
// kept from construction, so the destructor leaves exactly the lock that was entered. Code that
// loads files or shows messages runs outside such a scope.
struct AudioLock {
    Lock* lock;
    AudioLock() : lock(audio() ? audio()->engine_lock : nullptr) {
        if (lock) lock_enter(lock);
    }
    ~AudioLock() {
        if (lock) lock_leave(lock);
    }
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;
};

bool read_library_sequence(const char* folder, const char* name, Sequence* out) {
    char path[kPathSize];
    if (!library_entry_path(kLibrarySequences, folder, name, path)) return false;
    ByteStream in;
    if (!open_read(&in, path)) return false;
    uint32_t n = 0;
    // One shared text buffer in the ui context, overwritten by each sequence read.
    char* text = ui_context().queued.sequence_text;
    const uint32_t text_size = sizeof ui_context().queued.sequence_text;
    // n must stay below the buffer size because the terminating zero is written at text[n]. An
    // empty file is refused too.
    bool ok = size(&in, &n) && n >= 1 && n < text_size && read(&in, text, n);
    close(&in);
    if (!ok) return false;
    text[n] = 0;
    // A zero byte inside the file would end the text early; comparing the length with n rejects
    // such a file instead of parsing only its first part.
    return std::strlen(text) == n && text_to_sequence(text, out);
}

// The kit a right click pairs with a sequence: the same name in the same folder, else the first
// of that name.
bool matching_kit(const char* folder, const char* name, char* kit_folder, char* kit_name) {
    if (!list_library(kLibraryKits)) return false;
    const LibraryList* l = library_list(kLibraryKits);
    const LibraryItem* first = nullptr;
    const LibraryItem* match = nullptr;
    // Names compare without regard to case. With kits a/Break and b/Break listed in that order,
    // folder "b" gives b/Break, while folder "c" finds no exact match and falls back to a/Break.
    // An item outside any folder counts as folder "".
    for (int i = 0; i < l->item_count && !match; ++i) {
        const LibraryItem& it = l->items[i];
        if (strcasecmp(it.name, name) != 0) continue;
        if (!first) first = &it;
        if (!strcasecmp(it.folder >= 0 ? l->folders[it.folder].name : "", folder)) match = &it;
    }
    if (!match) match = first;
    if (!match) return false;
    std::snprintf(kit_folder, kLibraryNameSize, "%s", match->folder >= 0 ? l->folders[match->folder].name : "");
    std::snprintf(kit_name, kLibraryNameSize, "%s", match->name);
    return true;
}

// A library kit into the spare store; failures are shown.
bool load_spare_kit(const char* folder, const char* name) {
    SampleStore* spare = spare_store();
    char dir[kPathSize], message[kMessageSize];
    if (!spare || !session()) {
        message_box(0, storage_message(kStorageNoMemory));
        return false;
    }
    if (!library_entry_path(kLibraryKits, folder, name, dir)) {
        message_box(0, storage_message(kStoragePathTooLong));
        return false;
    }
    if (load_kit_folder(dir, spare, session()->work, message) != kStorageOk) {
        message_box(0, message);
        return false;
    }
    return true;
}

// A waiting sequence shows as "> name". A song shows as "> name" until its first entry has taken
// over, then as its position counted from 1: entry 0 of 3 reads "name 1/3". An empty label means
// there is nothing to show. Callers run this after changing waiting, song_on or entry.
void update_label() {
    const Waiting& w = g_play.waiting;
    if (w.pending && !g_play.song_on) std::snprintf(g_play.label, sizeof g_play.label, "> %s", w.name);
    else if (g_play.song_on && g_play.entry >= 0)
        std::snprintf(g_play.label, sizeof g_play.label, "%s %d/%d", g_play.song_name, g_play.entry + 1,
                      g_play.song.entry_count);
    else if (g_play.song_on)
        std::snprintf(g_play.label, sizeof g_play.label, "> %s", g_play.song_name);
    else g_play.label[0] = 0;
}

// Takes the engine lock itself, so callers run it before entering their own AudioLock scope. The
// plan is detached from the engine first; only then are the position and the base sounds dropped.
// The queue and the label are left to the caller.
void end_song() {
    if (g_play.song_on) {
        AudioLock hold;
        if (audio()) song_plan_detach(audio()->engine);
    }
    g_play.song_on = false;
    g_play.entry = -1;
    g_play.kit_loaded_for = -1;
    if (g_play.base_ready)
        for (int k = 0; k < kKitSlots; ++k) clear_slot(&g_play.base, k);
    g_play.base_valid = false;
}

// The window takes the sequence the engine switched to as its own.
void take_over_switch(const char* folder, const char* name, const char* kit_folder, const char* kit_name,
                      bool swapped) {
    const Session* s = session();
    Sequence* live = ui_context().live;
    {
        AudioLock hold;
        Engine* e = audio()->engine;
        // Copied under the lock, so the engine can't change its sequence halfway through. The rest
        // of the work uses the window's copy and needs no lock.
        if (live) *live = e->live;
        e->queue.unseen = 0;
    }
    if (!live) return;
    if (s && s->identity) {
        char text[kSequenceTextSize];
        sequence_to_text(*live, text);
        identity_set_sequence(s->identity, folder, name, text);
        // The kit's identity changes only when the stores were really swapped; a switch of the
        // sequence alone keeps the kit name that is loaded.
        if (swapped && ui_context().store) identity_set_kit(s->identity, kit_folder, kit_name, *ui_context().store);
    }
    if (swapped) empty_spare();  // the old kit
    if (ui_context().undo) undo_record(ui_context().undo, *live, false, tick_ms());
    if (s) session_refresh(*s);
}

// Whether entry plays other sounds than those loaded: its kit, or the base when it names none
// (only when the base could be kept).
bool entry_needs_kit(int entry) {
    const SongEntry& e = g_play.song.entries[entry];
    // An entry without a kit asks for the base sounds. If those couldn't be copied there is
    // nothing to go back to, so the sounds now loaded go on playing.
    if (!e.kit_name[0] && !g_play.base_valid) return false;
    return !song_same_sounds(e, g_play.sounds_now);
}

// The sounds loaded now become the base of the song.
void keep_base_sounds() {
    if (!g_play.base_ready) g_play.base_ready = init_store(&g_play.base);
    // base_valid needs both an initialised store and a complete copy. The kit's folder and name
    // are noted below in either case, since take_over_switch gives them to the identity for
    // entries that name no kit.
    g_play.base_valid = g_play.base_ready && ui_context().store && copy_played_sounds(*ui_context().store, &g_play.base);
    const LoadedIdentity* id = session() ? session()->identity : nullptr;
    std::snprintf(g_play.base_kit_folder, sizeof g_play.base_kit_folder, "%s", id ? id->kit_folder : "");
    std::snprintf(g_play.base_kit_name, sizeof g_play.base_kit_name, "%s", id ? id->kit_name : "");
    // A blank entry, with no kit name, stands for the base in the comparisons of entry_needs_kit.
    g_play.sounds_now = SongEntry{};
}

// An entry's sounds into the spare store: its kit, or a copy of the base.
bool load_entry_sounds(int entry) {
    const SongEntry& e = g_play.song.entries[entry];
    if (e.kit_name[0]) return load_spare_kit(e.kit_folder, e.kit_name);
    SampleStore* spare = spare_store();
    // Copied rather than handed over, because the base has to last for later entries without a
    // kit.
    if (spare && g_play.base_valid && copy_played_sounds(g_play.base, spare)) return true;
    message_box(0, storage_message(kStorageNoMemory));
    return false;
}

// The queued song entry's kit into the spare store, and the entry queued again with it.
void prepare_song_kit() {
    // Works in three steps: read the queued entry under the lock, load its sounds without the
    // lock, then take the lock again and queue the entry with them. queued_play_frame calls this
    // on frames of a playing song, so the checks that find nothing to do come first.
    if (!g_play.song_on || !playing()) return;
    int queued;
    {
        AudioLock hold;
        queued = audio()->engine->queue.pending ? g_play.plan.queued_entry : -1;
    }
    if (queued < 0 || queued == g_play.kit_loaded_for || !entry_needs_kit(queued)) return;
    // Marked before loading, so a kit that fails shows its message once and not on every frame
    // while the entry stays queued. The entry then plays with the sounds already loaded.
    g_play.kit_loaded_for = queued;
    if (!load_entry_sounds(queued)) return;
    AudioLock hold;
    Engine* en = audio()->engine;
    if (!en->queue.pending || g_play.plan.queued_entry != queued) return;  // it took over meanwhile
    // The same switch as queued, now with the kit: after the playing entry's count of passes.
    const int playing_entry = g_play.plan.entry;
    // Queuing again must keep the playing entry's length: if it has a count of 4, passes is 4.
    // Before the first entry has taken over there is no playing entry, and one pass is used.
    const uint32_t passes = playing_entry >= 0 ? static_cast<uint32_t>(g_play.song.entries[playing_entry].count) : 1;
    queue_sequence(en, g_play.plan.sequences[queued], ui_context().store, &g_play.spare, passes);
}

bool load_song(const char* folder, const char* name) {
    const char* root = program_folder();
    char path[kPathSize];
    if (!root || !song_file_path(root, folder, name, path)) {
        message_box(0, storage_message(kStoragePathTooLong));
        return false;
    }
    ByteStream in;
    char* text = ui_context().queued.song_text;
    uint32_t n = 0;
    bool ok = open_read(&in, path);
    if (ok) {
        // The size is checked before the read, so a file longer than kSongMaxBytes never reaches
        // the text buffer.
        ok = size(&in, &n) && n <= kSongMaxBytes && read(&in, text, n);
        close(&in);
    }
    if (!ok) {
        message_box(0, "the song isn't there any more.");
        return false;
    }
    // Parsed into a separate Song, so a file with errors leaves the current song and its playback
    // untouched.
    Song& parsed = ui_context().queued.parsed;
    const SongParse p = parse_song_text(text, n, &parsed);
    if (p.error != kSongOk) {
        char message[kMessageSize], why[128];
        format_song_error(p, why, sizeof why);
        std::snprintf(message, sizeof message, "%s: %s", name, why);
        message_box(0, message);
        return false;
    }
    if (!g_play.arena_ready) g_play.arena_ready = arena_reserve(&g_play.song_arena, kSongArenaBytes);
    if (!g_play.arena_ready) {
        message_box(0, storage_message(kStorageNoMemory));
        return false;
    }
    // From here the old song is given up. The engine must be detached before the arena is rewound
    // and g_play.song overwritten, because the plan it follows uses both.
    end_song();
    arena_rewind(&g_play.song_arena, 0);
    g_play.song = parsed;
    char message[kMessageSize];
    if (!song_plan_load(&g_play.plan, &g_play.song, root, &g_play.song_arena, message)) {
        message_box(0, message);
        return false;
    }
    g_play.plan.played = ui_context().store;  // sample edits follow each entry; kits come from here
    // No spare store for the plan: prepare_song_kit loads the kits from the window's side and
    // queues the entry again with them. A render sets its own spare and loader in
    // song_render_setup.
    g_play.plan.spare = nullptr;
    g_play.plan.loop = true;
    std::snprintf(g_play.song_folder, sizeof g_play.song_folder, "%s", folder);
    std::snprintf(g_play.song_name, sizeof g_play.song_name, "%s", name);
    return true;
}

// Loads entry i of the current song as the live sequence (and its kit) without playing.
bool load_song_entry(int i) {
    const Session* s = session();
    if (!s) return false;
    const SongEntry& e = g_play.song.entries[i];
    // The kit goes first, and a failure there returns before the sequence is replaced.
    if (entry_needs_kit(i) && load_kit(*s, e.kit_folder, e.kit_name) != kStorageOk) return false;
    return load_sequence(*s, e.seq_folder, e.seq_name) == kStorageOk;
}

}  // namespace

// Whether a choice should wait for the pattern end instead of loading at once. Ctrl reverses the
// setting: with QUEUE=1 a plain click queues and Ctrl+click doesn't, with QUEUE=0 it is the other
// way round. When nothing plays the answer is false.
bool queue_wanted(uint16_t mods) {
    if (!playing()) return false;
    // Read from the settings file once and kept; a later change in the file isn't seen while
    // queue_setting is 0 or 1.
    if (g_play.queue_setting < 0) {
        char value[8] = "";
        const char* path = settings_file_path();
        if (path) profile_read(path, "zav", "QUEUE", "0", value, sizeof value);
        g_play.queue_setting = value[0] == '1' ? 1 : 0;
    }
    const bool ctrl = (mods & kModCtrl) != 0;
    return g_play.queue_setting ? !ctrl : ctrl;
}

// False means that nothing was queued because nothing plays or the session is missing, and the
// caller may load in its own way. True means the choice was dealt with, even if only by a message
// about a damaged sequence.
bool queue_library_sequence(const char* folder, const char* name, bool with_kit) {
    const Session* s = session();
    if (!s || !audio() || !playing()) return false;
    const LoadedIdentity* id = s->identity;
    // Choosing the sequence that is already loaded takes back whatever waits. This doesn't hold
    // with a kit, or while a song plays, where the choice queues the sequence and ends the song.
    if (!with_kit && id && !strcasecmp(id->seq_name, name) && !strcasecmp(id->seq_folder, folder) && !g_play.song_on) {
        cancel_queue();
        return true;
    }
    Sequence next;
    if (!read_library_sequence(folder, name, &next)) {
        message_box(0, storage_message(kStorageSequenceDamaged));
        return true;
    }
    Waiting w{};
    w.pending = true;
    std::snprintf(w.folder, sizeof w.folder, "%s", folder);
    std::snprintf(w.name, sizeof w.name, "%s", name);
    if (with_kit && matching_kit(folder, name, w.kit_folder, w.kit_name)) {
        {
            AudioLock hold;
            cancel_queued(audio()->engine);  // the spare store is about to be filled again
        }
        // If the kit doesn't load, with_kit stays false and the sequence is still queued, on the
        // sounds now loaded.
        w.with_kit = load_spare_kit(w.kit_folder, w.kit_name);
    }
    // Before the lock below, since end_song enters the engine lock itself.
    end_song();
    AudioLock hold;
    Engine* e = audio()->engine;
    // The count is taken under the same lock as the queuing, so no switch can slip in between.
    // queued_play_frame sees the takeover when the engine's count differs from this one.
    w.switches = e->queue.switches;
    queue_sequence(e, next, ui_context().store, w.with_kit ? &g_play.spare : nullptr);
    g_play.waiting = w;
    update_label();
    return true;
}

// Drops the waiting sequence and the song, and tells whether there was either. The engine lets go
// of the queue first; emptying the spare store before that could take away sounds that a switch
// was about to use.
bool cancel_queue() {
    const bool had = g_play.waiting.pending || g_play.song_on;
    if (audio()) {
        AudioLock hold;
        cancel_queued(audio()->engine);
    }
    g_play.waiting.pending = false;
    end_song();
    empty_spare();
    update_label();
    return had;
}

// Escape is taken only while a sequence waits or a song is playing. Otherwise it returns false and
// the key is free for others; a song that is stopped keeps its place.
bool queued_play_key(const InputEvent& e) {
    if (e.type != InputType::KeyDown || e.key != kKeyEscape) return false;
    if (!g_play.waiting.pending && !(g_play.song_on && playing())) return false;
    cancel_queue();
    if (session()) session_refresh(*session());
    return true;
}

const char* queued_label() { return g_play.label[0] ? g_play.label : nullptr; }

// Called each frame to bring the window in line with what the engine did by itself. The engine's
// fields are copied in one short lock and judged afterwards. True means the window's state or
// label changed.
bool queued_play_frame() {
    if (!audio() || (!g_play.waiting.pending && !g_play.song_on)) return false;
    uint32_t switches;
    bool pending, swapped;
    int entry;
    {
        AudioLock hold;
        const Engine* e = audio()->engine;
        switches = e->queue.switches;
        pending = e->queue.pending;
        swapped = e->queue.swapped;
        entry = g_play.plan.entry;
    }
    if (g_play.song_on && playing() && !pending) {
        // Played again (or first played after a restart): the song goes on from the entry it is on.
        AudioLock hold;
        song_plan_resume(&g_play.plan, audio()->engine, g_play.entry);
        // The resumed plan has queued its next entry afresh, so a kit prepared earlier no longer
        // counts and prepare_song_kit must look at it again.
        g_play.kit_loaded_for = -1;
        return false;
    }
    if (g_play.song_on) {
        // The engine follows the plan by itself; the window catches up with the entry it is on.
        if (entry >= 0 && entry != g_play.entry) {
            const SongEntry& se = g_play.song.entries[entry];
            const bool base = !se.kit_name[0];
            take_over_switch(se.seq_folder, se.seq_name, base ? g_play.base_kit_folder : se.kit_folder,
                             base ? g_play.base_kit_name : se.kit_name, swapped);
            // Noted only after a real swap. If the entry's kit failed to load, sounds_now still
            // names what is heard, and the next entry is compared with that.
            if (swapped) g_play.sounds_now = se;
            g_play.entry = entry;
            g_play.waiting.pending = false;
            update_label();
            // Now that this entry has taken over, the spare store is free for the sounds of the
            // one queued after it.
            prepare_song_kit();
            return true;
        }
        prepare_song_kit();
        if (!playing() && g_play.entry < 0) {  // stopped before the first entry took over
            end_song();
            update_label();
            return true;
        }
        return false;
    }
    Waiting& w = g_play.waiting;
    // Tested before pending: a count that moved means the sequence took over, while an unchanged
    // count with nothing pending means the wait was dropped.
    if (switches != w.switches) {
        w.pending = false;
        take_over_switch(w.folder, w.name, w.kit_folder, w.kit_name, w.with_kit && swapped);
        update_label();
        return true;
    }
    if (!pending) {  // stopped, or played again: what waited is gone
        w.pending = false;
        empty_spare();
        update_label();
        return true;
    }
    return false;
}

const SongList& listed_songs() { return g_play.songs; }

void refresh_song_list() {
    const char* root = program_folder();
    if (root) list_songs(root, &g_play.songs);
    else g_play.songs.count = 0;
}

// While playing, the first entry is queued and the window follows once it takes over. While
// stopped, the first entry is loaded as the live sequence and started at once. load_song has
// already ended any earlier song by then.
void play_song(const char* folder, const char* name) {
    if (!load_song(folder, name)) return;
    g_play.waiting.pending = false;
    {
        AudioLock hold;
        if (audio()) cancel_queued(audio()->engine);  // the spare store may be filled again
    }
    // Must come before any sounds of the song are loaded, or the base would be a copy of an
    // entry's kit.
    keep_base_sounds();
    if (playing()) {
        // The first entry waits for the pattern end like any queued sequence.
        SampleStore* sounds = nullptr;
        if (entry_needs_kit(0) && load_entry_sounds(0)) sounds = &g_play.spare;
        AudioLock hold;
        song_plan_queue_first(&g_play.plan, audio()->engine, sounds);
        // 0 tells prepare_song_kit that the first entry already has its sounds; -1 leaves the
        // entry open for it to check.
        g_play.kit_loaded_for = sounds ? 0 : -1;
        g_play.song_on = true;
        g_play.entry = -1;
    } else {
        // song_on is still false here, so a failed load leaves no song running.
        if (!load_song_entry(0)) return;
        g_play.sounds_now = g_play.song.entries[0];
        g_play.song_on = true;
        g_play.entry = 0;
        // If playback can't start, the song stays on at entry 0, and queued_play_frame resumes the
        // plan once something plays.
        if (audio() && ui_context().live && play(audio(), *ui_context().live, -1, 0)) {
            AudioLock hold;
            song_plan_start(&g_play.plan, audio()->engine);
        }
    }
    update_label();
    if (session()) session_refresh(*session());
}

// Gives an index counted from 0; a song whose first entry is still waiting reports 0. Both name
// buffers need kLibraryNameSize bytes.
bool current_song(char* folder, char* name, int* entry) {
    if (!g_play.song_on) return false;
    std::snprintf(folder, kLibraryNameSize, "%s", g_play.song_folder);
    std::snprintf(name, kLibraryNameSize, "%s", g_play.song_name);
    *entry = g_play.entry < 0 ? 0 : g_play.entry;
    return true;
}

void restore_song_state() {
    const char* root = program_folder();
    char path[kPathSize], folder[kLibraryNameSize], name[kLibraryNameSize];
    int entry = 0;
    if (!root || !path_join(path, root, kSongStateFile) || !load_song_state(path, folder, name, &entry)) return;
    // The session brought back the entry's sequence; the song only needs to know where it is.
    if (!load_song(folder, name) || entry > g_play.song.entry_count) return;
    // The sounds restored are the entry's: the song's base only when it names no kit.
    keep_base_sounds();
    // The state file counts entries from 1, as save_song_position writes them: a saved 3 is
    // entries[2].
    g_play.sounds_now = g_play.song.entries[entry - 1];
    // The store holds that entry's kit and not the sounds from before the song, so the copy just
    // made can't serve as the base. Entries without a kit then keep the sounds that are loaded.
    if (g_play.sounds_now.kit_name[0]) g_play.base_valid = false;
    g_play.song_on = true;
    g_play.entry = entry - 1;
    update_label();
}

bool save_song_position() {
    const char* root = program_folder();
    char path[kPathSize];
    if (!root || !path_join(path, root, kSongStateFile)) return false;
    // Without a song, an old state file has to go, or the next start would restore a song that had
    // ended. A file that isn't there counts as success.
    if (!g_play.song_on) return !path_exists(path) || file_delete(path);
    // A song still waiting for its first entry is saved as entry 1, the same as one playing it.
    return save_song_state(path, g_play.song_folder, g_play.song_name, (g_play.entry < 0 ? 0 : g_play.entry) + 1);
}

namespace {

SongRender& g_render = ui_context().queued.render;

// Fills a store for the render's plan. An entry without a kit gets the base, or the window's
// current store when no base is valid. On failure the reason is left in message instead of a
// message box.
bool render_load_sounds(void*, const SongEntry& entry, SampleStore* into, char* message) {
    message[0] = 0;
    if (!entry.kit_name[0]) {
        const SampleStore* base = g_play.base_valid ? &g_play.base : ui_context().store;
        if (base && copy_played_sounds(*base, into)) return true;
        std::snprintf(message, kMessageSize, "%s", storage_message(kStorageNoMemory));
        return false;
    }
    char dir[kPathSize];
    if (!library_entry_path(kLibraryKits, entry.kit_folder, entry.kit_name, dir)) {
        std::snprintf(message, kMessageSize, "%s", storage_message(kStoragePathTooLong));
        return false;
    }
    return load_kit_folder(dir, into, g_render.work, message) == kStorageOk;
}

bool render_restart(void*, Engine* e) { return song_plan_start(&g_render.plan, e); }

}  // namespace

// Prepares the job to render the whole song through stores of its own, so playback keeps its
// sounds. The job's fields are written only after every check has passed; on false it is unchanged
// and can render the sequence alone.
bool song_render_setup(RenderJob* job) {
    if (!g_play.song_on || !job->work) return false;
    if (!g_render.ready) {
        g_render.ready = init_store(&g_render.store);
        if (g_render.ready && !init_store(&g_render.spare)) {
            // ready must mean that both stores exist, so the first is released when the second
            // fails.
            release_store(&g_render.store);
            g_render.ready = false;
        }
        if (!g_render.ready) return false;  // the sequence alone, then
    }
    SongPlan& p = g_render.plan;
    // A copy, so the render moves through its own plan while the live one keeps its position.
    p = g_play.plan;
    p.played = &g_render.store;
    p.spare = &g_render.spare;
    p.load_sounds = render_load_sounds;
    p.on_entry = nullptr;
    p.user = &g_render;
    // Playback loops the song, but a render has to end. Set before song_frames measures the length
    // from this plan.
    p.loop = false;
    // No entry's sounds are in the render stores yet, whatever the copied plan said.
    p.sounds_entry = -1;
    p.failed = false;
    g_render.work = job->work;
    g_render.song.frames = song_frames(p);
    g_render.song.restart = render_restart;
    g_render.song.user = &g_render;
    if (!g_render.song.frames) return false;
    job->song = &g_render.song;
    job->options.seamless = false;  // a song renders as it plays, with its own tails
    job->store = &g_render.store;
    job->sequence = p.sequences[p.song->entry_count - 1];
    return true;
}

// False without a song that has entries, and then the three results are left unwritten. The
// sequence handed back belongs to the plan and holds only until another song is loaded.
bool current_song_length(uint32_t* frames, int* entries, const Sequence** last) {
    if (!g_play.song_on || !g_play.plan.song || g_play.plan.song->entry_count < 1) return false;
    *frames = song_frames(g_play.plan);
    *entries = g_play.plan.song->entry_count;
    *last = &g_play.plan.sequences[g_play.plan.song->entry_count - 1];
    return true;
}

// Frees the samples of both render stores but leaves the stores initialised, so the next render
// can skip that step.
void song_render_done() {
    if (!g_render.ready) return;
    for (int k = 0; k < kKitSlots; ++k) {
        clear_slot(&g_render.store, k);
        clear_slot(&g_render.spare, k);
    }
}
