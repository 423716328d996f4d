/*
 * Checks how entities are moved, mirrored, scaled and turned in world coordinates, together with
 * the Japanese type names and the points of a revision cloud. The usual path is to build an
 * entity, note its box, snapshot or pattern lines, call move_entity, apply_matrix or
 * rotate_entity, and compare. Entities with a flipped extrusion are read through wcs_view, which
 * gives their world position whether or not a transform has made them upright. Exact comparisons
 * stand where stored values must stay untouched, tolerances where values are computed anew. The
 * last two tests repeat the hatch and extrusion checks on drawings read from disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "core/base/user_error.h"
#include "core/history/command_history.h"
#include "core/commands/transform_commands.h"
#include "core/edit/dimension_service.h"
#include "core/edit/transforms.h"
#include "core/base/type_names.h"
#include "dxf/model/registry.h"
#include "core_fixtures.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/errors.h"
#include "dxf/document/loader.h"
#include "dxf/geometry/bbox.h"
#include "dxf/geometry/transform.h"
#include "tests/corpus_dir.h"
#include "transform_fixtures.h"

namespace pelmio {
namespace {

using testing::make_drawing;
using testing::patterned_hatch;

// Extrusion of an entity seen from behind. By the arbitrary axis rule of DXF its stored x runs
// against world x while y stays the same, so a stored (10, 5) lies at (−10, 5).
constexpr dxf::Vec3 MINUS_Z{0, 0, -1};

using testing::DimensionTransformGuard;
using testing::point;
using testing::number;

// Compares x and y of both corners and leaves z out. A failed ASSERT ends this helper but not the
// calling test, so a loop over entities goes on with the next one; `what` tells which one failed.
void expect_box_near(const dxf::BoundingBox& a, const dxf::BoundingBox& b, double tol, const std::string& what) {
    ASSERT_TRUE(a.has_data() && b.has_data()) << what;
    EXPECT_NEAR(a.extmin().x, b.extmin().x, tol) << what;
    EXPECT_NEAR(a.extmin().y, b.extmin().y, tol) << what;
    EXPECT_NEAR(a.extmax().x, b.extmax().x, tol) << what;
    EXPECT_NEAR(a.extmax().y, b.extmax().y, tol) << what;
}

dxf::BoundingBox shifted(const dxf::BoundingBox& box, double dx, double dy) {
    return dxf::BoundingBox(box.extmin() + dxf::Vec3{dx, dy, 0}, box.extmax() + dxf::Vec3{dx, dy, 0});
}

void expect_lines_near(const std::vector<dxf::PatternLine>& a, const std::vector<dxf::PatternLine>& b, double tol,
                       const std::string& what) {
    // The sizes must match before the loop, which reads b with indices taken from a.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Brings the difference into the range −180 to 180, so that angles just below 360 and just
        // above 0 count as near and not as a full turn apart.
        const double da = std::remainder(a[i].angle - b[i].angle, 360.0);
        EXPECT_NEAR(da, 0.0, tol) << what << " line " << i;
        EXPECT_TRUE(a[i].base.is_close(b[i].base, tol)) << what << " line " << i;
        EXPECT_TRUE(a[i].offset.is_close(b[i].offset, tol)) << what << " line " << i;
        ASSERT_EQ(a[i].dashes.size(), b[i].dashes.size()) << what;
        for (std::size_t k = 0; k < a[i].dashes.size(); ++k) EXPECT_NEAR(a[i].dashes[k], b[i].dashes[k], tol) << what;
    }
}

// Lower and mixed case find the same names as upper case. An unknown type, an empty string and a
// null entity all give 図形, so a message has a word to show in those cases too.
TEST(TypeNames, LookUpInUpperCaseAndNameUnknownTypesAsAFigure) {
    struct Case { const char* type; const char* name; };
    for (const Case& c : {Case{"LINE", "線"}, Case{"3dface", "3D 面"}, Case{"HATCH", "ハッチ"},
                          Case{"Arc_Dimension", "弧長寸法"}, Case{"MLEADER", "引出線"}, Case{"ACAD_TABLE", "表"}, Case{"HELIX", "図形"},
                          Case{"", "図形"}}) {
        EXPECT_EQ(type_name(c.type), c.name) << c.type;
    }
    auto doc = make_drawing();
    EXPECT_EQ(entity_type_name(testing::add_line(*doc, {0, 0, 0}, {1, 0, 0})), "線");
    EXPECT_EQ(entity_type_name(EntityPtr()), "図形");
}

TEST(TypeNames, EveryEntityTypeTheLibraryReadsHasANameAndAListLabel) {
    const std::vector<std::string_view> types = dxf::registered_entity_types();
    // A nearly empty registry would let the loop below pass without having checked much.
    ASSERT_GT(types.size(), 30u);
    for (const std::string_view type : types) {
        const TypeNameRow* row = find_type_names(type);
        ASSERT_NE(row, nullptr) << type << " has no Japanese name";
        EXPECT_FALSE(row->name.empty()) << type;
        // A label equal to the DXF name means that no label was found, since type_list_label falls
        // back to the type itself, as HELIX shows below.
        EXPECT_NE(type_list_label(type), std::string(type)) << type << " would be listed by its DXF name";
    }
    // Variants that stand side by side in the quick select's list are told
    // apart there, and share one name in every message.
    EXPECT_EQ(type_name("MULTILEADER"), type_name("LEADER"));
    EXPECT_NE(type_list_label("MULTILEADER"), type_list_label("LEADER"));
    EXPECT_EQ(type_list_label("HELIX"), "HELIX");
}

// LWPOLYLINE gets the special word 折れ線, while POLYLINE stays ポリライン. Case and unknown types are
// treated as in type_name.
TEST(TypeNames, TheOutlineToolsCallAnOpenPolylineByItsSegments) {
    for (const std::string_view type : dxf::registered_entity_types())
        EXPECT_FALSE(type_outline_name(type).empty()) << type;
    struct Case { const char* type; const char* outline_name; };
    for (const Case& c : {Case{"LINE", "線"}, Case{"arc", "円弧"}, Case{"LWPOLYLINE", "折れ線"},
                          Case{"POLYLINE", "ポリライン"}, Case{"HELIX", "図形"}})
        EXPECT_EQ(type_outline_name(c.type), c.outline_name) << c.type;
    // Only the outline tools say 折れ線; every other message keeps the name.
    EXPECT_EQ(type_name("LWPOLYLINE"), "ポリライン");
}

TEST(HatchPattern, AMoveKeepsThePatternDefinitionExactly) {
    auto doc = make_drawing();
    auto h = patterned_hatch(*doc, 50.0);
    // The spacing of ANSI31 is 3.175 at scale 1, and 3.175 × 50 = 158.75. Checking it before the
    // move keeps a wrongly built hatch from passing as one that was preserved.
    ASSERT_NEAR(dxf::patterns::line_spacing(h->pattern_lines.at(0)), 158.75, 1e-9);
    const std::vector<dxf::PatternLine> before = h->pattern_lines;
    ASSERT_TRUE(move_entity(h, 123.4, -56.7));
    EXPECT_EQ(h->pattern_lines, before);
    EXPECT_EQ(number(h, "pattern_scale"), 50.0);
    EXPECT_NEAR(dxf::patterns::line_spacing(h->pattern_lines.at(0)), 158.75, 1e-9);
    EXPECT_NEAR(h->paths.at(0).vertices.at(0).x, 123.4, 1e-12);
}

TEST(HatchPattern, AMirrorAboutYMirrorsTheLinesAndKeepsTheScale) {
    auto doc = make_drawing();
    auto h = patterned_hatch(*doc, 50.0, 30.0);
    const std::vector<dxf::PatternLine> before = h->pattern_lines;
    EXPECT_FALSE(apply_matrix(h, dxf::Matrix44::scale(-1, 1, 1)));
    // The mirror must go into the coordinates and the pattern. Turning the extrusion to −Z would
    // show the same picture but leave the stored x values running backwards.
    EXPECT_EQ(ocs_state_of(h), 0);
    EXPECT_GT(h->get_point(h->schema().index_of("extrusion"), {0, 0, 1}).z, 0.0);
    ASSERT_EQ(h->pattern_lines.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        // A mirror about the Y axis takes an angle a to 180 − a: 75 gives 465, which fmod brings
        // to 105. Adding 360 matters for angles above 180, as fmod keeps the sign and 180 − 200
        // would stay at −20 instead of 340.
        const double expected = std::fmod(180.0 - before[i].angle + 360.0, 360.0);
        EXPECT_NEAR(h->pattern_lines[i].angle, expected, 1e-9);
        EXPECT_NEAR(h->pattern_lines[i].base.x, -before[i].base.x, 1e-9);
        EXPECT_NEAR(h->pattern_lines[i].offset.x, -before[i].offset.x, 1e-9);
        EXPECT_NEAR(h->pattern_lines[i].offset.y, before[i].offset.y, 1e-9);
    }
    EXPECT_NEAR(number(h, "pattern_angle"), 150.0, 1e-9);
    EXPECT_NEAR(number(h, "pattern_scale"), 50.0, 1e-9);
    EXPECT_NEAR(h->paths.at(0).vertices.at(1).x, -1000.0, 1e-9);
}

TEST(HatchPattern, AScaleByTwoDoublesScaleOffsetsBasePointsAndDashes) {
    auto doc = make_drawing();
    auto h = patterned_hatch(*doc, 10.0, 0.0, "ANSI33");
    const std::vector<dxf::PatternLine> before = h->pattern_lines;
    // Scales about (300, 200), yet the expected base points are simply doubled. The centre takes
    // (x, y) to (2x − 300, 2y − 200), and that shift must not get into the pattern lines.
    const dxf::Matrix44 m = dxf::Matrix44::chain(
        {dxf::Matrix44::translate(-300, -200), dxf::Matrix44::scale(2, 2, 2), dxf::Matrix44::translate(300, 200)});
    apply_matrix(h, m);
    std::vector<dxf::PatternLine> expected = before;
    for (dxf::PatternLine& l : expected) {
        l.base = l.base * 2.0;
        l.offset = l.offset * 2.0;
        for (double& d : l.dashes) d *= 2.0;
    }
    expect_lines_near(h->pattern_lines, expected, 1e-9, "scaled");
    EXPECT_NEAR(number(h, "pattern_scale"), 20.0, 1e-12);
}

TEST(HatchPattern, APatternOfAMinusZHatchComesOutInWorldCoordinates) {
    auto doc = make_drawing();
    auto h = patterned_hatch(*doc, 10.0, 0.0);
    // The same hatch stored the way other programs write a mirrored one.
    auto flipped = patterned_hatch(*doc, 10.0, 0.0);
    // Negating the stored x, flipping the lines and changing the pattern angle from 0 to 180
    // cancel out the −Z extrusion. Both hatches then show the same picture, so the same turn has
    // to give the same pattern.
    flipped->set("extrusion", MINUS_Z);
    for (dxf::HatchVertex& v : flipped->paths[0].vertices) v.x = -v.x;
    flipped->pattern_lines = flip_pattern_lines(flipped->pattern_lines);
    flipped->set("pattern_angle", 180.0);
    // Without this the test could compare two upright hatches and never reach the −Z path.
    ASSERT_EQ(ocs_state_of(flipped), 1);
    const dxf::Matrix44 turn = rotation_matrix_about(0, 0, 90);
    apply_matrix(h, turn);
    apply_matrix(flipped, turn);
    EXPECT_EQ(ocs_state_of(flipped), 0);
    expect_lines_near(flipped->pattern_lines, h->pattern_lines, 1e-9, "upright");
    EXPECT_NEAR(number(flipped, "pattern_angle"), number(h, "pattern_angle"), 1e-9);
}

TEST(ApplyMatrix, AMirrorLeavesOcsEntitiesUprightAtTheMirroredPlaces) {
    auto doc = make_drawing();
    auto& msp = doc->modelspace();
    // The first edge runs from (1, 2) to (4, 2) with bulge 0.5, so its arc dips 0.5 × 1.5 = 0.75
    // below the edge, to y = 1.25. The mirror has to change the sign of the bulge, or the arc
    // would rise above the edge instead.
    EntityPtr poly = dxf::add_lwpolyline(msp, {{1, 2, 0, 0, 0.5}, {4, 2, 0, 0, 0}, {4, 6, 0, 0, 0}});
    EntityPtr flipped_circle = dxf::add_circle(msp, {10, 5, 0}, 2.0, {{"extrusion", MINUS_Z}});
    const dxf::Matrix44 mirror = dxf::Matrix44::scale(-1, 1, 1);
    for (const EntityPtr& e : {poly, flipped_circle}) {
        const dxf::BoundingBox before = dxf::bbox(*wcs_view(e));
        EXPECT_FALSE(apply_matrix(e, mirror)) << e->dxftype();
        EXPECT_EQ(ocs_state_of(e), 0) << e->dxftype();
        const dxf::BoundingBox after = dxf::bbox(*e);
        // Mirroring swaps the sides: the new smallest x is the old largest x negated. The box
        // after is read from the entity itself, without wcs_view, which is correct because it is
        // now upright.
        expect_box_near(after, dxf::BoundingBox({-before.extmax().x, before.extmin().y, 0},
                                                {-before.extmin().x, before.extmax().y, 0}),
                        1e-9, e->dxftype());
    }
    const auto& v = std::static_pointer_cast<dxf::LWPolyline>(poly)->vertices();
    EXPECT_NEAR(v[0].x, -1.0, 1e-12);
    EXPECT_NEAR(v[2].x, -4.0, 1e-12);
    // The circle's stored centre is the same as before, but its meaning is not: (10, 5) under −Z
    // was at world x = −10, and the mirror puts it at +10 with an upright extrusion.
    EXPECT_TRUE(point(flipped_circle, "center").is_close({10, 5, 0}, 1e-12));
}

TEST(HatchPattern, AHatchInAnArbitraryPlaneFollowsTheScaleAndAngleTheLibraryGives) {
    auto doc = make_drawing();
    auto h = patterned_hatch(*doc, 20.0, 10.0);
    // A unit vector tilted out of the Z axis, since 0.36 + 0.64 = 1, which gives the third state.
    h->set("extrusion", dxf::Vec3{0.6, 0, 0.8});
    ASSERT_EQ(ocs_state_of(h), 2);
    // The copy has to be made before either transform, so that both start from the same pattern.
    // The library's own result then serves as the yardstick, and 20 × 1.5 = 30 checks the scale
    // independently.
    auto reference = std::static_pointer_cast<dxf::Hatch>(h->copy_entity());
    const dxf::Matrix44 m = dxf::Matrix44::chain({rotation_matrix_about(3, 4, 35), dxf::Matrix44::scale(1.5)});
    dxf::transform(*reference, m);
    apply_matrix(h, m);
    expect_lines_near(h->pattern_lines, reference->pattern_lines, 1e-9, "arbitrary plane");
    EXPECT_NEAR(number(h, "pattern_scale"), number(reference, "pattern_scale"), 1e-12);
    EXPECT_NEAR(number(h, "pattern_scale"), 30.0, 1e-9);
}

TEST(OcsState, AMinusZCircleReadsInWorldCoordinatesAndMovesThere) {
    auto doc = make_drawing();
    EntityPtr c = dxf::add_circle(doc->modelspace(), {10, 5, 0}, 2.0, {{"extrusion", MINUS_Z}});
    EXPECT_EQ(ocs_state_of(c), 1);
    // The same negation of x leads both ways, from stored to world and back.
    EXPECT_EQ(to_wcs_xy(c, 10, 5), (dxf::Vec2{-10, 5}));
    EXPECT_EQ(to_wcs_xy(c, -10, 5), (dxf::Vec2{10, 5}));
    // For a flipped entity the view is a separate upright entity. The original keeps its centre
    // and its extrusion, so looking at it does not alter the drawing.
    EntityPtr view = wcs_view(c);
    ASSERT_NE(view, c);
    EXPECT_EQ(ocs_state_of(view), 0);
    EXPECT_TRUE(point(view, "center").is_close({-10, 5, 0}, 1e-12));
    EXPECT_EQ(point(c, "center"), (dxf::Vec3{10, 5, 0}));
    EXPECT_EQ(point(c, "extrusion"), MINUS_Z);

    // The moves count in world x: −10 + 1 = −9, then −9 + 4 = −5. Adding to the stored x under −Z
    // would have sent the circle the other way.
    ASSERT_TRUE(move_entity(c, 1, 0));
    EXPECT_TRUE(point(wcs_view(c), "center").is_close({-9, 5, 0}, 1e-12));
    ASSERT_TRUE(move_entity(c, 4, 0));
    EXPECT_TRUE(point(wcs_view(c), "center").is_close({-5, 5, 0}, 1e-12));
}

TEST(OcsState, ClassifiesTheExtrusion) {
    auto doc = make_drawing();
    auto& msp = doc->modelspace();
    // State 0 is upright or without an extrusion, 1 is −Z and 2 is tilted. A length other than one
    // does not matter, as (0, 0, −2) still gives 1. A LINE gives 0 even with −Z, because DXF
    // stores its points in world coordinates.
    struct Case { EntityPtr e; int state; };
    for (const Case& c : {Case{dxf::add_circle(msp, {0, 0, 0}, 1), 0},
                          Case{dxf::add_circle(msp, {0, 0, 0}, 1, {{"extrusion", dxf::Vec3{0, 0, 1}}}), 0},
                          Case{dxf::add_arc(msp, {0, 0, 0}, 1, 0, 90, true, {{"extrusion", dxf::Vec3{0, 0, -2}}}), 1},
                          Case{dxf::add_circle(msp, {0, 0, 0}, 1, {{"extrusion", dxf::Vec3{0.6, 0, 0.8}}}), 2},
                          Case{dxf::add_line(msp, {0, 0, 0}, {1, 0, 0}, {{"extrusion", MINUS_Z}}), 0}}) {
        EXPECT_EQ(ocs_state_of(c.e), c.state) << c.e->dxftype();
        const dxf::Vec2 p = to_wcs_xy(c.e, 3, 4);
        // Converting twice must return the starting point in all three states; for −Z, (3, 4) goes
        // to (−3, 4) and back.
        EXPECT_EQ(to_wcs_xy(c.e, p.x, p.y), (dxf::Vec2{3, 4})) << c.e->dxftype();
    }
}

/// Every kind of entity a move meets, each in its own drawing part.
std::vector<EntityPtr> entities_of_every_kind(dxf::Document& doc) {
    auto& msp = doc.modelspace();
    std::vector<EntityPtr> out;
    out.push_back(dxf::add_circle(msp, {10, 5, 0}, 2.0, {{"extrusion", MINUS_Z}}));
    out.push_back(dxf::add_arc(msp, {3, 4, 0}, 5.0, 10, 120, true, {{"extrusion", MINUS_Z}}));
    out.push_back(dxf::add_spline(msp, {{0, 0, 0}, {2, 3, 0}, {5, -1, 0}, {8, 2, 0}}));
    out.push_back(patterned_hatch(doc, 50.0, 15.0));
    dxf::DimStyleOverride dim = dxf::add_linear_dim(msp, {0, 20, 0}, {0, 0, 0}, {40, 0, 0});
    // Without rendering the dimension would have no block, and so no picture to measure before and
    // after a move.
    dxf::render(dim);
    out.push_back(dim.dimension());
    // The block gets its contents before the reference is placed, so the reference has something
    // to measure. Its attribute is placed separately at (100, 62).
    dxf::BlockLayoutPtr block = doc.blocks().new_block("DOOR");
    dxf::add_line(*block, {0, 0, 0}, {10, 0, 0});
    dxf::add_circle(*block, {5, 5, 0}, 5.0);
    EntityPtr ref = dxf::add_blockref(msp, "DOOR", {100, 50, 0});
    dxf::add_attrib(*ref, "NO", "D1", {100, 62, 0}, {{"height", 2.5}});
    out.push_back(ref);
    out.push_back(dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 0.5}, {10, 0, 0, 0, -1.0}, {10, 10, 0, 0, 0}}));
    out.push_back(dxf::add_mtext(msp, "壁の仕上げ", {{"insert", dxf::Vec3{7, 8, 0}}, {"char_height", 2.5}}));
    out.push_back(dxf::add_ellipse(msp, {20, 10, 0}, {6, 2, 0}, 0.4, 0.3, 4.0));
    out.push_back(dxf::add_leader(msp, {{0, 0, 0}, {5, 5, 0}, {12, 5, 0}}));
    return out;
}

// Each entity is moved there and back, and its box compared in world coordinates both times. The
// boxes come back within a tolerance, since adding and subtracting an offset can round.
TEST(MoveEntity, EveryKindLandsWhereItShouldAndComesBack) {
    auto doc = make_drawing();
    const double dx = 37.25, dy = -12.5;
    for (const EntityPtr& e : entities_of_every_kind(*doc)) {
        const std::string what = e->dxftype();
        const dxf::BoundingBox before = dxf::bbox(*wcs_view(e));
        const dxf::Snapshot snap = dxf::snapshot(*e);
        ASSERT_TRUE(move_entity(e, dx, dy)) << what;
        expect_box_near(dxf::bbox(*wcs_view(e)), shifted(before, dx, dy), 1e-9, what);
        ASSERT_TRUE(move_entity(e, -dx, -dy)) << what;
        expect_box_near(dxf::bbox(*wcs_view(e)), before, 1e-9, what);
        // A dimension's move places its block by `insert`, which it may not have stored before.
        if (what != "DIMENSION") {
            // Counts the attributes instead of comparing values, which may differ by rounding. A
            // move that stored an additional attribute or dropped one would change the count.
            EXPECT_EQ(e->all_set().size(), snap.attribs.size()) << what;
        }
    }
}

TEST(MoveEntity, AnInsertTakesItsAttributesAlong) {
    auto doc = make_drawing();
    doc->blocks().new_block("TAGGED");
    EntityPtr ref = dxf::add_blockref(doc->modelspace(), "TAGGED", {1, 2, 0});
    // An attribute has an insertion point of its own in the drawing and does not follow the
    // reference by itself. Both must shift by (10, 20): (1, 2) to (11, 22) and (3, 4) to (13, 24).
    EntityPtr att = dxf::add_attrib(*ref, "NO", "A", {3, 4, 0});
    ASSERT_TRUE(move_entity(ref, 10, 20));
    EXPECT_TRUE(point(ref, "insert").is_close({11, 22, 0}, 1e-12));
    EXPECT_TRUE(point(att, "insert").is_close({13, 24, 0}, 1e-12));
}

TEST(MoveEntity, AMoveThatFailsMidwayLeavesTheEntityAsItWasAndTheCommandRaises) {
    auto doc = make_drawing();
    // The end point overflows while the start point has already moved.
    EntityPtr line = testing::add_line(*doc, {0, 0, 0}, {1.7e308, 0, 0});
    const dxf::Snapshot before = dxf::snapshot(*line);
    EXPECT_FALSE(move_entity(line, 1e308, 0));
    EXPECT_EQ(line->attribs(), before.attribs);

    CommandHistory history;
    auto move = std::make_shared<MoveEntityCommand>(doc.get(), line, 1e308, 0);
    // move_entity reports the failure as false; the command turns it into a UserError, so the
    // history does not record a move that never happened.
    EXPECT_THROW(history.execute(move), UserError);
    EXPECT_FALSE(history.can_undo());
    EXPECT_EQ(line->attribs(), before.attribs);
}

TEST(MoveEntity, AnAttributeThatOverflowsPutsTheBlockReferenceBackToo) {
    auto doc = make_drawing();
    doc->blocks().new_block("TAGGED");
    EntityPtr ref = dxf::add_blockref(doc->modelspace(), "TAGGED", {1, 2, 0});
    EntityPtr att = dxf::add_attrib(*ref, "NO", "A", {1.7e308, 4, 0});
    // The reference itself could move, as 1 + 1e308 is finite; its attribute overflows. Reference
    // and attribute have to stay together, so one failure puts both back.
    EXPECT_FALSE(move_entity(ref, 1e308, 0));
    EXPECT_EQ(point(ref, "insert"), (dxf::Vec3{1, 2, 0}));
    EXPECT_EQ(point(att, "insert"), (dxf::Vec3{1.7e308, 4, 0}));
}

TEST(RevisionCloud, CutsTheEdgesIntoPiecesOfTheSegmentLength) {
    // The corners are given in reverse, yet the cloud starts at (0, 0). Pieces of 50 give 600 / 50
    // = 12 along x and 300 / 50 = 6 along y, so 2 × (12 + 6) = 36 points. Index 12 is the corner
    // (600, 0) and 12 + 6 = 18 is (600, 300).
    const std::vector<CloudVertex> big = revcloud_points(600, 300, 0, 0);
    ASSERT_EQ(big.size(), 36u);
    EXPECT_EQ(big[0], (CloudVertex{0, 0, 0, 0, 0.5}));
    EXPECT_EQ(big[1], (CloudVertex{50, 0, 0, 0, 0.5}));
    EXPECT_EQ(big[2], (CloudVertex{100, 0, 0, 0, 0.5}));
    EXPECT_EQ(big[12], (CloudVertex{600, 0, 0, 0, 0.5}));
    EXPECT_EQ(big[18], (CloudVertex{600, 300, 0, 0, 0.5}));
    for (const CloudVertex& v : big) EXPECT_EQ(v.bulge, 0.5);

    // 32.5 is cut into 32 equal pieces and 6 into 6, giving 2 × (32 + 6) = 76 points. The corners
    // fall at 32, 38 and 70. The start point is not repeated at the end.
    const std::vector<CloudVertex> thin = revcloud_points(0, 0, 32.5, 6);
    ASSERT_EQ(thin.size(), 76u);
    EXPECT_EQ(thin[1].x, 32.5 / 32);
    EXPECT_EQ(thin[32], (CloudVertex{32.5, 0, 0, 0, 0.5}));
    EXPECT_EQ(thin[38], (CloudVertex{32.5, 6, 0, 0, 0.5}));
    EXPECT_EQ(thin[70], (CloudVertex{0, 6, 0, 0, 0.5}));
}

// A real turn by 1e-13 degrees would shift the start's x by about 3.5e-15, enough to break the
// exact comparison. Such an angle has to be skipped, and still counts as Done.
TEST(RotateEntity, ATinyAngleChangesNothing) {
    auto doc = make_drawing();
    EntityPtr line = testing::add_line(*doc, {1, 2, 0}, {3, 4, 0});
    const dxf::Snapshot before = dxf::snapshot(*line);
    EXPECT_EQ(rotate_entity(line, 0, 0, 1e-13), RotateResult::Done);
    EXPECT_EQ(line->attribs(), before.attribs);
}

TEST(RotateEntity, FallsBackToTurningThePointsWhenTheMatrixTransformRaises) {
    auto doc = make_drawing();
    EntityPtr arc = dxf::add_arc(doc->modelspace(), {1, 0, 0}, 1.0, 350, 20);
    EntityPtr ellipse = dxf::add_ellipse(doc->modelspace(), {1, 0, 0}, {2, 0, 0}, 0.5);
    // The hook throws for whatever entity it is given, which forces rotate_entity onto its second
    // way, where it edits points and angles directly.
    const DimensionTransformGuard guard([](const EntityPtr&, const dxf::Matrix44&) -> bool {
        throw dxf::NonUniformScalingError("refused for the test");
    });
    EXPECT_EQ(rotate_entity(arc, 0, 0, 90), RotateResult::Done);
    EXPECT_TRUE(point(arc, "center").is_close({0, 1, 0}, 1e-12));
    // 350 + 90 = 440, which is stored as 80 after taking off a full turn; 20 + 90 = 110 needs no
    // change.
    EXPECT_NEAR(number(arc, "start_angle"), 80.0, 1e-12);
    EXPECT_NEAR(number(arc, "end_angle"), 110.0, 1e-12);

    // A type the direct edits do not know stays as it was and is reported.
    const dxf::Snapshot before = dxf::snapshot(*ellipse);
    EXPECT_EQ(rotate_entity(ellipse, 0, 0, 90), RotateResult::Failed);
    EXPECT_EQ(ellipse->attribs(), before.attribs);
    CommandHistory history;
    // The command turns Failed into a UserError, so no entry is left that would undo a turn that
    // never took place.
    EXPECT_THROW(history.execute(std::make_shared<RotateEntityCommand>(ellipse, 0, 0, 90)), UserError);
    EXPECT_FALSE(history.can_undo());
}

TEST(RotateEntity, TurnsAboutTheCentreCounterClockwise) {
    // rotate_point takes radians and rotation_matrix_about degrees. Both must agree on the
    // direction: (2, 1) about (1, 1) goes to (1, 2).
    const dxf::Vec2 p = rotate_point(2, 1, 1, 1, std::numbers::pi / 2);
    EXPECT_TRUE(p.is_close({1, 2}, 1e-12));
    const dxf::Vec3 q = rotation_matrix_about(1, 1, 90).transform({2, 1, 0});
    EXPECT_TRUE(q.is_close({1, 2, 0}, 1e-12));
}

/// Every patterned hatch of a real drawing: a move keeps its pattern exactly,
/// two mirrors bring it back.
void check_real_hatches(const char* name, int& patterned) {
    auto doc = dxf::read_file(pelmio::test::corpus_file(std::string("dxf/") + name));
    // Reset for each file, as the caller passes the same variable again. The count shows whether
    // the loop met a patterned hatch at all.
    patterned = 0;
    // Mirrors about the vertical line x = 150, taking x to 300 − x, so a second mirror gives x
    // again.
    const dxf::Matrix44 mirror = dxf::Matrix44::reflection({150, 0}, {150, 10});
    for (const EntityPtr& e : doc->modelspace()) {
        const std::optional<PatternState> before = hatch_pattern_state(e);
        // Entities without a pattern, solid fills among them, give no state and are passed over.
        if (!before) continue;
        ++patterned;
        const std::string what = std::string(name) + " " + e->handle();
        ASSERT_TRUE(move_entity(e, 1234.5, -678.25)) << what;
        const std::optional<PatternState> moved = hatch_pattern_state(e);
        ASSERT_TRUE(moved) << what;
        EXPECT_EQ(moved->lines, before->lines) << what;
        EXPECT_EQ(moved->scale, before->scale) << what;
        EXPECT_EQ(moved->angle, before->angle) << what;

        apply_matrix(e, mirror);
        // A mirrored hatch must come out upright unless its plane is tilted. For a tilted one the
        // value is compared with itself, so nothing is demanded there.
        EXPECT_EQ(ocs_state_of(e), before->ocs_state == 2 ? ocs_state_of(e) : 0) << what;
        apply_matrix(e, mirror);
        const std::optional<PatternState> back = hatch_pattern_state(e);
        ASSERT_TRUE(back) << what;
        std::vector<dxf::PatternLine> expected = before->lines;
        // A hatch that began under −Z is upright after the mirrors, so its lines now read in world
        // coordinates. The stored lines must be flipped once before they can be compared.
        if (before->ocs_state == 1) expected = flip_pattern_lines(expected);
        expect_lines_near(back->lines, expected, 1e-9, what);
        EXPECT_NEAR(back->scale, before->scale, 1e-9) << what;
    }
}

TEST(RealDrawings, HatchPatternsSurviveMovesAndMirrors) {
    PELMIO_REQUIRE_CORPUS();
    int patterned = 0;
    check_real_hatches("transform_hatch_pattern.dxf", patterned);
    EXPECT_GT(patterned, 0);
    // Solid fills only: nothing of a pattern may appear on them.
    check_real_hatches("hatches_1.dxf", patterned);
    EXPECT_EQ(patterned, 0);
}

TEST(RealDrawings, MinusZEntitiesReadInWorldCoordinatesAndMoveThere) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = dxf::read_file(pelmio::test::corpus_file("dxf/text_negative_extrusion.dxf"));
    int minus_z = 0;
    for (const EntityPtr& e : doc->modelspace()) {
        // Takes entities that can hold an extrusion and whose z is negative. Where none is stored,
        // the default (0, 0, 1) is read and the entity is skipped.
        if (!e->is_supported("extrusion") || e->get_point(e->schema().index_of("extrusion"), {0, 0, 1}).z >= 0) continue;
        ++minus_z;
        const std::string what = e->dxftype() + " " + e->handle();
        const dxf::BoundingBox own = dxf::bbox(*e);
        // An entity without a box has nothing to compare, but it has already been counted as a −Z
        // entity.
        if (!own.has_data()) continue;
        const dxf::Snapshot stored = dxf::snapshot(*e);
        expect_box_near(dxf::bbox(*wcs_view(e)), own, 1e-6, what);
        EXPECT_EQ(e->attribs(), stored.attribs) << what << ": viewing changes nothing";
        ASSERT_TRUE(move_entity(e, 25, -40)) << what;
        expect_box_near(dxf::bbox(*wcs_view(e)), shifted(own, 25, -40), 1e-6, what);
        // Read once through the view and once from the entity itself: the library's own box must
        // agree that the move went by (25, −40) in world coordinates.
        expect_box_near(dxf::bbox(*e), shifted(own, 25, -40), 1e-6, what);
    }
    EXPECT_GT(minus_z, 0);
}

} // namespace
} // namespace pelmio
