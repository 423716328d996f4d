// The region tests: segment and point predicates, and the fence,
// window-polygon and crossing-polygon decisions that settle what the boxes
// decide before building any shape, then judge the shapes left in one pass
// over their points and one over their pieces, against the fence or polygon
// filed once.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "modules/geom/select_geom/seg_grid.h"
#include "dxf/math/polygons.h"
#include "modules/geom/select_geom/select_geom.h"
#include "modules/geom/select_geom/type_sets.h"

namespace pelmio {
namespace {

bool in_solids(const Vec2& p, const std::vector<std::vector<Vec2>>& solids) {
    for (const std::vector<Vec2>& ring : solids)
        if (dxf::crosses_odd(p, ring)) return true;
    return false;
}

Entities pick(const Entities& entities, const BoolColumn& hit) {
    Entities out;
    out.reserve(static_cast<std::size_t>(std::count(hit.begin(), hit.end(), 1)));
    for (std::size_t i = 0; i < hit.size(); ++i)
        if (hit[i]) out.push_back(entities[i]);
    return out;
}

/// Three answers of the boxes against a polygon.
enum class BoxPlace : std::uint8_t { Inside, Outside, Undecided };

/// The rectangle a polygon of four axis-parallel sides with some area is; none otherwise.
std::optional<Box> as_rectangle(const std::vector<Vec2>& poly) {
    if (poly.size() != 4) return std::nullopt;
    const auto across = [](const Vec2& a, const Vec2& b) { return a.y == b.y && a.x != b.x; };
    const auto upright = [](const Vec2& a, const Vec2& b) { return a.x == b.x && a.y != b.y; };
    // The sides alternate, starting either way.
    bool across_first = true, upright_first = true;
    for (std::size_t i = 0; i < 4; ++i) {
        const Vec2& a = poly[i];
        const Vec2& b = poly[(i + 1) % 4];
        across_first = across_first && (i % 2 == 0 ? across(a, b) : upright(a, b));
        upright_first = upright_first && (i % 2 == 0 ? upright(a, b) : across(a, b));
    }
    if (!across_first && !upright_first) return std::nullopt;
    return polygon_bbox(poly);
}

/// A box touched by an edge is undecided whatever its corners say, so the
/// corners are read only for the untouched ones.
std::vector<BoxPlace> polygon_classify(const std::vector<Box>& boxes, std::size_t n, const EvenOddRing& ring,
                                       const SegGrid& edges, const std::optional<Box>& rect) {
    std::vector<BoxPlace> out(n, BoxPlace::Undecided);
    if (rect) {
        // A rectangle's sides touch every box that neither lies strictly
        // inside it nor strictly apart from it, so the comparisons alone
        // give the same three answers (NaN stays undecided).
        const Box& r = *rect;
        for (std::size_t i = 0; i < n; ++i) {
            const Box& b = boxes[i];
            if (b.xmin > r.xmin && b.xmax < r.xmax && b.ymin > r.ymin && b.ymax < r.ymax) out[i] = BoxPlace::Inside;
            else if (b.xmax < r.xmin || b.xmin > r.xmax || b.ymax < r.ymin || b.ymin > r.ymax) out[i] = BoxPlace::Outside;
        }
        return out;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Box& b = boxes[i];
        if (edges.touches_box(b)) continue;
        const int corners = int(ring.contains(b.xmin, b.ymin)) + int(ring.contains(b.xmax, b.ymin)) +
                            int(ring.contains(b.xmax, b.ymax)) + int(ring.contains(b.xmin, b.ymax));
        if (corners == 4) out[i] = BoxPlace::Inside;
        else if (corners == 0) out[i] = BoxPlace::Outside;
    }
    return out;
}

/// Drops a last vertex that repeats the first.
std::vector<Vec2> open_ring(const std::vector<Vec2>& polygon) {
    std::vector<Vec2> poly = polygon;
    if (poly.size() >= 2) {
        const Vec2& f = poly.front();
        const Vec2& l = poly.back();
        if (std::abs(f.x - l.x) <= 1e-8 + 1e-5 * std::abs(l.x) && std::abs(f.y - l.y) <= 1e-8 + 1e-5 * std::abs(l.y))
            poly.pop_back();
    }
    return poly;
}

/// The points and segments of the shapes still to be judged, each row with
/// its owner's place in the entity list, so that one pass over each column
/// judges them all.
struct ShapeColumns {
    std::vector<double> px, py;
    std::vector<std::uint32_t> p_owner;
    std::vector<dxf::Segment> segs;
    std::vector<std::uint32_t> s_owner;

    void add(std::uint32_t owner, const Shape& shape) {
        for (const Vec2& p : shape.pts) {
            px.push_back(p.x);
            py.push_back(p.y);
            p_owner.push_back(owner);
        }
        add_segs(owner, shape);
    }
    void add_segs(std::uint32_t owner, const Shape& shape) {
        segs.insert(segs.end(), shape.segs.begin(), shape.segs.end());
        s_owner.insert(s_owner.end(), shape.segs.size(), owner);
    }
};

Entities polygon_hits(const Entities& entities, const std::vector<Box>& boxes, const std::vector<Vec2>& polygon,
                      bool crossing, double tol) {
    const std::vector<Vec2> poly = open_ring(polygon);
    const std::size_t n = std::min(entities.size(), boxes.size());
    if (poly.size() < 3 || n == 0) return {};
    const EvenOddRing ring(poly);
    const SegGrid edges(as_segs(poly, true));
    const std::vector<BoxPlace> place = polygon_classify(boxes, n, ring, edges, as_rectangle(poly));
    BoolColumn hit(n, 0);
    // Window mode: an owner with a point outside or a piece crossing the boundary.
    BoolColumn out(n, 0);
    BoolColumn contributed(n, 0);
    ShapeColumns cols;
    std::vector<std::pair<std::uint32_t, std::vector<std::vector<Vec2>>>> framed;
    for (std::size_t i = 0; i < n; ++i) {
        if (place[i] == BoxPlace::Outside) continue;
        if (place[i] == BoxPlace::Inside) {
            hit[i] = 1;
            continue;
        }
        const dxf::Entity* e = entities[i].get();
        if (!in_select_shape_types(e)) {
            hit[i] = crossing;
            continue;
        }
        std::optional<Shape> shape = shape_of(e, boxes[i], tol);
        if (!shape) continue;
        if (shape->filled) {
            hit[i] = crossing;
            continue;
        }
        if (shape->pts.empty()) continue;
        const auto owner = static_cast<std::uint32_t>(i);
        contributed[i] = 1;
        cols.add(owner, *shape);
        if (crossing && !shape->solids.empty()) framed.emplace_back(owner, std::move(shape->solids));
    }
    // Crossing: one point inside takes the owner; window: one point outside refuses it.
    BoolColumn& settled = crossing ? hit : out;
    for (std::size_t k = 0; k < cols.px.size(); ++k) {
        const std::uint32_t o = cols.p_owner[k];
        if (settled[o]) continue;
        if (ring.contains(cols.px[k], cols.py[k]) == crossing) settled[o] = 1;
    }
    // A piece crossing the boundary takes the owner in both modes' sense.
    for (std::size_t k = 0; k < cols.segs.size(); ++k) {
        const std::uint32_t o = cols.s_owner[k];
        if (settled[o]) continue;
        if (edges.meets(cols.segs[k])) settled[o] = 1;
    }
    if (crossing) {
        // The polygon drawn wholly inside a text frame.
        for (const auto& [o, solids] : framed)
            if (!hit[o] && in_solids(poly.front(), solids)) hit[o] = 1;
    } else {
        for (std::size_t i = 0; i < n; ++i)
            if (contributed[i] && !out[i]) hit[i] = 1;
    }
    return pick(entities, hit);
}

} // namespace

std::vector<dxf::Segment> as_segs(const std::vector<Vec2>& pts, bool closed) {
    std::vector<dxf::Segment> out;
    const std::size_t n = pts.size();
    if (n < 2) return out;
    out.reserve(n);
    for (std::size_t i = 0; i + 1 < n; ++i) out.push_back({pts[i], pts[i + 1]});
    if (closed) out.push_back({pts[n - 1], pts[0]});
    return out;
}

BoolMatrix segments_intersect(const std::vector<dxf::Segment>& a, const std::vector<dxf::Segment>& b) {
    BoolMatrix m{a.size(), b.size(), BoolColumn(a.size() * b.size(), 0)};
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) m.cells[i * m.cols + j] = dxf::segments_touch(a[i], b[j]);
    return m;
}

BoolColumn points_in_polygon(const std::vector<Vec2>& pts, const std::vector<Vec2>& poly) {
    BoolColumn out(pts.size(), 0);
    if (poly.size() < 3) return out;
    const EvenOddRing ring(poly);
    for (std::size_t i = 0; i < pts.size(); ++i) out[i] = ring.contains(pts[i].x, pts[i].y);
    return out;
}

BoolColumn segments_hit_boxes(const std::vector<Box>& boxes, const std::vector<dxf::Segment>& segs) {
    BoolColumn out(boxes.size(), 0);
    const SegGrid grid(segs);
    for (std::size_t i = 0; i < boxes.size(); ++i) out[i] = grid.touches_box(boxes[i]);
    return out;
}

std::vector<double> point_seg_dist(const std::vector<Vec2>& pts, const std::vector<dxf::Segment>& segs) {
    std::vector<double> out(pts.size(), std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Vec2& p = pts[i];
        for (const dxf::Segment& s : segs) out[i] = std::min(out[i], s.distance(p));
    }
    return out;
}

Entities fence_hits(const Entities& entities, const std::vector<Box>& boxes, const std::vector<Vec2>& fence,
                    double tol, double point_tol) {
    const std::size_t n = std::min(entities.size(), boxes.size());
    if (fence.size() < 2 || n == 0) return {};
    const std::vector<dxf::Segment> fsegs = as_segs(fence, false);
    const SegGrid grid(fsegs);
    const double margin = std::max(point_tol, 0.0);
    BoolColumn hit(n, 0);
    ShapeColumns cols;
    for (std::size_t i = 0; i < n; ++i) {
        const Box& b = boxes[i];
        if (!grid.touches_box({b.xmin - margin, b.ymin - margin, b.xmax + margin, b.ymax + margin})) continue;
        const dxf::Entity* e = entities[i].get();
        if (!in_select_shape_types(e)) {
            hit[i] = grid.touches_box(b);
            continue;
        }
        const std::optional<Shape> shape = shape_of(e, b, tol);
        if (!shape) continue;
        if (shape->filled) {
            hit[i] = grid.touches_box(b);
        } else if (!shape->solids.empty() && in_solids(fence.front(), shape->solids)) {
            hit[i] = 1;
        } else if (shape->segs.empty()) {
            if (!shape->pts.empty()) hit[i] = point_seg_dist({shape->pts.front()}, fsegs)[0] <= margin;
        } else {
            cols.add_segs(static_cast<std::uint32_t>(i), *shape);
        }
    }
    for (std::size_t k = 0; k < cols.segs.size(); ++k) {
        const std::uint32_t o = cols.s_owner[k];
        if (!hit[o] && grid.meets(cols.segs[k])) hit[o] = 1;
    }
    return pick(entities, hit);
}

Entities window_polygon_hits(const Entities& entities, const std::vector<Box>& boxes, const std::vector<Vec2>& polygon,
                             double tol) {
    return polygon_hits(entities, boxes, polygon, false, tol);
}

Entities crossing_polygon_hits(const Entities& entities, const std::vector<Box>& boxes,
                               const std::vector<Vec2>& polygon, double tol) {
    return polygon_hits(entities, boxes, polygon, true, tol);
}

std::optional<Box> polygon_bbox(const std::vector<Vec2>& polygon) {
    if (polygon.empty()) return std::nullopt;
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
