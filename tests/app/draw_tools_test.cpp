// The draw tools driven through a small host of their own: the points they
// gather, the shape their last click adds on the draw-target layer, the
// preview that follows the pointer, and the shapes of no size they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/canvas/overlays.h"
#include "app/tools/circle_arc_tools.h"
#include "app/tools/draw_tools.h"
#include "core/commands/add_commands.h"
#include "core/history/document_context.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "tools_fake_host.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::Vec2;

/// A fake host with a new drawing and the draw tools in a registry.
struct DrawHost {
    tools_test::FakeHost host;
    pelmio::DocumentContext context{pelmio::dxf::new_document()};
    // Members are destroyed in reverse order, so the registry and its tools go first, before the
    // context and the host they were given.
    pelmio::ToolRegistry tools;
    DrawHost() {
        // The host holds a pointer to the sibling member, so a DrawHost must stay where it was
        // built; a copy would still point at the old context.
        host.context = &context;
        host.layer = "外形";
        // Stands in for the answer to the side-count question: six sides, which the polygon case's
        // closing text repeats as 6角形.
        host.polygon = pelmio::PolygonParams{6, true};
        pelmio::add_draw_tools(tools, host);
        pelmio::add_circle_arc_tools(tools, host);
    }
    // The lookup is dereferenced unchecked, so the mode must be one that the two add calls in the
    // constructor registered.
    pelmio::Tool& tool(ToolMode mode) { return *tools.find(mode); }
    /// Runs the commands the tools asked for and returns the entities they added.
    /// What the commands the tool ran added; the host ran them on the document's history.
    std::vector<pelmio::dxf::EntityPtr> run_commands() {
        // Nothing is run here. The recorded commands are dropped so that a later size check counts
        // just what came after this call, and the result is the whole model space, earlier
        // entities included. A caller after the newest entity takes back().
        host.commands.clear();
        std::vector<pelmio::dxf::EntityPtr> added;
        for (const pelmio::dxf::EntityPtr& e : context.doc()->modelspace()) added.push_back(e);
        return added;
    }
};

TEST(DrawTools, TheLastClickAddsTheShapeOnTheDrawLayerAndTheToolStartsOver) {
    struct Case {
        ToolMode mode;
        std::vector<Vec2> clicks;
        const char* type;
        const char* done;
    };
    // The measures in the texts follow from the clicks. Two points 10 apart give diameter 10.0.
    // The three-point circle has its right angle at (0, 0), so the side from (10, 0) to (0, 10) is
    // the diameter: 14.14 / 2 = 7.07, shown as 7.1. The arc's three points each lie 10 from the
    // origin, hence radius 10.0.
    const std::vector<Case> cases = {
        {ToolMode::LINE, {{0, 0}, {30, 40}}, "LINE", "直線を描きました — 続けて始点をクリック"},
        {ToolMode::CIRCLE, {{0, 0}, {3, 4}}, "CIRCLE", "円を描きました"},
        {ToolMode::ARC, {{0, 0}, {10, 0}, {0, 5}}, "ARC", "円弧を描きました"},
        {ToolMode::RECTANGLE, {{0, 0}, {10, 5}}, "LWPOLYLINE", "矩形を描きました"},
        {ToolMode::REVCLOUD, {{0, 0}, {60, 30}}, "LWPOLYLINE", "雲マーク 作成完了 — 続けて範囲の角をクリック"},
        {ToolMode::ELLIPSE, {{0, 0}, {10, 0}, {0, 5}}, "ELLIPSE", "楕円 作成完了 — 続けて中心をクリック"},
        {ToolMode::POLYGON, {{0, 0}, {10, 0}}, "LWPOLYLINE", "正多角形(6角形) 作成完了 — 続けて中心をクリック"},
        {ToolMode::CIRCLE_2P, {{0, 0}, {10, 0}}, "CIRCLE",
         "[円 (2 点)] 円を作成しました (直径 10.0) — 続けて直径の片方の端をクリック | Esc: 終了"},
        {ToolMode::CIRCLE_3P, {{0, 0}, {10, 0}, {0, 10}}, "CIRCLE",
         "[円 (3 点)] 円を作成しました (半径 7.1) — 続けて1 点目をクリック | Esc: 終了"},
        {ToolMode::ARC_3P, {{10, 0}, {0, 10}, {-10, 0}}, "ARC",
         "[円弧 (3 点)] 円弧を作成しました (半径 10.0) — 続けて始点をクリック | Esc: 終了"},
    };
    for (const Case& c : cases) {
        // A new drawing for each case keeps the model space empty beforehand, so the one entity
        // counted at the end can come from this tool alone.
        DrawHost draw;
        pelmio::Tool& tool = draw.tool(c.mode);
        const std::string name = pelmio::tool_display_name(c.mode).toStdString();
        EXPECT_FALSE(tool.move({1, 1})) << name << ": no preview before the first point";
        // Stops one short of the last click: three clicks press indices 0 and 1, and each adds one
        // gathered point.
        for (std::size_t i = 0; i + 1 < c.clicks.size(); ++i) {
            tool.press(c.clicks[i]);
            EXPECT_EQ(draw.host.points.size(), i + 1) << name;
        }
        // The pointer rests where the last click will fall. That must show a preview and still
        // leave the command list empty, since moving may not edit the drawing.
        EXPECT_TRUE(tool.move(c.clicks.back())) << name;
        EXPECT_NE(draw.host.shown_preview(), nullptr) << name << ": the preview follows the pointer";
        EXPECT_TRUE(draw.host.commands.empty()) << name;

        tool.press(c.clicks.back());
        EXPECT_EQ(draw.host.status, QString::fromUtf8(c.done)) << name;
        EXPECT_TRUE(draw.host.points.empty()) << name << ": the next click starts a new shape";
        EXPECT_EQ(draw.host.anchor, std::nullopt) << name;
        EXPECT_EQ(draw.host.shown_preview(), nullptr) << name;
        EXPECT_TRUE(draw.host.tools_set.empty()) << name << ": the tool stays";
        // An assertion that stops the test, as is the one on the entity count, because added[0]
        // would be read from an empty vector otherwise.
        ASSERT_EQ(draw.host.commands.size(), 1u) << name;
        const std::vector<pelmio::dxf::EntityPtr> added = draw.run_commands();
        ASSERT_EQ(added.size(), 1u) << name;
        EXPECT_EQ(added[0]->dxftype(), c.type) << name;
        EXPECT_EQ(std::string(added[0]->layer()), "外形") << name;
    }
}

TEST(DrawTools, AShapeOfNoSizeAddsNothingAndAsksForItsFirstPointAgain) {
    struct Case {
        ToolMode mode;
        std::vector<Vec2> clicks;
    };
    // Size is judged with a tolerance, not by equality: a radius of 1e-10 and a cloud 1e-07 wide
    // but 30 high are both refused. One missing dimension is enough, as with the rectangle of
    // height 0. The arc's zero radius is refused at the third click; a refusal at the second would
    // leave (3, 3) behind as a new first point.
    const std::vector<Case> cases = {
        {ToolMode::LINE, {{5, 5}, {5, 5}}},
        {ToolMode::CIRCLE, {{5, 5}, {5, 5 + 1e-10}}},
        {ToolMode::ARC, {{0, 0}, {0, 0}, {3, 3}}},
        {ToolMode::RECTANGLE, {{0, 0}, {10, 0}}},
        {ToolMode::REVCLOUD, {{0, 0}, {1e-07, 30}}},
        {ToolMode::ELLIPSE, {{0, 0}, {10, 0}, {0, 0}}},
        {ToolMode::POLYGON, {{3, 3}, {3, 3}}},
    };
    for (const Case& c : cases) {
        DrawHost draw;
        pelmio::Tool& tool = draw.tool(c.mode);
        for (const Vec2& p : c.clicks) tool.press(p);
        const std::string name = pelmio::tool_display_name(c.mode).toStdString();
        EXPECT_TRUE(draw.host.commands.empty()) << name;
        EXPECT_TRUE(draw.host.points.empty()) << name;
        // The status is the plain prompt again, with no reason given, unlike the two- and
        // three-point tools in the next test.
        EXPECT_EQ(draw.host.status, pelmio::tool_prompt(c.mode)) << name;
    }
}

// Here a refusal costs just the last click. The tool keeps its earlier points and stays at the
// same step, so the user can pick another last point without starting over.
TEST(DrawTools, APointThatGivesNoCircleOrArcIsAskedForAgainAndTheEarlierOnesStay) {
    struct Case {
        ToolMode mode;
        std::vector<Vec2> clicks;
        const char* status;
    };
    const std::vector<Case> cases = {
        {ToolMode::CIRCLE_2P, {{0, 0}, {0, 0}},
         "[円 (2 点) 2/2] 前の点と同じ位置なので、円を描けません。反対側の端を選び直してください | Esc: 中止"},
        {ToolMode::CIRCLE_3P, {{0, 0}, {10, 0}, {20, 0}},
         "[円 (3 点) 3/3] 3 点が一直線に並んでいるので、円を描けません。3 点目を選び直してください | Esc: 中止"},
        {ToolMode::ARC_3P, {{0, 0}, {10, 0}, {20, 0}},
         "[円弧 (3 点) 3/3] 3 点が一直線に並んでいるので、円弧を描けません。終点を選び直してください | Esc: 中止"},
    };
    for (const Case& c : cases) {
        DrawHost draw;
        for (const Vec2& p : c.clicks) draw.tool(c.mode).press(p);
        const std::string name = pelmio::tool_display_name(c.mode).toStdString();
        EXPECT_EQ(draw.host.status, QString::fromUtf8(c.status)) << name;
        EXPECT_EQ(draw.host.points.size(), c.clicks.size() - 1) << name;
        // The anchor falls back to the last point that was kept: index 1, (10, 0), for three
        // clicks, and index 0 for two.
        EXPECT_EQ(draw.host.anchor, (std::optional<Vec2>(c.clicks[c.clicks.size() - 2]))) << name;
        EXPECT_TRUE(draw.host.commands.empty()) << name;
    }
}

TEST(DrawTools, ThePolygonsSideCountIsAskedOncePerRunOfTheTool) {
    DrawHost draw;
    // A cast to a reference throws std::bad_cast if the registry holds another type, so the test
    // fails here and not at a later use of params().
    auto& polygon = dynamic_cast<pelmio::PolygonTool&>(draw.tool(ToolMode::POLYGON));
    EXPECT_FALSE(polygon.move({1, 1})) << "no preview before the side count is known";
    // The first press brings up the side-count question; the answer then serves the later shapes
    // of the same run.
    polygon.press({0, 0});
    polygon.press({10, 0});
    draw.tools.enter(ToolMode::POLYGON); // entered again
    polygon.press({0, 0});
    EXPECT_EQ(draw.host.polygon_asked, 1);
    // The press before this left (0, 0) as the centre, so there is something to preview, and the
    // count known from the first shape still holds.
    ASSERT_TRUE(polygon.move({5, 5}));
    // One move to the first corner plus six edges, the last returning to it, makes 7 path
    // elements.
    EXPECT_EQ(draw.host.shown_preview()->path().elementCount(), 7) << "six corners, closed";

    draw.tools.enter(ToolMode::LINE);
    EXPECT_FALSE(polygon.params()) << "another tool ends the run";
    draw.host.polygon.reset(); // the dialog is cancelled
    // Clears the centre left by the earlier press, so the emptiness check at the end speaks for
    // the cancelled press alone.
    draw.host.points.clear();
    polygon.press({0, 0});
    // Without a side count the tool cannot go on, so it asks the host for the select tool and
    // keeps no point from that press.
    EXPECT_EQ(draw.host.tools_set, std::vector<ToolMode>{ToolMode::SELECT});
    EXPECT_TRUE(draw.host.points.empty());
}

TEST(DrawTools, TheEllipsesSecondRadiusIsTypedFromTheCentre) {
    DrawHost draw;
    pelmio::Tool& tool = draw.tool(ToolMode::ELLIPSE);
    tool.press({100, 100});
    tool.press({150, 100});
    // The anchor stays on the centre after the second click instead of moving to (150, 100),
    // because the second radius is measured from there.
    EXPECT_EQ(draw.host.anchor, (std::optional<Vec2>(Vec2{100, 100})));
    EXPECT_EQ(draw.host.number_prompts, 2);
}

TEST(DrawTools, APolylineNeedsTwoPointsAndASplineThreeToFinish) {
    struct Case {
        ToolMode mode;
        std::size_t least;
        const char* type;
        const char* done;
        int number_prompts;
    };
    // The prompt counts differ by design: the polyline asks for a number after each of its two
    // points, the spline after none.
    for (const Case& c : {Case{ToolMode::POLYLINE, 2, "LWPOLYLINE", "ポリラインを描きました", 2},
                          Case{ToolMode::SPLINE, 3, "SPLINE", "スプライン 作成完了 (3点) — 続けて点をクリック", 0}}) {
        DrawHost draw;
        pelmio::Tool& tool = draw.tool(c.mode);
        const std::string name = pelmio::tool_display_name(c.mode).toStdString();
        // Places one point fewer than needed: (0, 0) for the polyline, (0, 0) and (10, 5) for the
        // spline. The press at (100, 0) then reaches the minimum exactly.
        for (std::size_t i = 0; i + 1 < c.least; ++i) tool.press({10.0 * i, 5.0 * (i % 2)});
        EXPECT_FALSE(tool.finish()) << name << ": too few points to finish";
        EXPECT_EQ(draw.host.points.size(), c.least - 1) << name << ": the points stay";
        tool.press({100, 0});
        EXPECT_EQ(draw.host.number_prompts, c.number_prompts) << name;
        EXPECT_TRUE(tool.move({100, 50}));
        // One element for each point and one for the pointer: 2 + 1 = 3 for the polyline, 3 + 1 =
        // 4 for the spline.
        EXPECT_EQ(draw.host.shown_preview()->path().elementCount(), static_cast<int>(c.least) + 1) << name;

        EXPECT_TRUE(tool.finish()) << name;
        EXPECT_EQ(draw.host.status, QString::fromUtf8(c.done)) << name;
        EXPECT_TRUE(draw.host.points.empty()) << name;
        const std::vector<pelmio::dxf::EntityPtr> added = draw.run_commands();
        ASSERT_EQ(added.size(), 1u) << name;
        EXPECT_EQ(added[0]->dxftype(), c.type) << name;
    }
}

TEST(DrawTools, ASplineFinalizedWithTwoPointsIsDroppedWithANotice) {
    DrawHost draw;
    auto& spline = dynamic_cast<pelmio::PointChainTool&>(draw.tool(ToolMode::SPLINE));
    spline.press({0, 0});
    spline.press({5, 5});
    // Unlike finish(), which returns false and keeps too short a chain, finalize() ends it: the
    // two points are discarded and the notice says so.
    spline.finalize();
    EXPECT_EQ(draw.host.status, QStringLiteral("[スプライン] 3点以上必要です — キャンセルしました"));
    EXPECT_TRUE(draw.host.points.empty());
    EXPECT_TRUE(draw.host.commands.empty());
}

TEST(DrawTools, APointShowsPointsFirstWhenTheDrawingHidesThem) {
    DrawHost draw;
    // With this mode a point is drawn as a bare dot, so the first press has to change the setting
    // as well as add the point.
    draw.context.doc()->header().set("$PDMODE", std::int64_t{0});
    pelmio::Tool& tool = draw.tool(ToolMode::POINT_DRAW);
    tool.press({1, 2});
    ASSERT_EQ(draw.host.commands.size(), 1u);
    EXPECT_EQ(draw.host.commands[0]->description(), "点") << "the display change and the point undo together";
    EXPECT_EQ(draw.host.status, QStringLiteral("点を配置 (1.0, 2.0) — 続けてクリック / Esc: 終了"));
    ASSERT_EQ(draw.run_commands().size(), 1u);
    tool.press({3, 4});
    ASSERT_EQ(draw.host.commands.size(), 1u);
    // The first press has already changed the header, so the second needs no grouped command and
    // adds its point alone.
    EXPECT_EQ(draw.host.commands[0]->description(), "add_point") << "points are visible now";
}

TEST(DrawTools, TheCentrePointTakesTheCentreOfAPickOrTheMiddleOfTwoEmptyPoints) {
    DrawHost draw;
    auto& center = dynamic_cast<pelmio::CenterPointTool&>(draw.tool(ToolMode::CENTER_POINT));
    center.press({0, 0});
    EXPECT_EQ(center.pending().size(), 1u);
    EXPECT_TRUE(draw.host.points.empty()) << "the empty-space points are the tool's own";
    EXPECT_TRUE(center.move({5, 5}));
    draw.tools.enter(ToolMode::CENTER_POINT);
    EXPECT_EQ(center.pending().size(), 1u) << "kept when the tool is entered again";
    // The second empty-space click completes the pair: the middle of (0, 0) and (10, 20) is (5,
    // 10), as the status reports.
    center.press({10, 20});
    EXPECT_TRUE(center.pending().empty());
    EXPECT_EQ(draw.host.status,
              QStringLiteral("中心点を追加 (5.0, 10.0) (2 点の中点) — 続けて図形をクリック / 空白 2 点で中点 | Esc: 終了"));
    // Called for its clearing alone, so that the command count after the pick starts from zero.
    draw.run_commands();

    draw.tool(ToolMode::CIRCLE).press({500, 500});
    draw.tool(ToolMode::CIRCLE).press({520, 500});
    // The circle was added last, so back() is it, and the same call empties the command list.
    // Setting picked makes the next press count as a hit on that circle wherever it falls; its
    // centre, not the click, must decide the new point.
    draw.host.picked = draw.run_commands().back();
    center.press({-300, -300}); // a pick on the circle's outline
    EXPECT_TRUE(center.pending().empty());
    EXPECT_TRUE(draw.host.status.contains(QStringLiteral("(円 の中心)")));
    ASSERT_EQ(draw.host.commands.size(), 1u);
    const pelmio::dxf::EntityPtr added = draw.run_commands().back();
    EXPECT_EQ(std::get<pelmio::dxf::Vec3>(added->get_or_default("location")), (pelmio::dxf::Vec3{500, 500, 0}));

    // With no pick the next press is empty space again and leaves one point waiting, which the
    // change to the line tool must drop.
    draw.host.picked = nullptr;
    center.press({1, 1});
    draw.tools.enter(ToolMode::LINE);
    EXPECT_TRUE(center.pending().empty()) << "another tool drops the waiting point";
}

} // namespace
