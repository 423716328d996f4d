// The clicks of the draw tools: each gathers its points in the active
// document, builds one command when the last point arrives, refreshes and
// stays in its tool. A shape of no size (its defining distance 1e-09 or
// less) creates nothing: the points are cleared and the tool starts over.
#include <QInputDialog>

#include <cmath>

#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/tools/draw_geometry.h"
#include "app/tools/draw_steps.h"
#include "app/tools/tool_clicks.h"
#include "core/base/log.h"
#include "core/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/entity_refs.h"
#include "core/transforms.h"
#include "core/type_names.h"
#include "modules/pick_geom/extents.h"

namespace pelmio {

namespace draw_steps {

QString at_text(double x, double y, const char* separator) {
    return number_text(x) + QString::fromUtf8(separator) + number_text(y);
}

CommandPtr recipe_command(MainWindow& w, const char* method, RecipeArgs args,
                          std::map<std::string, dxf::RecipeValue> options) {
    RecipeKeywords keywords;
    keywords.dxfattribs["layer"] = w._draw_layer();
    keywords.options = std::move(options);
    return std::make_shared<AddEntityDirectCommand>(w._doc(), method, std::move(args), std::move(keywords));
}

void finish_shape(MainWindow& w) {
    w._tool_points().clear();
    w.viewport->set_ortho_anchor(std::nullopt);
    if (ToolPreview* preview = w.viewport->tool_preview()) preview->clear();
}

void anchor_and_prompt(MainWindow& w, double x, double y, const QString& text, bool dynamic_input) {
    w.viewport->set_ortho_anchor(dxf::Vec2{x, y});
    w.status->showMessage(text, 0);
    if (dynamic_input) w._prompt_dyn_input();
}

} // namespace draw_steps

namespace {

using namespace draw_steps;

/// A shape of no size: nothing is created and the tool starts over.
void refuse_degenerate(MainWindow& w) {
    finish_shape(w);
    w.status->showMessage(tool_prompt(w.tool_mode), 0);
}

/// Runs the shape's command and shows `done` when it ran.
void add_shape(MainWindow& w, const CommandPtr& cmd, const QString& done, int timeout = DONE_MS) {
    if (w._run_tool_command(cmd)) w.status->showMessage(done, timeout);
}

/// Records the click among the shape's points and returns them.
std::vector<dxf::Vec3>& record_point(MainWindow& w, double x, double y) {
    std::vector<dxf::Vec3>& points = w._tool_points();
    points.push_back({x, y, 0.0});
    return points;
}

/// The hatch's pattern, asked once per run of the tool (the scale and angle
/// keep their defaults); nothing when the choice is cancelled.
std::optional<HatchParams> ask_hatch_params(MainWindow& w) {
    const QStringList patterns = {QStringLiteral("ANSI31"), QStringLiteral("ANSI37"), QStringLiteral("SOLID")};
    std::optional<QString> pattern;
    if (w.hatch_pattern_hook) {
        pattern = w.hatch_pattern_hook(patterns);
    } else {
        bool ok = false;
        const QString chosen =
            QInputDialog::getItem(&w, QStringLiteral("ハッチ"), QStringLiteral("パターン:"), patterns, 0, false, &ok);
        if (ok) pattern = chosen;
    }
    if (!pattern) return std::nullopt;
    HatchParams params;
    params.pattern = pattern->toStdString();
    return params;
}

/// A POINT on the draw-target layer, with the point display first when
/// points are invisible, as one command named `batch_name` in that case.
bool add_point_entity(MainWindow& w, double x, double y, const char* batch_name) {
    CommandPtr add = recipe_command(w, "add_point", {xyz({x, y})});
    if (CommandPtr show = w._ensure_point_visible())
        add = std::make_shared<BatchCommand>(CommandList{show, add}, batch_name);
    return w._run_tool_command(add);
}

} // namespace

void point_draw_click(MainWindow& w, ToolMode, double x, double y) {
    if (add_point_entity(w, x, y, "点"))
        w.status->showMessage(QStringLiteral("点を配置 (%1) — 続けてクリック / Esc: 終了").arg(at_text(x, y)), 0);
}

void hatch_click(MainWindow& w, ToolMode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    const dxf::EntityPtr picked = w._entity_at(x, y);
    ctx->selected_entities.clear();
    w._show_selection_visuals();
    const bool target = picked && (picked->dxftype() == "CIRCLE" ||
                                   (picked->dxftype() == "LWPOLYLINE" && lwpolyline_closed(*picked)));
    if (!target) return;
    if (!w.progress._hatch_params) w.progress._hatch_params = ask_hatch_params(w);
    if (!w.progress._hatch_params) {
        w._set_tool(ToolMode::SELECT);
        return;
    }
    const HatchParams params = *w.progress._hatch_params;
    std::vector<dxf::Vec3> boundary;
    try {
        boundary = hatch_boundary_of(picked);
    } catch (const std::exception& e) {
        log_line("hatch", std::string("the boundary could not be read: ") + e.what());
        w.status->showMessage(QStringLiteral("ハッチエラー: ") + QString::fromUtf8(e.what()), 5000);
        return;
    }
    const std::string layer = _entity_layer_name(picked);
    add_shape(w,
              std::make_shared<AddHatchCommand>(w._doc(), boundary, params.pattern, params.scale,
                                                layer.empty() ? std::string("0") : layer, params.angle),
              QStringLiteral("適用完了 — 続けて図形をクリック"));
}

void center_point_click(MainWindow& w, ToolMode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    ctx->selected_entities.clear();
    const dxf::EntityPtr picked = w._entity_at(x, y);
    std::vector<dxf::Vec2>& pending = w.progress._center_pts;
    if (picked) {
        std::optional<dxf::Vec2> center = entity_center(picked);
        if (!center) {
            if (const std::optional<Box> box = _entity_bbox(*picked))
                center = dxf::Vec2{(box->xmin + box->xmax) / 2.0, (box->ymin + box->ymax) / 2.0};
        }
        w._show_selection_visuals();
        pending.clear();
        if (!center) return;
        w._center_point_at(center->x, center->y,
                           QStringLiteral("(%1 の中心)").arg(QString::fromStdString(type_name(picked->dxftype()))));
        return;
    }
    pending.push_back({x, y});
    if (pending.size() >= 2) {
        const dxf::Vec2 mid = (pending[0] + pending[1]) / 2.0;
        pending.clear();
        if (ToolPreview* preview = w.viewport->tool_preview()) preview->clear();
        w._center_point_at(mid.x, mid.y, QStringLiteral("(2 点の中点)"));
        return;
    }
    w.status->showMessage(QStringLiteral("[中心点] 1 点目 (%1) — 2 点目をクリック → 中点に点 / 図形をクリック → "
                                         "その中心に点 | Esc: 終了")
                              .arg(at_text(x, y)),
                          0);
}

void MainWindow::_center_point_at(double x, double y, const QString& label) {
    if (add_point_entity(*this, x, y, "中心点"))
        status->showMessage(QStringLiteral("中心点を追加 (%1) %2 — 続けて図形をクリック / 空白 2 点で中点 | Esc: 終了")
                                .arg(at_text(x, y), label),
                            DONE_MS);
}

CommandPtr MainWindow::_ensure_point_visible() {
    dxf::Document* doc = _doc();
    if (!doc) return nullptr;
    // Only a mode that reads as the whole number 0 (or none at all) means
    // invisible points; any other value is the user's choice.
    bool invisible = false;
    try {
        const std::optional<dxf::DxfValue> value = doc->header().get("$PDMODE");
        if (!value) invisible = true;
        else if (const auto* n = std::get_if<std::int64_t>(&*value)) invisible = *n == 0;
        else if (const auto* d = std::get_if<double>(&*value)) invisible = *d == 0.0;
    } catch (const std::exception& e) {
        log_line("作図", std::string("the point display mode could not be read: ") + e.what());
        return nullptr;
    }
    if (!invisible) return nullptr;
    return std::make_shared<SetPointDisplayCommand>(doc, 3, 0.0);
}

} // namespace pelmio
