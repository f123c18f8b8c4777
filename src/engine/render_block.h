// The block renderer: cuts a block into clock chunks, renders each channel's voice, spreads it
// over the five mix buses by its send key and hands the sum to the master stage. No allocation.
#pragma once
#include <cstdint>

#include "engine/engine.h"

struct RenderRequest {
    uint8_t no_new_hits;     // start no further hits (a render's tail)
    int32_t only_channel;    // -1 renders every channel, else only this one
    int32_t output_gain;     // 16.16 gain of the master stage's output
    int32_t* peak;           // may be null: the largest absolute master value, at most 32767
    LevelCapture* capture;   // may be null: per-channel level history
};

// The request of ordinary playback: every channel, unity gain, nothing measured.
RenderRequest default_request();

// Renders `frames` frames into out (interleaved 16-bit stereo), or only runs the engine when
// out is null.
void render_block(Engine* engine, const SampleStore* store, int16_t* out, uint32_t frames,
                  const RenderRequest& request);
// The block length of the offline render. Chunks are cut at block starts too, so a live output
// that wants the render's very samples cuts them where the render would (render_chunk).
constexpr uint32_t kChunkBlockFrames = 2048;
// Renders the next chunk (at most 128 frames) exactly as render_block would within blocks of
// kChunkBlockFrames counted from the engine's reset; returns its length. The apply step and the
// audibility pass run before it, as before a block. stems (may be null) receives each channel's
// signal after its volume and pan and before its sends (channel c at stems + c * 2 *
// kChunkFrames, interleaved stereo, 16-bit scale with headroom).
uint32_t render_chunk(Engine* engine, const SampleStore* store, int16_t* out, int32_t* stems,
                      const RenderRequest& request);
// render_chunk cut at max frames (at least 1) as well: a live output that must act on a given
// frame (a MIDI pad, an outside clock's tick) renders up to it. Cutting leaves the render's
// chunks, so the samples may differ from a render's by rounding from there on.
uint32_t render_chunk_within(Engine* engine, const SampleStore* store, int16_t* out, int32_t* stems,
                             const RenderRequest& request, uint32_t max);
// Renders channel c's n-frame chunk into the buses; returns whether it produced anything.
// capture_buffer (may be null) receives max(|left|, |right|) per frame.
bool render_channel(Engine* engine, const SampleStore* store, int c, int n, int32_t* capture_buffer);
// Adds an n-frame stereo buffer to the buses under a send key ((mod * 128 + dist) * 4 + send).
void mix_to_buses(Engine* engine, const int32_t* buffer, int n, int32_t send_key);
// The send crossfade: up to 50 % only the wet part rises, above it the dry part falls (16.16).
int32_t crossfade_wet(int32_t send_q16);
int32_t crossfade_dry(int32_t send_q16);
