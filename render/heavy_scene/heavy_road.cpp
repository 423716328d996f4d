#include "render/heavy_scene/heavy_road.h"

#include <QObject>

#include <functional>
#include <utility>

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

/// The steps of build: the scene and its HeavyScene are made on the window
/// thread (the scene's thread), the emission may run on a worker, and the
/// items are made back on the window thread.
class StepBuild : public HeavyBuild {
public:
    StepBuild(const dxf::Document& doc, const HeavySceneArgs& args)
        : _scene(std::make_unique<QGraphicsScene>()), _visible(args.visible_layers) {
        _heavy = std::make_unique<HeavyScene>(doc, render_config(args.background.toStdString()), args.extent,
                                              _scene.get(), args.screen_contrast);
        _heavy->hidden = args.hidden;
        // The scene goes to the canvas, which rasters it from the bundles and
        // keeps it without Qt's index; left with one, Qt would build its tree
        // over every item, on the window thread, once the last slice is made.
        _scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    }
    ~StepBuild() override {
        // The HeavyScene refers to the scene: it goes first.
        _heavy.reset();
    }
    bool emit_all(int threads) override {
        // The side runs wait here to be let go by the caller, off the way to
        // the items; the scene, which outlives the build, never keeps them.
        _heavy->keep_side_runs = true;
        try {
            _heavy->emit_all(&_state, threads);
        } catch (const HeavyScene::Cancelled&) { // error value: a cancelled build reports false
            return false;
        }
        _leftovers = _heavy->take_side_runs();
        _emitted = true;
        return true;
    }
    std::function<void()> take_leftovers() override { return std::exchange(_leftovers, {}); }
    void cancel() override { _state.cancel = true; }
    std::pair<long long, long long> progress() const override { return {_state.done.load(), _state.total.load()}; }
    bool finish_until(std::chrono::steady_clock::time_point until) override {
        if (!_emitted || !_heavy || !_scene || _assembled) return true;
        _assembled = _heavy->assemble_until(until, _visible);
        return _assembled;
    }
    void set_paint_disabled(bool flag) override {
        if (_heavy) _heavy->set_paint_disabled(flag);
    }
    std::unique_ptr<QGraphicsScene> finish() override {
        if (!_emitted || !_heavy || !_scene) return nullptr;
        if (!_assembled) _heavy->assemble(_visible);
        new HeavySceneHolder(_scene.get(), std::move(_heavy));
        return std::move(_scene);
    }

private:
    std::unique_ptr<QGraphicsScene> _scene;
    std::unique_ptr<HeavyScene> _heavy;
    ShownLayers _visible;
    EmitState _state;
    std::function<void()> _leftovers;
    bool _emitted = false;
    bool _assembled = false;
};

std::unique_ptr<HeavyBuild> start(const dxf::Document& doc, const HeavySceneArgs& args) {
    return std::make_unique<StepBuild>(doc, args);
}

std::unique_ptr<QGraphicsScene> build(const dxf::Document& doc, const HeavySceneArgs& args) {
    StepBuild steps(doc, args);
    steps.emit_all(args.threads);
    return steps.finish();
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

void install_heavy_road() { set_heavy_road(HeavyRoad{build, update, start}); }

} // namespace pelmio
