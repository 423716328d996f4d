// The pieces that cut a curve: which entities cut, block references under the
// depth limit and the budget, and where two pieces meet.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "break_fixtures.h"
#include "dxf/document/blocks.h"
#include "dxf/geometry/explode.h"
#include "modules/edit/break_trim/cutters.h"
#include "modules/edit/break_trim/intersect.h"

namespace pelmio::break_trim {
namespace {

using namespace testing;

/// A chain of blocks B1 … B<depth>, each inserting the next, the last holding one line;
/// returns the reference to B1 in model space.
dxf::EntityPtr nested_line(dxf::Document& doc, int depth) {
    // The depth is part of the names, so chains of different depth can stand in one document: N4_1
    // and N5_1 are separate blocks.
    const std::string prefix = "N" + std::to_string(depth) + "_";
    // Built from the innermost block outwards, so that the block a reference names already exists
    // when the reference is added.
    for (int level = depth; level >= 1; --level) {
        dxf::BlockLayout& block = *doc.blocks().new_block(prefix + std::to_string(level));
        if (level == depth) dxf::add_line(block, {0, 0, 0}, {10, 0, 0});
        else dxf::add_blockref(block, prefix + std::to_string(level + 1), {1, 0, 0});
    }
    return dxf::add_blockref(doc.modelspace(), prefix + "1", {0, 0, 0});
}

// A line in the fourth block of a chain still cuts, one in the fifth does not. Going too deep is
// no error: the reference simply gives no pieces.
TEST(Cutters, ReferencesAreReadFourLevelsDeep) {
    auto doc = drawing();
    const std::vector<CurvePiece> four = cutter_segs(*nested_line(*doc, 4));
    ASSERT_EQ(four.size(), 1u);
    EXPECT_EQ(four[0].p0(), (Vec2{3, 0})); // moved by each of the three inner references
    EXPECT_TRUE(cutter_segs(*nested_line(*doc, 5)).empty());
}

TEST(Cutters, OneBudgetEndsTheGatheringOfALargeBlock) {
    auto doc = drawing();
    dxf::BlockLayout& block = *doc->blocks().new_block("BIG");
    // One line gives one piece, so the block must hold more lines than BLOCK_PART_LIMIT for the
    // budget to run out before the block does.
    for (int i = 0; i < 25000; ++i) dxf::add_line(block, {0, double(i), 0}, {5, double(i), 0});
    auto ref = dxf::add_blockref(doc->modelspace(), "BIG", {0, 0, 0});
    // The budget is passed by reference and keeps its count from call to call, so one object
    // limits a whole gathering and not each reference separately.
    CutterBudget budget;
    const std::vector<CurvePiece> segs = cutter_segs(*ref, budget);
    EXPECT_EQ(segs.size(), std::size_t(BLOCK_PART_LIMIT));
    EXPECT_LE(budget.left, 0);
    // The same budget reads no further block contents, but plain entities still cut.
    EXPECT_TRUE(cutter_segs(*ref, budget).empty());
    auto line = dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 1, 0});
    EXPECT_EQ(cutter_segs(*line, budget).size(), 1u);
    // A plain entity is read even with nothing left, and the count can fall below 0. Code that
    // tests for an exhausted budget therefore has to use <= 0, not == 0.
    EXPECT_LT(budget.left, 0);
}

TEST(Cutters, OnlyCurvesCut) {
    auto doc = drawing();
    auto& msp = doc->modelspace();
    EXPECT_TRUE(cutter_segs(*dxf::add_text(msp, "文字")).empty());
    EXPECT_TRUE(cutter_segs(*dxf::add_point(msp, {1, 1, 0})).empty());
    EXPECT_TRUE(cutter_segs(*dxf::add_hatch(msp)).empty());
    // The extrusion (1, 0, 1) tilts the circle out of the plan, so it gives no pieces, not even
    // approximate ones.
    EXPECT_TRUE(cutter_segs(*dxf::add_circle(msp, {0, 0, 0}, 3, {{"extrusion", dxf::Vec3{1, 0, 1}}})).empty());
    EXPECT_TRUE(cutter_segs(*dxf::add_line(msp, {2, 2, 0}, {2, 2, 0})).empty());
    EXPECT_EQ(cutter_segs(*dxf::add_circle(msp, {0, 0, 0}, 3)).size(), 1u);
    const std::vector<CurvePiece> ellipse = cutter_segs(*dxf::add_ellipse(msp, {0, 0, 0}, {10, 0, 0}, 0.5));
    // An ellipse and a spline are followed by a chain of pieces. Only a lower bound is checked, so
    // a finer division passes as well.
    EXPECT_GE(ellipse.size(), 16u);
    const std::vector<CurvePiece> spline = cutter_segs(*dxf::add_spline(msp, {{0, 0, 0}, {5, 5, 0}, {10, 0, 0}, {15, 5, 0}}));
    EXPECT_GE(spline.size(), 8u);
    // Three vertices give three pieces because the polyline is closed: the edge from the last
    // vertex back to the first counts too.
    const std::vector<CurvePiece> poly3d = cutter_segs(*dxf::add_polyline3d(msp, {{0, 0, 0}, {4, 0, 9}, {4, 3, 1}}, true));
    EXPECT_EQ(poly3d.size(), 3u);
    // The third number of a vertex acts as its bulge here, not as a height: the 1 on the first
    // vertex makes the remaining piece an arc.
    const std::vector<CurvePiece> poly2d = cutter_segs(*dxf::add_polyline2d(msp, {{0, 0, 1}, {4, 0, 0}, {4, 0, 0}}));
    ASSERT_EQ(poly2d.size(), 1u); // the repeated vertex gives no piece
    EXPECT_TRUE(poly2d[0].is_arc());
}

// One bad coordinate takes out the entity that holds it and nothing else. A damaged polyline gives
// no pieces at all, not even its sound edges, while a damaged part of a block leaves the other
// parts of that block cutting.
TEST(Cutters, NonFiniteCoordinatesCutNothing) {
    auto doc = drawing();
    auto& msp = doc->modelspace();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    auto line = dxf::add_line(msp, {0, 0, 0}, {3, 1, 0});
    set_raw_point(*line, "end", {NaN, 1, 0});
    auto poly3d = dxf::add_polyline3d(msp, {{0, 0, 0}, {2, 0, 0}, {4, 3, 0}});
    // Index 1 is the middle one of three vertices, so both edges touch the NaN; in the 2D polyline
    // below it is the last vertex.
    set_raw_point(*poly3d->sub_entities().at(1), "location", {NaN, 0, 0});
    auto poly2d = dxf::add_polyline2d(msp, {{0, 0, 0}, {2, 0, 0}});
    set_raw_point(*poly2d->sub_entities().at(1), "location", {std::numeric_limits<double>::infinity(), 0, 0});
    auto ellipse = dxf::add_ellipse(msp, {0, 0, 0}, {10, 0, 0}, 0.5);
    set_raw_point(*ellipse, "center", {NaN, 0, 0});
    // A block holding a damaged line still cuts with its sound one.
    dxf::BlockLayout& block = *doc->blocks().new_block("DAMAGED");
    set_raw_point(*dxf::add_line(block, {0, 0, 0}, {1, 0, 0}), "start", {NaN, 0, 0});
    dxf::add_line(block, {0, 5, 0}, {1, 5, 0});
    auto ref = dxf::add_blockref(msp, "DAMAGED", {0, 0, 0});
    CutterBudget budget;
    for (const auto& e : {line, poly3d, poly2d, ellipse}) EXPECT_TRUE(cutter_segs(*e, budget).empty()) << e->dxftype();
    // Entities that give no pieces cost nothing, so the four damaged ones leave the budget as it
    // was.
    EXPECT_EQ(budget.left, BLOCK_PART_LIMIT);
    EXPECT_EQ(cutter_segs(*ref, budget).size(), 1u);
    // Only the sound line is charged; neither the damaged line beside it nor the reference itself
    // takes from the budget.
    EXPECT_EQ(budget.left, BLOCK_PART_LIMIT - 1);
}

// Reading the loop down to the depth limit would give the line again and again, at x = 0, 5, 10
// and so on. The expected answer is no pieces at all, so even the block's own line at the first
// level does not cut.
TEST(Cutters, SelfInsertingBlockCutsNothing) {
    auto doc = drawing();
    dxf::BlockLayout& block = *doc->blocks().new_block("LOOP");
    dxf::add_line(block, {0, 0, 0}, {1, 0, 0});
    dxf::add_blockref(block, "LOOP", {5, 0, 0});
    auto ref = dxf::add_blockref(doc->modelspace(), "LOOP", {0, 0, 0});
    EXPECT_TRUE(cutter_segs(*ref).empty());
}

/// Every field of two pieces, to the bit (NaN never equals).
void expect_same_pieces(const std::vector<CurvePiece>& got, const std::vector<CurvePiece>& want, const std::string& name) {
    // The loop below runs to the size of got and indexes want with it, so unequal sizes must end
    // the helper here. ASSERT leaves only this function; the calling test goes on with its next
    // check.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const CurvePiece& a = got[i];
        const CurvePiece& b = want[i];
        // Exact comparison instead of a tolerance: two ways of reading the same part have to agree
        // in their arithmetic, not just roughly.
        EXPECT_TRUE(a.kind() == b.kind() && a.p0() == b.p0() && a.p1() == b.p1() && a.c() == b.c() && a.r() == b.r() &&
                    a.a0() == b.a0() && a.sweep() == b.sweep() && a.length() == b.length() && a.w0() == b.w0() &&
                    a.w1() == b.w1())
            << name << " piece " << i;
    }
}

/// The plain reading of a reference: all its virtual entities made first,
/// each read as a cutter one level down while the budget lasts.
std::vector<CurvePiece> plain_reference_segs(const dxf::Entity& ref, CutterBudget& budget) {
    std::vector<CurvePiece> out;
    for (const dxf::EntityPtr& part : dxf::virtual_entities(ref)) {
        // The budget is looked at before each part, in the parts' order, so the result is a
        // leading stretch of the full list.
        if (budget.left <= 0) break;
        // The 1 is the depth: the parts sit one level below the reference. Starting them at 0
        // would let nested references be read one level further than the gathering allows.
        for (const CurvePiece& s : cutter_segs(*part, budget, 1)) out.push_back(s);
    }
    return out;
}

TEST(Cutters, AReferenceCutsWithThePiecesOfItsPlacedParts) {
    // The gathering places a block's parts one at a time and reads a line
    // through its placed ends without copying it: it must give what reading
    // every placed part gives, under every kind of placement.
    auto doc = drawing();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    dxf::BlockLayout& mixed = *doc->blocks().new_block("MIXED");
    dxf::add_line(mixed, {0, 0, 0}, {10, 3, 0});
    // The end points of a line are world coordinates in DXF whatever its extrusion, so a tilt that
    // rules out a circle need not rule out this line; both readings have to agree on it.
    dxf::add_line(mixed, {1, 1, 2}, {4, 5, -3}, {{"extrusion", dxf::Vec3{0, 1, 1}}, {"thickness", 2.0}});
    dxf::add_line(mixed, {2, 2, 0}, {2, 2, 0});     // length 0: no piece
    // −0.0 equals 0.0 in a comparison, so both ends coincide in plan although their bits differ.
    dxf::add_line(mixed, {-0.0, 0, 0}, {0, -0.0, 7}); // only its height differs: no piece
    set_raw_point(*dxf::add_line(mixed, {0, 0, 0}, {1, 0, 0}), "start", {NaN, 0, 0});
    // Only a height is NaN here. Plan pieces carry no height, so a reading that looks at x and y
    // alone would let this line through.
    set_raw_point(*dxf::add_line(mixed, {0, 0, 0}, {1, 0, 0}), "end", {1, 0, NaN});
    dxf::EntityPtr bare = dxf::add_line(mixed, {0, 0, 0}, {6, 0, 0});
    bare->discard("start"); // read as its default
    dxf::add_circle(mixed, {5, 5, 0}, 2);
    dxf::add_arc(mixed, {-5, 5, 0}, 3, 30, 200);
    dxf::add_lwpolyline(mixed, {{0, 0, 0, 0, 0.5}, {4, 0, 0, 0, 0}, {4, 4, 0, 0, 0}}, "xyseb");
    dxf::add_ellipse(mixed, {0, -5, 0}, {3, 0, 0}, 0.5);
    dxf::add_text(mixed, "文字");
    dxf::BlockLayout& outer = *doc->blocks().new_block("OUTER");
    // Lines stand before and after the nested reference, so a wrong order of pieces shows up. With
    // a budget of 4 this first line takes one, which leaves three for the parts of MIXED and
    // nothing for the line after it.
    dxf::add_line(outer, {0, 0, 0}, {1, 1, 0});
    dxf::add_blockref(outer, "MIXED", {3, 4, 0}, {{"rotation", 15.0}, {"xscale", 2.0}, {"yscale", 2.0}});
    dxf::add_line(outer, {1, 1, 0}, {2, 0, 0});
    dxf::BlockLayout& many = *doc->blocks().new_block("MANY");
    // The 300 lines far exceed the budget of 120 in the case that uses them, so the gathering has
    // to stop partway through the block.
    for (int i = 0; i < 300; ++i) dxf::add_line(many, {0, i * 0.1, 0}, {3, i * 0.1 + 0.05, 0});
    dxf::add_circle(many, {0, 0, 0}, 1);

    auto& msp = doc->modelspace();
    struct Case {
        const char* name;
        const char* block;
        dxf::Vec3 at;
        dxf::DxfAttribs attribs;
        std::int64_t budget;
    };
    // Each placement strains the direct reading of a line differently: large offsets bring
    // rounding, unequal scales turn circles into ellipses, a negative scale mirrors, and a grid
    // repeats the block per cell. The last three cases set the budget so that it ends early or is
    // spent from the start.
    const Case cases[] = {
        {"in place", "MIXED", {0, 0, 0}, {}, BLOCK_PART_LIMIT},
        {"moved only", "MIXED", {1e6 + 0.1, -3.3, 2.5}, {}, BLOCK_PART_LIMIT},
        {"rotated and scaled", "MIXED", {7, 8, 0}, {{"rotation", 33.0}, {"xscale", 1.5}, {"yscale", 1.5}}, BLOCK_PART_LIMIT},
        {"unequal scale", "MIXED", {0, 0, 0}, {{"xscale", 3.0}, {"yscale", 0.5}}, BLOCK_PART_LIMIT},
        {"mirrored", "MIXED", {2, 0, 0}, {{"xscale", -1.0}}, BLOCK_PART_LIMIT},
        {"tilted", "MIXED", {0, 0, 0}, {{"extrusion", dxf::Vec3{1, 0, 1}}}, BLOCK_PART_LIMIT},
        {"cells of a grid", "MIXED", {0, 0, 0},
         {{"column_count", std::int64_t{3}}, {"row_count", std::int64_t{2}}, {"column_spacing", 20.0},
          {"row_spacing", 15.0}, {"rotation", 10.0}},
         BLOCK_PART_LIMIT},
        {"nested", "OUTER", {-4, 2, 0}, {{"rotation", 90.0}}, BLOCK_PART_LIMIT},
        {"budget ends inside the block", "MANY", {1, 1, 0}, {{"rotation", 5.0}}, 120},
        {"budget ends inside a nested block", "OUTER", {0, 0, 0}, {}, 4},
        {"budget already spent", "MANY", {0, 0, 0}, {}, 0},
    };
    for (const Case& c : cases) {
        dxf::DxfAttribs attribs = c.attribs;
        const dxf::EntityPtr ref = dxf::add_blockref(msp, c.block, c.at, attribs);
        // Two separate budgets with the same start, since either reading would otherwise use up
        // what the other needs.
        CutterBudget fast{c.budget}, plain{c.budget};
        const std::vector<CurvePiece> got = cutter_segs(*ref, fast);
        expect_same_pieces(got, plain_reference_segs(*ref, plain), c.name);
        // Equal pieces are not enough: if the charges differed, the next entity read with the same
        // budget could be cut off at another point.
        EXPECT_EQ(fast.left, plain.left) << c.name;
    }
}

TEST(Intersections, PiecesMeetWhereTheirCarriersMeetWithinTheTolerance) {
    // The tolerance lies between the two gaps tested below: 5e-5 still counts as meeting, 1e-3
    // does not.
    const double tol = 1e-4;
    struct Case { const char* name; CurvePiece a, b; std::vector<Vec2> expected; };
    // The expected points lie on the carriers, not at the ends of the pieces: the line that stops
    // 5e-5 short meets the other at (5, 0). For the two circles the centres are 8 apart, so x = 4
    // and y = ±√(25 − 16) = ±3. An arc is given by centre, radius, start angle and sweep, so the
    // last two cover 0…2 and 1…3 radians and meet at 2, the end of the first, and at 1, the start
    // of the second.
    const Case cases[] = {
        {"crossing", CurvePiece::line({0, 0}, {10, 0}), CurvePiece::line({5, -5}, {5, 5}), {{5, 0}}},
        {"touching at an end", CurvePiece::line({0, 0}, {10, 0}), CurvePiece::line({10, 0}, {10, 5}), {{10, 0}}},
        {"overlap", CurvePiece::line({0, 0}, {10, 0}), CurvePiece::line({4, 0}, {20, 0}), {{10, 0}, {4, 0}}},
        {"parallel apart", CurvePiece::line({0, 0}, {10, 0}), CurvePiece::line({0, 1}, {10, 1}), {}},
        {"stops short within tol", CurvePiece::line({0, 0}, {10, 0}), CurvePiece::line({5, 5e-5}, {5, 5}), {{5, 0}}},
        {"stops short beyond tol", CurvePiece::line({0, 0}, {10, 0}), CurvePiece::line({5, 1e-3}, {5, 5}), {}},
        {"concentric", CurvePiece::arc({0, 0}, 5, 0, TAU), CurvePiece::arc({0, 0}, 6, 0, TAU), {}},
        {"two circles", CurvePiece::arc({0, 0}, 5, 0, TAU), CurvePiece::arc({8, 0}, 5, 0, TAU), {{4, 3}, {4, -3}}},
        {"circles touching", CurvePiece::arc({0, 0}, 5, 0, TAU), CurvePiece::arc({10, 0}, 5, 0, TAU), {{5, 0}}},
        {"line through a circle", CurvePiece::line({-10, 3}, {10, 3}), CurvePiece::arc({0, 0}, 5, 0, TAU), {{-4, 3}, {4, 3}}},
        {"line outside an arc's range", CurvePiece::line({-10, -3}, {10, -3}), CurvePiece::arc({0, 0}, 5, 0, 3.0), {}},
        {"tangent line", CurvePiece::arc({0, 0}, 5, 0, TAU), CurvePiece::line({-10, 5}, {10, 5}), {{0, 5}}},
        // Two arcs of one circle meet at those of their ends that lie on the other arc.
        {"arcs of one circle", CurvePiece::arc({0, 0}, 5, 0, 2.0), CurvePiece::arc({0, 0}, 5, 1.0, 2.0),
         {CurvePiece::arc({0, 0}, 5, 0, 2.0).p1(), CurvePiece::arc({0, 0}, 5, 1.0, 2.0).p0()}},
    };
    for (const Case& c : cases) {
        const std::vector<Vec2> got = seg_intersections(c.a, c.b, tol);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        // Points are compared index by index, so their order is part of what is checked: the
        // overlap gives (10, 0) before (4, 0). The 1e-9 is far finer than tol, so a point merely
        // within tol of the right one fails.
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i].is_close(c.expected[i], 1e-9)) << c.name;
    }
}

} // namespace
} // namespace pelmio::break_trim
