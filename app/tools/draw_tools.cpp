/*
 * Turns clicks into drawing commands, one tool class per way of gathering points. A press records
 * its point in the host's list or, for centre points, in the tool's own; the last one copies what
 * it needs, resets the shared state through end_shape and has the host run one command, after
 * which the tool is ready for the next shape. Moves only draw a preview and return false when
 * there is none to show. Point chains differ: their presses just collect, and finish creates the
 * shape. add_draw_tools registers the tools by mode.
 */
#include "app/tools/draw_tools.h"

#include <algorithm>
#include <cmath>

#include "app/canvas/overlays.h"
#include "app/tools/draw_steps.h"
#include "app/tools/tool_clicks.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/history/document_context.h"
#include "core/history/lock_gate.h"
#include "core/base/type_names.h"
#include "modules/annotate/centerline/centerline.h"
#include "modules/draw/draw_geom/draw_geom.h"
#include "modules/geom/pick_geom/extents.h"
#include "core/edit/transforms.h"
#include "dxf/math/angles.h"

namespace pelmio {
namespace {

using draw_steps::at_text;
using draw_steps::xy;
using draw_steps::xyz;

// Gives points of two numbers each, as the "xy" format passed along with them says.
dxf::PointList xy_point_list(const std::vector<dxf::Vec2>& points) {
    dxf::PointList list;
    for (const dxf::Vec2& p : points) list.push_back({p.x, p.y});
    return list;
}

// For previews only: the polyline is closed by repeating its first point, whereas the commands get
// the bare vertices and a close flag. An empty ring stays empty, so show_outline_or_clear can tell
// that there is no shape.
std::vector<dxf::Vec2> closed_ring(std::vector<dxf::Vec2> ring) {
    if (!ring.empty()) ring.push_back(ring.front());
    return ring;
}

/// Shows the points when they make a shape, else clears: the cursor gives none.
void show_outline_or_clear(ToolPreview& preview, const std::vector<dxf::Vec2>& points) {
    if (points.empty()) preview.clear();
    else preview.show_polyline(points);
}

} // namespace

namespace draw_steps {

QString at_text(double x, double y, const char* separator) {
    return number_text(x) + QString::fromUtf8(separator) + number_text(y);
}

} // namespace draw_steps

// The returned reference is the host's own list, the one end_shape empties. Callers must copy the
// points they still need before calling end_shape.
std::vector<dxf::Vec3>& DrawTool::record_point(dxf::Vec2 at) {
    std::vector<dxf::Vec3>& points = host_.tool_points();
    points.push_back(xyz(at));
    return points;
}

// Only builds the command; nothing is drawn until the host runs it. The layer is read here, so it
// is the draw layer at the moment of the finishing click.
CommandPtr DrawTool::add_command(const char* method, RecipeArgs args,
                                 std::map<std::string, dxf::RecipeValue> options) {
    RecipeKeywords keywords;
    keywords.dxfattribs["layer"] = host_.draw_layer();
    keywords.options = std::move(options);
    DocumentContext* ctx = host_.document();
    return std::make_shared<AddEntityDirectCommand>(ctx ? ctx->doc().get() : nullptr, method, std::move(args),
                                                    std::move(keywords));
}

// The done message appears only when the host reports that the command ran; the text handed to
// run_command is the lead-in for a failure.
void DrawTool::add_shape(const CommandPtr& command, const QString& done, int timeout_ms) {
    if (host_.run_command(command, QStringLiteral("作図できませんでした: "))) host_.show_status(done, timeout_ms);
}

// Resets the three things a shape in progress leaves behind: its points, the ortho anchor and the
// preview. The presses call it before running their command, so a command that fails also leaves
// the tool ready for a new first point. Calling it twice, as happens before refuse_degenerate,
// does no harm.
void DrawTool::end_shape() {
    host_.tool_points().clear();
    host_.set_ortho_anchor(std::nullopt);
    if (ToolPreview* preview = host_.preview()) preview->clear();
}

// Shows the tool's opening prompt again, as the next click counts as a first point.
void DrawTool::refuse_degenerate() {
    end_shape();
    host_.show_status(tool_prompt(mode_));
}

// The anchor is the point the next one is constrained from, so it is set before number input is
// offered.
void DrawTool::anchor_and_prompt(dxf::Vec2 at, const QString& text, bool number_input) {
    host_.set_ortho_anchor(at);
    host_.show_status(text);
    if (number_input) host_.prompt_number();
}

// When points are invisible in this drawing, the display change and the new point run as one
// command, the display first, and batch_name names the pair. Otherwise the plain add command runs
// and batch_name is unused.
bool DrawTool::add_point(dxf::Vec2 at, const char* batch_name) {
    CommandPtr add = add_command("add_point", {xyz(at)});
    DocumentContext* ctx = host_.document();
    if (CommandPtr show = point_display_command(ctx ? ctx->doc().get() : nullptr))
        add = std::make_shared<BatchCommand>(CommandList{show, add}, batch_name);
    return host_.run_command(add, QStringLiteral("作図できませんでした: "));
}

void LineTool::press(dxf::Vec2 at) {
    std::vector<dxf::Vec3>& points = record_point(at);
    if (points.size() == 1) {
        anchor_and_prompt(at, QStringLiteral("[直線] 始点(%1) → 終点クリック | 数値入力: 長さ / 長さ<角度 / dx,dy | "
                                             "Shift=水平/垂直拘束")
                                  .arg(at_text(at.x, at.y)));
        return;
    }
    // Copied by value, because the next line empties the list that points refers to.
    const dxf::Vec2 start = xy(points.front());
    end_shape();
    if (start.distance(at) <= DEGENERATE_SIZE) return refuse_degenerate();
    add_shape(add_command("add_line", {xyz(start), xyz(at)}), QStringLiteral("直線を描きました — 続けて始点をクリック"));
}

// Exactly one recorded point means the start is set and the end is open; with any other count
// there is no line to show.
bool LineTool::move(dxf::Vec2 at) {
    const std::vector<dxf::Vec3>& points = host_.tool_points();
    ToolPreview* preview = host_.preview();
    if (!preview || points.size() != 1) return false;
    preview->show_line(points[0].x, points[0].y, at.x, at.y);
    return true;
}

// Never creates the shape: a chain has no last click of its own, so each press adds a point and
// finish decides when it is done. The count shown includes the point just clicked.
void PointChainTool::press(dxf::Vec2 at) {
    const std::size_t n = record_point(at).size();
    if (mode_ == ToolMode::SPLINE) {
        // The final false leaves out number input, which the polyline branch below does not switch
        // off.
        anchor_and_prompt(at,
                          QStringLiteral("[スプライン] %1点目 — 続けてクリック / Enter・Esc・何も無い所で右クリックで確定 "
                                         "(3点以上) / Esc はここまでの点で確定して終了 (点が足りなければ中止)")
                              .arg(n),
                          false);
        return;
    }
    anchor_and_prompt(at,
                      QStringLiteral("[ポリライン] %1頂点目 — 続けてクリック / 数値入力: 長さ<角度 / dx,dy / "
                                     "Enter・Esc・何も無い所で右クリックで確定 / Esc はここまでの点で確定して終了 "
                                     "(入力欄が出ていれば1回目は欄を閉じる)")
                          .arg(n));
}

// Joins the points and the cursor with straight segments for both modes, so a spline in progress
// is shown as its chain of points and not as the curve.
bool PointChainTool::move(dxf::Vec2 at) {
    const std::vector<dxf::Vec3>& points = host_.tool_points();
    ToolPreview* preview = host_.preview();
    if (!preview || points.empty()) return false;
    std::vector<dxf::Vec2> through;
    through.reserve(points.size() + 1);
    for (const dxf::Vec3& p : points) through.push_back(xy(p));
    through.push_back(at);
    preview->show_polyline(through);
    return true;
}

// True means a shape was due and finalize was called. With too few points, for example two in a
// spline, it returns false and leaves them in place, so the caller decides what becomes of them.
bool PointChainTool::finish() {
    const std::size_t least = mode_ == ToolMode::SPLINE ? 3 : 2;
    if (host_.tool_points().size() < least) return false;
    finalize();
    return true;
}

// Checks the counts itself, so it does not depend on finish having been called first. The two
// modes treat a short chain differently: a polyline below two points is left as it is, while a
// spline below three is dropped with a message.
void PointChainTool::finalize() {
    std::vector<dxf::Vec3>& points = host_.tool_points();
    if (!host_.document() || !host_.document()->doc()) return;
    // Taken before end_shape empties the list, because the spline's done message shows it.
    const std::size_t n = points.size();
    if (mode_ != ToolMode::SPLINE) {
        if (n < 2) return;
        // The coordinates are copied out before end_shape, since points is the host's live list.
        dxf::PointList list;
        for (const dxf::Vec3& p : points) list.push_back({p.x, p.y});
        end_shape();
        add_shape(add_command("add_lwpolyline", {list}, {{"format", std::string("xy")}}),
                  QStringLiteral("ポリラインを描きました"));
        return;
    }
    if (n < 3) {
        points.clear();
        if (ToolPreview* preview = host_.preview()) preview->clear();
        host_.show_status(QStringLiteral("[スプライン] 3点以上必要です — キャンセルしました"), DONE_MS);
        return;
    }
    dxf::PointList fit;
    for (const dxf::Vec3& p : points) fit.push_back({p.x, p.y, 0.0});
    end_shape();
    add_shape(add_command("add_spline", {fit}), QStringLiteral("スプライン 作成完了 (%1点) — 続けて点をクリック").arg(n));
}

// The first press sets the centre and the second gives the radius as its distance from there:
// centre (0, 0) and a click at (3, 4) make a radius of 5.
void CircleTool::press(dxf::Vec2 at) {
    std::vector<dxf::Vec3>& points = record_point(at);
    if (points.size() == 1) {
        anchor_and_prompt(
            at, QStringLiteral("[円] 中心(%1) → 半径点クリック | 数値入力: 半径値(例: 500)").arg(at_text(at.x, at.y)));
        return;
    }
    const dxf::Vec2 center = xy(points.front());
    end_shape();
    const double radius = center.distance(at);
    if (radius <= DEGENERATE_SIZE) return refuse_degenerate();
    add_shape(add_command("add_circle", {xyz(center), radius}), QStringLiteral("円を描きました"));
}

bool CircleTool::move(dxf::Vec2 at) {
    const std::vector<dxf::Vec3>& points = host_.tool_points();
    ToolPreview* preview = host_.preview();
    if (!preview || points.size() != 1) return false;
    preview->show_circle(points[0].x, points[0].y, xy(points[0]).distance(at));
    return true;
}

// The points come in the order centre, start, end. Both earlier presses move the anchor to the
// point just clicked, so the third one is constrained from the start point and not from the
// centre.
void ArcTool::press(dxf::Vec2 at) {
    std::vector<dxf::Vec3>& points = record_point(at);
    if (points.size() == 1) {
        anchor_and_prompt(at, QStringLiteral("[円弧] 始点をクリック (1/3) | 数値入力: 半径値"));
        return;
    }
    if (points.size() == 2) {
        anchor_and_prompt(at, QStringLiteral("[円弧] 終点をクリック (2/3) | 数値入力: 半径<角度"));
        return;
    }
    // Worked out before end_shape, because it reads the recorded points.
    const CenterArc arc = arc_by_center(xy(points[0]), xy(points[1]), at);
    end_shape();
    if (arc.radius <= DEGENERATE_SIZE) return refuse_degenerate();
    add_shape(add_command("add_arc", {xyz(arc.center), arc.radius, arc.start_angle, arc.end_angle}),
              QStringLiteral("円弧を描きました"));
}

bool ArcTool::move(dxf::Vec2 at) {
    const std::vector<dxf::Vec3>& points = host_.tool_points();
    ToolPreview* preview = host_.preview();
    if (!preview) return false;
    if (points.size() == 1) {
        preview->show_line(points[0].x, points[0].y, at.x, at.y);
        return true;
    }
    if (points.size() != 2) return false;
    const CenterArc arc = arc_by_center(xy(points[0]), xy(points[1]), at);
    // Uses the same arc_by_center as the press, so the preview matches what the click creates. The
    // preview wants the angles scaled by DEG, while add_arc takes them as they are.
    preview->show_arc(arc.center.x, arc.center.y, arc.radius, arc.start_angle * dxf::DEG, arc.end_angle * dxf::DEG);
    return true;
}

// Rectangle and revision cloud share the two corner clicks and part only in prompt, size limit and
// outline. The cloud's first click sets no anchor and offers no number input.
void CornersTool::press(dxf::Vec2 at) {
    std::vector<dxf::Vec3>& points = record_point(at);
    const bool cloud = mode_ == ToolMode::REVCLOUD;
    if (points.size() == 1) {
        if (cloud)
            host_.show_status(QStringLiteral("[雲マーク] (2/2) 対角点をクリック"));
        else
            anchor_and_prompt(at, QStringLiteral("[矩形] 角点1(%1) → 対角点クリック | 数値入力: 幅,高さ(例: 1000,2000)")
                                      .arg(at_text(at.x, at.y)));
        return;
    }
    const dxf::Vec2 a = xy(points.front());
    end_shape();
    if (!cloud) {
        // One flat side is enough to refuse: corners (0, 0) and (500, 0) have width but no height.
        if (std::abs(at.x - a.x) <= DEGENERATE_SIZE || std::abs(at.y - a.y) <= DEGENERATE_SIZE)
            return refuse_degenerate();
        add_shape(add_command("add_lwpolyline", {xy_point_list(rectangle_vertices(a, at))},
                              {{"format", std::string("xy")}, {"close", std::int64_t{1}}}),
                  QStringLiteral("矩形を描きました"));
        return;
    }
    // The cloud uses its own, fixed limit. Written as a negated "both sides are large enough", the
    // test also refuses a coordinate that is not a number, since every comparison with one is
    // false.
    if (!(std::abs(at.x - a.x) > 1e-06 && std::abs(at.y - a.y) > 1e-06)) return refuse_degenerate();
    dxf::PointList ring;
    // The five values must stay in the order that the format "xyseb" names: x, y, start width, end
    // width, bulge.
    for (const CloudVertex& v : revcloud_points(a.x, a.y, at.x, at.y))
        ring.push_back({v.x, v.y, v.start_width, v.end_width, v.bulge});
    add_shape(add_command("add_lwpolyline", {ring}, {{"format", std::string("xyseb")}, {"close", std::int64_t{1}}}),
              QStringLiteral("雲マーク 作成完了 — 続けて範囲の角をクリック"));
}

// The cloud is previewed as its plain rectangle too, without the bulges.
bool CornersTool::move(dxf::Vec2 at) {
    const std::vector<dxf::Vec3>& points = host_.tool_points();
    ToolPreview* preview = host_.preview();
    if (!preview || points.size() != 1) return false;
    preview->show_polyline(closed_ring(rectangle_vertices(xy(points[0]), at)));
    return true;
}

// The parameters are asked for before the point is recorded, so a cancelled choice leaves no stray
// point behind and goes back to SELECT. Once given they stay in params_, and the following
// polygons reuse them without asking.
void PolygonTool::press(dxf::Vec2 at) {
    if (!params_) {
        params_ = host_.ask_polygon_params();
        if (!params_) {
            host_.set_tool(ToolMode::SELECT);
            return;
        }
    }
    const PolygonParams params = *params_;
    std::vector<dxf::Vec3>& points = record_point(at);
    if (points.size() == 1) {
        anchor_and_prompt(at, QStringLiteral("[正多角形 %1角形・%2] 中心(%3) → 半径点クリック | 数値入力: 半径")
                                  .arg(params.sides)
                                  .arg(params.inscribed ? QStringLiteral("内接") : QStringLiteral("外接"))
                                  .arg(at_text(at.x, at.y, ",")));
        return;
    }
    const dxf::Vec2 center = xy(points.front());
    end_shape();
    const std::vector<dxf::Vec2> vertices = polygon_vertices(center, at, params.sides, params.inscribed);
    // No vertices is how polygon_vertices says that centre and click make no polygon, so no
    // separate distance test is needed.
    if (vertices.empty()) return refuse_degenerate();
    add_shape(add_command("add_lwpolyline", {xy_point_list(vertices)},
                          {{"format", std::string("xy")}, {"close", std::int64_t{1}}}),
              QStringLiteral("正多角形(%1角形) 作成完了 — 続けて中心をクリック").arg(params.sides));
}

// Without params_ the number of sides is unknown, so nothing can be drawn yet.
bool PolygonTool::move(dxf::Vec2 at) {
    const std::vector<dxf::Vec3>& points = host_.tool_points();
    ToolPreview* preview = host_.preview();
    if (!preview || points.size() != 1 || !params_) return false;
    show_outline_or_clear(*preview, closed_ring(polygon_vertices(xy(points[0]), at, params_->sides, params_->inscribed)));
    return true;
}

// Takes the centre, the end of the first axis and a point whose distance from the centre sets the
// second radius. The third point therefore need not lie on the second axis.
void EllipseTool::press(dxf::Vec2 at) {
    std::vector<dxf::Vec3>& points = record_point(at);
    if (points.size() == 1) {
        anchor_and_prompt(at, QStringLiteral("[楕円] (2/3) 軸1の端点をクリック | 数値入力: 半径1"));
        return;
    }
    if (points.size() == 2) {
        // The anchor goes back to the centre: the second radius is measured from there.
        anchor_and_prompt(xy(points[0]),
                          QStringLiteral("[楕円] (3/3) 軸2の半径点をクリック (中心からの距離=半径2) | 数値入力: 半径2"));
        return;
    }
    const dxf::Vec2 center = xy(points[0]), axis1 = xy(points[1]);
    end_shape();
    const std::optional<EllipseAxes> axes = ellipse_axes(center, axis1, at);
    // An empty result covers the cases where the three points make no ellipse, so nothing reaches
    // add_ellipse.
    if (!axes) return refuse_degenerate();
    add_shape(add_command("add_ellipse", {xyz(center), xyz(axes->major), axes->ratio}),
              QStringLiteral("楕円 作成完了 — 続けて中心をクリック"));
}

// Shows the first axis as a line, then the outline. When the cursor gives no outline the old one
// is cleared and the result is still true, because the tool has dealt with the move.
bool EllipseTool::move(dxf::Vec2 at) {
    const std::vector<dxf::Vec3>& points = host_.tool_points();
    ToolPreview* preview = host_.preview();
    if (!preview) return false;
    if (points.size() == 1) preview->show_line(points[0].x, points[0].y, at.x, at.y);
    else if (points.size() == 2) show_outline_or_clear(*preview, ellipse_outline(xy(points[0]), xy(points[1]), at));
    else return false;
    return true;
}

// Returns null when nothing has to change: no document, points already visible, or a mode that
// cannot be read. A missing $PDMODE, 0 or 0.0 gives the command; a mode of 2 gives null, as does a
// value that is neither an integer nor a double.
CommandPtr point_display_command(dxf::Document* doc) {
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
        // The failure is only logged: with null returned, add_point still adds the point and
        // leaves the display alone.
        log_line("作図", std::string("the point display mode could not be read: ") + e.what());
        return nullptr;
    }
    if (!invisible) return nullptr;
    return std::make_shared<SetPointDisplayCommand>(doc, 3, 0.0);
}

// Each press is a whole shape, so no point is recorded and there is nothing to reset afterwards.
void PointTool::press(dxf::Vec2 at) {
    if (add_point(at, "点"))
        host_.show_status(QStringLiteral("点を配置 (%1) — 続けてクリック / Esc: 終了").arg(at_text(at.x, at.y)));
}

// Two ways lead to a centre: a click on an entity uses that entity's centre at once, while two
// clicks on empty space use their midpoint.
void CenterPointTool::press(dxf::Vec2 at) {
    DocumentContext* ctx = host_.document();
    ctx->selected_entities.clear();
    const dxf::EntityPtr picked = host_.pick(at);
    if (picked) {
        std::optional<dxf::Vec2> center = centerline::entity_center(*picked);
        // A kind without a centre rule takes its box centre; the drawing origin would be wrong.
        if (!center) {
            // The middle of the bounding box: x from 0 to 10 and y from 0 to 4 gives (5, 2). An
            // entity without a box leaves center empty, which is reported below.
            if (const std::optional<Box> box = entity_box(*picked))
                center = dxf::Vec2{(box->xmin + box->xmax) / 2.0, (box->ymin + box->ymax) / 2.0};
        }
        host_.show_selection();
        // Picking an entity drops a first empty-space click, so the next such click starts a new
        // pair.
        pending_.clear();
        const QString type = QString::fromStdString(type_name(picked->dxftype()));
        if (!center) {
            host_.show_status(QStringLiteral("[中心点] %1 の中心を求められません | Esc: 終了").arg(type));
            return;
        }
        add_center(*center, QStringLiteral("(%1 の中心)").arg(type));
        return;
    }
    pending_.push_back(at);
    if (pending_.size() >= 2) {
        // Half the sum of both points: (0, 0) and (10, 4) give (5, 2). It is computed before
        // pending_ is cleared.
        const dxf::Vec2 mid = (pending_[0] + pending_[1]) / 2.0;
        pending_.clear();
        if (ToolPreview* preview = host_.preview()) preview->clear();
        add_center(mid, QStringLiteral("(2 点の中点)"));
        return;
    }
    host_.show_status(QStringLiteral("[中心点] 1 点目 (%1) — 2 点目をクリック → 中点に点 / 図形をクリック → "
                                     "その中心に点 | Esc: 終了")
                          .arg(at_text(at.x, at.y)));
}

// Only a waiting first click has a preview; the line runs from it to the cursor, and the new point
// would fall at its middle.
bool CenterPointTool::move(dxf::Vec2 at) {
    ToolPreview* preview = host_.preview();
    if (!preview || pending_.empty()) return false;
    preview->show_line(pending_.front().x, pending_.front().y, at.x, at.y);
    return true;
}

// Both ways of finding a centre end here; label tells the user which one was used.
void CenterPointTool::add_center(dxf::Vec2 at, const QString& label) {
    if (add_point(at, "中心点"))
        host_.show_status(QStringLiteral("中心点を追加 (%1) %2 — 続けて図形をクリック / 空白 2 点で中点 | Esc: 終了")
                              .arg(at_text(at.x, at.y), label),
                          DONE_MS);
}

// PointChainTool and CornersTool are registered twice, as separate objects whose mode selects the
// behaviour. All tools get the same host, so the points they record through it go into one place,
// unlike pending_ and params_, which belong to a single tool object.
void add_draw_tools(ToolRegistry& tools, ToolHost& host) {
    tools.add(ToolMode::LINE, std::make_unique<LineTool>(host));
    tools.add(ToolMode::POLYLINE, std::make_unique<PointChainTool>(host, ToolMode::POLYLINE));
    tools.add(ToolMode::SPLINE, std::make_unique<PointChainTool>(host, ToolMode::SPLINE));
    tools.add(ToolMode::CIRCLE, std::make_unique<CircleTool>(host));
    tools.add(ToolMode::ARC, std::make_unique<ArcTool>(host));
    tools.add(ToolMode::RECTANGLE, std::make_unique<CornersTool>(host, ToolMode::RECTANGLE));
    tools.add(ToolMode::REVCLOUD, std::make_unique<CornersTool>(host, ToolMode::REVCLOUD));
    tools.add(ToolMode::ELLIPSE, std::make_unique<EllipseTool>(host));
    tools.add(ToolMode::POLYGON, std::make_unique<PolygonTool>(host));
    tools.add(ToolMode::POINT_DRAW, std::make_unique<PointTool>(host));
    tools.add(ToolMode::CENTER_POINT, std::make_unique<CenterPointTool>(host));
}

} // namespace pelmio
