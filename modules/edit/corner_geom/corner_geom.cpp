#include "modules/edit/corner_geom/corner_geom.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "dxf/math/angles.h"
#include "dxf/math/intersect.h"

namespace pelmio::corner_geom {

namespace {

using dxf::Vec2;

constexpr double EPS = 1e-09;

Vec2 xy(const Vec3& p) { return {p.x, p.y}; }

bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

/// Which end of one line moves to the crossing `at`.
CornerEnd moving_end(const Vec3& s, const Vec3& e, const Vec3& click, const Vec3& at) {
    const Vec2 u = (xy(e) - xy(s)).normalized();
    const double ss = (xy(s) - xy(at)).dot(u);
    const double ee = (xy(e) - xy(at)).dot(u);
    const double cc = (xy(click) - xy(at)).dot(u);
    bool move_start = false;
    if (ss < -EPS && ee > EPS && std::abs(cc) > EPS) {
        // The line runs through the crossing: the clicked side stays.
        move_start = cc >= 0.0;
    } else {
        move_start = std::abs(ss) < std::abs(ee);
    }
    const Vec3& stays = move_start ? e : s;
    if ((stays - at).magnitude() <= EPS) throw CornerError("接続後の直線の長さがありません");
    return {move_start ? "start" : "end", at};
}

/// Refuses points that are not numbers and lines off one plane; the lines' height.
double common_height(const Vec3& start_a, const Vec3& end_a, const Vec3& start_b, const Vec3& end_b) {
    for (const Vec3& p : {start_a, end_a, start_b, end_b})
        if (!finite(p)) throw CornerError("座標が数ではありません");
    const double z = start_a.z;
    for (const Vec3& p : {end_a, start_b, end_b})
        if (std::abs(p.z - z) > 1e-08) throw CornerError("同じ高さの平面上にある直線を選んでください");
    return z;
}

/// One line of a fillet: the end that moves, and the unit direction from the
/// crossing towards the end that stays with that end's distance.
struct FilletSide {
    std::string which;
    Vec2 keep_dir;
    double reach = 0.0;
};

FilletSide fillet_side(Vec2 s, Vec2 e, Vec2 at) {
    const double ds = s.distance(at), de = e.distance(at);
    const bool move_start = ds < de;
    const Vec2 stays = move_start ? e : s;
    const double reach = stays.distance(at);
    if (reach < 1e-12) throw CornerError("半径が計算できません");
    return {move_start ? "start" : "end", (stays - at) * (1.0 / reach), reach};
}

/// Degrees of a direction, in [0, 360).
double degrees(Vec2 v) {
    const double d = std::atan2(v.y, v.x) * 180.0 / dxf::PI;
    return d < 0.0 ? d + 360.0 : d;
}

/// Lines closer to parallel than this (sine of their angle) make no corner.
constexpr double PARALLEL = 1e-10;

} // namespace

std::optional<Vec2> corner_crossing(const dxf::Segment& a, const dxf::Segment& b) {
    return dxf::line_intersection(a, b, PARALLEL);
}

std::pair<CornerEnd, CornerEnd> corner_endpoints(Vec3 start_a, Vec3 end_a, Vec3 click_a, Vec3 start_b, Vec3 end_b,
                                                 Vec3 click_b) {
    const double z = common_height(start_a, end_a, start_b, end_b);
    // A click off the plane means nothing for the side it picks; only its x and y must be numbers.
    for (const Vec3& c : {click_a, click_b})
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) throw CornerError("座標が数ではありません");
    const dxf::Segment a{xy(start_a), xy(end_a)}, b{xy(start_b), xy(end_b)};
    if (a.length() <= EPS || b.length() <= EPS) throw CornerError("長さのない直線は接続できません");
    const std::optional<Vec2> crossing = corner_crossing(a, b);
    if (!crossing) throw CornerError("平行な直線は接続できません");
    const Vec3 at{crossing->x, crossing->y, z};
    if (!finite(at)) throw CornerError("交点が計算できません");
    // Both lines lie at height z, so the crossing is measured in 3-D against ends at that height.
    return {moving_end(start_a, end_a, Vec3{click_a.x, click_a.y, z}, at),
            moving_end(start_b, end_b, Vec3{click_b.x, click_b.y, z}, at)};
}

FilletCorner fillet_corner(Vec3 start_a, Vec3 end_a, Vec3 start_b, Vec3 end_b, double radius) {
    const double z = common_height(start_a, end_a, start_b, end_b);
    const std::optional<Vec2> crossing = corner_crossing({xy(start_a), xy(end_a)}, {xy(start_b), xy(end_b)});
    if (!crossing) throw CornerError("線が平行です");
    const Vec2 at = *crossing;
    const FilletSide a = fillet_side(xy(start_a), xy(end_a), at);
    const FilletSide b = fillet_side(xy(start_b), xy(end_b), at);
    // The lines are not parallel, so the kept directions make an angle strictly between 0° and 180°.
    const double theta = std::acos(std::clamp(a.keep_dir.dot(b.keep_dir), -1.0, 1.0));
    const double tangent = radius / std::tan(theta / 2.0);
    if (!std::isfinite(tangent)) throw CornerError("半径が計算できません");
    // Past the end that stays the cut line would run backwards.
    if (tangent >= a.reach || tangent >= b.reach) throw CornerError("半径が大きすぎます");
    const Vec2 ta = at + a.keep_dir * tangent, tb = at + b.keep_dir * tangent;
    Vec2 normal{-a.keep_dir.y, a.keep_dir.x};
    if (normal.dot(tb - ta) < 0.0) normal = normal * -1.0;
    const Vec2 centre = ta + normal * radius;
    // Arcs run counter-clockwise: from b's tangent point to a's when b lies counter-clockwise of a.
    const bool b_after_a = a.keep_dir.det(b.keep_dir) > 0.0;
    const double to_a = degrees(ta - centre), to_b = degrees(tb - centre);
    return {{a.which, {ta.x, ta.y, z}},
            {b.which, {tb.x, tb.y, z}},
            {centre.x, centre.y, z},
            radius,
            b_after_a ? to_b : to_a,
            b_after_a ? to_a : to_b};
}

} // namespace pelmio::corner_geom
