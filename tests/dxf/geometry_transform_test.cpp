/*
 * Applies matrices to single entities and reads the result back from the entity itself, since
 * transform and translate change it in place. Curves are checked through make_path: the path of
 * the untouched original is mapped by the matrix and must match the path of the transformed copy,
 * both before and after upright. The other tests compare stored attributes with values worked out
 * by hand, given in the entity's own coordinate system where the extrusion is not +Z. Refused
 * matrices and types must show up as exceptions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/hatch.h"
#include "dxf/geometry/make_path.h"
#include "dxf/geometry/transform.h"
#include "dxf/geometry/upright.h"
#include "dxf/errors.h"
#include "dxf/model/registry.h"
#include "entity_reads.h"

using namespace pelmio::dxf;

namespace {

using test::num;
using test::pt;
// std::get throws when the attribute is held as another type, so a double in an integer field
// fails the test too.
std::int64_t inum(const Entity& e, const char* name) { return std::get<std::int64_t>(e.get_or_default(name)); }

/// The entity's drawn points, transformed by hand, against the points of
/// the transformed entity.
void expect_path_follows(const Entity& before, const Entity& after, const Matrix44& m) {
    // The entity passed as before must be in its state ahead of the transform; its path is mapped
    // here as plain geometry, independent of how transform rewrites attributes.
    const Path expected = make_path(before).transformed(m), got = make_path(after);
    const BoundingBox eb = expected.bbox(), gb = got.bbox();
    // The box catches a bulge or arc that turns to the wrong side while its end points stay right.
    // For a closed path, where start and end coincide, it carries nearly the whole check.
    EXPECT_TRUE(eb.extmin().is_close(gb.extmin(), 1e-6) && eb.extmax().is_close(gb.extmax(), 1e-6)) << before.dxftype();
    // Upright may run the curve the other way round.
    const bool forward = expected.start().is_close(got.start(), 1e-8) && expected.end().is_close(got.end(), 1e-8);
    const bool backward = expected.start().is_close(got.end(), 1e-8) && expected.end().is_close(got.start(), 1e-8);
    EXPECT_TRUE(forward || backward) << before.dxftype();
}

} // namespace

TEST(Transform, MirroredLwpolylinePlusUprightLandsOnMirroredVertices) {
    auto lw = std::make_shared<LWPolyline>();
    lw->set_vertices({{1, 1}, {5, 1, 0, 0, 0.5}, {5, 4}});
    const Matrix44 mirror = Matrix44::reflection({0, 0}, {0, 1}); // about the Y axis
    transform(*lw, mirror);
    EXPECT_TRUE(pt(*lw, "extrusion").is_close({0, 0, -1})) << "a 2D mirror ends at -Z";
    // With extrusion -Z the stored X axis is world -X, so a stored (5, 1) already means world (-5,
    // 1). Going back to +Z writes that world value out: x = 5 becomes -5, and the bulge 0.5
    // becomes -0.5 because a mirrored arc bends the other way.
    ASSERT_TRUE(upright(*lw));
    const auto& v = lw->vertices();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0].x, -1, 1e-12);
    EXPECT_NEAR(v[1].x, -5, 1e-12);
    EXPECT_NEAR(v[2].x, -5, 1e-12);
    EXPECT_NEAR(v[2].y, 4, 1e-12);
    EXPECT_NEAR(v[1].bulge, -0.5, 1e-12);
}

TEST(Transform, CurvesFollowTheMatrix) {
    // Both matrices scale equally in all directions, so an arc stays an arc and each type can hold
    // its image.
    const Matrix44 m = Matrix44::chain({Matrix44::z_rotate(0.7), Matrix44::scale(2.0), Matrix44::translate(3, -4, 1)});
    const Matrix44 mirror = Matrix44::chain({Matrix44::reflection({1, 0}, {2, 3}), Matrix44::translate(5, 5, 0)});
    EntityPtr arc = create_entity("ARC");
    arc->set("center", Vec3{1, 2, 0});
    arc->set("radius", 3.0);
    arc->set("start_angle", 20.0);
    arc->set("end_angle", 300.0);
    auto lw = std::make_shared<LWPolyline>();
    lw->set_vertices({{0, 0}, {4, 0, 0, 0, 0.7}, {4, 3, 0, 0, -0.2}});
    // Flag 1 closes the polyline, so the last bulge, -0.2, bends the segment from (4, 3) back to
    // (0, 0).
    lw->set("flags", std::int64_t{1});
    EntityPtr ellipse = create_entity("ELLIPSE");
    ellipse->set("major_axis", Vec3{3, 1, 0});
    ellipse->set("ratio", 0.4);
    ellipse->set("start_param", 1.0);
    ellipse->set("end_param", 5.0);
    EntityPtr solid = create_entity("SOLID");
    solid->set("vtx0", Vec3{0, 0, 0});
    solid->set("vtx1", Vec3{2, 0, 0});
    solid->set("vtx2", Vec3{0, 1, 0});
    auto spline = std::make_shared<Spline>();
    spline->control_points = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
    for (const EntityPtr& e : std::vector<EntityPtr>{arc, lw, ellipse, solid, spline}) {
        for (const Matrix44& t : {m, mirror}) {
            // Each matrix gets a fresh copy; transforming e itself would spoil the reference path
            // and hand the second matrix an already moved entity.
            EntityPtr c = e->copy_entity();
            transform(*c, t);
            expect_path_follows(*e, *c, t);
            // The result is not checked because an entity that already faces +Z gives false; the
            // drawn path has to stay the same either way.
            upright(*c);
            expect_path_follows(*e, *c, t);
        }
    }
}

TEST(Transform, UnequalScaleOfCurvesRaisesAndChangesNothing) {
    EntityPtr circle = create_entity("CIRCLE");
    circle->set("center", Vec3{1, 1, 0});
    auto lw = std::make_shared<LWPolyline>();
    lw->set_vertices({{0, 0, 0, 0, 1}, {1, 0}});
    for (const EntityPtr& e : std::vector<EntityPtr>{circle, lw}) {
        EntityPtr before = e->copy_entity();
        // Stretching x alone would turn the circle, and the half circle of bulge 1, into ellipses,
        // which neither type can hold. The attributes must still equal those of the earlier copy
        // after the throw.
        EXPECT_THROW(transform(*e, Matrix44::scale(2, 1, 1)), NonUniformScalingError) << e->dxftype();
        EXPECT_EQ(e->attribs(), before->attribs());
    }
    // Without a bulge there is no arc to distort, so unequal scale is accepted: (1, 1) becomes (2,
    // 1).
    auto straight = std::make_shared<LWPolyline>();
    straight->set_vertices({{0, 0}, {1, 1}});
    transform(*straight, Matrix44::scale(2, 1, 1));
    EXPECT_NEAR(straight->vertices()[1].x, 2.0, 1e-12);
}

TEST(Transform, TextStaysUpAndMirrorsIntoItsFlags) {
    struct Case { Vec2 a, b; std::int64_t flag; double rotation; };
    // Mirroring about the Y axis gives flag 2, backward text; about the X axis it gives flag 4,
    // upside-down text. Unlike the polyline above, text keeps extrusion +Z, so the flag alone
    // records the mirror.
    for (const Case& c : {Case{{0, 0}, {0, 1}, 2, 0.0}, Case{{0, 0}, {1, 0}, 4, 0.0}}) {
        EntityPtr t = create_entity("TEXT");
        t->set("insert", Vec3{2, 3, 0});
        t->set("height", 2.0);
        t->set("text", std::string("AB"));
        transform(*t, Matrix44::reflection(c.a, c.b));
        EXPECT_TRUE(pt(*t, "extrusion").is_close(Z_AXIS));
        EXPECT_EQ(inum(*t, "text_generation_flag"), c.flag);
        EXPECT_NEAR(num(*t, "rotation"), c.rotation, 1e-9);
        EXPECT_NEAR(num(*t, "height"), 2.0, 1e-12);
    }
    EntityPtr t = create_entity("TEXT");
    t->set("insert", Vec3{1, 0, 0});
    t->set("height", 1.0);
    transform(*t, Matrix44::chain({Matrix44::z_rotate(std::numbers::pi / 2), Matrix44::scale(3.0)}));
    // (1, 0, 0) turns to (0, 1, 0) and is then scaled to (0, 3, 0); the quarter turn ends up in
    // rotation, the factor in height.
    EXPECT_TRUE(pt(*t, "insert").is_close({0, 3, 0}, 1e-12));
    EXPECT_NEAR(num(*t, "rotation"), 90.0, 1e-9);
    EXPECT_NEAR(num(*t, "height"), 3.0, 1e-12);
}

TEST(Transform, InsertCarriesItsAttribs) {
    auto ins = std::make_shared<Insert>();
    ins->set("insert", Vec3{1, 0, 0});
    EntityPtr a = create_entity("ATTRIB");
    a->set("insert", Vec3{1, 1, 0});
    // The insert holds the same object that a points at, so its moves can be read from a directly.
    ins->add_sub_entity(a);
    transform(*ins, Matrix44::chain({Matrix44::z_rotate(std::numbers::pi / 2), Matrix44::scale(2.0)}));
    EXPECT_TRUE(pt(*ins, "insert").is_close({0, 2, 0}, 1e-12));
    EXPECT_NEAR(num(*ins, "rotation"), 90.0, 1e-9);
    EXPECT_NEAR(num(*ins, "xscale"), 2.0, 1e-12);
    EXPECT_NEAR(num(*ins, "yscale"), 2.0, 1e-12);
    // (1, 1) turns to (-1, 1) and doubles to (-2, 2): the attrib has a position of its own, which
    // has to be moved along with the insert's.
    EXPECT_TRUE(pt(*a, "insert").is_close({-2, 2, 0}, 1e-12));
    translate(*ins, {10, 0, 0});
    EXPECT_TRUE(pt(*ins, "insert").is_close({10, 2, 0}, 1e-12));
    EXPECT_TRUE(pt(*a, "insert").is_close({8, 2, 0}, 1e-12));
}

TEST(Transform, TranslateMovesOcsEntitiesInTheirPlane) {
    EntityPtr c = create_entity("CIRCLE");
    c->set("center", Vec3{10, 5, 0});
    c->set("extrusion", Vec3{0, 0, -1});
    translate(*c, {1, 2, 3});
    // Stored (10, 5, 0) is world (-10, 5, 0). The move gives (-9, 7, 3), and stored again for -Z,
    // with x and z negated, that is (9, 7, -3).
    EXPECT_TRUE(pt(*c, "center").is_close({9, 7, -3}));
    EntityPtr xline = create_entity("XLINE");
    // No start was set, so the move has to begin from the default value, the origin.
    EXPECT_NO_THROW(translate(*xline, {1, 0, 0}));
    EXPECT_TRUE(pt(*xline, "start").is_close({1, 0, 0}));
}

TEST(Transform, HatchPatternLinesRoundTrip) {
    auto h = std::make_shared<Hatch>();
    h->add_polyline_path({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    // ANSI31-like: 45°, spacing 3.175.
    const std::vector<PatternLine> ansi31 = {PatternLine{45, {0, 0}, {-2.2450640303, 2.2450640303}, {}}};
    h->set_pattern_fill("ANSI31", 1.0, 0.0, ansi31);
    // A copy by value, because the hatch's own lines are rewritten below.
    const auto lines0 = h->pattern_lines;
    const Matrix44 fwd = Matrix44::chain({Matrix44::scale(2.0), Matrix44::z_rotate(std::numbers::pi / 2)});
    transform(*h, fwd);
    EXPECT_NEAR(num(*h, "pattern_scale"), 2.0, 1e-12);
    EXPECT_NEAR(num(*h, "pattern_angle"), 90.0, 1e-9);
    EXPECT_NEAR(h->pattern_lines[0].angle, 135.0, 1e-9);
    // Only the length is compared, since the offset also turns by 90°: 3.175 becomes 6.35.
    EXPECT_NEAR(Vec3(h->pattern_lines[0].offset).magnitude(), 2 * Vec3(lines0[0].offset).magnitude(), 1e-9);
    transform(*h, fwd.inverse());
    ASSERT_EQ(h->pattern_lines.size(), lines0.size());
    EXPECT_NEAR(h->pattern_lines[0].angle, lines0[0].angle, 1e-9);
    EXPECT_TRUE(Vec3(h->pattern_lines[0].offset).is_close(Vec3(lines0[0].offset), 1e-9));
    EXPECT_NEAR(num(*h, "pattern_scale"), 1.0, 1e-9);
    EXPECT_NEAR(num(*h, "pattern_angle"), 0.0, 1e-9);
    // A move leaves the pattern alone.
    translate(*h, {5, 5, 0});
    EXPECT_TRUE(Vec3(h->pattern_lines[0].offset).is_close(Vec3(lines0[0].offset), 1e-9));
    EXPECT_TRUE(Vec3(h->pattern_lines[0].base).is_close(Vec3(lines0[0].base), 1e-9));
    EXPECT_NEAR(h->paths[0].vertices[1].x, 15.0, 1e-9);
}

TEST(Transform, XdataPointsDirectionsAndDistances) {
    EntityPtr line = create_entity("LINE");
    line->set_xdata("APP", {Tag(1010, Vec3{1, 0, 0}), Tag(1011, Vec3{1, 0, 0}), Tag(1012, Vec3{1, 0, 0}),
                            Tag(1013, Vec3{0, 1, 0}), Tag(1041, "2.5"), Tag(1042, "1"), Tag(1040, "7")});
    // The chain applies its matrices from left to right, so x = 1 becomes 1 * 2 + 10 = 12 and not
    // (1 + 10) * 2 = 22.
    transform_xdata(*line, Matrix44::chain({Matrix44::scale(2.0), Matrix44::translate(10, 0, 0)}));
    const Tags& t = line->get_xdata("APP");
    // The group code decides the treatment: 1010 stays as it is, 1011 takes the whole matrix, 1012
    // and 1013 are scaled but not shifted, 1041 and 1042 are multiplied by the factor 2, and 1040
    // is a plain number.
    EXPECT_TRUE(t[0].point.is_close({1, 0, 0}));
    EXPECT_TRUE(t[1].point.is_close({12, 0, 0}));
    EXPECT_TRUE(t[2].point.is_close({2, 0, 0}));
    EXPECT_TRUE(t[3].point.is_close({0, 2, 0}));
    EXPECT_DOUBLE_EQ(t[4].as_double(), 5.0);
    EXPECT_DOUBLE_EQ(t[5].as_double(), 2.0);
    EXPECT_DOUBLE_EQ(t[6].as_double(), 7.0);
}

TEST(Transform, UnknownTypeRaisesTypeError) {
    EntityPtr e = create_entity("ACAD_PROXY_ENTITY");
    // An unsupported type has to raise an error rather than return quietly with the entity
    // unmoved.
    EXPECT_THROW(transform(*e, Matrix44::translate(1, 0, 0)), DxfTypeError);
}
