#pragma once
// The tools that look at the drawing without changing it: the zoom window,
// the distance between two points and the coordinates of one.
#include "app/tools/tool.h"

namespace pelmio {

class ZoomWindowTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
};

class MeasureDistTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
};

class MeasureIdTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
};

/// Adds the three tools to `tools`, each seeing the application through `host`.
void add_view_tools(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
