// zavcli render: plays a sequence through the engine, with sounds from files or the synth in
// its sample slots, into a 16-bit stereo 44100 Hz WAV file of the pattern length times N.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/cli.h"
#include "app/cli_pattern.h"
#include "engine/engine.h"
#include "engine/render_block.h"
#include "platform/file.h"
#include "platform/thread.h"
#include "samples/byte_stream.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"

namespace {

const char kUsage[] =
    "usage: zavcli render SEQ -o OUT.wav [--kit DIR] [--slot K=FILE ...] [--repeats N]\n"
    "                     [--volume V] [--seed S]\n"
    "  SEQ          sequence file ('-' reads stdin)\n"
    "  -o OUT.wav   the file to write (16-bit stereo, 44100 Hz)\n"
    "  --kit DIR    load a kit folder into the slots\n"
    "  --slot K=F   put the WAV or DMC file F, or the word SYNTH, into sample slot K (0-6):\n"
    "               slots 0 and 1 are channels 1 and 2, slots 2 and 3 channel 3 (accents, other\n"
    "               notes), slots 4 to 6 channels 4 to 6\n"
    "  --repeats N  how many times the longest channel's pattern plays (1-256, default 4)\n"
    "  --volume V   main output level (0-100, default 70)\n"
    "  --seed S     seed of the random loop orders and effects (default: from the clock)\n";

// Blocks go to the file as they are: interleaved 16-bit little-endian frames.
static_assert(std::endian::native == std::endian::little);

constexpr int kMaxSlotArgs = 32;
constexpr uint32_t kBlockFrames = 2048;

int usage_error(const char* what) {
    std::fprintf(stderr, "zavcli render: %s\n", what);
    std::fputs(kUsage, stderr);
    return 2;
}

struct SlotArg {
    int slot;
    const char* path;
};

SampleStore g_store;
Arena g_general;
Arena g_work;

int fail_write(ByteStream* stream, const char* out_path) {
    close(stream);
    file_delete(out_path);
    std::fprintf(stderr, "couldn't write %s. the disk may be full.\n", path_file_name(out_path));
    return 1;
}

}  // namespace

int cli_render(int argc, char** argv) {
    const char* seq_path = nullptr;
    const char* out_path = nullptr;
    SlotArg slots[kMaxSlotArgs];
    int slot_count = 0;
    long repeats = 4, volume = 70, seed = -1;
    bool kit = false;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!std::strcmp(a, "-o")) {
            if (!next) return usage_error("-o needs a file name.");
            out_path = argv[++i];
        } else if (!std::strcmp(a, "--kit")) {
            if (!next) return usage_error("--kit needs a folder.");
            ++i;
            kit = true;
        } else if (!std::strcmp(a, "--slot")) {
            const char* eq = next ? std::strchr(next, '=') : nullptr;
            if (!eq || eq - next != 1 || next[0] < '0' || next[0] > '6' || !eq[1])
                return usage_error("--slot needs K=FILE with a slot K from 0 to 6.");
            if (slot_count == kMaxSlotArgs) return usage_error("too many --slot options.");
            slots[slot_count++] = {next[0] - '0', eq + 1};
            ++i;
        } else if (!std::strcmp(a, "--repeats")) {
            ++i;
            if (!parse_number(next, 1, 256, &repeats)) return usage_error("--repeats needs a number from 1 to 256.");
        } else if (!std::strcmp(a, "--volume")) {
            ++i;
            if (!parse_number(next, 0, 100, &volume)) return usage_error("--volume needs a number from 0 to 100.");
        } else if (!std::strcmp(a, "--seed")) {
            ++i;
            if (!parse_number(next, 0, 0xFFFFFFFFL, &seed)) return usage_error("--seed needs a number from 0 to 4294967295.");
        } else if (a[0] == '-' && a[1]) {
            return usage_error("unknown option.");
        } else if (seq_path) {
            return usage_error("one sequence file only.");
        } else {
            seq_path = a;
        }
    }
    if (!seq_path) return usage_error("no sequence file given.");
    if (!out_path) return usage_error("no output file given (-o OUT.wav).");
    if (std::strlen(out_path) > 259) {
        std::fputs("the file path is too long.\n", stderr);
        return 1;
    }
    if (kit) {
        std::fputs("zavcli render: --kit is not available yet.\n", stderr);
        return 2;
    }

    Sequence s;
    if (int r = read_sequence_file("render", seq_path, &s)) return r;
    const uint64_t total = pattern_frames(s, static_cast<uint32_t>(repeats));
    if (total == 0) {
        std::fputs("that file is too big.\n", stderr);
        return 1;
    }

    if (!arena_reserve(&g_general, kGeneralArenaSize) || !arena_reserve(&g_work, kWorkArenaSize) ||
        !init_store(&g_store)) {
        std::fputs("not enough memory.\n", stderr);
        return 1;
    }
    for (int i = 0; i < slot_count; ++i) {
        const SlotArg& sa = slots[i];
        if (!strcasecmp(sa.path, "SYNTH")) {
            set_synth(&g_store, sa.slot);
            continue;
        }
        char message[kMessageSize];
        int code = load_into_slot(&g_store, &g_work, sa.slot, sa.path, nullptr, message, sizeof message);
        if (code != kLoadOk) std::fprintf(stderr, "%s\n", message);
        if (code > kLoadTruncated) return 1;
    }

    Engine* e = engine_create(&g_general);
    int16_t* buffer = static_cast<int16_t*>(arena_alloc(&g_work, kBlockFrames * 4));
    if (!e || !buffer) {
        std::fputs("not enough memory.\n", stderr);
        return 1;
    }
    const uint32_t run_seed = seed >= 0 ? static_cast<uint32_t>(seed) : (tick_ms() | 1u);
    apply_sample_edits(&g_store, s);
    engine_set_sequence(e, s);
    e->master_volume = static_cast<int32_t>(volume);
    seed_engine(e, run_seed);
    engine_reset(e);

    ByteStream stream;
    if (!open_write(&stream, out_path)) {
        std::fprintf(stderr, "couldn't make %s. the folder may be read-only.\n", path_file_name(out_path));
        return 1;
    }
    const uint32_t frames = static_cast<uint32_t>(total);
    write_pcm_header(&stream, frames);
    RenderRequest request = default_request();
    for (uint32_t done = 0; done < frames;) {
        uint32_t n = frames - done < kBlockFrames ? frames - done : kBlockFrames;
        e->frame_limit = frames;
        render_block(e, &g_store, buffer, n, request);
        write(&stream, buffer, n * 4);
        if (stream.error) return fail_write(&stream, out_path);
        done += n;
    }
    if (!close(&stream)) {
        file_delete(out_path);
        std::fprintf(stderr, "couldn't write %s. the disk may be full.\n", path_file_name(out_path));
        return 1;
    }
    return 0;
}
