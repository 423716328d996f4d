#pragma once
// The properties panel: its dock behind the guide, filling it from the
// selection, and the layer, lineweight and size changes it makes, each one
// undo step.

class QDockWidget;

namespace pelmio {

class MainWindow;
class PropertiesPanel;

class PropertiesController {
public:
    explicit PropertiesController(MainWindow& window);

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

    MainWindow& window_;
    PropertiesPanel* panel_ = nullptr;
    QDockWidget* dock_ = nullptr;
};

} // namespace pelmio
