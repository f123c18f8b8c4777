// zavcli: the headless tool. Dispatches to one subcommand per file (cli_*.cpp).
#include <cstdio>
#include <cstring>

#include "app/cli.h"
#include "app/version.h"

namespace {

// run gets the arguments that follow the command's name, and main returns its result as the exit
// status.
struct Command {
    const char* name;
    int (*run)(int, char**);
    const char* summary;
};

// Both main and usage walk this table, so a new row is callable and listed in the help at once.
const Command kCommands[] = {
    {"seq", cli_seq, "print the normalised text of a sequence file"},
    {"sample", cli_sample, "load a sample file as a channel slot would and describe it"},
    {"trace", cli_trace, "print the sequencer's events frame by frame"},
    {"render", cli_render, "render a sequence to a WAV file"},
    {"play", cli_play, "play a sequence live through JACK or SDL, without a window"},
};

// Requested help goes to stdout, while help printed after a mistake goes to stderr.
void usage(FILE* f) {
    std::fprintf(f, "usage: zavcli COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& c : kCommands) std::fprintf(f, "  %-8s %s\n", c.name, c.summary);
    std::fprintf(f, "\n'zavcli COMMAND --help' describes one command.\n");
    std::fprintf(f, "'zavcli --version' prints the version and the source commit.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Must come first, as the comparisons below read argv[1].
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        usage(stdout);
        return 0;
    }
    if (!std::strcmp(argv[1], "--version")) {
        print_version(stdout, "zavcli");
        return 0;
    }
    // For 'zavcli render a b' argc is 4, so run gets a count of 2 and a pointer to 'a'.
    for (const Command& c : kCommands)
        if (!std::strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
    std::fprintf(stderr, "zavcli: unknown command \"%s\"\n", argv[1]);
    usage(stderr);
    return 2;
}
