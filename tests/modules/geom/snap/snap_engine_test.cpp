/*
 * Builds small drawings in memory and checks which points the snap engine collects from them, what
 * its searches return, and how updates, invalidation and a stop flag change the answers. Tests of
 * a single entity's points mostly go through points_of, which needs no cache; the others fill a
 * Drawing, build the cache and then search or read rows. Edits made to a drawing after build_cache
 * reach the engine only through update_entities or another build, so the order of these steps
 * matters in each test. Expected positions are worked out by hand from the coordinates drawn.
 */
#include "modules/geom/snap/snap_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "dxf/model/registry.h"
#include "modules/geom/circle_arc_geom/circle_arc_geom.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

// SnapPoint::mode is compared as a plain int, so the enum values are cast once here. They are not
// the bits that set_modes takes; those come from snap_bit.
constexpr int END = static_cast<int>(SnapMode::ENDPOINT);
constexpr int MID = static_cast<int>(SnapMode::MIDPOINT);
constexpr int CEN = static_cast<int>(SnapMode::CENTER);
constexpr int QUA = static_cast<int>(SnapMode::QUADRANT);
constexpr int INS = static_cast<int>(SnapMode::INSERTION);

// The model space is a reference into the document that doc owns, so doc has to stay declared
// first: members are initialised in order of declaration, and ms reads doc.
struct Drawing {
    std::unique_ptr<dxf::Document> doc = dxf::new_document();
    dxf::BlockLayout& ms = doc->modelspace();
};

// Runs the collector on one entity with a fresh engine and no build_cache. Other entities of the
// same drawing, or points of an earlier call, therefore cannot get into the counts.
std::vector<SnapPoint> points_of(const dxf::EntityPtr& e) {
    SnapEngine engine;
    std::vector<SnapPoint> out;
    engine._points_for(e, e, 0, out);
    return out;
}

int count_kind(const std::vector<SnapPoint>& pts, int mode) {
    return static_cast<int>(std::count_if(pts.begin(), pts.end(), [&](const SnapPoint& p) { return p.mode == mode; }));
}

// True when at least one point of the given kind lies within tol of p, the limit included. The
// tolerance absorbs rounding in positions that come from sines, cosines or block transforms.
bool has_point(const std::vector<SnapPoint>& pts, Vec2 p, int mode, double tol = 1e-9) {
    return std::any_of(pts.begin(), pts.end(),
                       [&](const SnapPoint& s) { return s.mode == mode && s.point.distance(p) <= tol; });
}

TEST(SnapHelpers, StoredFlagsOfTheFirstRevisionGainTheKindsTheyCoveredThen) {
    EXPECT_EQ(migrate_snap_flags(33, 1), 33u | 8u | 256u | 512u);
    // Flags already at revision 2 come back untouched, while the same 33 read as revision 1
    // becomes 33 + 8 + 256 + 512 = 809.
    EXPECT_EQ(migrate_snap_flags(33, 2), 33u);
    EXPECT_EQ(migrate_snap_flags(2, 1), 2u);
    EXPECT_EQ(migrate_snap_flags(1023, 0) & snap_bit(SnapMode::TANGENT), snap_bit(SnapMode::TANGENT));
    // The tangent kind survives migration when it was stored, as above, but is not added to flags
    // that lacked it.
    EXPECT_EQ(migrate_snap_flags(1, 1) & snap_bit(SnapMode::TANGENT), 0u);
    EXPECT_EQ(DEFAULT_SNAP_MODES, 1023u - 128u);
}

TEST(SnapHelpers, SegmentsClampTheirFoot) {
    // Where lines meet on their extensions is the maths library's to test (math_intersect_test).
    const auto q = nearest_point_on_segment(-3, 4, 0, 0, 10, 0);
    // The foot of (-3, 4) on the line would be (-3, 0), before the start, so it is pulled back to
    // (0, 0).
    ASSERT_TRUE(q);
    EXPECT_EQ(*q, Vec2(0, 0));
    EXPECT_EQ(*nearest_point_on_segment(4, 4, 0, 0, 10, 0), Vec2(4, 0));
    // A segment of no length has no direction to project on and gives no point, not its own
    // position.
    EXPECT_FALSE(nearest_point_on_segment(1, 1, 2, 2, 2, 2));
}

TEST(SnapCandidates, ClosedPolylinesAndArcsGiveTheirListedPoints) {
    Drawing d;
    const dxf::PointList square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const auto lw = dxf::add_lwpolyline(d.ms, square, "xy", true);
    auto pts = points_of(lw);
    EXPECT_EQ(count_kind(pts, END), 4);
    EXPECT_EQ(count_kind(pts, MID), 4);
    EXPECT_TRUE(has_point(pts, {0, 5}, MID));  // the closing span

    const auto old = dxf::add_polyline2d(d.ms, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true);
    pts = points_of(old);
    EXPECT_EQ(count_kind(pts, END), 4);
    // The older polyline type gives no midpoint for its closing span: four corners but three
    // midpoints, where the lightweight one above gives four.
    EXPECT_EQ(count_kind(pts, MID), 3);

    const auto arc = dxf::add_arc(d.ms, {0, 0, 0}, 10, 350, 100);
    pts = points_of(arc);
    // The arc runs from 350° through 0° to 100°, so it passes the quadrants at 0° and 90° only. A
    // plain test of start <= angle <= end would miss both, because the start is the larger number.
    EXPECT_EQ(count_kind(pts, QUA), 2);
    EXPECT_TRUE(has_point(pts, {10, 0}, QUA));
    EXPECT_TRUE(has_point(pts, {0, 10}, QUA));
    EXPECT_EQ(count_kind(pts, END), 2);
    EXPECT_EQ(count_kind(pts, CEN), 1);

    // Equal start and end angles mean a whole turn, not an empty arc, hence all four quadrants.
    const auto full = dxf::add_arc(d.ms, {0, 0, 0}, 10, 30, 30);
    EXPECT_EQ(count_kind(points_of(full), QUA), 4);
}

TEST(SnapCandidates, ABulgedSpanOffersTheMidpointOfItsArc) {
    Drawing d;
    // A half circle from (0, 0) to (10, 0), counter-clockwise: it dips to (5, -5).
    const auto lw = dxf::add_lwpolyline(d.ms, {{0, 0, 0, 0, 1}, {10, 0, 0, 0, 0}}, "xyseb");
    // The last number of a vertex is the bulge of the span that follows it. A bulge of 1 over a
    // chord of 10 gives a radius of 5 around (5, 0), which puts the middle of the arc 5 below the
    // chord.
    const auto pts = points_of(lw);
    EXPECT_TRUE(has_point(pts, {5, -5}, MID)) << "midpoint on the arc";
    EXPECT_FALSE(has_point(pts, {5, 0}, MID)) << "the chord's midpoint is off the drawn line";
    // The bulged span gives no straight segment.
    SnapEngine engine;
    engine.build_cache(*d.doc);
    EXPECT_TRUE(engine.segment_rows().empty());
}

TEST(SnapCandidates, MirroredCirclesAndArcsSitWhereTheyAreSeen) {
    Drawing d;
    // With the extrusion along −Z the stored coordinates are in a system whose x axis is reversed,
    // so a stored (x, y) is seen at (-x, y).
    const dxf::DxfAttribs minus_z{{"extrusion", Vec3{0, 0, -1}}};
    // Seen from +Z this circle's centre is at (-20, 5).
    const auto circle = dxf::add_circle(d.ms, {20, 5, 0}, 3, minus_z);
    auto pts = points_of(circle);
    EXPECT_TRUE(has_point(pts, {-20, 5}, CEN));
    // The quadrants are taken around the mirrored centre: -20 + 3 = -17 in x, and 5 + 3 = 8 in y
    // for the next one.
    EXPECT_TRUE(has_point(pts, {-17, 5}, QUA));
    EXPECT_TRUE(has_point(pts, {-20, 8}, QUA));

    // An arc from 0° to 90° on −Z is, from +Z, the arc from 90° to 180°.
    const auto arc = dxf::add_arc(d.ms, {0, 0, 0}, 10, 0, 90, true, minus_z);
    pts = points_of(arc);
    EXPECT_TRUE(has_point(pts, {-10, 0}, END));
    EXPECT_TRUE(has_point(pts, {0, 10}, END));
    SnapEngine engine;
    engine.build_cache(*d.doc);
    const auto rows = engine.circle_rows();
    ASSERT_EQ(rows.size(), 2u);
    // A full circle's row carries NaN for its angles, so code reading rows must test for that
    // before comparing angles.
    EXPECT_TRUE(std::isnan(rows[0].start));
    EXPECT_NEAR(rows[0].cx, -20, 1e-12);
    // Mirroring turns an angle a into 180 - a and reverses the direction. Start and end are
    // swapped to keep the row counter-clockwise: 0 to 90 becomes 90 to 180.
    EXPECT_NEAR(rows[1].start, 90, 1e-12);
    EXPECT_NEAR(rows[1].end, 180, 1e-12);
}

TEST(SnapCandidates, BlockPartsAreTakenUnderTheirBudgets) {
    Drawing d;
    auto block = d.doc->blocks().new_block("部品");
    for (int i = 0; i < 1000; ++i) dxf::add_point(*block, {double(i), 0, 0});
    dxf::add_text(*block, "文字", {{"insert", Vec3{0, 50, 0}}});
    const auto ref = dxf::add_blockref(d.ms, "部品", {1000, 1000, 0});
    auto pts = points_of(ref);
    EXPECT_EQ(count_kind(pts, INS), 1) << "text in a block gives no base point";
    // The block holds 1000 points, more than one reference may contribute, so the count stops at
    // the limit for a single reference.
    EXPECT_EQ(count_kind(pts, static_cast<int>(SnapMode::NODE)), INSERT_EXPAND_PER_REF);
    // Parts carry the reference as their entity, since the reference is what stands in the model
    // space and can be updated or hidden there.
    for (const SnapPoint& p : pts) EXPECT_EQ(p.entity, ref);

    // 100 references use the 40,000 parts of one build; the rest give their insertion point only.
    Drawing many;
    auto big = many.doc->blocks().new_block("部品");
    for (int i = 0; i < 1000; ++i) dxf::add_point(*big, {double(i), 0, 0});
    for (int r = 0; r < 110; ++r) dxf::add_blockref(many.ms, "部品", {0, 100.0 * r, 0});
    SnapEngine engine;
    engine.build_cache(*many.doc);
    const auto all = engine.candidates();
    // 110 references at 400 parts each would come to 44,000. The first 100 use up the whole budget
    // and the last ten add nothing but their insertion points, which the next line counts.
    EXPECT_EQ(count_kind(all, static_cast<int>(SnapMode::NODE)), INSERT_EXPAND_BUDGET);
    EXPECT_EQ(count_kind(all, INS), 110);
}

TEST(SnapCandidates, NestedReferencesBelongToTheOutermostAndStopAtTwoLevels) {
    Drawing d;
    auto inner = d.doc->blocks().new_block("内");
    dxf::add_line(*inner, {0, 0, 0}, {1, 0, 0});
    auto middle = d.doc->blocks().new_block("中");
    dxf::add_blockref(*middle, "内", {10, 0, 0});
    auto outer = d.doc->blocks().new_block("外");
    dxf::add_blockref(*outer, "中", {100, 0, 0});
    const auto top = dxf::add_blockref(d.ms, "外", {1000, 0, 0});
    const auto pts = points_of(top);
    // Own insertion point, the middle reference's, the inner one's (second
    // level: only its insertion point, no line).
    EXPECT_EQ(count_kind(pts, INS), 3);
    // The offsets of the three references add up: 1000 + 100 + 10 = 1110.
    EXPECT_TRUE(has_point(pts, {1110, 0}, INS));
    EXPECT_EQ(count_kind(pts, END), 0);
    for (const SnapPoint& p : pts) EXPECT_EQ(p.entity, top);

    // One level less and the line's ends come through.
    const auto one = dxf::add_blockref(d.ms, "中", {0, 500, 0});
    // Here the line lies one reference deeper than the top one, within the limit. Its start is at
    // 0 + 10 = 10 and its end at 11, both raised by 500.
    const auto pts1 = points_of(one);
    EXPECT_TRUE(has_point(pts1, {10, 500}, END));
    EXPECT_TRUE(has_point(pts1, {11, 500}, END));
}

TEST(SnapCandidates, PolyfaceMeshesOfferTheirVerticesButNotTheirFaceRecords) {
    Drawing d;
    auto mesh = dxf::create_entity("POLYLINE");
    // In DXF, flag 64 on a POLYLINE marks a polyface mesh. Its VERTEX records then come in two
    // sorts: 128 with 64 is a real position, 128 alone is a face that only refers to vertices by
    // index.
    mesh->set("flags", std::int64_t{64});
    auto vertex = [&](Vec3 p, std::int64_t flags) {
        auto v = dxf::create_entity("VERTEX");
        v->set("location", p);
        v->set("flags", flags);
        mesh->add_sub_entity(v);
    };
    vertex({0, 0, 0}, 128 | 64);
    vertex({10, 0, 0}, 128 | 64);
    vertex({10, 10, 0}, 128 | 64);
    // A face record: its location is meaningless (0, 0 here would be a fake end point).
    vertex({55, 55, 0}, 128);
    d.ms.add_entity(mesh);
    const auto pts = points_of(mesh);
    EXPECT_EQ(count_kind(pts, END), 3);
    EXPECT_FALSE(has_point(pts, {55, 55}, END));
    // Three vertices of an open mesh form two spans. A midpoint towards the face record would make
    // it three.
    EXPECT_EQ(count_kind(pts, MID), 2);
}

TEST(SnapCandidates, TextIsReadAtItsAnchorOnlyAtTopLevel) {
    Drawing d;
    const auto left = dxf::add_text(d.ms, "左", {{"insert", Vec3{1, 2, 0}}});
    EXPECT_TRUE(has_point(points_of(left), {1, 2}, INS));
    // With a horizontal alignment other than left the text hangs on align_point, so the point is
    // expected at (7, 8) and not at the insert, which is still stored.
    const auto centred = dxf::add_text(
        d.ms, "中", {{"insert", Vec3{1, 2, 0}}, {"align_point", Vec3{7, 8, 0}}, {"halign", std::int64_t{1}}});
    EXPECT_TRUE(has_point(points_of(centred), {7, 8}, INS));
    const auto ellipse = dxf::add_ellipse(d.ms, {0, 0, 0}, {4, 0, 0}, 0.5);
    const auto pts = points_of(ellipse);
    // The minor axis is the major one times the ratio, 4 * 0.5 = 2, turned by 90°.
    EXPECT_TRUE(has_point(pts, {0, 2}, QUA));
    EXPECT_TRUE(has_point(pts, {-4, 0}, QUA));
}

TEST(SnapCandidates, TheGridIgnoresStrayPointsFromTwoThousandCandidates) {
    // 1980 (or 1979) points in a 100 x 100 square and ten far away on each side.
    auto cell_for = [](int body) {
        Drawing d;
        // Rows of 45 points, 2.2 apart: x reaches 44 * 2.2 = 96.8 and y stays below 100.
        for (int i = 0; i < body; ++i) dxf::add_point(d.ms, {double(i % 45) * 2.2, double(i / 45) * 2.2, 0});
        for (int i = 0; i < 10; ++i) {
            dxf::add_point(d.ms, {-1e6 - i, 0, 0});
            dxf::add_point(d.ms, {1e6 + i, 0, 0});
        }
        SnapEngine engine;
        engine.build_cache(*d.doc);
        EXPECT_EQ(engine.candidate_count(), static_cast<std::size_t>(body + 20));
        return engine.grid_cell();
    };
    // The strays count towards the threshold: 1980 + 20 = 2000 candidates reach it and the cells
    // fit the square, while 1979 + 20 = 1999 do not and the cells stretch over the two million
    // units between the strays.
    EXPECT_LT(cell_for(1980), 10.0);
    EXPECT_GT(cell_for(1979), 1000.0);

    Drawing empty;
    SnapEngine engine;
    engine.build_cache(*empty.doc);
    // With no candidates there is no extent to derive a cell from, so the default size stands and
    // even a huge radius finds nothing.
    EXPECT_FALSE(engine.find_nearest({0, 0}, 1e9));
    EXPECT_EQ(engine.grid_cell(), SNAP_DEFAULT_GRID_CELL);
}

// ------------------------------------------------------------------ searches

TEST(SnapSearch, ACandidatePointBeatsACloserIntersection) {
    Drawing d;
    // Lines crossing at (0, 0); the cursor 3 units from the crossing and 8
    // from the end of a third line.
    dxf::add_line(d.ms, {-100, 0, 0}, {300, 0, 0});
    // The uneven lengths keep the midpoints away from the crossing: from -100 to 300 the middle is
    // at 100. Running from -100 to 100, both lines would have a midpoint exactly on the crossing
    // and hide what is tested.
    dxf::add_line(d.ms, {0, -100, 0}, {0, 300, 0});
    dxf::add_line(d.ms, {3, 8 + 0.0, 0}, {50, 50, 0});
    SnapEngine engine;
    engine.build_cache(*d.doc);
    // Both are inside the radius of 10, the end point at 8 and the crossing at 3. Intersections
    // are a fallback for when no candidate point is in reach, so distance does not decide between
    // the two.
    const auto hit = engine.find_nearest({3, 0}, 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->mode, END);
    EXPECT_EQ(hit->point, Vec2(3, 8));
    EXPECT_EQ(hit->mode_name, "端点");
    // Without the end point kind the crossing is found.
    engine.set_modes(DEFAULT_SNAP_MODES & ~snap_bit(SnapMode::ENDPOINT));
    // The kinds act on the search and not on what is collected, so the cache built before the
    // change still serves.
    const auto cross = engine.find_nearest({3, 0}, 10);
    ASSERT_TRUE(cross);
    EXPECT_EQ(cross->mode, static_cast<int>(SnapMode::INTERSECTION));
    EXPECT_NEAR(cross->point.distance({0, 0}), 0, 1e-12);
    // A crossing belongs to two lines, so it names no entity; callers have to allow for null here.
    EXPECT_FALSE(cross->entity);
}

TEST(SnapSearch, OnlyAStrictlyCloserTangentWins) {
    const Vec2 from{2, 0};
    const Vec2 tangent = tangent_points(from, {0, 0}, 1).front();
    // The cursor is 0.25 from the tangent point, the distance that the end points below have to
    // tie with or exceed.
    const Vec2 cursor{tangent.x, tangent.y + 0.25};
    auto search = [&](Vec2 line_start) {
        Drawing d;
        dxf::add_circle(d.ms, {0, 0, 0}, 1);
        dxf::add_line(d.ms, {line_start.x, line_start.y, 0}, {line_start.x + 5, line_start.y + 5, 0});
        SnapEngine engine;
        engine.set_modes(ALL_SNAP_MODES_MASK);
        engine.build_cache(*d.doc);
        // The empty filter hides nothing, and from is the previous point that the tangent is drawn
        // from.
        return engine.find_nearest(cursor, 1, {}, from);
    };
    // An end point exactly on the tangent point: the same distance, the end point stays.
    auto hit = search(tangent);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->mode, END);
    // Moved a little away, the tangent point is strictly closer and wins.
    hit = search({tangent.x + 0.01, tangent.y});
    // The end point is now sqrt(0.25² + 0.01²), about 0.2502, from the cursor against 0.25 for the
    // tangent point. That small lead is enough.
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->mode, static_cast<int>(SnapMode::TANGENT));
    EXPECT_NEAR(hit->point.distance(tangent), 0, 1e-12);

    // No previous point: no tangent and no perpendicular, whatever the kinds.
    Drawing d;
    dxf::add_circle(d.ms, {0, 0, 0}, 1);
    SnapEngine engine;
    engine.set_modes(snap_bit(SnapMode::TANGENT) | snap_bit(SnapMode::PERPENDICULAR));
    engine.build_cache(*d.doc);
    EXPECT_FALSE(engine.find_nearest(cursor, 1));
    EXPECT_FALSE(engine.find_nearest({0, 1.05}, 1));
    // The perpendicular from (0, 5) runs through the circle's centre and meets the circle at (0,
    // 1), 0.05 from the cursor.
    const auto foot = engine.find_nearest({0, 1.05}, 1, {}, Vec2{0, 5});
    ASSERT_TRUE(foot);
    EXPECT_EQ(foot->mode, static_cast<int>(SnapMode::PERPENDICULAR));
    EXPECT_NEAR(foot->point.y, 1, 1e-12);
}

TEST(SnapSearch, PerpendicularFeetStayOnTheSegmentAndOffThePreviousPoint) {
    Drawing d;
    dxf::add_line(d.ms, {0, 0, 0}, {10, 0, 0});
    SnapEngine engine;
    engine.set_modes(snap_bit(SnapMode::PERPENDICULAR));
    engine.build_cache(*d.doc);
    // The foot depends on the previous point and not on the cursor: (5, 7) drops to (5, 0), about
    // 1.12 from the cursor. In the next search (13, 7) would drop to (13, 0), also about 1.12 away
    // and inside the radius, so only its place beyond the end at 10 rules it out.
    const auto foot = engine.find_nearest({4, 0.5}, 2, {}, Vec2{5, 7});
    ASSERT_TRUE(foot);
    EXPECT_EQ(foot->point, Vec2(5, 0));
    // The foot would lie on the extension.
    EXPECT_FALSE(engine.find_nearest({12, 0.5}, 3, {}, Vec2{13, 7}));
    // The previous point on the line itself.
    EXPECT_FALSE(engine.find_nearest({4, 0.5}, 2, {}, Vec2{5, 0}));
}

TEST(SnapSearch, ShortSegmentsMeetOnTheirExtensionsWithinTheRadius) {
    Drawing d;
    dxf::add_line(d.ms, {-10, 0, 0}, {-1, 0, 0});
    dxf::add_line(d.ms, {0, 1, 0}, {0, 10, 0});
    SnapEngine engine;
    engine.set_modes(snap_bit(SnapMode::INTERSECTION));
    engine.build_cache(*d.doc);
    // The crossing at (0, 0) lies one unit beyond the near end of each segment and about 0.71 from
    // the cursor. Clamping to the segments would lose it.
    const auto hit = engine.find_nearest({-0.5, 0.5}, 2);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->point.distance({0, 0}), 0, 1e-12);
}

TEST(SnapSearch, NearestOnAnArcOffersNothingBeyondItsEnds) {
    Drawing d;
    dxf::add_arc(d.ms, {0, 0, 0}, 10, 0, 90);
    SnapEngine engine;
    engine.set_modes(snap_bit(SnapMode::NEAREST));
    engine.build_cache(*d.doc);
    const auto on = engine.find_nearest({7.5, 7.5}, 2);
    ASSERT_TRUE(on);
    EXPECT_NEAR(on->point.distance({0, 0}), 10, 1e-9);
    // The cursor sits just below 0°. The full circle passes about 0.55 away and the arc's end is
    // about 1.12 away, both inside the radius, yet neither is offered: the foot is off the arc and
    // is not moved to the end.
    EXPECT_FALSE(engine.find_nearest({10.5, -1}, 2));
}

TEST(SnapSearch, TheCornerReadIgnoresTheKindsAndTextBasePoints) {
    Drawing d;
    dxf::add_line(d.ms, {0, 0, 0}, {10, 0, 0});
    dxf::add_text(d.ms, "注記", {{"insert", Vec3{20, 0, 0}}});
    dxf::add_point(d.ms, {30, 0, 0});
    // The block is left empty so that the reference offers its insertion point and nothing else.
    d.doc->blocks().new_block("記号");
    dxf::add_blockref(d.ms, "記号", {40, 0, 0});
    SnapEngine engine;
    engine.set_modes(snap_bit(SnapMode::NEAREST));
    engine.build_cache(*d.doc);
    // Only the nearest kind is switched on, which would rule out end points in find_nearest. The
    // corner search does not look at the switches.
    const auto end = engine.find_nearest_endpoint({10.5, 0.2}, 1);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->point, Vec2(10, 0));
    EXPECT_FALSE(engine.find_nearest_endpoint({20.2, 0}, 1)) << "a text's base point is not a corner";
    EXPECT_EQ(engine.find_nearest_endpoint({30.2, 0}, 1)->mode, static_cast<int>(SnapMode::NODE));
    EXPECT_EQ(engine.find_nearest_endpoint({40.2, 0}, 1)->mode, INS);
}

TEST(SnapSearch, TheRadiusIsExclusiveAndTheFirstFiledWinsATie) {
    Drawing d;
    const auto a = dxf::add_point(d.ms, {1, 0, 0});
    const auto b = dxf::add_point(d.ms, {-1, 0, 0});
    SnapEngine engine;
    engine.build_cache(*d.doc);
    // Both points are exactly 1 from the cursor, so a radius of 1.0 excludes them and 1.5 admits
    // them as a tie.
    EXPECT_FALSE(engine.find_nearest({0, 0}, 1.0));
    const auto hit = engine.find_nearest({0, 0}, 1.5);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->entity, a);
    // Invalidated (a layout shown): nothing at all, not even an intersection.
    engine.invalidate();
    EXPECT_FALSE(engine.find_nearest({0, 0}, 100));
    EXPECT_FALSE(engine.find_nearest_endpoint({0, 0}, 100));
    // Both entities still exist, but a stale engine takes no updates: adding two entities to
    // dropped caches would make a partial drawing look complete. Only a full build brings it back.
    EXPECT_EQ(engine.update_entities({a, b}), 0u);
}

// Makes a filter for drawings that use the layers "0" and "隠". The first argument names the layers
// to hide, the second the handles of single entities hidden on their own; with both empty,
// everything passes.
PickFilter hiding(const std::vector<std::string>& hidden_layers, HandleSet hidden = {}) {
    return PickFilter(LayerPickScope(std::make_shared<const ShownLayers>(std::vector<std::string>{"0", "隠"},
                                                                     hidden_layers),
                                 make_handle_set(std::move(hidden))));
}

TEST(SnapSearch, NothingHiddenIsReturned) {
    Drawing d;
    const dxf::DxfAttribs on_hidden{{"layer", std::string("隠")}};
    dxf::add_line(d.ms, {-10, 0, 0}, {20, 0, 0});
    dxf::add_line(d.ms, {0, -10, 0}, {0, 20, 0});
    dxf::add_line(d.ms, {-10, -10, 0}, {20, 20, 0}, on_hidden);  // crosses at (0, 0) too
    dxf::add_point(d.ms, {0.5, 0.5, 0}, on_hidden);
    const auto shown_point = dxf::add_point(d.ms, {8, -3, 0});
    SnapEngine engine;
    engine.build_cache(*d.doc);
    const PickFilter filter = hiding({"隠"});
    // The hidden point is about 0.14 from the cursor and the crossing about 0.57. Hidden entities
    // must drop out while the search runs; dropping only the final winner would leave nothing
    // instead of the visible crossing.
    const auto hit = engine.find_nearest({0.4, 0.4}, 2, filter);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->mode, static_cast<int>(SnapMode::INTERSECTION));
    EXPECT_NEAR(hit->point.distance({0, 0}), 0, 1e-12);
    // Without the filter the hidden point is nearer.
    EXPECT_EQ(engine.find_nearest({0.4, 0.4}, 2)->mode, static_cast<int>(SnapMode::NODE));
    // A temporarily hidden entity is left out like a hidden layer.
    EXPECT_TRUE(engine.find_nearest_endpoint({8.1, -3}, 1, hiding({})));
    // Same point and cursor as above, now hidden by its handle while its layer stays shown.
    EXPECT_FALSE(engine.find_nearest_endpoint({8.1, -3}, 1, hiding({}, {shown_point->handle()})));
}

TEST(SnapSearch, HiddenCirclesDoNotCrowdOutAVisibleOne) {
    Drawing d;
    const dxf::DxfAttribs on_hidden{{"layer", std::string("隠")}};
    // 100 hidden circles pass exactly through the cursor, the visible one a little off it.
    for (int i = 0; i < 100; ++i) dxf::add_circle(d.ms, {0, 50.0 + i * 0.001, 0}, 50.0 + i * 0.001, on_hidden);
    const auto visible = dxf::add_circle(d.ms, {0, 50.5, 0}, 50);
    SnapEngine engine;
    engine.set_modes(snap_bit(SnapMode::NEAREST) | snap_bit(SnapMode::TANGENT));
    engine.build_cache(*d.doc);
    // Visible, the hundred circles would be at distance 0 and this one at 50.5 - 50 = 0.5. The
    // filter has to act before any limit on how many near circles are examined, or the hidden ones
    // would use up the places.
    const auto hit = engine.find_nearest({0, 0}, 1, hiding({"隠"}));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->entity, visible);
    EXPECT_NEAR(hit->point.y, 0.5, 1e-9);
    // The tangent search shares the selection.
    const Vec2 from{80, 0};
    // The x axis touches each hidden circle at (0, 0), so from (80, 0) they all have a tangent
    // point there. The visible circle's is near (-0.31, 0.50), which leaves the hidden ones within
    // the radius of the search below.
    const auto t = nearest_tangent_point(from, {0, 0}, {0, 50.5}, 50);
    ASSERT_TRUE(t);
    const auto tangent = engine.find_nearest(t->point + Vec2{0.1, 0.1}, 1, hiding({"隠"}), from);
    ASSERT_TRUE(tangent);
    EXPECT_EQ(tangent->mode, static_cast<int>(SnapMode::TANGENT));
    EXPECT_EQ(tangent->entity, visible);
    EXPECT_NEAR(tangent->point.distance(t->point), 0, 1e-9);
}

TEST(SnapSearch, ACursorFarOutsideTheDrawingEndsAndFindsTheFarPoint) {
    Drawing d;
    dxf::add_point(d.ms, {0, 0, 0});
    const auto far = dxf::add_point(d.ms, {1e17, 1e17, 0});
    SnapEngine engine;
    engine.build_cache(*d.doc);
    // Doubles near 1e17 are 16 apart, so 1e17 + 4 rounds back to 1e17 and the cursor lies on the
    // point itself.
    const auto hit = engine.find_nearest({1e17 + 4, 1e17}, 100);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->entity, far);
    EXPECT_FALSE(engine.find_nearest({-1e18, 5e17}, 100));

    // Cells of a tenth of a unit, a cursor some 10^18 cells away.
    Drawing small;
    dxf::add_point(small.ms, {0, 0, 0});
    dxf::add_point(small.ms, {1, 0, 0});
    SnapEngine fine;
    fine.build_cache(*small.doc);
    // The search must give up by the extent of the grid. Walking cell by cell from the cursor to
    // the drawing would not finish in any useful time.
    EXPECT_FALSE(fine.find_nearest({1e17, 0}, 1));
    EXPECT_FALSE(fine.find_nearest_endpoint({-1e17, 3e16}, 10));
}

TEST(SnapUpdate, UpdatesReplaceTheTouchedEntitiesOnly) {
    Drawing d;
    const auto keep = dxf::add_line(d.ms, {0, 0, 0}, {100, 0, 0});
    const auto moved = dxf::add_line(d.ms, {0, 5, 0}, {10, 5, 0});
    SnapEngine engine;
    engine.set_modes(DEFAULT_SNAP_MODES);
    engine.build_cache(*d.doc);
    // Segments built now, to be updated row-wise.
    EXPECT_EQ(engine.segment_rows().size(), 2u);
    // Changing the entity does not tell the engine; the old end points stay in its cache until
    // update_entities is called.
    moved->set("start", Vec3{100, 100, 0});
    moved->set("end", Vec3{110, 100, 0});
    const auto added = dxf::add_line(d.ms, {50, -5, 0}, {50, 5, 0});
    EXPECT_EQ(engine.update_entities({moved, added}), 2u);
    EXPECT_FALSE(engine.find_nearest_endpoint({0, 5}, 1));
    EXPECT_EQ(engine.find_nearest_endpoint({100.1, 100}, 1)->entity, moved);
    const auto rows = engine.segment_rows();
    ASSERT_EQ(rows.size(), 3u);
    // The moved line keeps its place between the other two and new entities go last, the order a
    // full build would give.
    EXPECT_EQ(rows[0].owner, keep);
    EXPECT_EQ(rows[1].owner, moved);
    EXPECT_EQ(rows[2].owner, added);
    // With the default kinds the midpoint of the long line, also at (50, 0), would answer in place
    // of the crossing.
    engine.set_modes(snap_bit(SnapMode::INTERSECTION));
    const auto cross = engine.find_nearest({50.5, 0.5}, 2);
    ASSERT_TRUE(cross);
    EXPECT_EQ(cross->mode, static_cast<int>(SnapMode::INTERSECTION));
    // Deleted: gone from candidates and rows.
    d.ms.delete_entity(added);
    // The result counts entities filed again. A deleted one is only taken out, so it adds nothing,
    // but it must still be passed for its rows to go.
    EXPECT_EQ(engine.update_entities({added}), 0u);
    EXPECT_EQ(engine.segment_rows().size(), 2u);
    EXPECT_FALSE(engine.find_nearest({50.5, 0.5}, 2));
}

// A set stop flag ends a full pass over the drawing with the engine stale,
// on one thread or several and before or during the arrays; cleared, the
// same engine builds whole again.
TEST(SnapBuild, AStopFlagLeavesTheEngineStaleUntilItIsCleared) {
    Drawing d;
    for (int i = 0; i < 5000; ++i) dxf::add_line(d.ms, {double(i), 0, 0}, {double(i), 1, 0});
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        SnapEngine engine;
        // Pieces of 512 split the 5000 lines into ten, enough for four threads to have work each.
        engine.set_threads(threads, 512);
        std::atomic<bool> stop{true};
        // The engine holds the address and reads the flag as it works, so the assignments below
        // act without another set_stop.
        engine.set_stop(&stop);
        engine.build_cache(*d.doc);
        EXPECT_TRUE(engine.is_stale());
        EXPECT_EQ(engine.candidate_count(), 0u);
        EXPECT_FALSE(engine.find_nearest_endpoint({10.05, 1.05}, 0.2));

        stop = false;
        engine.build_cache(*d.doc);
        ASSERT_FALSE(engine.is_stale());
        // The candidates are complete at this point. Stopping while the arrays are made still
        // turns the whole engine stale, so no search runs on candidates without their rows.
        stop = true;
        engine.prepare_arrays();
        EXPECT_TRUE(engine.is_stale());
        EXPECT_FALSE(engine.find_nearest_endpoint({10.05, 1.05}, 0.2));

        // The flag is still true; the build succeeds because the engine no longer looks at it.
        // This also detaches stop before it goes out of scope, ahead of the engine.
        engine.set_stop(nullptr);
        engine.build_cache(*d.doc);
        engine.prepare_arrays();
        EXPECT_FALSE(engine.is_stale());
        EXPECT_EQ(engine.segment_rows().size(), 5000u);
        EXPECT_EQ(engine.find_nearest_endpoint({10.05, 1.05}, 0.2)->point, Vec2(10, 1));
    }
}

TEST(SnapUpdate, ALineAddedToAnEmptySegmentArrayIsIntersected) {
    Drawing d;
    dxf::add_circle(d.ms, {0, 0, 0}, 5);
    const auto first = dxf::add_line(d.ms, {-10, 0, 0}, {10, 0, 0});
    // Only the circle is left, so the drawing has candidates but not a single segment.
    d.ms.delete_entity(first);
    SnapEngine engine;
    engine.set_modes(snap_bit(SnapMode::INTERSECTION));
    engine.build_cache(*d.doc);
    EXPECT_FALSE(engine.find_nearest({0.2, 0.2}, 1));
    // The search above made the segment array, and it counts as built although it is empty. Built
    // and empty must stay distinct states, or the update below could pass over the two new lines.
    EXPECT_TRUE(engine.segments_built());
    const auto a = dxf::add_line(d.ms, {-10, 0, 0}, {10, 0, 0});
    const auto b = dxf::add_line(d.ms, {0, -10, 0}, {0, 10, 0});
    engine.update_entities({a, b});
    // The lines cross at (0, 0), about 0.28 from the cursor, where the same search found nothing
    // before the update.
    const auto hit = engine.find_nearest({0.2, 0.2}, 1);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->point.distance({0, 0}), 0, 1e-12);
}

} // namespace
} // namespace pelmio
