#pragma once
// What the layer-state commands need of the layer-states feature: named
// records of every layer's properties, kept as one XRECORD per state in the
// root dictionary PELMIO_LAYER_STATES, and writing such properties back to
// the layers. The layer-states module is the one implementation (reading a
// layer's properties included); it installs itself through
// set_layer_states_service.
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

/// Refusals the user sees are UserError with their Japanese message; a state
/// that is not there is a dxf::DxfKeyError.
class LayerStatesService {
public:
    static constexpr std::string_view DICT_NAME = "PELMIO_LAYER_STATES";
    virtual ~LayerStatesService() = default;
    /// A new record of the properties under the name (name rules checked).
    virtual void save_state(dxf::Document& doc, std::string_view name, const std::vector<LayerProps>& props,
                            std::string_view description = {}) = 0;
    /// Removes the record found without regard to case; returns its stored name and its tags.
    virtual std::pair<std::string, dxf::Tags> delete_state(dxf::Document& doc, std::string_view name) = 0;
    /// A record from a tag list under the trimmed name, at the end of the
    /// dictionary. Unchecked, only an empty name or another state's name is refused.
    virtual void put_tags(dxf::Document& doc, std::string_view name, const dxf::Tags& tags, bool check = true) = 0;
    /// The same record under the trimmed new name; returns the stored old name.
    virtual std::string rename_state(dxf::Document& doc, std::string_view old_name, std::string_view new_name,
                                     bool check = true) = 0;
    /// Writes each record to its layer; layers that do not exist are skipped.
    virtual void apply_props(dxf::Document& doc, const std::vector<LayerProps>& props) = 0;
    /// The names of the stored states in dictionary order.
    virtual std::vector<std::string> list_states(dxf::Document& doc) = 0;
};

/// The installed service; UserError while none is installed.
LayerStatesService& layer_states_service();
/// Installs the service; null uninstalls it.
void set_layer_states_service(std::shared_ptr<LayerStatesService> service);

} // namespace pelmio
