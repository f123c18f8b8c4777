// zavcli play: plays a sequence (or a saved session) live without a window, through a JACK server
// or the SDL audio device, until Ctrl+C or a number of seconds, with one status line kept up to
// date in place: position, tempo, backend and the load of the audio callback.
#include <cstdio>

#include "app/cli.h"

#if ZAV_LIVE_AUDIO
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "app/audio_output.h"
#include "app/cli_input.h"
#include "app/cli_sounds.h"
#include "engine/audio.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/voice.h"
#include "platform/jack_audio.h"
#include "platform/system_audio.h"
#include "platform/thread.h"

namespace {

const char kUsage[] =
    "usage: zavcli play SEQ [options]\n"
    "       zavcli play --state STATE.BIN [options]\n"
    "  SEQ             sequence file ('-' reads stdin)\n"
    "  --state FILE    take the sequence and the seven sounds from a saved session; a SEQ given\n"
    "                  as well replaces its sequence\n"
    "  --kit DIR       load a kit folder (KIT.TXT and its samples) into the slots\n"
    "  --slot K=F      put the WAV or DMC file F, or the word SYNTH, into sample slot K (0-6)\n"
    "  --seconds N     stop after N seconds (1-86400; default: play until Ctrl+C)\n"
    "  --volume V      main output level (0-100, default 70)\n"
    "  --seed S        seed of the random loop orders and effects (default: from the clock)\n"
    "  --audio A       jack or sdl (default: jack when a JACK server runs, else sdl)\n"
    "  --no-connect    leave out_L and out_R unconnected (JACK)\n"
    "  --connect L,R   connect out_L to port L and out_R to port R before the first note (JACK)\n"
    "  --from C:S      play from step S (1-16) of channel C (1-6), as Shift+F does\n"
    "  --midi-clock    send MIDI clock, Start, Song Position + Continue and Stop on midi_out (JACK)\n"
    "  --sync S        internal (default) or midi: follow the clock, Start, Continue, Stop and\n"
    "                  Song Position on midi_in; play waits for the master (JACK)\n"
    "  --midi-channel N  pads answer MIDI channel N (1-16; default 0: every channel)\n"
    "  --midi-to PORT  connect midi_out to PORT before the first note (JACK)\n"
    "  --midi-from PORT  connect PORT to midi_in before the first note (JACK)\n";

constexpr uint32_t kStatusMs = 100;

// Returns 2 so that the parser can return it directly; failures after parsing give 1.
int usage_error(const char* what) {
    std::fprintf(stderr, "zavcli play: %s\n", what);
    std::fputs(kUsage, stderr);
    return 2;
}

// File scope keeps these alive for as long as an audio callback may use them, and zeroed before
// cli_play begins.
SampleStore g_store;
Arena g_general;
Arena g_work;
AudioSide g_side;
// The only thing the signal handler touches; the main loop polls it, so a signal ends playing at
// the next turn and the normal closing code still runs.
std::atomic<int> g_interrupted{0};

void on_interrupt(int) { g_interrupted.store(1); }

// "  step 52  120.000 bpm  jack 128  load 1.4%": the engine's position in sixteenths.
void print_status(AudioSide* a, bool terminal, bool last) {
    // Under JACK the figures come from atomics, so the status line never takes the engine lock and
    // cannot make a period go silent. The two loads are separate and may belong to neighbouring
    // periods.
    uint64_t position;
    uint32_t tempo;
    if (g_output.backend == kOutputJack) {
        position = g_output.period.figures.position.load();
        tempo = g_output.period.figures.tempo.load();
    } else {
        // The lock is held for the two reads only and released before anything is printed, so a
        // slow terminal does not hold up the SDL audio.
        LockScope hold(a->engine_lock);
        position = a->engine->position;
        tempo = static_cast<uint32_t>(a->engine->live.tempo);
    }
    char load[32] = "";
    // A negative load, as with SDL or when nothing was rendered since the last status, leaves the
    // field out.
    int tenths = take_callback_load();
    if (tenths >= 0) std::snprintf(load, sizeof load, "  load %d.%d%%", tenths / 10, tenths % 10);
    char trouble[64] = "";
    if (g_output.backend == kOutputJack) {
        uint64_t missed = g_output.period.figures.missed.load();
        uint32_t xruns = jack_output_xruns();
        // Shown only once something went wrong, so an undisturbed run keeps a short line.
        if (missed || xruns)
            std::snprintf(trouble, sizeof trouble, "  xruns %u  missed %llu", xruns, static_cast<unsigned long long>(missed));
    }
    char line[200];
    // The upper 32 bits of the position are whole sixteenths and the lower ones the fraction,
    // which is dropped. The tempo is in thousandths: 120500 prints as 120.500.
    std::snprintf(line, sizeof line, "step %llu  %u.%03u bpm  %s %u%s%s", static_cast<unsigned long long>(position >> 32),
                  tempo / 1000, tempo % 1000, output_name(g_output.backend), output_period_frames(), load, trouble);
    // The carriage return rewrites the same line and the escape sequence erases what a longer
    // earlier line left behind. Without a terminal only the last status is printed, so a log file
    // does not fill with updates.
    if (terminal) std::fprintf(stderr, "\r%s\033[K%s", line, last ? "\n" : "");
    else if (last) std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

}  // namespace

int cli_play(int argc, char** argv) {
    const char* seq_path = nullptr;
    const char* kit_path = nullptr;
    const char* state_path = nullptr;
    SlotArg slots[kMaxSlotArgs];
    int slot_count = 0;
    // Values outside the accepted ranges mean "not given": seconds 0 plays without limit and seed
    // -1 takes the clock, while 0 remains a valid seed.
    long seconds = 0, volume = 70, seed = -1;
    AudioChoice choice = kAudioAuto;
    bool connect = true;
    char targets[2][256] = {};
    // Channel 0 means that --from was not given, as the option itself accepts 1 to 6 only.
    long from_channel = 0, from_step = 0, midi_channel = 0;
    bool midi_clock = false, follow = false;
    const char* midi_to = nullptr;
    const char* midi_from = nullptr;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        // Null after the last argument. parse_number refuses null, so the numeric options can step
        // i first and still report a missing value.
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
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
        } else if (!std::strcmp(a, "--seconds")) {
            ++i;
            if (!parse_number(next, 1, 86400, &seconds)) return usage_error("--seconds needs a number from 1 to 86400.");
        } else if (!std::strcmp(a, "--volume")) {
            ++i;
            if (!parse_number(next, 0, 100, &volume)) return usage_error("--volume needs a number from 0 to 100.");
        } else if (!std::strcmp(a, "--seed")) {
            ++i;
            if (!parse_number(next, 0, 0xFFFFFFFFL, &seed)) return usage_error("--seed needs a number from 0 to 4294967295.");
        } else if (!std::strcmp(a, "--audio")) {
            ++i;
            if (next && !std::strcmp(next, "jack")) choice = kAudioJack;
            else if (next && !std::strcmp(next, "sdl")) choice = kAudioSdl;
            else return usage_error("--audio needs jack or sdl.");
        } else if (!std::strcmp(a, "--no-connect")) {
            connect = false;
        } else if (!std::strcmp(a, "--connect")) {
            const char* comma = next ? std::strchr(next, ',') : nullptr;
            // Both names must be non-empty and the left one must fit with its terminator, so at
            // most 255 characters. The split is at the first comma; a later one stays in the right
            // name.
            if (!comma || comma == next || !comma[1] || comma - next >= static_cast<long>(sizeof targets[0]))
                return usage_error("--connect needs two ports: L,R.");
            std::snprintf(targets[0], sizeof targets[0], "%.*s", static_cast<int>(comma - next), next);
            std::snprintf(targets[1], sizeof targets[1], "%s", comma + 1);
            ++i;
        } else if (!std::strcmp(a, "--from")) {
            const char* colon = next ? std::strchr(next, ':') : nullptr;
            char channel[8] = "";
            // parse_number wants a string that ends after the number, so the part before the colon
            // is copied out: "3:16" gives "3" and "16". A part of 7 or more characters is not
            // copied, and the empty text then fails the range check.
            if (colon && colon - next < 7) std::snprintf(channel, sizeof channel, "%.*s", static_cast<int>(colon - next), next);
            if (!colon || !parse_number(channel, 1, 6, &from_channel) || !parse_number(colon + 1, 1, 16, &from_step))
                return usage_error("--from needs C:S with a channel from 1 to 6 and a step from 1 to 16.");
            ++i;
        } else if (!std::strcmp(a, "--midi-clock")) {
            midi_clock = true;
        } else if (!std::strcmp(a, "--sync")) {
            ++i;
            if (next && !std::strcmp(next, "midi")) follow = true;
            else if (next && !std::strcmp(next, "internal")) follow = false;
            else return usage_error("--sync needs internal or midi.");
        } else if (!std::strcmp(a, "--midi-channel")) {
            ++i;
            if (!parse_number(next, 0, 16, &midi_channel)) return usage_error("--midi-channel needs a number from 0 to 16.");
        } else if (!std::strcmp(a, "--midi-to") || !std::strcmp(a, "--midi-from")) {
            // Character 7 is the first one after "--midi-", which tells "to" from "from"; the
            // conditional picks the variable that receives the port.
            if (!next) return usage_error(a[7] == 't' ? "--midi-to needs a port." : "--midi-from needs a port.");
            (a[7] == 't' ? midi_to : midi_from) = argv[++i];
        } else if (a[0] == '-' && a[1]) {
            // A lone "-" has no second character, so it does not end here but becomes the sequence
            // path, meaning stdin.
            return usage_error("unknown option.");
        } else if (seq_path) {
            return usage_error("one sequence file only.");
        } else {
            seq_path = a;
        }
    }
    if (!seq_path && !state_path) return usage_error("no sequence file given.");

    static Sequence s;
    init_sequence(&s);
    // A SEQ is read before the sounds are loaded, and load_cli_sounds is then told by its last
    // argument that the sequence is already taken, so a saved session does not replace it.
    if (seq_path)
        if (int r = read_sequence_file("play", seq_path, &s)) return r;
    if (!arena_reserve(&g_general, kGeneralArenaSize) || !arena_reserve(&g_work, kWorkArenaSize) ||
        !init_store(&g_store)) {
        std::fputs("i'm sorry... you need more RAM.\n", stderr);
        return 1;
    }
    if (int r = load_cli_sounds("play", state_path, kit_path, slots, slot_count, &g_store, &g_work, &s, !seq_path))
        return r;
    Engine* e = engine_create(&g_general);
    if (!e || !audio_init(&g_side, e, &g_store, nullptr, &g_general, sdl_audio_device())) {
        std::fputs("i'm sorry... you need more RAM.\n", stderr);
        return 1;
    }
    g_side.capture_enabled = 0;

    // The same start as a render's output pass, so the first frames are the render's first frames.
    apply_sample_edits(&g_store, s);
    e->master_volume = static_cast<int32_t>(volume);
    engine_set_sequence(e, s);
    // Without --seed the low bit of the clock is set, so the seed is never 0: a tick of 5000 gives
    // 5001. A --seed value is passed on unchanged, 0 included.
    seed_engine(e, seed >= 0 ? static_cast<uint32_t>(seed) : (tick_ms() | 1u));
    engine_reset(e);

    // The options count from 1 and the engine from 0: --from 3:16 becomes channel 2, step 15. It
    // follows engine_reset and comes before audio_start, so playing begins at the chosen step.
    if (from_channel) {
        LockScope hold(g_side.engine_lock);
        play_from(e, &g_store, static_cast<int>(from_channel - 1), static_cast<int>(from_step - 1));
    }
    // Stored before open_audio_output, while no JACK callback is running yet.
    MidiSync& midi = g_output.period.midi;
    midi.clock_out.store(midi_clock ? 1 : 0);
    midi.follow.store(follow ? 1 : 0);
    midi.channel.store(static_cast<int>(midi_channel));

    char message[kMessageSize];
    // The return value is not needed, as g_output.backend holds the same answer. A JACK server
    // that cannot be used is not an error, even with --audio jack: the message is printed and SDL
    // plays.
    open_audio_output(&g_side, choice, connect, message);
    if (message[0]) std::fprintf(stderr, "%s\n", message);
    // A non-empty left target means --connect was given, because the parser refuses an empty side.
    // With SDL there are no ports, so the connection options have no effect.
    if ((targets[0][0] || midi_to || midi_from) && g_output.backend == kOutputJack) {
        // Side 0 is out_L and side 1 out_R. A failed connection is reported and playing goes on,
        // since the others may still work.
        for (int side = 0; side < 2 && targets[0][0]; ++side)
            if (!jack_output_connect(side, targets[side]))
                std::fprintf(stderr, "zavcli play: couldn't connect to %s.\n", targets[side]);
        if (midi_to && !jack_midi_connect(true, midi_to)) std::fprintf(stderr, "zavcli play: couldn't connect to %s.\n", midi_to);
        if (midi_from && !jack_midi_connect(false, midi_from))
            std::fprintf(stderr, "zavcli play: couldn't connect %s.\n", midi_from);
        // The server takes a new connection into its graph at the start of a cycle: two whole
        // cycles later the first note cannot miss it.
        const uint64_t cycle = jack_output_cycles();
        // Ends after about two seconds at the latest, so a server whose cycles stand still delays
        // the start but does not prevent it.
        for (int i = 0; i < 2000 && jack_output_cycles() < cycle + 2; ++i) sleep_ms(1);
    }

    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction old_int {}, old_term {};
    // Installed only now, so Ctrl+C during the loading above still ends the process at once. The
    // earlier actions are kept and put back at the end.
    sigaction(SIGINT, &action, &old_int);
    sigaction(SIGTERM, &action, &old_term);

    int result = 0;
    // Following, the master starts and stops the sequence; zav waits for it until the end.
    const bool waits = follow && g_output.backend == kOutputJack;
    // With --sync midi but no JACK backend there is no midi_in to follow, so waits is false and
    // the sequence starts at once.
    if (!waits && !audio_start(&g_side, kAudioPlaying)) {
        std::fputs("couldn't start the audio. restart zav and try again.\n", stderr);
        result = 1;
    }
    const bool terminal = isatty(STDERR_FILENO) == 1;
    const uint32_t start = tick_ms();
    while (result == 0 && !g_interrupted.load()) {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
        // 0x00000100 is 512 ms. The largest limit, 86400000 ms, fits in 32 bits. The test runs
        // once per status interval, so the end can come slightly late.
        if (seconds && tick_ms() - start >= static_cast<uint32_t>(seconds) * 1000u) break;
        sleep_ms(kStatusMs);
        if (audio_output_lost(&g_side)) {
            // Leaves the status line first, or the message would be written on top of it.
            if (terminal) std::fputc('\n', stderr);
            std::fputs("the jack server stopped.\n", stderr);
        }
        // An audio error leaves the loop instead of returning, so the output is still closed and
        // the signal actions restored.
        if (int code = poll_audio(&g_side)) {
            char text[300];
            audio_error_text(&g_side, code, text);
            std::fprintf(stderr, "%s\n", text);
            result = 1;
            break;
        }
        // A stopped sequence ends the command, except when following: there it is the normal state
        // until the master sends Start.
        if (!waits && !is_playing(&g_side)) break;
        print_status(&g_side, terminal, false);
    }
    // Runs after a failed start too. It ends the line on a terminal and is the only status printed
    // elsewhere.
    print_status(&g_side, terminal, true);
    // The output closes before the audio side shuts down, because closing may still need the
    // engine running to send a MIDI Stop. The signal actions come back last, so another Ctrl+C
    // meanwhile only sets the flag again.
    close_audio_output(&g_side);
    audio_shutdown(&g_side);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    return result;
}

#else

// Keeps the subcommand that cli.h declares linkable in a build without live audio. It returns 1,
// as the command line itself is not at fault.
int cli_play(int, char**) {
    std::fputs("zavcli play: this zavcli was built without SDL and JACK, so it cannot play.\n", stderr);
    return 1;
}

#endif
