// What the drawing aids show: the coordinate and snap-kind labels of the
// status bar.
#include <QLabel>

#include "app/window/main_window.h"
#include "app/status/status_bar_controller.h"
#include "modules/geom/snap/snap_mode.h"

namespace pelmio {
namespace {

QString coordinates_text(dxf::Vec2 p) {
    return QStringLiteral("X: %1  Y: %2").arg(p.x, 0, 'f', 2).arg(p.y, 0, 'f', 2);
}

/// The status-bar name of a found kind: its own name, else the table's, else
/// the kind's identifier.
QString snap_kind_label(const SnapPoint& snap) {
    if (!snap.mode_name.empty()) return QString::fromStdString(snap.mode_name);
    const auto mode = static_cast<SnapMode>(snap.mode);
    const std::string_view name = snap_mode_name(mode);
    const std::string_view shown = name.empty() ? snap_mode_identifier(mode) : name;
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

} // namespace

void MainWindow::on_snap_changed(std::optional<SnapPoint> snap) {
    if (snap) {
        status_bar().coord_label()->setText(coordinates_text(snap->point));
        status_bar().snap_label()->setText(QStringLiteral("[%1]").arg(snap_kind_label(*snap)));
        return;
    }
    if (const std::optional<dxf::Vec2>& grid = viewport->current_grid_point()) {
        status_bar().coord_label()->setText(coordinates_text(*grid));
        status_bar().snap_label()->setText(QStringLiteral("[グリッド]"));
        return;
    }
    const QPointF raw = viewport->last_mouse_scene();
    status_bar().coord_label()->setText(coordinates_text({raw.x(), raw.y()}));
    status_bar().snap_label()->clear();
}

} // namespace pelmio
