/*
 * Answers cursor requests through one flag in the toolkit context; ids from kCursorCount up also
 * give the arrow.
 */
#include "ui/toolkit/cursor.h"

#include "ui/toolkit/toolkit_context.h"

namespace {

bool& g_cursors_off = toolkit_context().cursors_off;

}  // namespace

void set_cursors_enabled(bool on) { g_cursors_off = !on; }

CursorId cursor_for(CursorId wanted) {
    if (g_cursors_off || wanted >= kCursorCount) return kCursorArrow;
    return wanted;
}
