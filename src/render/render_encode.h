// FLAC and Ogg Vorbis renders: a finished WAV render encoded through libsndfile, carrying the
// tempo as a BPM comment and the program's name. Takes a 64 KB head buffer from the work arena.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/file.h"
#include "platform/memory.h"
#include "render/render.h"
#include "render/render_tags.h"

// Encodes the `frames` frames of the 16-bit stereo WAV render at wav_path into out (a new, empty
// file open for writing, closed before the call returns) in `format` (kRenderFlac or kRenderOgg),
// through buffer (kRenderBufferBytes). Stops with kRenderCanceled once *cancel is set. *bytes is
// the encoded file's size.
RenderResult encode_render(const char* wav_path, uint32_t frames, FileHandle out, int32_t format,
                           const RenderTags& tags, int16_t* buffer, Arena* work, const std::atomic<int32_t>* cancel,
                           uint64_t* bytes);
