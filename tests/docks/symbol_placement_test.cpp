// Placing library symbols and figures on a window: the block made at the
// drawing's scale, one insertion and one undo step per click until Escape,
// the outline following the cursor and a live change of angle, the layer of
// each click, the refusals (paper drawing without a scale, non-finite values,
// a figure file gone) and the tool's way back to the library.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/canvas/overlays.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/docks/docks_controller.h"
#include "app/symbols/block_insert_tool.h"
#include "app/symbols/symbol_library_panel.h"
#include "figure_root.h"
#include "app/symbols/symbol_placement.h"
#include "app/window/scene_controller.h"
#include "dxf/entities/factories.h"
#include "modules/draw/symbol_library/figure_store.h"
#include "tools_support.h"

using namespace tools_test;
using pelmio::ToolMode;
namespace sl = pelmio::symbol_library;

namespace {


// Builds the map the placement slots read. The key is a symbol's id for "sym" and a file path for
// "fig". Scale and angle go in unchecked, so a test can pass values that are not finite.
QVariantMap request(const char* kind, const QString& key, double scale = 1.0, double angle = 0.0,
                    const char* mode = "") {
    return {{"kind", QString::fromUtf8(kind)}, {"key", key}, {"display_mode", QString::fromUtf8(mode)},
            {"angle", angle}, {"scale", scale}};
}

// A tool window with shortcuts to its symbol placement. Requests go straight to the slot and
// bypass the panel's fields, so what a test passes is exactly what the placement has to judge. The
// tool shortcut dereferences a pointer, and pending on it is empty while nothing is being placed.
struct PlaceWindow : ToolWindow {
    symbols_test::FigureRoot root;
    pelmio::SymbolPlacement& placement() const { return w->symbol_placement(); }
    pelmio::BlockInsertTool& tool() const { return *placement().tool(); }
    void ask(const QVariantMap& r) const { placement().on_symbol_insert_requested(r); }
};

} // namespace

TEST(SymbolPlacement, FiveClicksFiveInsertionsEachUndoneAlone) {
    PlaceWindow t;
    t->dimension_settings().store_drawing_scale(QStringLiteral("1:50"));
    t.ask(request("sym", "EL_OUT1", 50.0, 0.0, "paper"));
    ASSERT_EQ(t->tool_mode(), ToolMode::BLOCK_INSERT);
    ASSERT_TRUE(t.tool().pending);
    // Copied, because the name is needed again after the undo to look the block up.
    const std::string block = t.tool().pending->name;
    // The suffix carries the scale, so the same symbol at another scale gets a block of its own
    // and insertions already made keep their size.
    EXPECT_EQ(block, "SYM_EL_OUT1_S50");
    EXPECT_TRUE(t.message().startsWith(QStringLiteral("「コンセント (1口)」を置く位置をクリック"))) << t.message().toStdString();
    // Taken after the request, so anything the request itself may have recorded is left out and
    // the difference is down to the clicks.
    const std::size_t undo_before = t->context()->cmd_history.undo_stack().size();
    for (int i = 0; i < 5; ++i) t.click(i * 1000.0, 0.0);
    const auto inserts = t.all("INSERT");
    ASSERT_EQ(inserts.size(), 5u);
    EXPECT_EQ(number(inserts[4], "xscale"), 1.0);  // the scale is in the block itself
    EXPECT_EQ(t->context()->cmd_history.undo_stack().size(), undo_before + 5);
    EXPECT_EQ(t.message(), QStringLiteral("「コンセント (1口)」を配置 (計 5) — 続けてクリックで配置 | Esc: 終了"));
    // One undo takes back one click, 5 to 4. The block must survive because four insertions still
    // refer to it, and the tool stays active so that placing can go on.
    t->undo();
    EXPECT_EQ(t.all("INSERT").size(), 4u);
    EXPECT_TRUE(t.doc().blocks().exists(block));
    EXPECT_EQ(t->tool_mode(), ToolMode::BLOCK_INSERT);
}

TEST(SymbolPlacement, LiveChangeRedrawsTheOutlineInPlaceAndKeepsTheCount) {
    PlaceWindow t;
    t.ask(request("sym", "PL_WC"));
    // Gives the tool a cursor position; the outline checked below is drawn there.
    t.tool().move({500.0, 500.0});
    // Fetches the preview anew on each call, since a redraw may replace the item. It gives nullopt
    // when there is no outline, which the assertions catch before the value is used.
    const auto shown = [&]() -> std::optional<QRectF> {
        pelmio::ToolPreview* preview = t->tool_host().preview();
        if (!preview || !preview->item()) return std::nullopt;
        return preview->item()->path().boundingRect();
    };
    ASSERT_TRUE(shown());
    const QRectF upright = *shown();
    // This click raises the count to 1 but must not shift the outline: the checks below still
    // measure from (500, 500).
    t.click(0.0, 0.0);
    t.placement().on_symbol_placement_changed(request("sym", "PL_WC", 1.0, 90.0));
    ASSERT_TRUE(t.tool().pending);
    EXPECT_EQ(t.tool().pending->count, 1);
    ASSERT_TRUE(shown());
    const QRectF turned = *shown();
    // Turned about the base point at the last cursor position.
    EXPECT_NEAR(turned.center().x(), 500.0 - (upright.center().y() - 500.0), 1e-6);
    EXPECT_NEAR(turned.center().y(), 500.0 + (upright.center().x() - 500.0), 1e-6);
    EXPECT_NEAR(turned.width(), upright.height(), 1e-6);
    EXPECT_NEAR(turned.height(), upright.width(), 1e-6);
    // A change for another item leaves the placement alone.
    t.placement().on_symbol_placement_changed(request("sym", "EL_OUT1", 1.0, 0.0));
    EXPECT_EQ(t.tool().pending->angle, 90.0);
    t.click(3000.0, 0.0);
    EXPECT_EQ(number(t.all("INSERT").back(), "rotation"), 90.0);
    // The count goes from 1 to 2, so the live change altered the running placement and did not
    // start a new one.
    EXPECT_EQ(t.tool().pending->count, 2);
}

TEST(SymbolPlacement, EachClickTakesTheDrawLayerOfThatMoment) {
    PlaceWindow t;
    add_layer(t.doc(), "設備", false);
    t.ask(request("sym", "PL_WC"));
    t.click(0.0, 0.0);
    // The current layer changes while the placement is pending and no new request follows, so the
    // second insertion can get its layer only if it is read at the click.
    ASSERT_TRUE(t->tool_host().make_layer_current("設備"));
    t.click(2000.0, 0.0);
    const auto inserts = t.all("INSERT");
    ASSERT_EQ(inserts.size(), 2u);
    EXPECT_EQ(inserts[0]->layer(), "0");
    EXPECT_EQ(inserts[1]->layer(), "設備");
}

TEST(SymbolPlacement, RefusalsChangeNothing) {
    struct Case { double scale; bool placed; double xscale; };
    // A negative scale is accepted but placed at 1, while NaN and infinity are refused outright.
    // The last value of the refused cases is never read, because the loop moves on before that
    // check.
    for (const Case& c : {Case{-2.0, true, 1.0}, Case{std::numeric_limits<double>::quiet_NaN(), false, 0.0},
                          Case{std::numeric_limits<double>::infinity(), false, 0.0}}) {
        // A new window for each case, so that a tool mode, message or insertion left by one case
        // cannot satisfy the next.
        PlaceWindow t;
        auto line = pelmio::dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {10, 0, 0});
        const sl::UserFigure fig = sl::save_user_figure(t.doc(), {line}, "線", "その他", {0.0, 0.0});
        // The window's panel existed before the figure was saved, so it has to list the files
        // again.
        t->docks().symbol_panel()->refresh();
        t.ask(request("fig", QString::fromStdString(fig.path), c.scale));
        EXPECT_EQ(t->tool_mode() == ToolMode::BLOCK_INSERT, c.placed) << c.scale;
        if (!c.placed) {
            EXPECT_EQ(t.message(), QStringLiteral("図形の倍率・回転には有限の数値を入力してください"));
            continue;
        }
        t.click(0.0, 0.0);
        ASSERT_EQ(t.all("INSERT").size(), 1u);
        EXPECT_EQ(number(t.all("INSERT")[0], "xscale"), c.xscale);
    }
}

TEST(SymbolPlacement, PaperDrawingAtOneToOneRefusesRealSymbols) {
    PlaceWindow t;
    // The basis is set together with the document it applies to; the context below then reports a
    // paper drawing.
    t->context()->coord_basis = "paper";
    t->context()->coord_basis_doc = t->context()->doc();
    t->dimension_settings().store_drawing_scale(QStringLiteral("1:1"));
    const pelmio::PlacementContext ctx = t.placement().placement_context();
    EXPECT_TRUE(ctx.on_paper);
    // At 1:1 the denominator is empty and not 1, and this is what the refusal rests on: a
    // real-size symbol could not be reduced to paper size.
    EXPECT_FALSE(ctx.paper_denom);
    t.ask(request("sym", "PL_WC"));
    EXPECT_EQ(t->tool_mode(), ToolMode::SELECT);
    EXPECT_EQ(t.message(), QStringLiteral("用紙 mm の図面に実寸図形を置くには、表示→図面縮尺設定で縮尺を設定してください"));
    // A paper symbol is placed at scale 1.
    t.ask(request("sym", "EL_OUT1", 1.0, 0.0, "paper"));
    EXPECT_EQ(t->tool_mode(), ToolMode::BLOCK_INSERT);
    // At scale 1 the block name has no suffix, unlike SYM_EL_OUT1_S50 at scale 50.
    EXPECT_EQ(t.tool().pending->name, "SYM_EL_OUT1");
    t->dimension_settings().store_drawing_scale(QStringLiteral("1:50"));
    // The context is worked out anew when asked for, so the scale just stored shows up without
    // reopening the drawing.
    EXPECT_EQ(t.placement().placement_context().paper_denom, 50.0);
}

TEST(SymbolPlacement, AFigureGoneKeepsTheOldPlacement) {
    PlaceWindow t;
    auto line = pelmio::dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {10, 0, 0});
    const sl::UserFigure fig = sl::save_user_figure(t.doc(), {line}, "線", "その他", {0.0, 0.0});
    t->docks().symbol_panel()->refresh();
    t.ask(request("sym", "PL_WC"));
    ASSERT_TRUE(t.tool().pending);
    // The file goes after the panel has listed it, so the request names a figure that was valid a
    // moment ago and the failure comes only on reading.
    QFile::remove(QString::fromStdString(fig.path));
    t.ask(request("fig", QString::fromStdString(fig.path)));
    EXPECT_TRUE(t.message().startsWith(QStringLiteral("図形の読込エラー: "))) << t.message().toStdString();
    ASSERT_TRUE(t.tool().pending);
    // rfind with position 0 tests for a prefix, which leaves room for a scale suffix. The old
    // symbol must still be pending, so a new figure has to be read successfully before it replaces
    // the current one.
    EXPECT_EQ(t.tool().pending->name.rfind("SYM_PL_WC", 0), 0u);
}

TEST(SymbolPlacement, EscapeInThePanelEndsOnlyLibraryPlacements) {
    PlaceWindow t;
    t.ask(request("sym", "PL_WC"));
    t.placement().cancel_symbol_placement();
    EXPECT_EQ(t->tool_mode(), ToolMode::SELECT);
    EXPECT_FALSE(t.tool().pending);
    EXPECT_EQ(t.message(), QStringLiteral("図形の配置を終了しました"));
    // Leaving for another tool drops the placement too.
    t.ask(request("sym", "PL_WC"));
    // Pending must be emptied here as well, or coming back to the tool later would resume a
    // placement the user had left.
    t->set_tool(ToolMode::LINE);
    EXPECT_FALSE(t.tool().pending);
}

TEST(SymbolPlacement, ToolWithNothingPendingOpensTheLibrary) {
    PlaceWindow t;
    t->show();
    // The tool is chosen without any request, so nothing is pending and the library has to open
    // for the user to pick from.
    t->set_tool(ToolMode::BLOCK_INSERT);
    EXPECT_TRUE(t->docks().symbol_dock()->isFloating());
    EXPECT_TRUE(t->docks().symbol_dock()->isVisible());
    // A click with nothing pending must insert nothing and leave the tool's own prompt in the
    // message line.
    t.click(0.0, 0.0);
    EXPECT_TRUE(t.all("INSERT").empty());
    EXPECT_TRUE(t.message().startsWith(QStringLiteral("[図形・ブロック配置]")));
}
