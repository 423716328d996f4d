#pragma once
// One entity as a chain of straight and circular pieces in world coordinates,
// measured by arc length from its start. Breaking, splitting and dividing all
// become cuts of ranges of that one number, whatever the entity type was.
// Nothing here changes a drawing: entities go in, curves and recipes come out.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dxf/entities/factories.h"
#include "dxf/math/angles.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/geom/pick_geom/geometry.h"

namespace pelmio::break_trim {

using dxf::Vec2;

using dxf::TAU;
/// The entity types that can become a curve (and so be broken or divided).
inline constexpr std::array<const char*, 4> TARGET_TYPES = {"LINE", "ARC", "CIRCLE", "LWPOLYLINE"};
/// The attributes the pieces of a cut entity take over, in this order.
inline constexpr std::array<const char*, 9> CARRY_ATTRIBS = {
    "layer", "color", "linetype", "lineweight", "ltscale", "true_color", "color_name", "transparency", "thickness"};
/// Pieces one gathering of cutters may produce before block contents are no longer read.
inline constexpr std::int64_t BLOCK_PART_LIMIT = 20000;
/// Nesting depth of block references read for cutters.
inline constexpr int BLOCK_DEPTH_LIMIT = 4;
/// Flattening distance of ellipses and splines as a share of their size.
inline constexpr double FLATTEN_RATIO = 0.0001;

/// Position on a piece and the distance to it.
struct SegProjection {
    double t = 0.0;
    double distance = 0.0;
};

/// One piece of a curve: straight ('L') or a circular arc ('A'). Built only by
/// its builders and never changed afterwards, so curves may share pieces.
class CurvePiece {
public:
    /// A straight piece with every field 0.
    CurvePiece() = default;

    static CurvePiece line(Vec2 p0, Vec2 p1, double w0 = 0.0, double w1 = 0.0);
    /// Angles in radians; sweep signed, counter-clockwise positive.
    static CurvePiece arc(Vec2 c, double r, double a0, double sweep, double w0 = 0.0, double w1 = 0.0);
    /// The polyline edge p→q with a DXF bulge; its ends are p and q bit for bit.
    static CurvePiece from_bulge(Vec2 p, Vec2 q, double bulge, double w0 = 0.0, double w1 = 0.0);

    char kind() const { return _kind; }
    bool is_arc() const { return _kind == 'A'; }
    Vec2 p0() const { return _p0; }
    Vec2 p1() const { return _p1; }
    Vec2 c() const { return _c; }
    double r() const { return _r; }
    double a0() const { return _a0; }
    double sweep() const { return _sweep; }
    double length() const { return _length; }
    double w0() const { return _w0; }
    double w1() const { return _w1; }
    /// 0 for a straight piece, tan(sweep / 4) for an arc.
    double bulge() const;

    /// The point at distance t from the start.
    Vec2 point_at(double t) const;
    /// The nearest position on the piece (never outside it) and its distance.
    SegProjection project(Vec2 p) const;
    /// The part between distances t0 ≤ t1, widths interpolated; uncut ends stay exact.
    CurvePiece sub(double t0, double t1) const;
    /// The box of the end points; for an arc the box of its whole circle.
    Box bbox() const;
    /// Every number of the piece is finite.
    bool is_finite() const;

private:
    char _kind = 'L';
    Vec2 _p0;
    Vec2 _p1;
    Vec2 _c;
    double _r = 0.0;
    double _a0 = 0.0;
    double _sweep = 0.0;
    double _length = 0.0;
    double _w0 = 0.0;
    double _w1 = 0.0;
};

/// Position on a curve and the distance to it.
struct CurveProjection {
    double s = 0.0;
    double distance = 0.0;
};

/// Piece index and the distance within that piece.
struct Location {
    std::size_t index = 0;
    double t = 0.0;
};

/// A span of positions (s0, s1); on a closed curve s1 ≤ s0 runs across its start.
using Span = std::pair<double, double>;

/// One entity as a chain of pieces. An immutable value: copies share their
/// pieces, and a copy is the same curve as its original for a `CurveIndex`.
class Curve {
public:
    /// Drops the pieces of length 0 and sums the lengths; `z1` defaults to `z0`.
    Curve(std::string kind, std::vector<CurvePiece> segs, bool closed = false, double z0 = 0.0,
          std::optional<double> z1 = std::nullopt, std::optional<double> const_width = std::nullopt);

    /// "LINE", "ARC", "CIRCLE" or "LWPOLYLINE".
    const std::string& kind() const { return _d->kind; }
    const std::vector<CurvePiece>& segs() const { return _d->segs; }
    bool closed() const { return _d->closed; }
    double z0() const { return _d->z0; }
    double z1() const { return _d->z1; }
    std::optional<double> const_width() const { return _d->const_width; }
    /// Cumulative lengths, one entry more than there are pieces, starting at 0.
    const std::vector<double>& cum() const { return _d->cum; }
    double length() const { return _d->cum.back(); }
    /// True for this curve and its copies.
    bool same_as(const Curve& other) const { return _d == other._d; }

    /// A vertex belongs to the following piece; s = length to the last piece.
    Location locate(double s) const;
    /// Wraps on a closed curve; (0, 0) without pieces.
    Vec2 point_at(double s) const;
    double z_at(double s) const;
    /// The foot of the perpendicular, or an end; (0, infinity) without pieces.
    CurveProjection project(Vec2 p) const;
    /// (inf, inf, −inf, −inf) without pieces.
    Box bbox() const;
    /// Positive when a closed curve runs counter-clockwise.
    double signed_area() const;
    /// The open sub-curve from s0 to s1; on a closed curve s1 ≤ s0 wraps past the end.
    Curve sub(double s0, double s1) const;

private:
    struct Data {
        std::string kind;
        std::vector<CurvePiece> segs;
        bool closed = false;
        double z0 = 0.0;
        double z1 = 0.0;
        std::optional<double> const_width;
        std::vector<double> cum;
    };
    std::shared_ptr<const Data> _d;

    std::vector<CurvePiece> range(double s0, double s1) const;
};

/// A curve, or nothing and the reason (a sentence for the user) why not.
using CurveOrReason = std::pair<std::optional<Curve>, std::string>;

/// False for +Z or no extrusion (and an unreadable one), true for exactly −Z, nothing for any tilt.
std::optional<bool> mirrored(const dxf::Entity& entity);
/// The entity as a world curve, or the reason why it cannot be one.
CurveOrReason curve_from_entity(const dxf::Entity& entity);
/// Those attributes of `CARRY_ATTRIBS` the entity sets explicitly.
dxf::DxfAttribs carry_attribs(const dxf::Entity& entity);
/// Two positions closer than this are one, and a point this near a line lies on it.
double auto_tol(const Curve& curve);
/// The recipe of a new entity in world coordinates (+Z) for the open curve; nothing without pieces.
std::optional<dxf::Recipe> piece_spec(const Curve& piece, const dxf::DxfAttribs& attribs);

} // namespace pelmio::break_trim
