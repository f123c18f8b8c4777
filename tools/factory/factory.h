// Factory content: the drum and synth kits, demo sequences, themes and folder pictures that a new
// installation finds beside the program. Everything is synthesised here; allocates from one arena.
#pragma once
#include <cstdint>

#include "model/sequence.h"
#include "platform/memory.h"
#include "storage/kit.h"

constexpr const char* kFactoryFolder = "FACTORY";

// The tables below are references to unbounded tables of factory.cpp, so a missing row fails the
// build there; a bounded declaration would quietly zero-fill it.

// One demo sequence and the kit of the same name it is meant for.
struct FactoryDemo {
    const char* name;
    const char* shows;  // what the demo is there to show
    void (*build)(Sequence* s);
};
constexpr int kFactoryDemoCount = 5;
extern const FactoryDemo (&kFactoryDemos)[kFactoryDemoCount];

// One kit: its name and the seven slot entries ("SYNTH", "NULL" or a sound of kFactorySounds).
struct FactoryKit {
    const char* name;
    const char* slots[kKitSlots];
};
constexpr int kFactoryKitCount = 5;
extern const FactoryKit (&kFactoryKits)[kFactoryKitCount];

// One theme file: "THEMES/<name>.TXT".
struct FactoryTheme {
    const char* name;
    bool light;
    const char* keys;  // the lines of section "tuv"
};
constexpr int kFactoryThemeCount = 3;
extern const FactoryTheme (&kFactoryThemes)[kFactoryThemeCount];

// A synthesised sound: 16-bit mono samples at rate, or (dmc) the raw 1-bit stream.
struct FactorySound {
    int16_t* pcm;
    uint32_t frames;
    uint32_t rate;
    uint8_t* dmc;  // non-null for a DMC sound
    uint32_t dmc_size;
};
// Makes the named sound (a file name of a kit entry, e.g. "KICK.WAV") in arena; false for an
// unknown name or when memory runs out.
bool make_factory_sound(const char* kit, const char* file_name, Arena* arena, FactorySound* out);

// Encodes a 1-bit delta stream (least significant bit first) that the DMC decoder turns back into
// x (n samples at the playback rate); out holds (n + 7) / 8 bytes.
void dmc_encode(const int16_t* x, uint32_t n, uint8_t* out);

// The demo's sequence, normalised.
void build_demo(const FactoryDemo& demo, Sequence* s);

// Writes KITS/FACTORY, SEQS/FACTORY and THEMES into root (made when missing). work is an arena of
// at least a few megabytes, rewound before returning. On failure, what (when given) names the
// file that could not be written.
bool write_factory(const char* root, Arena* work, char* what, int what_size);
