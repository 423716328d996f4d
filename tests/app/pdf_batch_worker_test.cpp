// The window's side of the batch exchange, driven against scripted children:
// small shell programs that play the child's part of the job folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include "app/pdf_batch/batch_pdf_convert_worker.h"
#include "platform/process_liveness.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

namespace pelmio {
namespace {

/// Waits for `start`, as the child does, then runs the script's body with
/// $job the job folder and $ev the event file.
const char* PRELUDE = R"(job=$(dirname "$2"); ev="$job/events.jsonl"
i=0; while [ ! -e "$job/start" ]; do sleep 0.01; i=$((i+1)); [ $i -gt 1500 ] && exit 2; done
)";

// Runs one worker against one scripted child and records what the worker emits. The members are
// destroyed in reverse order, so the temporary folder, declared first, is removed after the worker
// that uses it.
struct ChildRun {
    QTemporaryDir root;
    QString out_dir;
    std::unique_ptr<BatchPdfConvertWorker> worker;
    QStringList logs;
    QList<QVariantMap> summaries;
    QStringList order;
    QString job;

    // Writes the script as PRELUDE followed by `body` and points the worker at it, but starts
    // nothing, so a test can still change the worker's fields. Params without an `out_dir` get one
    // under `root`; a test that passes its own keeps it.
    explicit ChildRun(const QString& body, QJsonObject params = {}) {
        const QString script = root.filePath(QStringLiteral("child.sh"));
        QFile file(script);
        // A fatal ASSERT cannot be used in a constructor, so a failed open is recorded here and
        // the code goes on.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(PRELUDE) + body.toUtf8() + "\n");
        file.close();
        out_dir = root.filePath(QStringLiteral("out"));
        if (!params.contains(QStringLiteral("out_dir"))) params[QStringLiteral("out_dir")] = out_dir;
        worker = std::make_unique<BatchPdfConvertWorker>(QStringList{root.filePath(QStringLiteral("a.pdf"))}, params,
                                                         nullptr, QStringLiteral("6.11.89"));
        worker->program = QStringLiteral("/bin/sh");
        // The script path is the shell's own first argument, so inside the script $1 and $2 are
        // the arguments the worker adds. $2 is the request file, from which PRELUDE derives the
        // job folder.
        worker->leading_arguments = {script};
        // Job folders go under `root`, where leftovers() searches and where they are deleted with
        // the rest.
        worker->temp_root = root.path();
        QObject::connect(worker.get(), &BatchPdfConvertWorker::log, [this](const QString& t) { logs << t; });
        QObject::connect(worker.get(), &BatchPdfConvertWorker::result_ready, [this](const QVariantMap& s) {
            summaries << s;
            // `order` takes just the two closing signals, so its length and sequence show whether
            // the run ended exactly once.
            order << QStringLiteral("result");
        });
        QObject::connect(worker.get(), &BatchPdfConvertWorker::finished, [this] { order << QStringLiteral("finished"); });
    }
    // Keeps the job folder's path as it was right after the start, to compare with later.
    void start() {
        worker->start();
        job = worker->job_folder();
    }
    // Runs the event loop until `finished` has been recorded and returns false on timeout. It
    // waits for `finished` and not for the result because that signal is expected last.
    bool wait(int ms = 10000) {
        return QTest::qWaitFor([this] { return order.contains(QStringLiteral("finished")); }, ms);
    }
    // Without a summary, value(0) gives an empty map, so this is empty both when no result came
    // and when the result has no `fatal`. An empty string therefore proves success only together
    // with expect_one_end().
    QString fatal() const { return summaries.value(0).value(QStringLiteral("fatal")).toString(); }
    /// Temporary folders the run left behind.
    QStringList leftovers() const {
        QStringList left;
        // Staging folders start with a dot and sit inside the output folder, so the search needs
        // both Hidden and Subdirectories.
        QDirIterator it(root.path(), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            // Matching by `contains` finds `pelmio-batch-…` job folders as well as
            // `.pelmio-batch-…` staging folders.
            if (name.contains(QStringLiteral("pelmio-batch-"))) left << name;
        }
        return left;
    }
};

// The end state shared by the runs here: one result, then one `finished`, no temporary folder and
// no running child. Comparing the whole list catches a doubled signal as well as a missing or
// misplaced one. Call it after wait() has succeeded.
void expect_one_end(const ChildRun& run) {
    EXPECT_EQ(run.order, (QStringList{QStringLiteral("result"), QStringLiteral("finished")}));
    EXPECT_TRUE(run.leftovers().isEmpty()) << run.leftovers().join(' ').toStdString();
    EXPECT_FALSE(run.worker->isRunning());
}

TEST(BatchWorker, RequestCarriesResolvedPathsStagingAndBackupSetting) {
    // The request is copied to the parent of the job folder, because the job folder is gone by the
    // time the test can read it.
    ChildRun run(QStringLiteral(R"(cp "$2" "$job/../request-copy.json"
printf '["result",{"ok_count":1,"ng_count":0,"total":1}]\n' >> "$ev")"));
    run.start();
    ASSERT_TRUE(run.wait());
    QFile copy(run.root.filePath(QStringLiteral("request-copy.json")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QJsonObject request = QJsonDocument::fromJson(copy.readAll()).object();
    EXPECT_EQ(request.value(QStringLiteral("version")).toString(), QStringLiteral("6.11.89"));
    EXPECT_GT(request.value(QStringLiteral("parent_pid")).toInteger(), 0);
    // a.pdf is never created, so this looks at the path alone and not at a readable file.
    EXPECT_TRUE(QFileInfo(request.value(QStringLiteral("pdf_files")).toArray().at(0).toString()).isAbsolute());
    const QJsonObject params = request.value(QStringLiteral("params")).toObject();
    EXPECT_TRUE(params.value(QStringLiteral("make_bak")).isBool());
    const QString out = params.value(QStringLiteral("out_dir")).toString();
    // The test does not create the output folder, and canonicalFilePath() is empty for a path that
    // does not exist. A real path on both sides therefore means that the worker made the folder.
    EXPECT_EQ(out, QFileInfo(run.out_dir).canonicalFilePath());
    // `stage_dirs` maps each output folder to its staging folder. The key has to be the same
    // resolved string as `out_dir`, or the lookup gives an empty path and the next two checks
    // fail.
    const QString stage = params.value(QStringLiteral("stage_dirs")).toObject().value(out).toString();
    EXPECT_TRUE(QFileInfo(stage).fileName().startsWith(QStringLiteral(".pelmio-batch-")));
    EXPECT_EQ(QFileInfo(stage).absolutePath(), out);
    EXPECT_EQ(run.summaries.value(0).value(QStringLiteral("ok_count")).toInt(), 1);
    EXPECT_TRUE(run.fatal().isEmpty());
    EXPECT_FALSE(run.summaries.value(0).value(QStringLiteral("cancelled")).toBool());
    expect_one_end(run);
}

TEST(BatchWorker, CancelBeforeStartIsSeenBeforeTheStartMarker) {
    // The child records whether `cancel` was there when `start` appeared.
    ChildRun run(QStringLiteral(R"(c=false; [ -e "$job/cancel" ] && c=true
printf '["result",{"cancelled":%s,"ok_count":0,"ng_count":0}]\n' $c >> "$ev")"));
    run.start();
    // Called without returning to the event loop after start(). The child tests for `cancel` as
    // soon as it sees `start`, so it reports true just when the cancel marker was there first.
    run.worker->cancel();
    EXPECT_TRUE(run.worker->cancelled());
    ASSERT_TRUE(run.wait());
    EXPECT_TRUE(run.summaries.value(0).value(QStringLiteral("cancelled")).toBool());
    EXPECT_TRUE(run.fatal().isEmpty());
    expect_one_end(run);
}

TEST(BatchWorker, ForceStopBeforeStartKillsWithoutStartMarker) {
    // The body runs only once PRELUDE has seen `start`. Its trace is put outside the job folder so
    // that the cleanup cannot hide it.
    ChildRun run(QStringLiteral(R"(touch "$job/../started-anyway")"));
    run.start();
    EXPECT_TRUE(run.worker->force_stop());
    // One second is enough because the stop has already been made; the loop has just the closing
    // signals left to deliver.
    ASSERT_TRUE(run.wait(1000));
    const QVariantMap s = run.summaries.value(0);
    EXPECT_TRUE(s.value(QStringLiteral("cancelled")).toBool());
    EXPECT_TRUE(s.value(QStringLiteral("forced")).toBool());
    // The key itself must be absent; an empty `fatal` would not pass.
    EXPECT_FALSE(s.contains(QStringLiteral("fatal")));
    EXPECT_FALSE(QFileInfo::exists(run.root.filePath(QStringLiteral("started-anyway"))));
    // The exit report that follows the stop finishes nothing twice.
    QTest::qWait(200);
    expect_one_end(run);
}

TEST(BatchWorker, ForceStopOfARunningChildNeverReportsFatal) {
    // The sleep outlasts every wait in this test, so the run can end in time only by being
    // stopped.
    ChildRun run(QStringLiteral(R"(printf '["log","running"]\n' >> "$ev"; sleep 30)"));
    run.start();
    // Once the log line has arrived, the child is known to be past the start marker and inside its
    // body.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.logs.contains(QStringLiteral("running")); }, 10000));
    EXPECT_TRUE(run.worker->force_stop(3000));
    ASSERT_TRUE(run.wait(1000));
    EXPECT_TRUE(run.summaries.value(0).value(QStringLiteral("forced")).toBool());
    EXPECT_FALSE(run.summaries.value(0).contains(QStringLiteral("fatal")));
    // Gives a late exit report time to arrive, so that a second result or `finished` would show up
    // in the count.
    QTest::qWait(100);
    expect_one_end(run);
}

TEST(BatchWorker, SplitLineIsDispatchedOnceAndUnknownKindsIgnored) {
    // The first printf ends without a newline, in the middle of a JSON string, and the rest
    // follows 0.3 s later. A reader polling in between sees half a line and has to keep it until
    // the newline comes.
    ChildRun run(QStringLiteral(R"(printf '["log","分割' >> "$ev"; sleep 0.3
printf 'された行"]\n["weather","sunny"]\n["progress",3,10,"p3"]\n' >> "$ev"
printf '["result",{"ok_count":2}]\n["log","after"]\n' >> "$ev")"));
    QList<int> values;
    run.start();
    // Connecting after start() loses nothing, since events are delivered from the event loop,
    // which first runs in wait().
    QObject::connect(run.worker.get(), &BatchPdfConvertWorker::progress,
                     [&](int v, int m, const QString&) { values << v << m; });
    ASSERT_TRUE(run.wait());
    // The joined text must appear once and whole. The line written after the result is delivered
    // too, so a result does not end the reading.
    EXPECT_EQ(run.logs, (QStringList{QStringLiteral("分割された行"), QStringLiteral("after")}));
    EXPECT_EQ(values, (QList<int>{3, 10}));
    EXPECT_EQ(run.summaries.value(0).value(QStringLiteral("ok_count")).toInt(), 2);
    expect_one_end(run);
}

TEST(BatchWorker, PartialLineOverTheLimitIsFatal) {
    // Writes 8,400,000 letters with no newline, so no line is ever complete and the limit has to
    // apply to the pending part. The sleep keeps the child alive, so the failure comes from
    // reading and not from its exit.
    ChildRun run(QStringLiteral(R"(head -c 8400000 /dev/zero | tr '\000' 'a' >> "$ev"; sleep 30)"));
    run.start();
    ASSERT_TRUE(run.wait(20000));
    EXPECT_EQ(run.fatal(), QStringLiteral("変換プロセスの通知を読み取れません: 変換プロセスの通知が大きすぎます"));
    expect_one_end(run);
}

TEST(BatchWorker, BadJsonLineIsFatal) {
    // The child would sleep for 30 s but wait() allows 10, so the worker has to end the child
    // itself after the unreadable line.
    ChildRun run(QStringLiteral(R"(printf '["log", oops\n' >> "$ev"; sleep 30)"));
    run.start();
    ASSERT_TRUE(run.wait());
    // Just the fixed beginning is compared; the rest of the message describes the parse error.
    EXPECT_TRUE(run.fatal().startsWith(QStringLiteral("変換プロセスの通知を読み取れません: "))) << run.fatal().toStdString();
    expect_one_end(run);
}

TEST(BatchWorker, ExitCodesAndResults) {
    // `fatal` is the expected message and `log` a line that must have been logged, or null where
    // the case makes no claim about the log.
    struct Case {
        const char* body;
        QString fatal;
        const char* log;
    };
    // In the second body printf turns `\\n` into a backslash and an n, which JSON then decodes to
    // a line break, so one event carries a log text of two lines. That case also writes its log
    // after the result, and the log must still be there although the exit code replaces the
    // result's own message.
    const Case cases[] = {
        // The run caught its own error and reported it.
        {R"(printf '["result",{"fatal":"ValueError: 不正なページ","cancelled":false}]\n' >> "$ev")",
         QStringLiteral("ValueError: 不正なページ"), nullptr},
        // An error escaped: the exit code wins, the trace is in the log.
        {R"(printf '["result",{"fatal":"RuntimeError: x","cancelled":false}]\n["log","Traceback\\nline 2"]\n' >> "$ev"; exit 1)",
         QStringLiteral("変換プロセスが異常終了しました (終了コード 1)"), "Traceback\nline 2"},
        {R"(exit 0)", QStringLiteral("変換プロセスから完了通知がありませんでした"), nullptr},
        {R"(kill -9 $$)", QStringLiteral("変換プロセスが異常終了しました (終了コード 9)"), nullptr},
    };
    for (const Case& c : cases) {
        // Names the script in each failure message, since the cases share the same checks.
        SCOPED_TRACE(c.body);
        ChildRun run(QString::fromUtf8(c.body));
        run.start();
        ASSERT_TRUE(run.wait());
        if (c.fatal.contains(QStringLiteral("コード 9"))) {
            // A crash reports the signal's number or 0 as its code, by platform.
            EXPECT_TRUE(run.fatal().startsWith(QStringLiteral("変換プロセスが異常終了しました (終了コード ")));
        } else {
            EXPECT_EQ(run.fatal(), c.fatal);
        }
        if (c.log) {
            EXPECT_TRUE(run.logs.contains(QString::fromUtf8(c.log)));
        }
        expect_one_end(run);
    }
}

TEST(BatchWorker, UnwritableOutputFolderCannotStart) {
    QTemporaryDir blocker;
    // A path below a regular file cannot be created whatever the user's rights, so this fails even
    // for root, where permission bits would not help.
    const QString file = blocker.filePath(QStringLiteral("not-a-folder"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QJsonObject params;
    params[QStringLiteral("out_dir")] = file + QStringLiteral("/out");
    ChildRun run(QStringLiteral("exit 0"), params);
    run.start();
    // Finishing waits for the event loop: nothing is emitted inside start.
    EXPECT_TRUE(run.order.isEmpty());
    // No child has to run here, so a short wait is enough.
    ASSERT_TRUE(run.wait(1000));
    EXPECT_TRUE(run.fatal().startsWith(QStringLiteral("変換プロセスを起動できません: "))) << run.fatal().toStdString();
    expect_one_end(run);
}

TEST(BatchWorker, MissingProgramCannotStart) {
    ChildRun run(QStringLiteral("exit 0"));
    // The fields are read at start(), so changing them after construction takes effect. The
    // failure carries the same opening words as an output folder that cannot be made, and must
    // also leave no folders behind.
    run.worker->program = run.root.filePath(QStringLiteral("no-such-program"));
    run.worker->leading_arguments.clear();
    run.start();
    ASSERT_TRUE(run.wait());
    EXPECT_TRUE(run.fatal().startsWith(QStringLiteral("変換プロセスを起動できません: "))) << run.fatal().toStdString();
    expect_one_end(run);
}

TEST(BatchWorker, SecondStartIsRefusedAndChangesNothing) {
    ChildRun run(QStringLiteral(R"(printf '["result",{"ok_count":1}]\n' >> "$ev")"));
    run.start();
    // The refusal is an exception, not a failed run: it emits nothing, keeps the job folder and
    // lets the first run deliver its result.
    EXPECT_THROW(run.worker->start(), std::logic_error);
    EXPECT_EQ(run.worker->job_folder(), run.job);
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.summaries.value(0).value(QStringLiteral("ok_count")).toInt(), 1);
    expect_one_end(run);
}

/// A run whose window and child were both killed is swept away by the next
/// run; one whose window still lives stays.
TEST(BatchWorker, TheNextRunSweepsTheFoldersOfAnAbandonedRun) {
    ChildRun run(QStringLiteral(R"(printf '["result",{"ok_count":0,"ng_count":0,"total":0}]\n' >> "$ev")"));
    const QString old_stage = QDir(run.root.path()).filePath(QStringLiteral("old-out/.pelmio-batch-old"));
    // The inner folder makes the staging folder non-empty, so the sweep has to delete recursively.
    ASSERT_TRUE(QDir().mkpath(old_stage + QStringLiteral("/page-1")));
    // Plants the job folder of an earlier run: a request.json that names the window's process id
    // and the run's staging folders, which is what the sweep has to go by.
    auto plant = [&](const QString& name, qint64 window) {
        const QString job = QDir(run.root.path()).filePath(name);
        QDir().mkpath(job);
        QFile request(QDir(job).filePath(QStringLiteral("request.json")));
        EXPECT_TRUE(request.open(QIODevice::WriteOnly));
        const QJsonObject params{{"stage_dirs", QJsonObject{{QFileInfo(old_stage).path(), old_stage}}}};
        request.write(QJsonDocument(QJsonObject{{"parent_pid", window}, {"params", params}}).toJson());
        return job;
    };
    // Both planted requests name the same staging folder, so its removal below is owed to the dead
    // run.
    const QString dead = plant(QStringLiteral("pelmio-batch-dead"), 424242);
    const QString living = plant(QStringLiteral("pelmio-batch-living"), QCoreApplication::applicationPid());
    // Reports this process as the only one running. Process 424242 thus counts as dead even if the
    // machine happens to have one with that number.
    platform::set_process_info_probe([](qint64 pid) {
        platform::ProcessInfo info;
        info.running = pid == QCoreApplication::applicationPid();
        return info;
    });
    run.start();
    // The probe is global state, so it is cleared at once to keep it out of the rest of the run
    // and the tests that follow.
    platform::set_process_info_probe({});
    ASSERT_TRUE(run.wait());
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_FALSE(QFileInfo::exists(old_stage));
    EXPECT_TRUE(QFileInfo::exists(living));
    // The surviving folder has a name that leftovers() matches, so it has to go before the final
    // check.
    QDir(living).removeRecursively();
    expect_one_end(run);
}

TEST(BatchWorker, CancelWhileRunningReachesTheChild) {
    // The child loops until the cancel marker appears in its job folder, so a result can arrive
    // only if cancel() reached it while it was running.
    ChildRun run(QStringLiteral(R"(printf '["log","go"]\n' >> "$ev"
while [ ! -e "$job/cancel" ]; do sleep 0.01; done
printf '["result",{"cancelled":true,"ok_count":0}]\n' >> "$ev")"));
    run.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.logs.contains(QStringLiteral("go")); }, 10000));
    run.worker->cancel();
    ASSERT_TRUE(run.wait());
    EXPECT_TRUE(run.summaries.value(0).value(QStringLiteral("cancelled")).toBool());
    EXPECT_TRUE(run.fatal().isEmpty());
    expect_one_end(run);
}


/// The program itself as the child, on real PDFs: every DXF lands in the
/// output folder under its final name, and nothing temporary is left.
TEST(BatchWorker, TheProgramConvertsCorpusPdfsAsTheChild) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir out;
    const QString pdfs = QString::fromStdString((test::corpus_dir() / "pdf").string());
    QJsonObject params{{"enable_ocr", false}, {"noise_min_pt", 0.15},     {"noise_filter", true},
                       {"extract_regions", false}, {"bridge_openings", false}, {"dim_exact_fit", false},
                       {"all_pages", false}, {"select_mode", false},   {"page_selection", QJsonObject{}},
                       {"out_dir", out.path()}, {"raster_mode", "off"}, {"raster_cfg", "skeleton"},
                       {"raster_scale", 0},     {"raster_vlm", "off"}};
    BatchPdfConvertWorker worker({pdfs + "/ajc_02_kanseikei_floor-plans.pdf", pdfs + "/mech_edocr2_Aufspannung_Ecke.pdf"},
                                 params, nullptr, QStringLiteral("6.11.89"));
    worker.program = QString::fromUtf8(PELMIO_APP_BINARY);
    // Job and staging folders both end up in the output folder, so one listing at the end covers
    // them.
    worker.temp_root = out.path();
    QVariantMap summary;
    QStringList logs;
    bool finished = false;
    QObject::connect(&worker, &BatchPdfConvertWorker::log, [&](const QString& t) { logs << t; });
    QObject::connect(&worker, &BatchPdfConvertWorker::result_ready, [&](const QVariantMap& s) { summary = s; });
    QObject::connect(&worker, &BatchPdfConvertWorker::finished, [&] { finished = true; });
    worker.start();
    // Real conversions take far longer than the scripts, hence two minutes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 120000));
    EXPECT_FALSE(summary.contains(QStringLiteral("fatal"))) << summary.value("fatal").toString().toStdString();
    EXPECT_EQ(summary.value(QStringLiteral("ok_count")).toInt(), 2) << logs.join('\n').toStdString();
    ASSERT_FALSE(logs.isEmpty());
    EXPECT_TRUE(logs.front().startsWith(QStringLiteral("[変換プロセス] PID=")));
    // The listing does not descend into subfolders, so a DXF still lying in a staging folder would
    // not be counted.
    const QStringList written = QDir(out.path()).entryList({QStringLiteral("*.dxf")}, QDir::Files);
    EXPECT_EQ(written.size(), 2) << written.join(' ').toStdString();
    EXPECT_TRUE(QDir(out.path()).entryList({QStringLiteral("*pelmio-batch-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}


#ifndef _WIN32
/// Whether process `pid` still runs (a zombie has ended).
bool process_runs(qint64 pid) {
    // A process that has gone has no stat file, so a failed open means it has ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself contain a closing one, so the last one
    // is searched. The state letter follows after a space: in "123 (sh) S 1" the parenthesis is at
    // 7 and the S at 9.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.size() > close + 2 && text[close + 2] != 'Z';
}

/// A stand-in window (a shell) starts the program as its batch child on a
/// slow scanned-page run and is then killed: the child must not outlive it,
/// and the run's job and staging folders go with it.
TEST(BatchWorker, TheChildEndsWithinATenthOfASecondOfTheWindow) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir job;
    const QString plan = QString::fromStdString((test::corpus_dir() / "pdf" / "ajc_02_kanseikei_floor-plans.pdf").string());
    QJsonObject params{{"enable_ocr", false}, {"noise_min_pt", 0.15},     {"noise_filter", true},
                       {"extract_regions", false}, {"bridge_openings", false}, {"dim_exact_fit", false},
                       {"all_pages", true},  {"select_mode", false},   {"page_selection", QJsonObject{}},
                       {"out_dir", job.path()}, {"raster_mode", "all"}, {"raster_cfg", "redraw2"},
                       {"raster_scale", 0},     {"raster_vlm", "off"}};
    // The run's folders, named as the worker names them.
    const QString run_dir = job.filePath(QStringLiteral("pelmio-batch-run"));
    const QString stage_dir = job.filePath(QStringLiteral(".pelmio-batch-stage"));
    ASSERT_TRUE(QDir().mkpath(run_dir) && QDir().mkpath(stage_dir));
    // Output goes to job.path(), so that path is the key under which the child looks up its
    // staging folder.
    params["stage_dirs"] = QJsonObject{{job.path(), stage_dir}};
    const QByteArray params_json = QJsonDocument(params).toJson(QJsonDocument::Compact);
    const QString script = job.filePath(QStringLiteral("window.sh"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The shell writes the request itself because $$ gives its own process id as `parent_pid`. The
    // request is complete before `start` is touched, and the child runs in the background so that
    // $! can be saved while `wait` keeps the shell alive. The params stand in single quotes, so no
    // value in them may contain one.
    file.write("printf '{\"pdf_files\":[\"%s\"],\"version\":\"t\",\"parent_pid\":%s,\"params\":%s}' \"$2\" $$ '" +
               params_json + "' > \"$4/request.json\"\ntouch \"$4/start\"\n\"$3\" --batch-convert-worker \"$4/request.json\" "
               "> /dev/null 2>&1 &\necho $! > \"$1/child.pid\"\nwait\n");
    file.close();
    QProcess window;
    // After the script name, $1 is the output folder, $2 the PDF, $3 the program and $4 the job
    // folder.
    window.start(QStringLiteral("/bin/sh"), {script, job.path(), plan, QString::fromUtf8(PELMIO_APP_BINARY), run_dir});
    ASSERT_TRUE(window.waitForStarted());
    const QString events = QDir(run_dir).filePath(QStringLiteral("events.jsonl"));
    // The run has begun once its first events are there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(events).size() > 0; }, 30000));
    QFile pid_file(job.filePath(QStringLiteral("child.pid")));
    ASSERT_TRUE(pid_file.open(QIODevice::ReadOnly));
    const qint64 child = pid_file.readAll().trimmed().toLongLong();
    // Without this check a child that had already ended would pass the timing test below.
    ASSERT_TRUE(process_runs(child));
    QElapsedTimer clock;
    // On Unix this sends SIGKILL, which the shell cannot catch, so it has no chance to stop its
    // child or clean up.
    window.kill();
    clock.start();
    while (process_runs(child) && clock.elapsed() < 2000) QThread::usleep(500);
    // The polling gives up after 2 s, so a child that lives on fails the test instead of hanging
    // it. Polling twice per millisecond keeps the error small against the 100 ms allowed.
    const qint64 took = clock.elapsed();
    EXPECT_FALSE(process_runs(child));
    EXPECT_LE(took, 100);
    window.waitForFinished();
    // No worker takes part in this test and the shell was killed, so the child must have removed
    // both folders before it ended.
    EXPECT_FALSE(QFileInfo::exists(run_dir));
    EXPECT_FALSE(QFileInfo::exists(stage_dir));
}
#endif

} // namespace
} // namespace pelmio
