/*
 * Turns a part count into equally spaced lengths along a curve; the point functions read the curve
 * at those positions, the piece functions cut it between them, and the recipe functions wrap
 * either result.
 */
#include "modules/edit/divide/divide.h"

#include <cmath>
#include <string>

namespace pelmio::divide {

int check_parts(double n) {
    if (!std::isfinite(n)) throw DivideError("分割数は整数で指定してください");
    // Truncation comes before the range test, so 1000.9 passes as 1000 while 1.9 becomes 1 and is
    // refused.
    const double whole = std::trunc(n);
    if (whole < MIN_PARTS || whole > MAX_PARTS)
        throw DivideError("分割数は " + std::to_string(MIN_PARTS) + " 〜 " + std::to_string(MAX_PARTS) +
                          " で指定してください");
    return static_cast<int>(whole);
}

std::vector<double> divide_positions(const Curve& curve, double n) {
    const int parts = check_parts(n);
    const double step = curve.length() / parts;
    std::vector<double> out;
    // A closed curve of length 100 in 4 parts gives 0, 25, 50, 75; an open one gives 25, 50, 75.
    for (int k = curve.closed() ? 0 : 1; k < parts; ++k) out.push_back(k * step);
    return out;
}

std::vector<dxf::Vec3> divide_points(const Curve& curve, double n) {
    std::vector<dxf::Vec3> out;
    for (double s : divide_positions(curve, n)) {
        const dxf::Vec2 p = curve.point_at(s);
        out.push_back({p.x, p.y, curve.z_at(s)});
    }
    return out;
}

std::vector<Curve> divide_pieces(const Curve& curve, double n) {
    const int parts = check_parts(n);
    const double step = curve.length() / parts;
    std::vector<Curve> out;
    out.reserve(static_cast<std::size_t>(parts));
    // The last end is the curve's own length, because parts * step may round to a slightly
    // different value.
    for (int k = 0; k < parts; ++k) out.push_back(curve.sub(k * step, k + 1 == parts ? curve.length() : (k + 1) * step));
    return out;
}

std::vector<dxf::Recipe> point_specs(const Curve& curve, double n, const dxf::DxfAttribs& attribs) {
    std::vector<dxf::Recipe> out;
    for (const dxf::Vec3& p : divide_points(curve, n)) out.push_back({"add_point", {p}, attribs, {}});
    return out;
}

std::vector<dxf::Recipe> piece_specs(const Curve& curve, double n, const dxf::DxfAttribs& attribs) {
    std::vector<dxf::Recipe> out;
    for (const Curve& piece : divide_pieces(curve, n))
        if (std::optional<dxf::Recipe> r = break_trim::piece_spec(piece, attribs)) out.push_back(std::move(*r));
    return out;
}

} // namespace pelmio::divide
