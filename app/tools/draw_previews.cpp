/*
 * Draws the shape that the next click would finish, from the points gathered so far and the
 * cursor. It only reads the window's points and parameters, and its false result leaves the
 * preview untouched for the caller.
 */
#include "app/tools/draw_previews.h"

#include <QPainterPath>

#include <numbers>
#include <vector>

#include "app/main_window.h"
#include "app/tools/draw_geometry.h"
#include "app/tools/draw_steps.h"

namespace pelmio {
namespace {

using draw_steps::xy;


// Repeats the first point so the polyline closes; an empty ring stays empty, which show_or_clear
// relies on.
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
    case T::POLYGON:
        // Needs exactly the centre and the parameters already chosen.
        if (n != 1 || !w.progress._polygon_params) return false;
        show_or_clear(*preview, closed(polygon_vertices(xy(points[0]), cursor, *w.progress._polygon_params)));
        return true;
    case T::CIRCLE_2P:
    case T::CIRCLE_3P:
    case T::ARC_3P:
        // One point is enough here; _circle_arc_ghost gets the mode and all points.
        if (n < 1) return false;
        preview->show_path(w._circle_arc_ghost(mode, points, wx, wy));
        return true;
    default: return false;
    }
}

} // namespace pelmio
