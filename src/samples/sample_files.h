// WAV and DMC files: reading any supported sound into a store's scratch slot, loading a file into
// a channel slot, the PCM header and the compact IMA ADPCM image. Temporary data in the work arena.
#pragma once
#include <cstdint>

#include "platform/memory.h"
#include "samples/byte_stream.h"
#include "samples/sample_store.h"

enum LoadResult : int {
    kLoadOk = 0,
    kLoadTruncated = 1,    // loaded, cut at the 10 MB limit
    kLoadUnreadable = 2,   // the file cannot be opened or read
    kLoadDamaged = 3,      // not a WAV, or its structure is broken
    kLoadUnsupported = 4,  // an encoding or layout that is not read
    kLoadNoMemory = 5,
    kLoadTooBig = 6,
    kLoadEmpty = 7,        // empty DMC file
    kLoadResultCount
};

constexpr uint32_t kMaxLoadFrames = 0x500000;      // 10 MB of 16-bit samples
constexpr uint32_t kMaxDmcBytes = 0xA0000;
constexpr uint32_t kDmcRate = 4182;
constexpr uint32_t kMessageSize = 356;

// The message template of a result code ("%s" = file name), null for kLoadOk and unknown codes.
const char* load_message(int code);
// The message with the file name filled in; empty for kLoadOk.
void format_load_message(int code, const char* file_name, char* out, uint32_t out_size);

// Reads a sound from the stream into the scratch slot: a DMC when path ends in ".dmc" (any case),
// a RIFF WAVE with the WAV reader, and any other file, or a WAV of an encoding the WAV reader
// refuses (code 4), through libsndfile into the same mono 16-bit form. Codes above 1 leave the
// scratch slot cleared; work is rewound in every case.
LoadResult load_file_into_scratch(SampleStore* store, Arena* work, ByteStream* stream, const char* path);
// The WAV and DMC readers alone, without libsndfile: what compact images and the session's
// stored images are read with. Same contract as load_file_into_scratch.
LoadResult load_wav_into_scratch(SampleStore* store, Arena* work, ByteStream* stream, const char* path);
// The file-name extensions of the sounds a slot takes (".wav", ".dmc" and libsndfile's common
// ones: ".flac", ".ogg", ".opus", ".mp3", ".aif", ".aiff", ".aifc", ".caf", ".w64", ".rf64", ".au",
// ".snd"), for the sample menu and the file dialog, and the test of a name against them (any case).
extern const char* const kSampleExtensions[];
constexpr int kSampleExtensionCount = 14;
bool is_sample_file_name(const char* name);
// The libsndfile reading of load_file_into_scratch, from the stream's start into the scratch slot
// (not cleared on failure); `refused` is the code when libsndfile cannot read the file at all.
LoadResult fill_from_sound_file(SampleStore* store, Arena* work, ByteStream* stream, const char* path,
                                LoadResult refused);
// The name of a libsndfile source_format as zavcli prints it: the container and the encoding
// ("flac16", "aiff24", "w64_16", "caf_float"), the encoding alone for WAV's non-PCM forms and
// the codecs ("ulaw", "float64", "vorbis", "mp3"). False (out empty) for other codes.
bool sound_format_name(uint32_t source_format, char* out, uint32_t out_size);

// Decodes n raw DMC bytes into 8 * n samples.
void dmc_decode(const uint8_t* bytes, uint32_t n, int16_t* out);
// Q24 one-pole coefficient 2^24 * (1 - e^(-2 pi f / rate)) for f in tenths of a hertz.
int64_t dmc_pole_q24(int64_t f_tenths, int64_t rate);
// Level of the DMC output counter c (0..127).
int64_t dmc_level(int c);

// What the engine needs while a sound is committed into a played slot. Any pointer may be null.
struct SlotCommitHooks {
    void* context;
    void (*lock)(void* context);                          // take the engine lock
    void (*unlock)(void* context);                        // release it
    void (*stop_voices)(void* context, int slot);         // silence the voices that read the slot
    void (*show_message)(void* context, const char* text);  // the truncation warning, before the commit
};

// Loads a file into slot k as a channel does: read into the scratch slot, trim, compact, commit.
// Returns the load result; codes above 1 leave slot k untouched and message (if given) filled in.
// Code 1 shows its warning through the hooks and fills message too.
LoadResult load_into_slot(SampleStore* store, Arena* work, int k, const char* path, const SlotCommitHooks* hooks,
                          char* message, uint32_t message_size);

// The 44-byte header of a 16-bit stereo 44100 Hz PCM file of the given number of frames.
void write_pcm_header(ByteStream* stream, uint32_t frames);
// The 44-byte header of a 16-bit PCM file of any channel count and rate.
void write_pcm16_header(ByteStream* stream, uint32_t frames, uint32_t channels, uint32_t rate);

struct CompactImage {
    uint8_t* bytes;  // null when memory ran out
    uint32_t size;
};
// Target rate of the compact image of a sound at rate.
uint32_t compact_rate(uint32_t rate);
// The mono IMA ADPCM WAV image of the slot's samples, allocated in work. On failure bytes is
// null and the message for kLoadNoMemory applies.
CompactImage encode_compact_image(const SampleSlot* slot, Arena* work);
