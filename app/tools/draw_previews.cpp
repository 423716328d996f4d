#include "app/tools/draw_previews.h"

#include <QPainterPath>

#include <numbers>
#include <vector>

#include "app/main_window.h"
#include "app/tools/draw_geometry.h"
#include "app/tools/draw_steps.h"
#include "dxf/math/angles.h"

namespace pelmio {
namespace {

using draw_steps::xy;

using dxf::DEG;

std::vector<dxf::Vec2> closed(std::vector<dxf::Vec2> ring) {
    if (!ring.empty()) ring.push_back(ring.front());
    return ring;
}

/// Shows the points when they make a shape, else clears: the cursor gives none.
void show_or_clear(ToolPreview& preview, const std::vector<dxf::Vec2>& points) {
    if (points.empty()) preview.clear();
    else preview.show_polyline(points);
}

} // namespace

bool draw_tool_preview(MainWindow& w, ToolMode mode, double wx, double wy) {
    ToolPreview* preview = w.viewport ? w.viewport->tool_preview() : nullptr;
    if (!preview || !w._doc()) return false;
    const std::vector<dxf::Vec3>& points = w._tool_points();
    const std::size_t n = points.size();
    const dxf::Vec2 cursor{wx, wy};
    using T = ToolMode;
    switch (mode) {
    case T::LINE:
        if (n != 1) return false;
        preview->show_line(points[0].x, points[0].y, wx, wy);
        return true;
    case T::POLYLINE:
    case T::SPLINE: {
        if (n < 1) return false;
        std::vector<dxf::Vec2> through;
        through.reserve(n + 1);
        for (const dxf::Vec3& p : points) through.push_back(xy(p));
        through.push_back(cursor);
        preview->show_polyline(through);
        return true;
    }
    case T::RECTANGLE:
    case T::REVCLOUD:
        if (n != 1) return false;
        preview->show_polyline(closed(rectangle_vertices(xy(points[0]), cursor)));
        return true;
    case T::POLYGON:
        if (n != 1 || !w.progress._polygon_params) return false;
        show_or_clear(*preview, closed(polygon_vertices(xy(points[0]), cursor, *w.progress._polygon_params)));
        return true;
    case T::ELLIPSE:
        if (n == 1) preview->show_line(points[0].x, points[0].y, wx, wy);
        else if (n == 2) show_or_clear(*preview, ellipse_outline(xy(points[0]), xy(points[1]), cursor));
        else return false;
        return true;
    case T::CIRCLE:
        if (n != 1) return false;
        preview->show_circle(points[0].x, points[0].y, xy(points[0]).distance(cursor));
        return true;
    case T::ARC:
        if (n == 1) {
            preview->show_line(points[0].x, points[0].y, wx, wy);
        } else if (n == 2) {
            const CenterArc arc = arc_by_center(xy(points[0]), xy(points[1]), cursor);
            preview->show_arc(arc.center.x, arc.center.y, arc.radius, arc.start_angle * DEG, arc.end_angle * DEG);
        } else {
            return false;
        }
        return true;
    case T::CIRCLE_2P:
    case T::CIRCLE_3P:
    case T::ARC_3P:
        if (n < 1) return false;
        preview->show_path(w._circle_arc_ghost(mode, points, wx, wy));
        return true;
    default: return false;
    }
}

} // namespace pelmio
