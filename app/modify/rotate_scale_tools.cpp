/*
 * Turns a click into a rotation or a resize of the selected entities about that point. Each tool
 * first offers the click to the picking step, then copies the selection, asks the host for the
 * angle or factor and runs a single batch, so one undo covers all entities. The batch for
 * rotations is a free function, which the quick rotate of the transform controller uses too.
 */
#include "app/modify/rotate_scale_tools.h"

#include <cmath>

#include "app/modify/base_point_steps.h"
#include "app/modify/transform_dialogs.h"
#include "app/tools/tool_clicks.h"
#include "core/history/batch_command.h"
#include "core/commands/transform_commands.h"
#include "core/history/document_context.h"

namespace pelmio {

CommandPtr rotation_batch(const std::vector<dxf::EntityPtr>& entities, dxf::Vec2 base, double angle) {
    CommandList commands;
    for (const EntityPtr& e : entities) commands.push_back(std::make_shared<RotateEntityCommand>(e, base.x, base.y, angle));
    return std::make_shared<BatchCommand>(std::move(commands), "Rotate");
}

void RotateTool::press(dxf::Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx || pick_when_empty(host_, host_, host_, at, QStringLiteral("[回転] エンティティ選択済み → 回転の基点をクリック"),
                                QStringLiteral("[回転] エンティティをクリックして選択してください")))
        return;
    // A copy, so the batch covers what was selected at the click even if the selection changes
    // while the value is asked.
    const std::vector<EntityPtr> entities = ctx->selected_entities;
    if (const std::optional<double> angle = host_.ask_transform_value(ToolMode::ROTATE)) {
        if (host_.run_command(rotation_batch(entities, at, *angle), QStringLiteral("回転できませんでした: "))) {
            host_.show_selection();
            host_.show_status(QStringLiteral("回転完了: %1° (基点 %2,%3) — 選択は維持")
                                  .arg(short_decimal(*angle), number_text(at.x), number_text(at.y)),
                              3000);
        }
    }
    // Reached after a cancel or a failed command as well, so no old point is left for the next
    // click.
    host_.tool_points().clear();
}

void ScaleTool::press(dxf::Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx || pick_when_empty(host_, host_, host_, at, QStringLiteral("[尺度] エンティティ選択済み → 尺度変更の基点をクリック"),
                                QStringLiteral("[尺度] エンティティをクリックして選択してください")))
        return;
    const std::vector<EntityPtr> entities = ctx->selected_entities;
    if (const std::optional<double> factor = host_.ask_transform_value(ToolMode::SCALE)) {
        const double f = *factor;
        // A factor of 4 is undone by 0.25. A factor within 1e-12 of zero gets 1.0 instead, which
        // avoids dividing by zero.
        const double back = std::abs(f) <= 1e-12 ? 1.0 : 1.0 / f;
        // Moves the base to the origin, scales, and moves it back, so the base stays put. With
        // base (10,0) and factor 2, the point (13,0) goes to (3,0), (6,0) and then (16,0).
        const auto about_base = [at](double by) {
            return dxf::Matrix44::chain({dxf::Matrix44::translate(-at.x, -at.y, 0.0), dxf::Matrix44::scale(by),
                                         dxf::Matrix44::translate(at.x, at.y, 0.0)});
        };
        const dxf::Matrix44 forward = about_base(f);
        const dxf::Matrix44 inverse = about_base(back);
        CommandList commands;
        for (const EntityPtr& e : entities) commands.push_back(std::make_shared<TransformEntityCommand>(e, forward, inverse));
        if (host_.run_command(std::make_shared<BatchCommand>(std::move(commands), "Scale"),
                              QStringLiteral("尺度を変えられませんでした: ")))
            host_.show_status(QStringLiteral("尺度変更完了: x%1").arg(short_decimal(f)), 3000);
    }
    host_.tool_points().clear();
    // The resized entities are no longer what was picked: the selection empties, also on cancel.
    ctx->selected_entities.clear();
    host_.show_selection();
}

} // namespace pelmio
