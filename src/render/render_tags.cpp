// The render's WAV tag chunks and its BPM text.
#include "render/render_tags.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kSmplBytes = 36 + 24;  // one loop
constexpr uint32_t kAcidBytes = 24;
constexpr char kSoftware[] = "zav";       // LIST/INFO ISFT, with its NUL
constexpr uint32_t kIsftBytes = (sizeof kSoftware + 1) & ~1u;
constexpr uint32_t kListBytes = 4 + 8 + kIsftBytes;

// acid flags
constexpr uint32_t kAcidOneShot = 0x01;
constexpr uint32_t kAcidRootNote = 0x02;
constexpr uint32_t kAcidStretch = 0x04;

void write_id(ByteStream* s, const char* id) { write(s, id, 4); }

void write_f32(ByteStream* s, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    write_u32(s, u);
}

}  // namespace

uint32_t render_tags_size() { return 8 + kSmplBytes + 8 + kAcidBytes + 8 + kListBytes; }

void write_render_header(ByteStream* s, uint32_t frames) {
    write_id(s, "RIFF");
    write_u32(s, 4 * frames + 36 + render_tags_size());
    write_id(s, "WAVE");
    write_id(s, "fmt ");
    write_u32(s, 16);
    write_u16(s, 1);
    write_u16(s, 2);
    write_u32(s, 44100);
    write_u32(s, 176400);
    write_u16(s, 4);
    write_u16(s, 16);
    write_id(s, "data");
    write_u32(s, 4 * frames);
}

void write_render_tags(ByteStream* s, uint32_t frames, const RenderTags& tags) {
    // smpl: a sampler's unity note and, for a loop, one forward loop over every frame. The
    // chunk's room for the loop is kept in a one-shot too (no loops counted), so every render's
    // chunks have one size.
    write_id(s, "smpl");
    write_u32(s, kSmplBytes);
    write_u32(s, 0);                        // manufacturer
    write_u32(s, 0);                        // product
    write_u32(s, 1000000000u / 44100);      // nanoseconds per frame
    write_u32(s, kUnityNote);
    write_u32(s, 0);                        // pitch fraction
    write_u32(s, 0);                        // SMPTE format
    write_u32(s, 0);                        // SMPTE offset
    write_u32(s, tags.loop ? 1 : 0);        // loops
    write_u32(s, 0);                        // sampler data bytes
    write_u32(s, 0);                        // cue point id
    write_u32(s, 0);                        // forward
    write_u32(s, 0);                        // first frame
    write_u32(s, frames ? frames - 1 : 0);  // last frame, inclusive
    write_u32(s, 0);                        // fraction
    write_u32(s, 0);                        // play for ever

    // acid: tempo and beats for DAWs that stretch loops to their tempo.
    write_id(s, "acid");
    write_u32(s, kAcidBytes);
    write_u32(s, (tags.loop ? 0 : kAcidOneShot) | kAcidRootNote | kAcidStretch);
    write_u16(s, kUnityNote);
    write_u16(s, 0x8000);
    write_f32(s, 0.0f);
    write_u32(s, tags.beats);
    write_u16(s, 4);                        // meter: 4/4
    write_u16(s, 4);
    write_f32(s, static_cast<float>(tags.tempo) / 1000.0f);

    write_id(s, "LIST");
    write_u32(s, kListBytes);
    write_id(s, "INFO");
    write_id(s, "ISFT");
    write_u32(s, sizeof kSoftware);
    uint8_t text[kIsftBytes] = {};
    std::memcpy(text, kSoftware, sizeof kSoftware);
    write(s, text, kIsftBytes);
}

uint32_t render_beats(uint32_t frames, int32_t tempo) {
    if (tempo <= 0) return 0;
    // frames * (tempo / 1000) / 60 / 44100
    const uint64_t den = 2646000000ull;
    return static_cast<uint32_t>((static_cast<uint64_t>(frames) * static_cast<uint64_t>(tempo) + den / 2) / den);
}

void format_bpm(int32_t tempo, char* out) {
    const uint32_t t = tempo > 0 ? static_cast<uint32_t>(tempo) : 0;
    uint32_t frac = t % 1000;
    int digits = 3;
    while (digits > 0 && frac % 10 == 0) {
        frac /= 10;
        --digits;
    }
    if (digits) std::snprintf(out, 16, "%u.%0*u", t / 1000, digits, frac);
    else std::snprintf(out, 16, "%u", t / 1000);
}
