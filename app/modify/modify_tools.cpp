#include "app/modify/modify_tools.h"

#include "app/modify/mirror_tool.h"
#include "app/modify/move_tool.h"
#include "app/modify/rotate_scale_tools.h"

namespace pelmio {

void add_modify_tools(ToolRegistry& tools, ToolHost& host) {
    tools.add(ToolMode::MOVE, std::make_unique<MoveTool>(host));
    tools.add(ToolMode::COPY, std::make_unique<CopyTool>(host));
    tools.add(ToolMode::ROTATE, std::make_unique<RotateTool>(host));
    tools.add(ToolMode::SCALE, std::make_unique<ScaleTool>(host));
    tools.add(ToolMode::MIRROR, std::make_unique<MirrorTool>(host));
}

} // namespace pelmio
