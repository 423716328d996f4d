/*
 * Runs the PDF to DXF command in a main window, from choosing the file, page and scale method to
 * the conversion, the marked output name, the result box and the opened drawing. A bench window
 * answers each dialog and replaces the converter, so tests set answers and a result, start the
 * command, then read the boxes, options and files left behind. Raster conversions are only
 * recorded as requests. A derived bench puts the real converter back for corpus sheets and
 * generated pages, and one converted plan goes on to the SXF export and an outside reader.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QRadioButton>
#include <QThread>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/support/app_info.h"
#include "app/support/convert_features.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/support/number_fields.h"
#include "app/pdf/pdf_convert_controller.h"
#include "app/pdf/pdf_page_select_dialog.h"
#include "app/pdf/two_point_calibration_dialog.h"
#include "app/pdf/scale_method_dialog.h"
#include "app/sxf/sxf_export_controller.h"
#include "app/sxf/sxf_export_dialog.h"
#include "core/base/settings.h"
#include "documents_support.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/io/files/safe_write.h"
#include "settings_support.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/pdf_builder.h"
#include "tests/modules/pdf/pdf_vectorizer/hostile_pdfs.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;
using pdf_vectorizer::ConversionResult;
using pdf_vectorizer::ConvertOptions;

namespace {

/// A window with every dialog of the command answered by the test.
struct ConvertWindow {
    // Declared before the window, so the folder is removed only after the window using it is gone.
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w;
    struct Box {
        QString title, text;
    };
    std::vector<Box> boxes;
    /// Answers by box title; Ok for any other.
    std::map<QString, QMessageBox::StandardButton> answers;
    int open_dialogs = 0;
    QString open_answer;
    /// The number of pages each page dialog offered.
    std::vector<std::size_t> page_dialogs;
    // Three cases: no value is Cancel, an empty list is OK with no page checked, and otherwise the
    // listed pages are checked. Pages count from 0.
    std::optional<std::vector<int>> page_answer = std::vector<int>{0};
    /// Sets the scale method dialog up before it is accepted.
    std::function<void(ScaleMethodDialog&)> method_setup;
    bool method_accepted = true;
    /// Calibrations to pick in turn: none for Cancel, an empty one for OK
    /// without two points.
    std::deque<std::optional<std::optional<pdf_scale::TwoPointCalibration>>> calibrations;
    /// OK in the calibration dialog keeps the distance typed for next time;
    /// the tests' store forgets it afterwards.
    settings_test::StoredSettings last_distance{{"calib/last_real_mm", TwoPointCalibrationDialog::DEFAULT_REAL_MM}};
    int calibration_dialogs = 0;
    // What the save dialog returns, read anew at each conversion. The finished file carries a
    // marker as well, so `plan.dxf` ends up as `plan_(高).dxf` with the default result.
    QString out_path;
    // All steps start switched off; a test that needs the raster conversion turns them on before
    // it runs the command.
    ConversionSteps steps{};
    // Filled before the converter answers, so conversions that fail or throw are counted too.
    std::vector<ConvertOptions> converted;
    /// The fake converter's answer, and the content it writes on success.
    ConversionResult result;
    // Takes the place of the whole default answer, the writing of the file included: a function
    // set here has to write its own output if the test expects one.
    std::function<ConversionResult(const ConvertOptions&)> convert;

    // The hooks capture `this`, so the bench must not move once built. They look their answers up
    // at call time, and a test can change them between two runs in the same window.
    ConvertWindow() {
        w = docs_test::window_in(dir);
        w->scene().scene_builder = docs_test::square_builder();
        pelmio::fake_dialogs(*w).box = [this](QMessageBox::Icon, const QString& title, const QString& text,
                             QMessageBox::StandardButtons) {
            boxes.push_back({title, text});
            const auto it = answers.find(title);
            return it == answers.end() ? QMessageBox::Ok : it->second;
        };
        out_path = dir.filePath("plan.dxf");
        result.success = true;
        result.scale_factor = 100.0;
        result.scale_source = "寸法ラベル";
        result.scale_confidence = "high";
        // An A3 sheet of 420 × 297 mm at 1:100, in keeping with the scale factor above.
        result.real_size_mm = {42000, 29700};
        result.stats = {{"line_entities", 3}, {"text_entities", 1}, {"total_ms", 5}};
        PdfConvertController& c = w->pdf_convert();
        c.open_dialog_hook = [this] {
            ++open_dialogs;
            return open_answer;
        };
        c.steps_hook = [this] { return steps; };
        // The hand-off to the raster conversion is recorded, not run.
        c.run_raster_conversion = [&c](const RasterRequest& request) { c.raster_requests.push_back(request); };
        // Dialogs are told apart by their type. One that is not listed is passed to the host's own
        // handling instead of getting an invented answer.
        pelmio::fake_dialogs(*w).dialog = [this](QDialog& dialog) {
            if (auto* pages = dynamic_cast<PdfPageSelectDialog*>(&dialog)) return answer_pages(*pages);
            if (auto* method = dynamic_cast<ScaleMethodDialog*>(&dialog)) return answer_method(*method);
            if (auto* picks = dynamic_cast<TwoPointCalibrationDialog*>(&dialog)) return answer_calibration(*picks);
            return pelmio::fake_dialogs(*w).show_real(dialog);
        };
        c.save_dialog_hook = [this](const QString&, const QString&, const QString&) { return out_path; };
        // Called on the worker thread. The lists it fills are read by the tests after the command
        // has returned.
        c.converter = [this](const std::string&, const std::string& out, const ConvertOptions& options) {
            converted.push_back(options);
            if (convert) return convert(options);
            // A failing result writes nothing, so a file found after a failure would have come
            // from the command itself.
            if (result.success) docs_test::write_lines_dxf(QString::fromStdString(out), 3);
            return result;
        };
    }
    // `win->` reaches the main window and `win.` the bench around it.
    MainWindow* operator->() const { return w.get(); }

    /// A PDF of `pages` A4 pages with one line each.
    /// The page dialog: the pages of `page_answer` checked, Cancel for none.
    int answer_pages(PdfPageSelectDialog& d) {
        page_dialogs.push_back(d.check_boxes().size());
        if (!page_answer) return QDialog::Rejected;
        // Clears whatever the dialog checked by itself, so that exactly the pages asked for are
        // chosen.
        d.uncheck_all();
        // `at` throws for a page the dialog does not offer, where plain indexing would read past
        // the list.
        for (int page : *page_answer) d.check_boxes().at(static_cast<std::size_t>(page))->setChecked(true);
        return QDialog::Accepted;
    }
    int answer_method(ScaleMethodDialog& d) {
        if (method_setup) method_setup(d);
        if (!method_accepted) return QDialog::Rejected;
        // The dialog is not executed here, so accept() is called by hand to run what it does on
        // OK.
        d.accept();
        return QDialog::Accepted;
    }
    /// The calibration dialog: the next of `calibrations` picked on the page
    /// and its distance typed, then OK; Cancel when none is left. An empty
    /// one is OK without two points.
    int answer_calibration(TwoPointCalibrationDialog& d) {
        ++calibration_dialogs;
        // The outer optional tells Cancel from OK, the inner one whether two points were picked.
        // An empty queue also counts as Cancel, so a test that queues too few ends instead of
        // hanging.
        if (calibrations.empty() || !calibrations.front()) {
            if (!calibrations.empty()) calibrations.pop_front();
            return QDialog::Rejected;
        }
        const std::optional<pdf_scale::TwoPointCalibration> next = *calibrations.front();
        calibrations.pop_front();
        if (!next) return QDialog::Accepted;
        // The queued points are in page units while the dialog takes positions on the zoomed view,
        // hence the factor.
        d.add_point(QPointF(next->x1, next->y1) * d.zoom());
        d.add_point(QPointF(next->x2, next->y2) * d.zoom());
        d.distance_field()->setValue(next->real_mm);
        d.accept();
        // The dialog's own result rather than a fixed Accepted, since accept() may turn the input
        // down.
        return d.result();
    }
    // A second call with the same name overwrites the file; with the default name, the output
    // names in these tests begin with `plan`.
    QString pdf(int pages = 1, const QString& name = QStringLiteral("plan.pdf")) {
        test::PdfBuilder builder;
        for (int i = 0; i < pages; ++i) builder.add_page("0 0 0 RG 100 100 m 400 100 l S");
        const QString path = dir.filePath(name);
        std::ofstream(path.toStdString(), std::ios::binary) << builder.bytes();
        return path;
    }
    // Gives the first box with this title, or null. The pointer goes into `boxes` and is invalid
    // once another box is added or the list is cleared.
    const Box* box(const QString& title) const {
        for (const Box& b : boxes)
            if (b.title == title) return &b;
        return nullptr;
    }
    bool exists(const QString& name) const { return QFileInfo::exists(dir.filePath(name)); }
};

// Two points in PDF units, 72 to the inch, and the real distance between them in millimetres.
pdf_scale::TwoPointCalibration span(double x1, double y1, double x2, double y2, double real_mm) {
    return {x1, y1, x2, y2, real_mm};
}

/// The cancel button of the progress dialog, pressed from the worker thread.
void press_cancel(QProgressDialog* dialog) {
    // Widgets may only be touched from their own thread, so the signal is queued to the dialog's.
    // The call returns at once, and the caller has to poll until the cancel is seen.
    QMetaObject::invokeMethod(dialog, [dialog] { emit dialog->canceled(); }, Qt::QueuedConnection);
}

ConversionSteps every_step() { return {true, true, true, true, true, true}; }

} // namespace

TEST(PdfConvertCommand, IsOfferedByMenuButtonAndDrop) {
    ConvertWindow win;
    EXPECT_TRUE(built_convert_features().vector_converter);
    EXPECT_TRUE(capabilities().pdf_vectorizer_available);
    EXPECT_TRUE(win->commands().built(CommandId::convert_pdf_to_dxf));
    // An empty reason means that the command is offered.
    EXPECT_TRUE(not_built_reason(CommandId::convert_pdf_to_dxf).isEmpty());
    EXPECT_TRUE(not_built_reason(CommandId::batch_convert_pdf).isEmpty());
    // A drop of one PDF starts the command with its path: no open dialog.
    const QString pdf = win.pdf();
    EXPECT_EQ(win->opening().handle_dropped_paths({pdf}), QStringLiteral("pdf_single"));
    EXPECT_EQ(win.open_dialogs, 0);
    ASSERT_EQ(win.converted.size(), 1u);
    EXPECT_TRUE(win.page_dialogs.empty());  // one page: no page dialog
    EXPECT_EQ(win.converted[0].page_index, 0);
    // The menu entry asks for the file.
    win.open_answer = pdf;
    win->commands().call(CommandId::convert_pdf_to_dxf)();
    EXPECT_EQ(win.open_dialogs, 1);
    EXPECT_EQ(win.converted.size(), 2u);
}

TEST(PdfConvertCommand, ThePageDialogChoosesThePageOfSeveral) {
    ConvertWindow win;
    const QString pdf = win.pdf(3);
    // The second of three pages, counted from 0 in the check boxes as in the options.
    win.page_answer = std::vector<int>{1};
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    ASSERT_EQ(win.page_dialogs.size(), 1u);
    EXPECT_EQ(win.page_dialogs[0], 3u);
    ASSERT_EQ(win.converted.size(), 1u);
    EXPECT_EQ(win.converted[0].page_index, 1);

    // OK with nothing checked is answered with a box, whereas Cancel below must stay silent.
    win.page_answer = std::vector<int>{};
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    ASSERT_TRUE(win.box(QStringLiteral("ページ未選択")));
    EXPECT_EQ(win.box(QStringLiteral("ページ未選択"))->text, QStringLiteral("変換するページを選択してください。"));
    win.page_answer = std::nullopt;
    // The box from the previous run is still listed, so the count is compared instead of expecting
    // an empty list.
    const std::size_t boxes = win.boxes.size();
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    EXPECT_EQ(win.boxes.size(), boxes);  // Cancel ends silently
    EXPECT_EQ(win.converted.size(), 1u);
}

TEST(PdfConvertCommand, FailuresBeforeAndDuringTheConversionAreShown) {
    ConvertWindow win;
    const QString text = win.dir.filePath("words.pdf");
    std::ofstream(text.toStdString()) << "not a pdf at all";
    // Opening the file already fails, so no page or method is chosen and the converter is never
    // reached.
    win->pdf_convert().convert_pdf_to_dxf(text);
    ASSERT_TRUE(win.box(QStringLiteral("PDFエラー")));
    EXPECT_TRUE(win.box(QStringLiteral("PDFエラー"))->text.startsWith(QStringLiteral("PDF を開けません: ")));
    EXPECT_TRUE(win.converted.empty());

    struct Case {
        const char* name;
        std::function<ConversionResult(const ConvertOptions&)> convert;
        QString title, text;
    };
    // A thrown exception gets the title 変換エラー and its type name; a result without success gets
    // 変換失敗 and its own text, or a fixed sentence when that text is empty.
    const std::vector<Case> cases = {
        {"raises", [](const ConvertOptions&) -> ConversionResult { throw std::runtime_error("壊れた"); },
         QStringLiteral("変換エラー"), QStringLiteral("変換中にエラーが発生しました:\nruntime_error: 壊れた")},
        {"fails with a reason",
         [](const ConvertOptions&) {
             ConversionResult r;
             r.error = "DXF 保存失敗: 書けません";
             return r;
         },
         QStringLiteral("変換失敗"), QStringLiteral("DXF 保存失敗: 書けません")},
        {"fails without one", [](const ConvertOptions&) { return ConversionResult{}; }, QStringLiteral("変換失敗"),
         QStringLiteral("不明なエラーが発生しました")},
    };
    const QString pdf = win.pdf();
    for (const Case& c : cases) {
        win.boxes.clear();
        win.convert = c.convert;
        win->pdf_convert().convert_pdf_to_dxf(pdf);
        // Exactly one box: a failure must not be followed by the summary of a success.
        ASSERT_EQ(win.boxes.size(), 1u) << c.name;
        EXPECT_EQ(win.boxes[0].title, c.title) << c.name;
        EXPECT_EQ(win.boxes[0].text, c.text) << c.name;
        EXPECT_FALSE(win.exists(QStringLiteral("plan_(高).dxf"))) << c.name;
    }
}

TEST(PdfConvertCommand, TheMethodDecidesWhatReachesTheConverter) {
    ConvertWindow win;
    const QString pdf = win.pdf();
    win.method_setup = [](ScaleMethodDialog& d) { d.scale_field()->setValue(200.0); };
    win->pdf_convert().convert_pdf_to_dxf(pdf);  // (A): the typed scale is ignored
    ASSERT_EQ(win.converted.size(), 1u);
    EXPECT_FALSE(win.converted[0].scale_override);
    EXPECT_FALSE(win.converted[0].calibration);

    win.method_setup = [](ScaleMethodDialog& d) {
        d.manual_button()->setChecked(true);
        d.scale_field()->setValue(200.0);
        // The fourth noise choice switches the filter off, so no minimum size may be passed along
        // either.
        d.noise_combo()->setCurrentIndex(3);
        d.em_check()->setChecked(true);
    };
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    ASSERT_EQ(win.converted.size(), 2u);
    EXPECT_EQ(win.converted[1].scale_override, 200.0);
    EXPECT_FALSE(win.converted[1].noise_filter);
    EXPECT_FALSE(win.converted[1].noise_min_pt);
    EXPECT_EQ(win.converted[1].text_height_mode, "em");
    // Steps this build does not run are not asked for, whatever their boxes say.
    EXPECT_FALSE(win.converted[1].enable_dim_snap);

    win.method_setup = [](ScaleMethodDialog& d) { d.two_point_button()->setChecked(true); };
    // The second span must stay unused. It is queued so that a second question would find an
    // answer and show up in the count.
    win.calibrations = {span(0, 0, 100, 0, 3528), span(0, 0, 0, 50, 999)};
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    ASSERT_EQ(win.converted.size(), 3u);
    ASSERT_TRUE(win.converted[2].calibration);
    EXPECT_EQ(win.converted[2].calibration->real_mm, 3528);
    EXPECT_EQ(win.calibration_dialogs, 1);  // vector mode: the first pick alone
    EXPECT_FALSE(win.converted[2].scale_override);

    // An outer value holding an empty inner one, which is OK without two points. The assignment
    // also drops the span left over from the run before.
    win.calibrations = {std::optional<pdf_scale::TwoPointCalibration>()};
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    ASSERT_TRUE(win.box(QStringLiteral("キャリブレーション失敗")));
    EXPECT_EQ(win.box(QStringLiteral("キャリブレーション失敗"))->text,
              QStringLiteral("2 点の選択または実距離の入力がキャンセルされました"));
    EXPECT_EQ(win.converted.size(), 3u);

    // Cancel in the method dialog ends the command, so the count of conversions stays at 3.
    win.method_accepted = false;
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    EXPECT_EQ(win.converted.size(), 3u);
}

TEST(PdfConvertCommand, RasterPicksStopAtEightAndCorrectTheAxes) {
    ConvertWindow win;
    win.steps = every_step();
    const QString pdf = win.pdf();
    win.method_setup = [](ScaleMethodDialog& d) {
        d.two_point_button()->setChecked(true);
        d.raster_check()->setChecked(true);
        // The third raster choice is the one that must arrive as the `graph` configuration.
        d.raster_combo()->setCurrentIndex(2);
    };
    // 72 pt across is 25.4 mm of paper: 2540 mm over it is 1:100, down 1:103.
    win.calibrations = {span(0, 0, 72, 0, 2540)};
    // With the horizontal span this makes eleven answers, so only the limit can stop the questions
    // at eight: one horizontal span and seven vertical ones, with three left in the queue. 2616.2
    // mm over 25.4 mm of paper is 103.
    for (int i = 0; i < 10; ++i) win.calibrations.push_back(span(0, 0, 0, 72, 2616.2));
    win.answers[QStringLiteral("多点校正 (精度アップ)")] = QMessageBox::Yes;
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    EXPECT_EQ(win.calibration_dialogs, 8);
    EXPECT_TRUE(win.converted.empty());
    ASSERT_EQ(win->pdf_convert().raster_requests.size(), 1u);
    const RasterRequest& r = win->pdf_convert().raster_requests[0];
    EXPECT_EQ(r.config, QStringLiteral("graph"));
    EXPECT_EQ(r.out_path, win.out_path);
    // The shared scale is the geometric mean of the two axes, √(100 × 103) ≈ 101.49, which keeps
    // areas right. The axis factors are then about 0.985 and 1.015, and their product is 1.
    const double area = std::sqrt(100.0 * 103.0);
    EXPECT_NEAR(r.denominator, area, 1e-6);
    ASSERT_TRUE(r.axis_correction);
    EXPECT_NEAR(r.axis_correction->first, 100.0 / area, 1e-9);
    EXPECT_NEAR(r.axis_correction->second, 103.0 / area, 1e-9);
    // The difference is given relative to the larger axis: (103 − 100) / 103 is 2.91 %.
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("🎯 多点校正: 8本 → 1:101.5 (軸差2.91%を補正)"));
    // The first question names the single span and how a crossing one helps.
    ASSERT_TRUE(win.box(QStringLiteral("多点校正 (精度アップ)")));
    EXPECT_TRUE(win.box(QStringLiteral("多点校正 (精度アップ)"))
                    ->text.startsWith(QStringLiteral("さらに基準寸法を追加して精度を上げますか？\n現在 1本 (横1/縦0)\n")));

    // Anything but Yes ends the loop; an axis difference under 1.5 % is not corrected.
    win.answers.clear();
    win.calibration_dialogs = 0;
    // Replaces the three spans left in the queue. A single horizontal span gives 1:100 and leaves
    // no second axis to compare it with.
    win.calibrations = {span(0, 0, 72, 0, 2540)};
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    EXPECT_EQ(win.calibration_dialogs, 1);
    // Requests pile up over the runs, so the new one is the second.
    ASSERT_EQ(win->pdf_convert().raster_requests.size(), 2u);
    EXPECT_NEAR(win->pdf_convert().raster_requests[1].denominator, 100.0, 1e-9);
    EXPECT_FALSE(win->pdf_convert().raster_requests[1].axis_correction);
}

TEST(PdfConvertCommand, TheOutputNameCarriesTheConfidence) {
    ConvertWindow win;
    const QString pdf = win.pdf();
    // No keeps the result from being opened, so just the file name and the summary text matter
    // here.
    win.answers[QStringLiteral("変換完了")] = QMessageBox::No;
    struct Case {
        const char* name;
        const char* confidence;
        nlohmann::json shape;
        QString out, expected;
        bool line3;
    };
    // The second case picks the first one's result as its output. The old marker must be replaced,
    // giving `plan_(高・形中).dxf`, and not followed by a second one.
    const std::vector<Case> cases = {
        {"medium, no shape check", "medium", nullptr, QStringLiteral("plan.dxf"), QStringLiteral("plan_(中).dxf"),
         false},
        {"again, high with a medium shape", "high", {{"grade", "medium"}, {"recall_pct", 90.0}, {"surplus_pct", 4.0}},
         QStringLiteral("plan_(中).dxf"), QStringLiteral("plan_(高・形中).dxf"), true},
    };
    for (const Case& c : cases) {
        win.boxes.clear();
        win.out_path = win.dir.filePath(c.out);
        win.result.scale_confidence = c.confidence;
        // The result is shared by the cases, so a shape grade from an earlier case has to be
        // removed first.
        win.result.stats.erase("shape_check");
        if (!c.shape.is_null()) win.result.stats["shape_check"] = c.shape;
        win->pdf_convert().convert_pdf_to_dxf(pdf);
        EXPECT_TRUE(win.exists(c.expected)) << c.name;
        // The converter writes to the chosen name, so its absence shows that the file was renamed
        // rather than copied.
        EXPECT_FALSE(win.exists(c.out)) << c.name;
        const auto* summary = win.box(QStringLiteral("変換完了"));
        ASSERT_TRUE(summary) << c.name;
        EXPECT_TRUE(summary->text.startsWith(QStringLiteral("✅ 変換完了: ") + c.expected + QLatin1Char('\n'))) << c.name;
        // The line about the shape appears only when the converter reported a shape check.
        EXPECT_EQ(summary->text.contains(QStringLiteral("形の再現")), c.line3) << c.name;
    }
}

TEST(PdfConvertCommand, ACancelDuringTheSaveStillShowsTheSavedFile) {
    ConvertWindow win;
    const QString pdf = win.pdf();
    win.answers[QStringLiteral("変換完了")] = QMessageBox::No;
    const QString out = win.out_path;
    win.convert = [&win, out](const ConvertOptions& options) {
        // The user cancels while the file is being written: the cancel is
        // seen at the converter's last report, after the save.
        press_cancel(win->pdf_convert().progress_dialog());
        // The callback returns true once the queued cancel has arrived. The loop polls for at most
        // 500 × 10 ms, so a lost cancel fails the test after about five seconds instead of hanging
        // it.
        for (int i = 0; i < 500 && !options.progress_callback("DXF を保存中...", 90); ++i) QThread::msleep(10);
        docs_test::write_lines_dxf(out, 3);
        // A success in spite of the cancel: the file is written, so the command has to show it.
        ConversionResult r = win.result;
        return r;
    };
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    EXPECT_TRUE(win.exists(QStringLiteral("plan_(高).dxf")));
    EXPECT_TRUE(win.box(QStringLiteral("変換完了")));

    // A cancel before the save ends silently with no file.
    win.boxes.clear();
    win.out_path = win.dir.filePath("early.dxf");
    win.convert = [&win](const ConvertOptions& options) {
        press_cancel(win->pdf_convert().progress_dialog());
        ConversionResult r;
        // Here the converter obeys the cancel and writes nothing. Should the cancel never arrive,
        // the result is a plain failure without a text, whose box would fail the check below.
        for (int i = 0; i < 500; ++i) {
            if (options.progress_callback("PDF パスを抽出中...", 30)) {
                r.cancelled = true;
                r.error = "cancelled";
                break;
            }
            QThread::msleep(10);
        }
        return r;
    };
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    // The error text `cancelled` is set as well, yet no box appears: the flag counts before the
    // text.
    EXPECT_TRUE(win.boxes.empty());
    EXPECT_FALSE(win.exists(QStringLiteral("early_(高).dxf")));
}

TEST(PdfConvertCommand, AReplacedOlderResultIsKeptAndNamed) {
    // Backups are switched off, so the kept copy cannot come from the ordinary backup setting.
    settings_test::StoredSettings backups_off({{KEY_MAKE_BAK, false}});
    ConvertWindow win;
    const QString pdf = win.pdf();
    win.answers[QStringLiteral("変換完了")] = QMessageBox::No;
    // Placed under the marked name, since that is the file the conversion replaces, not the name
    // chosen in the save dialog.
    std::ofstream(win.dir.filePath("plan_(高).dxf").toStdString()) << "an older conversion";
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    ASSERT_TRUE(win.exists(QStringLiteral("plan_(高).dxf.bak")));
    std::ifstream kept(win.dir.filePath("plan_(高).dxf.bak").toStdString());
    std::string older;
    std::getline(kept, older);
    EXPECT_EQ(older, "an older conversion");
    const auto* summary = win.box(QStringLiteral("変換完了"));
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->text.contains(QStringLiteral("⚠ 警告:")));
    EXPECT_TRUE(summary->text.contains(QStringLiteral("plan_(高).dxf.bak")));
}

TEST(PdfConvertCommand, ATabStillShowingTheReplacedResultFollowsItsKeptCopy) {
    ConvertWindow win;
    const QString pdf = win.pdf();
    const QString marked = win.dir.filePath("plan_(高).dxf"), kept = marked + QStringLiteral(".bak");
    long long lines = 3;
    // `lines` is captured by reference: each run writes a different number of lines, and the count
    // then tells which conversion a file holds.
    win.convert = [&win, &lines](const ConvertOptions&) {
        docs_test::write_lines_dxf(win.out_path, lines);
        return win.result;
    };
    // Read by the loader the window uses; -1 when the file is not there.
    const auto line_count = [](const QString& path) -> long long {
        if (!QFileInfo::exists(path)) return -1;
        return static_cast<long long>(load_dxf(path.toStdString())->modelspace().size());
    };

    // The first result is opened and then changed; another drawing comes to the front.
    win.answers[QStringLiteral("変換完了")] = QMessageBox::Yes;
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    ASSERT_EQ(win->open_documents().size(), 1u);
    DocumentContext* older = win->open_documents()[0].get();
    // Changes the drawing directly, past the window's commands, so the unsaved mark and the
    // window's state are set by hand afterwards. The tab now holds four entities, the file three.
    dxf::add_line(older->doc()->modelspace(), {0, 0, 0}, {10, 5, 0});
    older->mark_unsaved();
    win->update_undo_redo_state();
    win->new_document();
    // The older drawing must be in the background, to show that its tab is found without being the
    // active one.
    ASSERT_EQ(win->active_document_index(), 1);

    // The second run of the same page and grade replaces the file even when
    // its result is not opened: the older tab now names the kept copy.
    lines = 5;
    win.answers[QStringLiteral("変換完了")] = QMessageBox::No;
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    EXPECT_EQ(line_count(marked), 5);
    // Three and not four: the kept copy is the former file, without the tab's unsaved line.
    EXPECT_EQ(line_count(kept), 3);
    ASSERT_EQ(win->open_documents().size(), 2u);
    ASSERT_TRUE(older->filepath());
    EXPECT_EQ(QString::fromStdString(*older->filepath()), kept);
    EXPECT_EQ(win->document_tabs()->tabText(0), QStringLiteral("plan_(高).dxf.bak *"));
    EXPECT_TRUE(older->is_modified()) << "the edits stay with the drawing";

    // Saving that tab asks for a name beside the kept copy, never the new result's.
    win->activate_document(0);
    EXPECT_TRUE(win->windowTitle().endsWith(QStringLiteral(" — plan_(高).dxf.bak *")));
    QString proposed;
    win->saving().save_dialog_hook = [&proposed](const QString&, const QString& path, const QString&) {
        proposed = path;
        // An empty path is a cancelled save dialog, so save_file() returns false and nothing is
        // written.
        return QString();
    };
    EXPECT_FALSE(win->saving().save_file());
    EXPECT_NE(QFileInfo(proposed).fileName(), QStringLiteral("plan_(高).dxf"));
    EXPECT_EQ(line_count(marked), 5);

    // Opening the new result gives it a tab of its own; the older one keeps its drawing.
    win.answers[QStringLiteral("変換完了")] = QMessageBox::Yes;
    lines = 7;
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    EXPECT_EQ(line_count(kept), 3);
    // The name ending in `.bak` belongs to the older tab and still holds three lines, so the
    // replaced five-line result moves on to the next free name, `.2.bak`.
    EXPECT_EQ(line_count(win.dir.filePath("plan_(高).dxf.2.bak")), 5);
    ASSERT_TRUE(win->context()->filepath());
    EXPECT_EQ(QString::fromStdString(*win->context()->filepath()), marked);
    EXPECT_EQ(win->document()->modelspace().size(), 7u);
    EXPECT_EQ(QString::fromStdString(*older->filepath()), kept);
    // Two tabs on one path could overwrite each other's work, so exactly one may name the new
    // result.
    int showing_new = 0;
    for (const auto& ctx : win->open_documents())
        if (ctx->filepath() && QString::fromStdString(*ctx->filepath()) == marked) ++showing_new;
    EXPECT_EQ(showing_new, 1);
}

TEST(PdfConvertCommand, AnEarlierResultChosenAsTheOutputLeavesItsTabOnTheOlderDrawing) {
    ConvertWindow win;
    const QString pdf = win.pdf();
    const QString marked = win.dir.filePath("plan_(高).dxf");
    long long lines = 3;
    win.convert = [&win, &lines](const ConvertOptions&) {
        docs_test::write_lines_dxf(win.out_path, lines);
        return win.result;
    };
    win.answers[QStringLiteral("変換完了")] = QMessageBox::Yes;
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    ASSERT_EQ(win->open_documents().size(), 1u);
    DocumentContext* older = win->open_documents()[0].get();
    ASSERT_TRUE(older->filepath());
    ASSERT_EQ(QString::fromStdString(*older->filepath()), marked);

    // The same page again, the earlier result chosen as the output: the
    // converter writes over it and the name already carries the marker.
    win.out_path = marked;
    lines = 5;
    win.answers[QStringLiteral("変換完了")] = QMessageBox::No;
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    EXPECT_EQ(load_dxf(marked.toStdString())->modelspace().size(), 5u);
    ASSERT_TRUE(older->filepath());
    // The tab's path moves although the output name needs no new marker.
    EXPECT_EQ(QString::fromStdString(*older->filepath()), marked + QStringLiteral(".bak"));
    EXPECT_EQ(older->doc()->modelspace().size(), 3u) << "the tab keeps the drawing it showed";

    // Saving it never proposes the new result's name.
    win->activate_document(0);
    QString proposed;
    win->saving().save_dialog_hook = [&proposed](const QString&, const QString& path, const QString&) {
        proposed = path;
        return QString();
    };
    EXPECT_FALSE(win->saving().save_file());
    // The kept name ends in `.bak`, so the proposal folds that into the base name and ends in
    // `.dxf` again, which differs from the new result's name.
    EXPECT_EQ(QFileInfo(proposed).fileName(), QStringLiteral("plan_(高)_bak.dxf"));
    EXPECT_EQ(load_dxf(marked.toStdString())->modelspace().size(), 5u);
}

TEST(PdfConvertCommand, AnEmptyPageIsToldAndStillMarked) {
    ConvertWindow win;
    const QString pdf = win.pdf();
    win.answers[QStringLiteral("変換完了")] = QMessageBox::No;
    // The conversion still counts as a success, so the file is written and gets the marker ー for
    // an unknown scale.
    win.result.is_empty = true;
    win.result.scale_confidence = "none";
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    ASSERT_GE(win.boxes.size(), 2u);
    // The order matters: the question about the empty page comes before the summary. The raster
    // step is off in this first half, so no request may follow from it.
    EXPECT_EQ(win.boxes[0].title, QStringLiteral("空ページ — ラスタ図面モードで再変換？"));
    EXPECT_TRUE(win.boxes[0].text.startsWith(QStringLiteral("このページからベクタ線を抽出できませんでした。")));
    EXPECT_EQ(win.boxes[1].title, QStringLiteral("変換完了"));
    EXPECT_TRUE(win.exists(QStringLiteral("plan_(ー).dxf")));
    EXPECT_TRUE(win->pdf_convert().raster_requests.empty());

    // With the raster conversion there, Yes hands the page over to the same output.
    win.steps = every_step();
    win.boxes.clear();
    win.answers[QStringLiteral("空ページ — ラスタ図面モードで再変換？")] = QMessageBox::Yes;
    win.method_setup = [](ScaleMethodDialog& d) { d.regions_check()->setChecked(true); };
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    ASSERT_EQ(win->pdf_convert().raster_requests.size(), 1u);
    const RasterRequest& r = win->pdf_convert().raster_requests[0];
    // The request carries the chosen name without a marker, as no vector result was kept under it.
    EXPECT_EQ(r.out_path, win.out_path);
    // No scale was picked by hand, and 0 stands for that in the request.
    EXPECT_EQ(r.denominator, 0.0);
    EXPECT_EQ(r.config, QStringLiteral("skeleton"));
    EXPECT_TRUE(r.extract_regions);
    // Only the question: after the hand-over there is no vector result to sum up.
    EXPECT_EQ(win.boxes.size(), 1u);
}

TEST(PdfConvertCommand, OpensTheDrawingAtItsScale) {
    struct Case {
        double factor;
        const char* confidence;
        QString scale;
    };
    // The scale is written with up to six significant digits, so 141.4213562 becomes 141.421. A
    // factor of 1.001 counts as 1:1, and a low confidence leaves the drawing at 1:1 even though
    // the factor is 100.
    for (const Case& c : {Case{100, "high", QStringLiteral("1:100")},
                          Case{141.4213562, "medium", QStringLiteral("1:141.421")},
                          Case{1.001, "high", QStringLiteral("1:1")}, Case{100, "low", QStringLiteral("1:1")}}) {
        // A new window for each case, so no scale set by an earlier one can carry over.
        ConvertWindow win;
        win.answers[QStringLiteral("変換完了")] = QMessageBox::Yes;
        win.result.scale_factor = c.factor;
        win.result.scale_confidence = c.confidence;
        win->pdf_convert().convert_pdf_to_dxf(win.pdf());
        ASSERT_TRUE(win->document()) << c.factor;
        EXPECT_EQ(win->dimension_settings().drawing_scale(), c.scale) << c.factor << c.confidence;
        // Comparing through std::string compares the characters; two `const char*` would compare
        // addresses.
        const QString mark = QString::fromStdString(std::string(c.confidence) == "high" ? "高" : c.confidence == std::string("medium") ? "中" : "低");
        EXPECT_TRUE(win->windowTitle().endsWith(QStringLiteral(" — plan_(") + mark + QStringLiteral(").dxf")))
            << win->windowTitle().toStdString();
        EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("✅ 変換完了: 線 3 本・文字 1 個"));
    }
}

TEST(PdfConvertCommand, AnOutputThatCannotBeReadIsTold) {
    ConvertWindow win;
    win.answers[QStringLiteral("変換完了")] = QMessageBox::Yes;
    win.convert = [&win](const ConvertOptions&) {
        std::ofstream(win.out_path.toStdString()) << "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nabc";
        return win.result;
    };
    // The loader is replaced by one that throws, so the outcome does not hang on how the reader
    // treats the broken text written above.
    win->opening().loader = [](const std::string&, const std::function<bool()>&) -> std::unique_ptr<dxf::Document> {
        throw UserError("読めません。");
    };
    win->pdf_convert().convert_pdf_to_dxf(win.pdf());
    ASSERT_TRUE(win.box(QStringLiteral("読み込みエラー")));
    // This box shows the message alone, without the type name that a failure inside the conversion
    // carries.
    EXPECT_EQ(win.box(QStringLiteral("読み込みエラー"))->text, QStringLiteral("変換した DXF を開けません:\n読めません。"));
    // A result that cannot be opened is still left on disk under its marked name.
    EXPECT_TRUE(win.exists(QStringLiteral("plan_(高).dxf")));
}

namespace {

/// The corpus conversions through the window with the real converter.
struct CorpusConvert : ConvertWindow {
    CorpusConvert() {
        // Replaces the fake converter set by the base but keeps recording the options, so the
        // checks on `converted` work here too.
        w->pdf_convert().converter = [this](const std::string& pdf, const std::string& out,
                                            const ConvertOptions& options) {
            converted.push_back(options);
            return pdf_vectorizer::PdfVectorizer().convert(pdf, out, options);
        };
        answers[QStringLiteral("変換完了")] = QMessageBox::Yes;
    }
    // Empty when no conversion was completed, so a check on the text fails instead of following a
    // null pointer.
    QString summary() const {
        const Box* b = box(QStringLiteral("変換完了"));
        return b ? b->text : QString();
    }
};

QString corpus_pdf(const char* name) {
    return QString::fromStdString(test::corpus_file(std::string("pdf/") + name).string());
}

} // namespace

TEST(PdfConvertCommand, TheBudgetsComeFromTheSettings) {
    ConvertWindow win;
    const QString pdf = win.pdf();
    win->pdf_convert().convert_pdf_to_dxf(pdf);
    ASSERT_EQ(win.converted.size(), 1u);
    // 1536 MiB, which is 1,610,612,736 bytes.
    EXPECT_EQ(win.converted[0].budgets.memory_bytes, std::uint64_t{1536} << 20);
    EXPECT_EQ(win.converted[0].time_budget_s, 180.0);
    // the cancel is asked inside the page's reading too
    EXPECT_TRUE(win.converted[0].stop_requested);
    struct Case {
        QVariant memory_mb, seconds;
        std::uint64_t bytes;
        double budget_s;
    };
    // Values that are no usable number fall back to the defaults, each setting by itself: text,
    // zero and negatives. `nan` does parse as a number, and it answers false to every comparison,
    // so it needs a test of its own.
    for (const Case& c : {Case{64, 2.5, std::uint64_t{64} << 20, 2.5}, Case{"abc", -3, std::uint64_t{1536} << 20, 180},
                          Case{0, "nan", std::uint64_t{1536} << 20, 180}}) {
        // Lives for one pass of the loop, so each case stores its own pair of values.
        const settings_test::StoredSettings stored{{MEMORY_BUDGET_KEY, c.memory_mb}, {TIME_BUDGET_KEY, c.seconds}};
        win.converted.clear();
        win->pdf_convert().convert_pdf_to_dxf(pdf);
        ASSERT_EQ(win.converted.size(), 1u);
        EXPECT_EQ(win.converted[0].budgets.memory_bytes, c.bytes) << c.memory_mb.toString().toStdString();
        EXPECT_EQ(win.converted[0].time_budget_s, c.budget_s) << c.seconds.toString().toStdString();
    }
}

TEST(PdfConvertCommand, AHostilePageIsToldAndTheOpenDrawingStaysAsItWas) {
    // A drawing with an unsaved change is open; a page of 100,000 nested
    // clips goes through the real converter with the window's budgets.
    ConvertWindow win;
    const QString drawing = win.dir.filePath("open.dxf");
    docs_test::write_lines_dxf(drawing, 5);
    win->opening().open_path_sync(drawing);
    ASSERT_TRUE(win->document());
    dxf::add_line(win->document()->modelspace(), {0, 0, 0}, {10, 5, 0});
    win->context()->mark_unsaved();
    // Kept to show later that the window still holds the very same object and not a reloaded copy.
    const dxf::Document* open_doc = win->document();
    const std::size_t entities = open_doc->modelspace().size();
    win->pdf_convert().converter = [](const std::string& pdf, const std::string& out, const ConvertOptions& options) {
        return pdf_vectorizer::PdfVectorizer().convert(pdf, out, options);
    };
    const QString hostile = win.dir.filePath("plan.pdf");
    // 100,000 levels against a limit of 1,000: the page must be refused with a message instead of
    // using up the stack or the memory.
    std::ofstream(hostile.toStdString(), std::ios::binary) << test::clip_nest_pdf(100'000);
    win->pdf_convert().convert_pdf_to_dxf(hostile);
    ASSERT_TRUE(win.box(QStringLiteral("変換失敗")));
    EXPECT_EQ(win.box(QStringLiteral("変換失敗"))->text,
              QStringLiteral("PDF の内容が大きすぎます: q … Q の入れ子 1,000 段超 (上限 1,000 段)"));
    EXPECT_FALSE(win.exists(QStringLiteral("plan.dxf")));
    EXPECT_EQ(win->open_documents().size(), 1u);
    // Has to hold before the next line: the old pointer may be followed only while the window
    // still owns that document.
    ASSERT_EQ(win->document(), open_doc);
    EXPECT_EQ(open_doc->modelspace().size(), entities);
    EXPECT_TRUE(win->context()->is_modified());
}

TEST(PdfConvertCorpus, EachSheetOpensAtWhatItsScaleSays) {
    PELMIO_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        int page;
        std::optional<double> manual;
        QString marked, scale_line, drawing_scale;
        std::vector<QString> lines;
    };
    // The marker joins the confidence in the scale with the grade of the shape. The last sheet has
    // no scale that could be found, yet it is converted at 1:1 with a warning and still gets a
    // high shape grade.
    const std::vector<Case> cases = {
        {"ajc_02_kanseikei_floor-plans.pdf", 0, std::nullopt, QStringLiteral("plan_(高・形高).dxf"),
         QStringLiteral("スケール: 1:100.0"), QStringLiteral("1:100"), {QStringLiteral("実寸: 42.0 m × 29.7 m")}},
        {"ajc_01_shikichizu_site-plan.pdf", 0, std::nullopt, QStringLiteral("plan_(中・形高).dxf"),
         QStringLiteral("スケール: 1:100.0"), QStringLiteral("1:100"), {}},
        {"mech_edocr2_Aufspannung_Ecke.pdf", 0, 2.0, QStringLiteral("plan_(高・形高).dxf"), QStringLiteral("スケール: 1:2.0"),
         QStringLiteral("1:2"), {}},
        {"mech_waterscope-cartridge_A3.pdf", 0, std::nullopt, QStringLiteral("plan_(ー・形高).dxf"),
         QStringLiteral("スケール: 縮尺不明 — 1:1 で出力"), QStringLiteral("1:1"), {QStringLiteral("⚠ 警告:")}},
    };
    for (const Case& c : cases) {
        // A new window and folder per sheet, as all of them write to `plan.dxf`.
        CorpusConvert win;
        win.page_answer = std::vector<int>{c.page};
        if (c.manual)
            win.method_setup = [&c](ScaleMethodDialog& d) {
                d.manual_button()->setChecked(true);
                d.scale_field()->setValue(*c.manual);
            };
        win->pdf_convert().convert_pdf_to_dxf(corpus_pdf(c.file));
        ASSERT_EQ(win.converted.size(), 1u) << c.file;
        EXPECT_EQ(win.converted[0].page_index, c.page) << c.file;
        const QString summary = win.summary();
        EXPECT_TRUE(summary.startsWith(QStringLiteral("✅ 変換完了: ") + c.marked)) << summary.toStdString();
        EXPECT_TRUE(summary.contains(c.scale_line)) << summary.toStdString();
        for (const QString& line : c.lines) EXPECT_TRUE(summary.contains(line)) << c.file << " " << line.toStdString();
        // The shape check runs by default and grades every sheet.
        EXPECT_TRUE(summary.contains(QStringLiteral("形の再現: 高  (再現 "))) << summary.toStdString();
        EXPECT_TRUE(win.exists(c.marked)) << c.file;
        ASSERT_TRUE(win->document()) << c.file;
        EXPECT_EQ(win->dimension_settings().drawing_scale(), c.drawing_scale) << c.file;
        EXPECT_TRUE(win->windowTitle().endsWith(QStringLiteral(" — ") + c.marked)) << c.file;
    }
}

TEST(PdfConvertCorpus, TwoPointsOnTheSitePlansBoundaryGiveItsScale) {
    PELMIO_REQUIRE_CORPUS();
    CorpusConvert win;
    win.method_setup = [](ScaleMethodDialog& d) { d.two_point_button()->setChecked(true); };
    // The boundary labelled 17.248 m is 172.48 mm of paper at 1:100; the
    // points are its ends as drawn, the length as typed.
    const double drawn_pt = 172.48 * 72.0 / 25.4;
    win.calibrations = {span(300, 200, 300 + drawn_pt, 200, 17248)};
    win->pdf_convert().convert_pdf_to_dxf(corpus_pdf("ajc_01_shikichizu_site-plan.pdf"));
    ASSERT_EQ(win.converted.size(), 1u);
    ASSERT_TRUE(win.converted[0].calibration);
    const QString summary = win.summary();
    ASSERT_FALSE(summary.isEmpty());
    // value(0) yields an empty string when no line matches. The number then reads as 0 and the
    // comparison fails with a message, where indexing an empty list would be an error.
    const QString scale_line = summary.split('\n').filter(QStringLiteral("スケール: 1:")).value(0);
    const double scale = scale_line.section(QStringLiteral("1:"), 1).section(' ', 0, 0).toDouble();
    EXPECT_NEAR(scale, 100.0, 0.5) << scale_line.toStdString();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("✅ 変換完了: plan_(高・形高).dxf"))) << summary.toStdString();
}

TEST(PdfConvertCorpus, MadePagesConvertAtRealSize) {
    CorpusConvert win;
    // A3 with a 100 mm line, at 1:1 by hand.
    const QString a3 = win.dir.filePath("a3.pdf");
    {
        test::PdfBuilder pdf;
        // From 100 to 383.4646 is 283.4646 points, and 283.4646 × 25.4 / 72 is 100 mm. The page of
        // 842 × 1191 points is A3 upright.
        pdf.add_page("0 0 0 RG 1 w 100 700 m 383.4646 700 l S", "/MediaBox [0 0 842 1191]");
        std::ofstream(a3.toStdString(), std::ios::binary) << pdf.bytes();
    }
    win.method_setup = [](ScaleMethodDialog& d) {
        d.manual_button()->setChecked(true);
        d.scale_field()->setValue(1.0);
    };
    win->pdf_convert().convert_pdf_to_dxf(a3);
    const QString summary = win.summary();
    // 297 × 420 mm at 1:1, in metres with one decimal.
    EXPECT_TRUE(summary.contains(QStringLiteral("実寸: 0.3 m × 0.4 m"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("LINE: 1 本"))) << summary.toStdString();
    ASSERT_TRUE(win->document());
    bool hundred = false;
    for (const dxf::EntityPtr& e : win->document()->modelspace().query_type("LINE")) {
        const auto a = std::get<dxf::Vec3>(*e->get("start")), b = std::get<dxf::Vec3>(*e->get("end"));
        // The length is taken from the end points in the drawing, so it checks the scaling of the
        // coordinates and not just the text of the summary. The tolerance is 0.05 mm.
        hundred = hundred || std::abs(std::hypot(b.x - a.x, b.y - a.y) - 100.0) < 0.05;
    }
    EXPECT_TRUE(hundred);
}

TEST(PdfConvertCorpus, AnImageOnlyPageIsToldAsEmpty) {
    CorpusConvert win;
    win.answers[QStringLiteral("変換完了")] = QMessageBox::No;
    const QString scan = win.dir.filePath("scan.pdf");
    {
        test::PdfBuilder pdf;
        // 4 × 4 pixels of 8-bit grey are exactly the 16 bytes given. The image goes in before the
        // page, because the page's resources need its object number.
        const int image = pdf.add_stream(std::string(16, '\x40'),
                                         "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                                         "/BitsPerComponent 8");
        // PDF draws an image into a unit square; the matrix enlarges it to 400 × 400 points at
        // (100, 200). No path is drawn, so there is nothing to turn into lines.
        pdf.add_page("q 400 0 0 400 100 200 cm /Im1 Do Q",
                     "/MediaBox [0 0 595 842] /Resources << /XObject << /Im1 " + std::to_string(image) + " 0 R >> >>");
        std::ofstream(scan.toStdString(), std::ios::binary) << pdf.bytes();
    }
    win->pdf_convert().convert_pdf_to_dxf(scan);
    ASSERT_GE(win.boxes.size(), 2u);
    EXPECT_EQ(win.boxes[0].title, QStringLiteral("空ページ — ラスタ図面モードで再変換？"));
    EXPECT_EQ(win.boxes[1].title, QStringLiteral("変換完了"));
    EXPECT_TRUE(win.summary().contains(QStringLiteral("LINE: 0 本")));
    // Neither the scale nor the shape could be graded, so both parts of the marker are ー.
    EXPECT_TRUE(win.exists(QStringLiteral("plan_(ー・形ー).dxf")));
}

// The converted house plan goes on to SXF: the export dialog starts at the
// scale the conversion found, and every form passes the independent reader
// with the counts the result box reports.
TEST(PdfConvertCorpus, TheConvertedHousePlanExportsAsSxfInEveryForm) {
    PELMIO_REQUIRE_CORPUS();
    CorpusConvert win;
    win.page_answer = std::vector<int>{0};
    win->pdf_convert().convert_pdf_to_dxf(corpus_pdf("ajc_02_kanseikei_floor-plans.pdf"));
    ASSERT_TRUE(win->document());
    std::vector<std::pair<bool, double>> opened;
    // Installed after the conversion, since it replaces the bench's handler for the page and
    // method dialogs.
    pelmio::fake_dialogs(*win.w).dialog = [&opened, &win](QDialog& dialog) {
        if (auto* sxf = dynamic_cast<SxfExportDialog*>(&dialog)) {
            // Reads the dialog as it starts, before anything is changed, to see which scale it
            // took over from the drawing.
            opened.emplace_back(sxf->manual_choice()->isChecked(), sxf->denom_field()->value());
            // The cast gives both returns of the lambda the same type, which the deduction of its
            // return type requires.
            return int(QDialog::Accepted);
        }
        return pelmio::fake_dialogs(*win.w).show_real(dialog);
    };
    const QString reader = QDir(QString::fromUtf8(test::test_data_dir())).filePath("../interop/sxf_reader.py");
    for (const char* name : {"plan.sfc", "plan.p21", "plan.p2z"}) {
        win.boxes.clear();
        win->sxf_export().save_dialog_hook = [&win, name](const QString&, const QString&, const QString&) {
            return std::make_pair(win.dir.filePath(name), QStringLiteral("SXF SFC (*.sfc)"));
        };
        win->sxf_export().export_sfc();
        const auto* done = win.box(QStringLiteral("SFCエクスポート完了"));
        ASSERT_TRUE(done) << name;
        EXPECT_TRUE(done->text.contains(QStringLiteral("縮尺: 1:100\n"))) << done->text.toStdString();
        QProcess check;
        check.start(QStringLiteral("python3"), {reader, win.dir.filePath(name)});
        // Also false when python3 could not be started, so a missing interpreter fails here and
        // not with a puzzling count later.
        ASSERT_TRUE(check.waitForFinished(120000)) << name;
        const QString said = QString::fromUtf8(check.readAllStandardOutput());
        EXPECT_EQ(check.exitCode(), 0) << said.toStdString();
        // "OK <file> {'line': n, ...}": the reader's count of shapes equals the box's
        long long shapes = 0;
        const QRegularExpression count(QStringLiteral("'(\\w+)': (\\d+)"));
        // Adds up every number of the printed dictionary: `{'line': 3, 'text': 1}` would give 4.
        for (auto it = count.globalMatch(said); it.hasNext();) shapes += it.next().captured(2).toLongLong();
        EXPECT_TRUE(done->text.contains(QStringLiteral("図形: %1 要素").arg(shapes))) << done->text.toStdString();
    }
    // One dialog for each of the three exports; the starting values are then checked for all of
    // them.
    ASSERT_EQ(opened.size(), 3u);
    for (const auto& [manual, value] : opened) {
        EXPECT_TRUE(manual);
        EXPECT_EQ(value, 100.0);
    }
}
