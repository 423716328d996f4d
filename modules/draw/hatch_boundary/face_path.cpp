// The found face back into the drawing's own terms: corners taken from the
// drawing's vertices or recomputed from its lines and circles, arcs as
// bulged edges again, the grid's rounding gone wherever a line defines the
// corner.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dxf/math/angles.h"
#include "dxf/math/intersect.h"
#include "dxf/math/polygons.h"
#include "modules/draw/hatch_boundary/stage.h"

namespace pelmio::hatch_boundary {

namespace {


double gap(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

/// Distance from p to the segment a–b itself (not its extension).
double to_segment(Vec2 p, Vec2 a, Vec2 b) { return dxf::Segment{a, b}.distance(p); }

// Uses the same limit as bulge_arc. The clean-up steps below test it before removing a vertex,
// because removing a bulged one would lose its arc.
bool straight(const BulgeVertex& v) { return std::abs(v.bulge) < 1e-12; }

} // namespace

// An empty result leaves _refine without a candidate, and the corner then stays where it is.
std::optional<Vec2> line_line(const Segment& s1, const Segment& s2) {
    return dxf::line_intersection(s1, s2, 1e-9);
}

Vec2 project_onto(const Segment& s, Vec2 p) {
    const Vec2 d = s.direction();
    // A segment without length has no direction to project along, so the point comes back
    // unchanged.
    if (!(d.dot(d) > 0)) return p;
    return s.at(s.project(p));
}

// Puts o + t · (p - o) into the circle's equation and solves the quadratic for t. The roots are
// not limited to 0..1, so points on the line's extension count too. For o = (0,0), p = (1,0) and a
// unit circle around (3,0), t is 2 and 4. A tangent line returns its point twice.
std::vector<Vec2> line_circle(Vec2 o, Vec2 p, const CircleRecord& c) {
    const double dx = p.x - o.x, dy = p.y - o.y;
    const double a = dx * dx + dy * dy;
    if (!(a > 0)) return {};
    const double fx = o.x - c.cx, fy = o.y - c.cy;
    const double b = 2.0 * (fx * dx + fy * dy);
    const double cc = fx * fx + fy * fy - c.r * c.r;
    const double disc = b * b - 4.0 * a * cc;
    if (disc < 0) return {};
    const double root = std::sqrt(disc);
    const double t1 = (-b - root) / (2.0 * a), t2 = (-b + root) / (2.0 * a);
    return {{o.x + dx * t1, o.y + dy * t1}, {o.x + dx * t2, o.y + dy * t2}};
}

std::vector<Vec2> circle_circle(const CircleRecord& c1, const CircleRecord& c2) {
    const double dx = c2.cx - c1.cx, dy = c2.cy - c1.cy;
    const double d = std::hypot(dx, dy);
    // Concentric circles, circles too far apart and one lying inside the other have no common
    // point.
    if (d == 0.0 || d > c1.r + c2.r || d < std::abs(c1.r - c2.r)) return {};
    // The distance from the first centre to the common chord, measured along the line of centres;
    // h is half that chord. Radii 5 and 5 at distance 6 give a = 36 / 12 = 3 and h = 4.
    const double a = (c1.r * c1.r - c2.r * c2.r + d * d) / (2.0 * d);
    const double h2 = c1.r * c1.r - a * a;
    // For touching circles rounding can make h2 slightly negative; h = 0 then yields the touching
    // point twice.
    const double h = h2 > 0 ? std::sqrt(h2) : 0.0;
    const double mx = c1.cx + a * dx / d, my = c1.cy + a * dy / d;
    return {{mx + h * (-dy) / d, my + h * dx / d}, {mx - h * (-dy) / d, my - h * dx / d}};
}

// Appends the run along circle c as bulged vertices. The last point is left out because it is the
// first vertex of the following run. pts must not be empty.
void arc_run(const std::vector<Vec2>& pts, const CircleRecord& c, BulgePath& out) {
    double total = 0.0;
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
        const double ax = pts[k].x - c.cx, ay = pts[k].y - c.cy;
        const double bx = pts[k + 1].x - c.cx, by = pts[k + 1].y - c.cy;
        // The signed turn from one point to the next as seen from the centre. The sum carries the
        // direction and any full turn, which the two end angles alone cannot tell.
        total += std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    }
    const double start = std::atan2(pts.front().y - c.cy, pts.front().x - c.cx);
    const double end = std::atan2(pts.back().y - c.cy, pts.back().x - c.cx);
    const double raw = end - start;
    // Takes the precise value from the end angles and the number of turns from the sum. From 170°
    // to -170° with total 20°, raw is -340° and one turn is added, giving 20°. A full circle has
    // raw 0 and total 360°, giving 360°.
    const double sweep = raw + dxf::TAU * std::round((total - raw) / dxf::TAU);
    if (std::abs(sweep) < 1e-12) {
        out.push_back({pts.front(), 0.0});
        return;
    }
    // Pieces span at most half a turn, since tan(sweep / 4) grows without bound towards a full
    // one. A full circle becomes two pieces of bulge 1, and 270° two of 135°. The 1e-9 keeps a
    // half circle with rounding noise in one piece.
    const int n = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / dxf::PI - 1e-9)));
    const double bulge = std::tan(sweep / n / 4.0);
    out.push_back({pts.front(), bulge});
    for (int k = 1; k < n; ++k) {
        const double t = start + sweep * k / n;
        out.push_back({{c.cx + c.r * std::cos(t), c.cy + c.r * std::sin(t)}, bulge});
    }
}

BulgePath drop_repeats(const BulgePath& path, double eps) {
    BulgePath out;
    out.reserve(path.size());
    for (const BulgeVertex& v : path) {
        if (!out.empty() && std::abs(v.point.x - out.back().point.x) <= eps &&
            std::abs(v.point.y - out.back().point.y) <= eps && straight(out.back())) {
            // The later vertex replaces the earlier one, because its bulge belongs to the edge
            // that goes on from here. A bulged earlier vertex is kept: its ends may nearly
            // coincide while its arc is large.
            out.back() = v;
            continue;
        }
        out.push_back(v);
    }
    // The same test across the closing edge from the last vertex to the first; at least one vertex
    // remains.
    while (out.size() > 1 && std::abs(out.back().point.x - out.front().point.x) <= eps &&
           std::abs(out.back().point.y - out.front().point.y) <= eps && straight(out.back()))
        out.pop_back();
    return out;
}

BulgePath merge_collinear(const BulgePath& path, double tol) {
    const std::size_t m = path.size();
    if (m < 4) return path;
    // True when q can go: both of its edges are straight and it lies within tol of the chord from
    // p to r.
    const auto middle = [&](const BulgeVertex& p, const BulgeVertex& q, const BulgeVertex& r) {
        if (!straight(p) || !straight(q)) return false;
        const dxf::Segment chord{p.point, r.point};
        if (!(chord.length() > 0)) return false;
        if (std::abs(chord.side_distance(q.point)) > tol) return false;
        const double t = chord.project(q.point);
        // A q beyond either end of the chord is the tip of a spike that runs out and back, so it
        // stays a corner.
        return t >= 0.0 && t <= 1.0;
    };
    // Starts at a vertex that must stay, so a collinear run passing index 0 is merged as a whole.
    std::size_t s = m;
    for (std::size_t i = 0; i < m; ++i)
        if (!middle(path[(i + m - 1) % m], path[i], path[(i + 1) % m])) {
            s = i;
            break;
        }
    if (s == m) return path;
    BulgePath out{path[s]};
    for (std::size_t k = 1; k < m; ++k) {
        const std::size_t i = (s + k) % m;
        // Measures from the last kept vertex rather than the direct neighbour, so a run of
        // collinear points shrinks to its two ends.
        if (middle(out.back(), path[i], path[(i + 1) % m])) continue;
        out.push_back(path[i]);
    }
    return out;
}

// Built on first use and kept. Item 2k is the start of segment k and item 2k + 1 its end, which is
// how _restore decodes the hits.
const StrTree& HatchStage::end_tree() {
    if (!_end_tree) {
        std::vector<GeomPtr> owned;
        owned.reserve(seg_loc.size() * 2);
        for (const Segment& s : seg_loc) {
            owned.push_back(make_point(_ctx, s.a.x, s.a.y));
            owned.push_back(make_point(_ctx, s.b.x, s.b.y));
        }
        std::vector<GEOSGeometry*> made;
        made.reserve(owned.size());
        for (GeomPtr& g : owned) made.push_back(g.release());
        // The collection takes over the released points and _ends keeps it alive, so the raw
        // pointers in made stay valid for the tree.
        _ends = own(_ctx,
                    GEOSGeom_createCollection_r(_ctx.handle(), GEOS_MULTIPOINT, made.data(),
                                                static_cast<unsigned>(made.size())),
                    "GEOSGeom_createCollection_r");
        _end_tree = std::make_unique<StrTree>(_ctx);
        for (std::size_t i = 0; i < made.size(); ++i) _end_tree->insert(made[i], i);
    }
    return *_end_tree;
}

// Finds for edge i, from v[i] to v[i + 1], a segment that both of its ends lie on, and returns
// that segment's index with its circle; {-1, -1} when there is none. It compares with seg_loc, so
// v must still be in local coordinates.
std::vector<std::pair<int, int>> HatchStage::_tag_edges(const std::vector<Vec2>& v) {
    const std::size_t m = v.size();
    std::vector<std::pair<int, int>> tags(m, {-1, -1});
    const double reach = 2.0 * eps;
    for (std::size_t i = 0; i < m; ++i) {
        const Vec2 a = v[i], b = v[(i + 1) % m];
        const Vec2 mid{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
        // Searching around the midpoint is enough: a segment close to both ends is close to the
        // middle as well.
        for (const std::size_t k : _seg_tree->query_box({mid.x - reach, mid.y - reach, mid.x + reach, mid.y + reach})) {
            const Segment& s = seg_loc[k];
            if (to_segment(a, s.a, s.b) <= reach && to_segment(b, s.a, s.b) <= reach) {
                tags[i] = {static_cast<int>(k), seg_circle[k]};
                break;
            }
        }
    }
    return tags;
}

// Moves v from local to world coordinates. A vertex near a segment end takes that end's
// coordinates from seg_abs and is marked exact; seg_abs must be in the same order as seg_loc.
void HatchStage::_restore(std::vector<Vec2>& v, std::vector<bool>& exact) {
    const StrTree& tree = end_tree();
    const double reach = 1.5 * eps;
    exact.assign(v.size(), false);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const Vec2 p = v[i];
        double best = std::numeric_limits<double>::infinity();
        std::size_t best_k = 0;
        for (const std::size_t k : tree.query_box({p.x - reach, p.y - reach, p.x + reach, p.y + reach})) {
            const Segment& s = seg_loc[k / 2];
            const double d = gap(p, k % 2 ? s.b : s.a);
            if (d <= reach && d < best) {
                best = d;
                best_k = k;
            }
        }
        if (std::isfinite(best)) {
            const Segment& s = seg_abs[best_k / 2];
            // An odd item is an end point: item 7 is the b of segment 3.
            v[i] = best_k % 2 ? s.b : s.a;
            exact[i] = true;
        } else {
            // No end within reach: the vertex is only shifted by the origin and keeps its rounding
            // until _refine.
            v[i] = {p.x + origin.x, p.y + origin.y};
        }
    }
}

void HatchStage::_refine(std::vector<Vec2>& v, const std::vector<bool>& exact,
                     const std::vector<std::pair<int, int>>& tags) {
    const std::size_t m = v.size();
    for (std::size_t i = 0; i < m; ++i) {
        if (exact[i]) continue;
        // The edges before and after vertex i; the corner is recomputed as the meeting point of
        // what they lie on.
        const auto [seg_in, circ_in] = tags[(i + m - 1) % m];
        const auto [seg_out, circ_out] = tags[i];
        std::vector<Vec2> candidates;
        double bound = 4.0 * eps;
        if (circ_in >= 0 && circ_out >= 0) {
            // An inner point of one arc is no corner; arc_run uses it just to add up the turn.
            if (circ_in == circ_out) continue;
            const CircleRecord& c1 = circles[static_cast<std::size_t>(circ_in)];
            const CircleRecord& c2 = circles[static_cast<std::size_t>(circ_out)];
            candidates = circle_circle(c1, c2);
            // A vertex between circles may lie further from their true crossing than one between
            // lines, so the allowance grows with their sag.
            bound += 64.0 * (c1.sag + c2.sag);
        } else if (circ_in >= 0 || circ_out >= 0) {
            const int circ = circ_in >= 0 ? circ_in : circ_out;
            const int other = circ_in >= 0 ? seg_out : seg_in;
            if (other < 0) continue;
            const CircleRecord& c = circles[static_cast<std::size_t>(circ)];
            const Segment& s = seg_abs[static_cast<std::size_t>(other)];
            candidates = line_circle(s.a, s.b, c);
            bound += 64.0 * c.sag;
        } else if (seg_in >= 0 && seg_out >= 0) {
            // Both edges lie on one segment, so there is no crossing to compute.
            if (seg_in == seg_out) continue;
            if (const auto p = line_line(seg_abs[static_cast<std::size_t>(seg_in)], seg_abs[static_cast<std::size_t>(seg_out)]))
                candidates.push_back(*p);
        } else if (seg_in >= 0 || seg_out >= 0) {
            // With just one edge known, the vertex is moved onto that edge's line.
            candidates.push_back(project_onto(seg_abs[static_cast<std::size_t>(seg_in >= 0 ? seg_in : seg_out)], v[i]));
        } else {
            continue;
        }
        double best = std::numeric_limits<double>::infinity();
        Vec2 pick = v[i];
        for (const Vec2& c : candidates) {
            const double d = gap(c, v[i]);
            if (d < best) {
                best = d;
                pick = c;
            }
        }
        // Beyond the bound the vertex stays put; otherwise two nearly parallel lines could drag it
        // to a distant crossing.
        if (best <= bound) v[i] = pick;
    }
}

// Turns one ring in local coordinates into a bulge path in world coordinates with the wanted
// orientation; fewer than three distinct corners give an empty path.
BulgePath HatchStage::_ring_path(const std::vector<Vec2>& ring_in, bool ccw) {
    std::vector<Vec2> v = ring_in;
    // A ring repeats its first point at the end. Without the copy, vertex i and edge i share an
    // index, as the tags require.
    if (v.size() > 1 && v.front().x == v.back().x && v.front().y == v.back().y) v.pop_back();
    const std::size_t m = v.size();
    if (m < 3) return {};
    // Reversing has to come before tagging, since it would change which edge an index stands for.
    if ((dxf::signed_area(v) > 0) != ccw) std::reverse(v.begin(), v.end());

    // The order matters: tags need local coordinates, _restore changes to world coordinates, and
    // _refine needs both the tags and the exact marks.
    const std::vector<std::pair<int, int>> tags = _tag_edges(v);
    std::vector<bool> exact;
    _restore(v, exact);
    _refine(v, exact, tags);

    // Starts where the circle changes, so that an arc passing index 0 is not cut in two. If
    // nothing changes, 0 serves as well.
    std::size_t start = 0;
    for (std::size_t i = 0; i < m; ++i)
        if (tags[i].second != tags[(i + m - 1) % m].second) {
            start = i;
            break;
        }
    BulgePath out;
    for (std::size_t k = 0; k < m;) {
        const std::size_t i = (start + k) % m;
        const int circle = tags[i].second;
        std::size_t len = 1;
        while (k + len < m && tags[(start + k + len) % m].second == circle) ++len;
        if (circle < 0) {
            for (std::size_t j = 0; j < len; ++j) out.push_back({v[(i + j) % m], 0.0});
        } else {
            std::vector<Vec2> pts;
            // Includes the vertex after the run, where the arc ends. When the whole ring is one
            // circle, this wraps round to the first point and arc_run sees a full turn.
            for (std::size_t j = 0; j <= len; ++j) pts.push_back(v[(i + j) % m]);
            arc_run(pts, circles[static_cast<std::size_t>(circle)], out);
        }
        k += len;
    }
    out = drop_repeats(out, eps);
    return merge_collinear(out, 1.5 * eps);
}

// The shell comes back counter-clockwise and the islands clockwise; both stay empty unless a face
// was found.
std::pair<BulgePath, std::vector<BulgePath>> HatchStage::paths(bool keep_islands) {
    std::pair<BulgePath, std::vector<BulgePath>> out;
    if (status != FOUND || !polygon) return out;
    const GEOSContextHandle_t h = _ctx.handle();
    // Rings returned by GEOS belong to the polygon and must not be destroyed here.
    const GEOSGeometry* shell = GEOSGetExteriorRing_r(h, polygon.get());
    if (!shell) _ctx.fail("GEOSGetExteriorRing_r");
    out.first = _ring_path(coords_of(_ctx, shell), true);
    if (!keep_islands) return out;
    const int holes = GEOSGetNumInteriorRings_r(h, polygon.get());
    if (holes < 0) _ctx.fail("GEOSGetNumInteriorRings_r");
    for (int i = 0; i < holes; ++i) {
        const GEOSGeometry* ring = GEOSGetInteriorRingN_r(h, polygon.get(), i);
        if (!ring) _ctx.fail("GEOSGetInteriorRingN_r");
        BulgePath island = _ring_path(coords_of(_ctx, ring), false);
        // Two vertices are enough for an island, because a full circle is stored as two half
        // circles.
        if (island.size() >= 2) out.second.push_back(std::move(island));
    }
    return out;
}

} // namespace pelmio::hatch_boundary
