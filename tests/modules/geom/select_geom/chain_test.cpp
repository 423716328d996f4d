#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/geom/select_geom/select_geom.h"
#include "modules/geom/spatial_index/spatial_index.h"
#include "tests/corpus_dir.h"
#include "tests/dxf/corpus_files.h"

using namespace pelmio;
using dxf::EntityPtr;

namespace {

/// The walk as the window runs it: an endpoint lookup over the index, or over
/// the whole model space while the index is empty.
struct Walk {
    explicit Walk(const dxf::Document& doc, bool use_index = true)
        : msp(doc.modelspace()), all(msp.begin(), msp.end()) {
        if (use_index) index.build_from_doc(doc, {}, 1);
    }
    Entities run(const EntityPtr& start, std::optional<double> tol = std::nullopt) {
        const double t = tol.value_or(chain_tolerance(index.geometry_diagonal()));
        const bool empty = index.entity_count() == 0;
        RectFetch fetch = [this, empty](double x0, double y0, double x1, double y1) {
            ++fetches;
            if (!empty) return index.query(x0, y0, x1, y1);
            return Entities(msp.begin(), msp.end());
        };
        const double tile = empty ? 1e15 : index.cell_size();
        const auto accept = [](const EntityPtr& e) { return is_chain_type(*e); };
        EndpointLookup lookup(fetch, tile, t, accept);
        const int before = fetches;
        const Entities found = chain_select(start, [&](double x, double y, double r) { return lookup(x, y, r); }, t,
                                            [&](const EntityPtr& e) { return lookup.ends(e); });
        // The walk that reads the lookup's buckets directly finds the same, in
        // the same order, fetching the same tiles; only the first is counted.
        const int used = fetches - before;
        EndpointLookup direct(fetch, tile, t, accept);
        EXPECT_EQ(chain_select(start, direct, t), found);
        EXPECT_EQ(fetches - before - used, used);
        // Numbered by the index's slots, or by place in the model space.
        int numbered_fetches = 0;
        NumberedFetch numbered = [&](double x0, double y0, double x1, double y1, const NumberedVisit& visit) {
            ++numbered_fetches;
            if (empty) {
                for (std::size_t i = 0; i < all.size(); ++i) visit(static_cast<std::uint32_t>(i), all[i]);
                return;
            }
            index.query_each(x0, y0, x1, y1, [&](std::uint32_t slot, const EntityPtr& e, const Box&) { visit(slot, e); });
        };
        EndpointLookup by_number(numbered, empty ? all.size() : index.slot_count(), tile, t, accept);
        EXPECT_EQ(chain_select(start, by_number, t), found);
        EXPECT_EQ(numbered_fetches, used);
        // A lookup walked again starts afresh and fetches nothing more.
        EXPECT_EQ(chain_select(start, by_number, t), found);
        EXPECT_EQ(numbered_fetches, used);
        fetches = before + used;
        return found;
    }
    const dxf::BlockLayout& msp;
    const Entities all;
    SpatialIndex index;
    int fetches = 0;
};

std::set<const dxf::Entity*> ids_of(const Entities& es) {
    std::set<const dxf::Entity*> out;
    for (const EntityPtr& e : es) out.insert(e.get());
    return out;
}

} // namespace

TEST(SelectGeomChain, ToleranceIsAHundredThousandthOfTheDiagonal) {
    EXPECT_DOUBLE_EQ(chain_tolerance(50000.0), 0.5);
    EXPECT_DOUBLE_EQ(chain_tolerance(1e-3), 1e-6);
    for (std::optional<double> bad : {std::optional<double>{}, std::optional<double>{0.0},
                                      std::optional<double>{-3.0}, std::optional<double>{NAN},
                                      std::optional<double>{INFINITY}})
        EXPECT_DOUBLE_EQ(chain_tolerance(bad), 0.001);
}

TEST(SelectGeomChain, ClosedAndFullEntitiesStandAlone) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    const Entities closed{
        dxf::add_circle(msp, {0, 0, 0}, 5),
        dxf::add_lwpolyline(msp, {{0, 0}, {5, 0}, {5, 5}}, "xy", true),
        dxf::add_ellipse(msp, {0, 0, 0}, {5, 0, 0}, 0.5, 0.0, 2 * std::numbers::pi),
        dxf::add_polyline2d(msp, {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}, true),
    };
    // An open line from each one's start, which a chain would otherwise take.
    dxf::add_line(msp, {5, 0, 0}, {20, 0, 0});
    dxf::add_line(msp, {0, 0, 0}, {-20, 0, 0});
    Walk walk(*doc);
    for (const EntityPtr& e : closed) {
        EXPECT_FALSE(chain_ends(e.get())) << e->dxftype();
        EXPECT_EQ(walk.run(e), Entities{e}) << e->dxftype();
    }
    EXPECT_FALSE(chain_ends(dxf::add_text(msp, "T").get()));
    EXPECT_FALSE(chain_ends(nullptr));
}

TEST(SelectGeomChain, BranchesAreAllFollowedAndMiddlesDoNotJoin) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    EntityPtr a = dxf::add_line(msp, {0, 0, 0}, {10, 0, 0});
    EntityPtr b = dxf::add_line(msp, {10, 0, 0}, {10, 10, 0});
    EntityPtr c = dxf::add_line(msp, {20, 0, 0}, {10, 0, 0});
    EntityPtr onward = dxf::add_arc(msp, {10, 15, 0}, 5, 270, 90);  // from (10, 10) round to (10, 20)
    EntityPtr further = dxf::add_line(msp, {10, 20, 0}, {0, 30, 0});
    dxf::add_line(msp, {5, -5, 0}, {5, 5, 0});           // crosses a's middle
    dxf::add_line(msp, {30, 30, 0}, {40, 40, 0});        // far away
    Walk walk(*doc);
    for (const EntityPtr& start : {a, b, c}) {
        const Entities found = walk.run(start);
        EXPECT_EQ(found.front(), start);
        EXPECT_EQ(ids_of(found), ids_of({a, b, c, onward, further}));
    }
}

TEST(SelectGeomChain, GapsJoinWithinTheToleranceOfTheDiagonal) {
    for (const auto& [gap, joins] : {std::pair{0.4, true}, std::pair{0.6, false}}) {
        auto doc = dxf::new_document();
        auto& msp = doc->modelspace();
        EntityPtr a = dxf::add_line(msp, {0, 0, 0}, {1000, 0, 0});
        EntityPtr b = dxf::add_line(msp, {1000 + gap, 0, 0}, {2000, 500, 0});
        dxf::add_line(msp, {40000, 29000, 0}, {40000, 30000, 0});  // diagonal 50,000
        Walk walk(*doc);
        ASSERT_NEAR(*walk.index.geometry_diagonal(), 50000, 1);
        EXPECT_EQ(walk.run(a).size(), joins ? 2u : 1u) << gap;
    }
}

TEST(SelectGeomChain, APointRoundingToAKeyAlreadyExpandedIsNotExpandedAgain) {
    // Keys are end points rounded to the tolerance: (10.4, 0.3) shares the
    // key of (10, 0), which the start expands first; (10.6, 0.3) does not.
    for (const auto& [bend_x, count] : {std::pair{10.4, 2u}, std::pair{10.6, 3u}}) {
        auto doc = dxf::new_document();
        auto& msp = doc->modelspace();
        EntityPtr start = dxf::add_line(msp, {0, 0, 0}, {10, 0, 0});
        dxf::add_line(msp, {10, 0, 0}, {bend_x, 0.3, 0});
        // Within 1 of the bend's end, beyond 1 of (10, 0).
        dxf::add_line(msp, {11.3, 0.3, 0}, {20, 0.3, 0});
        for (const bool use_index : {true, false}) {
            Walk walk(*doc, use_index);
            EXPECT_EQ(walk.run(start, 1.0).size(), count) << bend_x << " " << use_index;
        }
    }
    // The same where no end point in the drawing has the key: a short start
    // outside the model space, both of whose ends round to (0, 0).
    auto doc = dxf::new_document();
    EntityPtr outside = dxf::add_line(*doc->blocks().new_block("外"), {0, 0, 0}, {0.4, 0, 0});
    dxf::add_line(doc->modelspace(), {1.3, 0, 0}, {5, 0, 0});
    for (const bool use_index : {true, false}) {
        Walk walk(*doc, use_index);
        EXPECT_EQ(walk.run(outside, 1.0).size(), 1u) << use_index;
    }
}

TEST(SelectGeomChain, EmptyIndexFetchesTheWholeModelSpaceOncePerTile) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    Entities lines;
    for (int i = 0; i < 50; ++i) lines.push_back(dxf::add_line(msp, {i * 10.0, 0, 0}, {i * 10.0 + 10, 0, 0}));
    Walk walk(*doc, false);
    EXPECT_EQ(walk.run(lines[25], 0.001).size(), 50u);
    // Only the tiles that meet the origin's corner: the walk along the axis touches no other.
    EXPECT_LE(walk.fetches, 4);
}

TEST(SelectGeomChain, EachTileIsFetchedOnce) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    Entities lines;
    for (int i = 0; i < 400; ++i) lines.push_back(dxf::add_line(msp, {i * 1.0, 0, 0}, {i * 1.0 + 1, 0, 0}));
    Walk walk(*doc);
    EXPECT_EQ(walk.run(lines[0], 0.001).size(), 400u);
    // 400 units at the index's cell size, each tile once (plus the row below the axis).
    EXPECT_LE(walk.fetches, 2 * (400 / std::max(1.0, walk.index.cell_size()) + 2));
}

TEST(SelectGeomChain, FarCoordinatesWithATinyBucketDoNotOverflow) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    EntityPtr a = dxf::add_line(msp, {1e12, 1e12, 0}, {1e12 + 1, 1e12, 0});
    EntityPtr b = dxf::add_line(msp, {1e12 + 1, 1e12, 0}, {1e12 + 2, 1e12 + 1, 0});
    Walk walk(*doc, false);
    EXPECT_EQ(walk.run(a, 0.0).size(), 2u);
    EndpointLookup lookup([&](double, double, double, double) { return Entities{a, b}; }, 0.0, 0.0);
    const Entities near = lookup(1e12 + 1, 1e12, 0.0);
    EXPECT_EQ(ids_of(near), ids_of({a, b}));
    // A radius far beyond the buckets still answers, in one pass.
    EXPECT_EQ(lookup(1e12, 1e12, 1e9).size(), 2u);
}

TEST(SelectGeomChain, ClosedLoopOfElevenFromTheCorpus) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = dxf::test::read_corpus_drawing(test::corpus_file("dxf/examples__edgeminer__6_closed_loop_with_arcs.dxf"));
    ASSERT_TRUE(doc);
    Walk walk(*doc);
    Entities chainable;
    for (const EntityPtr& e : doc->modelspace())
        if (chain_ends(e.get())) chainable.push_back(e);
    ASSERT_FALSE(chainable.empty());
    for (const EntityPtr& start : chainable) EXPECT_EQ(walk.run(start).size(), 11u);
}

TEST(SelectGeomChain, WorldCorpusWalkStaysWithinTheDrawing) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = dxf::test::read_corpus_drawing(test::corpus_file("dxf/examples__edgeminer__4_world.dxf"));
    ASSERT_TRUE(doc);
    Walk walk(*doc);
    Walk plain(*doc, false);
    std::size_t checked = 0;
    for (const EntityPtr& e : doc->modelspace()) {
        if (!chain_ends(e.get()) || ++checked > 25) continue;
        const Entities via_index = walk.run(e);
        const Entities via_all = plain.run(e, chain_tolerance(walk.index.geometry_diagonal()));
        EXPECT_EQ(ids_of(via_index), ids_of(via_all));
        EXPECT_EQ(ids_of(via_index).size(), via_index.size());
    }
    EXPECT_GT(checked, 0u);
}
