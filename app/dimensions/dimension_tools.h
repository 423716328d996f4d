#pragma once
// The dimension tools: the horizontal/vertical and aligned dimensions (two
// measured points and a point on the dimension line), the radius and
// diameter dimensions (a circle or arc, then the dimension line's position)
// and the angular dimension (two lines, then where the arc goes). Each
// writes one DIMENSION as one undoable step.
#include <optional>
#include <utility>

#include "app/tools/tool.h"
#include "dxf/math/shapes.h"

namespace pelmio {

/// Signed distance of `pt` from the line p1→p2, positive on its left; the
/// distance to p1 when p1 and p2 coincide.
double point_to_line_dist(dxf::Vec2 pt, dxf::Vec2 p1, dxf::Vec2 p2);

/// DIM_LINEAR or DIM_ALIGNED, by the mode it is built with.
class LinearDimensionTool final : public Tool {
public:
    LinearDimensionTool(ToolHost& host, ToolMode mode) : Tool(host), mode_(mode) {}
    void press(dxf::Vec2 at) override;

private:
    void place(dxf::Vec2 p1, dxf::Vec2 p2, dxf::Vec2 dim_pos);
    ToolMode mode_;
};

/// DIM_RADIUS or DIM_DIAMETER, by the mode it is built with: the first click
/// picks while nothing is selected, the next places the dimension.
class RadiusDimensionTool final : public Tool {
public:
    RadiusDimensionTool(ToolHost& host, ToolMode mode) : Tool(host), mode_(mode) {}
    void press(dxf::Vec2 at) override;

private:
    void place(const dxf::EntityPtr& entity, dxf::Vec2 pos);
    ToolMode mode_;
};

/// DIM_ANGULAR. The picked lines survive entering the tool again and go
/// when another tool is entered.
class AngularDimensionTool final : public Tool {
public:
    using Tool::Tool;
    void start() override {}
    void press(dxf::Vec2 at) override;
    void cancel() override;

private:
    std::optional<dxf::Segment> line1_;
    std::optional<dxf::Segment> line2_;
};

/// Adds the five dimension tools to `tools`, each seeing the application through `host`.
void add_dimension_tools(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
