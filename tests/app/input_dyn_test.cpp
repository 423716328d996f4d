// Typing the next point into the box beside the cursor: the forms a point
// takes, the anchor each tool measures from, finishing a multi-point tool on
// an empty Enter, refused text, and the grip numeric input on a U-shaped
// outline, a rectangle, a circle and a line.
#include <gtest/gtest.h>

#include <cmath>

#include "app/input/dynamic_input_controller.h"
#include "modules/draw/draw_geom/draw_geom.h"
#include "input_support.h"

using namespace input_test;
using pelmio::dxf::Vec3;
using tools_test::number;
using tools_test::point;
using ToolMode = pelmio::ToolMode;

namespace {

// This absolute tolerance is for values that may come out of sines, cosines or square roots.
// Shapes moved by whole numbers are compared exactly with == instead.
constexpr double EPS = 1e-6;

// Compares x and y only, so a wrong z would pass unnoticed. The text in what names the case when a
// check inside a loop fails.
void expect_xy_near(Vec3 got, Vec2 want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, EPS) << what;
    EXPECT_NEAR(got.y, want.y, EPS) << what;
}

} // namespace

TEST(DynamicInput, LineEndsWhereTheTypedPointSays) {
    struct Case { QString typed; Vec2 end; };
    // 1820/2 is 910, and at 45 degrees both components are 910 * sqrt(0.5), about 643.47.
    const double s45 = 910.0 * std::sqrt(0.5);
    // The line starts at the origin, so the expected end equals the typed offset. The full-width
    // case must give the same point as its ASCII twin, and the last one shows that spaces and
    // arithmetic are accepted on both sides of the comma.
    for (const Case& c : {Case{QStringLiteral("1000,2000"), {1000, 2000}},
                          Case{QStringLiteral("@1000,2000"), {1000, 2000}},
                          Case{QStringLiteral("＠１０００，２０００"), {1000, 2000}},
                          Case{QStringLiteral("1000<90"), {0, 1000}},
                          Case{QStringLiteral("1820/2<45"), {s45, s45}},
                          Case{QStringLiteral("1e3,0"), {1000, 0}},
                          Case{QStringLiteral("910*2 , 455+455"), {1820, 910}}}) {
        // Each case gets a fresh window, so exactly one LINE may exist after the typing.
        InputWindow win;
        win->set_tool(ToolMode::LINE);
        win.click(0, 0);
        ASSERT_TRUE(win.box_shown());
        // A widget in a window that is not visible cannot hold the focus, so the focus is only
        // demanded when the window is really shown.
        EXPECT_TRUE(win.box()->hasFocus() || !win->isVisible());
        win.dyn(c.typed);
        ASSERT_EQ(win.all("LINE").size(), 1u) << c.typed.toStdString();
        expect_xy_near(point(win.all("LINE")[0], "end"), c.end, c.typed.toStdString());
        EXPECT_FALSE(win.box_shown());
    }
}

TEST(DynamicInput, ALengthFollowsTheCursorAndALoneAngleTakesItsDistance) {
    InputWindow win;
    // Everything below is measured from the position hover() returns, not from the requested (200,
    // 300).
    const Vec2 cursor = win.hover({200, 300});
    // The start lies 1000 to the right of the cursor: the cursor is to its left.
    win->set_tool(ToolMode::LINE);
    // This relies on click() leaving the hovered cursor where it was. The typed 500 then runs from
    // x + 1000 toward the cursor and ends at x + 500.
    win.click(cursor.x + 1000, cursor.y);
    win.dyn(QStringLiteral("500"));
    ASSERT_EQ(win.all("LINE").size(), 1u);
    expect_xy_near(point(win.all("LINE")[0], "end"), {cursor.x + 500, cursor.y}, "length toward the cursor");

    // <90 with the cursor 300 from the start: 300 straight up.
    win.click(cursor.x + 300, cursor.y);
    win.dyn(QStringLiteral("<90"));
    ASSERT_EQ(win.all("LINE").size(), 2u);
    expect_xy_near(point(win.all("LINE")[1], "end"), {cursor.x + 300, cursor.y + 300}, "angle only");
}

// The typed pair is an offset from the first corner, not an absolute point: 100 + 1000 and 100 +
// 2000 give the opposite corner (1100, 2100), which is stored as the third vertex.
TEST(DynamicInput, RectangleTakesWidthAndHeightAndCircleARadius) {
    InputWindow win;
    win->set_tool(ToolMode::RECTANGLE);
    win.click(100, 100);
    win.dyn(QStringLiteral("1000,2000"));
    ASSERT_EQ(win.all("LWPOLYLINE").size(), 1u);
    const std::vector<Vec2> corners = lw_points(win.all("LWPOLYLINE")[0]);
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_EQ(corners[2], (Vec2{1100, 2100}));

    // The radius holds whatever the cursor's direction.
    win.hover({50, 60});
    win->set_tool(ToolMode::CIRCLE);
    win.click(5000, 5000);
    win.dyn(QStringLiteral("500"));
    ASSERT_EQ(win.all("CIRCLE").size(), 1u);
    EXPECT_NEAR(number(win.all("CIRCLE")[0], "radius"), 500.0, EPS);
}

TEST(DynamicInput, ArcEndAndEllipseSecondRadiusAreMeasuredFromTheCentre) {
    InputWindow win;
    win->set_tool(ToolMode::ELLIPSE);
    win.click(0, 0);
    win.dyn(QStringLiteral("1000<0"));
    // The centre and the typed end of the major axis are both held now, and the tool still waits
    // for the second radius.
    ASSERT_EQ(win.points(), 2u);
    // Measured from the centre this is (0, 500), which gives a second radius of 500. Measured from
    // the axis end it would be (1000, 500).
    win.dyn(QStringLiteral("500<90"));
    ASSERT_EQ(win.all("ELLIPSE").size(), 1u);
    const pelmio::dxf::EntityPtr ellipse = win.all("ELLIPSE")[0];
    const Vec3 major = point(ellipse, "major_axis");
    EXPECT_NEAR(major.magnitude(), 1000.0, EPS);
    // An ellipse stores the second radius as a ratio of the major axis, here 0.5, so it is
    // multiplied back by the axis length of 1000.
    EXPECT_NEAR(number(ellipse, "ratio") * major.magnitude(), 500.0, EPS);

    win->set_tool(ToolMode::ARC);
    win.click(0, 0);
    // This point fixes both the radius, 1000, and the start angle, 0.
    win.dyn(QStringLiteral("1000<0"));
    // From the start point (1000, 0) this would be barely above the x axis.
    win.dyn(QStringLiteral("1<90"));
    ASSERT_EQ(win.all("ARC").size(), 1u);
    const pelmio::dxf::EntityPtr arc = win.all("ARC")[0];
    // The last point gives only a direction: its length of 1 must not change the radius. Taken
    // from the start point it would be (1000, 1), an end angle of about 0.06 degrees instead of
    // 90.
    EXPECT_NEAR(number(arc, "radius"), 1000.0, EPS);
    EXPECT_NEAR(number(arc, "start_angle"), 0.0, EPS);
    EXPECT_NEAR(number(arc, "end_angle"), 90.0, EPS);
}

TEST(DynamicInput, EnterOnTheEmptyBoxFinishesAPolylineAndOnlyClosesForALine) {
    InputWindow win;
    win->set_tool(ToolMode::POLYLINE);
    win.click(0, 0);
    win.dyn(QStringLiteral("1000,0"));
    // Each typed point counts from the one before it, so 0,1000 after (1000, 0) lands on (1000,
    // 1000).
    win.dyn(QStringLiteral("0,1000"));
    ASSERT_EQ(win.points(), 3u);
    win.dyn(QString());
    ASSERT_EQ(win.all("LWPOLYLINE").size(), 1u);
    EXPECT_EQ(lw_points(win.all("LWPOLYLINE")[0]), (std::vector<Vec2>{{0, 0}, {1000, 0}, {1000, 1000}}));
    EXPECT_EQ(win.points(), 0u);
    EXPECT_FALSE(win.box_shown());

    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    // A line with only its start has nothing to finish. The empty Enter closes the box but keeps
    // the start point, so the tool can go on from there.
    win.dyn(QString());
    EXPECT_FALSE(win.box_shown());
    EXPECT_EQ(win.points(), 1u);
    EXPECT_TRUE(win.all("LINE").empty());
}

TEST(DynamicInput, UnreadableTextKeepsTheBoxOpenWithItsReason) {
    struct Case { QString typed; QString message_part; };
    // The first case splits at the first comma and reports the rest, 2,3, as unreadable. 2e9 has
    // the same form as the accepted 1e3 and is refused for its size.
    for (const Case& c : {Case{QStringLiteral("1,2,3"), QStringLiteral("「2,3」を読めません")},
                          Case{QStringLiteral("2e9"), QStringLiteral("数値が不正か大きすぎます")},
                          Case{QStringLiteral("1/0"), QStringLiteral("0 で割っています")},
                          Case{QStringLiteral("@"), QStringLiteral("@ の後に値を入れてください")}}) {
        InputWindow win;
        win->set_tool(ToolMode::LINE);
        win.click(0, 0);
        win.dyn(c.typed);
        EXPECT_TRUE(win.box_shown()) << c.typed.toStdString();
        // The refused text stays as it was typed, so it can be corrected in place, and the start
        // point is kept as well.
        EXPECT_EQ(win.box()->text(), c.typed);
        EXPECT_TRUE(win.message().contains(c.message_part)) << win.message().toStdString();
        EXPECT_TRUE(win.all("LINE").empty());
        EXPECT_EQ(win.points(), 1u);
    }
}

TEST(DynamicInput, ThePreviewShowsTheComputedValue) {
    InputWindow win;
    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    // The keys are typed without Enter, because the message must show the computed 910 before
    // anything is committed.
    QTest::keyClicks(win.box(), QStringLiteral("1820/2<45"));
    EXPECT_EQ(win.message(), QStringLiteral("数値入力: 1820/2<45 = 910<45  | Enter=確定 / Esc=取消"));
    // Esc goes to the box and not to the window, so it only closes the input. The tool keeps its
    // point.
    QTest::keyClick(win.box(), Qt::Key_Escape);
    EXPECT_FALSE(win.box_shown());
    EXPECT_EQ(win.points(), 1u);
}

TEST(DynamicInput, TheBoxOpensOnlyOnceAToolHasAPoint) {
    InputWindow win;
    // No tool has been chosen yet, so the typed text is dropped. Below, LINE without a point
    // refuses the box in the same way.
    win->dyn_input().start_dyn_input(QStringLiteral("5"));
    EXPECT_FALSE(win.box_shown());
    win->set_tool(ToolMode::LINE);
    win->dyn_input().prompt_dyn_input();
    EXPECT_FALSE(win.box_shown());
    win.click(0, 0);
    // The click has already opened the box by itself. It is cancelled first so that the next call
    // is what opens it.
    win->dyn_input().dyn_cancel();
    win->dyn_input().start_dyn_input(QStringLiteral("5"));
    ASSERT_TRUE(win.box_shown());
    // The 00 follows the 5 that opened the box, as when a user keeps typing. No hover has set a
    // direction, so the test checks that a line is made and not where it ends.
    QTest::keyClicks(win.box(), QStringLiteral("00"));
    QTest::keyClick(win.box(), Qt::Key_Return);
    ASSERT_EQ(win.all("LINE").size(), 1u);
}

// Grip numeric input ----------------------------------------------------------

namespace {

/// A closed U (counter-clockwise, its notch opening upward between x 1000 and
/// 2000 down to y 1000), a rectangle drawn clockwise, a circle and a line.
struct GripDrawing {
    // Members are destroyed in reverse order, so the entity pointers are released before the
    // window that holds the drawing.
    InputWindow win;
    pelmio::dxf::EntityPtr u, rect, circle, line;
    GripDrawing() {
        // Edge i runs from vertex i to vertex i + 1, so the order of the points decides which side
        // an edge index means in the tests below.
        u = add_lwpolyline(win.doc(),
                           {{0, 0}, {3000, 0}, {3000, 2000}, {2000, 2000}, {2000, 1000}, {1000, 1000}, {1000, 2000},
                            {0, 2000}},
                           true);
        rect = add_lwpolyline(win.doc(), {{5000, 0}, {5000, 1000}, {7000, 1000}, {7000, 0}}, true);
        circle = pelmio::dxf::add_circle(win.doc().modelspace(), {0, 5000, 0}, 300);
        line = pelmio::dxf::add_line(win.doc().modelspace(), {0, 8000, 0}, {1000, 8000, 0});
        win->set_tool(ToolMode::STRETCH);
    }
    /// Clicks grip `index` of `type` and types `text` into the box.
    void grip(const pelmio::dxf::EntityPtr& e, int index, const char* type, const QString& text) {
        // The grip is handed to the controller directly, so no test depends on zoom or on hitting
        // a grip with the mouse.
        win->dyn_input().on_grip_clicked(e, index, QString::fromLatin1(type));
        // A failed ASSERT leaves only this helper, not the calling test, whose own checks then run
        // on an unchanged shape.
        ASSERT_TRUE(win.box_shown());
        win.dyn(text);
    }
};

} // namespace

// A positive number moves an edge out of the shape and a negative one into it. Edge 0 is the left
// side, so 250*2 moves it from x 5000 to 4500. For an edge, 1,000 is one number with a thousands
// separator: the top goes from 1000 to 2000.
TEST(GripNumericInput, EdgesMoveOutwardByTheOutlinesTurningSense) {
    struct Case { int edge; QString typed; std::vector<Vec2> rect; };
    // Edge 1 of the clockwise rectangle is its top side (5000,1000)-(7000,1000).
    for (const Case& c : {Case{1, QStringLiteral("500"), {{5000, 0}, {5000, 1500}, {7000, 1500}, {7000, 0}}},
                          Case{1, QStringLiteral("-500"), {{5000, 0}, {5000, 500}, {7000, 500}, {7000, 0}}},
                          Case{1, QStringLiteral("1,000"), {{5000, 0}, {5000, 2000}, {7000, 2000}, {7000, 0}}},
                          Case{0, QStringLiteral("250*2"), {{4500, 0}, {4500, 1000}, {7000, 1000}, {7000, 0}}}}) {
        GripDrawing d;
        d.grip(d.rect, c.edge, "edge", c.typed);
        EXPECT_EQ(lw_points(d.rect), c.rect) << c.typed.toStdString();
        EXPECT_FALSE(d.win->dyn_input().grip_numeric_pending());
    }
}

// The vertices average to (1500, 1250), above the edge at y 1000. Moving away from that mean would
// take the edge down to 500. The turning sense of the outline takes it up to 1500, out of the
// material and into the notch.
TEST(GripNumericInput, TheInnerEdgeOfAUMovesIntoTheNotchOnAPositiveNumber) {
    GripDrawing d;
    // Edge 4 runs (2000,1000) → (1000,1000): the bottom of the notch. The mean
    // of the vertices lies above it, inside the notch, yet outward is up.
    d.grip(d.u, 4, "edge", QStringLiteral("500"));
    const std::vector<Vec2> after = lw_points(d.u);
    EXPECT_EQ(after[4], (Vec2{2000, 1500}));
    EXPECT_EQ(after[5], (Vec2{1000, 1500}));
    EXPECT_EQ(after[0], (Vec2{0, 0}));
    // One undo must take back the whole edge move.
    d.win->undo();
    EXPECT_EQ(lw_points(d.u)[4], (Vec2{2000, 1000}));
}

TEST(GripNumericInput, AnOpenPolylineMovesAwayFromTheMeanOfItsVertices) {
    GripDrawing d;
    // An open outline has no inside, so the mean of its vertices decides. It lies at y of about
    // -2667, above edge 0 at -3000, so 100 moves that edge down to -3100.
    const pelmio::dxf::EntityPtr open = add_lwpolyline(d.win.doc(), {{0, -3000}, {1000, -3000}, {1000, -2000}}, false);
    d.grip(open, 0, "edge", QStringLiteral("100"));
    EXPECT_EQ(lw_points(open)[0], (Vec2{0, -3100}));
    EXPECT_EQ(lw_points(open)[1], (Vec2{1000, -3100}));
}

TEST(GripNumericInput, QuadrantSetsTheRadiusAndLineEndsMoveByDxDy) {
    GripDrawing d;
    // The number is the new radius itself, not a change to the old one: 300 becomes 750, not 1050.
    d.grip(d.circle, 1, "vertex", QStringLiteral("750"));
    EXPECT_NEAR(number(d.circle, "radius"), 750.0, EPS);
    // A radius of 0 is raised to 0.001, so the circle does not collapse to a point.
    d.grip(d.circle, 3, "vertex", QStringLiteral("0"));
    EXPECT_NEAR(number(d.circle, "radius"), 0.001, 1e-12);

    // The pair is added to the picked end only: (1000 + 100, 8000 + 50). The start must stay where
    // it was.
    d.grip(d.line, 1, "vertex", QStringLiteral("100,50"));
    EXPECT_EQ(point(d.line, "end"), (Vec3{1100, 8050, 0}));
    EXPECT_EQ(point(d.line, "start"), (Vec3{0, 8000, 0}));

    // A single number gives no direction for a line end. It is refused with a hint, the box closes
    // and the line is unchanged.
    d.grip(d.line, 0, "vertex", QStringLiteral("100"));
    EXPECT_EQ(d.win.message(), QStringLiteral("数値入力: dx,dy 形式で入力してください (例: 100,50)"));
    EXPECT_EQ(point(d.line, "start"), (Vec3{0, 8000, 0}));
    EXPECT_FALSE(d.win.box_shown());
}

TEST(GripNumericInput, PlaceholdersNameWhatIsAskedAndEscLeavesTheShape) {
    GripDrawing d;
    struct Case { pelmio::dxf::EntityPtr e; int index; const char* type; QString placeholder; };
    for (const Case& c : {Case{d.rect, 0, "edge", QStringLiteral("辺の移動量 +外/-内 例:500")},
                          Case{d.circle, 2, "vertex", QStringLiteral("新しい半径 例:750")},
                          Case{d.line, 0, "vertex", QStringLiteral("移動量 dx,dy 例:100,50")}}) {
        d.win->dyn_input().on_grip_clicked(c.e, c.index, QString::fromLatin1(c.type));
        EXPECT_EQ(d.win.box()->placeholderText(), c.placeholder);
        EXPECT_EQ(d.win.message(), QStringLiteral("グリップ数値入力: %1 | Enter=適用 / Esc=取消").arg(c.placeholder));
        // Some text is typed first, so that Esc has a value to throw away.
        QTest::keyClicks(d.win.box(), QStringLiteral("12"));
        QTest::keyClick(d.win.box(), Qt::Key_Escape);
        // Esc must clear the waiting grip and also restore the usual placeholder, or the next
        // ordinary point would be asked for with the grip's hint.
        EXPECT_FALSE(d.win->dyn_input().grip_numeric_pending());
        EXPECT_EQ(d.win.box()->placeholderText(), pelmio::DynInputEdit::PLACEHOLDER);
    }
    // The fixture adds its shapes straight to the drawing, outside the command history, so the
    // stack stays empty unless one of the three cancelled inputs left a command behind.
    EXPECT_EQ(d.win->context()->cmd_history.undo_stack().size(), 0u);
}

TEST(GripNumericInput, AnUnreadableNumberClosesTheInputWithItsReason) {
    GripDrawing d;
    // Unlike the point box, which stays open on unreadable text, the grip input ends here. Only
    // the start of the message is compared, as the reason follows it.
    d.grip(d.circle, 1, "vertex", QStringLiteral("1/0"));
    EXPECT_TRUE(d.win.message().startsWith(QStringLiteral("数値入力: 「1/0」を読めません")))
        << d.win.message().toStdString();
    EXPECT_FALSE(d.win.box_shown());
    EXPECT_NEAR(number(d.circle, "radius"), 300.0, EPS);
}
