#include "app/views/named_flow.h"

#include <QInputDialog>

#include "app/window/main_window.h"
#include "app/support/status_bar.h"
#include "app/support/qt_text.h"
#include "core/base/user_error.h"
#include "dxf/errors.h"

namespace pelmio::named_flow {

QString tagged(const QString& label, const QString& text) { return QStringLiteral("[%1] ").arg(label) + text; }

std::optional<QString> ask_text(QWidget* parent, const TextHook& hook, const QString& title, const QString& prompt,
                                const QString& proposed) {
    if (hook) return hook(title, prompt, proposed);
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, proposed, &ok);
    if (!ok) return std::nullopt;
    return answer;
}

std::optional<std::string> settle_name(MainWindow& w, const TextHook& hook, const QString& label,
                                       std::optional<QString> given, const QString& prompt, const QString& proposed,
                                       const std::optional<QString>& unchanged_from,
                                       const std::function<std::string(const std::string&)>& check,
                                       const QString& refused, const std::function<void(const QString&)>& warn) {
    if (!given) {
        given = ask_text(&w, hook, label, prompt, proposed);
        if (!given) {
            w.status->showMessage(tagged(label, QStringLiteral("やめました (図面は変わっていません)")), 4000);
            return std::nullopt;
        }
    }
    const QString wanted = given->trimmed();
    if (unchanged_from && wanted == *unchanged_from) {
        w.status->showMessage(tagged(label, QStringLiteral("名前は変わっていません")), 4000);
        return std::nullopt;
    }
    if (const std::string reason = check(wanted.toStdString()); !reason.empty()) {
        warn(q(reason));
        w.status->showMessage(tagged(label, refused + q(reason)), 8000);
        return std::nullopt;
    }
    return wanted.toStdString();
}

bool run(MainWindow& w, const CommandPtr& cmd, const QString& label, const QString& failure) {
    DocumentContext* ctx = w.context();
    try {
        ctx->cmd_history.execute(cmd);
    } catch (const UserError& e) {  // boundary: the refusal is the status text
        w.status->showMessage(tagged(label, failure.arg(QString::fromUtf8(e.what()))), 8000);
        return false;
    } catch (const dxf::DxfKeyError& e) {  // boundary: the missing name is the status text
        w.status->showMessage(tagged(label, failure.arg(QString::fromUtf8(e.what()))), 8000);
        return false;
    }
    w.update_undo_redo_state();
    return ctx->cmd_history.top() == cmd;
}

void show_list(MainWindow& w, const ListHook& hook, NamedItemsDialog::Setup setup) {
    setup.message = [&w] { return w.status->currentMessage(); };
    NamedItemsDialog dialog(&w, std::move(setup));
    if (hook) hook(dialog);
    else dialog.exec();
}

} // namespace pelmio::named_flow
