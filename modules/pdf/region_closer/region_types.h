#pragma once
// What every stage of the region extraction shares: segments in drawing
// millimetres, statistics in the order they are listed, the progress
// callable of the conversion and the stop it can ask for.
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"

namespace pelmio::region_closer {

using dxf::Vec2;

/// A boundary segment, two points in millimetres of the drawing.
using Segment = dxf::Segment;

/// Statistics of a stage; keys stay in the order they were first set.
using Stats = nlohmann::ordered_json;

/// The conversion's progress callable: a message and a percentage; true asks to stop.
using ProgressFn = std::function<bool(const std::string& message, int percent)>;

/// A stage's new segments and its statistics.
struct StageResult {
    std::vector<Segment> segments;
    Stats stats = Stats::object();
};

/// Raised inside a stage when the progress callable asks to stop.
class RegionCancelled : public std::runtime_error {
public:
    RegionCancelled() : std::runtime_error("閉領域化がキャンセルされました") {}
};

/// Calls `progress` when there is one; throws RegionCancelled when it answers true.
inline void report(const ProgressFn& progress, const std::string& message, int percent) {
    if (progress && progress(message, percent)) throw RegionCancelled();
}

/// The distance from a to b when it is at most `limit`; a negative value
/// otherwise. The square decides first, so that the many far candidates of
/// a search cost no square root.
inline double distance_within(Vec2 a, Vec2 b, double limit) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double d2 = dx * dx + dy * dy;
    if (!(d2 <= limit * limit * (1.0 + 1e-9))) return -1.0;
    const double d = std::sqrt(d2);
    return d <= limit ? d : -1.0;
}

/// A segment with a non-finite coordinate takes part in no stage.
inline bool segment_finite(const Segment& s) { return s.a.is_finite() && s.b.is_finite(); }

} // namespace pelmio::region_closer
