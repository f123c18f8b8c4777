// zavcli sample (not built yet).
#include <cstdio>

#include "app/cli.h"

int cli_sample(int, char**) {
    std::fprintf(stderr, "zavcli sample: not available yet\n");
    return 2;
}
