/*
 * Moves sequences between the live session and the outside: clipboard, dropped file and command
 * line, and also resets everything. Pasted or dropped text is parsed into a local Sequence first,
 * and only a valid one goes to apply_incoming_sequence, so a bad text leaves the live sequence
 * alone. That function and clear_everything stop playback before they overwrite it, then hand the
 * earlier playing state to session_reload as their last step.
 */
#include "storage/song_ops.h"

#include <cstring>

#include "model/numeric.h"
#include "storage/name_case.h"
#include "storage/sequence_text.h"

namespace {

constexpr uint32_t kMaxDroppedFile = 65535;
constexpr int kCommandLineLimit = 259;


// The part of a file name from its last "." is ".txt", letter case ignored.
bool is_text_file(const char* path) {
    const char* name = path_file_name(path);
    const char* dot = std::strrchr(name, '.');
    // Four characters from the dot on make dot[1] to dot[3] readable. The last dot counts:
    // beat.v2.TXT passes, beat.txt.bak doesn't.
    if (!dot || std::strlen(dot) != 4) return false;
    return ascii_lower(dot[1]) == 't' && ascii_lower(dot[2]) == 'x' && ascii_lower(dot[3]) == 't';
}

}  // namespace

int32_t random_tempo(uint32_t* random) {
    uint32_t r1 = random_next(random);
    uint32_t r2 = random_next(random);
    // Whole BPM and thousandths come from separate draws: 125 and 2500 give 80000 + 5000 + 500, or
    // 85.500 BPM.
    return static_cast<int32_t>(80000 + 1000 * (r1 % 120) + r2 % 1000);
}

StorageResult copy_to_clipboard(const Session& s, const Clipboard& clipboard) {
    session_end_text_editing(s);
    char text[kSequenceTextSize];
    sequence_to_text(*s.live, text);
    if (!clipboard.set_text || !clipboard.set_text(clipboard.context, text)) return show_result(s, kStorageCopyFailed);
    if (s.window && s.window->copied) s.window->copied(s.window->context);
    return kStorageOk;
}

StorageResult paste_from_clipboard(const Session& s, const Clipboard& clipboard) {
    char text[kSequenceTextSize];
    uint32_t length = 0;
    if (!clipboard.get_text || !clipboard.get_text(clipboard.context, text, sizeof text, &length))
        return show_result(s, kStorageClipboardUnreadable);
    // A text that does not end within the buffer is not one of ours.
    if (length >= sizeof text) text[0] = 0;
    text[sizeof text - 1] = 0;
    Sequence incoming;
    if (!text_to_sequence(text, &incoming)) return kStorageNotSequence;
    apply_incoming_sequence(s, incoming);
    return kStorageOk;
}

void apply_incoming_sequence(const Session& s, const Sequence& incoming) {
    bool was_playing = session_stop_if_playing(s);
    session_end_text_editing(s);
    *s.live = incoming;
    identity_set_clipboard(s.identity);
    session_refresh(s);
    session_reload(s, was_playing);
}

StorageResult drop_sequence_file(const Session& s, const char* path) {
    if (!path || !is_text_file(path)) return kStorageNotTextFile;
    ArenaScope scope(s.work);
    Sequence incoming;
    bool ok = false;
    ByteStream in;
    if (open_read(&in, path)) {
        uint32_t n = 0;
        char* text = nullptr;
        if (size(&in, &n) && n >= 1 && n <= kMaxDroppedFile) text = static_cast<char*>(arena_alloc(s.work, n + 1));
        if (text && read(&in, text, n)) {
            text[n] = 0;
            ok = text_to_sequence(text, &incoming);
        }
        close(&in);
    }
    // A file that can't be opened, a wrong size, a full arena, a failed read and a bad text all
    // leave ok false and share one message.
    if (!ok) return show_result(s, kStorageSequenceDamaged);
    apply_incoming_sequence(s, incoming);
    return kStorageOk;
}

StorageResult load_from_command_line(const Session& s, const char* text) {
    if (!text) return kStorageCancelled;
    char line[kCommandLineLimit + 1];
    size_t n = strnlen(text, kCommandLineLimit);
    std::memcpy(line, text, n);
    line[n] = 0;
    char* blank = std::strchr(line, ' ');
    // The first blank splits the line: LIVE GIG gives folder LIVE and name GIG, and later blanks
    // stay in the name.
    if (!blank) return kStorageCancelled;
    *blank = 0;
    const char* folder = line;
    const char* name = blank + 1;
    StorageResult kit = load_kit(s, folder, name);
    StorageResult seq = load_sequence(s, folder, name);
    return kit != kStorageOk ? kit : seq;
}

StorageResult clear_everything(const Session& s) {
    if (!session_ask(s, "this will clear everything. are you sure?", "nope", "clear it")) return kStorageCancelled;
    bool was_playing = session_stop_if_playing(s);
    {
        // The lock covers just the changes to live data. Voices stop before the slots are cleared,
        // so none plays on from a sound that is gone.
        EngineLock hold(s);
        session_stop_voices(s);
        init_sequence(s.live);
        s.live->tempo = random_tempo(s.random);
        for (int k = 0; k < kSlotCount; ++k) clear_slot(s.store, k);
    }
    identity_clear(s.identity);
    session_refresh(s);
    session_reload(s, was_playing);
    return kStorageOk;
}
