#include "ui/toolkit/toolkit_context.h"

namespace {
ToolkitContext g_toolkit;
}  // namespace

ToolkitContext& toolkit_context() { return g_toolkit; }
