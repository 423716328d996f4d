// Bulge paths, the pieces entities give, and the collector's layer rules,
// block budget and candidate limit.
#include "modules/draw/hatch_boundary/pieces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "dxf/geometry/explode.h"
#include "dxf/geometry/make_path.h"
#include "dxf/math/path.h"
#include "dxf/model/type_ids.h"
#include "modules/geom/pick_geom/extents.h"
#include "tests/modules/draw/hatch_boundary/fixtures.h"

namespace pelmio::hatch_boundary {
namespace {

using test::Drawing;
constexpr double PIECES_PI = std::numbers::pi;

// Reads one entity directly, without the layer rules, block budget and cache of
// PieceSource::pieces_of. entity_pieces appends to its output, so the vector starts empty here.
std::vector<BoundaryPiece> pieces_of(const dxf::Entity& e) {
    std::vector<BoundaryPiece> out;
    entity_pieces(e, out);
    return out;
}

TEST(BulgePath, AreaBoxAndPointsFollowTheArcs) {
    // A 10 × 10 square whose right side bulges out as a half circle of radius 5.
    const BulgePath d{{{0, 0}, 0.0}, {{10, 0}, 1.0}, {{10, 10}, 0.0}, {{0, 10}, 0.0}};
    // A bulge is the tangent of a quarter of the arc's sweep, so 1 is a half turn. Over the side
    // of length 10 it has radius 5 and adds half a disc, 39.27, for 139.27 in all. The bulge is
    // positive and the path runs counter-clockwise, so the arc lies outside the square.
    EXPECT_NEAR(path_area(d), 100.0 + PIECES_PI * 25.0 / 2.0, 1e-9);
    const auto box = path_box(d);
    ASSERT_TRUE(box);
    // The vertices alone reach x = 10; the arc around (10, 5) reaches 15.
    EXPECT_NEAR(box->xmax, 15.0, 1e-12);
    EXPECT_NEAR(box->ymin, 0.0, 1e-12);
    // The same square walked clockwise with the bulge inwards: the half disc is cut away.
    const BulgePath cw{{{0, 0}, 0.0}, {{0, 10}, 0.0}, {{10, 10}, 1.0}, {{10, 0}, 0.0}};
    // Walked clockwise, a positive bulge turns into the square, leaving 100 - 39.27 = 60.73. The
    // area is positive for either direction of travel.
    EXPECT_NEAR(path_area(cw), 100.0 - PIECES_PI * 25.0 / 2.0, 1e-9);
    const std::vector<Vec2> pts = path_points(d, 32);
    ASSERT_EQ(pts.size(), 4u + 15u); // a half turn at 32 per turn: 16 parts, 15 inner points
    // Indices 0 and 1 are the first two corners and 2 to 16 the 15 inner points, each 5 away from
    // the arc's centre (10, 5). The corner that ends the arc is at 17.
    for (std::size_t i = 2; i < 17; ++i) EXPECT_NEAR(std::hypot(pts[i].x - 10, pts[i].y - 5), 5.0, 1e-12);
    EXPECT_FALSE(path_box({}));
    // Ends that coincide define no circle, and a bulge as small as 1e-13 is treated as a straight
    // side, so neither gives an arc.
    EXPECT_FALSE(bulge_arc({1, 1}, {1, 1}, 0.5));
    EXPECT_FALSE(bulge_arc({0, 0}, {1, 0}, 1e-13));
}

TEST(Pieces, PointsSurviveCopiesAndMovesInPlaceAndOnTheHeap) {
    // Two points are held in place, more on the heap: every copy and move
    // between the two must keep the points, in order, and leave the source usable.
    const auto made = [](std::size_t n) {
        PiecePoints p;
        // Point i is (i, -i), so a lost, swapped or repeated point shows up as a mismatch in
        // holds.
        for (std::size_t i = 0; i < n; ++i) p.push_back({double(i), -double(i)});
        return p;
    };
    const auto holds = [](const PiecePoints& p, std::size_t n) {
        if (p.size() != n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (p[i].x != double(i) || p[i].y != -double(i)) return false;
        return true;
    };
    // 2 is the largest size held in place and 3 the smallest on the heap, so the sizes cover both
    // sides of the switch.
    for (const std::size_t n : {0u, 1u, 2u, 3u, 9u}) {
        SCOPED_TRACE(n);
        const PiecePoints a = made(n);
        EXPECT_TRUE(holds(a, n));
        PiecePoints copied(a);
        EXPECT_TRUE(holds(copied, n));
        PiecePoints moved(std::move(copied));
        EXPECT_TRUE(holds(moved, n));
        // PiecePoints promises more than a usual moved-from object: it is empty, and the next
        // lines rely on that when they push one point and expect a size of 1.
        EXPECT_TRUE(copied.empty());
        copied.push_back({0, 0});
        EXPECT_EQ(copied.size(), 1u);
        // The targets start empty, full in place and on the heap, so each assignment meets old
        // contents of either kind that it has to replace.
        for (const std::size_t m : {0u, 2u, 7u}) {
            PiecePoints target = made(m);
            target = a;
            EXPECT_TRUE(holds(target, n)) << m;
            PiecePoints other = made(m);
            other = std::move(target);
            EXPECT_TRUE(holds(other, n)) << m;
            // Adds the next point of the pattern, so holds can check n + 1 points. For n = 2 this
            // push also forces the move from in-place storage to the heap after an assignment.
            other.push_back({double(n), -double(n)});
            EXPECT_TRUE(holds(other, n + 1)) << m;
        }
        PiecePoints self = made(n);
        // Assigning through a second name for the same object: an assignment that released its
        // storage before reading the source would lose the points here.
        const PiecePoints& alias = self;
        self = alias;
        EXPECT_TRUE(holds(self, n));
        // Index n is one past the last point, the first that must be rejected; for n = 0 that is
        // index 0.
        EXPECT_THROW((void)a.at(n), std::out_of_range);
    }
}

TEST(Pieces, EntitiesGiveExactPiecesInWorldCoordinates) {
    Drawing d;
    auto& msp = d.msp();
    {
        SCOPED_TRACE("an ARC with equal angles is a full circle");
        // With start and end both at 40 degrees the sweep could be read as 0 or as a full turn; it
        // has to be the full turn.
        const auto p = pieces_of(*dxf::add_arc(msp, {3, 4, 0}, 2, 40, 40));
        ASSERT_EQ(p.size(), 1u);
        ASSERT_TRUE(p[0].arc);
        EXPECT_NEAR(p[0].arc->sweep, 2 * PIECES_PI, 1e-15);
        // Compared exactly: the ends of the ring must be the same point bit for bit, not two
        // nearly equal points computed from different angles.
        EXPECT_EQ(p[0].arc->p0.x, p[0].arc->p1.x);
        EXPECT_EQ(p[0].arc->p0.y, p[0].arc->p1.y);
        // Centre (3, 4) and radius 2 give x from 1 to 5 and y from 2 to 6.
        EXPECT_EQ(p[0].box, (Box{1, 2, 5, 6}));
    }
    {
        SCOPED_TRACE("a closed two-vertex polyline of bulge 1 is two half arcs");
        // The last number of each vertex is its bulge. Closing the polyline turns the second
        // vertex's bulge into an arc back to the first, so the two half turns over a chord of 10
        // form a circle of radius 5 around (5, 0).
        const auto p = pieces_of(*dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 1}, {10, 0, 0, 0, 1}}, "xyseb", true));
        ASSERT_EQ(p.size(), 2u);
        for (const BoundaryPiece& half : p) {
            ASSERT_TRUE(half.arc);
            EXPECT_NEAR(half.arc->sweep, PIECES_PI, 1e-15);
            EXPECT_NEAR(half.arc->cx, 5.0, 1e-12);
            EXPECT_NEAR(half.arc->r, 5.0, 1e-12);
        }
        // The arcs keep the polyline's vertices exactly as their ends.
        EXPECT_EQ(p[0].arc->p0.x, 0.0);
        // Exact comparison on purpose: neighbouring pieces must share the stored vertex itself,
        // since an end recomputed from centre and angle could differ in its last bits and leave a
        // gap.
        EXPECT_EQ(p[0].arc->p1.x, 10.0);
        EXPECT_EQ(p[1].arc->p0.x, 10.0);
        EXPECT_EQ(p[1].arc->p1.x, 0.0);
    }
    {
        SCOPED_TRACE("a CIRCLE with extrusion −Z is mirrored into world X");
        // For an extrusion of (0, 0, -1) DXF's arbitrary axis rule gives an X axis of (-1, 0, 0),
        // so the stored centre (10, 5) lies at (-10, 5) in the world.
        const auto p = pieces_of(*dxf::add_circle(msp, {10, 5, 0}, 3, {{"extrusion", dxf::Vec3{0, 0, -1}}}));
        ASSERT_EQ(p.size(), 1u);
        ASSERT_TRUE(p[0].arc);
        EXPECT_DOUBLE_EQ(p[0].arc->cx, -10.0);
        EXPECT_DOUBLE_EQ(p[0].arc->cy, 5.0);
    }
    {
        SCOPED_TRACE("a tilted ARC is its outline within 1e-4 of its control box diagonal");
        // The normal (0, 0.6, 0.8) has length 1 and leans away from Z. Seen from above such a
        // circle is an ellipse, so no exact arc can be kept and the piece carries points with a
        // tolerance in soft.
        const EntityPtr arc = dxf::add_arc(msp, {0, 0, 0}, 50, 0, 90, true, {{"extrusion", dxf::Vec3{0, 0.6, 0.8}}});
        const auto p = pieces_of(*arc);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_FALSE(p[0].arc);
        // Rebuilds the expected tolerance on its own: the box around the control points of the
        // arc's path, whose diagonal times 1e-4 must equal soft.
        const auto cv = dxf::make_path(*arc).control_vertices();
        double x0 = cv[0].x, x1 = x0, y0 = cv[0].y, y1 = y0;
        for (const auto& v : cv) {
            x0 = std::min(x0, v.x);
            x1 = std::max(x1, v.x);
            y0 = std::min(y0, v.y);
            y1 = std::max(y1, v.y);
        }
        EXPECT_DOUBLE_EQ(p[0].soft, std::hypot(x1 - x0, y1 - y0) * 1e-4);
        EXPECT_GT(p[0].pts.size(), 8u);
    }
    {
        SCOPED_TRACE("repeated vertices are dropped; one distinct point gives nothing");
        // Only the neighbouring repeats go: five vertices become (0,0), (5,0) and (5,5).
        const auto p = pieces_of(*dxf::add_lwpolyline(msp, {{0, 0}, {0, 0}, {5, 0}, {5, 0}, {5, 5}}, "xy"));
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].pts.size(), 3u);
        EXPECT_TRUE(pieces_of(*dxf::add_lwpolyline(msp, {{2, 2}, {2, 2}}, "xy")).empty());
    }
    {
        SCOPED_TRACE("an ELLIPSE is one approximated polyline closing on its start");
        const auto p = pieces_of(*dxf::add_ellipse(msp, {0, 0, 0}, {20, 0, 0}, 0.5));
        ASSERT_EQ(p.size(), 1u);
        EXPECT_GT(p[0].soft, 0.0);
        // Exact equality closes the ring. The first point is stored again at the end, hence one
        // point more than ELLIPSE_SEGMENTS.
        EXPECT_EQ(p[0].pts.front().x, p[0].pts.back().x);
        EXPECT_EQ(p[0].pts.size(), static_cast<std::size_t>(ELLIPSE_SEGMENTS) + 1);
        // The box of an approximated piece is widened by soft, so it still covers the true curve
        // where that runs outside the chords: 20 for the half axis plus the tolerance.
        EXPECT_NEAR(p[0].box.xmax, 20.0 + p[0].soft, 1e-9);
    }
}

/// A drawing with a block whose content lies on layer "0" and on layer "B",
/// referenced on layer "A".
struct LayeredBlock : Drawing {
    EntityPtr ref;
    // The three lines sit at y = 0, 5 and 9, so a y value tells which line was read. The one at 9
    // is invisible and must not appear under any set of layers. Placing the block at x = 100 moves
    // each start point to x = 100.
    LayeredBlock() {
        auto blk = doc->blocks().new_block("ROOMS");
        dxf::add_line(*blk, {0, 0, 0}, {10, 0, 0}, {{"layer", std::string("0")}});
        dxf::add_line(*blk, {0, 5, 0}, {10, 5, 0}, {{"layer", std::string("B")}});
        dxf::add_line(*blk, {0, 9, 0}, {10, 9, 0}, {{"layer", std::string("0")}, {"invisible", std::int64_t{1}}});
        ref = dxf::add_blockref(msp(), "ROOMS", {100, 0, 0}, {{"layer", std::string("A")}});
    }
};

TEST(Source, BlockContentOnLayerZeroFollowsItsReference) {
    struct Case {
        std::set<std::string, std::less<>> shown;
        std::vector<double> ys; // the y of each line read, in block order
    };
    // With "A" shown, the line on layer "0" appears because it takes on the reference's layer,
    // while the one on "B" stays hidden. Without "A" the reference itself is hidden, and neither
    // showing "B" nor showing "0" brings back its content.
    for (const Case& c : {Case{{"A"}, {0}}, Case{{"A", "B"}, {0, 5}}, Case{{"B"}, {}}, Case{{"0", "B"}, {}}}) {
        LayeredBlock d;
        // The empty second argument means no spatial query, so the source works from the entity
        // list alone. The two numbers limit the block entities read and the candidates a query may
        // offer.
        PieceSource source(d.entities(), nullptr, layer_set(c.shown), MAX_BLOCK_ENTITIES, 60000, {});
        const auto& pieces = source.pieces_of(d.ref);
        std::vector<double> ys;
        for (const BoundaryPiece& p : pieces) ys.push_back(p.pts.at(0).y);
        EXPECT_EQ(ys, c.ys) << c.shown.size();
        for (const BoundaryPiece& p : pieces) EXPECT_EQ(p.pts.at(0).x, 100.0);
    }
}

TEST(Source, BlockContentReadInPlaceMatchesItsVirtualEntities) {
    // Lines, straight polylines and circles are placed without copying the
    // block; the pieces must be those of the library's placed copies.
    Drawing d;
    auto blk = d.doc->blocks().new_block("MIX");
    dxf::add_line(*blk, {1, 2, 0}, {7, -3, 0});
    test::add_box(*blk, -2, -1, 3, 4);
    dxf::add_circle(*blk, {5, 5, 0}, 1.5);
    dxf::add_lwpolyline(*blk, {{0, 0, 0, 0, 0.4}, {4, 0}}, "xyseb"); // bulged: placed as a copy
    // The three placements take different routes for the circle: equal positive scales keep it a
    // circle, mirroring reverses its direction, and unequal scales turn it into an approximated
    // ellipse.
    for (const dxf::DxfAttribs& placement :
         {dxf::DxfAttribs{{"rotation", 33.0}, {"xscale", 2.5}, {"yscale", 2.5}},
          dxf::DxfAttribs{{"rotation", 10.0}, {"xscale", -1.0}},        // mirrored: circles go the copy's way
          dxf::DxfAttribs{{"xscale", 3.0}, {"yscale", 0.5}}}) {          // unequal: circles become ellipses
        const EntityPtr ref = dxf::add_blockref(d.msp(), "MIX", {100, 50, 0}, placement);
        // A new source for each placement, so the block is read afresh and nothing kept from the
        // previous placement can hide a difference.
        PieceSource source(d.entities(), nullptr, {}, MAX_BLOCK_ENTITIES, 60000, {});
        const auto got = source.pieces_of(ref);
        std::vector<BoundaryPiece> expected;
        for (const EntityPtr& part : dxf::virtual_entities(*ref)) entity_pieces(*part, expected);
        // Pieces are matched by index from here on, so the order within the block has to agree as
        // well as the shapes.
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].pts.size(), expected[i].pts.size()) << i;
            for (std::size_t k = 0; k < got[i].pts.size(); ++k) {
                EXPECT_NEAR(got[i].pts[k].x, expected[i].pts[k].x, 1e-9);
                EXPECT_NEAR(got[i].pts[k].y, expected[i].pts[k].y, 1e-9);
            }
            ASSERT_EQ(got[i].arc.has_value(), expected[i].arc.has_value()) << i;
            if (got[i].arc) {
                EXPECT_NEAR(got[i].arc->cx, expected[i].arc->cx, 1e-9);
                EXPECT_NEAR(got[i].arc->cy, expected[i].arc->cy, 1e-9);
                EXPECT_NEAR(got[i].arc->r, expected[i].arc->r, 1e-9);
                // The size of the sweep is compared without its sign, because the two ways of
                // placing an arc may walk it in opposite directions.
                EXPECT_NEAR(std::abs(got[i].arc->sweep), std::abs(expected[i].arc->sweep), 1e-12);
            }
            EXPECT_NEAR(got[i].soft, expected[i].soft, 1e-12);
        }
    }
}

TEST(Source, EveryReferenceToOneBlockGivesItsOwnPlacementAndLayers) {
    // One search reads a block once and places it per reference: each later
    // reference must still give the pieces of its own placed copies, on its
    // own layer. The block has a base point, content on layer "0" and on a
    // layer of its own, and kinds placed directly and as copies.
    Drawing d;
    // The base point is the spot of the block that lands on the insertion point. In the plain case
    // inserted at (600, 50), the line's start (1, 2) goes to (600 + 1 - 3, 50 + 2 - 2) = (598,
    // 50).
    auto blk = d.doc->blocks().new_block("DESK", {3, 2, 0});
    dxf::add_line(*blk, {1, 2, 0}, {7, -3, 0});
    test::add_box(*blk, -2, -1, 3, 4);
    dxf::add_circle(*blk, {5, 5, 0}, 1.5, {{"layer", std::string("C")}});
    dxf::add_circle(*blk, {-4, 1, 0}, 0.5);
    dxf::add_ellipse(*blk, {0, 6, 0}, {2, 0, 0}, 0.5);
    dxf::add_lwpolyline(*blk, {{0, 0, 0, 0, 0.4}, {4, 0}}, "xyseb");
    const std::set<std::string, std::less<>> shown{"A", "B", "C"};
    struct Case {
        const char* what;
        dxf::DxfAttribs placement;
    };
    const std::vector<Case> cases{
        {"turned and scaled", {{"layer", std::string("A")}, {"rotation", 33.0}, {"xscale", 2.5}, {"yscale", 2.5}}},
        {"on a hidden layer: nothing", {{"layer", std::string("H")}, {"rotation", 70.0}}},
        {"on another shown layer", {{"layer", std::string("B")}, {"rotation", 70.0}}},
        {"mirrored", {{"layer", std::string("A")}, {"rotation", 10.0}, {"xscale", -1.0}}},
        {"unequal scales", {{"layer", std::string("A")}, {"xscale", 3.0}, {"yscale", 0.5}}},
        {"seen from below", {{"layer", std::string("A")}, {"extrusion", dxf::Vec3{0, 0, -1}}}},
        {"plain", {{"layer", std::string("A")}}},
        {"plain again, elsewhere: the turn and scales of the last one", {{"layer", std::string("A")}}},
        {"turned again", {{"layer", std::string("A")}, {"rotation", 33.0}, {"xscale", 2.5}, {"yscale", 2.5}}},
    };
    // Only the insertion point differs between the two plain references, and the last case repeats
    // the turn and scales of the first after others came between. Anything the source keeps per
    // placement must neither be mixed up nor go stale.
    std::vector<EntityPtr> refs;
    for (std::size_t i = 0; i < cases.size(); ++i)
        refs.push_back(dxf::add_blockref(d.msp(), "DESK", {100.0 * double(i), 50, 0}, cases[i].placement));
    // One source serves all the references, which is the point of the test: a new one per
    // reference would never reuse what was read of the block.
    PieceSource source(d.entities(), nullptr, layer_set(shown), MAX_BLOCK_ENTITIES, 60000, {});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto got = source.pieces_of(refs[i]);
        std::vector<BoundaryPiece> expected;
        // A reference on a hidden layer expects no pieces at all, so the second case also checks
        // that a hidden reference does not spoil the ones that follow.
        if (shown.count(refs[i]->layer()))
            for (const EntityPtr& part : dxf::virtual_entities(*refs[i])) {
                const std::string_view own = part->layer();
                // Repeats the layer rule independently: content on "0" is judged by the
                // reference's layer, other content by its own. The circle on "C" therefore appears
                // for references on "A" and on "B".
                if (shown.count(own == "0" ? refs[i]->layer() : own)) entity_pieces(*part, expected);
            }
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            ASSERT_EQ(got[k].pts.size(), expected[k].pts.size()) << k;
            for (std::size_t j = 0; j < got[k].pts.size(); ++j) {
                EXPECT_NEAR(got[k].pts[j].x, expected[k].pts[j].x, 1e-9) << k;
                EXPECT_NEAR(got[k].pts[j].y, expected[k].pts[j].y, 1e-9) << k;
            }
            ASSERT_EQ(got[k].arc.has_value(), expected[k].arc.has_value()) << k;
            if (got[k].arc) {
                EXPECT_NEAR(got[k].arc->cx, expected[k].arc->cx, 1e-9) << k;
                EXPECT_NEAR(got[k].arc->cy, expected[k].arc->cy, 1e-9) << k;
                EXPECT_NEAR(got[k].arc->r, expected[k].arc->r, 1e-9) << k;
            }
            EXPECT_NEAR(got[k].box.xmin, expected[k].box.xmin, 1e-9) << k;
            EXPECT_NEAR(got[k].box.ymax, expected[k].box.ymax, 1e-9) << k;
        }
    }
}

/// The pieces of the entities a reference draws, its nested references
/// expanded through the library's virtual entities, with every layer shown.
void expanded_pieces(const dxf::Entity& ref, std::vector<BoundaryPiece>& out) {
    // Goes down into a nested reference at its place in the block, so the order matches the one
    // the source has to give. It has no stop of its own and needs blocks that do not insert
    // themselves, which is why the looped reference is checked without it.
    for (const EntityPtr& part : dxf::virtual_entities(ref)) {
        if (part->type_id() == dxf::type_ids::INSERT) expanded_pieces(*part, out);
        else entity_pieces(*part, out);
    }
}

TEST(Source, NestedReferencesPlaceTheInnerBlockThroughTheOuterOne) {
    // The inner block is read once and placed by each copy the outer block
    // makes of its reference; a block that inserts itself gives nothing.
    Drawing d;
    auto inner = d.doc->blocks().new_block("CHAIR", {1, 1, 0});
    test::add_box(*inner, 0, 0, 2, 2);
    dxf::add_circle(*inner, {1, 3, 0}, 0.5);
    auto outer = d.doc->blocks().new_block("SET");
    dxf::add_line(*outer, {-5, 0, 0}, {5, 0, 0});
    // Turn and scale of the inner reference combine with those of the outer one: under the
    // reference turned by 40 degrees this chair ends up turned by 65 and scaled by 1.5.
    dxf::add_blockref(*outer, "CHAIR", {3, 4, 0}, {{"rotation", 25.0}, {"xscale", 1.5}, {"yscale", 1.5}});
    dxf::add_blockref(*outer, "CHAIR", {-3, 4, 0}, {{"rotation", 180.0}});
    auto loop = d.doc->blocks().new_block("LOOP");
    dxf::add_line(*loop, {0, 0, 0}, {1, 0, 0});
    // The block refers to itself, so expanding it would never end.
    dxf::add_blockref(*loop, "LOOP", {1, 1, 0});
    const EntityPtr a = dxf::add_blockref(d.msp(), "SET", {100, 0, 0}, {{"rotation", 40.0}});
    const EntityPtr b = dxf::add_blockref(d.msp(), "SET", {0, 100, 0}, {{"xscale", 2.0}, {"yscale", 2.0}});
    const EntityPtr looped = dxf::add_blockref(d.msp(), "LOOP", {0, 0, 0});
    PieceSource source(d.entities(), nullptr, {}, MAX_BLOCK_ENTITIES, 60000, {});
    // Both references go through the same source, so the second one places blocks already read for
    // the first, now doubled in size instead of turned.
    for (const EntityPtr& ref : {a, b}) {
        const auto got = source.pieces_of(ref);
        std::vector<BoundaryPiece> expected;
        expanded_pieces(*ref, expected);
        ASSERT_EQ(got.size(), expected.size());
        ASSERT_EQ(got.size(), 5u); // the line, and per chair its box and circle
        for (std::size_t k = 0; k < got.size(); ++k) {
            // Comparing all four sides of the box is enough to catch a wrong turn, scale or base
            // point, without matching individual points.
            EXPECT_NEAR(got[k].box.xmin, expected[k].box.xmin, 1e-9) << k;
            EXPECT_NEAR(got[k].box.ymin, expected[k].box.ymin, 1e-9) << k;
            EXPECT_NEAR(got[k].box.xmax, expected[k].box.xmax, 1e-9) << k;
            EXPECT_NEAR(got[k].box.ymax, expected[k].box.ymax, 1e-9) << k;
        }
    }
    // The line in the block is left out too: the whole reference gives nothing, rather than the
    // part before the loop.
    EXPECT_TRUE(source.pieces_of(looped).empty());
}

TEST(Source, IndexBoxesHoldTheTrueShapesOfBulgesEllipsesAndArrayCells) {
    // The spatial index files entities under entity_box; a search leans
    // on it only if those boxes hold the true shapes the pieces follow.
    Drawing d;
    auto cell = d.doc->blocks().new_block("CELL");
    dxf::add_lwpolyline(*cell, {{0, 0, 0, 0, -0.8}, {3, 1}}, "xyseb");
    dxf::add_circle(*cell, {1, 4, 0}, 0.7);
    // The shapes are chosen to reach beyond their vertices. A bulge of -1.7 is more than a half
    // turn, one ellipse is only a part from 0.4 to 4.0, another has its long axis along Y, and the
    // turned array has 12 cells, each with a clockwise arc and a circle.
    const std::vector<EntityPtr> shapes{
        dxf::add_lwpolyline(d.msp(), {{0, 0, 0, 0, 0.9}, {10, 3, 0, 0, -1.7}, {4, 8}}, "xyseb", true),
        dxf::add_polyline2d(d.msp(), {{0, 0, 0.6}, {5, -2, 0}, {7, 4, -0.3}}),
        dxf::add_ellipse(d.msp(), {3, 2, 0}, {6, 4, 0}, 0.35, 0.4, 4.0),
        dxf::add_ellipse(d.msp(), {-5, 1, 0}, {0, 9, 0}, 0.6),
        dxf::add_blockref(d.msp(), "CELL", {20, 5, 0},
                          {{"rotation", 28.0}, {"column_count", std::int64_t{4}}, {"row_count", std::int64_t{3}},
                           {"column_spacing", 6.0}, {"row_spacing", 9.0}, {"xscale", 1.5}, {"yscale", 1.5}}),
    };
    PieceSource source(d.entities(), nullptr, {}, MAX_BLOCK_ENTITIES, 60000, {});
    for (const EntityPtr& e : shapes) {
        const auto box = entity_box(*e);
        ASSERT_TRUE(box) << e->dxftype();
        const auto pieces = source.pieces_of(e);
        ASSERT_FALSE(pieces.empty()) << e->dxftype();
        // The points are tested instead of the piece's own box, because that box is widened by
        // soft for approximated curves and may reach past the shape.
        for (const BoundaryPiece& p : pieces) {
            // The true shape: an arc's own span, a polyline's points (on the curve).
            std::vector<Vec2> on_shape(p.pts.begin(), p.pts.end());
            if (p.arc) {
                // Takes 65 points from a0 to a0 + sweep, both ends included. The two stored ends
                // alone would miss the part of the arc that stands out furthest.
                for (int k = 0; k <= 64; ++k) {
                    const double t = p.arc->a0 + p.arc->sweep * k / 64;
                    on_shape.push_back({p.arc->cx + p.arc->r * std::cos(t), p.arc->cy + p.arc->r * std::sin(t)});
                }
            }
            for (const Vec2& q : on_shape) {
                EXPECT_GE(q.x, box->xmin - 1e-9) << e->dxftype();
                EXPECT_LE(q.x, box->xmax + 1e-9) << e->dxftype();
                EXPECT_GE(q.y, box->ymin - 1e-9) << e->dxftype();
                EXPECT_LE(q.y, box->ymax + 1e-9) << e->dxftype();
            }
        }
    }
}

TEST(Source, ReservedLayersAreNeverMaterial) {
    Drawing d;
    const EntityPtr region = test::add_box(d.msp(), 0, 0, 10, 10, {{"layer", std::string("pelmio_Region")}});
    const EntityPtr plain = test::add_box(d.msp(), 0, 0, 10, 10, {{"layer", std::string("walls")}});
    // Holds both with no filter at all and with one that accepts every name, so the rule for
    // reserved layers comes before the caller's filter and cannot be switched off by it.
    for (const LayerFilter& filter : {LayerFilter{}, LayerFilter{[](std::string_view) { return true; }}}) {
        PieceSource source(d.entities(), nullptr, filter, MAX_BLOCK_ENTITIES, 60000, {});
        EXPECT_TRUE(source.pieces_of(region).empty());
        EXPECT_EQ(source.pieces_of(plain).size(), 1u);
    }
}

TEST(Source, BlockBudgetCutsOneReferenceThenEveryLaterOne) {
    Drawing d;
    auto blk = d.doc->blocks().new_block("FOUR");
    for (int i = 0; i < 4; ++i) dxf::add_line(*blk, {0, double(i), 0}, {5, double(i), 0});
    std::vector<EntityPtr> refs;
    for (int i = 0; i < 4; ++i) refs.push_back(dxf::add_blockref(d.msp(), "FOUR", {20.0 * i, 0, 0}));
    // Budget 6: the first reference reads 4, the second stops after 2.
    PieceSource source(d.entities(), nullptr, {}, 6, 60000, {});
    EXPECT_EQ(source.pieces_of(refs[0]).size(), 4u);
    EXPECT_EQ(source.skipped_block_entities, 0u);
    EXPECT_EQ(source.pieces_of(refs[1]).size(), 2u);
    // Counts references that were cut, not entities: two lines are missing here, yet the count
    // rises by one.
    EXPECT_EQ(source.skipped_block_entities, 1u);
    // The budget of 6 is used up by 4 + 2, so this reference gives nothing but still counts as
    // cut.
    EXPECT_TRUE(source.pieces_of(refs[2]).empty());
    EXPECT_EQ(source.skipped_block_entities, 2u);
    // Read once: asking again costs nothing and counts nothing.
    EXPECT_EQ(source.pieces_of(refs[1]).size(), 2u);
    EXPECT_TRUE(source.pieces_of(refs[3]).empty());
    // Rises from 2 to 3 through refs[3] alone, which shows that the repeated question about
    // refs[1] was answered from what was kept.
    EXPECT_EQ(source.skipped_block_entities, 3u);
}

TEST(Source, ColumnAndRowArrayGivesEveryCopyAndInvisibleContentIsSkipped) {
    Drawing d;
    auto blk = d.doc->blocks().new_block("CELL");
    dxf::add_line(*blk, {0, 0, 0}, {1, 0, 0});
    dxf::add_line(*blk, {0, 1, 0}, {1, 1, 0}, {{"invisible", std::int64_t{1}}});
    const EntityPtr grid = dxf::add_blockref(d.msp(), "CELL", {0, 0, 0},
                                             {{"column_count", std::int64_t{3}}, {"row_count", std::int64_t{2}},
                                              {"column_spacing", 10.0}, {"row_spacing", 20.0}});
    PieceSource source(d.entities(), nullptr, {}, MAX_BLOCK_ENTITIES, 60000, {});
    const auto& pieces = source.pieces_of(grid);
    // 3 columns times 2 rows times the one visible line; the invisible line would make it 12.
    ASSERT_EQ(pieces.size(), 6u);
    std::set<std::pair<double, double>> starts;
    // Rounding to 1e-9 removes the small errors of placement so that the starts can be compared as
    // a set. The set also makes the order of the copies irrelevant.
    for (const BoundaryPiece& p : pieces)
        starts.insert({std::round(p.pts[0].x * 1e9) / 1e9, std::round(p.pts[0].y * 1e9) / 1e9});
    EXPECT_EQ(starts, (std::set<std::pair<double, double>>{{0, 0}, {10, 0}, {20, 0}, {0, 20}, {10, 20}, {20, 20}}));
}

TEST(Source, TooManyCandidatesFailBeforeAnyIsRead) {
    Drawing d;
    const EntityPtr line = dxf::add_line(d.msp(), {0, 0, 0}, {1, 1, 0});
    // Comes to 60000, the candidate limit the other tests pass in. Exactly the limit is accepted
    // and one more is refused.
    const std::size_t limit = 2 * 30000;
    for (const std::size_t offered : {limit, limit + 1}) {
        // Ignores the rectangle and offers the same line again and again. Offers are counted
        // before repeats are removed, so limit + 1 offers of a single entity already fail.
        const QueryFn offer = [&](double, double, double, double, const std::function<void(const EntityPtr&)>& take) {
            for (std::size_t i = 0; i < offered; ++i) take(line);
        };
        PieceSource source({}, offer, {}, MAX_BLOCK_ENTITIES, limit, {});
        const auto got = source.pieces_in({-1, -1, 2, 2});
        if (offered > limit) {
            EXPECT_FALSE(got);
            // The refusal comes as an empty result, and the zero shows that the count is checked
            // before the cost of reading entities is paid.
            EXPECT_EQ(source.entities_read(), 0u);
        } else {
            ASSERT_TRUE(got);
            EXPECT_EQ(got->size(), 1u); // one entity, however often offered
        }
    }
}

TEST(Source, PiecesInKeepsBoxesThatTouchTheRectangleAndExtraEntitiesAlways) {
    Drawing d;
    const EntityPtr a = dxf::add_line(d.msp(), {0, 0, 0}, {10, 0, 0});
    const EntityPtr far = dxf::add_line(d.msp(), {100, 0, 0}, {110, 0, 0});
    // The query never offers `bulged`: it comes as an extra entity, its true box decides.
    const EntityPtr bulged = dxf::add_lwpolyline(d.msp(), {{20, 0, 0, 0, 1}, {30, 0}}, "xyseb");
    // Offers the far line whatever the rectangle, as a coarse index might; pieces_in has to drop
    // it by its box.
    const QueryFn offer = [&](double, double, double, double, const std::function<void(const EntityPtr&)>& take) {
        take(a);
        take(far);
    };
    PieceSource source({}, offer, {}, MAX_BLOCK_ENTITIES, 100, {bulged});
    // The rectangle runs from x = 10 to x = 20. The line ends on its left side and the arc begins
    // on its right one, so both are kept only if touching counts as meeting.
    const auto touching = source.pieces_in({10, -5, 20, 5});
    ASSERT_TRUE(touching);
    EXPECT_EQ(touching->size(), 2u); // the line ending on x = 10 and the arc's circle box from x = 20
    // The rectangle spans y from -20 to -4. The chord of the bulged polyline lies at y = 0,
    // outside it, but the half circle around (25, 0) with radius 5 dips to -5 and enters.
    const auto below = source.pieces_in({22, -20, 28, -4});
    ASSERT_TRUE(below);
    EXPECT_EQ(below->size(), 1u); // only the arc, whose circle reaches y = −5
    EXPECT_FALSE(source.extent()); // a query alone has no extent
}

TEST(Source, VisibleLayersOfLeavesOutLayersThatAreOffOrFrozen) {
    Drawing d;
    // In DXF a negative colour number marks a layer as off.
    d.doc->layers().add("OFF")->set("color", std::int64_t{-3});
    // The lowest bit of a DXF layer's flags means frozen.
    d.doc->layers().add("FROZEN")->set("flags", std::int64_t{1});
    d.doc->layers().add("壁");
    const auto shown = visible_layers_of(*d.doc);
    // A new document already has layer "0", so it is listed without being added here.
    EXPECT_TRUE(shown.count("0"));
    EXPECT_TRUE(shown.count("壁"));
    EXPECT_FALSE(shown.count("OFF"));
    EXPECT_FALSE(shown.count("FROZEN"));
}

} // namespace
} // namespace pelmio::hatch_boundary
