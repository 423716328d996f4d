/*
 * Draws the model space once and afterwards answers layer checks by toggling the visibility of the
 * finished items. get_scene rebuilds when the cache is invalid or the hidden handles changed and
 * then applies the checks; set_visible takes only that second step. The groups hold bare pointers
 * into the scene, so groups and scene are always dropped or rebuilt together.
 */
#include "app/scene/layer_item_cache.h"

#include <QElapsedTimer>

#include <cstdio>
#include <unordered_map>

namespace pelmio {

void LayerItems::setVisible(bool visible) {
    if (visible == _visible) return;
    _visible = visible;
    for (QGraphicsItem* item : _items) item->setVisible(visible);
}

void PerLayerGroupCache::invalidate() {
    _valid = false;
    _groups.clear();
    _order.clear();
    // The canvas may still show the master scene; it goes when the canvas lets go.
    _scene.reset();
}

std::shared_ptr<QGraphicsScene> PerLayerGroupCache::get_scene(const dxf::Document& doc, const ShownInput& visible,
                                                              const QColor& background,
                                                              const SharedHandleSet& hidden,
                                                              const SceneBuilder& builder) {
    // Only stored here and not compared: a new colour takes effect at the next build, so a change
    // of it alone needs invalidate() first.
    _background = background;
    _document = &doc;
    if (!same_handles(hidden, _hidden)) {
        _valid = false;
        // A null set is kept as the empty one, the value the field starts with.
        _hidden = hidden ? hidden : empty_handle_set();
    }
    if (!_valid) {
        build(doc, builder);
        _valid = true;
    }
    apply(visible);
    return _scene;
}

void PerLayerGroupCache::set_visible(const ShownInput& visible) {
    if (_valid) apply(visible);
}

void PerLayerGroupCache::build(const dxf::Document& doc, const SceneBuilder& builder) {
    QElapsedTimer timer;
    timer.start();
    _groups.clear();
    _order.clear();
    const std::vector<std::string> names = table_names(doc);
    // Every layer that is not frozen is drawn; off layers in the colour they
    // have when on, so that checking them needs no render.
    SceneRequest request;
    request.layout = "Model";
    request.background = _background;
    request.shown = ShownLayers(names, frozen_names(doc));
    request.hidden_handles = _hidden;
    _scene = std::shared_ptr<QGraphicsScene>(builder(doc, request).release());

    std::unordered_map<std::string, std::vector<QGraphicsItem*>> by_key;
    std::vector<std::string> keys_seen;
    if (_scene) {
        for (QGraphicsItem* item : _scene->items(Qt::AscendingOrder)) {
            const QVariant tag = item->data(ITEM_LAYER_ROLE);
            // An untagged item joins no group and so keeps its visibility whatever the layer
            // checks say.
            if (!tag.isValid()) continue;
            std::string layer = tag.toString().toStdString();
            const std::string k = key(layer.empty() ? std::string("0") : layer);
            auto [it, fresh] = by_key.try_emplace(k);
            // The hash map has no order of its own; this list keeps the layers in the order their
            // first items are drawn.
            if (fresh) keys_seen.push_back(k);
            it->second.push_back(item);
        }
    }
    std::set<std::string> table_keys;
    for (const std::string& name : names) {
        const std::string k = key(name);
        // Table names that share a key, such as "Walls" and "WALLS", form one group under the
        // first spelling, so no item is filed twice.
        if (!table_keys.insert(k).second) continue;
        LayerItems& group = _groups[name];
        for (QGraphicsItem* item : by_key[k]) group.append(item);
        _order.push_back(name);
    }
    // Layers that items name but the table lacks still get a group, or their items could not be
    // switched.
    for (const std::string& k : keys_seen) {
        if (table_keys.count(k)) continue;
        LayerItems& group = _groups[k];
        for (QGraphicsItem* item : by_key[k]) group.append(item);
        _order.push_back(k);
    }
    std::printf("[PerLayerGroupCache] built %zu layers in %.2fs\n", names.size(), timer.elapsed() / 1000.0);
    std::fflush(stdout);
}

void PerLayerGroupCache::apply(const ShownInput& visible) {
    std::optional<ShownLayers> shown;
    if (_document) {
        // Without a document only a ready ShownLayers is usable; other input leaves `shown` empty,
        // which shows every group.
        shown = as_shown(*_document, visible);
    } else if (const auto* s = std::get_if<ShownLayers>(&visible)) {
        shown = *s;
    }
    for (auto& [name, group] : _groups) group.setVisible(!shown || shown->contains(name));
}

} // namespace pelmio
