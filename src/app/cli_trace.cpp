// zavcli trace (not built yet).
#include <cstdio>

#include "app/cli.h"

int cli_trace(int, char**) {
    std::fprintf(stderr, "zavcli trace: not available yet\n");
    return 2;
}
