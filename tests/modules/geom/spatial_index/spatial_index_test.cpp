#include "modules/geom/spatial_index/spatial_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <tuple>

#include "bench/generated_drawing.h"
#include "dxf/document/document.h"
#include "dxf/document/layouts.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "dxf/geometry/transform.h"
#include "dxf/model/registry.h"
#include "tests/modules/geom/spatial_index/same_boxes.h"

namespace pelmio {
namespace {

using test::expect_same_boxes;

using dxf::EntityPtr;
using dxf::Vec3;

/// Entities of `found` that are `e`.
int times_found(const std::vector<EntityPtr>& found, const EntityPtr& e) {
    return static_cast<int>(std::count(found.begin(), found.end(), e));
}

const Box& held_box(const SpatialIndex& index, const EntityPtr& e) {
    const Box* box = index._bbox_by_id().find(e.get());
    EXPECT_NE(box, nullptr);
    static const Box none{};
    return box ? *box : none;
}

TEST(SpatialIndex, EmptyModelSpaceHoldsNothingAndKeepsItsCellSize) {
    auto doc = dxf::new_document();
    SpatialIndex index;
    index.build_from_doc(*doc);
    EXPECT_EQ(index.entity_count(), 0u);
    EXPECT_FALSE(index.geometry_extent());
    EXPECT_FALSE(index.robust_extent());
    EXPECT_FALSE(index.geometry_diagonal());
    EXPECT_FALSE(index.core_diagonal());
    EXPECT_TRUE(index.query(-1e9, -1e9, 1e9, 1e9).empty());
    EXPECT_TRUE(index.infinite_entities().empty());
    EXPECT_DOUBLE_EQ(index.cell_size(), SPATIAL_GRID_DEFAULT_CELL);
}

TEST(SpatialIndex, InfiniteLinesAreKeptApartAndNeverQueried) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    const EntityPtr xline = dxf::add_xline(ms, {0, 0, 0}, {1, 0, 0});
    const EntityPtr ray = dxf::add_ray(ms, {5, 5, 0}, {0, 1, 0});
    SpatialIndex index(7.0);
    index.build_from_doc(*doc);
    EXPECT_EQ(index.entity_count(), 0u);
    EXPECT_EQ(index.infinite_entities(), (std::vector<EntityPtr>{xline, ray}));
    EXPECT_TRUE(index.query(-1e9, -1e9, 1e9, 1e9).empty());
    EXPECT_DOUBLE_EQ(index.cell_size(), 7.0);

    // A deleted infinite line is no longer handed out, even before an update,
    // whether it was destroyed or only taken out of the drawing.
    ms.take_out({xline});
    EXPECT_EQ(index.infinite_entities(), (std::vector<EntityPtr>{ray}));
    // Listed twice, an infinite line is still kept once.
    EXPECT_EQ(index.update_entities({ray, ray}), 0u);
    EXPECT_EQ(index.infinite_entities(), (std::vector<EntityPtr>{ray}));
    ms.delete_entity(ray);
    EXPECT_TRUE(index.infinite_entities().empty());
}

// The big list is visited after every cell, so an entity filed in the grid
// comes before a later small one in the same cell, and a big one after it.
TEST(SpatialIndex, ExactlyMaxCellsStaysInTheGridOneMoreGoesToTheBigList) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    struct Case {
        Box box;
        double cells;
        bool in_grid;
    };
    for (const Case& c : {Case{{0, 0, 15.5, 255.5}, 4096, true}, Case{{0, 0, 16.5, 240.5}, 4097, false}}) {
        SpatialIndex index(1.0);
        const EntityPtr wide = dxf::add_line(ms, {0, 0, 0}, {1, 1, 0});
        const EntityPtr small = dxf::add_line(ms, {0, 0, 0}, {0.5, 0.5, 0});
        EXPECT_DOUBLE_EQ(index._n_cells(c.box), c.cells);
        index.insert(wide, c.box);
        index.insert(small, {0.1, 0.1, 0.5, 0.5});
        const std::vector<EntityPtr> near = index.query_point(0.3, 0.3, 0.1);
        ASSERT_EQ(near.size(), 2u) << c.cells;
        EXPECT_EQ(near.front() == wide, c.in_grid) << c.cells;
        // Still found by every query that overlaps it, far corners included.
        for (const auto& [x, y] : {std::pair{c.box.xmax, c.box.ymax}, std::pair{c.box.xmax - 0.5, 1.0}})
            EXPECT_EQ(times_found(index.query_point(x, y, 0.2), wide), 1) << c.cells;
        EXPECT_EQ(index.entity_count(), 2u);
    }
}

TEST(SpatialIndex, QueryReturnsEachOverlappingEntityOnceTouchingIncluded) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    SpatialIndex index(1.0);
    const EntityPtr across = dxf::add_line(ms, {0, 0, 0}, {9.5, 9.5, 0});
    index.insert(across, {0, 0, 9.5, 9.5});
    EXPECT_EQ(times_found(index.query(-1, -1, 20, 20), across), 1);
    EXPECT_EQ(times_found(index.query(2, 2, 7, 7), across), 1);
    struct Case {
        Box rect;
        bool hit;
    };
    for (const Case& c : {Case{{9.5, 2, 12, 3}, true},       // along the right edge
                          Case{{9.5, 9.5, 11, 11}, true},    // at the corner
                          Case{{-3, -3, 0, 0}, true},        // at the other corner
                          Case{{9.5001, 0, 12, 9}, false},   // just beyond the edge
                          Case{{5, 5, 4, 4}, false}})        // inverted
        EXPECT_EQ(times_found(index.query(c.rect.xmin, c.rect.ymin, c.rect.xmax, c.rect.ymax), across), c.hit ? 1 : 0)
            << c.rect.xmin << "," << c.rect.ymin;
}

// Lines at x = 0, 1, 2, … (centres at y = 1) and one stray far away.
std::unique_ptr<dxf::Document> lines_with_stray(int count) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    for (int i = 0; i < count - 1; ++i) dxf::add_line(ms, {double(i), 0, 0}, {double(i), 2, 0});
    dxf::add_line(ms, {1e6, 1e6, 0}, {1e6, 1e6 + 2, 0});
    return doc;
}

TEST(SpatialIndex, FromTwoThousandEntitiesTheCellSizeIgnoresStrays) {
    {
        auto doc = lines_with_stray(1999);
        SpatialIndex index;
        index.build_from_doc(*doc);
        // All boxes: 1e6 wide, 1e6 + 2 high, over floor(√1999) = 44 cells.
        EXPECT_DOUBLE_EQ(index.cell_size(), (1e6 + 2) / 44);
    }
    {
        auto doc = lines_with_stray(2000);
        SpatialIndex index;
        index.build_from_doc(*doc);
        // Centres at places 10 and 1989; the flat height counts as 1.
        ASSERT_TRUE(index.robust_extent());
        const Box r = *index.robust_extent();
        EXPECT_DOUBLE_EQ(r.xmin, 10);
        EXPECT_DOUBLE_EQ(r.xmax, 1989);
        EXPECT_DOUBLE_EQ(r.ymin, 1);
        EXPECT_DOUBLE_EQ(r.ymax, 1);
        EXPECT_DOUBLE_EQ(index.cell_size(), 1979.0 / 44);
        ASSERT_TRUE(index.geometry_extent());
        EXPECT_DOUBLE_EQ(index.geometry_extent()->xmax, 1e6);
        EXPECT_EQ(index.entity_count(), 2000u);
        // The stray is still found where it is.
        EXPECT_EQ(index.query_point(1e6, 1e6 + 1, 1).size(), 1u);
    }
}

TEST(SpatialIndex, AZeroLengthLineGivesTheDefaultCellSize) {
    auto doc = dxf::new_document();
    const EntityPtr dot = dxf::add_line(doc->modelspace(), {3, 4, 0}, {3, 4, 0});
    SpatialIndex index(5.0);
    index.build_from_doc(*doc);
    EXPECT_DOUBLE_EQ(index.cell_size(), 100.0);
    EXPECT_EQ(index.query_point(3, 4, 0), std::vector<EntityPtr>{dot});
    EXPECT_FALSE(index.geometry_diagonal());
    ASSERT_TRUE(index.robust_extent());
    EXPECT_DOUBLE_EQ(index.robust_extent()->xmin, 3);
}

TEST(SpatialIndex, DimensionsAreFiledButLeaveTheGeometryExtentAlone) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    const EntityPtr line = dxf::add_line(ms, {0, 0, 0}, {10, 10, 0});
    const EntityPtr dim = dxf::create_entity("DIMENSION");
    dim->set("defpoint", Vec3{1000, 1000, 0});
    ms.add_entity(dim);
    SpatialIndex index;
    index.build_from_doc(*doc);
    ASSERT_EQ(index.entity_count(), 2u);
    const Box d = held_box(index, dim);
    EXPECT_EQ(times_found(index.query(d.xmin, d.ymin, d.xmax, d.ymax), dim), 1);
    ASSERT_TRUE(index.geometry_extent());
    EXPECT_DOUBLE_EQ(index.geometry_extent()->xmax, 10);
    EXPECT_DOUBLE_EQ(index.geometry_extent()->ymax, 10);
    // The cell size measures the union of all boxes, the dimension's included.
    EXPECT_DOUBLE_EQ(index.cell_size(), std::max(d.xmax, d.ymax) / 10);
}

TEST(SpatialIndex, IdenticalLinesComeInModelSpaceOrderUntilOneIsFiledAgain) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    const EntityPtr first = dxf::add_line(ms, {0, 0, 0}, {10, 0, 0});
    const EntityPtr second = dxf::add_line(ms, {0, 0, 0}, {10, 0, 0});
    SpatialIndex index;
    index.build_from_doc(*doc);
    EXPECT_EQ(index.query_point(5, 0, 1), (std::vector<EntityPtr>{first, second}));
    EXPECT_EQ(index.update_entities({first}), 1u);
    EXPECT_EQ(index.query_point(5, 0, 1), (std::vector<EntityPtr>{second, first}));
}

TEST(SpatialIndex, UpdatesDropDeletedAndDepartedEntitiesAndKeepTheExtent) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    const EntityPtr a = dxf::add_line(ms, {0, 0, 0}, {10, 10, 0});
    const EntityPtr b = dxf::add_line(ms, {20, 0, 0}, {30, 5, 0});
    const EntityPtr c = dxf::add_line(ms, {40, 0, 0}, {50, 5, 0});
    SpatialIndex index;
    index.build_from_doc(*doc);
    const Box before = *index.geometry_extent();

    // Deleted as the history deletes: taken out of the drawing, not destroyed.
    ms.take_out({a});
    ASSERT_TRUE(a->is_alive());
    EXPECT_EQ(index.update_entities({a}), 0u);
    EXPECT_EQ(index.entity_count(), 2u);
    EXPECT_FALSE(index._bbox_by_id().contains(a.get()));
    EXPECT_EQ(times_found(index.query(-100, -100, 100, 100), a), 0);

    // Into a paper-space layout: out of the indexed model space.
    const dxf::LayoutPtr paper = doc->layouts().new_layout("配置図");
    ms.unlink(c);
    paper->space().add_entity(c);
    EXPECT_EQ(index.update_entities({c}), 0u);
    EXPECT_EQ(index.entity_count(), 1u);
    EXPECT_EQ(times_found(index.query(-100, -100, 100, 100), c), 0);
    EXPECT_DOUBLE_EQ(index.geometry_extent()->xmin, before.xmin);
    EXPECT_DOUBLE_EQ(index.geometry_extent()->xmax, before.xmax);

    // Listed twice: filed once, the count unchanged.
    index.update_entities({b, b});
    EXPECT_EQ(index.entity_count(), 1u);
    EXPECT_EQ(times_found(index.query(-100, -100, 100, 100), b), 1);
}

TEST(SpatialIndex, AMovedLineIsFoundOnlyAtItsNewPlaceWhileTheExtentCoversBoth) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    for (int i = 0; i < 20; ++i) dxf::add_line(ms, {double(i), 0, 0}, {double(i), 10, 0});
    const EntityPtr moved = ms[0];
    SpatialIndex index;
    index.build_from_doc(*doc);
    moved->set("start", Vec3{5000, 5000, 0});
    moved->set("end", Vec3{5010, 5000, 0});
    EXPECT_EQ(index.update_entities({moved}), 1u);
    EXPECT_EQ(index.entity_count(), 20u);
    EXPECT_EQ(times_found(index.query_point(5005, 5000, 1), moved), 1);
    EXPECT_EQ(times_found(index.query_point(0, 5, 0.5), moved), 0);
    const Box& held = held_box(index, moved);
    EXPECT_DOUBLE_EQ(held.xmin, 5000);
    EXPECT_DOUBLE_EQ(index.geometry_extent()->xmin, 0);
    EXPECT_DOUBLE_EQ(index.geometry_extent()->xmax, 5010);
}

TEST(SpatialIndex, QueryEachNamesEveryEntityByOneSlotWithItsFiledBox) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    for (int i = 0; i < 30; ++i) dxf::add_line(ms, {double(i), 0, 0}, {double(i) + 0.5, 10, 0});
    SpatialIndex index;
    index.build_from_doc(*doc);
    // A deleted line frees its slot and a moved one takes a slot again.
    const EntityPtr gone = ms[3], moved = ms[7];
    ms.take_out({gone});
    moved->set("end", Vec3{400, 300, 0});
    index.update_entities({gone, moved});
    for (const Box& r : {Box{-1e9, -1e9, 1e9, 1e9}, Box{4, 2, 9, 3}, Box{100, 100, 500, 500}}) {
        std::vector<EntityPtr> seen;
        std::set<std::uint32_t> slots;
        index.query_each(r.xmin, r.ymin, r.xmax, r.ymax, [&](std::uint32_t slot, const EntityPtr& e, const Box& b) {
            EXPECT_LT(slot, index.slot_count());
            EXPECT_TRUE(slots.insert(slot).second);
            EXPECT_EQ(&b, &held_box(index, e));
            seen.push_back(e);
        });
        EXPECT_EQ(seen, index.query(r.xmin, r.ymin, r.xmax, r.ymax));
    }
    // The same entity keeps its slot from one query to the next.
    std::uint32_t first = 0, again = 1;
    index.query_each(399, 299, 401, 301, [&](std::uint32_t slot, const EntityPtr&, const Box&) { first = slot; });
    index.query_each(0, 0, 500, 500, [&](std::uint32_t slot, const EntityPtr& e, const Box&) {
        if (e == moved) again = slot;
    });
    EXPECT_EQ(first, again);
}

// A body measure that takes the first box as the body and a fence twice its size.
std::optional<std::pair<Box, Box>> first_box_body(const std::vector<Box>& boxes) {
    if (boxes.empty()) return std::nullopt;
    const Box b = boxes.front();
    const double w = b.xmax - b.xmin, h = b.ymax - b.ymin;
    return std::pair{b, Box{b.xmin - w / 2, b.ymin - h / 2, b.xmax + w / 2, b.ymax + h / 2}};
}

TEST(SpatialIndex, UpdatesWidenTheBodyOnlyInsideItsFence) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    const EntityPtr body = dxf::add_line(ms, {0, 0, 0}, {30, 40, 0});
    const EntityPtr other = dxf::add_line(ms, {0, 0, 0}, {1, 1, 0});
    SpatialIndex index(SPATIAL_GRID_DEFAULT_CELL, first_box_body);
    index.build_from_doc(*doc);
    ASSERT_TRUE(index.core_diagonal());
    EXPECT_DOUBLE_EQ(*index.core_diagonal(), 50);

    // Far outside the fence: a stray, the body stays.
    other->set("start", Vec3{1000, 1000, 0});
    other->set("end", Vec3{1001, 1001, 0});
    index.update_entities({other});
    EXPECT_DOUBLE_EQ(*index.core_diagonal(), 50);
    // Touching the fence: the body grows to include it.
    other->set("start", Vec3{-15, -20, 0});
    other->set("end", Vec3{-15, 0, 0});
    index.update_entities({other});
    EXPECT_DOUBLE_EQ(*index.core_diagonal(), std::hypot(45, 60));

    // Without a body measure there is no core diagonal.
    SpatialIndex bare(SPATIAL_GRID_DEFAULT_CELL, {});
    bare.build_from_doc(*doc);
    EXPECT_FALSE(bare.core_diagonal());
}

TEST(SpatialIndex, TheDefaultBodyLeavesAStrayFarAwayEntityOut) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    for (int i = 0; i < 10; ++i) dxf::add_line(ms, {i * 10.0, 0, 0}, {i * 10.0 + 5, 5, 0});
    dxf::add_line(ms, {1e6, 1e6, 0}, {1e6 + 1, 1e6 + 1, 0});
    SpatialIndex index;
    index.build_from_doc(*doc);
    ASSERT_TRUE(index.core_diagonal());
    EXPECT_DOUBLE_EQ(*index.core_diagonal(), std::hypot(95, 5));
    ASSERT_TRUE(index.geometry_diagonal());
    EXPECT_GT(*index.geometry_diagonal(), 1e6);
}

TEST(SpatialIndex, BoxesBeyondTheKeysOrNotFiniteAreHandledSafely) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    SpatialIndex index(1.0);
    const EntityPtr far = dxf::add_line(ms, {1e12, 0, 0}, {1e12 + 1, 1, 0});
    const EntityPtr bad = dxf::add_line(ms, {0, 0, 0}, {1, 1, 0});
    const EntityPtr near = dxf::add_line(ms, {0, 0, 0}, {1, 1, 0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    index.insert(far, {1e12, 0, 1e12 + 1, 1});
    index.insert(bad, {nan, 0, 1, 1});
    index.insert(bad, {0, 0, inf, 1});
    index.insert(near, {0, 0, 1, 1});
    EXPECT_EQ(index.entity_count(), 2u);
    EXPECT_FALSE(index._bbox_by_id().contains(bad.get()));
    EXPECT_EQ(index.query_point(1e12, 0.5, 0.5), std::vector<EntityPtr>{far});
    EXPECT_EQ(index.query_point(0.5, 0.5, 0.1), std::vector<EntityPtr>{near});
    // Huge and non-finite rectangles end quickly with the right answer.
    EXPECT_EQ(index.query(-1e300, -1e300, 1e300, 1e300).size(), 2u);
    EXPECT_EQ(index.query(-inf, -inf, inf, inf).size(), 2u);
    EXPECT_TRUE(index.query(nan, nan, nan, nan).empty());
    EXPECT_TRUE(index.query_point(-3e12, 7e11, 5).empty());
}

TEST(SpatialIndex, HandsOutLiveEntitiesAfterTheDrawingIsGone) {
    auto doc = dxf::new_document();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 10, 0});
    dxf::add_circle(doc->modelspace(), {5, 5, 0}, 2);
    SpatialIndex index;
    index.build_from_doc(*doc);
    doc.reset();
    std::set<std::string> types;
    for (const EntityPtr& e : index.query(0, 0, 10, 10)) types.insert(e->dxftype());
    EXPECT_EQ(types, (std::set<std::string>{"LINE", "CIRCLE"}));
}

TEST(SpatialIndex, ClearEmptiesEverythingButTheCellSize) {
    auto doc = lines_with_stray(50);
    dxf::add_xline(doc->modelspace(), {0, 0, 0}, {1, 1, 0});
    SpatialIndex index;
    index.build_from_doc(*doc);
    const double cell = index.cell_size();
    index.clear();
    EXPECT_EQ(index.entity_count(), 0u);
    EXPECT_EQ(index._bbox_by_id().size(), 0u);
    EXPECT_FALSE(index.geometry_extent());
    EXPECT_FALSE(index.robust_extent());
    EXPECT_TRUE(index.infinite_entities().empty());
    EXPECT_TRUE(index.query(-1e9, -1e9, 1e9, 1e9).empty());
    EXPECT_DOUBLE_EQ(index.cell_size(), cell);
}

TEST(SpatialIndex, ParallelMeasuringFilesInModelSpaceOrder) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    // Enough for several chunks of boxes, all crossing one point.
    for (int i = 0; i < 20000; ++i) dxf::add_line(ms, {-1.0 - i % 7, 0, 0}, {1.0 + i % 5, 0, 0});
    SpatialIndex serial, parallel;
    serial.build_from_doc(*doc, {}, 1);
    parallel.build_from_doc(*doc, {}, 4);
    const std::vector<EntityPtr> found = parallel.query_point(0, 0, 0.01);
    EXPECT_EQ(found, serial.query_point(0, 0, 0.01));
    ASSERT_EQ(found.size(), 20000u);
    for (std::size_t i = 0; i < found.size(); ++i) ASSERT_EQ(found[i], ms[i]) << i;
}

TEST(SpatialIndex, AStoppedBuildLeavesTheIndexEmpty) {
    auto doc = lines_with_stray(10000);
    SpatialIndex index;
    std::size_t told = 0;
    index.build_from_doc(*doc, [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(total, 10000u);
        told = done;
        return false;
    });
    EXPECT_GT(told, 0u);
    EXPECT_EQ(index.entity_count(), 0u);
    EXPECT_FALSE(index.geometry_extent());
}

bool same_box(const std::optional<Box>& a, const std::optional<Box>& b) {
    if (!a || !b) return !a && !b;
    return a->xmin == b->xmin && a->ymin == b->ymin && a->xmax == b->xmax && a->ymax == b->ymax;
}

// The extent told before the filing is the one the finished index answers,
// whatever the drawing holds; a stopped build tells none.
TEST(SpatialIndex, TheMeasuredExtentIsToldOnceBeforeTheFilingAndIsTheFinishedOnes) {
    auto only_infinite = dxf::new_document();
    dxf::add_xline(only_infinite->modelspace(), {0, 0, 0}, {1, 0, 0});
    struct Case {
        const char* name;
        std::shared_ptr<dxf::Document> doc;
        unsigned threads;
    };
    const Case cases[] = {
        {"empty", dxf::new_document(), 0},
        {"only an infinite line", std::move(only_infinite), 0},
        {"under two thousand, with a stray", lines_with_stray(1999), 1},
        {"two thousand, with a stray", lines_with_stray(2000), 4},
        {"generated", bench::generated_pick_drawing(30000), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpatialIndex index;
        int told = 0;
        std::optional<Box> extent;
        std::size_t filed_then = 1;
        index.build_from_doc(*c.doc, {}, c.threads, [&](const std::optional<Box>& measured) {
            ++told;
            extent = measured;
            filed_then = index.entity_count();
        });
        EXPECT_EQ(told, 1);
        EXPECT_EQ(filed_then, 0u);
        EXPECT_TRUE(same_box(extent, index.robust_extent()));
    }
    // The stray stretches the geometry extent, not the told one.
    auto doc = lines_with_stray(2000);
    SpatialIndex index;
    std::optional<Box> extent;
    index.build_from_doc(*doc, {}, 0, [&](const std::optional<Box>& measured) { extent = measured; });
    ASSERT_TRUE(extent);
    EXPECT_DOUBLE_EQ(extent->xmax, 1989);
    EXPECT_DOUBLE_EQ(index.geometry_extent()->xmax, 1e6);

    int told = 0;
    index.build_from_doc(*doc, [](std::size_t, std::size_t) { return false; }, 0,
                         [&](const std::optional<Box>&) { ++told; });
    EXPECT_EQ(told, 0);
}

/// Squares at random places of `extent` with half sides from a tenth of a
/// cell to the whole extent.
std::vector<Box> random_squares(const Box& extent, double cell, int count) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    const double span = std::max(extent.xmax - extent.xmin, extent.ymax - extent.ymin);
    std::vector<Box> out;
    for (int i = 0; i < count; ++i) {
        const double x = extent.xmin + u(rng) * (extent.xmax - extent.xmin);
        const double y = extent.ymin + u(rng) * (extent.ymax - extent.ymin);
        const double r = cell / 10 * std::pow(span / cell * 10, u(rng));
        out.push_back({x - r, y - r, x + r, y + r});
    }
    return out;
}

std::set<EntityPtr> as_set(const std::vector<EntityPtr>& v) { return {v.begin(), v.end()}; }

TEST(SpatialIndex, ParallelBuildOfTheGeneratedDrawingEqualsAOneThreadBuild) {
    const auto doc = bench::generated_pick_drawing(30000);
    SpatialIndex serial, parallel;
    serial.build_from_doc(*doc, {}, 1);
    parallel.build_from_doc(*doc, {}, 4);
    expect_same_boxes(serial, parallel, doc->modelspace());
    EXPECT_DOUBLE_EQ(serial.cell_size(), parallel.cell_size());
    EXPECT_EQ(serial.infinite_entities(), parallel.infinite_entities());
    for (const Box& r : random_squares(*serial.robust_extent(), serial.cell_size(), 300))
        ASSERT_EQ(serial.query(r.xmin, r.ymin, r.xmax, r.ymax), parallel.query(r.xmin, r.ymin, r.xmax, r.ymax))
            << r.xmin << "," << r.ymin << " – " << r.xmax << "," << r.ymax;
}

// A build files the boxes in bulk (on several threads from some forty
// thousand boxes on); it answers every query as filing the same boxes one
// by one in model-space order does, in the same order.
TEST(SpatialIndex, ABuildAnswersAsFilingItsBoxesOneByOne) {
    const auto doc = bench::generated_pick_drawing(40000);
    const dxf::BlockLayout& ms = doc->modelspace();
    SpatialIndex serial, parallel;
    serial.build_from_doc(*doc, {}, 1);
    parallel.build_from_doc(*doc, {}, 4);
    SpatialIndex one_by_one(parallel.cell_size());
    for (const EntityPtr& e : ms)
        if (const Box* box = parallel._bbox_by_id().find(e.get())) one_by_one.insert(e, *box);
    expect_same_boxes(serial, parallel, ms);
    expect_same_boxes(parallel, one_by_one, ms);
    EXPECT_EQ(parallel._bbox_by_id().size(), parallel.entity_count());
    std::vector<Box> rects = random_squares(*parallel.robust_extent(), parallel.cell_size(), 300);
    rects.push_back({-1e12, -1e12, 1e12, 1e12}); // wider than the grid: walks the cells as made
    for (const Box& r : rects) {
        const std::vector<EntityPtr> found = parallel.query(r.xmin, r.ymin, r.xmax, r.ymax);
        ASSERT_EQ(found, serial.query(r.xmin, r.ymin, r.xmax, r.ymax)) << r.xmin << "," << r.ymin;
        ASSERT_EQ(found, one_by_one.query(r.xmin, r.ymin, r.xmax, r.ymax)) << r.xmin << "," << r.ymin;
    }
}

// The table of slots by object against a plain map, through runs of
// additions and removals that leave holes in the middle of probe runs.
TEST(SlotTable, FindsWhatAPlainMapFindsThroughAdditionsAndRemovals) {
    std::vector<EntityPtr> objects;
    for (int i = 0; i < 5000; ++i) objects.push_back(dxf::create_entity("LINE"));
    std::mt19937 rng(3);
    SlotTable table;
    std::map<const dxf::Entity*, std::uint32_t> plain;
    for (int step = 0; step < 60000; ++step) {
        const dxf::Entity* e = objects[rng() % objects.size()].get();
        if (rng() % 3 == 0) {
            ASSERT_EQ(table.erase(e), plain.erase(e) == 1);
        } else {
            const auto slot = static_cast<std::uint32_t>(rng() % 100000);
            table.set(e, slot);
            plain[e] = slot;
        }
        if (step % 997 == 0) {
            ASSERT_EQ(table.size(), plain.size());
            for (const auto& o : objects) {
                const auto it = plain.find(o.get());
                ASSERT_EQ(table.find(o.get()), it == plain.end() ? SlotTable::NONE : it->second);
            }
        }
    }
    EXPECT_EQ(table.find(nullptr), SlotTable::NONE);
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(objects[0].get()), SlotTable::NONE);
}

TEST(SpatialIndex, UpdatingHalfTheGeneratedDrawingEqualsAFreshBuild) {
    const auto doc = bench::generated_pick_drawing(30000);
    const dxf::BlockLayout& ms = doc->modelspace();
    SpatialIndex index;
    index.build_from_doc(*doc);
    std::vector<EntityPtr> half;
    for (std::size_t i = 0; i < ms.size(); i += 2) half.push_back(ms[i]);
    std::size_t boxed = 0;
    for (const EntityPtr& e : half) boxed += index._bbox_by_id().contains(e.get()) ? 1 : 0;

    // Moved as an align moves them, and back as its undo does.
    for (const Vec3 d : {Vec3{1234.5, -777.25, 0}, Vec3{-1234.5, 777.25, 0}}) {
        for (const EntityPtr& e : half) dxf::translate(*e, d);
        EXPECT_EQ(index.update_entities(half), boxed);
        SpatialIndex fresh;
        fresh.build_from_doc(*doc, {}, 1);
        expect_same_boxes(index, fresh, ms);
        EXPECT_EQ(as_set(index.infinite_entities()), as_set(fresh.infinite_entities()));
        for (const Box& r : random_squares(*fresh.geometry_extent(), fresh.cell_size(), 200))
            ASSERT_EQ(as_set(index.query(r.xmin, r.ymin, r.xmax, r.ymax)),
                      as_set(fresh.query(r.xmin, r.ymin, r.xmax, r.ymax)))
                << d.x << ": " << r.xmin << "," << r.ymin << " – " << r.xmax << "," << r.ymax;
    }
}

TEST(SpatialIndex, ALargeUpdateWithRepeatsAndDeletionsEqualsAFreshBuild) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    for (int i = 0; i < 6000; ++i) dxf::add_line(ms, {i % 80 * 10.0, i / 80 * 10.0, 0}, {i % 80 * 10.0 + 7, i / 80 * 10.0 + 3, 0});
    const EntityPtr xline = dxf::add_xline(ms, {0, 0, 0}, {1, 1, 0});
    SpatialIndex index;
    index.build_from_doc(*doc);
    // Enough entities to be taken out in one sweep: every line, some listed
    // twice, some deleted, some moved, the infinite line and an unfiled one.
    std::vector<EntityPtr> touched(ms.begin(), ms.end());
    for (int i = 0; i < 300; ++i) touched.push_back(ms[static_cast<std::size_t>(i * 17)]);
    std::vector<EntityPtr> gone;
    for (int i = 0; i < 200; ++i) gone.push_back(ms[static_cast<std::size_t>(i * 29 + 5)]);
    for (int i = 0; i < 500; ++i) dxf::translate(*ms[static_cast<std::size_t>(i * 11 + 3)], {2000, -500, 0});
    ms.take_out(gone);
    const EntityPtr added = dxf::add_line(ms, {-50, -50, 0}, {-40, -45, 0});
    touched.push_back(added);
    std::size_t want = 0;
    for (const EntityPtr& e : touched)
        want += e != xline && std::count(gone.begin(), gone.end(), e) == 0 ? 1 : 0;
    EXPECT_EQ(index.update_entities(touched), want);

    SpatialIndex fresh;
    fresh.build_from_doc(*doc, {}, 1);
    expect_same_boxes(index, fresh, ms);
    for (const EntityPtr& e : gone) EXPECT_FALSE(index._bbox_by_id().contains(e.get()));
    EXPECT_EQ(index.infinite_entities(), std::vector<EntityPtr>{xline});
    for (const Box& r : random_squares({-100, -100, 2900, 800}, fresh.cell_size(), 200)) {
        std::set<std::uint32_t> slots;
        std::vector<EntityPtr> found;
        index.query_each(r.xmin, r.ymin, r.xmax, r.ymax, [&](std::uint32_t slot, const EntityPtr& e, const Box&) {
            EXPECT_LT(slot, index.slot_count());
            EXPECT_TRUE(slots.insert(slot).second);
            found.push_back(e);
        });
        ASSERT_EQ(as_set(found), as_set(fresh.query(r.xmin, r.ymin, r.xmax, r.ymax))) << r.xmin << "," << r.ymin;
    }
}

// What a query returns, worked out from the boxes alone: the entities of
// the cells the rectangle meets, column by column (kx) and cell by cell (ky)
// up each column, each in the cell where the rectangle first meets it and,
// within a cell, in the order they were filed; then the big boxes in the
// order they were filed.
std::vector<EntityPtr> expected_query(const SpatialIndex& index, const std::vector<EntityPtr>& filing_order,
                                      const Box& r) {
    struct Hit {
        double kx, ky;
        std::size_t filed;
        bool big;
        EntityPtr e;
    };
    const auto [rkx, rky] = index._cell_key(r.xmin, r.ymin);
    std::vector<Hit> hits;
    for (std::size_t i = 0; i < filing_order.size(); ++i) {
        const Box* b = index._bbox_by_id().find(filing_order[i].get());
        if (!b || b->xmin > r.xmax || b->xmax < r.xmin || b->ymin > r.ymax || b->ymax < r.ymin) continue;
        const auto [kx, ky] = index._cell_key(b->xmin, b->ymin);
        hits.push_back({std::max(kx, rkx), std::max(ky, rky), i, index._n_cells(*b) > SPATIAL_BIG_CELLS,
                        filing_order[i]});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.big != b.big) return b.big;
        if (a.big) return a.filed < b.filed;
        return std::tie(a.kx, a.ky, a.filed) < std::tie(b.kx, b.ky, b.filed);
    });
    std::vector<EntityPtr> out;
    for (const Hit& h : hits) out.push_back(h.e);
    return out;
}

TEST(SpatialIndex, QueriesListCellByCellInTheBodyAndAmongStraysAlike) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(0, 1000);
    // A body of short lines, two lines across it too long for the grid, a
    // group just beside the body and strays far away.
    for (int i = 0; i < 3000; ++i) {
        const double x = u(rng), y = u(rng);
        dxf::add_line(ms, {x, y, 0}, {x + u(rng) / 20, y + u(rng) / 40, 0});
    }
    dxf::add_line(ms, {-1000, -1000, 0}, {2000, 2000, 0});
    dxf::add_line(ms, {2000, -1000, 0}, {-1000, 2000, 0});
    for (int i = 0; i < 10; ++i) dxf::add_line(ms, {-700 + i * 10.0, 480, 0}, {-650 + i * 10.0, 520, 0});
    for (int i = 0; i < 5; ++i) dxf::add_line(ms, {1e7 + i * 30, 1e7, 0}, {1e7 + i * 30 + 50, 1e7 + 50, 0});
    SpatialIndex index;
    index.build_from_doc(*doc);
    std::vector<EntityPtr> filing_order(ms.begin(), ms.end());

    // Squares in the body, across its edge and around the strays, small
    // enough to be looked up cell by cell.
    const double cell = index.cell_size();
    std::vector<Box> squares = random_squares({-800, -200, 1200, 1200}, cell, 300);
    for (const Box& b : {Box{-720, 400, -300, 600}, Box{-520, 470, -480, 530},
                         Box{1e7 - 10, 1e7 - 10, 1e7 + 200, 1e7 + 60}, Box{1e7 + 100, 0, 1e7 + 120, 1e7 + 100}})
        squares.push_back(b);
    auto check = [&](const char* when) {
        for (const Box& r : squares) {
            const std::vector<EntityPtr> found = index.query(r.xmin, r.ymin, r.xmax, r.ymax);
            const std::vector<EntityPtr> want = expected_query(index, filing_order, r);
            // A square over more cells than the grid has walks the cells instead.
            if (index._n_cells(r) <= 1000)
                ASSERT_EQ(found, want) << when << " " << r.xmin << "," << r.ymin << " – " << r.xmax << "," << r.ymax;
            else
                ASSERT_EQ(as_set(found), as_set(want)) << when << " " << r.xmin << "," << r.ymin;
        }
    };
    check("built");

    // Moved into the body, beside it and far away, where no cell was yet;
    // a moved entity is filed after all the others.
    std::vector<EntityPtr> moved;
    for (int i = 0; i < 300; ++i) moved.push_back(ms[static_cast<std::size_t>(i * 10)]);
    for (std::size_t i = 0; i < moved.size(); ++i) {
        const Vec3 d = i % 3 == 0 ? Vec3{-1000, 0, 0} : i % 3 == 1 ? Vec3{3e7, -2e7, 0} : Vec3{7, 11, 0};
        dxf::translate(*moved[i], d);
    }
    index.update_entities(moved);
    std::erase_if(filing_order, [&](const EntityPtr& e) { return std::count(moved.begin(), moved.end(), e) != 0; });
    filing_order.insert(filing_order.end(), moved.begin(), moved.end());
    for (const Box& b : {Box{-1800, -200, -1000, 1200}, Box{-900, 100, -700, 300},
                         Box{3e7 - 1000, -2e7 - 1000, 3e7 + 1100, -2e7 + 1100}, Box{3e7 + 100, -2e7 + 100, 3e7 + 400, -2e7 + 400}})
        squares.push_back(b);
    check("after the moves");
}

/// `count` short lines at random places of the square from 0 to `side`,
/// so that a build lays small cells over it.
void add_short_lines(dxf::BlockLayout& ms, int count, double side, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, side);
    for (int i = 0; i < count; ++i) {
        const double x = u(rng), y = u(rng);
        dxf::add_line(ms, {x, y, 0}, {x + u(rng) / 500, y + u(rng) / 700, 0});
    }
}

/// A drawing of short lines over a 10 m square and the given long lines after them.
std::shared_ptr<dxf::Document> short_lines_and(const std::vector<std::pair<Vec3, Vec3>>& long_lines, unsigned seed,
                                               std::vector<EntityPtr>& added) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    add_short_lines(doc->modelspace(), 3000, 10000, seed);
    for (const auto& [a, b] : long_lines) added.push_back(dxf::add_line(doc->modelspace(), a, b));
    return doc;
}

// A long line across many cells is filed in a few cells of a coarse level,
// not in the hundreds of fine cells its box covers, and still found
// anywhere along it.
TEST(SpatialIndex, ALongDiagonalLineTakesFewCellsAndIsFoundFarFromItsEnds) {
    std::vector<EntityPtr> lines;
    const auto doc = short_lines_and({{{0, 0, 0}, {9000, 9000, 0}}, {{100, 5000.5, 0}, {9900, 5000.5, 0}}}, 29, lines);
    const EntityPtr diagonal = lines[0], wall = lines[1];
    SpatialIndex index;
    index.build_from_doc(*doc);

    const Box d = held_box(index, diagonal);
    ASSERT_GT(index._n_cells(d), 1000);
    const auto filing = index._filing_of(d);
    ASSERT_TRUE(filing);
    EXPECT_GT(filing->first, 0);
    EXPECT_LE(filing->second, 4u);
    // A wall along an axis lies in a strip of cells at a finer level than a
    // square box as long.
    const auto strip = index._filing_of(held_box(index, wall));
    ASSERT_TRUE(strip);
    EXPECT_LT(strip->first, filing->first);
    EXPECT_LE(strip->second, 64u);

    for (const double t : {0.13, 0.5, 0.77, 0.999}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(times_found(index.query_point(9000 * t, 9000 * t + 0.5, 1), diagonal), 1);
        EXPECT_EQ(times_found(index.query_point(100 + 9800 * t, 5000, 1), wall), 1);
    }
    // Beyond its box it is not found.
    EXPECT_EQ(times_found(index.query_point(9100, 200, 50), diagonal), 0);
    EXPECT_EQ(times_found(index.query_point(5000, 4900, 50), wall), 0);
}

// A block reference is filed once, by the box of its contents as placed by
// the reference; the contents are not filed. A turned reference is found
// where its turned contents lie and not where they would lie unturned.
TEST(SpatialIndex, ATurnedBlockReferenceIsFoundThroughItsContents) {
    auto doc = dxf::new_document();
    auto door = doc->blocks().new_block("片開き戸");
    dxf::add_line(*door, {0, 0, 0}, {900, 0, 0});
    dxf::add_arc(*door, {0, 0, 0}, 900, 0, 90);
    auto& ms = doc->modelspace();
    add_short_lines(ms, 3000, 10000, 31);
    const EntityPtr turned = dxf::add_blockref(ms, "片開き戸", {5000, 5000, 0}, {{"rotation", 135.0}});
    const EntityPtr straight = dxf::add_blockref(ms, "片開き戸", {2000, 2000, 0});
    SpatialIndex index;
    index.build_from_doc(*doc);
    EXPECT_EQ(index.entity_count(), ms.size());

    const double c = std::cos(135.0 * std::numbers::pi / 180), s = std::sin(135.0 * std::numbers::pi / 180);
    struct Case {
        const char* where;
        double x, y;
        const EntityPtr* found;
        const EntityPtr* not_found;
    };
    const Case cases[] = {
        {"end of the turned leaf", 5000 + 900 * c, 5000 + 900 * s, &turned, &straight},
        {"middle of the turned swing", 5000 - 900, 5000, &turned, &straight},
        {"where the leaf ends unturned", 5900, 5000, nullptr, &turned},
        {"end of the straight leaf", 2900, 2000, &straight, &turned},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.where);
        const std::vector<EntityPtr> near = index.query_point(k.x, k.y, 2);
        if (k.found) {
            EXPECT_EQ(times_found(near, *k.found), 1);
        }
        EXPECT_EQ(times_found(near, *k.not_found), 0);
        for (const EntityPtr& e : near) EXPECT_TRUE(e->dxftype() == "LINE" || e->dxftype() == "INSERT");
    }
}

// Boxes of every size, from fine cells to the big list, through queries of
// every size: the answer is the one a single grid of the finest cells would
// give, order included; and stays so after large boxes move and go.
TEST(SpatialIndex, QueriesAcrossFineAndCoarseLevelsAnswerAsOneFineGrid) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(0, 1);
    add_short_lines(ms, 2500, 1000, 37);
    for (int i = 0; i < 300; ++i) dxf::add_circle(ms, {1000 * u(rng), 1000 * u(rng), 0}, 5 + 55 * u(rng));
    for (int i = 0; i < 200; ++i) {
        const double x = 1000 * u(rng), y = 1000 * u(rng), length = 200 + 700 * u(rng);
        if (i % 2 == 0) dxf::add_line(ms, {x, y, 0}, {x + length, y, 0});
        else dxf::add_line(ms, {x, y, 0}, {x, y + length, 0});
    }
    for (int i = 0; i < 100; ++i) {
        const double x = 1000 * u(rng), y = 1000 * u(rng), length = 100 + 1300 * u(rng), t = 2 * std::numbers::pi * u(rng);
        dxf::add_line(ms, {x, y, 0}, {x + length * std::cos(t), y + length * std::sin(t), 0});
    }
    // Two lines right across, for the big list.
    dxf::add_line(ms, {-3000, -3000, 0}, {4000, 4000, 0});
    dxf::add_line(ms, {4000, -3000, 0}, {-3000, 4000, 0});
    SpatialIndex index;
    index.build_from_doc(*doc);
    std::set<int> levels;
    for (const EntityPtr& e : ms) {
        const auto filing = index._filing_of(held_box(index, e));
        levels.insert(filing ? filing->first : -1);
    }
    EXPECT_GE(levels.size(), 5u);
    EXPECT_EQ(levels.count(-1), 1u);

    std::vector<EntityPtr> filing_order(ms.begin(), ms.end());
    std::vector<Box> squares = random_squares({-100, -100, 1100, 1100}, index.cell_size(), 300);
    const auto check = [&](const char* when) {
        for (const Box& r : squares) {
            const std::vector<EntityPtr> found = index.query(r.xmin, r.ymin, r.xmax, r.ymax);
            const std::vector<EntityPtr> want = expected_query(index, filing_order, r);
            ASSERT_EQ(as_set(found).size(), found.size()) << when << " " << r.xmin << "," << r.ymin;
            if (index._n_cells(r) <= index.ordered_cell_limit())
                ASSERT_EQ(found, want) << when << " " << r.xmin << "," << r.ymin << " – " << r.xmax << "," << r.ymax;
            else
                ASSERT_EQ(as_set(found), as_set(want)) << when << " " << r.xmin << "," << r.ymin;
        }
    };
    check("built");

    // The long ones move by whole and part cells, some far, and some go.
    std::vector<EntityPtr> moved, gone;
    for (std::size_t i = 2800; i < ms.size(); i += 3) moved.push_back(ms[i]);
    for (std::size_t i = 2801; i < ms.size(); i += 7) gone.push_back(ms[i]);
    std::erase_if(moved, [&](const EntityPtr& e) { return std::count(gone.begin(), gone.end(), e) != 0; });
    for (std::size_t i = 0; i < moved.size(); ++i)
        dxf::translate(*moved[i], i % 2 == 0 ? Vec3{37.5, -120.25, 0} : Vec3{5e5, 3e5, 0});
    ms.take_out(gone);
    std::vector<EntityPtr> touched = moved;
    touched.insert(touched.end(), gone.begin(), gone.end());
    index.update_entities(touched);
    std::erase_if(filing_order, [&](const EntityPtr& e) { return std::count(touched.begin(), touched.end(), e) != 0; });
    filing_order.insert(filing_order.end(), moved.begin(), moved.end());
    EXPECT_EQ(index.entity_count(), ms.size());
    squares.push_back({5e5 - 100, 3e5 - 100, 5e5 + 1500, 3e5 + 1500});
    check("after the moves");
}

// A large box leaves every coarse cell it was listed in when it moves, is
// deleted or is filed again, and its neighbours in those cells stay.
TEST(SpatialIndex, ALargeBoxLeavesAllItsCellsWhenMovedDeletedOrFiledAgain) {
    std::vector<EntityPtr> lines;
    const auto doc = short_lines_and({{{500, 1000, 0}, {9500, 1000, 0}},
                                      {{1000, 2000, 0}, {8000, 9000, 0}},
                                      {{4000, 999, 0}, {4001, 1001, 0}}},
                                     41, lines);
    auto& ms = doc->modelspace();
    const EntityPtr wall = lines[0], diagonal = lines[1], neighbour = lines[2];
    SpatialIndex index;
    index.build_from_doc(*doc);
    const auto everything = [&] { return index.query(-1e6, -1e6, 1e6, 1e6); };
    const auto found_at = [&](const EntityPtr& e, double x, double y) {
        return times_found(index.query_point(x, y, 0.5), e);
    };
    ASSERT_GT(index._filing_of(held_box(index, diagonal))->second, 1u);
    ASSERT_GT(index._filing_of(held_box(index, wall))->second, 1u);

    wall->set("start", Vec3{500, 7000, 0});
    wall->set("end", Vec3{9500, 7000, 0});
    EXPECT_EQ(index.update_entities({wall}), 1u);
    for (const double x : {600.0, 4000.0, 9400.0}) {
        EXPECT_EQ(found_at(wall, x, 1000), 0) << x;
        EXPECT_EQ(found_at(wall, x, 7000), 1) << x;
    }
    EXPECT_EQ(found_at(neighbour, 4000.5, 1000), 1);

    ms.take_out({diagonal});
    EXPECT_EQ(index.update_entities({diagonal}), 0u);
    EXPECT_EQ(times_found(everything(), diagonal), 0);
    for (const double t : {0.1, 0.5, 0.9}) EXPECT_EQ(found_at(diagonal, 1000 + 7000 * t, 2000 + 7000 * t), 0) << t;

    index.insert(wall, {-500, -500, 20000, -400});
    EXPECT_EQ(times_found(everything(), wall), 1);
    EXPECT_EQ(found_at(wall, 4000, 7000), 0);
    EXPECT_EQ(found_at(wall, 15000, -450), 1);

    const std::vector<EntityPtr> all = everything();
    EXPECT_EQ(all.size(), index.entity_count());
    EXPECT_EQ(as_set(all).size(), all.size());
}

TEST(SpatialIndex, DimensionsAndHatchesAreListedThroughBuildsAndUpdates) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    for (int i = 0; i < 300; ++i) dxf::add_line(ms, {i * 10.0, 0, 0}, {i * 10.0 + 5, 5, 0});
    const EntityPtr dim = dxf::add_linear_dim(ms, {0, 50, 0}, {0, 0, 0}, {300, 0, 0}).dimension();
    const auto hatch = dxf::add_hatch(ms);
    hatch->add_polyline_path({{0, 0, 0}, {90, 0, 0}, {90, 90, 0}, {0, 90, 0}});
    // A hatch without a boundary has no box; a window may take it all the same.
    const EntityPtr empty_hatch = dxf::add_hatch(ms);
    SpatialIndex index;
    index.build_from_doc(*doc, {}, 1);
    using Set = std::set<EntityPtr>;
    EXPECT_EQ(as_set(index.dimensions_and_hatches()), (Set{dim, hatch, empty_hatch}));

    // Taken out of the drawing, a dimension is no longer listed even before an update.
    ms.take_out({dim});
    EXPECT_EQ(as_set(index.dimensions_and_hatches()), (Set{hatch, empty_hatch}));
    // Updated, added (twice in one update) and deleted, each is listed once or not at all.
    const auto added = dxf::add_hatch(ms);
    added->add_polyline_path({{500, 0, 0}, {600, 0, 0}, {600, 60, 0}});
    index.update_entities({dim, added, added, hatch, ms[5]});
    ms.delete_entity(empty_hatch);
    index.update_entities({empty_hatch, hatch});
    const std::vector<EntityPtr> listed = index.dimensions_and_hatches();
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_EQ(as_set(listed), (Set{hatch, added}));
    SpatialIndex fresh;
    fresh.build_from_doc(*doc, {}, 1);
    EXPECT_EQ(as_set(fresh.dimensions_and_hatches()), as_set(listed));
    index.clear();
    EXPECT_TRUE(index.dimensions_and_hatches().empty());
}

// The order of a query rests on the first cell of each box among the
// rectangle's: boxes and rectangles whose corners lie on cell edges, a hair
// either side of them (below, within and beyond the margin the key takes
// care over) or inside cells, on both sides of the origin and filed at the
// finest and at coarse levels, come as the keys worked out by division say.
TEST(SpatialIndex, CornersOnAndBesideCellEdgesComeInCellOrder) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> u(-1000, 1000);
    for (int i = 0; i < 2500; ++i) {
        const double x = u(rng), y = u(rng);
        dxf::add_line(ms, {x, y, 0}, {x + 3, y + 2, 0});
    }
    SpatialIndex index;
    index.build_from_doc(*doc, {}, 1);
    std::vector<EntityPtr> filing_order(ms.begin(), ms.end());
    const double cell = index.cell_size();
    // Offsets from an edge, in cells: on it, within rounding, within the
    // margin, just beyond it, and well inside a cell.
    const std::vector<double> beside{0.0, 1e-13, -1e-13, 4e-7, -4e-7, 9e-7, -9e-7, 1.5e-6, -1.5e-6, 0.5};
    // Widths in cells: finest-level boxes and boxes filed a few levels up.
    const std::vector<double> widths{0.25, 1.0, 3.0, 13.0, 40.0};
    std::size_t n = 0;
    for (int kx = -6; kx <= 6; kx += 3)
        for (int ky = -5; ky <= 5; ky += 5)
            for (std::size_t i = 0; i < beside.size(); ++i) {
                const double x = (kx + beside[i]) * cell, y = (ky + beside[(i + n) % beside.size()]) * cell;
                const double w = widths[n % widths.size()] * cell, h = widths[(n / 2) % widths.size()] * cell;
                ++n;
                const EntityPtr e = dxf::add_line(ms, {x, y, 0}, {x + w, y + h, 0});
                index.insert(e, Box{x, y, x + w, y + h});
                filing_order.push_back(e);
            }
    std::vector<Box> squares;
    for (int kx = -7; kx <= 5; kx += 4)
        for (int ky = -6; ky <= 4; ky += 5)
            for (const double d : beside)
                for (const double side : {2.0, 9.0 + d}) {
                    const double x = (kx + d) * cell, y = (ky - d) * cell;
                    squares.push_back({x, y, x + side * cell, y + side * cell});
                }
    for (const Box& r : squares) {
        const std::vector<EntityPtr> found = index.query(r.xmin, r.ymin, r.xmax, r.ymax);
        ASSERT_EQ(found, expected_query(index, filing_order, r)) << r.xmin / cell << "," << r.ymin / cell;
        std::vector<EntityPtr> each;
        index.query_each(r.xmin, r.ymin, r.xmax, r.ymax, [&](std::uint32_t, const EntityPtr& e, const Box&) { each.push_back(e); });
        ASSERT_EQ(each, found);
    }
}

} // namespace
} // namespace pelmio
