#include "ui/toolkit/cursor.h"

#include "ui/toolkit/toolkit_context.h"

namespace {

bool& g_cursors_on = toolkit_context().cursors_on;

}  // namespace

void set_cursors_enabled(bool on) { g_cursors_on = on; }

CursorId cursor_for(CursorId wanted) {
    if (!g_cursors_on || wanted >= kCursorCount) return kCursorArrow;
    return wanted;
}
