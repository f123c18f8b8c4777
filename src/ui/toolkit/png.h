// Saving a surface as a PNG file (used by tests and screenshots). Allocates one row buffer on the
// heap while writing.
#pragma once

struct Surface;

// Writes the whole surface as an 8-bit RGB PNG; false when the file could not be written.
bool save_surface_png(const Surface& surface, const char* path);
