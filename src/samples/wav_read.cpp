// Reading RIFF WAV files: the chunk walk, the PCM, float and ADPCM decoders, the downsampler
// and the filling of the scratch slot.
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "model/numeric.h"
#include "samples/sample_convert.h"
#include "samples/sample_files.h"
#include "samples/wav_fields.h"

namespace {

static_assert(std::endian::native == std::endian::little, "16-bit mono PCM is read straight into memory");

// A whole ADPCM block has to fit as well: block_align comes from a 16-bit field, so next_block
// clears and reads at most 65535 bytes here.
constexpr uint32_t kReadBufferSize = 65536;
constexpr uint32_t kDownFrames = 4096;
constexpr uint32_t kExtensible = 0xFFFE;

// MS ADPCM step adaptation
const int32_t kMsAdaptation[] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
static_assert(std::size(kMsAdaptation) == 16);
constexpr int32_t kMsDeltaLimit = 0x7FFFFFFF / 768;  // keeps the next product in range

// State of one WAV load, zeroed by fill_from_wav. walk_chunks fills the offsets and header fields,
// open_for_decoding the format, the frame count and the buffers. The pointers refer to work arena
// memory, so the reader must not outlive the caller's arena scope.
struct WavReader {
    ByteStream* stream;
    uint32_t file_size;
    uint32_t fmt_offset, fmt_size;
    uint32_t data_offset, data_size;
    uint32_t format;  // after resolving the extensible form
    uint32_t tag;     // as stored
    uint32_t channels, rate, block_align, bits;
    uint32_t fact_count;
    bool fact_seen;
    bool damaged;
    uint32_t frames;     // frames the source holds
    uint32_t delivered;  // source frames handed out so far
    uint8_t* read_buffer;
    int16_t* down;       // decoded frames for the downsampler
    uint32_t down_fill, down_pos;
    bool down_end;
    uint8_t* fmt;        // copy of the fmt body, 2 bytes larger, zeroed
    int16_t* block;      // decoded ADPCM block, interleaved
    // Frames decoded into block and frames already taken; equal values mean that the next block is
    // due.
    uint32_t block_fill, block_pos;
    uint32_t samples_per_block;
    uint32_t coef_count;
    // Bytes of the data chunk that are to be decoded, and how many of them next_block has read.
    uint32_t adpcm_bytes, adpcm_consumed;
    uint32_t frame_bytes;  // PCM bytes per frame
};

bool has_id(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Keeps the first fmt chunk and the first data chunk that is not empty, in either order, and skips
// chunks it does not know. Nothing is decoded here; only positions and header fields are noted.
LoadResult walk_chunks(WavReader* r) {
    uint8_t h[12];
    if (r->file_size < 12 || !seek(r->stream, 0) || !read(r->stream, h, 12)) return kLoadDamaged;
    if (!has_id(h, "RIFF") || !has_id(h + 8, "WAVE")) return kLoadDamaged;
    bool have_fmt = false, have_data = false;
    uint32_t pos = 12;
    // pos stays at or below file_size because each length is cut to the bytes left after its chunk
    // header, so this subtraction cannot wrap.
    while (r->file_size - pos >= 8) {
        if (!seek(r->stream, pos) || !read(r->stream, h, 8)) return kLoadDamaged;
        uint32_t body = pos + 8;
        uint32_t len = rd32(h + 4);
        // A chunk may claim more than the file holds: 1000 bytes with 600 left counts as 600. For
        // the data chunk this also sets damaged, and the rest still loads.
        bool cut = len > r->file_size - body;
        if (cut) len = r->file_size - body;
        if (has_id(h, "fmt ")) {
            if (!have_fmt) {
                if (len < 16 || len > 4096) return kLoadDamaged;
                uint8_t f[16];
                if (!read(r->stream, f, 16)) return kLoadDamaged;
                r->fmt_offset = body;
                r->fmt_size = len;
                r->tag = rd16(f);
                r->channels = rd16(f + 2);
                r->rate = rd32(f + 4);
                r->block_align = rd16(f + 12);
                r->bits = rd16(f + 14);
                have_fmt = true;
            }
        } else if (has_id(h, "fact")) {
            uint8_t f[4];
            if (len >= 4 && read(r->stream, f, 4)) {
                r->fact_count = rd32(f);
                r->fact_seen = true;
            }
        } else if (has_id(h, "data")) {
            if (!have_data && len > 0) {
                r->data_offset = body;
                r->data_size = len;
                r->damaged = cut;
                have_data = true;
            }
        }
        uint32_t next = body + len;
        // Odd bodies are followed by a pad byte: 5 bytes at offset 20 put the next header at 26.
        // At the end of the file there may be no pad byte, and stepping over it would push pos
        // past file_size.
        if ((len & 1) && next < r->file_size) ++next;
        pos = next;
    }
    if (!have_fmt || !have_data) return kLoadDamaged;
    // Unsupported rather than damaged matters here: only that code makes load_file_into_scratch
    // try its other reader.
    if (r->channels < 1 || r->channels > 2 || r->rate < 1 || r->rate > 768000) return kLoadUnsupported;
    return kLoadOk;
}

// Returns the stored tag, or for the extensible form the format number inside its GUID. An
// extensible header that fails a check gives 0, which open_for_decoding turns into
// kLoadUnsupported.
uint32_t resolve_format(const WavReader* r) {
    if (r->tag != kExtensible) return r->tag;
    static const uint8_t kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const uint8_t* f = r->fmt;
    if (r->fmt_size < 40) return 0;
    uint32_t ext = rd16(f + 16);
    // The valid bits must equal the container bits, so 24 valid bits stored in 32-bit samples are
    // refused.
    if (ext < 22 || r->fmt_size < ext + 18 || rd16(f + 18) != r->bits) return 0;
    if (std::memcmp(f + 28, kGuidTail, 12) != 0) return 0;
    uint32_t sub = rd32(f + 24);
    return sub == kFormatPcm || sub == kFormatFloat ? sub : 0;
}

// Checks the ADPCM fields of the fmt body, works out how many frames can be decoded and how many
// bytes that takes, and allocates the block buffer. Needs the fmt copy to be loaded already.
LoadResult setup_adpcm(WavReader* r, Arena* work) {
    const bool ms = r->format == kFormatMsAdpcm;
    const uint32_t ch = r->channels;
    uint8_t* f = r->fmt;
    if (r->bits != 4 || r->fmt_size < 20) return kLoadUnsupported;
    // Block header bytes: 7 per channel for MS ADPCM (predictor, delta, two samples), 4 for IMA
    // (sample, index, one unused byte).
    const uint32_t h = (ms ? 7 : 4) * ch;
    const uint32_t b = r->block_align;
    if (b < h) return kLoadUnsupported;
    uint32_t ext = rd16(f + 16);
    if (ext < 2 || r->fmt_size - 18 < ext) return kLoadUnsupported;
    if (ms) {
        if (r->fmt_size < 22) return kLoadUnsupported;
        r->coef_count = rd16(f + 20);
        // Together with the check of ext against fmt_size this keeps the coefficient reads of
        // decode_ms_block inside the fmt copy. Seven pairs, for example, need ext to be at least
        // 32.
        if (r->coef_count < 1 || r->coef_count > 256 || ext < 4 * r->coef_count + 4) return kLoadUnsupported;
    } else if (ch == 2 && (b - h) % 8 != 0) {
        // Stereo IMA data alternates four bytes per channel. With an incomplete group of 8,
        // decode_ima_block would index past the data of the block.
        return kLoadUnsupported;
    }
    // Two samples per data byte, shared by the channels, plus those stored in the header. A mono
    // IMA block of 256 bytes holds 252 * 2 + 1 = 505 samples.
    uint32_t spb = (b - h) * 2 / ch + (ms ? 2 : 1);
    if (spb > 65535) return kLoadUnsupported;
    bool spb_ok = rd16(f + 18) == spb;
    put16(f + 18, spb);
    r->samples_per_block = spb;

    const uint32_t len = r->data_size;
    uint64_t decodable = static_cast<uint64_t>(len / b) * spb;
    uint32_t rem = len % b;
    // A short last block still counts when its header is complete; the frames its remaining bytes
    // cover are added.
    if (rem >= h) {
        uint32_t q = rem - h;
        if (!ms && ch == 2) {
            decodable += (q / 8) * 8 + 1;
            // The left channel's four bytes come first in a group, so frames are complete only
            // once right channel bytes follow: 6 bytes left over give 2 * 6 - 8 = 4 frames.
            if (q % 8 > 4) decodable += 2 * (q % 8) - 8;
        } else {
            decodable += 2 * q / ch + (ms ? 2 : 1);
        }
    }
    bool fact_ok = true;
    uint64_t frames = decodable;
    if (r->fact_seen) {
        // A plausible fact count trims the padding of the last block. Zero, or more than the data
        // can yield, is ignored in favour of the computed count and marks the file as damaged.
        if (r->fact_count == 0 || r->fact_count > decodable) fact_ok = false;
        else frames = r->fact_count;
    }
    if (frames == 0) return kLoadUnsupported;
    if (frames > 0x7FFFFFFFu / ch) return kLoadTooBig;
    r->frames = static_cast<uint32_t>(frames);

    // Whole blocks needed for the frames: 1000 frames at 505 per 256-byte block take 2 blocks, 512
    // bytes.
    uint64_t bytes = (frames + spb - 1) / spb * b;
    if (bytes > len) bytes = len;
    // A tail without a complete header is dropped, since next_block would fill the header up with
    // zeros and decode it.
    if (bytes % b != 0 && bytes % b < h) bytes -= bytes % b;
    r->adpcm_bytes = static_cast<uint32_t>(bytes);
    r->adpcm_consumed = 0;
    // Any mismatch between header, fact count and data length ends up in the slot's altered flag,
    // but does not stop the load.
    if (!(spb_ok && fact_ok && bytes == len && len % b == 0)) r->damaged = true;

    r->block = static_cast<int16_t*>(arena_alloc(work, spb * ch * 2, 16));
    if (!r->block) return kLoadNoMemory;
    r->block_fill = r->block_pos = 0;
    return kLoadOk;
}

// Loads the fmt body first, because resolve_format and setup_adpcm read from that copy, then
// settles the frame count and allocates the buffers the format needs.
LoadResult open_for_decoding(WavReader* r, Arena* work) {
    r->fmt = static_cast<uint8_t*>(arena_alloc(work, r->fmt_size + 2, 16));
    r->read_buffer = static_cast<uint8_t*>(arena_alloc(work, kReadBufferSize, 16));
    if (!r->fmt || !r->read_buffer) return kLoadNoMemory;
    std::memset(r->fmt, 0, r->fmt_size + 2);
    if (!seek(r->stream, r->fmt_offset) || !read(r->stream, r->fmt, r->fmt_size)) return kLoadDamaged;
    r->format = resolve_format(r);
    if (r->format == kFormatMsAdpcm || r->format == kFormatImaAdpcm) {
        LoadResult code = setup_adpcm(r, work);
        if (code != kLoadOk) return code;
    } else if ((r->format == kFormatPcm && (r->bits == 8 || r->bits == 16 || r->bits == 24 || r->bits == 32)) ||
               (r->format == kFormatFloat && r->bits == 32)) {
        r->frame_bytes = r->bits / 8 * r->channels;
        // Bytes after the last whole frame are ignored: 10 bytes of 16-bit stereo make 2 frames.
        r->frames = r->data_size / r->frame_bytes;
        if (r->frames == 0) return kLoadDamaged;
    } else {
        return kLoadUnsupported;
    }
    // Rates up to 44100 are kept as they are, so only higher ones need the buffer that
    // fetch_source reads from.
    if (r->rate > 44100) {
        r->down = static_cast<int16_t*>(arena_alloc(work, kDownFrames * 2, 16));
        if (!r->down) return kLoadNoMemory;
    }
    // Must stay the last stream movement: pull_pcm and next_block only read onwards from here and
    // do not seek.
    if (!seek(r->stream, r->data_offset)) return kLoadDamaged;
    return kLoadOk;
}

// ---- sample conversion ----

int32_t float_sample(const uint8_t* p) {
    uint32_t u = rd32(p);
    float v;
    std::memcpy(&v, &u, 4);
    return float_to_16(static_cast<double>(v));
}

// Turns one stored sample of any accepted PCM or float layout into the 16-bit scale.
int32_t convert_sample(const WavReader* r, const uint8_t* p) {
    if (r->format == kFormatFloat) return float_sample(p);
    switch (r->bits) {
        // 8-bit PCM is unsigned with silence at 128: 0 becomes -32768 and 255 becomes 32512.
        case 8: return (static_cast<int32_t>(p[0]) - 128) * 256;
        case 16: return rds16(p);
        case 24: {
            // The three bytes go into the top of the word so that the shift back down carries the
            // sign: 00 00 80 becomes -8388608.
            int32_t v = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                             (static_cast<uint32_t>(p[2]) << 24)) >> 8;
            return round_shift(v, 8);
        }
        default: return round_shift(static_cast<int32_t>(rd32(p)), 16);
    }
}

// Adds in 32 bits, so two full-scale samples cannot overflow. The division rounds toward zero: 3
// and -6 give -1.
int16_t mix_down(int32_t l, int32_t r) { return static_cast<int16_t>((l + r) / 2); }

// Reads in runs that fit the read buffer, 10922 frames for 24-bit stereo. A run whose read fails
// is left out entirely, so the result counts only complete runs.
uint32_t pull_pcm(WavReader* r, int16_t* dst, uint32_t n) {
    const uint32_t fb = r->frame_bytes;
    const uint32_t run_max = kReadBufferSize / fb;
    const uint32_t bytes_per_sample = r->bits / 8;
    uint32_t done = 0;
    while (done < n) {
        uint32_t run = n - done < run_max ? n - done : run_max;
        // This layout already matches the destination, so the bytes go there directly without the
        // read buffer.
        if (r->bits == 16 && r->channels == 1 && r->format == kFormatPcm) {
            if (!read(r->stream, dst + done, run * 2)) break;
        } else {
            if (!read(r->stream, r->read_buffer, run * fb)) break;
            const uint8_t* p = r->read_buffer;
            for (uint32_t i = 0; i < run; ++i, p += fb) {
                int32_t l = convert_sample(r, p);
                dst[done + i] = r->channels == 2 ? mix_down(l, convert_sample(r, p + bytes_per_sample))
                                                 : static_cast<int16_t>(l);
            }
        }
        done += run;
    }
    return done;
}

// ---- ADPCM blocks ----

bool decode_ms_block(WavReader* r, const uint8_t* b) {
    const uint32_t ch = r->channels;
    const uint32_t spb = r->samples_per_block;
    int32_t c1[2], c2[2], delta[2], s1[2], s2[2];
    for (uint32_t c = 0; c < ch; ++c) {
        uint32_t pred = b[c];
        // The predictor number comes from the file and selects a coefficient pair, so it has to be
        // below the count; false makes next_block end the source.
        if (pred >= r->coef_count) return false;
        c1[c] = rds16(r->fmt + 22 + 4 * pred);
        c2[c] = rds16(r->fmt + 24 + 4 * pred);
        // Each header field is stored for all channels before the next field. In stereo the deltas
        // are at bytes 2 and 4, the newer samples at 6 and 8, the older ones at 10 and 12.
        delta[c] = rds16(b + ch + 2 * c);
        s1[c] = rds16(b + 3 * ch + 2 * c);
        s2[c] = rds16(b + 5 * ch + 2 * c);
        // s2 is the older sample and therefore plays first.
        r->block[c] = static_cast<int16_t>(s2[c]);
        r->block[ch + c] = static_cast<int16_t>(s1[c]);
    }
    const uint8_t* data = b + 7 * ch;
    const uint32_t nibbles = (spb - 2) * ch;
    for (uint32_t k = 0; k < nibbles; ++k) {
        uint32_t c = k % ch;
        // High nibble first; in stereo the high nibble is left and the low one right.
        uint32_t n = (k & 1) ? (data[k >> 1] & 15) : (data[k >> 1] >> 4);
        int32_t sn = n >= 8 ? static_cast<int32_t>(n) - 16 : static_cast<int32_t>(n);
        // Predicts from the last two samples with weights in 1/256, then adds the signed nibble
        // times delta. Samples 1000 and 900 with weights 512 and -256 predict 1100; nibble 1 at
        // delta 16 makes 1116.
        int64_t p = (static_cast<int64_t>(s1[c]) * c1[c] + static_cast<int64_t>(s2[c]) * c2[c]) / 256 +
                    static_cast<int64_t>(sn) * delta[c];
        int32_t v = clamp_i32(p, -32768, 32767);
        s2[c] = s1[c];
        s1[c] = v;
        int32_t d = static_cast<int32_t>((static_cast<int64_t>(kMsAdaptation[n]) * delta[c]) >> 8);
        // The floor of 16 keeps delta from shrinking to zero, after which no nibble could change
        // the output any more.
        delta[c] = d < 16 ? 16 : (d > kMsDeltaLimit ? kMsDeltaLimit : d);
        r->block[(2 + k / ch) * ch + c] = static_cast<int16_t>(v);
    }
    return true;
}

// Applies one nibble: bit 3 is the sign, the lower bits add step, step/2 and step/4 on top of a
// fixed step/8. From index 0 (step 7), nibble 7 moves pred by 0 + 7 + 3 + 1 = 11 and index to 8.
int32_t ima_step(int32_t* pred, int32_t* index, uint32_t n) {
    int32_t step = kImaSteps[*index];
    int32_t diff = step >> 3;
    if (n & 4) diff += step;
    if (n & 2) diff += step >> 1;
    if (n & 1) diff += step >> 2;
    *pred = clamp_i32(static_cast<int64_t>(*pred) + ((n & 8) ? -diff : diff), -32768, 32767);
    *index += kImaIndexAdjust[n & 7];
    if (*index < 0) *index = 0;
    if (*index > 88) *index = 88;
    return *pred;
}

bool decode_ima_block(WavReader* r, const uint8_t* b) {
    const uint32_t ch = r->channels;
    const uint32_t spb = r->samples_per_block;
    int32_t pred[2], index[2];
    for (uint32_t c = 0; c < ch; ++c) {
        pred[c] = rds16(b + 4 * c);
        index[c] = b[4 * c + 2];
        // A larger index would read past the end of kImaSteps.
        if (index[c] > 88) return false;
        r->block[c] = static_cast<int16_t>(pred[c]);
    }
    const uint8_t* data = b + 4 * ch;
    if (ch == 1) {
        for (uint32_t k = 0; k + 1 < spb; ++k) {
            // Low nibble first, the reverse of the MS ADPCM order.
            uint32_t n = (k & 1) ? (data[k >> 1] >> 4) : (data[k >> 1] & 15);
            r->block[1 + k] = static_cast<int16_t>(ima_step(&pred[0], &index[0], n));
        }
        return true;
    }
    for (uint32_t k = 0; k + 1 < spb; ++k) {
        // Each group of 8 bytes holds 8 samples per channel, left in the first four bytes. For k =
        // 13 the group is 1 and j is 5, so left uses the high nibble of byte 10 and right that of
        // byte 14.
        uint32_t g = k / 8, j = k % 8;
        for (uint32_t c = 0; c < 2; ++c) {
            uint8_t byte = data[8 * g + 4 * c + j / 2];
            uint32_t n = (j & 1) ? (byte >> 4) : (byte & 15);
            r->block[(1 + k) * 2 + c] = static_cast<int16_t>(ima_step(&pred[c], &index[c], n));
        }
    }
    return true;
}

// Reads and decodes the next block into r->block. False means the data is used up, a read failed
// or the block header is invalid.
bool next_block(WavReader* r) {
    if (r->adpcm_consumed >= r->adpcm_bytes) return false;
    uint32_t left = r->adpcm_bytes - r->adpcm_consumed;
    uint32_t n = left < r->block_align ? left : r->block_align;
    uint8_t* b = r->read_buffer;
    // A short last block is decoded at full length, so the bytes after it must be zero and not
    // leftovers of the previous block. The samples they produce lie beyond r->frames and are not
    // handed out.
    std::memset(b, 0, r->block_align);
    if (!read(r->stream, b, n)) return false;
    r->adpcm_consumed += n;
    bool ok = r->format == kFormatMsAdpcm ? decode_ms_block(r, b) : decode_ima_block(r, b);
    if (!ok) {
        // Marking everything as consumed makes the end final, so later calls do not carry on after
        // the bad block.
        r->adpcm_consumed = r->adpcm_bytes;
        return false;
    }
    r->block_fill = r->samples_per_block;
    r->block_pos = 0;
    return true;
}

// block_pos survives between calls, so requests need not line up with block borders.
uint32_t pull_adpcm(WavReader* r, int16_t* dst, uint32_t n) {
    uint32_t done = 0;
    while (done < n) {
        if (r->block_pos == r->block_fill && !next_block(r)) break;
        uint32_t take = r->block_fill - r->block_pos;
        if (take > n - done) take = n - done;
        const int16_t* src = r->block + r->block_pos * r->channels;
        if (r->channels == 2) {
            for (uint32_t i = 0; i < take; ++i) dst[done + i] = mix_down(src[2 * i], src[2 * i + 1]);
        } else {
            std::memcpy(dst + done, src, take * 2);
        }
        r->block_pos += take;
        done += take;
    }
    return done;
}

// Hands out up to n source frames as mono samples; fewer when the source ends or breaks off.
uint32_t pull_frames(WavReader* r, int16_t* dst, uint32_t n) {
    // delivered cannot pass frames, which keeps padding samples of the last ADPCM block out of the
    // result.
    uint32_t left = r->frames - r->delivered;
    if (n > left) n = left;
    uint32_t got = (r->format == kFormatMsAdpcm || r->format == kFormatImaAdpcm) ? pull_adpcm(r, dst, n)
                                                                                 : pull_pcm(r, dst, n);
    r->delivered += got;
    return got;
}

// Gives the downsampler one source sample at a time and refills down when it runs empty. Once a
// refill brings nothing, down_end stays set and the source is not asked again.
bool fetch_source(WavReader* r, int32_t* value) {
    if (r->down_pos == r->down_fill) {
        if (r->down_end) return false;
        r->down_fill = pull_frames(r, r->down, kDownFrames);
        r->down_pos = 0;
        if (r->down_fill == 0) {
            r->down_end = true;
            return false;
        }
    }
    *value = r->down[r->down_pos++];
    return true;
}

uint32_t downsample(WavReader* r, int16_t* dst, uint32_t n) {
    return downsample_linear(r->rate, [r](int32_t* v) { return fetch_source(r, v); }, dst, n);
}

// Opens the file, plans the output length, allocates that much scratch memory and decodes into it.
// The slot is reset only after the header has proved decodable.
LoadResult fill_from_wav(SampleStore* store, Arena* work, ByteStream* stream, const char* path) {
    WavReader r;
    std::memset(&r, 0, sizeof r);
    r.stream = stream;
    if (!size(stream, &r.file_size)) return size_too_big(stream) ? kLoadTooBig : kLoadUnreadable;
    LoadResult code = walk_chunks(&r);
    if (code == kLoadOk) code = open_for_decoding(&r, work);
    if (code != kLoadOk) return code;

    SampleSlot* s = reset_scratch(store);
    set_slot_string(s->path, path);
    set_slot_string(s->name, path_file_name(path));
    const bool down = r.rate > 44100;
    // Rounds up so that the tail is kept: 100 frames at 48000 Hz are 91.875 at 44100 Hz and become
    // 92.
    uint64_t out = down ? (static_cast<uint64_t>(r.frames) * 44100 + r.rate - 1) / r.rate : r.frames;
    const bool cut = out > kMaxLoadFrames;
    if (cut) out = kMaxLoadFrames;
    s->rate = down ? 44100 : r.rate;
    s->source_format = down ? kFormatPcm : r.format;
    s->source_channels = r.channels;
    s->altered = cut || r.damaged;
    const uint32_t planned = static_cast<uint32_t>(out);
    s->pcm = static_cast<int16_t*>(scratch_alloc(store, planned * 2));
    if (!s->pcm) return kLoadNoMemory;
    s->frames = planned;
    uint32_t got = down ? downsample(&r, s->pcm, planned) : pull_frames(&r, s->pcm, planned);
    if (got == 0) return kLoadDamaged;
    // The source broke off early: the slot shrinks to what was decoded and is flagged, but the
    // load still succeeds.
    if (got < planned) {
        set_scratch_length(store, got);
        s->altered = 1;
    }
    return cut ? kLoadTruncated : kLoadOk;
}

// Whether the stream starts as a RIFF WAVE file; the WAV reader takes such files first.
bool is_riff_wave(ByteStream* stream) {
    uint8_t h[12];
    uint32_t n;
    // A file that is too short or cannot be read counts as WAV, so that fill_from_wav reports the
    // error.
    if (!size(stream, &n) || n < 12 || !seek(stream, 0) || !read(stream, h, 12)) return true;
    return has_id(h, "RIFF") && has_id(h + 8, "WAVE");
}

bool ends_with_dmc(const char* path) {
    size_t n = std::strlen(path);
    if (n < 4) return false;
    const char* e = path + n - 4;
    // Setting bit 0x20 lowers ASCII letters, so .DMC and .dmc both match.
    return e[0] == '.' && (e[1] | 0x20) == 'd' && (e[2] | 0x20) == 'm' && (e[3] | 0x20) == 'c';
}

// Keeps the raw bytes in the slot next to the decoded samples.
LoadResult fill_from_dmc(SampleStore* store, ByteStream* stream, const char* path) {
    SampleSlot* s = reset_scratch(store);
    set_slot_string(s->path, path);
    set_slot_string(s->name, path_file_name(path));
    s->source_format = kFormatDmc;
    s->source_channels = 1;
    uint32_t n;
    if (!size(stream, &n) || n > kMaxDmcBytes) return kLoadTooBig;
    if (n == 0) return kLoadEmpty;
    uint8_t* bytes = static_cast<uint8_t*>(scratch_alloc(store, n));
    if (!bytes) return kLoadNoMemory;
    if (!seek(stream, 0) || !read(stream, bytes, n)) return kLoadUnreadable;
    s->dmc_bytes = bytes;
    s->dmc_size = n;
    // Each byte decodes to 8 samples of 2 bytes: 100 bytes give 800 frames in 1600 bytes.
    s->pcm = static_cast<int16_t*>(scratch_alloc(store, n * 16));
    if (!s->pcm) return kLoadNoMemory;
    s->frames = 8 * n;
    s->rate = kDmcRate;
    s->is_dmc = 1;
    dmc_decode(bytes, n, s->pcm);
    return kLoadOk;
}

}  // namespace

LoadResult load_wav_into_scratch(SampleStore* store, Arena* work, ByteStream* stream, const char* path) {
    char own_path[kSlotPathSize];
    // Working on a copy keeps the path intact even if it points into the scratch slot that is
    // about to be reset. Null becomes an empty path.
    set_slot_string(own_path, path ? path : "");
    LoadResult code;
    {
        ArenaScope scope(work);
        code = ends_with_dmc(own_path) ? fill_from_dmc(store, stream, own_path)
                                       : fill_from_wav(store, work, stream, own_path);
    }
    // Depends on the order of LoadResult: codes up to kLoadTruncated leave a usable sample, and
    // all later ones count as failures that empty the slot.
    if (code > kLoadTruncated) clear_slot(store, kScratchSlot);
    return code;
}

// Chooses the reader: the extension decides for DMC, the first 12 bytes decide between WAV and the
// general sound file reader.
LoadResult load_file_into_scratch(SampleStore* store, Arena* work, ByteStream* stream, const char* path) {
    char own_path[kSlotPathSize];
    set_slot_string(own_path, path ? path : "");
    LoadResult code;
    {
        ArenaScope scope(work);
        if (ends_with_dmc(own_path)) {
            code = fill_from_dmc(store, stream, own_path);
        } else if (!is_riff_wave(stream)) {
            code = fill_from_sound_file(store, work, stream, own_path, kLoadDamaged);
        } else {
            code = fill_from_wav(store, work, stream, own_path);
            if (code == kLoadUnsupported) {
                // Gives back the buffers of the WAV attempt before the second reader allocates its
                // own. A WAV found damaged does not get this second try.
                arena_rewind(work, scope.mark);
                code = fill_from_sound_file(store, work, stream, own_path, kLoadUnsupported);
            }
        }
    }
    if (code > kLoadTruncated) clear_slot(store, kScratchSlot);
    return code;
}
