/*
 * Writes a surface to disk as an 8-bit RGB PNG through libpng, converting one row at a time in a
 * single reused buffer. Each exit after the file is opened closes it and frees the libpng
 * structures.
 */
#include "ui/toolkit/png.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "ui/toolkit/surface.h"

bool save_surface_png(const Surface& s, const char* path) {
    if (!path || !s.pixels || s.width <= 0 || s.height <= 0) return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(f);
        return false;
    }
    // Allocated before setjmp and never reassigned, so the error branch can still read and free it
    // after a longjmp.
    png_byte* const row = static_cast<png_byte*>(std::malloc(static_cast<size_t>(s.width) * 3));
    // libpng reports errors by longjmp back here.
    if (!row || setjmp(png_jmpbuf(png))) {
        std::free(row);
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < s.height; ++y) {
        // Rows are stride pixels apart, which need not equal the width.
        const uint32_t* src = s.pixels + static_cast<long>(y) * s.stride;
        for (int x = 0; x < s.width; ++x) {
            // The casts keep the low 8 bits, taking red, green and blue from 0x00RRGGBB.
            row[x * 3 + 0] = static_cast<png_byte>(src[x] >> 16);
            row[x * 3 + 1] = static_cast<png_byte>(src[x] >> 8);
            row[x * 3 + 2] = static_cast<png_byte>(src[x]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::free(row);
    // Buffered data may fail only when flushed or closed. fclose stands first in the return, so it
    // runs even after a failed flush.
    bool ok = std::fflush(f) == 0;
    return std::fclose(f) == 0 && ok;
}
