// zavcli seq (not built yet).
#include <cstdio>

#include "app/cli.h"

int cli_seq(int, char**) {
    std::fprintf(stderr, "zavcli seq: not available yet\n");
    return 2;
}
