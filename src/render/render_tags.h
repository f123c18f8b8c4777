// What a render tells a DAW or a sampler about itself: the WAV render's header and its smpl,
// acid and LIST/INFO chunks after the samples (loop points, unity note, tempo, beats, the
// program's name), and the tempo text of the FLAC and Ogg BPM comment. Allocates nothing.
#pragma once
#include <cstdint>

#include "samples/byte_stream.h"

struct RenderTags {
    int32_t tempo;       // thousandths of a beat per minute
    uint32_t beats;      // quarter notes of the musical length
    bool loop;           // the file is a loop: smpl loops over it whole, acid is no one-shot
};

constexpr uint32_t kUnityNote = 60;
// Bytes of the chunks write_render_tags writes after the samples.
uint32_t render_tags_size();
// The 44-byte header of a 16-bit stereo 44100 Hz render of `frames` frames whose RIFF also
// holds the tag chunks after the data.
void write_render_header(ByteStream* stream, uint32_t frames);
// The smpl, acid and LIST/INFO chunks of a render of `frames` frames.
void write_render_tags(ByteStream* stream, uint32_t frames, const RenderTags& tags);
// Quarter notes in `frames` frames at tempo, rounded to the nearest.
uint32_t render_beats(uint32_t frames, int32_t tempo);
// The tempo as a BPM value: "120", "97.5", "133.333" (out: at least 16 bytes).
void format_bpm(int32_t tempo, char* out);
