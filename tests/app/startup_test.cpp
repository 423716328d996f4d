/*
 * Checks the start of the program, from the choice of a role to an editor that has opened its
 * file. The role and the render mode are plain decisions and are tried from tables, while the
 * sentinel file is tried against real processes that run, end or are killed. settle_rendering_mode
 * joins the parts: it weighs the environment, the sentinel and the stored setting, stores the
 * outcome and returns the notice that run_editor is given to show. The settings store, the
 * sentinel path and PELMIO_RENDER are shared by the whole process, so the rendering tests clear
 * them before and after.
 */
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/diagnostics/self_tests.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/window/startup.h"
#include "app/support/status_bar.h"
#include "core/base/settings.h"
#include "platform/process_liveness.h"
#include "platform/program_paths.h"

using namespace pelmio;

namespace {

// Read as text, so that a missing key can be told from a stored "false".
QString stored_use_opengl() {
    QSettings s(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
    return s.contains("rendering/use_opengl") ? s.value("rendering/use_opengl").toString() : QStringLiteral("<absent>");
}

// No value removes the key, which puts the store back to the state before a first run.
void set_use_opengl(const std::optional<QString>& value) {
    QSettings s(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
    if (value) s.setValue("rendering/use_opengl", *value);
    else s.remove("rendering/use_opengl");
}

// A failed ASSERT leaves only this helper, not the test that called it, and needs the helper to
// return void.
void write_file(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The stamp of a process that has ended.
platform::ProcessStamp ended_process() {
    QProcess child;
    child.start(QStringLiteral("true"), {});
    child.waitForStarted();
    // Taken before the wait below, because processId() gives 0 once QProcess has seen the child
    // finish.
    const platform::ProcessStamp stamp{child.processId(), platform::process_start_time(child.processId())};
    child.waitForFinished();
    return stamp;
}

// The process number alone could belong to a later process that was given the same one; the start
// time tells the two apart.
QByteArray sentinel_line(const platform::ProcessStamp& s) {
    return QByteArray::number(s.pid) + ' ' + QByteArray::number(s.start_time);
}

} // namespace

TEST(ChooseRole, ArgumentsPickOneRole) {
    struct Case { QStringList args; ProcessRole role; QString request; };
    // The batch flag counts only as the first of exactly two arguments, and the second is passed
    // on whatever it says, even another flag. Self-test flags count at any position, with a fixed
    // rank instead of their order: icon before region gives region, and translate before icon
    // gives icon.
    const Case cases[] = {
        {{}, ProcessRole::Editor, {}},
        {{"plan.dxf"}, ProcessRole::Editor, {}},
        {{"--batch-convert-worker", "/tmp/job/request.json"}, ProcessRole::BatchChild, "/tmp/job/request.json"},
        {{"--batch-convert-worker"}, ProcessRole::Editor, {}},
        {{"--batch-convert-worker", "a.json", "b.json"}, ProcessRole::Editor, {}},
        {{"a.json", "--batch-convert-worker"}, ProcessRole::Editor, {}},
        {{"--batch-convert-worker", "--region-selftest"}, ProcessRole::BatchChild, "--region-selftest"},
        {{"--icon-selftest", "--region-selftest"}, ProcessRole::RegionSelfTest, {}},
        {{"plan.dxf", "--translate-selftest", "--icon-selftest"}, ProcessRole::IconSelfTest, {}},
        {{"--translate-selftest", "plan.dxf"}, ProcessRole::TranslateSelfTest, {}},
    };
    for (const Case& c : cases) {
        const RoleChoice choice = choose_role(c.args);
        EXPECT_EQ(choice.role, c.role) << c.args.join(' ').toStdString();
        EXPECT_EQ(choice.batch_request, c.request) << c.args.join(' ').toStdString();
    }
}

TEST(DecideRenderMode, FirstRowThatHoldsDecides) {
    using S = SentinelState;
    using N = StartNotice;
    // An empty opengl means that the decision leaves the stored setting as it is.
    struct Case { const char* env; S sentinel; bool stored; std::optional<bool> opengl; N notice; };
    // The environment word comes first, trimmed and in any letter case: "  GPU " turns OpenGL on
    // even after a crashed run. Next comes a sentinel left by an ended run, which gives the safe
    // start, and then a missing stored setting, which gives the first-run notice. If none of these
    // holds, nothing changes.
    const Case cases[] = {
        {"software", S::Absent, true, false, N::None},
        {"cpu", S::LeftByEndedRun, false, false, N::None},
        {"safe", S::Absent, false, false, N::None},  // no first-run notice
        {"  GPU ", S::LeftByEndedRun, true, true, N::None},
        {"Hardware", S::Absent, false, true, N::None},
        {"opengl", S::LeftByEndedRun, true, false, N::SafeStart},  // unknown word counts as unset
        {"", S::LeftByEndedRun, false, false, N::SafeStart},
        {"", S::Absent, false, false, N::FirstRun},
        {"   ", S::Absent, true, std::nullopt, N::None},
        // Another editor that still runs is not a crash.
        {"", S::HeldByLiveRun, true, std::nullopt, N::None},
        {"", S::HeldByLiveRun, false, false, N::FirstRun},
    };
    for (const Case& c : cases) {
        const RenderDecision d = decide_render_mode(QString::fromUtf8(c.env), c.sentinel, c.stored);
        EXPECT_EQ(d.use_opengl, c.opengl) << c.env << " " << int(c.sentinel) << c.stored;
        EXPECT_EQ(d.notice, c.notice) << c.env << " " << int(c.sentinel) << c.stored;
    }
}

class Sentinel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Neither folder in this path exists at first, so each test begins without a sentinel and
        // write_sentinel has to create them.
        path = dir.filePath("data/.pelmio/running.flag");
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(Sentinel, WrittenForThisRunAndGoneAfterANormalEnd) {
    EXPECT_EQ(read_sentinel(path), SentinelState::Absent);
    EXPECT_EQ(write_sentinel(path), QString());  // creates the missing folders
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("running\n"));
    EXPECT_TRUE(text.contains(QByteArray::number(platform::current_process_stamp().pid)));
    EXPECT_EQ(read_sentinel(path), SentinelState::HeldByLiveRun);
    release_sentinel(path);
    EXPECT_FALSE(QFile::exists(path));
    release_sentinel(path);  // already gone: ignored
}

TEST_F(Sentinel, LeftByACrashedRun) {
    write_file(path, "running");  // a run that recorded no process
    EXPECT_EQ(read_sentinel(path), SentinelState::LeftByEndedRun);
    // The second line names a process that really ran and is gone, so the answer rests on looking
    // the process up and not on an unreadable record.
    write_file(path, "running\n" + sentinel_line(ended_process()) + "\n");
    EXPECT_EQ(read_sentinel(path), SentinelState::LeftByEndedRun);
    // The new run takes over the sentinel; the crash has been dealt with.
    EXPECT_EQ(write_sentinel(path), QString());
    EXPECT_EQ(read_sentinel(path), SentinelState::HeldByLiveRun);
}

TEST_F(Sentinel, SharedWithARunningEditor) {
    QProcess other;
    // Stands in for a second editor. It only has to outlive the checks below and is killed long
    // before its 30 seconds are over.
    other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted());
    const platform::ProcessStamp other_stamp{other.processId(), platform::process_start_time(other.processId())};
    write_file(path, "running\n" + sentinel_line(other_stamp) + "\n");
    EXPECT_EQ(read_sentinel(path), SentinelState::HeldByLiveRun);

    // Writing must keep the other editor's record beside this one, and releasing must take out
    // only this run's. Otherwise the file would be gone or would no longer name the live process.
    EXPECT_EQ(write_sentinel(path), QString());
    release_sentinel(path);
    // The other editor still holds it ...
    EXPECT_EQ(read_sentinel(path), SentinelState::HeldByLiveRun);
    // ... and when it dies without ending normally, the next start sees it.
    other.kill();
    // kill() only asks for the end. Without this wait the process could still count as running
    // when the sentinel is read.
    other.waitForFinished();
    EXPECT_EQ(read_sentinel(path), SentinelState::LeftByEndedRun);
}

TEST_F(Sentinel, UnwritableFolderGivesAnError) {
    // A plain file named "data" takes the place of the first folder in the path, so the folders
    // cannot be created.
    write_file(dir.filePath("data"), "a file where the folder should be");
    EXPECT_FALSE(write_sentinel(path).isEmpty());
}

// The start-up's own step, against the sandboxed store and data folder.
class RenderingModeStep : public ::testing::Test {
protected:
    void SetUp() override {
        set_use_opengl(std::nullopt);
        QFile::remove(sentinel_path());
        qunsetenv("PELMIO_RENDER");
    }
    // Clearing again afterwards keeps a setting, a sentinel or PELMIO_RENDER from leaking into
    // later tests in the same process.
    void TearDown() override { SetUp(); }
};

TEST_F(RenderingModeStep, FirstRunThenQuietStarts) {
    EXPECT_EQ(settle_rendering_mode(), StartNotice::FirstRun);
    // The first run also stores its choice, so that the setting is there at the next start and the
    // notice does not come again.
    EXPECT_EQ(stored_use_opengl(), "false");
    ASSERT_EQ(write_sentinel(sentinel_path()), QString());
    release_sentinel(sentinel_path());  // a normal end

    set_use_opengl("true");  // the user turned the GPU on
    EXPECT_EQ(settle_rendering_mode(), StartNotice::None);
    EXPECT_EQ(stored_use_opengl(), "true");
}

TEST_F(RenderingModeStep, CrashedRunGivesASafeStartUnlessTheEnvironmentDecides) {
    set_use_opengl("true");
    write_file(sentinel_path(), "running\n" + sentinel_line(ended_process()) + "\n");
    EXPECT_EQ(settle_rendering_mode(), StartNotice::SafeStart);
    EXPECT_EQ(stored_use_opengl(), "false");

    // The test has not removed the crashed run's sentinel, so the environment has to win over it,
    // and it replaces the "false" stored by the safe start.
    qputenv("PELMIO_RENDER", " GPU ");
    EXPECT_EQ(settle_rendering_mode(), StartNotice::None);
    EXPECT_EQ(stored_use_opengl(), "true");
}

TEST_F(RenderingModeStep, ASecondEditorBesideARunningOneKeepsOpenGL) {
    set_use_opengl("true");
    ASSERT_EQ(write_sentinel(sentinel_path()), QString());  // this process is the running editor
    EXPECT_EQ(settle_rendering_mode(), StartNotice::None);
    EXPECT_EQ(stored_use_opengl(), "true");
    release_sentinel(sentinel_path());
}

TEST(JapaneseTranslator, StandardButtonsSpeakJapanese) {
    if (!install_japanese_translator(*qApp)) GTEST_SKIP() << "qtbase_ja is not installed here";
    // translate() returns the source text when it finds no translation, so any other text shows
    // that the translator is in use.
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

TEST(CommandLineFile, OnlyAnExistingFileNamedFirst) {
    QTemporaryDir dir;
    const QString file = dir.filePath("plan.dxf");
    write_file(file, "0\nEOF\n");
    // Only the first argument is looked at: further ones are ignored here, and in the next check a
    // real file in second place is not found. The result is an absolute path.
    EXPECT_EQ(command_line_file({file, "other"}), std::optional<QString>(QFileInfo(file).absoluteFilePath()));
    EXPECT_EQ(command_line_file({"other", file}), std::nullopt);
    // A folder exists as well but is not a file to open.
    EXPECT_EQ(command_line_file({dir.path()}), std::nullopt);
    EXPECT_EQ(command_line_file({dir.filePath("missing.dxf")}), std::nullopt);
    EXPECT_EQ(command_line_file({}), std::nullopt);
    EXPECT_EQ(command_line_file({"--batch-convert-worker"}), std::nullopt);
}

TEST(SelfTests, ReportMissingComponentsWithCodeTwoAndAResultFile) {
    struct Case { ProcessRole role; const char* file; const char* tag; };
    for (const Case& c : {Case{ProcessRole::RegionSelfTest, "pelmio_region_selftest.txt", "[selftest] "},
                          Case{ProcessRole::IconSelfTest, "pelmio_icon_selftest.txt", "[icon] "},
                          Case{ProcessRole::TranslateSelfTest, "pelmio_translate_selftest.txt", "[translate] "}}) {
        // Result files live in this user's own temporary folder.
        const QString path = QDir(pelmio::platform::private_temp_dir()).filePath(c.file);
        // A stale result that must be overwritten. Where 2 is expected, its first line is wrong;
        // where the icon test may give 0, its second line still lacks the tag, so old content
        // cannot pass.
        write_file(path, "exit=0\nfrom an earlier run\n");
        // The icon test alone can succeed, and only in a build whose icon provider is available;
        // the other two roles are expected to give 2 here.
        const bool icons_complete = c.role == ProcessRole::IconSelfTest && icon_source_of_this_build().provider_available;
        const int expected = icons_complete ? 0 : 2;
        EXPECT_EQ(run_selftest(c.role), expected);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], QByteArray("exit=") + QByteArray::number(expected));
        EXPECT_TRUE(lines[1].startsWith(c.tag)) << lines[1].toStdString();
    }
    // A batch request that cannot be read ends with code 1, apart from the 2 for missing
    // components.
    EXPECT_EQ(run_batch_child("/nowhere/request.json"), 1);
}

// The editor from the application object on: the window shows, the notice
// comes over it, the command-line file opens while the notice is still
// unanswered (a first start must not wait for the box), and the process code
// is the loop's. Each notice is tried, as each start may show a different one.
TEST(RunEditor, OpensTheCommandLineFileWhileTheNoticeIsUp) {
    for (const StartNotice notice : {StartNotice::FirstRun, StartNotice::SafeStart, StartNotice::None}) {
        SCOPED_TRACE(notice_title(notice).toStdString());
        QTemporaryDir dir;
        const QString file = dir.filePath("arg.dxf");
        // A minimal drawing with one LINE from (0, 0) to (5, 5), which is the single entity
        // counted in the status text below.
        write_file(file, "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n5\n0\nENDSEC\n0\nEOF\n");
        ASSERT_EQ(write_sentinel(sentinel_path()), QString());

        QString notice_title_seen;
        bool window_was_visible = false;
        bool opened_under_notice = false;
        QStringList dropped;
        QString status_text;
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        // run_editor blocks until its loop ends, so the checks are made from this timer. It also
        // fires inside the message box's own loop, which is how the window can be seen while the
        // notice is unanswered.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            MainWindow* window = nullptr;
            // run_editor makes the window itself and does not hand it out, so it is looked up
            // among the top-level widgets on each tick.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* mw = qobject_cast<MainWindow*>(w)) window = mw;
            if (waited.elapsed() > 30000) {  // never opened: answer the box so that the loop can end
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
                QCoreApplication::exit(1);
                return;
            }
            // Try again at the next tick until a document is there and no open job is left; before
            // that the status text would not be final.
            if (!window || !window->document() || window->opening().open_job()) return;
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Without a box the title stays empty, which is also what notice_title gives for None,
            // so one comparison below serves all three notices.
            if (box) notice_title_seen = box->windowTitle();
            opened_under_notice = box && box->isVisible();
            window_was_visible = window->isVisible();
            // Copied now, since the window may not outlive run_editor.
            dropped = window->opening().last_dropped_paths();
            status_text = window->status_line()->currentMessage();
            if (box) box->accept();
            // A code that neither a normal end (0) nor the timeout above (1) would give, so
            // getting 7 back proves that the loop's own code is passed on.
            QCoreApplication::exit(7);
        });
        poll.start(10);
        const int code = run_editor(*qApp, {file}, notice);
        poll.stop();

        EXPECT_EQ(code, 7);
        EXPECT_EQ(notice_title_seen, notice_title(notice));
        EXPECT_EQ(opened_under_notice, notice != StartNotice::None);
        EXPECT_TRUE(window_was_visible);
        EXPECT_EQ(dropped, QStringList{QFileInfo(file).absoluteFilePath()});
        EXPECT_TRUE(status_text.startsWith(QStringLiteral("読み込み完了: arg.dxf (1 エンティティ)"))) << status_text.toStdString();
        EXPECT_EQ(read_sentinel(sentinel_path()), SentinelState::Absent);  // removed after a normal end
    }
}

TEST(StartNotices, TitlesAndTextsAreTheEditorsOwn) {
    EXPECT_EQ(notice_title(StartNotice::SafeStart), QStringLiteral("セーフ描画で起動しました"));
    // Counts parts between line breaks: four parts mean three breaks, and the empty second part is
    // the blank line after the first sentence.
    EXPECT_EQ(notice_text(StartNotice::SafeStart).split('\n').size(), 4);
    EXPECT_TRUE(notice_text(StartNotice::SafeStart).split('\n')[1].isEmpty());
    EXPECT_EQ(notice_title(StartNotice::FirstRun), QStringLiteral("ソフトウェア描画で起動しました（初回）"));
    EXPECT_EQ(notice_text(StartNotice::FirstRun).split('\n').size(), 3);
    EXPECT_EQ(notice_title(StartNotice::None), QString());
}
