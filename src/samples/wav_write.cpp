// Writing WAV data: the PCM header of rendered files and the compact IMA ADPCM image.
#include <cstring>

#include "samples/sample_files.h"
#include "samples/wav_fields.h"

namespace {

// Encodes samples 1..n-1 of a block (sample 0 is the header) into data, starting from index;
// returns the sum of squared errors and leaves the final index in *index. data may be null.
uint64_t encode_block(const int16_t* x, uint32_t n, int32_t* index, uint8_t* data) {
    // The decoder starts from the header sample, so the prediction has to start there too.
    int32_t pred = x[0];
    int32_t idx = *index;
    uint64_t sse = 0;
    for (uint32_t i = 1; i < n; ++i) {
        int32_t step = kImaSteps[idx];
        int32_t d = x[i] - pred;
        uint32_t nib = 0;
        if (d < 0) {
            nib = 8;
            d = -d;
        }
        // Picks the bits greedily from the largest part down. With step 7 and a difference of 9,
        // bit 4 takes 7, the remaining 2 is below 3, and bit 1 fits, giving nibble 5.
        if (d >= step) {
            nib |= 4;
            d -= step;
        }
        if (d >= (step >> 1)) {
            nib |= 2;
            d -= step >> 1;
        }
        if (d >= (step >> 2)) nib |= 1;
        // Repeats the arithmetic of ima_step in wav_read.cpp, so pred is what a decoder will hold
        // and errors do not pile up. Both must change together.
        int32_t diff = step >> 3;
        if (nib & 4) diff += step;
        if (nib & 2) diff += step >> 1;
        if (nib & 1) diff += step >> 2;
        pred += (nib & 8) ? -diff : diff;
        if (pred > 32767) pred = 32767;
        if (pred < -32768) pred = -32768;
        idx += kImaIndexAdjust[nib & 7];
        if (idx < 0) idx = 0;
        if (idx > 88) idx = 88;
        int64_t e = static_cast<int64_t>(x[i]) - pred;
        sse += static_cast<uint64_t>(e * e);
        // Nibbles are merged in with OR, low one first, so data must be zeroed beforehand.
        if (data) data[(i - 1) / 2] |= static_cast<uint8_t>((i & 1) ? nib : nib << 4);
    }
    *index = idx;
    return sse;
}

}  // namespace

// Writes 44 bytes and needs the final frame count up front. For 1000 stereo frames the RIFF size
// is 4036 and the data size 4000.
void write_pcm16_header(ByteStream* s, uint32_t frames, uint32_t channels, uint32_t rate) {
    const uint32_t align = 2 * channels;
    write(s, "RIFF", 4);
    write_u32(s, align * frames + 36);
    write(s, "WAVEfmt ", 8);
    write_u32(s, 16);
    write_u16(s, 1);
    write_u16(s, channels);
    write_u32(s, rate);
    write_u32(s, rate * align);
    write_u16(s, align);
    write_u16(s, 16);
    write(s, "data", 4);
    write_u32(s, align * frames);
}

void write_pcm_header(ByteStream* s, uint32_t frames) { write_pcm16_header(s, frames, 2, 44100); }

// Rounds up to the next of three rates: 11026 becomes 22050, and everything above 22050 becomes
// 44100.
uint32_t compact_rate(uint32_t rate) { return rate < 11026 ? 11025 : (rate < 22051 ? 22050 : 44100); }

CompactImage encode_compact_image(const SampleSlot* slot, Arena* work) {
    CompactImage none{nullptr, 0};
    if (!slot->pcm || slot->frames == 0 || slot->rate == 0) return none;
    const uint32_t target = compact_rate(slot->rate);
    const uint32_t b = target / 11025 * 256;
    // A 4-byte header with one sample plus two samples per remaining byte: 256, 512 or 1024 bytes
    // hold 505, 1017 or 2041 samples.
    const uint32_t p = 2 * b - 7;
    const uint64_t n = (static_cast<uint64_t>(target) * slot->frames + slot->rate - 1) / slot->rate;
    const uint64_t blocks = (n + p - 1) / p;
    const uint64_t total = b * blocks + 60;
    if (total > 0xFFFFFFF0u) return none;
    const uint32_t size = static_cast<uint32_t>(total);

    // On failure the arena returns to this mark. On success the image stays in work, so it lasts
    // only until the caller rewinds the arena.
    uint32_t mark = work->used;
    uint8_t* img = static_cast<uint8_t*>(arena_alloc(work, size, 16));
    int16_t* x = static_cast<int16_t*>(arena_alloc(work, p * 2, 16));
    if (!img || !x) {
        arena_rewind(work, mark);
        return none;
    }
    std::memset(img, 0, size);
    std::memcpy(img, "RIFF", 4);
    put32(img + 4, size - 8);
    std::memcpy(img + 8, "WAVEfmt ", 8);
    put32(img + 16, 20);
    put16(img + 20, kFormatImaAdpcm);
    put16(img + 22, 1);
    put32(img + 24, target);
    put32(img + 28, static_cast<uint32_t>(static_cast<uint64_t>(target) * b / p));
    put16(img + 32, b);
    put16(img + 34, 4);
    put16(img + 36, 2);
    put16(img + 38, p);
    std::memcpy(img + 40, "fact", 4);
    put32(img + 44, 4);
    // The true length, which lets the reader drop the zero padding at the end of the last block.
    put32(img + 48, static_cast<uint32_t>(n));
    std::memcpy(img + 52, "data", 4);
    put32(img + 56, size - 60);

    // Source frames per output frame as 32.32 fixed point; the upper half of pos is the frame
    // index, the lower half the fraction.
    const uint64_t step = (static_cast<uint64_t>(slot->rate) << 32) / target;
    const int16_t* src = slot->pcm;
    const uint32_t frames = slot->frames;
    uint64_t pos = 0;
    uint64_t done = 0;
    int32_t index = 0;
    for (uint64_t blk = 0; blk < blocks; ++blk) {
        uint32_t count = n - done < p ? static_cast<uint32_t>(n - done) : p;
        for (uint32_t i = 0; i < count; ++i, pos += step) {
            uint64_t ip = pos >> 32;
            int32_t h = ip < frames ? src[ip] : 0;
            // Past the last source frame the interpolation runs toward silence instead of reading
            // beyond the buffer.
            int32_t l = ip + 1 < frames ? src[ip + 1] : 0;
            int64_t f = static_cast<int64_t>((pos >> 16) & 0xFFFF);
            x[i] = static_cast<int16_t>(h + (static_cast<int64_t>(l - h) * f) / 65536);
        }
        done += count;
        uint8_t* blk_bytes = img + 60 + blk * b;
        if (blk == 0) {
            uint64_t best = UINT64_MAX;
            // Only the first block tries all 89 start indexes and keeps the one with the least
            // squared error, the lowest on a tie. Later blocks continue with the index the
            // previous one ended on.
            for (int32_t start = 0; start <= 88; ++start) {
                int32_t idx = start;
                uint64_t e = encode_block(x, count, &idx, nullptr);
                if (e < best) {
                    best = e;
                    index = start;
                }
            }
        }
        put16(blk_bytes, static_cast<uint16_t>(x[0]));
        blk_bytes[2] = static_cast<uint8_t>(index);
        blk_bytes[3] = 0;
        encode_block(x, count, &index, blk_bytes + 4);
    }
    return CompactImage{img, size};
}
