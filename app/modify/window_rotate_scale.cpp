// The quick rotate about the selection's centre, the rotate and scale
// dialogs and the locked-layer split of a selection.
#include <QDialog>

#include <algorithm>

#include "app/main_window.h"
#include "app/modify/rotate_scale_tools.h"
#include "app/modify/transform_dialogs.h"
#include "app/status_bar.h"
#include "app/tools/tool_clicks.h"
#include "core/base/log.h"
#include "modules/canvas_aids/grips.h"
#include "modules/pick_geom/extents.h"

namespace pelmio {
namespace {

using dxf::Vec2;

/// The point the quick rotate takes as an entity's centre; none for types
/// without one and for entities that cannot be read.
std::optional<Vec2> rotate_center(const EntityPtr& entity) {
    // An entity that cannot be read is logged and yields no centre, so it does not stop the
    // rotation of the others.
    try {
        if (!entity || !entity->is_alive()) return std::nullopt;
        const std::string& type = entity->dxftype();
        if (type == "IMAGE") {
            const std::optional<Box> box = _entity_bbox(*entity);
            if (!box) return std::nullopt;
            return Vec2{(box->xmin + box->xmax) / 2.0, (box->ymin + box->ymax) / 2.0};
        }
        // Entities stored under a −Z extrusion are read through their upright copy.
        const EntityPtr view = _wcs_view(entity);
        // The midpoint of the segment: (0, 0) to (10, 4) gives (5, 2).
        if (type == "LINE") return point_or_default(*view, "start").lerp(point_or_default(*view, "end"), 0.5);
        if (type == "CIRCLE" || type == "ARC" || type == "ELLIPSE") return point_or_default(*view, "center");
        // These turn about their insertion point, which need not be the middle of what is drawn.
        if (type == "INSERT" || type == "TEXT" || type == "MTEXT") return point_or_default(*view, "insert");
        if (type == "LWPOLYLINE") {
            const LwShape shape = lwpolyline_shape(*view);
            if (shape.points.empty()) return std::nullopt;
            // The mean of the points, not the centroid of the area, so closely spaced points pull
            // it their way: a 10 by 10 square from the origin with an extra point at (5, 10) gives
            // (5, 6).
            Vec2 sum{0.0, 0.0};
            for (const Vec2& p : shape.points) sum = sum + p;
            return sum / static_cast<double>(shape.points.size());
        }
    } catch (const std::exception& e) {
        log_line("modify", std::string("the centre of an entity could not be read: ") + e.what());
    }
    // Types without a branch above end here too, as do entities whose reading failed.
    return std::nullopt;
}

// A hook, when set, takes the place of `exec` and must return the same result codes, since callers
// compare with `QDialog::Accepted`.
int run_transform_dialog(MainWindow& w, QDialog& dialog) {
    return w.transform_dialog_hook ? w.transform_dialog_hook(dialog) : dialog.exec();
}

} // namespace

// An empty result means the dialog was not accepted, which keeps a cancel apart from an angle of
// 0.
std::optional<double> MainWindow::_ask_rotate_angle() {
    RotateDialog dialog(this);
    if (run_transform_dialog(*this, dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.angle();
}

std::optional<double> MainWindow::_ask_scale_factor() {
    ScaleDialog dialog(this);
    if (run_transform_dialog(*this, dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.factor();
}

std::vector<EntityPtr> MainWindow::_lock_exclude(const std::vector<EntityPtr>& entities) {
    auto [kept, excluded] = lock_split(_doc(), entities);
    // The notice is told whether anything is left to work on; when it comes back empty, nothing is
    // shown. Callers must go on with the returned list, as the one passed in is not changed.
    if (const std::optional<LockVerdict> notice = lock_exclusion_notice(excluded, kept.empty()))
        _lock_notice(notice->count, notice->layers, notice->refused);
    return kept;
}

// The base is found before the angle is asked for, so no dialog opens for a selection that has no
// usable centre.
void MainWindow::_quick_rotate_selection() {
    DocumentContext* ctx = _ctx();
    if (ctx) _prune_dead_selection();
    if (!has_open_drawing() || !ctx || ctx->selected_entities.empty()) {
        status->showMessage(QStringLiteral("先にエンティティを選択してください"), 3000);
        return;
    }
    // A copy of the selection, so the entities turned are the ones the base was worked out from,
    // even if the selection changes while the dialog is open.
    const std::vector<EntityPtr> entities = ctx->selected_entities;
    Vec2 sum{0.0, 0.0};
    int counted = 0;
    for (const EntityPtr& e : entities) {
        // An entity without a centre has no say in the base but stays in `entities`, so it is
        // still passed on to be rotated.
        if (const std::optional<Vec2> c = rotate_center(e)) {
            sum = sum + *c;
            ++counted;
        }
    }
    if (counted == 0) {
        status->showMessage(QStringLiteral("回転基点を計算できません"), 3000);
        return;
    }
    // Each centre weighs the same whatever the entity's size: (0, 0), (10, 0) and (20, 30) give
    // (10, 10). The zero count was ruled out above.
    const Vec2 base = sum / static_cast<double>(counted);
    const std::optional<double> angle = _ask_rotate_angle();
    if (!angle) return;
    if (!_run_tool_command(rotation_batch(entities, base, *angle), QStringLiteral("回転できませんでした: "))) return;
    _show_selection_visuals();
    status->showMessage(QStringLiteral("回転完了: %1° (基点 中心 %2,%3) — 選択は維持")
                            .arg(short_decimal(*angle), number_text(base.x), number_text(base.y)),
                        3000);
}

} // namespace pelmio
