#pragma once
// The area and angle measuring tools: they read the drawing and report in the
// status bar, the result panel and the cursor readout, never changing it.
#include <optional>
#include <utility>
#include <vector>

#include "app/tools/tool.h"
#include "modules/geom/measure_geom/measure_geom.h"

namespace pelmio {

/// The label of a kind of area measurement, as the panel and status bar show it.
QString area_kind_name(const std::string& kind);

/// The smallest selectable HATCH of the model space whose outer boundary holds
/// `at`, with its measured shape; of equal areas the first in drawing order.
std::pair<dxf::EntityPtr, std::optional<measure_geom::ClosedShape>> hatch_at(HostDocument& documents,
                                                                             HostPicking& picking, HostCanvas& canvas,
                                                                             dxf::Vec2 at);

class MeasureAreaTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override { return preview(at); }
    bool finish() override;
    std::string hud_note(dxf::Vec2 at) override;
    void cancel() override { _done_shape.clear(); }

    /// Closes the clicked corners and reports them; false when refused (the corners stay).
    bool close();
    /// The rings of the last area measured, kept filled on the canvas.
    const std::vector<measure_geom::Ring>& done_shape() const { return _done_shape; }

private:
    std::optional<measure_geom::ClosedShape> shape_at(dxf::Vec2 at);
    void report(const measure_geom::ClosedShape& shape, const QString& note = {});
    bool preview(std::optional<dxf::Vec2> cursor);
    std::vector<measure_geom::Point> corners();

    std::vector<measure_geom::Ring> _done_shape;
};

class MeasureAngleTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override { return preview(at); }
    std::string hud_note(dxf::Vec2 at) override;
    void cancel() override {
        _first.reset();
        _pts.clear();
    }

private:
    /// The first line of the two-lines way: its segment and where it was clicked.
    struct FirstLine {
        dxf::Vec2 start, end, click;
    };
    /// One click of the three-point way: vertex, first point, second point.
    void point(dxf::Vec2 at);
    void report(const measure_geom::AngleResult& result, bool lines, const QString& note = {});
    bool preview(std::optional<dxf::Vec2> cursor);

    std::optional<FirstLine> _first;
    /// Kept here rather than in the tool points, so that typed input does not start.
    std::vector<dxf::Vec2> _pts;
};

/// Adds the measuring tools to `tools`, each seeing the application through `host`.
void add_measure_tools(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
