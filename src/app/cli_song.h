// The song input of zavcli render and trace: the song file read and parsed, its library folder and
// the entries' sequences. Header only; the song and the plan are the caller's.
#pragma once
#include <cstdio>
#include <cstring>

#include "platform/folder.h"
#include "storage/song_file.h"
#include "storage/song_play.h"

// Reads and parses the song file at path, finds its library folder (library when given, else the
// folder holding the SONGS folder it lies in) into dir (kPathSize bytes) and reads every entry's
// sequence into plan (from arena). Returns 0, or 1 after printing why on stderr.
inline int read_cli_song(const char* command, const char* path, const char* library, Song* song, char* dir,
                         SongPlan* plan, Arena* arena) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "zavcli %s: couldn't open %s.\n", command, path);
        return 1;
    }
    static char text[kSongMaxBytes + 1];
    const size_t n = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    if (n > kSongMaxBytes) {
        std::fprintf(stderr, "zavcli %s: %s is too big for a song.\n", command, path);
        return 1;
    }
    const SongParse parse = parse_song_text(text, static_cast<uint32_t>(n), song);
    if (parse.error != kSongOk) {
        char message[128];
        format_song_error(parse, message, sizeof message);
        std::fprintf(stderr, "%s: %s\n", path, message);
        return 1;
    }
    if (library) {
        if (std::strlen(library) > static_cast<size_t>(kMaxPath)) {
            std::fputs("the file path is too long.\n", stderr);
            return 1;
        }
        std::snprintf(dir, kPathSize, "%s", library);
    } else if (!song_library_folder(path, dir)) {
        std::fprintf(stderr, "zavcli %s: %s is in no SONGS folder: name its library with --library DIR.\n", command,
                     path);
        return 1;
    }
    char message[kMessageSize];
    if (!song_plan_load(plan, song, dir, arena, message)) {
        std::fprintf(stderr, "%s\n", message);
        return 1;
    }
    return 0;
}
