// The end of a grip drag (or a typed grip value) as one grip-edit step, and
// the live geometry of a dragged grip that the canvas previews. Both read the
// one rule of the grip-edit command, so the preview is what the edit stores.
#include <QString>
#include <exception>

#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "core/base/log.h"
#include "core/commands/grip_edit_command.h"
#include "core/history/entity_refs.h"
#include "core/edit/transforms.h"
#include "modules/geom/pick_geom/extents.h"

namespace pelmio {
namespace {

/// The canvas's preview shape of a grip edit's new geometry.
struct ToPreview {
    // Held by reference, so the visitor must not outlive the caller's pointer. Only the dimension
    // case reads it.
    const EntityPtr& entity;
    GripGeometry operator()(const GripLine& g) const {
        GripGeometry out;
        out.kind = GripGeometry::Kind::Line;
        out.points = {{g.start.x, g.start.y}, {g.end.x, g.end.y}};
        return out;
    }
    GripGeometry operator()(const GripPoly& g) const {
        GripGeometry out;
        out.kind = GripGeometry::Kind::Poly;
        out.points = g.points;
        out.bulges = g.bulges;
        out.closed = g.closed;
        return out;
    }
    GripGeometry operator()(const GripCircle& g) const {
        GripGeometry out;
        out.kind = GripGeometry::Kind::Circle;
        out.center = {g.center.x, g.center.y};
        out.radius = g.radius;
        return out;
    }
    GripGeometry operator()(const GripArc& g) const {
        GripGeometry out;
        out.kind = GripGeometry::Kind::Arc;
        out.center = {g.center.x, g.center.y};
        out.radius = g.radius;
        out.start_deg = g.start_angle;
        out.end_deg = g.end_angle;
        return out;
    }
    // Carries an offset and no shape; the box to shift reaches the canvas through
    // entity_bbox_hook.
    GripGeometry operator()(const GripMove& g) const {
        GripGeometry out;
        out.kind = GripGeometry::Kind::Move;
        out.shift = {g.dx, g.dy};
        return out;
    }
    // The new points alone do not make the preview here: the command derives the preview points
    // from them and the entity together.
    GripGeometry operator()(const GripDim& g) const {
        GripGeometry out;
        out.kind = GripGeometry::Kind::Dim;
        out.points = GripEditCommand::dim_preview_points(entity, g.points);
        return out;
    }
};

/// What the status bar says after a grip edit of this entity and grip.
QString grip_done_text(const EntityPtr& entity, GripType type) {
    // The order of the tests matters. An edge grip gets this text whatever the entity is, so the
    // tests by entity type below see only the other grips.
    if (type == GripType::Edge) return QStringLiteral("辺を平行移動 (面での移動・緑グリップ)");
    const std::string& kind = entity->dxftype();
    const auto& moved = GripEditCommand::MOVE_TYPES;
    // An ARC held by its centre counts as moved even if its type is not in the list. The arc text
    // below is then left for its other grips.
    if (std::find(moved.begin(), moved.end(), kind) != moved.end() || (kind == "ARC" && type == GripType::Center))
        return QString::fromStdString(entity_type_name(entity)) + QStringLiteral("を移動しました (グリップ)");
    if (kind == "ARC") return QStringLiteral("円弧の端を動かしました (もう一方の端と弧の中ほどを通る弧)");
    if (kind == "DIMENSION") return QStringLiteral("寸法を直しました (グリップ)");
    return QStringLiteral("グリップ編集");
}

std::optional<GripGeometry> grip_preview_geometry(const EntityPtr& entity, int index, GripType type, dxf::Vec2 target) {
    // An empty reason means the grip is supported. The null test stands first because the
    // command's check is handed the entity. No value means there is nothing to preview.
    if (!entity || !GripEditCommand::unsupported_reason(entity, index, type).empty()) return std::nullopt;
    const std::optional<NewGeometry> geometry =
        GripEditCommand::compute_new_geometry(entity, index, type, target.x, target.y);
    if (!geometry) return std::nullopt;
    // The variant's current alternative picks the overload, so a new kind of geometry needs its
    // own operator in ToPreview before this compiles.
    return std::visit(ToPreview{entity}, *geometry);
}

} // namespace

void MainWindow::init_modify() {
    // Neither hook captures anything, so they hold no reference to the window.
    viewport->grip_geometry_hook = grip_preview_geometry;
    // The move preview of a grip shows the entity's box shifted.
    viewport->entity_bbox_hook = [](const dxf::Entity& entity) -> std::optional<WorldBox> {
        return entity_box(entity);
    };
}

void MainWindow::on_grip_edited(const dxf::EntityPtr& entity, int index, const QString& type, double x, double y) {
    DocumentContext* ctx = context();
    if (!ctx || !has_open_drawing()) return;
    // The entity can leave the drawing between the grab and the drop. The selection is then shown
    // again and no edit is made.
    if (!still_in_drawing(entity)) {
        show_selection_visuals();
        return;
    }
    try {
        // The signal carries the grip type as text; a name that gives no type ends here, before a
        // command is built.
        const std::optional<GripType> grip = grip_type_from_name(type.toStdString());
        if (!grip) {
            show_selection_visuals();
            status->showMessage(QStringLiteral("このグリップは動かせません"), 4000);
            return;
        }
        const std::string reason = GripEditCommand::unsupported_reason(entity, index, *grip);
        // The reason is tested first, so the geometry is computed only for a supported grip. The
        // result is dropped: it only tells whether the target changes anything, and the command is
        // given the raw target.
        if (!reason.empty() || !GripEditCommand::compute_new_geometry(entity, index, *grip, x, y)) {
            show_selection_visuals();
            // An empty reason here can only mean that no new geometry came back, so the text says
            // the shape stays as it is.
            status->showMessage(reason.empty() ? QStringLiteral("形は変わりません (同じ位置)")
                                               : QString::fromStdString(reason),
                                4000);
            return;
        }
        auto cmd = std::make_shared<GripEditCommand>(entity, index, *grip, x, y);
        // Set before execute, so a notice raised while the command runs can reach the window. It
        // captures the window and is not cleared here, so the window must outlive any call through
        // it.
        ctx->cmd_history.lock_notice = [this](int count, const std::vector<std::string>& layers, bool refused) {
            lock_notice(count, layers, refused);
        };
        // The inner catch only brings the canvas back in line with the drawing and throws again.
        // The outer one reports, and also covers failures from before the command ran.
        try {
            ctx->cmd_history.execute(cmd);
        } catch (const std::exception&) {
            scene().refresh();
            show_selection_visuals();
            throw;
        }
        scene().refresh();
        show_selection_visuals();
        // The locked-layer gate refused it: its notice says so.
        if (ctx->cmd_history.top() != cmd) return;
        status->showMessage(grip_done_text(entity, *grip), 2500);
    } catch (const std::exception& e) {
        log_line("grip", std::string("the grip edit failed: ") + e.what());
        status->showMessage(QStringLiteral("グリップ編集エラー: ") + QString::fromUtf8(e.what()), 3000);
        // This path can follow a command that stopped part way, so the undo and redo state is
        // brought up to date once more.
        update_undo_redo_state();
    }
}

} // namespace pelmio
