// The clicks of the pick tools that the window handles itself: the review's
// point request and the stretch pick.
#include <exception>

#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/tools/draw_geometry.h"
#include "app/tools/tool_clicks.h"
#include "core/base/log.h"

namespace pelmio {

void review_pick_click(MainWindow& w, ToolMode, double x, double y) {
    // A click that arrives with no request pending just returns the window to the selection tool
    // and records no point.
    if (!w.progress._review_pick) {
        w._set_tool(ToolMode::SELECT);
        return;
    }
    std::vector<dxf::Vec3>& points = w._tool_points();
    // The points collect in the active document's list, which is why the count survives from one
    // click to the next.
    points.push_back({x, y, 0.0});
    const ReviewPick& request = *w.progress._review_pick;
    const int n = request.count;
    if (static_cast<int>(points.size()) < n) {
        // The built-in prompt names the point still to come: with n = 3 and one point stored it
        // reads 2/3.
        w.status->showMessage(request.next_prompt.isEmpty()
                                  ? QStringLiteral("[点指定] %1/%2 点目をクリック").arg(points.size() + 1).arg(n)
                                  : request.next_prompt,
                              0);
        return;
    }
    std::vector<dxf::Vec2> taken;
    for (const dxf::Vec3& p : points) taken.push_back(p.xy());
    points.clear();
    // `request` refers into the optional, so the request is moved out before the reset destroys
    // it. Everything is finished before the callback runs, so a tool or a new request that the
    // callback sets up is not undone here.
    const ReviewPick done = std::move(*w.progress._review_pick);
    w.progress._review_pick.reset();
    w._set_tool(ToolMode::SELECT);
    try {
        if (done.callback) done.callback(taken);
    } catch (const std::exception& e) {
        // The request and its points are already gone, so a failing callback ends in a log line
        // and a notice, with the selection tool active.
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

} // namespace pelmio
