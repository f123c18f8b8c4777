// Song files: the text of "SONGS/NAME.TXT" (one entry a line: a library sequence, how many times
// its pattern plays, optionally the kit it plays with), its reader and writer, and the paths of a
// song's sequences and kits in a library folder. No allocation; the caller owns every record.
#pragma once
#include <cstdint>

#include "storage/library.h"

constexpr int kMaxSongEntries = 256;
constexpr int kMaxSongCount = 256;       // the most passes of one entry
constexpr int kSongMaxLine = 127;        // the longest line, without its line end
constexpr uint32_t kSongMaxBytes = 65535;

struct SongEntry {
    char seq_folder[kLibraryNameSize];   // empty: the top level
    char seq_name[kLibraryNameSize];
    int32_t count;                       // passes of its pattern, 1..kMaxSongCount
    char kit_folder[kLibraryNameSize];
    char kit_name[kLibraryNameSize];     // empty: the entry plays with the sounds there are
};

struct Song {
    SongEntry entries[kMaxSongEntries];
    int32_t entry_count;
};

enum SongError : int {
    kSongOk = 0,
    kSongBadLine,      // "line %u isn't a song entry (FOLDER/NAME xCOUNT KIT FOLDER/NAME)."
    kSongBadName,      // "line %u: names are up to 8 alphanumeric characters."
    kSongReservedName, // "line %u: system reserved name."
    kSongBadCount,     // "line %u: the count is x1 to x256."
    kSongLineTooLong,  // "line %u is too long."
    kSongTooManyEntries,  // "line %u: a song holds at most 256 entries."
    kSongNoEntries,    // "the song has no entries."
    kSongErrorCount
};

struct SongParse {
    SongError error;
    uint32_t line;     // 1-based line of the error, 0 when it is about the whole text
};

// Reads a song text of size bytes (NUL not needed; a NUL inside is a bad line). Lines end at LF,
// a CR before it is dropped; "#" starts a comment to the line's end; blank lines are skipped.
// An entry line is a reference, then optionally "xCOUNT" (x or X, 1..256), then optionally the
// word KIT (any case) and a kit reference. A reference is FOLDER/NAME, /NAME or NAME (the last two
// for the top level), each part passing the library's name rule. On failure *song is unchanged.
SongParse parse_song_text(const char* text, uint32_t size, Song* song);
// The message of a failed parse, with its line number (out: at least 128 bytes).
void format_song_error(const SongParse& p, char* out, uint32_t out_size);
// The song as text: one entry a line ("FOLDER/NAME x2 KIT FOLDER/NAME", "/NAME" for the top
// level, "x1" left out), each ended by LF; returns the length, or -1 when out is too small.
int format_song_text(const Song& song, char* out, int out_size);

// The library folder a song file belongs to: the folder holding the "SONGS" folder (any letter
// case) the file lies in, directly or in one of its folders. False (out empty) when the file is in
// no SONGS folder.
bool song_library_folder(const char* song_path, char* out);
// Paths of an entry's sequence file ("SEQS/[FOLDER/]NAME.TXT") and kit folder ("KITS/[FOLDER/]NAME")
// in library folder dir, each component found ignoring letter case. False when too long.
bool song_sequence_path(const char* dir, const SongEntry& entry, char* out);
bool song_kit_path(const char* dir, const SongEntry& entry, char* out);

// The songs of a library folder: "SONGS/NAME.TXT" and "SONGS/FOLDER/NAME.TXT" whose names pass
// the name rule, sorted by folder (the top level first) and name, letter case ignored.
constexpr int kMaxSongs = 256;
struct SongName {
    char folder[kLibraryNameSize];
    char name[kLibraryNameSize];
};
struct SongList {
    SongName songs[kMaxSongs];
    int32_t count;
    bool overflow;  // more songs than kMaxSongs
};
void list_songs(const char* dir, SongList* out);
// The song file of a listed name in library folder dir (found ignoring letter case).
bool song_file_path(const char* dir, const char* folder, const char* name, char* out);

// The playing song beside the session: "SONGPOS.TXT" in the program's folder holds its name and
// the entry playing ("LIVE/GIG 3", 1-based; "/GIG 1" at the top level). No file: no song.
constexpr const char* kSongStateFile = "SONGPOS.TXT";
bool save_song_state(const char* path, const char* folder, const char* name, int entry);
// False when there is no file or it does not hold a song name and an entry of 1..256.
bool load_song_state(const char* path, char* folder, char* name, int* entry);
