// The draw tools driven through a small host of their own: the points they
// gather, the shape their last click adds on the draw-target layer, the
// preview that follows the pointer, and the shapes of no size they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/canvas/overlays.h"
#include "app/tools/draw_tools.h"
#include "core/document_context.h"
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
    pelmio::ToolRegistry tools;
    DrawHost() {
        host.context = &context;
        host.layer = "外形";
        pelmio::add_draw_tools(tools, host);
    }
    pelmio::Tool& tool(ToolMode mode) { return *tools.find(mode); }
    /// Runs the commands the tools asked for and returns the entities they added.
    std::vector<pelmio::dxf::EntityPtr> run_commands() {
        for (const pelmio::CommandPtr& command : host.commands) command->execute();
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
    const std::vector<Case> cases = {
        {ToolMode::LINE, {{0, 0}, {30, 40}}, "LINE", "直線を描きました — 続けて始点をクリック"},
        {ToolMode::CIRCLE, {{0, 0}, {3, 4}}, "CIRCLE", "円を描きました"},
        {ToolMode::ARC, {{0, 0}, {10, 0}, {0, 5}}, "ARC", "円弧を描きました"},
        {ToolMode::RECTANGLE, {{0, 0}, {10, 5}}, "LWPOLYLINE", "矩形を描きました"},
        {ToolMode::REVCLOUD, {{0, 0}, {60, 30}}, "LWPOLYLINE", "雲マーク 作成完了 — 続けて範囲の角をクリック"},
        {ToolMode::ELLIPSE, {{0, 0}, {10, 0}, {0, 5}}, "ELLIPSE", "楕円 作成完了 — 続けて中心をクリック"},
    };
    for (const Case& c : cases) {
        DrawHost draw;
        pelmio::Tool& tool = draw.tool(c.mode);
        const std::string name = pelmio::tool_display_name(c.mode).toStdString();
        EXPECT_FALSE(tool.move({1, 1})) << name << ": no preview before the first point";
        for (std::size_t i = 0; i + 1 < c.clicks.size(); ++i) {
            tool.press(c.clicks[i]);
            EXPECT_EQ(draw.host.points.size(), i + 1) << name;
        }
        EXPECT_TRUE(tool.move(c.clicks.back())) << name;
        EXPECT_NE(draw.host.shown_preview(), nullptr) << name << ": the preview follows the pointer";
        EXPECT_TRUE(draw.host.commands.empty()) << name;

        tool.press(c.clicks.back());
        EXPECT_EQ(draw.host.status, QString::fromUtf8(c.done)) << name;
        EXPECT_TRUE(draw.host.points.empty()) << name << ": the next click starts a new shape";
        EXPECT_EQ(draw.host.anchor, std::nullopt) << name;
        EXPECT_EQ(draw.host.shown_preview(), nullptr) << name;
        EXPECT_TRUE(draw.host.tools_set.empty()) << name << ": the tool stays";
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
    const std::vector<Case> cases = {
        {ToolMode::LINE, {{5, 5}, {5, 5}}},
        {ToolMode::CIRCLE, {{5, 5}, {5, 5 + 1e-10}}},
        {ToolMode::ARC, {{0, 0}, {0, 0}, {3, 3}}},
        {ToolMode::RECTANGLE, {{0, 0}, {10, 0}}},
        {ToolMode::REVCLOUD, {{0, 0}, {1e-07, 30}}},
        {ToolMode::ELLIPSE, {{0, 0}, {10, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        DrawHost draw;
        pelmio::Tool& tool = draw.tool(c.mode);
        for (const Vec2& p : c.clicks) tool.press(p);
        const std::string name = pelmio::tool_display_name(c.mode).toStdString();
        EXPECT_TRUE(draw.host.commands.empty()) << name;
        EXPECT_TRUE(draw.host.points.empty()) << name;
        EXPECT_EQ(draw.host.status, pelmio::tool_prompt(c.mode)) << name;
    }
}

TEST(DrawTools, TheEllipsesSecondRadiusIsTypedFromTheCentre) {
    DrawHost draw;
    pelmio::Tool& tool = draw.tool(ToolMode::ELLIPSE);
    tool.press({100, 100});
    tool.press({150, 100});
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
    for (const Case& c : {Case{ToolMode::POLYLINE, 2, "LWPOLYLINE", "ポリラインを描きました", 2},
                          Case{ToolMode::SPLINE, 3, "SPLINE", "スプライン 作成完了 (3点) — 続けて点をクリック", 0}}) {
        DrawHost draw;
        pelmio::Tool& tool = draw.tool(c.mode);
        const std::string name = pelmio::tool_display_name(c.mode).toStdString();
        for (std::size_t i = 0; i + 1 < c.least; ++i) tool.press({10.0 * i, 5.0 * (i % 2)});
        EXPECT_FALSE(tool.finish()) << name << ": too few points to finish";
        EXPECT_EQ(draw.host.points.size(), c.least - 1) << name << ": the points stay";
        tool.press({100, 0});
        EXPECT_EQ(draw.host.number_prompts, c.number_prompts) << name;
        EXPECT_TRUE(tool.move({100, 50}));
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
    spline.finalize();
    EXPECT_EQ(draw.host.status, QStringLiteral("[スプライン] 3点以上必要です — キャンセルしました"));
    EXPECT_TRUE(draw.host.points.empty());
    EXPECT_TRUE(draw.host.commands.empty());
}

} // namespace
