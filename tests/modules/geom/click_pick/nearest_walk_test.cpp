// The pick walks the index nearest box first and stops early; these tests
// hold it to the answer of measuring every candidate of the reach square.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "modules/geom/click_pick/click_pick.h"
#include "modules/geom/pick_geom/pick.h"

using namespace pelmio;
using dxf::EntityPtr;
using dxf::Vec3;

namespace {

/// A drawing of every kind the pick measures, on whole coordinates so that
/// equal distances and boxes on the edge of a reach are common: short and
/// long lines (whose boxes are large while the line passes far from most of
/// it), exact copies, arcs whose box holds the click far from the curve,
/// circles, bulged polylines, texts, hatches, door references, and a
/// construction line and a ray.
std::shared_ptr<dxf::Document> walk_drawing(unsigned seed, int count) {
    auto doc = dxf::new_document();
    auto door = doc->blocks().new_block("扉");
    dxf::add_line(*door, {0, 0, 0}, {90, 0, 0});
    dxf::add_arc(*door, {0, 0, 0}, 90, 0, 90);
    dxf::BlockLayout& ms = doc->modelspace();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coord(0, 1000), step(-60, 60), size(1, 400), kind(0, 11);
    const auto at = [&] { return Vec3{double(coord(rng)), double(coord(rng)), 0}; };
    EntityPtr last;
    for (int i = 0; i < count; ++i) {
        const Vec3 p = at();
        switch (kind(rng)) {
        case 0: last = dxf::add_line(ms, p, {p.x + step(rng), p.y + step(rng), 0}); break;
        case 1: last = dxf::add_line(ms, p, at()); break;
        case 2:
            // The same line twice: two candidates at every equal distance.
            if (last) {
                EntityPtr copy = last->copy_entity();
                ms.add_entity(copy);
                last = copy;
            }
            break;
        case 3: last = dxf::add_arc(ms, p, size(rng), double(size(rng) % 360), double(size(rng) % 360)); break;
        case 4: last = dxf::add_circle(ms, p, size(rng) / 4.0); break;
        case 5:
            last = dxf::add_lwpolyline(ms, {{p.x, p.y, 0, 0, 0.5}, {p.x + step(rng), p.y, 0, 0, 0},
                                            {p.x + step(rng), p.y + step(rng), 0, 0, -1.0}},
                                       "xyseb", i % 2 == 0);
            break;
        case 6: last = dxf::add_text(ms, "居間", {{"insert", p}, {"height", double(size(rng) % 50 + 5)}}); break;
        case 7: last = dxf::add_mtext(ms, "寝室 1", {{"insert", p}, {"char_height", 20.0}}); break;
        case 8: {
            auto hatch = dxf::add_hatch(ms);
            const double s = size(rng);
            hatch->add_polyline_path({p, {p.x + s, p.y, 0}, {p.x + s, p.y + s, 0}, {p.x, p.y + s, 0}});
            last = hatch;
            break;
        }
        case 9: last = dxf::add_blockref(ms, "扉", p, {{"rotation", double(90 * (i % 4))}}); break;
        default: last = dxf::add_line(ms, p, {p.x, p.y + step(rng), 0}); break;
        }
    }
    dxf::add_xline(ms, {0, 500, 0}, {1, 0, 0});
    dxf::add_ray(ms, {500, 0, 0}, {0, 1, 0});
    return doc;
}

/// The answer of measuring every candidate: the least distance, of equal
/// distances the one with the least box distance, then the first the index
/// lists (the reach square in cell order, then the infinite lines).
struct Measured {
    double distance = std::numeric_limits<double>::infinity();
    EntityPtr entity;
    std::vector<EntityPtr> hits;
};

Measured measure_all(const SpatialIndex& index, double x, double y, double thr) {
    struct Entry {
        double lower, distance;
        EntityPtr entity;
    };
    std::vector<Entry> all;
    std::vector<EntityPtr> candidates = index.query_point(x, y, thr);
    for (const EntityPtr& e : index.infinite_entities()) candidates.push_back(e);
    for (const EntityPtr& e : candidates) {
        const Box* box = index._bbox_by_id().find(e.get());
        const std::optional<Box> held = box ? std::optional<Box>(*box) : std::nullopt;
        const std::optional<double> d = pick_distance(*e, x, y, thr, held);
        if (d && !std::isnan(*d)) all.push_back({box_distance(held, x, y), *d, e});
    }
    std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.lower < b.lower; });
    Measured out;
    for (const Entry& e : all)
        if (e.distance < out.distance) {
            out.distance = e.distance;
            out.entity = e.entity;
        }
    std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.distance < b.distance; });
    for (const Entry& e : all)
        if (e.distance < thr) out.hits.push_back(e.entity);
    return out;
}

/// The handles of the entities, to read in a failure.
std::vector<std::string> walk_handles(const std::vector<EntityPtr>& entities) {
    std::vector<std::string> out;
    for (const EntityPtr& e : entities) out.push_back(e ? e->handle() : "-");
    return out;
}

} // namespace

TEST(NearestWalk, PicksWhatMeasuringEveryCandidatePicks) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        const auto doc = walk_drawing(seed, 2500);
        SpatialIndex index;
        index.build_from_doc(*doc, {}, 1);
        std::mt19937 rng(seed * 7);
        std::uniform_int_distribution<int> coord(-100, 1100);
        std::size_t ties = 0, far = 0;
        // Reaches below a cell, of a few cells, and over most of the drawing.
        for (const auto& [thr, clicks] : {std::pair{2.0, 150}, {15.0, 150}, {120.0, 100}, {900.0, 25}}) {
            for (int k = 0; k < clicks; ++k) {
                // Whole and half coordinates: on lines, ends, centres and edges.
                const double x = coord(rng) / (k % 2 ? 1.0 : 2.0) + (k % 3 == 0 ? 0.5 : 0.0);
                const double y = coord(rng) / (k % 2 ? 1.0 : 2.0);
                const Measured expected = measure_all(index, x, y, thr);
                std::vector<MeasuredPick> collected;
                const PickCandidate found = find_pick_candidate(&index, *doc, x, y, thr, {});
                const PickCandidate cycling = find_pick_candidate(&index, *doc, x, y, thr, {}, &collected);
                ASSERT_EQ(walk_handles({found.entity}), walk_handles({expected.entity})) << seed << " " << thr << " at " << x << "," << y;
                ASSERT_EQ(found.distance, expected.distance) << seed << " " << thr << " at " << x << "," << y;
                ASSERT_EQ(walk_handles({cycling.entity}), walk_handles({expected.entity})) << seed << " " << thr << " at " << x << "," << y;
                ASSERT_EQ(walk_handles(cycle_hits(collected, thr, {})), walk_handles(expected.hits)) << seed << " " << thr << " at " << x << "," << y;
                ties += expected.hits.size() >= 2 && collected.size() >= 2 &&
                        std::count_if(collected.begin(), collected.end(), [&](const MeasuredPick& m) {
                            return m.distance == expected.distance;
                        }) >= 2;
                far += expected.entity && expected.distance >= thr;
            }
        }
        // The drawing gives what the walk must get right: ties, and nearest
        // entities beyond the threshold (found all the same, as no hit).
        EXPECT_GT(ties, 20u) << seed;
        EXPECT_GT(far, 5u) << seed;
    }
}

TEST(NearestWalk, BoxesOnTheEdgeOfTheReachAreCandidates) {
    auto doc = dxf::new_document();
    dxf::BlockLayout& ms = doc->modelspace();
    // Many short lines apart, so that the cells are small beside the reach.
    for (int i = 0; i < 2000; ++i)
        dxf::add_line(ms, {2000 + (i % 50) * 20.0, (i / 50) * 20.0, 0}, {2001 + (i % 50) * 20.0, (i / 50) * 20.0, 0});
    // At the click (500.5, 830), 100 away: one whose box touches the reach
    // square's side, one at its corner, one a little beyond the corner.
    const EntityPtr side = dxf::add_line(ms, {600.5, 700, 0}, {600.5, 1000, 0});
    const EntityPtr corner = dxf::add_line(ms, {400.5, 930, 0}, {380, 950, 0});
    SpatialIndex index;
    index.build_from_doc(*doc, {}, 1);
    const PickCandidate on_side = find_pick_candidate(&index, *doc, 500.5, 830, 100.0, {});
    EXPECT_EQ(on_side.entity, side);
    EXPECT_EQ(on_side.distance, 100.0);
    EXPECT_FALSE(on_side.hit());
    side->destroy();
    const PickCandidate at_corner = find_pick_candidate(&index, *doc, 500.5, 830, 100.0, {});
    EXPECT_EQ(at_corner.entity, corner);
    EXPECT_NEAR(at_corner.distance, 100.0 * std::sqrt(2.0), 1e-9);
    // Just outside the reach square nothing is a candidate.
    EXPECT_FALSE(find_pick_candidate(&index, *doc, 500.5, 830.0 - 1e-6, 100.0, {}).entity);
}
