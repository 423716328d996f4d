// The comparison window on a main window: opened from the command with fewer
// than two drawings or with two, refusing the same drawing twice and
// different units, the old drawing's offset, unsaved edits, the list cut at
// 5,000 rows while the picture shows all, the colour filters, and a close
// while the worker runs, with the open drawings untouched throughout.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsItem>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

#include "app/compare/compare_controller.h"
#include "app/compare/compare_view.h"
#include "app/compare/drawing_compare_dialog.h"
#include "documents_support.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;
using dxf::Vec3;

namespace {

// The values are the indexes given to filter_box(), in the same order as the counts in the status
// line, so they must follow the order of the dialog's boxes.
enum Box { ADDED = 0, REMOVED = 1, CHANGED = 2, COMMON = 3 };

struct CompareWindow : docs_test::SquareWindow {
    // Counts the comparison dialogs that really came up, which tells a refusal by information box
    // from a dialog that opened.
    int dialogs_shown = 0;

    // Hands the document to the window and returns its context, relying on the newly added
    // document becoming the current one. The order of calls matters: with two drawings the first
    // opened is preselected as the old one and the second as the new one.
    DocumentContext& open(std::shared_ptr<dxf::Document> doc, const char* path = nullptr) {
        w->add_or_replace_document(std::make_unique<DocumentContext>(
            std::move(doc), path ? std::optional<std::string>(path) : std::nullopt));
        return *w->context();
    }
    /// Runs 表示 → 図面比較... with `drive` acting on the comparison window.
    void run(const std::function<void(DrawingCompareDialog&)>& drive) {
        // Installed before the command is called, since the dialog is shown inside that call.
        // `drive` is copied into the handler, while what the caller's lambda captured must still
        // be alive when the dialog runs.
        answer_dialogs<DrawingCompareDialog>(*w, [this, drive](DrawingCompareDialog& d) {
            ++dialogs_shown;
            drive(d);
            return int(QDialog::Rejected);
        });
        w->commands().call(CommandId::compare_drawings)();
    }
};

/// Starts the comparison and waits for the worker.
void compare_now(DrawingCompareDialog& d) {
    // When start() refuses, running() is false at once and the wait ends immediately. Callers
    // therefore check comparison() afterwards to know that there is a result. A timeout leaves
    // just this helper.
    d.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.running(); }, 60000));
}

std::shared_ptr<dxf::Document> line_drawing(int count, double dx = 0.0, int units = 4) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
    // The default 4 is millimetres and 6 is metres in $INSUNITS. Both drawings need the same value
    // or start() refuses them.
    doc->header().set("$INSUNITS", std::int64_t{units});
    for (int i = 0; i < count; ++i) dxf::add_line(doc->modelspace(), {dx + i * 10.0, 0, 0}, {dx + i * 10.0, 50, 0});
    return doc;
}

/// The colours of the scene items that are visible, of both sides.
std::set<std::string> visible_colours(const DrawingCompareDialog& d) {
    std::set<std::string> out;
    for (const CompareScene* s : {d.old_scene(), d.new_scene()})
        for (const auto& b : s->bundles())
            if (b && b->item && b->item->isVisible()) out.insert(b->pen.color().name().toStdString());
    return out;
}

// The filters hide rows and leave them in the list, so topLevelItemCount() would not change; the
// hidden flag has to be looked at.
int visible_rows(const QTreeWidget& list) {
    int n = 0;
    for (int i = 0; i < list.topLevelItemCount(); ++i) n += list.topLevelItem(i)->isHidden() ? 0 : 1;
    return n;
}

TEST(CompareWindow, OneDrawingOpenShowsTheInformationBoxOnly) {
    CompareWindow cw;
    cw.open(line_drawing(3));
    cw.run([](DrawingCompareDialog&) {});
    // The information box is recorded in cw.boxes and not counted here, so 0 means that the
    // comparison dialog itself was never shown.
    EXPECT_EQ(cw.dialogs_shown, 0);
    ASSERT_EQ(cw.boxes.seen.size(), 1u);
    EXPECT_EQ(cw.boxes.seen[0].title, QStringLiteral("図面比較"));
    EXPECT_EQ(cw.boxes.seen[0].text, QStringLiteral("ファイル → 開くで新旧2つの図面（DXF・DWG・JWW）を開いてください。"));
    EXPECT_TRUE(cw->commands().built(CommandId::compare_drawings));
}

TEST(CompareWindow, RefusesTheSameDrawingTwiceAndDifferentUnits) {
    CompareWindow cw;
    cw.open(line_drawing(3, 0, 4), "/plans/mm.dxf");
    cw.open(line_drawing(3, 0, 6), "/plans/m.dxf");
    cw.run([](DrawingCompareDialog& d) {
        EXPECT_EQ(d.old_list()->currentIndex(), 0);
        EXPECT_EQ(d.new_list()->currentIndex(), 1);
        EXPECT_EQ(d.old_list()->itemText(0), QStringLiteral("mm.dxf"));
        EXPECT_EQ(d.old_list()->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/plans/m.dxf"));
        // Both lists now point at the first drawing. start() must return without launching the
        // worker, so running() can be checked straight away with no wait.
        d.new_list()->setCurrentIndex(0);
        d.start();
        EXPECT_FALSE(d.running());
        EXPECT_EQ(d.status_text(), QStringLiteral("異なる2つの図面を選択してください。"));
        // Back to two different drawings, which gets past the first refusal and reaches the one
        // about units, millimetres against metres.
        d.new_list()->setCurrentIndex(1);
        d.start();
        EXPECT_FALSE(d.running());
        EXPECT_EQ(d.status_text(), QStringLiteral("図面の単位が異なります。元図面の単位・縮尺を確認してそろえてください。"));
        // Neither refusal may leave a result behind.
        EXPECT_FALSE(d.comparison());
    });
    EXPECT_EQ(cw.dialogs_shown, 1);
}

TEST(CompareWindow, TheOldDrawingShiftedBackComparesEqual) {
    CompareWindow cw;
    // The drawing opened first is the old one, and it lies 1000 to the right of the new one.
    DocumentContext& old_ctx = cw.open(line_drawing(20, 1000.0));
    cw.open(line_drawing(20));
    const std::string before = dxf::write_string(*old_ctx.doc());
    cw.run([](DrawingCompareDialog& d) {
        compare_now(d);
        ASSERT_TRUE(d.comparison());
        // Each of the 20 lines counts twice, as removed at the old place and as added at the new
        // one; a moved line is not reported as changed.
        EXPECT_EQ(d.comparison()->differences.size(), 40u);
        // The field moves the old drawing, so -1000 puts its line from x = 1000 onto the new
        // drawing's line at x = 0, and likewise for the rest.
        d.x_field()->setValue(-1000.0);
        compare_now(d);
        ASSERT_TRUE(d.comparison());
        EXPECT_TRUE(d.comparison()->differences.empty());
        EXPECT_EQ(d.comparison()->unchanged, 20u);
        EXPECT_EQ(d.status_text(), QStringLiteral("追加 0個 ／ 削除 0個 ／ 変更 0個 ／ 共通 20個 ／ 比較対象外 0件"));
        EXPECT_EQ(d.list()->topLevelItemCount(), 0);
        // Shifted as far as the field goes, everything moved and nothing breaks.
        d.x_field()->setValue(1e10);
        compare_now(d);
        ASSERT_TRUE(d.comparison());
        EXPECT_EQ(d.comparison()->differences.size(), 40u);
        EXPECT_EQ(d.comparison()->unchanged, 0u);
    });
    // The open drawing stays where it was.
    EXPECT_EQ(dxf::write_string(*old_ctx.doc()), before);
}

TEST(CompareWindow, AnUnsavedEditShowsAsADifference) {
    CompareWindow cw;
    cw.open(line_drawing(5), "/plans/a.dxf");
    DocumentContext& edited = cw.open(line_drawing(5), "/plans/b.dxf");
    // Added to the document in memory after it was opened. The comparison finds it, so it works
    // from the open drawing and not from the file at the path.
    dxf::add_circle(edited.doc()->modelspace(), {5, 5, 0}, 3);
    // Sets the state that the list label shows; adding the circle through the factory goes past
    // the commands.
    edited.mark_unsaved();
    cw.run([](DrawingCompareDialog& d) {
        EXPECT_EQ(d.new_list()->itemText(1), QStringLiteral("b.dxf（未保存の変更あり）"));
        compare_now(d);
        ASSERT_TRUE(d.comparison());
        // ASSERT, because the row at index 0 is dereferenced next. The five common lines get no
        // row, so the circle's is the only one.
        ASSERT_EQ(d.list()->topLevelItemCount(), 1);
        const QTreeWidgetItem* row = d.list()->topLevelItem(0);
        EXPECT_EQ(row->text(0), QStringLiteral("追加"));
        EXPECT_EQ(row->text(1), QStringLiteral("CIRCLE"));
        EXPECT_EQ(row->text(2), QStringLiteral("0"));
        EXPECT_EQ(d.status_text(), QStringLiteral("追加 1個 ／ 削除 0個 ／ 変更 0個 ／ 共通 5個 ／ 比較対象外 0件"));
        // A row chosen brings its difference into view.
        d.list()->setCurrentItem(d.list()->topLevelItem(0));
        // The part of the scene the viewport shows now, as a rectangle in drawing coordinates.
        const QRectF seen = d.view()->mapToScene(d.view()->viewport()->rect()).boundingRect();
        EXPECT_TRUE(seen.contains(QPointF(5, 5)));
        // The lines alone span x = 0 to 40, so a width under 40 means that the view has zoomed to
        // the circle, 6 across, and does not merely show the whole drawing with the circle in it.
        EXPECT_LT(seen.width(), 40.0);
    });
}

TEST(CompareWindow, MoreThanFiveThousandDifferencesListFiveThousandAndDrawAll) {
    CompareWindow cw;
    // An empty old drawing makes each of the 5,003 new lines an added one, three more than the
    // list takes.
    cw.open(line_drawing(0));
    cw.open(line_drawing(5003));
    cw.run([](DrawingCompareDialog& d) {
        compare_now(d);
        ASSERT_TRUE(d.comparison());
        EXPECT_EQ(d.list()->topLevelItemCount(), DrawingCompareDialog::MAX_ROWS);
        EXPECT_EQ(d.status_text(), QStringLiteral("追加 5,003個 ／ 削除 0個 ／ 変更 0個 ／ 共通 0個 ／ 比較対象外 0件"
                                                  " 一覧は先頭5,000件を表示しています（画面は全件）。"));
        // Counts the differences that have an item in the new scene. The break stops at the first
        // bundle holding the entity, so one held by several bundles still counts once.
        std::size_t drawn = 0;
        for (const drawing_compare::Difference& diff : d.comparison()->differences)
            for (const auto& b : d.new_scene()->bundles())
                if (b && b->item && b->holds(diff.new_entity.get())) {
                    ++drawn;
                    break;
                }
        EXPECT_EQ(drawn, 5003u);
    });
}

TEST(CompareWindow, FiltersHideTheirColourAndRows) {
    CompareWindow cw;
    std::shared_ptr<dxf::Document> old_doc = line_drawing(3), new_doc = line_drawing(3);
    dxf::add_circle(old_doc->modelspace(), {0, 100, 0}, 5);                                   // removed
    dxf::add_circle(new_doc->modelspace(), {50, 100, 0}, 5);                                  // added
    dxf::add_line(old_doc->modelspace(), {0, 200, 0}, {9, 200, 0});                           // changed:
    dxf::add_line(new_doc->modelspace(), {0, 200, 0}, {9, 200, 0}, {{"color", std::int64_t{1}}}); // recoloured
    cw.open(old_doc);
    cw.open(new_doc);
    cw.run([](DrawingCompareDialog& d) {
        compare_now(d);
        ASSERT_TRUE(d.comparison());
        const std::set<std::string> all = {COMPARE_ADDED_COLOR, COMPARE_REMOVED_COLOR, COMPARE_CHANGED_COLOR,
                                           COMPARE_COMMON_COLOR};
        EXPECT_EQ(visible_colours(d), all);
        // One row each for the removed circle, the added circle and the recoloured line. The
        // changed pair shares a row, and the three common lines have none.
        EXPECT_EQ(visible_rows(*d.list()), 3);
        // Every difference lies over every common item, so that none hides under a duplicate.
        double highest_common = -1e300, lowest_difference = 1e300;
        for (const CompareScene* s : {d.old_scene(), d.new_scene()})
            for (const auto& b : s->bundles()) {
                if (!b || !b->item) continue;
                // Picks the bound this item belongs to by its pen colour. The address comparison
                // below then tells which one was picked: the common bound takes the maximum, the
                // difference bound the minimum.
                double& bound = b->pen.color().name() == QLatin1String(COMPARE_COMMON_COLOR) ? highest_common
                                                                                              : lowest_difference;
                bound = &bound == &highest_common ? std::max(bound, b->item->zValue())
                                                  : std::min(bound, b->item->zValue());
            }
        EXPECT_GT(lowest_difference, highest_common);
        // Common items have no rows, so this filter takes their colour out of the picture and
        // leaves the three rows as they are.
        d.filter_box(COMMON)->setChecked(false);
        EXPECT_EQ(visible_colours(d),
                  (std::set<std::string>{COMPARE_ADDED_COLOR, COMPARE_REMOVED_COLOR, COMPARE_CHANGED_COLOR}));
        EXPECT_EQ(visible_rows(*d.list()), 3);
        // This one acts on both sides: the colour goes from the picture and the row of the removed
        // circle is hidden, leaving 2.
        d.filter_box(REMOVED)->setChecked(false);
        EXPECT_EQ(visible_colours(d), (std::set<std::string>{COMPARE_ADDED_COLOR, COMPARE_CHANGED_COLOR}));
        EXPECT_EQ(visible_rows(*d.list()), 2);
        // The loop covers hidden rows too, since they stay in the list, and makes sure that the
        // hidden one is the removed circle's and not some other.
        for (int i = 0; i < d.list()->topLevelItemCount(); ++i) {
            if (d.list()->topLevelItem(i)->text(0) == QStringLiteral("削除")) {
                EXPECT_TRUE(d.list()->topLevelItem(i)->isHidden());
            }
        }
        // Ticking the boxes again must bring everything back without running the comparison a
        // second time.
        d.filter_box(COMMON)->setChecked(true);
        d.filter_box(REMOVED)->setChecked(true);
        EXPECT_EQ(visible_colours(d), all);
        EXPECT_EQ(visible_rows(*d.list()), 3);
    });
}

/// How many pixels of the view's picture show `colour` ("#rrggbb"), once its painting is done.
int pixels_of(DrawingCompareDialog& d, const char* colour) {
    // Grabbing earlier could catch a half-painted picture. A timeout is recorded as a failure, but
    // the count still goes on with what is there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d.view()->painting(); }, 20000));
    const QImage shot = d.view()->viewport()->grab().toImage();
    // The mask 0xffffff used below drops the alpha byte, so just red, green and blue are compared.
    const QRgb wanted = QColor(QString::fromUtf8(colour)).rgb();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xffffff) == (wanted & 0xffffff)) ++n;
    return n;
}

TEST(CompareWindow, TheViewPaintsThePictureInItsColours) {
    CompareWindow cw;
    std::shared_ptr<dxf::Document> old_doc = line_drawing(5), new_doc = line_drawing(5);
    // Long thick-enough runs of pixels: a removed and an added rectangle beside the common lines.
    dxf::add_lwpolyline(old_doc->modelspace(), {{0, 60}, {40, 60}, {40, 100}, {0, 100}}, "xy", true);
    // The common lines end at y = 50, the removed rectangle spans 60 to 100 and this one 120 to
    // 160, so no colour is painted over by another.
    dxf::add_lwpolyline(new_doc->modelspace(), {{0, 120}, {40, 120}, {40, 160}, {0, 160}}, "xy", true);
    cw.open(old_doc);
    cw.open(new_doc);
    cw.run([](DrawingCompareDialog& d) {
        d.resize(900, 700);
        // The dialog is otherwise driven without being shown; here it has to be on screen with a
        // fixed size for the view to paint.
        d.show();
        // Without antialiasing every drawn pixel shows its colour exactly.
        d.view()->setRenderHint(QPainter::Antialiasing, false);
        compare_now(d);
        ASSERT_TRUE(d.comparison());
        // A low bound on purpose: it shows that the colour is painted without fixing the zoom or
        // the line widths.
        EXPECT_GT(pixels_of(d, COMPARE_REMOVED_COLOR), 20);
        EXPECT_GT(pixels_of(d, COMPARE_ADDED_COLOR), 20);
        EXPECT_GT(pixels_of(d, COMPARE_COMMON_COLOR), 20);
        d.filter_box(REMOVED)->setChecked(false);
        // Exactly zero, as no other item has this colour. The added rectangle is counted again to
        // show that the picture was not simply blank.
        EXPECT_EQ(pixels_of(d, COMPARE_REMOVED_COLOR), 0);
        EXPECT_GT(pixels_of(d, COMPARE_ADDED_COLOR), 20);
    });
}

TEST(CompareWindow, EntitiesThatCannotBeComparedAreCountedAndListed) {
    CompareWindow cw;
    std::shared_ptr<dxf::Document> old_doc = line_drawing(3), new_doc = line_drawing(3);
    // An insert of a block that the drawing does not define, so there is no geometry to compare or
    // to draw.
    dxf::add_blockref(new_doc->modelspace(), "NOWHERE", {0, 0, 0});
    cw.open(old_doc);
    cw.open(new_doc);
    cw.run([](DrawingCompareDialog& d) {
        compare_now(d);
        // Such an entity does not make the comparison fail: there is still a result, and the
        // status line warns that it is incomplete.
        ASSERT_TRUE(d.comparison()) << d.status_text().toStdString();
        EXPECT_TRUE(d.details_button()->isEnabled());
        // The reference is not compared, and the scene could not draw it either.
        EXPECT_EQ(d.status_text(), QStringLiteral("追加 0個 ／ 削除 0個 ／ 変更 0個 ／ 共通 3個 ／ 比較対象外 2件"
                                                  " — 対象外があるため、図面全体が一致するとは判定できません。"));
        // Opens the details in a box of its own, recorded in cw.boxes, which is why the last box
        // is checked after the dialog has closed.
        d.show_warnings();
    });
    ASSERT_FALSE(cw.boxes.seen.empty());
    EXPECT_EQ(cw.boxes.seen.back().title, QStringLiteral("比較対象外"));
    // The text names the side and the kind of the entity, the reason, and separately what the
    // scene could not draw.
    EXPECT_TRUE(cw.boxes.seen.back().text.contains(QStringLiteral("新図面: INSERT #")));
    EXPECT_TRUE(cw.boxes.seen.back().text.contains(QStringLiteral("missing block")));
    EXPECT_TRUE(cw.boxes.seen.back().text.contains(QStringLiteral("表示できない図形: NOWHERE")));
}

TEST(CompareWindow, ADrawingThatCannotBeCopiedEndsTheRunWithItsReason) {
    CompareWindow cw;
    std::shared_ptr<dxf::Document> old_doc = line_drawing(3), new_doc = line_drawing(3);
    // The factories refuse it; a failed computation could leave one in an open drawing.
    auto circle = dxf::add_circle(new_doc->modelspace(), {0, 0, 0}, 3);
    // Writes the centre straight into the attributes, past the factory's check. value() throws if
    // the schema has no "center", so a renamed attribute fails the test clearly.
    circle->attribs().set_point(circle->schema().index_of("center").value(),
                                {std::numeric_limits<double>::quiet_NaN(), 0, 0});
    cw.open(old_doc);
    cw.open(new_doc);
    cw.run([](DrawingCompareDialog& d) {
        // The wait has to end here too: a failure must stop the worker and be reported, not leave
        // the dialog running.
        compare_now(d);
        EXPECT_FALSE(d.comparison());
        EXPECT_TRUE(d.status_text().startsWith(QStringLiteral("比較できませんでした：")));
        // Longer than the prefix, so a reason follows it; the wording itself is not checked.
        EXPECT_GT(d.status_text().size(), QStringLiteral("比較できませんでした：").size());
        // The dialog is back in its idle state, with the start button usable and the close button
        // no longer offering to cancel.
        EXPECT_TRUE(d.start_button()->isEnabled());
        EXPECT_EQ(d.close_button()->text(), QStringLiteral("閉じる"));
    });
    // The three lines and the circle are still in the open drawing; the failed run took nothing
    // out of it.
    EXPECT_EQ(new_doc->modelspace().size(), 4u);
}

TEST(CompareWindow, ClosingWhileItRunsCancelsThenCloses) {
    CompareWindow cw;
    // Drawings this large keep the worker busy long enough for the click to arrive while it runs.
    // With small ones the run might already be over.
    DocumentContext& a = cw.open(line_drawing(60000));
    DocumentContext& b = cw.open(line_drawing(60000, 3.0));
    dxf::add_line(b.doc()->modelspace(), {0, 0, 0}, {1, 1, 0});
    b.mark_unsaved();
    // Taken after the extra line was added, so the unsaved edit is part of what must come through
    // unchanged.
    const std::string bytes_a = dxf::write_string(*a.doc()), bytes_b = dxf::write_string(*b.doc());
    const std::size_t undo_a = a.cmd_history.undo_stack().size(), undo_b = b.cmd_history.undo_stack().size();
    cw.run([](DrawingCompareDialog& d) {
        d.show();
        d.start();
        // ASSERT, because the checks below make sense only while the worker is still running.
        ASSERT_TRUE(d.running());
        EXPECT_EQ(d.close_button()->text(), QStringLiteral("中止して閉じる"));
        // The click asks the worker to stop and returns at once. The dialog stays visible until
        // the worker has ended, so it is never closed under a running thread.
        d.close_button()->click();
        EXPECT_EQ(d.status_text(), QStringLiteral("中止しています…"));
        EXPECT_TRUE(d.isVisible());
        // No second click is needed: the dialog closes by itself once the worker has stopped, and
        // the result is that of a rejected dialog.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d.isVisible(); }, 60000));
        EXPECT_FALSE(d.running());
        EXPECT_EQ(d.result(), QDialog::Rejected);
    });
    EXPECT_EQ(dxf::write_string(*a.doc()), bytes_a);
    EXPECT_EQ(dxf::write_string(*b.doc()), bytes_b);
    EXPECT_EQ(a.cmd_history.undo_stack().size(), undo_a);
    EXPECT_EQ(b.cmd_history.undo_stack().size(), undo_b);
}

TEST(CompareWindow, TheViewZoomsWithinItsLimitsAndKeepsYUp) {
    CompareView view;
    view.resize(400, 300);
    view.fit_rect(QRectF(0, 0, 100, 50));
    // Qt's scene y axis points down, so a negative vertical scale is what turns the drawing the
    // right way up.
    EXPECT_LT(view.transform().m22(), 0.0);
    const double before = view.transform().m11();
    // An angle delta of 120 is one notch of a usual mouse wheel, turned away from the user. The
    // position is the centre of the 400 by 300 view.
    QWheelEvent in(QPointF(200, 150), view.mapToGlobal(QPointF(200, 150)), {}, {0, 120}, Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
    // Sent to the viewport, since that is the widget on which a graphics view receives wheel
    // events.
    QCoreApplication::sendEvent(view.viewport(), &in);
    // One notch multiplies the scale by 1.25; the tolerance is relative because the fitted scale
    // depends on the size of the view.
    EXPECT_NEAR(view.transform().m11(), before * 1.25, before * 1e-9);
    EXPECT_TRUE(in.isAccepted());
    // Just under the limit: one more notch would give 0.9e8 × 1.25 = 1.125e8. The step is refused
    // as a whole, so the scale stays at 0.9e8 and is not moved up to the limit.
    view.setTransform(QTransform::fromScale(0.9e8, -0.9e8));
    QCoreApplication::sendEvent(view.viewport(), &in);
    EXPECT_NEAR(view.transform().m11(), 0.9e8, 1.0); // a step past the limit is not taken
}

} // namespace
