// The toolkit's one context: the back buffer and dirty list, the widget table and what the widgets
// call out to, the open modal panels, the active colours and the cursor switch. One static record,
// all zero at the start (so it takes no room in the program file).
#pragma once

#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/surface.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/widgets.h"

struct ToolkitContext {
    SurfaceState surface;
    WidgetState widgets;
    WidgetLinks widget_links;
    ModalStack modals;
    ThemeColours colours;
    bool cursors_off;  // every shape is the arrow
};

ToolkitContext& toolkit_context();
