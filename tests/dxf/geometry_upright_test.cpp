/*
 * Checks that upright rewrites an entity with extrusion -Z into one with extrusion +Z that draws
 * the same thing in the world. Simple types are compared by attribute values, the others by their
 * drawn geometry: a copy is taken, or the paths are computed, before the call, and both states are
 * then compared. The return value tells whether anything was rewritten, so entities that upright
 * must not touch are recognised by false.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/hatch.h"
#include "dxf/geometry/explode.h"
#include "dxf/geometry/hatch_geometry.h"
#include "dxf/geometry/make_path.h"
#include "dxf/geometry/transform.h"
#include "dxf/geometry/upright.h"
#include "dxf/math/ocs.h"
#include "dxf/model/registry.h"
#include "entity_reads.h"

using namespace pelmio::dxf;

namespace {

// For this extrusion the OCS axes are world -X, +Y and -Z, so a stored (x, y, z) lies at world
// (-x, y, -z). The expected values below follow from that.
const Vec3 MINUS_Z{0, 0, -1};

using test::num;
using test::pt;

/// Same drawn geometry: exact boxes and end points (upright may reverse an arc).
void expect_same_path(const Entity& a, const Entity& b) {
    const Path pa = make_path(a), pb = make_path(b);
    EXPECT_TRUE(pa.bbox().extmin().is_close(pb.bbox().extmin(), 1e-9) && pa.bbox().extmax().is_close(pb.bbox().extmax(), 1e-9))
        << a.dxftype();
    const bool forward = pa.start().is_close(pb.start(), 1e-9) && pa.end().is_close(pb.end(), 1e-9);
    const bool backward = pa.start().is_close(pb.end(), 1e-9) && pa.end().is_close(pb.start(), 1e-9);
    EXPECT_TRUE(forward || backward) << a.dxftype();
}

} // namespace

TEST(Upright, MinusZCircleKeepsItsWorldCentre) {
    EntityPtr c = create_entity("CIRCLE");
    c->set("center", Vec3{10, 5, 0});
    c->set("radius", 2.0);
    c->set("extrusion", MINUS_Z);
    // Establishes the world centre from the OCS alone, so the value expected after the call does
    // not rest on upright.
    EXPECT_TRUE(OCS(MINUS_Z).to_wcs(pt(*c, "center")).is_close({-10, 5, 0}));
    EXPECT_TRUE(upright(*c));
    EXPECT_TRUE(pt(*c, "extrusion").is_close(Z_AXIS));
    EXPECT_TRUE(pt(*c, "center").is_close({-10, 5, 0}));
    EXPECT_FALSE(upright(*c)) << "an upright entity is left alone";
}

TEST(Upright, ArcAnglesMirror) {
    EntityPtr a = create_entity("ARC");
    a->set("center", Vec3{3, 4, 0});
    a->set("radius", 5.0);
    a->set("start_angle", 10.0);
    a->set("end_angle", 80.0);
    a->set("extrusion", MINUS_Z);
    EntityPtr before = a->copy_entity();
    // Mirroring in X maps an angle a to 180 - a and reverses the sense, so start and end also
    // change places to keep the arc counterclockwise: 180 - 80 = 100 becomes the start, 180 - 10 =
    // 170 the end.
    ASSERT_TRUE(upright(*a));
    EXPECT_NEAR(num(*a, "start_angle"), 100.0, 1e-12);
    EXPECT_NEAR(num(*a, "end_angle"), 170.0, 1e-12);
    expect_same_path(*before, *a);
}

TEST(Upright, LeavesOtherEntitiesAlone) {
    // A line's points are world coordinates whatever its extrusion says; negating x here would
    // move it.
    EntityPtr line = create_entity("LINE");
    line->set("extrusion", MINUS_Z);
    EXPECT_FALSE(upright(*line));
    EntityPtr poly3d = create_entity("POLYLINE");
    // Flag 8 makes this a 3D polyline, whose vertices are world coordinates too.
    poly3d->set("flags", std::int64_t{8});
    poly3d->set("extrusion", MINUS_Z);
    EXPECT_FALSE(upright(*poly3d));
    EntityPtr oblique = create_entity("CIRCLE");
    // Tilted rather than exactly -Z, so no plain change of sign could bring it to +Z.
    oblique->set("extrusion", Vec3{0.5, 0, -0.8});
    EXPECT_FALSE(upright(*oblique));
}

TEST(Upright, CopyLeavesTheOriginal) {
    EntityPtr c = create_entity("CIRCLE");
    c->set("center", Vec3{1, 2, 3});
    c->set("extrusion", MINUS_Z);
    EntityPtr u = upright_copy(*c);
    EXPECT_TRUE(pt(*c, "center").is_close({1, 2, 3}));
    // z changes sign along with x, because the OCS Z axis points to world -Z.
    EXPECT_TRUE(pt(*u, "center").is_close({-1, 2, -3}));
}

TEST(Upright, SameWorldGeometryForEveryOcsType) {
    auto lw = std::make_shared<LWPolyline>();
    lw->set_vertices({{1, 1, 0, 0, 0.5}, {5, 1, 0, 0, -0.3}, {5, 4}});
    lw->set("flags", std::int64_t{1});
    // An elevation other than 0 makes the boxes differ in z if its sign is not changed as well.
    lw->set("elevation", 2.0);
    auto ellipse = create_entity("ELLIPSE");
    ellipse->set("center", Vec3{1, 2, 0});
    // An ellipse keeps its centre and major axis in world coordinates; the extrusion only decides
    // the side of the minor axis, and so the sense in which the parameters run.
    ellipse->set("major_axis", Vec3{4, 1, 0});
    ellipse->set("ratio", 0.5);
    ellipse->set("start_param", 0.3);
    ellipse->set("end_param", 2.0);
    auto solid = create_entity("SOLID");
    solid->set("vtx0", Vec3{0, 0, 1});
    solid->set("vtx1", Vec3{3, 0, 1});
    solid->set("vtx2", Vec3{0, 2, 1});
    solid->set("vtx3", Vec3{3, 3, 1});
    for (const EntityPtr& e : std::vector<EntityPtr>{lw, ellipse, solid}) {
        e->set("extrusion", MINUS_Z);
        EntityPtr before = e->copy_entity();
        ASSERT_TRUE(upright(*e)) << e->dxftype();
        expect_same_path(*before, *e);
    }
}

TEST(Upright, InsertIsPlacedTheSame) {
    auto doc = new_document();
    auto block = doc->blocks().new_block("B");
    EntityPtr line = doc->new_entity("LINE");
    line->set("end", Vec3{1, 2, 0});
    block->add_entity(line);
    EntityPtr ins = doc->new_entity("INSERT");
    ins->set("name", std::string("B"));
    ins->set("insert", Vec3{4, 5, 0});
    ins->set("rotation", 30.0);
    ins->set("xscale", 2.0);
    ins->set("extrusion", MINUS_Z);
    EntityPtr before = ins->copy_entity();
    ASSERT_TRUE(upright(*ins));
    // Rotation and scale signs can describe one placement in more than one way, so the mapped
    // points are compared and not the attributes. The sample with z = 4 also covers the block's Z
    // direction.
    const Matrix44 a = insert_matrix44(*before), b = insert_matrix44(*ins);
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 2, 0}, Vec3{-3, 1, 4}})
        EXPECT_TRUE(a.transform(p).is_close(b.transform(p), 1e-9)) << p.x << "," << p.y;
}

TEST(Upright, HatchPathsAndPatternMirror) {
    auto h = std::make_shared<Hatch>();
    h->add_polyline_path({{0, 0, 0}, {4, 0, 0.4}, {4, 3, 0}});
    HatchPath& edges = h->add_edge_path();
    HatchEdge arc;
    arc.type = HatchEdge::Arc;
    arc.center = {10, 0};
    arc.radius = 2;
    arc.start_angle = 20;
    arc.end_angle = 200;
    edges.edges.push_back(arc);
    HatchEdge l;
    l.start = {8, 0};
    l.end = {12, 0};
    edges.edges.push_back(l);
    h->pattern_lines = {PatternLine{45, {1, 2}, {-0.5, 0.5}, {1.0, -0.5}}};
    h->set("pattern_angle", 30.0);
    h->set("extrusion", MINUS_Z);
    const auto before = hatch_paths(*h);
    ASSERT_TRUE(upright(*h));
    EXPECT_TRUE(std::get<Vec3>(h->get_or_default("extrusion")).is_close(Z_AXIS));
    const auto after = hatch_paths(*h);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        // Stricter than expect_same_path: the points must match one by one in the same order, so
        // upright may not reverse a boundary path here.
        const auto a = before[i].flattening(1e-4), b = after[i].flattening(1e-4);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(a[k].is_close(b[k], 1e-9)) << i << " " << k;
    }
    // Since the mirrored arc still starts at the same world point, it has to run clockwise in the
    // new system, and the edge's flag records that.
    EXPECT_FALSE(h->paths[1].edges[0].ccw);
    // Pattern angles follow the same rule as arc angles: 180 - 45 = 135 for the line and 180 - 30
    // = 150 for the whole pattern.
    EXPECT_NEAR(h->pattern_lines[0].angle, 135.0, 1e-12);
    EXPECT_TRUE(Vec3(h->pattern_lines[0].base).is_close({-1, 2, 0}));
    EXPECT_NEAR(std::get<double>(h->get_or_default("pattern_angle")), 150.0, 1e-12);
}
