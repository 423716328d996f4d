#pragma once
// Renders the model space once with every layer that can be shown and then
// answers each change of the layer checks by showing and hiding the items of
// the layers concerned. The items stay directly in the scene, so the stacking
// is exactly that of a plain render; grouping them per layer would restack
// them in layer-table order.
#include <QGraphicsItem>
#include <QGraphicsScene>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/scene/scene_request.h"

namespace pelmio {

/// The items drawn for one layer, in drawing order, with their visibility.
class LayerItems {
public:
    bool visible() const noexcept { return _visible; }
    /// Shows or hides every item; nothing when the flag does not change.
    void setVisible(bool visible);
    const std::vector<QGraphicsItem*>& items() const noexcept { return _items; }
    void append(QGraphicsItem* item) { _items.push_back(item); }

private:
    std::vector<QGraphicsItem*> _items;
    bool _visible = true;
};

class PerLayerGroupCache {
public:
    /// Drops the groups and the master scene; the next get_scene builds again.
    void invalidate();
    /// The master scene of `doc`'s model space with `visible` applied. Builds
    /// it (one render through `build`) when invalid or when the set of
    /// temporarily hidden handles differs from the one it was built without.
    std::shared_ptr<QGraphicsScene> get_scene(const dxf::Document& doc, const ShownInput& visible,
                                              const QColor& background, const SharedHandleSet& hidden,
                                              const SceneBuilder& build);
    /// Applies `visible` to the groups of a valid cache; nothing otherwise.
    void set_visible(const ShownInput& visible);

    bool valid() const noexcept { return _valid; }
    const SharedHandleSet& hidden() const noexcept { return _hidden; }
    const dxf::Document* document() const noexcept { return _document; }
    void set_document(const dxf::Document* doc) noexcept { _document = doc; }
    const std::shared_ptr<QGraphicsScene>& scene() const noexcept { return _scene; }
    /// Group key (table name as written, other names lower-cased) → items.
    const std::map<std::string, LayerItems>& groups() const noexcept { return _groups; }
    /// Group keys in order: table layers in table order, then the others.
    const std::vector<std::string>& group_order() const noexcept { return _order; }

private:
    void build(const dxf::Document& doc, const SceneBuilder& build);
    void apply(const ShownInput& visible);

    std::shared_ptr<QGraphicsScene> _scene;
    std::map<std::string, LayerItems> _groups;
    std::vector<std::string> _order;
    bool _valid = false;
    QColor _background;
    const dxf::Document* _document = nullptr;
    SharedHandleSet _hidden = empty_handle_set();
};

} // namespace pelmio
