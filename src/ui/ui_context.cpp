/*
 * Holds the one static context; detaching nulls the six set-up pointers and keeps panel states.
 */
#include "ui/ui_context.h"

namespace {
UiContext g_ui;
}  // namespace

UiContext& ui_context() { return g_ui; }

void ui_context_detach() {
    UiContext& u = g_ui;
    u.live = nullptr;
    u.audio = nullptr;
    u.store = nullptr;
    u.undo = nullptr;
    u.session = nullptr;
    u.window = nullptr;
}
