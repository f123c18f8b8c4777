#include "ui/cursor.h"

// arrow, text beam, wait, cross, up arrow, four sizing, move, no, arrow+hourglass, help, pen, hand
const uint16_t kCursorSystemIds[kCursorCount] = {32512, 32513, 32514, 32515, 32516, 32642, 32643, 32644,
                                                 32645, 32646, 32648, 32650, 32651, 32631, 32649};
static_assert(sizeof(kCursorSystemIds) / sizeof(kCursorSystemIds[0]) == 15);

namespace {
bool g_cursors_on = true;
}

CursorId cursor_from_system_id(uint32_t system_id) {
    for (int i = 0; i < kCursorCount; ++i)
        if (kCursorSystemIds[i] == system_id) return static_cast<CursorId>(i);
    return kCursorArrow;
}

void set_cursors_enabled(bool on) { g_cursors_on = on; }

CursorId cursor_for(CursorId wanted) {
    if (!g_cursors_on || wanted >= kCursorCount) return kCursorArrow;
    return wanted;
}
