// The attached images of the large-drawing scene. Emission may run on a
// worker thread, where no Qt item may be made: an image waits there as a
// record, and the items are made on the window thread when the scene is
// assembled or updated. Image items take their Z from the entity handle,
// which puts every image below every bundle; in a drawing painted in
// draw-order levels the same holds inside the image's level.
#include "core/base/log.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/image_item.h"

namespace pelmio {

void HeavyScene::_add_image(const dxf::ImageData& image, const dxf::BackendProperties& bp) {
    if (_capturing) { // an image is an item of its own: every reference draws such a block out
        _capturing->usable = false;
        return;
    }
    _pending_images.push_back({_cur_id, bp.layer, image, bp.handle, _cur_level});
}

void HeavyScene::_flush_images() {
    std::vector<PendingImage> pending = std::move(_pending_images);
    _pending_images.clear();
    for (const PendingImage& record : pending) {
        QGraphicsItem* item = nullptr;
        try {
            item = make_image_item(record.data,
                                   record.handle.empty() ? std::nullopt : std::optional<std::string>(record.handle));
        } catch (const std::exception& err) {
            log_line("heavy", std::string("an image was left out: ") + err.what());
            continue;
        }
        if (!_levels.single()) {
            // Between the level's bundles and the level below: a level is 1/count apart.
            const double band = 1.0 / _levels.count;
            item->setZValue(_levels.z_of(record.level) - band / 2 + (item->zValue() - IMAGE_Z) * band / 2);
        }
        _register(item, record.layer);
        _extra_items[record.entity].push_back(item);
    }
}

void HeavyScene::_remove_images(EntityId e) {
    auto it = _extra_items.find(e);
    if (it == _extra_items.end()) return;
    for (QGraphicsItem* item : it->second) {
        for (auto& [layer, items] : _items_by_layer) items.erase(item);
        if (item->scene()) _scene->removeItem(item);
        delete item;
    }
    _extra_items.erase(it);
}

} // namespace pelmio
