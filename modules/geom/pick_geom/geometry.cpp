/*
 * Works out boxes and 2D matrix arithmetic for the extents and outlines. A box grows from an empty
 * optional through extend_box, so an absent box means that nothing has been measured yet. Bulged
 * edges become counter-clockwise arcs in bulge_arc, and arc_extent then measures those. Matrices
 * travel as optionals in which absence is the identity; compose preserves that absence, so
 * unplaced geometry passes through map_xy without any rounding.
 */
#include "modules/geom/pick_geom/geometry.h"

#include <algorithm>
#include <cmath>

#include "dxf/math/bulge.h"

namespace pelmio {

void extend_box(std::optional<Box>& into, double x, double y) {
    if (!into) {
        into = Box{x, y, x, y};
        return;
    }
    into->xmin = std::min(into->xmin, x);
    into->ymin = std::min(into->ymin, y);
    into->xmax = std::max(into->xmax, x);
    into->ymax = std::max(into->ymax, y);
}

void extend_box(std::optional<Box>& into, const Box& box) {
    extend_box(into, box.xmin, box.ymin);
    extend_box(into, box.xmax, box.ymax);
}

Box arc_extent(const dxf::Arc& arc) {
    const double cx = arc.center.x, cy = arc.center.y, r = arc.radius;
    if (arc.sweep >= dxf::TAU - 1e-12) return Box{cx - r, cy - r, cx + r, cy + r};
    std::optional<Box> box;
    extend_box(box, cx + r * std::cos(arc.start), cy + r * std::sin(arc.start));
    const double a1 = arc.start + arc.sweep;
    extend_box(box, cx + r * std::cos(a1), cy + r * std::sin(a1));
    const double quarter = dxf::PI / 2.0;
    for (int k = 0; k < 4; ++k) {
        const double q = quarter * k;
        // An axis point counts only when the sweep reaches it. With start 45° and sweep 90°, the
        // point at 90° lies 45° into the arc and widens the box, while the one at 0° lies 315°
        // ahead and is left out.
        if (dxf::normalize_rad(q - arc.start) <= arc.sweep) extend_box(box, cx + r * std::cos(q), cy + r * std::sin(q));
    }
    return *box;
}

std::optional<dxf::Arc> bulge_arc(double x1, double y1, double x2, double y2, double bulge) {
    const std::optional<dxf::BulgeArc> arc = dxf::bulge_to_arc({x1, y1}, {x2, y2}, bulge);
    if (!arc) return std::nullopt;
    double sweep = dxf::normalize_rad(arc->end_angle - arc->start_angle);
    if (sweep <= 1e-15) sweep = dxf::TAU;
    return dxf::Arc{arc->center, arc->radius, arc->start_angle, sweep};
}

std::optional<Box> bulge_extent(const std::vector<BulgeVertex>& v, bool closed) {
    if (v.empty()) return std::nullopt;
    std::optional<Box> box;
    for (const BulgeVertex& p : v) extend_box(box, p.x, p.y);
    const std::size_t n = v.size();
    // Closing adds the edge from the last vertex back to the first, which the index modulo n
    // reaches. A single vertex has no edge, closed or not.
    const std::size_t last = (closed && n > 1) ? n : n - 1;
    for (std::size_t i = 0; i < last; ++i) {
        const BulgeVertex& a = v[i];
        const BulgeVertex& b = v[(i + 1) % n];
        if (std::abs(a.bulge) < 1e-12) continue;
        if (auto arc = bulge_arc(a.x, a.y, b.x, b.y, a.bulge)) extend_box(box, arc_extent(*arc));
    }
    return box;
}

Box transform_box(const Box& box, const OptAffine& m, const std::vector<Vec2>& offsets) {
    std::optional<Box> out;
    const Vec2 corners[4] = {map_xy(m, box.xmin, box.ymin), map_xy(m, box.xmax, box.ymin), map_xy(m, box.xmax, box.ymax),
                             map_xy(m, box.xmin, box.ymax)};
    for (const Vec2& o : offsets)
        for (const Vec2& c : corners) extend_box(out, c.x + o.x, c.y + o.y);
    if (!out) return box; // no offsets: nothing moved
    return *out;
}

std::optional<Box> box_union(const std::optional<Box>& a, const std::optional<Box>& b) {
    if (!a) return b;
    if (!b) return a;
    std::optional<Box> out = a;
    extend_box(out, *b);
    return out;
}

OptAffine compose(const OptAffine& m1, const OptAffine& m2) {
    if (!m1) return m2;
    if (!m2) return m1;
    const Affine& p = *m1;
    const Affine& q = *m2;
    // The shift of m2 passes through the linear part of m1 before m1's own shift is added:
    // doubling after a shift by (3, 0) gives e = 2·3 + 0 = 6.
    return Affine{p.a * q.a + p.b * q.c, p.a * q.b + p.b * q.d, p.c * q.a + p.d * q.c,
                  p.c * q.b + p.d * q.d, p.a * q.e + p.b * q.f + p.e, p.c * q.e + p.d * q.f + p.f};
}

Vec2 map_xy(const OptAffine& m, double x, double y) {
    if (!m) return {x, y};
    return {m->a * x + m->b * y + m->e, m->c * x + m->d * y + m->f};
}

Vec2 map_dir(const OptAffine& m, double x, double y) {
    if (!m) return {x, y};
    return {m->a * x + m->b * y, m->c * x + m->d * y};
}

double mscale(const OptAffine& m) {
    if (!m) return 1.0;
    const double s = std::max(std::hypot(m->a, m->c), std::hypot(m->b, m->d));
    // Callers divide a tolerance by this value, so a collapsed matrix must not give zero.
    return s <= 1e-300 ? 1.0 : s;
}

std::optional<Similarity> similarity_of(const Affine& m) {
    const double s1 = std::hypot(m.a, m.c), s2 = std::hypot(m.b, m.d);
    if (s1 <= 1e-300) return std::nullopt;
    // Both tests are relative to the column lengths, so they judge tiny and huge placements alike:
    // the columns must be equally long and perpendicular. A negative determinant then tells a
    // mirrored map from a plain rotation.
    if (std::abs(s1 - s2) > 1e-9 * std::max(s1, s2)) return std::nullopt;
    if (std::abs(m.a * m.b + m.c * m.d) > 1e-9 * s1 * s2) return std::nullopt;
    return Similarity{s1, std::atan2(m.c, m.a), m.a * m.d - m.b * m.c < 0};
}

} // namespace pelmio
