/*
 * Turns a closed path whose edges are straight or bulged into arcs, points, an area and a bounding
 * box. The three path functions send each edge through bulge_arc, where no result means a straight
 * edge, and the last vertex joins back to the first.
 */
#include "modules/hatch_boundary/bulge_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmio::hatch_boundary {

namespace {
constexpr double PATH_TAU = 2.0 * std::numbers::pi;
} // namespace

std::optional<EdgeArc> bulge_arc(Vec2 p0, Vec2 p1, double bulge) {
    const double dx = p1.x - p0.x, dy = p1.y - p0.y;
    const double c = std::hypot(dx, dy);
    if (!(c >= 1e-300) || std::abs(bulge) < 1e-12 || !std::isfinite(bulge)) return std::nullopt;
    // The bulge is the tangent of a quarter of the sweep, so h is the signed distance from the
    // chord's midpoint to the centre, positive to the left. From (0,0) to (2,0) with bulge 1, h is
    // 0, the centre (1,0) and the sweep half a turn anticlockwise.
    const double h = c / 2.0 * (1.0 - bulge * bulge) / (2.0 * bulge);
    const double cx = (p0.x + p1.x) / 2.0 + h * (-dy / c);
    const double cy = (p0.y + p1.y) / 2.0 + h * (dx / c);
    EdgeArc a;
    a.cx = cx;
    a.cy = cy;
    a.r = std::hypot(p0.x - cx, p0.y - cy);
    a.start = std::atan2(p0.y - cy, p0.x - cx);
    a.sweep = 4.0 * std::atan(bulge);
    return a;
}

std::vector<Vec2> path_points(const BulgePath& path, int arc_segments) {
    std::vector<Vec2> out;
    const std::size_t n = path.size();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const BulgeVertex& v = path[i];
        out.push_back(v.point);
        const auto arc = bulge_arc(v.point, path[(i + 1) % n].point, v.bulge);
        if (!arc || n < 2) continue;
        // arc_segments counts pieces per full circle: 64 gives a half circle 32 pieces. The loop
        // adds the 31 inner points, as the end point is the next vertex.
        const int k = std::max(2, static_cast<int>(std::ceil(std::abs(arc->sweep) / PATH_TAU * arc_segments)));
        for (int j = 1; j < k; ++j) {
            const double t = arc->start + arc->sweep * j / k;
            out.push_back({arc->cx + arc->r * std::cos(t), arc->cy + arc->r * std::sin(t)});
        }
    }
    return out;
}

double path_area(const BulgePath& path) {
    const std::size_t n = path.size();
    if (n == 0) return 0.0;
    const Vec2 o = path[0].point;
    double twice = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = path[i].point, b = path[(i + 1) % n].point;
        twice += (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
        // Adds twice the signed circular segment between chord and arc. Two vertices with bulge 1
        // and radius 1 have no polygon area, but each edge adds pi, so the result is pi.
        if (const auto arc = bulge_arc(a, b, path[i].bulge))
            twice += arc->r * arc->r * (arc->sweep - std::sin(arc->sweep));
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
        const double quarter = std::numbers::pi / 2.0;
        // An arc can pass its end points only at multiples of a quarter turn, so those within the
        // sweep are added too.
        for (double k = std::ceil(lo / quarter); k * quarter <= hi; k += 1.0)
            add(arc->cx + arc->r * std::cos(k * quarter), arc->cy + arc->r * std::sin(k * quarter));
    }
    return box;
}

} // namespace pelmio::hatch_boundary
