// Test support: builds WAV and DMC file images in memory, chunk by chunk, so every test makes
// exactly the bytes it needs. Uses std::vector (tests only).
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void put_u16(Bytes* b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}
inline void put_u32(Bytes* b, uint32_t v) {
    put_u16(b, v & 0xFFFF);
    put_u16(b, v >> 16);
}
inline void put_id(Bytes* b, const char* id) { b->insert(b->end(), id, id + 4); }
inline void put_bytes(Bytes* b, const Bytes& more) { b->insert(b->end(), more.begin(), more.end()); }
inline uint32_t get_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t get_u16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }

// A chunk: id, length (the body's size unless declared is given) and body, padded to even.
inline Bytes chunk(const char* id, const Bytes& body, int64_t declared = -1, bool pad = true) {
    Bytes c;
    put_id(&c, id);
    put_u32(&c, declared < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declared));
    put_bytes(&c, body);
    if (pad && (body.size() & 1)) c.push_back(0);
    return c;
}

inline Bytes riff(std::initializer_list<Bytes> chunks) {
    Bytes out;
    put_id(&out, "RIFF");
    put_u32(&out, 0);
    put_id(&out, "WAVE");
    for (const Bytes& c : chunks) put_bytes(&out, c);
    uint32_t n = static_cast<uint32_t>(out.size() - 8);
    std::memcpy(out.data() + 4, &n, 4);
    return out;
}

// The 16 common fmt bytes followed by any extension bytes.
inline Bytes fmt_body(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t block_align, uint32_t bits,
                      const Bytes& extension = {}) {
    Bytes b;
    put_u16(&b, tag);
    put_u16(&b, channels);
    put_u32(&b, rate);
    put_u32(&b, rate * block_align);
    put_u16(&b, block_align);
    put_u16(&b, bits);
    put_bytes(&b, extension);
    return b;
}

inline Bytes pcm16_data(const std::vector<int16_t>& samples) {
    Bytes b;
    for (int16_t s : samples) put_u16(&b, static_cast<uint16_t>(s));
    return b;
}

// A plain PCM WAV: fmt then data.
inline Bytes pcm_wav(uint32_t channels, uint32_t rate, uint32_t bits, const Bytes& data, uint32_t tag = 1) {
    return riff({chunk("fmt ", fmt_body(tag, channels, rate, bits / 8 * channels, bits)), chunk("data", data)});
}

inline Bytes pcm16_wav(const std::vector<int16_t>& samples, uint32_t rate = 44100, uint32_t channels = 1) {
    return pcm_wav(channels, rate, 16, pcm16_data(samples));
}

// The extensible fmt body: cbSize 22, valid bits, channel mask 0, sub-format GUID.
inline Bytes extensible_fmt(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t sub_format,
                            uint32_t valid_bits, bool good_guid = true) {
    Bytes ext;
    put_u16(&ext, 22);
    put_u16(&ext, valid_bits);
    put_u32(&ext, 0);
    put_u32(&ext, sub_format);
    const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    ext.insert(ext.end(), tail, tail + 12);
    if (!good_guid) ext.back() ^= 1;
    return fmt_body(0xFFFE, channels, rate, bits / 8 * channels, bits, ext);
}

// IMA ADPCM fmt body: cbSize 2 and the samples-per-block word.
inline Bytes ima_fmt(uint32_t channels, uint32_t rate, uint32_t block_align, int64_t samples_per_block = -1) {
    uint32_t h = 4 * channels;
    uint32_t spb = samples_per_block >= 0 ? static_cast<uint32_t>(samples_per_block)
                                          : (block_align - h) * 2 / channels + 1;
    Bytes ext;
    put_u16(&ext, 2);
    put_u16(&ext, spb);
    return fmt_body(17, channels, rate, block_align, 4, ext);
}

// MS ADPCM fmt body with the seven standard coefficient pairs.
inline Bytes ms_fmt(uint32_t channels, uint32_t rate, uint32_t block_align, uint32_t coef_count = 7) {
    static const int16_t kCoefs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    Bytes ext;
    put_u16(&ext, 4 + 4 * coef_count);
    put_u16(&ext, (block_align - 7 * channels) * 2 / channels + 2);
    put_u16(&ext, coef_count);
    for (uint32_t i = 0; i < coef_count; ++i) {
        put_u16(&ext, static_cast<uint16_t>(kCoefs[i % 7][0]));
        put_u16(&ext, static_cast<uint16_t>(kCoefs[i % 7][1]));
    }
    return fmt_body(2, channels, rate, block_align, 4, ext);
}

inline Bytes fact(uint32_t count) {
    Bytes b;
    put_u32(&b, count);
    return chunk("fact", b);
}

// One sound as the data of 8-bit (offset), 24-bit (low byte low24), 32-bit and float files.
struct WidthData {
    Bytes s8, s24, s32, fl;
};
inline WidthData width_data(const std::vector<int16_t>& samples, uint8_t low24) {
    WidthData d;
    for (int16_t v : samples) {
        d.s8.push_back(static_cast<uint8_t>((v >> 8) + 128));
        d.s24.push_back(low24);
        put_u16(&d.s24, static_cast<uint16_t>(v));
        put_u32(&d.s32, static_cast<uint32_t>(v) << 16);
        float f = v / 32768.0f;
        uint32_t u;
        std::memcpy(&u, &f, 4);
        put_u32(&d.fl, u);
    }
    return d;
}

inline Bytes float_data(std::initializer_list<float> values) {
    Bytes b;
    for (float v : values) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        put_u32(&b, u);
    }
    return b;
}

// ---- AIFF, for the readers behind libsndfile ----

inline void put_be16(Bytes* b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v >> 8));
    b->push_back(static_cast<uint8_t>(v));
}
inline void put_be32(Bytes* b, uint32_t v) {
    put_be16(b, v >> 16);
    put_be16(b, v & 0xFFFF);
}

// The 80-bit extended float of an integer sample rate.
inline void put_rate80(Bytes* b, uint32_t rate) {
    int exponent = 31;
    uint32_t m = rate;
    while (!(m & 0x80000000u)) {
        m <<= 1;
        --exponent;
    }
    put_be16(b, static_cast<uint32_t>(16383 + exponent));
    put_be32(b, m);
    put_be32(b, 0);
}

// An AIFF file of interleaved samples of the given width (16 or 24 bits). frames_declared
// (when not -1) is what COMM claims.
inline Bytes aiff(uint32_t channels, uint32_t rate, uint32_t bits, const std::vector<int32_t>& samples,
           int64_t frames_declared = -1) {
    const uint32_t width = bits / 8;
    const uint32_t frames = static_cast<uint32_t>(samples.size() / channels);
    Bytes comm;
    put_be16(&comm, channels);
    put_be32(&comm, frames_declared < 0 ? frames : static_cast<uint32_t>(frames_declared));
    put_be16(&comm, bits);
    put_rate80(&comm, rate);
    Bytes ssnd;
    put_be32(&ssnd, 0);  // offset
    put_be32(&ssnd, 0);  // block size
    for (int32_t v : samples)
        for (uint32_t k = 0; k < width; ++k) ssnd.push_back(static_cast<uint8_t>(v >> (8 * (width - 1 - k))));
    Bytes body;
    put_id(&body, "AIFF");
    put_id(&body, "COMM");
    put_be32(&body, static_cast<uint32_t>(comm.size()));
    put_bytes(&body, comm);
    put_id(&body, "SSND");
    put_be32(&body, static_cast<uint32_t>(ssnd.size()));
    put_bytes(&body, ssnd);
    if (ssnd.size() & 1) body.push_back(0);
    Bytes file;
    put_id(&file, "FORM");
    put_be32(&file, static_cast<uint32_t>(body.size()));
    put_bytes(&file, body);
    return file;
}

