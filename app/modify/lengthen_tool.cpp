// The lengthen tool ("長さ変更"): the method and value are set in a small
// settings window that stays open while the tool is active; every click then
// lengthens the line, arc or open polyline under it at the end nearer the
// click, one undo step each. The length rules are the lengthen module's.
#include <QPointer>

#include <algorithm>

#include "app/canvas/cad_viewport.h"
#include "app/main_window.h"
#include "app/modify/lengthen_panel.h"
#include "app/modify/lengthen_tool.h"
#include "app/modify/modify_clicks.h"
#include "app/status_bar.h"
#include "core/base/log.h"
#include "core/batch_command.h"
#include "core/commands/geometry_commands.h"
#include "modules/lengthen/lengthen.h"

namespace pelmio {
namespace {

/// _LENGTHEN_KIND_NAMES: the kind as the result text names it.
QString lengthen_kind_name(const std::string& kind) {
    if (kind == "LINE") return QStringLiteral("線");
    if (kind == "ARC") return QStringLiteral("円弧");
    if (kind == "LWPOLYLINE") return QStringLiteral("折れ線");
    return QStringLiteral("図形");
}

bool known_method(const QString& method) {
    return std::any_of(lengthen::METHODS.begin(), lengthen::METHODS.end(),
                       [&](const char* m) { return method == QLatin1String(m); });
}

/// The one command of a plan: a line end, an arc angle or the polyline's vertex list.
CommandPtr plan_command(const EntityPtr& entity, const lengthen::LengthenPlan& plan) {
    if (plan.kind == "LINE")
        return std::make_shared<_SetLineEndpointCommand>(entity, plan.which, *plan.new_point, *plan.old_point);
    if (plan.kind == "ARC")
        return std::make_shared<_SetArcAngleCommand>(entity, plan.which, *plan.new_angle, *plan.old_angle);
    return std::make_shared<_SetPolylinePointsCommand>(entity, plan.new_points, plan.old_points);
}

} // namespace

_LengthenState& _lengthen_state(MainWindow& w) {
    if (auto* state = w.findChild<_LengthenState*>(QString(), Qt::FindDirectChildrenOnly)) return *state;
    return *new _LengthenState(&w);
}

LengthenPanel* _lengthen_panel(MainWindow& w, bool create) {
    _LengthenState& state = _lengthen_state(w);
    if (state.panel || !create) return state.panel;
    try {
        auto* panel = new LengthenPanel(&w);
        panel->set_values(state.method, state.value);
        QObject::connect(panel, &LengthenPanel::changed, &w,
                         [&w](const QString& method, double value) { _set_lengthen_setting(w, method, value); });
        QObject::connect(panel, &LengthenPanel::closed, &w, [&w] {
            if (w.tool_mode == ToolMode::LENGTHEN) w._set_tool(ToolMode::SELECT);
        });
        state.panel = panel;
    } catch (const std::exception& e) {
        log_line("長さ変更", std::string("the settings panel could not be built: ") + e.what());
    }
    return state.panel;
}

void _show_lengthen_panel(MainWindow& w) {
    LengthenPanel* panel = _lengthen_panel(w);
    if (!panel) return;
    _LengthenState& state = _lengthen_state(w);
    panel->set_values(state.method, state.value);
    panel->set_notice({});
    if (!state.panel_positioned && w.viewport) {
        // The first time at the canvas's top-right corner; afterwards where the user left it.
        panel->adjustSize();
        const int x = std::max(0, w.viewport->width() - panel->sizeHint().width() - 24);
        panel->move(w.viewport->mapToGlobal(QPoint(x, 24)));
        state.panel_positioned = true;
    }
    panel->show();
    panel->raise();
}

void _hide_lengthen_panel(MainWindow& w) {
    if (LengthenPanel* panel = _lengthen_panel(w, false)) panel->hide();
}

void _sync_tools_v76(MainWindow& w, ToolMode tool) {
    // The align tool's boxes and first prompt follow the same tool change
    // through the progress rules and _set_tool's prompt.
    if (tool == ToolMode::LENGTHEN) _show_lengthen_panel(w);
    else _hide_lengthen_panel(w);
}

void _set_lengthen_setting(MainWindow& w, const QString& method, double value) {
    if (!known_method(method)) return;
    _LengthenState& state = _lengthen_state(w);
    state.method = method;
    state.value = value;
    LengthenPanel* panel = _lengthen_panel(w, false);
    if (panel && panel->values() != std::pair{method, value}) panel->set_values(method, value);
}

void _lengthen_say(MainWindow& w, const QString& text) {
    w.status->showMessage(QStringLiteral("[長さ変更] ") + text, 0);
    if (LengthenPanel* panel = _lengthen_panel(w, false)) panel->set_notice(text);
}

void _lengthen_click(MainWindow& w, double x, double y) {
    // The point where the button went down, with the snap of that moment.
    const dxf::Vec2 at = w.viewport && w.viewport->press_world() ? *w.viewport->press_world() : dxf::Vec2{x, y};
    const PickCandidate found = w._find_pick_candidate(at.x, at.y);
    if (!found.entity || !(found.distance < found.threshold)) {
        _lengthen_say(w, QStringLiteral(
                             "その場所に図形がありません。線か円弧の、変えたい側の端の近くをクリックしてください"));
        return;
    }
    _lengthen_apply(w, found.entity, at.x, at.y);
}

bool _lengthen_apply(MainWindow& w, const EntityPtr& entity, double x, double y) {
    const _LengthenState& state = _lengthen_state(w);
    lengthen::LengthenPlan plan;
    try {
        plan = lengthen::plan_lengthen(entity, {x, y}, state.method.toStdString(), state.value);
    } catch (const lengthen::LengthenError& e) {
        _lengthen_say(w, QString::fromUtf8(e.what()));
        return false;
    }
    const auto batch = std::make_shared<BatchCommand>(CommandList{plan_command(entity, plan)}, "長さ変更");
    if (!w._run_tool_command(batch, QStringLiteral("[長さ変更] エラー: "))) return false;
    if (LengthenPanel* panel = _lengthen_panel(w, false)) panel->set_notice({});
    w.status->showMessage(QStringLiteral("[長さ変更] %1の長さ %2 mm → %3 mm | 続けて次の線・円弧をクリック | "
                                         "右クリック・Esc: 終了 | Ctrl+Z: 戻す")
                              .arg(lengthen_kind_name(plan.kind), QString::number(plan.old_length, 'f', 1),
                                   QString::number(plan.new_length, 'f', 1)),
                          0);
    return true;
}

void lengthen_click(MainWindow& w, ToolMode, double x, double y) { _lengthen_click(w, x, y); }

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_lengthen_tool.cpp"
