// The fillet of two lines: on each the end nearer their crossing moves to the
// tangent point of an arc of the typed radius, and the arc joins the two.
#include "app/modify/corner_tool.h"
#include "app/modify/transform_dialogs.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/commands/geometry_commands.h"
#include "core/history/document_context.h"
#include "modules/edit/corner_geom/corner_geom.h"

namespace pelmio {
namespace {

using dxf::Vec3;

Vec3 line_point(const EntityPtr& line, const std::string& name) { return std::get<Vec3>(line->get_or_default(name)); }

/// The command that puts the named end of a LINE at `to`.
CommandPtr line_end_command(const EntityPtr& line, const corner_geom::CornerEnd& end) {
    const Vec3 old = line_point(line, end.which);
    return std::make_shared<SetLineEndpointCommand>(line, end.which, end.point, old);
}

} // namespace

QString apply_fillet(HostDocument& documents, const EntityPtr& a, dxf::Vec2, const EntityPtr& b, dxf::Vec2,
                     double radius) {
    DocumentContext* ctx = documents.document();
    if (!ctx || !ctx->doc()) return {};
    corner_geom::FilletCorner fillet;
    try {
        fillet = corner_geom::fillet_corner(line_point(a, "start"), line_point(a, "end"), line_point(b, "start"),
                                            line_point(b, "end"), radius);
    } catch (const corner_geom::CornerError& e) {  // boundary: the refusal is the status text
        return QStringLiteral("[角丸] ") + QString::fromUtf8(e.what());
    }
    CommandList commands{line_end_command(a, fillet.a), line_end_command(b, fillet.b)};
    RecipeKeywords keywords;
    keywords.dxfattribs["layer"] = documents.draw_layer();
    commands.push_back(std::make_shared<AddEntityDirectCommand>(
        ctx->doc().get(), "add_arc", RecipeArgs{fillet.centre, radius, fillet.start_deg, fillet.end_deg}, keywords));
    try {
        // A refusal of the locked-layer gate is told by the gate's own notice.
        if (!documents.run_edit(std::make_shared<BatchCommand>(std::move(commands), "Fillet"))) return {};
    } catch (const std::exception& e) {
        log_line("角丸", std::string("the fillet failed: ") + e.what());
        return QStringLiteral("[角丸] エラー: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("角丸完了: 半径=%1").arg(short_decimal(radius));
}

} // namespace pelmio
