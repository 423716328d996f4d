// The polyline offset on the bulged closed boundaries of a real drawing's
// hatches: moved outward (the result spans more than the boundary), no
// vertex of the result comes closer to the boundary than the distance, and
// the offset ends lie exactly at it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/entities/hatch.h"
#include "modules/edit/offset_geom/offset_geom.h"
#include "tests/corpus_dir.h"

namespace pelmio {
namespace {

/// The distance from `p` to the closed ring of bulged edges.
double ring_distance(const std::vector<BulgeVertex>& ring, Vec2 p) {
    // Stays infinite when the ring has no edge of usable length.
    double best = std::numeric_limits<double>::infinity();
    // The index wraps, so the last vertex is joined to the first and the ring is closed.
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a{ring[i].x, ring[i].y};
        const Vec2 b{ring[(i + 1) % ring.size()].x, ring[(i + 1) % ring.size()].y};
        // An edge without length has no direction: the projection below would divide by zero, and
        // an arc needs a chord.
        if (a.distance(b) < 1e-12) continue;
        if (std::abs(ring[i].bulge) <= 1e-12) {
            const Vec2 d = b - a;
            // The foot of the perpendicular, held between the two ends. Beyond them, t becomes 0
            // or 1 and the distance is that to the end itself.
            const double t = std::clamp((p - a).dot(d) / d.dot(d), 0.0, 1.0);
            best = std::min(best, p.distance(a + d * t));
            continue;
        }
        const ArcOfBulge arc = bulge_arc(a, b, ring[i].bulge);
        const double a0 = offset_geom::ang(arc.centre, a), a1 = offset_geom::ang(arc.centre, b);
        const double ap = offset_geom::ang(arc.centre, p);
        // Spans are measured counter-clockwise, so a clockwise arc is measured from its end to its
        // start.
        const double full = arc.ccw ? offset_geom::ccw_span(a0, a1) : offset_geom::ccw_span(a1, a0);
        const double at = arc.ccw ? offset_geom::ccw_span(a0, ap) : offset_geom::ccw_span(ap, a0);
        // Within the arc's span the nearest point lies on the ray from the centre through p;
        // outside it, the nearest point is one of the ends. For a quarter arc, a point an eighth
        // of a turn along is measured radially, one half a turn along to an end.
        best = std::min(best, at <= full ? std::abs(p.distance(arc.centre) - arc.radius)
                                         : std::min(p.distance(a), p.distance(b)));
    }
    return best;
}

TEST(OffsetPolylineCorpus, BulgedHatchBoundariesGrowByTheDistanceEverywhere) {
    PELMIO_REQUIRE_CORPUS();
    const auto doc = dxf::read_file(test::corpus_file("dxf/hatches_1.dxf"));
    ASSERT_TRUE(doc);
    int bulged = 0;
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        const auto* hatch = dynamic_cast<const dxf::Hatch*>(e.get());
        if (!hatch) continue;
        for (const dxf::HatchPath& path : hatch->paths) {
            if (!path.is_polyline() || path.vertices.size() < 3) continue;
            std::vector<BulgeVertex> ring;
            // This box covers the vertices alone, not the bellies of the arcs between them.
            double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
            bool has_arc = false;
            for (const dxf::HatchVertex& v : path.vertices) {
                ring.push_back({v.x, v.y, v.bulge});
                has_arc = has_arc || std::abs(v.bulge) > 1e-12;
                lo_x = std::min(lo_x, v.x), lo_y = std::min(lo_y, v.y);
                hi_x = std::max(hi_x, v.x), hi_y = std::max(hi_y, v.y);
            }
            // Rings of straight edges are left out, since the subject here is the bulged ones.
            if (!has_arc) continue;
            ++bulged;
            const double size = std::max(hi_x - lo_x, hi_y - lo_y);
            // The distance follows the size of the boundary, 5 percent of its longer side, and the
            // tolerances below scale in the same way.
            const double d = size * 0.05;
            // Ten sizes beyond the upper right corner of the box, so the click asks for the
            // outward copy even where an arc reaches past the vertices.
            const Vec2 outside{hi_x + 10 * size, hi_y + 10 * size};
            const auto grown = offset_polyline(ring, true, d, outside);
            ASSERT_TRUE(grown);
            double nearest = INFINITY;
            double g_lo_x = INFINITY, g_lo_y = INFINITY, g_hi_x = -INFINITY, g_hi_y = -INFINITY;
            for (const BulgeVertex& v : *grown) {
                g_lo_x = std::min(g_lo_x, v.x), g_lo_y = std::min(g_lo_y, v.y);
                g_hi_x = std::max(g_hi_x, v.x), g_hi_y = std::max(g_hi_y, v.y);
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.bulge));
                const double dist = ring_distance(ring, {v.x, v.y});
                EXPECT_GE(dist, d - 1e-9 * size) << "a vertex inside the band";
                // A mitred corner may lie farther away than d, so only the smallest distance is
                // expected to equal it.
                nearest = std::min(nearest, dist);
            }
            EXPECT_NEAR(nearest, d, 1e-9 * size) << "the offset ends lie at the distance";
            // Outward, as the click far outside asks: the result spans more than the boundary.
            EXPECT_TRUE(g_lo_x < lo_x && g_lo_y < lo_y && g_hi_x > hi_x && g_hi_y > hi_y);
        }
    }
    // Without this the test would pass when no boundary was examined at all.
    EXPECT_GE(bulged, 2) << "the drawing's bulged boundaries were read";
}

} // namespace
} // namespace pelmio
