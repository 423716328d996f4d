/*
 * Turns successive clicks into a circle or an arc and previews the shape in between. press
 * collects points in the host's tool_points until the mode has enough, then construct builds the
 * command from them. A point that yields no shape is taken back out and asked for again. move
 * reads the same points and lets circle_arc_ghost treat the cursor as the next one, through the
 * same geometry functions that construct calls.
 */
#include "app/tools/circle_arc_tools.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/canvas/overlays.h"
#include "app/tools/draw_steps.h"
#include "app/tools/tool_clicks.h"
#include "modules/geom/circle_arc_geom/circle_arc_geom.h"

namespace pelmio {
namespace {

using draw_steps::at_text;
using draw_steps::xy;
using draw_steps::xyz;

// The wording and click count of one mode. labels[k] names the point expected when k points are
// already held, so a mode with two clicks leaves its third label empty.
struct CircleArcSteps {
    const char* shape;
    std::size_t need;
    std::array<const char*, 3> labels;
    const char* tail;
};

// The returned entries are static, so callers may hold the reference. A mode other than the two
// tested gets the texts of the three-point circle.
const CircleArcSteps& circle_arc_steps(ToolMode tool) {
    static const CircleArcSteps circle_2p{"円", 2, {"直径の片方の端", "反対側の端", ""},
                                     " | 数値入力: 直径 (例: 1000) / 直径<角度 / dx,dy"};
    static const CircleArcSteps circle_3p{"円", 3, {"1 点目", "2 点目", "3 点目"},
                                     " | 数値入力: 長さ<角度 / dx,dy"};
    static const CircleArcSteps arc_3p{"円弧", 3, {"始点", "通過点", "終点"},
                                  " | 数値入力: 長さ<角度 / dx,dy"};
    if (tool == ToolMode::CIRCLE_2P) return circle_2p;
    if (tool == ToolMode::ARC_3P) return arc_3p;
    return circle_3p;
}

QString u8(const char* text) { return QString::fromUtf8(text); }

// Begins with moveTo, so the line stays separate from whatever the path already holds.
void add_polyline(QPainterPath& path, const std::vector<dxf::Vec2>& points) {
    if (points.empty()) return;
    path.moveTo(points.front().x, points.front().y);
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x, points[i].y);
}

} // namespace

/// The shape the points give: its command and the result text, or the reason why none.
struct CircleArcTool::Construction {
    CommandPtr command;
    QString done;
    QString reason;
};

// Expects as many points as the mode needs. The third is read after the two-point branch has
// returned, as that mode holds just two.
CircleArcTool::Construction CircleArcTool::construct(const std::vector<dxf::Vec3>& points) {
    const dxf::Vec2 p1 = xy(points[0]), p2 = xy(points[1]);
    if (mode_ == ToolMode::CIRCLE_2P) {
        const std::optional<dxf::Circle> c = circle_from_2_points(p1, p2);
        if (!c) return {nullptr, {}, QStringLiteral("2 点が同じ位置な")};
        return {add_command("add_circle", {xyz(c->center), c->radius}),
                QStringLiteral("直径 %1").arg(number_text(2.0 * c->radius)), {}};
    }
    const QString collinear = QStringLiteral("3 点が一直線に並んでいる");
    const dxf::Vec2 p3 = xy(points[2]);
    if (mode_ == ToolMode::ARC_3P) {
        const std::optional<ClickedArc> a = arc_from_3_points(p1, p2, p3);
        if (!a) return {nullptr, {}, collinear};
        return {add_command("add_arc", {xyz(a->center), a->radius, a->start_angle, a->end_angle}),
                QStringLiteral("半径 %1").arg(number_text(a->radius)), {}};
    }
    const std::optional<dxf::Circle> c = circle_from_3_points(p1, p2, p3);
    if (!c) return {nullptr, {}, collinear};
    return {add_command("add_circle", {xyz(c->center), c->radius}),
            QStringLiteral("半径 %1").arg(number_text(c->radius)), {}};
}

void CircleArcTool::refuse_point(const std::vector<dxf::Vec3>& points, const QString& reason) {
    const CircleArcSteps& t = circle_arc_steps(mode_);
    const std::size_t k = points.size();
    // The refused point is not among the points here, so the ortho anchor returns to the last
    // accepted one and the next click is measured from there.
    if (k > 0) host_.set_ortho_anchor(xy(points.back()));
    host_.show_status(QStringLiteral("[%1 %2/%3] %4ので、%5を描けません。%6を選び直してください | Esc: 中止")
                          .arg(tool_display_name(mode_))
                          .arg(k + 1)
                          .arg(t.need)
                          .arg(reason, u8(t.shape), u8(t.labels[std::min<std::size_t>(k, 2)])));
    host_.prompt_number();
}

void CircleArcTool::press(dxf::Vec2 at) {
    const CircleArcSteps& t = circle_arc_steps(mode_);
    std::vector<dxf::Vec3>& points = host_.tool_points();
    // Compares with the previous point alone. A third click back on the first point passes this
    // test and is left to the construction to judge.
    if (!points.empty() && xy(points.back()).distance(at) <= SAME_POINT_TOL)
        return refuse_point(points, QStringLiteral("前の点と同じ位置な"));
    points.push_back(xyz(at));
    if (points.size() < t.need) {
        // The message pairs the point just placed with the one to come. After the first click of a
        // three-point circle, kept is 1, so it shows 2/3, names "1 点目" with its coordinates and
        // asks for "2 点目".
        const std::size_t kept = points.size();
        anchor_and_prompt(at, QStringLiteral("[%1 %2/%3] %4 (%5) → %6をクリック%7")
                                  .arg(tool_display_name(mode_))
                                  .arg(kept + 1)
                                  .arg(t.need)
                                  .arg(u8(t.labels[kept - 1]), at_text(at.x, at.y), u8(t.labels[kept]), u8(t.tail)));
        return;
    }
    const Construction shape = construct(points);
    if (!shape.command) {
        // Just the last point is dropped, so the user picks that one again. With (0,0), (5,0) and
        // (10,0) the first two stay and the prompt asks for 3/3.
        points.pop_back();
        return refuse_point(points, shape.reason);
    }
    // The command and result text are complete by now, so nothing below needs the collected points
    // any more.
    end_shape();
    add_shape(shape.command,
              QStringLiteral("[%1] %2を作成しました (%3) — 続けて%4をクリック | Esc: 終了")
                  .arg(tool_display_name(mode_), u8(t.shape), shape.done, u8(t.labels[0])),
              0);
}

bool CircleArcTool::move(dxf::Vec2 at) {
    const std::vector<dxf::Vec3>& points = host_.tool_points();
    // Returns false when there is nothing to show, that is without a preview or before the first
    // click.
    ToolPreview* preview = host_.preview();
    if (!preview || points.empty()) return false;
    preview->show_path(circle_arc_ghost(mode_, points, at));
    return true;
}

QPainterPath circle_arc_ghost(ToolMode tool, const std::vector<dxf::Vec3>& points, dxf::Vec2 cursor) {
    QPainterPath path;
    if (points.empty()) return path;
    const dxf::Vec2 c = cursor;
    const dxf::Vec2 p1 = xy(points[0]);
    if (tool == ToolMode::CIRCLE_2P) {
        const std::optional<dxf::Circle> circle = circle_from_2_points(p1, c);
        if (!circle) return path;
        path.addEllipse(QPointF(circle->center.x, circle->center.y), circle->radius, circle->radius);
        // The diameter is drawn as a guide through the preview circle; the click adds the circle
        // alone.
        add_polyline(path, {p1, c});
        return path;
    }
    if (points.size() == 1) {
        add_polyline(path, {p1, c});
        return path;
    }
    const dxf::Vec2 p2 = xy(points[1]);
    // Nearly collinear points give an enormous radius, so the limit grows with the largest
    // distance between them. A span of 100 allows a radius up to 1,000,000, and beyond that the
    // points are joined by straight lines. construct has no such limit, so a click can still add
    // the shape.
    const double span = std::max({p1.distance(p2), p2.distance(c), p1.distance(c)});
    const double largest = span * CIRCLE_ARC_GHOST_MAX_RATIO;
    if (tool == ToolMode::CIRCLE_3P) {
        const std::optional<dxf::Circle> circle = circle_from_3_points(p1, p2, c);
        if (circle && circle->radius <= largest)
            path.addEllipse(QPointF(circle->center.x, circle->center.y), circle->radius, circle->radius);
        else add_polyline(path, {p1, p2, c});
        return path;
    }
    const std::optional<ClickedArc> clicked = arc_from_3_points(p1, p2, c);
    if (!clicked || clicked->radius > largest) {
        add_polyline(path, {p1, p2, c});
        return path;
    }
    const dxf::Arc arc = clicked->arc();
    // Splits the arc into steps of at most about 5 degrees, with no fewer than two. A sweep of 92
    // degrees gives 18 + 1 = 19 steps and so 20 points, as the loop includes both ends.
    const int n = std::max(2, static_cast<int>(arc.sweep * dxf::RAD_TO_DEG / 5.0) + 1);
    std::vector<dxf::Vec2> along;
    along.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) along.push_back(arc.at(arc.start + arc.sweep * i / n));
    add_polyline(path, along);
    return path;
}

void add_circle_arc_tools(ToolRegistry& tools, ToolHost& host) {
    // The mode is fixed when a tool is built, so each mode is registered with an object of its
    // own.
    for (const ToolMode mode : {ToolMode::CIRCLE_2P, ToolMode::CIRCLE_3P, ToolMode::ARC_3P})
        tools.add(mode, std::make_unique<CircleArcTool>(host, mode));
}

} // namespace pelmio
