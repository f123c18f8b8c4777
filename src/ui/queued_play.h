// Playing a set in the window: a sequence chosen from the sequence menu while playing (with Ctrl,
// or always with QUEUE=1 in "ZAV.INI") waits for the pattern end, with its kit when chosen with
// the right button; songs from the SONGS folder play entry after entry; the sequence box shows
// what waits; each frame the window takes over what the engine switched to. Holds its own state
// and a spare sample store for the queued kit (reserved at first use); works through ui_context.
#pragma once
#include <cstdint>

#include "platform/input.h"
#include "storage/song_file.h"

struct RenderJob;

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
void song_render_done();
