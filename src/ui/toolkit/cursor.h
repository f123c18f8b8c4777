// The "CURSORS" switch that turns the program's own cursors off, and the cursor shown for a request.
// The shapes themselves are the platform's (platform/cursor_kind.h). No allocation.
#pragma once
#include "platform/cursor_kind.h"

// Turns the program's cursors on or off (setting "CURSORS"; on by default).
void set_cursors_enabled(bool on);
// The cursor to show for a request: the arrow for anything while the cursors are off.
CursorId cursor_for(CursorId wanted);
