// The chamfer tool: two LINEs are cut back from their crossing by a typed
// distance and the new ends joined by a new line, all as one undo step.
#include <cmath>

#include "app/modify/corner_tool.h"
#include "app/modify/transform_dialogs.h"
#include "core/base/user_error.h"
#include "core/history/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/commands/geometry_commands.h"
#include "core/history/document_context.h"
#include "modules/edit/corner_geom/corner_geom.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

/// One line's cut: the end that moves, its old place, and the line's new end.
struct ChamferEnd {
    std::string which;
    Vec3 old;
    Vec3 cut;
};

} // namespace

QString apply_chamfer(HostDocument& documents, HostPrompts& prompts, const EntityPtr& a, const EntityPtr& b,
                      double distance) {
    DocumentContext* ctx = documents.document();
    dxf::Document* doc = ctx ? ctx->doc().get() : nullptr;
    if (!doc || !a || !b) return {};
    // Shown, and handed back for the caller to tell whether the chamfer was made.
    const auto say = [&prompts](const QString& text) {
        prompts.show_status(text, 3000);
        return text;
    };
    if (!std::isfinite(distance) || distance <= 0.0) throw UserError("距離は 0 より大きい値を入れてください");
    const Vec3 sa = std::get<Vec3>(a->get_or_default("start")), ea = std::get<Vec3>(a->get_or_default("end"));
    const Vec3 sb = std::get<Vec3>(b->get_or_default("start")), eb = std::get<Vec3>(b->get_or_default("end"));
    const std::optional<Vec2> at = corner_geom::corner_crossing({sa.xy(), ea.xy()}, {sb.xy(), eb.xy()});
    if (!at) return say(QStringLiteral("[面取り] 線が平行です"));
    // On each line the end nearer the crossing moves (the end on a tie); the
    // other stays, and the new end lies `distance` from the crossing towards it.
    enum class Fit { Ok, NoDirection, TooLong };
    const auto cut_of = [&](const Vec3& s, const Vec3& e, ChamferEnd& out) {
        const bool move_start = s.xy().distance(*at) < e.xy().distance(*at);
        const Vec3& stays = move_start ? e : s;
        const double reach = stays.xy().distance(*at);
        if (reach <= 1e-12) return Fit::NoDirection;
        // Reaching the staying end or beyond would turn the line past it.
        if (distance >= reach) return Fit::TooLong;
        const Vec2 p = *at + (stays.xy() - *at) * (distance / reach);
        out.which = move_start ? "start" : "end";
        out.old = move_start ? s : e;
        // The moved end keeps its height, as a trim does.
        out.cut = Vec3{p.x, p.y, out.old.z};
        return Fit::Ok;
    };
    ChamferEnd ca, cb;
    const Fit fa = cut_of(sa, ea, ca), fb = cut_of(sb, eb, cb);
    if (fa == Fit::NoDirection || fb == Fit::NoDirection) return say(QStringLiteral("[面取り] 距離が計算できません"));
    if (fa == Fit::TooLong || fb == Fit::TooLong) return say(QStringLiteral("[面取り] 距離が長すぎます"));
    RecipeKeywords keywords;
    keywords.dxfattribs["layer"] = documents.draw_layer();
    CommandList commands{std::make_shared<SetLineEndpointCommand>(a, ca.which, ca.cut, ca.old),
                         std::make_shared<SetLineEndpointCommand>(b, cb.which, cb.cut, cb.old),
                         std::make_shared<AddEntityDirectCommand>(doc, "add_line", RecipeArgs{ca.cut, cb.cut},
                                                                  keywords)};
    // A refusal of the locked-layer gate is told by the gate's own notice.
    if (!documents.run_edit(std::make_shared<BatchCommand>(std::move(commands), "Chamfer"))) return {};
    return say(QStringLiteral("面取り完了: 距離=%1 — 続けて1本目の線をクリック").arg(short_decimal(distance)));
}

} // namespace pelmio
