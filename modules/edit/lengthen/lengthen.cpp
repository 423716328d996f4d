/*
 * Works out how a line, an arc or an open polyline changes length at one end. plan_lengthen reads
 * the geometry, picks the end from the click, and has target_length turn method and value into a
 * length that a helper then applies to the point or angle. Clicks on arcs and polylines are first
 * taken into the entity's own coordinates, where their geometry is stored. Refusals are thrown as
 * LengthenError, so a plan that is returned is filled in for its kind.
 */
#include "modules/edit/lengthen/lengthen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/math/angles.h"
#include "dxf/math/ocs.h"
#include "dxf/math/shapes.h"
#include "modules/geom/pick_geom/entity_reads.h"

namespace pelmio::lengthen {

namespace {

namespace ids = dxf::type_ids;

const char* const ZERO_OR_LESS = "長さが 0 以下になります";
const char* const ZERO_LINE = "長さ 0 の線は、伸ばす向きが決まらないので変えられません";
const char* const TOO_FEW_VERTICES = "頂点が 2 つ未満の折れ線は長さを変えられません";

std::string one_decimal(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Brings an angle into [0, 360). fmod keeps the sign, so -90 stays -90 and then becomes 270. A
// tiny negative such as -1e-20 rounds to exactly 360 in the addition, which the last line turns
// into 0.
double mod360(double a) {
    double r = std::fmod(a, 360.0);
    if (r < 0) r += 360.0;
    return r >= 360.0 ? 0.0 : r;
}

/// The world click in the entity's own coordinates: mirrored for −Z, through the OCS for a tilt.
Vec2 click_in_entity(const dxf::Entity& e, Vec2 click) {
    try {
        const std::optional<Vec3> ext = stored_point(e, dxf::keys::common.EXTRUSION);
        if (!ext) return click;
        // For an extrusion of (0, 0, -1) the OCS x axis is world -x, so flipping x is the whole
        // conversion.
        if (std::abs(ext->x) < 1e-09 && std::abs(ext->y) < 1e-09) return ext->z < 0 ? Vec2{-click.x, click.y} : click;
        const Vec3 own = dxf::OCS(*ext).from_wcs(Vec3{click.x, click.y, 0.0});
        return {own.x, own.y};
    } catch (const std::exception&) {
        // The click decides which end moves, not how far, so an error here is logged and the raw
        // click used.
        log_caught("lengthen", "the click could not be turned into the entity's coordinates");
        return click;
    }
}

} // namespace

// From a length of 200, a delta of -50 gives 150, a total of 300 gives 300 and 150 percent gives
// 300. Non-finite input is refused first because a NaN would slip through the <= tests below.
double target_length(double current, std::string_view method, double value) {
    if (!std::isfinite(current) || !std::isfinite(value))
        throw LengthenError("長さの値を読めません。数値を入れてください");
    double next = 0.0;
    if (method == METHOD_DELTA) {
        next = current + value;
        if (next <= EPS)
            throw LengthenError("いまの長さ " + one_decimal(current) + " mm から " + one_decimal(std::abs(value)) +
                                " mm 縮めると、長さが 0 以下になります。縮める量を小さくしてください");
    } else if (method == METHOD_TOTAL) {
        next = value;
        if (next <= EPS) throw LengthenError("全体の長さは 0 より大きい値を入れてください");
    } else if (method == METHOD_PERCENT) {
        if (value <= EPS) throw LengthenError("割合は 0 より大きい値を入れてください (100 で今の長さのまま)");
        next = current * value / 100.0;
        if (next <= EPS) throw LengthenError("長さが 0 以下になります。割合を大きくしてください");
    } else {
        throw LengthenError("長さの変え方が分かりません: " + std::string(method));
    }
    // The tolerance grows with the length: at 1000 a change of up to 1e-06 counts as none, at 1 or
    // less 1e-09.
    if (std::abs(next - current) <= EPS * std::max(1.0, std::abs(current)))
        throw LengthenError("長さが変わりません (今の長さと同じ値です)");
    return next;
}

std::string nearer_end(Vec2 point, Vec2 start, Vec2 end) {
    return point.distance(start) < point.distance(end) ? "start" : "end";
}

double line_length(Vec3 start, Vec3 end) { return (end - start).magnitude(); }

// Scales the line about the end that stays. From (0,0,0) to (100,0,0) with a new length of 150,
// moving the end gives x = 150 and moving the start gives x = -50. A which other than "start"
// means the end.
Vec3 lengthen_line(Vec3 start, Vec3 end, std::string_view which, double new_length) {
    const double cur = line_length(start, end);
    if (cur <= EPS) throw LengthenError(ZERO_LINE);
    if (new_length <= EPS) throw LengthenError(ZERO_OR_LESS);
    const double k = new_length / cur;
    const bool at_start = which == "start";
    const Vec3 fixed = at_start ? end : start;
    const Vec3 moving = at_start ? start : end;
    return fixed + (moving - fixed) * k;
}

// From 350 to 10 degrees the difference of -340 becomes a sweep of 20. A full circle comes out of
// mod360 as 0, hence the replacement by 360.
double arc_sweep(double start_angle, double end_angle) {
    const double sweep = mod360(end_angle - start_angle);
    return sweep <= EPS ? 360.0 : sweep;
}

double arc_length(double radius, double start_angle, double end_angle) {
    return std::abs(radius) * arc_sweep(start_angle, end_angle) * dxf::PI / 180.0;
}

Vec2 arc_point(Vec2 center, double radius, double angle) {
    const double a = angle * dxf::PI / 180.0;
    return center + Vec2{radius * std::cos(a), radius * std::sin(a)};
}

// Turns the length into a sweep and measures it from the angle that stays. With radius 10 and
// angles 0 to 90, a new length of 31.416 is a sweep of 180: moving the end gives 180, moving the
// start gives 90 - 180 = -90, so 270.
double lengthen_arc(double radius, double start_angle, double end_angle, std::string_view which,
                    double new_length) {
    const double r = std::abs(radius);
    if (r <= EPS) throw LengthenError("半径 0 の円弧は長さを変えられません");
    if (new_length <= EPS) throw LengthenError(ZERO_OR_LESS);
    const double sweep = new_length / r * 180.0 / dxf::PI;
    // At a full turn the moved angle would land on the fixed one, and beyond it the arc would read
    // as a short one. The margin of 1e-06 degrees keeps rounding away from that point.
    if (sweep >= ARC_SWEEP_LIMIT - 1e-06)
        throw LengthenError("円弧は 1 周 (360°) を超えられません。この円弧の長さは " +
                            one_decimal(r * dxf::TAU) + " mm 未満にしてください");
    return which == "start" ? mod360(end_angle - sweep) : mod360(start_angle + sweep);
}

std::string polyline_end_for_click(const PolylinePoints& points, Vec2 click) {
    const std::size_t n = points.size();
    if (n < 2) throw LengthenError(TOO_FEW_VERTICES);
    const auto xy = [&points](std::size_t i) { return Vec2{points[i].x, points[i].y}; };
    // The single segment is both first and last, so the nearer vertex decides.
    if (n == 2) return nearer_end(click, xy(0), xy(1));
    std::size_t best = 0;
    double best_d = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double d = dxf::Segment{xy(i), xy(i + 1)}.distance(click, EPS);
        // A later segment must be nearer by more than 1e-12, so a click at a shared vertex goes to
        // the earlier one.
        if (i == 0 || d < best_d - 1e-12) {
            best = i;
            best_d = d;
        }
    }
    // With five vertices the segments are 0 to 3: 0 means start, 3 means end, 1 and 2 are refused.
    // A click on segment 0 close to its inner vertex still means start.
    if (best == 0) return "start";
    if (best == n - 2) return "end";
    throw LengthenError("折れ線は、最初か最後の線分だけ長さを変えられます。端の線分をクリックしてください");
}

// Method and value act on the end segment alone, not on the whole polyline. A last segment from
// (0,0) to (10,0) with a delta of 5 gives the factor 15 / 10 and puts the last vertex at (15,0).
PolylineChange lengthen_polyline(const PolylinePoints& points, std::string_view which, std::string_view method,
                                 double value) {
    const std::size_t n = points.size();
    if (n < 2) throw LengthenError(TOO_FEW_VERTICES);
    const bool at_start = which == "start";
    const std::size_t moving = at_start ? 0 : n - 1;
    const std::size_t fixed = at_start ? 1 : n - 2;
    // A vertex holds the bulge of the segment that leaves it, so the last segment's bulge is on
    // the second to last vertex.
    const double bulge = at_start ? points[0].bulge : points[n - 2].bulge;
    if (std::abs(bulge) > 1e-12)
        throw LengthenError("この折れ線の端は円弧の線分です。長さ変更は直線の線分だけに使えます");
    const Vec2 from{points[fixed].x, points[fixed].y};
    const Vec2 to{points[moving].x, points[moving].y};
    const double cur = from.distance(to);
    if (cur <= EPS) throw LengthenError("長さ 0 の線分は、伸ばす向きが決まらないので変えられません");
    const double next = target_length(cur, method, value);
    PolylinePoints out = points;
    const Vec2 p = from + (to - from) * (next / cur);
    out[moving].x = p.x;
    out[moving].y = p.y;
    return {std::move(out), cur, next};
}

LengthenPlan plan_lengthen(const dxf::EntityPtr& entity, Vec2 click, std::string_view method, double value) {
    if (!entity) throw LengthenError("線か円弧をクリックしてください");
    const dxf::Entity& e = *entity;
    LengthenPlan plan;
    switch (e.type_id()) {
    case ids::LINE: {
        const Vec3 start = attr_point(e, dxf::keys::line.START, {});
        const Vec3 end = attr_point(e, dxf::keys::line.END, {});
        const double cur = line_length(start, end);
        if (cur <= EPS) throw LengthenError(ZERO_LINE);
        plan.kind = "LINE";
        // A LINE is stored in world coordinates, so the click needs no conversion.
        plan.which = nearer_end(click, {start.x, start.y}, {end.x, end.y});
        plan.old_length = cur;
        plan.new_length = target_length(cur, method, value);
        plan.old_point = plan.which == "start" ? start : end;
        plan.new_point = lengthen_line(start, end, plan.which, plan.new_length);
        return plan;
    }
    case ids::ARC: {
        const Vec3 c = attr_point(e, dxf::keys::arc.CENTER, {});
        const double r = attr_double(e, dxf::keys::arc.RADIUS, 0.0);
        const double a = attr_double(e, dxf::keys::arc.START_ANGLE, 0.0);
        const double b = attr_double(e, dxf::keys::arc.END_ANGLE, 360.0);
        const double cur = arc_length(r, a, b);
        const Vec2 own = click_in_entity(e, click);
        plan.kind = "ARC";
        plan.which = nearer_end(own, arc_point({c.x, c.y}, r, a), arc_point({c.x, c.y}, r, b));
        plan.old_length = cur;
        plan.new_length = target_length(cur, method, value);
        plan.old_angle = plan.which == "start" ? a : b;
        plan.new_angle = lengthen_arc(r, a, b, plan.which, plan.new_length);
        return plan;
    }
    case ids::LWPOLYLINE: {
        const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&e);
        if (attr_int(e, dxf::keys::lwpolyline.FLAGS, 0) & 1)
            throw LengthenError(
                "閉じた折れ線は端が無いので、長さ変更の対象外です (線・円弧・開いた折れ線に使えます)");
        // If the cast fails the list stays empty and polyline_end_for_click refuses it.
        PolylinePoints points = lw ? lw->vertices() : PolylinePoints{};
        const Vec2 own = click_in_entity(e, click);
        plan.kind = "LWPOLYLINE";
        plan.which = polyline_end_for_click(points, own);
        PolylineChange change = lengthen_polyline(points, plan.which, method, value);
        plan.old_length = change.old_length;
        plan.new_length = change.new_length;
        plan.old_points = std::move(points);
        plan.new_points = std::move(change.points);
        return plan;
    }
    case ids::CIRCLE:
        throw LengthenError("円は端が無いので、長さ変更の対象外です (線・円弧・開いた折れ線に使えます)");
    default:
        throw LengthenError("この図形は長さ変更の対象外です (線・円弧・開いた折れ線に使えます)");
    }
}

} // namespace pelmio::lengthen
