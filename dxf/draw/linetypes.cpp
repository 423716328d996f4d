/*
 * Prepares dash patterns and cuts polylines into the pieces that are to be drawn. A pattern is
 * first scaled, then optionally reduced to one dash and one gap, and finally walked along the
 * points. The walk needs positive, finite elements, which the minimum length in the scaling step
 * provides, and it refuses work that could exceed the caller's limit.
 */
#include "dxf/draw/linetypes.h"

#include <algorithm>
#include <cmath>

namespace pelmio::dxf {

std::vector<double> scaled_pattern(const std::vector<double>& pattern, double scale, double min_dash) {
    if (pattern.size() < 2) return {};
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    std::vector<double> out;
    out.reserve(pattern.size());
    for (double e : pattern) out.push_back(std::max(std::abs(e) * scale, min_dash));
    // An odd last element would make dashes and gaps swap roles at each repeat, so {3, 1, 2}
    // becomes {3, 1}.
    if (out.size() % 2 == 1) out.pop_back();
    return out;
}

std::vector<double> approximate_pattern(const std::vector<double>& pattern) {
    if (pattern.size() < 2) return {};
    double dash = 0, gap = 0;
    // Even positions are dashes and odd ones gaps: {5, 1, 0.5, 1} gives {5.5, 2}.
    for (std::size_t i = 0; i < pattern.size(); ++i) (i % 2 == 0 ? dash : gap) += std::abs(pattern[i]);
    return {dash, gap};
}

std::optional<LinePairs> dash_polyline(const std::vector<Vec3>& points, const std::vector<double>& pattern,
                                       std::size_t max_pieces) {
    LinePairs out;
    if (!dash_polyline_into(points, pattern, max_pieces, out)) return std::nullopt;
    return out;
}

bool dash_polyline_into(const std::vector<Vec3>& points, const std::vector<double>& pattern, std::size_t max_pieces,
                        LinePairs& out) {
    out.clear();
    if (points.size() < 2 || pattern.size() < 2) return true;
    double period = 0;
    for (double e : pattern) {
        if (!(e > 0) || !std::isfinite(e)) return false; // not walkable: draw solid
        period += e;
    }
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i) total += points[i - 1].distance(points[i]);
    if (!std::isfinite(total)) return false;
    // Upper bound of the pieces: dashes per repeat times repeats plus one per vertex.
    const double estimate = (total / period + 1.0) * static_cast<double>(pattern.size() / 2) +
                            static_cast<double>(points.size());
    // A length of 10 with pattern {3, 1} over two points is estimated at (2.5 + 1) * 1 + 2 = 5.5,
    // so a limit of 5 refuses it before any piece is built.
    if (estimate > static_cast<double>(max_pieces)) return false;
    // Grown piece by piece the list would be copied about a dozen times per long curve.
    out.reserve(static_cast<std::size_t>(estimate) + 1);

    std::size_t index = 0;          // current pattern element
    double left = pattern[0];       // length left of the current element
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Vec3 a = points[i - 1], b = points[i];
        const double len = a.distance(b);
        if (len <= 0) continue;
        const Vec3 dir = (b - a) / len;
        double pos = 0;
        while (pos < len) {
            const double step = std::min(left, len - pos);
            if (index % 2 == 0 && step > 0) out.emplace_back(a + dir * pos, a + dir * (pos + step));
            pos += step;
            left -= step;
            // The tolerance absorbs rounding from the subtractions, which would otherwise leave a
            // sliver of the element as a piece of its own.
            if (left <= 1e-12) {
                index = (index + 1) % pattern.size();
                left = pattern[index];
            }
        }
    }
    return true;
}

} // namespace pelmio::dxf
