// Clipboard text: the small interface the window layer implements over the system clipboard
// (tests install a fake). Nothing is allocated.
#pragma once
#include <cstdint>

struct Clipboard {
    void* context;
    // Replaces the clipboard's contents by text; false when the clipboard could not be set.
    bool (*set_text)(void* context, const char* text);
    // Copies the clipboard's text into out, cut to out_size - 1 bytes and NUL-terminated, and sets
    // *length to the length of the whole text (0 when the clipboard holds no text). False when the
    // clipboard could not be read at all.
    bool (*get_text)(void* context, char* out, uint32_t out_size, uint32_t* length);
};
