// True colours on a DXF save in a version before R2004, which keeps colour
// numbers only: the writer would drop them without a word, so the user
// chooses between a later version and the nearest colour numbers.
#include <QMessageBox>
#include <QStringList>

#include <filesystem>

#include "app/documents/save_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "core/commands/property_commands.h"
#include "core/history/document_context.h"
#include "dxf/document/document.h"
#include "dxf/document/writer.h"

namespace pelmio {

namespace {

/// The version a drawing goes to when it keeps its true colours.
constexpr const char* TRUE_COLOR_VERSION = "R2004";

QString counted(const TrueColorCount& n) {
    QStringList parts;
    if (n.entities) parts << QStringLiteral("図形 %1 個").arg(n.entities);
    if (n.layers) parts << QStringLiteral("レイヤ %1 個").arg(n.layers);
    return parts.join(QStringLiteral("・"));
}

} // namespace

SaveController::TrueColorSave SaveController::settle_true_colors(DocumentContext& ctx, QString& note) {
    note.clear();
    dxf::Document* doc = ctx.doc().get();
    if (!doc) return TrueColorSave::OwnVersion;
    if (ctx.save_version) {
        note = QStringLiteral(" (DXF %1 形式)").arg(QString::fromStdString(*ctx.save_version));
        return TrueColorSave::LaterVersion;
    }
    if (doc->dxfversion() >= dxf::R2004) return TrueColorSave::OwnVersion;
    const TrueColorCount n = count_true_colors(*doc);
    if (!n.any()) return TrueColorSave::OwnVersion;
    const QString release = QString::fromStdString(doc->acad_release());
    const QString text =
        QStringLiteral("この図面は DXF %1 形式です。%1 形式は RGB の色を保存できません (RGB の色: %2)。\n\n"
                       "「%3 形式で保存」: 色をそのまま残し、ファイルを DXF %3 形式で保存します。\n"
                       "「近い色番号にして保存」: RGB の色をいちばん近い色番号に置き換えて、%1 形式のまま保存します "
                       "(元に戻すで RGB の色に戻せます)。")
            .arg(release, counted(n), QString::fromUtf8(TRUE_COLOR_VERSION));
    const QMessageBox::StandardButton answer = dialogs_.ask(
        QMessageBox::Question, QStringLiteral("RGB の色の保存"), text,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
        {{QMessageBox::Yes, QStringLiteral("%1 形式で保存").arg(QString::fromUtf8(TRUE_COLOR_VERSION))},
         {QMessageBox::No, QStringLiteral("近い色番号にして保存")},
         {QMessageBox::Cancel, QStringLiteral("キャンセル")}});
    if (answer == QMessageBox::Yes) {
        ctx.save_version = TRUE_COLOR_VERSION;
        note = QStringLiteral(" (DXF %1 形式・RGB の色をそのまま保存)").arg(QString::fromUtf8(TRUE_COLOR_VERSION));
        return TrueColorSave::LaterVersion;
    }
    if (answer != QMessageBox::No) return TrueColorSave::Cancel;
    auto command = std::make_shared<NearestIndexColorCommand>(doc);
    try {
        ctx.cmd_history.execute(command);
    } catch (const std::exception& e) {  // boundary: the failure is a message box
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("保存エラー"),
                     QStringLiteral("RGB の色を色番号にできなかったので、保存していません:\n") +
                         QString::fromUtf8(e.what()),
                     QMessageBox::Ok);
        docs_.update_undo_redo_state();
        return TrueColorSave::Cancel;
    }
    scene_.layer_cache().invalidate();
    scene_.refresh();
    note = QStringLiteral(" (DXF %1 形式・RGB の色 %2 を近い色番号にしました)").arg(release, counted(command->changed));
    return TrueColorSave::OwnVersion;
}

SaveResult SaveController::write_dxf(DocumentContext& ctx, const std::string& path) {
    // An R12 drawing with newer kinds of entity in it goes through the R12
    // copy, which replaces what R12 can draw otherwise and names the rest,
    // instead of a plain write that would drop them unsaid.
    const bool r12_copy = !ctx.save_version && r12_would_leave_out(*ctx.doc());
    if (!ctx.save_version && !r12_copy) return write_doc_safely(*ctx.doc(), path);
    const std::string version = r12_copy ? std::string("R12") : *ctx.save_version;
    VersionExport written;
    const SaveResult result = safe_write(
        path, [&](const std::string& tmp) { written = export_doc_as_version(tmp, version); }, make_bak_enabled());
    // As the plain save does, the drawing is named after the file it was written to.
    ctx.doc()->set_filename(std::filesystem::u8path(path));
    // The advice of the save in another version does not fit the plain save.
    // The R12 copy's own advice fits; the RGB save's advice replaces it.
    report_version_losses(written, version,
                          r12_copy ? QString()
                                   : QStringLiteral("この図面は RGB の色を残すため、DXF %1 形式で保存しています。")
                                         .arg(QString::fromStdString(version)));
    return result;
}

} // namespace pelmio
