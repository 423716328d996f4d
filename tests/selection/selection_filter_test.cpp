/*
 * Drives select all, select similar, invert and select by condition through a real window, and
 * checks both the resulting selection and the status line text. Most tests start from one small
 * drawing whose entities are known by their position in a vector, and selections are compared as
 * vectors, so order counts as well as content. The commands look for entities that are shown; the
 * condition dialog works on signatures of those entities, and its count must agree with what
 * applying the condition then finds.
 */
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "app/documents/open_controller.h"
#include "app/selection/quick_select_controller.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/input/command_bar_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/window/scene_controller.h"
#include "app/selection/quick_select_dialog.h"
#include "app/support/status_bar.h"
#include "documents_support.h"
#include "tests/corpus_dir.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"

using namespace pelmio;

namespace {

/// A drawing with every case the conditions tell apart: layers A, B, Red
/// (coloured 1) and the frozen Ice, references to a block D on A and B.
struct FilterWindow : docs_test::SquareWindow {
    std::vector<EntityPtr> e;
    // These values are positions in e and must follow the order of the push_back calls in the
    // constructor. Tests also use the bare numbers, for example 6 for the circle on Ice, so a new
    // entity belongs at the end.
    enum : std::size_t { RED_LINE_A, LINE_RED_LAYER, ARC_A, LINE_B, D_ON_A, D_ON_B, CIRCLE_ICE, DASHED_LINE_A };

    FilterWindow() {
        std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
        doc->layers().add("A");
        doc->layers().add("B");
        dxf::Layer(doc->layers().add("Red")).set_color(1);
        dxf::Layer(doc->layers().add("Ice")).freeze();
        dxf::add_line(*doc->blocks().new_block("D"), {0, 0, 0}, {1, 1, 0});
        dxf::BlockLayout& ms = doc->modelspace();
        // This line is red by its own colour 1, while the next one is red only through its layer;
        // a search for colour 1 must tell them apart.
        e.push_back(dxf::add_line(ms, {0, 0, 0}, {1, 0, 0}, {{"layer", "A"}, {"color", 1}}));
        e.push_back(dxf::add_line(ms, {0, 1, 0}, {1, 1, 0}, {{"layer", "Red"}}));
        e.push_back(dxf::add_arc(ms, {0, 0, 0}, 2, 0, 90, true, {{"layer", "A"}}));
        e.push_back(dxf::add_line(ms, {0, 2, 0}, {1, 2, 0}, {{"layer", "B"}}));
        e.push_back(dxf::add_blockref(ms, "D", {5, 0, 0}, {{"layer", "A"}}));
        e.push_back(dxf::add_blockref(ms, "D", {9, 0, 0}, {{"layer", "B"}}));
        e.push_back(dxf::add_circle(ms, {0, 0, 0}, 3, {{"layer", "Ice"}}));
        // The lower-case name has to be found under the DASHED entry of the dialog.
        e.push_back(dxf::add_line(ms, {0, 3, 0}, {1, 3, 0}, {{"layer", "A"}, {"linetype", "dashed"}}));
        w->add_or_replace_document(std::make_unique<DocumentContext>(std::move(doc)));
        w->scene().render_and_show(true);
    }
    QString message() const { return w->status_line()->currentMessage(); }
    // A live reference into the document context, so tests set a selection by assignment without
    // going through a command.
    std::vector<EntityPtr>& selection() const { return w->context()->selected_entities; }
    std::vector<EntityPtr> of(std::initializer_list<std::size_t> which) const {
        std::vector<EntityPtr> out;
        for (std::size_t i : which) out.push_back(e[i]);
        return out;
    }
};

/// Ticks the items of a tick list whose key is among `keys`.
void tick(QListWidget* list, std::initializer_list<const char*> keys) {
    // Compares the key stored in the item, since the visible label also carries a count, as in "直線
    // (1,238)". Existing ticks stay, and a key that is not listed is passed over silently.
    for (const char* key : keys)
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString() == QString::fromUtf8(key))
                list->item(i)->setCheckState(Qt::Checked);
}

// Matches by prefix because entries can end in a count, as in "1 (赤)  (1)"; the first hit wins. A
// missing entry fails the test but does not stop it.
void choose_in_combo(QComboBox* combo, const QString& text_start) {
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).startsWith(text_start)) return combo->setCurrentIndex(i);
    ADD_FAILURE() << "no entry " << text_start.toStdString();
}

} // namespace

TEST(SelectAll, TakesEveryReachableModelEntityOrSaysThereIsNone) {
    FilterWindow win;
    QKeyEvent ctrl_a(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(win.w.get(), &ctrl_a);
    EXPECT_EQ(win.selection(), win.of({0, 1, 2, 3, 4, 5, 7})) << "the frozen layer is never shown";
    EXPECT_EQ(win.message(), QStringLiteral("全選択: 7個 — ドラッグで移動 / Delete: 削除"));

    // Entity 3 is hidden on its own and entity 1 goes with its layer, so of the seven reachable
    // entities five remain.
    win.selection() = win.of({3});
    win->temp_hide().hide_selected_objects();
    win->layer_panel().set_layer_checked("Red", false);
    win->command_bar().execute_command(QStringLiteral("SA"));
    EXPECT_EQ(win.selection(), win.of({0, 2, 4, 5, 7})) << "a hidden layer and a hidden entity stay out";

    for (const dxf::RowPtr& layer : win->document()->layers()) win->layer_panel().set_layer_checked(layer->name(), false);
    win->quick_select().select_all();
    EXPECT_TRUE(win.selection().empty());
    EXPECT_EQ(win.message(), QStringLiteral("選択対象なし"));
}

TEST(SelectSimilar, ABlockReferenceTakesTheSameBlockOnEveryShownLayer) {
    FilterWindow win;
    win.selection() = win.of({FilterWindow::D_ON_A});
    win->command_bar().execute_command(QStringLiteral("SS"));
    EXPECT_EQ(win.selection(), win.of({FilterWindow::D_ON_A, FilterWindow::D_ON_B}));
    EXPECT_EQ(win.message(), QStringLiteral("2 個を選びました (手本と同じ種類・同じレイヤ) | Esc: 選択解除"));

    win.selection() = win.of({FilterWindow::ARC_A, FilterWindow::LINE_B});
    win->layer_panel().set_layer_checked("B", false);
    // The selection is set again after the layer is switched off, so the search starts from both
    // examples whatever the switching did to it.
    win.selection() = win.of({FilterWindow::ARC_A, FilterWindow::LINE_B});
    win->quick_select().select_similar();
    EXPECT_EQ(win.selection(), win.of({FilterWindow::ARC_A})) << "the example on the hidden layer finds nothing";

    win.selection() = win.of({FilterWindow::CIRCLE_ICE});
    win->quick_select().select_similar();
    EXPECT_EQ(win.selection(), win.of({FilterWindow::CIRCLE_ICE})) << "nothing found keeps the selection";
    EXPECT_EQ(win.message(),
              QStringLiteral("手本と同じ種類・同じレイヤの図形が、見えているレイヤにありません (選択は変えていません)"));

    win.selection().clear();
    win->quick_select().select_similar();
    EXPECT_EQ(win.message(), QStringLiteral("先に手本の図形を選んでください"));
}

TEST(InvertSelection, SelectsTheReachableRestAndSaysWhenNothingIsLeft) {
    FilterWindow win;
    // Reachable are 0 to 5 and 7; taking away 0 and 1 leaves five. Entity 6 is on the frozen
    // layer, so inverting does not bring it back.
    win.selection() = win.of({0, 1, 6});
    win->command_bar().execute_command(QStringLiteral("INVERT"));
    EXPECT_EQ(win.selection(), win.of({2, 3, 4, 5, 7})) << "the selected entity on the frozen layer drops out";
    EXPECT_EQ(win.message(), QStringLiteral("選択を反転しました — 5 個を選びました | Esc: 選択解除"));
    win->quick_select().select_all();
    // Here an empty result is applied and clears the selection, unlike a similar search, which
    // keeps the old one when it finds nothing.
    win->quick_select().invert_selection();
    EXPECT_TRUE(win.selection().empty());
    EXPECT_EQ(win.message(), QStringLiteral("選択を反転しました — 選ぶ図形がありません (見えている図形をすべて選んでいました)"));
}

TEST(QuickSelect, TheDialogsCountIsWhatApplyingFinds) {
    FilterWindow win;
    struct Case {
        const char* what;
        std::vector<std::size_t> selected;
        bool in_selection;
        std::function<void(QuickSelectDialog&)> set;
    };
    // On this drawing the cases find 7, 1, 2, 6, 1, 2 and 1 entities. Colour 1 finds only the line
    // with its own colour; layer B holds a line and a reference, both BYLAYER; the lines in the
    // selection {0, 2, 3, 6} are 0 and 3.
    const std::vector<Case> cases = {
        {"nothing ticked", {}, false, [](QuickSelectDialog&) {}},
        {"colour 1 misses red by layer", {}, false,
         [](QuickSelectDialog& d) { choose_in_combo(d.color_combo, "1 (赤)"); }},
        {"BYLAYER on B", {}, false,
         [](QuickSelectDialog& d) {
             tick(d.layer_list, {"B"});
             choose_in_combo(d.color_combo, "BYLAYER");
         }},
        {"lines and references", {}, false, [](QuickSelectDialog& d) { tick(d.type_list, {"LINE", "INSERT"}); }},
        {"linetype", {}, false, [](QuickSelectDialog& d) { choose_in_combo(d.linetype_combo, "DASHED"); }},
        {"lines in the selection", {0, 2, 3, 6}, true, [](QuickSelectDialog& d) { tick(d.type_list, {"LINE"}); }},
        {"layer A in the selection", {1, 4, 5}, true, [](QuickSelectDialog& d) { tick(d.layer_list, {"A"}); }},
    };
    for (const Case& c : cases) {
        win.selection() = win.of({});
        for (std::size_t i : c.selected) win.selection().push_back(win.e[i]);
        std::size_t shown = 0;
        Condition condition;
        std::string scope;
        // The answer is registered before the dialog opens and runs while quick_select is waiting
        // in it, so the locals filled here are ready once that call returns. Rejecting leaves the
        // selection alone, which the scope "selection" needs for the second count below.
        pelmio::answer_dialogs<QuickSelectDialog>(*win.w, [&](QuickSelectDialog& d) {
            if (c.in_selection) d.scope_selection->setChecked(true);
            c.set(d);
            shown = d.match_count();
            condition = d.condition();
            scope = d.scope();
            EXPECT_EQ(d.choose_button->isEnabled(), shown > 0) << c.what;
            return int(QDialog::Rejected);
        });
        win->quick_select().quick_select();
        EXPECT_EQ(win.selection().size(), c.selected.size()) << "a closed dialog changes nothing: " << c.what;
        // Applying with "new" replaces the selection, which is why each round sets its own at the
        // top.
        EXPECT_EQ(win->quick_select().apply_quick_select(condition, "new", scope), shown) << c.what;
    }
}

TEST(QuickSelect, AcceptingAppliesHowAndScopeWithTheirMessages) {
    FilterWindow win;
    win.selection() = win.of({FilterWindow::ARC_A, FilterWindow::LINE_B});
    pelmio::answer_dialogs<QuickSelectDialog>(*win.w, [](QuickSelectDialog& d) {
        EXPECT_TRUE(d.how_add->isEnabled());
        d.how_add->setChecked(true);
        choose_in_combo(d.color_combo, "1 (赤)");
        return int(QDialog::Accepted);
    });
    win->command_bar().execute_command(QStringLiteral("QS"));
    // Added entities go to the end, after those already selected.
    EXPECT_EQ(win.selection(), win.of({FilterWindow::ARC_A, FilterWindow::LINE_B, FilterWindow::RED_LINE_A}));
    EXPECT_EQ(win.message(), QStringLiteral("1 個を足しました — いま 3 個を選んでいます | Esc: 選択解除"));

    Condition on_b;
    on_b.layers = Condition::Names{"B"};
    // The return value counts what the condition finds, not what changes: layer B holds two shown
    // entities, but only the line was selected, so the message says one. Repeating the call still
    // returns 2 while removing none.
    EXPECT_EQ(win->quick_select().apply_quick_select(on_b, "remove", "all"), 2u);
    EXPECT_EQ(win.selection(), win.of({FilterWindow::ARC_A, FilterWindow::RED_LINE_A}));
    EXPECT_EQ(win.message(), QStringLiteral("1 個を外しました — いま 2 個を選んでいます | Esc: 選択解除"));
    EXPECT_EQ(win->quick_select().apply_quick_select(on_b, "remove", "all"), 2u);
    EXPECT_EQ(win.message(), QStringLiteral("0 個を外しました — いま 2 個を選んでいます | Esc: 選択解除"))
        << "none of the found entities was selected";

    Condition arcs;
    arcs.types = Condition::Names{"ARC"};
    EXPECT_EQ(win->quick_select().apply_quick_select(arcs, "new", "selection"), 1u);
    EXPECT_EQ(win.selection(), win.of({FilterWindow::ARC_A})) << "narrowed to its matching part";
    EXPECT_EQ(win.message(), QStringLiteral("1 個を選びました | Esc: 選択解除"));

    arcs.types = Condition::Names{"HATCH"};
    EXPECT_EQ(win->quick_select().apply_quick_select(arcs, "new", "all"), 0u);
    EXPECT_EQ(win.selection(), win.of({FilterWindow::ARC_A}));
    EXPECT_EQ(win.message(), QStringLiteral("条件に当てはまる図形がありません (選択は変えていません)"));
}

TEST(QuickSelectDialog, RebuildsPerScopeKeepingTicksAndChoicesThatStillApply) {
    FilterWindow win;
    std::vector<EntityPtr> many;
    // 1234 new lines and the 7 shown entities of the fixture make 1,241; with its 4 shown lines
    // there are 1,238 lines. The circle on the frozen layer is not counted. The size also brings
    // out the thousands separator.
    for (int i = 0; i < 1234; ++i) many.push_back(dxf::add_line(win->document()->modelspace(), {0, 0, 0}, {1, 1, 0}));
    win.selection() = win.of({FilterWindow::RED_LINE_A, FilterWindow::ARC_A});
    // The dialog asks this callback for the signatures of a scope; the last argument says whether
    // there is a selection to work with, and false disables the controls that need one.
    QuickSelectDialog dialog(
        win.w.get(), [&](const std::string& scope) { return win->quick_select().quick_select_signatures(scope); }, true);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("条件で選択"));
    EXPECT_EQ(dialog.count_label->text(), QStringLiteral("当てはまる図形: 1,241 個 (対象 1,241 個のうち)"));
    EXPECT_EQ(dialog.type_list->item(0)->text(), QStringLiteral("直線  (1,238)"));

    tick(dialog.type_list, {"LINE", "ARC", "INSERT"});
    EXPECT_EQ(dialog.match_count(), 1241u) << "ticking every type counts the same as ticking none";
    choose_in_combo(dialog.color_combo, "BYLAYER");
    // Every shown entity but the line with its own colour 1; the linetype chosen next narrows this
    // same set, since an entity has to meet all the conditions.
    EXPECT_EQ(dialog.match_count(), 1240u);
    choose_in_combo(dialog.linetype_combo, "DASHED");
    EXPECT_EQ(dialog.match_count(), 1u);

    dialog.scope_selection->setChecked(true);
    EXPECT_EQ(dialog.type_list->count(), 2);
    EXPECT_EQ(dialog.type_list->item(0)->checkState(), Qt::Checked) << "ARC is still there, still ticked";
    // The selection holds the red line and the arc, and only the arc is BYLAYER, hence the count
    // of 1.
    EXPECT_EQ(dialog.color_combo->currentText(), QStringLiteral("BYLAYER (レイヤの色)  (1)"));
    EXPECT_EQ(dialog.linetype_combo->currentText(), QStringLiteral("指定しない")) << "DASHED is not in the selection";
    choose_in_combo(dialog.color_combo, "1 (赤)");
    dialog.scope_all->setChecked(true);
    EXPECT_EQ(dialog.color_combo->currentText(), QStringLiteral("1 (赤)  (1)"));
    tick(dialog.layer_list, {"B"});
    // Layer B has no entity with colour 1 of its own, so the two conditions together exclude
    // everything.
    EXPECT_EQ(dialog.match_count(), 0u);
    EXPECT_FALSE(dialog.choose_button->isEnabled());

    QuickSelectDialog without(
        win.w.get(), [&](const std::string& scope) { return win->quick_select().quick_select_signatures(scope); }, false);
    EXPECT_FALSE(without.scope_selection->isEnabled());
    EXPECT_EQ(without.scope_selection->toolTip(), QStringLiteral("図形を選んでから開くと使えます"));
    EXPECT_FALSE(without.how_add->isEnabled());
    EXPECT_FALSE(without.how_remove->isEnabled());
}

TEST(QuickSelect, NeedsADrawingAndItsMenuEntriesAreLive) {
    docs_test::SquareWindow empty;
    ASSERT_FALSE(empty->document());
    empty->quick_select().quick_select();
    EXPECT_EQ(empty->status_line()->currentMessage(), QStringLiteral("図面がありません"));
    empty->quick_select().invert_selection();
    EXPECT_EQ(empty->status_line()->currentMessage(), QStringLiteral("図面がありません"));
    EXPECT_TRUE(empty->quick_select().quick_select_signatures("all").empty());

    FilterWindow win;
    win.selection() = win.of({0});
    std::unique_ptr<QMenu> menu(win->build_canvas_context_menu(nullptr));
    for (const char* text : {"類似選択 (同じ種類・同じレイヤ)", "選択の反転", "条件で選択..."}) {
        bool enabled = false;
        // The entry is looked up by its visible text, so an entry that is absent fails just like a
        // disabled one.
        for (QAction* a : menu->actions()) enabled = enabled || (a->text() == QString::fromUtf8(text) && a->isEnabled());
        EXPECT_TRUE(enabled) << text;
    }
}

TEST(QuickSelect, OnRealDrawingsEveryInventoryEntryCountsWhatItSelects) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* name : {"dxf/colors.dxf", "dxf/examples__edgeminer__4_world.dxf", "dxf/uncommon.dxf"}) {
        docs_test::SquareWindow win;
        win->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file(name).string()));
        ASSERT_TRUE(win->document()) << name;
        // Taken once before the loops: the scope "all" does not depend on the selection, which
        // each search below replaces.
        const std::vector<Signature> sigs = win->quick_select().quick_select_signatures("all");
        const Inventory inv = inventory_of(sigs);
        ASSERT_GT(inv.total, 0u) << name;
        std::size_t by_type = 0;
        for (const auto& [type, n] : inv.types) {
            Condition c;
            c.types = Condition::Names{type};
            EXPECT_EQ(win->quick_select().apply_quick_select(c), n) << name << " " << type;
            EXPECT_EQ(win->context()->selected_entities.size(), n);
            by_type += n;
        }
        // Each entity has one type, so the counts by type must add up to the total; a lower sum
        // would mean entities that no type entry reaches.
        EXPECT_EQ(by_type, inv.total) << name;
        for (const auto& [colour, n] : inv.colors) {
            Condition c;
            c.color = colour;
            EXPECT_EQ(win->quick_select().apply_quick_select(c), n) << name << " " << color_label(colour);
        }
    }
}
