/*
 * Takes one export from the menu command to the result box. export_sfc() runs the options dialog,
 * then the save dialog, settles path and extension, and hands the document to one of three writers
 * in sxf_writer. Cancelling either dialog, or declining to overwrite, returns before a writer is
 * called. The writer's result struct then goes to result_text(), which is static and builds the
 * message from its arguments alone. The host objects are held by reference, so they must outlive
 * the controller.
 */
#include "app/sxf/sxf_export_controller.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <cmath>

#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/status_sink.h"
#include "app/sxf/sxf_export_dialog.h"
#include "modules/io/sxf_writer/p21.h"
#include "modules/state/coord_basis/coord_basis.h"

namespace pelmio {

namespace {

const QString SXF_TITLE = QStringLiteral("SXF 形式でエクスポート");
const QString FILTERS =
    QStringLiteral("SXF SFC (*.sfc);;SXF P21 — 電子納品 (*.p21);;SXF P2Z — P21のZIP梱包 (*.p2z)");

// Rounds to the nearest integer, halves away from zero, for display only: 841.0 gives "841" and
// 2.5 gives "3".
QString whole(double v) { return QString::number(std::llround(v)); }

} // namespace

SxfExportController::SxfExportController(DocumentAccess& documents, StatusSink& status, DialogHost& dialogs)
    : documents_(documents), status_(status), dialogs_(dialogs) {}

void SxfExportController::register_commands(CommandTable& table) {
    // The lambda keeps `this`, so the controller must live as long as the table can run the
    // command.
    table.add_run(CommandId::export_sfc, [this] { export_sfc(); });
}

std::pair<QString, QString> SxfExportController::ask_target(const QString& proposed) {
    // A set hook replaces the Qt dialog completely. Both paths return the selected filter too,
    // because export_sfc() falls back on it when the name has no known extension.
    if (save_dialog_hook) return save_dialog_hook(SXF_TITLE, proposed, FILTERS);
    QString selected;
    const QString chosen = QFileDialog::getSaveFileName(dialogs_.dialog_parent(), SXF_TITLE, proposed, FILTERS, &selected);
    return {chosen, selected};
}

QString SxfExportController::result_text(const sxf_writer::SfcExportResult& r, const QString& form, bool automatic) {
    QStringList lines;
    lines << QStringLiteral("✅ SXF(%1) エクスポート完了: %2").arg(form, QFileInfo(QString::fromStdString(r.path)).fileName());
    lines << QString();
    // The denominator comes from the result, not from the request: with the automatic choice the
    // request holds only 0.
    lines << QStringLiteral("縮尺: 1:") + whole(r.scale_denom) + (automatic ? QStringLiteral(" (自動)") : QString());
    lines << QStringLiteral("用紙: %1 %2×%3mm").arg(QString::fromStdString(r.sheet_name), whole(r.sheet_wh.first),
                                                   whole(r.sheet_wh.second)) +
                 (r.portrait ? QStringLiteral(" 縦") : QStringLiteral(" 横"));
    int shapes = 0;
    QStringList skipped;
    // Counts share one map, told apart by key. The five drawn kinds add up to a single number,
    // while a key such as "skipped_hatch" with 3 is listed as "hatch×3". A key of neither sort
    // does not show.
    for (const auto& [key, n] : r.counts) {
        if (key == "line" || key == "circle" || key == "arc" || key == "text" || key == "point") shapes += n;
        // rfind from position 0 can match only at the start, which makes it a prefix test;
        // substr(8) then drops the 8 characters of "skipped_".
        if (key.rfind("skipped_", 0) == 0)
            skipped << QString::fromStdString(key.substr(8)) + QStringLiteral("×") + QString::number(n);
    }
    lines << QStringLiteral("図形: %1 要素 / レイヤ: %2").arg(shapes).arg(r.layers);
    if (!skipped.isEmpty()) lines << QStringLiteral("対象外: ") + skipped.join(QStringLiteral(", "));
    if (!r.warnings.empty()) {
        lines << QString();
        // At most six warnings go into the box, which bounds its height.
        for (std::size_t i = 0; i < r.warnings.size() && i < 6; ++i)
            lines << QStringLiteral("⚠ ") + QString::fromStdString(r.warnings[i]);
    }
    // Forms other than SFC count as real size whatever sfig_mode says. The comparison needs the
    // upper-case form that export_sfc() passes.
    const bool real_size = form != QStringLiteral("SFC") || r.sfig_mode;
    lines << QString();
    lines << QStringLiteral("※ 座標系: %1。Jw_cad 等で開いて位置・文字をご確認ください。")
                 .arg(real_size ? QStringLiteral("部分図実寸座標系 (v2)") : QStringLiteral("用紙座標系 (v1)"));
    return lines.join(QLatin1Char('\n'));
}

void SxfExportController::export_sfc() {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) {
        status_.show_status(QStringLiteral("図面がありません"), 3000);
        return;
    }
    // An unreadable scale becomes 1.0, which is not above 1, so the dialog then starts on the
    // automatic choice.
    const double denom = coord_basis::parse_denom(ctx->drawing_scale).value_or(1.0);
    SxfExportDialog dialog(denom, dialogs_.dialog_parent());
    if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) return;
    const double scale = dialog.scale_denom();
    const bool sfig = dialog.sfig_mode();

    // completeBaseName drops only the last suffix: "plan.v2.dxf" proposes "plan.v2.sfc". A drawing
    // without a file uses "drawing" and no folder.
    const QString stem = ctx->filepath() ? QFileInfo(QString::fromStdString(*ctx->filepath())).completeBaseName()
                                         : QStringLiteral("drawing");
    const QString folder = ctx->filepath() ? QFileInfo(QString::fromStdString(*ctx->filepath())).absolutePath()
                                           : QString();
    const QString proposed = folder.isEmpty() ? stem + QStringLiteral(".sfc") : QDir(folder).filePath(stem + ".sfc");
    auto [path, filter] = ask_target(proposed);
    if (path.isEmpty()) return;

    // Lower-cased for the comparisons only; a path typed as "PLAN.P21" keeps its spelling.
    QString ext = QFileInfo(path).suffix().toLower();
    // A known extension in the name wins over the selected filter. Any other suffix is taken as
    // part of the name: "plan.v2" with the P21 filter becomes "plan.v2.p21".
    if (ext != QStringLiteral("sfc") && ext != QStringLiteral("p21") && ext != QStringLiteral("p2z")) {
        // P2Z first: its filter's text names P21 too ("P21のZIP梱包")
        ext = filter.contains(QStringLiteral("P2Z"))   ? QStringLiteral("p2z")
              : filter.contains(QStringLiteral("P21")) ? QStringLiteral("p21")
                                                       : QStringLiteral("sfc");
        path += QLatin1Char('.') + ext;
        // The save dialog returned the name without the added extension, so the file that will
        // really be written is checked here, with No as the default answer.
        if (QFileInfo::exists(path)) {
            const auto answer = dialogs_.ask(QMessageBox::Question, SXF_TITLE,
                                             QStringLiteral("%1 は既にあります。\n上書きしますか？")
                                                 .arg(QFileInfo(path).fileName()),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes) return;
        }
    }

    sxf_writer::SfcOptions options;
    // A 0 from the dialog is passed on as it is; the scale actually used comes back in the
    // result's scale_denom.
    options.scale_denom = scale;
    options.org = "Norvang";
    options.app_name = "Pelmio";
    sxf_writer::SfcExportResult result;
    const std::string target = path.toStdString();
    if (ext == QStringLiteral("p21")) {
        result = sxf_writer::export_p21(*doc, target, options);
    } else if (ext == QStringLiteral("p2z")) {
        result = sxf_writer::export_p2z(*doc, target, options);
    } else {
        // Only the SFC branch takes over the checkbox; the other two writers get the option's
        // default value.
        options.sfig_mode = sfig;
        result = sxf_writer::export_sfc(*doc, target, options);
    }
    if (!result.success) {
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("SXFエクスポート失敗"),
                     result.error.empty() ? QStringLiteral("不明なエラー") : QString::fromStdString(result.error),
                     QMessageBox::Ok);
        return;
    }
    dialogs_.ask(QMessageBox::Information, QStringLiteral("SFCエクスポート完了"),
                 result_text(result, ext.toUpper(), scale <= 0.0), QMessageBox::Ok);
}

} // namespace pelmio
