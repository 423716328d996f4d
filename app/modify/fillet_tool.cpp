// The fillet of two lines clicked on the sides they keep: both are cut back
// or extended to the tangent points of an arc of the typed radius.
#include "app/modify/corner_tool.h"
#include "app/modify/transform_dialogs.h"
#include "core/base/log.h"
#include "core/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/commands/geometry_commands.h"
#include "core/document_context.h"
#include "core/grip_points.h"
#include "modules/corner_geom/fillet_geom.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

/// The command that puts one end of a LINE at `to` (world); z is kept.
CommandPtr line_end_command(const EntityPtr& line, int which, Vec2 to) {
    const char* name = which == 0 ? "start" : "end";
    const Vec3 old = std::get<Vec3>(line->get_or_default(name));
    return std::make_shared<_SetLineEndpointCommand>(line, name, Vec3{to.x, to.y, old.z}, old);
}

} // namespace

QString apply_fillet(ToolHost& host, const EntityPtr& a, Vec2 click_a, const EntityPtr& b, Vec2 click_b,
                     double radius) {
    DocumentContext* ctx = host.document();
    if (!ctx || !ctx->doc()) return {};
    const std::optional<corner_geom::CornerPlan> plan =
        corner_geom::plan_corner(point_or_default(*a, "start"), point_or_default(*a, "end"), click_a,
                                 point_or_default(*b, "start"), point_or_default(*b, "end"), click_b);
    if (!plan) return QStringLiteral("[角丸] 線が平行です");
    const std::optional<corner_geom::FilletArc> arc = corner_geom::fillet_arc(*plan, radius);
    if (!arc) return QStringLiteral("[角丸] 線が平行です");
    if (arc->tangent_a.distance(plan->corner) >= plan->a.reach || arc->tangent_b.distance(plan->corner) >= plan->b.reach)
        return QStringLiteral("[角丸] エラー: 半径が大きすぎて線に収まりません");
    CommandList commands{line_end_command(a, plan->a.moving_end, arc->tangent_a),
                         line_end_command(b, plan->b.moving_end, arc->tangent_b)};
    RecipeKeywords keywords;
    keywords.dxfattribs["layer"] = host.draw_layer();
    commands.push_back(std::make_shared<AddEntityDirectCommand>(
        ctx->doc().get(), "add_arc", RecipeArgs{Vec3{arc->centre.x, arc->centre.y, 0.0}, radius, arc->start_deg, arc->end_deg},
        keywords));
    try {
        host.run_edit(std::make_shared<BatchCommand>(std::move(commands), "Fillet"));
    } catch (const std::exception& e) {
        log_line("角丸", std::string("the fillet failed: ") + e.what());
        return QStringLiteral("[角丸] エラー: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("[角丸] 完了 (半径 %1) — 続けて1本目の線をクリック").arg(short_decimal(radius));
}

} // namespace pelmio
