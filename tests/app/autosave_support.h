#pragma once
// Helpers of the autosave window tests: a window whose autosave folder is a
// temporary one, a monotonic clock the test moves by hand, edits through the
// undoable commands, and the files in the folder.
#include <QDir>
#include <QTemporaryDir>

#include <set>
#include <string>

#include "app/documents/open_controller.h"
#include "app/documents/autosave_controller.h"
#include "app/window/scene_controller.h"
#include "core/base/settings.h"
#include "core/commands/add_commands.h"
#include "documents_support.h"
#include "modules/io/autosave/autosave.h"
#include "platform/idle_time.h"
#include "platform/monotonic_clock.h"
#include "platform/process_liveness.h"
#include "tests/corpus_dir.h"
#include "tests/support/fake_dialog_host.h"

namespace autosave_test {

/// The monotonic clock while it lives: starts at 1000 s and moves only when told.
struct TestClock {
    double now = 1000.0;
    TestClock() { pelmio::platform::set_monotonic_clock([this] { return now; }); }
    ~TestClock() { pelmio::platform::set_monotonic_clock({}); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
};

/// A window with its own autosave folder and the settings at their defaults
/// (autosave on, every 5 minutes); the clock is the test's.
struct AutosaveWindow {
    QTemporaryDir dir;
    TestClock clock;
    docs_test::Boxes boxes;
    std::unique_ptr<pelmio::MainWindow> w;

    /// `autosave_env`: the value of PELMIO_AUTOSAVE while the window lives; none unsets it.
    explicit AutosaveWindow(const char* autosave_env = nullptr) {
        qputenv("PELMIO_AUTOSAVE_DIR", folder_q().toUtf8());
        if (autosave_env) qputenv("PELMIO_AUTOSAVE", autosave_env);
        else qunsetenv("PELMIO_AUTOSAVE");
        pelmio::set_setting(QString::fromLatin1(pelmio::autosave::KEY_ENABLED), QStringLiteral("true"));
        pelmio::set_setting(QString::fromLatin1(pelmio::autosave::KEY_INTERVAL), 5);
        w = docs_test::window_in(dir);
        w->scene().scene_builder = docs_test::square_builder();
        pelmio::fake_dialogs(*w).box = boxes.hook();
    }
    ~AutosaveWindow() {
        w.reset();
        pelmio::platform::set_idle_probe({});
        qunsetenv("PELMIO_AUTOSAVE_DIR");
        qunsetenv("PELMIO_AUTOSAVE");
    }
    pelmio::MainWindow* operator->() const { return w.get(); }

    QString folder_q() const { return dir.filePath(QStringLiteral("autosave")); }
    std::string folder() const { return folder_q().toStdString(); }

    /// Opens a copy of a corpus drawing under `name`; returns its context.
    pelmio::DocumentContext* open_copy(const char* corpus_name, const QString& name) {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        QFile::copy(QString::fromStdString(pelmio::test::corpus_file(std::string("dxf/") + corpus_name).string()), path);
        w->opening().open_path_sync(path);
        return w->context();
    }

    /// Opens a copy, edits it and lets five minutes pass to its first autosave.
    pelmio::DocumentContext* open_written(const char* corpus_name, const QString& name) {
        pelmio::DocumentContext* ctx = open_copy(corpus_name, name);
        edit(*ctx);
        clock.now += 5 * 60.0;
        w->autosave().autosave_tick();
        return ctx;
    }

    /// One undoable edit of the document: a line added to model space.
    static void edit(pelmio::DocumentContext& ctx) {
        ctx.cmd_history.execute(std::make_shared<pelmio::AddEntityDirectCommand>(
            ctx.doc().get(), "add_line",
            pelmio::RecipeArgs{pelmio::dxf::Vec3{0, 0, 0}, pelmio::dxf::Vec3{10, 10, 0}}, pelmio::RecipeKeywords{}));
    }

    /// The names of the files in the autosave folder.
    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const QString& name : QDir(folder_q()).entryList(QDir::Files)) out.insert(name.toStdString());
        return out;
    }
};

} // namespace autosave_test
