// The rotate and scale tools' clicks, the quick rotate about the selection's
// centre, their dialogs and the locked-layer split of a selection.
#include <QDialog>

#include <algorithm>

#include "app/main_window.h"
#include "app/modify/modify_clicks.h"
#include "app/modify/transform_dialogs.h"
#include "app/status_bar.h"
#include "app/tools/tool_clicks.h"
#include "core/base/log.h"
#include "core/batch_command.h"
#include "core/commands/transform_commands.h"
#include "modules/canvas_aids/grips.h"
#include "modules/pick_geom/extents.h"

namespace pelmio {
namespace {

using dxf::Vec2;

/// The point the quick rotate takes as an entity's centre; none for types
/// without one and for entities that cannot be read.
std::optional<Vec2> rotate_center(const EntityPtr& entity) {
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
        if (type == "LINE") return point_or_default(*view, "start").lerp(point_or_default(*view, "end"), 0.5);
        if (type == "CIRCLE" || type == "ARC" || type == "ELLIPSE") return point_or_default(*view, "center");
        if (type == "INSERT" || type == "TEXT" || type == "MTEXT") return point_or_default(*view, "insert");
        if (type == "LWPOLYLINE") {
            const LwShape shape = lwpolyline_shape(*view);
            if (shape.points.empty()) return std::nullopt;
            Vec2 sum{0.0, 0.0};
            for (const Vec2& p : shape.points) sum = sum + p;
            return sum / static_cast<double>(shape.points.size());
        }
    } catch (const std::exception& e) {
        log_line("modify", std::string("the centre of an entity could not be read: ") + e.what());
    }
    return std::nullopt;
}

/// Runs one RotateEntityCommand per entity about (cx, cy) as the batch "Rotate"; true when it ran.
bool rotate_entities(MainWindow& w, const std::vector<EntityPtr>& entities, Vec2 base, double angle) {
    CommandList commands;
    for (const EntityPtr& e : entities) commands.push_back(std::make_shared<RotateEntityCommand>(e, base.x, base.y, angle));
    return w._run_tool_command(std::make_shared<BatchCommand>(std::move(commands), "Rotate"),
                               QStringLiteral("回転できませんでした: "));
}

int run_transform_dialog(MainWindow& w, QDialog& dialog) {
    return w.transform_dialog_hook ? w.transform_dialog_hook(dialog) : dialog.exec();
}

} // namespace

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
    if (const std::optional<LockVerdict> notice = lock_exclusion_notice(excluded, kept.empty()))
        _lock_notice(notice->count, notice->layers, notice->refused);
    return kept;
}

void MainWindow::_quick_rotate_selection() {
    DocumentContext* ctx = _ctx();
    if (ctx) _prune_dead_selection();
    if (!has_open_drawing() || !ctx || ctx->selected_entities.empty()) {
        status->showMessage(QStringLiteral("先にエンティティを選択してください"), 3000);
        return;
    }
    const std::vector<EntityPtr> entities = ctx->selected_entities;
    Vec2 sum{0.0, 0.0};
    int counted = 0;
    for (const EntityPtr& e : entities) {
        if (const std::optional<Vec2> c = rotate_center(e)) {
            sum = sum + *c;
            ++counted;
        }
    }
    if (counted == 0) {
        status->showMessage(QStringLiteral("回転基点を計算できません"), 3000);
        return;
    }
    const Vec2 base = sum / static_cast<double>(counted);
    const std::optional<double> angle = _ask_rotate_angle();
    if (!angle) return;
    if (!rotate_entities(*this, entities, base, *angle)) return;
    _show_selection_visuals();
    status->showMessage(QStringLiteral("回転完了: %1° (基点 中心 %2,%3) — 選択は維持")
                            .arg(short_decimal(*angle), number_text(base.x), number_text(base.y)),
                        3000);
}

void rotate_click(MainWindow& w, ToolMode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    if (!ctx || pick_when_empty(w, x, y, QStringLiteral("[回転] エンティティ選択済み → 回転の基点をクリック"),
                                QStringLiteral("[回転] エンティティをクリックして選択してください")))
        return;
    const std::vector<EntityPtr> entities = ctx->selected_entities;
    if (const std::optional<double> angle = w._ask_rotate_angle()) {
        if (rotate_entities(w, entities, {x, y}, *angle)) {
            w._show_selection_visuals();
            w.status->showMessage(QStringLiteral("回転完了: %1° (基点 %2,%3) — 選択は維持")
                                      .arg(short_decimal(*angle), number_text(x), number_text(y)),
                                  3000);
        }
    }
    w._tool_points().clear();
}

void scale_click(MainWindow& w, ToolMode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    if (!ctx || pick_when_empty(w, x, y, QStringLiteral("[尺度] エンティティ選択済み → 尺度変更の基点をクリック"),
                                QStringLiteral("[尺度] エンティティをクリックして選択してください")))
        return;
    const std::vector<EntityPtr> entities = ctx->selected_entities;
    if (const std::optional<double> factor = w._ask_scale_factor()) {
        const double f = *factor;
        const double back = std::abs(f) <= 1e-12 ? 1.0 : 1.0 / f;
        const dxf::Matrix44 forward = dxf::Matrix44::chain(
            {dxf::Matrix44::translate(-x, -y, 0.0), dxf::Matrix44::scale(f), dxf::Matrix44::translate(x, y, 0.0)});
        const dxf::Matrix44 inverse = dxf::Matrix44::chain(
            {dxf::Matrix44::translate(-x, -y, 0.0), dxf::Matrix44::scale(back), dxf::Matrix44::translate(x, y, 0.0)});
        CommandList commands;
        for (const EntityPtr& e : entities) commands.push_back(std::make_shared<TransformEntityCommand>(e, forward, inverse));
        if (w._run_tool_command(std::make_shared<BatchCommand>(std::move(commands), "Scale"),
                                QStringLiteral("尺度を変えられませんでした: ")))
            w.status->showMessage(QStringLiteral("尺度変更完了: x%1").arg(short_decimal(f)), 3000);
    }
    w._tool_points().clear();
    ctx->selected_entities.clear();
    w._clear_selection_visuals();
}

} // namespace pelmio
