#pragma once
// Line work the region tests share.
#include <string>
#include <vector>

#include "modules/pdf/region_closer/region_types.h"

namespace pelmio::region_closer::test {

/// The four sides of an axis-parallel rectangle, counter-clockwise.
inline std::vector<Segment> box(double x0, double y0, double x1, double y1) {
    return {{{x0, y0}, {x1, y0}}, {{x1, y0}, {x1, y1}}, {{x1, y1}, {x0, y1}}, {{x0, y1}, {x0, y0}}};
}

inline std::vector<Segment> joined(std::vector<Segment> a, const std::vector<Segment>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// Whether `segments` holds a→b in either sense.
inline bool has_segment(const std::vector<Segment>& segments, Vec2 a, Vec2 b) {
    for (const Segment& s : segments)
        if ((s.a.is_close(a, 1e-6) && s.b.is_close(b, 1e-6)) ||
            (s.a.is_close(b, 1e-6) && s.b.is_close(a, 1e-6)))
            return true;
    return false;
}

/// The area a ring encloses.
inline double ring_area(const std::vector<Vec2>& ring) {
    double twice = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) twice += ring[i].det(ring[(i + 1) % ring.size()]);
    return twice < 0 ? -twice / 2 : twice / 2;
}

/// The statistics' keys in their order.
inline std::vector<std::string> keys(const Stats& stats) {
    std::vector<std::string> out;
    for (const auto& [k, v] : stats.items()) out.push_back(k);
    return out;
}

} // namespace pelmio::region_closer::test
