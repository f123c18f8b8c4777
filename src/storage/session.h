// The working session (live sequence, undo history, identity, main store, engine and window hooks)
// and its file "STATE.BIN". Allocates only from the work arena and temporary sample stores.
#pragma once
#include <cstdint>

#include "model/sequence.h"
#include "model/undo.h"
#include "platform/memory.h"
#include "platform/thread.h"
#include "samples/sample_store.h"
#include "storage/library.h"

// What storage needs from the audio side. Any function may be null (it is then skipped, and
// is_playing counts as false).
struct EngineHooks {
    void* context;
    Lock* lock;                                    // the engine lock; null when there is none
    bool (*is_playing)(void* context);             // the sequence is playing
    void (*stop)(void* context);                   // stop playing and reset the engine
    void (*stop_voices)(void* context, int slot);  // silence the voices that read a slot (lock held)
    // After a load: start playing from the top when restart is set, else hand the live sequence
    // (and its sample edits) to the engine. Called without the lock held.
    void (*reload)(void* context, bool restart);
};

// What storage needs from the window. Any function may be null.
struct WindowHooks {
    void* context;
    // A question with a cancelling and a confirming button; true for the confirming one. A null
    // ask answers with the cancelling button.
    bool (*ask)(void* context, const char* question, const char* cancel, const char* confirm);
    void (*show_message)(void* context, const char* text);  // a failure, in the "oops" box
    void (*end_text_editing)(void* context);
    // The sequence, a kit or the identity changed: refresh the panels, forget the hovered step,
    // redraw the whole window and recompute the title marks.
    void (*refresh)(void* context);
    void (*copied)(void* context);  // the title shows " | copied!" for a while
};

struct Session {
    Sequence* live;              // the edited sequence
    UndoHistory* undo;
    LoadedIdentity* identity;
    SampleStore* store;          // the main store the engine plays
    Arena* work;                 // rewound by every operation
    uint32_t* random;            // the window thread's random generator
    const EngineHooks* engine;
    const WindowHooks* window;
};

// Null-safe calls of the hooks.
bool session_playing(const Session& s);
// Stops the audio when the sequence plays; returns whether it did.
bool session_stop_if_playing(const Session& s);
void session_reload(const Session& s, bool restart);
// Silences the voices of slots 0-6 (call with the engine lock held).
void session_stop_voices(const Session& s);
void session_refresh(const Session& s);
void session_end_text_editing(const Session& s);
bool session_ask(const Session& s, const char* question, const char* cancel, const char* confirm);
void session_show(const Session& s, const char* text);

// Holds the engine lock, when there is one, for a scope.
struct EngineLock {
    Lock* lock;
    explicit EngineLock(const Session& s) : lock(s.engine ? s.engine->lock : nullptr) {
        if (lock) lock_enter(lock);
    }
    ~EngineLock() {
        if (lock) lock_leave(lock);
    }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;
};

// ---- "STATE.BIN" ----

constexpr uint32_t kStateVersion = 5;
constexpr uint32_t kStateMaxCount = 0xA00000;   // largest payload count read
constexpr int kStateMessageSize = 420;           // the joined start-up message

enum StateSlotKind : uint8_t {
    kStateSlotEmpty = 0,
    kStateSlotRaw = 1,     // count frames of signed 16-bit mono samples
    kStateSlotImage = 2,   // count bytes of a WAV file
    kStateSlotDmc = 3,     // count bytes of DMC stream
    kStateSlotSynth = 4,
    kStateSlotShared = 5,  // the same sound as slot count (version 5 only)
    kStateSlotKindCount
};

enum StateResult {
    kStateOk = 0,
    kStateNoFile,        // no file (or no usable path): start fresh without a message
    kStateUnreadable,    // "STATE.BIN couldn't be read."
    kStateOtherVersion,  // "STATE.BIN is from another version of zav."
    kStateNoSampleMemory,  // "not enough memory for STATE.BIN's samples."
    kStateNoMemory,      // "i'm sorry... you need more RAM."
    kStateResultCount
};
// The reason for a result (empty for kStateOk and kStateNoFile).
const char* state_reason(StateResult r);
// "couldn't recover the prior session.\n", the reason and "\nzav will start fresh." in out
// (kStateMessageSize bytes); empty for kStateOk and kStateNoFile.
void state_failure_message(StateResult r, char* out);

// The path of "STATE.BIN" in the program's folder; false when it does not fit.
bool state_file_path(char* out);

// Ends text editing, records the live sequence in the undo history (not merging) and writes the
// whole session to "STATE.BIN". The old file is replaced only when the new one was written whole.
bool save_state(const Session& s);
// Start-up: reads "STATE.BIN" and, on success, swaps its sounds into the main store under the
// engine lock and replaces the live sequence, the undo history and the identity. On failure
// nothing changes and message (kStateMessageSize bytes, may be null) holds the joined message
// for the user; a missing file gives kStateNoFile and an empty message. When the result is not
// kStateOk the caller resets the undo history once the command line has been handled.
StateResult restore_state(const Session& s, char* message);

// The same file layout at any path, without the window: writes the session's records, and reads
// one into a sequence and a store (slots 0-6 swapped in on success; zavcli render --state).
bool save_state_file(const char* path, const Session& s);
StateResult load_state_file(const char* path, Sequence* live, SampleStore* store, Arena* work);
