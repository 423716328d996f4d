// A scanned page converted from the window: the raster job runs behind the
// progress dialog with stand-in engines (a real page is tried in one test of
// its own), the saved file is graded and marked, the done box is answered by
// a hook, and the drawing opens at its scale; a two-point re-run, failures,
// cancels and the preview thumbnail are each seen.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProgressDialog>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>

#include "app/dimensions/dimension_settings_controller.h"
#include "app/pdf/pdf_convert_controller.h"
#include "app/pdf/scale_method_dialog.h"
#include "app/pdf/two_point_calibration_dialog.h"
#include "app/raster/raster_conversion.h"
#include "app/support/number_fields.h"
#include "app/support/status_bar.h"
#include "core/history/document_context.h"
#include "documents_support.h"
#include "settings_support.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/pdf_builder.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;
using batch_conversion::RasterJobEngines;
using batch_conversion::RasterJobRequest;
using batch_conversion::RasterJobResult;
using raster_vectorizer::RasterConvertResult;

namespace {

/// A window whose raster job converts with stand-ins and saves for real.
struct RasterWindow {
    // Declared before the window, so it is destroyed after it: members go in reverse order, and
    // the window's files still have their directory while the window closes.
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w;
    struct ShownBox {
        QString title, text;
    };
    std::vector<ShownBox> boxes;
    struct Done {
        QString summary;
        bool offer = false;
        QImage preview;
    };
    std::vector<Done> dones;
    // Answers for the done box, used from the front, one for each showing. Once the queue is empty
    // the box is answered with RASTER_CLOSE, so a test lists answers only as far as it cares.
    std::deque<QString> choices;
    std::vector<RasterJobRequest> jobs;
    std::vector<std::tuple<QString, int, QString>> reviews;
    // One entry is used for each two-point dialog that opens. An empty optional, like an empty
    // queue, rejects the dialog.
    std::deque<std::optional<pdf_scale::TwoPointCalibration>> calibrations;
    settings_test::StoredSettings last_distance{{"calib/last_real_mm", TwoPointCalibrationDialog::DEFAULT_REAL_MM}};
    /// What the stand-in converter gives.
    std::function<RasterConvertResult(const raster_convert::ConvertOptions&)> page;
    /// Extra engine changes before a job runs.
    std::function<void(RasterJobEngines&)> engines_setup;

    // Puts the recording hooks in place of the boxes, the dialogs, the job, the done box and the
    // review. The hooks capture `this`, so the fixture has to stay at the address where it was
    // built. They read `page`, `engines_setup`, `choices` and `calibrations` only when they run,
    // which is why a test may set those after construction.
    RasterWindow() {
        w = docs_test::window_in(dir);
        w->scene().scene_builder = docs_test::square_builder();
        fake_dialogs(*w).box = [this](QMessageBox::Icon, const QString& title, const QString& text,
                                      QMessageBox::StandardButtons) {
            boxes.push_back({title, text});
            return QMessageBox::Ok;
        };
        // Only the two-point dialog is answered from the queue. Every other dialog is handed to
        // show_real.
        fake_dialogs(*w).dialog = [this](QDialog& dialog) {
            if (auto* picks = dynamic_cast<TwoPointCalibrationDialog*>(&dialog)) return answer_calibration(*picks);
            return fake_dialogs(*w).show_real(dialog);
        };
        // The default page is an OCR-read 1:100 that the dimensions agree with. Its saved file
        // gets the 中 marker, the name that tests keeping this default look for.
        page = [](const raster_convert::ConvertOptions& o) { return scanned("ocr", 100.0, "agree", o.mode); };
        RasterConversion& r = w->raster_conversion();
        // Only the engines are replaced: the request is recorded and then goes through the real
        // run_raster_job, so naming, grading, cancelling and saving are the program's own.
        r.job = [this](const RasterJobRequest& request, const pdf_vectorizer::ProgressCallback& progress,
                       const std::function<bool()>& cancelled) {
            jobs.push_back(request);
            RasterJobEngines e;
            // The path and page index are ignored, so the result depends on the options alone.
            // `page` is looked up at the call, not copied here.
            e.convert = [this](const std::string&, int, const raster_convert::ConvertOptions& o) { return page(o); };
            e.close_regions = [](const std::vector<region_closer::LineRecord>&, const region_closer::RegionOptions&) {
                region_closer::RegionResult regions;
                regions.success = true;
                // Exactly one polygon and one bridge, which the summary then counts as 1 個 and 1 本
                // when regions are asked for.
                regions.polygons = {{{0, 0}, {1000, 0}, {1000, 1000}}};
                regions.bridges = {{{0, 0}, {0, 800}}};
                return regions;
            };
            if (engines_setup) engines_setup(e);
            return batch_conversion::run_raster_job(request, progress, cancelled, e);
        };
        r.done_choice_hook = [this](const QString& summary, bool offer, const QImage& preview) {
            dones.push_back({summary, offer, preview});
            // Closing is the answer that ends the run. Answering RASTER_RECALIB by default would
            // open the two-point dialog instead.
            if (choices.empty()) return RASTER_CLOSE;
            const QString next = choices.front();
            choices.pop_front();
            return next;
        };
        r.open_raster_review = [this](const QString& pdf, int page_index, const QString& config) {
            reviews.emplace_back(pdf, page_index, config);
        };
    }
    // Lets a test write `win->` for the window's own methods and `win.` for the recorded lists and
    // queues.
    MainWindow* operator->() const { return w.get(); }

    // Builds a successful result as if read from a 300 dpi A4 page. Lengths are real millimetres,
    // which is paper size times the scale: with a denominator of 100 the 210 by 297 page becomes
    // 21000 by 29700. Without a denominator the factor is 1 and everything stays at paper size.
    static RasterConvertResult scanned(const std::string& source, std::optional<double> denom, const char* verdict,
                                       const std::string& mode) {
        RasterConvertResult r;
        r.success = true;
        r.scale_source = source;
        r.scale_denom = denom;
        // A pixel at 300 dpi is 25.4 / 300 = 0.0847 mm of paper, so at 1:100 it stands for 8.47
        // mm.
        r.px_to_mm = 25.4 / 300 * denom.value_or(1.0);
        r.page_size_mm = {210.0 * denom.value_or(1.0), 297.0 * denom.value_or(1.0)};
        // Forty upright lines, the number the status bar test expects. On paper x runs from 20 to
        // 20 + 39 * 4 = 176 and y from 30 to 250, so they stay inside the page at every scale.
        for (int i = 0; i < 40; ++i)
            r.segments_mm.push_back({{(20 + i * 4) * denom.value_or(1.0), 30 * denom.value_or(1.0)},
                                     {(20 + i * 4) * denom.value_or(1.0), 250 * denom.value_or(1.0)}});
        // A null verdict leaves dim_calib out altogether, which stands for a page whose dimensions
        // gave no measure. The raw denominator stays 100.2 whatever scale is passed in.
        if (verdict) r.stats["dim_calib"] = {{"verdict", verdict}, {"denom_raw", 100.2}};
        r.source_pdf = "plan.pdf";
        r.source_page = 0;
        r.source_mode = mode;
        return r;
    }

    // Plays the user in the two-point dialog: two picks, the real distance, then OK. The return
    // value is what the dialog hook passes back as the dialog's result.
    int answer_calibration(TwoPointCalibrationDialog& d) {
        if (calibrations.empty() || !calibrations.front()) {
            if (!calibrations.empty()) calibrations.pop_front();
            return QDialog::Rejected;
        }
        // Copied before pop_front, because popping destroys the element that a reference would
        // still point at.
        const pdf_scale::TwoPointCalibration next = *calibrations.front();
        calibrations.pop_front();
        // The picks are kept in page points and multiplied by the dialog's zoom, so a test's
        // numbers hold at whatever zoom the dialog opens with.
        d.add_point(QPointF(next.x1, next.y1) * d.zoom());
        d.add_point(QPointF(next.x2, next.y2) * d.zoom());
        d.distance_field()->setValue(next.real_mm);
        d.accept();
        // Read from the dialog instead of a fixed Accepted, so the caller sees what accept()
        // really left behind.
        return d.result();
    }

    QString pdf() {
        test::PdfBuilder builder;
        builder.add_page("0 0 0 RG 100 100 m 400 100 l S");
        const QString path = dir.filePath(QStringLiteral("plan.pdf"));
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before the path is returned.
        std::ofstream(path.toStdString(), std::ios::binary) << builder.bytes();
        return path;
    }
    // A request with regions on and no axis correction. A denominator of 0 means that no scale was
    // given and the page has to supply one. The output name is the plain plan.dxf; the grade
    // marker is added by the run, so tests look for plan_(中).dxf and the like.
    RasterRequest request(const QString& config = QStringLiteral("skeleton"), double denominator = 0.0) {
        return {pdf(), 0, dir.filePath(QStringLiteral("plan.dxf")), denominator, config, true, true, std::nullopt};
    }
    // Gives the first box with this title, or null if none was shown. The pointer leads into
    // `boxes` and is good only until another box is recorded, since the vector may then move its
    // elements.
    const ShownBox* box(const QString& title) const {
        for (const ShownBox& b : boxes)
            if (b.title == title) return &b;
        return nullptr;
    }
    bool exists(const QString& name) const { return QFileInfo::exists(dir.filePath(name)); }
};

/// The cancel button of the progress dialog, pressed from the worker thread.
void press_raster_cancel(QProgressDialog* dialog) {
    // The call is queued, so the signal is emitted on the dialog's own thread once its event loop
    // gets to it, not on the thread that calls this. It returns at once, before the cancel has
    // taken effect.
    QMetaObject::invokeMethod(dialog, [dialog] { emit dialog->canceled(); }, Qt::QueuedConnection);
}

} // namespace

TEST(RasterConversionWindow, TheScanIsOfferedAndHandedOverFromTheDialog) {
    EXPECT_TRUE(available_conversion_steps().raster);
    RasterWindow win;
    // The window's hand-off reaches the raster run, not a recorder.
    win->pdf_convert().run_raster_conversion(win.request(QStringLiteral("faceline"), 50.0));
    ASSERT_EQ(win.jobs.size(), 1u);
    EXPECT_EQ(win.jobs[0].config, "faceline");
    EXPECT_EQ(win.jobs[0].denominator, 50.0);
    // An entry here would mean that the request had only been noted down instead of being run.
    EXPECT_TRUE(win->pdf_convert().raster_requests.empty());
}

// Follows a typed scale all the way through. The 100 of the request reaches the converter as
// scale_denom and comes back with the source "manual", which is graded 高. With that grade the
// two-point re-run is not offered, the marker goes into the file name, and opening the result sets
// the drawing scale to 1:100.
TEST(RasterConversionWindow, AManualScaleIsHighWithAYesNoBoxAndOpensAtItsScale) {
    RasterWindow win;
    win.page = [](const raster_convert::ConvertOptions& o) {
        return RasterWindow::scanned("manual", o.scale_denom, nullptr, o.mode);
    };
    win.choices = {RASTER_OPEN};
    win->raster_conversion().run_raster_conversion(win.request(QStringLiteral("skeleton"), 100.0));
    ASSERT_EQ(win.dones.size(), 1u);
    EXPECT_FALSE(win.dones[0].offer);
    EXPECT_FALSE(win.dones[0].preview.isNull()) << "the page is a real PDF";
    EXPECT_LE(win.dones[0].preview.width(), 460);
    EXPECT_LE(win.dones[0].preview.height(), 320);
    const QStringList lines = win.dones[0].summary.split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0], QStringLiteral("✅ ラスタ変換完了: plan_(高).dxf"));
    EXPECT_EQ(lines[1], QStringLiteral("信頼度: 高"));
    EXPECT_EQ(lines[4], QStringLiteral("縮尺: 1:100  (手動/2点)"));
    EXPECT_TRUE(lines.contains(QStringLiteral("閉領域(求積用): 1 個 (レイヤ PELMIO_REGION)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("開口部ブリッジ: 1 本の仮境界 (レイヤ PELMIO_BRIDGE・橙)")));
    EXPECT_TRUE(win.exists(QStringLiteral("plan_(高).dxf")));
    // The plain name that was requested must not be left beside the marked file.
    EXPECT_FALSE(win.exists(QStringLiteral("plan.dxf")));
    EXPECT_EQ(win->dimension_settings().drawing_scale(), QStringLiteral("1:100"));
    EXPECT_TRUE(win->windowTitle().endsWith(QStringLiteral(" — plan_(高).dxf")));
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("✅ ラスタ変換完了: 40 本の線分 + 閉領域 1 個"));
    EXPECT_TRUE(win.reviews.empty()) << "only the graph configurations open the review";
    EXPECT_TRUE(win.boxes.empty());
}

// Each case is a scale source with a verdict, and the grade follows from the pair: "adopted" gives
// 中, "mismatch" gives 低, and no verdict gives ー, with or without a scale. In all four the re-run
// is offered, unlike for a manual scale.
TEST(RasterConversionWindow, GradesMarkTheFileAndOfferTheTwoPointReRun) {
    struct Case {
        const char* source;
        const char* verdict;
        std::optional<double> denom;
        QString file, scale_line;
    };
    // The summary shows whole denominators, so 141.4 is told as 1:141. With no scale found the
    // line names paper size instead.
    const Case cases[] = {
        {"ocr", "adopted", 141.4, QStringLiteral("plan_(中).dxf"), QStringLiteral("縮尺: 1:141  (表題OCR)")},
        {"ocr", "mismatch", 100.0, QStringLiteral("plan_(低).dxf"), QStringLiteral("縮尺: 1:100  (表題OCR)")},
        {"text", nullptr, 50.0, QStringLiteral("plan_(ー).dxf"), QStringLiteral("縮尺: 1:50  (text)")},
        {"none", nullptr, std::nullopt, QStringLiteral("plan_(ー).dxf"), QStringLiteral("縮尺: 検出失敗 (紙寸 1:1)")},
    };
    for (const Case& c : cases) {
        RasterWindow win;
        win.page = [&c](const raster_convert::ConvertOptions& o) {
            return RasterWindow::scanned(c.source, c.denom, c.verdict, o.mode);
        };
        // Taken before the run, because the case without a scale has to leave exactly this value
        // in place after the file is opened.
        const QString before = win->dimension_settings().drawing_scale();
        win.choices = {RASTER_OPEN};
        win->raster_conversion().run_raster_conversion(win.request(QStringLiteral("graph")));
        ASSERT_EQ(win.dones.size(), 1u) << c.source;
        EXPECT_TRUE(win.dones[0].offer) << c.source;
        EXPECT_TRUE(win.dones[0].summary.startsWith(QStringLiteral("✅ ラスタ変換完了: ") + c.file)) << c.source;
        EXPECT_TRUE(win.dones[0].summary.split(QLatin1Char('\n')).contains(c.scale_line))
            << win.dones[0].summary.toStdString();
        EXPECT_TRUE(win.exists(c.file)) << c.source;
        if (!c.denom) {
            EXPECT_EQ(win->dimension_settings().drawing_scale(), before) << "no scale leaves it";
        }
        ASSERT_EQ(win.reviews.size(), 1u) << "the graph configuration opens its review";
        EXPECT_EQ(std::get<2>(win.reviews[0]), QStringLiteral("graph"));
    }
}

// The first run has no scale given and ends as 1:141.4 with the 中 marker. Its done box is answered
// with a re-run, the picks give 1:100, and the second run comes back as manual with the 高 marker.
TEST(RasterConversionWindow, TheTwoPointReRunTakesTheNewScaleAndReplacesTheMarker) {
    RasterWindow win;
    // Tells the two runs apart by the option alone: 0 on the first, the picked scale on the
    // second.
    win.page = [](const raster_convert::ConvertOptions& o) {
        return o.scale_denom > 0 ? RasterWindow::scanned("manual", o.scale_denom, nullptr, o.mode)
                                 : RasterWindow::scanned("ocr", 141.4, "adopted", o.mode);
    };
    // 72 pt apart is 25.4 mm of paper; 2540 mm real gives 1:100.
    win.calibrations = {pdf_scale::TwoPointCalibration{100, 100, 172, 100, 2540}};
    RasterRequest request = win.request(QStringLiteral("faceline"));
    // Set only so that the check on the second job can show it being dropped; the configuration
    // and the regions choice are carried over.
    request.axis_correction = std::pair{1.02, 0.98};
    win.choices = {RASTER_RECALIB, RASTER_CLOSE};
    win->raster_conversion().run_raster_conversion(request);
    ASSERT_EQ(win.jobs.size(), 2u);
    EXPECT_NEAR(win.jobs[1].denominator, 100.0, 1e-6);
    EXPECT_EQ(win.jobs[1].config, "faceline");
    EXPECT_TRUE(win.jobs[1].extract_regions);
    EXPECT_FALSE(win.jobs[1].axis_correction);
    // The re-run is aimed at the already marked file, not at plan.dxf. The old marker therefore
    // has to be swapped: adding to it would leave two markers in the name.
    EXPECT_EQ(QFileInfo(QString::fromStdString(win.jobs[1].out_path)).fileName(), QStringLiteral("plan_(中).dxf"));
    ASSERT_EQ(win.dones.size(), 2u);
    EXPECT_FALSE(win.dones[1].offer);
    EXPECT_TRUE(win.exists(QStringLiteral("plan_(高).dxf")));
    EXPECT_FALSE(win.exists(QStringLiteral("plan_(中).dxf"))) << "the new marker replaces the old one";
    EXPECT_EQ(win->open_documents().size(), 1u) << "closing opened nothing";

    // Cancelled picks: nothing more happens and the file stays unopened.
    RasterWindow again;
    again.page = win.page;
    again.choices = {RASTER_RECALIB};
    // No calibration was queued in this window, so the two-point dialog is rejected and no second
    // job may start.
    again->raster_conversion().run_raster_conversion(again.request());
    EXPECT_EQ(again.jobs.size(), 1u);
    EXPECT_TRUE(again.exists(QStringLiteral("plan_(中).dxf")));
}

// Both runs use the default page, so both are graded 中 and want the same file name while the first
// result is still open. The first file is kept as .bak and its tab follows it there, so that
// saving the earlier tab does not go to the newer drawing's path.
TEST(RasterConversionWindow, AnotherConfigurationOfThePageLeavesTheEarlierTabOnItsKeptCopy) {
    RasterWindow win;
    win.choices = {RASTER_OPEN, RASTER_OPEN};
    win->raster_conversion().run_raster_conversion(win.request(QStringLiteral("skeleton")));
    ASSERT_EQ(win->open_documents().size(), 1u);
    // A plain pointer to the context itself. It stays good when the second document is added,
    // because the list holds pointers and growing it does not move the contexts.
    DocumentContext* first = win->open_documents()[0].get();
    const std::size_t first_count = first->doc()->modelspace().size();

    // The graph configuration grades the same: its result takes the name.
    win->raster_conversion().run_raster_conversion(win.request(QStringLiteral("graph")));
    const QString marked = win.dir.filePath(QStringLiteral("plan_(中).dxf"));
    ASSERT_TRUE(win.exists(QStringLiteral("plan_(中).dxf.bak")));
    ASSERT_EQ(win->open_documents().size(), 2u);
    EXPECT_EQ(QString::fromStdString(first->filepath().value_or("")), marked + QStringLiteral(".bak"));
    EXPECT_EQ(win->document_tabs()->tabText(0), QStringLiteral("plan_(中).dxf.bak"));
    EXPECT_EQ(first->doc()->modelspace().size(), first_count) << "the earlier drawing is left as it was";
    EXPECT_EQ(win->active_document_index(), 1);
    EXPECT_EQ(QString::fromStdString(win->context()->filepath().value_or("")), marked);
    EXPECT_EQ(win->document_tabs()->tabText(1), QStringLiteral("plan_(中).dxf"));
    EXPECT_EQ(win.reviews.size(), 1u);
}

// Each block has its own window, so a box found by title can only come from that failure. The four
// cases are an error with a text, an error without one, a save that fails after a good conversion,
// and an exception.
TEST(RasterConversionWindow, FailuresAreToldInTheirBoxes) {
    {
        RasterWindow win;
        win.page = [](const raster_convert::ConvertOptions&) {
            RasterConvertResult r;
            r.error = "PDF を開けません: no such file";
            return r;
        };
        win->raster_conversion().run_raster_conversion(win.request());
        ASSERT_TRUE(win.box(QStringLiteral("変換失敗")));
        EXPECT_EQ(win.box(QStringLiteral("変換失敗"))->text, QStringLiteral("PDF を開けません: no such file"));
        EXPECT_TRUE(win.dones.empty());
    }
    {
        RasterWindow win;
        // A blank result has no error text, so the box has to fall back on a general message
        // instead of staying empty.
        win.page = [](const raster_convert::ConvertOptions&) { return RasterConvertResult{}; };
        win->raster_conversion().run_raster_conversion(win.request());
        ASSERT_TRUE(win.box(QStringLiteral("変換失敗")));
        EXPECT_EQ(win.box(QStringLiteral("変換失敗"))->text, QStringLiteral("不明なエラーが発生しました"));
    }
    {
        RasterWindow win;
        RasterRequest request = win.request();
        // The folder in this path was never created. The conversion succeeds with the default
        // page, and only writing the file fails.
        request.out_path = win.dir.filePath(QStringLiteral("無い/plan.dxf"));
        win->raster_conversion().run_raster_conversion(request);
        ASSERT_TRUE(win.box(QStringLiteral("保存エラー")));
        EXPECT_TRUE(win.box(QStringLiteral("保存エラー"))->text.startsWith(QStringLiteral("DXF を保存できません:\n")));
        EXPECT_TRUE(win.dones.empty());
    }
    {
        RasterWindow win;
        win.page = [](const raster_convert::ConvertOptions&) -> RasterConvertResult {
            // Thrown inside the job, and it has to end up in a box rather than escape the run.
            // Only the start of the text is checked.
            throw std::runtime_error("壊れた頁");
        };
        win->raster_conversion().run_raster_conversion(win.request());
        ASSERT_TRUE(win.box(QStringLiteral("変換エラー")));
        EXPECT_TRUE(win.box(QStringLiteral("変換エラー"))
                        ->text.startsWith(QStringLiteral("ラスタ変換中にエラーが発生しました:\n")));
    }
}

// The outcome turns on which side of the save the cancel falls. While converting, it leaves no
// file, no box and no done box. Once saving has begun the file is written anyway, so the result is
// offered as usual.
TEST(RasterConversionWindow, ACancelBeforeTheSaveIsSilentAfterItTheFileIsOffered) {
    {
        RasterWindow win;
        win.page = [&win](const raster_convert::ConvertOptions& o) {
            press_raster_cancel(win->raster_conversion().progress_dialog());
            // The cancel is only queued, so the converter waits here to let the dialog's thread
            // deliver it. Returning at once could let the job reach the save first.
            QThread::msleep(100);
            return RasterWindow::scanned("ocr", 100.0, "agree", o.mode);
        };
        win->raster_conversion().run_raster_conversion(win.request());
        EXPECT_TRUE(win.boxes.empty());
        EXPECT_TRUE(win.dones.empty());
        EXPECT_FALSE(win.exists(QStringLiteral("plan.dxf")));
        EXPECT_FALSE(win.exists(QStringLiteral("plan_(中).dxf")));
    }
    {
        RasterWindow win;
        win.engines_setup = [&win](RasterJobEngines& e) {
            e.save = [&win](dxf::Document& doc, const std::string& path) {
                press_raster_cancel(win->raster_conversion().progress_dialog());
                QThread::msleep(100);
                // The real save runs after the cancel has been pressed, so a finished file exists
                // although the job was cancelled.
                batch_conversion::save_raster_dxf(doc, path);
            };
        };
        win->raster_conversion().run_raster_conversion(win.request());
        EXPECT_TRUE(win.boxes.empty());
        ASSERT_EQ(win.dones.size(), 1u) << "the saved result wins over the late cancel";
        EXPECT_TRUE(win.exists(QStringLiteral("plan_(中).dxf")));
        EXPECT_FALSE(win.exists(QStringLiteral("plan.dxf")));
    }
}

// This configuration never becomes a raster job: the request is passed on to the redraw hook,
// scale included. With no hook set one box is shown instead, and `jobs` stays empty both times.
TEST(RasterConversionWindow, TheRedrawConfigurationGoesToTheRedraw) {
    RasterWindow win;
    // Until the redraw is given, choosing it is told, not silently dropped.
    win->raster_conversion().run_raster_redraw = nullptr;
    win->raster_conversion().run_raster_conversion(win.request(QStringLiteral("redraw"), 100.0));
    ASSERT_EQ(win.boxes.size(), 1u);
    EXPECT_TRUE(win.jobs.empty());
    std::vector<RasterRequest> redraws;
    win->raster_conversion().run_raster_redraw = [&redraws](const RasterRequest& r) { redraws.push_back(r); };
    win->raster_conversion().run_raster_conversion(win.request(QStringLiteral("redraw"), 100.0));
    ASSERT_EQ(redraws.size(), 1u);
    EXPECT_EQ(redraws[0].denominator, 100.0);
    EXPECT_TRUE(win.jobs.empty());
}

TEST(RasterPreview, SegmentsAreDrawnInBlueOverTheLightenedPage) {
    RasterWindow win;
    const QString pdf = win.pdf();
    // Millimetres of paper for one pixel at 300 dpi, with no drawing scale in it, because the
    // segment below is given in paper millimetres too.
    const double px_to_mm = 25.4 / 300;
    // A vertical line near the page's left edge, in paper millimetres.
    const std::vector<dxf::Segment> segments{{{30, 30}, {30, 250}}};
    const QImage image = build_raster_preview_pixmap(pdf, 0, segments, px_to_mm);
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(image.width(), 460);
    EXPECT_LE(image.height(), 320);
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The page has only black on white, where blue and red are about equal. A pixel whose
            // blue is more than 60 above its red can therefore only come from the drawn segment.
            if (c.blue() > c.red() + 60) ++blue;
        }
    EXPECT_GT(blue, 20);
    // Without segments, without a usable pixel size or without a readable file there is no preview
    // at all, and the caller gets a null image.
    EXPECT_TRUE(build_raster_preview_pixmap(pdf, 0, {}, px_to_mm).isNull());
    EXPECT_TRUE(build_raster_preview_pixmap(pdf, 0, segments, 0.0).isNull());
    EXPECT_TRUE(build_raster_preview_pixmap(win.dir.filePath(QStringLiteral("gone.pdf")), 0, segments, px_to_mm).isNull());
}

namespace {

/// The real job on an image-only PDF of `scan` (300 dpi), no vision model
/// server on this machine; the done box's summary and offer are recorded.
struct RealScan : RasterWindow {
    explicit RealScan(const cv::Mat& scan, const char* name) {
        w->raster_conversion().job = [this](const RasterJobRequest& request,
                                            const pdf_vectorizer::ProgressCallback& progress,
                                            const std::function<bool()>& cancelled) {
            jobs.push_back(request);
            // The engines argument is left out, so the defaults do the converting, the region
            // closing and the saving.
            return batch_conversion::run_raster_job(request, progress, cancelled);
        };
        path = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".pdf"));
        std::ofstream(path.toStdString(), std::ios::binary) << test::image_only_pdf(scan, 300);
    }
    QString path;
    QStringList lines(std::size_t i) const { return dones.at(i).summary.split(QLatin1Char('\n')); }
};

} // namespace

// The corpus plan scanned clean at A3, and the same sheet reduced to A4 on
// the copier: the title band's 1:100 is read on both, and the labels'
// measure confirms it on the clean sheet and overrules it on the copy, where
// two picks on the outer walls' 5,915 span give 1:141.4.
TEST(RasterConversionRealScan, CleanAndReducedPlan) {
    PELMIO_REQUIRE_CORPUS();
    const cv::Mat& clean = test::clean_plan_scan(test::corpus_dir().string(), 300);
    ASSERT_FALSE(clean.empty());
    {
        RealScan win(clean, "clean");
        win.choices = {RASTER_CLOSE};
        win->raster_conversion().run_raster_conversion(
            {win.path, 0, win.dir.filePath(QStringLiteral("clean.dxf")), 0.0, QStringLiteral("skeleton"), false,
             false, std::nullopt});
        ASSERT_EQ(win.dones.size(), 1u) << (win.boxes.empty() ? "" : win.boxes[0].text.toStdString());
        const QStringList lines = win.lines(0);
        std::cout << "[raster window] clean: " << win.dones[0].summary.toStdString() << "\n";
        EXPECT_EQ(lines[0], QStringLiteral("✅ ラスタ変換完了: clean_(中).dxf"));
        EXPECT_EQ(lines[4], QStringLiteral("縮尺: 1:100  (表題OCR)"));
        EXPECT_TRUE(win.dones[0].offer);
        EXPECT_TRUE(win.exists(QStringLiteral("clean_(中).dxf")));
        EXPECT_TRUE(win.boxes.empty());
    }
    // A white sheet of the full size, so the shrunken plan keeps its blank margin as a copier
    // would leave it.
    cv::Mat reduced(clean.size(), CV_8U, cv::Scalar(255));
    cv::Mat small;
    // Each side shrinks by 1 / √2 = 0.7071, the step from A3 to A4. A plan drawn at 1:100 then
    // measures 100 * 1.414 = 1:141.4, although its title still says 1:100.
    cv::resize(clean, small, cv::Size(), 1 / std::sqrt(2.0), 1 / std::sqrt(2.0), cv::INTER_AREA);
    // The rectangle is a view into the top left corner of the white sheet. It has to match the
    // size and type of the small image, or copyTo would allocate a new image and leave the sheet
    // blank.
    small.copyTo(reduced(cv::Rect(0, 0, small.cols, small.rows)));
    RealScan win(reduced, "reduced");
    // 5,915 at 1:141.4 is 41.8 mm of the copy: two picks that far apart.
    const double span_pt = 5915.0 / (100.0 * std::sqrt(2.0)) / 25.4 * 72.0;
    win.calibrations = {pdf_scale::TwoPointCalibration{200, 300, 200 + span_pt, 300, 5915}};
    win.choices = {RASTER_RECALIB, RASTER_CLOSE};
    win->raster_conversion().run_raster_conversion({win.path, 0, win.dir.filePath(QStringLiteral("reduced.dxf")), 0.0,
                                                    QStringLiteral("skeleton"), false, false, std::nullopt});
    ASSERT_EQ(win.dones.size(), 2u) << (win.boxes.empty() ? "" : win.boxes[0].text.toStdString());
    std::cout << "[raster window] reduced: " << win.dones[0].summary.toStdString() << "\n";
    EXPECT_TRUE(win.dones[0].offer) << "the button is offered";
    // Either grade is accepted for the copy, but not 高: the first run must not look certain of the
    // 1:100 in the title.
    EXPECT_TRUE(win.lines(0)[1] == QStringLiteral("信頼度: 中") || win.lines(0)[1] == QStringLiteral("信頼度: 低"));
    ASSERT_EQ(win.jobs.size(), 2u);
    EXPECT_NEAR(win.jobs[1].denominator, 141.42, 0.05);
    EXPECT_EQ(win.lines(1)[4], QStringLiteral("縮尺: 1:141  (手動/2点)"));
    EXPECT_TRUE(win.exists(QStringLiteral("reduced_(高).dxf")));
    EXPECT_TRUE(win.boxes.empty());
}

// Mechanical sheets carry no room plan and often no scale: the window tells
// a scale or "ー", never an error box.
TEST(RasterConversionRealScan, MechanicalSheetsGiveAScaleOrNone) {
    // The sheets have no known right scale, so the test fixes only the form of the scale line and
    // that the run completes. No answer is queued, so each done box is simply closed.
    PELMIO_REQUIRE_CORPUS();
    for (const char* name : {"mech_edocr2_Aufspannung_Ecke.pdf", "mech_waterscope-cartridge_A3.pdf"}) {
        const cv::Mat scan = test::clean_scan(test::corpus_file(std::string("pdf/") + name).string(), 0, 150);
        RealScan win(scan, "mech");
        win->raster_conversion().run_raster_conversion({win.path, 0, win.dir.filePath(QStringLiteral("mech.dxf")), 0.0,
                                                        QStringLiteral("faceline"), true, false, std::nullopt});
        // Checked before the number of results, because the next check stops the test and the
        // box's text, which tells why the run failed, would not be printed.
        EXPECT_TRUE(win.boxes.empty()) << name << ": " << (win.boxes.empty() ? "" : win.boxes[0].text.toStdString());
        ASSERT_EQ(win.dones.size(), 1u) << name;
        const QString scale = win.lines(0)[4];
        std::cout << "[raster window] " << name << ": " << win.lines(0)[1].toStdString() << " " << scale.toStdString()
                  << "\n";
        EXPECT_TRUE(scale == QStringLiteral("縮尺: 検出失敗 (紙寸 1:1)") || scale.startsWith(QStringLiteral("縮尺: 1:")))
            << name << " " << scale.toStdString();
    }
}
