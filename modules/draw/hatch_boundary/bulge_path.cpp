/*
 * Turns closed bulge paths into points, an area and a bounding box. The three walks go over the
 * vertices once, close the loop through (i + 1) % n and ask bulge_arc for the arc of the edge
 * leaving vertex i. An empty answer makes that edge a plain chord, so straight and bulged edges
 * share one loop.
 */
#include "modules/draw/hatch_boundary/bulge_path.h"

#include <algorithm>
#include <cmath>

#include "dxf/math/angles.h"

namespace pelmio::hatch_boundary {

namespace {
} // namespace

std::optional<EdgeArc> bulge_arc(Vec2 p0, Vec2 p1, double bulge) { return dxf::bulge_edge_arc(p0, p1, bulge, 1e-300); }

std::vector<Vec2> path_points(const BulgePath& path, int arc_segments) {
    std::vector<Vec2> out;
    const std::size_t n = path.size();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const BulgeVertex& v = path[i];
        out.push_back(v.point);
        const auto arc = bulge_arc(v.point, path[(i + 1) % n].point, v.bulge);
        if (!arc || n < 2) continue;
        // With arc_segments 32 a half circle gives ceil(0.5 · 32) = 16 steps, hence 15 inner
        // points. The minimum of 2 keeps at least one inner point, so a shallow arc does not
        // collapse into its chord.
        const int k = std::max(2, static_cast<int>(std::ceil(std::abs(arc->sweep) / dxf::TAU * arc_segments)));
        for (int j = 1; j < k; ++j) {
            const double t = arc->start + arc->sweep * j / k;
            out.push_back({arc->center.x + arc->radius * std::cos(t), arc->center.y + arc->radius * std::sin(t)});
        }
    }
    return out;
}

double path_area(const BulgePath& path) {
    const std::size_t n = path.size();
    if (n == 0) return 0.0;
    // Cross products are taken relative to the first vertex, which keeps digits that large world
    // coordinates would cancel away.
    const Vec2 o = path[0].point;
    double twice = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = path[i].point, b = path[(i + 1) % n].point;
        twice += (a - o).det(b - o);
        if (const auto arc = bulge_arc(a, b, path[i].bulge)) twice += 2.0 * arc->segment_area();
    }
    return std::abs(twice) / 2.0;
}

std::optional<Box> path_box(const BulgePath& path) {
    if (path.empty()) return std::nullopt;
    Box box{path[0].point.x, path[0].point.y, path[0].point.x, path[0].point.y};
    const auto add = [&box](double x, double y) {
        box.xmin = std::min(box.xmin, x);
        box.ymin = std::min(box.ymin, y);
        box.xmax = std::max(box.xmax, x);
        box.ymax = std::max(box.ymax, y);
    };
    const std::size_t n = path.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = path[i].point;
        add(a.x, a.y);
        const auto arc = bulge_arc(a, path[(i + 1) % n].point, path[i].bulge);
        if (!arc) continue;
        const double lo = std::min(arc->start, arc->start + arc->sweep);
        const double hi = std::max(arc->start, arc->start + arc->sweep);
        const double quarter = dxf::PI / 2.0;
        // Visits the quarter turns inside the span, where a circle reaches its extreme x or y. For
        // a span from 45° to 135°, k starts at ceil(0.5) = 1 and adds the top point; k = 2 (180°)
        // is past the end.
        for (double k = std::ceil(lo / quarter); k * quarter <= hi; k += 1.0)
            add(arc->center.x + arc->radius * std::cos(k * quarter), arc->center.y + arc->radius * std::sin(k * quarter));
    }
    return box;
}

} // namespace pelmio::hatch_boundary
