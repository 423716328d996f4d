/*
 * Gives 2D and 3D points and vectors arithmetic, products, lengths, comparison and interpolation
 * by value. Only the compound assignments change their object; the other operations return a new
 * value, so expressions chain freely. Going from Vec2 to Vec3 must be written out, since that
 * constructor is explicit, and xy() goes back by dropping z.
 */
#pragma once
// Small geometry values. Plain data with maths names; everything is constexpr
// where the standard library allows it.
#include <cmath>

namespace pelmio::dxf {

struct Vec2 {
    double x = 0.0;
    double y = 0.0;

    constexpr Vec2() = default;
    constexpr Vec2(double x_, double y_) : x(x_), y(y_) {}

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2 operator*(double s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(double s) const { return {x / s, y / s}; }
    constexpr Vec2& operator+=(Vec2 o) { x += o.x; y += o.y; return *this; }
    constexpr Vec2& operator-=(Vec2 o) { x -= o.x; y -= o.y; return *this; }
    // Compares exactly; computed coordinates usually need is_close instead.
    constexpr bool operator==(const Vec2&) const = default;

    constexpr double dot(Vec2 o) const { return x * o.x + y * o.y; }
    /// z of the 3D cross product: > 0 when `o` lies counter-clockwise.
    constexpr double det(Vec2 o) const { return x * o.y - y * o.x; }
    // hypot keeps the squares from overflowing, so (1e200, 0) still has the length 1e200.
    double magnitude() const { return std::hypot(x, y); }
    double angle() const { return std::atan2(y, x); }
    // The zero vector comes back as zero instead of being divided by 0.
    Vec2 normalized() const { double m = magnitude(); return m > 0 ? *this / m : Vec2{}; }
    // A quarter turn without rounding: (1,0) becomes (0,1), or (0,-1) when ccw is false.
    constexpr Vec2 orthogonal(bool ccw = true) const { return ccw ? Vec2{-y, x} : Vec2{y, -x}; }
    static Vec2 from_angle(double radians, double length = 1.0) {
        return {std::cos(radians) * length, std::sin(radians) * length};
    }
    // The tolerance holds for each coordinate separately and is absolute. Near 100000 neighbouring
    // doubles lie about 1.5e-11 apart, so there the default accepts only equal values; pass a
    // larger one for big drawings.
    bool is_close(Vec2 o, double abs_tol = 1e-12) const {
        return std::abs(x - o.x) <= abs_tol && std::abs(y - o.y) <= abs_tol;
    }
    double distance(Vec2 o) const { return (*this - o).magnitude(); }
    // t is not clamped, so values outside 0 to 1 extrapolate past the ends. Rounding can make t =
    // 1 miss `o` slightly.
    constexpr Vec2 lerp(Vec2 o, double t) const { return *this + (o - *this) * t; }
    /// Turned counter-clockwise about the origin.
    Vec2 rotated(double radians) const {
        double c = std::cos(radians), s = std::sin(radians);
        return {x * c - y * s, x * s + y * c};
    }
    bool is_finite() const { return std::isfinite(x) && std::isfinite(y); }
};

constexpr Vec2 operator*(double s, Vec2 v) { return v * s; }

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    constexpr Vec3() = default;
    constexpr Vec3(double x_, double y_, double z_ = 0.0) : x(x_), y(y_), z(z_) {}
    constexpr explicit Vec3(Vec2 v, double z_ = 0.0) : x(v.x), y(v.y), z(z_) {}

    constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(double s) const { return {x / s, y / s, z / s}; }
    constexpr Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr bool operator==(const Vec3&) const = default;

    constexpr Vec2 xy() const { return {x, y}; }
    constexpr double dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    // Right-handed: X_AXIS cross Y_AXIS is Z_AXIS, and swapping the operands flips the sign. The z
    // component equals Vec2::det of the xy parts.
    constexpr Vec3 cross(const Vec3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    // Meant for components up to about 1e150, whose squares still fit a double.
    double magnitude() const { return std::sqrt(dot(*this)); }
    Vec3 normalized() const { double m = magnitude(); return m > 0 ? *this / m : Vec3{}; }
    bool is_null(double abs_tol = 1e-12) const {
        return std::abs(x) <= abs_tol && std::abs(y) <= abs_tol && std::abs(z) <= abs_tol;
    }
    bool is_close(const Vec3& o, double abs_tol = 1e-12) const { return (*this - o).is_null(abs_tol); }
    double distance(const Vec3& o) const { return (*this - o).magnitude(); }
    constexpr Vec3 lerp(const Vec3& o, double t) const { return *this + (o - *this) * t; }
    constexpr Vec3 replace_z(double z_) const { return {x, y, z_}; }
    bool is_finite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
    /// Component-wise minimum and maximum, the corners of a box around both.
    static constexpr Vec3 min(const Vec3& a, const Vec3& b) {
        // The result can mix both inputs: (1,5,0) and (3,2,0) give (1,2,0).
        return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
    }
    static constexpr Vec3 max(const Vec3& a, const Vec3& b) {
        return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
    }
};

constexpr Vec3 operator*(double s, const Vec3& v) { return v * s; }

constexpr Vec3 X_AXIS{1.0, 0.0, 0.0};
constexpr Vec3 Y_AXIS{0.0, 1.0, 0.0};
// Also the default extrusion of the path builders, for which OCS and WCS coincide.
constexpr Vec3 Z_AXIS{0.0, 0.0, 1.0};

} // namespace pelmio::dxf
