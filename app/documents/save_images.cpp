// The saves' part of attached images: stored names follow a save into
// another folder, and images whose files are not found are reported after
// a drawing is shown.
#include <QLabel>
#include <QStringList>
#include <QTimer>

#include "app/documents/save_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "core/base/log.h"
#include "modules/state/image_attach/image_attach.h"

namespace pelmio {

void SaveController::rebase_images_for_save(const QString& target) {
    DocumentContext* ctx = docs_.context();
    if (!ctx || !ctx->doc()) return;
    try {
        rebase_image_paths(*ctx->doc(), target.toStdString());
    } catch (const std::exception& e) {  // boundary: the failure is the status text
        status_.show_status(QStringLiteral("画像の場所を保存先に合わせられませんでした: ") + QString::fromUtf8(e.what()),
                            6000);
    }
}

void SaveController::report_missing_images(bool after_block_refs) {
    std::vector<std::string> names;
    try {
        names = missing_images(docs_.document());
    } catch (const std::exception&) {
        log_caught("image", "the missing images could not be counted");
        return;
    }
    if (names.empty()) return;
    QStringList distinct;
    for (const std::string& name : names) {
        const QString q = QString::fromStdString(name);
        if (!distinct.contains(q)) distinct.append(q);
    }
    QString listed = QStringList(distinct.mid(0, 3)).join(QStringLiteral("・"));
    if (distinct.size() > 3) listed += QStringLiteral(" ほか");
    const QString count = QString::number(names.size());
    QString message = QStringLiteral("画像が見つかりません: ") + count + QStringLiteral(" 個 (") + listed +
                      QStringLiteral(") — 画像の場所には枠とファイル名を表示しています。画像ファイルを図面と同じフォルダに置いて開き直すと表示されます");
    calls_.perf_label()->setText(calls_.perf_label()->text() + QStringLiteral(" ⚠見つからない画像 ") + count + QStringLiteral(" 個"));
    if (after_block_refs) message = scene_.last_missing_report() + QStringLiteral(" / ") + message;
    else calls_.perf_label()->setToolTip(message);
    // After the message of the operation that showed the drawing, not overwritten by it.
    QTimer::singleShot(0, dialogs_.dialog_parent(), [this, message] { status_.show_status(message, 12000); });
}

} // namespace pelmio
