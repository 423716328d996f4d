#include "app/compare/compare_worker.h"

#include <cmath>
#include <exception>

#include "core/base/log.h"
#include "dxf/geometry/bbox.h"
#include "dxf/geometry/transform.h"
#include "dxf/util/parallel.h"

namespace pelmio {

namespace {

/// The extent of both model spaces by their defining points; none when
/// neither holds anything with an extent.
std::optional<SceneExtent> joint_extent(const dxf::Document& a, const dxf::Document& b) {
    dxf::BoundingBox box;
    for (const dxf::Document* doc : {&a, &b}) {
        try {
            const dxf::BoundingBox part = dxf::bbox(doc->modelspace().space().entities(), true);
            if (part.has_data()) box.extend(part);
        } catch (const std::exception& err) {
            log_line("compare", std::string("the extent could not be measured: ") + err.what());
        }
    }
    if (!box.has_data()) return std::nullopt;
    const bool finite = std::isfinite(box.extmin().x) && std::isfinite(box.extmin().y) &&
                        std::isfinite(box.extmax().x) && std::isfinite(box.extmax().y);
    if (!finite) return std::nullopt;
    return SceneExtent{box.extmin().x, box.extmin().y, box.extmax().x, box.extmax().y};
}

} // namespace

CompareWorker::CompareWorker(const dxf::Document& old_doc, const dxf::Document& new_doc, QGraphicsScene* target,
                             dxf::Configuration config, double x, double y, QObject* parent)
    : QThread(parent), _old_doc(old_doc), _new_doc(new_doc), _target(target), _config(std::move(config)), _x(x),
      _y(y) {}

CompareWorker::~CompareWorker() {
    // A worker is dropped only once it has finished; this waits for a run
    // still under way all the same rather than leave it reading freed drawings.
    request_cancel();
    wait();
}

void CompareWorker::request_cancel() {
    _cancel = true;
    _old_state.cancel = true;
    _new_state.cancel = true;
}

QString CompareWorker::phase() const {
    std::lock_guard<std::mutex> lock(_phase_lock);
    return _phase;
}

void CompareWorker::_set_phase(const char* text) {
    std::lock_guard<std::mutex> lock(_phase_lock);
    _phase = QString::fromUtf8(text);
}

CompareWorker::Outcome CompareWorker::take_outcome() { return std::move(_outcome); }

void CompareWorker::run() {
    try {
        _work();
    } catch (const drawing_compare::Cancelled&) {
        _outcome.result.reset(); // a cancel ends without result and without error
    } catch (const HeavyScene::Cancelled&) {
        _outcome.result.reset();
    } catch (const std::exception& err) {
        _outcome.result.reset();
        _outcome.error = QString::fromUtf8(err.what());
        log_line("compare", std::string("the comparison failed: ") + err.what());
    } catch (...) { // boundary: nothing leaves the worker thread
        _outcome.result.reset();
        _outcome.error = QStringLiteral("不明なエラーが起きました。");
        log_line("compare", "the comparison failed with an unknown error");
    }
}

void CompareWorker::_work() {
    // Both copies side by side: the open drawings are read only here.
    {
        dxf::WorkerGroup group(1);
        const auto copy_old = [this](std::size_t) { _outcome.old_copy = _old_doc.copy(); };
        if (!group.start(copy_old)) group.run_here(copy_old);
        group.run_here([this](std::size_t) { _outcome.new_copy = _new_doc.copy(); });
        group.join();
    }
    if (_cancel) return;
    dxf::Document& old_copy = *_outcome.old_copy;
    dxf::Document& new_copy = *_outcome.new_copy;
    if (_x != 0.0 || _y != 0.0) {
        const dxf::Vec3 offset{_x, _y, 0.0};
        for (const dxf::EntityPtr& e : old_copy.modelspace())
            if (e && e->is_alive()) dxf::translate(*e, offset);
    }

    _set_phase(PHASE_COMPARING);
    drawing_compare::Comparison result =
        drawing_compare::compare(old_copy, new_copy, 6, [this] { return _cancel.load(std::memory_order_relaxed); });

    std::unordered_map<const dxf::Entity*, std::string> old_colors, new_colors;
    for (const drawing_compare::Difference& d : result.differences) {
        const char* color = d.kind == drawing_compare::KIND_ADDED     ? COMPARE_ADDED_COLOR
                            : d.kind == drawing_compare::KIND_REMOVED ? COMPARE_REMOVED_COLOR
                                                                      : COMPARE_CHANGED_COLOR;
        if (d.old_entity) old_colors[d.old_entity.get()] = color;
        if (d.new_entity) new_colors[d.new_entity.get()] = color;
    }

    _set_phase(PHASE_DRAWING);
    // Both sides are tiled over the extent of the two, so that a view zoomed
    // onto a difference paints only the tiles it shows.
    const std::optional<SceneExtent> extent = joint_extent(old_copy, new_copy);
    _outcome.old_scene = std::make_unique<CompareScene>(old_copy, _config, _target, extent);
    _outcome.new_scene = std::make_unique<CompareScene>(new_copy, _config, _target, extent);
    // The old drawing gives only its removals and changes: every common
    // entity is drawn once, from the new drawing.
    for (const dxf::EntityPtr& e : old_copy.modelspace())
        if (e && !old_colors.count(e.get())) _outcome.old_scene->omit.insert(e.get());
    _outcome.old_scene->colors = std::move(old_colors);
    _outcome.new_scene->colors = std::move(new_colors);
    {
        dxf::WorkerGroup group(1);
        const auto emit_old = [this](std::size_t) { _outcome.old_scene->emit_all(&_old_state); };
        if (!group.start(emit_old)) group.run_here(emit_old);
        group.run_here([this](std::size_t) { _outcome.new_scene->emit_all(&_new_state); });
        group.join();
    }
    if (_cancel) return;
    _outcome.result = std::move(result);
}

} // namespace pelmio
