#include "modules/pdf/region_closer/polygonize.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "core/base/log.h"
#include "modules/pdf/region_closer/segment_tree.h"

namespace pelmio::region_closer {

namespace {

using geos::GeomPtr;
using geos::GeosContext;

// One multi-line of the lines, released into GEOS; a single line stays itself.
GeomPtr gather_lines(GeosContext& ctx, std::vector<GeomPtr> lines) {
    if (lines.size() == 1) return std::move(lines.front());
    std::vector<GEOSGeometry*> raw;
    raw.reserve(lines.size());
    for (GeomPtr& g : lines) raw.push_back(g.release());
    return geos::own(ctx,
                     GEOSGeom_createCollection_r(ctx.handle(), GEOS_MULTILINESTRING, raw.data(),
                                                 static_cast<unsigned>(raw.size())),
                     "GEOSGeom_createCollection_r");
}

// Every crossing and touching point becomes a vertex of both lines;
// overlapping pieces become one.
GeomPtr node(GeosContext& ctx, const GEOSGeometry* lines) {
    return geos::own(ctx, GEOSUnaryUnion_r(ctx.handle(), lines), "GEOSUnaryUnion_r");
}

// GEOS treats coordinates as one snap point when they compare equal, so a
// negative zero files under the positive one.
std::pair<std::uint64_t, std::uint64_t> coord_key(Vec2 p) {
    return {std::bit_cast<std::uint64_t>(p.x == 0.0 ? 0.0 : p.x), std::bit_cast<std::uint64_t>(p.y == 0.0 ? 0.0 : p.y)};
}

// In line work denser than the tolerance the region that can reach one line
// spreads over its neighbours; beyond this many snap points for one line the
// whole snap is no slower, and it is taken instead.
constexpr std::size_t LOCAL_SNAP_MAX_POINTS = 512;

struct CoordKeyHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const noexcept {
        return static_cast<std::size_t>(k.first * 0x9E3779B97F4A7C15ULL ^ (k.second + 0x632BE59BD9B4E019ULL));
    }
};

} // namespace

GeomPtr snap_to_self_local(GeosContext& ctx, const GEOSGeometry* lines, double tol) {
    GEOSContextHandle_t h = ctx.handle();
    const int count = GEOSGetNumGeometries_r(h, lines);
    if (count < 0) ctx.fail("GEOSGetNumGeometries_r");
    std::vector<const GEOSGeometry*> parts(static_cast<std::size_t>(count));
    std::vector<std::vector<Vec2>> coords(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        parts[k] = GEOSGetGeometryN_r(h, lines, static_cast<int>(k));
        if (!parts[k]) ctx.fail("GEOSGetGeometryN_r");
        if (GEOSGeomTypeId_r(h, parts[k]) != GEOS_LINESTRING)
            return geos::own(ctx, GEOSSnap_r(h, lines, lines, tol), "GEOSSnap_r");
        coords[k] = geos::coords_of(ctx, parts[k]);
    }

    // The snap points of the whole: each distinct vertex once, in the order
    // of its first appearance, which is the order GEOS tries them in.
    std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::size_t, CoordKeyHash> id_of;
    std::vector<Vec2> points;
    for (const std::vector<Vec2>& line : coords)
        for (const Vec2& p : line)
            if (id_of.try_emplace(coord_key(p), points.size()).second) points.push_back(p);

    std::vector<GeomPtr> point_geoms;
    point_geoms.reserve(points.size());
    geos::StrTree point_tree(ctx);
    for (std::size_t v = 0; v < points.size(); ++v) {
        point_geoms.push_back(geos::make_point(ctx, points[v].x, points[v].y));
        point_tree.insert(point_geoms.back().get(), v);
    }

    // GEOS moves a vertex only onto a snap point, or back onto a vertex the
    // line had, and only for a snap point nearer than the tolerance to the
    // line as it stands. Every state of the line therefore lies in the box
    // around its own vertices and the snap points within the tolerance of
    // that box, grown until no more join; the points in it, in their global
    // order, give GEOS's own result for the line.
    const double pad = tol * (1.0 + 1e-9) + 1e-9;
    std::vector<GeomPtr> snapped;
    snapped.reserve(parts.size());
    std::vector<std::size_t> near;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        dxf::Box box = geos::bounds_of(ctx, parts[k]);
        for (;;) {
            near = point_tree.query_box(padded_box({box.xmin, box.ymin}, {box.xmax, box.ymax}, pad));
            dxf::Box grown = box;
            for (const std::size_t v : near) {
                grown.xmin = std::min(grown.xmin, points[v].x);
                grown.ymin = std::min(grown.ymin, points[v].y);
                grown.xmax = std::max(grown.xmax, points[v].x);
                grown.ymax = std::max(grown.ymax, points[v].y);
            }
            if (grown == box) break;
            if (near.size() > LOCAL_SNAP_MAX_POINTS)
                return geos::own(ctx, GEOSSnap_r(h, lines, lines, tol), "GEOSSnap_r");
            box = grown;
        }
        GeomPtr target;
        if (near.size() == 1) {
            target = geos::make_point(ctx, points[near[0]].x, points[near[0]].y);
        } else {
            std::vector<Vec2> pts;
            pts.reserve(near.size());
            for (const std::size_t v : near) pts.push_back(points[v]);
            target = geos::make_linestring(ctx, pts);
        }
        snapped.push_back(geos::own(ctx, GEOSSnap_r(h, parts[k], target.get(), tol), "GEOSSnap_r"));
    }
    // GEOS hands back a lone line as itself, even out of a multi-line.
    if (snapped.size() == 1) return std::move(snapped.front());
    return gather_lines(ctx, std::move(snapped));
}

PolygonizeResult polygonize_segments(const std::vector<Segment>& segments, double snap_tol_mm, double min_area_mm2) {
    PolygonizeResult result;
    std::vector<Segment> kept;
    kept.reserve(segments.size());
    for (const Segment& s : segments)
        if (segment_finite(s) && s.a != s.b) kept.push_back(s);
    if (kept.empty()) {
        result.stats["polygons"] = 0;
        return result;
    }

    GeosContext ctx;
    GEOSContextHandle_t h = ctx.handle();
    std::vector<GeomPtr> lines;
    lines.reserve(kept.size());
    for (const Segment& s : kept) lines.push_back(geos::make_linestring(ctx, {s.a, s.b}));
    GeomPtr noded = node(ctx, gather_lines(ctx, std::move(lines)).get());

    // The reference length is the upper quartile of the given lines' lengths.
    std::vector<double> lengths;
    lengths.reserve(kept.size());
    for (const Segment& s : kept) lengths.push_back(s.a.distance(s.b));
    std::sort(lengths.begin(), lengths.end());
    const std::size_t n = lengths.size();
    const double reference = lengths[std::min(n - 1, static_cast<std::size_t>(std::floor(0.75 * static_cast<double>(n))))];
    const double share = reference > 0.0 ? snap_tol_mm / reference : 0.0;

    bool applied = false;
    std::string skipped;
    if (snap_tol_mm <= 0.0) skipped = "tol<=0";
    else if (n > SNAP_MAX_SEGMENTS) skipped = "segments";
    else if (share > SNAP_TOL_MAX_SEGLEN_FRAC) skipped = "tol_vs_seglen";
    else {
        try {
            GeomPtr snapped = snap_to_self_local(ctx, noded.get(), snap_tol_mm);
            noded = node(ctx, snapped.get());
            applied = true;
        } catch (const geos::GeosError& e) {
            log_line("region", std::string("snapping the noded lines failed, polygonizing them unsnapped: ") + e.what());
        }
    }

    const GEOSGeometry* work = noded.get();
    const GeomPtr faces = geos::own(ctx, GEOSPolygonize_r(h, &work, 1), "GEOSPolygonize_r");
    const int face_count = GEOSGetNumGeometries_r(h, faces.get());
    if (face_count < 0) ctx.fail("GEOSGetNumGeometries_r");
    double total = 0.0;
    for (int f = 0; f < face_count; ++f) {
        const GEOSGeometry* face = GEOSGetGeometryN_r(h, faces.get(), f);
        if (!face) ctx.fail("GEOSGetGeometryN_r");
        double area = 0.0;
        if (!GEOSArea_r(h, face, &area)) ctx.fail("GEOSArea_r");
        if (area < min_area_mm2) continue;
        const GEOSGeometry* shell = GEOSGetExteriorRing_r(h, face);
        if (!shell) ctx.fail("GEOSGetExteriorRing_r");
        std::vector<Vec2> ring = geos::coords_of(ctx, shell);
        if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
        if (ring.size() < 3) continue;
        result.regions.push_back(std::move(ring));
        total += area;
    }

    result.stats["polygons"] = result.regions.size();
    result.stats["total_area_mm2"] = total;
    result.stats["total_area_m2"] = total / 1e6;
    result.stats["snap_applied"] = applied;
    result.stats["snap_skipped"] = skipped;
    result.stats["snap_tol_seglen_frac"] = std::round(share * 1e4) / 1e4;
    return result;
}

} // namespace pelmio::region_closer
