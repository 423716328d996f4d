// The dimension tools: each collects its clicks and hands one request to the
// host, which sizes and styles it from the dimension settings.
#include "app/dimensions/dimension_tools.h"

#include <cmath>

#include "app/dimensions/dim_place.h"
#include "app/tools/tool_clicks.h"
#include "core/history/document_context.h"
#include "core/edit/grip_points.h"
#include "core/edit/transforms.h"
#include "dxf/math/angles.h"
#include "dxf/math/intersect.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

/// Measured points closer than this are one point: no dimension can measure them.
constexpr double COINCIDENT = 1e-9;
// How long a result stays in the status bar, in milliseconds; failures stay longer. The prompts
// between clicks pass 0 instead.
constexpr int DIM_DONE_MS = 3000;
constexpr int DIM_FAILED_MS = 5000;
const QString DIM_ERROR = QStringLiteral("寸法線エラー: ");

// Accepts a null pointer and answers false, so callers can test a picked entity without checking
// it first.
bool is_circle_or_arc(const dxf::EntityPtr& e) { return e && (e->dxftype() == "CIRCLE" || e->dxftype() == "ARC"); }

dxf::PointList segment_list(const dxf::Segment& s) {
    return {{s.a.x, s.a.y, 0.0}, {s.b.x, s.b.y, 0.0}};
}

} // namespace

// The sign matters to the aligned dimension, which passes it on as "distance" so that the
// dimension line falls on the clicked side. For the line (0,0) to (10,0), the point (3,4) gives 4
// and (3,-4) gives -4. The length test keeps a line without direction away from side_distance().
double point_to_line_dist(Vec2 pt, Vec2 p1, Vec2 p2) {
    const dxf::Segment line{p1, p2};
    if (line.length() < 1e-12) return pt.distance(p1);
    return line.side_distance(pt);
}

// The number of points held by the host is the tool's whole progress: one click gives the first
// point, the second the other end, and the third the position of the dimension line.
void LinearDimensionTool::press(Vec2 at) {
    std::vector<Vec3>& points = host_.tool_points();
    points.push_back({at.x, at.y, 0.0});
    const bool linear = mode_ == ToolMode::DIM_LINEAR;
    if (points.size() == 1) {
        const QString where = number_text(at.x) + QLatin1Char(',') + number_text(at.y);
        host_.show_status((linear ? QStringLiteral("[寸法 1/3] 第1点確定(%1) → 次に第2点をクリック")
                                  : QStringLiteral("[平行寸法 1/3] 第1点確定(%1) → 次に第2点をクリック"))
                              .arg(where),
                          0);
        return;
    }
    if (points.size() == 2) {
        host_.show_status(linear ? QStringLiteral("[寸法 2/3] 第2点確定 → 寸法線を表示したい位置をクリック（離すと大きく表示）")
                                 : QStringLiteral("[平行寸法 2/3] 第2点確定 → 寸法線を表示したい位置をクリック"),
                          0);
        return;
    }
    const Vec2 p1 = points[0].xy(), p2 = points[1].xy(), p3 = points[2].xy();
    // The three points are copied out above because `points` refers to the host's own list.
    // Clearing it before place() means the next click starts a new dimension whether or not this
    // one succeeds.
    points.clear();
    place(p1, p2, p3);
}

void LinearDimensionTool::place(Vec2 p1, Vec2 p2, Vec2 dim_pos) {
    if (p1.distance(p2) < COINCIDENT) {
        host_.show_status(DIM_ERROR + QStringLiteral("2点が同じ位置です。離れた2点をクリックしてください。"),
                          DIM_FAILED_MS);
        return;
    }
    DimRequest request;
    QString done;
    if (mode_ == ToolMode::DIM_LINEAR) {
        const double dx = std::abs(p2.x - p1.x), dy = std::abs(p2.y - p1.y);
        // The longer extent decides the direction, and a tie goes to horizontal; the third click
        // has no say in it. From (0,0) to (30,10) the dimension is horizontal and measures 30;
        // from (0,0) to (10,30) it is vertical, at angle 90, and also measures 30.
        const bool horizontal = dx >= dy;
        request = {"linear_dim",
                   {{"base", Vec3(dim_pos)}, {"p1", Vec3(p1)}, {"p2", Vec3(p2)}, {"angle", horizontal ? 0.0 : 90.0}},
                   horizontal ? dx : dy,
                   {}};
        done = QStringLiteral("水平/垂直寸法 作成完了");
    } else {
        // Measures the straight distance between the points, so (0,0) to (3,4) gives 5 where the
        // linear mode would give 4.
        request = {"aligned_dim",
                   {{"p1", Vec3(p1)}, {"p2", Vec3(p2)}, {"distance", point_to_line_dist(dim_pos, p1, p2)}},
                   p1.distance(p2),
                   {}};
        done = QStringLiteral("平行寸法 作成完了");
    }
    // The completion text is shown only when the host reports success; DIM_ERROR goes along as the
    // prefix for the host's own failure message.
    if (host_.place_dimension(request, DIM_ERROR)) host_.show_status(done, DIM_DONE_MS);
}

// The document's selection is the state between clicks, not a member of the tool. An entity
// selected before the tool was entered therefore counts as the first click, and the very next
// click places the dimension.
void RadiusDimensionTool::press(Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx) return;
    // Pruned before the emptiness test, since that test decides whether this click picks or
    // places.
    host_.prune_selection();
    if (ctx->selected_entities.empty()) {
        host_.select_at(at);
        if (ctx->selected_entities.empty()) return;
        if (is_circle_or_arc(ctx->selected_entities.front())) {
            host_.show_status(QStringLiteral("寸法線位置をクリック"), 0);
        } else {
            host_.show_status(QStringLiteral("円または弧を選択してください"), 3000);
            // A wrong pick is dropped again; left selected, it would make the next click try to
            // place a dimension on it.
            ctx->selected_entities.clear();
            host_.show_selection();
        }
        return;
    }
    // Only the first selected entity is dimensioned. The selection is cleared after place()
    // whatever its outcome, so the following click picks afresh.
    const dxf::EntityPtr target = ctx->selected_entities.front();
    place(target, at);
    host_.tool_points().clear();
    ctx->selected_entities.clear();
    host_.show_selection();
}

void RadiusDimensionTool::place(const dxf::EntityPtr& e, Vec2 pos) {
    const bool diameter = mode_ == ToolMode::DIM_DIAMETER;
    const QString error = diameter ? QStringLiteral("直径寸法エラー: ") : QStringLiteral("半径寸法エラー: ");
    // The type is tested again because an entity selected beforehand has not been through the
    // check in press().
    if (!is_circle_or_arc(e) || !e->is_alive()) {
        host_.show_status(error + QStringLiteral("円または弧ではありません"), DIM_FAILED_MS);
        return;
    }
    // Refused here with the cause, before the library would refuse it while
    // drawing and leave only a general failure to show.
    const int ocs = ocs_state_of(e);
    if (ocs == 2) {
        host_.show_status(error + QStringLiteral("図面の平面から傾いた円・円弧なので、寸法を書けません。"), DIM_FAILED_MS);
        return;
    }
    // A mirrored circle (extrusion −Z) is read as drawn, so that the dimension lies on it.
    const dxf::EntityPtr view = ocs == 1 ? wcs_view(e) : e;
    const Vec2 centre = point_or_default(*view, "center");
    const double radius = number_or_default(*view, "radius", 0.0);
    // A missing radius reads as 0.0 and is refused here together with negative, infinite and NaN
    // values.
    if (!(std::isfinite(radius) && radius > 0.0)) {
        host_.show_status(error + QStringLiteral("半径が 0 以下か数値でない円・円弧なので、寸法を書けません。"),
                          DIM_FAILED_MS);
        return;
    }
    // The direction from the centre to the click, in degrees: with the centre at (0,0), a click at
    // (0,5) gives 90. A click exactly on the centre has no direction and takes 0.
    const double angle = pos.distance(centre) > 0.0
                             ? std::atan2(pos.y - centre.y, pos.x - centre.x) * 180.0 / dxf::PI
                             : 0.0;
    // The request carries the plain radius in both modes; what differs is the measured value and
    // its prefix. A radius of 5 is measured as 10 with ⌀ or as 5 with R.
    const DimRequest request{diameter ? "diameter_dim" : "radius_dim",
                             {{"center", Vec3(centre)}, {"radius", radius}, {"angle", angle}},
                             diameter ? 2.0 * radius : radius,
                             diameter ? QStringLiteral("⌀") : QStringLiteral("R")};
    if (host_.place_dimension(request, error))
        host_.show_status(diameter ? QStringLiteral("直径寸法 作成完了") : QStringLiteral("半径寸法 作成完了"), DIM_DONE_MS);
}

void AngularDimensionTool::press(Vec2 at) {
    if (!line1_ || !line2_) {
        const std::optional<LinePick> picked = host_.pick_line(at);
        if (!picked) {
            host_.show_status(
                QStringLiteral("[角度寸法] 線をクリックしてください (%1/2 本目)").arg(line1_ ? 2 : 1), 0);
            return;
        }
        const dxf::Segment segment{picked->seg_start, picked->seg_end};
        // Lines that never cross have no angle; the library would refuse
        // them only while drawing, with no word of the cause.
        if (line1_ && !dxf::line_intersection(*line1_, segment)) {
            host_.show_status(QStringLiteral("角度寸法エラー: 1本目と平行な線 (または同じ線) なので、角度を測れません。"
                                             "1本目と交わる線をクリックしてください (2/2 本目)"),
                              0);
            // The first line is kept, so the user need only click another second line.
            return;
        }
        if (!line1_) {
            line1_ = segment;
            host_.show_status(QStringLiteral("[角度寸法] (2/3) 2本目の線をクリック"), 0);
        } else {
            line2_ = segment;
            host_.show_status(QStringLiteral("[角度寸法] (3/3) 寸法(円弧)を置く位置をクリック"), 0);
        }
        return;
    }
    // Copied first because cancel() empties both members. Resetting before the request means the
    // tool is back at the first line even when placing fails.
    const dxf::Segment line1 = *line1_, line2 = *line2_;
    cancel();
    // No measured value is supplied for an angle, unlike the length requests above. The two lines
    // travel as point lists with z at 0, and the click becomes the base the arc passes to.
    const DimRequest request{"angular_dim_2l",
                             {{"base", Vec3{at.x, at.y, 0.0}}, {"line1", segment_list(line1)}, {"line2", segment_list(line2)}},
                             std::nullopt,
                             {}};
    if (host_.place_dimension(request, QStringLiteral("角度寸法エラー: ")))
        host_.show_status(QStringLiteral("角度寸法 作成完了 — 続けて1本目の線をクリック"), DIM_DONE_MS);
}

// press() calls this before each placement too, so whatever is added here must also suit a normal
// finish.
void AngularDimensionTool::cancel() {
    line1_.reset();
    line2_.reset();
}

// The paired modes share a class but get an instance each, with the mode fixed at construction, so
// the tools hold no state in common beyond the host.
void add_dimension_tools(ToolRegistry& tools, ToolHost& host) {
    for (const ToolMode mode : {ToolMode::DIM_LINEAR, ToolMode::DIM_ALIGNED})
        tools.add(mode, std::make_unique<LinearDimensionTool>(host, mode));
    for (const ToolMode mode : {ToolMode::DIM_RADIUS, ToolMode::DIM_DIAMETER})
        tools.add(mode, std::make_unique<RadiusDimensionTool>(host, mode));
    tools.add(ToolMode::DIM_ANGULAR, std::make_unique<AngularDimensionTool>(host));
}

} // namespace pelmio
