/*
 * Answers the canvas's snap searches from one engine that is emptied, rebuilt, updated in part or
 * swapped as drawings change. A weak reference to the drawing is kept beside the engine, and both
 * searches check it first. A free function builds a separate engine for a drawing just read, which
 * install can then put in place.
 */
#include "app/snap/snap_source.h"

namespace pelmio {

EngineSnapSource::EngineSnapSource() : _engine(std::make_shared<SnapEngine>()) {}

bool EngineSnapSource::_usable() {
    if (_engine->is_stale()) return false;
    if (_doc.expired()) {
        // The drawing was closed: its entities must not be reached any more.
        _engine->invalidate();
        return false;
    }
    return true;
}

std::optional<SnapPoint> EngineSnapSource::find_nearest(dxf::Vec2 p, double radius, const LayerFilter& layers,
                                                        std::optional<dxf::Vec2> from) {
    if (!_usable()) return std::nullopt;
    return _engine->find_nearest(p, radius, layers, from);
}

std::optional<SnapPoint> EngineSnapSource::find_nearest_endpoint(dxf::Vec2 p, double radius,
                                                                 const LayerFilter& layers) {
    if (!_usable()) return std::nullopt;
    return _engine->find_nearest_endpoint(p, radius, layers);
}

void EngineSnapSource::invalidate() { _engine->invalidate(); }

void EngineSnapSource::rebuild(const std::shared_ptr<dxf::Document>& doc) {
    _engine->invalidate();
    _doc = doc;
    // A null doc leaves the engine empty and the weak reference expired, so searches find nothing.
    if (doc) _engine->build_cache(*doc);
}

void EngineSnapSource::update(const std::shared_ptr<dxf::Document>& doc, const std::vector<dxf::EntityPtr>& touched) {
    // A partial update needs the weak reference and the engine to name this same live drawing, and
    // the entity map to exist; otherwise everything is built again.
    if (doc && _doc.lock() == doc && _engine->has_entity_map() && _engine->doc() == doc.get()) {
        _engine->update_entities(touched);
        return;
    }
    rebuild(doc);
}

void EngineSnapSource::install(std::shared_ptr<SnapEngine> engine, const std::shared_ptr<dxf::Document>& doc) {
    if (!engine) return;
    // Copied before the swap, because the old engine holds the modes now in force.
    engine->set_modes(_engine->active_modes());
    _engine = std::move(engine);
    _doc = doc;
}

std::shared_ptr<SnapEngine> build_opened_snap_engine(const dxf::Document& doc, const std::atomic<bool>* stop) {
    auto engine = std::make_shared<SnapEngine>();
    engine->set_stop(stop);
    engine->build_cache(doc);
    if (doc.modelspace().size() >= SNAP_ARRAYS_ON_OPEN_MIN) engine->prepare_arrays();
    // Read before the stop pointer is cleared, so the answer belongs to this build.
    const bool stopped = engine->stopped();
    // The flag belongs to the build: later searches build their arrays whole.
    engine->set_stop(nullptr);
    return stopped ? nullptr : engine;
}

} // namespace pelmio
