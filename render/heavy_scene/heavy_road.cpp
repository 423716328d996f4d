#include "render/heavy_scene/heavy_road.h"

#include <QObject>

#include "render/heavy_scene/heavy_scene.h"
#include "render/lod.h"

namespace pelmio {
namespace {

/// Owns a scene's HeavyScene as a child of the scene. The bundles' items are
/// the scene's: the scene deletes them before its children, and HeavyScene
/// never deletes items on its own destruction.
class HeavySceneHolder : public QObject {
public:
    HeavySceneHolder(QGraphicsScene* scene, std::unique_ptr<HeavyScene> heavy)
        : QObject(scene), _heavy(std::move(heavy)) {}
    HeavyScene& heavy() { return *_heavy; }

private:
    std::unique_ptr<HeavyScene> _heavy;
};

HeavyScene* heavy_scene_of(QGraphicsScene& scene) {
    for (QObject* child : scene.children()) {
        if (auto* holder = dynamic_cast<HeavySceneHolder*>(child)) return &holder->heavy();
    }
    return nullptr;
}

std::unique_ptr<QGraphicsScene> build(const dxf::Document& doc, const HeavySceneArgs& args) {
    auto scene = std::make_unique<QGraphicsScene>();
    auto heavy = std::make_unique<HeavyScene>(doc, render_config(args.background.toStdString()), args.extent,
                                              scene.get(), args.screen_contrast);
    heavy->hidden = args.hidden;
    heavy->emit_all();
    heavy->assemble(args.visible_layers);
    new HeavySceneHolder(scene.get(), std::move(heavy));
    return scene;
}

bool update(QGraphicsScene& scene, const std::vector<dxf::EntityPtr>& touched, const ShownLayers& visible,
            const HandleSet* hidden) {
    HeavyScene* heavy = heavy_scene_of(scene);
    if (!heavy) return false;
    if (hidden) heavy->hidden = *hidden;
    heavy->update_entities(touched, visible);
    return true;
}

} // namespace

void install_heavy_road() { set_heavy_road(HeavyRoad{build, update}); }

} // namespace pelmio
