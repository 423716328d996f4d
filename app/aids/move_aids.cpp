// How the drawing aids hold a move: the ortho lock of move vectors (with its
// relock after alignment guides) and the live distance-and-angle status line.
#include <algorithm>
#include <cmath>

#include "app/aids/drawing_aids_controller.h"
#include "app/canvas/cad_viewport.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "core/base/number_format.h"
#include "modules/geom/canvas_aids/constraints.h"
#include "app/support/qt_text.h"

namespace pelmio {
namespace {


} // namespace

bool DrawingAidsController::ortho_lock_active() const {
    const CadViewport* viewport = &scene_.canvas();
    return viewport->ortho_mode || viewport->shift_lock();
}

dxf::Vec2 DrawingAidsController::ortho_lock_vector(double dx, double dy) const {
    if (!ortho_lock_active()) return {dx, dy};
    return std::abs(dx) >= std::abs(dy) ? dxf::Vec2{dx, 0} : dxf::Vec2{0, dy};
}

DrawingAidsController::OrthoRelock DrawingAidsController::ortho_relock(dxf::Vec2 raw, double dx, double dy,
                                                                    std::vector<Guide> guides) const {
    if (!ortho_lock_active()) return {{dx, dy}, std::move(guides)};
    const bool horizontal = std::abs(raw.x) >= std::abs(raw.y);
    // A horizontal move keeps only the vertical guides (they adjusted X), a
    // vertical one only the horizontal guides; the other axis stays locked.
    std::erase_if(guides, [horizontal](const Guide& g) { return g.first == horizontal; });
    return {horizontal ? dxf::Vec2{dx, 0} : dxf::Vec2{0, dy}, std::move(guides)};
}

void DrawingAidsController::live_vector_status(const QString& label, double base_x, double base_y, double cursor_x,
                                               double cursor_y, const QString& tail) {
    const double dx = cursor_x - base_x;
    const double dy = cursor_y - base_y;
    const double distance = std::hypot(dx, dy);
    const double angle = distance <= 1e-12 ? 0.0 : angle_degrees_0_360({base_x, base_y}, {cursor_x, cursor_y});
    const QString lock = ortho_lock_active() ? QStringLiteral(" [直交]") : QString();
    status_.show_status(QStringLiteral("%1 距離 %2  角度 %3°%4  (Δx=%5, Δy=%6) → %7")
                            .arg(label, one_decimal_with_thousands(distance), QString::number(angle, 'f', 1), lock,
                                 one_decimal_with_thousands(dx), one_decimal_with_thousands(dy), tail),
                        0);
}

} // namespace pelmio
