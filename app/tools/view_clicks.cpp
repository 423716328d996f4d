// The clicks of the selection, view, measuring and pick tools that the window
// handles itself: the review's point request, the stretch pick, the zoom
// window and the distance and coordinate read-outs.
#include <exception>

#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/tools/draw_geometry.h"
#include "app/tools/tool_clicks.h"
#include "core/base/log.h"

namespace pelmio {

void review_pick_click(MainWindow& w, ToolMode, double x, double y) {
    if (!w.progress._review_pick) {
        w._set_tool(ToolMode::SELECT);
        return;
    }
    std::vector<dxf::Vec3>& points = w._tool_points();
    points.push_back({x, y, 0.0});
    const ReviewPick& request = *w.progress._review_pick;
    const int n = request.count;
    if (static_cast<int>(points.size()) < n) {
        w.status->showMessage(request.next_prompt.isEmpty()
                                  ? QStringLiteral("[点指定] %1/%2 点目をクリック").arg(points.size() + 1).arg(n)
                                  : request.next_prompt,
                              0);
        return;
    }
    std::vector<dxf::Vec2> taken;
    for (const dxf::Vec3& p : points) taken.push_back(p.xy());
    points.clear();
    const ReviewPick done = std::move(*w.progress._review_pick);
    w.progress._review_pick.reset();
    w._set_tool(ToolMode::SELECT);
    try {
        if (done.callback) done.callback(taken);
    } catch (const std::exception& e) {
        log_line("review", std::string("the point request's callback failed: ") + e.what());
        w.status->showMessage(QStringLiteral("点指定の処理に失敗: ") + QString::fromUtf8(e.what()), 6000);
    }
}

void stretch_click(MainWindow& w, ToolMode, double x, double y) {
    w._pick_entity(x, y);
    w._show_selection_visuals();
    const DocumentContext* ctx = w._ctx();
    if (ctx && !ctx->selected_entities.empty())
        w.status->showMessage(QStringLiteral("[伸縮] 青=頂点 / 緑=辺(面)グリップをドラッグ | 辺は反対側固定・"
                                             "桃色ガイドに自動吸着 | 数値はプロパティの幅/高さ"),
                              0);
}

void zoom_window_click(MainWindow& w, ToolMode, double x, double y) {
    std::vector<dxf::Vec3>& points = w._tool_points();
    if (points.empty()) {
        points.push_back({x, y, 0.0});
        w.status->showMessage(QStringLiteral("[ズーム窓] (2/2) 対角点をクリック"), 0);
        return;
    }
    const dxf::Vec2 first = points.front().xy();
    points.clear();
    if (ToolPreview* preview = w.viewport->tool_preview()) preview->clear();
    const QRectF window = QRectF(QPointF(first.x, first.y), QPointF(x, y)).normalized();
    const bool zoomed = window.width() > 1e-06 && window.height() > 1e-06;
    if (zoomed) {
        w._push_view_history();
        CadViewport& view = *w.viewport;
        view.fit_rect(window);
        view.resetCachedContent();
        view.viewport()->update();
        view._update_lod();
    }
    // The tool changes first so that its prompt does not cover the notice.
    w._set_tool(ToolMode::SELECT);
    if (zoomed)
        w.status->showMessage(QStringLiteral("🔍 範囲を拡大しました — 戻るには[直前ズーム] (Shift+Home / ZP)"), 4000);
}

void measure_dist_click(MainWindow& w, ToolMode, double x, double y) {
    std::vector<dxf::Vec3>& points = w._tool_points();
    if (points.empty()) {
        points.push_back({x, y, 0.0});
        w.viewport->set_ortho_anchor(dxf::Vec2{x, y});
        w.status->showMessage(QStringLiteral("[距離計測] (2/2) 2点目をクリック (カーソル横に距離が出ます)"), 0);
        return;
    }
    const dxf::Vec2 first = points.front().xy();
    points.clear();
    const double dx = x - first.x, dy = y - first.y;
    const double distance = std::hypot(dx, dy);
    const double angle = direction_degrees(first, {x, y});
    w.viewport->set_ortho_anchor(std::nullopt);
    if (ToolPreview* preview = w.viewport->tool_preview()) preview->clear();
    w.status->showMessage(QStringLiteral("📏 距離 %1 mm | ΔX %2 / ΔY %3 | 角度 %4° — 続けて計測するには1点目をクリック")
                              .arg(number_text(distance, 1, true), number_text(dx, 1, true), number_text(dy, 1, true),
                                   number_text(angle, 2)),
                          0);
}

void measure_id_click(MainWindow& w, ToolMode, double x, double y) {
    w.status->showMessage(QStringLiteral("📍 座標 X = %1 / Y = %2 (スナップ適用済) — 続けて点をクリック")
                              .arg(number_text(x, 2, true), number_text(y, 2, true)),
                          0);
}

} // namespace pelmio
