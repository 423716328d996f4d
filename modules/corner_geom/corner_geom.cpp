#include "modules/corner_geom/corner_geom.h"

#include <cmath>
#include <initializer_list>

namespace pelmio::corner_geom {

namespace {

using dxf::Vec2;

constexpr double EPS = 1e-09;

Vec2 xy(const Vec3& p) { return {p.x, p.y}; }

double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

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

} // namespace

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
    const Vec2 u = xy(end_a) - xy(start_a);
    const Vec2 v = xy(end_b) - xy(start_b);
    const double lu = u.magnitude(), lv = v.magnitude();
    if (lu <= EPS || lv <= EPS) throw CornerError("長さのない直線は接続できません");
    const double c = cross(u, v);
    if (std::abs(c) <= 1e-10 * lu * lv) throw CornerError("平行な直線は接続できません");
    const double t = cross(xy(start_b) - xy(start_a), v) / c;
    const Vec3 at{start_a.x + t * u.x, start_a.y + t * u.y, z};
    if (!finite(at)) throw CornerError("交点が計算できません");
    // Both lines lie at height z, so the crossing is measured in 3-D against ends at that height.
    return {moving_end(start_a, end_a, Vec3{click_a.x, click_a.y, z}, at),
            moving_end(start_b, end_b, Vec3{click_b.x, click_b.y, z}, at)};
}

} // namespace pelmio::corner_geom
