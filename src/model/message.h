// Composing a user-facing message: a fixed template with at most one "%s" hole and the one text
// that fills it. No allocation: the caller gives the buffer.
#pragma once
#include <cstdint>

// Writes pattern into out with its first "%s" replaced by arg (null fills nothing), cut to
// out_size - 1 characters. A null pattern writes "".
void format_message(const char* pattern, const char* arg, char* out, uint32_t out_size);
