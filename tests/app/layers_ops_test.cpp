/*
 * Drives the commands that hide, isolate, restore and show layers, pick the draw target and select
 * a layer's entities, all through a real main window. Most drawings come from a helper that places
 * one line per name, 100 units apart, so a test reaches a layer by its index in the selection or
 * by clicking near its height. Commands that hide or show layers store the earlier hidden set in
 * the document context's history, and the restore command takes the newest one back. Results are
 * read from the panel's hidden set, that history and the full status message, so the order of the
 * calls within a test matters.
 */
#include <gtest/gtest.h>

#include "app/input/command_bar_controller.h"
#include "app/layers/layer_ops_controller.h"
#include "app/layers/layer_panel.h"
#include "app/layers/layer_panel_controller.h"
#include "canvas_test_support.h"
#include "dxf/named/table_rows.h"
#include "picking_support.h"

using namespace pelmio;
using picking_test::line_on;
using picking_test::PickWindow;

namespace {

// The hint ends the message of commands that stored a state to go back to; a command that changed
// nothing leaves it out. The message is compared whole, so new wording in the controller must be
// copied here.
const QString LAYER_UNDO_HINT = QStringLiteral("戻す: 表示 → レイヤの操作 → レイヤの表示を元に戻す (コマンド欄 LAYERP)");
const QString TARGET_NOTE = QStringLiteral("作図先のレイヤを非表示にしました（描いた図形が見えません）");

// Reads the literals as UTF-8, so Japanese names match the panel's. A set is returned because
// hidden_layers() has no order to compare.
QSet<QString> names(std::initializer_list<const char*> list) {
    QSet<QString> out;
    for (const char* n : list) out.insert(QString::fromUtf8(n));
    return out;
}

/// A drawing with a line per layer, 100 units apart upwards from y = 0 in
/// the order given; layer "0" gets no line.
std::shared_ptr<dxf::Document> lines_on(const std::vector<std::string>& layers) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    double y = 0;
    for (const std::string& layer : layers) {
        // The test guards just the table entry: "0" exists in a new drawing and a repeated name
        // must not be added twice. The line itself is drawn for every name given, so {"WALL",
        // "WALL", "C"} yields three lines on two layers.
        if (layer != "0" && !doc->layers().has(layer)) doc->layers().add(layer);
        line_on(doc->modelspace(), {0, y, 0}, {100, y, 0}, layer);
        y += 100;
    }
    return doc;
}

// select() writes the context's field directly instead of going through the window's
// set_selection(), so no selection message gets in the way of the one under test.
struct OpsWindow : PickWindow {
    using PickWindow::PickWindow;
    LayerPanel& panel() const { return *w->layer_panel().panel(); }
    const std::vector<std::set<std::string>>& history() const { return w->context()->layer_vis_history; }
    void select(std::vector<EntityPtr> entities) const { w->context()->selected_entities = std::move(entities); }
    // Counts in modelspace order, which is the order lines_on() drew in, so nth(1) of {"A", "B"}
    // is the line on B. The index must be below the number of entities, as the iterator is not
    // checked against the end.
    EntityPtr nth(std::size_t i) const { return *std::next(ms().begin(), static_cast<std::ptrdiff_t>(i)); }
};

} // namespace

TEST(LayerIsolate, ShowsOnlyTheSelectedLayersOnceAndSaysSoTheSecondTime) {
    OpsWindow win(lines_on({"A", "B", "C", "D", "E", "F", "G", "H", "I"}));
    // Nine named layers and the "0" of every drawing make 10; with A and B kept, the message must
    // report 2 shown and 8 hidden.
    ASSERT_EQ(win.panel().all_layers().size(), 10);
    win.select({win.nth(0), win.nth(1)});
    win->layer_ops().layer_isolate_selection();
    EXPECT_EQ(win.panel().hidden_layers(), names({"0", "C", "D", "E", "F", "G", "H", "I"}));
    // The draw target is still "0", which is among the hidden layers, so the message also carries
    // the note about the target.
    EXPECT_EQ(win.message(), QStringLiteral("選んだ図形のレイヤだけ表示: A・B (2 レイヤ) を表示、ほかの 8 レイヤを非表示にしました | ") +
                                 TARGET_NOTE + QStringLiteral(" | ") + LAYER_UNDO_HINT);
    ASSERT_EQ(win.history().size(), 1u);
    // The history holds the state before the command, here the empty hidden set.
    EXPECT_TRUE(win.history().front().empty());
    EXPECT_FALSE(win->layer_panel().shown_layers().contains("C"));

    win->layer_ops().layer_isolate_selection();
    EXPECT_EQ(win.message(), QStringLiteral("選んだ図形のレイヤだけ表示: すでに、選んだ図形のレイヤだけを表示しています"));
    // A repeat that hides nothing new must not store a state, or the next restore would seem to do
    // nothing.
    EXPECT_EQ(win.history().size(), 1u);
}

TEST(LayerIsolate, NamesThreeLayersAndTheRestAndRefusesWithoutSelectionOrInPaperSpace) {
    OpsWindow win(lines_on({"0", "B", "C", "D", "E", "F"}));
    win.select({win.nth(0), win.nth(1), win.nth(2), win.nth(3), win.nth(4)});
    win->layer_ops().layer_isolate_selection();
    // The message names the first three of the five selected layers and then gives the total. The
    // draw target "0" stays visible this time, so the note about it is absent.
    EXPECT_EQ(win.message(), QStringLiteral("選んだ図形のレイヤだけ表示: 0・B・C ほか (5 レイヤ) を表示、ほかの 1 レイヤを非表示にしました | ") +
                                 LAYER_UNDO_HINT);

    win.select({});
    win->layer_ops().layer_isolate_selection();
    EXPECT_EQ(win.message(), QStringLiteral("選んだ図形のレイヤだけ表示: 先に図形を選んでください"));

    win.select({win.nth(0)});
    win->context()->active_layout = "Layout1";
    win->layer_ops().layer_isolate_selection();
    EXPECT_EQ(win.message(), QStringLiteral("選んだ図形のレイヤだけ表示: 紙空間では使えません。画面下の「モデル」タブに切り替えてから使ってください"));
    // Neither refusal, for the empty selection or for paper space, may add to the one state stored
    // by the first call.
    EXPECT_EQ(win.history().size(), 1u);
}

TEST(LayerOffPick, ThreeClicksHideThreeLayersAndThreeStepsBringThemBack) {
    OpsWindow win(lines_on({"X", "Y", "Z"}));
    ASSERT_EQ(win->layer_ops().layer_off_pick_start(), ToolEntry::Entered);
    EXPECT_EQ(win->tool_mode(), ToolMode::LAYER_OFF_PICK);
    // The highest line lies at y = 200, so a click at y = 500 misses. The tool must stay active
    // and store no state, which is why three hits later the history holds exactly three.
    win.click(50, 500);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[レイヤを非表示] 図形に当たりませんでした。")));
    win.click(50, 1);
    win.click(50, 101);
    win.click(50, 199);
    EXPECT_EQ(win.panel().hidden_layers(), names({"X", "Y", "Z"}));
    EXPECT_EQ(win.message(), QStringLiteral("[レイヤを非表示] レイヤ 'Z' を非表示にしました (計 3) — 続けて図形をクリック | ") + LAYER_UNDO_HINT +
                                 QStringLiteral(" | Esc: 終了"));
    EXPECT_EQ(win->tool_mode(), ToolMode::LAYER_OFF_PICK);
    EXPECT_EQ(win.history().size(), 3u);

    // Three states are stored: nothing hidden, then X, then X and Y. Restoring takes the newest
    // first, so the first step brings back Z and leaves two more steps.
    win->layer_ops().layer_restore_visibility();
    EXPECT_EQ(win.panel().hidden_layers(), names({"X", "Y"}));
    EXPECT_EQ(win.message(), QStringLiteral("レイヤの表示を元に戻す: 1 つ前の表示に戻しました (非表示 2 レイヤ) | あと 2 回戻せます"));
    win->layer_ops().layer_restore_visibility();
    win->layer_ops().layer_restore_visibility();
    EXPECT_TRUE(win.panel().hidden_layers().isEmpty());
    EXPECT_EQ(win.message(), QStringLiteral("レイヤの表示を元に戻す: 1 つ前の表示に戻しました (非表示 0 レイヤ) | これより前には戻せません"));
    win->layer_ops().layer_restore_visibility();
    EXPECT_EQ(win.message(),
              QStringLiteral("レイヤの表示を元に戻す: 戻せる操作がありません (この図面でレイヤの操作をまだ使っていません)"));
}

TEST(LayerOffPick, TheDrawTargetLayerIsNamedInTheResult) {
    OpsWindow win(lines_on({"X"}));
    // The target is set before the pick, because the note depends on the hidden layer being the
    // draw target at the time of the click.
    ASSERT_TRUE(win->layer_ops().set_current_layer("X"));
    win->layer_ops().layer_off_pick_start();
    win.click(50, 1);
    EXPECT_EQ(win.message(), QStringLiteral("[レイヤを非表示] レイヤ 'X' を非表示にしました (計 1) | ") + TARGET_NOTE +
                                 QStringLiteral(" — 続けて図形をクリック | ") + LAYER_UNDO_HINT + QStringLiteral(" | Esc: 終了"));
}

TEST(LayerOffPick, ASnappedClickOnACrossingHidesTheLineUnderTheCursor) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    doc->layers().add("A");
    doc->layers().add("B");
    line_on(doc->modelspace(), {-100, 100, 0}, {100, -100, 0}, "B");  // first in storage: wins a tie
    line_on(doc->modelspace(), {-100, -100, 0}, {100, 100, 0}, "A");
    OpsWindow win(doc);
    // The snap holds the point at the crossing, where both lines are at distance 0 and B would
    // win. The raw cursor at (6, 6) lies on A and about 8.5 units from B, so the pick must use the
    // cursor and not the snapped point.
    win->canvas()->set_snap_engine(std::make_shared<test::FixedSnap>(dxf::Vec2{0, 0}));
    win->layer_ops().layer_off_pick_start();
    // The move makes the canvas take up the snap before the click; without a current snap the test
    // would pass while proving nothing.
    win.move(6, 6);
    ASSERT_TRUE(win->canvas()->current_snap());
    win.click(6, 6);
    EXPECT_EQ(win.panel().hidden_layers(), names({"A"}));
}

TEST(LayerVisibilityHistory, KeepsTheNewestFiftyStates) {
    OpsWindow win;
    // States s0 to s50 are 51 entries for a limit of 50, so s0 is dropped from the front and s1
    // becomes the oldest.
    for (int i = 0; i < 51; ++i) win->layer_ops().layer_vis_remember({"s" + std::to_string(i)});
    ASSERT_EQ(win.history().size(), LayerOpsController::LAYER_VIS_HISTORY_MAX);
    EXPECT_EQ(win.history().front(), std::set<std::string>{"s1"});
    EXPECT_EQ(win.history().back(), std::set<std::string>{"s50"});

    // Each document keeps its own.
    win->new_document();
    win->layer_ops().layer_restore_visibility();
    EXPECT_EQ(win.message(),
              QStringLiteral("レイヤの表示を元に戻す: 戻せる操作がありません (この図面でレイヤの操作をまだ使っていません)"));
}

TEST(LayerShowAll, FrozenLayersStayHiddenAndOffLayersAreForcedOn) {
    auto doc = lines_on({"F1", "F2", "OFF", "C"});
    dxf::Layer(doc->layers().get("F1")).freeze();
    dxf::Layer(doc->layers().get("F2")).freeze();
    OpsWindow win(doc);
    win->layer_panel().set_layer_checked("OFF", true);
    ASSERT_EQ(win.panel().hidden_layers(), names({"F1", "F2"}));
    // Just the two frozen layers are hidden, and this command cannot show them, so nothing changes
    // and no state is stored.
    win->layer_ops().layer_show_all();
    EXPECT_TRUE(win.history().empty());
    const QString frozen_note = QStringLiteral(" | 凍結中の 2 レイヤは表示しません (レイヤプロパティで凍結を外すと表示できます)");
    EXPECT_EQ(win.message(), QStringLiteral("すべてのレイヤを表示: すべてのレイヤを表示しています (非表示のレイヤはありませんでした)") + frozen_note);

    // Up to here the layer named OFF was an ordinary visible one; from now on the drawing itself
    // marks it off.
    dxf::Layer(win.doc().layers().get("OFF")).off();
    win->layer_panel().set_layer_checked("OFF", false);
    win->layer_ops().layer_show_all();
    EXPECT_EQ(win.message(), QStringLiteral("すべてのレイヤを表示: 非表示だった 1 レイヤを表示しました") + frozen_note +
                                 QStringLiteral(" | ") + LAYER_UNDO_HINT);
    EXPECT_EQ(win.panel().hidden_layers(), names({"F1", "F2"}));
    EXPECT_TRUE(win->layer_panel().shown_layers().contains("OFF"));
    // Showing the layer is a matter of the panel: the off flag in the drawing must stay as it was.
    EXPECT_FALSE(dxf::Layer(win.doc().layers().get("OFF")).is_on());
    ASSERT_EQ(win.history().size(), 1u);
    EXPECT_EQ(win.history().front(), (std::set<std::string>{"F1", "F2", "OFF"}));
}

TEST(DrawTargetLayer, OneSelectedLayerBecomesTheTargetAtOnceAndShowsAgain) {
    OpsWindow win(lines_on({"壁", "壁2"}));
    win->layer_panel().set_layer_checked("壁", false);
    win.select({win.nth(0)});
    // The whole selection lies on one layer, so no click is needed and the window stays in the
    // select tool.
    EXPECT_EQ(win->layer_ops().layer_current_pick_start(), ToolEntry::DoneAtOnce);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_EQ(win->context()->current_layer, "壁");
    EXPECT_EQ(win.message(), QStringLiteral("作図先レイヤ: 壁 (非表示だったので表示に戻しました)"));
    EXPECT_FALSE(win.panel().hidden_layers().contains(QStringLiteral("壁")));

    // A selection over two layers asks for a click; the click's layer becomes the target.
    win.select({win.nth(0), win.nth(1)});
    win->command_bar().execute_command(QStringLiteral("LAYMCUR"));
    EXPECT_EQ(win->tool_mode(), ToolMode::LAYER_CURRENT_PICK);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[レイヤを作図先に] 選んだ図形が 2 つのレイヤにまたがっています。")));
    win.click(50, 101);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_EQ(win->context()->current_layer, "壁2");
    EXPECT_EQ(win.message(), QStringLiteral("作図先レイヤ: 壁2"));
}

TEST(DrawTargetLayer, MissingAndFrozenLayersAreRefusedAndTheChoiceReturns) {
    auto doc = lines_on({"F"});
    dxf::Layer(doc->layers().get("F")).freeze();
    OpsWindow win(doc);
    EXPECT_FALSE(win->layer_ops().set_current_layer("F"));
    EXPECT_EQ(win.message(), QStringLiteral("作図先レイヤ: 'F' は凍結中のため作図先にできません (レイヤプロパティで解凍)"));
    EXPECT_EQ(win.panel().current_draw_layer(), QStringLiteral("0"));
    // The name is trimmed before it is looked up, so the message quotes it without the blanks.
    EXPECT_FALSE(win->layer_ops().set_current_layer(" 無い "));
    EXPECT_EQ(win.message(), QStringLiteral("作図先レイヤ: '無い' は図面にありません"));
    EXPECT_EQ(win->context()->current_layer, "0");
}

TEST(DrawTargetLayer, ALockedTargetRefusesTheLineToolUntilTheTargetChanges) {
    auto doc = lines_on({"L"});
    // Bit 4 of the layer flags means locked in DXF. A locked layer may still become the draw
    // target; the refusal comes when a drawing tool is started.
    doc->layers().get("L")->set("flags", std::int64_t{4});
    OpsWindow win(doc);
    ASSERT_TRUE(win->layer_ops().set_current_layer("L"));
    EXPECT_FALSE(win->set_tool(ToolMode::LINE));
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("レイヤ「L」はロックされています。"))) << win.message().toStdString();
    ASSERT_TRUE(win->layer_ops().set_current_layer("0"));
    EXPECT_TRUE(win->set_tool(ToolMode::LINE));
}

TEST(SelectLayerEntities, SelectsAnUncheckedLayerButOnlyItsExactSpelling) {
    auto doc = lines_on({"WALL", "WALL", "C"});
    line_on(doc->modelspace(), {0, 500, 0}, {100, 500, 0}, "wall");
    OpsWindow win(doc);
    win->layer_panel().set_layer_checked("WALL", false);
    emit win.panel().select_layer_requested(QStringLiteral("WALL"));
    EXPECT_EQ(win.selection(), (std::vector<EntityPtr>{win.nth(0), win.nth(1)}));
    EXPECT_EQ(win.message(), QStringLiteral("レイヤ 'WALL' の図形 2 個を選択しました"));
    // "Wall" matches neither "WALL" nor "wall" exactly, so nothing is found and the earlier
    // selection of two must be emptied.
    emit win.panel().select_layer_requested(QStringLiteral("Wall"));
    EXPECT_TRUE(win.selection().empty());
    EXPECT_EQ(win.message(), QStringLiteral("レイヤ 'Wall' の図形 0 個を選択しました"));
}
