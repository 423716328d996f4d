#include "matrix44.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dxf/errors.h"

namespace pelmio::dxf {

Matrix44::Matrix44() : m_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

Matrix44 Matrix44::translate(double dx, double dy, double dz) {
    return Matrix44({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, dx, dy, dz, 1});
}

Matrix44 Matrix44::scale(double sx, double sy, double sz) {
    return Matrix44({sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1});
}

Matrix44 Matrix44::x_rotate(double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    return Matrix44({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1});
}

Matrix44 Matrix44::y_rotate(double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    return Matrix44({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1});
}

Matrix44 Matrix44::z_rotate(double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    return Matrix44({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

Matrix44 Matrix44::axis_rotate(const Vec3& axis, double angle) {
    Vec3 u = axis.normalized();
    if (u.is_null()) throw DxfValueError("rotation axis is a null vector");
    double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    // Rodrigues' rotation written for row vectors (the transpose of the
    // column-vector form).
    return Matrix44({t * u.x * u.x + c, t * u.x * u.y + s * u.z, t * u.x * u.z - s * u.y, 0,
                     t * u.x * u.y - s * u.z, t * u.y * u.y + c, t * u.y * u.z + s * u.x, 0,
                     t * u.x * u.z + s * u.y, t * u.y * u.z - s * u.x, t * u.z * u.z + c, 0,
                     0, 0, 0, 1});
}

Matrix44 Matrix44::reflection(Vec2 a, Vec2 b) {
    Vec2 d = (b - a).normalized();
    if (d.x == 0.0 && d.y == 0.0) throw DxfValueError("reflection line needs two distinct points");
    // Householder reflection across the line direction d: v' = 2(v·d)d − v.
    double xx = 2 * d.x * d.x - 1, xy = 2 * d.x * d.y, yy = 2 * d.y * d.y - 1;
    Matrix44 linear({xx, xy, 0, 0, xy, yy, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    return chain({translate(-a.x, -a.y, 0), linear, translate(a.x, a.y, 0)});
}

Matrix44 Matrix44::ucs(const Vec3& ux, const Vec3& uy, const Vec3& uz, const Vec3& origin) {
    return Matrix44({ux.x, ux.y, ux.z, 0, uy.x, uy.y, uy.z, 0, uz.x, uz.y, uz.z, 0,
                     origin.x, origin.y, origin.z, 1});
}

Matrix44 Matrix44::chain(std::initializer_list<Matrix44> matrices) {
    Matrix44 r;
    for (const Matrix44& m : matrices) r = r * m;
    return r;
}

Matrix44 Matrix44::operator*(const Matrix44& o) const {
    std::array<double, 16> r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += get(i, k) * o.get(k, j);
            r[static_cast<std::size_t>(i * 4 + j)] = s;
        }
    return Matrix44(r);
}

Matrix44 Matrix44::transposed() const {
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.set(i, j, get(j, i));
    return r;
}

double Matrix44::determinant() const {
    // Laplace expansion over 2×2 minors of the upper and lower row pairs.
    const auto& a = m_;
    double s0 = a[0] * a[5] - a[4] * a[1], s1 = a[0] * a[6] - a[4] * a[2];
    double s2 = a[0] * a[7] - a[4] * a[3], s3 = a[1] * a[6] - a[5] * a[2];
    double s4 = a[1] * a[7] - a[5] * a[3], s5 = a[2] * a[7] - a[6] * a[3];
    double c5 = a[10] * a[15] - a[14] * a[11], c4 = a[9] * a[15] - a[13] * a[11];
    double c3 = a[9] * a[14] - a[13] * a[10], c2 = a[8] * a[15] - a[12] * a[11];
    double c1 = a[8] * a[14] - a[12] * a[10], c0 = a[8] * a[13] - a[12] * a[9];
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

Matrix44 Matrix44::inverse() const {
    // Gauss-Jordan elimination with partial pivoting.
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = get(i, j);
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    double scale = 0.0;
    for (double v : m_) scale = std::max(scale, std::abs(v));
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        if (!(std::abs(a[pivot][col]) > 1e-14 * scale))
            throw DxfValueError("matrix is singular and has no inverse");
        if (pivot != col)
            for (int j = 0; j < 8; ++j) std::swap(a[pivot][j], a[col][j]);
        double p = a[col][col];
        for (int j = 0; j < 8; ++j) a[col][j] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0) continue;
            double f = a[r][col];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[col][j];
        }
    }
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.set(i, j, a[i][j + 4]);
    return r;
}

Vec3 Matrix44::transform(const Vec3& p) const {
    const auto& a = m_;
    double x = p.x * a[0] + p.y * a[4] + p.z * a[8] + a[12];
    double y = p.x * a[1] + p.y * a[5] + p.z * a[9] + a[13];
    double z = p.x * a[2] + p.y * a[6] + p.z * a[10] + a[14];
    double w = p.x * a[3] + p.y * a[7] + p.z * a[11] + a[15];
    if (w != 1.0 && w != 0.0) return {x / w, y / w, z / w};
    return {x, y, z};
}

Vec3 Matrix44::transform_direction(const Vec3& d) const {
    const auto& a = m_;
    return {d.x * a[0] + d.y * a[4] + d.z * a[8], d.x * a[1] + d.y * a[5] + d.z * a[9],
            d.x * a[2] + d.y * a[6] + d.z * a[10]};
}

std::vector<Vec3> Matrix44::transform_vertices(const std::vector<Vec3>& points) const {
    std::vector<Vec3> r;
    r.reserve(points.size());
    for (const Vec3& p : points) r.push_back(transform(p));
    return r;
}

bool Matrix44::is_identity(double abs_tol) const {
    Matrix44 id;
    for (std::size_t i = 0; i < 16; ++i)
        if (!(std::abs(m_[i] - id.m_[i]) <= abs_tol)) return false;
    return true;
}

bool Matrix44::is_translation(double abs_tol) const {
    return transform_direction(X_AXIS).is_close(X_AXIS, abs_tol) &&
           transform_direction(Y_AXIS).is_close(Y_AXIS, abs_tol) &&
           transform_direction(Z_AXIS).is_close(Z_AXIS, abs_tol);
}

bool Matrix44::is_mirrored() const {
    return ux().cross(uy()).dot(uz()) < 0.0;
}

} // namespace pelmio::dxf
