/*
 * Measures single entities, lists and block references with bbox and compares the result with
 * boxes worked out by hand. Entities are created by a document, or directly as objects, and are
 * measured without being placed in a layout. The tests of references first put their content in a
 * block, which the INSERT then finds by name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/geometry/bbox.h"
#include "dxf/geometry/explode.h"
#include "dxf/model/registry.h"

using namespace pelmio::dxf;

namespace {

// Compares x and y only. A failed ASSERT leaves this helper but not the calling test, which goes
// on with its next check.
void expect_bbox(const BoundingBox& b, double x0, double y0, double x1, double y1, double tol = 1e-9) {
    ASSERT_TRUE(b.has_data());
    EXPECT_NEAR(b.extmin().x, x0, tol);
    EXPECT_NEAR(b.extmin().y, y0, tol);
    EXPECT_NEAR(b.extmax().x, x1, tol);
    EXPECT_NEAR(b.extmax().y, y1, tol);
}

EntityPtr circle(Document& doc, Vec3 c, double r) {
    EntityPtr e = doc.new_entity("CIRCLE");
    e->set("center", c);
    e->set("radius", r);
    return e;
}

} // namespace

TEST(BBox, CurvesAsDrawn) {
    auto doc = new_document();
    EntityPtr arc = doc->new_entity("ARC");
    arc->set("radius", 10.0);
    arc->set("start_angle", 0.0);
    arc->set("end_angle", 90.0);
    expect_bbox(bbox(*arc), 0, 0, 10, 10);

    EntityPtr minus_z = circle(*doc, {10, 0, 0}, 1);
    // With this extrusion the entity's own x axis points along negative world x, so the centre at
    // 10 is drawn at -10.
    minus_z->set("extrusion", Vec3{0, 0, -1});
    expect_bbox(bbox(*minus_z), -11, -1, -9, 1);

    auto lw = std::make_shared<LWPolyline>();
    // A bulge of 1 is a half circle. The closing flag adds the second one, making a full circle
    // around (1, 0); without it the box would stop at y 0.
    lw->set_vertices({{0, 0, 0, 0, 1}, {2, 0, 0, 0, 1}});
    lw->set("flags", std::int64_t{1});
    expect_bbox(bbox(*lw), 0, -1, 2, 1);

    EntityPtr ellipse = doc->new_entity("ELLIPSE");
    ellipse->set("major_axis", Vec3{10 / std::sqrt(2.0), 10 / std::sqrt(2.0), 0});
    ellipse->set("ratio", 0.5);
    // The half axes are 10 and 5, turned by 45 degrees, so the half extent is sqrt(100/2 + 25/2) =
    // sqrt(62.5) in both directions.
    const double r = std::sqrt(62.5);
    expect_bbox(bbox(*ellipse), -r, -r, r, r, 1e-6);
}

TEST(BBox, FastModeUsesDefiningPoints) {
    auto doc = new_document();
    EntityPtr arc = doc->new_entity("ARC");
    arc->set("radius", 10.0);
    arc->set("end_angle", 90.0);
    const BoundingBox fast = bbox(*arc, true);
    ASSERT_TRUE(fast.has_data());
    const BoundingBox exact = bbox(*arc);
    // The fast box may be larger than the exact one but must contain it; two opposite corners are
    // enough to prove that.
    EXPECT_TRUE(fast.inside(exact.extmin()) && fast.inside(exact.extmax()));
    EntityPtr text = doc->new_entity("TEXT");
    text->set("insert", Vec3{3, 4, 0});
    text->set("text", std::string("ABC"));
    expect_bbox(bbox(*text, true), 3, 4, 3, 4);
}

TEST(BBox, TextIsMeasured) {
    auto doc = new_document();
    EntityPtr text = doc->new_entity("TEXT");
    text->set("insert", Vec3{3, 4, 0});
    text->set("height", 2.0);
    text->set("text", std::string("ABCD"));
    const BoundingBox b = bbox(*text);
    ASSERT_TRUE(b.has_data());
    EXPECT_NEAR(b.extmin().x, 3.0, 0.5);
    EXPECT_GT(b.size().x, 2.0);
    // The limits are loose so that exact letter widths do not matter: four letters of height 2 may
    // take up to 12.
    EXPECT_LT(b.size().x, 4 * 2.0 * 1.5);
}

TEST(BBox, EmptyHasNoData) {
    EXPECT_FALSE(bbox(std::vector<EntityPtr>{}).has_data());
    auto doc = new_document();
    // An XLINE is infinite in both directions, so it has no box.
    EXPECT_FALSE(bbox(*doc->new_entity("XLINE")).has_data());
}

TEST(BBox, RotatedInsertOfACircleIsTheCirclesBox) {
    auto doc = new_document();
    auto block = doc->blocks().new_block("C");
    block->add_entity(circle(*doc, {5, 0, 0}, 1));
    EntityPtr ins = doc->new_entity("INSERT");
    ins->set("name", std::string("C"));
    ins->set("insert", Vec3{100, 0, 0});
    ins->set("rotation", 30.0);
    const double c = std::cos(M_PI / 6) * 5, s = std::sin(M_PI / 6) * 5;
    // Turning the circle's box instead of the circle would give a half width of about 1.37 in
    // place of 1.
    expect_bbox(bbox(*ins), 100 + c - 1, s - 1, 100 + c + 1, s + 1, 1e-6);
    EXPECT_TRUE(insert_matrix44(*ins).transform({5, 0, 0}).is_close({100 + c, s, 0}, 1e-12));
}

TEST(BBox, MinsertCoversAllCells) {
    auto doc = new_document();
    auto block = doc->blocks().new_block("C");
    block->add_entity(circle(*doc, {0, 0, 0}, 1));
    EntityPtr ins = doc->new_entity("INSERT");
    ins->set("name", std::string("C"));
    ins->set("column_count", std::int64_t{3});
    ins->set("row_count", std::int64_t{4});
    ins->set("column_spacing", 10.0);
    ins->set("row_spacing", 5.0);
    // The last cell lies at 2 * 10 = 20 and 3 * 5 = 15; the radius adds 1 on each side.
    expect_bbox(bbox(*ins), -1, -1, 21, 16, 1e-6);
    ins->set("column_spacing", 0.0);
    ins->set("row_spacing", 0.0);
    expect_bbox(bbox(*ins), -1, -1, 1, 1, 1e-6);
}

TEST(BBox, InsertWithBasePointAndScale) {
    auto doc = new_document();
    auto block = doc->blocks().new_block("S", {1, 1, 0});
    EntityPtr line = doc->new_entity("LINE");
    line->set("start", Vec3{1, 1, 0});
    line->set("end", Vec3{3, 2, 0});
    block->add_entity(line);
    EntityPtr ins = doc->new_entity("INSERT");
    ins->set("name", std::string("S"));
    ins->set("insert", Vec3{10, 10, 0});
    ins->set("xscale", 2.0);
    ins->set("yscale", 3.0);
    // The base point (1, 1) lands on (10, 10). The line's end is (2, 1) away from it, scaled to
    // (4, 3), which gives (14, 13).
    expect_bbox(bbox(*ins), 10, 10, 14, 13);
}
