#pragma once
// The window's SXF export: asks scale and form, asks for the file, picks the
// writer by the file's extension (SFC, P21 or P2Z) and reports the result.
// It only reads the drawing: it is no edit.
#include <QString>

#include <functional>
#include <utility>

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class StatusSink;

namespace sxf_writer {
struct SfcExportResult;
}

/// Answers the save dialog without showing it: the chosen path (empty for
/// none) and the filter that was selected.
using SxfSaveDialogHook =
    std::function<std::pair<QString, QString>(const QString& title, const QString& proposed, const QString& filters)>;

class SxfExportController {
public:
    SxfExportController(DocumentAccess& documents, StatusSink& status, DialogHost& dialogs);
    void register_commands(CommandTable& table);

    /// "SXF(SFC/P21/P2Z) 形式でエクスポート...".
    void export_sfc();

    /// The result box's text for a written file (`automatic` when the scale was chosen for it).
    static QString result_text(const sxf_writer::SfcExportResult& result, const QString& form, bool automatic);

    /// Tests answer the save dialog here.
    SxfSaveDialogHook save_dialog_hook;

private:
    std::pair<QString, QString> ask_target(const QString& proposed);

    DocumentAccess& documents_;
    StatusSink& status_;
    DialogHost& dialogs_;
};

} // namespace pelmio
