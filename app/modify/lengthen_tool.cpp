// The lengthen tool ("長さ変更"): the method and value are set in a small
// settings window that stays open while the tool is active; every click then
// lengthens the line, arc or open polyline under it at the end nearer the
// click, one undo step each. The length rules are the lengthen module's.
#include "app/modify/lengthen_tool.h"

#include <algorithm>

#include "app/modify/lengthen_panel.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/geometry_commands.h"
#include "core/base/type_names.h"
#include "modules/edit/lengthen/lengthen.h"

namespace pelmio {
namespace {

bool known_method(const QString& method) {
    return std::any_of(lengthen::METHODS.begin(), lengthen::METHODS.end(),
                       [&](const char* m) { return method == QLatin1String(m); });
}

/// The one command of a plan: a line end, an arc angle or the polyline's vertex list.
CommandPtr plan_command(const EntityPtr& entity, const lengthen::LengthenPlan& plan) {
    if (plan.kind == "LINE")
        return std::make_shared<SetLineEndpointCommand>(entity, plan.which, *plan.new_point, *plan.old_point);
    if (plan.kind == "ARC")
        return std::make_shared<SetArcAngleCommand>(entity, plan.which, *plan.new_angle, *plan.old_angle);
    return std::make_shared<SetPolylinePointsCommand>(entity, plan.new_points, plan.old_points);
}

} // namespace

LengthenTool::~LengthenTool() { delete panel_.data(); }

LengthenPanel* LengthenTool::panel(bool create) {
    if (panel_ || !create) return panel_;
    try {
        auto* panel = new LengthenPanel(host_.dialog_parent());
        panel->set_values(method_, value_);
        QObject::connect(panel, &LengthenPanel::changed, panel,
                         [this](const QString& method, double value) { set_setting(method, value); });
        QObject::connect(panel, &LengthenPanel::closed, panel, [this] {
            if (active_) host_.set_tool(ToolMode::SELECT);
        });
        panel_ = panel;
    } catch (const std::exception& e) {
        log_line("長さ変更", std::string("the settings panel could not be built: ") + e.what());
    }
    return panel_;
}

void LengthenTool::start() {
    active_ = true;
    LengthenPanel* shown = panel(true);
    if (!shown) return;
    shown->set_values(method_, value_);
    shown->set_notice({});
    if (!panel_positioned_) {
        // The first time at the canvas's top-right corner; afterwards where the user left it.
        host_.place_at_canvas_corner(*shown);
        panel_positioned_ = true;
    }
    shown->show();
    shown->raise();
}

void LengthenTool::cancel() {
    active_ = false;
    if (panel_) panel_->hide();
}

bool LengthenTool::right_pick(dxf::Vec2) {
    if (!active_ || !host_.document()) return false;
    host_.set_tool(ToolMode::SELECT);
    host_.show_status(QStringLiteral("長さ変更を終了しました"), 3000);
    return true;
}

void LengthenTool::set_setting(const QString& method, double value) {
    if (!known_method(method)) return;
    method_ = method;
    value_ = value;
    if (panel_ && panel_->values() != std::pair{method, value}) panel_->set_values(method, value);
}

void LengthenTool::say(const QString& text) {
    host_.show_status(QStringLiteral("[長さ変更] ") + text, 0);
    if (panel_) panel_->set_notice(text);
}

void LengthenTool::press(dxf::Vec2 click) {
    // The point where the button went down, with the snap of that moment.
    const dxf::Vec2 at = host_.press_point().value_or(click);
    const EntityPtr found = host_.pick(at);
    if (!found) {
        say(QStringLiteral("その場所に図形がありません。線か円弧の、変えたい側の端の近くをクリックしてください"));
        return;
    }
    apply(found, at);
}

bool LengthenTool::apply(const EntityPtr& entity, dxf::Vec2 at) {
    lengthen::LengthenPlan plan;
    try {
        plan = lengthen::plan_lengthen(entity, at, method_.toStdString(), value_);
    } catch (const lengthen::LengthenError& e) {  // boundary: the refusal is the status text
        say(QString::fromUtf8(e.what()));
        return false;
    }
    const auto batch = std::make_shared<BatchCommand>(CommandList{plan_command(entity, plan)}, "長さ変更");
    if (!host_.run_command(batch, QStringLiteral("[長さ変更] エラー: "))) return false;
    if (panel_) panel_->set_notice({});
    host_.show_status(QStringLiteral("[長さ変更] %1の長さ %2 mm → %3 mm | 続けて次の線・円弧をクリック | "
                                     "右クリック・Esc: 終了 | Ctrl+Z: 戻す")
                          .arg(QString::fromStdString(type_outline_name(plan.kind)), QString::number(plan.old_length, 'f', 1),
                               QString::number(plan.new_length, 'f', 1)),
                      0);
    return true;
}

} // namespace pelmio
