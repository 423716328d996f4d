// The review popup of a converted scan: its tables from the drawing, the
// source page it finds (and the names it refuses), a click on the page,
// the selection sync, applying as one undo, the two-point pick and its
// end, and its life tied to the drawing's tab.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTableWidget>

#include <filesystem>
#include <fstream>

#include "app/raster/raster_review_controller.h"
#include "app/tools/review_pick_tool.h"
#include "core/history/document_context.h"
#include "dxf/dimensions/measurement.h"
#include "dxf/document/tables.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/named/table_rows.h"
#include "tests/modules/annotate/dim_drive/dim_drive_fixtures.h"
#include "tests/modules/pdf/pdf_backend/pdf_builder.h"
#include "tools_support.h"

using namespace pelmio;
using tools_test::ToolWindow;
using pelmio::dxf::EntityPtr;
namespace fixture = pelmio::test;

namespace {

/// One paper pixel at 300 dpi: the drawing is at 1:1 on its page.
constexpr double K = 25.4 / 300.0;

/// Grid lines at 0 and 3000 with the dimension "3,000" between them, a
/// measured-only dimension of another pair, a dimension read only as text, one to check
/// and a note.
struct ReviewWindow : ToolWindow {
    EntityPtr bay, measured_only, text_only, check, note;

    ReviewWindow() {
        fixture::vline(doc(), 0.0);
        fixture::vline(doc(), 3000.0);
        bay = fixture::hdim(doc().modelspace(), 0.0, 3000.0, "3,000");
        fixture::vline(doc(), 10000.0);
        fixture::vline(doc(), 12000.0);
        measured_only = fixture::hdim(doc().modelspace(), 10000.0, 12000.0, "", -3000.0);
        text_only = dxf::add_text(doc().modelspace(), "5,915",
                                  {{"insert", dxf::Vec3{100, 200, 0}}, {"height", 2.5}, {"layer", "PELMIO_REDRAW_DIM"}});
        check = dxf::add_text(doc().modelspace(), "1,200",
                              {{"insert", dxf::Vec3{150, 120, 0}}, {"height", 2.5}, {"layer", "PELMIO_REDRAW_CHECK"}});
        note = dxf::add_text(doc().modelspace(), "洋室",
                             {{"insert", dxf::Vec3{-9000, 20000, 0}}, {"height", 2.5}, {"layer", "PELMIO_REDRAW_TEXT"}});
        w->scene().refresh();
    }
    RasterReviewPopup* open() { return w->raster_review().open_raster_review(); }
    /// The review beside its source: an A4 page at 300 dpi, one drawing millimetre per paper millimetre.
    RasterReviewPopup* open_on_page() {
        set_header("PELMIO_RASTER_SRC", pdf() + "|0");
        set_header("PELMIO_RASTER_XFORM", "300|0.08466666666666667");
        return open();
    }
    /// An A4 page as the source PDF.
    std::string pdf(const QString& name = QStringLiteral("scan.pdf")) const {
        fixture::PdfBuilder builder;
        builder.add_page("0 0 0 RG 100 100 m 400 100 l S");
        const std::string path = dir.filePath(name).toStdString();
        std::ofstream(path, std::ios::binary) << builder.bytes();
        return path;
    }
    void set_header(const std::string& name, const std::string& value) { doc().header().custom_append(name, value); }
    int row_of(RasterReviewPopup& p, const EntityPtr& e) const {
        for (std::size_t r = 0; r < p.dim_rows().size(); ++r)
            if (p.dim_rows()[r].entity == e) return static_cast<int>(r);
        return -1;
    }
};

} // namespace

TEST(RasterReview, TheMenuEntryIsBuiltAndNeedsADrawing) {
    ToolWindow empty(false);
    EXPECT_TRUE(empty->commands().built(CommandId::open_raster_review));
    empty->commands().call(CommandId::open_raster_review)();
    ASSERT_EQ(empty.boxes.seen.size(), 1u);
    EXPECT_EQ(empty.boxes.seen[0].title, QStringLiteral("1次確認"));
    EXPECT_EQ(empty.boxes.seen[0].text, QStringLiteral("図面を開いてから実行してください。"));
    EXPECT_FALSE(empty->raster_review().popup());
}

TEST(RasterReview, TablesListChecksThenTextOnlyThenDimensionsAndTheNotes) {
    ReviewWindow t;
    RasterReviewPopup* p = t.open();
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->parent());
    EXPECT_EQ(p->windowTitle(), QStringLiteral("🔍 1次確認 — 原本と比較して修正 → 完了で再描画"));
    ASSERT_EQ(p->dim_rows().size(), 4u);
    EXPECT_EQ(p->dim_rows()[0].status, QStringLiteral("要確認"));
    EXPECT_EQ(p->dim_rows()[1].status, QStringLiteral("未対応 (文字のみ)"));
    EXPECT_EQ(p->dim_rows()[1].label, QStringLiteral("5,915"));
    EXPECT_EQ(p->dim_rows()[2].label, QStringLiteral("3,000"));
    EXPECT_EQ(p->dim_rows()[2].measured, QStringLiteral("3,000"));
    EXPECT_EQ(p->dim_rows()[3].label, QStringLiteral("(実測)"));
    EXPECT_EQ(p->dim_table()->item(1, 4)->text(), QStringLiteral("(100, 200)"));
    EXPECT_TRUE(p->dim_table()->item(0, 3)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(p->dim_table()->item(0, 0)->flags() & Qt::ItemIsEditable);
    ASSERT_EQ(p->note_rows().size(), 1u);
    EXPECT_EQ(p->note_table()->item(0, 1)->text(), QStringLiteral("PELMIO_REDRAW_TEXT"));
    EXPECT_EQ(p->summary(), QStringLiteral("寸法 4 件 (要確認 1) / 注記 1 件"));
    // no source: the note says so and the tables still work
    EXPECT_EQ(p->source_note(), QStringLiteral("原本: 未設定 (右下『原本PDFを指定...』で比較画像を読み込めます)"));
    // opening again replaces the review
    QPointer<RasterReviewPopup> first(p);
    RasterReviewPopup* again = t.open();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first && first->isVisible());
    EXPECT_EQ(t->raster_review().popup(), again);
}

TEST(RasterReview, OnlyAPlainFileAndAnExistingPageAreOpened) {
    ReviewWindow t;
    const std::string pdf = t.pdf();
    std::filesystem::create_directories(t.dir.filePath("folder.pdf").toStdString());
    const std::string fifo = t.dir.filePath("fifo.pdf").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = t.dir.filePath("missing.pdf").toStdString();
    for (const std::string& src : std::vector<std::string>{"x|abc", pdf + "|99", missing + "|0", t.dir.filePath("folder.pdf").toStdString() + "|0",
                                   fifo + "|0"}) {
        t.doc().header().custom_append("PELMIO_RASTER_SRC", src);
        RasterReviewPopup* p = t.open();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->source_note(), QStringLiteral("原本: 未設定 (右下『原本PDFを指定...』で比較画像を読み込めます)")) << src;
        EXPECT_FALSE(p->image_view()->has_image()) << src;
        t.doc().header().custom_remove("PELMIO_RASTER_SRC");
    }
    // the estimate stands in for an unusable pixel size
    t.set_header("PELMIO_RASTER_XFORM", "0|0");
    t.set_header("PELMIO_RASTER_SRC", pdf + "|0|graph");
    RasterReviewPopup* p = t.open();
    EXPECT_EQ(p->source_note(), QStringLiteral("原本: scan.pdf  p1"));
    ASSERT_TRUE(p->mm_per_px());
    EXPECT_GT(*p->mm_per_px(), 0.0);
    EXPECT_TRUE(p->image_view()->has_image());
    EXPECT_NEAR(p->display_factor(), 2500.0 / 3508.0, 1e-3);
}

TEST(RasterReview, APageClickSelectsTheRowWithin60DisplayPixels) {
    ReviewWindow t;
    RasterReviewPopup* p = t.open_on_page();
    ASSERT_TRUE(p && p->image_view()->has_image());
    EXPECT_NEAR(*p->mm_per_px(), K, 1e-12);
    const QPointF at = *p->to_display({100, 200});  // the "5,915" read only as text
    p->image_clicked(at.x() + 61, at.y());
    EXPECT_EQ(p->image_view()->marker_label(), QStringLiteral("?"));
    EXPECT_TRUE(p->summary().startsWith(QStringLiteral("クリック位置の近くに寸法/注記がありません")));
    p->image_clicked(at.x() + 59, at.y());
    EXPECT_EQ(p->summary(), QStringLiteral("寸法 4 件 (要確認 1) / 注記 1 件"));  // the miss's hint is gone
    const int row = t.row_of(*p, t.text_only);
    EXPECT_EQ(p->dim_table()->currentRow(), row);
    EXPECT_EQ(p->dim_table()->currentColumn(), 3);
    EXPECT_EQ(p->image_view()->marker_label(), QStringLiteral("5,915"));
    ASSERT_EQ(t->context()->selected_entities.size(), 1u);
    EXPECT_EQ(t->context()->selected_entities[0], t.text_only);
    EXPECT_EQ(t->status_text(), QStringLiteral("1次確認: (100, 200) へ移動 — 本体で編集できます"));
}

TEST(RasterReview, APageClickOnADimensionsWrittenValueSelectsItsRow) {
    ReviewWindow t;
    RasterReviewPopup* p = t.open_on_page();
    ASSERT_TRUE(p && p->image_view()->has_image());
    // the value "3,000" is written mid-span, 1,500 from the defpoint at the span's end
    ASSERT_TRUE(t.bay->has(dxf::keys::dimension.TEXT_MIDPOINT));
    const dxf::Vec2 value = t.bay->get_point(dxf::keys::dimension.TEXT_MIDPOINT).xy();
    ASSERT_GT(value.distance(t.bay->get_point(dxf::keys::dimension.DEFPOINT).xy()), 1000.0);
    const QPointF at = *p->to_display(value);
    p->image_clicked(at.x() + 10, at.y());
    EXPECT_EQ(p->dim_table()->currentRow(), t.row_of(*p, t.bay));
    EXPECT_EQ(p->image_view()->marker_label(), QStringLiteral("3,000"));
    ASSERT_EQ(t->context()->selected_entities.size(), 1u);
    EXPECT_EQ(t->context()->selected_entities[0], t.bay);
}

TEST(RasterReview, OneSelectedEntitySyncsOnceTwoChangeNothing) {
    ReviewWindow t;
    RasterReviewPopup* p = t.open();
    t->context()->selected_entities = {t.bay};
    p->poll();
    EXPECT_EQ(p->dim_table()->currentRow(), t.row_of(*p, t.bay));
    p->dim_table()->setCurrentCell(0, 0);
    p->poll();  // the same entity again: no second sync
    EXPECT_EQ(p->dim_table()->currentRow(), 0);
    t->context()->selected_entities = {t.bay, t.check};
    p->poll();
    EXPECT_EQ(p->dim_table()->currentRow(), 0);
}

TEST(RasterReview, ApplyDrivesDimensionsChangesTextsAndUndoesAsOne) {
    ReviewWindow t;
    RasterReviewPopup* p = t.open();
    const std::size_t history = t->context()->cmd_history.undo_stack().size();
    ASSERT_GE(t.row_of(*p, t.bay), 0);
    ASSERT_GE(t.row_of(*p, t.measured_only), 0);
    p->dim_table()->item(t.row_of(*p, t.bay), 3)->setText(QStringLiteral("2.350"));
    p->dim_table()->item(t.row_of(*p, t.measured_only), 3)->setText(QStringLiteral("abc"));
    p->dim_table()->item(t.row_of(*p, t.text_only), 3)->setText(QStringLiteral("5,900"));
    p->dim_table()->item(t.row_of(*p, t.check), 3)->setText(QStringLiteral("1,200"));  // equal to the label
    p->note_table()->item(0, 2)->setText(QStringLiteral(" 和室 "));
    p->apply();
    EXPECT_NEAR(dxf::get_measurement(*t.bay), 2350.0, 0.5);  // the solve of every written size
    EXPECT_EQ(t.text_only->get_text(dxf::keys::text.TEXT), "5,900");
    EXPECT_EQ(t.note->get_text(dxf::keys::text.TEXT), "和室");
    EXPECT_EQ(p->summary(), QStringLiteral("反映: 寸法駆動 1 件 / 文字 2 件 → 再描画しました\n⚠ abc: 数値として読めません"));
    EXPECT_EQ(t->context()->cmd_history.undo_stack().size(), history + 1);
    EXPECT_TRUE(p->dim_table()->item(0, 3)->text().isEmpty());  // rebuilt
    t->undo();
    EXPECT_NEAR(dxf::get_measurement(*t.bay), 3000.0, 1e-6);
    EXPECT_EQ(t.text_only->get_text(dxf::keys::text.TEXT), "5,915");
    EXPECT_EQ(t.note->get_text(dxf::keys::text.TEXT), "洋室");
}

TEST(RasterReview, ARowOnALockedLayerIsSkippedAndTheRestApplies) {
    ReviewWindow t;
    // the note's layer is locked: the drive of the bay would move the note too
    dxf::Table& layers = t.doc().layers();
    dxf::Layer(layers.has("PELMIO_REDRAW_TEXT") ? layers.get("PELMIO_REDRAW_TEXT") : layers.add("PELMIO_REDRAW_TEXT"))
        .set_locked(true);
    RasterReviewPopup* p = t.open();
    const std::size_t history = t->context()->cmd_history.undo_stack().size();
    p->dim_table()->item(t.row_of(*p, t.bay), 3)->setText(QStringLiteral("2,350"));
    p->dim_table()->item(t.row_of(*p, t.text_only), 3)->setText(QStringLiteral("5,900"));
    p->apply();
    EXPECT_NEAR(dxf::get_measurement(*t.bay), 3000.0, 1e-6);
    EXPECT_EQ(t.text_only->get_text(dxf::keys::text.TEXT), "5,900");
    EXPECT_EQ(p->summary(), QStringLiteral("反映: 寸法駆動 0 件 / 文字 1 件 → 再描画しました\n"
                                           "⚠ 3,000: レイヤ「PELMIO_REDRAW_TEXT」はロックされているので反映しません"));
    EXPECT_EQ(t->context()->cmd_history.undo_stack().size(), history + 1);
    t->undo();
    EXPECT_EQ(t.text_only->get_text(dxf::keys::text.TEXT), "5,915");
}

TEST(RasterReview, ATextRowPickedAtTwoPointsBecomesADimensionWithItsLabel) {
    ReviewWindow t;
    RasterReviewPopup* p = t.open();
    p->dim_table()->setCurrentCell(t.row_of(*p, t.text_only), 3);
    p->pick_two_points();
    EXPECT_EQ(t->tool_mode(), ToolMode::REVIEW_PICK);
    ReviewPickTool& tool = tools_test::review_pick_tool(*t.w);
    tool.press({0, 0});
    tool.press({3000, 0});  // 3000 drawn for a written 5,915
    EXPECT_EQ(t->tool_mode(), ToolMode::SELECT);
    const int row = p->dim_table()->currentRow();
    ASSERT_GE(row, 0);
    const auto& made = p->dim_rows()[static_cast<std::size_t>(row)];
    EXPECT_TRUE(made.is_dimension);
    EXPECT_EQ(made.label, QStringLiteral("5,915"));
    EXPECT_EQ(made.entity->layer(), "PELMIO_REDRAW_DIM");
    EXPECT_EQ(p->dim_table()->item(row, 3)->text(), QStringLiteral("5,915"));
    EXPECT_TRUE(p->summary().contains(QStringLiteral("水平寸法として付けました / 実測 3,000 (表記との差 -49.3%)")));
    EXPECT_EQ(t.row_of(*p, t.text_only), -1);
}

TEST(RasterReview, EscEndsThePickAndClosingMidPickReturnsToSelect) {
    ReviewWindow t;
    RasterReviewPopup* p = t.open();
    p->dim_table()->setCurrentCell(0, 3);
    p->pick_two_points();
    ASSERT_EQ(t->tool_mode(), ToolMode::REVIEW_PICK);
    t->set_tool(ToolMode::SELECT);  // what Esc does
    p->poll();
    EXPECT_EQ(p->summary(), QStringLiteral("2点指定を中止しました"));
    p->pick_two_points();
    ASSERT_EQ(t->tool_mode(), ToolMode::REVIEW_PICK);
    p->close();
    EXPECT_EQ(t->tool_mode(), ToolMode::SELECT);
}

TEST(RasterReview, TheReviewClosesWithItsDrawingsTab) {
    ReviewWindow t;
    QPointer<RasterReviewPopup> p(t.open());
    ASSERT_TRUE(p);
    t->new_document();  // another tab in front
    p->dim_table()->setCurrentCell(0, 3);
    emit p->dim_table()->cellClicked(0, 0);  // a jump brings its drawing forward
    EXPECT_EQ(t->context(), &p->context());
    t->on_doc_tab_close(0);
    EXPECT_FALSE(p);
}

TEST(RasterReview, OpensBesideItsWindowAndStaysOnTheScreen) {
    struct Case {
        const char* name;
        QRect window, screen;
        QRect expected;
    };
    const Case cases[] = {
        // a maximised window on a small screen: the right half, the canvas's left part in view
        {"maximised 1400x900", {0, 0, 1400, 900}, {0, 0, 1400, 900}, {700, 0, 700, 720}},
        // room to the right: beside the window, at the preferred size
        {"room right", {0, 0, 800, 900}, {0, 0, 2560, 1440}, {800, 0, 1180, 720}},
        // room only to the left, narrower than preferred
        {"room left", {900, 100, 1020, 900}, {0, 0, 1920, 1080}, {0, 100, 900, 720}},
        // a second screen to the right of the first, a window low on it
        {"second screen", {1920, 600, 1920, 400}, {1920, 0, 1920, 1080}, {2880, 328, 960, 720}},
        // a screen lower than the preferred height
        {"short screen", {0, 0, 1024, 600}, {0, 0, 1024, 600}, {384, 0, 640, 568}},
    };
    for (const Case& c : cases) {
        const QRect r = review_popup_geometry(c.window, c.screen);
        EXPECT_EQ(r, c.expected) << c.name;
        EXPECT_TRUE(c.screen.contains(r.adjusted(0, 0, 0, 32))) << c.name;
    }
}

TEST(RasterReview, TheOpenedReviewTakesItsPlaceAndFitsHalfASmallScreen) {
    ReviewWindow t;
    RasterReviewPopup* p = t.open();
    ASSERT_TRUE(p);
    const QRect screen = t->screen()->availableGeometry();
    const QRect place = review_popup_geometry(t->frameGeometry(), screen);
    EXPECT_EQ(p->pos(), place.topLeft());
    EXPECT_EQ(p->size(), place.size());
    // Beside a maximised window on a 1400 pixel screen the review has 700:
    // its layout must not force it wider than that.
    EXPECT_LE(p->minimumSizeHint().width(), 640);
}

TEST(RasterReview, ThePageStaysFittedToItsViewUntilTheUserZooms) {
    ReviewWindow t;
    RasterReviewPopup* p = t.open_on_page();
    ASSERT_TRUE(p && p->image_view()->has_image());
    RasterImageView& view = *p->image_view();
    // The whole page in the view's real size, as near as the fit's margin allows.
    const auto whole_page = [&view] {
        const QRectF page = view.sceneRect();
        const QSize room = view.viewport()->size();
        return std::min(room.width() / page.width(), room.height() / page.height());
    };
    for (const QSize size : {QSize(700, 720), QSize(1180, 860), QSize(640, 568)}) {
        // the window manager or the layout gives the popup its size after the page came
        p->resize(size);
        QCoreApplication::processEvents();
        EXPECT_TRUE(view.is_fitted());
        EXPECT_NEAR(view.zoom_factor(), whole_page(), whole_page() * 0.02) << size.width();
    }
    // a zoom of the user's own is kept through a resize, until "全体" fits again
    view.set_zoom(0.5);
    p->resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(view.zoom_factor(), 0.5);
    view.fit();
    p->resize(700, 720);
    QCoreApplication::processEvents();
    EXPECT_NEAR(view.zoom_factor(), whole_page(), whole_page() * 0.02);
}

TEST(RasterReview, TheNewValueColumnsAreInViewInAHalfScreenReview) {
    ReviewWindow t;
    RasterReviewPopup* p = t.open();
    ASSERT_TRUE(p);
    p->resize(700, 720);
    QCoreApplication::processEvents();
    for (const auto& [table, column] : {std::pair{p->dim_table(), 3}, std::pair{p->note_table(), 2}}) {
        const int right = table->columnViewportPosition(column) + table->columnWidth(column);
        EXPECT_GE(table->columnViewportPosition(column), 0) << column;
        EXPECT_LE(right, table->viewport()->width()) << column;
    }
}

TEST(RasterReview, TheVisibleCanvasCentreAvoidsTheReview) {
    const QRect canvas(0, 0, 1000, 600);
    struct Case {
        const char* name;
        QRect covered;
        QPoint expected;
    };
    const Case cases[] = {
        {"nothing over it", {}, canvas.center()},
        {"beside the canvas", {1000, 0, 700, 600}, canvas.center()},
        {"over the right half", {500, -30, 700, 720}, {250, canvas.center().y()}},
        {"over the left part", {-100, 0, 400, 600}, {650, canvas.center().y()}},
        {"over all of it", {-10, -10, 1020, 620}, canvas.center()},
    };
    for (const Case& c : cases) EXPECT_EQ(visible_canvas_centre(canvas, c.covered), c.expected) << c.name;
}

TEST(RasterReview, AJumpCentresThePlaceWhereTheReviewLeavesTheCanvasInView) {
    ReviewWindow t;
    RasterReviewPopup* p = t.open();
    ASSERT_TRUE(p);
    QGraphicsView* view = t->canvas();
    QWidget* port = view->viewport();
    const QRect canvas(port->mapToGlobal(QPoint(0, 0)), port->size());
    // the review over the canvas's right half
    p->setGeometry(canvas.center().x(), canvas.top(), canvas.width(), canvas.height());
    QCoreApplication::processEvents();
    const int row = t.row_of(*p, t.bay);
    ASSERT_GE(row, 0);
    const dxf::Vec2 at = *p->dim_rows()[static_cast<std::size_t>(row)].position;
    emit p->dim_table()->cellClicked(row, 0);
    const QPoint shown = port->mapToGlobal(view->mapFromScene(QPointF(at.x, at.y)));
    const QPoint wanted = visible_canvas_centre(canvas, p->frameGeometry());
    EXPECT_NEAR(shown.x(), wanted.x(), 2);
    EXPECT_NEAR(shown.y(), wanted.y(), 2);
    EXPECT_LT(shown.x(), p->frameGeometry().left());
}
