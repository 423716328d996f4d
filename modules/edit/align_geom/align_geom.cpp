/*
 * Computes the move, turn and optional scale that carry one pair of points onto another. solve
 * checks the four points and builds an AlignTransform; apply and apply_inverse use it point by
 * point, while matrices expresses the same steps as a matrix pair. The angle is kept in radians
 * and turned into degrees only by angle_deg.
 */
#include "modules/edit/align_geom/align_geom.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "dxf/math/angles.h"

namespace pelmio::align_geom {
namespace {

/// `value` in the shortest general form with `digits` significant digits.
std::string general(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

} // namespace

double AlignTransform::angle_deg() const {
    // fmod keeps the sign of its first operand, hence the shift: −190° becomes 170°, 190° becomes
    // −170°, and −180° becomes 180°.
    double deg = std::fmod(angle * 180.0 / dxf::PI, 360.0);
    if (deg < 0.0) deg += 360.0;
    return deg > 180.0 ? deg - 360.0 : deg;
}

// With src1 (1, 0), dst1 (5, 5), a quarter turn and scale 2, the point (2, 0) goes to (5, 7).
Vec2 AlignTransform::apply(Vec2 p) const { return dst1 + ((p - src1) * scale).rotated(angle); }

Vec2 AlignTransform::apply_inverse(Vec2 p) const { return src1 + (p - dst1).rotated(-angle) / scale; }

double distance(Vec2 a, Vec2 b) { return std::hypot(b.x - a.x, b.y - a.y); }

double scale_ratio(Vec2 src1, Vec2 src2, Vec2 dst1, Vec2 dst2) {
    const double ls = distance(src1, src2);
    const double ld = distance(dst1, dst2);
    if (ls <= EPS) throw AlignError("元の点 1 と元の点 2 が同じ位置です。離れた 2 点を指定してください");
    if (ld <= EPS) throw AlignError("先の点 1 と先の点 2 が同じ位置です。離れた 2 点を指定してください");
    return ld / ls;
}

AlignTransform solve(Vec2 src1, Vec2 dst1, Vec2 src2, Vec2 dst2, bool match_scale) {
    if (!finite(src1) || !finite(dst1) || !finite(src2) || !finite(dst2))
        throw AlignError("点の位置を読めません。もう一度クリックしてください");
    // Needed even without match_scale, because it refuses coinciding pairs, which have no
    // direction to turn.
    const double ratio = scale_ratio(src1, src2, dst1, dst2);
    double angle = std::atan2(dst2.y - dst1.y, dst2.x - dst1.x) - std::atan2(src2.y - src1.y, src2.x - src1.x);
    // The difference of two directions can pass a half turn: 170° − (−170°) = 340°, which this
    // folds to −20°.
    angle = std::atan2(std::sin(angle), std::cos(angle));
    // atan2 gives −π for a half turn whose sine comes out as −0; the range is (−π, π].
    if (angle <= -dxf::PI) angle = dxf::PI;
    double scale = 1.0;
    if (match_scale) {
        // Written as a negation so that a NaN ratio is refused too.
        if (!(ratio >= SCALE_MIN && ratio <= SCALE_MAX))
            throw AlignError("尺度が " + general(ratio, 3) +
                             " 倍になります。点の位置を確かめてください (尺度を合わせずに実行もできます)");
        scale = ratio;
    }
    return {src1, dst1, angle, scale};
}

std::pair<dxf::Matrix44, dxf::Matrix44> matrices(const AlignTransform& t) {
    using dxf::Matrix44;
    const double k = t.scale;
    const Matrix44 forward = Matrix44::chain({Matrix44::translate(-t.src1.x, -t.src1.y, 0.0), Matrix44::scale(k),
                                              Matrix44::z_rotate(t.angle),
                                              Matrix44::translate(t.dst1.x, t.dst1.y, 0.0)});
    // The opposite steps in reverse order; the division by k needs a scale other than zero, which
    // solve guarantees.
    const Matrix44 inverse = Matrix44::chain({Matrix44::translate(-t.dst1.x, -t.dst1.y, 0.0),
                                              Matrix44::z_rotate(-t.angle), Matrix44::scale(1.0 / k),
                                              Matrix44::translate(t.src1.x, t.src1.y, 0.0)});
    return {forward, inverse};
}

std::array<Vec2, 4> transform_box(const AlignTransform& t, const std::array<double, 4>& box) {
    const auto [x0, y0, x1, y1] = box;
    return {t.apply({x0, y0}), t.apply({x1, y0}), t.apply({x1, y1}), t.apply({x0, y1})};
}

} // namespace pelmio::align_geom
