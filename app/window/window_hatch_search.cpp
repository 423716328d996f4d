// The window's side of the enclosed hatch search: what the boundary engine
// reads (the view, the spatial index, the entities it cannot place) with
// hidden entities and layers that picks skip taken out.
#include <QApplication>
#include <QRectF>

#include <functional>

#include "app/canvas/cad_viewport.h"
#include "app/window/main_window.h"
#include "app/modify/break_history.h"
#include "app/window/picking_controller.h"
#include "app/window/scene_controller.h"
#include "app/window/window_tool_host.h"
#include "core/base/log.h"
#include "modules/state/layer_visibility/pick_scope.h"
#include "modules/geom/spatial_index/spatial_index.h"

namespace pelmio {
namespace {

std::vector<dxf::EntityPtr> in_scope(std::vector<dxf::EntityPtr> entities, const PickFilter& scope) {
    std::erase_if(entities, [&scope](const dxf::EntityPtr& e) { return !e || !in_pick_scope(*e, scope); });
    return entities;
}

} // namespace

hatch_boundary::BoundaryResult WindowToolHost::find_hatch_boundary(dxf::Vec2 at, bool keep_islands,
                                                                   double gap_tolerance) {
    DocumentContext* ctx = document();
    // The search blocks the window for up to its time budget: say so with the
    // wait cursor, and take it back whatever happens.
    struct WaitCursor {
        WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    } wait;
    hatch_boundary::BoundaryOptions options;
    options.keep_islands = keep_islands;
    options.gap_tolerance = std::max(0.0, gap_tolerance);
    const QRectF view = window_.canvas()->mapToScene(window_.canvas()->viewport()->rect()).boundingRect();
    if (view.width() > 0 && view.height() > 0) options.view_rect = dxf::Box{view.left(), view.top(), view.right(), view.bottom()};
    const PickFilter scope = pick_filter();
    std::vector<dxf::EntityPtr> model;
    for (const dxf::EntityPtr& e : ctx->doc()->modelspace()) model.push_back(e);
    std::vector<dxf::EntityPtr> entities;
    try {
        const std::shared_ptr<SpatialIndex> index = window_.scene().spatial_index();
        if (break_index_ready(window_.scene(), window_.context()) && index->geometry_extent()) {
            options.extent = index->geometry_extent();
            options.query = [index, scope](double x0, double y0, double x1, double y1,
                                           const std::function<void(const dxf::EntityPtr&)>& take) {
                index->query_each(x0, y0, x1, y1, [&](std::uint32_t, const dxf::EntityPtr& e, const auto&) {
                    if (e && in_pick_scope(*e, scope)) take(e);
                });
            };
            options.extra = in_scope(hatch_boundary::index_blind_entities(model), scope);
        }
    } catch (const std::exception& e) {
        log_line("hatch", std::string("the spatial index could not be used for the search: ") + e.what());
        options.query = nullptr;
        options.extent.reset();
        options.extra.clear();
    }
    if (!options.query) entities = in_scope(std::move(model), scope);
    return hatch_boundary::find_boundary(entities, at, options);
}

} // namespace pelmio
