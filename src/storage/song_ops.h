// Song operations: the clipboard, dropped sequence files, the kit and sequence named on the
// command line, "clear everything" and the random tempo. Temporary data in the work arena.
#pragma once
#include <cstdint>

#include "platform/clipboard.h"
#include "storage/library_ops.h"
#include "storage/session.h"

// The live sequence as text on the clipboard; the window's copied hook runs on success.
StorageResult copy_to_clipboard(const Session& s, const Clipboard& clipboard);
// A sequence text from the clipboard replaces the live sequence (as a clipboard sequence). A
// text of 1024 bytes or more, or one that is no sequence, changes nothing and shows nothing.
StorageResult paste_from_clipboard(const Session& s, const Clipboard& clipboard);
// Puts a sequence that came from outside over the live one: stops and restarts the audio when it
// played, empties seq_name and sets from_clipboard.
void apply_incoming_sequence(const Session& s, const Sequence& incoming);
// A file dropped on the window. A ".txt" file (letter case ignored) of 1 to 65535 bytes holding a
// sequence is applied; any other ".txt" is "this sequence is damaged.". Other files give
// kStorageNotTextFile and are left to the caller (a sample dropped on a channel).
StorageResult drop_sequence_file(const Session& s, const char* path);
// The command-line text "FOLDER NAME" (" NAME" for the top level): loads the kit and then the
// sequence of that name, each showing its own failure. Without a blank nothing is loaded and the
// result is kStorageCancelled; otherwise the kit's result, or the sequence's when the kit loaded.
StorageResult load_from_command_line(const Session& s, const char* text);
// Asks "this will clear everything. are you sure?"; on "clear it" empties the live sequence (with a
// random tempo), the whole main store and the identity. The undo history keeps the old state.
StorageResult clear_everything(const Session& s);

// 80.000 to 199.999 BPM from two draws of the window thread's random generator.
int32_t random_tempo(uint32_t* random);
