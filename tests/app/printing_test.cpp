// The print dialog and the window's side of printing: frame defaults, the
// frame placed by clicks, the printer that widens the margin, PDF output and
// its failure, and the settings the dialog and the window keep.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>

#include "app/canvas/cad_viewport.h"
#include "app/documents/open_controller.h"
#include "app/documents/save_controller.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/support/number_fields.h"
#include "app/printing/print_dialog.h"
#include "app/printing/printing_controller.h"
#include "dxf/entities/factories.h"
#include "modules/io/jww_reader/jww_convert.h"
#include "render/print_page.h"
#include "input_support.h"
#include "settings_support.h"
#include "tools_support.h"

using namespace pelmio;
using print_frame::Bbox;
using Frame = print_frame::PrintFrame;

namespace printing_test {

// The settings these tests may leave behind. A key the dialog starts to store has to be added here
// too, or its value carries over from one test to the next and into later runs.
const char* const PRINT_KEYS[] = {"print/pen_width_table", "print/pen_width_enabled", "print/color_mode",
                                  "print/object_lineweights", "print/paper", "print/margin_mm"};

/// Clears the print settings before and after a test.
struct CleanPrintSettings {
    // Cleared at both ends: before, so that values of an earlier run cannot reach the dialog, and
    // after, so that this test leaves none.
    CleanPrintSettings() { clear(); }
    ~CleanPrintSettings() { clear(); }
    static void clear() {
        // A local object, so the removals are written back when it goes out of scope, before a
        // dialog reads the settings.
        QSettings s(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
        for (const char* key : PRINT_KEYS) s.remove(key);
    }
};

// A base_denom of 0 means that the frame has no hundred percent scale of its own, as when the
// drawing's scale serves for that.
std::shared_ptr<Frame> frame_at(double denom, double base_denom = 0, bool fit = false) {
    auto f = std::make_shared<Frame>();
    f->set_denom(denom, fit);
    f->base_denom = base_denom;
    return f;
}

// Builds a dialog without a window. The frame is shared with the caller, so a test reads there
// what the dialog changed; base is the drawing's scale and box its extent, both left out for a
// drawing that has none. The default colours 1, 7, 3 are out of order on purpose of the row
// checks, which compare the order too.
std::unique_ptr<PrintDialog> dialog_for(std::shared_ptr<Frame> frame, std::optional<double> base = std::nullopt,
                                        std::optional<Bbox> box = std::nullopt,
                                        std::optional<std::map<int, int>> jw = std::nullopt,
                                        PrintDialog::UsedColors used = [] { return std::vector<int>{1, 7, 3}; }) {
    // The box is captured by value because the dialog can ask for it long after this function has
    // returned.
    return std::make_unique<PrintDialog>(nullptr, QStringLiteral("1:100"), std::move(used), std::move(jw),
                                         std::nullopt, std::move(frame), base, [box] { return box; });
}

// A pen row as the table shows it. The texts are compared, not numbers, so "12" and "12.0" count
// as different.
struct Row {
    QString aci, width, memo;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows_of(const PrintDialog& d) {
    std::vector<Row> out;
    // Both cells of a row must exist, as item() gives null for a cell that was never set. The memo
    // is read from data on the colour cell, not from a column of its own.
    for (int r = 0; r < d.pen_table()->rowCount(); ++r)
        out.push_back({d.pen_table()->item(r, 0)->text(), d.pen_table()->item(r, 1)->text(),
                       d.pen_table()->item(r, 0)->data(PrintDialog::PEN_MEMO_ROLE).toString()});
    return out;
}

// Reads through a new QSettings, so it sees what was stored and not what a dialog holds. A key
// that is missing gives an empty text, which the tests use to show that nothing was stored.
QString saved_setting(const char* key) {
    return QSettings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION).value(key).toString();
}

/// A page target whose printer prints no closer to the edge than `minimum`.
class MinimumMarginPrinter : public PrintPageTarget {
public:
    explicit MinimumMarginPrinter(double minimum) : _minimum(minimum) {}
    void set_page(const QPageSize&, QPageLayout::Orientation) override {}
    // Refuses a margin below the minimum, as a real printer may: with 4.2 it turns down 3 and
    // accepts 4.2 itself.
    bool set_margins_mm(double margin) override { return margin >= _minimum; }
    std::optional<QMarginsF> minimum_margins_mm() override { return QMarginsF(_minimum, _minimum, _minimum, _minimum); }

private:
    double _minimum;
};

/// A window with a drawing of a 40000 × 27700 rectangle, the preview and the
/// PDF path answered by the test.
struct PrintWindow : tools_test::ToolWindow {
    // Built after the window base and before the constructor body. A test that needs stored values
    // has to set them after making its PrintWindow, or they are cleared here.
    CleanPrintSettings clean;
    int previews = 0;
    QString pdf_path;
    QStringList proposed;  // what the PDF save dialog proposed, in order
    PrintWindow() {
        // At 1:100 the rectangle is 400 × 277 mm, exactly what A3 landscape leaves inside margins
        // of 10 mm. The tests of the default scale depend on this size.
        dxf::add_lwpolyline(doc().modelspace(), {{0, 0}, {40000, 0}, {40000, 27700}, {0, 27700}}, "xy", true);
        // The rectangle was put straight into the document, past the window's commands, so the
        // index and the scene have to be brought up to date by hand.
        w->scene().rebuild_spatial_index(false);
        w->scene().render_and_show(false);
        // Stands in for the preview dialog, which would wait for a user. It still runs the real
        // painting, into a PDF in the test's folder with the page layout of the printer it was
        // given.
        printing().exec_print_preview_hook = [this](QPrinter& printer, const std::function<void(QPrinter*)>& paint) {
            ++previews;
            QPrinter pdf(QPrinter::HighResolution);
            pdf.setOutputFormat(QPrinter::PdfFormat);
            pdf.setOutputFileName(dir.filePath("preview.pdf"));
            pdf.setPageLayout(printer.pageLayout());
            paint(&pdf);
        };
        // Reads pdf_path at each call, so a test can change the target between two clicks on the
        // button.
        printing().pdf_path_hook = [this](const QString& path) {
            proposed << path;
            return pdf_path;
        };
    }
    PrintingController& printing() const { return w->printing(); }
    PrintDialog* dialog() const { return printing().dialog(); }
    // Goes through the open dialog, so it may be called only while there is one; a test that needs
    // the frame after closing takes a copy first.
    const Frame& frame() const { return *printing().dialog()->frame(); }
};

} // namespace printing_test

using namespace printing_test;

TEST(PrintDialog, ScaleComboShowsFitCustomOrListEntry) {
    CleanPrintSettings clean;
    // 85.75 is in no scale list. What the combo shows then depends on the fit flag alone: the fit
    // entry with it, the custom entry without it.
    auto fitted = dialog_for(frame_at(85.75, 0, true));
    EXPECT_EQ(fitted->scale_combo()->currentText(), QStringLiteral("図面範囲に合わせる"));
    auto custom = dialog_for(frame_at(85.75));
    EXPECT_EQ(custom->scale_combo()->currentText(), QStringLiteral("カスタム"));
    EXPECT_EQ(custom->custom_field()->text(), QStringLiteral("1:85.7500"));
    EXPECT_TRUE(custom->custom_field()->isEnabled());
}

TEST(PrintDialog, WithoutDrawingScaleThePickedScaleIsTheHundredPercent) {
    CleanPrintSettings clean;
    auto frame = frame_at(200, 100);
    auto d = dialog_for(frame);
    // The combo shows the scale that counts as 100 percent, not the frame's own 1:200. The
    // percentage is the base over the frame's scale, 100 / 200 = 50.
    EXPECT_EQ(d->scale_combo()->currentText(), QStringLiteral("1:100"));
    EXPECT_DOUBLE_EQ(d->percent_field()->value(), 50.0);
    // With no scale from the drawing, picking an entry sets both the frame's scale and its base,
    // so the percentage is back at 100.
    d->scale_combo()->setCurrentText(QStringLiteral("1:50"));
    EXPECT_EQ(frame->denom, 50);
    EXPECT_EQ(frame->base_denom, 50);
    EXPECT_DOUBLE_EQ(d->percent_field()->value(), 100.0);
}

TEST(PrintDialog, WithDrawingScalePercentMovesTheScale) {
    CleanPrintSettings clean;
    auto frame = frame_at(100);
    auto d = dialog_for(frame, 100.0);
    // Here the drawing's 1:100 stays the base, so picking 1:200 moves the percentage to 50 instead
    // of resetting it.
    d->scale_combo()->setCurrentText(QStringLiteral("1:200"));
    EXPECT_DOUBLE_EQ(d->percent_field()->value(), 50.0);
    // The other direction: 25 percent of 1:100 is 100 / 0.25 = 400. The list has no such entry, so
    // the combo turns to custom.
    d->percent_field()->setValue(25);
    EXPECT_DOUBLE_EQ(frame->denom, 400);
    EXPECT_EQ(d->scale_combo()->currentText(), QStringLiteral("カスタム"));
    EXPECT_NE(d->info_label()->text().indexOf(QStringLiteral("倍率 25%")), -1) << d->info_label()->text().toStdString();
}

TEST(PrintDialog, PaperChangeRefitsAFittedFrameAndKeepsAFixedOne) {
    CleanPrintSettings clean;
    const Bbox box{0, 0, 40000, 27700};
    auto fitted = frame_at(1);
    fitted->fit_to(box, false);
    auto d = dialog_for(fitted, std::nullopt, box);
    d->paper_combo()->setCurrentText(QStringLiteral("A4 横"));
    // The refit must keep the flag, or the next change of paper would leave the frame at a scale
    // meant for this one.
    EXPECT_TRUE(fitted->fit);
    EXPECT_NEAR(fitted->denom, print_frame::fit_denom(box, {297, 210}, 10, false), 1e-9);

    auto fixed = frame_at(100);
    // Away from the middle of the box, so a frame that was centred on the drawing again would be
    // noticed.
    fixed->move_center_to(5000, 3000);
    auto f = dialog_for(fixed, 100.0, box);
    f->paper_combo()->setCurrentText(QStringLiteral("A1 縦"));
    EXPECT_EQ(fixed->denom, 100);
    // Another paper size moves the corners of the frame, so it is the centre that has to stay in
    // place for a fixed scale.
    EXPECT_DOUBLE_EQ(fixed->center().first, 5000);
    EXPECT_DOUBLE_EQ(fixed->center().second, 3000);
}

TEST(PrintDialog, StandardFitAndCentreNeedADrawing) {
    CleanPrintSettings clean;
    auto frame = frame_at(1);
    auto d = dialog_for(frame, std::nullopt, Bbox{0, 0, 30000, 20000});
    d->button(QStringLiteral("標準縮尺で収める"))->click();
    // A round scale from the standard list with the frame on the middle of the box, (15000,
    // 10000). As fit stays off, a later change of paper keeps this scale.
    EXPECT_EQ(frame->denom, 100);
    EXPECT_EQ(frame->center(), std::make_pair(15000.0, 10000.0));
    EXPECT_FALSE(frame->fit);

    // Without a box there is nothing to fit or to centre on, so both buttons must leave the whole
    // frame equal to a new one.
    auto lone = frame_at(7);
    auto without = dialog_for(lone);
    without->button(QStringLiteral("標準縮尺で収める"))->click();
    without->button(QStringLiteral("図面の中央へ"))->click();
    EXPECT_EQ(*lone, *frame_at(7));
}

TEST(PrintDialog, MonochromeForcesTheWhiteBackground) {
    CleanPrintSettings clean;
    auto d = dialog_for(frame_at(1));
    // Unchecked first, so that the check seen after the switch to monochrome can only come from
    // that switch.
    d->white_box()->setChecked(false);
    d->color_combo()->setCurrentIndex(1);
    EXPECT_TRUE(d->white_box()->isChecked());
    EXPECT_FALSE(d->white_box()->isEnabled());
    // The colour mode is stored as soon as it is chosen, unlike the pen table, which waits for a
    // print or preview button.
    EXPECT_EQ(saved_setting("print/color_mode"), QStringLiteral("mono"));
    d->color_combo()->setCurrentIndex(0);
    // Back in colour the box can be changed again but stays checked; the earlier unchecked state
    // is not restored.
    EXPECT_TRUE(d->white_box()->isChecked());
    EXPECT_TRUE(d->white_box()->isEnabled());
    EXPECT_EQ(saved_setting("print/color_mode"), QStringLiteral("color"));
}

TEST(PrintDialog, JwPresetGroupsPensByColour) {
    CleanPrintSettings clean;
    auto d = dialog_for(frame_at(1));
    d->apply_jw_preset();
    // Each row holds the colour number, the width in hundredths of a millimetre and a memo naming
    // the pen. The rows come in pen order, not sorted by colour number.
    EXPECT_EQ(rows_of(*d), (std::vector<Row>{{"4", "13", "Jw_cad 線色1"}, {"7", "25", "Jw_cad 線色2"},
                                             {"3", "25", "Jw_cad 線色3"}, {"2", "35", "Jw_cad 線色4"},
                                             {"6", "50", "Jw_cad 線色5"}, {"171", "13", "Jw_cad 線色6"},
                                             {"230", "50", "Jw_cad 線色8"}}));
    // The preset also turns the group on; while it is off the dialog would give no widths,
    // whatever the rows say.
    EXPECT_TRUE(d->pen_group()->isChecked());

    // The map leads from a pen number to the drawing's colour for it. Pens 1 and 3 share colour 4,
    // so they become one row with both numbers in the memo and the 13 of pen 1, not the 25 of pen
    // 3. Pen 9 gets no row.
    auto jww = dialog_for(frame_at(1), std::nullopt, std::nullopt, std::map<int, int>{{1, 4}, {3, 4}, {2, 7}, {9, 5}});
    jww->apply_jw_preset();
    EXPECT_EQ(rows_of(*jww), (std::vector<Row>{{"4", "13", "JWW 線色1・3"}, {"7", "25", "JWW 線色2"}}));
}

TEST(PrintDialog, DrawingColoursAreAddedOnce) {
    CleanPrintSettings clean;
    auto d = dialog_for(frame_at(1));
    d->pen_group()->setChecked(true);  // the group's buttons work while it is on
    d->button(QStringLiteral("図面の色を追加"))->click();
    // The colours keep the order in which the drawing gave them, and each starts at 25, which is
    // 0.25 mm.
    EXPECT_EQ(rows_of(*d), (std::vector<Row>{{"1", "25", "図面の色"}, {"7", "25", "図面の色"}, {"3", "25", "図面の色"}}));
    // All three colours already have a row, so a second click adds nothing and widths that were
    // typed in are not doubled.
    d->button(QStringLiteral("図面の色を追加"))->click();
    EXPECT_EQ(rows_of(*d).size(), 3u);
}

TEST(PrintDialog, StoredTableLoadsPrintsAndStoresOnlyValidRows) {
    CleanPrintSettings clean;
    // Must be in place before the dialog is built, which reads the table then. Each entry is a
    // colour number, a width in hundredths and a memo; 300 is no colour number, and 12.5 is not a
    // whole hundredth.
    settings_test::StoredSettings table({{"print/pen_width_table", R"([[7, 25.0, ""], [300, 10, ""], [5, 12.5, "メモ"]])"},
                                         {"print/pen_width_enabled", true}});
    auto d = dialog_for(frame_at(1));
    EXPECT_TRUE(d->pen_group()->isChecked());
    // The row for 300 is shown, so the user can correct it, although it is neither printed nor
    // stored. The 12.5 is already rounded to 12 on loading.
    EXPECT_EQ(rows_of(*d), (std::vector<Row>{{"7", "25", ""}, {"300", "10", ""}, {"5", "12", "メモ"}}));
    EXPECT_EQ(d->pen_widths_mm(), (PenTable{{7, 0.25}, {5, 0.12}}));
    // A press on preview stores the table even with no window behind the dialog. The row for 300
    // is dropped here and the width goes out as the rounded 12.
    d->button(QStringLiteral("印刷プレビュー"))->click();
    EXPECT_EQ(saved_setting("print/pen_width_table"), QStringLiteral(R"([[7,25.0,""],[5,12.0,"メモ"]])"));
    d->pen_group()->setChecked(false);
    // Switched off, the group gives no table at all, even though two of its rows are valid.
    EXPECT_FALSE(d->pen_widths_mm());
}

TEST(PrintDialog, TypedWidthIsKeptAsTheWholeHundredthsItPrints) {
    CleanPrintSettings clean;
    auto d = dialog_for(frame_at(1));
    d->pen_group()->setChecked(true);
    d->button(QStringLiteral("行を追加"))->click();
    ASSERT_EQ(d->pen_table()->rowCount(), 1);
    struct Case { const char* typed; const char* kept; };
    // Halves go to the even neighbour, so 12.5 becomes 12 and 13.5 becomes 14, while 12.51 is past
    // the half and becomes 13. Text that is no number stays as typed for the user to correct.
    for (const Case& c : {Case{"12.5", "12"}, Case{"13.5", "14"}, Case{"12.51", "13"}, Case{"abc", "abc"}}) {
        d->pen_table()->item(0, 1)->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(d->pen_table()->item(0, 1)->text(), QString::fromUtf8(c.kept)) << c.typed;
    }
    d->pen_table()->item(0, 1)->setText(QStringLiteral("12.5"));
    // A new row starts with colour 7. The width printed is the 12 that the cell shows, not the
    // 12.5 that was typed.
    EXPECT_EQ(d->pen_widths_mm(), (PenTable{{7, 0.12}}));
    d->button(QStringLiteral("PDF出力"))->click();
    // A second dialog reads back what the PDF button stored. Getting a table at all shows that the
    // switch of the group was stored along with the rows.
    auto reopened = dialog_for(frame_at(1));
    EXPECT_EQ(reopened->pen_widths_mm(), (PenTable{{7, 0.12}}));
}

TEST(PrintDialog, InvalidRowsAloneGiveNoTableAndCloseStoresNothing) {
    CleanPrintSettings clean;
    auto d = dialog_for(frame_at(1));
    d->pen_group()->setChecked(true);
    d->button(QStringLiteral("行を追加"))->click();
    ASSERT_EQ(d->pen_table()->rowCount(), 1);
    // Colour 0 is not valid, and this is the single row, so the result is no table rather than an
    // empty one.
    d->pen_table()->item(0, 0)->setText(QStringLiteral("0"));
    EXPECT_FALSE(d->pen_widths_mm());
    // The row is valid again before closing, so the missing settings below come from the way the
    // dialog was closed and not from the bad row.
    d->pen_table()->item(0, 0)->setText(QStringLiteral("7"));
    d->button(QStringLiteral("閉じる"))->click();
    EXPECT_TRUE(saved_setting("print/pen_width_table").isEmpty());
    EXPECT_TRUE(saved_setting("print/pen_width_enabled").isEmpty());
}

TEST(PrintDialog, EveryButtonOfTheFrameRowFitsTheWidth) {
    CleanPrintSettings clean;
    auto d = dialog_for(frame_at(1));
    // The buttons get their real places when the dialog is shown and its events are handled;
    // before that the widths say nothing.
    d->show();
    QApplication::processEvents();
    for (const char* text : {"📍 位置をクリックで指定", "図面の中央へ", "標準縮尺で収める"}) {
        QPushButton* b = d->button(QString::fromUtf8(text));
        ASSERT_TRUE(b) << text;
        // The right edge of the button in the dialog's own coordinates, since its position is
        // relative to the box that holds it.
        const QPoint right = b->mapTo(d.get(), QPoint(b->width(), 0));
        EXPECT_LE(right.x(), d->width()) << text;
    }
}

TEST(PrintDialog, HiddenNoteCountsWithSeparators) {
    CleanPrintSettings clean;
    auto d = dialog_for(frame_at(1));
    d->set_hidden_note(12345);
    EXPECT_TRUE(d->hidden_label()->text().startsWith(QStringLiteral("一時的に隠した図形 12,345 個も印刷されます")));
    d->set_hidden_note(0);
    // The dialog is not shown in this test, so isVisible() would be false for any label;
    // isHidden() tells whether the label itself was hidden.
    EXPECT_TRUE(d->hidden_label()->isHidden());
}

TEST(PrintWindow, WithoutADrawingOnlyABox) {
    CleanPrintSettings clean;
    // The window is made without a document, so the request has to end in one message box and must
    // not leave a dialog behind.
    tools_test::ToolWindow win(false);
    win->printing().print_pdf();
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].text, QStringLiteral("ファイルが開かれていません。"));
    EXPECT_EQ(win->printing().dialog(), nullptr);
}

TEST(PrintWindow, DefaultFrameAtTheDrawingScaleElseTheSmallestStandardScale) {
    {
        PrintWindow win;
        win->context()->drawing_scale = "1:50";
        win.printing().print_pdf();
        ASSERT_TRUE(win.dialog());
        EXPECT_EQ(win.frame().denom, 50);
        // The drawing's 1:50 is the hundred percent, so the frame needs no base of its own and
        // keeps 0.
        EXPECT_EQ(win.frame().base_denom, 0);
        EXPECT_TRUE(win.frame().visible);
        // The frame is centred on the drawing, which is 40000 wide.
        EXPECT_NEAR(win.frame().center().first, 20000, 1e-6);
    }
    {
        PrintWindow win;
        settings_test::StoredSettings last({{"print/paper", QStringLiteral("A4 横")}, {"print/margin_mm", 0}});
        win.printing().print_pdf();
        ASSERT_TRUE(win.dialog());
        EXPECT_EQ(win.frame().paper, "A4 横");
        EXPECT_EQ(win.frame().margin_mm, 0);
        // A4 landscape without a margin is 297 × 210 mm. The drawing needs 40000 / 297 ≈ 134.7
        // across and 27700 / 210 ≈ 131.9 down, so 1:100 is too large and 1:200 is the next
        // standard scale.
        EXPECT_EQ(win.frame().denom, 200);
        // No scale is known for this drawing, so the one that was found becomes the hundred
        // percent.
        EXPECT_EQ(win.frame().base_denom, 200);
    }
}

TEST(PrintWindow, JwwMainScaleIsTheBaseUntilThePaperBasisIsChosen) {
    PrintWindow win;
    JwwStats stats;
    // The scale comes from the statistics kept with the document, as an import from JWW would
    // leave them.
    stats.main_scale = 50;
    win.doc().app_data()[JWW_STATS_KEY] = stats;
    EXPECT_EQ(win.printing().print_base_denom(), 50.0);
    // The basis is set together with the document it was chosen for. With paper as the basis the
    // coordinates are already paper sizes, so the base becomes 1 and the 50 no longer counts.
    win->context()->coord_basis = "paper";
    win->context()->coord_basis_doc = win->context()->doc();
    EXPECT_EQ(win.printing().print_base_denom(), 1.0);
}

TEST(PrintWindow, MarginSettingsFallBackOnTheirOwn) {
    PrintWindow win;
    struct Case { QVariant paper, margin; std::string expect_paper; double expect_margin; };
    // Paper and margin are judged apart. An unknown paper gives A3 landscape while 80 is cut to
    // the limit of 50; a margin that is no usable number gives 10 and leaves the paper alone.
    // "inf" is listed because it can be read as a number yet is no size. A margin of 0 is valid
    // and must not be taken for a missing one.
    for (const Case& c : {Case{QStringLiteral("A2 縦"), 0, "A2 縦", 0}, Case{QStringLiteral("B4"), 80, "A3 横", 50},
                          Case{QStringLiteral("A1 横"), QStringLiteral("wide"), "A1 横", 10},
                          Case{QStringLiteral("A1 横"), QStringLiteral("inf"), "A1 横", 10}}) {
        settings_test::StoredSettings s({{"print/paper", c.paper}, {"print/margin_mm", c.margin}});
        EXPECT_EQ(win.printing().print_defaults(), std::make_pair(c.expect_paper, c.expect_margin)) << c.margin.toString().toStdString();
    }
}

TEST(PrintWindow, PickFollowsTheMouseEscRestoresAClickPlaces) {
    PrintWindow win;
    win->context()->drawing_scale = "1:100";
    win.printing().print_pdf();
    ASSERT_TRUE(win.dialog());
    // A copy, because frame() returns the live frame that the pick is about to move.
    const Frame before = win.frame();
    win.printing().start_print_frame_pick(QStringLiteral("中央"));
    EXPECT_EQ(win->tool_mode(), ToolMode::PRINT_FRAME_PICK);
    // Asking again while the pick is running must not spoil the place that Esc goes back to.
    win.printing().start_print_frame_pick(QStringLiteral("中央"));
    tools_test::preview_at(*win.w, ToolMode::PRINT_FRAME_PICK, {1000, 2000});
    EXPECT_EQ(win.frame().center(), std::make_pair(1000.0, 2000.0));
    // Leaving the tool without a click puts the frame back where it was, although the preview had
    // already moved it.
    win->set_tool(ToolMode::SELECT);  // Esc
    EXPECT_EQ(win.frame().x0, before.x0);
    EXPECT_EQ(win.frame().y0, before.y0);

    // With the lower left as the handle, the click becomes the corner itself, so x0 and y0 are
    // exactly 300 and 400. The tool also ends in SELECT, as with Esc, but this time the new place
    // must stay.
    win.printing().start_print_frame_pick(QStringLiteral("左下"));
    win.click(300, 400);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_EQ(win.frame().x0, 300);
    EXPECT_EQ(win.frame().y0, 400);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("印刷枠を置きました: A3 横 1:100 倍率 100%")))
        << win.message().toStdString();
}

TEST(PrintWindow, ViewMenuFrameHidesOnAnotherToolUnlessTheDialogIsOpen) {
    PrintWindow win;
    QAction* entry = win->menu_bar_entries().act_print_frame;
    ASSERT_TRUE(entry);
    entry->trigger();
    ASSERT_TRUE(win->canvas()->print_frame);
    EXPECT_TRUE(win->canvas()->print_frame->is_visible());
    // With no dialog open, the frame was just being looked at, so another tool hides it and the
    // menu entry has to lose its tick as well.
    win->set_tool(ToolMode::LINE);
    EXPECT_FALSE(win->canvas()->print_frame->is_visible());
    EXPECT_FALSE(entry->isChecked());

    win->set_tool(ToolMode::SELECT);
    // The same change of tool with the dialog open leaves the frame in view, since its settings
    // are still being worked on. Closing the dialog then hides it.
    win.printing().print_pdf();
    win->set_tool(ToolMode::LINE);
    EXPECT_TRUE(win->canvas()->print_frame->is_visible());
    win.dialog()->button(QStringLiteral("閉じる"))->click();
    EXPECT_FALSE(win->canvas()->print_frame->is_visible());
}

TEST(PrintWindow, PrinterWithAWiderMinimumMarginWidensTheFrame) {
    PrintWindow win;
    win->context()->drawing_scale = "1:100";
    // Replaces the real printer with one that prints no closer than 4.2 mm to the edge, so the
    // result does not depend on the machine the test runs on.
    win.printing().page_target_hook = [](QPrinter&) { return std::make_unique<MinimumMarginPrinter>(4.2); };
    win.printing().print_pdf();
    win.dialog()->margin_field()->setValue(3);
    // Measured after the margin of 3 is set. Going to 4.2 takes 1.2 mm from each side, so the
    // printable width must shrink.
    const double inner_before = win.frame().print_rect().width();
    win.dialog()->button(QStringLiteral("印刷プレビュー"))->click();
    // The wider margin does not stop the job: the preview still comes up, and the box tells the
    // user what was changed.
    EXPECT_EQ(win.previews, 1);
    EXPECT_DOUBLE_EQ(win.frame().margin_mm, 4.2);
    EXPECT_LT(win.frame().print_rect().width(), inner_before);
    ASSERT_FALSE(win.boxes.seen.empty());
    EXPECT_NE(win.boxes.seen.back().text.indexOf(QStringLiteral("余白を 3 mm → 4.2 mm にして")), -1)
        << win.boxes.seen.back().text.toStdString();
    // The field has to follow the frame, or the dialog would go on showing 3 for a page printed
    // with 4.2.
    EXPECT_DOUBLE_EQ(win.dialog()->margin_field()->value(), 4.2);
}

TEST(PrintWindow, PdfIsWrittenAndAMissingFolderOnlyReports) {
    PrintWindow win;
    win->context()->drawing_scale = "1:100";
    win.printing().print_pdf();
    win.pdf_path = win.dir.filePath("out.pdf");
    win.dialog()->button(QStringLiteral("PDF出力"))->click();
    EXPECT_TRUE(QFile::exists(win.pdf_path));
    EXPECT_EQ(win.message(), QStringLiteral("PDF出力完了: ") + win.pdf_path);
    // Success is reported in the status line alone; a message box is kept for the failure below.
    EXPECT_TRUE(win.boxes.seen.empty());

    // The folder does not exist, so the file cannot be written. The failure must show in the
    // status line and in one box, and no file may appear.
    win.pdf_path = win.dir.filePath("missing/out.pdf");
    win.dialog()->button(QStringLiteral("PDF出力"))->click();
    EXPECT_FALSE(QFile::exists(win.pdf_path));
    EXPECT_EQ(win.message(), QStringLiteral("PDF出力に失敗しました: ") + win.pdf_path);
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("PDF出力"));
}

// PLOT → PDF出力 starts where the drawing is, under its name; a drawing
// never saved is named by its tab.
TEST(PrintWindow, PdfDialogProposesTheDrawingsNameBesideIt) {
    PrintWindow win;
    win->context()->drawing_scale = "1:100";
    win->context()->set_filepath(win.dir.filePath("room.dxf").toStdString());
    // Typed into the command line rather than called, so the way from the command name to the
    // dialog is covered as well.
    input_test::type_into(win->command_bar().edit(), QStringLiteral("PLOT"));
    ASSERT_NE(win.dialog(), nullptr);
    win.dialog()->button(QStringLiteral("PDF出力"))->click();
    // Without a path the name has to come from the tab. Just the file name is compared, since the
    // folder proposed for such a drawing is not fixed here.
    win->context()->set_filepath(std::nullopt);
    win.dialog()->button(QStringLiteral("PDF出力"))->click();
    ASSERT_EQ(win.proposed.size(), 2);
    EXPECT_EQ(win.proposed[0], win.dir.filePath("room.pdf"));
    EXPECT_EQ(QFileInfo(win.proposed[1]).fileName(), QStringLiteral("無題.pdf"));
}

TEST(PrintWindow, ClosingStoresPaperAndMarginForTheNextDefault) {
    PrintWindow win;
    win.printing().print_pdf();
    win.dialog()->paper_combo()->setCurrentText(QStringLiteral("A2 横"));
    // 0 is a real choice of margin and has to come back as 0, not as the default of 10.
    win.dialog()->margin_field()->setValue(0);
    win.dialog()->button(QStringLiteral("閉じる"))->click();
    EXPECT_EQ(win.dialog(), nullptr);
    EXPECT_EQ(saved_setting("print/paper"), QStringLiteral("A2 横"));
    EXPECT_EQ(win.printing().print_defaults(), std::make_pair(std::string("A2 横"), 0.0));
}

TEST(PrintWindow, PrintingAndTheFrameEntryAreEnabled) {
    PrintWindow win;
    EXPECT_TRUE(win->commands().built(CommandId::print_pdf));
    EXPECT_TRUE(win->commands().built(CommandId::toggle_print_frame));
    EXPECT_TRUE(win->commands().built(CommandId::show_batch_print_dialog));
}

TEST(PrintWindow, SavedFrameComesBackHiddenAndShowsThroughTheViewMenu) {
    PrintWindow win;
    win->context()->drawing_scale = "1:100";
    win.printing().print_pdf();
    // Differs from the default paper, so a frame that was made anew on opening could not pass for
    // the saved one.
    win.dialog()->paper_combo()->setCurrentText(QStringLiteral("A2 横"));
    // Copied while the dialog is open, as frame() can no longer be used once it is closed.
    const Frame placed = win.frame();
    win.dialog()->button(QStringLiteral("閉じる"))->click();
    const QString path = win.dir.filePath("framed.dxf");
    // With a path set, the save knows its target and needs no file dialog.
    win->context()->set_filepath(path.toStdString());
    ASSERT_TRUE(win->saving().save_file());

    // A second window shares no document with the first, so whatever frame it shows was read from
    // the file.
    tools_test::ToolWindow other;
    other->opening().open_path_sync(path);
    ASSERT_TRUE(other->document());
    ASSERT_TRUE(other->canvas()->print_frame);
    // The opened drawing brings its frame along but hidden; the menu entry shows that same frame
    // rather than making a new one.
    EXPECT_FALSE(other->canvas()->print_frame->is_visible());
    other->menu_bar_entries().act_print_frame->trigger();
    EXPECT_TRUE(other->canvas()->print_frame->is_visible());
    const auto stored = print_frame::frame_for(other->document(), "Model");
    ASSERT_TRUE(stored);
    // Compared exactly: the scale and the corner must come through writing and reading the file
    // unchanged.
    EXPECT_EQ(stored->paper, placed.paper);
    EXPECT_EQ(stored->denom, placed.denom);
    EXPECT_EQ(stored->x0, placed.x0);
}

TEST(PrintWindow, SwitchingDocumentsClosesTheOtherDrawingsDialog) {
    PrintWindow win;
    win.printing().print_pdf();
    ASSERT_TRUE(win.dialog());
    // The new drawing becomes the active one. The dialog belonged to the first drawing and is
    // closed, and the canvas shows no frame because the new one has none.
    win->new_document();
    EXPECT_EQ(win.dialog(), nullptr);
    EXPECT_FALSE(win->canvas()->print_frame);
    // Going back brings the first drawing's frame but not its dialog, so the frame stays hidden
    // until printing is asked for again.
    win->activate_document(0);
    ASSERT_TRUE(win->canvas()->print_frame);
    EXPECT_FALSE(win->canvas()->print_frame->is_visible());
    win.printing().print_pdf();
    ASSERT_TRUE(win.dialog());
    win->activate_document(1);
    EXPECT_EQ(win.dialog(), nullptr);
    win->activate_document(0);
    // a request of a dialog opened for another drawing prints nothing
    auto stale = std::make_unique<PrintDialog>(nullptr, QStringLiteral("1:1"), nullptr, std::nullopt, std::nullopt,
                                               std::make_shared<Frame>(), std::nullopt, nullptr);
    win.boxes.seen.clear();
    // The dialog passed in is not the one the controller has open, as the last switch closed that.
    // The request has to end in one box asking the user to start again.
    win.printing().run_print(2, stale.get());
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].text, QStringLiteral("表示中の図面が変わりました。印刷をやり直してください。"));
}
