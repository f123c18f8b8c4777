// Playing a set in the window: a sequence chosen from the sequence menu while playing (with Ctrl,
// or always with QUEUE=1 in "ZAV.INI") waits for the pattern end, with its kit when chosen with
// the right button; songs from the SONGS folder play entry after entry; the sequence box shows
// what waits; each frame the window takes over what the engine switched to. Holds its own state
// and a spare sample store for the queued kit (reserved at first use); works through ui_context.
#pragma once
#include <cstdint>

#include "platform/input.h"
#include "platform/memory.h"
#include "render/render.h"
#include "samples/sample_store.h"
#include "storage/library.h"
#include "storage/song_file.h"
#include "storage/song_play.h"

struct RenderJob;

struct Waiting {
    bool pending;                        // a sequence waits for the pattern end
    char folder[kLibraryNameSize], name[kLibraryNameSize];
    bool with_kit;                       // its kit waits in the spare store
    char kit_folder[kLibraryNameSize], kit_name[kLibraryNameSize];
    uint32_t switches;                   // the engine's switch count when it was queued
};

struct PlayState {
    Waiting waiting;
    char label[2 * kLibraryNameSize + 16];
    // the song
    bool song_on;                        // a song is current (playing, or stopped at an entry)
    char song_folder[kLibraryNameSize], song_name[kLibraryNameSize];
    Song song;
    SongPlan plan;
    int32_t entry;                       // the entry on screen
    int32_t kit_loaded_for;              // the queued entry whose kit waits in spare, -1 none
    // The sounds an entry without a KIT plays: those loaded when the song started (base), kept
    // as a copy; which entry's sounds (by its KIT, empty = base) are loaded now.
    SampleStore base;
    bool base_ready, base_valid;
    char base_kit_folder[kLibraryNameSize], base_kit_name[kLibraryNameSize];
    SongEntry sounds_now;
    Arena song_arena;
    bool arena_ready;
    // the spare store: the queued kit before its switch, the old kit after it
    SampleStore spare;
    bool spare_ready;
    SongList songs;
    int queue_setting;                   // QUEUE from ZAV.INI, -1 before it is read
};


// The render dialog's song: the plan of the current song over stores of its own, so that the
// entries' kits come and go there and the loaded sounds stay as they are.
struct SongRender {
    bool ready;
    SampleStore store, spare;
    SongPlan plan;
    RenderSong song;
    Arena* work;
};

// All of it, kept in the ui context.
struct QueuedPlayState {
    PlayState play;
    bool defaults_set;                   // play's -1 fields are set
    SongRender render;
    char sequence_text[65536];           // a library sequence's text as it is read
    char song_text[kSongMaxBytes + 1];   // a song file's text as it is read
    Song parsed;                         // a song as it is read, before it becomes current
};

// Whether a sequence choice with these modifiers queues rather than loads: only while playing,
// with Ctrl held, or without it when QUEUE=1 (then Ctrl loads at once).
bool queue_wanted(uint16_t mods);
// Queues a library sequence (with_kit: and the kit of the same name, as a right click loads
// both) to take over at the pattern end. Choosing the playing sequence without its kit cancels
// what waits. Failures are shown; returns whether the choice was handled here.
bool queue_library_sequence(const char* folder, const char* name, bool with_kit);
// Drops the queued sequence (and ends a song's play at the entry it is on); false when nothing waited.
bool cancel_queue();
// Escape cancels a waiting sequence; true when it did.
bool queued_play_key(const InputEvent& e);
// The sequence box's text while something waits ("> NAME", "> GIG 2/5"); null otherwise.
const char* queued_label();
// Each display frame: takes over a switch the engine made (the live sequence, its identity, the
// kit), loads the next song entry's kit ahead; true when the widgets must be refreshed.
bool queued_play_frame();

// Songs of the program's folder for the sequence menu.
const SongList& listed_songs();
void refresh_song_list();
// Plays the song: queued at the pattern end while something plays, else from its first entry.
void play_song(const char* folder, const char* name);
// The song playing (or last played and left at an entry): names and the 0-based entry, false when none.
bool current_song(char* folder, char* name, int* entry);
// Restores a song and its entry from the session beside STATE.BIN (start-up) and writes it
// (with the session); a missing song is forgotten.
void restore_song_state();
bool save_song_position();
// The render dialog's job renders the current song instead of the sequence when one is current:
// its entries with their kits, the others with the loaded sounds (copied, so they stay as they
// are). song_render_done gives the render's sounds back.
bool song_render_setup(RenderJob* job);
// The current song as the render dialog counts it: its frames without trailing steps, its entry
// count and its last entry's sequence (whose tempo the trailing steps go by). False when no song
// is current.
bool current_song_length(uint32_t* frames, int* entries, const Sequence** last);
void song_render_done();
