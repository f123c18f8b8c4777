// zavcli seq: prints the normalised text of a sequence file, or of the default sequence.
#include <cstdio>
#include <cstring>

#include "app/cli.h"
#include "app/cli_input.h"
#include "storage/sequence_text.h"

namespace {

const char kUsage[] =
    "usage: zavcli seq FILE      print the normalised text of the sequence in FILE ('-' reads stdin)\n"
    "       zavcli seq --default print the text of a new, default sequence\n";

}  // namespace

int cli_seq(int argc, char** argv) {
    // The count is checked first because everything below reads argv[0]; no argument and two
    // arguments both end here.
    if (argc != 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!std::strcmp(argv[0], "--help") || !std::strcmp(argv[0], "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Sequence s;
    if (!std::strcmp(argv[0], "--default")) {
        init_sequence(&s);
    } else if (int r = read_sequence_file("seq", argv[0], &s)) {
        // A nonzero result is passed on unchanged as the exit code; s is used only after a result
        // of 0.
        return r;
    }
    char text[kSequenceTextSize];
    sequence_to_text(s, text);
    // Writes exactly the text's own bytes, with no line end added.
    std::fwrite(text, 1, std::strlen(text), stdout);
    return 0;
}
