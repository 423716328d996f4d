/*
 * Checks grip edits at two levels: the geometry computed for a drag, and the command that writes
 * it to the entity. The drag helper returns one of several geometry kinds, or nothing when the
 * drag changes nothing or the grip is refused. Tests of the written result run the command through
 * a CommandHistory, read the attributes or grips back and often undo. Entities seen from behind,
 * with extrusion (0, 0, -1), get their own cases because stored and seen coordinates differ.
 * Dimensions are followed further, to their text and the block that holds their picture. Tests
 * over real drawings count what they met, so that a loop that found nothing cannot pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/history/command_history.h"
#include "core/commands/grip_edit_command.h"
#include "core/edit/dim_transform.h"
#include "core/edit/transforms.h"
#include "core_fixtures.h"
#include "tests/corpus_dir.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/blocks.h"
#include "dxf/document/loader.h"
#include "dxf/entities/factories.h"
#include "dxf/math/angles.h"
#include "dxf/model/type_ids.h"

namespace pelmio {
namespace {

using testing::make_drawing;
using dxf::Vec3;
using dxf::DEG;

using testing::point;
using testing::number;
using testing::text;
using testing::vertices;

// The target x and y are world coordinates, as seen on screen, also for entities that store
// mirrored ones.
std::optional<NewGeometry> drag(const EntityPtr& e, int i, GripType t, double x, double y) {
    return GripEditCommand::compute_new_geometry(e, i, t, x, y);
}

/// A polyline with an arc side and widths on every vertex.
EntityPtr bulged_polyline(dxf::Document& doc, bool mirrored = false) {
    // Mirroring leaves the stored numbers as they are and turns the extrusion round, so the stored
    // vertex (10, 0) is seen at (-10, 0).
    dxf::DxfAttribs attribs;
    if (mirrored) attribs["extrusion"] = Vec3{0, 0, -1};
    // The five values follow "xyseb": x, y, start width, end width, bulge. All six widths differ,
    // so a swapped or shifted width shows up.
    return dxf::add_lwpolyline(doc.modelspace(), {{0, 0, 1, 2, 0.5}, {10, 0, 3, 4, 0}, {10, 10, 5, 6, -0.25}}, "xyseb",
                               false, attribs);
}

/// A rotated dimension of (0, 0)–(1000, 0) reading `written`, drawn by another program.
EntityPtr drawn_dim_of_1000(dxf::Document& doc, const std::string& written, double angle = 0.0) {
    // The second point lies 1000 from the origin along the angle, and the dimension line runs 200
    // to the left of that direction. At angle 0 this gives p3 = (1000, 0) and base = (0, 200).
    const Vec3 p3{1000 * std::cos(angle * DEG), 1000 * std::sin(angle * DEG), 0};
    const Vec3 base = Vec3{0, 0, 0} + Vec3{-std::sin(angle * DEG), std::cos(angle * DEG), 0} * 200.0;
    dxf::DimOptions options;
    options.text = written;
    dxf::DimStyleOverride dim = dxf::add_linear_dim(doc.modelspace(), base, {0, 0, 0}, p3, angle, options);
    // Rendered before it is handed out, because later tests follow the picture block named in its
    // geometry attribute.
    dxf::render(dim);
    return dim.dimension();
}

TEST(GripEdit, PolylineEdgeTable) {
    auto doc = make_drawing();
    EntityPtr square = dxf::add_lwpolyline(doc->modelspace(), {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, "xy", true);
    // Along the edge's own direction: nothing to change.
    EXPECT_FALSE(drag(square, 0, GripType::Edge, 80, 0));
    // Across it: both ends move by the perpendicular part only.
    auto g = drag(square, 0, GripType::Edge, 80, -7);
    ASSERT_TRUE(g);
    const auto& poly = std::get<GripPoly>(*g);
    EXPECT_TRUE(poly.closed);
    // The bottom edge runs along x, so only the y part of the target counts: both ends go to y =
    // -7 and keep their x.
    EXPECT_TRUE(poly.points[0].is_close({0, -7}, 1e-12));
    EXPECT_TRUE(poly.points[1].is_close({100, -7}, 1e-12));
    EXPECT_TRUE(poly.points[2].is_close({100, 100}, 1e-12));
    // The closing edge (3 → 0) moves vertices 3 and 0.
    g = drag(square, 3, GripType::Edge, -5, 40);
    ASSERT_TRUE(g);
    // Edge 3 lies on x = 0, so the target (-5, 40) shifts it by -5 in x and its 40 in y has no
    // effect.
    EXPECT_TRUE(std::get<GripPoly>(*g).points[3].is_close({-5, 100}, 1e-12));
    EXPECT_TRUE(std::get<GripPoly>(*g).points[0].is_close({-5, 0}, 1e-12));
    // A closed square has edges 0 to 3, so index 4 names no edge and yields nothing.
    EXPECT_FALSE(drag(square, 4, GripType::Edge, 5, 5));

    // A zero-length edge moves by the whole drag.
    EntityPtr stub = dxf::add_lwpolyline(doc->modelspace(), {{5, 5}, {5, 5}, {9, 9}}, "xy");
    g = drag(stub, 0, GripType::Edge, 8, 1);
    ASSERT_TRUE(g);
    // Without a direction there is no perpendicular part to take, so the full shift of (3, -4)
    // carries both ends from (5, 5) to (8, 1).
    EXPECT_TRUE(std::get<GripPoly>(*g).points[0].is_close({8, 1}, 1e-12));
    EXPECT_TRUE(std::get<GripPoly>(*g).points[1].is_close({8, 1}, 1e-12));
}

TEST(GripEdit, BulgesAndWidthsSurviveVertexAndEdgeDragsAndUndo) {
    auto doc = make_drawing();
    EntityPtr pl = bulged_polyline(*doc);
    // Copied before the first edit, as the reference for the widths and bulges and for the state
    // after both undos.
    const std::vector<dxf::LwVertex> before = vertices(pl);
    CommandHistory history;
    history.execute(std::make_shared<GripEditCommand>(pl, 1, GripType::Vertex, 12, -3));
    // Edge 1 starts at the vertex just moved to (12, -3), so the second edit has to work from the
    // already changed shape.
    history.execute(std::make_shared<GripEditCommand>(pl, 1, GripType::Edge, 20, 5));
    const std::vector<dxf::LwVertex> after = vertices(pl);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < after.size(); ++k) {
        // Exact equality is right here: a drag carries widths and bulges over and does not
        // recompute them.
        EXPECT_EQ(after[k].start_width, before[k].start_width) << k;
        EXPECT_EQ(after[k].end_width, before[k].end_width) << k;
        EXPECT_EQ(after[k].bulge, before[k].bulge) << k;
    }
    // Without this check, two edits that did nothing would pass the loop above.
    EXPECT_NE(after[1].x, before[1].x);
    history.undo();
    history.undo();
    EXPECT_EQ(vertices(pl), before);
}

TEST(GripEdit, LineEdgeMovesTheWholeLineInAnyDirection) {
    auto doc = make_drawing();
    EntityPtr line = testing::add_line(*doc, {0, 0, 3}, {10, 0, 4});
    const auto g = drag(line, 0, GripType::Edge, 8, 2);
    ASSERT_TRUE(g);
    const auto& l = std::get<GripLine>(*g);
    // The shift is taken from the middle of the line, (5, 0), to the target (8, 2). That is (3,
    // 2), so the start lands on (3, 2) and the end on (13, 2), each with its own z.
    EXPECT_EQ(l.start, Vec3(3, 2, 3));
    EXPECT_EQ(l.end, Vec3(13, 2, 4));
    CommandHistory history;
    history.execute(std::make_shared<GripEditCommand>(line, 1, GripType::Vertex, 7, 7));
    // The target has no z, so the end keeps its stored height of 4.
    EXPECT_EQ(point(line, "end"), Vec3(7, 7, 4));
    history.undo();
    EXPECT_EQ(point(line, "end"), Vec3(10, 0, 4));
}

/// Whether the arc (world) runs through p: on its circle and within its sweep.
bool arc_passes(const GripArc& a, dxf::Vec2 p) {
    // Both tests work in the plane; the z of the centre plays no part.
    const dxf::Vec2 c = a.center.xy();
    if (std::abs(c.distance(p) - a.radius) > 1e-9) return false;
    // Adding 720 before the remainder keeps it from going negative: -135 becomes 585 and then 225.
    const double ang = std::fmod((p - c).angle() / DEG + 720.0, 360.0);
    // The sweep is measured counter-clockwise from the start, so an arc from 350 to 10 spans 20
    // degrees and not -340.
    const double span = std::fmod(a.end_angle - a.start_angle + 720.0, 360.0);
    return std::fmod(ang - a.start_angle + 720.0, 360.0) <= span + 1e-9;
}

TEST(GripEdit, ArcEndKeepsTheOldMiddleAndTheFixedEnd) {
    auto doc = make_drawing();
    EntityPtr arc = dxf::add_arc(doc->modelspace(), {0, 0, 0}, 10, 0, 90);
    // The new arc is fixed by three points: the old middle at 45 degrees, the end that stays at
    // (10, 0) and the target.
    const dxf::Vec2 middle = dxf::Vec2::from_angle(45 * DEG, 10);
    // One target lies outside the old circle of radius 10 and one inside it, so the arc has to
    // flatten in one case and tighten in the other.
    for (const dxf::Vec2 target : {dxf::Vec2{-3, 12}, dxf::Vec2{2, 6}}) {
        const auto g = drag(arc, 2, GripType::Vertex, target.x, target.y);
        ASSERT_TRUE(g);
        const auto& a = std::get<GripArc>(*g);
        EXPECT_TRUE(arc_passes(a, target));
        EXPECT_TRUE(arc_passes(a, middle));
        EXPECT_TRUE(arc_passes(a, {10, 0}));
    }
    // On the line through the middle and the fixed end: collinear, no change.
    const dxf::Vec2 on_line = dxf::Vec2{10, 0} + (middle - dxf::Vec2{10, 0}) * 2.0;
    // Three points on one line have no circle through them, so the drag gives nothing instead of
    // an arc with an unbounded radius.
    EXPECT_FALSE(drag(arc, 2, GripType::Vertex, on_line.x, on_line.y));
    // The centre grip moves the arc; dropped on its centre, nothing.
    EXPECT_FALSE(drag(arc, 0, GripType::Center, 0, 0));
    EXPECT_TRUE(std::get<GripArc>(*drag(arc, 0, GripType::Center, 4, 4)).center.is_close({4, 4, 0}));
}

TEST(GripEdit, CircleQuadrantOnTheCentreGivesTheSmallestRadius) {
    auto doc = make_drawing();
    EntityPtr circle = dxf::add_circle(doc->modelspace(), {5, 5, 0}, 3);
    const auto g = drag(circle, 1, GripType::Vertex, 5, 5);
    ASSERT_TRUE(g);
    // A target on the centre would give radius 0; the result is held at 0.001 so that a circle
    // remains.
    EXPECT_EQ(std::get<GripCircle>(*g).radius, 0.001);
    // The radius is the distance from the centre to the target: (5, 5) to (5, 12) gives 7.
    EXPECT_DOUBLE_EQ(std::get<GripCircle>(*drag(circle, 3, GripType::Vertex, 5, 12)).radius, 7.0);
}

TEST(GripEdit, MinusZArcIsPreviewedWhereSeenAndStaysMinusZ) {
    auto doc = make_drawing();
    // Own coordinates: centre (10, 0), quarter from 0 to 90; seen at centre (−10, 0).
    EntityPtr arc = dxf::add_arc(doc->modelspace(), {10, 0, 0}, 5, 0, 90, true, {{"extrusion", Vec3{0, 0, -1}}});
    // The grips come back in world coordinates with x negated: the stored start (15, 0) is seen at
    // (-15, 0) and the stored end (10, 5) at (-10, 5).
    const auto grips = grip_points(*arc);
    ASSERT_EQ(grips.size(), 3u);
    EXPECT_TRUE(grips[1].point.is_close({-15, 0}, 1e-12));
    EXPECT_TRUE(grips[2].point.is_close({-10, 5}, 1e-12));
    const dxf::Vec2 target{-8, 7};
    const auto g = drag(arc, 2, GripType::Vertex, target.x, target.y);
    ASSERT_TRUE(g);
    // Seen from the front, the stored sweep of 0 to 90 runs from 90 to 180 around (-10, 0). Its
    // old middle is therefore at 135 degrees, which the last of these checks uses.
    const auto& seen = std::get<GripArc>(*g);
    EXPECT_TRUE(arc_passes(seen, target));
    EXPECT_TRUE(arc_passes(seen, {-15, 0}));
    EXPECT_TRUE(arc_passes(seen, dxf::Vec2{-10, 0} + dxf::Vec2::from_angle(135 * DEG, 5)));

    CommandHistory history;
    history.execute(std::make_shared<GripEditCommand>(arc, 2, GripType::Vertex, target.x, target.y));
    // The edit has to convert the seen arc back into the arc's own coordinates; turning the
    // extrusion to +Z instead would fail here.
    EXPECT_EQ(point(arc, "extrusion"), Vec3(0, 0, -1));
    const auto moved = grip_points(*arc);
    EXPECT_TRUE(moved[2].point.is_close(target, 1e-9));
    EXPECT_TRUE(moved[1].point.is_close({-15, 0}, 1e-9));
    history.undo();
    // Undo is checked on the stored values, where the centre is at x = 10 and not at the seen -10.
    EXPECT_EQ(point(arc, "center"), Vec3(10, 0, 0));
    EXPECT_EQ(number(arc, "end_angle"), 90.0);
}

TEST(GripEdit, MinusZPolylineIsPreviewedWhereSeenAndStaysMinusZ) {
    auto doc = make_drawing();
    EntityPtr pl = bulged_polyline(*doc, true);
    const auto g = drag(pl, 1, GripType::Vertex, -12, 1);
    ASSERT_TRUE(g);
    const auto& poly = std::get<GripPoly>(*g);
    // Negating x turns 0 into -0.0, which compares equal to 0, so exact comparison still works.
    EXPECT_EQ(poly.points[0], dxf::Vec2(-0.0, 0));
    EXPECT_EQ(poly.points[1], dxf::Vec2(-12, 1));
    // Mirroring reverses the turning sense, so a bulge changes sign in the preview: 0.5 is seen as
    // -0.5 and -0.25 as 0.25.
    EXPECT_EQ(poly.bulges[0], -0.5);
    EXPECT_EQ(poly.bulges[2], 0.25);
    CommandHistory history;
    history.execute(std::make_shared<GripEditCommand>(pl, 1, GripType::Vertex, -12, 1));
    EXPECT_EQ(point(pl, "extrusion"), Vec3(0, 0, -1));
    // The seen -12 is stored as 12, and the stored bulge keeps its original sign. Writing the
    // preview values unconverted would flip the shape.
    EXPECT_EQ(vertices(pl)[1].x, 12);
    EXPECT_EQ(vertices(pl)[0].bulge, 0.5);
    EXPECT_TRUE(grip_points(*pl)[1].point.is_close({-12, 1}, 1e-12));
}

TEST(GripEdit, TextsBlocksAndPointsMoveByTheirGripAndNotOntoThemselves) {
    auto doc = make_drawing();
    EntityPtr txt = dxf::add_text(doc->modelspace(), "A", {{"insert", Vec3{1, 2, 0}}});
    EntityPtr mirrored = dxf::add_text(doc->modelspace(), "B", {{"insert", Vec3{1, 2, 0}}, {"extrusion", Vec3{0, 0, -1}}});
    EntityPtr mtext = dxf::add_mtext(doc->modelspace(), "C", {{"insert", Vec3{3, 4, 0}}, {"extrusion", Vec3{0, 0, -1}}});
    EntityPtr pt = dxf::add_point(doc->modelspace(), {5, 6, 0}, {{"extrusion", Vec3{0, 0, -1}}});
    // The target is the insert point itself, so the move would be zero and no edit results.
    EXPECT_FALSE(drag(txt, 0, GripType::Vertex, 1, 2));
    EXPECT_EQ(GripEditCommand::unsupported_reason(mirrored, 0, GripType::Vertex),
              "裏返し・斜めの面に置いた文字は、グリップでは動かせません");
    // A refused grip yields nothing even when the target is far away, so a caller that skips the
    // reason still gets no geometry.
    EXPECT_FALSE(drag(mirrored, 0, GripType::Vertex, 9, 9));
    // MTEXT and POINT keep world points: the grip stands on them, and they move.
    EXPECT_EQ(GripEditCommand::_grip_point(mtext, 0, GripType::Vertex), dxf::Vec2(3, 4));
    EXPECT_EQ(GripEditCommand::_grip_point(pt, 0, GripType::Vertex), dxf::Vec2(5, 6));
    EXPECT_FALSE(drag(pt, 0, GripType::Vertex, 5, 6));
    CommandHistory history;
    history.execute(std::make_shared<GripEditCommand>(mtext, 0, GripType::Vertex, 13, 9));
    // The stored insert itself must reach the target (13, 9); no x is negated on the way, unlike
    // for the arc and the polyline above.
    EXPECT_TRUE(point(mtext, "insert").is_close({13, 9, 0}));
    history.undo();
    EXPECT_TRUE(point(mtext, "insert").is_close({3, 4, 0}));
}

TEST(GripEdit, MirroredTextsAreRefusedAndMirroredMtextGripsStandOnTheirText) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = dxf::read_file(test::corpus_file("dxf/text_negative_extrusion.dxf"));
    int mtexts = 0, texts = 0;
    for (const EntityPtr& e : doc->modelspace()) {
        if (!is_mirrored_extrusion(*e)) continue;
        if (e->type_id() == dxf::type_ids::MTEXT) {
            ++mtexts;
            const auto g = GripEditCommand::_grip_point(e, 0, GripType::Vertex);
            ASSERT_TRUE(g);
            // The grip must equal the stored insert exactly, because MTEXT is not converted even
            // when its extrusion is mirrored.
            EXPECT_EQ(*g, point(e, "insert").xy()) << e->handle();
            const auto move = drag(e, 0, GripType::Vertex, g->x + 5, g->y - 2);
            ASSERT_TRUE(move) << e->handle();
            // The move must be the plain difference between target and grip. A conversion applied
            // by mistake would turn dx into -5.
            EXPECT_NEAR(std::get<GripMove>(*move).dx, 5, 1e-9);
            EXPECT_NEAR(std::get<GripMove>(*move).dy, -2, 1e-9);
        } else if (e->type_id() == dxf::type_ids::TEXT) {
            ++texts;
            EXPECT_EQ(GripEditCommand::unsupported_reason(e, 0, GripType::Vertex),
                      "裏返し・斜めの面に置いた文字は、グリップでは動かせません");
        }
    }
    // If the drawing held no mirrored texts, the loop would check nothing, so both kinds must have
    // been met.
    EXPECT_GT(mtexts, 0);
    EXPECT_GT(texts, 0);
}

TEST(GripEdit, RefusalsOverARealDrawing) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = dxf::read_file(test::corpus_file("dxf/uncommon.dxf"));
    int dims = 0;
    for (const EntityPtr& e : doc->modelspace()) {
        for (const GripPoint& g : grip_points(*e)) {
            const std::string reason = GripEditCommand::unsupported_reason(e, g.ref, g.type);
            if (!reason.empty()) {
                // A refused grip gives neither a preview nor a change.
                EXPECT_FALSE(drag(e, g.ref, g.type, g.point.x + 3, g.point.y + 4)) << e->handle();
            }
            if (e->type_id() != dxf::type_ids::DIMENSION) continue;
            // Counted once for each grip, not for each dimension, so the limit at the end is a
            // number of dimension grips.
            ++dims;
            const int kind = dimtype_kind(*e);
            // Grip 3 is the dimension text, which can be moved for more kinds than the measured
            // points can: kinds 3 and 4 accept it while their points are refused.
            if (g.ref == 3) {
                EXPECT_EQ(reason.empty(), kind == 0 || kind == 1 || kind == 3 || kind == 4) << e->handle();
            } else if (kind != 0 && kind != 1) {
                EXPECT_EQ(reason, "角度・座標・半径などの寸法の点は、グリップでは動かせません (移動・回転で寸法ごと動かせます)");
            } else {
                EXPECT_EQ(reason, "");
            }
        }
        // Asked directly with reference 0, so the refusal is checked whether or not these types
        // list any grips.
        if (e->type_id() == dxf::type_ids::ELLIPSE || e->type_id() == dxf::type_ids::SPLINE) {
            EXPECT_EQ(GripEditCommand::unsupported_reason(e, 0, GripType::Vertex),
                      "この図形はグリップでは動かせません (移動で図形ごと動かせます)");
        }
    }
    EXPECT_GT(dims, 10);
}

/// Every accepted grip of every entity of a real drawing: the edit moves the
/// grip onto the target (or, for an edge or a quadrant, changes the shape) and
/// undo puts every grip back; block attributes travel with their block.
void grip_round_trip(const char* name, int& accepted, int& refused, int& carried) {
    auto doc = dxf::read_file(test::corpus_file(std::string("dxf/") + name));
    // Reset on entry, so after a call the counts describe that one drawing and do not add up over
    // several.
    accepted = refused = carried = 0;
    for (const EntityPtr& e : doc->modelspace()) {
        const std::vector<GripPoint> grips = grip_points(*e);
        if (grips.empty()) {
            // Types without grips (old-style polylines, hatches) name the move instead.
            ++refused;
            EXPECT_EQ(GripEditCommand::unsupported_reason(e, 0, GripType::Vertex),
                      "この図形はグリップでは動かせません (移動で図形ごと動かせます)")
                << e->dxftype();
            continue;
        }
        for (const GripPoint& g : grips) {
            const std::string what = std::string(name) + " " + e->dxftype() + " " + e->handle();
            if (!GripEditCommand::unsupported_reason(e, g.ref, g.type).empty()) {
                ++refused;
                EXPECT_FALSE(drag(e, g.ref, g.type, g.point.x + 7, g.point.y + 3)) << what;
                continue;
            }
            // Accepted dimension grips are left out of both counts. Their line grip follows only
            // the part of a drag across the line, so the landing check below would not hold for
            // them.
            if (e->type_id() == dxf::type_ids::DIMENSION) continue;
            ++accepted;
            // Insert points of the sub-entities are noted before the edit, in iteration order, to
            // be compared one by one afterwards.
            std::vector<Vec3> subs;
            for (const EntityPtr& sub : e->sub_entities())
                if (sub->is_supported("insert")) subs.push_back(point(sub, "insert"));
            // A fresh history for each grip makes can_undo speak for this edit alone.
            CommandHistory history;
            history.execute(std::make_shared<GripEditCommand>(e, g.ref, g.type, g.point.x + 7, g.point.y + 3));
            ASSERT_TRUE(history.can_undo()) << what;
            // A circle's quadrant grip sets a radius and an edge grip may take only part of the
            // drag, so landing on the target is asked of other vertex grips.
            if (g.type == GripType::Vertex && e->type_id() != dxf::type_ids::CIRCLE) {
                const auto now = GripEditCommand::_grip_point(e, g.ref, g.type);
                ASSERT_TRUE(now) << what;
                EXPECT_TRUE(now->is_close({g.point.x + 7, g.point.y + 3}, 1e-6)) << what;
            }
            std::size_t k = 0;
            for (const EntityPtr& sub : e->sub_entities()) {
                // Sub-entities without an insert were not noted, so they must not advance k
                // either; otherwise the pairs would shift.
                if (!sub->is_supported("insert") || k >= subs.size()) continue;
                // Only types in MOVE_TYPES move as a whole and take their sub-entities along; for
                // other types nothing is asserted about them.
                const bool moves = GripEditCommand::MOVE_TYPES.end() !=
                                   std::find(GripEditCommand::MOVE_TYPES.begin(), GripEditCommand::MOVE_TYPES.end(),
                                             e->dxftype());
                if (moves) {
                    EXPECT_TRUE(point(sub, "insert").is_close(subs[k] + Vec3{7, 3, 0}, 1e-6)) << what;
                    ++carried;
                }
                ++k;
            }
            // Undone before the next grip is tried, because the grip positions in the list were
            // read from the unchanged entity.
            history.undo();
            const std::vector<GripPoint> back = grip_points(*e);
            ASSERT_EQ(back.size(), grips.size()) << what;
            for (std::size_t j = 0; j < back.size(); ++j) EXPECT_TRUE(back[j].point.is_close(grips[j].point, 1e-6)) << what;
        }
    }
}

TEST(GripEdit, EveryGripOfRealDrawingsEditsAndUndoes) {
    PELMIO_REQUIRE_CORPUS();
    int accepted = 0, refused = 0, carried = 0;
    // This drawing supplies the block attributes, so carried is checked before the next call
    // resets it.
    grip_round_trip("multi_insert_with_attribs.dxf", accepted, refused, carried);
    EXPECT_GT(accepted, 0);
    EXPECT_GT(carried, 0);  // the block's attributes went along
    grip_round_trip("transform_hatch_pattern.dxf", accepted, refused, carried);
    EXPECT_GT(accepted, 20);
    EXPECT_GT(refused, 0);  // the hatches
}

TEST(GripEdit, MeasuredPointOfARotatedDimension) {
    auto doc = make_drawing();
    struct Case {
        std::string written;
        double angle;
        dxf::Vec2 along;     // a drag along the dimension direction
        std::string after;   // the text then
        double length;       // the measurement then
    };
    // Cosine and sine of 30 degrees turn the second case's drag of -500 into a vector along the
    // dimension direction.
    const double c = std::cos(30 * DEG), s = std::sin(30 * DEG);
    // A written text that matches the measurement follows it, with its thousands comma: 1000 + 200
    // gives "1,200" and 1000 - 500 gives "500". The placeholder "<>" stays, and so does "1,250",
    // which never matched the measured 1000.
    for (const Case& k : {Case{"1,000", 0, {200, 0}, "1,200", 1200}, Case{"1,000", 30, {-500 * c, -500 * s}, "500", 500},
                          Case{"<>", 0, {200, 0}, "<>", 1200}, Case{"1,250", 0, {200, 0}, "1,250", 1200}}) {
        EntityPtr dim = drawn_dim_of_1000(*doc, k.written, k.angle);
        const Vec3 p3 = point(dim, "defpoint3");
        // Across the direction: the measurement stays, so does the text.
        const dxf::Vec2 across = dxf::Vec2{-std::sin(k.angle * DEG), std::cos(k.angle * DEG)} * 40.0;
        auto g = drag(dim, 2, GripType::Vertex, p3.x + across.x, p3.y + across.y);
        ASSERT_TRUE(g);
        // An empty text in the result means the written text is left alone, which is different
        // from writing an empty one.
        EXPECT_FALSE(std::get<GripDim>(*g).text) << k.written;
        g = drag(dim, 2, GripType::Vertex, p3.x + k.along.x, p3.y + k.along.y);
        ASSERT_TRUE(g);
        const auto& d = std::get<GripDim>(*g);
        EXPECT_EQ(d.text.value_or(k.written), k.after) << k.written << " at " << k.angle;
        // Moving a measured point leaves the dimension line where it is, so defpoint must not be
        // among the changed points.
        EXPECT_FALSE(d.points.contains("defpoint"));
        CommandHistory history;
        history.execute(std::make_shared<GripEditCommand>(dim, 2, GripType::Vertex, p3.x + k.along.x, p3.y + k.along.y));
        EXPECT_EQ(text(dim, "text"), k.after);
        // The measurement is read back from the entity, so it is checked even where the written
        // text does not show it.
        EXPECT_NEAR(*dim_length_value(*dim), k.length, 1e-6);
    }
}

TEST(GripEdit, AlignedDimensionKeepsItsLineDistanceAndReadsUpright) {
    auto doc = make_drawing();
    dxf::DimStyleOverride made = dxf::add_aligned_dim(doc->modelspace(), {0, 0, 0}, {100, 0, 0}, 20);
    dxf::render(made);
    EntityPtr dim = made.dimension();
    // Drag the second point over to the left: the line would read upside down.
    CommandHistory history;
    // The direction from (0, 0) to (-100, -10) is about 186 degrees, which would read upside down.
    // The upright angle is about 6, and the points must change places to run along it.
    history.execute(std::make_shared<GripEditCommand>(dim, 2, GripType::Vertex, -100, -10));
    const Vec3 p2 = point(dim, "defpoint2"), p3 = point(dim, "defpoint3");
    const double a = number(dim, "angle");
    EXPECT_TRUE(a <= 90.000001 || a >= 270.000001) << a;
    // A negative product would mean the angle was turned upright but the two points were left in
    // their old order.
    EXPECT_GE((p3 - p2).xy().dot({std::cos(a * DEG), std::sin(a * DEG)}), 0.0);
    // The dimension line stays 20 from the measured line.
    const dxf::Vec2 dir = (p3 - p2).xy().normalized();
    // The determinant with a unit direction is the distance from the measured line; its sign, the
    // side of the line, is not checked.
    EXPECT_NEAR(std::abs((point(dim, "defpoint") - p2).xy().det(dir)), 20.0, 1e-9);
}

TEST(GripEdit, DimensionLineLocationCarriesAUserPlacedText) {
    auto doc = make_drawing();
    EntityPtr dim = drawn_dim_of_1000(*doc, "<>");
    // Along the line nothing changes.
    const Vec3 dp = point(dim, "defpoint");
    // The line is horizontal, so a shift of 50 in x slides it along itself and changes nothing.
    EXPECT_FALSE(drag(dim, 0, GripType::Vertex, dp.x + 50, dp.y));
    // Without a user-placed text only the line moves.
    auto g = drag(dim, 0, GripType::Vertex, dp.x + 50, dp.y + 30);
    ASSERT_TRUE(g);
    // One entry means that the text midpoint is not in the result, so its place is not fixed by
    // this edit.
    EXPECT_EQ(std::get<GripDim>(*g).points.size(), 1u);
    EXPECT_TRUE(std::get<GripDim>(*g).points.at("defpoint").is_close({dp.x, dp.y + 30, 0}, 1e-9));
    // The text dragged: bit 128 carries it, and the text goes along with the line.
    const Vec3 tm = point(dim, "text_midpoint");
    CommandHistory history;
    history.execute(std::make_shared<GripEditCommand>(dim, 3, GripType::Center, tm.x + 100, tm.y + 10));
    EXPECT_NE(std::get<std::int64_t>(*dim->get("dimtype")) & 128, 0);
    EXPECT_TRUE(point(dim, "text_midpoint").is_close({tm.x + 100, tm.y + 10, tm.z}, 1e-9));
    g = drag(dim, 0, GripType::Vertex, dp.x, dp.y + 30);
    ASSERT_TRUE(g);
    // The text was placed 10 up by hand and the line now moves 30 up, so it ends 40 above its
    // first position.
    EXPECT_TRUE(std::get<GripDim>(*g).points.at("text_midpoint").is_close({tm.x + 100, tm.y + 40, tm.z}, 1e-9));
    // The same drag is now written, so preview and stored result are held to the same text
    // position.
    history.execute(std::make_shared<GripEditCommand>(dim, 0, GripType::Vertex, dp.x, dp.y + 30));
    EXPECT_TRUE(point(dim, "text_midpoint").is_close({tm.x + 100, tm.y + 40, tm.z}, 1e-9));
}

TEST(GripEdit, RadiusDimensionTextMovesAndItsPointsAreRefused) {
    auto doc = make_drawing();
    dxf::DimStyleOverride made = dxf::add_radius_dim(doc->modelspace(), {0, 0, 0}, 50, 45);
    dxf::render(made);
    EntityPtr dim = made.dimension();
    // An empty reason means the grip is accepted.
    EXPECT_EQ(GripEditCommand::unsupported_reason(dim, 3, GripType::Center), "");
    EXPECT_EQ(GripEditCommand::unsupported_reason(dim, 0, GripType::Vertex),
              "角度・座標・半径などの寸法の点は、グリップでは動かせません (移動・回転で寸法ごと動かせます)");
    const Vec3 tm = point(dim, "text_midpoint");
    EXPECT_TRUE(drag(dim, 3, GripType::Center, tm.x + 5, tm.y));
}

TEST(GripEdit, UndoReturnsToTheShownBlockForeignOrOwn) {
    auto doc = make_drawing();
    for (bool own : {false, true}) {
        EntityPtr dim = drawn_dim_of_1000(*doc, "1,000");
        const std::string first = text(dim, "geometry");
        // Listing the block name here marks the picture as one of the program's own, which may be
        // deleted once it is replaced.
        if (own) redrawn_dim_blocks(*doc).insert(first);
        const dxf::Snapshot before = dxf::snapshot(*dim);
        const std::size_t blocks = doc->blocks().size();
        CommandHistory history;
        // Moving the measured point from 1000 to 1300 changes the text, which forces a new picture
        // to be drawn.
        history.execute(std::make_shared<GripEditCommand>(dim, 2, GripType::Vertex, 1300, 0));
        EXPECT_EQ(text(dim, "text"), "1,300");
        const std::string drawn = text(dim, "geometry");
        ASSERT_NE(drawn, first);
        // A foreign picture stays in the document after the edit, while an own one is removed when
        // the new one takes over.
        EXPECT_EQ(doc->blocks().exists(first), !own);
        // Repeated undo and redo must not pile up picture blocks. After the last redo there may be
        // one more than at the start, for the kept foreign picture.
        for (int k = 0; k < 10; ++k) {
            history.undo();
            history.redo();
        }
        EXPECT_LE(doc->blocks().size(), blocks + 1);
        history.undo();
        EXPECT_EQ(text(dim, "text"), "1,000");
        EXPECT_EQ(point(dim, "defpoint3"), Vec3(1000, 0, 0));
        if (!own) {
            // The foreign picture was never deleted and is shown again.
            EXPECT_EQ(text(dim, "geometry"), first);
            // Full attribute equality is asked of the foreign case alone; an own picture was
            // deleted, so undo may show a block with another name.
            EXPECT_EQ(dim->attribs(), before.attribs);
        }
        EXPECT_TRUE(doc->blocks().exists(text(dim, "geometry")));
        // After the final undo the block count is back at its start in both cases, so the edited
        // picture is gone too.
        EXPECT_EQ(doc->blocks().size(), blocks);
    }
}

TEST(GripEdit, LockedLayerRefusesTheWholeEdit) {
    auto doc = make_drawing();
    testing::add_layer(*doc, "L", true);
    EntityPtr line = testing::add_line(*doc, {0, 0, 0}, {1, 0, 0}, "L");
    CommandHistory history;
    auto cmd = std::make_shared<GripEditCommand>(line, 1, GripType::Vertex, 5, 5);
    // The undo label table knows the edit by its class name.
    EXPECT_EQ(cmd->description(), "GripEditCommand");
    // A locked layer does not raise: execute returns, the line keeps its end and nothing is
    // recorded to undo.
    history.execute(cmd);
    EXPECT_FALSE(history.can_undo());
    EXPECT_EQ(point(line, "end"), Vec3(1, 0, 0));
}

TEST(CircleThrough3, CentreAndRadiusOrNothing) {
    // The points lie on a unit circle around (1e6, 1e6). Squares of such coordinates are near
    // 1e12, so a formula that does not first shift towards the origin would lose digits of the
    // radius.
    auto c = circle_through_3({1e6 + 1, 1e6}, {1e6, 1e6 + 1}, {1e6 - 1, 1e6});
    ASSERT_TRUE(c);
    EXPECT_NEAR((*c)[0], 1e6, 1e-6);
    EXPECT_NEAR((*c)[1], 1e6, 1e-6);
    EXPECT_NEAR((*c)[2], 1.0, 1e-9);
    EXPECT_FALSE(circle_through_3({0, 0}, {1, 1}, {2, 2}));
    // With two of the three points equal, many circles fit, so nothing is returned, as for points
    // on one line.
    EXPECT_FALSE(circle_through_3({3, 3}, {3, 3}, {5, 1}));
}

TEST(DimPreviewPoints, TextMoveAndExtensionAndDimensionLines) {
    auto doc = make_drawing();
    EntityPtr dim = drawn_dim_of_1000(*doc, "<>");
    const Vec3 tm = point(dim, "text_midpoint");
    // When only the text moves, the preview is a single segment from its old place to the new one.
    const auto text_only = GripEditCommand::dim_preview_points(dim, {{"text_midpoint", {9, 9, 0}}});
    ASSERT_EQ(text_only.size(), 2u);
    EXPECT_EQ(text_only[0], tm.xy());
    EXPECT_EQ(text_only[1], dxf::Vec2(9, 9));
    // The four points form one path: up the first extension line, along the dimension line at y =
    // 200 and down to the moved point (800, -50). The points not passed in come from the entity.
    const auto lines = GripEditCommand::dim_preview_points(dim, {{"defpoint3", {800, -50, 0}}});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].is_close({0, 0}));
    EXPECT_TRUE(lines[1].is_close({0, 200}, 1e-9));
    EXPECT_TRUE(lines[2].is_close({800, 200}, 1e-9));
    EXPECT_TRUE(lines[3].is_close({800, -50}));
}

} // namespace
} // namespace pelmio
