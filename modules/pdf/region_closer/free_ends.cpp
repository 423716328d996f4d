/*
 * Finds segment ends that meet too few others and proposes short segments to connect them.
 * Endpoints are counted on a rounded grid, and ends with the right count become free ends carrying
 * an outward direction. extend_free_ends first joins free ends in pairs through a cell grid, then
 * shoots a ray from each one left over to the nearest segment it hits. The input segments stay
 * unchanged, and the result carries only the additions.
 */
#include "modules/pdf/region_closer/free_ends.h"

#include <algorithm>
#include <cmath>

#include "dxf/math/angles.h"
#include "dxf/math/intersect.h"
#include "modules/geom/geos_handle/geos_handle.h"
#include "modules/pdf/region_closer/segment_tree.h"

namespace pelmio::region_closer {

namespace {

// Keys stay well inside the 64-bit range, so a neighbouring cell (key ± 1)
// never overflows either.
constexpr double KEY_LIMIT = 4.0e18;

constexpr const char* EXTEND_MESSAGE = "閉領域: 端点延長中...";

} // namespace

// Casting NaN or an out-of-range double to an integer is undefined, hence the NaN branch and the
// clamp. The cast drops the fraction, so callers round or floor first.
std::int64_t key_of(double v) {
    if (std::isnan(v)) return static_cast<std::int64_t>(KEY_LIMIT);
    return static_cast<std::int64_t>(std::clamp(v, -KEY_LIMIT, KEY_LIMIT));
}

// Equal keys mean the same rounding cell, not a distance below q: with q = 0.5, 0.7 gives key 1
// but 0.8 gives key 2.
QuantKey quant(Vec2 p, double q) {
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    return {key_of(std::nearbyint(p.x / q)), key_of(std::nearbyint(p.y / q))};
}

DegreeMap endpoint_degree(const std::vector<Segment>& segments, double q) {
    DegreeMap degree;
    degree.reserve(segments.size() * 2);
    for (const Segment& s : segments) {
        if (!segment_finite(s)) continue;
        ++degree[quant(s.a, q)];
        ++degree[quant(s.b, q)];
    }
    return degree;
}

std::vector<FreeEnd> find_free_ends(const std::vector<Segment>& segments) {
    const DegreeMap degree = endpoint_degree(segments);
    std::vector<FreeEnd> ends;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        if (!segment_finite(s)) continue;
        const Vec2 along = s.b - s.a;
        const double len = std::sqrt(along.dot(along));
        // Such a short segment has no usable direction, yet its endpoints were counted above and
        // still raise the degree of what they touch. The negated test also drops a NaN length.
        if (!(len >= 1e-9)) continue;
        const Vec2 out = along / len;
        // at() relies on endpoint_degree having skipped the same non-finite segments and on both
        // default q values agreeing. The direction points away from the segment, so it is reversed
        // at a.
        if (degree.at(quant(s.a)) == MAX_FREE_END_DEGREE) ends.push_back({s.a, -out, i});
        if (degree.at(quant(s.b)) == MAX_FREE_END_DEGREE) ends.push_back({s.b, out, i});
    }
    return ends;
}

FreeEndGrid build_freeend_grid(const std::vector<FreeEnd>& ends, double cell) {
    FreeEndGrid grid;
    grid.factor = 1.0 / (cell > 0.0 ? cell : 1.0);
    grid.cells.reserve(ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const Vec2 p = ends[i].point;
        grid.cells[{key_of(std::floor(p.x * grid.factor)), key_of(std::floor(p.y * grid.factor))}].push_back(i);
    }
    return grid;
}

// The 3 × 3 block holds the ends within one cell size of p, but also farther ones and p's own
// entry, so the caller must still check distance and identity.
void grid_neighbors(const FreeEndGrid& grid, Vec2 p, std::vector<std::size_t>& out) {
    out.clear();
    const std::int64_t cx = key_of(std::floor(p.x * grid.factor));
    const std::int64_t cy = key_of(std::floor(p.y * grid.factor));
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
            const auto it = grid.cells.find({cx + dx, cy + dy});
            if (it != grid.cells.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        }
    }
}

// t is the fraction of the way from r0 to r1: a ray from (0,0) to (10,0) meets a wall at x = 4
// with t = 0.4. The positive lower bound on t rejects contact at the start itself, while u is
// allowed slightly past both segment ends.
std::optional<std::pair<double, Vec2>> ray_segment_intersection(Vec2 r0, Vec2 r1, Vec2 a, Vec2 b) {
    const Vec2 r = r1 - r0;
    const std::optional<dxf::LineParameters> hit = dxf::line_parameters(r0, r, a, b - a, 1e-12);
    if (!hit) return std::nullopt;
    const double t = hit->t, u = hit->u;
    if (t >= 1e-9 && t <= 1.0 + 1e-9 && u >= -1e-9 && u <= 1.0 + 1e-9) return std::make_pair(t, r0 + r * t);
    return std::nullopt;
}

StageResult extend_free_ends(const std::vector<Segment>& segments, double extension_dist_mm, double weld_tol_mm,
                             double angle_tol_deg, const ProgressFn& progress) {
    StageResult result;
    const std::vector<FreeEnd> ends = find_free_ends(segments);
    const std::size_t n = ends.size();
    const double cos_tol = std::cos(angle_tol_deg * dxf::PI / 180.0);
    const double weld_reach = weld_tol_mm + extension_dist_mm;
    // Cells no smaller than the reach let one 3 × 3 lookup find every partner.
    const FreeEndGrid grid = build_freeend_grid(ends, std::max(weld_reach, 1.0));
    std::vector<char> used(n, 0);

    std::size_t welds = 0;
    std::vector<std::size_t> near;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 1024 == 0) report(progress, EXTEND_MESSAGE, static_cast<int>(50 * i / std::max<std::size_t>(1, n)));
        if (used[i]) continue;
        const FreeEnd& fi = ends[i];
        std::optional<std::size_t> best;
        double best_d = weld_reach;
        grid_neighbors(grid, fi.point, near);
        for (const std::size_t j : near) {
            // Without the segment check, a short segment could be joined to its own other end.
            if (j == i || used[j] || ends[j].seg == fi.seg) continue;
            const double d = distance_within(fi.point, ends[j].point, best_d);
            if (d < 0.0) continue;
            // With a 10° tolerance the limit is about 0.985, so a partner 20 ahead and 5 aside
            // (0.970) is rejected. Coincident ends have no direction to test and skip the
            // division.
            if (d > 1e-9 && ((ends[j].point - fi.point) / d).dot(fi.dir) < cos_tol) continue;
            best = j;
            best_d = d;
        }
        if (!best) continue;
        result.segments.push_back({fi.point, ends[*best].point});
        used[i] = used[*best] = 1;
        ++welds;
    }

    // Collected only after the loop, because an end that found no partner in its own turn may
    // still be taken by a later one.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < n; ++i)
        if (!used[i]) open.push_back(i);
    std::size_t tees = 0;
    if (!open.empty()) {
        geos::GeosContext ctx;
        // The tree indexes the input only, so rays do not stop at the joins just added.
        const SegmentTree tree(ctx, segments);
        const std::size_t m = open.size();
        for (std::size_t k = 0; k < m; ++k) {
            if (k % 1024 == 0)
                report(progress, EXTEND_MESSAGE, 50 + static_cast<int>(50 * k / std::max<std::size_t>(1, m)));
            const FreeEnd& fi = ends[open[k]];
            const Vec2 e = fi.point + fi.dir * extension_dist_mm;
            std::optional<std::pair<double, Vec2>> best;
            for (const std::size_t c : tree.query(dxf::Box::around(fi.point, e))) {
                if (c == fi.seg) continue;
                const auto hit = ray_segment_intersection(fi.point, e, segments[c].a, segments[c].b);
                // All hits lie on the same ray, so the smallest t is the nearest: of 0.3 and 0.7,
                // 0.3 wins.
                if (hit && (!best || hit->first < best->first)) best = hit;
            }
            if (!best) continue;
            result.segments.push_back({fi.point, best->second});
            ++tees;
        }
    }

    // A weld uses up two free ends and a tee one: 10 ends with 3 welds and 2 tees leave 2
    // unconnected and add 5 segments.
    result.stats["free_ends"] = n;
    result.stats["free_end_welds"] = welds;
    result.stats["free_end_tees"] = tees;
    result.stats["extension_segments_added"] = welds + tees;
    return result;
}

} // namespace pelmio::region_closer
