/*
 * Drives the PDF cleaning dialog: picking input and output, the run, its log, status line and
 * message boxes, and the ways the main window opens it. A bench answers the file dialogs, boxes
 * and cleaning job through hooks, so a test sets its answers first, calls the dialog's methods,
 * then reads the widgets and the recorded boxes and jobs. One test removes the fake job to clean
 * generated PDFs for real, and the last one works on a whole window instead of the bench.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <fstream>
#include <thread>
#include <vector>

#include "app/command_table/command_table.h"
#include "app/pdf/pdf_cleaning_dialog.h"
#include "core/base/user_error.h"
#include "documents_support.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "tests/modules/pdf/pdf_backend/pdf_builder.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;
using pdf_image_cleaner::CleaningPreset;
using pdf_image_cleaner::CleanPdfResult;

namespace {

/// The dialog with its boxes, file dialogs and job answered by the test.
struct CleaningBench {
    QTemporaryDir dir;
    FakeDialogHost host{nullptr};
    struct ShownBox {
        QMessageBox::Icon icon;
        QString title, text;
    };
    std::vector<ShownBox> boxes;
    std::vector<CleaningJob> jobs;
    QString open_answer;
    QString save_answer;
    QString proposed;
    /// The job's answer; a success of one page unless set.
    std::function<CleanPdfResult(const CleaningJob&)> answer;
    // Declared last so that it is destroyed first, while the host, the folder and the answers its
    // hooks read still exist.
    std::unique_ptr<PdfCleaningDialog> d;

    // Every hook captures `this`, so a bench must stay where it was built. The answers are read
    // when a hook runs, which lets a test change them between two calls on the same dialog.
    CleaningBench() {
        host.box = [this](QMessageBox::Icon icon, const QString& title, const QString& text,
                          QMessageBox::StandardButtons) {
            boxes.push_back({icon, title, text});
            return QMessageBox::Ok;
        };
        d = std::make_unique<PdfCleaningDialog>(host);
        d->open_dialog_hook = [this] { return open_answer; };
        d->save_dialog_hook = [this](const QString& p) {
            // Kept before the answer is returned, so a test can see the suggested path even when
            // it chooses another one.
            proposed = p;
            return save_answer;
        };
        d->cleaner = [this](const CleaningJob& job) {
            jobs.push_back(job);
            if (answer) return answer(job);
            CleanPdfResult r;
            r.success = true;
            r.pages = 1;
            r.elapsed_sec = 1.26;
            // The angle 0.0 is deliberate: a run with this default answer must leave the angle
            // line out of the log.
            r.detected_angles = std::vector<double>{0.0};
            return r;
        };
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Goes through the dialog's own choose_input(), so the automatic output is worked out as for a
    // user. Nothing is created on disk; the fake job never reads the file.
    void pick_input(const QString& name) {
        open_answer = path(name);
        d->choose_input();
    }
    // Splitting an empty text still gives one empty line, so last() may be called on the result
    // whatever the log holds.
    QStringList log_lines() const { return d->log_box()->toPlainText().split(QLatin1Char('\n')); }
};

// Binary mode keeps the bytes as given on every platform. The temporary stream closes at the end
// of the statement, so the file is complete for the next line.
void write_text(const QString& path, const std::string& text) { std::ofstream(path.toStdString(), std::ios::binary) << text; }

} // namespace

TEST(PdfCleaningDialog, ShowsItsChoicesWithTheirDefaults) {
    CleaningBench b;
    PdfCleaningDialog& d = *b.d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("🧹 PDF修正 — ラスタPDF画像クリーニング"));
    EXPECT_EQ(d.size(), QSize(880, 640));
    EXPECT_EQ(d.input_label()->text(), QStringLiteral("(未選択)"));
    EXPECT_EQ(d.output_label()->text(), QStringLiteral("(未選択 — 自動で `_cleaned.pdf` として保存)"));
    // Indexed by button position, not by enum order: button 0 is the line-recovering preset and
    // button 1 the standard one.
    const CleaningPreset order[] = {CleaningPreset::PRESERVE_LINES_RECOVER, CleaningPreset::STANDARD,
                                    CleaningPreset::PRESERVE_LINES, CleaningPreset::STRONG};
    // The default has to be read before the loop, which checks each button in turn.
    EXPECT_TRUE(d.preset_button(0)->isChecked());
    for (int i = 0; i < 4; ++i) {
        d.preset_button(i)->setChecked(true);
        EXPECT_EQ(d.selected_preset(), order[i]) << i;
        EXPECT_FALSE(d.preset_button((i + 1) % 4)->isChecked());
    }
    EXPECT_TRUE(d.all_pages_button()->isChecked());
    EXPECT_FALSE(d.first_page_button()->isChecked());
    EXPECT_EQ(d.dpi_box()->value(), 200);
    EXPECT_EQ(d.dpi_box()->minimum(), 72);
    EXPECT_EQ(d.dpi_box()->maximum(), 600);
    EXPECT_TRUE(d.deskew_box()->isChecked());
    // Two line breaks, so a tool tip of three lines.
    EXPECT_EQ(d.deskew_box()->toolTip().count(QLatin1Char('\n')), 2);
    EXPECT_EQ(d.status_label()->text(), QStringLiteral("待機中"));
    EXPECT_EQ(d.progress_bar()->maximum(), 100);
    EXPECT_TRUE(d.log_box()->isReadOnly());
    EXPECT_LE(d.log_box()->maximumHeight(), 110);
    // QFontInfo describes the font that was really matched, not the one asked for, so a missing
    // family replaced by a proportional one fails here.
    EXPECT_TRUE(QFontInfo(d.log_box()->font()).fixedPitch());
    EXPECT_EQ(d.log_box()->font().pointSize(), 9);
}

TEST(PdfCleaningDialog, RunningWithoutAnInputWarnsAndStartsNothing) {
    CleaningBench b;
    b.d->run();
    ASSERT_EQ(b.boxes.size(), 1u);
    EXPECT_EQ(b.boxes[0].title, QStringLiteral("入力 PDF 未選択"));
    EXPECT_EQ(b.boxes[0].text, QStringLiteral("クリーニングする PDF を選択してください。"));
    EXPECT_TRUE(b.jobs.empty());
    EXPECT_TRUE(b.d->run_button()->isEnabled());
}

// The default output is the input's folder and base name with `_cleaned.pdf`. Only the last suffix
// is dropped, so `図面B.v2.pdf` gives `図面B.v2_cleaned.pdf`. Once the user picks an output, a new
// input no longer changes it.
TEST(PdfCleaningDialog, TheAutomaticOutputFollowsTheInputAndAChosenOneStays) {
    CleaningBench b;
    b.pick_input("plan.pdf");
    EXPECT_EQ(b.d->input_label()->text(), QStringLiteral("plan.pdf"));
    EXPECT_EQ(b.d->output_path(), b.path("plan_cleaned.pdf"));
    EXPECT_EQ(b.d->output_label()->text(), QStringLiteral("plan_cleaned.pdf"));
    // another input moves the automatic output, so A's result is not overwritten by B's
    b.pick_input("図面B.v2.pdf");
    EXPECT_EQ(b.d->output_path(), b.path("図面B.v2_cleaned.pdf"));
    // a cancelled open keeps everything
    b.open_answer.clear();
    b.d->choose_input();
    EXPECT_EQ(b.d->input_path(), b.path("図面B.v2.pdf"));
    // an output chosen by hand is proposed the default and then stays
    b.save_answer = b.path("out/mine.pdf");
    b.d->choose_output();
    EXPECT_EQ(b.proposed, b.path("図面B.v2_cleaned.pdf"));
    EXPECT_EQ(b.d->output_path(), b.save_answer);
    b.pick_input("plan.pdf");
    EXPECT_EQ(b.d->output_path(), b.path("out/mine.pdf"));
    // Neither the input nor the `out` folder exists; the fake job only records the paths it would
    // have worked on.
    b.d->run();
    ASSERT_EQ(b.jobs.size(), 1u);
    EXPECT_EQ(b.jobs[0].input, b.path("plan.pdf").toStdString());
    EXPECT_EQ(b.jobs[0].output, b.path("out/mine.pdf").toStdString());
}

TEST(PdfCleaningDialog, AnOutputThatIsTheInputIsRefused) {
    CleaningBench b;
    // The input is really on disk here, so both spellings tried below name an existing file.
    write_text(b.path("plan.pdf"), "%PDF-1.4\n");
    b.pick_input("plan.pdf");
    b.save_answer = b.path("plan.pdf");
    b.d->choose_output();
    ASSERT_EQ(b.boxes.size(), 1u);
    EXPECT_EQ(b.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(b.boxes[0].title, QStringLiteral("出力先が入力と同じです"));
    EXPECT_EQ(b.d->output_path(), b.path("plan_cleaned.pdf"));
    // the same file under another spelling of its path
    b.save_answer = b.dir.path() + QStringLiteral("/./plan.pdf");
    b.d->choose_output();
    EXPECT_EQ(b.boxes.size(), 2u);
    EXPECT_EQ(b.d->output_path(), b.path("plan_cleaned.pdf"));
    EXPECT_TRUE(b.jobs.empty());
}

TEST(PdfCleaningDialog, LogsTheStartAndTheAnglesOfASuccess) {
    CleaningBench b;
    b.pick_input("plan.pdf");
    b.d->preset_button(1)->setChecked(true);
    b.d->first_page_button()->setChecked(true);
    b.d->dpi_box()->setValue(300);
    b.answer = [](const CleaningJob&) {
        CleanPdfResult r;
        r.success = true;
        r.pages = 2;
        r.elapsed_sec = 3.14;
        // One angle near zero and one large: the log must list both, each with two decimals, while
        // the time 3.14 is cut to 3.1.
        r.detected_angles = std::vector<double>{0.05, 12.0};
        return r;
    };
    b.d->run();
    ASSERT_EQ(b.jobs.size(), 1u);
    EXPECT_EQ(b.jobs[0].preset, CleaningPreset::STANDARD);
    EXPECT_EQ(b.jobs[0].dpi, 300);
    EXPECT_EQ(b.jobs[0].page_index, 0);
    EXPECT_TRUE(b.jobs[0].deskew);
    const QStringList lines = b.log_lines();
    const QStringList start{QStringLiteral("=== クリーニング開始 ==="), QStringLiteral("入力: plan.pdf"),
                            QStringLiteral("出力: plan_cleaned.pdf"),   QStringLiteral("プリセット: 標準"),
                            QStringLiteral("DPI: 300"),                 QStringLiteral("傾き補正: ON")};
    // Only the first six lines are compared as a block; the lines of the result follow them in the
    // same log.
    EXPECT_EQ(lines.mid(0, 6), start);
    EXPECT_TRUE(lines.contains(QStringLiteral("=== ✅ 成功 ===")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  ページ数: 2")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  処理時間: 3.1 秒")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  検出傾き: 0.05°, 12.00°")));
    EXPECT_EQ(lines.last(), QStringLiteral("  出力: ") + b.path("plan_cleaned.pdf"));
    EXPECT_EQ(b.d->status_label()->text(), QStringLiteral("✅ 完了: 2 ページ (3.1秒)"));
    EXPECT_EQ(b.d->progress_bar()->value(), 100);
    EXPECT_EQ(b.d->progress_bar()->maximum(), 100);
    ASSERT_EQ(b.boxes.size(), 1u);
    EXPECT_EQ(b.boxes[0].title, QStringLiteral("クリーニング完了"));
    EXPECT_EQ(b.boxes[0].text, QStringLiteral("クリーニング後の PDF を保存しました:\n") + b.path("plan_cleaned.pdf") +
                                   QStringLiteral("\n\nページ数: 2\n処理時間: 3.1秒"));
    EXPECT_TRUE(b.d->run_button()->isEnabled());
    EXPECT_TRUE(b.d->close_button()->isEnabled());

    // small angles only, or straightening off: no angle line
    b.answer = nullptr;
    b.d->deskew_box()->setChecked(false);
    b.d->run();
    EXPECT_FALSE(b.jobs.back().deskew);
    EXPECT_TRUE(b.log_lines().contains(QStringLiteral("傾き補正: OFF")));
    // The first run did log an angle line, so this also shows that each run starts with a fresh
    // log.
    for (const QString& line : b.log_lines()) EXPECT_FALSE(line.contains(QStringLiteral("検出傾き"))) << line.toStdString();
}

TEST(PdfCleaningDialog, AFailureShowsTheErrorAndTheDialogStaysUsable) {
    CleaningBench b;
    b.pick_input("plan.pdf");
    // An exception is shown with its type name in front, here `UserError: `, unlike an error text
    // returned in the result, which is shown as it stands.
    b.answer = [](const CleaningJob&) -> CleanPdfResult { throw UserError("ページ 1 を描けません。"); };
    b.d->run();
    EXPECT_EQ(b.d->status_label()->text(), QStringLiteral("❌ 失敗: UserError: ページ 1 を描けません。"));
    EXPECT_EQ(b.d->progress_bar()->value(), 0);
    // Qt draws a bar whose minimum and maximum are both 0 as busy, so the maximum is checked along
    // with the value.
    EXPECT_EQ(b.d->progress_bar()->maximum(), 100);
    EXPECT_TRUE(b.log_lines().contains(QStringLiteral("=== ❌ 失敗 ===")));
    EXPECT_EQ(b.log_lines().last(), QStringLiteral("  UserError: ページ 1 を描けません。"));
    ASSERT_EQ(b.boxes.size(), 1u);
    EXPECT_EQ(b.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(b.boxes[0].title, QStringLiteral("クリーニング失敗"));
    EXPECT_EQ(b.boxes[0].text, QStringLiteral("処理に失敗しました:\nUserError: ページ 1 を描けません。"));
    EXPECT_TRUE(b.d->run_button()->isEnabled());
    // a failure the job reports itself, and one without a message
    b.answer = [](const CleaningJob&) {
        CleanPdfResult r;
        r.error = "PDF save 失敗: 書けません";
        return r;
    };
    b.d->run();
    EXPECT_EQ(b.d->status_label()->text(), QStringLiteral("❌ 失敗: PDF save 失敗: 書けません"));
    // Neither success nor an error text: the status falls back to `unknown` instead of ending in
    // nothing.
    b.answer = [](const CleaningJob&) { return CleanPdfResult{}; };
    b.d->run();
    EXPECT_EQ(b.d->status_label()->text(), QStringLiteral("❌ 失敗: unknown"));
}

TEST(PdfCleaningDialog, CleansARealScannedPdfOnTheWorkerThread) {
    CleaningBench b;
    // cv::Mat takes rows before columns, so this is a sheet 420 pixels wide and 300 high.
    cv::Mat sheet(300, 420, CV_8UC1, cv::Scalar(255));
    cv::rectangle(sheet, {20, 20}, {400, 280}, cv::Scalar(0), 3);
    const cv::Mat yellow = test::yellowed(sheet, 20);
    // Three equal pages, so that the single page counted in the result proves the first-page
    // choice reached the job.
    write_text(b.path("scan.pdf"), test::image_only_pdf(std::vector<cv::Mat>{yellow, yellow, yellow}, 100));
    write_text(b.path("notes.pdf"), "not a PDF\n");
    b.d->cleaner = nullptr;  // the real job
    b.pick_input("scan.pdf");
    b.d->first_page_button()->setChecked(true);
    b.d->dpi_box()->setValue(100);
    b.d->run();
    // Five UTF-16 units: the check mark, a space, two characters and the colon. The text is read
    // straight after run(), which therefore has to return with the worker finished.
    ASSERT_EQ(b.d->status_label()->text().left(5), QStringLiteral("✅ 完了:")) << b.d->status_label()->text().toStdString();
    EXPECT_EQ(pdf_backend::open(b.path("scan_cleaned.pdf").toStdString()).page_count(), 1);
    b.pick_input("notes.pdf");
    // The page choice and the resolution are still those of the first run; only the input has
    // changed.
    b.d->run();
    EXPECT_TRUE(b.d->status_label()->text().startsWith(QStringLiteral("❌ 失敗: PDF open 失敗: ")))
        << b.d->status_label()->text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(b.path("notes_cleaned.pdf")));
    // a page too large to render at the resolution asked for
    test::PdfBuilder huge;
    // 14400 points are 200 inches, which at 600 dpi makes 120,000 pixels a side, or 14.4 billion
    // for the page.
    huge.add_page("", "/MediaBox [0 0 14400 14400]");
    write_text(b.path("huge.pdf"), huge.bytes());
    b.pick_input("huge.pdf");
    b.d->dpi_box()->setValue(600);
    b.d->run();
    EXPECT_TRUE(b.d->status_label()->text().startsWith(QStringLiteral("❌ 失敗: UserError: ")))
        << b.d->status_label()->text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(b.path("huge_cleaned.pdf")));
    EXPECT_TRUE(b.d->run_button()->isEnabled());
}

TEST(PdfCleaningDialog, TheWindowOffersItFromTheMenuAndTheAccentPanel) {
    QTemporaryDir dir;
    auto w = docs_test::window_in(dir);
    ASSERT_TRUE(w->commands().built(CommandId::clean_pdf_dialog));
    int shown = 0;
    // The handler answers each cleaning dialog without showing it. `shown` then counts one opening
    // per route: 1 after the command, 2 after the menu, 3 after the panel button.
    answer_dialogs<PdfCleaningDialog>(*w, [&](PdfCleaningDialog& d) {
        ++shown;
        EXPECT_EQ(d.parentWidget(), w.get());
        return QDialog::Rejected;
    });
    w->commands().call(CommandId::clean_pdf_dialog)();
    EXPECT_EQ(shown, 1);
    bool in_menu = false;
    // Gathers the direct entries of the top-level menus before any is triggered; an entry inside a
    // submenu would not be found.
    std::vector<QAction*> entries;
    for (QAction* top : w->menuBar()->actions())
        if (top->menu())
            for (QAction* a : top->menu()->actions()) entries.push_back(a);
    for (QAction* a : entries)
        if (a->text() == QStringLiteral("🧹 PDF修正（画像クリーニング）...")) {
            in_menu = true;
            EXPECT_TRUE(a->isEnabled());
            // A second entry with the same text would be triggered too and push the count past 2.
            a->trigger();
        }
    EXPECT_TRUE(in_menu);
    EXPECT_EQ(shown, 2);
    bool on_panel = false;
    for (QToolButton* button : w->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("PDF修正")) {
            on_panel = true;
            EXPECT_TRUE(button->isEnabled());
            EXPECT_EQ(button->toolTip(), QStringLiteral("古い建築図面PDFの黄ばみ・折り目・青焼きを除去します"));
            button->click();
        }
    EXPECT_TRUE(on_panel);
    EXPECT_EQ(shown, 3);
}
