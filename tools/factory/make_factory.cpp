// make_factory: writes the factory kits, demo sequences and themes into a program folder (the
// given one, or the folder of this executable), the same bytes on every run.
#include <cstdio>
#include <cstring>

#include "factory.h"
#include "platform/folder.h"
#include "platform/memory.h"

namespace {

constexpr uint32_t kFactoryWorkSize = 16u * 1024 * 1024;

const char kUsage[] =
    "usage: make_factory [FOLDER]\n"
    "  writes KITS/FACTORY, SEQS/FACTORY and THEMES into FOLDER (default: this program's folder)\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")))) {
        std::fputs(kUsage, argc > 2 ? stderr : stdout);
        return argc > 2 ? 2 : 0;
    }
    const char* root = argc == 2 ? argv[1] : program_folder();
    if (!root) {
        std::fputs("make_factory: the program's folder cannot be found.\n", stderr);
        return 1;
    }
    char full[kPathSize];
    if (!path_full(root, full)) {
        std::fputs("the file path is too long.\n", stderr);
        return 1;
    }
    Arena work;
    if (!arena_reserve(&work, kFactoryWorkSize)) {
        std::fputs("not enough memory.\n", stderr);
        return 1;
    }
    char what[kPathSize];
    const bool ok = write_factory(full, &work, what, sizeof what);
    arena_release(&work);
    if (!ok) {
        std::fprintf(stderr, "make_factory: couldn't write %s.\n", what);
        return 1;
    }
    return 0;
}
