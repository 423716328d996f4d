#pragma once
// What a tool sees of the application, as the union of its roles: the active
// document and its history, picking and the selection, the canvas, the
// prompts and dialogs, the dimension settings and the window's other
// features. A tool's entry points take the whole host; the helpers and steps
// inside a tool take only the roles they use, so a test can drive them with
// a fake of just those roles. The window is one host; a test drives a whole
// tool with a small fake of its own.
#include "app/tools/host_canvas.h"
#include "app/tools/host_dimensions.h"
#include "app/tools/host_document.h"
#include "app/tools/host_features.h"
#include "app/tools/host_picking.h"
#include "app/tools/host_prompts.h"

namespace pelmio {

class ToolHost : public HostDocument,
                 public HostPicking,
                 public HostCanvas,
                 public HostPrompts,
                 public HostDimensions,
                 public HostFeatures {};

} // namespace pelmio
