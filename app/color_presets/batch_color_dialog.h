#pragma once
// The batch recolouring dialog: a colour per layer, chosen one by one or from
// a preset, and whether to write the layer colours into by-layer entities.
// It only reads the drawing; the window turns its answer into one undo step.
#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "app/color_presets/preset_dialog_hooks.h"
#include "dxf/document/document.h"
#include "modules/io/color_presets/preset_store.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace pelmio {

class BatchColorDialog : public QDialog {
    Q_OBJECT
public:
    BatchColorDialog(dxf::Document& doc, PresetStore& store, QWidget* parent = nullptr,
                     const QString& note = QString());
    /// (colour map, flatten) as chosen; "*" may stand for the layers not named.
    std::pair<std::map<std::string, ColorTriple>, bool> get_result() const;

    /// "色変更": a colour for the current layer row.
    void _change_color();
    void _apply_preset();
    void _save_preset();
    void _delete_preset();
    void _import_presets();
    void _export_presets();

    QListWidget* layer_list = nullptr;
    QListWidget* preset_list = nullptr;
    QCheckBox* flatten_check = nullptr;
    QLabel* note_label = nullptr;
    PresetDialogHooks hooks;
    /// The colours chosen so far, by layer name.
    std::map<std::string, ColorTriple> color_map;

private:
    void _fill_layers();
    void _fill_presets();
    /// Shows what the store could not write, once.
    void _report_store();
    /// Import or Export ("プリセット" + `kind` the file dialog's title): runs
    /// `action` on the chosen file and shows its count in `done`, or its
    /// error; false when cancelled or failed.
    bool _store_file(const QString& kind, bool save, const QString& done,
                     const std::function<int(const std::string&)>& action);

    dxf::Document& _doc;
    PresetStore& _store;
};

} // namespace pelmio
