/*
 * Adapts the Qt renderer to the SceneBuilder seam: it translates the request into renderer
 * arguments and then copies each item's layer tag to the role the cache reads.
 */
#include "app/scene/scene_request.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QVariant>

#include "render/frontend.h"
#include "render/qt_backend.h"

namespace pelmio {

SceneBuilder default_scene_builder() {
    return [](const dxf::Document& doc, const SceneRequest& request) {
        // A layout name that is not found reaches the renderer as null.
        const dxf::LayoutPtr layout = doc.layouts().find(request.layout);
        const HandleSet* hidden = hidden_or_null(request.hidden_handles);
        ShownInput shown;
        if (request.shown) shown = *request.shown;
        std::unique_ptr<QGraphicsScene> scene =
            render_to_scene(doc, request.background.name(), layout ? layout.get() : nullptr,
                            hidden, shown);
        // The per-layer cache reads the layer of each item under its own role.
        if (scene)
            for (QGraphicsItem* item : scene->items(static_cast<Qt::SortOrder>(-1))) {
                const QVariant layer = item->data(ITEM_LAYER_KEY);
                // Items without a layer stay untagged, which keeps them out of the per-layer
                // groups.
                if (layer.isValid()) item->setData(ITEM_LAYER_ROLE, layer);
            }
        return scene;
    };
}

} // namespace pelmio
