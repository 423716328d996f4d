// The align tool on a window: the four clicks, the scale question and both
// answers, refused clicks, the pick when nothing is selected, one undo for
// the whole alignment, and the preview.
#include <QGraphicsPathItem>
#include <gtest/gtest.h>

#include <cmath>

#include "app/canvas/cad_viewport.h"
#include "app/canvas/overlays.h"
#include "app/modify/align_tool.h"
#include "dxf/entities/factories.h"
#include "tools_support.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec3;
using tools_test::expect_at;
using tools_test::point;

// Adds to the shared tool window what the alignment tests repeat: the model space, the selection,
// and one fixed set of four clicks.
struct AlignWindow : tools_test::ToolWindow {
    pelmio::dxf::BlockLayout& msp() const { return doc().modelspace(); }
    void select(const std::vector<EntityPtr>& entities) { w->set_selection(entities, QString()); }
    std::vector<EntityPtr>& selection() const { return w->context()->selected_entities; }
    /// The alignment of the example: (0, 0) → (100, 0), then (10, 0) → (100, 20).
    void align_example() {
        w->set_tool(ToolMode::ALIGN);
        // The click order is source 1, target 1, source 2, target 2. The sources lie 10 apart and
        // the targets 20, so this example raises the scale question on its last click, and the
        // answer must be set beforehand.
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {100.0, 0.0}, {10.0, 0.0}, {100.0, 20.0}}) click(x, y);
    }
};

TEST(AlignTool, DifferentLengthsAskAndNoTurnsWithoutScaling) {
    AlignWindow t;
    const EntityPtr line = pelmio::dxf::add_line(t.msp(), {0, 0, 0}, {10, 0, 0});
    t.select({line});
    // Set before the clicks, because the question is answered while the fourth click is being
    // handled.
    t.boxes.answer = QMessageBox::No;
    t->set_tool(ToolMode::ALIGN);
    EXPECT_EQ(t.message(), "[位置合わせ 1/4] 元の点 1 (動かす図形の上の点) をクリック | 右クリックで端点・頂点へ吸着 | Esc: 中止");
    t.click(0, 0);
    EXPECT_EQ(t.message(), "[位置合わせ 2/4] 先の点 1 (合わせる先の点) をクリック — 元の点 1 がここに重なります | "
                           "右クリックで端点・頂点へ吸着 | Esc: 中止");
    t.click(100, 0);
    t.click(10, 0);
    t.click(100, 20);
    // The question comes exactly once. Its factor is the target length over the source length: 20
    // / 10 = 2.
    ASSERT_EQ(t.boxes.seen.size(), 1u);
    EXPECT_EQ(t.boxes.seen[0].title, "位置合わせ");
    EXPECT_EQ(t.boxes.seen[0].text, "2 点の間の長さが違います。\n"
                                    "　元の 2 点の間: 10.0 mm\n"
                                    "　先の 2 点の間: 20.0 mm\n"
                                    "\n"
                                    "図形の大きさも合わせますか？ (合わせると 2 倍になります)\n"
                                    "\n"
                                    "「いいえ」= 大きさは変えず、移動と回転だけを行います。");
    // The source direction is +x and the target direction +y, so the line turns by 90°. Without
    // scaling it keeps its length of 10, and its end stops at (100, 10), short of target 2 at
    // (100, 20).
    expect_at(point(line, "start"), 100, 0, "source 1 on target 1");
    expect_at(point(line, "end"), 100, 10, "source 2 turned onto the targets' line");
    EXPECT_EQ(t.message(), "位置合わせ完了: 1 個 — 回転 90.00° — 選択は維持 | Ctrl+Z: 戻す | Esc: 終了");
    EXPECT_EQ(t.selection(), std::vector<EntityPtr>{line});
    EXPECT_EQ(t.points(), 0u);
    EXPECT_EQ(t->tool_mode(), ToolMode::ALIGN) << "ready for the next alignment";
}

TEST(AlignTool, YesLandsSourceTwoOnTargetTwoAndOneUndoRestoresAll) {
    AlignWindow t;
    std::vector<EntityPtr> lines;
    for (int i = 0; i < 5; ++i)
        lines.push_back(pelmio::dxf::add_line(t.msp(), {0, double(i), 0}, {10, double(i), 0}));
    t.select(lines);
    t.boxes.answer = QMessageBox::Yes;
    t.align_example();
    expect_at(point(lines[0], "end"), 100, 20, "source 2 on target 2");
    // Traced for (0, 4): the quarter turn gives (-4, 0), doubling gives (-8, 0), and the move by
    // (100, 0) gives (92, 0).
    expect_at(point(lines[4], "start"), 92, 0, "the others turned and doubled alike");
    EXPECT_EQ(t.message(), "位置合わせ完了: 5 個 — 回転 90.00°・大きさ 2 倍 — 選択は維持 | Ctrl+Z: 戻す | Esc: 終了");
    // A single undo has to bring back all five lines, both position and size.
    t->undo();
    for (int i = 0; i < 5; ++i) {
        expect_at(point(lines[i], "start"), 0, i, "undone");
        expect_at(point(lines[i], "end"), 10, i, "undone");
    }
}

TEST(AlignTool, EqualLengthsAskNothingAndCoincidingSecondPointsAreRefused) {
    AlignWindow t;
    const EntityPtr line = pelmio::dxf::add_line(t.msp(), {0, 0, 0}, {10, 0, 0});
    t.select({line});
    t->set_tool(ToolMode::ALIGN);
    t.click(0, 0);
    t.click(50, 50);
    // The third click repeats source 1, which leaves no direction to turn from, so it must be
    // refused.
    t.click(0, 0);
    EXPECT_EQ(t.message(), "[位置合わせ] 元の点 2 が元の点 1 と同じ位置です。離れた点をクリックしてください");
    // A refused point is not stored: two points remain, and the next click is again taken as
    // source 2.
    EXPECT_EQ(t.points(), 2u);
    t.click(10, 0);
    t.click(50, 50);
    EXPECT_EQ(t.message(), "[位置合わせ] 先の点 2 が先の点 1 と同じ位置です。離れた点をクリックしてください");
    EXPECT_EQ(t.points(), 3u);
    // From (50, 50) to (50, 60) is 10, the same as the source length, so the alignment finishes
    // without a question.
    t.click(50, 60);
    EXPECT_TRUE(t.boxes.seen.empty()) << "equal lengths: no question";
    expect_at(point(line, "end"), 50, 60, "turned a quarter, same size");
}

TEST(AlignTool, WithNothingSelectedTheFirstClickPicks) {
    AlignWindow t;
    const EntityPtr line = pelmio::dxf::add_line(t.msp(), {0, 0, 0}, {100, 0, 0});
    t.show_for_picks();
    t->set_tool(ToolMode::ALIGN);
    EXPECT_TRUE(t.message().startsWith("[位置合わせ] 先に図形を選んでください"));
    // This click is 200 units off the line and hits nothing, so the prompt to select first has to
    // stay.
    t.click(50, 200);
    EXPECT_TRUE(t.message().startsWith("[位置合わせ] 先に図形を選んでください"));
    t.click(50, 0);
    EXPECT_EQ(t.selection(), std::vector<EntityPtr>{line});
    EXPECT_EQ(t.points(), 0u) << "the pick is not a point";
    EXPECT_EQ(t.message(), "図形を選びました → [位置合わせ 1/4] 元の点 1 (動かす図形の上の点) をクリック | "
                           "右クリックで端点・頂点へ吸着 | Esc: 中止");
}

TEST(AlignTool, APreviewShowsOneBoxPerEntityUpTo300) {
    AlignWindow t;
    pelmio::AlignTool& align = tools_test::tool_as<pelmio::AlignTool>(*t.w, ToolMode::ALIGN);
    std::vector<EntityPtr> lines;
    for (int i = 0; i < 301; ++i)
        lines.push_back(pelmio::dxf::add_line(t.msp(), {double(i), 0, 0}, {double(i), 10, 0}));
    // Exactly 300 entities, the largest number that still gets one box each; the full list of 301
    // crosses the limit.
    t.select({lines.begin(), lines.begin() + 300});
    t->set_tool(ToolMode::ALIGN);
    EXPECT_EQ(align.preview_boxes().size(), 300u);
    t.select(lines);
    // The tool is entered again so that the boxes are built for the new selection.
    t->set_tool(ToolMode::ALIGN);
    ASSERT_EQ(align.preview_boxes().size(), 1u) << "above 300 one box holds them all";
    const auto& all = align.preview_boxes()[0];
    // Indexes 0, 2 and 3 hold the left, right and upper limits. The lines stand at x = 0 to 300
    // and reach from y = 0 to 10.
    EXPECT_EQ(all[0], 0);
    EXPECT_EQ(all[2], 300);
    EXPECT_EQ(all[3], 10);

    // Only source 1 is set here; the cursor position stands in for target 1 in the preview.
    t.click(0, 0);
    align.move({50, 50});
    const QGraphicsPathItem* item = t->canvas()->tool_preview()->item();
    ASSERT_TRUE(item);
    // The box moved by (50, 50) and the rubber line from source 1 to the cursor.
    const QRectF shown = item->path().boundingRect();
    // The moved box covers x 50 to 350 and y 50 to 60, so the left edge at 0 comes from the rubber
    // line, which starts at source 1. QRectF calls the larger y "bottom", hence 60.
    EXPECT_NEAR(shown.left(), 0, 1e-9);
    EXPECT_NEAR(shown.right(), 350, 1e-9);
    EXPECT_NEAR(shown.bottom(), 60, 1e-9);
    t->drop_tool_progress();
    EXPECT_FALSE(align.has_preview_boxes()) << "a change of document drops the cached boxes";
}

} // namespace
