// Encoding a WAV render to FLAC or Ogg Vorbis with libsndfile. libsndfile has no BPM field, so
// the comment header is written with a placeholder DATE of the BPM comment's length, and that
// comment is rewritten in place once the file is whole: the header lies in the first 64 KB,
// which are kept in memory until then (an Ogg page's checksum is recomputed for it).
#include "render/render_encode.h"

#include <sndfile.h>

#include <cstdio>
#include <cstring>

#include "samples/byte_stream.h"

namespace {

constexpr uint32_t kHeadBytes = 65536;
constexpr uint32_t kHeaderBytes = 44;
constexpr char kPlaceholderKey[] = "DATE=";  // libsndfile's key for SF_STR_DATE (any case)
constexpr uint8_t kPlaceholderByte = '#';

// The encoded file: its first kHeadBytes in memory, the rest written straight to the file.
struct HeadWriter {
    FileHandle file;
    uint8_t* head;
    int64_t pos;
    int64_t length;
    bool error;
};

sf_count_t hw_length(void* user) { return static_cast<HeadWriter*>(user)->length; }

sf_count_t hw_seek(sf_count_t offset, int whence, void* user) {
    HeadWriter* w = static_cast<HeadWriter*>(user);
    const sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? w->pos + offset : w->length + offset;
    if (to < 0) return -1;
    w->pos = to;
    return to;
}

sf_count_t hw_read(void* ptr, sf_count_t count, void* user) {
    HeadWriter* w = static_cast<HeadWriter*>(user);
    sf_count_t n = 0;
    uint8_t* out = static_cast<uint8_t*>(ptr);
    while (n < count && w->pos < w->length && w->pos < kHeadBytes) out[n++] = w->head[w->pos++];
    return n;
}

sf_count_t hw_write(const void* ptr, sf_count_t count, void* user) {
    HeadWriter* w = static_cast<HeadWriter*>(user);
    if (w->error || count < 0) return 0;
    const uint8_t* in = static_cast<const uint8_t*>(ptr);
    sf_count_t done = 0;
    while (done < count && w->pos < kHeadBytes) {
        w->head[w->pos++] = in[done++];
    }
    if (done < count) {
        const int64_t n = count - done;
        if (!file_seek(w->file, w->pos) || !file_write(w->file, in + done, static_cast<uint32_t>(n))) {
            w->error = true;
            return 0;
        }
        w->pos += n;
    }
    if (w->pos > w->length) w->length = w->pos;
    return count;
}

sf_count_t hw_tell(void* user) { return static_cast<HeadWriter*>(user)->pos; }

// Ogg's page checksum: CRC-32 with polynomial 0x04C11DB7, no reflection, starting from 0.
uint32_t ogg_crc(const uint8_t* p, uint32_t n) {
    uint32_t crc = 0;
    for (uint32_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint32_t>(p[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

bool same_key(const uint8_t* p, const char* key, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
        if (c != static_cast<uint8_t>(key[i])) return false;
    }
    return true;
}

// Replaces the placeholder comment (its length field, key and '#'s) with `comment` of the same
// length; for Ogg, fixes the checksum of the page that holds it. False when it is not found.
bool put_comment(uint8_t* head, uint32_t n, const char* comment, bool ogg) {
    const uint32_t len = static_cast<uint32_t>(std::strlen(comment));
    const uint32_t key = sizeof kPlaceholderKey - 1;
    for (uint32_t i = 4; i + len <= n; ++i) {
        const uint32_t field = head[i - 4] | (head[i - 3] << 8) | (head[i - 2] << 16) | (static_cast<uint32_t>(head[i - 1]) << 24);
        if (field != len || !same_key(head + i, kPlaceholderKey, key)) continue;
        bool all = true;
        for (uint32_t k = key; k < len && all; ++k) all = head[i + k] == kPlaceholderByte;
        if (!all) continue;
        std::memcpy(head + i, comment, len);
        if (!ogg) return true;
        // The page that holds it: the last "OggS" before it.
        for (uint32_t p = i; p-- > 0;) {
            if (p + 27 > n || std::memcmp(head + p, "OggS", 4) != 0) continue;
            const uint32_t segments = head[p + 26];
            if (p + 27 + segments > n) return false;
            uint32_t body = 0;
            for (uint32_t s = 0; s < segments; ++s) body += head[p + 27 + s];
            const uint32_t size = 27 + segments + body;
            if (p + size > n || p + size < i + len) return false;
            std::memset(head + p + 22, 0, 4);
            const uint32_t crc = ogg_crc(head + p, size);
            for (int b = 0; b < 4; ++b) head[p + 22 + b] = static_cast<uint8_t>(crc >> (8 * b));
            return true;
        }
        return false;
    }
    return false;
}

}  // namespace

RenderResult encode_render(const char* wav_path, uint32_t frames, FileHandle out, int32_t format,
                           const RenderTags& tags, int16_t* buffer, Arena* work, const std::atomic<int32_t>* cancel,
                           uint64_t* bytes) {
    *bytes = 0;
    ArenaScope scope(work);
    HeadWriter w{out, static_cast<uint8_t*>(arena_alloc(work, kHeadBytes, 16)), 0, 0, false};
    if (!w.head) {
        file_close(out);
        return kRenderNoMemory;
    }
    ByteStream in;
    if (!open_read(&in, wav_path)) {
        file_close(out);
        return kRenderCantWrite;
    }
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format == kRenderOgg ? (SF_FORMAT_OGG | SF_FORMAT_VORBIS) : (SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    SF_VIRTUAL_IO io{hw_length, hw_seek, hw_read, hw_write, hw_tell};
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &w);
    RenderResult result = sf ? kRenderOk : kRenderCantWrite;
    char comment[32];
    char bpm[16];
    format_bpm(tags.tempo, bpm);
    std::snprintf(comment, sizeof comment, "BPM=%s", bpm);
    if (sf) {
        if (format == kRenderOgg) {
            double quality = 0.3;  // libsndfile's scale: 0.3 is Vorbis quality 7, about 224 kbit/s
            sf_command(sf, SFC_SET_COMPRESSION_LEVEL, &quality, sizeof quality);
        }
        char placeholder[32];
        const uint32_t key = sizeof kPlaceholderKey - 1;
        const uint32_t pad = static_cast<uint32_t>(std::strlen(comment)) - key;
        std::memset(placeholder, kPlaceholderByte, pad);
        placeholder[pad] = 0;
        sf_set_string(sf, SF_STR_SOFTWARE, "zav");
        sf_set_string(sf, SF_STR_DATE, placeholder);
    }
    if (result == kRenderOk && !seek(&in, kHeaderBytes)) result = kRenderCantWrite;
    for (uint32_t done = 0; result == kRenderOk && done < frames;) {
        if (cancel && cancel->load()) {
            result = kRenderCanceled;
            break;
        }
        const uint32_t n = frames - done < kRenderBlockFrames ? frames - done : kRenderBlockFrames;
        if (!read(&in, buffer, n * 4)) result = kRenderCantWrite;
        else if (sf_writef_short(sf, buffer, n) != n || w.error) result = kRenderCantWrite;
        done += n;
    }
    close(&in);
    if (sf && sf_close(sf) != 0 && result == kRenderOk) result = kRenderCantWrite;
    if (w.error && result == kRenderOk) result = kRenderCantWrite;
    if (result == kRenderOk) {
        const uint32_t head = static_cast<uint32_t>(w.length < kHeadBytes ? w.length : kHeadBytes);
        put_comment(w.head, head, comment, format == kRenderOgg);
        if (!file_seek(out, 0) || !file_write(out, w.head, head)) result = kRenderCantWrite;
    }
    if (!file_close(out) && result == kRenderOk) result = kRenderCantWrite;
    if (result == kRenderOk) *bytes = static_cast<uint64_t>(w.length);
    return result;
}
