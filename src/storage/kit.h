// Kit files: the "KIT.TXT" reader and writer, the rules for its entries, and the names given to
// the sample files of a kit folder. Pure functions over bytes and slot records; no allocation.
#pragma once
#include <cstdint>

#include "samples/sample_store.h"

constexpr int kKitSlots = 7;            // slots 0-6 of the sample store
constexpr int kKitEntrySize = 16;       // an entry keeps 15 characters
constexpr int kKitFileNameSize = 13;    // "KICK__~1.WAV" and the NUL
constexpr int kKitTxtMaxLine = 126;     // longest line accepted, without its LF
constexpr int kKitTxtMaxSize = 256;     // the writer's output always fits in this

// The seven entries in slot order: channel 1 is slot 0, channel 2 slot 1, channel 3 slots 2 and 3
// (its first and second sound), channels 4 to 6 slots 4 to 6. Each entry is a sample file name in
// the kit folder, "SYNTH" or "NULL".
struct KitEntries {
    char entry[kKitSlots][kKitEntrySize];
};

// The channel (1-6) whose line names slot s.
inline int kit_slot_channel(int s) { return s > 2 ? s : s + 1; }

enum KitEntryKind { kKitEntryEmpty, kKitEntrySynth, kKitEntryFile };
// "NULL" and "SYNTH" (any letter case) name no file.
KitEntryKind kit_entry_kind(const char* entry);

// Reads a whole "KIT.TXT": "[k]" first, then one line per channel ("[c1]" to "[c6]", channel 3
// with two entries), blank lines and lines starting with "#" or ";" anywhere. False when the file
// breaks any rule; *out is then unspecified.
bool parse_kit_txt(const uint8_t* data, uint32_t size, KitEntries* out);
// An entry other than "SYNTH" and "NULL" must be 5 to 12 characters ending in ".wav" or ".dmc"
// (any case) whose base, with "_" and "~" read as "X", passes the name rule.
bool kit_entry_valid(const char* entry);
// parse_kit_txt and every entry valid: the kit is not damaged.
bool read_kit_entries(const uint8_t* data, uint32_t size, KitEntries* out);

// Writes the "KIT.TXT" text (seven lines, each ended by CR LF) into out, NUL-terminated; returns
// its length, or -1 when out_size is too small.
int format_kit_txt(const KitEntries& entries, char* out, int out_size);

// The file name a kit folder gives the slot's sound: its name (or path) without folder and
// extension, upper-cased, kept to A-Z, 0-9, "_" and "~" and to 8 characters ("SAMPLE" when nothing
// is left or it would read as a reserved device name), with ".DMC" or ".WAV". A name already in
// given becomes the first 6 characters padded with "_", "~" and a counter (KICK__~1.WAV).
void kit_file_name(const SampleSlot* slot, const char (*given)[kKitFileNameSize], int given_count, char* out);
