/*
 * Fills a message template by splitting it at its hole, so the pattern reaches snprintf as text
 * and never as the format.
 */
#include "model/message.h"

#include <cstdio>
#include <cstring>

void format_message(const char* pattern, const char* arg, char* out, uint32_t out_size) {
    if (!out || out_size == 0) return;
    out[0] = 0;
    if (!pattern) return;
    const char* hole = std::strstr(pattern, "%s");
    if (!hole) {
        std::snprintf(out, out_size, "%s", pattern);
        return;
    }
    std::snprintf(out, out_size, "%.*s%s%s", static_cast<int>(hole - pattern), pattern, arg ? arg : "", hole + 2);
}
