// The sounds of a zavcli run that plays the engine (render, play): a saved session, a kit folder
// and single slot files or the synth, in that order. Header only; the store and arena are the caller's.
#pragma once
#include <strings.h>

#include <cstdio>

#include "model/sequence.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"
#include "storage/library_ops.h"
#include "storage/session.h"

constexpr int kMaxSlotArgs = 32;

struct SlotArg {
    int slot;
    const char* path;
};

// Parses the K=FILE of --slot into slots; false (with nothing added) when it is malformed.
inline bool parse_slot_arg(const char* text, SlotArg* slots, int* count) {
    const char* eq = text ? std::strchr(text, '=') : nullptr;
    if (!eq || eq - text != 1 || text[0] < '0' || text[0] > '6' || !eq[1] || *count == kMaxSlotArgs) return false;
    slots[(*count)++] = {text[0] - '0', eq + 1};
    return true;
}

// Loads the session (its sequence into s when take_sequence) and the kit. Returns 0, or 1 after
// printing why on stderr.
inline int load_cli_session_and_kit(const char* command, const char* state_path, const char* kit_path,
                                    SampleStore* store, Arena* work, Sequence* s, bool take_sequence) {
    if (state_path) {
        Sequence saved;
        StateResult r = load_state_file(state_path, &saved, store, work);
        if (r == kStateNoFile) {
            std::fprintf(stderr, "zavcli %s: couldn't open %s.\n", command, state_path);
            return 1;
        }
        if (r != kStateOk) {
            std::fprintf(stderr, "%s\n", state_reason(r));
            return 1;
        }
        if (take_sequence) *s = saved;
    }
    if (kit_path) {
        char message[kMessageSize];
        if (load_kit_folder(kit_path, store, work, message) != kStorageOk) {
            std::fprintf(stderr, "%s\n", message);
            return 1;
        }
    }
    return 0;
}

// Loads the single slot files and the synth over what the session and kit gave. Returns 0, or 1
// after printing why on stderr.
inline int load_cli_slots(const SlotArg* slots, int slot_count, SampleStore* store, Arena* work) {
    for (int i = 0; i < slot_count; ++i) {
        const SlotArg& sa = slots[i];
        if (!strcasecmp(sa.path, "SYNTH")) {
            set_synth(store, sa.slot);
            continue;
        }
        char message[kMessageSize];
        LoadResult code = load_into_slot(store, work, sa.slot, sa.path, nullptr, message, sizeof message);
        if (code != kLoadOk) std::fprintf(stderr, "%s\n", message);
        if (code > kLoadTruncated) return 1;
    }
    return 0;
}

// Loads the session (its sequence into s when take_sequence), the kit and the slots. Returns 0,
// or 1 after printing why on stderr.
inline int load_cli_sounds(const char* command, const char* state_path, const char* kit_path, const SlotArg* slots,
                           int slot_count, SampleStore* store, Arena* work, Sequence* s, bool take_sequence) {
    if (int r = load_cli_session_and_kit(command, state_path, kit_path, store, work, s, take_sequence)) return r;
    return load_cli_slots(slots, slot_count, store, work);
}
