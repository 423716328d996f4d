/*
 * Handles clicks and mouse moves for zooming to a window, measuring a distance and reading a
 * coordinate, without creating or editing any entity. The two-point tools keep their first click
 * in the host's point list: an empty list means the press is the first corner or point, otherwise
 * the press completes the pair and empties the list. Between the clicks, `move` draws a rubber
 * band through the host's preview, which may be absent.
 */
#include "app/tools/view_tools.h"

#include <QRectF>

#include <cmath>

#include "app/canvas/overlays.h"
#include "app/tools/tool_clicks.h"
#include "modules/draw/draw_geom/draw_geom.h"

namespace pelmio {
namespace {

/// The first point of a two-point tool, when it has one.
std::optional<dxf::Vec2> first_point(HostDocument& documents) {
    const std::vector<dxf::Vec3>& points = documents.tool_points();
    // Exactly one point means a pair is half done; with none there is nothing to stretch a preview
    // from.
    if (points.size() != 1) return std::nullopt;
    return points.front().xy();
}

} // namespace

void ZoomWindowTool::press(dxf::Vec2 at) {
    std::vector<dxf::Vec3>& points = host_.tool_points();
    if (points.empty()) {
        points.push_back({at.x, at.y, 0.0});
        host_.show_status(QStringLiteral("[ズーム窓] (2/2) 対角点をクリック"));
        return;
    }
    const dxf::Vec2 first = points.front().xy();
    points.clear();
    if (ToolPreview* preview = host_.preview()) preview->clear();
    // The second corner may lie on either side of the first: from (10, 10) to (4, 2) the raw width
    // is -6 and the height -8, and normalizing gives a 6 by 8 window starting at (4, 2).
    const QRectF window = QRectF(QPointF(first.x, first.y), QPointF(at.x, at.y)).normalized();
    // Two clicks on the same spot, or on one horizontal or vertical line, span no area: the view
    // stays put and no notice appears, but the tool still ends.
    const bool zoomed = window.width() > 1e-06 && window.height() > 1e-06;
    if (zoomed) host_.zoom_to(window);
    // The tool changes first so that its prompt does not cover the notice.
    host_.set_tool(ToolMode::SELECT);
    if (zoomed)
        host_.show_status(QStringLiteral("🔍 範囲を拡大しました — 戻るには[直前ズーム] (Shift+Home / ZP)"), 4000);
}

bool ZoomWindowTool::move(dxf::Vec2 at) {
    const std::optional<dxf::Vec2> first = first_point(host_);
    ToolPreview* preview = host_.preview();
    if (!first || !preview) return false;
    std::vector<dxf::Vec2> ring = rectangle_vertices(*first, at);
    // The first corner is repeated at the end because the preview draws an open polyline, which
    // would otherwise lack its last side.
    if (!ring.empty()) ring.push_back(ring.front());
    preview->show_polyline(ring);
    return true;
}

void MeasureDistTool::press(dxf::Vec2 at) {
    std::vector<dxf::Vec3>& points = host_.tool_points();
    if (points.empty()) {
        points.push_back({at.x, at.y, 0.0});
        // The anchor lasts until the second click, which removes it again.
        host_.set_ortho_anchor(at);
        host_.show_status(QStringLiteral("[距離計測] (2/2) 2点目をクリック (カーソル横に距離が出ます)"));
        return;
    }
    const dxf::Vec2 first = points.front().xy();
    points.clear();
    const double dx = at.x - first.x, dy = at.y - first.y;
    const double distance = std::hypot(dx, dy);
    const double angle = direction_degrees(first, at);
    host_.set_ortho_anchor(std::nullopt);
    if (ToolPreview* preview = host_.preview()) preview->clear();
    // The deltas keep their sign, second point minus first: from (10, 0) to (7, 4) this reports a
    // distance of 5, ΔX -3 and ΔY 4. The tool stays active, and the emptied list makes the next
    // click a new first point.
    host_.show_status(QStringLiteral("📏 距離 %1 mm | ΔX %2 / ΔY %3 | 角度 %4° — 続けて計測するには1点目をクリック")
                          .arg(number_text(distance, 1, true), number_text(dx, 1, true), number_text(dy, 1, true),
                               number_text(angle, 2)));
}

bool MeasureDistTool::move(dxf::Vec2 at) {
    const std::optional<dxf::Vec2> first = first_point(host_);
    ToolPreview* preview = host_.preview();
    if (!first || !preview) return false;
    preview->show_line(first->x, first->y, at.x, at.y);
    return true;
}

void MeasureIdTool::press(dxf::Vec2 at) {
    host_.show_status(QStringLiteral("📍 座標 X = %1 / Y = %2 (スナップ適用済) — 続けて点をクリック")
                          .arg(number_text(at.x, 2, true), number_text(at.y, 2, true)));
}

void add_view_tools(ToolRegistry& tools, ToolHost& host) {
    tools.add(ToolMode::ZOOM_WINDOW, std::make_unique<ZoomWindowTool>(host));
    tools.add(ToolMode::MEASURE_DIST, std::make_unique<MeasureDistTool>(host));
    tools.add(ToolMode::MEASURE_ID, std::make_unique<MeasureIdTool>(host));
}

} // namespace pelmio
