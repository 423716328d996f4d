#pragma once
// The quick colour workflow: a drawing file (dropped or chosen) gets a preset
// and is written back, without opening it in a tab. A DXF is written over
// itself (with a ".bak" when ticked); a DWG or JWW stays as it is and the
// result becomes a DXF beside it.
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

#include "app/color_presets/preset_dialog_hooks.h"
#include "modules/io/color_presets/preset_store.h"
#include "modules/io/recent/recent_files.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace pelmio {

class QuickWorkflowDialog : public QDialog {
    Q_OBJECT
public:
    QuickWorkflowDialog(PresetStore& store, RecentFiles& recent, QWidget* parent = nullptr);

    /// The first URL naming a local .dxf, .dwg or .jww file becomes the
    /// source; false when none does.
    bool _take_urls(const QList<QUrl>& urls);
    void _set_source(const QString& path);
    /// "参照...": the file dialog.
    void _browse();
    /// "実行": load, apply the chosen preset, write back, report.
    void _run();

    QLabel* file_label = nullptr;
    QListWidget* preset_list = nullptr;
    QCheckBox* backup_check = nullptr;
    QPushButton* run_button = nullptr;
    QLabel* status_label = nullptr;
    QString source;
    PresetDialogHooks hooks;
    /// The files the window's tabs show (a recoloured one would be written
    /// over when its tab is saved); none when not set.
    std::function<QStringList()> open_files;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    PresetStore& _store;
    RecentFiles& _recent;
};

/// The usage text shown at the top of the dialog (rich text).
extern const QString QUICK_WORKFLOW_HELP;

} // namespace pelmio
