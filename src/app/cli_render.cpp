// zavcli render: plays a sequence (or a saved session) through the engine, with sounds from a kit,
// files or the synth in its sample slots, into 16-bit stereo 44100 Hz WAV files: one mix or one
// file per channel, with the render's length modes, tail, normalising, progress and Ctrl+C.
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cli.h"
#include "app/cli_input.h"
#include "app/cli_song.h"
#include "app/cli_sounds.h"
#include "engine/engine.h"
#include "engine/voice.h"
#include "platform/file_target.h"
#include "platform/thread.h"
#include "render/render.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"
#include "storage/library_ops.h"
#include "storage/session.h"

namespace {

const char kUsage[] =
    "usage: zavcli render SEQ -o OUT.wav [options]\n"
    "       zavcli render --state STATE.BIN -o OUT.wav [options]\n"
    "       zavcli render --song SONG.TXT [--library DIR] -o OUT.wav [options]\n"
    "  SEQ             sequence file ('-' reads stdin)\n"
    "  -o OUT.wav      the file to write (16-bit stereo, 44100 Hz); its extension picks the\n"
    "                  format: .wav (with smpl, acid and LIST/INFO chunks), .flac or .ogg (Vorbis,\n"
    "                  with a BPM comment)\n"
    "  --state FILE    take the sequence and the seven sounds from a saved session; a SEQ given\n"
    "                  as well replaces its sequence\n"
    "  --kit DIR       load a kit folder (KIT.TXT and its samples) into the slots\n"
    "  --slot K=F      put the WAV or DMC file F, or the word SYNTH, into sample slot K (0-6):\n"
    "                  slots 0 and 1 are channels 1 and 2, slots 2 and 3 channel 3 (accents, other\n"
    "                  notes), slots 4 to 6 channels 4 to 6\n"
    "  --mode M        pattern: the longest channel's pattern (default); loop: a full loop of\n"
    "                  every channel and the modifier; steps: a number of sixteenths\n"
    "  --repeats N     pattern and loop: how many times (1-256, default 4); steps: the count\n"
    "  --trailing N    extra sixteenths after the end (0-65535, default 0); any non-zero value\n"
    "                  also lets the sound, echo and reverb ring out until silent, at most 90 s,\n"
    "                  fading at the end\n"
    "  --no-normalize  keep the level as played (default: raise the peak to full scale)\n"
    "  --channels      write OUT_CH0.wav .. OUT_CH5.wav, one per channel, instead of OUT.wav\n"
    "  --volume V      main output level (0-100, default 70)\n"
    "  --seed S        seed of the random loop orders and effects (default: from the clock)\n"
    "  --seamless      a loop for samplers and DAWs: --repeats full loops (mode loop) after one\n"
    "                  loop of pre-roll, so the file starts with the echo and reverb that the loop\n"
    "                  before it leaves; no --trailing\n"
    "  --song FILE     render a song: its entries one after another, each for its count of\n"
    "                  patterns, switching on the pattern end; an entry's KIT gives its sounds,\n"
    "                  otherwise --kit and --slot do; --trailing counts the last entry's sixteenths\n"
    "  --library DIR   the folder whose SEQS and KITS the song's entries name (default: the folder\n"
    "                  holding the SONGS folder the song is in)\n";

// Returns 2 for a wrong command line; a render that fails later returns 1.
int usage_error(const char* what) {
    std::fprintf(stderr, "zavcli render: %s\n", what);
    std::fputs(kUsage, stderr);
    return 2;
}

SampleStore g_store;
SampleStore g_spare;  // a song's next kit, loaded before its switch
Arena g_general;
Arena g_work;
// At file scope because a signal handler gets no user pointer and on_interrupt has to reach the
// job to cancel it.
RenderJob g_job;

// Zero means no signal came. The type is one that a handler may write safely under the language
// rules, and cli_render turns the value into the exit code.
volatile sig_atomic_t g_stop_signal = 0;

// Ctrl+C, and the system ending the process, stop the render cleanly: its temporary files go and
// the outputs keep what they held.
void on_interrupt(int signal_number) {
    // Stored before the cancel, so the number is already there when render_run returns because of
    // it.
    g_stop_signal = signal_number;
    render_cancel(&g_job);
}

// The progress bar on stderr: "[#########...........]  45%".
void draw_progress(void*, const RenderProgress& p) {
    constexpr int kWidth = 40;
    char bar[kWidth + 1];
    // Integer division rounds down: 45% fills 18 of the 40 places and 99% fills 39, so the bar is
    // full only at 100%.
    const int filled = static_cast<int>(p.percent * kWidth / 100);
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = 0;
    // The percentage has a fixed width of three, so each bar covers the one before it completely
    // after the carriage return.
    std::fprintf(stderr, "\r[%s] %3u%%", bar, p.percent);
    std::fflush(stderr);
}

// A missing or unknown word returns false and leaves *mode as it was. "~loop" is accepted as a
// second spelling of loop.
bool parse_mode(const char* text, int32_t* mode) {
    static const char* const kModes[] = {"pattern", "loop", "steps"};  // in RenderMode order
    // The loop below counts to 3 and stores the index as the mode, so the table must keep exactly
    // this length and order.
    static_assert(sizeof kModes / sizeof kModes[0] == 3);
    for (int32_t m = 0; m < 3; ++m)
        if (text && (!std::strcmp(text, kModes[m]) || (m == kRenderLoop && !std::strcmp(text, "~loop")))) {
            *mode = m;
            return true;
        }
    return false;
}

// The files a render would write, and which of them are already there: a render must never
// write over one of its own inputs, whatever the spelling, link or hard link that names it.
struct Outputs {
    int count;
    // The 8 extra bytes leave room for what channel_file_name adds, such as "_CH0", to a path of
    // full length.
    char paths[kChannels][kRenderPathSize + 8];
    bool exists[kChannels];
    // An entry is filled in only where exists is true; refuse_input tests that first.
    FileId ids[kChannels];
};

void find_outputs(const char* out_path, bool channels, Outputs* o) {
    o->count = channels ? kChannels : 1;
    // A channel name that cannot be built becomes an empty path and counts as not existing.
    for (int i = 0; i < o->count; ++i) {
        if (!channels) std::snprintf(o->paths[i], sizeof o->paths[i], "%s", out_path);
        else if (!channel_file_name(out_path, i, o->paths[i], sizeof o->paths[i])) o->paths[i][0] = 0;
        // The identity is that of the file now on disk. An output that does not exist yet cannot
        // be one of the inputs, so it needs no comparison.
        o->exists[i] = o->paths[i][0] && file_identity(o->paths[i], &o->ids[i]);
    }
}

// 0, or 1 after saying so when the input file at path is one of the outputs; `what` names the
// input ("the sequence file").
int refuse_input(const Outputs& o, const char* path, const char* what) {
    FileId in;
    // An absent path or a file that is not there passes, because there is nothing to overwrite;
    // whether it can be opened is left to the code that loads it.
    if (!path || !*path || !file_identity(path, &in)) return 0;
    for (int i = 0; i < o.count; ++i)
        if (o.exists[i] && same_file(o.ids[i], in)) {
            std::fprintf(stderr, "zavcli render: %s would overwrite %s.\n", o.paths[i], what);
            return 1;
        }
    return 0;
}

// The kit's own files among the outputs: its KIT.TXT and the samples it put into the slots.
int refuse_kit_files(const Outputs& o, const char* dir, const SampleStore& store) {
    char txt[kPathSize], found[kPathSize];
    // The file is looked up without regard to case, as a kit may spell it "kit.txt", and the name
    // found is the one compared.
    if (path_join(txt, dir, "KIT.TXT") && path_resolve_case(txt, found, kPathSize) &&
        refuse_input(o, found, "the kit's KIT.TXT"))
        return 1;
    // The sample paths come from the store, so the kit must be loaded before this is called, and
    // no --slot file may have replaced a slot yet. Synth slots have no file to protect.
    for (int k = 0; k < kKitSlots; ++k) {
        const SampleSlot& slot = store.slots[k];
        if (!slot.is_synth && refuse_input(o, slot.path, "a sample of the kit")) return 1;
    }
    return 0;
}

// The sounds of a song render: the entries' kits, and the --kit and --slot sounds for the
// entries that name none.
struct SongSounds {
    const char* dir;       // the song's library folder
    const char* kit_path;  // --kit, or null
    // Points at the array inside cli_render, so a song's sounds can be loaded only until that
    // function returns.
    const SlotArg* slots;
    int slot_count;
    SongPlan plan;
};
SongSounds g_song_sounds;

// Called through the song plan for an entry's sounds and by check_song_inputs beforehand. Failure
// is reported only through message, which starts empty; the caller decides whether to print it.
bool load_song_sounds(void* user, const SongEntry& entry, SampleStore* into, char* message) {
    const SongSounds& ss = *static_cast<const SongSounds*>(user);
    message[0] = 0;
    // An entry with its own kit takes its sounds from there alone: --kit and --slot are not
    // applied on top.
    if (entry.kit_name[0]) {
        char dir[kPathSize];
        if (!song_kit_path(ss.dir, entry, dir)) {
            std::snprintf(message, kMessageSize, "%s", storage_message(kStoragePathTooLong));
            return false;
        }
        return load_kit_folder(dir, into, &g_work, message) == kStorageOk;
    }
    // The store may still hold another entry's kit, so the slots are cleared first; otherwise
    // those not named by --kit or --slot would keep its sounds.
    for (int k = 0; k < kKitSlots; ++k) clear_slot(into, k);
    if (ss.kit_path && load_kit_folder(ss.kit_path, into, &g_work, message) != kStorageOk) return false;
    // Loaded after the kit, so a --slot file wins over the kit's sound in the same slot.
    if (load_cli_slots(ss.slots, ss.slot_count, into, &g_work)) {
        std::snprintf(message, kMessageSize, "couldn't load the --slot sounds.");
        return false;
    }
    return true;
}

// The render learns only that the restart failed, so the reason is printed here, where the plan's
// message is at hand.
bool restart_song(void* user, Engine* e) {
    SongPlan* plan = static_cast<SongPlan*>(user);
    if (song_plan_start(plan, e)) return true;
    std::fprintf(stderr, "%s\n", plan->message);
    return false;
}

// Every kit of the song loads, and none of its files (nor a sequence file) is an output.
int check_song_inputs(const Outputs& o, const SongSounds& ss) {
    const Song& song = *ss.plan.song;
    for (int i = 0; i < song.entry_count; ++i) {
        const SongEntry& e = song.entries[i];
        char path[kPathSize];
        // The path buffer is used for the sequence file here and for the kit folder further down.
        if (song_sequence_path(ss.dir, e, path) && refuse_input(o, path, "a sequence file of the song")) return 1;
        bool seen = false;
        // Kits are loaded once per distinct set of sounds: with entries using A, B and A, the
        // third is skipped.
        for (int j = 0; j < i && !seen; ++j) seen = song_same_sounds(song.entries[j], e);
        // An entry without a kit uses the --kit and --slot files, which cli_render checks itself.
        if (seen || !e.kit_name[0]) continue;
        char message[kMessageSize];
        // Loaded into the spare store, so g_store is not touched by the check. The cast only
        // serves the callback's untyped pointer; load_song_sounds reads the struct as const again.
        if (!load_song_sounds(const_cast<SongSounds*>(&ss), e, &g_spare, message)) {
            std::fprintf(stderr, "%s\n", message);
            return 1;
        }
        if (song_kit_path(ss.dir, e, path) && refuse_kit_files(o, path, g_spare)) return 1;
    }
    return 0;
}

}  // namespace

// Works in a fixed order: parse, check the combinations, refuse outputs that are inputs, load,
// render. The files to be written are therefore compared with the inputs before render_run can
// replace anything. Returns 0 when done, 1 on failure, 2 for a wrong command line, and 128 plus
// the signal number when canceled.
int cli_render(int argc, char** argv) {
    const char* seq_path = nullptr;
    const char* out_path = nullptr;
    const char* kit_path = nullptr;
    const char* state_path = nullptr;
    const char* song_path = nullptr;
    const char* library = nullptr;
    SlotArg slots[kMaxSlotArgs];
    int slot_count = 0;
    // -1 stands for "no --seed", so that 0 can be given as a seed.
    long repeats = 4, trailing = 0, volume = 70, seed = -1;
    int32_t mode = kRenderPattern;
    // Two flags, because the options exclude different things: --song refuses both --mode and
    // --repeats, while --seamless accepts --repeats and refuses only an explicit mode other than
    // loop.
    bool normalize = true, channels = false, seamless = false, mode_given = false, count_given = false;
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
            kit_path = argv[++i];
        } else if (!std::strcmp(a, "--state")) {
            if (!next) return usage_error("--state needs a file.");
            state_path = argv[++i];
        } else if (!std::strcmp(a, "--slot")) {
            if (slot_count == kMaxSlotArgs) return usage_error("too many --slot options.");
            if (!parse_slot_arg(next, slots, &slot_count))
                return usage_error("--slot needs K=FILE with a slot K from 0 to 6.");
            ++i;
        } else if (!std::strcmp(a, "--song")) {
            if (!next) return usage_error("--song needs a file.");
            song_path = argv[++i];
        } else if (!std::strcmp(a, "--library")) {
            if (!next) return usage_error("--library needs a folder.");
            library = argv[++i];
        } else if (!std::strcmp(a, "--mode")) {
            ++i;
            mode_given = count_given = true;
            if (!parse_mode(next, &mode)) return usage_error("--mode needs pattern, loop or steps.");
        } else if (!std::strcmp(a, "--seamless")) {
            seamless = true;
        } else if (!std::strcmp(a, "--repeats")) {
            ++i;
            count_given = true;
            if (!parse_number(next, 1, 256, &repeats)) return usage_error("--repeats needs a number from 1 to 256.");
        } else if (!std::strcmp(a, "--trailing")) {
            ++i;
            if (!parse_number(next, 0, 65535, &trailing))
                return usage_error("--trailing needs a number from 0 to 65535.");
        } else if (!std::strcmp(a, "--no-normalize")) {
            normalize = false;
        } else if (!std::strcmp(a, "--channels")) {
            channels = true;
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
    // Combinations are checked after the whole line is parsed, so the order of the options does
    // not matter.
    if (song_path && (seq_path || state_path))
        return usage_error("--song takes no sequence file and no --state.");
    if (song_path && seamless) return usage_error("--seamless renders one sequence's loops, not a song.");
    if (song_path && count_given) return usage_error("--song plays each entry its own count: no --mode or --repeats.");
    if (library && !song_path) return usage_error("--library goes with --song.");
    if (!seq_path && !state_path && !song_path) return usage_error("no sequence file given.");
    if (!out_path) return usage_error("no output file given (-o OUT.wav).");
    // The mode starts as pattern, so without mode_given a plain --seamless would be refused for a
    // mode nobody asked for.
    if (seamless && mode_given && mode != kRenderLoop) return usage_error("--seamless renders whole loops (--mode loop).");
    if (seamless && trailing > 0) return usage_error("--seamless takes no --trailing: the tails are at the start.");
    if (seamless) mode = kRenderLoop;
    // Leaves one byte for the terminator; the memcpy into g_job.path further down relies on this
    // limit.
    if (std::strlen(out_path) > static_cast<size_t>(kRenderPathSize - 1)) {
        std::fputs("the file path is too long.\n", stderr);
        return 1;
    }

    Outputs outputs;
    find_outputs(out_path, channels, &outputs);
    // Standard input may be a file redirected from one of the outputs.
    if (seq_path && refuse_input(outputs, std::strcmp(seq_path, "-") ? seq_path : "/dev/stdin", "the sequence file"))
        return 1;
    if (refuse_input(outputs, state_path, "the state file")) return 1;
    // SYNTH, in upper or lower case, is a word and not a file name, so it is not compared.
    for (int i = 0; i < slot_count; ++i)
        if (strcasecmp(slots[i].path, "SYNTH") && refuse_input(outputs, slots[i].path, "a sample file")) return 1;

    if (song_path && refuse_input(outputs, song_path, "the song file")) return 1;

    // Has to come before the sequence is read: s refers to the job's own sequence, and
    // initialising later would undo the reading.
    render_job_init(&g_job);
    Sequence& s = g_job.sequence;
    if (seq_path)
        if (int r = read_sequence_file("render", seq_path, &s)) return r;

    // The second store is needed only by a song, which loads the next kit while the current one
    // plays.
    if (!arena_reserve(&g_general, kGeneralArenaSize) || !arena_reserve(&g_work, kWorkArenaSize) ||
        !init_store(&g_store) || (song_path && !init_store(&g_spare))) {
        std::fputs("i'm sorry... you need more RAM.\n", stderr);
        return 1;
    }
    static Song song;
    static char song_dir[kPathSize];
    // g_job keeps a pointer to this local, which is valid because render_run finishes before
    // cli_render returns.
    RenderSong render_song{};
    if (song_path) {
        SongSounds& ss = g_song_sounds;
        if (int r = read_cli_song("render", song_path, library, &song, song_dir, &ss.plan, &g_general)) return r;
        ss.dir = song_dir;
        ss.kit_path = kit_path;
        ss.slots = slots;
        ss.slot_count = slot_count;
        ss.plan.played = &g_store;
        ss.plan.spare = &g_spare;
        ss.plan.load_sounds = load_song_sounds;
        ss.plan.user = &ss;
        // The job's sequence is the last entry's, which is why --trailing counts that entry's
        // sixteenths. This needs a song of at least one entry.
        s = ss.plan.sequences[song.entry_count - 1];
        render_song.frames = song_frames(ss.plan);
        render_song.restart = restart_song;
        render_song.user = &ss.plan;
        // A length of 0 is the sign that the song does not fit in a file, not that it is empty.
        if (!render_song.frames) {
            std::fputs("that file is too big.\n", stderr);
            return 1;
        }
        // Needs the plan and the sound fields filled in above, as it loads the kits through them.
        if (check_song_inputs(outputs, ss)) return 1;
        g_job.song = &render_song;
    }
    // The last argument lets the session supply the sequence only when no SEQ was given. The
    // --slot files are left out here, so that the store still shows the kit's own sample paths for
    // the check that follows.
    if (int r = load_cli_session_and_kit("render", state_path, kit_path, &g_store, &g_work, &s, !seq_path)) return r;
    // the kit's own files are inputs too, even where a slot file takes a kit sound's place
    if (kit_path && refuse_kit_files(outputs, kit_path, g_store)) return 1;
    if (int r = load_cli_slots(slots, slot_count, &g_store, &g_work)) return r;

    Engine* e = engine_create(&g_general);
    if (!e) {
        std::fputs("i'm sorry... you need more RAM.\n", stderr);
        return 1;
    }
    // Comes after the session, kit and slots, because it works on the samples now in the store
    // with the sequence that was finally chosen.
    apply_sample_edits(&g_store, s);
    e->master_volume = static_cast<int32_t>(volume);

    g_job.engine = e;
    g_job.store = &g_store;
    g_job.work = &g_work;
    std::memcpy(g_job.path, out_path, std::strlen(out_path) + 1);
    g_job.options.mode = mode;
    g_job.options.repeats = static_cast<int32_t>(repeats);
    g_job.options.trailing = static_cast<int32_t>(trailing);
    g_job.options.normalize = normalize;
    g_job.options.channels = channels;
    g_job.options.format = render_format_of(out_path);
    g_job.options.seamless = seamless;
    // Without --seed the job keeps the seed that render_job_init left in it.
    if (seed >= 0) g_job.seed = static_cast<uint32_t>(seed);
    const bool terminal = isatty(STDERR_FILENO) == 1;
    // The bar rewrites its line with carriage returns, which would only clutter a log, so it is
    // drawn on a terminal only.
    if (terminal) g_job.progress = draw_progress;

    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    static const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old_actions[3] {};
    // The handlers cover render_run alone. Before and after it these signals do what they did when
    // the command started.
    for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &action, &old_actions[i]);
    const RenderResult result = render_run(&g_job);
    for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &old_actions[i], nullptr);
    // Moves off the bar's line before any message. A last_percent of ~0u is skipped, as there is
    // no bar to leave.
    if (terminal && g_job.last_percent != ~0u) std::fputc('\n', stderr);

    if (result != kRenderOk) {
        char message[kMessageSize];
        char name[kRenderPathSize + 8];
        // Fetches the output the failure concerns, which with --channels may be one file of
        // several.
        render_failed_name(g_job, name);
        format_render_message(result, name, message, sizeof message);
        std::fprintf(stderr, "%s\n", message);
        if (result != kRenderCanceled) return 1;
        // Follows the shell's convention for a process ended by a signal: SIGINT gives 130,
        // SIGTERM 143 and SIGHUP 129. A cancel without a recorded signal counts as SIGINT.
        return 128 + (g_stop_signal ? static_cast<int>(g_stop_signal) : SIGINT);
    }
    if (terminal) {
        char folder[kRenderPathSize];
        const char* name = path_file_name(out_path);
        // Takes what stands before the file name: "out/mix.wav" gives "out/", and plain "mix.wav"
        // gives an empty text, shown as ".".
        std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(name - out_path), out_path);
        char text[kMessageSize];
        render_result_text(name, g_job.files, g_job.longest, *folder ? folder : ".", text, sizeof text,
                           g_job.largest_bytes);
        std::fprintf(stderr, "%s\n", text);
    }
    return 0;
}
