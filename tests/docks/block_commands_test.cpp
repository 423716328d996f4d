// The block browser and making a block on a window: every definition listed,
// a layout's own definition refused, the placement with the dialog's
// non-uniform scale and fixed layer, exploded parts and an empty block; the
// selection made a block in one undo step, locked parts left out, a taken
// name refused, and no definition left behind when the step is refused.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTreeWidget>

#include "app/canvas/overlays.h"
#include "app/symbols/block_browser_dialog.h"
#include "app/symbols/block_commands.h"
#include "app/symbols/block_insert_tool.h"
#include "app/symbols/symbol_placement.h"
#include "dxf/entities/factories.h"
#include "placement_fixtures.h"
#include "tests/support/fake_dialog_host.h"
#include "tools_support.h"

using namespace tools_test;
using pelmio::BlockBrowserDialog;
using pelmio::ToolMode;
namespace dxf = pelmio::dxf;

namespace {

// Answers the browser and the name prompt from its fields. They are read when a dialog opens, so a
// test sets them first and then calls browse or make_block.
struct BlockWindow : ToolWindow {
    /// What the browser is answered with.
    std::string choose;
    // What the dialog returns: PLACE for an insertion, PLACE_EXPLODED for its parts, 0 for closing
    // it without placing.
    int code = BlockBrowserDialog::PLACE;
    double sx = 1.0, sy = 1.0;
    // Null leaves the browser's layer field as the dialog filled it; other text is typed over it.
    QString layer;
    QStringList listed;
    // No value means the prompt was cancelled.
    std::optional<QString> typed_name;

    BlockWindow() {
        pelmio::fake_dialogs(*w).dialog = [this](QDialog& dialog) {
            auto* browser = qobject_cast<BlockBrowserDialog*>(&dialog);
            // Dialogs of other kinds are not answered from these fields.
            if (!browser) return pelmio::fake_dialogs(*w).show_real(dialog);
            listed = symbols_test::list_and_choose(*browser, choose);
            browser->x_scale()->setValue(sx);
            browser->y_scale()->setValue(sy);
            if (!layer.isNull()) browser->layer()->setText(layer);
            return code;
        };
        pelmio::fake_dialogs(*w).input = [this](const QString&, const QString&, const QString&, bool) {
            return typed_name;
        };
    }
    pelmio::BlockInsertTool& tool() const { return *w->symbol_placement().tool(); }
    void browse() const { w->commands().call(pelmio::CommandId::block_browser)(); }
    void make_block() const { w->commands().call(pelmio::CommandId::create_block_from_selection)(); }
};

/// A definition "B" holding one 10 × 10 square outline made of a polyline.
void add_square_block(dxf::Document& doc, const std::string& name = "B") {
    // Two lines at a right angle are enough for a 10 × 10 bounding box, and the tests below count
    // on exactly two parts.
    dxf::BlockLayoutPtr b = doc.blocks().new_block(name);
    dxf::add_line(*b, {0, 0, 0}, {10, 0, 0});
    dxf::add_line(*b, {10, 0, 0}, {10, 10, 0});
}

} // namespace

TEST(BlockBrowser, ListsEveryDefinitionAndRefusesLayoutOnes) {
    BlockWindow t;
    add_square_block(t.doc());
    // NEST is not a layout itself but refers to one. Placed in model space it would make model
    // space contain itself, so it is refused just like *Model_Space.
    dxf::BlockLayoutPtr nest = t.doc().blocks().new_block("NEST");
    dxf::add_blockref(*nest, "*Model_Space", {0, 0, 0});
    t.choose = "B";
    t.browse();
    EXPECT_TRUE(t.listed.contains("B"));
    EXPECT_TRUE(t.listed.contains("*Model_Space"));
    EXPECT_TRUE(t.listed.contains("*Paper_Space"));
    for (const char* refused : {"*Model_Space", "NEST"}) {
        // Choosing B above can leave the insert tool on. Starting each round from SELECT makes the
        // mode check below speak for the refusal alone.
        t->set_tool(ToolMode::SELECT);
        t.choose = refused;
        t.browse();
        EXPECT_EQ(t->tool_mode(), ToolMode::SELECT) << refused;
        EXPECT_FALSE(t.tool().pending) << refused;
        EXPECT_TRUE(t.message().contains(QStringLiteral("置けません"))) << refused;
    }
    EXPECT_FALSE(pelmio::block_refers_to_layout(t.doc(), "B"));
}

TEST(BlockBrowser, NonUniformScaleShapesTheGhostAndTheLayerStays) {
    BlockWindow t;
    add_square_block(t.doc());
    add_layer(t.doc(), "設備", false);
    add_layer(t.doc(), "別", false);
    t.choose = "B";
    // The 10 × 10 outline becomes 10 · 2.0 = 20 wide and 10 · 0.5 = 5 high, which the ghost has to
    // show before the click.
    t.sx = 2.0;
    t.sy = 0.5;
    t.layer = QStringLiteral("設備");
    t.browse();
    ASSERT_EQ(t->tool_mode(), ToolMode::BLOCK_INSERT);
    EXPECT_EQ(t.message(), QStringLiteral("ブロック 'B' の挿入位置をクリック — 続けて何個でも / Esc: 終了"));
    ASSERT_TRUE(t.tool().move({100.0, 100.0}));
    const QRectF ghost = t->tool_host().preview()->item()->path().boundingRect();
    EXPECT_NEAR(ghost.width(), 20.0, 1e-9);
    EXPECT_NEAR(ghost.height(), 5.0, 1e-9);
    // The current layer changes between the dialog and the click; the insertion still goes to the
    // layer fixed in the dialog.
    ASSERT_TRUE(t->tool_host().make_layer_current("別"));
    t.click(0.0, 0.0);
    const auto inserts = t.all("INSERT");
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(number(inserts[0], "xscale"), 2.0);
    EXPECT_EQ(number(inserts[0], "yscale"), 0.5);
    EXPECT_EQ(inserts[0]->layer(), "設備");
}

TEST(BlockBrowser, ExplodedPartsAndTheEmptyBlock) {
    BlockWindow t;
    add_square_block(t.doc());
    // An empty definition gets through the browser; it is the click that finds nothing to place,
    // reports it and adds no entity.
    t.doc().blocks().new_block("EMPTY");
    t.choose = "EMPTY";
    t.code = BlockBrowserDialog::PLACE_EXPLODED;
    t.browse();
    t.click(0.0, 0.0);
    EXPECT_EQ(t.message(), QStringLiteral("ブロック 'EMPTY' は空です"));
    EXPECT_EQ(t.count(), 0u);
    t.choose = "B";
    t.browse();
    // Read after browsing, so the difference below is the click's alone: two lines in one undo
    // step, which a single undo takes back.
    const std::size_t undo_before = t->context()->cmd_history.undo_stack().size();
    t.click(100.0, 0.0);
    const auto lines = t.all("LINE");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(t.all("INSERT").empty());  // the reading insertion did not stay
    EXPECT_EQ(t->context()->cmd_history.undo_stack().size(), undo_before + 1);
    t->undo();
    EXPECT_EQ(t.count(), 0u);
}

TEST(MakeBlock, SelectionBecomesOneInsertionInOneStep) {
    BlockWindow t;
    add_layer(t.doc(), "固定", true);
    auto a = dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {100, 0, 0});
    auto b = dxf::add_line(t.doc().modelspace(), {0, 50, 0}, {100, 50, 0});
    // Selected with the others but on a locked layer, so it stays in model space and is the one
    // LINE left after the block is made.
    auto locked = dxf::add_line(t.doc().modelspace(), {0, 90, 0}, {100, 90, 0}, {{"layer", std::string("固定")}});
    t->set_selection({a, b, locked}, QString());
    t.typed_name = QStringLiteral("机");
    t.make_block();
    ASSERT_TRUE(t.doc().blocks().exists("机"));
    EXPECT_EQ(t.doc().blocks().find("机")->size(), 2u);  // the locked line left out
    const auto inserts = t.all("INSERT");
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(t.all("LINE").size(), 1u);
    EXPECT_EQ(t.message(), QStringLiteral("ブロック '机' を作成しました"));
    // Undo puts the two lines back beside the locked one, 1 + 2 = 3, and removes the insertion.
    // The definition is not part of the undone step, so it stays in the drawing and in the
    // browser's list.
    t->undo();
    EXPECT_EQ(t.all("LINE").size(), 3u);
    EXPECT_TRUE(t.all("INSERT").empty());
    EXPECT_TRUE(t.doc().blocks().exists("机"));
    t.choose = "";
    t.code = 0;
    t.browse();
    EXPECT_TRUE(t.listed.contains(QStringLiteral("机")));
}

TEST(MakeBlock, TakenNameAndRefusedStepLeaveNothing) {
    BlockWindow t;
    add_square_block(t.doc());
    auto a = dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {100, 0, 0});
    t->set_selection({a}, QString());
    t.typed_name = QStringLiteral("B");
    t.make_block();
    // The taken name is reported in a message box, and neither the old definition nor the selected
    // line is touched.
    ASSERT_FALSE(t.boxes.seen.empty());
    EXPECT_EQ(t.boxes.seen.back().text, QStringLiteral("ブロック 'B' は既にあります。別の名前にしてください。"));
    EXPECT_EQ(t.doc().blocks().find("B")->size(), 2u);
    EXPECT_EQ(t.all("LINE").size(), 1u);
    // The insertion would go on a locked draw layer: the history refuses the
    // step and the new definition goes with it.
    add_layer(t.doc(), "鍵", false);
    ASSERT_TRUE(t->tool_host().make_layer_current("鍵"));
    // Flag 4 is the DXF bit for a locked layer. The selected line lies on another layer, so it is
    // the new insertion alone that meets the lock.
    t.doc().layers().get("鍵")->set("flags", std::int64_t{4});
    t->set_selection({a}, QString());
    t.typed_name = QStringLiteral("NEW");
    t.make_block();
    EXPECT_FALSE(t.doc().blocks().exists("NEW"));
    EXPECT_EQ(t.all("LINE").size(), 1u);
    EXPECT_TRUE(t.all("INSERT").empty());
}
