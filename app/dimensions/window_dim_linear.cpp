// The horizontal/vertical and aligned dimension tools: three clicks (two
// measured points and a point on the dimension line) write one DIMENSION as
// one undoable step, sized and styled from the window's dimension settings.
#include <cmath>

#include "app/dimensions/dim_place.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/tools/tool_clicks.h"
#include "core/commands/add_commands.h"

namespace pelmio {
namespace {

/// Measured points closer than this are one point: no dimension can measure them.
constexpr double COINCIDENT = 1e-9;
constexpr int DIM_DONE_MS = 3000;
constexpr int DIM_FAILED_MS = 5000;
const QString DIM_ERROR = QStringLiteral("寸法線エラー: ");

/// Places the dimension and says so when it was placed (or the lock gate refused it).
void place_measured(MainWindow& w, const std::string& kind, std::map<std::string, dxf::RecipeValue> geometry,
                    double measured, const QString& done) {
    if (!place_dimension(w, {kind, std::move(geometry), measured, {}}, DIM_ERROR)) return;
    w.status->showMessage(done, DIM_DONE_MS);
}

bool refuse_coincident(MainWindow& w, dxf::Vec2 p1, dxf::Vec2 p2) {
    if (p1.distance(p2) >= COINCIDENT) return false;
    w.status->showMessage(DIM_ERROR + QStringLiteral("2点が同じ位置です。離れた2点をクリックしてください。"), DIM_FAILED_MS);
    return true;
}

} // namespace

double MainWindow::_point_to_line_dist(dxf::Vec2 pt, dxf::Vec2 p1, dxf::Vec2 p2) {
    const double dx = p2.x - p1.x, dy = p2.y - p1.y;
    const double length = std::hypot(dx, dy);
    if (length < 1e-12) return pt.distance(p1);
    return ((pt.x - p1.x) * -dy + (pt.y - p1.y) * dx) / length;
}

void MainWindow::_create_linear_dimension(dxf::Vec2 p1, dxf::Vec2 p2, dxf::Vec2 dim_pos) {
    if (refuse_coincident(*this, p1, p2)) return;
    const double dx = std::abs(p2.x - p1.x), dy = std::abs(p2.y - p1.y);
    const bool horizontal = dx >= dy;
    place_measured(*this, "linear_dim",
                    {{"base", dxf::Vec3(dim_pos)}, {"p1", dxf::Vec3(p1)}, {"p2", dxf::Vec3(p2)}, {"angle", horizontal ? 0.0 : 90.0}},
                    horizontal ? dx : dy, QStringLiteral("水平/垂直寸法 作成完了"));
}

void MainWindow::_create_aligned_dimension(dxf::Vec2 p1, dxf::Vec2 p2, dxf::Vec2 dim_pos) {
    if (refuse_coincident(*this, p1, p2)) return;
    place_measured(*this, "aligned_dim",
                    {{"p1", dxf::Vec3(p1)}, {"p2", dxf::Vec3(p2)}, {"distance", _point_to_line_dist(dim_pos, p1, p2)}},
                    p1.distance(p2), QStringLiteral("平行寸法 作成完了"));
}

void dim_linear_click(MainWindow& w, ToolMode mode, double x, double y) {
    std::vector<dxf::Vec3>& points = w._tool_points();
    points.push_back({x, y, 0.0});
    const bool linear = mode == ToolMode::DIM_LINEAR;
    if (points.size() == 1) {
        const QString at = number_text(x) + QLatin1Char(',') + number_text(y);
        w.status->showMessage(
            (linear ? QStringLiteral("[寸法 1/3] 第1点確定(%1) → 次に第2点をクリック")
                    : QStringLiteral("[平行寸法 1/3] 第1点確定(%1) → 次に第2点をクリック"))
                .arg(at),
            0);
        return;
    }
    if (points.size() == 2) {
        w.status->showMessage(linear ? QStringLiteral("[寸法 2/3] 第2点確定 → 寸法線を表示したい位置をクリック（離すと大きく表示）")
                                     : QStringLiteral("[平行寸法 2/3] 第2点確定 → 寸法線を表示したい位置をクリック"),
                              0);
        return;
    }
    const dxf::Vec2 p1{points[0].x, points[0].y}, p2{points[1].x, points[1].y}, p3{points[2].x, points[2].y};
    points.clear();
    if (linear) w._create_linear_dimension(p1, p2, p3);
    else w._create_aligned_dimension(p1, p2, p3);
}

} // namespace pelmio
