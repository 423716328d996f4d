// The batch dialog offscreen: its controls, its answers to the worker's
// signals and ends, closing while a run goes on, and re-calibrating pages.
// Runs go to scripted children that play the child's side of the files.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/pdf_batch/batch_pdf_controller.h"
#include "app/pdf_batch/batch_pdf_convert_dialog.h"
#include "app/pdf_batch/batch_pdf_convert_worker.h"
#include "tests/settings_sandbox.h"
#include "tests/support/fake_dialog_host.h"

namespace pelmio {
namespace {

// One message box as the dialog asked for it, kept so that tests can check the order, number and
// wording of boxes without any being shown.
struct ShownBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

/// A dialog whose boxes are recorded (answered by `answers` in turn, else
/// No) and whose runs start `script` after the child's wait for `start`.
struct DialogRig {
    // The folder and the host come before the dialog because it is built on the host and is
    // destroyed before both.
    QTemporaryDir root;
    FakeDialogHost host{nullptr};
    BatchPdfConvertDialog dialog{host};
    std::vector<ShownBox> boxes;
    std::vector<QMessageBox::StandardButton> answers;
    QString script_body;

    DialogRig() {
        host.box = [this](QMessageBox::Icon icon, const QString& title, const QString& text,
                          QMessageBox::StandardButtons) {
            boxes.push_back({icon, title, text});
            // With no answer queued, a question gets No, so a test that expects a Yes has to queue
            // it before the box appears.
            if (answers.empty()) return QMessageBox::No;
            const QMessageBox::StandardButton answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
        // Writes the script anew when a worker is prepared, so script_body must be set before
        // run() is called.
        dialog.prepare_worker = [this](BatchPdfConvertWorker& worker) {
            const QString path = root.filePath(QStringLiteral("child.sh"));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // The script's second argument is a path inside the job folder, from which it finds
            // that folder and the event file. It then waits for the file named start, so no event
            // is written before the parent lets the child go.
            file.write(QByteArray(R"(job=$(dirname "$2"); ev="$job/events.jsonl"
while [ ! -e "$job/start" ]; do sleep 0.01; done
)") + script_body.toUtf8() + "\n");
            file.close();
            worker.program = QStringLiteral("/bin/sh");
            // The shell takes this path as the script to run. The worker's own arguments follow
            // it, so $2 in the script is the second of them.
            worker.leading_arguments = {path};
            worker.temp_root = root.path();
        };
        dialog.add_file(root.filePath(QStringLiteral("a.pdf")));
    }
    /// Runs `body` as the child and waits for the run's end.
    bool run(const QString& body) {
        script_body = body;
        dialog.run();
        // Keeps the event loop turning, which the worker's signals need, and returns false if the
        // run is still going after 15 seconds.
        return QTest::qWaitFor([this] { return !dialog.running(); }, 15000);
    }
};

/// One "result" line of the child holding `summary`.
QString result_line(const QJsonObject& summary) {
    // The quoted EOF stops the shell from expanding anything inside the JSON, and the compact form
    // keeps the event on one line. The text ends right after EOF, so a caller that adds more
    // commands must start them with a line break.
    return QStringLiteral("cat >> \"$ev\" <<'EOF'\n[\"result\",%1]\nEOF")
        .arg(QString::fromUtf8(QJsonDocument(summary).toJson(QJsonDocument::Compact)));
}

// While a dialog is open, another call returns the same one and adds only new paths: b and a are
// already listed, so c alone joins them. After closing, the next call starts with an empty list,
// and the old reference must not be used any more.
TEST(BatchDialog, ControllerAddsDroppedPdfsOnceAndReplacesAClosedDialog) {
    FakeDialogHost host(nullptr);
    BatchPdfController controller(host);
    BatchPdfConvertDialog& first = controller.show_batch_pdf_dialog({"/p/a.pdf", "/p/b.pdf"});
    EXPECT_TRUE(first.isVisible());
    BatchPdfConvertDialog& again = controller.show_batch_pdf_dialog({"/p/b.pdf", "/p/c.pdf", "/p/a.pdf"});
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(first.files(), (QStringList{"/p/a.pdf", "/p/b.pdf", "/p/c.pdf"}));
    EXPECT_EQ(first.count_label->text(), QStringLiteral("ファイル数: 3"));
    EXPECT_TRUE(controller.close_dialog());
    controller.batch_convert_pdf();
    ASSERT_NE(controller.dialog(), nullptr);
    EXPECT_TRUE(controller.dialog()->files().isEmpty());
    EXPECT_TRUE(controller.dialog()->isWindow());
    // A non-modal window of its own leaves the rest of the program usable during a long
    // conversion.
    EXPECT_FALSE(controller.dialog()->isModal());
}

/// The pickers open where the user's PDFs are, not in the folder the
/// program happened to be started from.
TEST(BatchDialog, PickersOpenBesideTheUsersPdfs) {
    FakeDialogHost host(nullptr);
    BatchPdfConvertDialog dialog(host);
    // With no file added and no folder chosen there is nothing to go by, so the pickers start at
    // the home folder.
    EXPECT_EQ(dialog.picker_start_folder(), QDir::homePath());
    dialog.add_file(QStringLiteral("/p/plans/a.pdf"));
    EXPECT_EQ(dialog.picker_start_folder(), QStringLiteral("/p/plans"));
    QTemporaryDir scans;
    QPushButton* folder_button = nullptr;
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text().contains(QStringLiteral("フォルダから一括追加"))) folder_button = button;
    // The button is found by part of its label, so a new wording has to be changed here as well.
    ASSERT_NE(folder_button, nullptr);
    // Takes the place of the folder chooser, which would otherwise wait for a user.
    dialog.choose_folder_hook = [&](const QString&) { return scans.path(); };
    folder_button->click();
    EXPECT_EQ(dialog.picker_start_folder(), scans.path());
    // A cancelled picker keeps the folder chosen before.
    dialog.choose_folder_hook = [](const QString&) { return QString(); };
    folder_button->click();
    EXPECT_EQ(dialog.picker_start_folder(), scans.path());
}

// Pins the options a run gets when the user changes nothing, then checks how the controls for
// scale, noise and raster mode alter them.
TEST(BatchDialog, DefaultsGiveTheRequestOptions) {
    DialogRig rig;
    QJsonObject p = rig.dialog.build_params();
    EXPECT_TRUE(p.value("all_pages").toBool());
    EXPECT_FALSE(p.value("select_mode").toBool());
    EXPECT_TRUE(p.value("enable_dim_snap").toBool());
    EXPECT_EQ(p.value("text_height_mode").toString(), QStringLiteral("cap"));
    EXPECT_DOUBLE_EQ(p.value("noise_min_pt").toDouble(), 0.15);
    EXPECT_TRUE(p.value("noise_filter").toBool());
    // Null means that no output folder was chosen, which differs from an empty path.
    EXPECT_TRUE(p.value("out_dir").isNull());
    EXPECT_EQ(p.value("raster_mode").toString(), QStringLiteral("auto"));
    EXPECT_EQ(p.value("raster_cfg").toString(), QStringLiteral("skeleton"));
    // A scale of 0 is what the request carries while the scale is not set by hand; choosing the
    // manual option sends the field's number instead.
    EXPECT_EQ(p.value("raster_scale").toDouble(), 0.0);
    EXPECT_EQ(p.value("raster_vlm").toString(), QStringLiteral("off"));
    // Manual scale, no noise filter, raster off.
    rig.dialog.scale_manual->setChecked(true);
    EXPECT_TRUE(rig.dialog.scale_field->isEnabled());
    rig.dialog.scale_field->setValue(250);
    // Index 3 is the entry without a noise filter. It sends a null threshold and also turns the
    // filter flag off, so reordering the list would break this test.
    rig.dialog.noise_combo->setCurrentIndex(3);
    p = rig.dialog.build_params();
    EXPECT_EQ(p.value("raster_scale").toDouble(), 250.0);
    EXPECT_TRUE(p.value("noise_min_pt").isNull());
    EXPECT_FALSE(p.value("noise_filter").toBool());
    // With raster conversion off, the scale, configuration and VLM controls have no effect, so
    // they are disabled, even though manual scale is still checked.
    rig.dialog.raster_off->setChecked(true);
    EXPECT_FALSE(rig.dialog.scale_field->isEnabled());
    EXPECT_FALSE(rig.dialog.raster_cfg_combo->isEnabled());
    EXPECT_FALSE(rig.dialog.vlm_check->isEnabled());
}

// Bridging only makes sense with regions. Disabling the box alone would leave its tick in the
// request, so it is cleared as well.
TEST(BatchDialog, UncheckingRegionsClearsAndDisablesBridges) {
    DialogRig rig;
    EXPECT_FALSE(rig.dialog.bridge_check->isEnabled());
    rig.dialog.regions_check->setChecked(true);
    rig.dialog.bridge_check->setChecked(true);
    EXPECT_TRUE(rig.dialog.build_params().value("bridge_openings").toBool());
    rig.dialog.regions_check->setChecked(false);
    EXPECT_FALSE(rig.dialog.bridge_check->isChecked());
    EXPECT_FALSE(rig.dialog.bridge_check->isEnabled());
    EXPECT_FALSE(rig.dialog.build_params().value("bridge_openings").toBool());
}

TEST(BatchDialog, SelectModeWithOnePdfOpensThePickerAndCancelStoresNothing) {
    DialogRig rig;
    int picks = 0;
    // The hook reads this by reference. Empty stands for a cancelled picker, and the test fills it
    // in later to play a user who chooses pages.
    std::optional<std::vector<int>> answer;
    rig.dialog.pick_pages_hook = [&](const QString&, const std::optional<std::vector<int>>&) {
        ++picks;
        return answer;
    };
    rig.dialog.select_radio->setChecked(true);
    // Switching to page selection opened the picker by itself, since with a single PDF there is no
    // doubt which file is meant.
    EXPECT_EQ(picks, 1);
    EXPECT_TRUE(rig.dialog.pick_button->isEnabled());
    // After a cancel no selection is stored, and the summary says that the whole file will be
    // converted.
    EXPECT_EQ(rig.dialog.sel_summary->text(), QStringLiteral("(ページ未選択 — 全ページ変換)"));
    EXPECT_TRUE(rig.dialog.build_params().value("page_selection").toObject().isEmpty());
    // Pages count from 0 here, so this picks the first and third page. The request keeps the
    // numbers as they are, under the file's path.
    answer = std::vector<int>{0, 2};
    rig.dialog.pick_pages();
    EXPECT_EQ(rig.dialog.sel_summary->text(), QStringLiteral("選択済み: 1 PDF / 計 2 ページ"));
    const QJsonObject selection = rig.dialog.build_params().value("page_selection").toObject();
    EXPECT_EQ(selection.value(rig.dialog.files().front()).toArray(), (QJsonArray{0, 2}));
    rig.dialog.all_pages_radio->setChecked(true);
    EXPECT_FALSE(rig.dialog.pick_button->isEnabled());
    EXPECT_TRUE(rig.dialog.sel_summary->text().isEmpty());
}

TEST(BatchDialog, ProgressWithoutNumbersOnlyChangesTheStatus) {
    DialogRig rig;
    // The second progress event has -1 for both numbers, so it may change only the text and the
    // bar must stay at 3 of 10. The closing sleep keeps the child alive long enough to check the
    // buttons during the run.
    const QString body = QStringLiteral(R"(printf '["progress",3,10,"a"]\n["progress",-1,-1,"only text"]\n' >> "$ev")") +
                         QLatin1Char('\n') + result_line({{"ok_count", 1}, {"ng_count", 0}, {"total", 1}}) +
                         QStringLiteral("\nsleep 0.3");
    rig.script_body = body;
    // Started without the rig's run(), which would return only after the end, when the state
    // during the run can no longer be seen.
    rig.dialog.run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.dialog.status_label->text() == QStringLiteral("only text"); }, 10000));
    EXPECT_EQ(rig.dialog.progress_bar->maximum(), 10);
    EXPECT_EQ(rig.dialog.progress_bar->value(), 3);
    EXPECT_FALSE(rig.dialog.run_button->isEnabled());
    EXPECT_FALSE(rig.dialog.close_button->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.dialog.running(); }, 10000));
    EXPECT_EQ(rig.dialog.status_label->text(), QStringLiteral("完了: 1 成功 / 0 失敗"));
    EXPECT_TRUE(rig.dialog.run_button->isEnabled());
    ASSERT_EQ(rig.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes[0].title, QStringLiteral("一括変換 完了"));
}

// The end of a run must not overtake its log. Once the dialog reports that it stopped, the 3,000
// entries have to be in the view, in the order they were written.
TEST(BatchDialog, ABurstOfEntriesIsShownWholeAndInOrderBeforeTheEnd) {
    DialogRig rig;
    // 3,000 entries in one write, more than one read of the event file.
    const QString body = QStringLiteral("i=0; while [ $i -lt 3000 ]; do echo \"[\\\"log\\\",\\\"entry $i\\\"]\"; "
                                        "i=$((i+1)); done > \"$job/burst\"; cat \"$job/burst\" >> \"$ev\"\n") +
                         result_line({{"ok_count", 1}, {"ng_count", 0}, {"total", 1}});
    ASSERT_TRUE(rig.run(body));
    const QStringList lines = rig.dialog.log_view->toPlainText().split(QLatin1Char('\n'));
    // Has to be an ASSERT, since the checks below index into the list.
    ASSERT_EQ(lines.size(), 3000);
    EXPECT_EQ(lines.front(), QStringLiteral("entry 0"));
    EXPECT_EQ(lines[1234], QStringLiteral("entry 1234"));
    EXPECT_EQ(lines.back(), QStringLiteral("entry 2999"));
    EXPECT_EQ(rig.dialog.status_label->text(), QStringLiteral("完了: 1 成功 / 0 失敗"));
}

TEST(BatchDialog, FailedPagesListTheFirstTen) {
    DialogRig rig;
    QJsonArray failed;
    // Twelve failures against a limit of ten: the box lists p1 to p10, adds that 2 more exist and
    // must not mention p11.
    for (int i = 1; i <= 12; ++i) failed.append(QStringLiteral("plan.pdf p%1: 壊れています").arg(i));
    ASSERT_TRUE(rig.run(result_line({{"ok_count", 3}, {"ng_count", 12}, {"total", 15}, {"failed_pages", failed}})));
    ASSERT_EQ(rig.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes[0].title, QStringLiteral("一括変換 完了 (一部失敗)"));
    EXPECT_TRUE(rig.boxes[0].text.contains(QStringLiteral("・plan.pdf p10: 壊れています\n…ほか 2 件")))
        << rig.boxes[0].text.toStdString();
    EXPECT_FALSE(rig.boxes[0].text.contains(QStringLiteral("p11")));
}

TEST(BatchDialog, FatalShowsTheErrorBoxAndNoRecalibration) {
    DialogRig rig;
    // A weak page is included on purpose. After a fatal error the dialog must ignore it and not
    // offer re-calibration for a run that broke off.
    QJsonArray low{QJsonObject{{"pdf_path", "/x.pdf"}, {"page", 0}, {"out_path", "/x_p01_(低).dxf"}}};
    ASSERT_TRUE(rig.run(result_line({{"fatal", "KeyError: raster_mode"}, {"cancelled", false}, {"ras_low_items", low}})));
    ASSERT_EQ(rig.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes[0].title, QStringLiteral("一括変換 エラー"));
    EXPECT_TRUE(rig.boxes[0].text.contains(QStringLiteral("KeyError: raster_mode")));
    EXPECT_EQ(rig.dialog.status_label->text(), QStringLiteral("エラーで中断しました"));
    EXPECT_TRUE(rig.dialog.recalib_items().empty());
    EXPECT_TRUE(rig.dialog.recalib_group->isHidden());
}

TEST(BatchDialog, ForceStopOfferComesOnceAfterTheWaitAndShowsNoBox) {
    DialogRig rig;
    // Shortens the wait before the offer so that the test need not sit through it.
    rig.dialog.force_stop_after_ms = 300;
    rig.answers = {QMessageBox::Yes};
    // This child never looks for a cancel request, so only the forced stop can end it before its
    // 60 seconds are over.
    rig.script_body = QStringLiteral(R"(printf '["log","busy"]\n' >> "$ev"; sleep 60)");
    rig.dialog.run();
    // Waiting for the log entry makes sure the child is past its start and really busy when the
    // cancel comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.dialog.log_view->toPlainText().contains("busy"); }, 10000));
    rig.dialog.on_cancel_clicked();
    EXPECT_FALSE(rig.dialog.cancel_button->isEnabled());
    EXPECT_EQ(rig.dialog.status_label->text(), QStringLiteral("中止しています — 少しお待ちください"));
    // Cancelling must not ask at once; the offer comes only after the wait has passed without an
    // end.
    EXPECT_TRUE(rig.boxes.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.dialog.running(); }, 10000));
    ASSERT_EQ(rig.boxes.size(), 1u);  // the offer; a forced end shows no box
    EXPECT_EQ(rig.boxes[0].title, QStringLiteral("まだ停止しません"));
    // The text says 30 seconds even though the wait was set to 300 ms above, so the wording does
    // not follow force_stop_after_ms.
    EXPECT_TRUE(rig.boxes[0].text.startsWith(QStringLiteral("30 秒待っても")));
    EXPECT_EQ(rig.dialog.status_label->text(), QStringLiteral("強制的に打ち切りました"));
    EXPECT_TRUE(rig.dialog.log_view->toPlainText().contains(QStringLiteral("[中止] 変換プロセスを打ち切りました。")));
}

TEST(BatchDialog, ForceStopOfferIsNotMadeWhenTheRunEnded) {
    DialogRig rig;
    rig.dialog.force_stop_after_ms = 500;
    // A child that obeys: it ends as soon as the cancel file appears, well before the offer is due
    // at 500 ms.
    rig.script_body = QStringLiteral("while [ ! -e \"$job/cancel\" ]; do sleep 0.01; done\n") +
                      result_line({{"cancelled", true}, {"ok_count", 0}, {"ng_count", 0}});
    rig.dialog.run();
    QTest::qWait(100);
    rig.dialog.on_cancel_clicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.dialog.running(); }, 10000));
    // Waits past the 500 ms after the run has ended, so that a timer left running would show its
    // offer and raise the number of boxes to two.
    QTest::qWait(700);
    ASSERT_EQ(rig.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes[0].title, QStringLiteral("一括変換 中止"));
    EXPECT_EQ(rig.dialog.status_label->text(), QStringLiteral("中止しました: 0 成功 / 0 失敗"));
}

TEST(BatchDialog, ClosingDuringARunAndWaitingClosesWhenTheRunEnds) {
    DialogRig rig;
    rig.dialog.force_stop_after_ms = 200;
    // Yes to stopping; No to the force stop: the window waits for the run.
    rig.answers = {QMessageBox::Yes, QMessageBox::No};
    // After the cancel the child still takes a second, so the offer at 200 ms falls within the run
    // and is answered with No.
    rig.script_body = QStringLiteral("while [ ! -e \"$job/cancel\" ]; do sleep 0.01; done\nsleep 1\n") +
                      result_line({{"cancelled", true}, {"ok_count", 0}, {"ng_count", 0}});
    rig.dialog.show();
    rig.dialog.run();
    QTest::qWait(100);
    // The close is refused for now but remembered. Both questions are already answered when
    // close() returns, so it handles events while it waits.
    EXPECT_FALSE(rig.dialog.close());
    EXPECT_TRUE(rig.dialog.isVisible());
    // At least two and not exactly two, because a report of the ended run may be added as well.
    ASSERT_GE(rig.boxes.size(), 2u);
    EXPECT_EQ(rig.boxes[0].title, QStringLiteral("変換中です"));
    EXPECT_EQ(rig.boxes[1].title, QStringLiteral("まだ停止しません"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.dialog.running(); }, 10000));
    // No second close() was called; the end of the run carries out the one that was put off.
    EXPECT_FALSE(rig.dialog.isVisible());
}

/// The run ends while the close question is still open (its report comes
/// first): a yes then closes without asking the ended run to stop.
TEST(BatchDialog, ARunEndingWhileTheCloseQuestionIsOpenClosesWithoutACancel) {
    DialogRig rig;
    QStringList titles;
    // Replaces the rig's recorder, because this answer has to hold the question open until the run
    // is over.
    rig.host.box = [&](QMessageBox::Icon, const QString& title, const QString&, QMessageBox::StandardButtons) {
        titles << title;
        if (title != QStringLiteral("変換中です")) return QMessageBox::Ok;
        // The user reads the question while the run ends behind it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.dialog.running(); }, 10000));
        return QMessageBox::Yes;
    };
    rig.script_body = QStringLiteral("sleep 0.3\n") + result_line({{"ok_count", 1}, {"ng_count", 0}, {"total", 1}});
    rig.dialog.show();
    rig.dialog.run();
    QTest::qWait(50);
    // Unlike a close during a run, this one succeeds at once, since nothing is left to wait for by
    // the time the answer arrives.
    EXPECT_TRUE(rig.dialog.close());
    EXPECT_FALSE(rig.dialog.isVisible());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("変換中です"), QStringLiteral("一括変換 完了")}));
    EXPECT_TRUE(rig.dialog.status_label->text().startsWith(QStringLiteral("完了")))
        << rig.dialog.status_label->text().toStdString();
    // No cancel request may be logged, and the status above must still read as completed and not
    // as stopped.
    EXPECT_FALSE(rig.dialog.log_view->toPlainText().contains(QStringLiteral("中止リクエスト")));
}

// Follows one weak page from the run's result into the list, through calibration and reconversion,
// to the finished state.
TEST(BatchDialog, RecalibratingTheLastWeakPageFinishesTheList) {
    DialogRig rig;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("plan.pdf"));
    // The PDF is created empty. The two hooks below stand in for calibration and conversion, so
    // its contents play no part in the expected results.
    QFile(pdf).open(QIODevice::WriteOnly);
    // Page 2 counts from 0 and is shown as p3. A denominator of 0 means that the scale is unknown,
    // which the list shows as paper size 1:1.
    QJsonArray low{QJsonObject{{"pdf_path", pdf}, {"page", 2}, {"out_path", dir.filePath("plan_p03_(低).dxf")},
                               {"denominator", 0}}};
    ASSERT_TRUE(rig.run(result_line({{"ok_count", 1}, {"ng_count", 0}, {"total", 1}, {"ras_ok", 1},
                                     {"ras_low_items", low}, {"raster_cfg", "graph"}})));
    ASSERT_EQ(rig.dialog.recalib_items().size(), 1u);
    EXPECT_FALSE(rig.dialog.recalib_group->isHidden());
    EXPECT_EQ(rig.dialog.recalib_list->item(0)->text(), QStringLiteral("⚠ plan_p03_(低).dxf  (p3 — 紙寸1:1 (縮尺不明))"));
    EXPECT_EQ(rig.dialog.recalib_hint->text(), QStringLiteral("残り 1 件 / 完了 0 件"));
    EXPECT_TRUE(rig.boxes.back().text.contains(QStringLiteral("⚠ うち縮尺が低信頼 1 件\n→ 下の「🎯 縮尺が低信頼の頁」")));
    // Plays the two-point calibration and returns 100, that is a scale of 1:100; an empty result
    // would mean that no scale was given.
    rig.dialog.calibrate_hook = [](const QString&, int page) {
        EXPECT_EQ(page, 2);
        return std::optional<double>(100.0);
    };
    BatchPdfConvertDialog::RecalibRequest seen;
    // Keeps the request for the checks below and reports success under a new file name, the way a
    // real reconversion would.
    rig.dialog.reconvert = [&](const BatchPdfConvertDialog::RecalibRequest& request, const auto& progress) {
        seen = request;
        progress(50, QStringLiteral("half"));
        BatchPdfConvertDialog::RecalibResult r;
        r.success = true;
        r.out_path = dir.filePath("plan_p03_(高).dxf");
        r.denominator = 100.0;
        r.segments = 42;
        return r;
    };
    // Drops the run's own report, so that the box count below covers the redo only.
    rig.boxes.clear();
    rig.dialog.recalibrate_selected();
    // The redo uses the configuration reported by the run, graph, and not the dialog's present
    // choice, which is still skeleton.
    EXPECT_EQ(seen.config, QStringLiteral("graph"));
    EXPECT_EQ(seen.denominator, 100.0);
    // The row stays in the list but now names the new file, so the user can see which pages are
    // done.
    EXPECT_EQ(rig.dialog.recalib_list->item(0)->text(), QStringLiteral("✅ plan_p03_(高).dxf  (p3 — 2点校正でやり直し済み)"));
    EXPECT_TRUE(rig.dialog.log_view->toPlainText().contains(QStringLiteral("🎯 p3: 2点校正 1:100.0 で再変換 → plan_p03_(高).dxf (42 本)")));
    ASSERT_EQ(rig.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes[0].title, QStringLiteral("やり直し完了"));
    EXPECT_EQ(rig.dialog.recalib_hint->text(), QStringLiteral("残り 0 件 / 完了 1 件"));
}

// Tests the report text without a dialog or a run, since it is composed from the summary map
// alone.
TEST(BatchDialog, ReportSaysWhereEmptyPagesWent) {
    QJsonArray empty;
    for (int i = 1; i <= 11; ++i) empty.append(QStringLiteral("scan.pdf p%1").arg(i));
    // No raster_mode is given here, and the report then uses the wording for automatic mode, where
    // empty pages went on to raster conversion.
    QVariantMap s{{"ok_count", 4}, {"ng_count", 0}, {"empty_pages", empty.toVariantList()}};
    BatchReportBox box = compose_batch_report(s, false);
    EXPECT_EQ(box.title, QStringLiteral("一括変換 完了 (空ページあり)"));
    EXPECT_TRUE(box.text.contains(QStringLiteral("空ページ 11 件は自動判定でラスタ図面モードへ回しました")));
    // With raster mode off nobody took the empty pages over, so they are listed as a warning. Ten
    // of the eleven are named and the last line counts the 1 left.
    s["raster_mode"] = QStringLiteral("off");
    box = compose_batch_report(s, false);
    EXPECT_TRUE(box.text.contains(QStringLiteral("⚠ 空ページ 11 件 (図形0件):\n・scan.pdf p1")));
    EXPECT_TRUE(box.text.contains(QStringLiteral("\n…ほか 1 件\n→ スキャン画像のみの可能性。")));
}

} // namespace
} // namespace pelmio
