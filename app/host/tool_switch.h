#pragma once
// The tool in use: which one, entering another, and the buttons that show it.
#include <vector>

#include "app/tools/tool_mode.h"
#include "dxf/math/vec.h"

namespace pelmio {

/// How an entry into a tool ended: the tool entered, the work done at once
/// without a tool (the draw-target layer taken from the selection), or refused
/// (a locked layer, no model space, a cancelled dialog).
enum class ToolEntry { Entered, DoneAtOnce, Refused };

class ToolSwitch {
public:
    virtual ~ToolSwitch() = default;
    virtual ToolMode tool_mode() const = 0;
    /// Enters a tool; false when the entry was refused (the tool stays as it was).
    virtual bool set_tool(ToolMode mode) = 0;
    /// The entry of the command bar, guide panel and repeat key: the layer
    /// pick tools check the drawing first; false when nothing was entered.
    virtual bool activate_tool(ToolMode mode) = 0;
    /// Presses exactly the button of the active tool.
    virtual void sync_tool_buttons() = 0;
    /// The active document's unfinished points (empty without a document).
    virtual std::vector<dxf::Vec3>& tool_points() = 0;

    // The command bar
    /// `activate_tool`, telling an entry refused from one done at once.
    virtual ToolEntry activate_tool_outcome(ToolMode mode) = 0;
};

} // namespace pelmio
