#include "ui/toolkit/toolkit_context.h"

namespace {
constinit ToolkitContext g_toolkit{};  // all zero at the start: no start-up order
}  // namespace

ToolkitContext& toolkit_context() { return g_toolkit; }
