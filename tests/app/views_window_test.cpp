/*
 * Drives a whole main window to check zoom history, named views and layer states, with scripted
 * replies to its input prompts. A test builds a ViewWindow, calls the controllers or clicks points
 * in the drawing, and then compares the canvas, the status line and the document's tables. The
 * named view and layer state services are installed by the fixture and cleared by its destructor,
 * so these calls belong within its lifetime. Many status texts are compared word for word, so a
 * reworded message has to be changed here as well.
 */
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "app/guide/guide_controller.h"
#include "app/layers/layer_panel.h"
#include "app/layers/layer_panel_controller.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "app/views/layer_states_controller.h"
#include "app/views/named_views_controller.h"
#include "core/services/layer_states.h"
#include "core/services/named_views.h"
#include "documents_support.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/state/layer_states/layer_states.h"
#include "modules/state/named_views/named_views.h"

using namespace pelmio;

namespace {

// The input hook set in the constructor holds `this`, so an object must stay where it was built.
// Layers A, B and C carry the same diagonal line, so hiding one of them leaves the extents of the
// drawing as they were.
struct ViewWindow : docs_test::SquareWindow {
    // Replies are taken from the front, one for each prompt. Once the list is empty a prompt gets
    // no value, so a test that expects a name to be entered has to fill this first.
    std::vector<std::optional<QString>> answers;
    std::vector<QString> prompts;

    explicit ViewWindow(dxf::DxfVersion version = dxf::R2010) {
        named_views::install_named_views();
        layer_states::install_layer_states();
        // The visible area follows from the viewport's size and shape, so the tests start from one
        // fixed window size.
        w->resize(800, 600);
        std::shared_ptr<dxf::Document> doc = dxf::new_document(version, dxf::DocumentSetup::Standard);
        for (const char* layer : {"A", "B", "C"}) {
            doc->layers().add(layer);
            dxf::add_line(doc->modelspace(), {0, 0, 0}, {100, 100, 0})->set_layer(layer);
        }
        w->add_or_replace_document(std::make_unique<DocumentContext>(std::move(doc)));
        w->scene().render_and_show(true);
        pelmio::fake_dialogs(*w).input = [this](const QString&, const QString& prompt, const QString& proposed, bool) {
            // Keeps the proposed text together with the prompt, so one comparison covers both, as
            // in "... / ビュー1".
            prompts.push_back(prompt + QStringLiteral(" / ") + proposed);
            std::optional<QString> answer = answers.empty() ? std::nullopt : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return answer;
        };
    }
    // Runs before the base class releases the window, and takes the services away so that they do
    // not stay installed for whichever test comes next.
    ~ViewWindow() {
        set_named_views_service(nullptr);
        set_layer_states_service(nullptr);
    }
    QString message() const { return w->status_line()->currentMessage(); }
    dxf::Document& doc() const { return *w->document(); }
    // Sets the size alone; a test that needs a target, centre or direction sets it on the returned
    // row. A width of 0 makes a view that cannot be chosen.
    dxf::RowPtr view(const char* name, double width = 40, double height = 20) const {
        dxf::RowPtr row = doc().views().add(name);
        row->set("width", width);
        row->set("height", height);
        return row;
    }
    // The transform holds the zoom but not the pan, which lives in the two scroll bars, so all
    // three are needed to tell views apart. The comparison is exact, to the scroll bar step.
    std::tuple<QTransform, int, int> shown() const {
        return {w->canvas()->transform(), w->canvas()->horizontalScrollBar()->value(),
                w->canvas()->verticalScrollBar()->value()};
    }
};

// The views are pushed by hand after each zoom, so the newest entry equals the view on screen and
// the first step back changes nothing visible.
TEST(ViewHistory, ZoomPreviousWalksBackTwentyStepsThenReportsTheEmptyHistory) {
    ViewWindow v;
    std::vector<std::tuple<QTransform, int, int>> seen;
    for (int i = 0; i < 21; ++i) {
        seen.push_back(v.shown());
        ASSERT_TRUE(v->named_views().apply_view_rect(0, 0, 10.0 + i, 10.0 + i)) << i;
        v->named_views().push_view_history();
    }
    // The last push remembers the view shown after the 21st zoom.
    seen.push_back(v.shown());
    // `seen` has 22 entries. Step 0 expects seen[21] and step 19 expects seen[2]; seen[1], the
    // oldest of the 21 pushes, has been dropped because the history keeps twenty.
    for (int i = 0; i < 20; ++i) {
        v->named_views().zoom_previous();
        EXPECT_EQ(v.shown(), seen[seen.size() - 1 - static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(v.message(), QStringLiteral("↩ 直前のビューに戻しました"));
    }
    // With the history used up, a further step has to leave zoom and scroll position alone and
    // only say so.
    const auto before = v.shown();
    v->named_views().zoom_previous();
    EXPECT_EQ(v.message(), QStringLiteral("直前ズーム: 履歴がありません"));
    EXPECT_EQ(v.shown(), before);
}

TEST(ViewHistory, FitAllIsTakenBackWithItsScrollPositionAndTabsKeepTheirOwnHistory) {
    ViewWindow v;
    ASSERT_TRUE(v->named_views().apply_view_rect(30, 40, 5, 5));
    const auto before = v.shown();
    // The fit itself remembers the view it replaces, so no push is made here.
    v->fit_all_view();
    EXPECT_NE(v.shown(), before);
    v->named_views().zoom_previous();
    EXPECT_EQ(v.shown(), before);

    // Puts an entry into the first tab's history. The new tab then reports an empty one, which
    // shows that the history belongs to the document and not to the window.
    v->fit_all_view();
    v->new_document();
    v->named_views().zoom_previous();
    EXPECT_EQ(v.message(), QStringLiteral("直前ズーム: 履歴がありません"));
}

// Here the tool remembers the view before each zoom, unlike the first test, which pushes the view
// after it.
TEST(ViewHistory, TwentyOneZoomWindowsGoBackTwentyTimes) {
    ViewWindow v;
    v->guide().set_show_tool_guides(false);
    std::vector<std::tuple<QTransform, int, int>> seen;
    for (int i = 0; i < 21; ++i) {
        seen.push_back(v.shown());
        // The tool is chosen again for every round, so the test does not depend on what stays
        // active after the second click.
        v->set_tool(ToolMode::ZOOM_WINDOW);
        v->on_point_clicked(10.0 + i, 10.0);
        v->on_point_clicked(60.0 + i, 40.0 + i);
        EXPECT_EQ(v.message(), QStringLiteral("🔍 範囲を拡大しました — 戻るには[直前ズーム] (Shift+Home / ZP)")) << i;
        // whole, up to the pixel the centre was rounded to
        const double px = 2 * v->canvas()->world_per_pixel();
        const QRectF shown = v->canvas()->mapToScene(v->canvas()->viewport()->rect()).boundingRect();
        // The window is 50 wide and 30 + i high, so its shape differs from round to round and from
        // the canvas. The shown area must contain it, give or take two pixels on each side.
        EXPECT_TRUE(shown.adjusted(-px, -px, px, px).contains(QRectF(QPointF(10.0 + i, 10.0), QPointF(60.0 + i, 40.0 + i))))
            << i;
        // Qt counts Y downwards and the drawing upwards, so the vertical scale has to stay
        // negative through every zoom.
        EXPECT_LT(v->canvas()->transform().m22(), 0) << "Y stays up";
    }
    // The 21 zooms remembered seen[0] to seen[20], and the limit of twenty dropped seen[0]. The
    // steps therefore end at seen[1], and the next one finds nothing.
    for (int i = 20; i >= 1; --i) {
        v->named_views().zoom_previous();
        EXPECT_EQ(v.shown(), seen[static_cast<std::size_t>(i)]) << i;
    }
    v->named_views().zoom_previous();
    EXPECT_EQ(v.message(), QStringLiteral("直前ズーム: 履歴がありません"));

    // A window without width zooms nothing and remembers nothing.
    v->set_tool(ToolMode::ZOOM_WINDOW);
    const auto before = v.shown();
    // Both clicks have x = 5, which gives a window 0 wide and 45 high.
    v->on_point_clicked(5, 5);
    v->on_point_clicked(5, 50);
    EXPECT_EQ(v.shown(), before);
    // The steps above emptied the history, so a single entry pushed by the refused window would
    // show here.
    EXPECT_TRUE(v->context()->view_history.empty());
}

// Compares centre and scale instead of scroll values, because a fit or a redraw may set a new
// scene rectangle and the same place then has other scroll values.
TEST(ViewHistory, AViewFarFromTheDrawingComesBackAfterAFitAndARedraw) {
    ViewWindow v;
    for (const bool redraw : {false, true}) {
        // Far beyond the scene rectangle a fit or a redraw sets anew.
        ASSERT_TRUE(v->named_views().apply_view_rect(600000.0, -250000.0, 40, 30));
        const QPointF centre = v->canvas()->mapToScene(v->canvas()->viewport()->rect().center());
        const double zoom = v->canvas()->world_per_pixel();
        v->fit_all_view();
        if (redraw) v->scene().render_and_show(false);
        v->named_views().zoom_previous();
        const QPointF back = v->canvas()->mapToScene(v->canvas()->viewport()->rect().center());
        // Scroll bars hold whole pixels, so the centre can come back up to a pixel off; the extra
        // hundredth leaves room for floating point error. The scale has no such rounding and is
        // compared as equal doubles.
        const double tolerance = 1.01 * v->canvas()->world_per_pixel();
        EXPECT_NEAR(back.x(), centre.x(), tolerance) << redraw;
        EXPECT_NEAR(back.y(), centre.y(), tolerance) << redraw;
        EXPECT_DOUBLE_EQ(v->canvas()->world_per_pixel(), zoom) << redraw;
    }
}

TEST(ViewHistory, AnAreaThatCannotBeShownChangesNothing) {
    ViewWindow v;
    const auto before = v.shown();
    // One case each for no width, a negative height, a width that is not a number, and a positive
    // size too small to zoom to.
    for (const auto& [w, h] : {std::pair{0.0, 10.0}, std::pair{10.0, -1.0}, std::pair{std::nan(""), 1.0},
                               std::pair{1e-9, 1e-9}}) {
        EXPECT_FALSE(v->named_views().apply_view_rect(0, 0, w, h)) << w << " " << h;
        EXPECT_EQ(v.shown(), before);
    }
    // The size is fine here but the place is not: scroll bar values are ints, which end near
    // 2.1e9, so a centre at 1e12 is out of reach even at one pixel per unit.
    EXPECT_FALSE(v->named_views().apply_view_rect(1e12, 0, 10, 10)) << "beyond the scroll bars";
}

TEST(NamedViewWindow, GoingToAViewShowsItsWholeAreaAndZoomPreviousReturns) {
    ViewWindow v;
    dxf::RowPtr row = v.view("shifted", 40, 20);
    // The middle of the view is target plus centre: 100 + 10 = 110 and 50 + 20 = 70. Both are set
    // so that leaving one out shows up below.
    row->set("target", dxf::Vec3{100, 50, 0});
    row->set("center", dxf::Vec3{10, 20, 0});
    const auto before = v.shown();
    // The name is found without regard to case, while the message gives it as it is stored.
    ASSERT_TRUE(v->named_views().named_view_goto(QStringLiteral("SHIFTED")));
    EXPECT_EQ(v.message(), QStringLiteral("[名前付きビュー] 「shifted」の表示にしました — 前の表示へは「直前ズームに戻る」(Shift+Home)"));
    const auto area = v->named_views().current_view_rect();
    ASSERT_TRUE(area);
    EXPECT_NEAR(area->cx, 110.0, 0.5);
    EXPECT_NEAR(area->cy, 70.0, 0.5);
    EXPECT_GE(area->width, 40.0 - 0.5);
    EXPECT_GE(area->height, 20.0 - 0.5);
    // The canvas seldom has the view's 2 to 1 shape, so one side fits and the other shows more
    // than was asked for.
    EXPECT_TRUE(std::abs(area->width - 40.0) < 0.5 || std::abs(area->height - 20.0) < 0.5)
        << "one side fits exactly: " << area->width << " x " << area->height;
    v->named_views().zoom_previous();
    EXPECT_EQ(v.shown(), before);

    // Looking along (1, 0, 1) is 45 degrees off the vertical, so this is not a plan view and is
    // refused with its reason.
    v.view("tilted")->set("direction", dxf::Vec3{1, 0, 1});
    EXPECT_FALSE(v->named_views().named_view_goto(QStringLiteral("tilted")));
    EXPECT_EQ(v.message(), QStringLiteral("[名前付きビュー] 「tilted」は選べません: 立体を斜めから見るビュー (真上から見たビューだけを選べます)"));
    EXPECT_FALSE(v->named_views().named_view_goto(QStringLiteral("none")));
    EXPECT_EQ(v.message(), QStringLiteral("[名前付きビュー] 「none」というビューはありません"));
    // A stored area the canvas cannot show leaves the history as it was.
    v.view("huge", 1e12, 1e12);
    // Compares the depth before and after, since going to a view remembers the current one and a
    // refused view must not leave such an entry behind.
    const std::size_t depth = v->context()->view_history.size();
    EXPECT_FALSE(v->named_views().named_view_goto(QStringLiteral("huge")));
    EXPECT_EQ(v->context()->view_history.size(), depth);
    EXPECT_EQ(v.message(), QStringLiteral("[名前付きビュー] 「huge」の範囲を表示できませんでした"));
}

TEST(NamedViewWindow, SavingRenamingAndDeletingAreUndoableSteps) {
    ViewWindow v;
    ASSERT_TRUE(v->named_views().apply_view_rect(12, 34, 50, 50));
    const auto area = v->named_views().current_view_rect();
    // The blanks around the name are dropped before it is stored, as the message and the lookup
    // below show.
    v.answers = {QStringLiteral(" 玄関 ")};
    ASSERT_TRUE(v->named_views().named_view_add());
    EXPECT_EQ(v.prompts.back(), QStringLiteral("ビューの名前 (今、画面に見えている範囲を図面に残します): / ビュー1"));
    EXPECT_EQ(v.message(), QStringLiteral("[今の表示に名前を付けて保存] 「玄関」を残しました (表示 → 名前付きビュー で戻れます) — Ctrl+Z で元に戻せます"));
    const auto stored = named_views::get(v.doc(), "玄関");
    ASSERT_TRUE(stored);
    EXPECT_NEAR(stored->cx, area->cx, 1e-9);
    EXPECT_NEAR(stored->width, area->width, 1e-9);

    // A name passed in is used without a prompt. The comma makes it invalid, and the status line
    // repeats the reason that the message box gave.
    EXPECT_FALSE(v->named_views().named_view_add(QStringLiteral("a,b")));
    ASSERT_FALSE(v.boxes.seen.empty());
    EXPECT_EQ(v.message(), QStringLiteral("[今の表示に名前を付けて保存] 残しませんでした: ") + v.boxes.seen.back().text);

    // Renaming to the same name counts as not done and returns false, but it has a message of its
    // own and is not reported as an error.
    EXPECT_FALSE(v->named_views().named_view_rename(QStringLiteral("玄関"), QStringLiteral("玄関")));
    EXPECT_EQ(v.message(), QStringLiteral("[名前付きビューの名前を変える] 名前は変わっていません"));
    ASSERT_TRUE(v->named_views().named_view_rename(QStringLiteral("玄関"), QStringLiteral("入口")));
    EXPECT_EQ(v.message(), QStringLiteral("[名前付きビューの名前を変える] 「玄関」→「入口」 — Ctrl+Z で元に戻せます"));
    ASSERT_TRUE(v->named_views().named_view_delete(QStringLiteral("入口")));
    EXPECT_TRUE(named_views::view_names(v.doc()).empty());
    // The first undo brings 入口 back from its deletion, the second turns it into 玄関 again. The
    // saved view itself remains, as its own step is not undone.
    v->undo();
    v->undo();
    EXPECT_EQ(named_views::view_names(v.doc()), std::vector<std::string>{"玄関"});
}

TEST(NamedItemsList, GreyRowsReasonsRenameAndDeleteKeepTheRightRowCurrent) {
    ViewWindow v;
    v.view("View1");
    v.view("flat", 0, 10);
    v.view("Last");
    // The checks run inside the dialog handler, so without this count the test would pass even if
    // the dialog had never been opened.
    int shown = 0;
    pelmio::answer_dialogs<NamedItemsDialog>(*v.w, [&](NamedItemsDialog& d) -> int {
        ++shown;
        EXPECT_EQ(d.names(), (QStringList{"View1", "flat", "Last"}));
        EXPECT_EQ(d.list()->item(0)->text(), QStringLiteral("View1\u3000— 幅 40 × 高さ 20"));
        EXPECT_EQ(d.list()->item(1)->text(), QStringLiteral("flat\u3000（選べません: 表示範囲の大きさが 0 のビュー）"));
        EXPECT_EQ(d.list()->item(1)->foreground().color(), QColor(128, 128, 128));
        EXPECT_EQ(d.list()->item(0)->foreground().color() == QColor(128, 128, 128), false);

        EXPECT_TRUE(d.select(QStringLiteral("FLAT")));
        EXPECT_FALSE(d.go_button()->isEnabled());
        // Sends the signal a double click would send. On a row that cannot be chosen it has to
        // explain why and leave the dialog open, hence the result of 0.
        emit d.list()->itemDoubleClicked(d.list()->currentItem());
        EXPECT_EQ(d.note(), QStringLiteral("「flat」は選べません: 表示範囲の大きさが 0 のビュー"));
        EXPECT_EQ(d.result(), 0);

        d.select(QStringLiteral("view1"));
        // The new name differs in case alone. Lookups ignore case, yet this must count as a real
        // rename and not as a clash with itself or as no change.
        v.answers = {QStringLiteral("VIEW1")};
        d.rename();
        EXPECT_EQ(d.current_name(), QStringLiteral("VIEW1"));
        EXPECT_EQ(d.note(), QStringLiteral("[名前付きビューの名前を変える] 「View1」→「VIEW1」 — Ctrl+Z で元に戻せます"));

        // Removing the bottom row makes the one above it current: Last gives way to flat, and flat
        // to VIEW1. The final note names VIEW1, which confirms that each removal took the row that
        // was current.
        d.select(QStringLiteral("Last"));
        d.remove();
        EXPECT_EQ(d.current_name(), QStringLiteral("flat"));
        d.remove();
        d.remove();
        EXPECT_TRUE(d.names().isEmpty());
        EXPECT_EQ(d.note(), QStringLiteral("[名前付きビューを削除] 「VIEW1」を削除しました — Ctrl+Z で元に戻せます"));

        v.answers = {QStringLiteral("新")};
        d.add();
        EXPECT_EQ(d.current_name(), QStringLiteral("新"));
        d.go();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        return 0;
    });
    v->named_views().named_views_dialog();
    EXPECT_EQ(shown, 1);
}

TEST(NamedItemsList, AnEmptyListShowsItsTextAndAFailingListItsError) {
    NamedItemsDialog::Setup setup;
    setup.rows = [] { return std::vector<NamedItemsDialog::Row>{}; };
    NamedItemsDialog empty(nullptr, setup);
    EXPECT_EQ(empty.note(), QStringLiteral("まだありません"));
    EXPECT_FALSE(empty.rename_button()->isEnabled());
    EXPECT_TRUE(empty.add_button()->isEnabled());
    // The list is read while the dialog is being built, so the exception has to be caught there
    // and its text shown in the note.
    setup.rows = []() -> std::vector<NamedItemsDialog::Row> { throw std::runtime_error("壊れています"); };
    NamedItemsDialog failing(nullptr, setup);
    EXPECT_EQ(failing.note(), QStringLiteral("一覧を読めませんでした: 壊れています"));
}

TEST(LayerStateWindow, OnMeansWhatTheCanvasShowsAndARestoreBringsItBack) {
    ViewWindow v;
    // Gives the three layers different combinations: A is on and shown, B is on but hidden in the
    // panel, C is off but forced visible. The saved state must follow what is seen.
    dxf::Layer(v.doc().layers().get("C")).off();
    v->layer_panel().layer_panel_show();
    v->layer_panel().set_layer_checked("B", false);
    // C is off in the drawing and forced on in the panel.
    v->layer_panel().set_layer_checked("C", true);
    v->context()->layer_panel_forced.insert("C");
    ASSERT_TRUE(v->layer_panel().shown_layers().contains("C"));
    ASSERT_FALSE(v->layer_panel().shown_layers().contains("B"));
    ASSERT_TRUE(v->layer_states().layer_states_save(QStringLiteral("朝")));
    const auto state = layer_states::get_state(v.doc(), "朝");
    ASSERT_TRUE(state);
    std::map<std::string, bool> on;
    for (const LayerProps& p : state->records) on[p.name] = p.on;
    EXPECT_TRUE(on["A"]);
    EXPECT_FALSE(on["B"]);
    EXPECT_TRUE(on["C"]);
    // The number of layers is read from the state because the drawing also has layers of its own
    // besides A, B and C. The one hidden layer is B.
    EXPECT_EQ(v.message(), QStringLiteral("[レイヤ状態を保存] 「朝」を残しました (レイヤ %1 個・うち非表示 1 個) — 表示 → レイヤの操作 → レイヤ状態を戻す で戻せます。Ctrl+Z で元に戻せます")
                               .arg(state->records.size()));

    // Everything shown and on, a new layer, then the restore.
    v->layer_panel().set_layer_checked("B", true);
    dxf::Layer(v.doc().layers().get("C")).on();
    v.doc().layers().add("D");
    // The state switches B off, so making it the draw target brings out the warning checked below.
    v->context()->current_layer = "B";
    ASSERT_TRUE(v->layer_states().layer_states_restore(QStringLiteral("朝")));
    // B was hidden in the panel alone when the state was saved. The restore writes that into the
    // drawing too, and both sides have to agree.
    EXPECT_TRUE(dxf::Layer(v.doc().layers().get("B")).is_on() == false);
    EXPECT_TRUE(dxf::Layer(v.doc().layers().get("C")).is_on());
    EXPECT_TRUE(v->layer_panel().panel_hidden_layers().count("B"));
    EXPECT_FALSE(v->layer_panel().panel_hidden_layers().count("D"));
    EXPECT_TRUE(v.message().startsWith(QStringLiteral("[レイヤ状態を戻す] 「朝」に戻しました (レイヤ ")));
    EXPECT_TRUE(v.message().contains(QStringLiteral("残した後に作ったレイヤ 1 個はそのまま")));
    EXPECT_TRUE(v.message().contains(QStringLiteral("作図先のレイヤを非表示にしました")));
    EXPECT_TRUE(v.message().endsWith(QStringLiteral(" | Ctrl+Z で元に戻せます")));

    // One undo has to reverse the layer table and the panel together.
    v->undo();
    EXPECT_TRUE(dxf::Layer(v.doc().layers().get("B")).is_on());
    EXPECT_FALSE(v->layer_panel().panel_hidden_layers().count("B"));

    // Restoring what is there already changes nothing and adds no undo step.
    v->redo();
    // Taken after the redo, when the drawing matches the state again. The same command on top
    // after the second restore proves that nothing was pushed.
    const CommandPtr newest = v->context()->cmd_history.top();
    ASSERT_TRUE(v->layer_states().layer_states_restore(QStringLiteral("朝")));
    EXPECT_EQ(v->context()->cmd_history.top(), newest);
    EXPECT_TRUE(v.message().contains(QStringLiteral("すでにこの状態です (図面は変わっていません)")));
}

TEST(LayerStateWindow, AFrozenDrawTargetMovesToZeroAndAnR12DrawingIsRefused) {
    ViewWindow v;
    LayerProps frozen = layer_states::read_layer(*v.doc().layers().get("A"));
    frozen.frozen = true;
    // Saved through the core function, so the state can hold a value that layer A does not have at
    // this moment.
    layer_states::save_state(v.doc(), "ice", {frozen});
    v->context()->current_layer = "A";
    ASSERT_TRUE(v->layer_states().layer_states_restore(QStringLiteral("ice")));
    // A frozen layer cannot stay the draw target, so drawing falls back to layer 0.
    EXPECT_EQ(v->context()->current_layer, "0");
    EXPECT_TRUE(v.message().contains(QStringLiteral("作図先のレイヤ 'A' が凍結になったので、作図先を 0 にしました")));
    EXPECT_TRUE(v->layer_panel().panel_hidden_layers().count("A"));

    // Five linetypes the drawing lacks are named three at a time; a layer
    // with both a bad colour and a bad lineweight counts once.
    std::vector<LayerProps> records;
    const char* missing[] = {"T1", "T2", "T3", "T4", "T5"};
    for (int i = 0; i < 5; ++i) {
        // Copies the properties of C for even i and of B for odd i, then replaces the name and
        // linetype. Each name is also added as a layer, since a record needs a layer to be applied
        // to.
        LayerProps p = layer_states::read_layer(*v.doc().layers().get(i % 2 ? "B" : "C"));
        p.name = "X" + std::to_string(i);
        p.linetype = missing[i];
        v.doc().layers().add(p.name);
        records.push_back(p);
    }
    // Colour numbers of layers run from 1 to 255, and a lineweight of -1 means "by layer", which a
    // layer cannot use for itself. Both are on X0, so the message counts one layer, not two.
    records[0].color = 300;
    records[0].lineweight = -1;
    layer_states::save_state(v.doc(), "odd", records);
    ASSERT_TRUE(v->layer_states().layer_states_restore(QStringLiteral("odd")));
    EXPECT_TRUE(v.message().contains(QStringLiteral(" | 図面に無い線種 (T1・T2・T3 ほか) は、線種だけ今のまま | ")))
        << v.message().toStdString();
    EXPECT_TRUE(v.message().contains(QStringLiteral("色・線の太さが使えない値だったレイヤ 1 個は、その値だけ今のまま")));

    // A second window beside the first, with the same fixture and another format. The refusal has
    // to come before anything is stored, and it tells the user which formats work.
    ViewWindow old(dxf::R12);
    EXPECT_FALSE(old->layer_states().layer_states_save(QStringLiteral("x")));
    EXPECT_EQ(old.message(), QStringLiteral("[レイヤ状態を保存] R12 形式の図面にはレイヤ状態を残せません。R2000 以降の形式で保存し直してから使ってください"));
}

} // namespace
