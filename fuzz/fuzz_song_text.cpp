// Song file reader: any bytes are refused with a line inside the text or give 1 to 256 entries
// with names under the library's rule; a song that reads is written back by format_song_text
// into a text that reads to the same entries.
#include <cstring>

#include "fuzz_support.h"
#include "storage/song_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kSongMaxBytes) return 0;
    static Song song, back;
    const SongParse p = parse_song_text(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), &song);
    if (p.error != kSongOk) {
        FUZZ_CHECK(p.error > kSongOk && p.error < kSongErrorCount);
        FUZZ_CHECK(p.error == kSongNoEntries ? p.line == 0 : p.line >= 1);
        return 0;
    }
    FUZZ_CHECK(song.entry_count >= 1 && song.entry_count <= kMaxSongEntries);
    for (int i = 0; i < song.entry_count; ++i) {
        const SongEntry& e = song.entries[i];
        FUZZ_CHECK(check_name(e.seq_name) == kNameOk);
        FUZZ_CHECK(!e.seq_folder[0] || check_name(e.seq_folder) == kNameOk);
        FUZZ_CHECK(!e.kit_name[0] || check_name(e.kit_name) == kNameOk);
        FUZZ_CHECK(e.count >= 1 && e.count <= kMaxSongCount);
    }
    static char text[kMaxSongEntries * 96];
    const int n = format_song_text(song, text, sizeof text);
    FUZZ_CHECK(n > 0);
    FUZZ_CHECK(parse_song_text(text, static_cast<uint32_t>(n), &back).error == kSongOk);
    FUZZ_CHECK(back.entry_count == song.entry_count);
    FUZZ_CHECK(std::memcmp(back.entries, song.entries, sizeof(SongEntry) * static_cast<size_t>(song.entry_count)) == 0);
    return 0;
}
