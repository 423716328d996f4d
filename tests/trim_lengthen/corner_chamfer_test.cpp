// The corner and the chamfer of two lines as the user drives them: the sides
// the clicks keep, lines already joined or at different heights, the chamfer
// distance asked each time, heights kept, and distances the lines cannot hold.
#include <gtest/gtest.h>

#include <set>

#include "app/documents/open_controller.h"
#include "app/modify/corner_tool.h"
#include "dxf/entities/factories.h"
#include "dxf/model/registry.h"
#include "tests/corpus_dir.h"
#include "trim_lengthen_support.h"

namespace trim_lengthen_test {
namespace {

/// Two crossing lines, a along x and b along y, through the origin.
struct CrossingAtHeights : LineWindow {
    // Both pointers stay readable after a tool has edited the drawing, so the tests read new end
    // points straight from them. Each line has a short side of 50 and a long side of 100, so it
    // shows which side was cut.
    EntityPtr a, b;
    CrossingAtHeights(ToolMode mode, double z_a = 0, double z_b = 0) {
        a = line({-50, 0, z_a}, {100, 0, z_a});
        b = line({0, -50, z_b}, {0, 100, z_b});
        // The lines must exist before the window is shown for picking, and the tool is set last so
        // that the first click of a test already counts as its first pick.
        show_for_picks();
        w->set_tool(mode);
    }
};

// A click picks a line and also names the side of the crossing to keep. With clicks at (80, 0) and
// (0, 80) the positive sides stay, so both starts move from -50 to the origin. With clicks at -40
// the ends at 100 move there instead.
TEST(CornerTool, CrossingLinesAreCutBackToTheClickedSides) {
    struct Case { Vec2 click_a, click_b; Vec3 a_start, a_end, b_start, b_end; };
    const Case cases[] = {
        {{80, 0}, {0, 80}, {0, 0, 0}, {100, 0, 0}, {0, 0, 0}, {0, 100, 0}},
        {{-40, 0}, {0, -40}, {-50, 0, 0}, {0, 0, 0}, {0, -50, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // A fresh window for each case, because the first cut would change the lines and the undo
        // depth that the next case counts on.
        CrossingAtHeights t(ToolMode::CORNER);
        t.click(c.click_a.x, c.click_a.y);
        EXPECT_EQ(t.message(), "[コーナー 1/2] 1本目選択 → 2本目の残す側をクリック");
        t.click(c.click_b.x, c.click_b.y);
        expect_xyz(at(t.a, "start"), c.a_start, "a start");
        expect_xyz(at(t.a, "end"), c.a_end, "a end");
        expect_xyz(at(t.b, "start"), c.b_start, "b start");
        expect_xyz(at(t.b, "end"), c.b_end, "b end");
        EXPECT_EQ(t.message(), "[コーナー] 接続しました — 続けて1本目の残す側をクリック | Ctrl+Z: 戻す");
        // Both lines change in one undo step. With two steps, a single undo would leave one line
        // cut and the other whole.
        ASSERT_EQ(t.undo_depth(), 1u);
        t->undo();
        expect_xyz(at(t.a, "start"), {-50, 0, 0}, "one undo restores a");
        expect_xyz(at(t.b, "end"), {0, 100, 0}, "one undo restores b");
    }
}

// Three uses of the same two clicks: on lines already joined, on lines that cross only in plan,
// and on lines that share a height other than zero.
TEST(CornerTool, JoinedLinesAndLinesAtTwoHeightsAreTold) {
    {
        CrossingAtHeights t(ToolMode::CORNER);
        t.click(80, 0);
        t.click(0, 80);
        // After the first round both lines start at the origin, so the same clicks find nothing
        // left to move and the undo depth stays at 1.
        t.click(80, 0);
        t.click(0, 80);
        EXPECT_EQ(t.message(), "[コーナー] 既に交点で接続されています");
        EXPECT_EQ(t.undo_depth(), 1u);
    }
    {
        // Seen from above the lines cross, but a lies at height 0 and b at 5, so they have no
        // common point and no undo step is made.
        CrossingAtHeights t(ToolMode::CORNER, 0, 5);
        t.click(80, 0);
        t.click(0, 80);
        EXPECT_EQ(t.message(), "[コーナー] 同じ高さの平面上にある直線を選んでください");
        EXPECT_EQ(t.undo_depth(), 0u);
    }
    {
        CrossingAtHeights t(ToolMode::CORNER, 5, 5);
        t.click(80, 0);
        t.click(0, 80);
        expect_xyz(at(t.a, "start"), {0, 0, 5}, "both at 5 meet at 5");
    }
}

// Calls apply_corner directly, because a click cannot reach a line that was never added to the
// drawing.
TEST(CornerTool, OnlyLinesOfThisDrawingAreJoined) {
    CrossingAtHeights t(ToolMode::CORNER);
    // The stray line has the same end points as b, so only its absence from the drawing can be the
    // reason for the refusal.
    const EntityPtr stray = pelmio::dxf::create_entity("LINE");
    stray->set("start", Vec3{0, -50, 0});
    stray->set("end", Vec3{0, 100, 0});
    pelmio::ToolHost& host = t->tool_host();
    EXPECT_EQ(pelmio::apply_corner(host, host, t.a, {80, 0}, stray, {0, 80}), "[コーナー] この図面の直線を 2 本選んでください");
    EXPECT_EQ(t.message(), "[コーナー] この図面の直線を 2 本選んでください");
    // An empty result does not mean that a corner was made. Here both picks are the same line, and
    // below a locked layer gives the same empty text while a stays as it was.
    EXPECT_EQ(pelmio::apply_corner(host, host, t.a, {80, 0}, t.a, {10, 0}), "");
    tools_test::add_layer(t.doc(), "壁", true);
    t.b->set_layer("壁");
    EXPECT_EQ(pelmio::apply_corner(host, host, t.a, {80, 0}, t.b, {0, 80}), "");
    EXPECT_NE(t.message(), "[コーナー] 接続しました — 続けて1本目の残す側をクリック | Ctrl+Z: 戻す");
    // Only b is on the locked layer, yet a must stay uncut too: the corner changes both lines or
    // neither.
    expect_xyz(at(t.a, "start"), {-50, 0, 0}, "refused whole");
}

TEST(CornerTool, NeighboursOfARealDrawingAreAlreadyJoined) {
    PELMIO_REQUIRE_CORPUS();
    LineWindow t;
    t->opening().open_path_sync(QString::fromStdString(
        pelmio::test::corpus_file("dxf/examples__edgeminer__6_closed_loop_with_arcs.dxf").string()));
    ASSERT_TRUE(t->document());
    const std::vector<EntityPtr> lines = t.all("LINE");
    ASSERT_GE(lines.size(), 2u);
    int pairs = 0;
    // Visits each pair of lines once and keeps those that share an end point and are not parallel.
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            const Vec3 a0 = at(lines[i], "start"), a1 = at(lines[i], "end");
            const Vec3 b0 = at(lines[j], "start"), b1 = at(lines[j], "end");
            // The cross product of these directions, divided by both lengths, is the sine of the
            // angle between the lines. Scaling the 1e-6 limit by the lengths makes the parallel
            // check independent of how long the lines are.
            const Vec2 u = a1.xy() - a0.xy(), v = b1.xy() - b0.xy();
            const bool touch = a0.distance(b0) < 1e-9 || a0.distance(b1) < 1e-9 || a1.distance(b0) < 1e-9 ||
                               a1.distance(b1) < 1e-9;
            if (!touch || std::abs(u.x * v.y - u.y * v.x) < 1e-6 * u.magnitude() * v.magnitude()) continue;
            ++pairs;
            // The middle of a line lies on its kept side whichever end is shared, so these picks
            // ask for nothing to be cut.
            const Vec2 mid_a = (a0.xy() + a1.xy()) / 2, mid_b = (b0.xy() + b1.xy()) / 2;
            pelmio::ToolHost& host = t->tool_host();
            EXPECT_EQ(pelmio::apply_corner(host, host, lines[i], mid_a, lines[j], mid_b), "[コーナー] 既に交点で接続されています");
        }
    // Without this check the test would pass on a drawing where no pair qualifies and the loop
    // body never gets to apply_corner.
    EXPECT_GT(pairs, 0);
    EXPECT_EQ(t.undo_depth(), 0u);
}

TEST(ChamferTool, TheCornerAtTheOriginIsCutAtTheDistance) {
    LineWindow t;
    const EntityPtr a = t.line({0, 0, 0}, {300, 0, 0});
    const EntityPtr b = t.line({0, 0, 0}, {0, 300, 0});
    t.show_for_picks();
    t->set_tool(ToolMode::CHAMFER);
    // The distance dialog opens on the second click, so the answer has to be waiting before it.
    t.answers = {100};
    t.click(200, 0);
    t.click(0, 200);
    EXPECT_EQ(t.titles, QStringList{"面取り距離"});
    EXPECT_EQ(t.proposed, std::vector<double>{100});
    // Each line loses 100 measured from the corner at (0, 0), and the new line joins the two moved
    // starts.
    expect_xyz(at(a, "start"), {100, 0, 0}, "a");
    expect_xyz(at(b, "start"), {0, 100, 0}, "b");
    const std::vector<EntityPtr> lines = t.all("LINE");
    // The chamfer line was added last, so it is the third one in drawing order.
    ASSERT_EQ(lines.size(), 3u);
    expect_xyz(at(lines[2], "start"), {100, 0, 0}, "new line");
    expect_xyz(at(lines[2], "end"), {0, 100, 0}, "new line");
    EXPECT_EQ(lines[2]->layer(), "0");
    EXPECT_EQ(t.message(), "面取り完了: 距離=100.0 — 続けて1本目の線をクリック");
    // The dialog proposes 100 again, whatever was typed before.
    t.answers = {25};
    t.click(250, 0);
    t.click(0, 250);
    EXPECT_EQ(t.proposed, (std::vector<double>{100, 100}));
    // Undo takes back a whole chamfer, the moved ends together with the line it added, which is
    // why two undos leave two lines.
    t->undo();
    t->undo();
    EXPECT_EQ(t.all("LINE").size(), 2u);
    expect_xyz(at(a, "start"), {0, 0, 0}, "undone");
}

// The lines cross in their interiors here, so the tails from -50 to the crossing go as well. The
// distance still counts from the crossing: starts go from -50 to 100, and the joint lies at height
// 5 like both lines.
TEST(ChamferTool, MovedEndsKeepTheirHeight) {
    LineWindow t;
    const EntityPtr a = t.line({-50, 0, 5}, {200, 0, 5});
    const EntityPtr b = t.line({0, -50, 5}, {0, 200, 5});
    t.show_for_picks();
    t->set_tool(ToolMode::CHAMFER);
    t.answers = {100};
    t.click(150, 0);
    t.click(0, 150);
    expect_xyz(at(a, "start"), {100, 0, 5}, "a");
    expect_xyz(at(b, "start"), {0, 100, 5}, "b");
    const EntityPtr joint = t.all("LINE").back();
    expect_xyz(at(joint, "start"), {100, 0, 5}, "joint");
    expect_xyz(at(joint, "end"), {0, 100, 5}, "joint");
}

TEST(ChamferTool, RefusalsLeaveTheDrawingAlone) {
    struct Case { double distance; Vec3 b0, b1; const char* message; };
    // A distance of 400 is more than the 300 available, and exactly 300 is refused too because
    // nothing would be left of the line. The last case runs 40 above the first line and never
    // meets it.
    const Case cases[] = {
        {400, {0, 0, 0}, {0, 300, 0}, "[面取り] 距離が長すぎます"},
        {300, {0, 0, 0}, {0, 300, 0}, "[面取り] 距離が長すぎます"},
        {50, {0, 40, 0}, {300, 40, 0}, "[面取り] 線が平行です"},
    };
    for (const Case& c : cases) {
        LineWindow t;
        const EntityPtr a = t.line({0, 0, 0}, {300, 0, 0});
        const EntityPtr b = t.line(c.b0, c.b1);
        t.show_for_picks();
        t->set_tool(ToolMode::CHAMFER);
        t.answers = {c.distance};
        t.click(200, 0);
        // Clicks one unit off the middle of b in x and y, for example (1, 151) on the upright
        // line, which is close enough to pick it.
        t.click((c.b0.x + c.b1.x) / 2 + 1, (c.b0.y + c.b1.y) / 2 + 1);
        EXPECT_EQ(t.message(), c.message) << c.distance;
        expect_xyz(at(a, "start"), {0, 0, 0}, c.message);
        EXPECT_EQ(t.all("LINE").size(), 2u);
        EXPECT_EQ(t.undo_depth(), 0u);
        (void)b;
    }
}

TEST(ChamferTool, CancelAndTheSameLineChangeNothing) {
    LineWindow t;
    t.line({0, 0, 0}, {300, 0, 0});
    t.line({0, 0, 0}, {0, 300, 0});
    t.show_for_picks();
    t->set_tool(ToolMode::CHAMFER);
    t.click(200, 0);
    t.click(0, 200);  // no answer: cancelled
    EXPECT_EQ(t.titles.size(), 1);
    EXPECT_EQ(t.undo_depth(), 0u);
    t.click(200, 0);
    // The second pick is the line already chosen. It is refused before any dialog opens, so the
    // count of titles stays at 1 from the cancelled try.
    t.click(150, 0);
    EXPECT_EQ(t.message(), "[面取り] 同じ線です");
    // The refusal also drops the first line, so the next click starts a new pair.
    EXPECT_FALSE(tools_test::tool_as<pelmio::TwoLineTool>(*t.w, ToolMode::CHAMFER).has_first_line());
    EXPECT_EQ(t.titles.size(), 1);
}

} // namespace
} // namespace trim_lengthen_test
