// The zoom window and the two measuring tools, driven through a small host of
// their own: no window, only what a tool may see.
#include <QGraphicsScene>
#include <QRectF>
#include <gtest/gtest.h>

#include "app/canvas/overlays.h"
#include "app/tools/view_tools.h"
#include "tools_fake_host.h"

namespace {

using pelmio::ToolMode;

TEST(ViewTools, TheZoomWindowZoomsToTheTwoCornersAndHandsBackToSelect) {
    tools_test::FakeHost host;
    pelmio::ZoomWindowTool tool(host);
    tool.press({10, 40});
    EXPECT_EQ(host.points.size(), 1u);
    EXPECT_EQ(host.status, QStringLiteral("[ズーム窓] (2/2) 対角点をクリック"));
    EXPECT_TRUE(tool.move({30, 20}));
    ASSERT_NE(host.shown_preview(), nullptr) << "the rubber band follows the pointer";
    // The corners (10, 40) and (30, 20) are put in order: left 10, top 20, and 20 each for width
    // and height.
    EXPECT_EQ(host.shown_preview()->path().boundingRect(), QRectF(10, 20, 20, 20));

    tool.press({30, 20});
    ASSERT_EQ(host.zooms.size(), 1u);
    EXPECT_EQ(host.zooms[0], QRectF(10, 20, 20, 20)) << "corners in either order give one window";
    EXPECT_TRUE(host.points.empty());
    EXPECT_EQ(host.shown_preview(), nullptr);
    EXPECT_EQ(host.tools_set, std::vector<ToolMode>{ToolMode::SELECT});
    EXPECT_TRUE(host.status.startsWith(QStringLiteral("🔍 範囲を拡大しました")));
}

TEST(ViewTools, AZoomWindowWithoutAreaChangesNoView) {
    tools_test::FakeHost host;
    pelmio::ZoomWindowTool tool(host);
    tool.press({5, 5});
    // Both corners have x = 5, so the window is 4 high but has no width; the tool still hands back
    // to select.
    tool.press({5, 9});  // a line, not a window
    EXPECT_TRUE(host.zooms.empty());
    EXPECT_EQ(host.tools_set, std::vector<ToolMode>{ToolMode::SELECT});
    // The text is the prompt of the first press, left standing because the second one wrote
    // nothing.
    EXPECT_EQ(host.status, QStringLiteral("[ズーム窓] (2/2) 対角点をクリック")) << "no notice of a zoom that did not happen";
}

// The click at (3000, 4000) makes a 3-4-5 triangle: the distance is 5000 and the angle atan(4000 /
// 3000) = 53.13 degrees.
TEST(ViewTools, TheDistanceIsMeasuredFromTheFirstPointAndTheToolGoesOn) {
    tools_test::FakeHost host;
    pelmio::MeasureDistTool tool(host);
    EXPECT_FALSE(tool.move({1, 1})) << "no preview before the first point";
    tool.press({0, 0});
    EXPECT_EQ(host.anchor, (std::optional<pelmio::dxf::Vec2>(pelmio::dxf::Vec2{0, 0})));
    EXPECT_TRUE(tool.move({3000, 4000}));
    ASSERT_NE(host.shown_preview(), nullptr);
    tool.press({3000, 4000});
    EXPECT_EQ(host.status,
              QStringLiteral("📏 距離 5,000.0 mm | ΔX 3,000.0 / ΔY 4,000.0 | 角度 53.13° — 続けて計測するには1点目をクリック"));
    // Anchor and points are both cleared, or the next click would be taken as the end of another
    // distance from the old start.
    EXPECT_EQ(host.anchor, std::nullopt);
    EXPECT_TRUE(host.points.empty()) << "the next click starts a new measure";
    EXPECT_TRUE(host.tools_set.empty()) << "measuring continues";
}

TEST(ViewTools, ThePointToolShowsTheCoordinatesOfEachClick) {
    tools_test::FakeHost host;
    pelmio::MeasureIdTool tool(host);
    // Shows the grouping of thousands behind a minus sign and the rounding to two decimals, where
    // 0.004 becomes 0.00.
    tool.press({-1234.5, 0.004});
    EXPECT_EQ(host.status, QStringLiteral("📍 座標 X = -1,234.50 / Y = 0.00 (スナップ適用済) — 続けて点をクリック"));
    EXPECT_TRUE(host.points.empty());
}

// Entering a mode starts its tool, if it has one, and cancels each of the others, whether or not
// they were active.
TEST(ViewTools, TheRegistryStartsTheEnteredToolAndCancelsTheOthers) {
    struct Counting final : pelmio::Tool {
        using Tool::Tool;
        int starts = 0, cancels = 0;
        void start() override { ++starts; }
        void press(pelmio::dxf::Vec2) override {}
        void cancel() override { ++cancels; }
    };
    tools_test::FakeHost host;
    pelmio::ToolRegistry tools;
    auto a = std::make_unique<Counting>(host);
    auto b = std::make_unique<Counting>(host);
    // The raw pointers are taken before the registry becomes the owner, and stay valid as long as
    // it lives.
    Counting* line = a.get();
    Counting* circle = b.get();
    tools.add(ToolMode::LINE, std::move(a));
    tools.add(ToolMode::CIRCLE, std::move(b));
    tools.enter(ToolMode::LINE);
    tools.enter(ToolMode::LINE);  // entered again
    tools.enter(ToolMode::SELECT);
    EXPECT_EQ(line->starts, 2);
    // Entering the same mode again restarts the line tool without cancelling it; its one cancel
    // comes from SELECT, which has no tool here.
    EXPECT_EQ(line->cancels, 1);
    EXPECT_EQ(circle->starts, 0);
    // The circle tool was never entered, yet each of the three enter calls cancelled it.
    EXPECT_EQ(circle->cancels, 3);
    tools.cancel_all();
    EXPECT_EQ(line->cancels, 2);
    EXPECT_EQ(tools.find(ToolMode::CIRCLE), circle);
    // A mode without a tool gives null, so a caller must check before using the result.
    EXPECT_EQ(tools.find(ToolMode::ARC), nullptr);
}

} // namespace
