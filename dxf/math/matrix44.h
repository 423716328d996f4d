#pragma once
// 4×4 transformation matrix in row-vector form: a point is the row
// (x, y, z, 1) multiplied from the left, p' = p·M. Rows 0, 1 and 2 are the
// images of the X, Y and Z axes and row 3 is the translation, so a chain of
// transforms reads left to right in the order they are applied.
#include <array>
#include <initializer_list>
#include <vector>

#include "vec.h"

namespace pelmio::dxf {

class Matrix44 {
public:
    /// The identity.
    Matrix44();
    /// Sixteen values row by row.
    explicit Matrix44(const std::array<double, 16>& values) : m_(values) {}

    static Matrix44 translate(double dx, double dy, double dz = 0.0);
    static Matrix44 translate(const Vec3& d) { return translate(d.x, d.y, d.z); }
    static Matrix44 scale(double sx, double sy, double sz);
    static Matrix44 scale(double s) { return scale(s, s, s); }
    /// Rotations by an angle in radians, counter-clockwise seen from the
    /// positive axis towards the origin.
    static Matrix44 x_rotate(double angle);
    static Matrix44 y_rotate(double angle);
    static Matrix44 z_rotate(double angle);
    /// Rotation about an axis through the origin; throws DxfValueError for a null axis.
    static Matrix44 axis_rotate(const Vec3& axis, double angle);
    /// Mirror image about the line through `a` and `b` in the XY plane
    /// (z unchanged); throws DxfValueError when the points coincide.
    static Matrix44 reflection(Vec2 a, Vec2 b);
    /// The coordinate system with axes ux, uy, uz and origin: maps local
    /// coordinates to world coordinates.
    static Matrix44 ucs(const Vec3& ux, const Vec3& uy, const Vec3& uz, const Vec3& origin = {});
    /// Product of the matrices in application order: chain({A, B}) applies A first.
    static Matrix44 chain(std::initializer_list<Matrix44> matrices);

    double get(int row, int col) const { return m_[static_cast<std::size_t>(row * 4 + col)]; }
    void set(int row, int col, double v) { m_[static_cast<std::size_t>(row * 4 + col)] = v; }
    const std::array<double, 16>& values() const { return m_; }
    /// First three components of row `row`.
    Vec3 row3(int row) const { return {get(row, 0), get(row, 1), get(row, 2)}; }
    Vec3 ux() const { return row3(0); }
    Vec3 uy() const { return row3(1); }
    Vec3 uz() const { return row3(2); }
    Vec3 origin() const { return row3(3); }

    /// this·other: this transform first, then `other`.
    Matrix44 operator*(const Matrix44& other) const;
    Matrix44& operator*=(const Matrix44& other) { return *this = *this * other; }
    bool operator==(const Matrix44&) const = default;

    Matrix44 transposed() const;
    double determinant() const;
    /// Throws DxfValueError for a singular matrix.
    Matrix44 inverse() const;

    Vec3 transform(const Vec3& p) const;
    /// The linear part only: no translation, for directions and offsets.
    Vec3 transform_direction(const Vec3& d) const;
    std::vector<Vec3> transform_vertices(const std::vector<Vec3>& points) const;

    bool is_identity(double abs_tol = 1e-12) const;
    /// True when the linear part maps X, Y and Z onto themselves within
    /// `abs_tol` in every component, so the matrix only moves.
    bool is_translation(double abs_tol = 1e-12) const;
    /// True when the linear part turns the handedness (a mirror image).
    bool is_mirrored() const;

private:
    std::array<double, 16> m_;
};

} // namespace pelmio::dxf
