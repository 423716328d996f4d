#pragma once
// Drawing templates: a new untitled drawing from a template, and the current
// drawing written into the template folder under a typed name. Writing a
// template changes nothing of the current document: its path, modified mark,
// history and title stay as they were.
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/host/dialog_host.h"


namespace pelmio {

class CommandTable;
class DocumentAccess;
class DocumentContext;
class OpenController;
class SceneAccess;
class StatusSink;

class TemplatesController {
public:
    /// What the window does for a drawing opened from a template:
    /// `add_document` puts it in a tab as the active one, `sync_titles`
    /// brings the tab's and the window's titles in line.
    struct Calls {
        std::function<void(std::unique_ptr<DocumentContext>)> add_document;
        std::function<void()> sync_titles;
    };
    /// The picker's questions run through `dialogs`.
    TemplatesController(DocumentAccess& docs, StatusSink& status, DialogHost& dialogs, SceneAccess& scene,
                        OpenController& opening, Calls calls);
    /// Registers the operations its menu entries, buttons and aliases run.
    void register_commands(CommandTable& table);

    /// "テンプレートから新規...": the picker on the template folder, then the
    /// chosen template as a new untitled drawing.
    void new_from_template();
    /// Opens a template as a new untitled drawing; false when nothing opened.
    bool open_template(const QString& path);
    /// "今の図面をテンプレートとして保存...": asks for a name until one can be
    /// used, then writes; true when a template was written.
    bool save_as_template();

    /// Renames the written template over the final file (tests make it fail).
    std::function<void(const std::filesystem::path& source, const std::filesystem::path& destination)>
        template_replace;

private:
    /// Runs the picker; the chosen template's path, or nothing.
    std::optional<QString> pick_template();
    /// The name typed into the one-line dialog, or nothing for Cancel.
    std::optional<QString> ask_template_name(const QString& proposed);
    /// Writes the active drawing as the template `name`; the document keeps
    /// its path, modified mark and history. True when written.
    bool write_template(const QString& name);

    DocumentAccess& docs_;
    StatusSink& status_;
    DialogHost& dialogs_;
    SceneAccess& scene_;
    OpenController& opening_;
    Calls calls_;
};

} // namespace pelmio
