/*
 * Builds small drawings in memory and compares entity_box with boxes worked out by hand. The cases
 * run from single curves through block references, grids, cycles and nesting limits to dimensions
 * and text, and end with the affine helpers behind the placement of blocks. Most expectations go
 * through expect_box. Where a cache is passed in, the answer has to equal the one computed without
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "modules/geom/pick_geom/extents.h"
#include "modules/geom/pick_geom/pick.h"

using namespace pelmio;
using dxf::EntityPtr;
using dxf::Vec3;

namespace {

// Corners are given as xmin, ymin, xmax, ymax. The ASSERT leaves only this helper when there is no
// box; the calling test goes on, so tests that read the box themselves assert on it first.
void expect_box(const std::optional<Box>& b, double x0, double y0, double x1, double y1, double tol = 1e-9) {
    ASSERT_TRUE(b.has_value());
    EXPECT_NEAR(b->xmin, x0, tol);
    EXPECT_NEAR(b->ymin, y0, tol);
    EXPECT_NEAR(b->xmax, x1, tol);
    EXPECT_NEAR(b->ymax, y1, tol);
}

// Angles are in degrees and run counter-clockwise from a0 to a1, so 350 to 10 is a sweep of 20
// degrees through 0.
EntityPtr arc(dxf::BlockLayout& l, Vec3 c, double r, double a0, double a1) { return dxf::add_arc(l, c, r, a0, a1); }

} // namespace

TEST(PickGeomExtents, ArcsFollowTheirSweep) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    // The quarter runs from (10, 0) to (0, 10), so the box is one quadrant and not the square
    // around the whole circle.
    expect_box(entity_box(*arc(msp, {}, 10, 0, 90)), 0, 0, 10, 10);
    const auto wrap = entity_box(*arc(msp, {}, 10, 350, 10));
    ASSERT_TRUE(wrap);
    EXPECT_NEAR(wrap->xmax, 10.0, 1e-9); // the 0° point lies in the sweep
    // The leftmost points are the two ends, both at 10 · cos 10° ≈ 9.848.
    EXPECT_NEAR(wrap->xmin, 10 * std::cos(10 * std::numbers::pi / 180), 1e-9);
    expect_box(entity_box(*arc(msp, {1, 2, 0}, 3, 45, 45)), -2, -1, 4, 5); // equal angles: whole circle
}

TEST(PickGeomExtents, MinusZCircleIsMirrored) {
    auto doc = dxf::new_document();
    // With the extrusion pointing down, the entity's own x axis runs along the world's negative x.
    // The centre (10, 0) therefore lands at (−10, 0), and y is unchanged.
    EntityPtr c = dxf::add_circle(doc->modelspace(), {10, 0, 0}, 1, {{"extrusion", Vec3{0, 0, -1}}});
    expect_box(entity_box(*c), -11, -1, -9, 1);
}

TEST(PickGeomExtents, BulgesWidenPolylines) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    // The fifth value of a vertex is its bulge, the tangent of a quarter of the arc's angle, so 1
    // is a half circle. A positive bulge lies to the right of the direction of travel: below on
    // the way out, above on the way back.
    EntityPtr closed = dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 1}, {2, 0, 0, 0, 1}}, "xyseb", true);
    expect_box(entity_box(*closed), 0, -1, 2, 1); // a whole circle, not the chord
    EntityPtr open = dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 0}, {2, 0, 0, 0, 1}}, "xyseb", false);
    expect_box(entity_box(*open), 0, 0, 2, 0); // the last vertex's bulge belongs to no edge
    EntityPtr closed_one = dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 0}, {2, 0, 0, 0, 1}}, "xyseb", true);
    expect_box(entity_box(*closed_one), 0, 0, 2, 1); // the closing edge runs back over the top
}

TEST(PickGeomExtents, RotatedEllipseIsExact) {
    auto doc = dxf::new_document();
    // The major axis is 10 long at 45 degrees and the minor one is 5. The half width is √((10² +
    // 5²) / 2) = √62.5 ≈ 7.906, and the half height is the same.
    const double h = 10 / std::sqrt(2.0);
    EntityPtr e = dxf::add_ellipse(doc->modelspace(), {}, {h, h, 0}, 0.5);
    const double r = std::sqrt(62.5);
    expect_box(entity_box(*e), -r, -r, r, r, 1e-9);
}

TEST(PickGeomExtents, PointsAndMissingBlocksGetSmallBoxes) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    // A point has no size, so it gets 0.1 on each side.
    expect_box(entity_box(*dxf::add_point(msp, {3, 4, 0})), 2.9, 3.9, 3.1, 4.1);
    // A reference whose block does not exist gets 1 on each side of its insertion point, so it
    // still has a box.
    expect_box(entity_box(*dxf::add_blockref(msp, "NOWHERE", {5, 6, 0})), 4, 5, 6, 7);
    // Rays and construction lines are infinite, so they answer with no box at all. Callers have to
    // handle that case.
    EXPECT_FALSE(entity_box(*dxf::add_xline(msp, {}, {1, 0, 0})));
    EXPECT_FALSE(entity_box(*dxf::add_ray(msp, {}, {1, 0, 0})));
}

TEST(PickGeomExtents, RotatedReferenceOfACircleKeepsTheCirclesBox) {
    auto doc = dxf::new_document();
    auto blk = doc->blocks().new_block("C");
    dxf::add_circle(*blk, {5, 0, 0}, 1);
    EntityPtr ref = dxf::add_blockref(doc->modelspace(), "C", {100, 0, 0}, {{"rotation", 30.0}});
    // The circle's centre turns to about (104.33, 2.5) and its radius stays 1. Turning the corners
    // of the block's box instead would give a half width of cos 30° + sin 30° ≈ 1.37, which this
    // test rules out.
    const double cx = 100 + 5 * std::cos(std::numbers::pi / 6), cy = 5 * std::sin(std::numbers::pi / 6);
    expect_box(entity_box(*ref), cx - 1, cy - 1, cx + 1, cy + 1, 1e-6);
}

TEST(PickGeomExtents, MinsertCoversEveryCell) {
    auto doc = dxf::new_document();
    auto blk = doc->blocks().new_block("SQ");
    dxf::add_lwpolyline(*blk, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, "xy", true);
    EntityPtr grid = dxf::add_blockref(doc->modelspace(), "SQ", {0, 0, 0},
                                       {{"row_count", std::int64_t{3}}, {"column_count", std::int64_t{4}},
                                        {"row_spacing", 10.0}, {"column_spacing", 5.0}});
    // The last column starts at 3 · 5 = 15 and the last row at 2 · 10 = 20; the unit square adds 1
    // to each.
    expect_box(entity_box(*grid), 0, 0, 16, 21);
    EntityPtr stacked = dxf::add_blockref(doc->modelspace(), "SQ", {0, 0, 0},
                                          {{"row_count", std::int64_t{3}}, {"column_count", std::int64_t{4}}});
    expect_box(entity_box(*stacked), 0, 0, 1, 1);
    const auto offsets = pelmio::minsert_offsets(*stacked);
    ASSERT_TRUE(offsets);
    EXPECT_EQ(offsets->size(), 1u); // spacings of 0 repeat one cell
    // Going over the limit gives no list at all, not a shortened one.
    EXPECT_FALSE(pelmio::minsert_offsets(*grid, 11)); // twelve cells exceed a limit of eleven
}

TEST(PickGeomExtents, AttributesAndBlockContentCountWhenVisible) {
    auto doc = dxf::new_document();
    auto blk = doc->blocks().new_block("B");
    dxf::add_line(*blk, {0, 0, 0}, {1, 0, 0});
    // If the invisible flag were ignored, this line would stretch the box to (50, 50).
    dxf::add_line(*blk, {0, 0, 0}, {50, 50, 0}, {{"invisible", std::int64_t{1}}});
    // An attribute definition is only the template for attributes. Placed far off at (−80, −80),
    // it would show in the box if it were counted.
    EntityPtr attdef = doc->new_entity("ATTDEF");
    attdef->set("insert", Vec3{-80, -80, 0});
    attdef->set("text", std::string("X"));
    attdef->set("tag", std::string("T"));
    blk->add_entity(attdef);
    EXPECT_FALSE(entity_box(*attdef));
    EntityPtr ref = dxf::add_blockref(doc->modelspace(), "B", {0, 0, 0});
    expect_box(entity_box(*ref), 0, 0, 1, 0);

    // Bit 1 of the flags marks the attribute as invisible, so its text at (200, 200) must leave
    // the box alone.
    dxf::add_attrib(*ref, "HIDDEN", "far away", {200, 200, 0}, {{"flags", std::int64_t{1}}, {"height", 1.0}});
    expect_box(entity_box(*ref), 0, 0, 1, 0);
    dxf::add_attrib(*ref, "SHOWN", "X", {0, 10, 0}, {{"height", 1.0}});
    const auto with_attr = entity_box(*ref);
    ASSERT_TRUE(with_attr);
    // A letter of height 1 on the base line y = 10 reaches about 11; the bound leaves a little
    // room for the font.
    EXPECT_GE(with_attr->ymax, 10.9);

    ref->set("row_count", std::int64_t{2});
    ref->set("row_spacing", 100.0);
    const auto cells = entity_box(*ref);
    ASSERT_TRUE(cells);
    EXPECT_GE(cells->ymax, 110.9); // the attribute is repeated in the top cell
}

TEST(PickGeomExtents, SelfReferencingBlocksEndAndKeepTheirOtherContent) {
    auto doc = dxf::new_document();
    auto self = doc->blocks().new_block("SELF");
    dxf::add_line(*self, {0, 0, 0}, {4, 0, 0});
    // Neither the nested content nor a small box like that of a missing block may appear at (100,
    // 100); the inner reference adds nothing.
    dxf::add_blockref(*self, "SELF", {100, 100, 0});
    EntityPtr ref = dxf::add_blockref(doc->modelspace(), "SELF", {0, 0, 0});
    expect_box(entity_box(*ref), 0, 0, 4, 0);

    auto a = doc->blocks().new_block("A");
    auto b = doc->blocks().new_block("B");
    dxf::add_line(*a, {0, 0, 0}, {1, 1, 0});
    // A inserts B and B inserts A, so the cycle closes only on the second level. The rotations
    // make each placement differ, so a check on equal placement would not end it.
    dxf::add_blockref(*a, "B", {10, 0, 0});
    dxf::add_line(*b, {0, 0, 0}, {0, 2, 0});
    dxf::add_blockref(*b, "A", {0, 10, 0}, {{"rotation", 45.0}});
    EntityPtr cycle = dxf::add_blockref(doc->modelspace(), "A", {0, 0, 0}, {{"rotation", 10.0}});
    const auto box = entity_box(*cycle);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->is_finite());
    const Outline o = world_outline(*cycle, 0.01);
    EXPECT_TRUE(o.complete);
    EXPECT_FALSE(o.empty());

    // A box computed while a cycle is being cut off could be stored incomplete. The cached answer
    // must still agree with the plain one.
    ExtentCache cache;
    const auto cached = entity_box(*cycle, cache);
    ASSERT_TRUE(cached);
    EXPECT_NEAR(cached->xmax, box->xmax, 1e-9);
    EXPECT_NEAR(cached->ymax, box->ymax, 1e-9);
}

TEST(PickGeomExtents, CachedBlockBoxesMatchFreshOnes) {
    auto doc = dxf::new_document();
    auto inner = doc->blocks().new_block("IN");
    dxf::add_circle(*inner, {0, 0, 0}, 2);
    auto outer = doc->blocks().new_block("OUT");
    dxf::add_blockref(*outer, "IN", {5, 0, 0}, {{"xscale", 2.0}, {"yscale", 2.0}});
    // One cache serves the three references, so whatever it keeps from the first must be valid for
    // the block and not for its placement at x = 0.
    ExtentCache cache;
    for (double x : {0.0, 100.0, -50.0}) {
        EntityPtr ref = dxf::add_blockref(doc->modelspace(), "OUT", {x, 0, 0});
        const auto fresh = entity_box(*ref);
        const auto cached = entity_box(*ref, cache);
        ASSERT_TRUE(fresh && cached);
        expect_box(cached, fresh->xmin, fresh->ymin, fresh->xmax, fresh->ymax);
        // The inner circle of radius 2 is doubled to 4 and centred at x + 5, which gives x + 1 to
        // x + 9.
        expect_box(fresh, x + 1, -4, x + 9, 4);
    }
}

TEST(PickGeomExtents, DeepNestingStopsAtTheEighthLevel) {
    auto doc = dxf::new_document();
    // Twelve blocks form a chain, each drawing one line and inserting the previous block 10
    // higher. Without a depth limit the top would be at 110.
    for (int i = 0; i < 12; ++i) {
        auto blk = doc->blocks().new_block("L" + std::to_string(i));
        dxf::add_line(*blk, {0, 0, 0}, {1.0 + i, 0, 0});
        if (i > 0) dxf::add_blockref(*blk, "L" + std::to_string(i - 1), {0, 10, 0});
    }
    EntityPtr ref = dxf::add_blockref(doc->modelspace(), "L11", {0, 0, 0});
    const auto box = entity_box(*ref);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->ymax, 70.0, 1e-9); // eight blocks deep: L11 … L4, each 10 higher
}

TEST(PickGeomExtents, DimensionsAreBoxedByWhatTheyDraw) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    dxf::DimOptions opt;
    opt.override["dimtxt"] = 2.0;
    dxf::DimStyleOverride ord = dxf::add_ordinate_dim(msp, {1000, 500, 0}, {30, 20, 0}, "X", {0, 0, 0}, opt);
    // The picture has to be rendered before it is measured, because the box comes from the drawn
    // geometry.
    dxf::render(ord);
    const auto ob = entity_box(*ord.dimension());
    ASSERT_TRUE(ob);
    EXPECT_GT(ob->xmin, 900.0); // the datum at the origin stays out
    EXPECT_LE(ob->xmin, 1000.0 - 4.0 + 1e-9);

    dxf::DimStyleOverride lin = dxf::add_linear_dim(msp, {0, 10, 0}, {0, 0, 0}, {100, 0, 0});
    dxf::render(lin);
    EntityPtr dim = lin.dimension();
    const auto lb = entity_box(*dim);
    ASSERT_TRUE(lb);
    EXPECT_LE(lb->xmin, 0.0 + 1e-6);
    EXPECT_GE(lb->xmax, 100.0 - 1e-6);

    // Only the insert changes and nothing is rendered again: the existing picture is shifted by
    // 50.
    dim->set("insert", Vec3{0, 50, 0});
    const auto moved = entity_box(*dim);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->ymin, lb->ymin + 50, 1e-9);

    // Without its picture the dimension falls back to a box of 10 on each side of its definition
    // point.
    dim->set("geometry", std::string("*D_MISSING"));
    const dxf::Vec3 def = dim->get_point(dim->schema().index_of("defpoint"));
    expect_box(entity_box(*dim), def.x - 10, def.y - 10, def.x + 10, def.y + 10);
}

TEST(PickGeomExtents, TextIsBoxedByItsLayout) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    EntityPtr text = dxf::add_text(msp, "ABCD", {{"insert", Vec3{3, 4, 0}}, {"height", 2.0}});
    const auto tb = entity_box(*text);
    ASSERT_TRUE(tb);
    // Left edge and top follow from insert and height: x = 3, and 4 + 2 = 6. The tolerances allow
    // for the side bearings and proportions of the font.
    EXPECT_NEAR(tb->xmin, 3.0, 0.5);
    EXPECT_GT(tb->xmax, 6.0);
    EXPECT_NEAR(tb->ymax, 6.0, 0.6);
    EntityPtr formatted = dxf::add_mtext(msp, "{\\H2;big} words", {{"insert", Vec3{0, 0, 0}}, {"char_height", 1.0}});
    const auto mb = entity_box(*formatted);
    ASSERT_TRUE(mb);
    EXPECT_GT(mb->xmax, 2.0);
}

TEST(PickGeomExtents, AffineHelpers) {
    const Affine rot{0, -1, 1, 0, 5, 0};
    const Affine scale{2, 0, 0, 2, 0, 0};
    // (1, 0) is doubled to (2, 0), then turned by 90 degrees and moved by 5 to (5, 2). The other
    // order would give (10, 2).
    const OptAffine both = compose(rot, scale); // scale first
    const Vec2 p = map_xy(both, 1, 0);
    EXPECT_NEAR(p.x, 5, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);
    // Unequal factors count with the larger one, and a missing map counts as the identity, with
    // scale 1.
    EXPECT_DOUBLE_EQ(mscale(Affine{2, 0, 0, 3, 0, 0}), 3.0);
    EXPECT_DOUBLE_EQ(mscale(std::nullopt), 1.0);
    // The determinant is −4: its sign gives the mirroring, while the scale stays positive.
    const auto sim = similarity_of(Affine{-2, 0, 0, 2, 0, 0});
    ASSERT_TRUE(sim);
    EXPECT_DOUBLE_EQ(sim->scale, 2.0);
    EXPECT_TRUE(sim->mirrored);
    // Unequal factors and, below, a shear turn circles into ellipses, so neither is a similarity.
    EXPECT_FALSE(similarity_of(Affine{2, 0, 0, 1, 0, 0}));
    EXPECT_FALSE(similarity_of(Affine{1, 1, 0, 1, 0, 0}));
}
