// The offset, polar array, align, lengthen, line stretch and two-line tools
// driven through a small host of their own: a document and its history, the
// dialogs answered by the test, no window.
#include <QDialog>
#include <QGraphicsPathItem>
#include <gtest/gtest.h>

#include "app/modify/align_tool.h"
#include "app/modify/array_tool.h"
#include "app/modify/corner_tool.h"
#include "app/modify/lengthen_tool.h"
#include "app/modify/offset_tool.h"
#include "app/modify/trim_tool.h"
#include "app/support/number_fields.h"
#include "dxf/entities/factories.h"
#include "tools_fake_host.h"
#include "tools_support.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using tools_test::expect_at;
using tools_test::point;

/// A fake host over a new document; its dialogs take the numbers given in turn.
struct EditDoc {
    // The host keeps a raw pointer to this member, so it is declared first and destroyed last.
    // Copying the struct would leave the copy's host pointing at the old context.
    pelmio::DocumentContext ctx{pelmio::dxf::new_document()};
    tools_test::FakeHost host;
    EditDoc() { host.context = &ctx; }
    EntityPtr line(pelmio::dxf::Vec3 a, pelmio::dxf::Vec3 b) { return pelmio::dxf::add_line(ctx.doc()->modelspace(), a, b); }
    // Only LINE entities in modelspace are counted, so a test can tell how many copies a tool
    // added by comparing with what it drew itself.
    std::size_t lines() const {
        std::size_t n = 0;
        for (const EntityPtr& e : ctx.doc()->modelspace()) n += e->dxftype() == "LINE";
        return n;
    }
    std::size_t undo_depth() const { return ctx.cmd_history.undo_stack().size(); }
    /// The dialogs' answers; none left cancels.
    void answer(std::vector<double> values) {
        // The closure owns both the numbers and the cursor, and is mutable so that the cursor
        // survives from one dialog to the next. Each accepted dialog uses up one number: with {4,
        // 360} the first gets 4, the second 360, and a third is rejected.
        host.dialog_answer = [values = std::move(values), next = std::size_t{0}](QDialog& dialog) mutable {
            // The range test has to come first, since it guards the indexing. A dialog that cannot
            // be filled is rejected too, and its number is not used up.
            if (next >= values.size() || !tools_test::fill_number_dialog(dialog, values[next]))
                return static_cast<int>(QDialog::Rejected);
            ++next;
            return static_cast<int>(QDialog::Accepted);
        };
    }
};

TEST(OffsetToolSteps, APickAsksTheDistanceAndTheNextClickChoosesTheSide) {
    struct Case {
        const char* what;
        std::vector<double> answers;
        QString status;
    };
    // An empty answer list doubles as the cancelled case, and the checks below derive their
    // expected values from it.
    for (const Case& c : {Case{"accepted", {5}, QStringLiteral("[オフセット] 距離=5 (1件) → オフセットしたい側をクリック "
                                                               "(直線=どちら側か・円/弧=内側/外側)")},
                          Case{"cancelled", {}, QStringLiteral("[オフセット] キャンセル — 距離を入力すると方向クリックに進みます")}}) {
        EditDoc d;
        d.host.picked = d.line({0, 0, 0}, {100, 0, 0});
        d.answer(c.answers);
        pelmio::OffsetTool tool(d.host);
        // With both sides off, one side remains to be chosen, which is what the second press at
        // (50, 10) does.
        tool.set_both_sides(false);
        tool.press({50, 0});
        EXPECT_EQ(d.host.status, c.status) << c.what;
        EXPECT_EQ(tool.ready(), !c.answers.empty()) << c.what;
        EXPECT_EQ(d.ctx.selected_entities.empty(), c.answers.empty()) << c.what << ": a cancel drops the pick";
        if (c.answers.empty()) continue;
        tool.press({50, 10});
        // The source line plus one copy on the clicked side.
        EXPECT_EQ(d.lines(), 2u);
        EXPECT_EQ(d.host.status, QStringLiteral("オフセット完了: 1件 (距離 5) | 次の図形は右クリックで同じ距離"));
        EXPECT_TRUE(d.ctx.selected_entities.empty());
        EXPECT_FALSE(tool.ready());
        EXPECT_DOUBLE_EQ(tool.distance(), 5);
    }
}

TEST(OffsetToolSteps, EnteringDropsTheReadinessAndARightClickRepeatsTheLastDistance) {
    EditDoc d;
    const EntityPtr line = d.line({0, 0, 0}, {100, 0, 0});
    d.host.picked = line;
    pelmio::OffsetTool tool(d.host);
    tool.set_both_sides(false);
    // A right click can only repeat a distance already entered, so before the first dialog it is
    // declined and leaves nothing armed.
    EXPECT_FALSE(tool.right_pick({50, 0})) << "no distance yet";
    d.answer({7});
    tool.press({50, 0});
    ASSERT_TRUE(tool.ready());
    // The press left the line selected. It is cleared before start() so that the entry is tested
    // with an empty selection.
    d.ctx.selected_entities.clear();
    tool.start();
    EXPECT_FALSE(tool.ready()) << "readiness never survives an entry";
    EXPECT_EQ(d.host.dialogs.size(), 1) << "nothing selected: no dialog on entry";

    // start() dropped the readiness but not the distance: the 7 typed earlier is used again, and
    // this one click both picks the line and arms the tool for the side click.
    EXPECT_TRUE(tool.right_pick({50, 0}));
    EXPECT_TRUE(tool.ready());
    EXPECT_EQ(d.host.dialogs.size(), 1) << "the repeat asks nothing";
    EXPECT_EQ(d.host.status, QStringLiteral("[オフセット] 前回の距離 7 で選択 → オフセットしたい側をクリック | "
                                            "距離を変える: 左クリックで選び直す"));
    EXPECT_FALSE(tool.right_pick({50, 0})) << "a side click is awaited";
}

TEST(ArrayPolarToolSteps, TheCentreClickAsksCountAndAngleAndNeedsASelection) {
    EditDoc d;
    const EntityPtr line = d.line({10, 0, 0}, {20, 0, 0});
    pelmio::ArrayPolarTool tool(d.host);
    // Without a selection the press stops at the status text, before a dialog opens.
    tool.press({0, 0});
    EXPECT_EQ(d.host.status, QStringLiteral("[極座標配列] 先に複写するエンティティを選択してください"));
    EXPECT_TRUE(d.host.dialogs.isEmpty());

    d.ctx.selected_entities = {line};
    d.answer({4, 360});
    tool.press({0, 0});
    // The count includes the original, so an answer of 4 means three new lines beside the one
    // drawn above.
    EXPECT_EQ(d.lines(), 4u);
    EXPECT_EQ(d.undo_depth(), 1u) << "one batch";
    // Count and angle are asked in two dialogs with the same title, hence the repeated entry.
    EXPECT_EQ(d.host.dialogs, (QStringList{"極座標配列複写", "極座標配列複写"}));
    EXPECT_EQ(d.host.status, QStringLiteral("極座標配列複写完了: 4 個を 360.0° 等分配置"));
    EXPECT_EQ(d.ctx.cmd_history.undo_stack().back()->description(), "ArrayPolar 4");
}

TEST(AlignToolSteps, FourPointsMoveAndTurnTheSelectionAndACoincidingSecondPointWaits) {
    EditDoc d;
    const EntityPtr line = d.line({0, 0, 0}, {10, 0, 0});
    d.host.picked = line;
    pelmio::AlignTool tool(d.host);
    // With nothing selected, the first press picks the entity under it. The points start with the
    // next press, in the order source 1, target 1, source 2, target 2.
    tool.press({5, 0});
    EXPECT_EQ(d.ctx.selected_entities, std::vector<EntityPtr>{line});
    EXPECT_TRUE(d.host.points.empty()) << "the pick is not a point";
    tool.press({0, 0});
    tool.press({100, 100});
    EXPECT_TRUE(tool.move({50, 50}));
    EXPECT_TRUE(tool.has_preview_boxes());
    tool.press({10, 0});
    // Target 2 on top of target 1 would give no direction to turn to. The click is refused and the
    // three points already given stay, so the next press is still target 2.
    tool.press({100, 100});
    EXPECT_EQ(d.host.status, QStringLiteral("[位置合わせ] 先の点 2 が先の点 1 と同じ位置です。離れた点をクリックしてください"));
    EXPECT_EQ(d.host.points.size(), 3u);
    // Source 1 to 2 is 10 long along +x, target 1 to 2 is 10 long along +y: a quarter turn at
    // scale 1. The line's end, 10 to the right of source 1, therefore lands 10 above target 1, at
    // (100, 110).
    tool.press({100, 110});
    EXPECT_TRUE(d.host.questions.isEmpty()) << "equal lengths: no scale question";
    expect_at(point(line, "start"), 100, 100, "source 1 on target 1");
    expect_at(point(line, "end"), 100, 110, "turned a quarter");
    EXPECT_FALSE(tool.has_preview_boxes());
    EXPECT_TRUE(d.host.status.startsWith(QStringLiteral("位置合わせ完了: 1 個 — 回転 90.00°")));
}

TEST(LengthenToolSteps, EachClickLengthensWhatIsUnderThePressAndARightClickEnds) {
    EditDoc d;
    const EntityPtr line = d.line({0, 0, 0}, {1000, 0, 0});
    pelmio::LengthenTool tool(d.host);
    tool.start();
    tool.set_setting(QStringLiteral("delta"), 100);
    tool.set_setting(QStringLiteral("twice"), 2);
    EXPECT_EQ(tool.method(), QStringLiteral("delta")) << "an unknown method is ignored";
    tool.press({900, 0});
    EXPECT_EQ(d.host.status,
              QStringLiteral("[長さ変更] その場所に図形がありません。線か円弧の、変えたい側の端の近くをクリックしてください"));
    d.host.picked = line;
    // The end is chosen from the host's press position, not from the argument of press(). Here
    // (950, 0) lies nearest x = 1000, which grows by the delta of 100 to 1100, while the argument
    // (10, 0) would have pointed to the start.
    d.host.press = Vec2{950, 0};
    tool.press({10, 0});
    expect_at(point(line, "end"), 1100, 0, "the end nearer the press");
    EXPECT_EQ(d.undo_depth(), 1u);
    // The right click is consumed and hands over to SELECT through the host.
    EXPECT_TRUE(tool.right_pick({0, 0}));
    EXPECT_EQ(d.host.tools_set, std::vector<ToolMode>{ToolMode::SELECT});
    tool.cancel();
    EXPECT_FALSE(tool.right_pick({0, 0})) << "not active: the right click is passed on";
}

TEST(TrimToolSteps, TheFirstPickKeepsTheNearerEndAndTheSecondMovesIt) {
    EditDoc d;
    const EntityPtr line = d.line({0, 0, 0}, {100, 0, 0});
    pelmio::TrimTool tool(d.host);
    tool.press({90, 0});
    EXPECT_EQ(d.host.status, QStringLiteral("[線伸縮 1/2] 伸縮させたい線をクリックしてください"));
    d.host.line = pelmio::LinePick{line, {0, 0}, {100, 0}, 0, 0};
    tool.press({90, 0});
    ASSERT_TRUE(tool.target());
    // The press at x = 90 is 10 from end 1 and 90 from end 0, so end 1 is the one to move.
    EXPECT_EQ(tool.target()->moving_end, 1);
    tool.start();
    EXPECT_TRUE(tool.target()) << "kept while TRIM is entered again";
    // With no line under the second press, the end goes to the clicked point itself, even though
    // (150, 20) is off the line's old direction.
    d.host.line.reset();
    tool.press({150, 20});
    expect_at(point(line, "end"), 150, 20, "to the clicked point");
    EXPECT_FALSE(tool.target());

    // The pick carries its own copy of the end points, so it has to be given again with the end
    // moved to (150, 20).
    d.host.line = pelmio::LinePick{line, {0, 0}, {150, 20}, 0, 0};
    d.host.refuse_edits = true;
    // (10, 0) is nearest the start, so the start is the end that the refused edit would have
    // moved.
    tool.press({10, 0});
    tool.press({-10, 0});
    expect_at(point(line, "start"), 0, 0, "the lock gate refused");
}

TEST(TwoLineToolSteps, TwoLinesMakeTheCornerAndOnlyTheFilletKeepsItsFirstLine) {
    struct Case {
        ToolMode mode;
        bool kept;
    };
    for (const Case& c : {Case{ToolMode::CORNER, false}, Case{ToolMode::CHAMFER, false}, Case{ToolMode::FILLET, true}}) {
        EditDoc d;
        const EntityPtr a = d.line({0, 0, 0}, {100, 0, 0});
        pelmio::TwoLineTool tool(d.host, c.mode);
        // The host returns this same line for every press in the loop, which is how the second
        // press comes to hit the first line again.
        d.host.picked = a;
        tool.press({50, 0});
        ASSERT_TRUE(tool.has_first_line());
        tool.press({60, 0});
        EXPECT_TRUE(d.host.status.endsWith(QStringLiteral("同じ線です"))) << d.host.status.toStdString();
        EXPECT_FALSE(tool.has_first_line()) << "the same line twice waits for a new first";
        // The refusal emptied the tool, so a first line is picked anew before start() tests
        // whether it outlives an entry.
        tool.press({50, 0});
        tool.start();
        EXPECT_EQ(tool.has_first_line(), c.kept) << static_cast<int>(c.mode);
    }
    EditDoc d;
    const EntityPtr a = d.line({10, 0, 0}, {100, 0, 0});
    const EntityPtr b = d.line({0, 10, 0}, {0, 100, 0});
    pelmio::TwoLineTool corner(d.host, ToolMode::CORNER);
    d.host.picked = a;
    // Each press marks the side to keep. The lines stop 10 short of their crossing at (0, 0), and
    // the clicks at 80 lie beyond the near ends, so both starts are extended to the origin.
    corner.press({80, 0});
    d.host.picked = b;
    corner.press({0, 80});
    expect_at(point(a, "start"), 0, 0, "first line to the crossing");
    expect_at(point(b, "start"), 0, 0, "second line to the crossing");
    // Both lines change in a single undo step.
    EXPECT_EQ(d.undo_depth(), 1u);
    EXPECT_EQ(d.host.status, QStringLiteral("[コーナー] 接続しました — 続けて1本目の残す側をクリック | Ctrl+Z: 戻す"));
}

} // namespace
