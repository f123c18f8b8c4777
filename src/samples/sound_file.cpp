// Reading every other sound file through libsndfile (FLAC, Ogg Vorbis and Opus, MP3, AIFF/AIFC,
// CAF, W64, RF64, AU and the WAV encodings the WAV reader refuses) into the scratch slot, with
// the WAV reader's mixdown, limits and result codes; and the names of those formats. libsndfile
// allocates on the C heap while a file is open; our buffers come from the work arena.
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "samples/sample_convert.h"
#include "samples/sample_files.h"

namespace {

static_assert(kFormatSoundFileFirst <= (SF_FORMAT_WAV | 1) && (SF_FORMAT_MPEG | SF_FORMAT_SUBMASK) <= kFormatSoundFileLast,
              "libsndfile's format codes keep to their own range of source_format");

constexpr uint32_t kChunkFrames = 4096;  // source frames read at a time
constexpr uint32_t kMaxChannels = 1024;  // libsndfile's own limit
constexpr uint32_t kMaxRate = 768000;    // as for WAV files

// libsndfile reads through the caller's ByteStream, so memory images and files read alike.
struct VirtualFile {
    ByteStream* stream;
    uint32_t size;
    uint32_t pos;
};

sf_count_t vf_length(void* user) { return static_cast<VirtualFile*>(user)->size; }

sf_count_t vf_seek(sf_count_t offset, int whence, void* user) {
    VirtualFile* f = static_cast<VirtualFile*>(user);
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->pos + offset : f->size + offset;
    if (to < 0 || to > f->size || !seek(f->stream, static_cast<uint32_t>(to))) return -1;
    f->pos = static_cast<uint32_t>(to);
    return to;
}

sf_count_t vf_read(void* ptr, sf_count_t count, void* user) {
    VirtualFile* f = static_cast<VirtualFile*>(user);
    if (count <= 0) return 0;
    const uint32_t left = f->size - f->pos;
    const uint32_t n = count < left ? static_cast<uint32_t>(count) : left;
    if (n == 0 || !read(f->stream, ptr, n)) return 0;
    f->pos += n;
    return n;
}

sf_count_t vf_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t vf_tell(void* user) { return static_cast<VirtualFile*>(user)->pos; }

// Encodings whose samples are read as floats (1.0 = full scale); every other one as integers.
bool float_encoding(int sub) {
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE || sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS ||
           sub == SF_FORMAT_MPEG_LAYER_I || sub == SF_FORMAT_MPEG_LAYER_II || sub == SF_FORMAT_MPEG_LAYER_III;
}

// One open file and its conversion to mono 16-bit samples.
struct SoundReader {
    SNDFILE* file;
    uint32_t channels;
    bool floats;
    void* chunk;       // kChunkFrames interleaved frames: int32_t or double
    int16_t* down;     // mono source samples for the downsampler
    uint32_t down_fill, down_pos;
    bool down_end;
    bool failed;       // a read error ended the samples early
};

// Up to n source frames as mono samples, each channel converted to 16 bits as the WAV reader
// converts wider samples, then averaged rounding toward zero.
uint32_t pull_frames(SoundReader* r, int16_t* dst, uint32_t n) {
    uint32_t done = 0;
    const uint32_t ch = r->channels;
    while (done < n) {
        const uint32_t want = n - done < kChunkFrames ? n - done : kChunkFrames;
        sf_count_t got;
        if (r->floats) got = sf_readf_double(r->file, static_cast<double*>(r->chunk), want);
        else got = sf_readf_int(r->file, static_cast<int*>(r->chunk), want);
        if (got <= 0) {
            if (sf_error(r->file) != SF_ERR_NO_ERROR) r->failed = true;
            break;
        }
        for (sf_count_t i = 0; i < got; ++i) {
            int64_t sum = 0;
            for (uint32_t c = 0; c < ch; ++c) {
                const size_t at = static_cast<size_t>(i) * ch + c;
                sum += r->floats ? float_to_16(static_cast<const double*>(r->chunk)[at])
                                 : round_shift(static_cast<const int32_t*>(r->chunk)[at], 16);
            }
            dst[done + static_cast<uint32_t>(i)] = static_cast<int16_t>(sum / static_cast<int64_t>(ch));
        }
        done += static_cast<uint32_t>(got);
        if (static_cast<uint32_t>(got) < want) break;
    }
    return done;
}

bool fetch_source(SoundReader* r, int32_t* value) {
    if (r->down_pos == r->down_fill) {
        if (r->down_end) return false;
        r->down_fill = pull_frames(r, r->down, kChunkFrames);
        r->down_pos = 0;
        if (r->down_fill == 0) {
            r->down_end = true;
            return false;
        }
    }
    *value = r->down[r->down_pos++];
    return true;
}

LoadResult fill(SampleStore* store, Arena* work, SNDFILE* file, const SF_INFO& info, const char* path) {
    if (info.channels < 1 || static_cast<uint32_t>(info.channels) > kMaxChannels || info.samplerate < 1 ||
        static_cast<uint32_t>(info.samplerate) > kMaxRate)
        return kLoadUnsupported;
    SoundReader r{};
    r.file = file;
    r.channels = static_cast<uint32_t>(info.channels);
    r.floats = float_encoding(info.format & SF_FORMAT_SUBMASK);
    r.chunk = arena_alloc(work, kChunkFrames * r.channels * (r.floats ? 8u : 4u), 16);
    if (!r.chunk) return kLoadNoMemory;
    const uint32_t rate = static_cast<uint32_t>(info.samplerate);
    const bool down = rate > 44100;
    if (down) {
        r.down = static_cast<int16_t*>(arena_alloc(work, kChunkFrames * 2, 16));
        if (!r.down) return kLoadNoMemory;
    }
    // A stream that cannot tell its length (some MP3s) is read up to the limit.
    const bool known = info.frames > 0 && info.frames < SF_COUNT_MAX;
    const uint64_t frames = known ? static_cast<uint64_t>(info.frames) : 0;
    if (known && frames > 0x7FFFFFFFu) return kLoadTooBig;
    uint64_t out = !known ? kMaxLoadFrames : down ? (frames * 44100 + rate - 1) / rate : frames;
    bool cut = out > kMaxLoadFrames;
    if (cut) out = kMaxLoadFrames;

    SampleSlot* s = reset_scratch(store);
    set_slot_string(s->path, path);
    set_slot_string(s->name, path_file_name(path));
    s->rate = down ? 44100 : rate;
    s->source_format = static_cast<uint32_t>(info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK));
    s->source_channels = r.channels;
    const uint32_t planned = static_cast<uint32_t>(out);
    s->pcm = static_cast<int16_t*>(scratch_alloc(store, planned * 2));
    if (!s->pcm) return kLoadNoMemory;
    s->frames = planned;
    uint32_t got = down ? downsample_linear(rate, [&r](int32_t* v) { return fetch_source(&r, v); }, s->pcm, planned)
                        : pull_frames(&r, s->pcm, planned);
    if (got == 0) return kLoadDamaged;
    if (!known && got == planned) {
        // Whether anything is left past the limit.
        int16_t probe;
        int32_t v;
        cut = down ? fetch_source(&r, &v) : pull_frames(&r, &probe, 1) == 1;
    }
    s->altered = cut || r.failed;
    if (got < planned) {
        set_scratch_length(store, got);
        if (known) s->altered = 1;
    }
    return cut ? kLoadTruncated : kLoadOk;
}

// container, its name in format names ("" where the encoding names the file)
struct ContainerName {
    int major;
    const char* name;
};
const ContainerName kContainers[] = {
    {SF_FORMAT_WAV, "wav"},   {SF_FORMAT_AIFF, "aiff"}, {SF_FORMAT_AU, "au"},     {SF_FORMAT_RAW, "raw"},
    {SF_FORMAT_PAF, "paf"},   {SF_FORMAT_SVX, "svx"},   {SF_FORMAT_NIST, "nist"}, {SF_FORMAT_VOC, "voc"},
    {SF_FORMAT_IRCAM, "ircam"}, {SF_FORMAT_W64, "w64"}, {SF_FORMAT_MAT4, "mat4"}, {SF_FORMAT_MAT5, "mat5"},
    {SF_FORMAT_PVF, "pvf"},   {SF_FORMAT_XI, "xi"},     {SF_FORMAT_HTK, "htk"},   {SF_FORMAT_SDS, "sds"},
    {SF_FORMAT_AVR, "avr"},   {SF_FORMAT_WAVEX, "wav"}, {SF_FORMAT_SD2, "sd2"},   {SF_FORMAT_FLAC, "flac"},
    {SF_FORMAT_CAF, "caf"},   {SF_FORMAT_WVE, "wve"},   {SF_FORMAT_OGG, ""},      {SF_FORMAT_MPC2K, "mpc2k"},
    {SF_FORMAT_RF64, "rf64"}, {SF_FORMAT_MPEG, ""},
};
static_assert(std::size(kContainers) == 26);

// encoding, its name in format names
struct EncodingName {
    int sub;
    const char* name;
};
const EncodingName kEncodings[] = {
    {SF_FORMAT_PCM_S8, "8"},         {SF_FORMAT_PCM_16, "16"},         {SF_FORMAT_PCM_24, "24"},
    {SF_FORMAT_PCM_32, "32"},        {SF_FORMAT_PCM_U8, "8"},          {SF_FORMAT_FLOAT, "float"},
    {SF_FORMAT_DOUBLE, "float64"},   {SF_FORMAT_ULAW, "ulaw"},         {SF_FORMAT_ALAW, "alaw"},
    {SF_FORMAT_IMA_ADPCM, "ima"},    {SF_FORMAT_MS_ADPCM, "msadpcm"},  {SF_FORMAT_GSM610, "gsm"},
    {SF_FORMAT_VOX_ADPCM, "vox"},    {SF_FORMAT_NMS_ADPCM_16, "nms16"}, {SF_FORMAT_NMS_ADPCM_24, "nms24"},
    {SF_FORMAT_NMS_ADPCM_32, "nms32"}, {SF_FORMAT_G721_32, "g721"},    {SF_FORMAT_G723_24, "g723_24"},
    {SF_FORMAT_G723_40, "g723_40"},  {SF_FORMAT_DWVW_12, "dwvw12"},    {SF_FORMAT_DWVW_16, "dwvw16"},
    {SF_FORMAT_DWVW_24, "dwvw24"},   {SF_FORMAT_DWVW_N, "dwvw"},       {SF_FORMAT_DPCM_8, "dpcm8"},
    {SF_FORMAT_DPCM_16, "dpcm16"},   {SF_FORMAT_VORBIS, "vorbis"},     {SF_FORMAT_OPUS, "opus"},
    {SF_FORMAT_ALAC_16, "alac16"},   {SF_FORMAT_ALAC_20, "alac20"},    {SF_FORMAT_ALAC_24, "alac24"},
    {SF_FORMAT_ALAC_32, "alac32"},   {SF_FORMAT_MPEG_LAYER_I, "mp1"},  {SF_FORMAT_MPEG_LAYER_II, "mp2"},
    {SF_FORMAT_MPEG_LAYER_III, "mp3"},
};
static_assert(std::size(kEncodings) == 34);

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

LoadResult fill_from_sound_file(SampleStore* store, Arena* work, ByteStream* stream, const char* path,
                                LoadResult refused) {
    VirtualFile vf{stream, 0, 0};
    if (!size(stream, &vf.size)) return size_too_big(stream) ? kLoadTooBig : kLoadUnreadable;
    if (!seek(stream, 0)) return kLoadUnreadable;
    SF_VIRTUAL_IO io{vf_length, vf_seek, vf_read, vf_write, vf_tell};
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &vf);
    if (!file) return refused;
    LoadResult code = fill(store, work, file, info, path);
    sf_close(file);
    return code;
}

const char* const kSampleExtensions[] = {".wav", ".dmc", ".flac", ".ogg", ".opus", ".mp3", ".aif",
                                         ".aiff", ".aifc", ".caf", ".w64", ".rf64", ".au", ".snd"};
static_assert(std::size(kSampleExtensions) == kSampleExtensionCount);

bool is_sample_file_name(const char* name) {
    if (!name) return false;
    const size_t n = std::strlen(name);
    for (const char* ext : kSampleExtensions) {
        const size_t e = std::strlen(ext);
        if (n < e) continue;
        bool same = true;
        for (size_t i = 0; i < e && same; ++i) {
            char c = name[n - e + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            same = c == ext[i];
        }
        if (same) return true;
    }
    return false;
}

bool sound_format_name(uint32_t code, char* out, uint32_t out_size) {
    if (!out || !out_size) return false;
    out[0] = 0;
    if (!is_sound_file_format(code)) return false;
    const int major = static_cast<int>(code) & SF_FORMAT_TYPEMASK;
    const int sub = static_cast<int>(code) & SF_FORMAT_SUBMASK;
    const char* container = nullptr;
    const char* encoding = nullptr;
    for (const ContainerName& c : kContainers)
        if (c.major == major) container = c.name;
    for (const EncodingName& e : kEncodings)
        if (e.sub == sub) encoding = e.name;
    if (!container || !encoding) return false;
    // The encoding alone names WAV's own non-PCM forms (ulaw, float64) and the codecs.
    if (!std::strcmp(container, "wav") && !is_digit(encoding[0])) container = "";
    const char* gap = "";
    if (container[0] && (!is_digit(encoding[0]) || is_digit(container[std::strlen(container) - 1]))) gap = "_";
    std::snprintf(out, out_size, "%s%s%s", container, gap, encoding);
    return true;
}
