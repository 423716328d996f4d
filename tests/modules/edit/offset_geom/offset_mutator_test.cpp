// The offset rules per kind: which side a click chooses, what the copy
// becomes, inward offsets that cannot be made, −Z entities where they are
// seen, and the two probes of the offset on both sides.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "modules/edit/offset_geom/offset_geom.h"
#include "modules/edit/offset_geom/offset_mutator.h"

namespace pelmio {
namespace {

using dxf::EntityPtr;
using dxf::Vec3;

// Checks how an offset is built for one entity, a distance and a click. build_offset_mutator gives
// a function that changes a copy, gives nothing for kinds without a rule, or throws OffsetError
// when an inward offset cannot be made. offset_copy() clones the source before applying that
// function, so the source can be compared afterwards, and refusal() reads the message.
// offset_side_probes supplies two clicks, one for each side, which are fed back into the same
// path. The struct keeps the document alive while a test uses entities from its model space.
struct Drawing {
    std::unique_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
    dxf::BlockLayout& msp() { return doc->modelspace(); }
};

/// A copy of `e` changed by the mutator built for the click.
EntityPtr offset_copy(const EntityPtr& e, double d, Vec2 click) {
    const std::optional<OffsetMutator> mutator = build_offset_mutator(e, d, click);
    // A null result means that there is no rule for the entity. A refusal is not caught here and
    // reaches the test as an exception.
    if (!mutator) return nullptr;
    EntityPtr copy = std::dynamic_pointer_cast<dxf::Entity>(e->clone());
    (*mutator)(copy);
    return copy;
}

// Reads the default when the attribute is not set on the entity, so a value left out at creation
// can be checked as well.
Vec3 point(const EntityPtr& e, const char* name) { return std::get<Vec3>(e->get_or_default(name)); }
double radius(const EntityPtr& e) { return std::get<double>(e->get_or_default("radius")); }

std::string refusal(const EntityPtr& e, double d, Vec2 click) {
    try {
        // The mutator itself is dropped: the refusal has to come while it is built, before a copy
        // is touched.
        build_offset_mutator(e, d, click);
    } catch (const OffsetError& error) {
        return error.what();
    }
    return "";
}

TEST(OffsetMutator, LineMovesToTheClickedSideAndKeepsItsHeight) {
    Drawing dr;
    const EntityPtr line = dxf::add_line(dr.msp(), {0, 0, 5}, {100, 0, 5});
    struct Case {
        const char* what;
        Vec2 click;
        double y;
    };
    // A click exactly on the line has no side; for this line, drawn towards +x, it counts as above
    // and gives y = +10. The height of 5 must survive in each case.
    for (const Case& c : {Case{"above", {50, 30}, 10}, Case{"below", {50, -30}, -10}, Case{"on the line", {50, 0}, 10}}) {
        const EntityPtr copy = offset_copy(line, 10, c.click);
        ASSERT_TRUE(copy) << c.what;
        EXPECT_NEAR(point(copy, "start").y, c.y, 1e-12) << c.what;
        EXPECT_NEAR(point(copy, "end").x, 100, 1e-12) << c.what;
        EXPECT_EQ(point(copy, "start").z, 5) << c.what;
        EXPECT_EQ(point(copy, "end").z, 5) << c.what;
    }
    EXPECT_EQ(point(line, "start").y, 0) << "the source never changes";
    EXPECT_FALSE(build_offset_mutator(dxf::add_line(dr.msp(), {1, 1, 0}, {1, 1, 0}), 10, {5, 5}))
        << "a line without length has no rule";
}

TEST(OffsetMutator, CirclesAndArcsGrowOutsideAndShrinkInside) {
    Drawing dr;
    const EntityPtr circle = dxf::add_circle(dr.msp(), {0, 0, 0}, 50);
    const EntityPtr arc = dxf::add_arc(dr.msp(), {0, 0, 0}, 50, 0, 90);
    // The distance of the click from the centre is compared with the radius of 50. (100, 0) is
    // outside: 50 + 10 = 60. (10, 10) is about 14.1 from the centre, inside: 50 − 10 = 40. Taking
    // off the whole 50 would leave radius 0 and is refused, while 0.5 leaves 49.5.
    for (const EntityPtr& e : {circle, arc}) {
        EXPECT_EQ(radius(offset_copy(e, 10, {100, 0})), 60);
        EXPECT_EQ(radius(offset_copy(e, 10, {50, 0})), 60) << "on the circumference counts as outside";
        EXPECT_EQ(radius(offset_copy(e, 10, {10, 10})), 40);
        EXPECT_EQ(refusal(e, 50, {10, 0}), "半径 50 から内側へ 50 は取れません");
        EXPECT_EQ(refusal(e, 0.5, {10, 0}), "");
    }
    // The message prints numbers in short form, so 1000000 appears as 1e+06. A click on the centre
    // itself counts as inside.
    EXPECT_EQ(refusal(dxf::add_circle(dr.msp(), {0, 0, 0}, 0.25), 1000000, {0, 0}),
              "半径 0.25 から内側へ 1e+06 は取れません");
    const EntityPtr copy = offset_copy(arc, 10, {100, 0});
    EXPECT_EQ(std::get<double>(copy->get_or_default("end_angle")), 90) << "angles stay";
}

TEST(OffsetMutator, MinusZEntitiesAreTestedWhereTheyAreSeen) {
    Drawing dr;
    // Centre (100, 0) in its own coordinates is seen at (−100, 0).
    const EntityPtr circle = dxf::add_circle(dr.msp(), {100, 0, 0}, 20, {{"extrusion", Vec3{0, 0, -1}}});
    EXPECT_EQ(radius(offset_copy(circle, 5, {-100, 0})), 15) << "a click at the seen centre is inside";
    // (100, 0) is the centre in the circle's own coordinates, but 200 away from where it is seen,
    // so the circle grows to 20 + 5 = 25.
    EXPECT_EQ(radius(offset_copy(circle, 5, {100, 0})), 25);

    // A square seen at x −100 … −50: a click inside it as seen shrinks it.
    const EntityPtr square = dxf::add_lwpolyline(dr.msp(), {{50, 0}, {100, 0}, {100, 50}, {50, 50}}, "xy", true,
                                                 {{"extrusion", Vec3{0, 0, -1}}});
    // The click is the middle of the square as seen; in its own coordinates that is (75, 25).
    const EntityPtr inner = offset_copy(square, 5, {-75, 25});
    ASSERT_TRUE(inner);
    const auto& v = dynamic_cast<dxf::LWPolyline&>(*inner).vertices();
    ASSERT_EQ(v.size(), 4u);
    // The copy keeps the mirrored extrusion, so its vertices stay in its own coordinates: the
    // corner (50, 0) moves inward by 5 to (55, 5).
    EXPECT_NEAR(v[0].x, 55, 1e-9);
    EXPECT_NEAR(v[0].y, 5, 1e-9);

    // The pair holds the outside probe first and the inside probe second, both as seen, so they
    // can be passed on as clicks.
    const auto probes = offset_side_probes(circle);
    ASSERT_TRUE(probes);
    EXPECT_EQ(probes->second, (Vec2{-100, 0})) << "the inside probe is the seen centre";
    EXPECT_EQ(radius(offset_copy(circle, 5, probes->first)), 25);
}

TEST(OffsetMutator, PolylineKeepsItsBulgeAndDropsItsWidths) {
    Drawing dr;
    // An open polyline with widths, its middle edge a counter-clockwise half circle.
    const EntityPtr poly =
        dxf::add_lwpolyline(dr.msp(), {{0, 0, 2, 3, 0}, {100, 0, 2, 3, 1}, {100, 20, 1, 1, 0}, {0, 20, 1, 1, 0}});
    // The click lies between the two straight edges, so both move towards each other: y = 0
    // becomes 5 and y = 20 becomes 15. The half circle about (100, 10) shrinks from radius 10 to
    // 5, and its bulge stays 1 because the half turn is unchanged.
    const EntityPtr copy = offset_copy(poly, 5, {50, 10});
    ASSERT_TRUE(copy);
    const auto& v = dynamic_cast<dxf::LWPolyline&>(*copy).vertices();
    ASSERT_EQ(v.size(), 4u);
    for (const dxf::LwVertex& vertex : v) {
        EXPECT_EQ(vertex.start_width, 0);
        EXPECT_EQ(vertex.end_width, 0);
        // Setting a width to 0 is not enough: the flag that marks it as present has to be cleared
        // too.
        EXPECT_FALSE(vertex.present & (dxf::LwVertex::START_WIDTH | dxf::LwVertex::END_WIDTH));
    }
    EXPECT_NEAR(v[0].y, 5, 1e-9);
    EXPECT_NEAR(v[1].x, 100, 1e-9);
    EXPECT_NEAR(v[1].y, 5, 1e-9);
    EXPECT_NEAR(v[1].bulge, 1, 1e-9) << "the half circle stays, radius 5";
    EXPECT_TRUE(v[1].present & dxf::LwVertex::BULGE) << "so that it is written";
    EXPECT_NEAR(v[2].y, 15, 1e-9);
}

TEST(OffsetMutator, KindsWithoutARuleGiveNothing) {
    Drawing dr;
    // A kind without a rule gives an empty result rather than an OffsetError, so a caller can tell
    // it from an offset that is too large.
    const EntityPtr spline = dxf::add_spline(dr.msp(), {{0, 0, 0}, {10, 10, 0}, {20, 0, 0}, {30, 10, 0}});
    EXPECT_FALSE(build_offset_mutator(spline, 5, {0, 5}));
    EXPECT_FALSE(offset_side_probes(spline));
    EXPECT_FALSE(build_offset_mutator(dxf::add_point(dr.msp(), {0, 0, 0}), 5, {0, 5}));
    // One vertex makes no edge that could be moved.
    EXPECT_FALSE(build_offset_mutator(dxf::add_lwpolyline(dr.msp(), {{0, 0}}), 5, {0, 5}));
}

TEST(OffsetMutator, ProbesStandOnEitherSideSoBothCopiesAreMade) {
    Drawing dr;
    const EntityPtr line = dxf::add_line(dr.msp(), {0, 0, 0}, {100, 0, 0});
    const auto line_probes = offset_side_probes(line);
    ASSERT_TRUE(line_probes);
    // The first probe stands above a line drawn towards +x and the second below, which gives the
    // copies at +50 and −50.
    EXPECT_NEAR(point(offset_copy(line, 50, line_probes->first), "start").y, 50, 1e-9);
    EXPECT_NEAR(point(offset_copy(line, 50, line_probes->second), "start").y, -50, 1e-9);

    const EntityPtr circle = dxf::add_circle(dr.msp(), {0, 0, 0}, 30);
    const auto circle_probes = offset_side_probes(circle);
    ASSERT_TRUE(circle_probes);
    // Outward, 30 + 50 = 80 works. Inward, 50 is more than the radius of 30, so this side is
    // refused while the other can still be made.
    EXPECT_EQ(radius(offset_copy(circle, 50, circle_probes->first)), 80);
    EXPECT_EQ(refusal(circle, 50, circle_probes->second), "半径 30 から内側へ 50 は取れません");

    // The longest edge is an arc: probes just outside and inside its middle.
    const EntityPtr bowl = dxf::add_lwpolyline(dr.msp(), {{0, 0, 0, 0, 1}, {100, 0, 0, 0, 0}});
    const auto bowl_probes = offset_side_probes(bowl);
    ASSERT_TRUE(bowl_probes);
    EXPECT_NEAR(bowl_probes->first.x, 50, 1e-9);
    EXPECT_LT(bowl_probes->first.y, -50);
    EXPECT_GT(bowl_probes->second.y, -50);
    // Without length or radius there are no two sides to stand on.
    EXPECT_FALSE(offset_side_probes(dxf::add_line(dr.msp(), {3, 3, 0}, {3, 3, 0})));
    EXPECT_FALSE(offset_side_probes(dxf::add_circle(dr.msp(), {0, 0, 0}, 0)));
}

} // namespace
} // namespace pelmio
