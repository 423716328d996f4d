#pragma once
// Saving the active drawing: Save and Save As (DXF through the safe save with
// one backup generation, DWG through ODA File Converter), the save of a copy
// in another DXF version, and the attached images' part of both: their
// stored names follow a save into another folder, and images whose files are
// not found are reported once a drawing is shown.
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "modules/io/files/safe_write.h"
#include "modules/io/version_save/export_version.h"

class QLabel;

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class DocumentContext;
class RecentFilesController;
class SceneAccess;
class StatusSink;
namespace dxf {
class Document;
}

/// Answers a save file dialog instead of showing it (tests); "" cancels.
using SaveDialogHook = std::function<QString(const QString& title, const QString& proposed, const QString& filter)>;

class SaveController {
public:
    /// The calls reach what is made after it: `drop_autosave` removes a
    /// document's autosave, `perf_label` is the status bar's figures label.
    struct Calls {
        std::function<void(DocumentContext*)> drop_autosave;
        std::function<QLabel*()> perf_label;
    };
    SaveController(DocumentAccess& docs, StatusSink& status, DialogHost& dialogs, SceneAccess& scene,
                   RecentFilesController& recent_files, Calls calls);
    /// Registers the operations its menu entries, buttons and aliases run.
    void register_commands(CommandTable& table);

    /// Save (Ctrl+S): DXF drawings in place, anything else through Save As;
    /// true when the document was written.
    bool save_file();
    /// Save As (Ctrl+Shift+S): DXF, or DWG through ODA File Converter; true when written.
    bool save_as();
    /// "DXFバージョン指定で保存...": asks for the version and the path, writes
    /// a copy of the drawing in that version and reports what it left out.
    void save_as_version();
    /// Reports the attached images whose files are not found (after the
    /// block report when `after_block_refs`).
    void report_missing_images(bool after_block_refs = false);

    // Seams (tests; the save dialogs).
    /// Replaces the ordinary save when set.
    std::function<bool(DocumentContext&)> save_hook;
    /// Answers the save file dialog without showing it when set.
    SaveDialogHook save_dialog_hook;
    /// The steps of the save in another version.
    VersionSaveSteps version_save_steps;
    /// ODA File Converter to use instead of the one found at start-up.
    std::optional<std::string> odafc_override;

private:
    /// How a DXF save goes on when the drawing's version cannot keep its true colours.
    enum class TrueColorSave { OwnVersion, LaterVersion, Cancel };
    /// Before a DXF save: a drawing before R2004 that holds true colours is
    /// saved as R2004 or gets the nearest colour numbers, as the user
    /// answers; `note` says which for the save notice.
    TrueColorSave settle_true_colors(DocumentContext& ctx, QString& note);
    /// Writes the drawing at `path` in its own version, or as a copy in the
    /// version the user chose for it (`ctx.save_version`).
    SaveResult write_dxf(DocumentContext& ctx, const std::string& path);
    /// Writes the drawing as DXF through the safe save; the drawing's file
    /// name becomes `path` on success and stays as it was on failure.
    SaveResult write_doc_safely(dxf::Document& doc, const std::string& path);
    /// The backup part of the save notice and the notice's time in ms.
    static std::pair<QString, int> bak_note(const std::optional<SaveResult>& result);
    QString ask_save_path(const QString& title, const QString& proposed, const QString& filter);
    void finish_save(DocumentContext& ctx, const QString& path, const QString& extra,
                     const std::optional<SaveResult>& result);
    /// Writes the active drawing to `path` as `version` ("R2010"); returns the
    /// DXF code written, what was not saved and the layers renamed for R12.
    VersionExport export_doc_as_version(const std::string& path, const std::string& version);
    /// After a save in another version: the box about what was left out and
    /// the layers written under another name; `advice` ends the part about
    /// what was left out.
    void report_version_losses(const VersionExport& written, const std::string& version, const QString& advice);
    /// True to go on with a save as `version`: at once when the version can
    /// hold images or the drawing has none, else the user's answer.
    bool confirm_images_dropped(const QString& version);
    /// Before a save to `target`: stored image names follow the new folder
    /// and the drawing looks for its images there. A failure is shown and
    /// never stops the save.
    void rebase_images_for_save(const QString& target);

    DocumentAccess& docs_;
    StatusSink& status_;
    DialogHost& dialogs_;
    SceneAccess& scene_;
    RecentFilesController& recent_files_;
    Calls calls_;
};

} // namespace pelmio
