// zavcli seq: prints the normalised text of a sequence file, or of the default sequence.
#include <cstdio>
#include <cstring>

#include "app/cli.h"
#include "storage/sequence_text.h"

namespace {

const char kUsage[] =
    "usage: zavcli seq FILE      print the normalised text of the sequence in FILE ('-' reads stdin)\n"
    "       zavcli seq --default print the text of a new, default sequence\n";

// A sequence file holds 1 to 65535 bytes.
constexpr size_t kMaxText = 65535;

}  // namespace

int cli_seq(int argc, char** argv) {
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
    } else {
        FILE* f = !std::strcmp(argv[0], "-") ? stdin : std::fopen(argv[0], "rb");
        if (!f) {
            std::fprintf(stderr, "zavcli seq: couldn't open %s.\n", argv[0]);
            return 1;
        }
        static char buf[kMaxText + 1];
        size_t n = std::fread(buf, 1, kMaxText + 1, f);
        if (f != stdin) std::fclose(f);
        buf[n > kMaxText ? kMaxText : n] = 0;
        if (n == 0 || n > kMaxText || std::strlen(buf) != n || !text_to_sequence(buf, &s)) {
            std::fputs("this sequence is damaged.\n", stderr);
            return 1;
        }
    }
    char text[kSequenceTextSize];
    sequence_to_text(s, text);
    std::fwrite(text, 1, std::strlen(text), stdout);
    return 0;
}
