#pragma once
// What a click on a layer name writes into the properties panel: title, type,
// colour, the lineweight choice in layer mode, the description and the layer
// choice. The window reaches the panel only through this interface; the
// plain view below stands in until the full properties panel exists.
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "dxf/model/entity.h"

class QComboBox;
class QLabel;

namespace pelmio {

class LayerInfoView {
public:
    virtual ~LayerInfoView() = default;
    virtual void set_title(const QString& text) = 0;
    virtual void set_type(const QString& text) = 0;
    virtual void set_color(const QString& text) = 0;
    /// The lineweight choice edits layer `layer`, preset to `lineweight`;
    /// nothing leaves layer mode and disables the choice.
    virtual void set_lineweight_mode(const std::optional<QString>& layer, int lineweight) = 0;
    virtual void set_description(const QString& text) = 0;
    /// Selects the name in the layer choice without emitting its change.
    virtual void select_layer(const QString& name) = 0;
    /// Follows a new selection: the layer fields written above are cleared.
    virtual void show_selection(const std::vector<dxf::EntityPtr>& selected) = 0;
};

/// "BYLAYER" for 256, "BYBLOCK" for 0, else "ACI {n}".
QString _aci_label(int aci);

/// A plain properties view: one label per field and the two choices.
class PropertiesView : public QWidget, public LayerInfoView {
    Q_OBJECT
public:
    explicit PropertiesView(QWidget* parent = nullptr);
    void set_title(const QString& text) override;
    void set_type(const QString& text) override;
    void set_color(const QString& text) override;
    void set_lineweight_mode(const std::optional<QString>& layer, int lineweight) override;
    void set_description(const QString& text) override;
    void select_layer(const QString& name) override;
    void show_selection(const std::vector<dxf::EntityPtr>& selected) override;
    /// Mode "layer" offers "既定" (-3) and the standard lineweights, adds a
    /// non-standard present value and selects it; no mode disables the choice.
    void _fill_lw_combo(const std::optional<QString>& mode, int current);

    QLabel* _prop_title = nullptr;
    QLabel* _prop_type = nullptr;
    QLabel* _prop_color = nullptr;
    QComboBox* _prop_lw = nullptr;
    std::optional<QString> _prop_layer_mode;
    QLabel* _prop_geom = nullptr;
    QComboBox* _prop_layer_combo = nullptr;
};

} // namespace pelmio
