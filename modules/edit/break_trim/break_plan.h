#pragma once
// The two break operations on one LINE, ARC, CIRCLE or LWPOLYLINE: erase the
// part between the intersections on either side of a click, or the part
// between two picked points. Also what the break tools' preview needs: cut
// positions, the span a click would erase and its outline. Plans only: the
// caller deletes the entity and adds the remaining pieces as one undo step.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dxf/entities/factories.h"
#include "dxf/model/entity.h"
#include "modules/edit/break_trim/curve.h"
#include "modules/edit/break_trim/curve_index.h"

namespace pelmio::break_trim {

inline constexpr const char* NO_CUT_MESSAGE =
    "交点が無いので、消す範囲を決められません（線ごと消すときは削除モード）";
inline constexpr const char* ONE_CUT_MESSAGE =
    "交点が 1 つしか無いので、消す範囲を決められません（円と閉じた折れ線は、交点が 2 つ以上要ります）";
inline constexpr const char* CIRCLE_ONE_POINT_MESSAGE =
    "円は 1 点では切れません。消し始めと消し終わりに、別の点を指してください";
inline constexpr const char* END_POINT_MESSAGE = "線の端では切れません。線の途中の点を指してください";

/// One break: the recipes of what remains (none when the whole entity goes),
/// the length erased and the erased span (none when the plan only cuts).
struct Plan {
    std::vector<dxf::Recipe> specs;
    double removed = 0.0;
    std::optional<Span> span;
    Curve curve;
};

/// A plan, or nothing and the reason for the user.
using PlanOrReason = std::pair<std::optional<Plan>, std::string>;

/// Ascending, de-duplicated positions where the cutters meet the curve. An
/// index built for this curve is reused; one built for another is ignored.
std::vector<double> cut_positions(const Curve& curve, const std::vector<CurvePiece>& cutters,
                                  std::optional<double> tol = std::nullopt, const CurveIndex* index = nullptr);
/// The span a click at s_click erases between the cut positions, or nothing.
std::optional<Span> span_by_click(const Curve& curve, const std::vector<double>& cuts, double s_click,
                                  std::optional<double> tol = std::nullopt);
/// The span between two positions; on a closed curve the counter-clockwise side from sa to sb.
Span span_by_two_points(const Curve& curve, double sa, double sb);
/// The open curves that remain after erasing s0 … s1; none shorter than tol.
std::vector<Curve> remove_span(const Curve& curve, double s0, double s1, std::optional<double> tol = std::nullopt);
/// The curves after a cut at s without erasing; nothing at an end or on a circle.
std::optional<std::vector<Curve>> split_at(const Curve& curve, double s, std::optional<double> tol = std::nullopt);
/// Points tracing s0 … s1 for the preview, arcs in steps of at most step_deg.
std::vector<Vec2> outline(const Curve& curve, double s0, double s1, double step_deg = 6.0);

/// Break by click: `cutters` from `cutter_segs` of the entities around.
PlanOrReason plan_break_by_click(const dxf::Entity& entity, const std::vector<CurvePiece>& cutters, Vec2 click);
/// Break between two points (the same point twice only cuts).
PlanOrReason plan_break_two_points(const dxf::Entity& entity, Vec2 pa, Vec2 pb);

} // namespace pelmio::break_trim
