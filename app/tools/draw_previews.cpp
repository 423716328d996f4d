#include "app/tools/draw_previews.h"

namespace pelmio {

bool draw_tool_preview(MainWindow&, ToolMode, double, double) { return false; }

} // namespace pelmio
