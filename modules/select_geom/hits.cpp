// The region tests: segment and point predicates as plain loops over flat
// arrays, and the fence, window-polygon and crossing-polygon decisions that
// settle what the boxes decide before building any shape.
#include <algorithm>
#include <cmath>
#include <limits>

#include "modules/select_geom/select_geom.h"
#include "modules/select_geom/type_sets.h"

namespace pelmio {
namespace {

// Positive when v points to the left of u, negative to the right, zero when they are parallel: (1,
// 0) with (0, 1) gives 1.
inline double cross(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }

// Each segment's ends must not lie strictly on one side of the other's line. Zero products pass,
// so touching ends count as a meeting. The range tests come first because collinear segments make
// all the products zero: (0,0)-(1,0) and (2,0)-(3,0) are told apart only by their x ranges.
inline bool seg_meets(const Seg& a, const Seg& b) {
    if (std::min(a.x1, a.x2) > std::max(b.x1, b.x2) || std::max(a.x1, a.x2) < std::min(b.x1, b.x2)) return false;
    if (std::min(a.y1, a.y2) > std::max(b.y1, b.y2) || std::max(a.y1, a.y2) < std::min(b.y1, b.y2)) return false;
    const double bx = b.x2 - b.x1, by = b.y2 - b.y1;
    const double d1 = cross(bx, by, a.x1 - b.x1, a.y1 - b.y1);
    const double d2 = cross(bx, by, a.x2 - b.x1, a.y2 - b.y1);
    if (d1 * d2 > 0) return false;
    const double ax = a.x2 - a.x1, ay = a.y2 - a.y1;
    const double d3 = cross(ax, ay, b.x1 - a.x1, b.y1 - a.y1);
    const double d4 = cross(ax, ay, b.x2 - a.x1, b.y2 - a.y1);
    return d3 * d4 <= 0;
}

inline bool meets_any(const Seg& s, const std::vector<Seg>& others) {
    for (const Seg& o : others)
        if (seg_meets(s, o)) return true;
    return false;
}

// After the ranges overlap, the segment misses the box only if all four corners lie strictly on
// one side of its line. Against the box 0..1 in x and y, (0,3)-(3,0) overlaps in range, but the
// corners give -9, -6, -3 and -6, so it misses. A segment lying wholly inside the box counts as
// touching, and polygon_classify relies on that.
inline bool seg_touches_box(const Seg& s, const Box& b) {
    if (std::min(s.x1, s.x2) > b.xmax || std::max(s.x1, s.x2) < b.xmin) return false;
    if (std::min(s.y1, s.y2) > b.ymax || std::max(s.y1, s.y2) < b.ymin) return false;
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    const double c1 = cross(dx, dy, b.xmin - s.x1, b.ymin - s.y1);
    const double c2 = cross(dx, dy, b.xmax - s.x1, b.ymin - s.y1);
    const double c3 = cross(dx, dy, b.xmax - s.x1, b.ymax - s.y1);
    const double c4 = cross(dx, dy, b.xmin - s.x1, b.ymax - s.y1);
    return !((c1 > 0 && c2 > 0 && c3 > 0 && c4 > 0) || (c1 < 0 && c2 < 0 && c3 < 0 && c4 < 0));
}

// Even-odd test that counts the edges crossed to the right of the point. Boundary points depend on
// the side: in the unit square (0, 0.5) is inside and (1, 0.5) is outside.
inline bool point_in_poly(double x, double y, const std::vector<Vec2>& poly) {
    bool inside = false;
    const std::size_t n = poly.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
        // The half-open comparison counts a vertex shared by a rising pair of edges once. It also
        // skips horizontal edges, which keeps the divisor from being zero.
        if ((yi > y) != (yj > y) && x < xi + (xj - xi) * (y - yi) / (yj - yi)) inside = !inside;
    }
    return inside;
}

// The rings are tested one by one, so a ring inside another does not act as a hole.
bool in_solids(const Vec2& p, const std::vector<std::vector<Vec2>>& solids) {
    for (const std::vector<Vec2>& ring : solids)
        if (ring.size() >= 3 && point_in_poly(p.x, p.y, ring)) return true;
    return false;
}

Entities pick(const Entities& entities, const BoolColumn& hit) {
    Entities out;
    for (std::size_t i = 0; i < entities.size(); ++i)
        if (hit[i]) out.push_back(entities[i]);
    return out;
}

/// Three answers of the boxes against a polygon.
enum class BoxPlace : std::uint8_t { Inside, Outside, Undecided };

// Settles a box only when no polygon edge touches it. Corner counts alone would not do: a small
// polygon inside a large box has no box corner in it, and a notch can enter a box whose four
// corners are all inside. Both stay Undecided.
std::vector<BoxPlace> polygon_classify(const std::vector<Box>& boxes, const std::vector<Vec2>& poly) {
    const std::vector<Seg> edges = _as_segs(poly, true);
    std::vector<BoxPlace> out(boxes.size(), BoxPlace::Undecided);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        const int corners = int(point_in_poly(b.xmin, b.ymin, poly)) + int(point_in_poly(b.xmax, b.ymin, poly)) +
                            int(point_in_poly(b.xmax, b.ymax, poly)) + int(point_in_poly(b.xmin, b.ymax, poly));
        bool touched = false;
        for (const Seg& e : edges)
            if (seg_touches_box(e, b)) {
                touched = true;
                break;
            }
        if (!touched && corners == 4) out[i] = BoxPlace::Inside;
        else if (!touched && corners == 0) out[i] = BoxPlace::Outside;
    }
    return out;
}

/// Drops a last vertex that repeats the first.
std::vector<Vec2> open_ring(const std::vector<Vec2>& polygon) {
    std::vector<Vec2> poly = polygon;
    if (poly.size() >= 2) {
        const Vec2& f = poly.front();
        const Vec2& l = poly.back();
        // The allowance grows with the coordinate: about 0.01 at 1000, and 1e-8 at zero.
        if (std::abs(f.x - l.x) <= 1e-8 + 1e-5 * std::abs(l.x) && std::abs(f.y - l.y) <= 1e-8 + 1e-5 * std::abs(l.y))
            poly.pop_back();
    }
    return poly;
}

// Boxes decide first, so shape_of runs just for Undecided entities. Crossing mode accepts any
// contact with the polygon; window mode wants every shape point inside and no segment meeting an
// edge.
Entities polygon_hits(const Entities& entities, const std::vector<Box>& boxes, const std::vector<Vec2>& polygon,
                      bool crossing, double tol) {
    const std::vector<Vec2> poly = open_ring(polygon);
    const std::size_t n = std::min(entities.size(), boxes.size());
    // Counted after the repeated vertex is dropped, so a closed two-point ring gives an empty
    // result.
    if (poly.size() < 3 || n == 0) return {};
    const std::vector<Seg> edges = _as_segs(poly, true);
    const std::vector<BoxPlace> place = polygon_classify(boxes, poly);
    BoolColumn hit(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (place[i] == BoxPlace::Outside) continue;
        if (place[i] == BoxPlace::Inside) {
            hit[i] = 1;
            continue;
        }
        const dxf::Entity* e = entities[i].get();
        if (!in_select_shape_types(e)) {
            // With no shape to test, an edge touching the box is enough for crossing and too
            // little for window.
            hit[i] = crossing;
            continue;
        }
        const std::optional<Shape> shape = shape_of(e, boxes[i], tol);
        if (!shape) continue;
        if (shape->filled) {
            hit[i] = crossing;
            continue;
        }
        if (shape->pts.empty()) continue;
        std::size_t inside = 0;
        for (const Vec2& p : shape->pts) inside += point_in_poly(p.x, p.y, poly) ? 1 : 0;
        if (crossing && inside > 0) {
            hit[i] = 1;
            continue;
        }
        if (!crossing && inside < shape->pts.size()) continue;
        bool crosses = false;
        // Points do not settle this alone: a long line can pass through the polygon with both ends
        // outside, and a segment between two inside points can leave through a notch.
        for (const Seg& s : shape->segs)
            if (meets_any(s, edges)) {
                crosses = true;
                break;
            }
        // The solids test catches a polygon lying within a filled area, where no shape point is
        // inside it and no segment reaches its edges.
        if (crossing) hit[i] = crosses || (!shape->solids.empty() && in_solids(poly.front(), shape->solids));
        else hit[i] = !crosses;
    }
    return pick(entities, hit);
}

} // namespace

// Gives n - 1 segments for n points, or n when closed. A ring that already repeats its first
// vertex would gain a zero-length closing segment, which is why polygon_hits opens the ring first.
std::vector<Seg> _as_segs(const std::vector<Vec2>& pts, bool closed) {
    std::vector<Seg> out;
    const std::size_t n = pts.size();
    if (n < 2) return out;
    out.reserve(n);
    for (std::size_t i = 0; i + 1 < n; ++i) out.push_back({pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y});
    if (closed) out.push_back({pts[n - 1].x, pts[n - 1].y, pts[0].x, pts[0].y});
    return out;
}

BoolMatrix segments_intersect(const std::vector<Seg>& a, const std::vector<Seg>& b) {
    BoolMatrix m{a.size(), b.size(), BoolColumn(a.size() * b.size(), 0)};
    // One row for each segment of a, stored row after row: with three segments in b, the pair (1,
    // 2) lands in cell 5.
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) m.cells[i * m.cols + j] = seg_meets(a[i], b[j]);
    return m;
}

BoolColumn points_in_polygon(const std::vector<Vec2>& pts, const std::vector<Vec2>& poly) {
    BoolColumn out(pts.size(), 0);
    // The result still has one entry per point, all zero.
    if (poly.size() < 3) return out;
    for (std::size_t i = 0; i < pts.size(); ++i) out[i] = point_in_poly(pts[i].x, pts[i].y, poly);
    return out;
}

BoolColumn segments_hit_boxes(const std::vector<Box>& boxes, const std::vector<Seg>& segs) {
    BoolColumn out(boxes.size(), 0);
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (const Seg& s : segs)
            if (seg_touches_box(s, boxes[i])) {
                out[i] = 1;
                break;
            }
    return out;
}

// Projects each point onto each segment and clamps to its ends. For (5,4) and (0,0)-(2,0), t is
// 10/4 = 2.5, clamped to 1, so the nearest point is (2,0) and the distance 5. A zero-length
// segment is measured from its start; without segments the distance stays infinite.
std::vector<double> _point_seg_dist(const std::vector<Vec2>& pts, const std::vector<Seg>& segs) {
    std::vector<double> out(pts.size(), std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Vec2& p = pts[i];
        for (const Seg& s : segs) {
            const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
            const double len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((p.x - s.x1) * dx + (p.y - s.y1) * dy) / len2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            out[i] = std::min(out[i], std::hypot(p.x - (s.x1 + t * dx), p.y - (s.y1 + t * dy)));
        }
    }
    return out;
}

Entities fence_hits(const Entities& entities, const std::vector<Box>& boxes, const std::vector<Vec2>& fence,
                    double tol, double point_tol) {
    const std::size_t n = std::min(entities.size(), boxes.size());
    if (fence.size() < 2 || n == 0) return {};
    // The fence is an open path: its last point is not joined back to the first.
    const std::vector<Seg> fsegs = _as_segs(fence, false);
    const double margin = std::max(point_tol, 0.0);
    BoolColumn hit(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Box& b = boxes[i];
        // Widened for the early discard, so that a point lying off the fence but within point_tol
        // still reaches the distance test below.
        const Box wide{b.xmin - margin, b.ymin - margin, b.xmax + margin, b.ymax + margin};
        bool near = false;
        for (const Seg& s : fsegs)
            if (seg_touches_box(s, wide)) {
                near = true;
                break;
            }
        if (!near) continue;
        // Uses the box without the margin, so filled shapes and types without a shape must really
        // be touched by the fence.
        const auto touches_box = [&] {
            for (const Seg& s : fsegs)
                if (seg_touches_box(s, b)) return true;
            return false;
        };
        const dxf::Entity* e = entities[i].get();
        if (!in_select_shape_types(e)) {
            hit[i] = touches_box();
            continue;
        }
        const std::optional<Shape> shape = shape_of(e, b, tol);
        if (!shape) continue;
        if (shape->filled) {
            hit[i] = touches_box();
        } else if (!shape->solids.empty() && in_solids(fence.front(), shape->solids)) {
            // Covers a fence that starts within a solid and may end there without meeting any
            // segment.
            hit[i] = 1;
        } else if (shape->segs.empty()) {
            // A shape without segments is measured as a point, by its first one; this is where the
            // margin decides the hit.
            if (!shape->pts.empty()) hit[i] = _point_seg_dist({shape->pts.front()}, fsegs)[0] <= margin;
        } else {
            for (const Seg& s : shape->segs)
                if (meets_any(s, fsegs)) {
                    hit[i] = 1;
                    break;
                }
        }
    }
    return pick(entities, hit);
}

Entities window_polygon_hits(const Entities& entities, const std::vector<Box>& boxes, const std::vector<Vec2>& polygon,
                             double tol) {
    // Filled shapes and types without a shape pass here only when the box test finds them Inside.
    return polygon_hits(entities, boxes, polygon, false, tol);
}

Entities crossing_polygon_hits(const Entities& entities, const std::vector<Box>& boxes,
                               const std::vector<Vec2>& polygon, double tol) {
    // Here an Undecided box is already enough for filled shapes and types without a shape.
    return polygon_hits(entities, boxes, polygon, true, tol);
}

std::optional<Box> polygon_bbox(const std::vector<Vec2>& polygon) {
    if (polygon.empty()) return std::nullopt;
    // Seeded from the first vertex, so the box is not stretched to the origin; a single point
    // gives a box of zero size.
    Box b{polygon[0].x, polygon[0].y, polygon[0].x, polygon[0].y};
    for (const Vec2& p : polygon) {
        b.xmin = std::min(b.xmin, p.x);
        b.ymin = std::min(b.ymin, p.y);
        b.xmax = std::max(b.xmax, p.x);
        b.ymax = std::max(b.ymax, p.y);
    }
    return b;
}

} // namespace pelmio
