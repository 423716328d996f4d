#include "app/modify/modify_tools.h"

#include "app/modify/move_tool.h"

namespace pelmio {

void add_modify_tools(ToolRegistry& tools, ToolHost& host) {
    tools.add(ToolMode::MOVE, std::make_unique<MoveTool>(host));
    tools.add(ToolMode::COPY, std::make_unique<CopyTool>(host));
}

} // namespace pelmio
