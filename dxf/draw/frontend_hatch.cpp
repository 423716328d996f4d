// Hatches: boundary loops filled solid or crossed by their pattern lines.
#include <algorithm>
#include <cmath>
#include <exception>

#include "dxf/draw/frontend.h"
#include "dxf/draw/frontend_parts.h"
#include "dxf/geometry/hatch_geometry.h"
#include "dxf/math/ocs.h"
#include "dxf/math/polygons.h"

namespace pelmio::dxf {

using namespace frontend_detail;

// Rebuilds the entity as plain HatchData in its OCS plane and lets draw_hatch work there, while
// the OCS matrix pushed on the pipeline carries the output back to world. An entity that is no
// Hatch is reported through skip_entity and draws nothing.
void Frontend::draw_hatch_entity(const Entity& e, const Properties& p) {
    const auto* hatch = dynamic_cast<const Hatch*>(&e);
    if (!hatch) return skip_entity(e, "hatch data is not available");
    HatchData data;
    const OCS ocs(extrusion_or_z(e));
    // The inverse matrix brings the loops into the plane in which pattern_lines are given; those
    // are copied unchanged below, so both must share one system before they are intersected.
    for (const Path& loop : hatch_paths(e)) data.loops.push_back(ocs.is_wcs() ? loop : loop.transformed(ocs.matrix().inverse()));
    data.style = static_cast<int>(e.get_int(keys::hatch_keys(e.type_id()).HATCH_STYLE, 0));
    data.solid = hatch->is_solid();
    data.pattern_lines = hatch->pattern_lines;
    if (!ocs.is_wcs()) _pipeline->push_transform(ocs.matrix());
    try {
        draw_hatch(e, data, p);
    } catch (const std::exception&) {
        // The transform has to come off on the throwing path too, or whatever is drawn next would
        // inherit this hatch's plane.
        if (!ocs.is_wcs()) _pipeline->pop_transform();
        throw;
    }
    if (!ocs.is_wcs()) _pipeline->pop_transform();
}

namespace {

/// Parameter intervals of a→b inside the fill region of `outer` minus `holes`.
std::vector<std::pair<double, double>> fill_intervals(Vec2 a, Vec2 b, const std::vector<Vec2>& outer,
                                                      const std::vector<const std::vector<Vec2>*>& holes) {
    // Cuts a→b wherever it crosses a ring and then judges each piece by its midpoint, since a
    // piece between two cuts cannot change sides. A segment from x = -1 to 11 through a square
    // 0..10 with a hole 4..6 is cut at 1/12, 5/12, 7/12 and 11/12 and yields (1/12, 5/12) and
    // (7/12, 11/12).
    std::vector<double> ts = {0.0, 1.0};
    const Vec2 d = b - a;
    auto cut = [&](const std::vector<Vec2>& ring) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Vec2 p = ring[i], q = ring[(i + 1) % ring.size()];
            const Vec2 e = q - p;
            const double den = d.x * e.y - d.y * e.x;
            // A parallel edge has no single crossing; if it lies on the segment, its neighbours in
            // the ring supply the cuts at its ends.
            if (std::abs(den) < 1e-300) continue;
            const Vec2 ap = p - a;
            const double t = (ap.x * e.y - ap.y * e.x) / den, u = (ap.x * d.y - ap.y * d.x) / den;
            // u includes both ends so that a crossing exactly at a corner is not lost; the double
            // cut this may give is dropped by the 1e-12 test below.
            if (t > 0 && t < 1 && u >= 0 && u <= 1) ts.push_back(t);
        }
    };
    cut(outer);
    for (const auto* h : holes) cut(*h);
    std::sort(ts.begin(), ts.end());
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 1; i < ts.size(); ++i) {
        if (ts[i] - ts[i - 1] <= 1e-12) continue;
        const Vec2 mid = a + d * ((ts[i] + ts[i - 1]) / 2);
        bool in = point_in_polygon(mid, outer) == PointLocation::INSIDE;
        for (const auto* h : holes)
            if (in && point_in_polygon(mid, *h) == PointLocation::INSIDE) in = false;
        if (!in) continue;
        // Pieces that touch are joined again, so a cut that changes nothing, such as grazing a
        // corner, does not split the line.
        if (!out.empty() && std::abs(out.back().second - ts[i - 1]) <= 1e-12) out.back().second = ts[i];
        else out.emplace_back(ts[i - 1], ts[i]);
    }
    return out;
}

} // namespace

void Frontend::draw_hatch(const Entity& entity, const HatchData& hatch, const Properties& props) {
    const Configuration& c = config();
    if (c.hatch_policy == HatchPolicy::NONE || hatch.loops.empty()) return;
    Properties solid_props = props;
    // Without a linetype the pipeline draws boundary and pattern lines solid; the hatch's own
    // dashes are laid out further down.
    solid_props.linetype_pattern.clear();
    auto draw_boundary = [&] {
        for (const Path& loop : hatch.loops) _pipeline->draw_path(loop, solid_props);
    };
    if (c.hatch_policy == HatchPolicy::OUTLINE) return draw_boundary();

    std::vector<std::vector<Vec2>> rings;
    for (const Path& loop : hatch.loops) {
        std::vector<Vec2> ring;
        for (const Vec3& q : loop.flattening(c.max_flattening_distance)) ring.push_back(q.xy());
        // The repeated closing point goes because both fill_intervals and ring_path close a ring
        // themselves.
        if (ring.size() > 1 && ring.front().is_close(ring.back())) ring.pop_back();
        if (ring.size() >= 3) rings.push_back(std::move(ring));
    }
    if (rings.empty()) return;
    // The fills refer to their outer ring and holes by index into rings, so rings must stay
    // unchanged from here on. A style outside 0..2 takes the nearest valid value.
    const std::vector<FillPolygon> fills = fill_polygons(nest_polygons(rings), std::clamp(hatch.style, 0, 2));

    if (hatch.solid) {
        for (const FillPolygon& f : fills) {
            std::vector<Path> paths;
            auto ring_path = [&](const std::vector<Vec2>& r) {
                Path path(Vec3(r.front()));
                for (std::size_t i = 1; i < r.size(); ++i) path.line_to(Vec3(r[i]));
                path.close();
                return path;
            };
            // Outer ring and holes travel in one call, so the back end sees which holes belong to
            // which area.
            paths.push_back(ring_path(rings[f.outer]));
            for (std::size_t h : f.holes) paths.push_back(ring_path(rings[h]));
            _pipeline->draw_filled_paths(paths, props);
        }
        return;
    }

    // Pattern lines: count first, so that a hostile pattern cannot stall the render.
    BoundingBox box;
    for (const auto& r : rings)
        for (const Vec2& q : r) box.extend(Vec3(q));
    // Projections onto a line or its normal reach their extremes at corners of the box, so four
    // points are enough to bound every ring.
    const std::vector<Vec3> corners = {box.extmin(), {box.extmax().x, box.extmin().y, 0}, box.extmax(),
                                       {box.extmin().x, box.extmax().y, 0}};
    struct Family {
        const PatternLine* line;
        Vec2 dir, normal;
        double spacing;
        long long k0, k1;
    };
    std::vector<Family> families;
    double total = 0;
    for (const PatternLine& pl : hatch.pattern_lines) {
        const Vec2 dir{std::cos(pl.angle * DEG), std::sin(pl.angle * DEG)};
        const Vec2 normal{-dir.y, dir.x};
        const double spacing = pl.offset.dot(normal);
        // With no spacing across the line all its copies would coincide, and the division below
        // would fail.
        if (!std::isfinite(spacing) || std::abs(spacing) < 1e-12) continue;
        double lo = INFINITY, hi = -INFINITY;
        for (const Vec3& q : corners) {
            // s measures the corner in steps of the offset, so copy k lies at s = k. For base
            // (0,0), angle 0, offset (0,2) and a box from y = 1 to 7, s runs from 0.5 to 3.5,
            // which gives copies 1 to 3.
            const double s = (q.xy() - pl.base).dot(normal) / spacing;
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        const double count = std::floor(hi) - std::ceil(lo) + 1;
        if (!std::isfinite(count)) {
            total = INFINITY;
            break;
        }
        total += std::max(0.0, count);
        // Leaving here keeps total above the limit, which the check after the loop turns into a
        // plain boundary. An unusable count sets it to infinity for the same effect.
        if (total > static_cast<double>(c.max_hatch_pattern_lines)) break;
        families.push_back({&pl, dir, normal, spacing, static_cast<long long>(std::ceil(lo)),
                            static_cast<long long>(std::floor(hi))});
    }
    if (total > static_cast<double>(c.max_hatch_pattern_lines)) {
        draw_boundary();
        return skip_entity(entity, "too many hatch pattern lines; boundary drawn");
    }
    LinePairs lines;
    for (const Family& f : families) {
        const PatternLine& pl = *f.line;
        std::vector<double> dashes;
        double period = 0;
        for (double d : pl.dashes) {
            // The sign still tells dash from gap; a zero entry becomes a dash of the minimum
            // length, that is, a dot.
            const double len = std::max(std::abs(d), c.min_dash_length);
            dashes.push_back(d < 0 ? -len : len);
            period += len;
        }
        for (long long k = f.k0; k <= f.k1; ++k) {
            // The whole offset is used, not just its part across the line, so its part along the
            // line shifts the dashes from copy to copy.
            const Vec2 origin = pl.base + pl.offset * static_cast<double>(k);
            double t0 = INFINITY, t1 = -INFINITY;
            for (const Vec3& q : corners) {
                const double t = (q.xy() - origin).dot(f.dir);
                t0 = std::min(t0, t);
                t1 = std::max(t1, t);
            }
            // One extra unit at each end puts a and b outside the box, and so outside every ring;
            // len includes both units.
            const Vec2 a = origin + f.dir * (t0 - 1.0), b = origin + f.dir * (t1 + 1.0);
            const double len = (t1 - t0) + 2.0;
            for (const FillPolygon& fp : fills) {
                std::vector<const std::vector<Vec2>*> holes;
                for (std::size_t h : fp.holes) holes.push_back(&rings[h]);
                for (const auto& [s0, s1] : fill_intervals(a, b, rings[fp.outer], holes)) {
                    const double u0 = (t0 - 1.0) + s0 * len, u1 = (t0 - 1.0) + s1 * len; // along dir from origin
                    if (dashes.empty() || period <= 0) {
                        lines.emplace_back(Vec3(origin + f.dir * u0), Vec3(origin + f.dir * u1));
                        continue;
                    }
                    // Dashes keep their phase from the line's origin.
                    double pos = std::floor(u0 / period) * period;
                    std::size_t guard = 0;
                    while (pos < u1 && guard++ < c.max_dashes_per_path) {
                        for (double d : dashes) {
                            const double l = std::abs(d);
                            if (d >= 0) {
                                // With dashes {2, -1} and an interval from u0 = 4, the walk starts
                                // at 3, and its first dash 3..5 is trimmed to 4..5.
                                const double x0 = std::max(pos, u0), x1 = std::min(pos + l, u1);
                                if (x1 > x0) lines.emplace_back(Vec3(origin + f.dir * x0), Vec3(origin + f.dir * x1));
                            }
                            pos += l;
                            if (pos >= u1) break;
                        }
                    }
                }
            }
        }
    }
    if (!lines.empty()) _pipeline->draw_solid_lines(lines, solid_props);
}

} // namespace pelmio::dxf
