// The clicks of the angular dimension, the leader, the radius and diameter
// dimensions, the text tools and the block placement, on a window with the
// pending text or block set as their dialogs would leave it.
#include <gtest/gtest.h>

#include "app/annotate/annotate_clicks.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "tests/corpus_dir.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/explode.h"
#include "tools_support.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec3;
using tools_test::number;
using tools_test::point;
using tools_test::ToolWindow;

pelmio::BlockPending pending_block(const char* name, double scale, double angle, bool explode) {
    pelmio::BlockPending pending;
    pending.name = QString::fromUtf8(name);
    pending.scale = scale;
    pending.angle = angle;
    pending.explode = explode;
    return pending;
}

std::string entity_text(const EntityPtr& e) { return std::get<std::string>(e->get_or_default("text")); }

/// A window with fixed dimension sizes and the leader's text answered.
struct AnnotateWindow : ToolWindow {
    std::optional<QString> leader_answer;
    int leader_asked = 0;
    AnnotateWindow() {
        w->dimension_settings().dim_style_settings().auto_size = false;
        w->dimension_settings().dim_style_settings().text_height = 2.5;
        w->dimension_settings().dim_style_settings().arrow_size = 3.0;
        w->leader_text_hook = [this] {
            ++leader_asked;
            return leader_answer;
        };
    }
    std::size_t undo_depth() const { return w->_ctx()->cmd_history.undo_stack().size(); }
};

TEST(LeaderTool, PutsTailAndTextOnTheSideOfTheTextPoint) {
    struct Case {
        const char* text;
        double x, y;
        double tail_x, text_x;
    };
    for (const Case& c : {Case{"A", 100, 50, 103, 103.75}, Case{"注記", -100, 50, -103, -108.25}}) {
        AnnotateWindow t;
        t.leader_answer = QString::fromUtf8(c.text);
        t->_set_tool(ToolMode::LEADER);
        t.click(0, 0);
        EXPECT_EQ(t.message(), "[引出線] (2/2) 文字を置く位置をクリック");
        t.click(c.x, c.y);
        const std::vector<EntityPtr> leaders = t.all("LEADER"), texts = t.all("TEXT");
        ASSERT_EQ(leaders.size(), 1u) << c.text;
        ASSERT_EQ(texts.size(), 1u) << c.text;
        const std::vector<Vec3>& vertices = dynamic_cast<pelmio::dxf::Leader&>(*leaders[0]).vertices;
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
        t->_undo();
        EXPECT_TRUE(t.all("LEADER").empty());
        EXPECT_TRUE(t.all("TEXT").empty()) << "one undo takes back the leader and its text";
    }
}

TEST(LeaderTool, ABlankAnswerCreatesNothing) {
    AnnotateWindow t;
    t.leader_answer = QStringLiteral("   ");
    t->_set_tool(ToolMode::LEADER);
    t.click(0, 0);
    t.click(10, 10);
    EXPECT_EQ(t.leader_asked, 1);
    EXPECT_EQ(t.count(), 0u);
    EXPECT_EQ(t.points(), 0u) << "ready for a new arrow tip";
}

TEST(AngularDimensionTool, TwoLinesAndAnArcMakeOneDimensionGoneWithOneUndo) {
    AnnotateWindow t;
    pelmio::dxf::add_line(t.doc().modelspace(), {-100, 0, 0}, {100, 0, 0});
    pelmio::dxf::add_line(t.doc().modelspace(), {-100, -100, 0}, {100, 100, 0});
    t.show_for_picks();
    t->_set_tool(ToolMode::DIM_ANGULAR);
    t.click(-300, 300);
    EXPECT_EQ(t.message(), "[角度寸法] 線をクリックしてください (1/2 本目)");
    t.click(80, 0);
    EXPECT_EQ(t.message(), "[角度寸法] (2/3) 2本目の線をクリック");
    t.click(-300, 300);
    EXPECT_EQ(t.message(), "[角度寸法] 線をクリックしてください (2/2 本目)");
    t.click(60, 60);
    EXPECT_EQ(t.message(), "[角度寸法] (3/3) 寸法(円弧)を置く位置をクリック");
    t.click(70, 20);
    const std::vector<EntityPtr> dims = t.all("DIMENSION");
    ASSERT_EQ(dims.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(dims[0]->get_or_default("dimtype")) & 0x0f, 2);
    EXPECT_EQ(dims[0]->layer(), "寸法");
    const pelmio::dxf::DimStyleOverride ovr(dims[0]);
    EXPECT_DOUBLE_EQ(ovr.get_double("dimtxt"), 2.5);
    EXPECT_DOUBLE_EQ(ovr.get_double("dimasz"), 3.0);
    EXPECT_EQ(t.message(), "角度寸法 作成完了 — 続けて1本目の線をクリック");
    EXPECT_FALSE(t->progress._angular_line1);
    const std::string block = std::get<std::string>(dims[0]->get_or_default("geometry"));
    EXPECT_EQ(block.rfind("*D", 0), 0u) << block;
    EXPECT_TRUE(t.doc().blocks().exists(block));
    t->_undo();
    EXPECT_TRUE(t.all("DIMENSION").empty());
    EXPECT_FALSE(t.doc().blocks().exists(block)) << "its *D block goes with it";
}

TEST(RadiusDimensionTool, WantsACircleOrArc) {
    AnnotateWindow t;
    const EntityPtr line = pelmio::dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {100, 0, 0});
    pelmio::dxf::add_circle(t.doc().modelspace(), {0, 200, 0}, 50);
    t.show_for_picks();
    t->_set_selection({line}, QString());
    t->_set_tool(ToolMode::DIM_RADIUS);
    t.click(30, 30);
    EXPECT_EQ(t.message(), "半径寸法エラー: 円または弧ではありません");
    EXPECT_TRUE(t.all("DIMENSION").empty());
    EXPECT_TRUE(t->_ctx()->selected_entities.empty());

    t.click(50, 0);
    EXPECT_EQ(t.message(), "円または弧を選択してください");
    EXPECT_TRUE(t->_ctx()->selected_entities.empty());
    t.click(50, 200);
    EXPECT_EQ(t.message(), "寸法線位置をクリック");
    t.click(100, 300);
    const std::vector<EntityPtr> dims = t.all("DIMENSION");
    ASSERT_EQ(dims.size(), 1u);
    EXPECT_EQ(entity_text(dims[0]), "R50.0");

    t->_set_tool(ToolMode::DIM_DIAMETER);
    t.click(50, 200);
    t.click(0, 100);
    ASSERT_EQ(t.all("DIMENSION").size(), 2u);
    EXPECT_EQ(entity_text(t.all("DIMENSION")[1]), "⌀100.0");
}

TEST(TextTool, EveryClickPlacesTheSamePendingText) {
    for (const ToolMode mode : {ToolMode::TEXT, ToolMode::MTEXT}) {
        ToolWindow t;
        tools_test::add_layer(t.doc(), "文字", false);
        pelmio::TextPending pending = tools_test::pending_text(QStringLiteral("室名^1"));
        pending.height = 3.5;
        pending.rotation = 30;
        pending.layer = QStringLiteral("文字");
        pending.anchor = QStringLiteral("MC");
        t->progress._text_pending = pending;
        t->_set_tool(mode);
        for (int i = 0; i < 3; ++i) t.click(100.0 * i, 0);
        const bool mtext = mode == ToolMode::MTEXT;
        const std::vector<EntityPtr> texts = t.all(mtext ? "MTEXT" : "TEXT");
        ASSERT_EQ(texts.size(), 3u);
        for (const EntityPtr& e : texts) {
            EXPECT_EQ(entity_text(e), "室名^ 1") << "a typed caret is stored escaped";
            EXPECT_DOUBLE_EQ(number(e, mtext ? "char_height" : "height"), 3.5);
            EXPECT_DOUBLE_EQ(number(e, "rotation"), 30);
            EXPECT_EQ(e->layer(), "文字");
        }
        EXPECT_TRUE(t.message().startsWith(mtext ? QStringLiteral("マルチテキストを配置しました (基点: ")
                                                 : QStringLiteral("テキストを配置しました (基点: ")))
            << t.message().toStdString();
        EXPECT_TRUE(t->progress._text_pending) << "the text stays pending";
    }
}

TEST(TextTool, APendingFontMakesItsStyleWithTheFirstTextOnly) {
    ToolWindow t;
    pelmio::TextPending pending = tools_test::pending_text(QStringLiteral("abc"));
    pending.style = QStringLiteral("PELMIO_TEXT_1");
    pending.font = pelmio::FontChoice{"IPAゴシック", "ipag.ttf", "IPAGothic", true};
    t->progress._text_pending = pending;
    t->_set_tool(ToolMode::TEXT);
    t.click(0, 0);
    EXPECT_TRUE(t.doc().styles().find("PELMIO_TEXT_1"));
    EXPECT_FALSE(t->progress._text_pending->font_edit) << "the style exists now";
    t.click(10, 0);
    ASSERT_EQ(t.all("TEXT").size(), 2u);
    EXPECT_EQ(std::get<std::string>(t.all("TEXT")[1]->get_or_default("style")), "PELMIO_TEXT_1");
    t->_undo();
    t->_undo();
    EXPECT_FALSE(t.doc().styles().find("PELMIO_TEXT_1")) << "undoing the first text takes its style back";
}

/// A block of `lines` horizontal lines, 10 long, one above the other.
void make_block(pelmio::dxf::Document& doc, const std::string& name, int lines) {
    pelmio::dxf::BlockLayout& block = *doc.blocks().new_block(name);
    for (int i = 0; i < lines; ++i) pelmio::dxf::add_line(block, {0, double(i), 0}, {10, double(i), 0});
}

TEST(BlockInsertTool, PlacesReferencesOrLooseEntitiesAndReportsEmptyBlocks) {
    ToolWindow t;
    make_block(t.doc(), "B", 2);
    make_block(t.doc(), "EMPTY", 0);
    t->_set_tool(ToolMode::BLOCK_INSERT);
    t.click(0, 0);
    EXPECT_TRUE(t.message().startsWith("[図形・ブロック配置] 図形ライブラリで記号を選んで"));
    EXPECT_EQ(t.count(), 0u);

    t->progress._block_pending = pending_block("B", 2.0, 90.0, false);
    t.click(100, 0);
    ASSERT_EQ(t.all("INSERT").size(), 1u);
    EXPECT_DOUBLE_EQ(number(t.all("INSERT")[0], "rotation"), 90);
    EXPECT_EQ(t.message(), "「B」を配置 (計 1) — 続けてクリックで配置 | Esc: 終了");

    t->progress._block_pending->explode = true;
    t.click(200, 0);
    EXPECT_EQ(t.all("INSERT").size(), 1u) << "no temporary reference is left";
    const std::vector<EntityPtr> lines = t.all("LINE");
    ASSERT_EQ(lines.size(), 2u);
    // Turned a quarter and doubled about the click.
    EXPECT_NEAR(point(lines[1], "start").x, 200 - 2, 1e-9);
    EXPECT_NEAR(point(lines[1], "end").y, 20, 1e-9);
    EXPECT_EQ(t.message(), "「B」を配置 (計 2) — 続けてクリックで配置 | Esc: 終了");
    t->_undo();
    EXPECT_TRUE(t.all("LINE").empty()) << "one undo takes back every part";

    t->progress._block_pending->name = QStringLiteral("EMPTY");
    const std::size_t before = t.count();
    t.click(300, 0);
    EXPECT_EQ(t.message(), "ブロック 'EMPTY' は空です");
    EXPECT_EQ(t.count(), before);
}

TEST(BlockInsertTool, ExplodesTheBlocksOfRealDrawings) {
    PELMIO_REQUIRE_CORPUS();
    ToolWindow t(false);
    t->_open_path_sync(QString::fromStdString(pelmio::test::corpus_file("dxf/custom_blocks.dxf").string()));
    ASSERT_TRUE(t->_doc());
    const std::size_t before = t.count(), inserts = t.all("INSERT").size();
    t->progress._block_pending = pending_block("CustomBlock1", 1.0, 0.0, true);
    t->_set_tool(ToolMode::BLOCK_INSERT);
    t->progress._block_pending = pending_block("CustomBlock1", 1.0, 0.0, true);
    t.click(500, 500);
    EXPECT_GT(t.count(), before);
    EXPECT_EQ(t.all("INSERT").size(), inserts);
    t->_undo();
    EXPECT_EQ(t.count(), before);
}

TEST(BlockRefParts, AMultipleInsertGivesEveryCellAndItsAttributesAsTexts) {
    PELMIO_REQUIRE_CORPUS();
    ToolWindow t(false);
    t->_open_path_sync(QString::fromStdString(pelmio::test::corpus_file("dxf/multi_insert_with_attribs.dxf").string()));
    ASSERT_TRUE(t->_doc());
    const std::vector<EntityPtr> inserts = t.all("INSERT");
    ASSERT_EQ(inserts.size(), 1u);
    const std::size_t cells = pelmio::dxf::minsert_offsets(*inserts[0]).size();
    const std::vector<EntityPtr> parts = pelmio::block_ref_parts(inserts[0]);
    std::size_t texts = 0;
    for (const EntityPtr& p : parts) texts += p->dxftype() == "TEXT";
    EXPECT_GT(cells, 1u);
    EXPECT_EQ(texts, 3 * cells);
    EXPECT_GT(parts.size(), texts);
}

} // namespace
