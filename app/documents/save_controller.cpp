// Save and Save As: DXF through the safe save with one backup generation,
// DWG through ODA File Converter, and the notices that tell where the
// previous content went.
#include "app/documents/save_controller.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

#include "app/command_table/command_table.h"
#include "app/documents/recent_files_controller.h"
#include "app/support/save_proposal.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/status_sink.h"
#include "core/base/log.h"
#include "core/history/edit_transaction.h"
#include "dxf/document/writer.h"
#include "dxf/io/dxf_version.h"
#include "modules/io/dwg/dwg_discovery.h"
#include "modules/io/dwg/dwg_versions.h"
#include "modules/io/dwg/oda_converter.h"
#include "modules/state/print_frame/print_frame.h"

namespace pelmio {

namespace {

bool ends_with_ci(const QString& path, const char* suffix) {
    return path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

/// Writes the drawing in its own version; the library's save-as also takes
/// the written path as the drawing's file name.
WriteFn dxf_writer(dxf::Document& doc) {
    return [&doc](const std::string& path) { dxf::saveas(doc, std::filesystem::u8path(path)); };
}

/// The name chosen with the suffix of the (chosen) filter added when it has
/// none: a drafter who types "plan" expects "plan.dxf", which is also
/// what the next plain save and the open dialog look for.
QString with_filter_suffix(const QString& path, const QString& filter) {
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    static const QRegularExpression first_suffix(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QRegularExpressionMatch match = first_suffix.match(filter);
    return match.hasMatch() ? path + QLatin1Char('.') + match.captured(1).toLower() : path;
}

/// Unless `edit` commits, the drawing gets back the file name it has now:
/// the writer names the file it writes as the drawing's file.
void give_file_name_back(EditTransaction& edit, dxf::Document& doc) {
    edit.on_rollback("the drawing's file name", [&doc, before = doc.filename()] { doc.set_filename(before); });
}

} // namespace

SaveController::SaveController(DocumentAccess& docs, StatusSink& status, DialogHost& dialogs, SceneAccess& scene,
                               RecentFilesController& recent_files, Calls calls)
    : docs_(docs),
      status_(status),
      dialogs_(dialogs),
      scene_(scene),
      recent_files_(recent_files),
      calls_(std::move(calls)) {}

void SaveController::register_commands(CommandTable& table) {
    using C = CommandId;
    table.add_run(C::save_file, [this] { save_file(); });
    table.add_run(C::save_as, [this] { save_as(); });
    table.add_run(C::save_as_version, [this] { save_as_version(); });
}

SaveResult SaveController::write_doc_safely(dxf::Document& doc, const std::string& path) {
    EditTransaction edit("save");
    give_file_name_back(edit, doc);
    SaveResult result = save_converted_dxf(path, dxf_writer(doc));
    doc.set_filename(std::filesystem::u8path(path));
    edit.commit();
    return result;
}

std::pair<QString, int> SaveController::bak_note(const std::optional<SaveResult>& result) {
    if (!result) return {QString(), 3000};
    if (result->bak_error)
        return {QStringLiteral(" — 前の内容のバックアップ (.bak) は作れませんでした: ") +
                    QString::fromStdString(*result->bak_error),
                10000};
    if (result->bak_path)
        return {QStringLiteral(" — 前の内容は ") + QFileInfo(QString::fromStdString(*result->bak_path)).fileName() +
                    QStringLiteral(" に残しました"),
                5000};
    return {QString(), 3000};
}

QString SaveController::ask_save_path(const QString& title, const QString& proposed, const QString& filter) {
    if (save_dialog_hook) return with_filter_suffix(save_dialog_hook(title, proposed, filter), filter);
    QString selected;
    const QString chosen = QFileDialog::getSaveFileName(dialogs_.dialog_parent(), title, proposed, filter, &selected);
    return with_filter_suffix(chosen, selected.isEmpty() ? filter : selected);
}

void SaveController::finish_save(DocumentContext& ctx, const QString& path, const QString& extra,
                                 const std::optional<SaveResult>& result) {
    ctx.mark_clean();
    calls_.drop_autosave(&ctx);
    docs_.update_undo_redo_state();
    const auto [note, ms] = bak_note(result);
    status_.show_status(QStringLiteral("保存完了: ") + path + extra + note, ms);
}

bool SaveController::save_file() {
    DocumentContext* ctx = docs_.context();
    if (!ctx || !ctx->doc()) return false;
    if (save_hook) return save_hook(*ctx);
    const QString path = ctx->filepath() ? QString::fromStdString(*ctx->filepath()) : QString();
    // Untitled drawings and drawings opened from DWG or JWW get a name first.
    if (!ends_with_ci(path, ".dxf")) return save_as();
    QString colors;
    if (settle_true_colors(*ctx, colors) == TrueColorSave::Cancel) return false;
    print_frame::store_print_frame(*ctx->doc());
    rebase_images_for_save(path);
    std::optional<SaveResult> result;
    try {
        result = write_dxf(*ctx, path.toStdString());
    } catch (const std::exception& e) {  // boundary: the failure is a message box
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("保存エラー"),
                     QStringLiteral("保存できませんでした:\n") + path + QStringLiteral("\n\n") +
                         QString::fromUtf8(e.what()),
                     QMessageBox::Ok);
        return false;
    }
    finish_save(*ctx, path, colors, result);
    return true;
}

bool SaveController::save_as() {
    DocumentContext* ctx = docs_.context();
    if (!ctx || !ctx->doc()) return false;
    // A drawing reopened from an autosave proposes the drawing it came from,
    // as DXF unless it was DXF or DWG; other drawings propose their own name
    // as DXF beside their file.
    QString proposed = proposed_save_path(*ctx, QStringLiteral(".dxf"));
    if (!ctx->filepath() && ctx->autosave_origin()) {
        proposed = QString::fromStdString(*ctx->autosave_origin());
        if (!ends_with_ci(proposed, ".dxf") && !ends_with_ci(proposed, ".dwg")) {
            // The origin may be written with either separator.
            const qsizetype name_start = std::max(proposed.lastIndexOf(QLatin1Char('/')), proposed.lastIndexOf(QLatin1Char('\\'))) + 1;
            const qsizetype dot = proposed.lastIndexOf(QLatin1Char('.'));
            if (dot > name_start) proposed.truncate(dot);
            proposed += QStringLiteral(".dxf");
        }
    }
    const QString path =
        ask_save_path(QStringLiteral("名前を付けて保存"), proposed, QStringLiteral("DXF (*.dxf);;DWG (*.dwg)"));
    if (path.isEmpty()) return false;
    const bool dwg = ends_with_ci(path, ".dwg");
    DwgConverters converters = dwg_converters();
    if (odafc_override) converters.odafc = *odafc_override;
    if (dwg && !converters.has_oda()) {
        dialogs_.ask(QMessageBox::Warning, QStringLiteral("DWG出力"),
                     QString::fromStdString(oda_install_hint(converters)), QMessageBox::Ok);
        return false;
    }
    QString colors;
    if (!dwg && settle_true_colors(*ctx, colors) == TrueColorSave::Cancel) return false;
    dxf::Document& doc = *ctx->doc();
    print_frame::store_print_frame(doc);
    rebase_images_for_save(path);
    std::optional<SaveResult> result;
    QString extra;
    try {
        if (dwg) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            struct Restore {
                ~Restore() { QApplication::restoreOverrideCursor(); }
            } restore;
            DwgExportRequest request;
            request.write_dxf = [&doc](const std::string& tmp) {
                // Never committed: the temporary file's name never stays on
                // the drawing, also when its write fails.
                EditTransaction name_back("save");
                give_file_name_back(name_back, doc);
                dxf::saveas(doc, std::filesystem::u8path(tmp));
            };
            request.drawing_version = dxf::version_code(doc.dxfversion());
            request.make_bak = make_bak_enabled();
            SaveResult published;
            const std::string code = oda_export_dwg(request, path.toStdString(), {converters.odafc}, &published);
            result = published;
            extra = QStringLiteral(" (DWG・") + QString::fromStdString(version_label(code)) + QStringLiteral(" 形式)");
        } else {
            result = write_dxf(*ctx, path.toStdString());
            extra = colors;
        }
    } catch (const std::exception& e) {  // boundary: the failure is a message box
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("保存エラー"), QString::fromUtf8(e.what()), QMessageBox::Ok);
        return false;
    }
    ctx->set_filepath(path.toStdString());
    try {
        recent_files_.store().add(path);
    } catch (const std::exception& e) {
        // The drawing is written; only its place in the recent files is lost.
        log_line("recent", std::string("the saved drawing was not added to the recent files: ") + e.what());
    }
    finish_save(*ctx, path, extra, result);
    return true;
}

} // namespace pelmio
