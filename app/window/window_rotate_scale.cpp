// The window's selection helpers of the modify features: the locked-layer
// split of a selection and the drawn extents of entities.
#include <algorithm>
#include <cmath>

#include "app/window/main_window.h"
#include "app/modify/world_boxes.h"
#include "core/base/log.h"
#include "core/edit/dim_transform.h"
#include "core/history/lock_gate.h"
#include "dxf/geometry/bbox.h"
#include "modules/geom/canvas_aids/grips.h"
#include "modules/geom/pick_geom/extents.h"

namespace pelmio {

// Whether nothing was kept is passed to the notice, so it can tell a partial exclusion from a
// selection that is locked altogether.
std::vector<EntityPtr> MainWindow::lock_exclude(const std::vector<EntityPtr>& entities) {
    auto [kept, excluded] = lock_split(document(), entities);
    if (const std::optional<LockVerdict> notice = lock_exclusion_notice(excluded, kept.empty()))
        lock_notice(notice->count, notice->layers, notice->refused);
    return kept;
}

std::optional<WorldBox> MainWindow::selection_true_bbox(std::optional<std::vector<EntityPtr>> entities) {
    const DocumentContext* ctx = context();
    if (!ctx) return std::nullopt;
    // An empty list is not the same as no list: the first measures nothing, the second falls back
    // to the active selection.
    const std::vector<EntityPtr>& list = entities ? *entities : ctx->selected_entities;
    std::optional<WorldBox> all;
    for (const EntityPtr& e : list) {
        if (!e || !e->is_alive()) continue;
        std::optional<WorldBox> box;
        if (is_dimension(*e)) {
            // Only a dimension the mirror can handle places the axis, by its definition points.
            if (!dimension_mirrorable(e) && !dim_matrix_ok(*e)) continue;
            // Each finite definition point joins as a box of zero size, so (0, 0) and (10, 5) give
            // the box from 0, 0 to 10, 5.
            std::optional<WorldBox> points;
            for (const Vec2& p : dim_axis_points(*e))
                if (std::isfinite(p.x) && std::isfinite(p.y)) unite(points, WorldBox{p.x, p.y, p.x, p.y});
            if (points) unite(all, *points);
            continue;
        }
        try {
            const dxf::BoundingBox drawn = dxf::bbox(*e, false);
            if (drawn.has_data())
                box = as_world_box(Box{drawn.extmin().x, drawn.extmin().y, drawn.extmax().x, drawn.extmax().y});
        } catch (const std::exception& error) {
            // The failure is not final: box stays empty, and the pick extents below are tried
            // instead.
            log_line("mirror", std::string("the drawn extents could not be measured: ") + error.what());
        }
        if (!box)
            if (const std::optional<Box> pick = entity_box(*e)) box = as_world_box(*pick);
        if (box) unite(all, *box);
    }
    // Empty when no entity gave any extents, so callers must test it before use.
    return all;
}

} // namespace pelmio
