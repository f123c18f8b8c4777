// A stand-in main screen until the real one is built: the background panels, the title, a short
// message and the logo, drawn from the frame's state. No allocation.
#pragma once
#include "ui/main_window.h"

extern const char kPlaceholderMessage[];

// The screen's hooks; user is the main window.
MainScreen placeholder_screen(MainWindow* mw);
