// zavcli render (not built yet).
#include <cstdio>

#include "app/cli.h"

int cli_render(int, char**) {
    std::fprintf(stderr, "zavcli render: not available yet\n");
    return 2;
}
