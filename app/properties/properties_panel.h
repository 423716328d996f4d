#pragma once
// The properties panel: what the selection is (count, types, layer, colour,
// lineweight, a line of geometry), the layer and lineweight choices that
// change the whole selection, the exact size of a single polyline, and the
// colour, linetype, transparency and delete buttons. A click on a layer name
// shows that layer here instead. The window runs every change as a command.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/layers/layer_info.h"
#include "dxf/model/entity.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pelmio {

class NoWheelComboBox;
struct SelectionSummary;

class PropertiesPanel : public QWidget, public LayerInfoView {
    Q_OBJECT
public:
    explicit PropertiesPanel(QWidget* parent = nullptr);

    // What a click on a layer name writes.
    void set_title(const QString& text) override;
    void set_type(const QString& text) override;
    void set_color(const QString& text) override;
    void set_lineweight_mode(const std::optional<QString>& layer, int lineweight) override;
    void set_description(const QString& text) override;
    void select_layer(const QString& name) override;

    /// Refills the layer choice with these names unless it holds them already.
    void set_layer_names(const std::vector<std::string>& sorted);
    /// The panel for an empty selection: "選択なし", everything disabled.
    void show_nothing();
    /// The panel for a non-empty selection.
    void show_summary(const SelectionSummary& summary);
    /// Mode none empties and disables the lineweight choice; "entity" lists
    /// "ByLayer ({label of layer_value})" first; "layer" lists no ByLayer.
    /// No current value (a mixed selection) chooses no row and shows "*複数*".
    void _fill_lw_combo(const std::optional<QString>& mode, std::optional<int> current, int layer_value = -3);

    /// The width or height the field stands for: the exact extent while the
    /// field still shows what the panel put there, else its text (none).
    std::optional<double> unchanged_size(const QLineEdit* field) const;

    QLabel* _prop_title = nullptr;
    QLabel* _prop_type = nullptr;
    NoWheelComboBox* _prop_layer_combo = nullptr;
    QLabel* _prop_color = nullptr;
    /// An ordinary combo box: the wheel and the arrow keys step and apply.
    QComboBox* _prop_lw = nullptr;
    QLabel* _prop_geom = nullptr;
    QLineEdit* _prop_w_edit = nullptr;
    QLineEdit* _prop_h_edit = nullptr;
    QPushButton* _prop_size_btn = nullptr;
    /// Colour, linetype, transparency, delete.
    std::array<QPushButton*, 4> _prop_buttons{};
    /// The layer shown after a click on its name; none while the selection is shown.
    std::optional<QString> _prop_layer_mode;
    /// The polyline the size fields belong to.
    dxf::EntityPtr _prop_size_target;

private:
    void set_size_fields(const std::optional<std::pair<double, double>>& size);

    std::vector<std::string> _layer_names;
    /// (text put into the field, the exact extent it stands for) of width and height.
    std::pair<QString, double> _filled_w, _filled_h;
};

} // namespace pelmio
