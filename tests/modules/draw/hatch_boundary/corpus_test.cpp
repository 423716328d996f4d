// Real drawings of the public corpus: a loop of lines and arcs, a world map
// of 2,872 lines, a turned column and row array of a block and blocks of a
// square in its circle.
#include "modules/draw/hatch_boundary/hatch_boundary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dxf/document/loader.h"
#include "dxf/entities/attr_keys.h"
#include "modules/geom/pick_geom/extents.h"
#include "tests/corpus_dir.h"
#include "tests/modules/draw/hatch_boundary/fixtures.h"

namespace pelmio::hatch_boundary {
namespace {

using test::same_path;

std::unique_ptr<dxf::Document> corpus_drawing(const char* name) {
    return dxf::read_file(pelmio::test::corpus_file(std::string("dxf/") + name));
}

TEST(HatchBoundaryCorpus, ClosedLoopWithArcsGivesOnePathWithBothArcsAndTheExactArea) {
    PELMIO_REQUIRE_CORPUS();
    const auto doc = corpus_drawing("examples__edgeminer__6_closed_loop_with_arcs.dxf");
    const std::vector<EntityPtr> entities = test::entities_of(*doc);
    const BoundaryResult r = find_boundary(entities, {255, 120});
    ASSERT_TRUE(r.ok) << r.reason << " " << r.detail;
    EXPECT_TRUE(r.islands.empty());
    int bulged = 0;
    for (const BulgeVertex& v : r.outer) bulged += v.bulge != 0.0;
    EXPECT_EQ(bulged, 2);
    // Six drawn corners, the crossing of two of the lines, and no chord vertex.
    EXPECT_EQ(r.outer.size(), 7u);
    // The polygon of the corners (shoelace 6495.3297426545) and the two
    // circular segments of the arcs (436.0113641160 and 452.3693508389), worked out by hand.
    EXPECT_NEAR(r.area, 7383.710457609302, 1e-6);
}

TEST(HatchBoundaryCorpus, TurnedColumnAndRowArrayGivesTwentyFiveCopies) {
    PELMIO_REQUIRE_CORPUS();
    const auto doc = corpus_drawing("multi_insert_with_attribs.dxf");
    const std::vector<EntityPtr> entities = test::entities_of(*doc);
    EntityPtr grid;
    for (const EntityPtr& e : entities)
        if (e->dxftype() == "INSERT") grid = e;
    ASSERT_TRUE(grid);
    PieceSource source(entities, nullptr, {}, MAX_BLOCK_ENTITIES, 60000, {});
    const auto& pieces = source.pieces_of(grid);
    // Each copy of the flag: its pole and flag as one polyline and its foot as a circle.
    EXPECT_EQ(pieces.size(), 50u);
    // The box the spatial index files the array under holds every copy.
    const auto box = entity_box(*grid);
    ASSERT_TRUE(box);
    for (const BoundaryPiece& p : pieces) {
        EXPECT_GE(p.box.xmin, box->xmin - 1e-9);
        EXPECT_GE(p.box.ymin, box->ymin - 1e-9);
        EXPECT_LE(p.box.xmax, box->xmax + 1e-9);
        EXPECT_LE(p.box.ymax, box->ymax + 1e-9);
    }
    EXPECT_EQ(index_blind_entities(entities), std::vector<EntityPtr>{grid});
    // A click inside the flag triangle of the copy in column 2, row 3.
    const double a = 15.0 * std::numbers::pi / 180.0;
    const Vec2 local{1 + 2 * 10.0, 3.5 + 3 * 10.0};
    const Vec2 at{local.x * std::cos(a) - local.y * std::sin(a), local.x * std::sin(a) + local.y * std::cos(a)};
    const BoundaryResult r = find_boundary(entities, at);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_NEAR(r.area, 4.0, 1e-9);
    EXPECT_EQ(r.outer.size(), 3u);
}

TEST(HatchBoundaryCorpus, SquareInItsCircleAndItsBlockCopies) {
    PELMIO_REQUIRE_CORPUS();
    const auto doc = corpus_drawing("custom_blocks.dxf");
    const std::vector<EntityPtr> entities = test::entities_of(*doc);
    const BoundaryResult square = find_boundary(entities, {1, 1});
    ASSERT_TRUE(square.ok) << square.reason;
    EXPECT_NEAR(square.area, 4.0, 1e-9);
    // Between the square's bottom side and the circle through its corners:
    // a circular segment of a quarter turn, radius √2.
    const BoundaryResult cap = find_boundary(entities, {1, -0.2});
    ASSERT_TRUE(cap.ok) << cap.reason;
    EXPECT_NEAR(cap.area, std::numbers::pi / 2 - 1, 1e-9);
    ASSERT_EQ(cap.outer.size(), 2u);
    // The same square inside the first block reference.
    const BoundaryResult copy = find_boundary(entities, {2.404344510929149 + 1, 3.670531684745583 + 1});
    ASSERT_TRUE(copy.ok) << copy.reason;
    EXPECT_NEAR(copy.area, 4.0, 1e-9);
}

TEST(HatchBoundaryCorpus, WorldMapClosesOnlyWithBridgesOverItsMissingMicrometres) {
    PELMIO_REQUIRE_CORPUS();
    // The map's coastlines are chains of lines whose ends miss each other by
    // 1e-6, above the grid of a stage over the whole map (about 3e-7).
    const auto doc = corpus_drawing("examples__edgeminer__4_world.dxf");
    const std::vector<EntityPtr> entities = test::entities_of(*doc);
    std::vector<std::pair<Vec2, Vec2>> lines;
    const dxf::AttrKey& start = dxf::keys::line.START;
    const dxf::AttrKey& end = dxf::keys::line.END;
    for (const EntityPtr& e : entities)
        if (e->dxftype() == "LINE")
            lines.push_back({{e->get_point(start).x, e->get_point(start).y}, {e->get_point(end).x, e->get_point(end).y}});
    ASSERT_EQ(lines.size(), 2872u);
    const auto near_a_line = [&](Vec2 p, double tol) {
        for (const auto& [a, b] : lines) {
            const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
            if (std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y) <= tol) return true;
        }
        return false;
    };
    BoundaryOptions bridged;
    bridged.gap_tolerance = 1e-5;
    int closed = 0;
    for (int i = 1; i < 8; ++i) {
        for (int j = 1; j < 4; ++j) {
            const Vec2 at{i * 3.0 + 0.0137, j * 3.0 + 0.0071};
            EXPECT_FALSE(find_boundary(entities, at).ok) << at.x << "," << at.y;
            const BoundaryResult r = find_boundary(entities, at, bridged);
            if (!r.ok) {
                EXPECT_EQ(r.reason, "not_found") << r.detail;
                continue;
            }
            ++closed;
            EXPECT_GE(r.bridges, 1u);
            for (const BulgeVertex& v : r.outer) {
                // Corners lie on the lines, or on the map's one circle (r 0.07 at 5.834612, 4.688233).
                const bool on_circle = std::abs(std::hypot(v.point.x - 5.834612, v.point.y - 4.688233) - 0.07) < 1e-6;
                EXPECT_TRUE(on_circle || near_a_line(v.point, 2e-6)) << at.x << "," << at.y << ": " << v.point.x << "," << v.point.y;
            }
            const BoundaryResult again = find_boundary(entities, at, bridged);
            EXPECT_TRUE(same_path(r.outer, again.outer));
        }
    }
    EXPECT_GT(closed, 0);
}

} // namespace
} // namespace pelmio::hatch_boundary
