#pragma once
// The live previews of the draw tools still routed by the window: what the
// next click of POLYGON and the point-defined circles and arcs would create,
// drawn through the canvas's preview item.
#include "app/tools/tool_mode.h"

namespace pelmio {

class MainWindow;

/// Shows the preview of a draw tool's next click at the cursor; false when
/// the tool and its points call for no draw-tool preview (the caller goes on).
bool draw_tool_preview(MainWindow& w, ToolMode mode, double wx, double wy);

} // namespace pelmio
