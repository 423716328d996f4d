#pragma once
// What a click on a layer name writes into the properties panel: title, type,
// colour, the lineweight choice in layer mode, the description and the layer
// choice. The layer code reaches the properties panel only through this interface.
#include <QString>

#include <optional>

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
};

/// "BYLAYER" for 256, "BYBLOCK" for 0, else "ACI {n}".
QString aci_label(int aci);

} // namespace pelmio
