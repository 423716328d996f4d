// The clicks of the angular dimension (two lines, then the arc), the leader
// (arrow tip, text position, text) and the radius and diameter dimensions
// (a circle or arc, then the dimension line's position).
#include <QInputDialog>

#include <cmath>
#include <numbers>

#include "app/annotate/annotate_clicks.h"
#include "app/dimensions/dim_place.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/main_window.h"
#include "app/modify/modify_clicks.h"
#include "app/status_bar.h"
#include "core/base/log.h"
#include "core/base/user_error.h"
#include "core/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/grip_points.h"
#include "core/text/text_codes.h"
#include "dxf/dimensions/dim_override.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

// Puts a picked segment into the form the dimension recipe takes, two points at z 0.
dxf::PointList segment_list(const std::pair<Vec2, Vec2>& s) {
    return {{s.first.x, s.first.y, 0.0}, {s.second.x, s.second.y, 0.0}};
}

/// A LEADER from its recipe that then takes the dimension overrides it
/// carries as its own extended data; redo writes them again.
class AddLeaderCommand : public AddEntityDirectCommand {
public:
    AddLeaderCommand(dxf::Document* doc, dxf::PointList vertices, RecipeKeywords keywords,
                     dxf::DimOverrideMap override_values)
        : AddEntityDirectCommand(doc, "add_leader", RecipeArgs{std::move(vertices)}, std::move(keywords)),
          override_values(std::move(override_values)) {}
    void execute() override {
        // Has to come first: it makes the entity that the overrides are written to.
        AddEntityDirectCommand::execute();
        try {
            dxf::DimStyleOverride ovr(entity);
            for (const auto& [name, value] : override_values) ovr.set(name, value);
            ovr.commit();
        } catch (...) {
            // A leader without its overrides must not stay in the drawing, so it is taken back and
            // the exception goes on to the caller, which sees the command as failed.
            AddEntityDirectCommand::undo();
            throw;
        }
    }

    dxf::DimOverrideMap override_values;
};

// A null entity answers false, so callers may pass one without testing it first.
bool is_circle_or_arc(const EntityPtr& e) { return e && (e->dxftype() == "CIRCLE" || e->dxftype() == "ARC"); }

/// The radius or diameter dimension of a circle or arc, towards `pos`.
void radius_like_dimension(MainWindow& w, const EntityPtr& e, Vec2 pos, bool diameter) {
    const QString error = diameter ? QStringLiteral("直径寸法エラー: ") : QStringLiteral("半径寸法エラー: ");
    // The entity was chosen by an earlier click or an earlier selection, so its type and whether
    // it still lives are checked again before its attributes are read.
    if (!is_circle_or_arc(e) || !e->is_alive()) {
        w.status->showMessage(error + QStringLiteral("円または弧ではありません"), 5000);
        return;
    }
    Vec2 centre = point_or_default(*e, "center");
    // With the extrusion reversed, DXF stores the centre in a coordinate system whose x axis
    // points the other way: a stored centre of (5, 2) stands at (-5, 2) in the drawing. The
    // pointer's position is in drawing coordinates, so the centre must be too.
    if (is_mirrored_extrusion(*e)) centre.x = -centre.x;
    const double radius = number_or_default(*e, "radius", 0.0);
    // The direction from the centre to the click, in degrees: a centre at (0, 0) and a click at
    // (3, 3) give 45. A click exactly on the centre has no direction and takes 0.
    const double angle = pos.distance(centre) > 0.0
                             ? std::atan2(pos.y - centre.y, pos.x - centre.x) * 180.0 / std::numbers::pi
                             : 0.0;
    // The recipe gets the plain radius in both cases; only the measured value is doubled. A circle
    // of radius 4 is handed on as 8 with the diameter sign, or as 4 with "R".
    DimRequest request{diameter ? "diameter_dim" : "radius_dim",
                       {{"center", Vec3(centre)}, {"radius", radius}, {"angle", angle}},
                       diameter ? 2.0 * radius : radius,
                       diameter ? QStringLiteral("⌀") : QStringLiteral("R")};
    if (place_dimension(w, request, error))
        w.status->showMessage(diameter ? QStringLiteral("直径寸法 作成完了") : QStringLiteral("半径寸法 作成完了"), 3000);
}

} // namespace

std::optional<QString> MainWindow::_ask_leader_text() {
    std::optional<QString> answer;
    if (leader_text_hook) {
        answer = leader_text_hook();
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("引出線"), QStringLiteral("注記テキスト:"),
                                                   QLineEdit::Normal, QString(), &ok);
        if (ok) answer = text;
    }
    // Cancelling, a hook that answers nothing and a text of blanks only all come out as nothing,
    // which leader_click takes as the end of this leader.
    if (!answer) return std::nullopt;
    const QString trimmed = answer->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

void MainWindow::_create_radius_dimension(const EntityPtr& entity, Vec2 pos) {
    radius_like_dimension(*this, entity, pos, false);
}

void MainWindow::_create_diameter_dimension(const EntityPtr& entity, Vec2 pos) {
    radius_like_dimension(*this, entity, pos, true);
}

void dim_angular_click(MainWindow& w, ToolMode, double x, double y) {
    ToolProgress& p = w.progress;
    // The two stored lines are the state of the tool: while either is missing a click picks a
    // line, and once both are there the click places the arc.
    if (!p._angular_line1 || !p._angular_line2) {
        const std::optional<LinePick> picked = w.tool_host().pick_line({x, y});
        if (!picked) {
            w.status->showMessage(
                QStringLiteral("[角度寸法] 線をクリックしてください (%1/2 本目)").arg(p._angular_line1 ? 2 : 1), 0);
            return;
        }
        // Only the end points are kept, not the picked entity, so the third click does not need
        // the entity any more.
        const std::pair<Vec2, Vec2> segment{picked->seg_start, picked->seg_end};
        if (!p._angular_line1) {
            p._angular_line1 = segment;
            w.status->showMessage(QStringLiteral("[角度寸法] (2/3) 2本目の線をクリック"), 0);
        } else {
            p._angular_line2 = segment;
            w.status->showMessage(QStringLiteral("[角度寸法] (3/3) 寸法(円弧)を置く位置をクリック"), 0);
        }
        return;
    }
    // Copied and then reset before placing, so the tool starts over at the first line even if the
    // dimension cannot be placed.
    const std::pair<Vec2, Vec2> line1 = *p._angular_line1, line2 = *p._angular_line2;
    p._angular_line1.reset();
    p._angular_line2.reset();
    // Unlike the radius and diameter requests, this one passes neither a measured value nor a sign
    // to go with it.
    DimRequest request{"angular_dim_2l",
                       {{"base", Vec3{x, y, 0.0}}, {"line1", segment_list(line1)}, {"line2", segment_list(line2)}},
                       std::nullopt,
                       {}};
    if (place_dimension(w, request, QStringLiteral("角度寸法エラー: ")))
        w.status->showMessage(QStringLiteral("角度寸法 作成完了 — 続けて1本目の線をクリック"), 3000);
}

void leader_click(MainWindow& w, ToolMode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    // Tested before the tool's points are touched, so a click without a document does not start a
    // leader.
    if (!ctx || !ctx->doc()) return;
    std::vector<Vec3>& points = w._tool_points();
    if (points.empty()) {
        points.push_back({x, y, 0.0});
        // The tip becomes the anchor from which ortho and similar constraints measure the second
        // click.
        w.viewport->set_ortho_anchor(Vec2{x, y});
        w.status->showMessage(QStringLiteral("[引出線] (2/2) 文字を置く位置をクリック"), 0);
        return;
    }
    // The points are read before clear_tool_state, which ends this leader's state.
    const Vec2 tip{points.front().x, points.front().y}, at{x, y};
    // The text box may stay open for a while, so the tool is reset first; cancelling then leaves
    // no half-finished leader behind.
    clear_tool_state(w);
    const std::optional<QString> text = w._ask_leader_text();
    if (!text) return;
    try {
        DimensionSettingsController& dims = w.dimension_settings();
        // The style and the layer are asked for only once there is a text, so a cancelled leader
        // never gets this far. Being inside the try, a failure here is reported like one of the
        // drawing itself.
        const std::string style = dims.ensure_dim_style();
        const std::string layer = dims.ensure_dim_layer();
        const DimStyleSettings& s = dims.dim_style_settings();
        const double h = s.text_height;
        // A text point straight above or below the tip counts as right, because only a smaller x
        // means left.
        const bool right = !(at.x < tip.x);
        // With a text height of 3, a tip at x 0 and a text point at x 20, the tail ends at 23.6;
        // with the text point at x -20 it ends at -23.6.
        const double tail = right ? at.x + 1.2 * h : at.x - 1.2 * h;
        // Characters, not bytes: a text of average width ends near the tail.
        const auto characters = static_cast<double>(text->toUcs4().size());
        // In the same case the text starts at 24.5 on the right. On the left a text of 5
        // characters is taken to be 13.5 wide and starts at -24.5 - 13.5 = -38, so that it runs
        // towards the tail. The width is an estimate, not a measurement.
        const double text_x = right ? tail + 0.3 * h : (tail - 0.3 * h) - h * 0.9 * characters;
        RecipeKeywords leader_keywords;
        leader_keywords.dxfattribs["dimstyle"] = style;
        leader_keywords.dxfattribs["layer"] = layer;
        RecipeKeywords text_keywords;
        text_keywords.dxfattribs["layer"] = layer;
        text_keywords.dxfattribs["height"] = h;
        text_keywords.dxfattribs["insert"] = Vec3{text_x, at.y - 0.4 * h, 0.0};
        // The leader and its text are separate commands in one batch, so they are run and undone
        // together.
        CommandList commands{
            std::make_shared<AddLeaderCommand>(ctx->doc().get(),
                                               dxf::PointList{{tip.x, tip.y, 0.0}, {at.x, at.y, 0.0}, {tail, at.y, 0.0}},
                                               leader_keywords, dxf::DimOverrideMap{{"dimasz", s.arrow_size}}),
            std::make_shared<AddEntityDirectCommand>(ctx->doc().get(), "add_text",
                                                     RecipeArgs{text_from_plain(text->toStdString())}, text_keywords)};
        if (w._run_tool_command(std::make_shared<BatchCommand>(std::move(commands), "Leader"),
                                QStringLiteral("引出線エラー: ")))
            w.status->showMessage(QStringLiteral("引出線 作成完了 — 続けて矢印点をクリック"), 3000);
    } catch (const std::exception& e) {
        log_line("leader", std::string("a leader could not be made: ") + e.what());
        w.status->showMessage(QStringLiteral("引出線エラー: 引出線を作図できませんでした。"), 5000);
    }
}

void dim_radius_click(MainWindow& w, ToolMode mode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    if (!ctx) return;
    // Entities deleted since the last click are dropped first; otherwise a dead one would count as
    // the chosen circle and this click would be taken for the position.
    w._prune_dead_selection();
    // The selection itself is the state of this tool: empty means the click picks, filled means it
    // places. A circle selected beforehand therefore makes the first click the position.
    if (ctx->selected_entities.empty()) {
        w._pick_entity(x, y);
        if (ctx->selected_entities.empty()) return;
        if (is_circle_or_arc(ctx->selected_entities.front())) {
            w.status->showMessage(QStringLiteral("寸法線位置をクリック"), 0);
        } else {
            w.status->showMessage(QStringLiteral("円または弧を選択してください"), 3000);
            // The wrong pick is deselected again, or the next click would be taken as the position
            // of its dimension.
            ctx->selected_entities.clear();
            w._clear_selection_visuals();
        }
        return;
    }
    // Only the first selected entity is dimensioned. One selected before the tool started has not
    // been tested here; radius_like_dimension refuses it if it is no circle or arc.
    const EntityPtr target = ctx->selected_entities.front();
    if (mode == ToolMode::DIM_DIAMETER) w._create_diameter_dimension(target, {x, y});
    else w._create_radius_dimension(target, {x, y});
    // Cleared whether or not the dimension was made, so that the next click picks again.
    w._tool_points().clear();
    ctx->selected_entities.clear();
    w._clear_selection_visuals();
}

} // namespace pelmio
