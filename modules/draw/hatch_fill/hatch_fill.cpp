/*
 * Reads a picked circle or lightweight polyline into a world bulge path, and predicts from such a
 * path how many lines a pattern would draw in it. The estimate first turns arc edges into points,
 * then adds up each line family of the pattern from the region's extent and area, without building
 * the fill. The scale suggestion has no arithmetic of its own for this: it reruns the estimate on
 * ever coarser scales until one fits the limit. No state is kept between calls.
 */
#include "modules/draw/hatch_fill/hatch_fill.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "dxf/document/entity_types.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/document/tables.h"
#include "dxf/math/angles.h"
#include "dxf/math/bulge.h"
#include "dxf/math/ocs.h"
#include "dxf/patterns/patterns.h"
#include "modules/geom/measure_geom/measure_geom.h"

namespace pelmio {
namespace {

using dxf::PI;
/// Inner points per bulged edge when the estimate reads its extent.
constexpr int ARC_STEPS = 16;
/// What an estimate too big to count stands for: far above any limit.
constexpr long long OVERFLOW_COUNT = std::numeric_limits<long long>::max();

using dxf::geometry_detail::stored_point;

double stored_double(const dxf::Entity& e, const char* name, double fallback) {
    return dxf::geometry_detail::double_attr(e, name, fallback);
}

/// The boundary's vertices and the inner points of its arc edges.
std::vector<dxf::Vec2> boundary_points(const std::vector<dxf::Vec3>& boundary) {
    std::vector<dxf::Vec2> out;
    const std::size_t n = boundary.size();
    // Edge i runs from vertex i to the next one, and the modulo closes the path from the last
    // vertex to the first. The arc's own ends are left out of the inner loop because each is
    // pushed as a vertex, so a bulged edge adds 15 points.
    for (std::size_t i = 0; i < n; ++i) {
        const dxf::Vec2 p{boundary[i].x, boundary[i].y}, q{boundary[(i + 1) % n].x, boundary[(i + 1) % n].y};
        out.push_back(p);
        const std::optional<dxf::Arc> arc = dxf::bulge_edge_arc(p, q, boundary[i].z);
        if (!arc) continue;
        for (int k = 1; k < ARC_STEPS; ++k) out.push_back(arc->at(arc->start + arc->sweep * k / ARC_STEPS));
    }
    return out;
}

} // namespace

std::vector<dxf::Vec3> hatch_boundary_of(const dxf::EntityPtr& e) {
    std::vector<dxf::Vec3> out;
    if (!e) return out;
    const dxf::Vec3 extrusion = stored_point(*e, "extrusion").value_or(dxf::Z_AXIS);
    const dxf::OCS ocs(extrusion);
    // An extrusion pointing down mirrors the plane as seen from above, so a counter-clockwise arc
    // turns clockwise and the bulge has to change sign along with the coordinates.
    const bool mirrored = extrusion.z < 0.0;
    if (e->dxftype() == "CIRCLE") {
        const double r = stored_double(*e, "radius", 0.0);
        // Written as a negated comparison so that a NaN radius is refused along with zero and
        // negative ones.
        if (!(r > 0.0)) return out;
        const dxf::Vec3 c = ocs.to_wcs(stored_point(*e, "center").value_or(dxf::Vec3{}));
        // Two half circles of bulge 1: the fill is the circle itself, not a polygon short of it.
        out.push_back({c.x + r, c.y, 1.0});
        out.push_back({c.x - r, c.y, 1.0});
        return out;
    }
    const auto* pl = dynamic_cast<const dxf::LWPolyline*>(e.get());
    if (!pl) return out;
    const double elevation = stored_double(*pl, "elevation", 0.0);
    for (const dxf::LwVertex& v : pl->vertices()) {
        const dxf::Vec3 w = ocs.to_wcs(dxf::Vec3(v.x, v.y, elevation));
        out.push_back({w.x, w.y, mirrored ? -v.bulge : v.bulge});
    }
    // Edges wrap round by themselves, so a last vertex repeating the first would add an edge of no
    // length; it is dropped together with its bulge.
    const auto& v = pl->vertices();
    if (v.size() >= 2 && std::abs(v.back().x - v.front().x) <= 1e-9 && std::abs(v.back().y - v.front().y) <= 1e-9)
        out.pop_back();
    return out;
}

long long estimate_hatch_segments(const dxf::Document& doc, std::string_view pattern, double scale, double angle,
                                  const std::vector<dxf::Vec3>& boundary) {
    if (dxf::name_key(pattern) == dxf::name_key("SOLID")) return 0;
    const std::vector<dxf::Vec2> pts = boundary_points(boundary);
    // Counted after the arcs are opened up: a circle has only two vertices but gives 2 + 2 · 15 =
    // 32 points and passes.
    if (pts.size() < 3) return 0;
    std::vector<dxf::PatternLine> lines;
    try {
        const dxf::patterns::PatternTable table = dxf::patterns::table_for(doc);
        // An unknown pattern name is estimated as ANSI31 instead of failing.
        const std::string_view known = dxf::patterns::has_pattern(pattern, table) ? pattern : std::string_view("ANSI31");
        lines = dxf::patterns::pattern_lines(known, std::max(0.01, scale), angle, table);
    } catch (const std::exception&) {
        return 0; // a pattern that cannot be read draws nothing to count
    }
    const double area = measure_geom::polygon_area(pts);
    double total = 0.0;
    for (const dxf::PatternLine& line : lines) {
        const double a = line.angle * PI / 180.0;
        const dxf::Vec2 n{-std::sin(a), std::cos(a)};
        // Distance between neighbouring parallel lines: the part of the offset along the unit
        // normal n. Shift along the line itself does not count, and a spacing near zero is skipped
        // because it is divided by below.
        const double s = std::abs(n.dot(line.offset));
        if (s < 1e-12) continue;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const dxf::Vec2& p : pts) {
            const double t = n.dot(p);
            lo = std::min(lo, t), hi = std::max(hi, t);
        }
        // Lines needed to cross the region: an extent of 100 at spacing 5 gives 20.
        total += (hi - lo) / s;
        double period = 0.0;
        int pieces = 0;
        for (double dash : line.dashes) {
            period += std::abs(dash);
            if (dash >= 0.0) ++pieces;
        }
        // area / s is the total line length, and dividing by the period gives the dash repeats.
        // With area 10000, spacing 5 and dashes 6, −4 that is 2000 / 10 · 1 = 200, on top of the
        // lines counted above. A family without dashes has period 0 and adds nothing here.
        if (period > 1e-12) total += area / s / period * std::max(1, pieces);
    }
    // Beyond what a whole number holds the fill is far too heavy whatever its exact size.
    if (!std::isfinite(total) || total >= static_cast<double>(OVERFLOW_COUNT)) return OVERFLOW_COUNT;
    // The check above leaves only finite totals below the limit of the type, so the cast cannot
    // overflow; it cuts off the fraction.
    return static_cast<long long>(total);
}

double suggest_hatch_scale(const dxf::Document& doc, std::string_view pattern, double scale, double angle,
                           const std::vector<dxf::Vec3>& boundary, long long limit) {
    const double s0 = std::max(0.01, scale);
    // Starts at the decade holding s0, so its lower steps may have to be skipped: for 3 the
    // candidates 1 and 2 are passed over and 5 is tried first, then 10, 20, 50.
    const double e = std::floor(std::log10(s0));
    for (int k = 0; k < 40; ++k)
        for (double m : {1.0, 2.0, 5.0}) {
            const double candidate = m * std::pow(10.0, e + k);
            if (candidate <= s0) continue;
            if (estimate_hatch_segments(doc, pattern, candidate, angle, boundary) <= limit) return candidate;
        }
    return s0;
}

} // namespace pelmio
