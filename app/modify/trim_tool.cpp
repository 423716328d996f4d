// The line stretch ("線伸縮"): the first click chooses a straight segment (a
// line or one edge of a polyline) and the end of it nearer the click; the
// second click gives where that end goes, the crossing with another segment
// or else the clicked point. The end moves; nothing is cut off.
#include "app/modify/trim_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/modify/trim_pick.h"
#include "app/support/status_bar.h"
#include "app/tools/tool_clicks.h"
#include "core/base/log.h"
#include "core/base/user_error.h"
#include "core/commands/geometry_commands.h"
#include "core/history/document_context.h"
#include "core/edit/grip_points.h"
#include "core/edit/transforms.h"
#include "dxf/document/entity_types.h"
#include "dxf/math/shapes.h"
#include "modules/edit/corner_geom/corner_geom.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

/// Polyface meshes and polygon meshes keep face records among their
/// vertices; their vertex order draws no edges.
constexpr std::int64_t POLYLINE_MESH_FLAGS = 16 | 64;

std::int64_t flags_of(const dxf::Entity& e) {
    const dxf::DxfValue v = e.get_or_default("flags");
    const auto* n = std::get_if<std::int64_t>(&v);
    return n ? *n : 0;
}

/// The VERTEX children of an old-style polyline.
std::vector<EntityPtr> polyline_vertices(const dxf::Entity& polyline) {
    std::vector<EntityPtr> out;
    for (const EntityPtr& sub : polyline.sub_entities())
        if (sub && sub->dxftype() == "VERTEX") out.push_back(sub);
    return out;
}

bool same_xy(Vec2 a, Vec2 b) { return std::abs(a.x - b.x) <= 1e-9 && std::abs(a.y - b.y) <= 1e-9; }

/// The vertex standing at the world point `end`: the picked edge's own vertex
/// when it is still there (a polyline may pass one point twice), else the
/// first one there; none when the polyline no longer has it.
std::optional<std::size_t> vertex_at(const std::vector<Vec2>& world, std::size_t preferred, Vec2 end) {
    if (preferred < world.size() && same_xy(world[preferred], end)) return preferred;
    for (std::size_t i = 0; i < world.size(); ++i)
        if (same_xy(world[i], end)) return i;
    return std::nullopt;
}

const char* const END_GONE = "動かす端が見つかりません。図形が変わっていないか確かめて、もう一度クリックしてください";

} // namespace

double point_to_segment_dist(Vec2 p, Vec2 a, Vec2 b) { return dxf::Segment{a, b}.distance(p, 1e-6); }

std::vector<LineEdge> line_like_segments(const EntityPtr& e) {
    std::vector<LineEdge> edges;
    const std::string& type = e->dxftype();
    if (type == "LINE") {
        edges.push_back({point_or_default(*e, "start"), point_or_default(*e, "end"), 0});
        return edges;
    }
    std::vector<Vec2> points;
    bool closed = false;
    if (type == "LWPOLYLINE") {
        const auto* poly = dynamic_cast<const dxf::LWPolyline*>(e.get());
        if (!poly) return edges;
        for (const auto& v : poly->vertices()) points.push_back(to_wcs_xy(e, v.x, v.y));
        closed = (flags_of(*e) & 1) != 0;
    } else if (type == "POLYLINE") {
        if (flags_of(*e) & POLYLINE_MESH_FLAGS) return edges;
        for (const EntityPtr& v : polyline_vertices(*e)) {
            const Vec2 p = point_or_default(*v, "location");
            points.push_back(to_wcs_xy(e, p.x, p.y));
        }
    }
    const std::size_t n = points.size();
    if (n < 2) return edges;
    for (std::size_t i = 0; i + 1 < n; ++i) edges.push_back({points[i], points[i + 1], i});
    if (closed) edges.push_back({points[n - 1], points[0], n - 1});
    return edges;
}

void apply_trim(HostDocument& documents, const LinePick& target, Vec2 to) {
    const EntityPtr& e = target.entity;
    if (!e || !e->is_alive()) throw UserError("線が図面にありません。もう一度、伸縮させたい線をクリックしてください");
    const Vec2 end = target.moving_end == 1 ? target.seg_end : target.seg_start;
    const std::size_t preferred = target.segment + static_cast<std::size_t>(target.moving_end);
    const std::string& type = e->dxftype();
    CommandPtr cmd;
    if (type == "LINE") {
        const char* which = same_xy(point_or_default(*e, "start"), end) ? "start" : "end";
        const Vec3 old = std::get<Vec3>(e->get_or_default(which));
        cmd = std::make_shared<SetLineEndpointCommand>(e, which, Vec3{to.x, to.y, old.z}, old);
    } else if (type == "LWPOLYLINE") {
        const auto* poly = dynamic_cast<const dxf::LWPolyline*>(e.get());
        if (!poly) throw UserError("この折れ線は読めません");
        PolylinePoints points = poly->vertices();
        std::vector<Vec2> world;
        for (const auto& v : points) world.push_back(to_wcs_xy(e, v.x, v.y));
        const std::optional<std::size_t> i = vertex_at(world, preferred % std::max<std::size_t>(1, points.size()), end);
        if (!i) throw UserError(END_GONE);
        PolylinePoints changed = points;
        const Vec2 own = to_wcs_xy(e, to.x, to.y);
        changed[*i].x = own.x;
        changed[*i].y = own.y;
        cmd = std::make_shared<SetPolylinePointsCommand>(e, std::move(changed), std::move(points));
    } else if (type == "POLYLINE") {
        const std::vector<EntityPtr> vertices = polyline_vertices(*e);
        std::vector<Vec2> world;
        for (const EntityPtr& v : vertices) {
            const Vec2 p = point_or_default(*v, "location");
            world.push_back(to_wcs_xy(e, p.x, p.y));
        }
        const std::optional<std::size_t> i = vertex_at(world, preferred, end);
        if (!i) throw UserError(END_GONE);
        const EntityPtr& v = vertices[*i];
        const Vec3 old = std::get<Vec3>(v->get_or_default("location"));
        const Vec2 own = to_wcs_xy(e, to.x, to.y);
        cmd = std::make_shared<SetVertexLocationCommand>(e, v, Vec3{own.x, own.y, old.z}, old);
    } else {
        throw UserError("この図形は伸縮できません (線と折れ線に使えます)");
    }
    documents.run_edit(cmd);
}

void TrimTool::press(Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx) return;
    // A segment whose line was taken away meanwhile (undo) is chosen anew.
    if (!target_ || !target_->entity || !target_->entity->is_alive()) {
        std::optional<LinePick> picked = host_.pick_line(at);
        if (!picked) {
            host_.show_status(QStringLiteral("[線伸縮 1/2] 伸縮させたい線をクリックしてください"), 0);
            return;
        }
        const EntityPtr& e = picked->entity;
        if (e->dxftype() == "LWPOLYLINE" && (flags_of(*e) & 1)) {
            // Closed shapes are resized by their sides in STRETCH, not end by end.
            target_.reset();
            ctx->selected_entities = {e};
            host_.set_tool(ToolMode::STRETCH);
            host_.show_selection();
            host_.show_status(QStringLiteral("閉じた図形のリサイズは[⇱伸縮]で行います — 伸縮モードへ自動切替しました。辺をドラッグ="
                                             "面ごと移動 / グリップをクリック=数値入力 / ✂線伸縮は開いた線用"),
                              10000);
            return;
        }
        // The end nearer the click moves; exactly halfway, the start.
        picked->moving_end = at.distance(picked->seg_start) > at.distance(picked->seg_end) ? 1 : 0;
        target_ = picked;
        host_.show_status(QStringLiteral("[線伸縮 2/2] クリックした側の端が動きます (反対側は固定) → 伸縮先をクリック (線・図形・空白点)"),
                          0);
        return;
    }
    const LinePick held = *target_;
    target_.reset();
    Vec2 to = at;
    if (const std::optional<LinePick> onto = host_.pick_line(at))
        if (const std::optional<Vec2> p =
                corner_geom::corner_crossing({held.seg_start, held.seg_end}, {onto->seg_start, onto->seg_end}))
            to = *p;
    try {
        const CommandPtr before = ctx->cmd_history.top();
        apply_trim(host_, held, to);
        // A refusal of the locked-layer gate is told by the gate's own notice.
        if (ctx->cmd_history.top() == before) return;
        host_.show_status(QStringLiteral("[線伸縮] 完了 → (%1,%2)。続けて伸縮対象をクリック")
                              .arg(number_text(to.x), number_text(to.y)),
                          3000);
    } catch (const std::exception& e) {
        log_line("線伸縮", std::string("the stretch failed: ") + e.what());
        host_.show_status(QStringLiteral("[線伸縮] エラー: ") + QString::fromUtf8(e.what()), 3000);
    }
}

} // namespace pelmio
