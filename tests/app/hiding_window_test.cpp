/*
 * Drives a window through temporary hiding and checks the outcome from several sides: the handle
 * set in the document context, the squares left on the canvas, the status message, and the status
 * bar button with its count. Tests put entities straight into the context's selection and then
 * call the hide controller. Hidden entities are kept by handle in a shared set, so a handle can
 * outlast its entity and match again after an undo. Further tests check that pick and snap filters
 * follow hidden entities and layers, and that a heavy drawing keeps its scene for a small change
 * but gets another for a large one.
 */
#include <QGraphicsScene>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/hiding/temp_hide_controller.h"
#include "app/layers/layer_panel.h"
#include "app/layers/layer_panel_controller.h"
#include "app/window/picking_controller.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "app/status/status_bar_controller.h"
#include "core/commands/entity_commands.h"
#include "documents_support.h"
#include "dxf/entities/factories.h"
#include "modules/geom/select_filter/select_filter.h"
#include "render/heavy_scene/heavy_road.h"
#include "render/lod.h"

using namespace pelmio;

namespace {

// Taken from the controller, so the expected messages follow its wording. It ends the messages of
// a hide or isolate, not those of a refusal or of showing everything again.
const QString TEMP_HIDE_HINT = TempHideController::TEMP_HIDE_BACK_HINT;

/// A window showing a drawing of `n` lines in model space (layer "0", except
/// that the first `on_l` lie on layer "L") and one line in paper space.
struct HideWindow : docs_test::SquareWindow {
    // The indices given to select() and handles() point into this vector. A line keeps its index
    // even after a test deletes it from the drawing.
    std::vector<EntityPtr> lines;
    // Lets a test select something that does not lie in model space.
    EntityPtr paper_line;

    explicit HideWindow(int n = 5, int on_l = 0) {
        std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
        doc->layers().add("L");
        for (int i = 0; i < n; ++i) {
            lines.push_back(dxf::add_line(doc->modelspace(), {i * 10.0, 0, 0}, {i * 10.0 + 5, 5, 0}));
            if (i < on_l) lines.back()->set_layer("L");
        }
        paper_line = dxf::add_line(doc->layouts().find("Layout1")->space(), {0, 0, 0}, {1, 1, 0});
        // The local pointer is moved away here, so whatever needs `doc` has to come before this
        // line.
        w->add_or_replace_document(std::make_unique<DocumentContext>(std::move(doc)));
        // drawn() reads the canvas's scene, so the drawing has to be rendered before a test counts
        // squares.
        w->scene().render_and_show(true);
    }
    QString message() const { return w->status_line()->currentMessage(); }
    // Replaces the selection without going through picking, which lets a test select an entity
    // that is already hidden. Each index must be below lines.size(), because operator[] does not
    // check it.
    void select(std::initializer_list<int> which) {
        w->context()->selected_entities.clear();
        for (int i : which) w->context()->selected_entities.push_back(lines[i]);
    }
    // Looks up the current set on each call. Hiding puts another set into the context, so a
    // reference kept across a hide would not follow the change.
    const HandleSet& hidden() const { return *w->context()->hidden_handles; }
    HandleSet handles(std::initializer_list<int> which) const {
        HandleSet out;
        for (int i : which) out.insert(lines[i]->handle());
        return out;
    }
    /// Squares the canvas shows (one per drawn entity).
    int drawn() const {
        // Items without a layer value are left out, so other items in the scene do not change the
        // number.
        int n = 0;
        for (QGraphicsItem* item : w->canvas()->scene()->items())
            if (item->isVisible() && item->data(ITEM_LAYER_ROLE).isValid()) ++n;
        return n;
    }
};

} // namespace

TEST(TemporaryHiding, HidingAPartlyHiddenSelectionCountsEverySelectedEntity) {
    HideWindow win;
    win.select({0, 1});
    win->temp_hide().hide_selected_objects();
    EXPECT_EQ(win.hidden(), win.handles({0, 1}));
    EXPECT_TRUE(win->context()->selected_entities.empty()) << "hidden entities leave the selection";
    EXPECT_EQ(win.drawn(), 3);

    win.select({1, 2});
    // Holding the old pointer keeps the old set alive, so both its identity and its unchanged
    // content can be checked after the second hide.
    const SharedHandleSet before = win->context()->hidden_handles;
    win->temp_hide().hide_selected_objects();
    EXPECT_NE(win->context()->hidden_handles, before) << "the set is replaced, not edited";
    EXPECT_EQ(*before, win.handles({0, 1}));
    EXPECT_EQ(win.hidden(), win.handles({0, 1, 2}));
    EXPECT_EQ(win.message(), QStringLiteral("選んだ図形を隠す: 2 個を一時的に隠しました (図面は変わりません・印刷には出ます) | "
                                            "隠している図形 3 個 | ") + TEMP_HIDE_HINT);
    EXPECT_TRUE(win->status_bar().stat_temp_hidden()->isVisibleTo(win.w.get()));
    EXPECT_EQ(win->status_bar().stat_temp_hidden()->text(), QStringLiteral("一時非表示 3"));
    // Hiding belongs to the view: it neither marks the drawing as modified nor adds an undo step.
    EXPECT_FALSE(win->context()->is_modified());
    EXPECT_FALSE(win->context()->cmd_history.can_undo());
    EXPECT_EQ(win.drawn(), 2);
}

TEST(TemporaryHiding, IsolateShowsAHiddenSelectedEntityOrSaysNothingIsLeftToHide) {
    HideWindow win;
    win.select({0});
    win->temp_hide().hide_selected_objects();
    win.select({0, 1});
    win->temp_hide().isolate_selected_objects();
    EXPECT_EQ(win.hidden(), win.handles({2, 3, 4}));
    EXPECT_EQ(win.message(),
              QStringLiteral("選んだ図形だけ表示: 選んだ 2 個だけを表示しています (ほかの 3 個を一時的に隠しました・図面は変わりません・"
                             "印刷には出ます) | ") + TEMP_HIDE_HINT);
    EXPECT_EQ(win.drawn(), 2);

    // Everything outside the selection is hidden by now, so the context must keep the very same
    // set object and the message must change.
    const SharedHandleSet before = win->context()->hidden_handles;
    win.select({0, 1});
    win->temp_hide().isolate_selected_objects();
    EXPECT_EQ(win->context()->hidden_handles, before);
    EXPECT_EQ(win.message(), QStringLiteral("選んだ図形だけ表示: ほかの図形は、すでに隠れています | ") + TEMP_HIDE_HINT);
}

// The isolate counts what it hides as it builds the set; a handle kept from
// before whose entity has since been deleted is in the set but not counted.
TEST(TemporaryHiding, IsolateCountsOnlyTheLiveEntitiesItHides) {
    HideWindow win;
    win.select({0});
    win->temp_hide().hide_selected_objects();
    // Copied before the delete, so the later lookup does not depend on the deleted entity.
    const std::string deleted = win.lines[0]->handle();
    ASSERT_TRUE(win->run_tool_command(std::make_shared<DeleteEntityCommand>(win->document(), win.lines[0])));
    win.select({1});
    win->temp_hide().isolate_selected_objects();
    EXPECT_TRUE(win.hidden().count(deleted));
    EXPECT_EQ(win->temp_hide().temp_hidden_count(), 3u);
    EXPECT_EQ(win->status_bar().stat_temp_hidden()->text(), QStringLiteral("一時非表示 3"));
    EXPECT_EQ(win.message(),
              QStringLiteral("選んだ図形だけ表示: 選んだ 1 個だけを表示しています (ほかの 3 個を一時的に隠しました・図面は変わりません・"
                             "印刷には出ます) | ") + TEMP_HIDE_HINT);
    // The count stays right once the memo no longer answers.
    win->undo();
    EXPECT_EQ(win->temp_hide().temp_hidden_count(), 4u);
}

TEST(TemporaryHiding, ADeletedHiddenEntityLeavesTheCountButKeepsItsHandle) {
    HideWindow win;
    win.select({0, 1});
    win->temp_hide().hide_selected_objects();
    const std::string deleted = win.lines[0]->handle();
    ASSERT_TRUE(win->run_tool_command(std::make_shared<DeleteEntityCommand>(win->document(), win.lines[0])));
    EXPECT_EQ(win->temp_hide().temp_hidden_count(), 1u);
    EXPECT_EQ(win->status_bar().stat_temp_hidden()->text(), QStringLiteral("一時非表示 1"));
    EXPECT_TRUE(win.hidden().count(deleted));
    // Undo brings it back under its handle: hidden again, counted again.
    win->undo();
    EXPECT_EQ(win->temp_hide().temp_hidden_count(), 2u);
    win->redo();
    EXPECT_EQ(win->temp_hide().temp_hidden_count(), 1u);

    win->temp_hide().show_all_hidden_objects();
    EXPECT_EQ(win.message(), QStringLiteral("隠した図形をすべて表示: 隠していた 1 個を表示しました"));
    EXPECT_TRUE(win.hidden().empty());
    EXPECT_FALSE(win->status_bar().stat_temp_hidden()->isVisibleTo(win.w.get()));
    win->temp_hide().show_all_hidden_objects();
    EXPECT_EQ(win.message(), QStringLiteral("隠した図形をすべて表示: 一時的に隠している図形はありません"));
}

TEST(TemporaryHiding, PaperSpaceIsRefusedButShowAllWorksThere) {
    HideWindow win;
    // Model space is on show here, so a selection holding just a paper-space entity is treated as
    // empty and both commands ask for a selection.
    win->context()->selected_entities = {win.paper_line};
    win->temp_hide().hide_selected_objects();
    EXPECT_EQ(win.message(), QStringLiteral("選んだ図形を隠す: 先に図形を選んでください (選んで右クリック →「隠す」でも使えます)"));
    win->temp_hide().isolate_selected_objects();
    EXPECT_EQ(win.message(),
              QStringLiteral("選んだ図形だけ表示: 先に、残したい図形を選んでください (選んで右クリック →「分離」でも使えます)"));
    EXPECT_TRUE(win.hidden().empty());

    win.select({3});
    win->temp_hide().hide_selected_objects();
    win->layout_tab_bar()->setCurrentIndex(1);
    ASSERT_TRUE(win->in_paperspace());
    win.select({4});
    win->temp_hide().hide_selected_objects();
    EXPECT_EQ(win.message(),
              QStringLiteral("選んだ図形を隠す: モデル空間の表示で使えます (紙空間のレイアウトでは、図形を隠せません)"));
    // Unlike hiding, this command is not tied to model space: it empties the set filled before the
    // switch.
    win->temp_hide().show_all_hidden_objects();
    EXPECT_TRUE(win.hidden().empty());
    win->layout_tab_bar()->setCurrentIndex(0);
    EXPECT_EQ(win.drawn(), 5) << "the model space comes back complete";
}

TEST(TemporaryHiding, WithoutADrawingEachCommandAsksForOne) {
    docs_test::SquareWindow win;
    win->temp_hide().hide_selected_objects();
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("選んだ図形を隠す: 図面を開いてから使ってください"));
    win->temp_hide().show_all_hidden_objects();
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("隠した図形をすべて表示: 図面を開いてから使ってください"));
    // With no document to look at, the pick filter has no value.
    EXPECT_FALSE(win->picking().pick_layer_filter());
}

TEST(TemporaryHiding, CountsOfAThousandAndMoreAreWrittenWithCommas) {
    HideWindow win(1200);
    win->context()->selected_entities = win.lines;
    win->temp_hide().hide_selected_objects();
    EXPECT_EQ(win.message(), QStringLiteral("選んだ図形を隠す: 1,200 個を一時的に隠しました (図面は変わりません・印刷には出ます) | "
                                            "隠している図形 1,200 個 | ") + TEMP_HIDE_HINT);
    EXPECT_EQ(win->status_bar().stat_temp_hidden()->text(), QStringLiteral("一時非表示 1,200"));
    // The caller supplies the ending and the note puts the count before it. With nothing hidden
    // the note is an empty string, as the last check shows.
    EXPECT_EQ(win->temp_hide().temp_hidden_note(QStringLiteral("印刷されます")),
              QStringLiteral("一時的に隠した図形 1,200 個も印刷されます"));
    // The button is also the way back: a click gives the message of the show-all command.
    win->status_bar().stat_temp_hidden()->click();
    EXPECT_EQ(win.message(), QStringLiteral("隠した図形をすべて表示: 隠していた 1,200 個を表示しました"));
    EXPECT_EQ(win->temp_hide().temp_hidden_note(QStringLiteral("印刷されます")), QString());
}

TEST(TemporaryHiding, TheCountMemoFollowsTheSetTheHistoryAndTheModelSpace) {
    HideWindow win;
    win.select({0, 1});
    win->temp_hide().hide_selected_objects();
    // The memo must exist before the test itself asks for a count. Otherwise the last check would
    // see a first count and not an outdated memo being replaced.
    ASSERT_TRUE(win->context()->_hidden_count_memo);
    EXPECT_EQ(win->context()->_hidden_count_memo->count, 2u);
    // An entity destroyed behind the history's back changes the model-space size.
    win->document()->modelspace().delete_entity(win.lines[1]);
    // Neither the set nor the history has changed, so the smaller model space is what shows that
    // the remembered 2 is outdated.
    EXPECT_EQ(win->temp_hide().temp_hidden_count(), 1u);
}

TEST(TemporaryHiding, EachTabKeepsItsOwnSetAndTheButtonFollows) {
    HideWindow win;
    win.select({0});
    win->temp_hide().hide_selected_objects();
    win->new_document();
    // The new document becomes the active tab with nothing hidden, so the button disappears until
    // tab 0 is active again.
    EXPECT_FALSE(win->status_bar().stat_temp_hidden()->isVisibleTo(win.w.get()));
    win->activate_document(0);
    EXPECT_EQ(win->status_bar().stat_temp_hidden()->text(), QStringLiteral("一時非表示 1"));
    EXPECT_TRUE(win->status_bar().stat_temp_hidden()->isVisibleTo(win.w.get()));
}

TEST(TemporaryHiding, HidingALayerDropsItsEntitiesFromTheSelection) {
    HideWindow win(5, 2);
    win.select({0, 1, 2, 3, 4});
    win->layer_panel().set_layer_checked("L", false);
    EXPECT_EQ(win->context()->selected_entities, (std::vector<EntityPtr>{win.lines[2], win.lines[3], win.lines[4]}));
    EXPECT_EQ(win.message(), QStringLiteral("非表示にしたレイヤの図形 2 個を選択から外しました (残り 3 個)"));
}

TEST(PickFilters, TheSnapFilterIsNoValueUntilSomethingIsLeftOut) {
    HideWindow win(5, 2);
    // The controller and the canvas must agree that there is nothing to filter.
    EXPECT_FALSE(win->picking().snap_layer_filter());
    EXPECT_FALSE(win->canvas()->snap_layer_filter());
    win.select({4});
    win->temp_hide().hide_selected_objects();
    const PickFilter snap = win->canvas()->snap_layer_filter();
    ASSERT_TRUE(snap.scope());
    EXPECT_FALSE(in_pick_scope(win.lines[4], snap));
    EXPECT_TRUE(in_pick_scope(win.lines[0], snap));

    // Everything is shown again first, so that the switched-off layer is the only reason left for
    // a filter.
    win->temp_hide().show_all_hidden_objects();
    win->layer_panel().set_layer_checked("L", false);
    const PickFilter pick = win->picking().pick_layer_filter();
    EXPECT_TRUE(pick.shown_layers()) << "layers only, nothing hidden";
    EXPECT_FALSE(in_pick_scope(win.lines[0], pick));
    EXPECT_TRUE(win->picking().snap_layer_filter());
    const auto [visible, frozen] = win->picking().selection_scope();
    EXPECT_FALSE(is_selectable(win.lines[1], visible, frozen));
}

TEST(PickFilters, TheSnapOriginIsTheToolsLastFinitePoint) {
    HideWindow win;
    EXPECT_FALSE(win->picking().snap_from_point());
    win->context()->tool_points = {{1, 2, 0}, {3, 4, 0}};
    ASSERT_TRUE(win->canvas()->snap_from_point());
    EXPECT_EQ(win->picking().snap_from_point()->x, 3);
    EXPECT_EQ(win->picking().snap_from_point()->y, 4);
    // An infinite last point gives no origin at all; the search does not fall back to the finite
    // point (3, 4) before it.
    win->context()->tool_points.push_back({std::numeric_limits<double>::infinity(), 0, 0});
    EXPECT_FALSE(win->picking().snap_from_point());
}

TEST(TemporaryHiding, ALargeDrawingIsRedrawnInPlaceWithinTheLimits) {
    install_heavy_road();
    // The road is set for the whole program. The destructor takes it out even when an ASSERT
    // returns early, and it runs after `win` is destroyed, because `win` is declared later.
    struct RoadOff {
        ~RoadOff() { set_heavy_road({}); }
    } road_off;
    // The count lies above the merge threshold, so the heavy scene is used. The next two checks
    // confirm it, since otherwise the rest would test the ordinary road.
    HideWindow win(static_cast<int>(LOD_MERGE_MIN_LINES) + 1000);
    ASSERT_TRUE(win->scene().heavy_model());
    ASSERT_TRUE(win->scene().shown_scene() && is_heavy_scene(*win->scene().shown_scene()));
    // Holding the old scene keeps its address from being reused, so the later inequality really
    // means another scene.
    const std::shared_ptr<QGraphicsScene> scene = win->scene().shown_scene();

    win.select({0, 1});
    win->temp_hide().hide_selected_objects();
    // Two hidden lines are a small change: the scene object stays and the label ends with the mark
    // for a partial update.
    EXPECT_EQ(win->scene().shown_scene(), scene);
    EXPECT_TRUE(win->status_bar().perf_label()->text().endsWith(QStringLiteral(" 差分]"))) << win->status_bar().perf_label()->text().toStdString();

    // Every other entity disappears: more than 1,000 and more than a quarter.
    win.select({2});
    win->temp_hide().isolate_selected_objects();
    // Past the limits another scene takes over, still of the heavy kind, and the label has no
    // partial-update mark.
    EXPECT_NE(win->scene().shown_scene(), scene);
    EXPECT_TRUE(is_heavy_scene(*win->scene().shown_scene()));
    EXPECT_TRUE(win->status_bar().perf_label()->text().startsWith(QStringLiteral("[hide ")));
    EXPECT_FALSE(win->status_bar().perf_label()->text().contains(QStringLiteral("差分")));
}
