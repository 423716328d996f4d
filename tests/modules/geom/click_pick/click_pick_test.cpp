/*
 * Builds small drawings in memory and checks which entity a click selects and how repeated clicks
 * at one spot move through overlapping entities. A click goes through find_pick_candidate, which
 * can also collect its measured distances; cycle_hits turns that list into ordered hits, and
 * cycle_step compares such hits with the cycle stored by start_cycle. The reference point of each
 * entity kind is checked separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "modules/geom/click_pick/click_pick.h"

using namespace pelmio;
using dxf::EntityPtr;

namespace {

constexpr double THR = 10.0;

struct Drawing {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    dxf::BlockLayout& ms() const { return doc->modelspace(); }
    EntityPtr line(dxf::Vec3 a, dxf::Vec3 b) const { return dxf::add_line(ms(), a, b); }
    /// A 100 × 100 image with its lower left corner at the origin.
    EntityPtr image(const std::string& layer = "0") const {
        return dxf::add_image(ms(), "", {0, 0, 0}, {100, 100}, {640, 640}, 0.0, {{"layer", layer}});
    }
    std::unique_ptr<SpatialIndex> index() const {
        auto built = std::make_unique<SpatialIndex>();
        built->build_from_doc(*doc, {}, 1);
        return built;
    }
};

// Indexes the drawing afresh on each call, so entities must be added before it. The index is gone
// on return; a test that needs an index older than a change to the drawing builds its own.
PickCandidate pick(const Drawing& d, double x, double y, std::vector<MeasuredPick>* collect = nullptr) {
    const auto index = d.index();
    return find_pick_candidate(index.get(), *d.doc, x, y, THR, {}, collect);
}

} // namespace

TEST(FindPickCandidate, TheNearerOfTwoCrossingLinesWinsAndBothAreCollected) {
    Drawing d;
    const EntityPtr a = d.line({-50, -50, 0}, {50, 50, 0});
    const EntityPtr b = d.line({-50, 50, 0}, {50, -50, 0});
    std::vector<MeasuredPick> collected;
    // The click is 0.5 / √2 ≈ 0.35 from a and 1.5 / √2 ≈ 1.06 from b, so both lie well within the
    // threshold.
    const PickCandidate found = pick(d, 1.0, 0.5, &collected);
    EXPECT_EQ(found.entity, a);
    EXPECT_NEAR(found.distance, 0.5 / std::sqrt(2.0), 1e-9);
    EXPECT_EQ(found.threshold, THR);
    EXPECT_TRUE(found.hit());
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_EQ(cycle_hits(collected, THR, {}), (std::vector<EntityPtr>{a, b}));
}

TEST(FindPickCandidate, AClickInsideAnImageCountsAsNineTenthsOfTheThreshold) {
    struct Case {
        const char* what;
        double x, y;
        bool expect_line;
    };
    // Being inside counts as 0.9 × 10 = 9. At (50, 55) the line at 5 beats that, while at (3, 55)
    // the frame is only 3 away and beats the line.
    for (const Case& c : {Case{"deep inside, half the threshold from the line", 50, 55, true},
                          Case{"0.3 threshold from the frame, half from the line", 3, 55, false}}) {
        Drawing d;
        const EntityPtr img = d.image();
        const EntityPtr over = d.line({0, 50, 0}, {100, 50, 0});
        const PickCandidate found = pick(d, c.x, c.y);
        EXPECT_EQ(found.entity, c.expect_line ? over : img) << c.what;
        EXPECT_TRUE(found.hit()) << c.what;
    }
    Drawing d;
    d.image();
    const PickCandidate inside = pick(d, 50, 80);
    ASSERT_TRUE(inside.hit());
    EXPECT_DOUBLE_EQ(inside.distance, IMAGE_INSIDE_SHARE * THR);
    // Images never enter the list a repeated click cycles through.
    std::vector<MeasuredPick> collected;
    pick(d, 50, 80, &collected);
    EXPECT_TRUE(collected.empty());
}

TEST(FindPickCandidate, AnImageOnALockedLayerIsNeverPicked) {
    Drawing d;
    d.doc->layers().add("LOCKED")->set("flags", std::int64_t{4});
    d.image("LOCKED");
    EXPECT_FALSE(pick(d, 50, 80).entity);
    EXPECT_FALSE(pick(d, 0.5, 50).entity);
}

TEST(FindPickCandidate, WithoutABuiltIndexEveryModelSpaceEntityIsMeasured) {
    Drawing d;
    d.line({0, 0, 0}, {100, 0, 0});
    const EntityPtr near = d.line({0, 3, 0}, {100, 3, 0});
    // An index that was never built must behave like a null one: falling back to the drawing, not
    // reporting an empty result.
    const SpatialIndex empty;
    EXPECT_EQ(find_pick_candidate(&empty, *d.doc, 50, 2.5, THR, {}).entity, near);
    EXPECT_EQ(find_pick_candidate(nullptr, *d.doc, 50, 2.5, THR, {}).entity, near);
}

TEST(FindPickCandidate, TheScopeAndTheThresholdDecideWhatIsAHit) {
    Drawing d;
    const EntityPtr hidden = d.line({0, 0, 0}, {100, 0, 0});
    const EntityPtr other = d.line({0, 8, 0}, {100, 8, 0});
    const auto built = d.index();
    const SpatialIndex* index = built.get();
    const PickScopeTest skip_hidden = [&](const dxf::Entity& e) { return &e != hidden.get(); };
    const PickCandidate found = find_pick_candidate(index, *d.doc, 50, 1, THR, skip_hidden);
    EXPECT_EQ(found.entity, other);
    EXPECT_DOUBLE_EQ(found.distance, 7.0);
    // Inside the query square but beyond the threshold: reported, but no hit.
    const PickCandidate far = find_pick_candidate(index, *d.doc, -8, -8, THR, {});
    // The nearest point is the end (0, 0), √128 ≈ 11.3 away: past the threshold of 10, though each
    // axis differs by only 8.
    EXPECT_EQ(far.entity, hidden);
    EXPECT_NEAR(far.distance, std::sqrt(128.0), 1e-9);
    EXPECT_FALSE(far.hit());
    // A deleted entity is not picked even while the index still holds it.
    hidden->destroy();
    EXPECT_EQ(find_pick_candidate(index, *d.doc, 50, 1, THR, {}).entity, other);
}

TEST(FindPickCandidate, InfiniteLinesAreCandidatesBesideTheIndexCells) {
    Drawing d;
    d.line({0, 0, 0}, {10, 0, 0});
    const EntityPtr xline = dxf::add_xline(d.ms(), {0, 5000, 0}, {1, 0, 0});
    EXPECT_EQ(pick(d, 30000, 5002).entity, xline);
}

TEST(CycleStep, MovesOnOnlyForTheSameCandidatesNearTheFirstClick) {
    Drawing d;
    const EntityPtr a = d.line({-50, -50, 0}, {50, 50, 0});
    const EntityPtr b = d.line({-50, 50, 0}, {50, -50, 0});
    const EntityPtr c = d.line({-50, 0, 0}, {50, 0, 0});
    // A new cycle stands at its first entity, so a is the one expected to be selected when the
    // next click comes.
    const PickCycle cycle = start_cycle(1, 0.5, {a, b});
    struct Case {
        const char* what;
        double x, y;
        std::vector<EntityPtr> hits, selection;
        std::optional<std::size_t> expected;
    };
    // A step needs at least two hits, the same set as stored, a click at most 10 / 2 = 5 from the
    // first, and exactly the current entity selected. The result counts in the stored order: for
    // hits {b, a} the answer 1 still means b, since in the new order it would be a, which is
    // already selected.
    const std::vector<Case> cases = {
        {"the same spot", 1, 0.5, {a, b}, {a}, 1},
        {"candidates in another order", 1, 0.5, {b, a}, {a}, 1},
        {"exactly half the threshold away", 6, 0.5, {a, b}, {a}, 1},
        {"farther than half the threshold", 6.01, 0.5, {a, b}, {a}, std::nullopt},
        {"a third candidate came near", 1, 0.5, {a, b, c}, {a}, std::nullopt},
        {"a single hit", 1, 0.5, {a}, {a}, std::nullopt},
        {"another entity selected", 1, 0.5, {a, b}, {b}, std::nullopt},
        {"two entities selected", 1, 0.5, {a, b}, {a, b}, std::nullopt},
    };
    for (const Case& k : cases) EXPECT_EQ(cycle_step(cycle, k.x, k.y, THR, k.hits, k.selection), k.expected) << k.what;

    PickCycle second = cycle;
    // From the last of two entities the step wraps round to 0.
    second.i = 1;
    EXPECT_EQ(cycle_step(second, 1, 0.5, THR, {a, b}, {b}), 0u);
}

TEST(CycleStep, ACandidateThatLeftMemoryEndsTheCycle) {
    Drawing d;
    const EntityPtr a = d.line({-50, -50, 0}, {50, 50, 0});
    EntityPtr gone = dxf::add_line(d.ms(), {-50, 50, 0}, {50, -50, 0});
    const PickCycle cycle = start_cycle(0, 0, {a, gone});
    // Deleting takes the line out of the layout and the reset drops this test's own reference. The
    // new line over the same points keeps the number of hits at two, so the cycle has to end
    // because the entity differs, not because the count does.
    d.ms().delete_entity(gone);
    gone.reset();
    const EntityPtr stand_in = d.line({-50, 50, 0}, {50, -50, 0});
    EXPECT_EQ(cycle_step(cycle, 0, 0, THR, {a, stand_in}, {a}), std::nullopt);
}

TEST(CycleHits, KeepSelectableCandidatesWithinTheThresholdNearestFirst) {
    Drawing d;
    const EntityPtr a = d.line({0, 0, 0}, {1, 0, 0});
    const EntityPtr b = d.line({0, 1, 0}, {1, 1, 0});
    const EntityPtr c = d.line({0, 2, 0}, {1, 2, 0});
    const EntityPtr e = d.line({0, 3, 0}, {1, 3, 0});
    // Distances are set by hand, so the geometry of the lines plays no part. The entry at exactly
    // THR drops out because the limit is strict, and b and e, tied at 1.0, keep their collected
    // order.
    const std::vector<MeasuredPick> collected = {{3.0, a}, {1.0, b}, {THR, c}, {1.0, e}};
    EXPECT_EQ(cycle_hits(collected, THR, {}), (std::vector<EntityPtr>{b, e, a}));
    EXPECT_EQ(cycle_hits(collected, THR, [&](const EntityPtr& x) { return x != e; }), (std::vector<EntityPtr>{b, a}));
}

TEST(EntityCentroid, FollowsTheReferencePointTable) {
    Drawing d;
    struct Case {
        const char* what;
        EntityPtr entity;
        dxf::Vec2 expected;
    };
    // The polyline gives the plain mean of its vertices, (0 + 4 + 4) / 3 and (0 + 0 + 2) / 3; the
    // bulge of 1.0 on the last one does not shift it. With no vertices, as for a type without an
    // entry, the answer is the origin.
    const std::vector<Case> cases = {
        {"line", d.line({0, 0, 0}, {10, 4, 0}), {5, 2}},
        {"circle", dxf::add_circle(d.ms(), {3, 4, 0}, 2), {3, 4}},
        {"arc", dxf::add_arc(d.ms(), {-1, 2, 0}, 5, 0, 90), {-1, 2}},
        {"polyline", dxf::add_lwpolyline(d.ms(), {{0, 0}, {4, 0}, {4, 2, 0, 0, 1.0}}, "xyseb"), {8.0 / 3.0, 2.0 / 3.0}},
        {"polyline without vertices", dxf::add_lwpolyline(d.ms(), {}, "xyseb"), {0, 0}},
        {"text", dxf::add_text(d.ms(), "A", {{"insert", dxf::Vec3{7, 8, 0}}}), {7, 8}},
        {"image", d.image(), {50, 50}},
        {"a type outside the table", dxf::add_point(d.ms(), {9, 9, 0}), {0, 0}},
    };
    for (const Case& c : cases) {
        const dxf::Vec2 p = entity_centroid(*c.entity);
        EXPECT_NEAR(p.x, c.expected.x, 1e-12) << c.what;
        EXPECT_NEAR(p.y, c.expected.y, 1e-12) << c.what;
    }
}

TEST(FindPickCandidate, EqualDistancesKeepTheOrderOfTheIndexAfterTheUnboxedLines) {
    Drawing d;
    // Copies of one wall, filed in cells of several sizes by their lengths,
    // and a construction line along it: all of them equally near a click.
    // The line has no box, so nothing bounds it below and it is measured
    // first; the walls follow in the order the index lists them.
    std::vector<EntityPtr> walls;
    // Half lengths run from 5 to 227 in seven steps, each used by five or six identical walls.
    for (int i = 0; i < 40; ++i) {
        const double half = 5.0 + 37.0 * (i % 7);
        walls.push_back(d.line({500 - half, 500, 0}, {500 + half, 500, 0}));
    }
    // Short lines all over, so that the cells are small beside the walls.
    for (int i = 0; i < 400; ++i) d.line({(i % 20) * 50.0, (i / 20) * 50.0, 0}, {(i % 20) * 50.0 + 1, (i / 20) * 50.0, 0});
    const EntityPtr xline = dxf::add_xline(d.ms(), {0, 500, 0}, {1, 0, 0});
    const auto index = d.index();
    // Each click is 3 above the walls. At 497 and 503 all 40 tie; at 520 the shortest, ending at
    // 505, are out of reach and drop from the tie.
    for (const double x : {497.0, 503.0, 520.0}) {
        std::vector<EntityPtr> tied;
        for (const EntityPtr& e : index->query_point(x, 503, THR))
            if (std::find(walls.begin(), walls.end(), e) != walls.end()) tied.push_back(e);
        ASSERT_FALSE(tied.empty()) << x;
        tied.insert(tied.begin(), xline);
        std::vector<MeasuredPick> collected;
        const PickCandidate found = find_pick_candidate(index.get(), *d.doc, x, 503, THR, {}, &collected);
        EXPECT_EQ(found.entity, tied.front()) << x;
        // Nearer than anything else, the tied ones lead the hits.
        std::vector<EntityPtr> hits = cycle_hits(collected, THR, {});
        // There may be more hits than ties: the short line from (500, 500) to (501, 500) is about
        // 4.24 from the click at 497 and 3.61 from the one at 503. It sorts after the ties, so
        // cutting the list to their number leaves just the order under test.
        ASSERT_GE(hits.size(), tied.size()) << x;
        hits.resize(tied.size());
        EXPECT_EQ(hits, tied) << x;
    }
}
