#include "modules/corner_geom/corner_geom.h"

#include <cmath>
#include <initializer_list>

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

/// Lines closer to parallel than this (sine of their angle) make no corner.
constexpr double PARALLEL = 1e-10;

} // namespace

std::optional<Vec2> corner_crossing(const dxf::Segment& a, const dxf::Segment& b) {
    return dxf::line_intersection(a, b, PARALLEL);
}

std::pair<CornerEnd, CornerEnd> corner_endpoints(Vec3 start_a, Vec3 end_a, Vec3 click_a, Vec3 start_b, Vec3 end_b,
                                                 Vec3 click_b) {
    for (const Vec3& p : {start_a, end_a, start_b, end_b})
        if (!finite(p)) throw CornerError("座標が数ではありません");
    // A click off the plane means nothing for the side it picks; only its x and y must be numbers.
    for (const Vec3& c : {click_a, click_b})
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) throw CornerError("座標が数ではありません");
    const double z = start_a.z;
    for (const Vec3& p : {end_a, start_b, end_b})
        if (std::abs(p.z - z) > 1e-08) throw CornerError("同じ高さの平面上にある直線を選んでください");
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

} // namespace pelmio::corner_geom
