// zavcli trace: runs the engine on a sequence and prints every step event on the frame it
// takes effect, one line each: FRAME CHANNEL STEP EVENT N [muted].
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cli.h"
#include "app/cli_input.h"
#include "app/cli_song.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/render_block.h"
#include "render/render_length.h"
#include "samples/sample_store.h"

namespace {

const char kUsage[] =
    "usage: zavcli trace FILE [--frames N] [--from CHANNEL:STEP]\n"
    "  runs the sequence in FILE ('-' reads stdin) from the top, or from step STEP of channel\n"
    "  CHANNEL (both 1-based), for N output frames (default: the longest channel's pattern)\n"
    "  and prints one line per event: FRAME CHANNEL STEP EVENT N, with 'muted' added for\n"
    "  channels that may not sound. EVENT is note, accent, empty, cut, halfcut or tie.\n"
    "       zavcli trace --song SONG.TXT [--library DIR] [--frames N]\n"
    "  runs a song (default: its whole length) and prints, besides the events, a line\n"
    "  FRAME switch ENTRY FOLDER/NAME on the frame each entry (1-based) takes over.\n";

// The engine counts channels and steps from 0 and the output from 1: channel 0, step 4 prints as
// "1 5". The frame number is printed as it comes.
void print_event(void*, const TraceEvent& ev) {
    std::printf("%u %d %d %s %d%s\n", ev.frame, ev.channel + 1, ev.step + 1, trace_kind_name(ev.kind), ev.number,
                ev.muted ? " muted" : "");
}

// user must be the SongPlan itself, which trace_song stores in plan.user. Its song pointer leads
// to the entry's names, so the Song has to outlive the run. Entry 0 prints as "switch 1".
void print_entry(void* user, int entry, uint32_t frame) {
    const SongEntry& e = static_cast<const SongPlan*>(user)->song->entries[entry];
    std::printf("%u switch %d %s/%s\n", frame, entry + 1, e.seq_folder, e.seq_name);
}

// Returns 2, the exit code for a wrong command line, so that callers can return it directly.
// Failures in the work itself give 1.
int usage_error(const char* what) {
    std::fprintf(stderr, "zavcli trace: %s\n", what);
    std::fputs(kUsage, stderr);
    return 2;
}

// Runs a song without sounds, printing its events and the frame each entry takes over.
int trace_song(const char* song_path, const char* library, long frames) {
    static Arena arena;
    static Song song;
    static SongPlan plan;
    char dir[kPathSize];
    if (!arena_reserve(&arena, kGeneralArenaSize)) {
        std::fputs("not enough memory.\n", stderr);
        return 1;
    }
    // From here on no step returns early: each one runs only while result is 0, so the arena is
    // released at the end whichever step failed.
    int result = read_cli_song("trace", song_path, library, &song, dir, &plan, &arena);
    Engine* e = result ? nullptr : engine_create(&arena);
    if (!result && !e) {
        std::fputs("not enough memory.\n", stderr);
        result = 1;
    }
    // A negative count means that no --frames was given, so the song's own length is used. A
    // length of 0 is reported as too big instead of being run.
    if (!result && frames < 0) {
        frames = static_cast<long>(song_frames(plan));
        if (!frames) {
            std::fputs("that file is too big.\n", stderr);
            result = 1;
        }
    }
    if (!result) {
        static SampleStore store;  // no sounds: the trace is about timing
        e->trace.record = print_event;
        // The callback and its user pointer are set before song_plan_start, so an entry announced
        // as early as the start is printed too.
        plan.on_entry = print_entry;
        plan.user = &plan;
        song_plan_start(&plan, e);
        render_block(e, &store, nullptr, static_cast<uint32_t>(frames), default_request());
        // The events go through stdout's buffer, so a write error may show only at this flush; it
        // then becomes exit code 1.
        result = std::fflush(stdout) == 0 ? 0 : 1;
    }
    arena_release(&arena);
    return result;
}

}  // namespace

int cli_trace(int argc, char** argv) {
    const char* path = nullptr;
    const char* song_path = nullptr;
    const char* library = nullptr;
    // -1 here and 0 for from_channel mean "not given". Neither can come from the command line, as
    // both options accept only numbers from 1 up.
    long frames = -1;
    long from_channel = 0, from_step = 0;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!std::strcmp(a, "--frames")) {
            // The hexadecimal limit is the 1073741812 of the message. A missing value is handed
            // over as nullptr, and parse_number has to refuse it for the message to appear.
            if (!parse_number(i + 1 < argc ? argv[++i] : nullptr, 1, 0x3FFFFFF4, &frames))
                return usage_error("--frames needs a number of frames from 1 to 1073741812.");
        } else if (!std::strcmp(a, "--song")) {
            if (i + 1 >= argc) return usage_error("--song needs a file.");
            song_path = argv[++i];
        } else if (!std::strcmp(a, "--library")) {
            if (i + 1 >= argc) return usage_error("--library needs a folder.");
            library = argv[++i];
        } else if (!std::strcmp(a, "--from")) {
            const char* v = i + 1 < argc ? argv[++i] : nullptr;
            const char* colon = v ? std::strchr(v, ':') : nullptr;
            // The zeroed buffer ends the copied text: at most 15 characters are copied, so the
            // last byte stays 0. A longer channel part isn't copied at all and leaves the text
            // empty.
            char channel_text[16] = {};
            if (colon && colon - v < static_cast<long>(sizeof channel_text))
                std::memcpy(channel_text, v, static_cast<size_t>(colon - v));
            // For "3:5" the channel text is "3" and the rest after the colon is "5". The values
            // are kept 1-based until play_from is called.
            if (!colon || !parse_number(channel_text, 1, kChannels, &from_channel) ||
                !parse_number(colon + 1, 1, kSteps, &from_step))
                return usage_error("--from needs CHANNEL:STEP with a channel 1-6 and a step 1-16.");
        } else if (a[0] == '-' && a[1]) {
            // A lone "-" passes this test and becomes the path, which means stdin.
            return usage_error("unknown option.");
        } else if (path) {
            return usage_error("one sequence file only.");
        } else {
            path = a;
        }
    }
    // Options that exclude or need each other are checked only after the loop, so their order on
    // the command line doesn't matter.
    if (song_path && (path || from_channel > 0)) return usage_error("--song takes no sequence file and no --from.");
    if (library && !song_path) return usage_error("--library goes with --song.");
    if (!path && !song_path) return usage_error("no sequence file given.");
    if (song_path) return trace_song(song_path, library, frames);

    Sequence s;
    if (int r = read_sequence_file("trace", path, &s)) return r;
    // Without --frames the run lasts one pass of the pattern as nominal_length counts it; 0 from
    // it is treated as a length too big to run.
    if (frames < 0) {
        uint32_t n = nominal_length(s, kRenderPattern, 1, 0);
        if (n == 0) {
            std::fputs("that file is too big.\n", stderr);
            return 1;
        }
        frames = static_cast<long>(n);
    }

    static Arena arena;
    if (!arena_reserve(&arena, kGeneralArenaSize)) {
        std::fputs("not enough memory.\n", stderr);
        return 1;
    }
    Engine* e = engine_create(&arena);
    if (!e) {
        std::fputs("not enough memory.\n", stderr);
        arena_release(&arena);
        return 1;
    }
    static SampleStore store;  // no sounds: the trace is about timing
    e->trace.record = print_event;
    engine_set_sequence(e, s);
    // The sequence has to be in the engine before play starts inside it. "3:5" becomes channel 2,
    // step 4 here, as the engine counts from 0.
    if (from_channel > 0) play_from(e, &store, static_cast<int>(from_channel - 1), static_cast<int>(from_step - 1));
    render_block(e, &store, nullptr, static_cast<uint32_t>(frames), default_request());
    // The engine was created from this arena, so e must not be used after this line.
    arena_release(&arena);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
