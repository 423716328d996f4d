#pragma once
// The process entry: which of the three roles the executable plays (batch
// child, self-test, editor), and the editor's start-up in its fixed order.
// The pieces that decide something are plain functions so they can be
// checked one by one; run_process strings them together.
#include <QString>
#include <QStringList>

#include <optional>

class QApplication;
class QCoreApplication;
class QMessageBox;
class QWidget;

namespace pelmio {

enum class ProcessRole { BatchChild, RegionSelfTest, IconSelfTest, TranslateSelfTest, Editor };

struct RoleChoice {
    ProcessRole role = ProcessRole::Editor;
    QString batch_request;  ///< the request file of the batch child
};

/// Chooses the role from the arguments after the program name: exactly
/// "--batch-convert-worker PATH" is the batch child; otherwise the first of
/// --region-selftest, --icon-selftest, --translate-selftest present anywhere;
/// otherwise the editor.
RoleChoice choose_role(const QStringList& arguments);

/// The notice shown once the window is up, at most one.
enum class StartNotice { None, SafeStart, FirstRun };

/// What the sentinel of an earlier editor run tells.
enum class SentinelState {
    Absent,            ///< no sentinel: the last run ended normally
    HeldByLiveRun,     ///< only editors that still run hold it
    LeftByEndedRun,    ///< a run that holds it is gone: it did not end normally
};

struct RenderDecision {
    std::optional<bool> use_opengl;  ///< the value to store; none leaves it
    StartNotice notice = StartNotice::None;
};

/// The rendering mode before any window: PELMIO_RENDER (trimmed, any case)
/// "software"/"cpu"/"safe" or "gpu"/"hardware" decides alone; then a sentinel
/// left by an ended run makes a safe start, then a store without the key a
/// first run. A sentinel held only by a running editor is not a crash.
RenderDecision decide_render_mode(const QString& pelmio_render, SentinelState sentinel, bool setting_stored);

/// "running.flag" in the per-user data folder.
QString sentinel_path();

/// Reads the sentinel: the line "running", then one "pid start-time" line per
/// editor that holds it. A sentinel without such lines was left by a run
/// that could not record itself and counts as ended.
SentinelState read_sentinel(const QString& path);

/// Adds this process to the sentinel, creating folders as needed; entries of
/// ended runs are dropped (this start has dealt with them), those of running
/// editors kept. Returns the error text, empty on success.
QString write_sentinel(const QString& path);

/// Takes this process out of the sentinel; the file goes when no other run
/// holds it. A missing or unremovable sentinel is ignored.
void release_sentinel(const QString& path);

/// Step of the start-up that settles `rendering/use_opengl`; returns the
/// notice to show. Failures are logged and the start goes on.
StartNotice settle_rendering_mode();

/// Loads the toolkit's Japanese texts of its standard buttons ("qtbase_ja")
/// and keeps the translator as long as the process. False when it fails.
bool install_japanese_translator(QCoreApplication& app);

/// Title and text of a notice, and the box that shows it: modal to
/// `parent`, opened without waiting for its answer, gone once answered.
/// Null for no notice or when the box could not be made.
QString notice_title(StartNotice notice);
QString notice_text(StartNotice notice);
QMessageBox* show_start_notice(QWidget* parent, StartNotice notice);

/// The file named by the first argument as an absolute path, when it is an
/// existing file (not a folder).
std::optional<QString> command_line_file(const QStringList& arguments);

/// The editor from the application object on: window, notice, command-line
/// file, event loop and the orderly end. Returns the event loop's code.
int run_editor(QApplication& app, const QStringList& arguments, StartNotice notice);

/// The batch child. Batch conversion is not part of this build yet: it says
/// so on the error stream and ends with 1, the code of a fatal error.
int run_batch_child(const QString& request_path);

/// A self-test role: runs it and returns its exit code.
int run_selftest(ProcessRole role);

/// The whole process: role, set-up, editor. `main` returns what this gives.
int run_process(int argc, char** argv);

/// Exit code of a start-up that an exception escaped.
inline constexpr int STARTUP_FAILURE_EXIT = 1;

} // namespace pelmio
