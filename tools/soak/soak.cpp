// zav_soak: hours of audio from the engine under a random editor, checked as it goes.
//
//   zav_soak [--hours H | --minutes M] [--seed S] [--dir FOLDER] [--silent-minutes N]
//            [--stuck-minutes N] [--growth-kb N] [--no-rss] [--verbose]
//
// Prints a line per hour of audio and a summary; exits 1 when a check fails, 2 on bad arguments.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "soak.h"

namespace {

// Returns 2, the exit status for bad arguments, so that main can print the text and leave in one
// statement with return usage().
int usage() {
    std::fprintf(stderr,
                 "usage: zav_soak [--hours H | --minutes M] [--seed S] [--dir FOLDER] [--silent-minutes N]\n"
                 "                [--stuck-minutes N] [--growth-kb N] [--no-rss] [--verbose]\n");
    return 2;
}

// Accepts text only when strtod consumes all of it: "1.5" gives 1.5, while "12x", an empty
// argument and "-3" are refused.
bool number(const char* text, double* out) {
    char* end = nullptr;
    *out = std::strtod(text, &end);
    return end != text && *end == 0 && *out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    double hours = 6;
    uint32_t seed = 1;
    char folder[256];
    // The process id keeps the default folders of two simultaneous runs apart; this matters
    // because the soak deletes its folder when it ends.
    std::snprintf(folder, sizeof folder, "/tmp/zav_soak.%ld", static_cast<long>(getpid()));
    SoakLimits limits = default_soak_limits();
    bool minute_lines = false;
    // The order of the branches matters. Options without a value come first, then the test that a
    // value follows, then --dir, whose value is plain text. What remains must be followed by a
    // number, which is parsed before the option's name is known to be valid.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool has_value = i + 1 < argc;
        double v = 0;
        if (!std::strcmp(a, "--no-rss")) {
            limits.check_rss = false;
        } else if (!std::strcmp(a, "--verbose")) {
            minute_lines = true;
        } else if (!has_value) {
            return usage();
        } else if (!std::strcmp(a, "--dir")) {
            std::snprintf(folder, sizeof folder, "%s", argv[++i]);
        } else if (!number(argv[++i], &v)) {
            return usage();
        } else if (!std::strcmp(a, "--hours")) {
            hours = v;
        } else if (!std::strcmp(a, "--minutes")) {
            // Kept in hours like the default, so 90 minutes become 1.5 and the last of --hours and
            // --minutes wins.
            hours = v / 60;
        } else if (!std::strcmp(a, "--seed")) {
            seed = static_cast<uint32_t>(v);
        } else if (!std::strcmp(a, "--silent-minutes")) {
            limits.silent_minutes = static_cast<uint32_t>(v);
        } else if (!std::strcmp(a, "--stuck-minutes")) {
            limits.stuck_minutes = static_cast<uint32_t>(v);
        } else if (!std::strcmp(a, "--growth-kb")) {
            limits.growth_kb = static_cast<uint32_t>(v);
        } else {
            return usage();
        }
    }

    // The empty initialiser leaves reset_check_minutes at 0, which run_soak takes as ten minutes.
    SoakOptions options{};
    // Adding 0.5 rounds to the nearest frame, because the cast alone would cut a product that
    // lands just below a whole number. One minute gives 2646000 frames.
    options.frames = static_cast<uint64_t>(hours * 3600.0 * kSoakRate + 0.5);
    options.seed = seed;
    options.folder = folder;
    options.limits = limits;
    options.log = stdout;
    options.minute_lines = minute_lines;
    std::printf("soak: %.3g h of audio, seed %u, blocks of %u frames\n", hours, seed, kSoakBlockFrames);
    // Flushed now, as stdout may be buffered and the next line can be an hour of audio away.
    std::fflush(stdout);

    SoakReport r;
    const bool ok = run_soak(options, &r);
    // Uses the frames actually rendered, which are fewer than requested after an early failure.
    const double audio = static_cast<double>(r.frames) / kSoakRate;
    std::printf("soak: %s: %.0f s of audio in %.1f s, %.1fx real time; %u edits (%u sound loads, %u previews, "
                "%u restarts, %u plays from a step, %u reverts), %u reset checks; peak %d, mix peak %lld (%llu samples clamped); "
                "hash %016llx\n",
                ok ? "ok" : "FAILED", audio, r.seconds, r.seconds > 0 ? audio / r.seconds : 0.0, r.edits, r.loads,
                r.previews, r.restarts, r.plays_from, r.reverts, r.reset_checks, r.peak, static_cast<long long>(r.mix_peak),
                static_cast<unsigned long long>(r.mix_clamped), static_cast<unsigned long long>(r.hash));
    std::printf("soak: rss %u kB at start, %u kB after the first minute, %u kB at the end (hwm %u kB); "
                "general arena %u bytes; work arena %u used, %u committed; sample arenas %u used, %u committed\n",
                r.start.rss_kb, r.settled.rss_kb, r.end.rss_kb, r.end.hwm_kb, r.end.general_used, r.end.work_used,
                r.end.work_committed, r.end.slots_used, r.end.slots_committed);
    return ok ? 0 : 1;
}
