// make_icon: writes the program's icon as FOLDER/<size>x<size>/apps/zav.png for every icon size
// (FOLDER is an icon theme's folder, e.g. share/icons/hicolor), the same bytes on every run.
#include <cstdio>
#include <cstring>

#include "platform/folder.h"
#include "ui/toolkit/icon.h"
#include "ui/toolkit/png.h"
#include "ui/toolkit/surface.h"

namespace {

uint32_t g_pixels[kIconMaxSize * kIconMaxSize];

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs("usage: make_icon FOLDER\n  writes FOLDER/<size>x<size>/apps/zav.png\n", argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    for (int size : kIconSizes) {
        char dir[kPathSize], sub[32], path[kPathSize];
        std::snprintf(sub, sizeof sub, "%dx%d", size, size);
        bool ok = folder_make(argv[1]) && path_join(dir, argv[1], sub) && folder_make(dir) &&
                  path_join(dir, dir, "apps") && folder_make(dir) && path_join(path, dir, "zav.png");
        Surface s;
        surface_init(&s, g_pixels, size, size);
        ok = ok && render_icon(size, g_pixels) && save_surface_png(s, path);
        if (!ok) {
            std::fprintf(stderr, "make_icon: couldn't write the %s icon in %s.\n", sub, argv[1]);
            return 1;
        }
    }
    return 0;
}
