// The modify tools driven through a small host of their own: a document and
// its history, no window.
#include <QGraphicsPathItem>
#include <gtest/gtest.h>

#include "app/modify/mirror_tool.h"
#include "app/modify/move_tool.h"
#include "app/modify/rotate_scale_tools.h"
#include "dxf/entities/factories.h"
#include "tools_fake_host.h"
#include "tools_support.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using tools_test::expect_at;
using tools_test::point;

/// A fake host over a new document holding one selected line (0, 0)–(10, 0).
struct ModifyDoc {
    // Members are built in declaration order, so ctx has to stay above line, whose initializer
    // adds to ctx's modelspace.
    pelmio::DocumentContext ctx{pelmio::dxf::new_document()};
    EntityPtr line = pelmio::dxf::add_line(ctx.doc()->modelspace(), {0, 0, 0}, {10, 0, 0});
    tools_test::FakeHost host;
    ModifyDoc() {
        // The host only points at the sibling member ctx, so a copied or moved ModifyDoc would
        // leave its host pointing into the old object.
        host.context = &ctx;
        ctx.selected_entities = {line};
    }
};

// Walks through a whole move. The first press stores the base in the host's points and anchor,
// hovering draws a preview, and the second press moves the line and clears both, leaving one undo
// step.
TEST(MoveToolSteps, BasePointThenDestinationMovesTheSelectionOnce) {
    ModifyDoc d;
    tools_test::FakeHost& host = d.host;
    pelmio::MoveTool tool(host);
    EXPECT_FALSE(tool.move({5, 5})) << "no preview before the base point";
    tool.press({2, 3});
    EXPECT_EQ(host.anchor, (std::optional<pelmio::dxf::Vec2>(pelmio::dxf::Vec2{2, 3})));
    EXPECT_TRUE(host.status.startsWith(QStringLiteral("[移動 2/2] 基点(2.0,3.0) → 移動先クリック")));

    // The preview is built from the box the host reports, so the test sets the selected line's
    // extents by hand before hovering.
    host.box = pelmio::WorldBox{0, 0, 10, 0};
    EXPECT_TRUE(tool.move({12, 8}));
    ASSERT_NE(host.shown_preview(), nullptr);
    // Base (2, 3) and pointer (12, 8) give a shift of (10, 5). The shifted box covers x 10 to 20
    // at y 5 and the base line runs from (2, 3) to (12, 8), so together they span x 2 to 20 and y
    // 3 to 8.
    EXPECT_EQ(host.shown_preview()->path().boundingRect(), QRectF(2, 3, 18, 5)) << "the box shifted by (10, 5) and the line from the base";
    EXPECT_EQ(host.status, QStringLiteral("[移動 2/2] (10, 5) 移動先をクリック | Esc: 解除"));

    tool.press({12, 8});
    expect_at(point(d.line, "start"), 10, 5, "moved start");
    EXPECT_EQ(d.ctx.cmd_history.undo_stack().size(), 1u);
    EXPECT_TRUE(host.points.empty());
    EXPECT_EQ(host.anchor, std::nullopt);
    EXPECT_TRUE(host.drag_armed) << "the moved selection stays selected and draggable";
    EXPECT_EQ(d.ctx.selected_entities, std::vector<EntityPtr>{d.line});
}

// Covers presses that must not become a base point or a move: one that picks, one that has just
// switched the selection, and a second one on the base itself.
TEST(MoveToolSteps, EdgeCasesUseUpTheClickWithoutMoving) {
    struct Case {
        const char* what;
        bool selected;
        bool retargeted;
        bool dragging;
    };
    for (const Case& c : {Case{"nothing selected: the click picks", false, false, false},
                          Case{"the press switched to another entity", true, true, false}}) {
        ModifyDoc d;
    tools_test::FakeHost& host = d.host;
        if (!c.selected) d.ctx.selected_entities.clear();
        host.picked = d.line;
        pelmio::MoveTool tool(host);
        // The flag marks a press that already changed the selection. The tool uses that click up
        // and resets the flag, so the next click can be a base point.
        tool.set_retargeted(c.retargeted);
        tool.press({5, 0});
        EXPECT_TRUE(host.points.empty()) << c.what;
        EXPECT_TRUE(host.commands.empty()) << c.what;
        EXPECT_FALSE(tool.retargeted()) << c.what;
        EXPECT_EQ(d.ctx.selected_entities, std::vector<EntityPtr>{d.line}) << c.what;
    }
    ModifyDoc d;
    tools_test::FakeHost& host = d.host;
    pelmio::MoveTool tool(host);
    tool.press({0, 0});
    // A second press on the base would be a move by zero. It only changes the status, and the base
    // stays so that the next click can still be the destination.
    tool.press({0, 0});
    EXPECT_EQ(host.status, QStringLiteral("[移動] 基点と同じ位置です — 移動先をクリックしてください"));
    EXPECT_EQ(host.points.size(), 1u) << "the base stays";
    host.dragging = true;
    EXPECT_TRUE(tool.move({4, 4})) << "a drag of the selection shows its own preview";
    tool.set_retargeted(true);
    tool.start();
    EXPECT_FALSE(tool.retargeted()) << "entering MOVE again forgets the switch";
}

TEST(CopyToolSteps, EveryClickAfterTheBaseCopiesAndUndoneCopiesNoLongerCount) {
    ModifyDoc d;
    tools_test::FakeHost& host = d.host;
    pelmio::CopyTool tool(host);
    tool.press({0, 0});
    for (double dx : {20.0, 40.0}) tool.press({dx, 0});
    // The original line plus one copy for each of the two clicks.
    EXPECT_EQ(d.ctx.doc()->modelspace().size(), 3u);
    EXPECT_EQ(tool.done_count(), 2);
    // The offsets count from the base at (0, 0), not from the previous copy: the second click at x
    // 40 reports 40, although the first copy lies at 20.
    EXPECT_TRUE(host.status.startsWith(QStringLiteral("複写 2 個目 (Δx=40.0, Δy=0.0・距離 40.0・角度 0.0°)")));
    EXPECT_TRUE(tool.move({0, 5}));
    EXPECT_EQ(host.status, QStringLiteral("[複写 2/2] 2 個済み ・ (0, 5) 複写先をクリック (続けて何個でも) | Esc: 終了"));

    d.ctx.cmd_history.undo();
    // Nothing is called on the tool between the undo and this check, so the count has to follow
    // the command history and not just add up clicks.
    EXPECT_EQ(tool.done_count(), 1);
    tool.start();
    EXPECT_EQ(tool.done_count(), 0) << "entering the tool starts the count anew";
    EXPECT_EQ(host.points.size(), 1u) << "the points belong to the host, which clears them itself";
}

TEST(RotateScaleToolSteps, TheClickIsTheBaseOfTheAskedTransform) {
    // An empty answer stands for a cancelled question; end_x and end_y are where the line's far
    // end must lie afterwards.
    struct Case {
        ToolMode mode;
        std::optional<double> answer;
        double end_x, end_y;
        bool keeps_selection;
        const char* status;
    };
    // Turning (10, 0) by 90° about the click at (0, 0) gives (0, 10), and doubling it gives (20,
    // 0). The cancelled rows leave the end at (10, 0). Rotation keeps the selection either way,
    // while scaling empties it even when cancelled.
    const Case cases[] = {
        {ToolMode::ROTATE, 90.0, 0, 10, true, "回転完了: 90.0° (基点 0.0,0.0) — 選択は維持"},
        {ToolMode::ROTATE, std::nullopt, 10, 0, true, ""},
        {ToolMode::SCALE, 2.0, 20, 0, false, "尺度変更完了: x2.0"},
        {ToolMode::SCALE, std::nullopt, 10, 0, false, ""},
    };
    for (const Case& c : cases) {
        ModifyDoc d;
        d.host.answer = c.answer;
        // A leftover point from before the press, which must be gone afterwards whether the
        // question was answered or cancelled.
        d.host.points = {{3, 3, 0}};
        std::unique_ptr<pelmio::Tool> tool;
        if (c.mode == ToolMode::ROTATE) tool = std::make_unique<pelmio::RotateTool>(d.host);
        else tool = std::make_unique<pelmio::ScaleTool>(d.host);
        tool->press({0, 0});
        const std::string what = std::string(pelmio::tool_info(c.mode).name) + (c.answer ? " answered" : " cancelled");
        EXPECT_EQ(d.host.asked, std::vector<ToolMode>{c.mode}) << what;
        expect_at(point(d.line, "end"), c.end_x, c.end_y, what);
        EXPECT_EQ(d.ctx.cmd_history.undo_stack().size(), c.answer ? 1u : 0u) << what;
        EXPECT_EQ(d.ctx.selected_entities.empty(), !c.keeps_selection) << what;
        EXPECT_EQ(d.host.status, QString::fromUtf8(c.status)) << what;
        EXPECT_TRUE(d.host.points.empty()) << what;
    }
}

// The first press hits nothing and only prompts. The second finds the line and selects it, but
// still asks for no factor, so scaling needs one more click.
TEST(RotateScaleToolSteps, WithNothingSelectedTheClickOnlyPicks) {
    ModifyDoc d;
    d.ctx.selected_entities.clear();
    pelmio::ScaleTool tool(d.host);
    tool.press({5, 0});
    EXPECT_TRUE(d.host.asked.empty());
    EXPECT_EQ(d.host.status, QStringLiteral("[尺度] エンティティをクリックして選択してください"));
    d.host.picked = d.line;
    tool.press({5, 0});
    EXPECT_TRUE(d.host.asked.empty()) << "the pick uses the click up";
    EXPECT_EQ(d.ctx.selected_entities, std::vector<EntityPtr>{d.line});
}

TEST(MirrorToolSteps, TwoAxisPointsMirrorTheSelectionAndEmptyIt) {
    ModifyDoc d;
    tools_test::FakeHost& host = d.host;
    pelmio::MirrorTool tool(host);
    EXPECT_FALSE(tool.move({1, 1})) << "no ghost before the first axis point";
    tool.press({5, 0});
    EXPECT_EQ(host.anchor, (std::optional<pelmio::dxf::Vec2>(pelmio::dxf::Vec2{5, 0})));
    EXPECT_TRUE(host.status.startsWith(QStringLiteral("[鏡像 2/2] 鏡 (軸) の 1 点目(5.0,0.0) → 2 点目をクリック")));
    struct Hover {
        pelmio::dxf::Vec2 at;
        const char* kind;
    };
    // Angles are measured from the first point (5, 0). Going to (5, 9) is 90°, and to (8, 3) is
    // 45°. Going to (-4, 0) points left, yet it reads 0° and not 180°, because an axis has no
    // direction.
    for (const Hover& h : {Hover{{5, 9}, "90.0° — 縦の軸 = 左右に反転"}, Hover{{-4, 0}, "0.0° — 横の軸 = 上下に反転"},
                           Hover{{8, 3}, "45.0° — 斜めの軸"}}) {
        EXPECT_TRUE(tool.move(h.at));
        ASSERT_NE(host.shown_preview(), nullptr);
        EXPECT_TRUE(host.status.contains(QString::fromUtf8(h.kind))) << host.status.toStdString();
    }
    tool.press({5, 9});
    // The tool hands the two axis points to the host, which records them here, so the test checks
    // the axis that was passed on and not mirrored geometry.
    ASSERT_EQ(host.mirrors.size(), 1u);
    EXPECT_EQ(host.mirrors[0].first.x, 5.0);
    EXPECT_EQ(host.mirrors[0].second.y, 9.0);
    EXPECT_TRUE(d.ctx.selected_entities.empty());
    EXPECT_TRUE(host.points.empty());
    EXPECT_EQ(host.anchor, std::nullopt);
    EXPECT_EQ(host.status, QStringLiteral("鏡像完了"));
}

// An axis point means nothing without shapes to mirror, so the tool drops the old point, and the
// press that picks a shape does not count as the first axis point.
TEST(MirrorToolSteps, WithNothingSelectedTheClickPicksAndPlacesNoPoint) {
    ModifyDoc d;
    d.ctx.selected_entities.clear();
    d.host.points = {{1, 1, 0}};
    pelmio::MirrorTool tool(d.host);
    tool.press({5, 0});
    EXPECT_EQ(d.host.status, QStringLiteral("[鏡像] 反転したい図形をクリックして選択してください"));
    EXPECT_TRUE(d.host.points.empty()) << "a stale axis point goes with the selection";
    d.host.picked = d.line;
    tool.press({5, 0});
    EXPECT_TRUE(d.host.status.startsWith(QStringLiteral("[鏡像 1/2] 図形を選択済み")));
    EXPECT_TRUE(d.host.points.empty());
    EXPECT_TRUE(d.host.mirrors.empty());
}

} // namespace
