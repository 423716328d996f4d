#pragma once
// What the user can reach on the canvas: the layers drawn on screen and the
// entities that are not hidden for the moment. Picking, every selection way,
// selection by condition, group expansion and the snap engine ask the same
// filter, so nothing the screen leaves out can be picked or snapped to.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/history/handle_set.h"
#include "dxf/document/document.h"
#include "dxf/model/entity.h"
#include "modules/state/layer_visibility/layer_visibility.h"

namespace pelmio {

/// A set of layer names with the hidden handles beside it. A layer is in the
/// scope when every layer counts, else (with hidden keys) when its key is not
/// hidden, so a name no table lists counts as shown, else by exact name.
class LayerPickScope {
public:
    /// Over the shown layers (shared, not copied): their names and hidden keys.
    LayerPickScope(std::shared_ptr<const ShownLayers> layers, SharedHandleSet hidden);
    /// Every layer counts; the names (the layer table's) are the set contents.
    static LayerPickScope every(const std::vector<std::string>& names, SharedHandleSet hidden);
    /// Over a plain set of names, compared exactly.
    static LayerPickScope of_names(const std::vector<std::string>& names, SharedHandleSet hidden);

    bool contains(std::string_view layer) const;
    /// The temporarily hidden handles (may be empty).
    const HandleSet& hidden() const noexcept { return *_hidden; }
    const SharedHandleSet& hidden_set() const noexcept { return _hidden; }
    bool every_layer() const noexcept { return _every_layer; }
    /// The case-folded names of hidden layers, or null when the scope was not
    /// built from shown layers.
    const std::unordered_set<std::string>* hidden_keys() const noexcept;
    /// The layer names of the set contents.
    const std::vector<std::string>& names() const noexcept;
    /// The same layers with another hidden set.
    LayerPickScope with_hidden(SharedHandleSet hidden) const;

private:
    LayerPickScope() = default;
    std::shared_ptr<const ShownLayers> _layers;
    std::vector<std::string> _names;
    std::unordered_set<std::string> _exact;
    SharedHandleSet _hidden = empty_handle_set();
    bool _every_layer = false;
};

/// The pick filter: no value (nothing restricted), the shown layers (layers
/// only), or a pick scope (layers plus hidden handles). Cheap to copy.
class PickFilter {
public:
    PickFilter() = default;
    PickFilter(ShownLayers layers);
    PickFilter(std::shared_ptr<const ShownLayers> layers);
    PickFilter(LayerPickScope scope);

    bool has_value() const noexcept { return _layers || _scope; }
    explicit operator bool() const noexcept { return has_value(); }
    /// Whether a layer name passes; true without a value.
    bool contains(std::string_view layer) const;
    /// The hidden handles of a pick scope; empty otherwise.
    const HandleSet& hidden() const noexcept;
    const ShownLayers* shown_layers() const noexcept { return _layers.get(); }
    const std::shared_ptr<const ShownLayers>& shared_layers() const noexcept { return _layers; }
    const LayerPickScope* scope() const noexcept { return _scope.get(); }

private:
    std::shared_ptr<const ShownLayers> _layers;
    std::shared_ptr<const LayerPickScope> _scope;
};

/// True when the entity's layer passes the scope and its handle is not
/// hidden; true for a scope of no value and for an entity that cannot be read.
bool in_pick_scope(const dxf::Entity& entity, const PickFilter& scope);
bool in_pick_scope(const dxf::EntityPtr& entity, const PickFilter& scope);
/// The same two tests for the snap engine, which calls it only with a filter
/// that has a value; true for no entity.
bool entity_on_layers(const dxf::EntityPtr& entity, const PickFilter& layers);

/// Adds the hidden handles to a layer filter: nothing hidden keeps `layers`;
/// no layers gives a scope over every name of the layer table; else a scope
/// over the shown layers.
PickFilter with_hidden_handles(const PickFilter& layers, const SharedHandleSet& hidden, const dxf::Document* doc);

/// The snap engine's filter: no value whenever nothing would be left out,
/// so that the engine skips its per-candidate test; else the pick filter.
PickFilter snap_filter_of(const PickFilter& pick, const dxf::Document* doc);

} // namespace pelmio
