// The real program, started as a new user would (a fresh home folder, no
// settings), edits a drawing, autosaves it and is killed; started again it
// reopens the drawing from the autosave, and that autosave survives a
// second kill. The program has no drawing tools yet: the environment switch
// PELMIO_TEST_AUTOSAVE makes it add one line through the undoable commands
// and answer the recovery offer with "開く", and it logs what it did.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

namespace {

constexpr int START_WAIT_MS = 120000;

/// One run of the program with its merged output.
class ProgramRun {
public:
    ProgramRun(const QString& home, const QString& hooks, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : env.keys())
            if (name.startsWith(QStringLiteral("PELMIO_")) || name.startsWith(QStringLiteral("XDG_")) ||
                name == QStringLiteral("LOCALAPPDATA") || name == QStringLiteral("APPDATA"))
                env.remove(name);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Without a rendering notice, whose box would count as a modal dialog.
        env.insert(QStringLiteral("PELMIO_RENDER"), QStringLiteral("software"));
        env.insert(QStringLiteral("PELMIO_TEST_AUTOSAVE"), hooks);
        QDir().mkpath(home + QStringLiteral("/tmp"));
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(QString::fromUtf8(PELMIO_APP_BINARY), args);
    }
    ~ProgramRun() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(10000);
        }
    }
    bool started() {
        if (!_process.waitForStarted(30000)) return false;
        _pid = _process.processId();
        return true;
    }
    /// The process id, kept after the run has ended.
    qint64 pid() const { return _pid; }

    /// Waits until the output holds `needle`; false when the program ended or the time ran out.
    bool wait_for(const QByteArray& needle) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < START_WAIT_MS) {
            _output += _process.readAll();
            if (_output.contains(needle)) return true;
            if (_process.state() == QProcess::NotRunning) return false;
            _process.waitForReadyRead(200);
        }
        return false;
    }
    /// SIGKILL: the run ends without any of its own clean-up.
    void kill() {
        _process.kill();
        _process.waitForFinished(10000);
        _output += _process.readAll();
    }
    /// SIGTERM, as a logout or a shutdown sends; the exit code once it ended, -1 when it did not.
    int terminate() {
        _process.terminate();
        const bool ended = _process.waitForFinished(30000);
        _output += _process.readAll();
        return ended && _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
    }
    const QByteArray& output() const { return _output; }

private:
    QProcess _process;
    QByteArray _output;
    qint64 _pid = 0;
};

QStringList entry_files(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

} // namespace

TEST(AutosaveKill, AKilledRunsDrawingIsReopenedAndSurvivesASecondKill) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString drawing = home.filePath(QStringLiteral("drawings/plan.dxf"));
    QDir().mkpath(QFileInfo(drawing).absolutePath());
    ASSERT_TRUE(QFile::copy(QString::fromStdString(pelmio::test::corpus_file("dxf/ASCII_R12.dxf").string()), drawing));
    QFile original(drawing);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray original_bytes = original.readAll();
    original.close();
    // Where a new user's autosave folder lies: the data folder under the home folder.
    const QString folder = home.filePath(QStringLiteral(".local/share/.pelmio/autosave"));

    // First run: open, edit, autosave, killed.
    ProgramRun first(home.path(), QStringLiteral("edit"), {drawing});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.wait_for("test hook: edited and wrote 1")) << first.output().toStdString();
    const QString first_stem = QStringLiteral("pelmio_%1_").arg(first.pid());
    QStringList files = entry_files(folder);
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    EXPECT_TRUE(files[0].startsWith(first_stem) && files[0].endsWith(QStringLiteral(".dxf")));
    EXPECT_TRUE(files[1].startsWith(first_stem) && files[1].endsWith(QStringLiteral(".json")));
    first.kill();

    // Second run: the drawing is offered and opened as an unsaved copy, then killed too.
    ProgramRun second(home.path(), QStringLiteral("recover"), {});
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.wait_for("test hook: opened 1")) << second.output().toStdString();
    ASSERT_TRUE(second.wait_for("test hook: document title=復元: plan.dxf modified=1 path= autosave_id="))
        << second.output().toStdString();
    EXPECT_TRUE(second.wait_for("[startup] autosave recovery: 1 枚を復元")) << second.output().toStdString();
    second.kill();

    files = entry_files(folder);
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    const QString second_stem = QStringLiteral("pelmio_%1_").arg(second.pid());
    EXPECT_TRUE(files[0].startsWith(second_stem)) << files[0].toStdString();
    QFile sidecar(folder + QLatin1Char('/') + files[1]);
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    const auto meta = nlohmann::json::parse(sidecar.readAll().toStdString());
    EXPECT_EQ(meta["recovered_from_pid"], first.pid());
    EXPECT_EQ(meta["pid"], second.pid());
    EXPECT_EQ(meta["original_path"], drawing.toStdString());
    // The user's own file was never touched.
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), original_bytes);

    // Third run: the adopted autosave is offered again.
    ProgramRun third(home.path(), QStringLiteral("recover"), {});
    ASSERT_TRUE(third.started());
    ASSERT_TRUE(third.wait_for("test hook: document title=復元: plan.dxf modified=1 path= autosave_id="))
        << third.output().toStdString();
    third.kill();
}

TEST(AutosaveKill, ATerminatedRunEndsInOrderAndKeepsItsUnsavedDrawing) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString drawing = home.filePath(QStringLiteral("plan.dxf"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(pelmio::test::corpus_file("dxf/ASCII_R12.dxf").string()), drawing));
    const QString data = home.filePath(QStringLiteral(".local/share/.pelmio"));

    ProgramRun first(home.path(), QStringLiteral("edit"), {drawing});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.wait_for("test hook: edited and wrote 1")) << first.output().toStdString();
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/running.flag")));
    EXPECT_EQ(first.terminate(), 0) << first.output().toStdString();
    EXPECT_TRUE(first.output().contains("[close] 終了の要求を受けました (シグナル 15)"));
    // Not taken for a crash: the next start makes no safe start ...
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/running.flag")));
    // ... and offers the drawing that was never saved.
    EXPECT_EQ(entry_files(data + QStringLiteral("/autosave")).size(), 2);
    ProgramRun second(home.path(), QStringLiteral("recover"), {});
    ASSERT_TRUE(second.started());
    EXPECT_TRUE(second.wait_for("test hook: opened 1")) << second.output().toStdString();
    second.kill();
}
