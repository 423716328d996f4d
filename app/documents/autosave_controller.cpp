// Autosave of the window's documents: the 10-second tick that writes each
// changed document once its interval has passed, but never while the user is
// in the middle of something; dropping a document's autosave when it is
// saved, closed, undone to its saved state or the program ends; the notices;
// the offer after start-up to reopen the drawings of a run that ended
// abnormally; and the folder and settings commands.
#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QSettings>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <typeinfo>
#include <utility>

#include "app/printing/printing_controller.h"
#include "app/documents/autosave_controller.h"

#include "app/support/autosave_dialogs.h"
#include "app/documents/open_controller.h"
#include "app/diagnostics/expected_wait.h"
#include "app/support/qt_text.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/support/status_bar.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "core/commands/add_commands.h"
#include "dxf/document/writer.h"
#include "modules/io/files/safe_write.h"
#include "modules/state/print_frame/print_frame.h"
#include "modules/io/version_save/export_version.h"
#include "platform/idle_time.h"

namespace pelmio {

namespace {

QString autosave_folder() { return q(autosave::autosave_dir()); }

// An exception without a message is named by its type, so that the notice shown to the user does
// not end in nothing.
QString error_text(const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? QString::fromLatin1(typeid(e).name()) : text;
}

/// The environment switch of the end-to-end test, a comma-separated list:
/// "recover" answers the recovery offer with "開く" for every readable
/// drawing; "edit" adds one line to the first drawing shown and autosaves
/// every changed document at once. What happened goes to the log, where the
/// test reads it. The program has no drawing tools to edit with otherwise.
constexpr const char* TEST_HOOK_ENV = "PELMIO_TEST_AUTOSAVE";

void log_documents(const std::vector<std::unique_ptr<DocumentContext>>& documents) {
    for (const auto& ctx : documents) {
        if (!ctx->doc()) continue;
        log_line("autosave", "test hook: document title=" + ctx->title() +
                                 " modified=" + (ctx->is_modified() ? "1" : "0") +
                                 " path=" + ctx->filepath().value_or("") +
                                 " autosave_id=" + ctx->autosave_id.value_or(""));
    }
}

/// What the test hook works on besides the controller.
struct HookParts {
    // Holds references, so the copy kept by the timer's callback sees the live document list.
    // Everything referred to has to outlive that timer, which belongs to the window.
    const std::vector<std::unique_ptr<DocumentContext>>& documents;
    DocumentAccess& docs;
    SceneAccess& scene;
    OpenController& opening;
    QWidget* window;
};

/// Starts the switched-on parts of the test hook; the answer it gives the
/// recovery list in place of the user (unset when not asked for).
std::function<int(QDialog&)> install_test_hook(AutosaveController& controller, const HookParts& parts,
                                               const QStringList& hooks) {
    std::function<int(QDialog&)> scripted;
    if (hooks.contains(QStringLiteral("recover"))) {
        scripted = [&documents = parts.documents](QDialog& dialog) {
            auto* recovery = qobject_cast<AutosaveRecoveryDialog*>(&dialog);
            // Any other dialog is answered as cancelled, so under this switch the settings dialog
            // changes nothing.
            if (!recovery) return static_cast<int>(QDialog::Rejected);
            recovery->select_readable();
            const int opened = recovery->open_selected();
            log_line("autosave", "test hook: opened " + std::to_string(opened));
            log_documents(documents);
            return recovery->result();
        };
    }
    if (!hooks.contains(QStringLiteral("edit"))) return scripted;
    auto* poll = new QTimer(parts.window);
    poll->setInterval(200);
    QObject::connect(poll, &QTimer::timeout, parts.window, [&controller, parts, poll] {
        DocumentContext* ctx = parts.docs.context();
        // Keeps polling until a drawing is shown and no opening job is running.
        if (!ctx || !ctx->doc() || parts.opening.open_job()) return;
        // Stopped before the edit, so that the edit is tried only once even if it throws.
        poll->stop();
        poll->deleteLater();
        try {
            // The line goes in through the command history, because autosave_tick notices a change
            // by the history's top.
            ctx->cmd_history.execute(std::make_shared<AddEntityDirectCommand>(
                ctx->doc().get(), "add_line", RecipeArgs{dxf::Vec3{0, 0, 0}, dxf::Vec3{1000, 1000, 0}},
                RecipeKeywords{}));
            parts.scene.refresh();
            parts.docs.update_undo_redo_state();
            // Forced, so neither the interval nor recent input holds it back; an open dialog or a
            // held mouse button still does, and then it writes 0.
            const int written = controller.autosave_tick(true);
            log_line("autosave", "test hook: edited and wrote " + std::to_string(written));
            log_documents(parts.documents);
        } catch (const std::exception&) {
            log_caught("autosave", "test hook: the edit failed");
        }
    });
    poll->start();
    return scripted;
}

} // namespace

// Gives the user's own choice, with the interval brought into its allowed range. If reading fails,
// both values fall back to the defaults together. The environment switch is left to
// autosave_config.
std::pair<bool, int> AutosaveController::autosave_settings() {
    try {
        const bool on = setting_bool(QString::fromLatin1(autosave::KEY_ENABLED), autosave::DEFAULT_ENABLED);
        const int interval = autosave::clamp_interval(
            setting_value(QString::fromLatin1(autosave::KEY_INTERVAL), autosave::DEFAULT_INTERVAL_MIN));
        return {on, interval};
    } catch (const std::exception&) {
        log_caught("autosave", "自動保存の設定を読めませんでした");
        return {autosave::DEFAULT_ENABLED, autosave::DEFAULT_INTERVAL_MIN};
    }
}

std::pair<bool, int> AutosaveController::autosave_config() {
    auto [on, interval] = autosave_settings();
    // The environment can only turn autosave off, never on, and leaves the interval as it is.
    if (autosave::env_disabled()) on = false;
    return {on, interval};
}

AutosaveController::AutosaveController(DocumentAccess& docs, DialogHost& dialogs, SceneAccess& scene,
                                       const std::vector<std::unique_ptr<DocumentContext>>& documents,
                                       OpenController& opening, PrintingController& printing,
                                       TrackingStatusBar& status_bar, Calls calls)
    : docs_(docs),
      dialogs_(dialogs),
      scene_(scene),
      documents_(documents),
      opening_(opening),
      printing_(printing),
      status_bar_(status_bar),
      calls_(std::move(calls)) {
    // Comes before the check of the environment switch, so the test hook is installed even where
    // autosave is turned off.
    if (qEnvironmentVariableIsSet(TEST_HOOK_ENV))
        scripted_dialog_ =
            install_test_hook(*this, HookParts{documents_, docs_, scene_, opening_, dialogs_.dialog_parent()},
                              qEnvironmentVariable(TEST_HOOK_ENV).split(QLatin1Char(','), Qt::SkipEmptyParts));
    // No timer is made then, which is why autosave_shutdown has to check for a null one.
    if (autosave::env_disabled()) return;
    // The switch in the settings is read at every tick, so that turning it
    // on or off takes effect without a restart.
    timer_ = new QTimer(dialogs_.dialog_parent());
    timer_->setInterval(AUTOSAVE_TICK_MS);
    // The timer belongs to the window, but its callback uses this controller. It has to be stopped
    // before the controller goes, which autosave_shutdown does.
    QObject::connect(timer_, &QTimer::timeout, dialogs_.dialog_parent(), [this] { autosave_tick(); });
    timer_->start();
}

int AutosaveController::run_dialog(QDialog& dialog) {
    return scripted_dialog_ ? scripted_dialog_(dialog) : dialogs_.exec_dialog(dialog);
}

// Remembers the start time once it could be read; a failed reading is tried again at the next
// call. Writing, adopting and removing autosaves all pass this same value.
std::optional<double> AutosaveController::autosave_proc_started() {
    if (!started_) started_ = autosave::process_start_time();
    return started_;
}

// A held mouse button, a modal dialog, an open popup or an override cursor each mean that
// something is under way which a write would disturb. The tick then writes nothing and the
// documents stay due.
bool AutosaveController::autosave_can_write_now() {
    return QGuiApplication::mouseButtons() == Qt::NoButton && !QApplication::activeModalWidget() &&
           !QApplication::activePopupWidget() && !QGuiApplication::overrideCursor();
}

// Recent input puts the write off, but only until the most overdue document has waited the maximum
// time, so steady work cannot hold it back for ever. An unknown idle time counts as not busy.
bool AutosaveController::autosave_hands_busy(double overdue) {
    if (overdue >= AUTOSAVE_IDLE_MAX_WAIT_SEC) return false;
    const std::optional<double> idle = platform::seconds_since_last_input();
    return idle && *idle < AUTOSAVE_IDLE_SEC;
}

// First collects the documents that are due, then writes them in a second pass, and returns how
// many were written. Force skips the interval and the wait for idle hands, but neither the switch
// nor the check of autosave_can_write_now.
int AutosaveController::autosave_tick(bool force) {
    const auto [on, interval] = autosave_config();
    if (!on) return 0;
    const double now = monotonic_seconds();
    std::vector<DocumentContext*> due;
    double overdue = 0.0;
    for (const auto& owned : documents_) {
        DocumentContext* ctx = owned.get();
        if (!ctx->doc()) continue;
        // The history stands where it did at the last write or drop, so there is nothing new to
        // keep.
        if (ctx->cmd_history.top() == ctx->autosave_top) continue;
        // The drop also takes over the present top, so the next tick already stops at the
        // comparison above and does not drop again.
        if (!ctx->is_modified()) {
            // Back at the saved state: its autosave would only bring back what is saved.
            autosave_drop(ctx);
            continue;
        }
        // The longer interval wins: with 5 minutes set and a document slowed to 15, it waits 15.
        const int every = std::max(interval, ctx->autosave_interval_min.value_or(0));
        // Seconds past the due time. With the last write at 1000, an interval of 5 minutes and the
        // clock at 1330, this gives 1330 - 1000 - 300 = 30, so the document is due. A negative
        // value means not yet.
        const double late = now - ctx->autosave_at - every * 60.0;
        if (force || late >= 0.0) {
            due.push_back(ctx);
            overdue = std::max(overdue, late);
        }
    }
    // Leaving here changes no document's time, so the same ones are due again at the next tick,
    // only further overdue.
    if (due.empty() || !autosave_can_write_now()) return 0;
    if (!force && autosave_hands_busy(overdue)) return 0;

    int written = 0;
    QStringList failures;
    QString notes;
    for (DocumentContext* ctx : due) {
        try {
            notes += autosave_write(*ctx, interval);
            ++written;
        } catch (const std::exception& e) {
            // The next attempt waits a whole interval; the previous autosave stays.
            ctx->autosave_at = now;
            // autosave_top is not moved on, so the document still counts as changed when its
            // interval is over.
            failures << QStringLiteral("自動保存できませんでした（") + q(ctx->title()) + QStringLiteral("）: ") +
                            error_text(e);
            log_line("autosave", failures.back().toStdString());
        }
    }
    // A failure goes before success, even if other documents were written. Only the first is told
    // in full and the rest are counted: three failures show the first and "ほか 2 件".
    if (!failures.isEmpty()) {
        QString text = failures.front();
        if (failures.size() > 1)
            text += QStringLiteral(" ／ ほか ") + QString::number(failures.size() - 1) + QStringLiteral(" 件");
        autosave_notify(text, 8000);
    } else if (written > 0) {
        // A notice that also tells of a slowed interval stays 8 seconds instead of 3, because
        // there is more to read.
        autosave_notify(QStringLiteral("自動保存しました（") + QTime::currentTime().toString(QStringLiteral("HH:mm")) +
                             QStringLiteral("）") + notes,
                         notes.isEmpty() ? 3000 : 8000);
    }
    return written;
}

// Writes one document and returns the text to add to the notice, empty unless its interval was
// lengthened. A failed write is thrown on to the tick before the document's top, time and file
// mark are touched, so these still describe the previous autosave.
QString AutosaveController::autosave_write(DocumentContext& ctx, int interval_min) {
    // The id stays with the document from its first attempt on, so later writes and the drop go to
    // the same autosave.
    if (!ctx.autosave_id) ctx.autosave_id = autosave::new_doc_id();
    dxf::Document& doc = *ctx.doc();
    autosave::WriteInfo info;
    try {
        // The count is only information about the autosave, so failing to get it is logged and
        // does not stop the write.
        info.entity_count = static_cast<long long>(doc.modelspace().size());
    } catch (const std::exception&) {
        log_caught("autosave", "図形数を数えられませんでした");
    }
    // A recovered drawing has no path of its own until it is saved. Its origin is recorded
    // instead, so that a second recovery still knows which file it came from.
    info.original_path = ctx.filepath() ? ctx.filepath() : ctx.autosave_origin();
    info.title = ctx.title();
    info.process_started = autosave_proc_started();
    // Has to come before the write, so that the print frame is in the copy.
    print_frame::store_print_frame(doc);
    autosave::WriteOutcome outcome;
    {
        const ExpectedWait wait(QStringLiteral("自動保存"));
        // The library's save-as takes the written path as the drawing's
        // file name; the drawing keeps the one it had, whatever happens.
        struct RestoreName {
            dxf::Document& doc;
            std::filesystem::path name;
            ~RestoreName() { doc.set_filename(name); }
        } restore{doc, doc.filename()};
        // An R12 drawing holding newer kinds of entity is written as its
        // save writes it, through the R12 copy: a plain write would leave
        // them out, and a recovery would lose what the user drew.
        const auto write = [this, &doc](const std::string& path) {
            // A writer set from outside replaces both of the normal ways, the R12 copy included.
            if (autosave_writer) autosave_writer(doc, path);
            else if (r12_would_leave_out(doc)) export_document_as_version(doc, path, "R12");
            else dxf::saveas(doc, std::filesystem::u8path(path));
        };
        outcome = autosave::write_autosave(autosave::autosave_dir(), *ctx.autosave_id, write, info);
    }
    // Reached only after a successful write. The time is read anew, so a long write does not eat
    // into the next interval.
    ctx.autosave_top = ctx.cmd_history.top();
    ctx.autosave_at = monotonic_seconds();
    ctx.autosave_has_file = true;
    if (outcome.seconds <= autosave::SLOW_SEC) return {};
    // Slowing starts from the interval really in force, the longer of the setting and the
    // document's own. If the slowed value is no different, there is nothing to change or to
    // announce.
    const int current = std::max(interval_min, ctx.autosave_interval_min.value_or(0));
    const int slowed = autosave::slowed_interval(current);
    if (slowed == current) return {};
    ctx.autosave_interval_min = slowed;
    return QStringLiteral(" — 「") + q(ctx.title()) + QStringLiteral("」は書くのに ") +
           QString::number(outcome.seconds, 'f', 1) + QStringLiteral(" 秒かかったので、この図面の自動保存は ") +
           QString::number(slowed) + QStringLiteral(" 分ごとにします");
}

// Removes the document's autosave, if it has one, and starts its count anew: the present top
// becomes the one to compare with and the interval runs from now. The id is kept for the next
// write. A removal that fails is only logged, so saving or closing goes on.
void AutosaveController::autosave_drop(DocumentContext* ctx) {
    if (!ctx) return;
    if (ctx->autosave_has_file && ctx->autosave_id) {
        try {
            autosave::remove_autosave(autosave::autosave_dir(), *ctx->autosave_id);
        } catch (const std::exception&) {
            log_caught("autosave", "自動保存を消せませんでした");
        }
        ctx->autosave_has_file = false;
    }
    ctx->autosave_top = ctx->cmd_history.top();
    ctx->autosave_at = monotonic_seconds();
}

void AutosaveController::autosave_shutdown() {
    // Stopped first, so that no tick can write an autosave again after it was dropped.
    if (timer_) timer_->stop();
    bool had_files = false;
    for (const auto& ctx : documents_) {
        // Has to be read before the drop, which clears the mark.
        had_files = had_files || ctx->autosave_has_file;
        autosave_drop(ctx.get());
    }
    // With autosave switched off by the environment and no file of this run's documents, the
    // session is left untouched. Otherwise it is removed, even when no document had an autosave.
    if (!had_files && autosave::env_disabled()) return;
    try {
        autosave::remove_session(autosave::autosave_dir(), std::nullopt, autosave_proc_started());
    } catch (const std::exception&) {
        log_caught("autosave", "終了時に自動保存を片付けられませんでした");
    }
}

void AutosaveController::autosave_notify(const QString& message, int ms) {
    // Taken before the notice is shown, because the notice replaces it on the bar.
    const QString standing = status_bar_.persistent_message();
    const DocumentContext* doc = docs_.context();
    status_bar_.showMessage(message, ms);
    if (standing.isEmpty()) return;
    // The tool mode joins this comparison once the tools exist.
    const QPointer<TrackingStatusBar> bar = &status_bar_;
    // Runs 100 ms after the notice has timed out, so a notice of 3000 ms is followed up at 3100.
    // The document pointer is only compared, never followed, so it does not matter if that
    // document is closed by then.
    QTimer::singleShot(ms + 100, dialogs_.dialog_parent(), [this, bar, standing, message, doc] {
        if (!bar) return;
        const QString shown = bar->currentMessage();
        // The old message returns only if nothing else has happened: the bar is empty or still
        // shows the notice, the notice was the last text, and the same document is in front. A
        // newer message wins.
        if (!shown.isEmpty() && shown != message) return;
        if (bar->last_text != message || docs_.context() != doc) return;
        bar->showMessage(standing, 0);
    });
}

std::vector<autosave::AutosaveEntry> AutosaveController::recoverable_autosaves() {
    // With autosave switched off by the environment the files are left alone.
    if (autosave::env_disabled()) return {};
    const std::string folder = autosave::autosave_dir();
    // Cleaning comes first, so that stale entries do not turn up in the list.
    autosave::cleanup_stale(folder);
    return autosave::list_recoverable(folder);
}

// Returns how many drawings were opened, 0 when there was nothing to offer. The dialog opens each
// one through open_recovered, where an empty result means success and a text is the reason for the
// failure.
int AutosaveController::offer_autosave_recovery() {
    std::vector<autosave::AutosaveEntry> entries = recoverable_autosaves();
    if (entries.empty()) return 0;
    AutosaveRecoveryDialog dialog(std::move(entries),
                                  [this](const autosave::AutosaveEntry& e) { return open_recovered(e); }, dialogs_.dialog_parent());
    // The list's own question stands over the list.
    dialog.question_hook = [this, &dialog](const QString& title, const QString& text) {
        return ask_yes_no_over(dialogs_, &dialog, title, text);
    };
    run_dialog(dialog);
    // The count decides and not how the dialog was closed, since drawings opened before the user
    // closed the list are open all the same.
    const int opened = dialog.opened_count;
    if (opened > 0)
        status_bar_.showMessage(QStringLiteral("自動保存から ") + QString::number(opened) +
                                QStringLiteral(" 枚の図面を復元しました — 残すときは「名前を付けて保存」で保存してください"),
                            10000);
    return opened;
}

// Opens an autosave as a new, unsaved document. The loading comes first and returns before
// anything else is touched, so a file that cannot be read leaves both the window and the entry as
// they were.
std::optional<QString> AutosaveController::open_recovered(const autosave::AutosaveEntry& entry) {
    std::shared_ptr<dxf::Document> doc;
    try {
        doc = opening_.load_busy(entry.dxf_path);
    } catch (const std::exception& e) {  // boundary: the failure is the returned message
        return error_text(e);
    }
    if (!doc) return QStringLiteral("図面として読めませんでした");
    // The copy has no file of its own: the user's drawing stays untouched
    // until the user saves this one somewhere.
    doc->set_filename({});
    auto ctx = std::make_unique<DocumentContext>(doc);
    // Every leading prefix is taken off before one is put on again, so a drawing recovered for the
    // second time does not carry it twice.
    QString name = q(entry.display_name());
    while (name.startsWith(RECOVERED_PREFIX)) name.remove(0, RECOVERED_PREFIX.size());
    if (name.isEmpty()) name = QStringLiteral("無題");
    ctx->display_title = unique_recovered_title(RECOVERED_PREFIX + name, q(entry.folder())).toStdString();
    ctx->set_autosave_origin(entry.original_path);
    // The document was only just loaded and has no edits in its history, so it is marked to count
    // as modified all the same.
    ctx->mark_unsaved();
    try {
        // Takes the old entry over into this run, so that the next write or drop of this document
        // deals with that autosave instead of leaving a second one behind.
        ctx->autosave_id =
            autosave::adopt_entry(entry, autosave::autosave_dir(), std::nullopt, autosave_proc_started());
        ctx->autosave_has_file = true;
    } catch (const std::exception&) {
        // The next autosave writes a new entry; the old one stays for the next start.
        log_caught("autosave", "復元した自動保存を引き継げませんでした");
        ctx->autosave_id.reset();
        ctx->autosave_has_file = false;
    }
    // Ownership passes to the window here and ctx is empty from now on, which is why its fields
    // are all set above.
    calls_.add_document(std::move(ctx));
    scene_.render_and_show(true);
    printing_.sync_print_frame_view();
    docs_.update_undo_redo_state();
    calls_.sync_titles();
    return std::nullopt;
}

// Takes the first free title. For title T and folder "C:/work/a/" it tries T, then T（a）, then
// T（C:/work/a/）, and then numbers the last one from （2） on. Without a folder the numbers follow T
// itself.
QString AutosaveController::unique_recovered_title(const QString& title, const QString& folder) const {
    QSet<QString> taken;
    for (const auto& ctx : documents_) taken.insert(q(ctx->title()));
    if (!taken.contains(title)) return title;
    QString last = title;
    if (!folder.isEmpty()) {
        QString trimmed = folder;
        while (trimmed.endsWith(QLatin1Char('/')) || trimmed.endsWith(QLatin1Char('\\'))) trimmed.chop(1);
        // Whichever separator comes last counts. With none, both searches give -1 and the whole
        // text is taken.
        QString folder_name =
            trimmed.mid(std::max(trimmed.lastIndexOf(QLatin1Char('/')), trimmed.lastIndexOf(QLatin1Char('\\'))) + 1);
        // A folder of separators only, such as "/", has nothing left after trimming, so it is used
        // as it stands.
        if (folder_name.isEmpty()) folder_name = folder;
        for (const QString& candidate : {title + QStringLiteral("（") + folder_name + QStringLiteral("）"),
                                         title + QStringLiteral("（") + folder + QStringLiteral("）")}) {
            if (!taken.contains(candidate)) return candidate;
            last = candidate;
        }
    }
    // Ends for certain, since only as many titles can be taken as there are documents.
    for (int n = 2;; ++n) {
        const QString candidate = last + QStringLiteral("（") + QString::number(n) + QStringLiteral("）");
        if (!taken.contains(candidate)) return candidate;
    }
}

bool AutosaveController::open_autosave_folder(const QString& folder) {
    const QString target = folder.isEmpty() ? autosave_folder() : folder;
    // The folder may not exist before the first autosave, so it is made before it is opened.
    QDir().mkpath(target);
    const bool shown = QDesktopServices::openUrl(QUrl::fromLocalFile(target));
    if (!shown)
        dialogs_.ask(QMessageBox::Information, QStringLiteral("自動保存フォルダ"),
            QStringLiteral("フォルダを開けませんでした。\n\n") + target, QMessageBox::Ok);
    return shown;
}

void AutosaveController::show_autosave_settings() {
    // Shows the stored choice and not autosave_config, because a switch-off by the environment
    // would otherwise appear as the user's own and be saved as such. The dialog is told of the
    // environment separately.
    const auto [on, interval] = autosave_settings();
    const int recoverable = static_cast<int>(recoverable_autosaves().size());
    AutosaveSettingsDialog dialog(on, interval, make_bak_enabled(), autosave_folder(),
                                  autosave::env_disabled(), recoverable, dialogs_.dialog_parent(),
                                  [this](const QString& folder) { return open_autosave_folder(folder); });
    // Anything but accepting leaves the settings unwritten and skips the recovery list too.
    if (run_dialog(dialog) != QDialog::Accepted) return;
    const auto [new_on, new_interval, bak] = dialog.values();
    QSettings settings(QString::fromLatin1(SETTINGS_ORGANISATION), QString::fromLatin1(SETTINGS_APPLICATION));
    settings.setValue(QString::fromLatin1(autosave::KEY_ENABLED), new_on ? QStringLiteral("true") : QStringLiteral("false"));
    settings.setValue(QString::fromLatin1(autosave::KEY_INTERVAL), new_interval);
    settings.setValue(QString::fromLatin1(KEY_MAKE_BAK), bak ? QStringLiteral("true") : QStringLiteral("false"));
    // The values are written out now, so that the status checked next covers the writing itself.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        const QString reason = settings.status() == QSettings::AccessError
                                   ? QStringLiteral("設定ファイルに書き込めません (") + settings.fileName() + QStringLiteral(")")
                                   : QStringLiteral("設定ファイルの形式が正しくありません (") + settings.fileName() +
                                         QStringLiteral(")");
        status_bar_.showMessage(QStringLiteral("設定を保存できませんでした: ") + reason, 8000);
        // After a failed save the recovery list is not opened, even if it was asked for.
        return;
    }
    status_bar_.showMessage(QStringLiteral("設定を保存しました — 自動保存: ") +
                            (new_on ? QString::number(new_interval) + QStringLiteral(" 分ごと") : QStringLiteral("しない")) +
                            QStringLiteral(" ／ 上書き保存のバックアップ (.bak): ") +
                            (bak ? QStringLiteral("作る") : QStringLiteral("作らない")),
                        6000);
    // The settings dialog only notes the wish, and the list opens once the settings are stored.
    if (dialog.want_recovery) offer_autosave_recovery();
}

} // namespace pelmio
