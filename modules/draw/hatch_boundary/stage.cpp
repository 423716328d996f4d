/*
 * Finds the closed region around `origin` in a set of boundary pieces. The pieces become straight
 * segments, clipped to `rect` when asked, and are shifted so that `origin` lies at (0, 0); GEOS
 * then nodes and polygonizes them, and the smallest face containing (0, 0) is copied to `polygon`.
 * run() drives the private steps: _segments, _clip_segments, _node and, with a positive gap
 * tolerance, _bridge. seg_abs and seg_circle run in parallel, so a step that drops or reorders
 * segments must treat both alike. _segments appends without clearing, so a stage serves one run().
 */
#include "modules/draw/hatch_boundary/stage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <tuple>

#include "dxf/math/angles.h"
#include "dxf/math/shapes.h"

namespace pelmio::hatch_boundary {

namespace {


double dist(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

/// Distance from p to segment a–b, and the parameter of its nearest point (0 … 1).
std::pair<double, double> point_segment(Vec2 p, Vec2 a, Vec2 b) {
    const dxf::Segment s{a, b};
    const double t = s.closest_parameter(p);
    return {dist(p, s.at(t)), t};
}

/// Distance from p to a chain, and the length along the chain to its nearest point.
std::pair<double, double> point_chain(Vec2 p, const std::vector<Vec2>& pts) {
    // With fewer than two points the loop never runs and the distance stays infinite, which a
    // tolerance test rejects.
    double best = std::numeric_limits<double>::infinity(), at = 0.0, run = 0.0;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const auto [d, t] = point_segment(p, pts[i], pts[i + 1]);
        const double len = dist(pts[i], pts[i + 1]);
        if (d < best) {
            best = d;
            // For the chain (0,0), (3,0), (3,4) and p = (4,2), the second segment wins with d = 1
            // and t = 0.5, so the length is 3 + 0.5 · 4 = 5.
            at = run + t * len;
        }
        run += len;
    }
    return {best, at};
}

/// A coordinate divided by the grid and rounded, kept in floating point:
/// far from the origin x / eps passes the range of any integer type.
double grid_key(double v, double q) { return std::round(v / q); }

} // namespace

// A Fisher–Yates shuffle. The standard fixes the output of std::mt19937 but not that of its
// distributions, so drawing the bounded numbers by hand gives the same order for the same n and
// seed on every platform.
std::vector<std::size_t> seeded_permutation(std::size_t n, std::uint32_t seed) {
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::mt19937 rng(seed);
    // Draws below `bound` by rejection from 32-bit words, so no value is favoured.
    const auto below = [&rng](std::uint64_t bound) {
        const std::uint64_t range = std::uint64_t{1} << 32;
        // The largest multiple of `bound` within the 32-bit range. For bound 3 it is 4294967295,
        // so the single value 4294967295 is redrawn. The bound must lie in 1 … 2^32; above that
        // the limit would be 0 and no draw would be accepted.
        const std::uint64_t limit = range - range % bound;
        for (;;) {
            const std::uint64_t x = rng();
            if (x < limit) return x % bound;
        }
    };
    // Place i - 1 receives one of the first i entries, itself included, and is not touched again.
    for (std::size_t i = n; i > 1; --i) {
        const std::size_t j = static_cast<std::size_t>(below(i));
        std::swap(order[i - 1], order[j]);
    }
    return order;
}

std::vector<Vec2> arc_points(const PieceArc& arc, int n_full) {
    // The chord count follows the share of a full circle: a quarter turn at n_full = 64 gives 16
    // chords and 17 points. Very short arcs still get two chords. The sign of the sweep matters
    // only for the direction of t below.
    const int n = std::max(2, static_cast<int>(std::ceil(std::abs(arc.sweep) / dxf::TAU * n_full)));
    std::vector<Vec2> pts(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double t = arc.a0 + arc.sweep * i / n;
        pts[static_cast<std::size_t>(i)] = {arc.cx + arc.r * std::cos(t), arc.cy + arc.r * std::sin(t)};
    }
    // The computed ends can differ from the stored ones in the last digits. Writing the stored
    // ones back keeps the joint with a neighbouring piece exact, and closes a full circle on the
    // same coordinates.
    pts.front() = arc.p0;
    pts.back() = arc.p1;
    return pts;
}

// Merges `inserted` into the chain by position, then thins out points closer than eps. `positions`
// needs one entry per point, in the same measure as the inserted positions. The first and last
// points come out unchanged.
std::vector<Vec2> insert_points(const std::vector<Vec2>& pts, const std::vector<double>& positions,
                                 std::vector<std::pair<double, Vec2>> inserted, double eps) {
    if (pts.size() < 2 || inserted.empty()) return pts;
    struct Item {
        double pos;
        Vec2 p;
        bool fixed;
        int listed; // 0: a point of the list, 1: inserted (list points first at equal positions)
    };
    std::vector<Item> items;
    items.reserve(pts.size() + inserted.size());
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) items.push_back({positions[i], pts[i], false, 0});
    for (const auto& [pos, p] : inserted) items.push_back({pos, p, true, 1});
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.pos < b.pos || (a.pos == b.pos && a.listed < b.listed);
    });
    std::vector<Item> kept{{positions.front(), pts.front(), true, 0}};
    for (const Item& it : items) {
        // A point within eps of the last kept one is dropped, except that an inserted point takes
        // the place of a chain vertex. With eps 0.1, a vertex at 1.0 followed by an inserted point
        // at 1.05 leaves only 1.05, so the line ending there still meets the curve exactly.
        if (dist(it.p, kept.back().p) > eps) {
            kept.push_back(it);
        } else if (it.fixed && !kept.back().fixed) {
            kept.back() = it;
        }
    }
    // The last point is appended as it is, so kept points within eps of it give way: chain
    // vertices first, then one inserted point. The size test protects the first point.
    const Vec2 last = pts.back();
    while (kept.size() > 1 && !kept.back().fixed && dist(kept.back().p, last) <= eps) kept.pop_back();
    if (kept.size() > 1 && kept.back().fixed && dist(kept.back().p, last) <= eps) kept.pop_back();
    std::vector<Vec2> out;
    out.reserve(kept.size() + 1);
    for (const Item& it : kept) out.push_back(it.p);
    out.push_back(last);
    return out;
}

// Liang–Barsky clipping: the part inside the box is where p[k] · t <= q[k] for all four sides.
// From (-1, 0.5) to (3, 0.5) in the box 0 … 2 by 0 … 1, the left side raises t0 to 0.25 and the
// right side lowers t1 to 0.75, giving (0, 0.5) to (2, 0.5).
std::optional<Segment> clip_segment(const Segment& s, const Box& r) {
    const double x0 = s.a.x, y0 = s.a.y;
    const double dx = s.b.x - x0, dy = s.b.y - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - r.xmin, r.xmax - x0, y0 - r.ymin, r.ymax - y0};
    double t0 = 0.0, t1 = 1.0;
    for (int k = 0; k < 4; ++k) {
        // Parallel to this side: there is no crossing to compute, and the segment is either wholly
        // outside it or not limited by it. Lying exactly on the side counts as inside.
        if (p[k] == 0.0) {
            if (q[k] < 0) return std::nullopt;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
    }
    // A segment that only touches the box in one point is dropped too.
    if (!(t0 < t1)) return std::nullopt;
    Segment out = s;
    // An end that was not cut keeps its exact coordinates; run() compares ends for equality to
    // rebuild the chains.
    if (t0 > 0.0) out.a = {x0 + dx * t0, y0 + dy * t0};
    if (t1 < 1.0) out.b = {x0 + dx * t1, y0 + dy * t1};
    return out;
}

// The pieces are held by pointer, so their owner must keep them in place until run() has turned
// them into segments. A negative gap tolerance counts as 0.
HatchStage::HatchStage(GeosContext& ctx, std::vector<const BoundaryPiece*> pieces_, const Box& rect_, Vec2 origin_,
                       double gap_tol_, std::size_t max_segments_, double max_seconds_, bool clip_)
    : rect(rect_), origin(origin_), gap_tol(std::max(0.0, gap_tol_)), max_segments(max_segments_),
      max_seconds(max_seconds_), clip(clip_), pieces(std::move(pieces_)), _ctx(ctx) {
    diag = std::hypot(rect.width(), rect.height());
    // The tolerance and noding grid follow the size of the rectangle: a diagonal of 1000 gives
    // 1e-5. Above a diagonal of 1e8 the second term takes over from the 1e-3 cap, so 1e9 gives
    // 0.01.
    eps = std::max(std::clamp(diag * 1e-8, 1e-9, 1e-3), diag * 1e-11);
}

HatchStage::~HatchStage() = default;

// Fills seg_abs, seg_circle and circles from the pieces; false means too much material.
bool HatchStage::_segments() {
    std::vector<const BoundaryPiece*> exact, soft, arcs;
    std::size_t rough = 0;
    for (const BoundaryPiece* p : pieces) {
        if (p->arc) {
            arcs.push_back(p);
            // Two is the fewest chords arc_points makes, so this is a low estimate taken before
            // any curve is flattened. Clipping may still remove much of it, so the limit is scaled
            // here and the real count is tested in run().
            rough += 2;
        } else {
            (p->soft > 0 ? soft : exact).push_back(p);
            rough += p->pts.size() - 1;
        }
    }
    if (rough > ROUGH_LIMIT_FACTOR * max_segments) return false;

    // Curves as polylines, each with the distance within which an end touches it.
    struct Curve {
        std::vector<Vec2> pts;
        // For an arc the share of its sweep, 0 … 1; for a soft chain the length from its start.
        // Inserted points must use the same measure.
        std::vector<double> positions;
        double tol;
        const PieceArc* arc;
        int n_full;
    };
    std::vector<Curve> curves;
    // Arcs come first and in the order of `arcs`, so curves[k] belongs to arcs[k]; the circle loop
    // below relies on it.
    curves.reserve(arcs.size() + soft.size());
    for (const BoundaryPiece* p : arcs) {
        const PieceArc& a = *p->arc;
        const int n_full = a.r >= diag * ARC_SMALL_RATIO ? ARC_SEGMENTS : ARC_SEGMENTS_SMALL;
        // The tolerance is the greatest distance between a circle and its chords: r = 10 with 64
        // chords gives about 0.012. An end exactly on the arc can lie that far from the polyline.
        Curve c{arc_points(a, n_full), {}, a.r * (1.0 - std::cos(dxf::PI / n_full)) + eps, &a, n_full};
        const std::size_t n = c.pts.size() - 1;
        for (std::size_t i = 0; i <= n; ++i) c.positions.push_back(static_cast<double>(i) / static_cast<double>(n));
        curves.push_back(std::move(c));
    }
    for (const BoundaryPiece* p : soft) {
        Curve c{{p->pts.begin(), p->pts.end()}, {}, p->soft + eps, nullptr, 0};
        double run = 0.0;
        c.positions.push_back(0.0);
        for (std::size_t i = 1; i < c.pts.size(); ++i) {
            run += dist(c.pts[i - 1], c.pts[i]);
            c.positions.push_back(run);
        }
        curves.push_back(std::move(c));
    }

    // Ends that touch a curve become vertices of it, so that a line stopping
    // on a curve is joined to it and not left hanging beside a chord.
    if (!curves.empty()) {
        std::vector<Vec2> ends;
        // Corners of exact chains count as well as their ends, since a corner may rest on a curve.
        // A curve also meets its own ends among the candidates; the range tests below leave those
        // out.
        for (const BoundaryPiece* p : exact) ends.insert(ends.end(), p->pts.begin(), p->pts.end());
        for (const BoundaryPiece* p : arcs) {
            ends.push_back(p->arc->p0);
            ends.push_back(p->arc->p1);
        }
        for (const BoundaryPiece* p : soft) {
            ends.push_back(p->pts.front());
            ends.push_back(p->pts.back());
        }
        StrTree tree(_ctx);
        {
            std::vector<GeomPtr> points;
            points.reserve(ends.size());
            for (std::size_t i = 0; i < ends.size(); ++i) {
                points.push_back(make_point(_ctx, ends[i].x, ends[i].y));
                tree.insert(points.back().get(), i);
            }
        }
        for (Curve& c : curves) {
            std::vector<std::pair<double, Vec2>> inserted;
            for (const std::size_t i : tree.query_box(points_box(c.pts, c.tol))) {
                const Vec2 e = ends[i];
                const auto [d, along] = point_chain(e, c.pts);
                if (d > c.tol) continue;
                if (c.arc) {
                    const PieceArc& a = *c.arc;
                    // Being near the chord is not enough for an arc: the end must lie on the true
                    // circle within eps, or the curve would be bent towards a line that stops
                    // short of it.
                    if (std::abs(dist(e, {a.cx, a.cy}) - a.r) > eps) continue;
                    // The angle from the arc's start, measured in its own direction and folded
                    // into one turn. With a0 = 3π/2, sweep π and an end at angle 0, rel is -3π/2,
                    // then π/2, and t is 0.5.
                    double rel = std::atan2(e.y - a.cy, e.x - a.cx) - a.a0;
                    if (a.sweep < 0) rel = -rel;
                    rel = std::fmod(rel, dxf::TAU);
                    if (rel < 0) rel += dxf::TAU;
                    const double t = rel / std::abs(a.sweep);
                    // eps as a share of the arc's length, so that points practically at an end are
                    // left to that end. With a zero radius or sweep the negated test below rejects
                    // the point.
                    const double m = eps / (a.r * std::abs(a.sweep));
                    if (!(t > m && t < 1.0 - m)) continue;
                    inserted.push_back({t, e});
                } else {
                    if (!(along > eps && along < c.positions.back() - eps)) continue;
                    inserted.push_back({along, e});
                }
            }
            // From here on `positions` describes the old points; nothing reads it again.
            if (!inserted.empty()) c.pts = insert_points(c.pts, c.positions, std::move(inserted), eps);
        }
    }

    // Circles shared by arcs drawn separately, keyed by rounded values that stay floating point.
    std::map<std::tuple<double, double, double>, int> circle_of;
    const double q = std::max(eps, 1e-12);
    std::vector<int> curve_circle(curves.size(), -1);
    for (std::size_t k = 0; k < arcs.size(); ++k) {
        const PieceArc& a = *arcs[k]->arc;
        const double sag = a.r * (1.0 - std::cos(dxf::PI / curves[k].n_full));
        const auto key = std::make_tuple(grid_key(a.cx, q), grid_key(a.cy, q), grid_key(a.r, q));
        // emplace leaves an existing entry alone, so arcs whose rounded centre and radius agree
        // share one index into `circles`, which keeps the largest sag among them.
        const auto [it, added] = circle_of.emplace(key, static_cast<int>(circles.size()));
        if (added) circles.push_back({a.cx, a.cy, a.r, sag});
        else circles[static_cast<std::size_t>(it->second)].sag = std::max(circles[static_cast<std::size_t>(it->second)].sag, sag);
        curve_circle[k] = it->second;
    }

    const auto add_chain = [this](std::span<const Vec2> pts, int circle) {
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            // Leaving out a zero-length segment does not break the chain: the next one starts at
            // the same coordinates.
            if (pts[i].x == pts[i + 1].x && pts[i].y == pts[i + 1].y) continue;
            seg_abs.push_back({pts[i], pts[i + 1]});
            seg_circle.push_back(circle);
        }
    };
    // The tag -1 marks segments of no circle; soft curves keep it as well, from the initial fill
    // of curve_circle.
    for (const BoundaryPiece* p : exact) add_chain(p->pts, -1);
    for (std::size_t k = 0; k < curves.size(); ++k) add_chain(curves[k].pts, curve_circle[k]);
    return true;
}

// Cuts the segments to `rect` and carries the circle tags along. Where a chain is cut, the ends of
// neighbours no longer agree, so run() starts a new chain there.
void HatchStage::_clip_segments() {
    std::vector<Segment> abs;
    std::vector<int> tags;
    abs.reserve(seg_abs.size());
    tags.reserve(seg_abs.size());
    for (std::size_t i = 0; i < seg_abs.size(); ++i) {
        if (const auto s = clip_segment(seg_abs[i], rect)) {
            abs.push_back(*s);
            tags.push_back(seg_circle[i]);
        }
    }
    seg_abs = std::move(abs);
    seg_circle = std::move(tags);
}

// Splits the lines at their crossings and merges repeats, with all coordinates snapped to a grid
// of eps. The parts are released first because the collection takes ownership of them.
GeomPtr HatchStage::_node(std::vector<GeomPtr> parts) {
    std::vector<GEOSGeometry*> raw;
    raw.reserve(parts.size());
    for (GeomPtr& g : parts) raw.push_back(g.release());
    GeomPtr all = own(_ctx,
                      GEOSGeom_createCollection_r(_ctx.handle(), GEOS_MULTILINESTRING, raw.data(),
                                                  static_cast<unsigned>(raw.size())),
                      "GEOSGeom_createCollection_r");
    return own(_ctx, GEOSUnaryUnionPrec_r(_ctx.handle(), all.get(), eps), "GEOSUnaryUnionPrec_r");
}

// The verdict is both stored in `status` and returned; `polygon` is set only on FOUND.
std::string_view HatchStage::run() {
    status = NOT_FOUND;
    if (!_segments()) return status = TOO_MANY;
    if (seg_abs.empty()) return status = NOT_FOUND;
    if (clip) _clip_segments();
    // Counted after clipping, so max_segments limits what lies within the rectangle.
    n_segments = seg_abs.size();
    if (n_segments == 0) return status = NOT_FOUND;
    if (n_segments > max_segments) return status = TOO_MANY;

    // The noding reads the segments as the chains they came in, before the
    // shuffle: GEOS's snap-rounding noder seeds a fresh random generator for
    // every line string it is given, which costs more than noding a short
    // segment, while the union of the chains is the same line work.
    std::vector<std::vector<Vec2>> chains;
    for (std::size_t i = 0; i < n_segments; ++i) {
        const Segment& s = seg_abs[i];
        // Coordinates near zero keep more digits than those of a drawing far from its origin, and
        // the point to be enclosed becomes (0, 0).
        const Vec2 a{s.a.x - origin.x, s.a.y - origin.y}, b{s.b.x - origin.x, s.b.y - origin.y};
        // Segments join while each starts exactly where the one before ended: A–B, B–C, D–E give
        // the two chains A–B–C and D–E.
        if (i == 0 || s.a.x != seg_abs[i - 1].b.x || s.a.y != seg_abs[i - 1].b.y)
            chains.push_back({a});
        chains.back().push_back(b);
    }

    {
        // One order serves both lists, so each tag stays with its segment. The chains depend on
        // the drawn order and so must be built before this.
        const std::vector<std::size_t> order = seeded_permutation(n_segments);
        std::vector<Segment> abs(n_segments);
        std::vector<int> tags(n_segments);
        for (std::size_t i = 0; i < n_segments; ++i) {
            abs[i] = seg_abs[order[i]];
            tags[i] = seg_circle[order[i]];
        }
        seg_abs = std::move(abs);
        seg_circle = std::move(tags);
    }
    // From here index i means the same segment in seg_abs, seg_circle, seg_loc, _line_ptrs and
    // _seg_tree.
    seg_loc.resize(n_segments);
    for (std::size_t i = 0; i < n_segments; ++i)
        seg_loc[i] = {{seg_abs[i].a.x - origin.x, seg_abs[i].a.y - origin.y},
                      {seg_abs[i].b.x - origin.x, seg_abs[i].b.y - origin.y}};

    predicted_seconds = static_cast<double>(n_segments) * COST_PER_SEGMENT + estimate_crossings(seg_loc) * COST_PER_CROSSING;
    if (predicted_seconds > max_seconds) return status = TOO_MANY;

    {
        // The lines stay owned until all of them exist, so a failure midway frees those already
        // made. Only then are they released to the collection.
        std::vector<GeomPtr> owned;
        owned.reserve(n_segments);
        for (const Segment& s : seg_loc) owned.push_back(make_linestring(_ctx, {s.a, s.b}));
        std::vector<GEOSGeometry*> made;
        made.reserve(n_segments);
        for (GeomPtr& g : owned) made.push_back(g.release());
        _lines = own(_ctx,
                     GEOSGeom_createCollection_r(_ctx.handle(), GEOS_MULTILINESTRING, made.data(),
                                                 static_cast<unsigned>(made.size())),
                     "GEOSGeom_createCollection_r");
    }
    // These point into _lines and are valid only as long as it lives.
    _line_ptrs.resize(n_segments);
    _seg_tree = std::make_unique<StrTree>(_ctx);
    for (std::size_t i = 0; i < n_segments; ++i) {
        _line_ptrs[i] = GEOSGetGeometryN_r(_ctx.handle(), _lines.get(), static_cast<int>(i));
        if (!_line_ptrs[i]) _ctx.fail("GEOSGetGeometryN_r");
        _seg_tree->insert(_line_ptrs[i], i);
    }
    // The time left, as a number of box pairs; the test just above keeps it from being negative.
    const double room = (max_seconds - predicted_seconds) / COST_PER_BOX_PAIR;
    predicted_seconds += COST_PER_BOX_PAIR * estimate_box_pairs(_ctx, _line_ptrs, room, 400, 50, _seg_tree.get());
    if (predicted_seconds > max_seconds) return status = TOO_MANY;

    std::vector<GeomPtr> chain_lines;
    chain_lines.reserve(chains.size());
    for (const std::vector<Vec2>& c : chains) chain_lines.push_back(make_linestring(_ctx, c));
    GeomPtr noded = _node(std::move(chain_lines));
    if (gap_tol > 0) {
        noded = _bridge(std::move(noded));
        if (!noded) return status = TOO_MANY;
    }

    const GEOSGeometry* work = noded.get();
    // Lines that dangle bound no face. `faces` owns the polygons, so the chosen one is cloned
    // before it goes out of scope.
    GeomPtr faces = own(_ctx, GEOSPolygonize_r(_ctx.handle(), &work, 1), "GEOSPolygonize_r");
    const GeomPtr at = make_point(_ctx, 0.0, 0.0);
    const int n_faces = GEOSGetNumGeometries_r(_ctx.handle(), faces.get());
    const GEOSGeometry* best = nullptr;
    double best_area = 0.0;
    for (int i = 0; i < n_faces; ++i) {
        const GEOSGeometry* f = GEOSGetGeometryN_r(_ctx.handle(), faces.get(), i);
        if (!f || GEOSisEmpty_r(_ctx.handle(), f)) continue;
        const Box b = bounds_of(_ctx, f);
        // A quick filter: a point inside a face is strictly inside its box, so most of the
        // containment tests can be spared.
        if (!(b.xmin < 0 && b.xmax > 0 && b.ymin < 0 && b.ymax > 0)) continue;
        // A point on the boundary is not contained; that case reaches the distance test at the
        // end. GEOS returns 2 for an error.
        const char inside = GEOSContains_r(_ctx.handle(), f, at.get());
        if (inside == 2) _ctx.fail("GEOSContains_r");
        if (!inside) continue;
        double area = 0.0;
        if (!GEOSArea_r(_ctx.handle(), f, &area)) _ctx.fail("GEOSArea_r");
        if (!best || area < best_area) {
            best = f;
            best_area = area;
        }
    }
    if (best) {
        if (clip && gap_tol > 0) {
            const Box b = bounds_of(_ctx, best);
            const Box r{rect.xmin - origin.x, rect.ymin - origin.y, rect.xmax - origin.x, rect.ymax - origin.y};
            // Material beyond the rectangle was cut away, yet a bridge to it could reach gap_tol
            // inwards and change the face. With gap_tol 5, a right side at 100 and a face reaching
            // 96, the margin of 4 is too small and the face is turned down.
            if (b.xmin - r.xmin < gap_tol || r.xmax - b.xmax < gap_tol || b.ymin - r.ymin < gap_tol ||
                r.ymax - b.ymax < gap_tol)
                return status = NOT_FOUND;
        }
        polygon = own(_ctx, GEOSGeom_clone_r(_ctx.handle(), best), "GEOSGeom_clone_r");
        return status = FOUND;
    }
    if (!GEOSisEmpty_r(_ctx.handle(), noded.get())) {
        double d = 0.0;
        if (!GEOSDistance_r(_ctx.handle(), noded.get(), at.get(), &d)) _ctx.fail("GEOSDistance_r");
        // Without a face, a point this close to the line work is reported as lying on it. The
        // margin allows for the lines having been moved by the snapping.
        if (d <= 2.0 * eps) return status = ON_LINE;
    }
    return status = NOT_FOUND;
}

// Closes gaps of up to gap_tol with straight bridges, from each loose end to the other parts near
// it and between the two ends of one part, then nodes everything again. Returns the input when
// there is nothing to bridge, and null when there are too many candidates, which run() reports as
// TOO_MANY.
GeomPtr HatchStage::_bridge(GeomPtr noded) {
    const GEOSContextHandle_t h = _ctx.handle();
    std::vector<const GEOSGeometry*> parts;
    // A single line string counts as one geometry and is its own first member, so it needs no
    // special case. The parts stay owned by `noded`.
    const int n = GEOSGetNumGeometries_r(h, noded.get());
    for (int i = 0; i < n; ++i) {
        const GEOSGeometry* g = GEOSGetGeometryN_r(h, noded.get(), i);
        if (g && !GEOSisEmpty_r(h, g) && GEOSGeomTypeId_r(h, g) == GEOS_LINESTRING) parts.push_back(g);
    }
    if (parts.empty()) return noded;

    struct End {
        Vec2 p;
        std::size_t part;
    };
    std::vector<End> ends;
    ends.reserve(parts.size() * 2);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::vector<Vec2> c = coords_of(_ctx, parts[i]);
        if (c.empty()) continue;
        // Both ends of a part are pushed together, so entries 2m and 2m + 1 belong to one part;
        // the closing loop below steps through them in twos.
        ends.push_back({c.front(), i});
        ends.push_back({c.back(), i});
    }
    std::map<std::pair<double, double>, int> seen;
    // Noded ends lie on the eps grid, so ends meeting at a node share a key. A count of 1 is a
    // loose end; a closed line counts its start twice and is not loose.
    for (const End& e : ends) ++seen[{grid_key(e.p.x, eps), grid_key(e.p.y, eps)}];
    const Box r{rect.xmin - origin.x, rect.ymin - origin.y, rect.xmax - origin.x, rect.ymax - origin.y};
    const auto is_free = [&](const End& e) {
        if (seen[{grid_key(e.p.x, eps), grid_key(e.p.y, eps)}] != 1) return false;
        if (clip) {
            // Snapping can move a cut end slightly off the edge, hence a margin wider than one
            // grid step.
            const double edge = 4.0 * eps;
            if (std::abs(e.p.x - r.xmin) <= edge || std::abs(e.p.x - r.xmax) <= edge ||
                std::abs(e.p.y - r.ymin) <= edge || std::abs(e.p.y - r.ymax) <= edge)
                return false; // a cut of the clipping, not the end of a line
        }
        return true;
    };
    std::vector<char> loose(ends.size(), 0);
    bool any = false;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        loose[i] = is_free(ends[i]) ? 1 : 0;
        any = any || loose[i];
    }
    if (!any) return noded;

    StrTree tree(_ctx);
    for (std::size_t i = 0; i < parts.size(); ++i) tree.insert(parts[i], i);
    std::vector<std::pair<std::size_t, std::size_t>> pairs; // (end, part)
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (!loose[i]) continue;
        const Vec2 p = ends[i].p;
        const GeomPtr pt = make_point(_ctx, p.x, p.y);
        for (const std::size_t k : tree.query_box({p.x - gap_tol, p.y - gap_tol, p.x + gap_tol, p.y + gap_tol})) {
            // An end is at distance 0 from its own part; closing a part on itself is handled
            // separately below.
            if (k == ends[i].part) continue;
            double d = 0.0;
            if (!GEOSDistance_r(h, parts[k], pt.get(), &d)) _ctx.fail("GEOSDistance_r");
            if (d > gap_tol) continue;
            pairs.push_back({i, k});
            // Tested inside the loop so that a dense drawing stops early instead of first
            // collecting all its pairs.
            if (pairs.size() > 4 * MAX_BRIDGES) return nullptr;
        }
    }
    std::vector<GeomPtr> bridges;
    for (const auto& [i, k] : pairs) {
        const Vec2 p = ends[i].p;
        const GeomPtr pt = make_point(_ctx, p.x, p.y);
        GEOSCoordSequence* seq = GEOSNearestPoints_r(h, pt.get(), parts[k]);
        if (!seq) _ctx.fail("GEOSNearestPoints_r");
        double ax = 0, ay = 0, bx = 0, by = 0;
        const bool ok = GEOSCoordSeq_getXY_r(h, seq, 0, &ax, &ay) && GEOSCoordSeq_getXY_r(h, seq, 1, &bx, &by);
        // Freed before the result is checked, so that a failed read does not leak the sequence.
        GEOSCoordSeq_destroy_r(h, seq);
        if (!ok) _ctx.fail("GEOSCoordSeq_getXY_r");
        const double len = std::hypot(bx - ax, by - ay);
        // Bridges no longer than the grid step are left out. Two loose ends facing each other may
        // give the same bridge twice; the noding merges the repeat.
        if (len > eps && len <= gap_tol) bridges.push_back(make_linestring(_ctx, {{ax, ay}, {bx, by}}));
    }
    for (std::size_t i = 0; i + 1 < ends.size(); i += 2) {
        if (ends[i].part != ends[i + 1].part || !loose[i] || !loose[i + 1]) continue;
        const double d = dist(ends[i].p, ends[i + 1].p);
        if (!(d > eps && d <= gap_tol)) continue;
        double len = 0.0;
        if (!GEOSLength_r(h, parts[ends[i].part], &len)) _ctx.fail("GEOSLength_r");
        // The part must be longer than its gap. A straight line of length 3 has d = 3 and gets no
        // bridge over itself, while a U with sides of 10 and a base of 3 has length 23 and is
        // closed.
        if (len > d * 1.000001) bridges.push_back(make_linestring(_ctx, {ends[i].p, ends[i + 1].p}));
    }
    if (bridges.empty()) return noded;
    if (bridges.size() > MAX_BRIDGES) return nullptr;
    n_bridges = bridges.size();
    std::vector<GeomPtr> work;
    work.reserve(parts.size() + bridges.size());
    // The parts still belong to `noded`, while _node takes ownership of what it is given, so they
    // are cloned.
    for (const GEOSGeometry* g : parts) work.push_back(own(_ctx, GEOSGeom_clone_r(h, g), "GEOSGeom_clone_r"));
    for (GeomPtr& b : bridges) work.push_back(std::move(b));
    const std::vector<std::size_t> order = seeded_permutation(work.size());
    std::vector<GeomPtr> shuffled(work.size());
    for (std::size_t i = 0; i < work.size(); ++i) shuffled[i] = std::move(work[order[i]]);
    // The second noding splits a part where a bridge lands in its middle; without a node there,
    // polygonizing would not connect the two.
    return _node(std::move(shuffled));
}

} // namespace pelmio::hatch_boundary
