// A stand-in main screen for the window frame's tests: the background panels, the title, a short
// message and the logo, drawn from the frame's state. No allocation.
#pragma once
#include "ui/main_window.h"

extern const char kPlaceholderMessage[];

// The screen's hooks; user is the main window.
MainScreen placeholder_screen(MainWindow* mw);
