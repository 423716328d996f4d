// The switches of the drawing aids besides ortho: polar tracking with its
// step, object snap, object-snap tracking, and the status-bar buttons that
// flip them or open their menus. Ortho and polar exclude each other. The snap
// kinds (snap_kinds.cpp) and the grid (grid_snap.cpp) are the rest of it.
#include "app/aids/drawing_aids_controller.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include <array>
#include <cmath>

#include "app/aids/aid_widgets.h"
#include "app/command_table/command_table.h"
#include "app/canvas/cad_viewport.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/menus/menu_bar_entries.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/status/status_bar_controller.h"
#include "core/base/number_format.h"

namespace pelmio {
namespace {

/// The steps of the polar increment menu, in degrees.
constexpr std::array<double, 7> POLAR_INCREMENTS = {5, 10, 15, 22.5, 30, 45, 90};

// One formatter serves the menu entries, the tooltip and the status lines, so a step reads the
// same wherever it appears.
QString degrees_text(double degrees) { return QString::fromStdString(format_general(degrees)); }

} // namespace

DrawingAidsController::DrawingAidsController(DocumentAccess& documents, ToolSwitch& tools, SceneAccess& scene,
                                             StatusSink& status, DialogHost& dialogs,
                                             StatusBarController& status_bar, ToolbarsController& toolbars,
                                             const MenuBarEntries& menu_entries)
    : documents_(documents),
      tools_(tools),
      scene_(scene),
      status_(status),
      dialogs_(dialogs),
      status_bar_(status_bar),
      toolbars_(toolbars),
      menu_entries_(menu_entries) {
    // The controller is no QObject, so this widget is the context of every connection below. Qt
    // drops them when the widget goes, not when the controller does, so the controller must stay
    // alive as long as the buttons can emit.
    QWidget* w = dialogs_.dialog_parent();
    const StatusBarController& bar = status_bar_;
    // QPushButton::clicked carries the check state after the click, so these handlers set the flag
    // to what the button already shows instead of flipping it a second time.
    QObject::connect(bar.stat_polar(), &QPushButton::clicked, w, [this](bool checked) { toggle_polar(checked); });
    QObject::connect(bar.stat_otrack(), &QPushButton::clicked, w, [this](bool checked) { toggle_otrack(checked); });
    QObject::connect(bar.stat_snap(), &QPushButton::clicked, w, [this](bool checked) { toggle_snap(checked); });
    QObject::connect(bar.stat_grid(), &QPushButton::clicked, w, [this](bool checked) { toggle_grid_snap(checked); });
    // Qt emits this signal only for a widget whose context menu policy is Qt::CustomContextMenu;
    // the button needs that policy for its popup to open.
    QObject::connect(bar.stat_polar(), &QPushButton::customContextMenuRequested, w,
                     [this](QPoint pos) { polar_increment_menu(pos); });
    QObject::connect(bar.stat_snap(), &QPushButton::customContextMenuRequested, w,
                     [this](QPoint pos) { snap_modes_menu(pos); });
    // The position is dropped here because the grid button opens a modal dialog, not a popup
    // placed at the button.
    QObject::connect(bar.stat_grid(), &QPushButton::customContextMenuRequested, w, [this] { grid_snap_pitch_dialog(); });
    // Writes the stored kinds to the canvas, which must therefore exist by now. The grid settings
    // are not read here: load_grid_snap_settings also sets a menu check, so it runs later, through
    // the command table.
    load_snap_modes();
}

// The handlers capture this, so the table must not run them after the controller is gone. Toggles
// pass an optional through: an empty one flips the current flag, a value sets it.
void DrawingAidsController::register_commands(CommandTable& table) {
    using C = CommandId;
    table.add_toggle(C::toggle_polar, [this](std::optional<bool> on) { toggle_polar(on); });
    table.add_toggle(C::toggle_snap, [this](std::optional<bool> on) { toggle_snap(on); });
    table.add_toggle(C::toggle_otrack, [this](std::optional<bool> on) { toggle_otrack(on); });
    table.add_toggle(C::toggle_grid, [this](std::optional<bool> on) { toggle_grid(on); });
    table.add_toggle(C::toggle_grid_snap, [this](std::optional<bool> on) { toggle_grid_snap(on); });
    table.add_run(C::grid_snap_pitch_dialog, [this] { grid_snap_pitch_dialog(); });
    table.add_fill(C::fill_snap_mode_menu, [this](QMenu* menu) { fill_snap_mode_menu(menu); });
    table.add_query(C::grid_snap_applies, [this] { return grid_snap_applies(); });
    table.add_run(C::load_grid_snap_settings, [this] { load_grid_snap_settings(); });
}

// With no value the new state is the opposite of the canvas flag. For example, with ortho on and
// polar off, an empty call turns polar on and ortho off; a call with false leaves ortho as it is.
void DrawingAidsController::toggle_polar(std::optional<bool> on) {
    CadViewport* viewport = &scene_.canvas();
    const bool polar = on.value_or(!viewport->polar_mode);
    viewport->polar_mode = polar;
    // polar_mode is already set at this point, so code run by toggle_ortho sees polar on. The
    // status line comes afterwards, so the polar message is the last one shown.
    if (polar && viewport->ortho_mode) toolbars_.toggle_ortho(false);
    // A click has already changed the button, but calls from a command or from set_polar_increment
    // have not; this brings the button in line in those cases.
    set_check_quietly(status_bar_.stat_polar(), polar);
    status_.show_status(
        polar ? QStringLiteral("極トラッキング ON — %1° 刻みに拘束").arg(degrees_text(viewport->polar_increment))
              : QStringLiteral("極トラッキング OFF"),
        2000);
}

// The menu lives on the heap because popup() returns at once while the menu is still open; it
// deletes itself when closed.
void DrawingAidsController::polar_increment_menu(QPoint pos) {
    auto* menu = new QMenu(dialogs_.dialog_parent());
    for (const double step : POLAR_INCREMENTS) {
        QAction* action = menu->addAction(degrees_text(step) + QStringLiteral("°"));
        action->setCheckable(true);
        // Compared with a tolerance because the increment is a double. An increment outside the
        // table, such as 20, leaves every entry unchecked.
        action->setChecked(std::abs(step - scene_.canvas().polar_increment) < 1e-6);
        // step is captured by value since the loop variable is gone when the entry is chosen. With
        // the menu as context, the connection ends together with it.
        QObject::connect(action, &QAction::triggered, menu, [this, step] { set_polar_increment(step); });
    }
    // A QPointer, so it turns null by itself when the closed menu is deleted.
    aid_popup_ = menu;
    popup_above(menu, status_bar_.stat_polar(), pos);
}

// Choosing a step also turns polar on, and with it ortho off. The increment is written first so
// that the message from toggle_polar already names the new step; the message at the end then
// replaces that one.
void DrawingAidsController::set_polar_increment(double degrees) {
    scene_.canvas().polar_increment = degrees;
    if (!scene_.canvas().polar_mode) toggle_polar(true);
    const QString inc = degrees_text(degrees);
    if (QPushButton* button = status_bar_.stat_polar())
        button->setToolTip(QStringLiteral("極トラッキング (F10) — %1° 刻み\n基点からの角度を拘束。クリックで切替 / "
                                          "右クリックで角度選択。")
                               .arg(inc));
    status_.show_status(QStringLiteral("極トラッキング角度 = %1°").arg(inc), 2000);
}

// Flips only the main switch; the chosen kinds stay on the canvas and return with it. The state is
// not written to the settings here, unlike the kinds. With no kind active the ON message names
// "なし".
void DrawingAidsController::toggle_snap(std::optional<bool> on) {
    CadViewport* viewport = &scene_.canvas();
    const bool snap = on.value_or(!viewport->snap_enabled);
    viewport->snap_enabled = snap;
    set_check_quietly(status_bar_.stat_snap(), snap);
    status_.show_status(snap ? QStringLiteral("スナップ ON — %1 に吸着 (右クリックで種類)").arg(snap_modes_text())
                                     : QStringLiteral("スナップ OFF"),
                                2000);
}

void DrawingAidsController::toggle_otrack(std::optional<bool> on) {
    CadViewport* viewport = &scene_.canvas();
    const bool track = on.value_or(!viewport->otrack_mode);
    viewport->otrack_mode = track;
    set_check_quietly(status_bar_.stat_otrack(), track);
    if (track) {
        status_.show_status(
            QStringLiteral("オブジェクトスナップトラッキング ON — 取得点からの整列に吸着(点線ガイド)"), 2500);
        return;
    }
    // Only switching off reaches this line, as the ON branch has returned. Clearing also runs when
    // tracking was already off.
    viewport->_otrack_clear();
    status_.show_status(QStringLiteral("オブジェクトスナップトラッキング OFF"), 2000);
}

} // namespace pelmio
