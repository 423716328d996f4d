/*
 * Fills the tool registry with one object for each modify mode, so that a mode can be looked up
 * and its tool driven through the common Tool interface.
 */
#include "app/modify/modify_tools.h"

#include "app/modify/align_tool.h"
#include "app/modify/array_tool.h"
#include "app/modify/break_tools.h"
#include "app/modify/corner_tool.h"
#include "app/modify/lengthen_tool.h"
#include "app/modify/mirror_tool.h"
#include "app/modify/move_tool.h"
#include "app/modify/offset_tool.h"
#include "app/modify/parametric_tool.h"
#include "app/modify/rotate_scale_tools.h"
#include "app/modify/trim_tool.h"

namespace pelmio {

// The registry takes ownership of the tools through unique_ptr. They go on calling `host` after
// this returns, so it has to outlive them.
void add_modify_tools(ToolRegistry& tools, ToolHost& host) {
    tools.add(ToolMode::MOVE, std::make_unique<MoveTool>(host));
    tools.add(ToolMode::COPY, std::make_unique<CopyTool>(host));
    tools.add(ToolMode::ROTATE, std::make_unique<RotateTool>(host));
    tools.add(ToolMode::SCALE, std::make_unique<ScaleTool>(host));
    tools.add(ToolMode::MIRROR, std::make_unique<MirrorTool>(host));
    tools.add(ToolMode::OFFSET, std::make_unique<OffsetTool>(host));
    tools.add(ToolMode::ARRAY_POLAR, std::make_unique<ArrayPolarTool>(host));
    tools.add(ToolMode::ALIGN, std::make_unique<AlignTool>(host));
    tools.add(ToolMode::LENGTHEN, std::make_unique<LengthenTool>(host));
    tools.add(ToolMode::TRIM, std::make_unique<TrimTool>(host));
    tools.add(ToolMode::PARAMETRIC, std::make_unique<ParametricTool>(host));
    // One class serves these three modes; each gets a separate object that is told its mode, so
    // state held in one is not shared with the others.
    for (ToolMode mode : {ToolMode::CORNER, ToolMode::CHAMFER, ToolMode::FILLET})
        tools.add(mode, std::make_unique<TwoLineTool>(host, mode));
    add_break_tools(tools, host);
}

} // namespace pelmio
