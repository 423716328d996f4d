/*
 * Decides whether a layer or entity may be picked or snapped to, from a layer rule combined with a
 * set of hidden handles. A pick filter carries no rule, shown layers, or a scope that also holds
 * handles; in_pick_scope asks it about the layer first and the handle second. with_hidden_handles
 * turns a filter into a scope when something is hidden, and snap_filter_of drops the filter when
 * it would leave nothing out. Filters share their layers and scopes through pointers to const, so
 * a change means building a new scope.
 */
#include "modules/state/layer_visibility/pick_scope.h"

#include "core/base/log.h"

namespace pelmio {

// A null set is replaced by the shared empty one, because hidden() dereferences the pointer
// without a test.
LayerPickScope::LayerPickScope(std::shared_ptr<const ShownLayers> layers, SharedHandleSet hidden)
    : _layers(std::move(layers)), _hidden(hidden ? std::move(hidden) : empty_handle_set()) {}

LayerPickScope LayerPickScope::every(const std::vector<std::string>& names, SharedHandleSet hidden) {
    LayerPickScope scope = of_names(names, std::move(hidden));
    scope._every_layer = true;
    return scope;
}

LayerPickScope LayerPickScope::of_names(const std::vector<std::string>& names, SharedHandleSet hidden) {
    LayerPickScope scope;
    scope._names = names;
    scope._exact.insert(names.begin(), names.end());
    if (hidden) scope._hidden = std::move(hidden);
    return scope;
}

// The order matters: a scope over every layer still carries names, which must not narrow it. In a
// scope of plain names the comparison is exact, so "walls" fails where "Walls" is listed.
bool LayerPickScope::contains(std::string_view layer) const {
    if (_every_layer) return true;
    if (_layers) return _layers->contains(layer);
    return _exact.count(std::string(layer)) != 0;
}

// Null and an empty set differ: empty means that no layer is hidden, null that the scope has no
// such keys to ask. snap_filter_of relies on this.
const std::unordered_set<std::string>* LayerPickScope::hidden_keys() const noexcept {
    return _layers ? &_layers->hidden_keys() : nullptr;
}

const std::vector<std::string>& LayerPickScope::names() const noexcept { return _layers ? _layers->names() : _names; }

LayerPickScope LayerPickScope::with_hidden(SharedHandleSet hidden) const {
    LayerPickScope scope = *this;
    scope._hidden = hidden ? std::move(hidden) : empty_handle_set();
    return scope;
}

PickFilter::PickFilter(ShownLayers layers) : _layers(std::make_shared<const ShownLayers>(std::move(layers))) {}

PickFilter::PickFilter(std::shared_ptr<const ShownLayers> layers) : _layers(std::move(layers)) {}

PickFilter::PickFilter(LayerPickScope scope) : _scope(std::make_shared<const LayerPickScope>(std::move(scope))) {}

bool PickFilter::contains(std::string_view layer) const {
    if (_scope) return _scope->contains(layer);
    if (_layers) return _layers->contains(layer);
    return true;
}

const HandleSet& PickFilter::hidden() const noexcept { return _scope ? _scope->hidden() : *empty_handle_set(); }

bool in_pick_scope(const dxf::Entity& entity, const PickFilter& scope) {
    if (!scope) return true;
    try {
        if (!scope.contains(entity.layer())) return false;
        const HandleSet& hidden = scope.hidden();
        // An entity without a handle cannot be in the hidden set, so its layer alone decides.
        return hidden.empty() || !entity.handle_value() || !hidden.count(entity.handle());
    } catch (const std::exception& e) {
        // An entity that cannot be read is not filtered out.
        log_line("pick", std::string("an entity's layer or handle could not be read: ") + e.what());
        return true;
    }
}

bool in_pick_scope(const dxf::EntityPtr& entity, const PickFilter& scope) {
    return !entity || in_pick_scope(*entity, scope);
}

bool entity_on_layers(const dxf::EntityPtr& entity, const PickFilter& layers) {
    return in_pick_scope(entity, layers);
}

PickFilter with_hidden_handles(const PickFilter& layers, const SharedHandleSet& hidden, const dxf::Document* doc) {
    if (!hidden || hidden->empty()) return layers;
    if (!layers) {
        std::vector<std::string> names;
        if (doc) names = table_names(*doc);
        return LayerPickScope::every(names, hidden);
    }
    // The scope keeps its layer rule, while its former hidden set is replaced by the new one, not
    // merged with it.
    if (const LayerPickScope* scope = layers.scope()) return scope->with_hidden(hidden);
    return LayerPickScope(layers.shared_layers(), hidden);
}

PickFilter snap_filter_of(const PickFilter& pick, const dxf::Document* doc) {
    if (!pick || !doc) return {};
    if (!pick.hidden().empty()) return pick;
    // A filter with a value but no scope must hold shown layers, so the second branch has a
    // pointer to follow.
    const std::unordered_set<std::string>* keys =
        pick.scope() ? pick.scope()->hidden_keys() : &pick.shown_layers()->hidden_keys();
    if (keys) return keys->empty() ? PickFilter{} : pick;
    // Null keys can come only from a scope, so scope() is not null here.
    if (pick.scope()->every_layer()) return {};
    try {
        // A plain list of names restricts nothing if it holds the whole layer table; one table
        // name outside it keeps the filter.
        for (const std::string& name : table_names(*doc))
            if (!pick.contains(name)) return pick;
    } catch (const std::exception& e) {
        log_line("snap", std::string("the layer table could not be read: ") + e.what());
        // With the table unread, nothing proves the filter needless, so it stays.
        return pick;
    }
    return {};
}

} // namespace pelmio
