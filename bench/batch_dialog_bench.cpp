// The batch dialog while a child floods its event file, and how fast a
// cancel reaches a running batch of the program itself.
// - BM_WindowWhileTenThousandEvents: a scripted child appends 10,000 events
//   at once (log lines of a real run's length, with progress between them);
//   the counter is the longest wait of the window's event loop, run as the
//   program's own loop runs, while the dialog reads them and shows its log.
// - BM_CancelReachesTheRun: the program as the child converts the corpus
//   floor plans as scans; from the worker's cancel to the run's own "[中止]"
//   entry in the event file, watched every 0.2 ms.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "app/pdf_batch/batch_pdf_convert_dialog.h"
#include "app/pdf_batch/batch_pdf_convert_worker.h"
#include "bench/loop_gap.h"
#include "bench/qt_bench_main.h"
#include "tests/support/fake_dialog_host.h"

// The compile-only check of the benchmarks never runs them and names no program.
#ifndef PELMIO_APP_PATH
#define PELMIO_APP_PATH "pelmio"
#endif

namespace batch_dialog_bench {

using namespace pelmio;

/// 10,000 event lines like a run's: per page a start entry, a few result
/// lines and a progress event.
QByteArray flood() {
    QByteArray out;
    for (int i = 0, lines = 0; lines < 10000; ++i) {
        const QByteArray page = QByteArray::number(i / 4 + 1);
        out += "[\"log\",\"[" + page + "/2500] ajc_02_kanseikei_floor-plans.pdf p" + page +
               " ... 1:100 (寸法ラベル 高) 線分 3,412 本 / 文字 208 件 → plan_p" + page + ".dxf\"]\n";
        ++lines;
        if (i % 4 == 3) {
            out += "[\"progress\"," + page + ",2500,\"変換中: " + page + "/2500\"]\n";
            ++lines;
        }
    }
    return out;
}

void BM_WindowWhileTenThousandEvents(benchmark::State& state) {
    QTemporaryDir root;
    QFile events(root.filePath(QStringLiteral("flood.jsonl")));
    events.open(QIODevice::WriteOnly);
    events.write(flood());
    events.write("[\"result\",{\"ok_count\":2500,\"ng_count\":0,\"total\":2500}]\n");
    events.close();
    const QString script = root.filePath(QStringLiteral("child.sh"));
    QFile file(script);
    file.open(QIODevice::WriteOnly);
    file.write("job=$(dirname \"$2\"); while [ ! -e \"$job/start\" ]; do sleep 0.01; done\n"
               "cat \"" + events.fileName().toUtf8() + "\" >> \"$job/events.jsonl\"\n");
    file.close();

    FakeDialogHost host(nullptr);
    host.box = [](QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::Ok;
    };
    BatchPdfConvertDialog dialog(host);
    dialog.show();
    dialog.add_file(root.filePath(QStringLiteral("a.pdf")));
    // the dialog's first paint is not part of reading the events
    QTest::qWait(200);
    dialog.prepare_worker = [&](BatchPdfConvertWorker& worker) {
        worker.program = QStringLiteral("/bin/sh");
        worker.leading_arguments = {script};
        worker.temp_root = root.path();
    };
    double worst = 0;
    for (auto _ : state) {
        // what changes while events arrive: the log, the bar, the status
        bench::LoopGapWatch watch([&] {
            dialog.log_view->viewport()->repaint();
            dialog.progress_bar->repaint();
            dialog.status_label->repaint();
        });
        dialog.run();
        if (!bench::run_loop_until([&] { return !dialog.running(); }, 60000)) {
            state.SkipWithError("the run did not end");
            break;
        }
        worst = std::max(worst, watch.stop());
        if (!dialog.status_label->text().startsWith(QStringLiteral("完了"))) {
            state.SkipWithError(dialog.status_label->text().toStdString().c_str());
            break;
        }
    }
    state.counters["worst_gap_ms"] = worst;
    state.counters["log_lines"] = dialog.log_view->blockCount();
}
BENCHMARK(BM_WindowWhileTenThousandEvents)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CancelReachesTheRun(benchmark::State& state) {
    const QString plan = QStringLiteral(PELMIO_CORPUS_DIR "/pdf/ajc_02_kanseikei_floor-plans.pdf");
    if (!QFile::exists(plan)) {
        state.SkipWithError("the corpus plan is missing");
        return;
    }
    QJsonObject params{{"enable_ocr", false},       {"noise_min_pt", 0.15},      {"noise_filter", true},
                       {"extract_regions", false},  {"bridge_openings", false},  {"dim_exact_fit", false},
                       {"all_pages", true},         {"select_mode", false},      {"page_selection", QJsonObject{}},
                       {"raster_mode", "all"},      {"raster_cfg", "redraw2"},   {"raster_scale", 0},
                       {"raster_vlm", "off"}};
    double worst = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        params["out_dir"] = out.path();
        BatchPdfConvertWorker worker({plan}, params, nullptr, QStringLiteral("bench"));
        worker.program = QStringLiteral(PELMIO_APP_PATH);
        worker.temp_root = out.path();
        bool running = false;
        bool finished = false;
        QObject::connect(&worker, &BatchPdfConvertWorker::progress, [&](int, int, const QString&) { running = true; });
        QObject::connect(&worker, &BatchPdfConvertWorker::finished, [&] { finished = true; });
        worker.start();
        if (!QTest::qWaitFor([&] { return running; }, 60000)) {
            state.SkipWithError("the run never reported progress");
            break;
        }
        QFile events(QDir(worker.job_folder()).filePath(QStringLiteral("events.jsonl")));
        events.open(QIODevice::ReadOnly);
        events.readAll();
        QElapsedTimer clock;
        clock.start();
        worker.cancel();
        QByteArray seen;
        double reached = -1;
        while (clock.elapsed() < 10000) {
            seen += events.readAll();
            if (seen.contains("[\"log\",\"[中止]")) {
                reached = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                break;
            }
            QThread::usleep(200);
        }
        worker.force_stop();
        if (!QTest::qWaitFor([&] { return finished; }, 10000)) {
            state.SkipWithError("the force stop did not end the run");
            break;
        }
        if (reached < 0) {
            state.SkipWithError("the run never logged the cancel");
            break;
        }
        worst = std::max(worst, reached);
        state.SetIterationTime(reached / 1000.0);
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_CancelReachesTheRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace batch_dialog_bench

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
