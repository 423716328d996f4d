#pragma once
// The draw tools: each gathers its points in the active document (or picks
// a shape), adds one entity on the draw-target layer when the last point
// arrives and stays in its tool for the next shape. A
// shape of no size (its defining distance 1e-09 or less) creates nothing: the
// points are cleared and the tool starts over.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/tools/tool.h"
#include "app/tools/tool_values.h"
#include "core/commands/add_commands.h"
#include "modules/draw/draw_geom/draw_geom.h"

namespace pelmio {

/// The steps every draw tool shares.
class DrawTool : public Tool {
public:
    DrawTool(ToolHost& host, ToolMode mode) : Tool(host), mode_(mode) {}

protected:
    /// Records the click among the shape's points and returns them.
    std::vector<dxf::Vec3>& record_point(dxf::Vec2 at);
    /// The command that adds one entity by `method` on the draw-target layer.
    CommandPtr add_command(const char* method, RecipeArgs args,
                           std::map<std::string, dxf::RecipeValue> options = {});
    /// Runs the shape's command and shows `done` when it ran.
    void add_shape(const CommandPtr& command, const QString& done, int timeout_ms = DONE_MS);
    /// Clears the points, the ortho anchor and the preview: the shape is done.
    void end_shape();
    /// A shape of no size: nothing is created and the tool starts over.
    void refuse_degenerate();
    /// Makes `at` the ortho anchor, shows `text` until replaced and, when
    /// asked, opens the number box for the next point.
    void anchor_and_prompt(dxf::Vec2 at, const QString& text, bool number_input = true);
    /// A POINT on the draw-target layer, with the point display first when
    /// points are invisible, as one command named `batch_name` in that case.
    bool add_point(dxf::Vec2 at, const char* batch_name);

    static constexpr int DONE_MS = 3000;
    const ToolMode mode_;
};

class LineTool final : public DrawTool {
public:
    explicit LineTool(ToolHost& host) : DrawTool(host, ToolMode::LINE) {}
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
};

/// POLYLINE and SPLINE: any number of points, finished by Enter, a right
/// click on nothing or Esc; the polyline takes two points at least, the
/// spline three.
class PointChainTool final : public DrawTool {
public:
    using DrawTool::DrawTool;
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
    /// Adds the shape when it has enough points; false (nothing done) otherwise.
    bool finish() override;
    /// Adds the shape of the points so far; a spline of fewer than three is
    /// dropped with a notice, a polyline of fewer than two left as it is.
    void finalize();
};

class CircleTool final : public DrawTool {
public:
    explicit CircleTool(ToolHost& host) : DrawTool(host, ToolMode::CIRCLE) {}
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
};

/// The arc by its centre, start point and end direction.
class ArcTool final : public DrawTool {
public:
    explicit ArcTool(ToolHost& host) : DrawTool(host, ToolMode::ARC) {}
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
};

/// RECTANGLE and REVCLOUD: two opposite corners.
class CornersTool final : public DrawTool {
public:
    using DrawTool::DrawTool;
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
};

class EllipseTool final : public DrawTool {
public:
    explicit EllipseTool(ToolHost& host) : DrawTool(host, ToolMode::ELLIPSE) {}
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
};

/// The regular polygon by its centre and a radius point; the side count is
/// asked at the first click and kept while the tool runs, also when it is
/// entered again.
class PolygonTool final : public DrawTool {
public:
    explicit PolygonTool(ToolHost& host) : DrawTool(host, ToolMode::POLYGON) {}
    void start() override {}
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
    void cancel() override { params_.reset(); }
    /// The side count and kind of this run; none until asked.
    const std::optional<PolygonParams>& params() const { return params_; }

private:
    std::optional<PolygonParams> params_;
};

/// The POINT display command that makes points visible when the drawing's
/// display mode hides them ($PDMODE 0 or none), else null.
CommandPtr point_display_command(dxf::Document* doc);

/// Single POINTs where clicked.
class PointTool final : public DrawTool {
public:
    explicit PointTool(ToolHost& host) : DrawTool(host, ToolMode::POINT_DRAW) {}
    void press(dxf::Vec2 at) override;
};

/// A POINT at the centre of a picked shape, or midway between two points
/// clicked on empty space; the first of those is kept while the tool runs.
class CenterPointTool final : public DrawTool {
public:
    explicit CenterPointTool(ToolHost& host) : DrawTool(host, ToolMode::CENTER_POINT) {}
    void start() override {}
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
    void cancel() override { pending_.clear(); }
    /// The empty-space point waiting for its second.
    const std::vector<dxf::Vec2>& pending() const { return pending_; }

private:
    void add_center(dxf::Vec2 at, const QString& label);
    std::vector<dxf::Vec2> pending_;
};

/// Adds the draw tools to `tools`, each seeing the application through `host`.
void add_draw_tools(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
