#pragma once
// What the layer-state commands need of the layer-states feature: named
// records of every layer's properties, kept as one XRECORD per state in the
// root dictionary PELMIO_LAYER_STATES, and writing such properties back to
// the layers. The feature plugs its own service in through
// set_layer_states_service; the built-in one works on the dictionary directly.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio {

/// The properties of one layer.
struct LayerProps {
    std::string name;
    bool on = true;
    bool frozen = false;
    bool locked = false;
    /// The colour number.
    int color = 7;
    std::optional<std::int64_t> true_color;
    std::string linetype = "Continuous";
    int lineweight = -3;
    bool operator==(const LayerProps&) const = default;
};

/// The properties of the same layers, in the same order, before and after a restore.
struct RestorePlan {
    std::vector<LayerProps> before;
    std::vector<LayerProps> after;
};

/// The properties of a layer as the table holds them now.
LayerProps layer_props(const dxf::RowPtr& layer);

/// Refusals the user sees are UserError with their Japanese message; a state
/// that is not there is a dxf::DxfKeyError.
class LayerStatesService {
public:
    static constexpr std::string_view DICT_NAME = "PELMIO_LAYER_STATES";
    virtual ~LayerStatesService() = default;
    /// A new record of the properties under the name (name rules checked).
    virtual void save_state(dxf::Document& doc, std::string_view name, const std::vector<LayerProps>& props,
                            std::string_view description = {});
    /// Removes the record found without regard to case; returns its stored name and its tags.
    virtual std::pair<std::string, dxf::Tags> delete_state(dxf::Document& doc, std::string_view name);
    /// A record from a tag list under the trimmed name, at the end of the
    /// dictionary. Unchecked, only an empty name or another state's name is refused.
    virtual void put_tags(dxf::Document& doc, std::string_view name, const dxf::Tags& tags, bool check = true);
    /// The same record under the trimmed new name; returns the stored old name.
    virtual std::string rename_state(dxf::Document& doc, std::string_view old_name, std::string_view new_name,
                                     bool check = true);
    /// Writes each record to its layer; layers that do not exist are skipped.
    virtual void apply_props(dxf::Document& doc, const std::vector<LayerProps>& props);
    /// The names of the stored states in dictionary order.
    virtual std::vector<std::string> list_states(dxf::Document& doc);
};

LayerStatesService& layer_states_service();
/// Replaces the service (null restores the built-in one).
void set_layer_states_service(std::shared_ptr<LayerStatesService> service);

} // namespace pelmio
