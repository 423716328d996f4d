/*
 * Tests the layer panel inside a main window, where its checks, the document context, the
 * drawing's layer table and the canvas have to agree. A check decides what the screen shows and
 * leaves the drawing's off flag alone, while a frozen layer cannot be checked at all. Visibility
 * compares layer names by a case-folded key, but highlighting a layer's entities goes by exact
 * spelling. Commands run through the window, so that running, undoing and redoing them also
 * refreshes the rows, the draw target and the status bar. The same fixture serves a test of the
 * selection, its overlays and its grips.
 */
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/documents/open_controller.h"
#include "app/canvas/overlays.h"
#include "app/layers/layer_panel_controller.h"
#include "app/properties/properties_panel.h"
#include "app/layers/layer_panel.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "app/status/status_bar_controller.h"
#include "core/commands/add_commands.h"
#include "core/commands/layer_commands.h"
#include "documents_support.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

using namespace pelmio;

namespace {

using docs_test::CORPUS_DXF;
const QString OFF_NOTE =
    QStringLiteral("図面では非表示 (off) のレイヤ — チェックを付けると画面に出す (図面の設定は変えない)");
const QString FROZEN_NOTE = QStringLiteral("凍結中のレイヤ — 描かない・選べない。表示するには、レイヤプロパティで凍結を外す");

/// A drawing with layers A (off), B (frozen), C, "WALL" and "Wall2", an
/// entity on each, two entities spelled "wall" and one on X, which the
/// layer table lacks.
std::shared_ptr<dxf::Document> fixture_drawing() {
    std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
    dxf::Layer(doc->layers().add("A")).off();
    dxf::Layer(doc->layers().add("B")).freeze();
    doc->layers().add("C");
    doc->layers().add("WALL");
    double x = 0;
    // "wall" has no table entry of its own but shares the key of WALL, whereas X matches no entry,
    // which makes the panel add a row for it.
    for (const char* layer : {"A", "B", "C", "WALL", "wall", "wall", "X"}) {
        dxf::EntityPtr line = dxf::add_line(doc->modelspace(), {x, 0, 0}, {x + 5, 5, 0});
        line->set_layer(layer);
        x += 10;
    }
    return doc;
}

// show_drawing() has to run first, since it hands the drawing to the window and fills the panel.
// row() gives null for a missing name, which tests use to prove that a row is gone; click_check()
// needs a row that exists.
struct LayerWindow : docs_test::SquareWindow {
    LayerPanel& panel() const { return *w->layer_panel().panel(); }
    void show_drawing(std::shared_ptr<dxf::Document> doc) {
        w->add_or_replace_document(std::make_unique<DocumentContext>(std::move(doc)));
        w->scene().render_and_show(true);
    }
    QListWidgetItem* row(const QString& name) const {
        const auto found = panel()._list->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        return found.isEmpty() ? nullptr : found.first();
    }
    /// A click on the row's check box.
    void click_check(const QString& name, bool checked) {
        row(name)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    QStringList drawn_layers() const {
        QStringList out;
        // Gives one entry per visible item and not per layer, so names repeat, and items without
        // layer data give an empty string. Tests therefore ask only whether a name is contained.
        for (QGraphicsItem* item : w->canvas()->scene()->items())
            if (item->isVisible()) out << item->data(ITEM_LAYER_ROLE).toString();
        return out;
    }
    // Goes through the window rather than calling execute(), so the command can be undone there
    // and the panel follows it. False means that the command did not run.
    bool run(const CommandPtr& cmd) { return w->run_tool_command(cmd); }
};

/// Adds the layer "寸法" to the drawing; undo takes it out again.
struct AddDimLayerCommand : Command {
    // The pointer is not owned: the drawing must outlive the command and whatever history keeps
    // it.
    explicit AddDimLayerCommand(dxf::Document* d) : doc(d) {}
    void execute() override { doc->layers().add("寸法"); }
    void undo() override { doc->layers().remove("寸法"); }
    std::string description() const override { return "AddLayer"; }
    dxf::Document* command_doc() const override { return doc; }
    dxf::Document* doc;
};

} // namespace

TEST(LayerPanelWindow, CorpusDrawingsFillThePanel) {
    PELMIO_REQUIRE_CORPUS();
    LayerWindow win;
    win->opening().open_path_sync(CORPUS_DXF + "viewport_frozen_layers.dxf");
    ASSERT_TRUE(win->document());
    for (const std::string& name : table_names(*win->document())) EXPECT_TRUE(win.row(QString::fromStdString(name))) << name;
    // Its frozen layer opens unchecked with the note, and a check bounces back.
    ASSERT_TRUE(win.row("Layer3"));
    EXPECT_EQ(win.row("Layer3")->checkState(), Qt::Unchecked);
    EXPECT_EQ(win.row("Layer3")->toolTip(), FROZEN_NOTE);
    win.click_check("Layer3", true);
    EXPECT_EQ(win.row("Layer3")->checkState(), Qt::Unchecked);
    EXPECT_EQ(win->status_line()->currentMessage(),
              QStringLiteral("凍結中のレイヤ 'Layer3' は表示できません — 表示するには、レイヤプロパティで凍結を外してください"));
    // Asked in lower case on purpose, since the shown set compares names by key.
    EXPECT_FALSE(win->layer_panel().shown_layers().contains("layer3"));

    win->opening().open_path_sync(CORPUS_DXF + "colors.dxf");
    ASSERT_TRUE(win->document());
    EXPECT_EQ(win.panel().all_layers(), (QSet<QString>{"0", "BLUE", "RED"}));
    EXPECT_EQ(win.panel()._cur_combo->count(), 3);
    // Layer3 was unchecked in the drawing before; none of that may carry over to the one opened
    // now.
    EXPECT_EQ(win.panel().hidden_layers(), QSet<QString>{});
}

TEST(LayerPanelWindow, OffAndFrozenLayersOpenUncheckedAndAnOffLayerCanBeForcedOn) {
    LayerWindow win;
    win.show_drawing(fixture_drawing());
    EXPECT_EQ(win.panel().hidden_layers(), (QSet<QString>{"A", "B"}));
    EXPECT_EQ(win.row("A")->toolTip(), OFF_NOTE);
    EXPECT_EQ(win.row("B")->toolTip(), FROZEN_NOTE);
    EXPECT_FALSE(win.drawn_layers().contains("A"));

    win.click_check("A", true);
    // The context keeps the names shown against the drawing's off flag, so the choice belongs to
    // this document and not to the panel.
    EXPECT_EQ(win->context()->layer_panel_forced, std::set<std::string>{"A"});
    EXPECT_TRUE(win->layer_panel().shown_layers().contains("a"));
    EXPECT_TRUE(win.drawn_layers().contains("A"));
    EXPECT_FALSE(dxf::Layer(win->document()->layers().get("A")).is_on()); // the drawing keeps it off

    win.click_check("A", false);
    // Unchecking must also take the name out of the forced set, or the layer would still count as
    // shown.
    EXPECT_TRUE(win->context()->layer_panel_forced.empty());
    EXPECT_FALSE(win->layer_panel().shown_layers().contains("A"));

    // "全ON" with frozen layers names the first one and counts the others.
    dxf::Layer(win->document()->layers().get("C")).freeze();
    // With B already frozen this makes three, so the message names B and counts 2 others. The
    // flags are set directly on the table, and the button must read them afresh.
    dxf::Layer(win->document()->layers().get("WALL")).freeze();
    win.panel()._all_on_button->click();
    EXPECT_EQ(win.panel().hidden_layers(), (QSet<QString>{"B", "C", "WALL"}));
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("凍結中のレイヤ 'B' ほか 2 個 は表示できません — "
                                                            "表示するには、レイヤプロパティで凍結を外してください"));
}

TEST(LayerPanelWindow, ShownLayersAskedAgainFollowEveryChangeInBetween) {
    // The set is kept between asks: a check, a table change made behind the
    // panel's back, a forced name and a renamed row must each be seen.
    LayerWindow win;
    win.show_drawing(fixture_drawing());
    dxf::Document& doc = *win->document();
    const auto shown = [&](std::string_view name) { return win->layer_panel().shown_layers().contains(name); };
    ASSERT_TRUE(shown("C"));
    // Asked twice so that the second answer can come from the kept set, which each change below
    // then has to make out of date.
    ASSERT_TRUE(shown("C"));
    win.click_check("C", false);
    EXPECT_FALSE(shown("c"));
    // Changes the table entry directly, with no command and no signal to the panel, so the kept
    // set has to notice the new flag by itself.
    dxf::Layer(doc.layers().get("WALL")).freeze();
    EXPECT_FALSE(shown("wall"));
    dxf::Layer(doc.layers().get("WALL")).thaw();
    EXPECT_TRUE(shown("wall"));
    dxf::Layer(doc.layers().get("0")).off();
    EXPECT_FALSE(shown("0"));
    // Written straight into the context, without a click on a row. The layer stays off in the
    // drawing, so the forced name alone makes it shown.
    win->context()->layer_panel_forced.insert("0");
    EXPECT_TRUE(shown("0"));
    doc.layers().get("WALL")->set_name("壁");
    const std::vector<std::string>& names = win->layer_panel().shown_layers().names();
    EXPECT_NE(std::find(names.begin(), names.end(), "壁"), names.end());
    // X has no table entry, so Y can be found in the shown set only through the row's new text.
    win.row("X")->setText(QStringLiteral("Y"));
    EXPECT_TRUE(shown("y"));
    win.row("Y")->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(shown("y"));
}

TEST(LayerPanelWindow, NamesAreComparedByKeyButLayerClicksCountExactSpelling) {
    LayerWindow win;
    win.show_drawing(fixture_drawing());
    // "wall" entities belong to table layer WALL: no extra row; X gets a list-only row.
    EXPECT_EQ(win.panel().all_layers(), (QSet<QString>{"0", "A", "B", "C", "WALL", "X"}));
    EXPECT_EQ(win.row("X")->checkState(), Qt::Checked);
    EXPECT_TRUE(win.row("X")->toolTip().startsWith(QStringLiteral("レイヤの一覧 (レイヤプロパティ) に無い名前")));
    // A name missing from the layer table gets a row but is not offered as a draw target.
    EXPECT_EQ(win.panel()._cur_combo->findText("X"), -1);

    // "Wall" is spelled like neither the table entry nor the entities, yet its key finds the row
    // WALL, and the lines on "WALL" and "wall" disappear together.
    win->layer_panel().set_layer_checked("Wall", false);
    EXPECT_EQ(win.row("WALL")->checkState(), Qt::Unchecked);
    EXPECT_FALSE(win->layer_panel().shown_layers().contains("wall"));
    EXPECT_FALSE(win.drawn_layers().contains("wall"));
    EXPECT_FALSE(win.drawn_layers().contains("WALL"));

    win->layer_panel().on_layer_clicked(QStringLiteral("WALL"));
    // Three lines share the key, but only the one spelled exactly "WALL" counts.
    EXPECT_EQ(win->layer_panel().layer_entities("WALL").size(), 1u);
    EXPECT_EQ(win->status_line()->currentMessage(),
              QStringLiteral("レイヤ 'WALL': 図形 1 個をハイライト (図面クリックで解除・[選択] で選択)"));
    auto* view = dynamic_cast<PropertiesPanel*>(win->layer_panel().layer_info());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->_prop_title->text(), QStringLiteral("レイヤ: WALL"));
    EXPECT_EQ(view->_prop_color->text(), QStringLiteral("ACI 7"));
    EXPECT_EQ(view->_prop_layer_mode, QStringLiteral("WALL"));
    EXPECT_EQ(view->_prop_geom->text(),
              QStringLiteral("線種 Continuous / 非表示\n線幅はここで変更可 / [選択] でこのレイヤの図形を選択"));
    // A click on a layer only highlights its entities; the selection stays empty until the select
    // button is used.
    EXPECT_TRUE(win->context()->selected_entities.empty());

    win->layer_panel().on_layer_clicked(QStringLiteral("A"));
    // A is both unchecked in the panel and off in the drawing, and the text tells the two apart.
    EXPECT_EQ(view->_prop_geom->text(), QStringLiteral("線種 Continuous / 非表示・図面では非表示 (off)\n"
                                                       "線幅はここで変更可 / [選択] でこのレイヤの図形を選択"));
    win->layer_panel().on_layer_clicked(QStringLiteral("X"));
    // Without a table entry there is no colour to show and no line weight to change.
    EXPECT_EQ(view->_prop_color->text(), QStringLiteral("—"));
    EXPECT_FALSE(view->_prop_lw->isEnabled());
}

TEST(LayerPanelWindow, EveryTabKeepsItsOwnChecksAndADroppedOwnerIsNeverWritten) {
    LayerWindow win;
    win.show_drawing(fixture_drawing());
    // Kept to check that this context stays in place while tabs are added and switched.
    DocumentContext* first = win->context();
    win->layer_panel().set_layer_checked("WALL", false);
    win.panel().set_filter_text(QStringLiteral("wa"));
    win.show_drawing(fixture_drawing());
    EXPECT_EQ(win->open_documents().size(), 2u);
    // The second drawing has the same layer names, so a check leaking over from the first tab
    // would show up here. The filter text is dropped with the change of tab as well.
    EXPECT_EQ(win.row("WALL")->checkState(), Qt::Checked);
    EXPECT_TRUE(win.panel().filter_text().isEmpty());
    win->layer_panel().set_layer_checked("C", false);

    win->activate_document(0);
    // A and B are hidden by the drawing itself and WALL by the user; the C unchecked in the other
    // tab must not appear.
    EXPECT_EQ(win.panel().hidden_layers(), (QSet<QString>{"A", "B", "WALL"}));
    win->activate_document(1);
    EXPECT_EQ(win.panel().hidden_layers(), (QSet<QString>{"A", "B", "C"}));
    // A tab that is not shown answers from its memory.
    win->activate_document(0);
    EXPECT_EQ(win->context(), first);
    EXPECT_FALSE(win->layer_panel().shown_layers().contains("wall"));

    // Replacing the drawing ends the ownership: the old checks go nowhere.
    first->set_doc(fixture_drawing());
    EXPECT_EQ(win->layer_panel().layer_panel_owner_ctx(), nullptr);
    // The rows now belong to no document. Remembering them must write nothing, or the new drawing
    // would inherit checks made for the old one.
    win.panel().set_hidden_layers({});
    win->layer_panel().layer_panel_remember();
    EXPECT_FALSE(first->layer_panel_hidden.has_value());
}

TEST(LayerPanelWindow, UndoOfARenameGivesTheRowBackWithItsCheckAndTheDrawTarget) {
    LayerWindow win;
    win.show_drawing(fixture_drawing());
    dxf::Document* doc = win->document();
    ASSERT_TRUE(win.run(std::make_shared<RenameLayerCommand>(doc, "C", "D")));
    // Brings the panel up to date with the rename, so that the row D exists for the steps below.
    win->scene().render_and_show(false);
    ASSERT_TRUE(win.row("D"));
    // The context's field is set directly, so the panel and the status bar have to be told by the
    // sync call.
    win->context()->current_layer = "D";
    win->layer_panel().sync_current_layer_ui();
    // Unchecked after the rename, while C was checked before it. The undo must therefore carry
    // over the present check and not bring back an earlier one.
    win->layer_panel().set_layer_checked("D", false);

    win->undo();
    EXPECT_FALSE(win.row("D"));
    ASSERT_TRUE(win.row("C"));
    EXPECT_EQ(win.row("C")->checkState(), Qt::Unchecked);
    EXPECT_EQ(win->context()->current_layer, "C");
    EXPECT_EQ(win.panel().current_draw_layer(), QStringLiteral("C"));
    EXPECT_TRUE(win.row("C")->font().bold());
    EXPECT_EQ(win->status_bar().stat_clayer()->text(), QStringLiteral("作図先: C"));

    // The redo is a rename again: the draw target and the check move on to D.
    win->redo();
    EXPECT_EQ(win->context()->current_layer, "D");
    EXPECT_EQ(win.row("D")->checkState(), Qt::Unchecked);
}

TEST(LayerPanelWindow, UndoOfAFreezeRechecksOnlyALayerThatIsOn) {
    LayerWindow win;
    win.show_drawing(fixture_drawing());
    dxf::Document* doc = win->document();
    win.click_check("A", true); // forced on while off in the drawing
    ASSERT_TRUE(win.run(std::make_shared<SetLayerStateCommand>(doc, "C", true, false)));
    ASSERT_TRUE(win.run(std::make_shared<SetLayerStateCommand>(doc, "A", true, false)));
    EXPECT_EQ(win.row("C")->checkState(), Qt::Unchecked);
    // Freezing unchecks A even though it had been forced on.
    EXPECT_EQ(win.row("A")->checkState(), Qt::Unchecked);
    // The newest command goes first, so this thaws A. Its off flag is still set and the forced
    // check is not given back, so the row stays unchecked; C is on and gets its check back with
    // the next undo.
    win->undo();
    EXPECT_EQ(win.row("A")->checkState(), Qt::Unchecked); // thawed but off
    win->undo();
    EXPECT_EQ(win.row("C")->checkState(), Qt::Checked);
    EXPECT_EQ(win.row("C")->toolTip(), QString());
}

TEST(LayerPanelWindow, ALayerMadeByACommandGetsACheckedRowAtTheEnd) {
    LayerWindow win;
    win.show_drawing(fixture_drawing());
    ASSERT_TRUE(win.run(std::make_shared<AddDimLayerCommand>(win->document())));
    EXPECT_EQ(win.panel()._list->item(win.panel()._list->count() - 1)->text(), QStringLiteral("寸法"));
    EXPECT_EQ(win.row("寸法")->checkState(), Qt::Checked);
    // The layer comes from the table, so it is offered as a draw target too, unlike a name found
    // only on entities.
    EXPECT_NE(win.panel()._cur_combo->findText(QStringLiteral("寸法")), -1);
    EXPECT_TRUE(win->layer_panel().shown_layers().contains("寸法"));
    // Its undo takes the row out again; the draw target on it falls back to "0".
    win->context()->current_layer = "寸法";
    win->undo();
    EXPECT_FALSE(win.row("寸法"));
    // The context still held the removed layer as target, and new entities must not be drawn on a
    // layer that is gone.
    EXPECT_EQ(win->draw_layer(), "0");
    EXPECT_EQ(win->status_bar().stat_clayer()->text(), QStringLiteral("作図先: 0"));
}

TEST(Selection, UndoPrunesAndTheToolDecidesGrips) {
    LayerWindow win;
    win.show_drawing(fixture_drawing());
    dxf::Document* doc = win->document();
    auto add = std::make_shared<AddEntityDirectCommand>(doc, "add_line",
                                                        RecipeArgs{dxf::Vec3{0, 0, 0}, dxf::Vec3{100, 50, 0}},
                                                        RecipeKeywords{});
    ASSERT_TRUE(win.run(add));
    // The command is asked for its entity after it has run, since running it is what creates the
    // line.
    const EntityPtr line = add->entity;
    const EntityPtr other = *doc->modelspace().begin();
    win->set_selection({line, other}, QStringLiteral("2 個"));
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("2 個"));
    SelectionOverlay* overlay = win->canvas()->selection_overlay();
    GripOverlay* grips = win->canvas()->grip_overlay();
    ASSERT_TRUE(overlay && grips);
    EXPECT_GT(overlay->item_count(), 0u);
    // The select tool marks the selection but offers no grips, even with two entities selected.
    EXPECT_TRUE(grips->grips().empty());

    win->set_tool(ToolMode::STRETCH);
    // Grips are built when the selection visuals are shown, so they are asked for again after the
    // change of tool.
    win->show_selection_visuals();
    EXPECT_FALSE(grips->grips().empty());
    win->set_tool(ToolMode::SELECT);

    win->undo();
    // The undo removes the line from the drawing, so it must leave the selection too, while the
    // entity that still exists stays selected.
    EXPECT_EQ(win->context()->selected_entities, std::vector<EntityPtr>{other});
    // The refresh may show another scene, which brings its own overlays.
    overlay = win->canvas()->selection_overlay();
    ASSERT_TRUE(overlay);

    win->set_selection({}, QStringLiteral("なし"));
    EXPECT_EQ(overlay->item_count(), 0u);
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("なし"));
    // Unlike set_selection(), which shows the text it is given, this call brings its own message.
    win->clear_selection();
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("選択解除"));
}

TEST(LayerPanelWindow, LayerKeysFoldFullySoStrasseIsOneLayer) {
    LayerWindow win;
    std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
    // Full case folding turns ß into ss, so both names share the key "strasse". Simple
    // lower-casing would keep the ß and make the panel add a second row.
    doc->layers().add("STRASSE");
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {5, 5, 0})->set_layer("Straße");
    win.show_drawing(doc);
    EXPECT_EQ(win.panel().all_layers(), (QSet<QString>{"0", "STRASSE"})); // no extra row for Straße
    win.click_check("STRASSE", false);
    EXPECT_FALSE(win->layer_panel().shown_layers().contains("Straße"));
    // The line keeps its own spelling on the canvas, so the check on STRASSE has to reach it by
    // key.
    EXPECT_FALSE(win.drawn_layers().contains(QStringLiteral("Straße")));
}
