// The tools that edit lines by their ends: the line stretch (one end of a
// line or of a polyline edge moves to a point or onto another line), and the
// corner, chamfer and fillet of two lines clicked on the sides they keep.
#include <cmath>

#include "app/main_window.h"
#include "app/modify/corner_geometry.h"
#include "app/modify/modify_clicks.h"
#include "app/modify/transform_dialogs.h"
#include "app/status_bar.h"
#include "app/tools/tool_clicks.h"
#include "core/base/log.h"
#include "core/base/user_error.h"
#include "core/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/commands/geometry_commands.h"
#include "core/commands/grip_points.h"
#include "dxf/document/entity_types.h"
#include "modules/snap/snap_engine.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

/// The start, the end and, for a polyline, the first vertex index of every straight edge.
struct Edge {
    Vec2 start;
    Vec2 end;
    // For the closing edge this is the last vertex, so the edge's end is index + 1 wrapped round
    // to 0.
    std::size_t index = 0;
};

// Bit 1 of a polyline's flags marks it closed. A value that is not an integer counts as open.
bool is_closed_flag(const dxf::Entity& e) {
    const dxf::DxfValue v = e.get_or_default("flags");
    const auto* n = std::get_if<std::int64_t>(&v);
    return n && (*n & 1) != 0;
}

/// The vertices of an old-style polyline (its VERTEX children).
std::vector<EntityPtr> polyline_vertices(const dxf::Entity& polyline) {
    std::vector<EntityPtr> out;
    for (const EntityPtr& sub : polyline.sub_entities())
        if (sub && sub->dxftype() == "VERTEX") out.push_back(sub);
    return out;
}

// Polyline points are stored in the entity's own coordinates, where an extrusion of −Z flips x:
// (3, 5) is seen at (−3, 5). The same call turns a world point back, and the stretch relies on
// that when it writes vertices.
Vec2 to_world(const dxf::Entity& e, Vec2 p) { return is_mirrored_extrusion(e) ? Vec2{-p.x, p.y} : p; }

/// The straight edges of a line-like entity in world coordinates (a closed
/// polyline's closing edge too); empty for other kinds.
std::vector<Edge> edges_of(const EntityPtr& e) {
    std::vector<Edge> edges;
    const std::string& type = e->dxftype();
    if (type == "LINE") {
        // A LINE stores its ends in world coordinates, so they skip to_world, unlike polyline
        // points.
        edges.push_back({point_or_default(*e, "start"), point_or_default(*e, "end"), 0});
        return edges;
    }
    std::vector<Vec2> points;
    bool closed = false;
    if (type == "LWPOLYLINE") {
        const LwShape shape = lwpolyline_shape(*e);
        for (const Vec2& p : shape.points) points.push_back(to_world(*e, p));
        closed = shape.closed;
    } else if (type == "POLYLINE") {
        for (const EntityPtr& v : polyline_vertices(*e)) points.push_back(to_world(*e, point_or_default(*v, "location")));
        closed = is_closed_flag(*e);
    }
    const std::size_t n = points.size();
    if (n < 2) return edges;
    for (std::size_t i = 0; i + 1 < n; ++i) edges.push_back({points[i], points[i + 1], i});
    // Four closed points give edges 0–1, 1–2, 2–3 and then 3–0 with index 3. With only two points
    // the closing edge would repeat the first one backwards, so it is left out.
    if (closed && n > 2) edges.push_back({points[n - 1], points[0], n - 1});
    return edges;
}

// Projects p onto the line a–b and clamps the position to the segment, so beyond an end the
// distance is to that end. For a = (0, 0), b = (10, 0), p = (12, 3), t is 1.2, clamped to 1, and
// the result is about 3.61, not 3.
double distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double l2 = d.x * d.x + d.y * d.y;
    // A segment without length has no direction; this return also keeps the division below from
    // dividing by zero.
    if (l2 <= 0.0) return p.distance(a);
    const double t = std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / l2, 0.0, 1.0);
    return p.distance(a + d * t);
}

// An empty result is no error for trim_click, which then keeps the clicked point as the
// destination.
std::optional<Vec2> meet(const LinePick& a, const LinePick& b) {
    return line_line_intersection(a.seg_start.x, a.seg_start.y, a.seg_end.x, a.seg_end.y, b.seg_start.x,
                                  b.seg_start.y, b.seg_end.x, b.seg_end.y);
}

// Old-style polylines answer false even when closed, so trim_click lets their vertices be
// stretched one by one.
bool closed_lwpolyline(const EntityPtr& e) { return e->dxftype() == "LWPOLYLINE" && lwpolyline_shape(*e).closed; }

/// The command that puts one end of a LINE at `to` (world); z is kept.
CommandPtr line_end_command(const EntityPtr& line, int which, Vec2 to) {
    // `which` uses the coding of moving_end: 0 is the start, anything else the end. The old point
    // goes into the command beside the new one.
    const char* name = which == 0 ? "start" : "end";
    const Vec3 old = std::get<Vec3>(line->get_or_default(name));
    return std::make_shared<_SetLineEndpointCommand>(line, name, Vec3{to.x, to.y, old.z}, old);
}

/// The two end commands of a corner: each line's moving end to `a_to` and `b_to`.
CommandList corner_ends(const EntityPtr& a, const CornerSide& sa, Vec2 a_to, const EntityPtr& b, const CornerSide& sb,
                        Vec2 b_to) {
    // Only builds the commands; neither line changes until the batch that holds them is executed.
    return {line_end_command(a, sa.moving_end, a_to), line_end_command(b, sb.moving_end, b_to)};
}

Vec2 start_of(const EntityPtr& line) { return point_or_default(*line, "start"); }
Vec2 end_of(const EntityPtr& line) { return point_or_default(*line, "end"); }

// The clicks go along with the ends because they decide which side of each line is kept. The
// callers report an empty plan as parallel lines.
std::optional<CornerPlan> corner_of(const EntityPtr& a, Vec2 click_a, const EntityPtr& b, Vec2 click_b) {
    return plan_corner(start_of(a), end_of(a), click_a, start_of(b), end_of(b), click_b);
}

/// Runs a corner command through the history; the error text when it failed.
std::optional<QString> run_edit(MainWindow& w, const CommandPtr& cmd) {
    // Needs an open document; the click handlers below return early when there is none.
    DocumentContext* ctx = w._ctx();
    // Set before execute so that the history can report locked layers through this window while
    // the command runs.
    ctx->cmd_history.lock_notice = [&w](int count, const std::vector<std::string>& layers, bool refused) {
        w._lock_notice(count, layers, refused);
    };
    // A failure becomes a returned text instead of an exception, so each caller can put its own
    // tool label in front. The view is refreshed on both paths.
    try {
        ctx->cmd_history.execute(cmd);
    } catch (const std::exception& e) {
        log_line("modify", std::string("a line edit failed: ") + e.what());
        w._refresh();
        return QString::fromUtf8(e.what());
    }
    w._refresh();
    return std::nullopt;
}

QString two_line_label(ToolMode mode) {
    return mode == ToolMode::CHAMFER ? QStringLiteral("面取り") : QStringLiteral("コーナー");
}

/// Steps 1 to 3 of the two-line tools: the first line, then the second. The
/// two lines and clicks once both are there; nothing while the tool waits.
struct TwoLines {
    // `a` is the line clicked first. Each click point stays with its line, since the corner plan
    // needs both.
    EntityPtr a;
    Vec2 click_a;
    EntityPtr b;
    Vec2 click_b;
};
struct TwoLineTexts {
    // `missing` and `first_taken` are shown with timeout 0 because the tool is waiting for a
    // click; `not_line` and `same` pass after three seconds.
    QString missing, not_line, first_taken, same;
};

// Called once per click, with the state between clicks held in `first` and `first_click`, which
// belong to the caller. A miss or a wrong kind of entity leaves both as they were, so the user can
// simply click again.
std::optional<TwoLines> take_two_lines(MainWindow& w, double x, double y, std::optional<LinePick>& first,
                                       std::optional<Vec2>& first_click, const TwoLineTexts& texts) {
    DocumentContext* ctx = w._ctx();
    // The selection is dropped on every click, even one that hits nothing.
    ctx->selected_entities.clear();
    w._clear_selection_visuals();
    const EntityPtr picked = w.tool_delegates->pick_entity(x, y);
    if (!picked) {
        w.status->showMessage(texts.missing, 0);
        return std::nullopt;
    }
    if (picked->dxftype() != "LINE") {
        w.status->showMessage(texts.not_line, 3000);
        return std::nullopt;
    }
    if (!first) {
        // The two zeros are only fillers: of this pick just the entity is read again, and the side
        // to keep comes from the click point.
        first = LinePick{picked, start_of(picked), end_of(picked), 0, 0};
        first_click = Vec2{x, y};
        w.status->showMessage(texts.first_taken, 0);
        return std::nullopt;
    }
    // The first pick is copied out before the resets below empty it. They come before the
    // same-line test, so clicking one line twice starts over at the first line.
    TwoLines lines{first->entity, first_click.value_or(Vec2{x, y}), picked, Vec2{x, y}};
    first.reset();
    first_click.reset();
    if (lines.a == lines.b) {
        w.status->showMessage(texts.same, 3000);
        return std::nullopt;
    }
    return lines;
}

// Serves both the chamfer distance and the fillet radius, starting from 100. Any way of closing
// the dialog other than accepting it gives nothing.
std::optional<double> ask_distance(MainWindow& w, const QString& title) {
    OffsetDialog dialog(&w, 100.0, false, false, title);
    if (run_modify_dialog(w, dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.distance();
}

} // namespace

// Finds the nearest straight edge among the entities the general pick has measured near the click.
// It is used for both clicks of the stretch: the line to change and the line to meet.
std::optional<LinePick> MainWindow::_pick_line_like(double wx, double wy) {
    std::vector<MeasuredPick> collected;
    const PickCandidate found = _find_pick_candidate(wx, wy, &collected);
    const Vec2 click{wx, wy};
    std::optional<LinePick> best;
    // Starting at the threshold makes it the limit for edges too: an edge exactly that far away is
    // not taken. Of two equally near edges the one met first stays, because only a smaller
    // distance replaces it.
    double best_distance = found.threshold;
    for (const MeasuredPick& candidate : collected) {
        const EntityPtr& e = candidate.entity;
        if (!e || !e->is_alive() || candidate.distance >= found.threshold) continue;
        // The try stands inside the loop so that one entity whose edges cannot be read is logged
        // and passed over while the others still compete.
        try {
            for (const Edge& edge : edges_of(e)) {
                const double d = distance_to_segment(click, edge.start, edge.end);
                if (d >= best_distance) continue;
                best_distance = d;
                // The moving end is left at 0 here; trim_click sets it from the click for the line
                // to be stretched.
                best = LinePick{e, edge.start, edge.end, 0, edge.index};
            }
        } catch (const std::exception& error) {
            log_line("modify", std::string("the edges of an entity could not be read: ") + error.what());
        }
    }
    return best;
}

// Builds the one command that suits the entity's kind and runs it through run_edit. Every refusal
// leaves as an exception, which trim_click turns into a status text.
void MainWindow::_apply_trim(const LinePick& target, Vec2 to) {
    const EntityPtr& e = target.entity;
    if (!e || !e->is_alive()) throw UserError("線が図面にありません。");
    const std::string& type = e->dxftype();
    CommandPtr cmd;
    if (type == "LINE") {
        cmd = line_end_command(e, target.moving_end, to);
    } else if (type == "LWPOLYLINE") {
        const auto* poly = dynamic_cast<const dxf::LWPolyline*>(e.get());
        if (!poly) throw UserError("ポリラインを読めません。");
        PolylinePoints points = poly->vertices();
        // The picked edge runs from vertex `segment` to the next one, so adding moving_end gives
        // the vertex to move: edge 2 with moving end 1 is vertex 3.
        const std::size_t i = (target.segment + static_cast<std::size_t>(target.moving_end)) % points.size();
        const Vec2 local = to_world(*e, to);  // the mirror is its own inverse
        // Only x and y of one vertex change in the copy; its other values and the remaining
        // vertices stay. The command receives both full lists, new and old.
        PolylinePoints changed = points;
        changed[i].x = local.x;
        changed[i].y = local.y;
        cmd = std::make_shared<_SetPolylinePointsCommand>(e, std::move(changed), std::move(points));
    } else if (type == "POLYLINE") {
        const std::vector<EntityPtr> vertices = polyline_vertices(*e);
        // Without this test the modulo below would divide by zero.
        if (vertices.empty()) throw UserError("ポリラインに頂点がありません。");
        // The wrap serves closed polylines: with four vertices, the closing edge 3 and moving end
        // 1 give (3 + 1) % 4 = 0, the first vertex.
        const EntityPtr& v = vertices[(target.segment + static_cast<std::size_t>(target.moving_end)) % vertices.size()];
        const Vec3 old = std::get<Vec3>(v->get_or_default("location"));
        const Vec2 local = to_world(*e, to);
        cmd = std::make_shared<_SetVertexLocationCommand>(e, v, Vec3{local.x, local.y, old.z}, old);
    } else {
        throw UserError("この図形は伸縮できません。");
    }
    // run_edit has already logged the failure and refreshed the view; throwing again gives the
    // caller a single way to learn of any failure.
    if (const std::optional<QString> error = run_edit(*this, cmd)) throw UserError(error->toStdString());
}

// Moves one end of each line to their crossing. The returned text is the whole report, for success
// and failure alike, and the caller only shows it.
QString MainWindow::_apply_corner(const EntityPtr& a, Vec2 click_a, const EntityPtr& b, Vec2 click_b) {
    const std::optional<CornerPlan> plan = corner_of(a, click_a, b, click_b);
    if (!plan) return QStringLiteral("[コーナー] 線が平行です");
    // These are the ends that would move. When both already lie within 1e-9 of the crossing, no
    // command is run, so nothing is added to the history.
    const Vec2 pa = plan->a.moving_end == 0 ? plan->a.start : plan->a.end;
    const Vec2 pb = plan->b.moving_end == 0 ? plan->b.start : plan->b.end;
    if (pa.distance(plan->corner) < 1e-9 && pb.distance(plan->corner) < 1e-9)
        return QStringLiteral("[コーナー] 既に交点で接続されています");
    // Both ends go into one batch, so the history receives the corner as a single command.
    auto batch = std::make_shared<BatchCommand>(corner_ends(a, plan->a, plan->corner, b, plan->b, plan->corner),
                                                "コーナー接続");
    if (const std::optional<QString> error = run_edit(*this, batch)) return QStringLiteral("[コーナー] ") + *error;
    return QStringLiteral("[コーナー] 交点で接続しました — 続けて1本目の線をクリック");
}

QString MainWindow::_apply_chamfer(const EntityPtr& a, Vec2 click_a, const EntityPtr& b, Vec2 click_b,
                                   double distance) {
    const std::optional<CornerPlan> plan = corner_of(a, click_a, b, click_b);
    if (!plan) return QStringLiteral("[面取り] 線が平行です");
    // The setback must be shorter than the reach of both lines; an equal one is refused too. The
    // test comes before any command is built, so a refusal changes nothing.
    if (distance >= plan->a.reach || distance >= plan->b.reach)
        return QStringLiteral("[面取り] エラー: 面取り距離が線より長いです");
    // The distance is measured from the corner along each line, not across the cut. With the
    // corner at (0, 0), kept directions (1, 0) and (0, 1) and distance 10, the cut runs from (10,
    // 0) to (0, 10) and is about 14.14 long.
    const Vec2 ea = plan->corner + plan->a.keep_dir * distance;
    const Vec2 eb = plan->corner + plan->b.keep_dir * distance;
    CommandList commands = corner_ends(a, plan->a, ea, b, plan->b, eb);
    RecipeKeywords keywords;
    // The new edge goes on the layer _draw_layer() gives, not on the layer of either line. It
    // joins the batch of the two moved ends, so all three changes are one command.
    keywords.dxfattribs["layer"] = _draw_layer();
    commands.push_back(std::make_shared<AddEntityDirectCommand>(
        _doc(), "add_line", RecipeArgs{Vec3{ea.x, ea.y, 0.0}, Vec3{eb.x, eb.y, 0.0}}, keywords));
    if (const std::optional<QString> error = run_edit(*this, std::make_shared<BatchCommand>(std::move(commands), "Chamfer")))
        return QStringLiteral("[面取り] エラー: ") + *error;
    return QStringLiteral("[面取り] 完了 (距離 %1) — 続けて1本目の線をクリック").arg(short_decimal(distance));
}

QString MainWindow::_apply_fillet(const EntityPtr& a, Vec2 click_a, const EntityPtr& b, Vec2 click_b, double radius) {
    const std::optional<CornerPlan> plan = corner_of(a, click_a, b, click_b);
    if (!plan) return QStringLiteral("[角丸] 線が平行です");
    // A plan without a possible arc gets the same message as parallel lines.
    const std::optional<FilletArc> arc = fillet_arc(*plan, radius);
    if (!arc) return QStringLiteral("[角丸] 線が平行です");
    // What must fit is the distance from the corner to each tangent point, not the radius. At a
    // right angle the two are equal, but for lines meeting at 60° a radius of 10 needs 10 / tan
    // 30°, about 17.3, on each line.
    if (arc->tangent_a.distance(plan->corner) >= plan->a.reach || arc->tangent_b.distance(plan->corner) >= plan->b.reach)
        return QStringLiteral("[角丸] エラー: 半径が大きすぎて線に収まりません");
    CommandList commands = corner_ends(a, plan->a, arc->tangent_a, b, plan->b, arc->tangent_b);
    RecipeKeywords keywords;
    keywords.dxfattribs["layer"] = _draw_layer();
    // The lines now end at the tangent points and the arc closes the gap between them, so it has
    // to be in the same batch as the moved ends.
    commands.push_back(std::make_shared<AddEntityDirectCommand>(
        _doc(), "add_arc", RecipeArgs{Vec3{arc->centre.x, arc->centre.y, 0.0}, radius, arc->start_deg, arc->end_deg},
        keywords));
    if (const std::optional<QString> error = run_edit(*this, std::make_shared<BatchCommand>(std::move(commands), "Fillet")))
        return QStringLiteral("[角丸] エラー: ") + *error;
    return QStringLiteral("[角丸] 完了 (半径 %1) — 続けて1本目の線をクリック").arg(short_decimal(radius));
}

// One handler for both clicks: the kept target tells which one this is. Without a living target
// the click chooses the line and its end; with one it gives the destination.
void trim_click(MainWindow& w, ToolMode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    if (!ctx) return;
    std::optional<LinePick>& target = w.progress._trim_target;
    if (!target || !target->entity || !target->entity->is_alive()) {
        std::optional<LinePick> picked = w._pick_line_like(x, y);
        if (!picked) {
            w.status->showMessage(QStringLiteral("[線伸縮 1/2] 伸縮させたい線をクリックしてください"), 0);
            return;
        }
        if (closed_lwpolyline(picked->entity)) {
            // Closed shapes are resized by their sides in STRETCH, not end by end.
            target.reset();
            ctx->selected_entities = {picked->entity};
            w._set_tool(ToolMode::STRETCH);
            w._show_selection_visuals();
            w.status->showMessage(QStringLiteral("閉じた図形のリサイズは[⇱伸縮]で行います — 伸縮モードへ自動切替しました。辺をドラッグ="
                                                 "面ごと移動 / グリップをクリック=数値入力 / ✂線伸縮は開いた線用"),
                                  10000);
            return;
        }
        // For a segment from (0, 0) to (10, 0) and a click at (7, 1), the end is about 3.16 away
        // and the start 7.07, so moving_end becomes 1.
        const Vec2 click{x, y};
        // The end nearer the click moves; exactly halfway, the start.
        picked->moving_end = click.distance(picked->seg_end) < click.distance(picked->seg_start) ? 1 : 0;
        target = picked;
        w.status->showMessage(QStringLiteral("[線伸縮 2/2] クリックした側の端が動きます (反対側は固定) → 伸縮先をクリック (線・図形・空白点)"),
                              0);
        return;
    }
    // Copied before the reset, because `target` refers to the stored state itself. Resetting ahead
    // of the edit means a failed stretch also returns to the first step.
    const LinePick held = *target;
    target.reset();
    Vec2 to{x, y};
    // A line under the second click counts only through its crossing with the held one; with no
    // line hit or no crossing, the end goes to the clicked point.
    if (const std::optional<LinePick> onto = w._pick_line_like(x, y))
        if (const std::optional<Vec2> p = meet(held, *onto)) to = *p;
    try {
        w._apply_trim(held, to);
        w.status->showMessage(QStringLiteral("[線伸縮] 完了 → (%1,%2)。続けて伸縮対象をクリック")
                                  .arg(number_text(to.x), number_text(to.y)),
                              3000);
    } catch (const std::exception& e) {
        w.status->showMessage(QStringLiteral("[線伸縮] エラー: ") + QString::fromUtf8(e.what()), 3000);
    }
}

// Corner and chamfer share this handler and the same stored first line; `mode` sets the label and
// what is done once both lines are there.
void corner_chamfer_click(MainWindow& w, ToolMode mode, double x, double y) {
    if (!w._ctx()) return;
    const QString label = two_line_label(mode);
    const TwoLineTexts texts{QStringLiteral("[%1] 1本目の線をクリックしてください").arg(label),
                             QStringLiteral("[%1] 直線をクリックしてください (直線どうしに使えます)").arg(label),
                             QStringLiteral("[%1 1/2] 1本目選択 → 2本目の残す側をクリック").arg(label),
                             QStringLiteral("[%1] 同じ線です").arg(label)};
    const std::optional<TwoLines> lines =
        take_two_lines(w, x, y, w.progress._chamfer_a, w.progress._chamfer_a_click, texts);
    if (!lines) return;
    if (mode == ToolMode::CORNER) {
        w.status->showMessage(w._apply_corner(lines->a, lines->click_a, lines->b, lines->click_b), 3000);
        return;
    }
    // Asked only after both lines are known. The stored first line is already cleared by then, so
    // Cancel leaves both lines unchanged and the next click picks a first line again.
    const std::optional<double> distance = ask_distance(w, QStringLiteral("面取り距離"));
    if (!distance) return;
    w.status->showMessage(w._apply_chamfer(lines->a, lines->click_a, lines->b, lines->click_b, *distance), 3000);
}

// Follows the same steps as the chamfer but stores its first line in fields of its own, so a line
// waiting there is not taken for a fillet.
void fillet_click(MainWindow& w, ToolMode, double x, double y) {
    if (!w._ctx()) return;
    const TwoLineTexts texts{QStringLiteral("[角丸] 1本目の線をクリックしてください"),
                             QStringLiteral("[角丸] 直線をクリックしてください (直線どうしに使えます)"),
                             QStringLiteral("[角丸 1/2] 1本目選択 → 2本目の線をクリック"),
                             QStringLiteral("[角丸] 同じ線です")};
    const std::optional<TwoLines> lines =
        take_two_lines(w, x, y, w.progress._fillet_a, w.progress._fillet_a_click, texts);
    if (!lines) return;
    const std::optional<double> radius = ask_distance(w, QStringLiteral("角丸 半径"));
    if (!radius) return;
    w.status->showMessage(w._apply_fillet(lines->a, lines->click_a, lines->b, lines->click_b, *radius), 3000);
}

} // namespace pelmio
