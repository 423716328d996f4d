// Lengthen planning: the new length by method, the end that changes, lines,
// arcs (mirrored ones too) and open polylines, and every refusal.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/history/command_history.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "modules/edit/lengthen/lengthen.h"

namespace pelmio::lengthen {
namespace {

// Checks how a length change is planned, from the clicked entity and point to the values handed to
// the undoable commands. The tests that plan on an entity build a fresh minimal drawing, call
// plan_lengthen and compare the plan's kind, chosen end, and old and new values with figures
// worked out by hand. Refusals go through refusal(), which turns the exception into its message so
// that the exact wording can be compared. Other tests call the helper functions directly, without
// a drawing. Near the end the plans of a line, an arc and a polyline are executed and undone
// through one history.
std::unique_ptr<dxf::Document> drawing() { return dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal); }

/// The message of the refusal, or "" when the call went through.
template <class F>
std::string refusal(F&& f) {
    // Catches LengthenError alone: another exception type escapes and fails the test. A call that
    // goes through gives "", so comparing with a message also fails when nothing was refused.
    try {
        f();
    } catch (const LengthenError& e) {
        return e.what();
    }
    return "";
}

void expect_point(const std::optional<Vec3>& got, const Vec3& want) {
    // Stops this helper before an empty optional is dereferenced. The assertion leaves the helper,
    // not the test that called it, so later checks of that test still run.
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->x, want.x, 1e-9);
    EXPECT_NEAR(got->y, want.y, 1e-9);
    EXPECT_NEAR(got->z, want.z, 1e-9);
}

TEST(Lengthen, LineEndNearerTheClickMovesByEachMethod) {
    auto doc = drawing();
    auto line = dxf::add_line(doc->modelspace(), {0, 0, 0}, {100, 0, 0});
    struct Case { const char* method; double value; Vec3 end; };
    // The line is 100 long and the click at x = 90 is nearer its end. A delta of 50 gives 100 + 50
    // = 150, a total of 80 gives 80, and 150 percent gives 100 × 1.5 = 150.
    for (const Case& c : {Case{METHOD_DELTA, 50, {150, 0, 0}}, Case{METHOD_TOTAL, 80, {80, 0, 0}},
                          Case{METHOD_PERCENT, 150, {150, 0, 0}}}) {
        const LengthenPlan plan = plan_lengthen(line, {90, 5}, c.method, c.value);
        EXPECT_EQ(plan.kind, "LINE");
        EXPECT_EQ(plan.which, "end") << c.method;
        EXPECT_DOUBLE_EQ(plan.old_length, 100);
        expect_point(plan.old_point, {100, 0, 0});
        expect_point(plan.new_point, c.end);
    }
    // Exactly at the middle the end changes.
    EXPECT_EQ(plan_lengthen(line, {50, 0}, METHOD_DELTA, 1).which, "end");
    // One unit short of the middle: 49 from the start against 51 from the end, so the start is the
    // one to move.
    EXPECT_EQ(plan_lengthen(line, {49, 0}, METHOD_DELTA, 1).which, "start");
}

TEST(Lengthen, SlopedLineKeepsItsSlope) {
    auto doc = drawing();
    auto line = dxf::add_line(doc->modelspace(), {0, 0, 0}, {100, 0, 100});
    // The length is measured in space: √(100² + 100²) = √20000, about 141.4. Doubling it must
    // double x and z alike, which gives (200, 0, 200); a length taken in plan alone would miss
    // this point.
    const double twice = 2 * std::sqrt(20000.0);
    const LengthenPlan plan = plan_lengthen(line, {99, 0}, METHOD_TOTAL, twice);
    expect_point(plan.new_point, {200, 0, 200});
}

TEST(Lengthen, NewLengthRefusalsCarryTheirNumbers) {
    struct Case { double current; const char* method; double value; const char* message; };
    // Limits are tested at the value itself: shortening 100 by 100 leaves exactly 0 and is
    // refused. 5 percent of 1e-10 is 5e-12, still positive yet refused as no length. A NaN value
    // and an infinite current length share one message, so both inputs have to be finite.
    const Case cases[] = {
        {100, METHOD_DELTA, -100,
         "いまの長さ 100.0 mm から 100.0 mm 縮めると、長さが 0 以下になります。縮める量を小さくしてください"},
        {100, METHOD_PERCENT, 100, "長さが変わりません (今の長さと同じ値です)"},
        {100, METHOD_TOTAL, 100, "長さが変わりません (今の長さと同じ値です)"},
        {100, METHOD_TOTAL, 0, "全体の長さは 0 より大きい値を入れてください"},
        {100, METHOD_PERCENT, 0, "割合は 0 より大きい値を入れてください (100 で今の長さのまま)"},
        {1e-10, METHOD_PERCENT, 5, "長さが 0 以下になります。割合を大きくしてください"},
        {100, "twice", 2, "長さの変え方が分かりません: twice"},
        {100, METHOD_DELTA, std::numeric_limits<double>::quiet_NaN(), "長さの値を読めません。数値を入れてください"},
        {std::numeric_limits<double>::infinity(), METHOD_TOTAL, 5, "長さの値を読めません。数値を入れてください"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal([&] { target_length(c.current, c.method, c.value); }), c.message);
    // A negative delta shortens: 100 − 40 = 60.
    EXPECT_DOUBLE_EQ(target_length(100, METHOD_DELTA, -40), 60);
}

TEST(Lengthen, ArcEndUnderTheClickTurns) {
    auto doc = drawing();
    auto arc = dxf::add_arc(doc->modelspace(), {0, 0, 0}, 10, 0, 90);
    // Length is radius × sweep, so 31.4159265 on radius 10 is half a turn. The start stays at 0°
    // and the end goes from 90° to 180°. The tolerance of 1e-6 absorbs the rounded π in the input.
    const LengthenPlan at_end = plan_lengthen(arc, {0, 10}, METHOD_TOTAL, 31.4159265);
    EXPECT_EQ(at_end.kind, "ARC");
    EXPECT_EQ(at_end.which, "end");
    EXPECT_EQ(at_end.old_angle, 90.0);
    EXPECT_NEAR(*at_end.new_angle, 180, 1e-6);
    // Here the end stays at 90° and the start turns back by the new sweep: 90 − 180 = −90,
    // reported as 270.
    const LengthenPlan at_start = plan_lengthen(arc, {10, 0}, METHOD_TOTAL, 31.4159265);
    EXPECT_EQ(at_start.which, "start");
    EXPECT_NEAR(*at_start.new_angle, 270, 1e-6);
    // A full turn at radius 10 is 2π × 10 ≈ 62.83, so 62.9 is just too long; the message shows the
    // limit with one decimal.
    EXPECT_EQ(refusal([&] { plan_lengthen(arc, {0, 10}, METHOD_TOTAL, 62.9); }),
              "円弧は 1 周 (360°) を超えられません。この円弧の長さは 62.8 mm 未満にしてください");
}

TEST(Lengthen, MirroredArcChangesTheEndUnderTheCursor) {
    auto doc = drawing();
    // Own centre (10, 0), 0°…90°: in the world the centre is (−10, 0), the start
    // angle's point is (−20, 0) and the end angle's point (−10, 10).
    auto arc = dxf::add_arc(doc->modelspace(), {10, 0, 0}, 10, 0, 90, true, {{"extrusion", dxf::Vec3{0, 0, -1}}});
    // This click tells the two coordinate systems apart. Without mirroring, the ends would be (20,
    // 0) and (10, 10), and (−20, 1) would be nearer the second one, giving "end".
    EXPECT_EQ(plan_lengthen(arc, {-20, 1}, METHOD_DELTA, 5).which, "start");
    EXPECT_EQ(plan_lengthen(arc, {-10, 11}, METHOD_DELTA, 5).which, "end");
}

TEST(Lengthen, OpenPolylineEndSegmentSlides) {
    auto doc = drawing();
    auto pl = dxf::add_lwpolyline(doc->modelspace(), {{0, 0}, {100, 0}, {100, 100}}, "xy");
    // The clicked segment decides which end moves. The first segment runs from (0, 0) to (100, 0),
    // so its free vertex slides back to x = −20 while the shared corner stays. The lengths in the
    // plan are those of this segment, 100 and 120, not of the whole polyline.
    const LengthenPlan first = plan_lengthen(pl, {50, 1}, METHOD_DELTA, 20);
    EXPECT_EQ(first.which, "start");
    EXPECT_DOUBLE_EQ(first.old_length, 100);
    EXPECT_DOUBLE_EQ(first.new_length, 120);
    ASSERT_EQ(first.new_points.size(), 3u);
    EXPECT_DOUBLE_EQ(first.new_points[0].x, -20);
    EXPECT_DOUBLE_EQ(first.new_points[0].y, 0);
    EXPECT_EQ(first.old_points[0].x, 0);
    // The last segment rises from (100, 0) to (100, 100). A total of 50 pulls its free vertex down
    // to (100, 50) and leaves the first vertex as it was.
    const LengthenPlan last = plan_lengthen(pl, {101, 60}, METHOD_TOTAL, 50);
    EXPECT_EQ(last.which, "end");
    EXPECT_DOUBLE_EQ(last.new_points[2].x, 100);
    EXPECT_DOUBLE_EQ(last.new_points[2].y, 50);
    EXPECT_EQ(last.new_points[0], last.old_points[0]);

    // Three segments are needed to have one without a free end. The click is 1 away from the
    // middle one, which is joined to a neighbour at both vertices.
    auto four = dxf::add_lwpolyline(doc->modelspace(), {{0, 0}, {100, 0}, {100, 100}, {200, 100}}, "xy");
    EXPECT_EQ(refusal([&] { plan_lengthen(four, {101, 50}, METHOD_DELTA, 5); }),
              "折れ線は、最初か最後の線分だけ長さを変えられます。端の線分をクリックしてください");
}

TEST(Lengthen, PolylineArcEndIsRefusedAndTheStraightEndWorks) {
    auto doc = drawing();
    // The fifth number of a vertex is the bulge of the segment that starts there, so 0.5 on the
    // second vertex curves the last segment and leaves the first straight.
    auto pl = dxf::add_lwpolyline(doc->modelspace(), {{0, 0, 0, 0, 0}, {100, 0, 0, 0, 0.5}, {100, 100, 0, 0, 0}});
    EXPECT_EQ(refusal([&] { plan_lengthen(pl, {110, 60}, METHOD_DELTA, 5); }),
              "この折れ線の端は円弧の線分です。長さ変更は直線の線分だけに使えます");
    // The refusal depends on the clicked segment: the straight end of the same polyline can still
    // change.
    EXPECT_EQ(plan_lengthen(pl, {10, 1}, METHOD_DELTA, 5).which, "start");
}

TEST(Lengthen, ShapesWithoutEndsAreRefused) {
    auto doc = drawing();
    auto& m = doc->modelspace();
    // Ends the messages about kinds of shape that cannot be lengthened. Degenerate shapes of a
    // supported kind, and a click on nothing, get a message without it.
    const char* suffix = " (線・円弧・開いた折れ線に使えます)";
    struct Case { dxf::EntityPtr entity; std::string message; };
    const Case cases[] = {
        {dxf::add_lwpolyline(m, {{0, 0}, {10, 0}, {10, 10}}, "xy", true),
         std::string("閉じた折れ線は端が無いので、長さ変更の対象外です") + suffix},
        {dxf::add_circle(m, {0, 0, 0}, 5), std::string("円は端が無いので、長さ変更の対象外です") + suffix},
        {dxf::add_text(m, "文字"), std::string("この図形は長さ変更の対象外です") + suffix},
        {nullptr, "線か円弧をクリックしてください"},
        {dxf::add_line(m, {3, 3, 3}, {3, 3, 3}), "長さ 0 の線は、伸ばす向きが決まらないので変えられません"},
        {dxf::add_lwpolyline(m, {{1, 1}}, "xy"), "頂点が 2 つ未満の折れ線は長さを変えられません"},
        {dxf::add_lwpolyline(m, {{1, 1}, {1, 1}}, "xy"), "長さ 0 の線分は、伸ばす向きが決まらないので変えられません"},
        {dxf::add_arc(m, {0, 0, 0}, 0, 0, 90), "半径 0 の円弧は長さを変えられません"},
    };
    // Click, method and value are valid and the same for each case, so the refusal can come only
    // from the shape itself.
    for (const Case& c : cases) EXPECT_EQ(refusal([&] { plan_lengthen(c.entity, {1, 0}, METHOD_DELTA, 5); }), c.message);
}

TEST(Lengthen, HelpersFollowTheirRules) {
    // Equal angles mean a full circle, not an empty arc. From 350° to 10° the sweep passes through
    // 0° and is 20°.
    EXPECT_EQ(arc_sweep(30, 30), 360.0);
    EXPECT_EQ(arc_sweep(350, 10), 20.0);
    // A click at equal distance from both ends chooses the end.
    EXPECT_EQ(nearer_end({5, 0}, {0, 0}, {10, 0}), "end");
    // 10π on radius 10 is half a turn; measured back from the fixed end at 90° it puts the start
    // at −90°, normalised to 270°.
    EXPECT_EQ(lengthen_arc(10, 0, 90, "start", 10 * std::numbers::pi), 270.0);
    // The line and arc helpers refuse a length of 0 or less themselves, even when target_length
    // has not run first.
    EXPECT_EQ(refusal([] { lengthen_line({0, 0, 0}, {1, 0, 0}, "end", 0); }), "長さが 0 以下になります");
    EXPECT_EQ(refusal([] { lengthen_arc(5, 0, 90, "end", -1); }), "長さが 0 以下になります");
    // From centre (1, 1), a radius of 2 at 90° points straight up to (1, 3).
    const Vec2 p = arc_point({1, 1}, 2, 90);
    EXPECT_NEAR(p.x, 1, 1e-12);
    EXPECT_NEAR(p.y, 3, 1e-12);
}

TEST(Lengthen, PlansRunThroughTheGeometryCommandsAndUndo) {
    auto doc = drawing();
    auto& m = doc->modelspace();
    auto line = dxf::add_line(m, {0, 0, 0}, {100, 0, 0});
    auto arc = dxf::add_arc(m, {0, 0, 0}, 10, 0, 90);
    auto pl = dxf::add_lwpolyline(m, {{0, 0}, {100, 0}, {100, 100}}, "xy");
    // The plans are made before a command runs, so their old values describe the untouched
    // entities. Expected: the line end at 100 + 50 = 150, the arc sweep doubled from 90° to 180°,
    // and the first polyline vertex at 100 − 150 = −50.
    const LengthenPlan lp = plan_lengthen(line, {90, 0}, METHOD_DELTA, 50);
    const LengthenPlan ap = plan_lengthen(arc, {0, 10}, METHOD_PERCENT, 200);
    const LengthenPlan pp = plan_lengthen(pl, {1, 1}, METHOD_TOTAL, 150);
    CommandHistory history;
    // Each command gets the new value and the old one from the plan; the old one is what undo puts
    // back.
    history.execute(std::make_shared<SetLineEndpointCommand>(line, lp.which, *lp.new_point, *lp.old_point));
    history.execute(std::make_shared<SetArcAngleCommand>(arc, ap.which, *ap.new_angle, *ap.old_angle));
    history.execute(std::make_shared<SetPolylinePointsCommand>(pl, pp.new_points, pp.old_points));
    EXPECT_EQ(std::get<dxf::Vec3>(*line->get("end")).x, 150);
    EXPECT_NEAR(std::get<double>(*arc->get("end_angle")), 180, 1e-9);
    EXPECT_EQ(std::dynamic_pointer_cast<dxf::LWPolyline>(pl)->vertices()[0].x, -50);
    history.undo();
    history.undo();
    history.undo();
    EXPECT_EQ(std::get<dxf::Vec3>(*line->get("end")).x, 100);
    // Undo restores the stored number, so the comparison is exact, while the computed angle above
    // needed a tolerance.
    EXPECT_EQ(std::get<double>(*arc->get("end_angle")), 90);
    EXPECT_EQ(std::dynamic_pointer_cast<dxf::LWPolyline>(pl)->vertices()[0].x, 0);
}

TEST(Lengthen, RefusalIsAUserError) {
    // refusal() shows that refusals are LengthenError; this one has to be catchable as UserError
    // too.
    EXPECT_THROW(target_length(1, METHOD_TOTAL, -1), UserError);
}

} // namespace
} // namespace pelmio::lengthen
