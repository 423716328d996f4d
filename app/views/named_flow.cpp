#include "app/views/named_flow.h"

#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/status_bar.h"

namespace pelmio::named_flow {

QString tagged(const QString& label, const QString& text) { return QStringLiteral("[%1] ").arg(label) + text; }

std::optional<std::string> settle_name(MainWindow& w, const QString& label, std::optional<QString> given,
                                       const QString& prompt, const QString& proposed,
                                       const std::optional<QString>& unchanged_from,
                                       const std::function<std::string(const std::string&)>& check,
                                       const QString& refused, const std::function<void(const QString&)>& warn) {
    if (!given) {
        given = w._named_ask_text(label, prompt, proposed);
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

} // namespace pelmio::named_flow
