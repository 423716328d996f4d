#pragma once
// Lengthen ("長さ変更"): changes the length of a LINE, an ARC or an open
// LWPOLYLINE at the end nearer to the click, by a delta, to a total or by a
// percentage. This turns (entity, click, method, value) into a plan of the
// values before and after, or refuses with a sentence for the user; the tool
// runs the plan as one undo step. Nothing here changes the entity.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/user_error.h"
#include "core/commands/geometry_commands.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio::lengthen {

using dxf::Vec2;
using dxf::Vec3;

inline constexpr const char* METHOD_DELTA = "delta";
inline constexpr const char* METHOD_TOTAL = "total";
inline constexpr const char* METHOD_PERCENT = "percent";
/// The methods in the order the panel lists them.
inline constexpr std::array<const char*, 3> METHODS = {METHOD_DELTA, METHOD_TOTAL, METHOD_PERCENT};
/// The panel's label of each method.
inline constexpr std::array<std::pair<const char*, const char*>, 3> METHOD_LABELS = {
    {{METHOD_DELTA, "増減（mm）"}, {METHOD_TOTAL, "全体の長さ（mm）"}, {METHOD_PERCENT, "割合（%）"}}};
/// Smallest length, radius or value that counts as positive.
inline constexpr double EPS = 1e-09;
/// Degrees an arc may not reach.
inline constexpr double ARC_SWEEP_LIMIT = 360.0;

/// A refusal; its message is a complete sentence the tool shows unchanged.
class LengthenError : public UserError {
public:
    using UserError::UserError;
};

/// One change, with the values before and after.
struct LengthenPlan {
    /// "LINE", "ARC" or "LWPOLYLINE".
    std::string kind;
    /// "start" or "end": the end that changes.
    std::string which;
    /// For a polyline the lengths of its end segment.
    double old_length = 0.0;
    double new_length = 0.0;
    /// LINE: the changed end.
    std::optional<Vec3> old_point;
    std::optional<Vec3> new_point;
    /// ARC: the changed end's angle in degrees.
    std::optional<double> old_angle;
    std::optional<double> new_angle;
    /// LWPOLYLINE: the whole vertex list.
    PolylinePoints old_points;
    PolylinePoints new_points;
};

/// A polyline's new vertices and the old and new length of its changed end segment.
struct PolylineChange {
    PolylinePoints points;
    double old_length = 0.0;
    double new_length = 0.0;
};

/// The plan for a click (world x, y) on the entity (which may be null).
LengthenPlan plan_lengthen(const dxf::EntityPtr& entity, Vec2 click, std::string_view method, double value);
/// The new length by the method, refused when it would not be positive or not change.
double target_length(double current, std::string_view method, double value);
/// "start" when the point is strictly nearer (in x and y) to the start, else "end".
std::string nearer_end(Vec2 point, Vec2 start, Vec2 end);
double line_length(Vec3 start, Vec3 end);
/// The moved end: along the line's own direction (a 3-D line keeps its slope).
Vec3 lengthen_line(Vec3 start, Vec3 end, std::string_view which, double new_length);
/// The opening in degrees, in (0, 360]; equal angles are a full circle.
double arc_sweep(double start_angle, double end_angle);
double arc_length(double radius, double start_angle, double end_angle);
Vec2 arc_point(Vec2 center, double radius, double angle);
/// The new angle in degrees, in [0, 360), of the moved end; never a full turn.
double lengthen_arc(double radius, double start_angle, double end_angle, std::string_view which,
                    double new_length);
/// Which end segment of an open polyline the click chose; a middle one is refused.
std::string polyline_end_for_click(const PolylinePoints& points, Vec2 click);
/// The polyline with its first or last vertex slid along the straight end segment.
PolylineChange lengthen_polyline(const PolylinePoints& points, std::string_view which, std::string_view method,
                                 double value);

} // namespace pelmio::lengthen
