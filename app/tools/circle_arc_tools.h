#pragma once
// The circle by two points, the circle by three points and the arc by three
// points: a click refuses a point that gives no shape and keeps the earlier
// ones, and the preview is built by the same constructions as the click, so
// what follows the cursor is what the click adds.
#include <QPainterPath>

#include "app/tools/draw_tools.h"

namespace pelmio {

/// A preview of these tools whose radius exceeds this many times the
/// points' span is shown as the open polyline instead.
inline constexpr double CIRCLE_ARC_GHOST_MAX_RATIO = 10000.0;

/// What CIRCLE_2P, CIRCLE_3P or ARC_3P would add with `points` so far and the
/// cursor at `cursor`; empty for no points.
QPainterPath circle_arc_ghost(ToolMode tool, const std::vector<dxf::Vec3>& points, dxf::Vec2 cursor);

/// One of CIRCLE_2P, CIRCLE_3P and ARC_3P, by the mode it is built with.
class CircleArcTool final : public DrawTool {
public:
    using DrawTool::DrawTool;
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;

private:
    struct Construction;
    Construction construct(const std::vector<dxf::Vec3>& points);
    void refuse_point(const std::vector<dxf::Vec3>& points, const QString& reason);
};

/// Adds the three tools to `tools`, each seeing the application through `host`.
void add_circle_arc_tools(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
