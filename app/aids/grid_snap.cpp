// The grid switches of the drawing aids: the drawn grid, grid snap with its
// pitch and the tools whose points go to the grid. Both survive a restart.
#include "app/aids/drawing_aids_controller.h"

#include <QAction>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/aids/grid_pitch_dialog.h"
#include "app/aids/aid_widgets.h"
#include "app/canvas/cad_viewport.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/menus/menu_bar_entries.h"
#include "app/menus/menus.h"
#include "app/status/status_bar_controller.h"
#include "core/base/settings.h"
#include "modules/geom/canvas_aids/constraints.h"

namespace pelmio {
namespace {

const QString KEY_GRID_SHOWN = QStringLiteral("view/grid");
const QString KEY_GRID_ON = QStringLiteral("snap/grid_on");
const QString KEY_GRID_PITCH = QStringLiteral("snap/grid_pitch");

QString mm_text(double value) { return QString::fromStdString(grid_mm_text(value)); }

// Switches are stored as text; load_grid_snap_settings uses the same spelling for its default.
QString true_false(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

/// A stored pitch: missing or empty is 0; unreadable, not finite or negative too.
double stored_pitch(const QVariant& value) {
    // Examples: "2.5" gives 2.5, while "abc", "-1" and "inf" all give 0. "inf" does parse as a
    // number, which is why the finite check is needed besides ok.
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return 0.0;
    bool ok = false;
    const double pitch = text.toDouble(&ok);
    return ok && std::isfinite(pitch) && pitch >= 0 ? pitch : 0.0;
}

/// Tools whose points always go to the grid while grid snap is on.
constexpr std::array<ToolMode, 20> GRID_SNAP_TOOLS = {
    ToolMode::LINE,        ToolMode::POLYLINE,   ToolMode::CIRCLE,       ToolMode::ARC,        ToolMode::RECTANGLE,
    ToolMode::POLYGON,     ToolMode::ELLIPSE,    ToolMode::CIRCLE_2P,    ToolMode::CIRCLE_3P,  ToolMode::ARC_3P,
    ToolMode::SPLINE,      ToolMode::REVCLOUD,   ToolMode::POINT_DRAW,   ToolMode::LEADER,     ToolMode::DIM_LINEAR,
    ToolMode::DIM_ALIGNED, ToolMode::PASTE_BASE, ToolMode::MEASURE_DIST, ToolMode::MEASURE_ID,
    ToolMode::BLOCK_INSERT,
};

/// Tools whose points go to the grid only while something is selected.
constexpr std::array<ToolMode, 8> GRID_SNAP_TOOLS_AFTER_SELECT = {
    ToolMode::MOVE,  ToolMode::COPY,      ToolMode::ROTATE,      ToolMode::MIRROR,
    ToolMode::SCALE, ToolMode::COPY_BASE, ToolMode::ARRAY_POLAR, ToolMode::ALIGN,
};

} // namespace

// Changes only whether the grid is drawn; grid snap keeps its own flag and works without it. The
// choice is stored at once under its own key, which load_grid_snap_settings does not read.
void DrawingAidsController::toggle_grid(std::optional<bool> on) {
    CadViewport* viewport = &scene_.canvas();
    const bool shown = on.value_or(!viewport->grid_enabled);
    viewport->grid_enabled = shown;
    set_check_quietly(menu_entries_.act_grid, shown);
    set_setting(KEY_GRID_SHOWN, true_false(shown));
    // The view may hold its background in a cache, so that is dropped before the repaint is
    // requested; otherwise the old grid could be painted again.
    viewport->resetCachedContent();
    viewport->viewport()->update();
    status_.show_status(shown ? QStringLiteral("グリッド表示 ON (ズーム連動 1-2-5ピッチ)") : QStringLiteral("グリッド表示 OFF"),
                        2500);
}

// Answers for the current tool only and does not look at the grid_snap flag. LINE gives true at
// once; MOVE gives true only with a selection; a tool in neither list gives false.
bool DrawingAidsController::grid_snap_applies() {
    const ToolMode tool = tools_.tool_mode();
    if (std::find(GRID_SNAP_TOOLS.begin(), GRID_SNAP_TOOLS.end(), tool) != GRID_SNAP_TOOLS.end()) return true;
    if (std::find(GRID_SNAP_TOOLS_AFTER_SELECT.begin(), GRID_SNAP_TOOLS_AFTER_SELECT.end(), tool) ==
        GRID_SNAP_TOOLS_AFTER_SELECT.end())
        return false;
    // Without a document context there is no selection, so the answer is false.
    const DocumentContext* ctx = documents_.context();
    return ctx && !ctx->selected_entities.empty();
}

// A fixed pitch is named as it is. Otherwise the text gives the step the canvas uses at this
// moment, which is true only for the current zoom.
QString DrawingAidsController::grid_snap_text() const {
    const CadViewport* viewport = &scene_.canvas();
    const double pitch = viewport->grid_snap_pitch;
    if (pitch > 0 && std::isfinite(pitch)) return mm_text(pitch) + QStringLiteral(" mm 間隔");
    return QStringLiteral("表示中のグリッドの間隔 (いまは %1 mm)").arg(mm_text(viewport->grid_snap_step()));
}

// The flag goes to the canvas before anything else because save_grid_snap_settings and
// grid_snap_text both read it or its pitch from there, not from arguments.
void DrawingAidsController::toggle_grid_snap(std::optional<bool> on) {
    CadViewport* viewport = &scene_.canvas();
    const bool snap = on.value_or(!viewport->grid_snap);
    viewport->grid_snap = snap;
    // Runs in both directions, so no grid point found under the previous setting is carried over.
    viewport->forget_grid_point();
    // The switch has two marks, the menu entry and the status-bar button. Whichever one was used,
    // both are set, and quietly, so neither starts the switch again.
    set_check_quietly(menu_entries_.act_grid_snap, snap);
    set_check_quietly(status_bar_.stat_grid(), snap);
    save_grid_snap_settings();
    if (!snap) {
        status_.show_status(QStringLiteral("グリッドに合わせる OFF"), 4000);
        return;
    }
    QString text = QStringLiteral("グリッドに合わせる ON — %1。図形のスナップが無いときに、点をグリッドの交点へ寄せます")
                       .arg(grid_snap_text());
    // Snapping works with the grid hidden, so the message then tells where to show it.
    if (!viewport->grid_enabled) text += QStringLiteral(" (グリッドを見るには 表示 → グリッド表示)");
    status_.show_status(text, 4000);
}

// 0 is accepted and means the displayed grid. NaN, infinity and negative values are refused before
// anything is written, so the canvas and the stored pitch keep their old values.
bool DrawingAidsController::set_grid_snap_pitch(double pitch) {
    if (!std::isfinite(pitch) || pitch < 0) {
        status_.show_status(QStringLiteral("グリッドの間隔は 0 以上の数で指定してください"), 4000);
        return false;
    }
    CadViewport* viewport = &scene_.canvas();
    viewport->grid_snap_pitch = pitch;
    // Reads the pitch back from the canvas, so it has to follow the assignment above.
    save_grid_snap_settings();
    // The drawn grid follows a fixed pitch.
    viewport->resetCachedContent();
    viewport->viewport()->update();
    // Setting a pitch does not turn grid snap on; while it is off, the message adds how to switch
    // it on.
    const QString tail =
        viewport->grid_snap ? QString() : QStringLiteral(" (合わせるには F9 か ステータスバーの「グリッド」)");
    status_.show_status(QStringLiteral("グリッドの間隔: ") + grid_snap_text() + tail, 4000);
    return true;
}

void DrawingAidsController::grid_snap_pitch_dialog() {
    const CadViewport* viewport = &scene_.canvas();
    // Worked out from the zoom even when a fixed pitch is set, so the dialog can show what
    // following the displayed grid would give now.
    const double automatic = grid_pitch(viewport->world_per_pixel()).first;
    const std::optional<double> pitch =
        ask_grid_pitch(dialogs_, viewport->grid_snap_pitch, automatic);
    // Tests for the presence of a value, not for a number other than 0: 0 is a valid choice, and
    // only a cancel leaves everything as it was.
    if (pitch) set_grid_snap_pitch(*pitch);
}

// Writes switch and pitch together from the canvas, so each caller must update the canvas first.
void DrawingAidsController::save_grid_snap_settings() {
    // A store that cannot be written only loses the choice for the next start.
    QSettings settings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
    settings.setValue(KEY_GRID_ON, true_false(scene_.canvas().grid_snap));
    const double pitch = scene_.canvas().grid_snap_pitch;
    // Anything but a finite positive pitch is stored as 0, the same value stored_pitch falls back
    // to when reading.
    settings.setValue(KEY_GRID_PITCH, std::isfinite(pitch) && pitch > 0 ? pitch : 0.0);
}

// Writes the canvas directly instead of calling toggle_grid_snap, which would save the settings
// again and show a status message.
void DrawingAidsController::load_grid_snap_settings() {
    const QSettings settings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
    // If the store cannot be read, snap starts off with pitch 0, replacing whatever the canvas
    // held.
    const bool readable = settings.status() == QSettings::NoError;
    const bool snap = readable && grid_setting_on(settings.value(KEY_GRID_ON, QStringLiteral("false")));
    scene_.canvas().grid_snap = snap;
    scene_.canvas().grid_snap_pitch = readable ? stored_pitch(settings.value(KEY_GRID_PITCH)) : 0.0;
    // set_check_quietly skips a null action, but a menu built after this call would not get the
    // loaded state from here.
    set_check_quietly(menu_entries_.act_grid_snap, snap);
    set_check_quietly(status_bar_.stat_grid(), snap);
}

} // namespace pelmio
