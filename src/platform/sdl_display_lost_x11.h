// The display going away under the window program on X11: a last chance to save before Xlib
// ends the process. Only the window program's SDL files and its entry point use it.
#pragma once

// When the program's display goes away under it (the X server ends or its connection drops, or
// another client destroys the window), Xlib ends the process at once. Before it does, `lost` runs
// once, on the thread that noticed, to save what can be saved; it must make no window call. The
// process then ends as before (exit code 1). Nothing happens on other video drivers.
void sdl_on_display_lost(void (*lost)(void* user), void* user);
