/*
 * Reads a LINE, ARC, CIRCLE or LWPOLYLINE into a Curve, cuts ranges out of it and turns open
 * curves back into recipes for new entities. curve_from_entity converts to world coordinates and
 * hands the pieces to checked, which refuses what cannot be measured. The Curve constructor then
 * fixes the cumulative lengths, and locate uses them to turn a position into a piece index and a
 * distance within that piece. point_at, range and sub build on locate, and piece_spec expects the
 * open result of sub. Data is const once built, so copies can share it.
 */
#include "modules/edit/break_trim/curve.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/math/angles.h"
#include "dxf/math/bulge.h"
#include "dxf/math/shapes.h"
#include "modules/geom/pick_geom/entity_reads.h"
#include "modules/geom/pick_geom/extents.h"

namespace pelmio::break_trim {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
namespace ids = dxf::type_ids;

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

/// x mod m in [0, m), also for negative x.
double wrap(double x, double m) {
    // fmod keeps the sign of x, so -1 mod 4 gives -1 and the addition makes it 3. For a tiny
    // negative x the addition can round up to m itself, which the last line turns into 0 to keep
    // the range half-open.
    double r = std::fmod(x, m);
    if (r < 0) r += m;
    return r >= m ? 0.0 : r;
}

/// Joins consecutive arcs of one turning sense: the parts of one arc or circle
/// taken across its start come back as one piece.
std::vector<CurvePiece> merge_arcs(const std::vector<CurvePiece>& segs) {
    std::vector<CurvePiece> out;
    out.reserve(segs.size());
    for (const CurvePiece& s : segs) {
        // Only the turning sense is compared, not centre or radius, so callers must pass parts of
        // one arc or circle. A circle of radius 1 taken from 5 to 1 arrives as a0 5 with sweep
        // 1.283 and a0 0 with sweep 1, and leaves as a0 5 with sweep 2.283.
        if (!out.empty() && s.is_arc() && out.back().is_arc() && (s.sweep() >= 0) == (out.back().sweep() >= 0)) {
            const CurvePiece& a = out.back();
            out.back() = CurvePiece::arc(a.c(), a.r(), a.a0(), a.sweep() + s.sweep(), a.w0(), s.w1());
            continue;
        }
        out.push_back(s);
    }
    return out;
}

const std::string UNREADABLE = "この図形は読めません";

/// A damaged file can hold coordinates that are not numbers; such a curve is refused as unreadable.
CurveOrReason checked(std::string kind, std::vector<CurvePiece> segs, bool closed, double z0, double z1,
                      std::optional<double> width, const char* zero_reason) {
    // Tested before the Curve is built, because its constructor drops pieces whose length is not
    // above 0. That includes NaN lengths, so a damaged piece would vanish silently instead of
    // making the entity unreadable.
    const bool ok = std::isfinite(z0) && std::isfinite(z1) && (!width || std::isfinite(*width)) &&
                    std::all_of(segs.begin(), segs.end(), [](const CurvePiece& s) { return s.is_finite(); });
    if (!ok) return {std::nullopt, UNREADABLE};
    Curve curve(std::move(kind), std::move(segs), closed, z0, z1, width);
    // Reached when every piece had length 0; the caller supplies the wording that fits its entity
    // type.
    if (!(curve.length() > 0)) return {std::nullopt, zero_reason};
    return {std::move(curve), ""};
}

} // namespace

CurvePiece CurvePiece::line(Vec2 p0, Vec2 p1, double w0, double w1) {
    CurvePiece s;
    s._kind = 'L';
    s._p0 = p0;
    s._p1 = p1;
    s._length = p0.distance(p1);
    s._w0 = w0;
    s._w1 = w1;
    return s;
}

// The end points are computed from the angles and so carry rounding. from_bulge and sub overwrite
// them where exact points are known.
CurvePiece CurvePiece::arc(Vec2 c, double r, double a0, double sweep, double w0, double w1) {
    CurvePiece s;
    s._kind = 'A';
    s._c = c;
    s._r = r;
    s._a0 = a0;
    s._sweep = sweep;
    s._p0 = c + Vec2{r * std::cos(a0), r * std::sin(a0)};
    s._p1 = c + Vec2{r * std::cos(a0 + sweep), r * std::sin(a0 + sweep)};
    s._length = std::abs(sweep) * r;
    s._w0 = w0;
    s._w1 = w1;
    return s;
}

CurvePiece CurvePiece::from_bulge(Vec2 p, Vec2 q, double bulge, double w0, double w1) {
    // Any chord longer than 0 bends.
    const std::optional<dxf::Arc> bent = dxf::bulge_edge_arc(p, q, bulge, std::numeric_limits<double>::denorm_min());
    // No arc means a straight edge, so polylines may mix both kinds freely.
    if (!bent) return line(p, q, w0, w1);
    CurvePiece s = arc(bent->center, bent->radius, bent->start, bent->sweep, w0, w1);
    // Puts the given vertices back in place of the ones recomputed through cos and sin, so
    // neighbouring edges still meet in identical coordinates.
    s._p0 = p;
    s._p1 = q;
    return s;
}

double CurvePiece::bulge() const { return is_arc() ? std::tan(_sweep / 4.0) : 0.0; }

Vec2 CurvePiece::point_at(double t) const {
    // The stored ends are returned as they are, which keeps joints exact. Handling length 0 here
    // also keeps the divisions by length and radius below from meeting a zero.
    if (_length <= 0 || t <= 0) return _p0;
    if (t >= _length) return _p1;
    if (!is_arc()) return _p0.lerp(_p1, t / _length);
    const double a = _a0 + (_sweep < 0 ? -1.0 : 1.0) * t / _r;
    return _c + Vec2{_r * std::cos(a), _r * std::sin(a)};
}

SegProjection CurvePiece::project(Vec2 p) const {
    // A piece without length is measured as a single point.
    if (_length <= 0) return {0.0, p.distance(_p0)};
    if (!is_arc()) {
        const dxf::Segment line{_p0, _p1};
        const double u = line.closest_parameter(p);
        return {u * _length, p.distance(line.at(u))};
    }
    const Vec2 v = p - _c;
    const double d = v.magnitude();
    if (d > 0) {
        // Measures the angle of p from the arc's start in the direction of travel, wrapped to one
        // turn. For a0 of 350° and a sweep of 20°, a point at 5° gives 15°, which lies within the
        // sweep, so its foot is on the arc.
        double rel = v.angle() - _a0;
        if (_sweep < 0) rel = -rel;
        rel = wrap(rel, TAU);
        const double span = std::abs(_sweep);
        if (rel <= span) return {rel * _r, std::abs(d - _r)};
        // On a full circle rounding can leave rel just past the sweep. There is no gap to fall
        // into, so it is clamped to the end instead of being measured against the end points.
        if (span >= TAU - 1e-12) return {std::min(rel, span) * _r, std::abs(d - _r)};
    }
    // Points facing the gap of an arc go to the nearer end. The centre is equally far from both
    // ends and takes the start.
    const double d0 = p.distance(_p0);
    const double d1 = p.distance(_p1);
    if (d0 <= d1) return {0.0, d0};
    return {_length, d1};
}

CurvePiece CurvePiece::sub(double t0, double t1) const {
    // Positions outside the piece are clamped to its ends, so rounding in the caller cannot extend
    // the piece.
    t0 = std::clamp(t0, 0.0, std::max(_length, 0.0));
    t1 = std::clamp(t1, 0.0, std::max(_length, 0.0));
    double wa = _w0;
    double wb = _w1;
    if (_length > 0) {
        // Widths run linearly along the length: with widths 0 to 2 over length 10, the part from 5
        // to 10 gets 1 and 2.
        wa = _w0 + (_w1 - _w0) * t0 / _length;
        wb = _w0 + (_w1 - _w0) * t1 / _length;
    }
    if (!is_arc()) return line(point_at(t0), point_at(t1), wa, wb);
    const double sigma = _sweep >= 0 ? 1.0 : -1.0;
    // Distances become angles by dividing by the radius, and sigma keeps the turning sense of the
    // original. With t0 ≤ t1 the part therefore runs the same way as the whole.
    CurvePiece s = arc(_c, _r, _a0 + sigma * t0 / _r, sigma * (t1 - t0) / _r, wa, wb);
    if (t0 <= 0) s._p0 = _p0;
    if (t1 >= _length) s._p1 = _p1;
    return s;
}

Box CurvePiece::bbox() const {
    // Larger than the arc itself in general, so a hit on this box only makes the arc a candidate.
    if (is_arc()) return {_c.x - _r, _c.y - _r, _c.x + _r, _c.y + _r};
    return {std::min(_p0.x, _p1.x), std::min(_p0.y, _p1.y), std::max(_p0.x, _p1.x), std::max(_p0.y, _p1.y)};
}

bool CurvePiece::is_finite() const {
    return finite(_p0) && finite(_p1) && finite(_c) && std::isfinite(_r) && std::isfinite(_a0) &&
           std::isfinite(_sweep) && std::isfinite(_length) && std::isfinite(_w0) && std::isfinite(_w1);
}

Curve::Curve(std::string kind, std::vector<CurvePiece> segs, bool closed, double z0, std::optional<double> z1,
             std::optional<double> const_width) {
    // Each construction allocates its own Data, and same_as compares that pointer. A curve rebuilt
    // from equal pieces therefore does not count as the same one.
    auto d = std::make_shared<Data>();
    d->kind = std::move(kind);
    d->segs.reserve(segs.size());
    for (CurvePiece& s : segs)
        if (s.length() > 0) d->segs.push_back(std::move(s));
    d->closed = closed;
    d->z0 = z0;
    d->z1 = z1.value_or(z0);
    d->const_width = const_width;
    d->cum.reserve(d->segs.size() + 1);
    d->cum.push_back(0.0);
    // cum[i] is the position where piece i starts and the last entry is the total length. The
    // leading 0 keeps length() valid when no piece is left.
    for (const CurvePiece& s : d->segs) d->cum.push_back(d->cum.back() + s.length());
    _d = std::move(d);
}

Location Curve::locate(double s) const {
    const std::vector<CurvePiece>& segs = _d->segs;
    if (segs.empty()) return {};
    const std::vector<double>& cum = _d->cum;
    if (!(s >= 0)) s = 0.0; // NaN too
    s = std::min(s, length());
    // Finds the first start beyond s and steps back one. For pieces of length 3 and 4, cum is 0,
    // 3, 7: s = 3 gives piece 1 at t 0, while s = 7 would give index 2 and is clamped to piece 1
    // at t 4.
    const auto above = std::upper_bound(cum.begin(), cum.end(), s);
    std::ptrdiff_t i = (above - cum.begin()) - 1;
    i = std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(segs.size()) - 1);
    return {static_cast<std::size_t>(i), s - cum[static_cast<std::size_t>(i)]};
}

Vec2 Curve::point_at(double s) const {
    if (_d->segs.empty()) return {};
    // Position length() wraps to 0 on a closed curve and yields the start point.
    if (_d->closed && length() > 0) s = wrap(s, length());
    const Location at = locate(s);
    return _d->segs[at.index].point_at(at.t);
}

double Curve::z_at(double s) const {
    const double len = length();
    if (len <= 0) return _d->z0;
    // Height changes linearly with arc length and is held at the end values outside the curve.
    return _d->z0 + (_d->z1 - _d->z0) * std::clamp(s, 0.0, len) / len;
}

CurveProjection Curve::project(Vec2 p) const {
    CurveProjection best{0.0, INF};
    const std::vector<CurvePiece>& segs = _d->segs;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const SegProjection pr = segs[i].project(p);
        // The strict comparison lets the earlier piece win a tie. At the start vertex of a closed
        // curve this gives position 0 rather than the full length.
        if (pr.distance < best.distance) best = {_d->cum[i] + pr.t, pr.distance};
    }
    return best;
}

Box Curve::bbox() const {
    Box box{INF, INF, -INF, -INF};
    for (const CurvePiece& s : _d->segs) {
        const Box b = s.bbox();
        box = {std::min(box.xmin, b.xmin), std::min(box.ymin, b.ymin), std::max(box.xmax, b.xmax),
               std::max(box.ymax, b.ymax)};
    }
    return box;
}

double Curve::signed_area() const {
    double twice = 0.0;
    for (const CurvePiece& s : _d->segs) {
        // The shoelace sum over the chords gives twice the area, so the segment between each arc
        // and its chord is added doubled. The unit square run counter-clockwise sums to 2 and
        // returns 1.
        twice += s.p0().det(s.p1());
        if (s.is_arc()) twice += 2.0 * dxf::Arc{s.c(), s.r(), s.a0(), s.sweep()}.segment_area();
    }
    return twice / 2.0;
}

std::vector<CurvePiece> Curve::range(double s0, double s1) const {
    std::vector<CurvePiece> out;
    // Written so that a NaN position also returns no pieces.
    if (!(s1 - s0 > 0)) return out;
    const Location a = locate(s0);
    const Location b = locate(s1);
    for (std::size_t i = a.index; i <= b.index; ++i) {
        const CurvePiece& seg = _d->segs[i];
        const double t0 = i == a.index ? a.t : 0.0;
        const double t1 = i == b.index ? b.t : seg.length();
        // When s1 falls on a vertex, locate assigns it to the following piece at t 0, and that
        // empty part is skipped here.
        if (t1 - t0 <= 0) continue;
        // An uncut piece is copied whole, keeping its numbers bit for bit.
        if (t0 <= 0 && t1 >= seg.length()) out.push_back(seg);
        else out.push_back(seg.sub(t0, t1));
    }
    return out;
}

Curve Curve::sub(double s0, double s1) const {
    std::vector<CurvePiece> segs;
    double za = _d->z0;
    double zb = _d->z0;
    // Goes across the start as two ranges, end part first. Equal positions give the whole curve,
    // opened at s0. Both heights stay z0 on this path.
    if (_d->closed && s1 <= s0) {
        segs = range(s0, length());
        std::vector<CurvePiece> tail = range(0.0, s1);
        segs.insert(segs.end(), tail.begin(), tail.end());
    } else {
        segs = range(s0, s1);
        za = z_at(s0);
        zb = z_at(s1);
    }
    std::string kind = _d->kind;
    if (kind == "ARC" || kind == "CIRCLE") {
        // piece_spec reads only the first piece of an arc, so the two parts of a circle must be
        // one piece by then. The kind becomes ARC because an opened circle is no longer a circle.
        segs = merge_arcs(segs);
        kind = "ARC";
    }
    return Curve(std::move(kind), std::move(segs), false, za, zb, _d->const_width);
}

std::optional<bool> mirrored(const dxf::Entity& entity) {
    switch (ext_state(entity)) {
    case 0:
        return false;
    case 1:
        return true;
    default:
        return std::nullopt;
    }
}

CurveOrReason curve_from_entity(const dxf::Entity& entity) {
    const dxf::TypeId type = entity.type_id();
    if (type == ids::NONE) return {std::nullopt, UNREADABLE};
    if (type != ids::LINE && type != ids::ARC && type != ids::CIRCLE && type != ids::LWPOLYLINE)
        return {std::nullopt, "この種類の図形は対象外です"};
    // Handled before the extrusion is looked at: DXF stores LINE ends in world coordinates,
    // whereas the other three types use the entity's own coordinate system.
    if (type == ids::LINE) {
        const dxf::Vec3 a = attr_point(entity, dxf::keys::line.START, {});
        const dxf::Vec3 b = attr_point(entity, dxf::keys::line.END, {});
        return checked("LINE", {CurvePiece::line({a.x, a.y}, {b.x, b.y})}, false, a.z, b.z, std::nullopt,
                       "長さが 0 の線です");
    }
    const std::optional<bool> mirror = mirrored(entity);
    if (!mirror) return {std::nullopt, "斜めの向きに置かれた図形 (押し出し方向が Z 軸でない) は対象外です"};
    // For an extrusion of exactly −Z the entity's x and z axes point against the world's, so both
    // values change sign and y stays.
    const double sx = *mirror ? -1.0 : 1.0;
    if (type == ids::ARC || type == ids::CIRCLE) {
        const dxf::Vec3 centre = attr_point(entity, dxf::keys::circle_keys(type).CENTER, {});
        const double r = attr_double(entity, dxf::keys::circle_keys(type).RADIUS, 0.0);
        // A NaN radius passes this test and is refused as unreadable in checked.
        if (r <= 0) return {std::nullopt, "半径が 0 の図形です"};
        const Vec2 c{sx * centre.x, centre.y};
        const double z = sx * centre.z;
        if (type == ids::CIRCLE)
            return checked("CIRCLE", {CurvePiece::arc(c, r, 0.0, TAU)}, true, z, z, std::nullopt, "半径が 0 の図形です");
        const double a = attr_double(entity, dxf::keys::arc.START_ANGLE, 0.0) * dxf::PI / 180.0;
        const double b = attr_double(entity, dxf::keys::arc.END_ANGLE, 360.0) * dxf::PI / 180.0;
        // From 350° to 10° the difference of -340° wraps to a sweep of 20°. Equal angles, or 0°
        // and 360°, wrap to 0 and mean the full turn.
        double sweep = wrap(b - a, TAU);
        if (sweep <= 1e-12) sweep = TAU;
        // Mirroring x maps an angle θ to 180° − θ and reverses the direction. Starting from the
        // mirrored end angle keeps the sweep positive: 350° to 10° becomes 170° to 190°.
        const double a0 = *mirror ? dxf::PI - b : a;
        return checked("ARC", {CurvePiece::arc(c, r, a0, sweep)}, false, z, z, std::nullopt, "半径が 0 の図形です");
    }
    const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&entity);
    if (!lw) return {std::nullopt, "この折れ線は読めません"};
    const std::vector<dxf::LwVertex>& v = lw->vertices();
    if (v.size() < 2) return {std::nullopt, "頂点が 1 つだけの折れ線です"};
    const double z = sx * attr_double(entity, dxf::keys::lwpolyline.ELEVATION, 0.0);
    std::optional<double> width;
    const dxf::AttrKey& const_width = dxf::keys::lwpolyline.CONST_WIDTH;
    // A constant width of 0 counts as none, which leaves the widths of the vertices in force.
    // Otherwise those are set to 0 below and the constant width travels with the curve.
    if (const double w = attr_double(entity, const_width, 0.0); entity.has(const_width) && w != 0) width = w;
    const bool closed = (attr_int(entity, dxf::keys::lwpolyline.FLAGS, 0) & 1) != 0;
    const std::size_t n = v.size();
    // A closed polyline has one more edge, from the last vertex back to the first, which the
    // modulo below provides.
    const std::size_t edges = closed ? n : n - 1;
    std::vector<CurvePiece> segs;
    segs.reserve(edges);
    for (std::size_t i = 0; i < edges; ++i) {
        const dxf::LwVertex& p = v[i];
        const dxf::LwVertex& q = v[(i + 1) % n];
        const double w0 = width ? 0.0 : p.start_width;
        const double w1 = width ? 0.0 : p.end_width;
        // Flipping x reverses the turning sense, so the bulge changes sign together with it.
        segs.push_back(CurvePiece::from_bulge({sx * p.x, p.y}, {sx * q.x, q.y}, sx * p.bulge, w0, w1));
    }
    return checked("LWPOLYLINE", std::move(segs), closed, z, z, width, "長さが 0 の折れ線です");
}

dxf::DxfAttribs carry_attribs(const dxf::Entity& entity) {
    dxf::DxfAttribs out;
    for (const char* name : CARRY_ATTRIBS) {
        // The try sits inside the loop so that one unreadable attribute is logged and skipped
        // while the rest are still carried over.
        try {
            if (!entity.is_supported(name) || !entity.has(name)) continue;
            if (std::optional<dxf::DxfValue> v = entity.get(name)) out.emplace(name, std::move(*v));
        } catch (const std::exception&) {
            log_caught("break_trim", std::string("an attribute could not be carried over: ") + name);
        }
    }
    return out;
}

double auto_tol(const Curve& curve) {
    double ext = 0.0;
    for (const CurvePiece& s : curve.segs())
        ext = std::max({ext, std::abs(s.p0().x), std::abs(s.p0().y), std::abs(s.p1().x), std::abs(s.p1().y)});
    // Scales with the curve but stays at or below 0.0001, unless large coordinates demand more.
    // Length 10 near the origin gives 0.00001; the same curve at coordinate 500000 gives 0.0005,
    // as its positions are less precise there.
    return std::max(1e-09 * ext, std::min(0.0001, 1e-06 * std::max(curve.length(), 1e-09)));
}

std::optional<dxf::Recipe> piece_spec(const Curve& piece, const dxf::DxfAttribs& attribs) {
    const std::vector<CurvePiece>& segs = piece.segs();
    if (segs.empty()) return std::nullopt;
    dxf::Recipe recipe;
    recipe.dxfattribs = attribs;
    if (piece.kind() == "LINE") {
        const Vec2 a = segs.front().p0();
        const Vec2 b = segs.back().p1();
        recipe.method = "add_line";
        recipe.args = {dxf::Vec3{a.x, a.y, piece.z0()}, dxf::Vec3{b.x, b.y, piece.z1()}};
        return recipe;
    }
    if (piece.kind() == "ARC" || piece.kind() == "CIRCLE") {
        const CurvePiece& s = segs.front();
        double start = s.a0();
        double end = s.a0() + s.sweep();
        // DXF arcs run counter-clockwise from start to end, so a clockwise piece is written from
        // its other end.
        if (s.sweep() < 0) std::swap(start, end);
        // Start 270° with sweep 180° ends at 450°, which is written as 90°.
        const auto degrees = [](double a) { return wrap(a * 180.0 / dxf::PI, 360.0); };
        recipe.method = "add_arc";
        recipe.args = {dxf::Vec3{s.c().x, s.c().y, piece.z0()}, s.r(), degrees(start), degrees(end)};
        return recipe;
    }
    dxf::PointList points;
    points.reserve(segs.size() + 1);
    for (const CurvePiece& s : segs) points.push_back({s.p0().x, s.p0().y, s.w0(), s.w1(), s.bulge()});
    // Each point carries the widths and bulge of the edge that follows it. The last point has no
    // such edge and gets zeros.
    points.push_back({segs.back().p1().x, segs.back().p1().y, 0.0, 0.0, 0.0});
    if (piece.z0() != 0) recipe.dxfattribs["elevation"] = piece.z0();
    if (piece.const_width()) recipe.dxfattribs["const_width"] = *piece.const_width();
    recipe.method = "add_lwpolyline";
    recipe.args = {std::move(points)};
    // The order of the letters must match the five values pushed per point: x, y, start width, end
    // width, bulge.
    recipe.options = {{"format", std::string("xyseb")}, {"close", std::int64_t{0}}};
    return recipe;
}

} // namespace pelmio::break_trim
