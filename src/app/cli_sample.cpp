// zavcli sample: loads a sound file exactly as a channel slot would (read, trim leading silence,
// compact) and describes the result; -o writes what the engine will play as a mono 16-bit WAV.
#include <cstdio>
#include <cstring>

#include "app/cli.h"
#include "platform/memory.h"
#include "samples/byte_stream.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"

namespace {

// The caller picks the stream: stdout when help was asked for, stderr when the command line was
// wrong.
void usage(FILE* f) {
    std::fprintf(f,
                 "usage: zavcli sample FILE [-o OUT.wav]\n"
                 "  loads FILE (WAV, .dmc, FLAC, Ogg, Opus, MP3, AIFF, CAF, W64, RF64, AU...)\n"
                 "  as a channel slot would and prints\n"
                 "  frames=N rate=R format=F channels=C altered=0|1 dmc=0|1\n"
                 "  F is the WAV format code (17 for the compact IMA ADPCM form), or for\n"
                 "  other files the container and encoding (flac16, aiff24, vorbis, ulaw)\n"
                 "  -o OUT.wav  write the played samples as a mono 16-bit PCM WAV\n");
}

// Each mono 16-bit sample takes two bytes, so 1000 frames give 2000 bytes of data after the
// header. The result is that of close, or false when the file can't be opened.
bool write_mono_wav(const char* path, const SampleSlot* s) {
    ByteStream out;
    if (!open_write(&out, path)) return false;
    const uint32_t bytes = s->frames * 2;
    write_pcm16_header(&out, s->frames, 1, s->rate);
    // A slot with no frames gives a WAV that is only a header, and s->pcm isn't read.
    if (bytes) write(&out, s->pcm, bytes);
    return close(&out);
}

SampleStore g_store;

}  // namespace

int cli_sample(int argc, char** argv) {
    const char* file = nullptr;
    const char* out_path = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "-o")) {
            // A second -o is refused just like an -o without a value.
            if (i + 1 >= argc || out_path) {
                usage(stderr);
                return 2;
            }
            out_path = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            // A lone "-" doesn't come here: it has nothing after the dash, so it is taken as the
            // file name.
            std::fprintf(stderr, "zavcli sample: unknown option \"%s\"\n", argv[i]);
            usage(stderr);
            return 2;
        } else if (!file) {
            file = argv[i];
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (!file) {
        usage(stderr);
        return 2;
    }

    Arena work;
    if (!arena_reserve(&work, kWorkArenaSize) || !init_store(&g_store)) {
        std::fprintf(stderr, "zavcli sample: not enough memory.\n");
        return 2;
    }
    char message[kMessageSize];
    LoadResult code = load_into_slot(&g_store, &work, 0, file, nullptr, message, sizeof message);
    if (code != kLoadOk) std::fprintf(stderr, "%s\n", message);
    // The order of the LoadResult values matters: kLoadTruncated prints its message above but
    // still goes on with what was loaded, while any greater code ends the command.
    if (code > kLoadTruncated) return 2;

    const SampleSlot* s = &g_store.slots[0];
    // WAV and DMC sounds print their format code; files read through libsndfile a format name.
    char format[32];
    if (!sound_format_name(s->source_format, format, sizeof format))
        std::snprintf(format, sizeof format, "%u", s->source_format);
    std::printf("frames=%u rate=%u format=%s channels=%u altered=%d dmc=%d\n", s->frames, s->rate, format,
                s->source_channels, s->altered ? 1 : 0, s->is_dmc ? 1 : 0);
    // The description is already printed by now, so a failed write still leaves that line on
    // stdout, with exit code 2.
    if (out_path && !write_mono_wav(out_path, s)) {
        std::fprintf(stderr, "couldn't write %s.\n", out_path);
        return 2;
    }
    return 0;
}
