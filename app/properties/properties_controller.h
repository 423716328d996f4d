#pragma once
// The properties panel: its dock behind the guide, filling it from the
// selection, and the layer, lineweight and size changes it makes, each one
// undo step.

class QDockWidget;
class QMainWindow;

namespace pelmio {

class DocksController;
class DocumentAccess;
class EraseController;
class LayerPanelController;
class PropertiesPanel;
class SceneAccess;
class SelectionAccess;
class StatusSink;

class PropertiesController {
public:
    /// `window` holds the panel's dock; the delete button runs `erase`.
    PropertiesController(QMainWindow& window, DocumentAccess& documents, SelectionAccess& selection, SceneAccess& scene,
                         StatusSink& status, LayerPanelController& layer_panel, DocksController& docks,
                         EraseController& erase);

    /// Builds the panel in its dock behind the guide, then fills it.
    void build_properties_panel();
    /// Refreshes the panel from the selection.
    void update_properties_panel();
    /// The layer choice: every selected entity onto that layer in one step.
    void on_prop_layer_changed(int row);
    /// The lineweight choice: the shown layer's, else every selected entity's, in one step.
    void on_prop_lineweight_changed(int row);

    /// The panel and its dock; null before the panel is built.
    PropertiesPanel* panel() const { return panel_; }
    QDockWidget* dock() const { return dock_; }

private:
    /// Gives the single polyline the typed width and height; the lower-left corner stays.
    void apply_prop_size();

    QMainWindow& window_;
    DocumentAccess& documents_;
    SelectionAccess& selection_;
    SceneAccess& scene_;
    StatusSink& status_;
    LayerPanelController& layer_panel_;
    DocksController& docks_;
    EraseController& erase_;
    PropertiesPanel* panel_ = nullptr;
    QDockWidget* dock_ = nullptr;
};

} // namespace pelmio
