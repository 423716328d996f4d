// The clicks of the angular dimension, the leader, and the radius and
// diameter dimensions.
#include <gtest/gtest.h>

#include "app/annotate/leader_tool.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "tests/corpus_dir.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/types.h"
#include "tools_support.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec3;
using tools_test::number;
using tools_test::point;
using tools_test::ToolWindow;

// Clicks through the leader, angular, radius and diameter tools and checks the entities they
// create, the prompt after each step and what one undo takes back. The window helper fixes the
// dimension sizes and answers the leader's text question, so positions can be compared with exact
// numbers. Entities to be picked are added to the document first and then shown, before the first
// click. Clicks that miss or hit the wrong kind of entity are mixed in, to show that a tool keeps
// its step and creates nothing.
std::string entity_text(const EntityPtr& e) { return std::get<std::string>(e->get_or_default("text")); }

/// A window with fixed dimension sizes and the leader's text answered.
struct AnnotateWindow : ToolWindow {
    std::optional<QString> leader_answer;
    int leader_asked = 0;
    AnnotateWindow() {
        // With automatic sizing off, the text height 2.5 and the arrow size 3 hold in each test,
        // and the expected coordinates depend on them.
        w->dimension_settings().dim_style_settings().auto_size = false;
        w->dimension_settings().dim_style_settings().text_height = 2.5;
        w->dimension_settings().dim_style_settings().arrow_size = 3.0;
        // The cast to a reference throws if another tool is registered for LEADER. The hook reads
        // `leader_answer` when it is called, so a test may set the answer after the window is
        // built.
        dynamic_cast<pelmio::LeaderTool&>(*w->tools().find(ToolMode::LEADER)).text_hook = [this] {
            ++leader_asked;
            return leader_answer;
        };
    }
    std::size_t undo_depth() const { return w->context()->cmd_history.undo_stack().size(); }
};

TEST(LeaderTool, PutsTailAndTextOnTheSideOfTheTextPoint) {
    struct Case {
        const char* text;
        double x, y;
        double tail_x, text_x;
    };
    // The tail runs 3 units away from the arrow and the text follows after a gap of 0.75: 100,
    // 103, 103.75. On the left side the insertion point is still the left end of the text, so its
    // width of 4.5 is taken off too: -103 - 0.75 - 4.5 = -108.25.
    for (const Case& c : {Case{"A", 100, 50, 103, 103.75}, Case{"注記", -100, 50, -103, -108.25}}) {
        AnnotateWindow t;
        t.leader_answer = QString::fromUtf8(c.text);
        t->set_tool(ToolMode::LEADER);
        t.click(0, 0);
        EXPECT_EQ(t.message(), "[引出線] (2/2) 文字を置く位置をクリック");
        t.click(c.x, c.y);
        const std::vector<EntityPtr> leaders = t.all("LEADER"), texts = t.all("TEXT");
        ASSERT_EQ(leaders.size(), 1u) << c.text;
        ASSERT_EQ(texts.size(), 1u) << c.text;
        const std::vector<Vec3>& vertices = dynamic_cast<pelmio::dxf::Leader&>(*leaders[0]).vertices;
        // The three vertices are the arrow tip, the clicked text point and the end of the tail.
        ASSERT_EQ(vertices.size(), 3u);
        EXPECT_DOUBLE_EQ(vertices[1].x, c.x);
        EXPECT_DOUBLE_EQ(vertices[2].x, c.tail_x) << c.text;
        EXPECT_DOUBLE_EQ(vertices[2].y, c.y);
        EXPECT_DOUBLE_EQ(point(texts[0], "insert").x, c.text_x) << c.text;
        EXPECT_DOUBLE_EQ(point(texts[0], "insert").y, 49);
        EXPECT_EQ(entity_text(texts[0]), c.text);
        EXPECT_EQ(texts[0]->layer(), "寸法");
        EXPECT_DOUBLE_EQ(number(texts[0], "height"), 2.5);
        EXPECT_EQ(std::get<std::string>(leaders[0]->get_or_default("dimstyle")), "NORVANG_DIM");
        EXPECT_DOUBLE_EQ(std::get<double>(pelmio::dxf::DimStyleOverride(leaders[0]).get("dimasz")), 3.0);
        EXPECT_EQ(t.message(), "引出線 作成完了 — 続けて矢印点をクリック");
        t->undo();
        EXPECT_TRUE(t.all("LEADER").empty());
        EXPECT_TRUE(t.all("TEXT").empty()) << "one undo takes back the leader and its text";
    }
}

TEST(LeaderTool, ABlankAnswerCreatesNothing) {
    AnnotateWindow t;
    // Spaces alone count as no text. The question is asked once, and the arrow point is dropped
    // with it.
    t.leader_answer = QStringLiteral("   ");
    t->set_tool(ToolMode::LEADER);
    t.click(0, 0);
    t.click(10, 10);
    EXPECT_EQ(t.leader_asked, 1);
    EXPECT_EQ(t.count(), 0u);
    EXPECT_EQ(t.points(), 0u) << "ready for a new arrow tip";
}

TEST(AngularDimensionTool, TwoLinesAndAnArcMakeOneDimensionGoneWithOneUndo) {
    AnnotateWindow t;
    // The lines cross at the origin at 45°, so each has a stretch that can be picked well away
    // from the other.
    pelmio::dxf::add_line(t.doc().modelspace(), {-100, 0, 0}, {100, 0, 0});
    pelmio::dxf::add_line(t.doc().modelspace(), {-100, -100, 0}, {100, 100, 0});
    t.show_for_picks();
    t->set_tool(ToolMode::DIM_ANGULAR);
    // This point is far from both lines. A miss must repeat the prompt of the current step and not
    // count as a pick.
    t.click(-300, 300);
    EXPECT_EQ(t.message(), "[角度寸法] 線をクリックしてください (1/2 本目)");
    t.click(80, 0);
    EXPECT_EQ(t.message(), "[角度寸法] (2/3) 2本目の線をクリック");
    t.click(-300, 300);
    EXPECT_EQ(t.message(), "[角度寸法] 線をクリックしてください (2/2 本目)");
    t.click(60, 60);
    EXPECT_EQ(t.message(), "[角度寸法] (3/3) 寸法(円弧)を置く位置をクリック");
    // (70, 20) lies at about 16°, inside the 45° between the two picked lines.
    t.click(70, 20);
    const std::vector<EntityPtr> dims = t.all("DIMENSION");
    ASSERT_EQ(dims.size(), 1u);
    // The low four bits hold the dimension type, 2 for angular; the higher bits are flags and are
    // masked off.
    EXPECT_EQ(std::get<std::int64_t>(dims[0]->get_or_default("dimtype")) & 0x0f, 2);
    EXPECT_EQ(dims[0]->layer(), "寸法");
    const pelmio::dxf::DimStyleOverride ovr(dims[0]);
    EXPECT_DOUBLE_EQ(ovr.get_double("dimtxt"), 2.5);
    EXPECT_DOUBLE_EQ(ovr.get_double("dimasz"), 3.0);
    EXPECT_EQ(t.message(), "角度寸法 作成完了 — 続けて1本目の線をクリック");
    t.click(-300, 300);
    EXPECT_EQ(t.message(), "[角度寸法] 線をクリックしてください (1/2 本目)") << "the picked lines went with the dimension";
    // The name of the geometry block is taken before the undo, to check afterwards that the block
    // has gone along with its dimension.
    const std::string block = std::get<std::string>(dims[0]->get_or_default("geometry"));
    EXPECT_EQ(block.rfind("*D", 0), 0u) << block;
    EXPECT_TRUE(t.doc().blocks().exists(block));
    t->undo();
    EXPECT_TRUE(t.all("DIMENSION").empty());
    EXPECT_FALSE(t.doc().blocks().exists(block)) << "its *D block goes with it";
}

TEST(RadiusDimensionTool, WantsACircleOrArc) {
    AnnotateWindow t;
    const EntityPtr line = pelmio::dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {100, 0, 0});
    pelmio::dxf::add_circle(t.doc().modelspace(), {0, 200, 0}, 50);
    t.show_for_picks();
    // The line is selected before the tool starts, and the click at (30, 30) touches no entity, so
    // the error comes from the selection. The selection must be cleared, or the next click would
    // fail in the same way.
    t->set_selection({line}, QString());
    t->set_tool(ToolMode::DIM_RADIUS);
    t.click(30, 30);
    EXPECT_EQ(t.message(), "半径寸法エラー: 円または弧ではありません");
    EXPECT_TRUE(t.all("DIMENSION").empty());
    EXPECT_TRUE(t->context()->selected_entities.empty());

    // This click hits the line itself: a pick of the wrong kind is refused and not kept as the
    // selection.
    t.click(50, 0);
    EXPECT_EQ(t.message(), "円または弧を選択してください");
    EXPECT_TRUE(t->context()->selected_entities.empty());
    // The rightmost point of the circle around (0, 200) with radius 50.
    t.click(50, 200);
    EXPECT_EQ(t.message(), "寸法線位置をクリック");
    t.click(100, 300);
    const std::vector<EntityPtr> dims = t.all("DIMENSION");
    ASSERT_EQ(dims.size(), 1u);
    EXPECT_EQ(entity_text(dims[0]), "R50.0");

    t->set_tool(ToolMode::DIM_DIAMETER);
    t.click(50, 200);
    t.click(0, 100);
    ASSERT_EQ(t.all("DIMENSION").size(), 2u);
    // The same circle gives twice its radius, 100.0. The radius dimension made before is still
    // there, so the new one has index 1.
    EXPECT_EQ(entity_text(t.all("DIMENSION")[1]), "⌀100.0");
}

} // namespace
