/*
 * Collects the two axis points of a mirroring and hands the geometry to the host. A press first
 * needs a selection, then stores one axis point in the host's shared point list, then mirrors and
 * resets. Between the two points, move draws the ghost and names the axis by its angle. The tool
 * keeps no state of its own: the stored point and the selection tell which step is next.
 */
#include "app/modify/mirror_tool.h"

#include <QPainterPath>

#include <cmath>

#include "app/canvas/overlays.h"
#include "app/modify/base_point_steps.h"
#include "app/tools/tool_clicks.h"
#include "core/history/document_context.h"
#include "dxf/math/angles.h"

namespace pelmio {
namespace {

/// The kind of the axis at `a` degrees (0 to 180) for the hover prompt.
QString mirror_axis_kind(double a) {
    // The tolerance matches the one decimal shown in the prompt: 89.96 reads as 90.0 and counts as
    // vertical, 179.96 reads as 180.0 and counts as horizontal.
    if (std::abs(a - 90.0) < 0.05) return QStringLiteral("縦の軸 = 左右に反転");
    if (a < 0.05 || a > 179.95) return QStringLiteral("横の軸 = 上下に反転");
    return QStringLiteral("斜めの軸 (まっすぐにするには F8 か Shift)");
}

} // namespace

void MirrorTool::press(dxf::Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx) return;
    host_.prune_selection();
    const QString mode = host_.mirror_mode_text();
    if (ctx->selected_entities.empty()) {
        // A point left from an earlier selection must not become the first axis point of the new
        // one.
        host_.tool_points().clear();
        host_.select_at(at);
        host_.show_status(
            !ctx->selected_entities.empty()
                ? QStringLiteral("[鏡像 1/2] 図形を選択済み → 設定パネルの [左右に反転] [上下に反転]、または鏡 (軸) の "
                                 "1 点目をクリック (%1)")
                      .arg(mode)
                : QStringLiteral("[鏡像] 反転したい図形をクリックして選択してください"));
        return;
    }
    std::vector<dxf::Vec3>& points = host_.tool_points();
    if (points.empty()) {
        points.push_back({at.x, at.y, 0.0});
        host_.set_ortho_anchor(at);
        host_.show_status(QStringLiteral("[鏡像 2/2] 鏡 (軸) の 1 点目(%1,%2) → 2 点目をクリック | 左右に反転 = 上下に "
                                         "2 点 (縦の軸)・上下に反転 = 左右に 2 点 (横の軸) | F8・Shift "
                                         "で軸をまっすぐに (%3)")
                              .arg(number_text(at.x), number_text(at.y), mode));
        return;
    }
    const dxf::Vec2 p1 = points.front().xy();
    // Has to come before the clearing below, since the host mirrors what is selected at this
    // moment.
    const QString result = host_.mirror_selection(p1, at);
    clear_tool_state(host_, host_);
    ctx->selected_entities.clear();
    host_.show_selection();
    host_.show_status(result, 3000);
}

bool MirrorTool::move(dxf::Vec2 at) {
    const DocumentContext* ctx = host_.document();
    const std::vector<dxf::Vec3>& points = host_.tool_points();
    ToolPreview* preview = host_.preview();
    if (!ctx || points.size() != 1 || ctx->selected_entities.empty() || !preview) return false;
    const dxf::Vec2 p1 = points.front().xy();
    preview->show_path(host_.mirror_ghost(p1, at), false);
    // Two coinciding points give no direction, so the ghost is updated but no angle is reported.
    if (p1.distance(at) <= 1e-9) return true;
    // An axis has no direction, so opposite angles fold into one: drawn downwards, -90 becomes 90,
    // and -135 becomes 45. fmod keeps the sign, hence the correction that follows.
    double a = std::fmod(std::atan2(at.y - p1.y, at.x - p1.x) / dxf::DEG, 180.0);
    if (a < 0.0) a += 180.0;
    host_.show_status(QStringLiteral("[鏡像 2/2] 軸の角度 %1° — %2 → 2 点目をクリック (%3) | Esc: 終了")
                          .arg(QString::number(a, 'f', 1), mirror_axis_kind(a), host_.mirror_mode_text()));
    return true;
}

} // namespace pelmio
