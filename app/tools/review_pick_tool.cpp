/*
 * Collects a requested number of clicked points and hands them to a callback. begin enters the
 * pick mode and stores the request, and press gathers points until the count is reached, then
 * returns to the select tool and calls back.
 */
#include "app/tools/review_pick_tool.h"

#include <algorithm>
#include <exception>

#include "core/base/log.h"
#include "core/history/document_context.h"

namespace pelmio {

bool ReviewPickTool::begin(int count, std::function<void(const std::vector<dxf::Vec2>&)> callback,
                           const QString& prompt, const QString& next_prompt) {
    if (!host_.document() || !host_.document()->doc()) return false;
    ReviewPick request{std::max(1, count), prompt, next_prompt, std::move(callback)};
    // Lowered before the switch, so that afterwards it tells whether this switch went through.
    entered_ = false;
    host_.set_tool(ToolMode::REVIEW_PICK);
    if (!entered_) return false;
    request_ = std::move(request);
    host_.show_status(prompt.isEmpty() ? QStringLiteral("[点指定] 図面上をクリック") : prompt);
    return true;
}

void ReviewPickTool::press(dxf::Vec2 at) {
    if (!request_) {
        host_.set_tool(ToolMode::SELECT);
        return;
    }
    std::vector<dxf::Vec3>& points = host_.tool_points();
    points.push_back({at.x, at.y, 0.0});
    const int n = request_->count;
    if (static_cast<int>(points.size()) < n) {
        // With three points wanted, the first click leaves one held and asks for 2/3.
        host_.show_status(request_->next_prompt.isEmpty()
                              ? QStringLiteral("[点指定] %1/%2 点目をクリック").arg(points.size() + 1).arg(n)
                              : request_->next_prompt);
        return;
    }
    std::vector<dxf::Vec2> taken;
    for (const dxf::Vec3& p : points) taken.push_back(p.xy());
    points.clear();
    // The request is taken out and the tool left before the callback runs, so a callback may begin
    // another request without losing it here.
    const ReviewPick done = std::move(*request_);
    request_.reset();
    host_.set_tool(ToolMode::SELECT);
    try {
        if (done.callback) done.callback(taken);
    } catch (const std::exception& e) {
        log_line("review", std::string("the point request's callback failed: ") + e.what());
        host_.show_status(QStringLiteral("点指定の処理に失敗: ") + QString::fromUtf8(e.what()), 6000);
    }
}

} // namespace pelmio
