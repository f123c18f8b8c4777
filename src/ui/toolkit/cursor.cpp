#include "ui/toolkit/cursor.h"

namespace {

bool g_cursors_on = true;

}  // namespace

void set_cursors_enabled(bool on) { g_cursors_on = on; }

CursorId cursor_for(CursorId wanted) {
    if (!g_cursors_on || wanted >= kCursorCount) return kCursorArrow;
    return wanted;
}
