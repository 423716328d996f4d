// The corner tool: two LINEs clicked on the sides they keep are extended or
// cut back to the crossing of their lines. Also the click steps the corner
// and chamfer tools share, and those of every two-line tool.
#include <cmath>

#include "app/main_window.h"
#include "app/modify/corner_clicks.h"
#include "app/modify/modify_clicks.h"
#include "app/modify/transform_dialogs.h"
#include "app/scene_controller.h"
#include "app/status_bar.h"
#include "core/base/log.h"
#include "core/batch_command.h"
#include "core/commands/geometry_commands.h"
#include "modules/corner_geom/corner_geom.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

Vec3 line_point(const EntityPtr& line, const char* name) { return std::get<Vec3>(line->get_or_default(name)); }

/// Alive, a LINE, and stored in the active drawing (not one left open in another tab).
bool line_of_drawing(const dxf::Document* doc, const EntityPtr& e) {
    if (!doc || !e || !e->is_alive() || e->dxftype() != "LINE") return false;
    try {
        return doc->entitydb().get(e->handle()) == e;
    } catch (const std::exception& error) {
        log_line("コーナー", std::string("a line could not be looked up in the drawing: ") + error.what());
        return false;
    }
}

const QString CORNER_DONE = QStringLiteral("[コーナー] 接続しました — 続けて1本目の残す側をクリック | Ctrl+Z: 戻す");

} // namespace

std::optional<TwoLines> take_two_lines(MainWindow& w, double x, double y, std::optional<LinePick>& first,
                                       std::optional<Vec2>& first_click, const TwoLineTexts& texts) {
    DocumentContext* ctx = w._ctx();
    if (!ctx) return std::nullopt;
    ctx->selected_entities.clear();
    w._clear_selection_visuals();
    const EntityPtr picked = w._entity_at(x, y);
    if (!picked) {
        w.status->showMessage(texts.missing, 0);
        return std::nullopt;
    }
    if (picked->dxftype() != "LINE") {
        w.status->showMessage(texts.not_line, 3000);
        return std::nullopt;
    }
    if (!first) {
        first = LinePick{picked, line_point(picked, "start").xy(), line_point(picked, "end").xy(), 0, 0};
        first_click = Vec2{x, y};
        w.status->showMessage(texts.first_taken, 0);
        return std::nullopt;
    }
    TwoLines lines{first->entity, first_click.value_or(Vec2{x, y}), picked, Vec2{x, y}};
    first.reset();
    first_click.reset();
    if (lines.a == lines.b) {
        w.status->showMessage(texts.same, 3000);
        return std::nullopt;
    }
    return lines;
}

std::optional<double> ask_line_distance(MainWindow& w, const QString& title) {
    OffsetDialog dialog(&w, 100.0, false, false, title);
    if (run_modify_dialog(w, dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.distance();
}

bool run_line_edit(MainWindow& w, const CommandPtr& cmd) {
    DocumentContext* ctx = w._ctx();
    if (!ctx) return false;
    ctx->cmd_history.lock_notice = [&w](int count, const std::vector<std::string>& layers, bool refused) {
        w._lock_notice(count, layers, refused);
    };
    try {
        ctx->cmd_history.execute(cmd);
    } catch (const std::exception&) {
        w.scene().refresh();
        throw;
    }
    const bool taken = ctx->cmd_history.top() == cmd;
    w.scene().refresh();
    return taken;
}

QString MainWindow::_apply_corner(const EntityPtr& a, Vec2 click_a, const EntityPtr& b, Vec2 click_b) {
    dxf::Document* doc = _doc();
    if (!doc || a == b) return {};
    // Shown, and handed back for the caller to tell whether the corner was made.
    const auto say = [this](const QString& text, int ms) {
        status->showMessage(text, ms);
        return text;
    };
    if (!line_of_drawing(doc, a) || !line_of_drawing(doc, b))
        return say(QStringLiteral("[コーナー] この図面の直線を 2 本選んでください"), 5000);
    std::pair<corner_geom::CornerEnd, corner_geom::CornerEnd> ends;
    try {
        ends = corner_geom::corner_endpoints(line_point(a, "start"), line_point(a, "end"), Vec3{click_a.x, click_a.y, 0},
                                             line_point(b, "start"), line_point(b, "end"), Vec3{click_b.x, click_b.y, 0});
    } catch (const corner_geom::CornerError& e) {
        return say(QStringLiteral("[コーナー] ") + QString::fromUtf8(e.what()), 5000);
    }
    CommandList commands;
    for (const auto& [line, end] : {std::pair{a, ends.first}, std::pair{b, ends.second}}) {
        const Vec3 old = line_point(line, end.which.c_str());
        if (old.distance(end.point) > 1e-9)
            commands.push_back(std::make_shared<_SetLineEndpointCommand>(line, end.which, end.point, old));
    }
    if (commands.empty()) return say(QStringLiteral("[コーナー] 既に交点で接続されています"), 4000);
    const auto batch = std::make_shared<AtomicBatchCommand>(std::move(commands), "コーナー接続");
    try {
        // A refusal of the locked-layer gate is told by the gate's own notice.
        if (!run_line_edit(*this, batch)) return {};
    } catch (const std::exception& e) {
        log_line("コーナー", std::string("the corner could not be made: ") + e.what());
        return say(QStringLiteral("[コーナー] ") + QString::fromUtf8(e.what()), 5000);
    }
    return say(CORNER_DONE, 0);
}

void corner_chamfer_click(MainWindow& w, ToolMode mode, double x, double y) {
    if (!w._ctx()) return;
    const QString label = mode == ToolMode::CHAMFER ? QStringLiteral("面取り") : QStringLiteral("コーナー");
    const TwoLineTexts texts{QStringLiteral("[%1] 1本目の線をクリックしてください").arg(label),
                             QStringLiteral("[%1] 直線をクリックしてください (直線どうしに使えます)").arg(label),
                             QStringLiteral("[%1 1/2] 1本目選択 → 2本目の残す側をクリック").arg(label),
                             QStringLiteral("[%1] 同じ線です").arg(label)};
    const std::optional<TwoLines> lines =
        take_two_lines(w, x, y, w.progress._chamfer_a, w.progress._chamfer_a_click, texts);
    if (!lines) return;
    if (mode == ToolMode::CORNER) {
        w._apply_corner(lines->a, lines->click_a, lines->b, lines->click_b);
        return;
    }
    const std::optional<double> distance = ask_line_distance(w, QStringLiteral("面取り距離"));
    if (!distance) return;
    try {
        w._apply_chamfer(lines->a, lines->click_a, lines->b, lines->click_b, *distance);
    } catch (const std::exception& e) {
        log_line("面取り", std::string("the chamfer failed: ") + e.what());
        w.status->showMessage(QStringLiteral("[%1] エラー: %2").arg(label, QString::fromUtf8(e.what())), 3000);
    }
}

} // namespace pelmio
