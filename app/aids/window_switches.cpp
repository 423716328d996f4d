// The switches of the drawing aids besides ortho: polar tracking with its
// step, object snap, object-snap tracking, and the status-bar buttons that
// flip them or open their menus. Ortho and polar exclude each other.
#include <QAction>
#include <QMenu>
#include <QPushButton>

#include <cmath>

#include "app/aids/aid_widgets.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "core/base/number_format.h"

namespace pelmio {
namespace {

QString degrees_text(double degrees) { return QString::fromStdString(format_general(degrees)); }

} // namespace

const std::array<double, 7> MainWindow::POLAR_INCREMENTS = {5, 10, 15, 22.5, 30, 45, 90};

void MainWindow::_toggle_polar(std::optional<bool> on) {
    // The button handlers pass the button's checked state; a call without a value flips the mode
    // the viewport holds.
    const bool polar = on.value_or(!viewport->polar_mode);
    viewport->polar_mode = polar;
    // Ortho is touched only when polar goes on, so switching polar off does not bring ortho back.
    if (polar && viewport->ortho_mode) _toggle_ortho(false);
    // Polar can also be switched from code, as _set_polar_increment does, so the button is brought
    // in line with the mode here.
    set_check_quietly(_stat_polar, polar);
    status->showMessage(polar ? QStringLiteral("極トラッキング ON — %1° 刻みに拘束").arg(degrees_text(viewport->polar_increment))
                              : QStringLiteral("極トラッキング OFF"),
                        2000);
}

void MainWindow::_polar_increment_menu(QPoint pos) {
    auto* menu = new QMenu(this);
    for (const double step : POLAR_INCREMENTS) {
        QAction* action = menu->addAction(degrees_text(step) + QStringLiteral("°"));
        action->setCheckable(true);
        // The steps are doubles, so they are compared with a tolerance. A current step outside the
        // list, such as 7, leaves all entries unchecked.
        action->setChecked(std::abs(step - viewport->polar_increment) < 1e-6);
        // The step is captured by value because the action fires after the loop variable is gone.
        connect(action, &QAction::triggered, this, [this, step] { _set_polar_increment(step); });
    }
    _aid_popup = menu;
    popup_above(menu, _stat_polar, pos);
}

void MainWindow::_set_polar_increment(double degrees) {
    // Stored before polar is switched on, because _toggle_polar reads the step back for its own
    // message: picking 30 with polar off must not announce the old step.
    viewport->polar_increment = degrees;
    if (!viewport->polar_mode) _toggle_polar(true);
    const QString inc = degrees_text(degrees);
    if (_stat_polar)
        _stat_polar->setToolTip(QStringLiteral("極トラッキング (F10) — %1° 刻み\n基点からの角度を拘束。クリックで切替 / "
                                               "右クリックで角度選択。")
                                    .arg(inc));
    status->showMessage(QStringLiteral("極トラッキング角度 = %1°").arg(inc), 2000);
}

void MainWindow::_toggle_snap(std::optional<bool> on) {
    const bool snap = on.value_or(!viewport->snap_enabled);
    viewport->snap_enabled = snap;
    set_check_quietly(_stat_snap, snap);
    status->showMessage(snap ? QStringLiteral("スナップ ON — %1 に吸着 (右クリックで種類)").arg(_snap_modes_text())
                             : QStringLiteral("スナップ OFF"),
                        2000);
}

void MainWindow::_toggle_otrack(std::optional<bool> on) {
    const bool track = on.value_or(!viewport->otrack_mode);
    viewport->otrack_mode = track;
    set_check_quietly(_stat_otrack, track);
    if (track) {
        status->showMessage(QStringLiteral("オブジェクトスナップトラッキング ON — 取得点からの整列に吸着(点線ガイド)"), 2500);
        return;
    }
    // Reached only when tracking goes off; the branch for on has already returned and leaves the
    // viewport's tracking state alone.
    viewport->_otrack_clear();
    status->showMessage(QStringLiteral("オブジェクトスナップトラッキング OFF"), 2000);
}

void MainWindow::_init_drawing_aids() {
    // QPushButton emits clicked after its checked state has changed, so the slots set that state
    // rather than flip it a second time.
    connect(_stat_polar, &QPushButton::clicked, this, [this](bool checked) { _toggle_polar(checked); });
    connect(_stat_otrack, &QPushButton::clicked, this, [this](bool checked) { _toggle_otrack(checked); });
    connect(_stat_snap, &QPushButton::clicked, this, [this](bool checked) { _toggle_snap(checked); });
    connect(_stat_grid, &QPushButton::clicked, this, [this](bool checked) { _toggle_grid_snap(checked); });
    // Qt emits this signal only for a widget whose context menu policy is CustomContextMenu, which
    // these buttons must therefore have been given.
    connect(_stat_polar, &QPushButton::customContextMenuRequested, this, &MainWindow::_polar_increment_menu);
    connect(_stat_snap, &QPushButton::customContextMenuRequested, this, &MainWindow::_snap_modes_menu);
    connect(_stat_grid, &QPushButton::customContextMenuRequested, this, [this] { _grid_snap_pitch_dialog(); });
    _load_snap_modes();
}

} // namespace pelmio
