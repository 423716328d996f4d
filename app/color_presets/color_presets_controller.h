#pragma once
// Colour presets of the window: batch recolouring of the open drawing as one
// undo step, and the quick workflow on a drawing file outside the tabs, both
// over the window's one preset store.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class PresetStore;
class RecentFilesController;
class SceneAccess;
class StatusSink;

class ColorPresetsController {
public:
    /// Makes the preset store. `hidden_note` tells what a batch recolour also
    /// reaches among the temporarily hidden entities ("" when none are hidden);
    /// `open_files` lists the files of the open tabs.
    ColorPresetsController(DocumentAccess& documents, SceneAccess& scene, StatusSink& status, DialogHost& dialogs,
                           RecentFilesController& recent_files, std::function<QString()> hidden_note,
                           std::function<QStringList()> open_files);
    ~ColorPresetsController();
    /// Registers the operations its menu entries, toolbar buttons and aliases run.
    void register_commands(CommandTable& table);

    /// Layer colours of the open drawing from the batch dialog, as one undo step.
    void batch_color();
    /// The quick workflow on a drawing file; the open documents stay untouched.
    void quick_workflow();

    /// The window's one preset store.
    PresetStore& presets() const { return *presets_; }

private:
    /// Shows once what the preset store has to tell (an unreadable file kept aside).
    void report_preset_notice();

    DocumentAccess& documents_;
    SceneAccess& scene_;
    StatusSink& status_;
    DialogHost& dialogs_;
    RecentFilesController& recent_files_;
    std::function<QString()> hidden_note_;
    std::function<QStringList()> open_files_;
    std::unique_ptr<PresetStore> presets_;
};

} // namespace pelmio
