#pragma once
// The base-point copy and paste tools: they copy and paste through their
// host, and read and note the base point in the process's clipboard state.
#include "app/tools/tool.h"

namespace pelmio {

/// COPY_BASE or PASTE_BASE, by the mode it is built with.
class BasePointTool final : public Tool {
public:
    BasePointTool(ToolHost& host, ToolMode mode) : Tool(host), mode_(mode) {}
    void press(dxf::Vec2 at) override;

private:
    /// COPY_BASE: picks while nothing is selected; else copies the selection
    /// with the click as its base point and returns to SELECT.
    void copy(dxf::Vec2 at);
    /// PASTE_BASE: pastes the clipboard with its base point on the click; the
    /// tool stays, so every click stamps another set.
    void paste(dxf::Vec2 at);
    ToolMode mode_;
};

/// Adds the two tools to `tools`, each seeing the application through `host`.
void add_base_point_tools(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
