/*
 * Takes an operation on a named thing from its name to its undo step. A caller gets a checked name
 * from settle_name, builds a command with it and hands that to run, which executes it on the
 * active document's history. settle_name shows the status text for its own early exits, so a
 * caller that gets nothing back just returns. show_list runs the list dialog with its note fed
 * from the same status line.
 */
#include "app/views/named_flow.h"

#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/status_sink.h"
#include "app/support/qt_text.h"
#include "core/base/user_error.h"
#include "dxf/errors.h"

namespace pelmio::named_flow {

QString tagged(const QString& label, const QString& text) { return QStringLiteral("[%1] ").arg(label) + text; }

std::optional<std::string> settle_name(StatusSink& status, DialogHost& dialogs, const QString& label,
                                       std::optional<QString> given, const QString& prompt, const QString& proposed,
                                       const std::optional<QString>& unchanged_from,
                                       const std::function<std::string(const std::string&)>& check,
                                       const QString& refused, const std::function<void(const QString&)>& warn) {
    if (!given) {
        given = dialogs.ask_text(label, prompt, proposed);
        if (!given) {
            status.show_status(tagged(label, QStringLiteral("やめました (図面は変わっていません)")), 4000);
            return std::nullopt;
        }
    }
    // Trimmed before both tests, so " A " counts as "A". An empty answer is not taken as a cancel
    // but goes on to `check`.
    const QString wanted = given->trimmed();
    // An exact comparison: "plan" to "Plan" differs and goes on as a real rename.
    if (unchanged_from && wanted == *unchanged_from) {
        status.show_status(tagged(label, QStringLiteral("名前は変わっていません")), 4000);
        return std::nullopt;
    }
    if (const std::string reason = check(wanted.toStdString()); !reason.empty()) {
        warn(q(reason));
        status.show_status(tagged(label, refused + q(reason)), 8000);
        return std::nullopt;
    }
    return wanted.toStdString();
}

bool run(DocumentAccess& documents, StatusSink& status, const CommandPtr& cmd, const QString& label,
         const QString& failure) {
    // Needs an active document, since the context is used as it comes.
    DocumentContext* ctx = documents.context();
    try {
        ctx->cmd_history.execute(cmd);
    } catch (const UserError& e) {  // boundary: the refusal is the status text
        status.show_status(tagged(label, failure.arg(QString::fromUtf8(e.what()))), 8000);
        return false;
    } catch (const dxf::DxfKeyError& e) {  // boundary: the missing name is the status text
        status.show_status(tagged(label, failure.arg(QString::fromUtf8(e.what()))), 8000);
        return false;
    }
    documents.update_undo_redo_state();
    // Compares pointers, so a command that ran without becoming the newest step gives false, here
    // with no status text.
    return ctx->cmd_history.top() == cmd;
}

void show_list(StatusSink& status, DialogHost& dialogs, NamedItemsDialog::Setup setup) {
    setup.message = [&status] { return status.status_text(); };
    NamedItemsDialog dialog(dialogs.dialog_parent(), std::move(setup));
    dialogs.exec_dialog(dialog);
}

} // namespace pelmio::named_flow
