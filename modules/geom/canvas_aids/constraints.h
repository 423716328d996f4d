#pragma once
// Point constraints of the canvas: ortho, polar, the grid step along a locked
// polar direction, object tracking and alignment levels. All in world units.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/number_format.h"
#include "dxf/math/vec.h"

namespace pelmio {

using dxf::Vec2;

/// Keeps the larger offset from `base`: (x, base.y) when |dx| >= |dy| (ties
/// go to the horizontal), else (base.x, y).
Vec2 apply_ortho(Vec2 p, Vec2 base);

struct PolarResult {
    Vec2 point;
    bool locked = false;  ///< the angle was rounded (non-zero distance, positive increment)
};

/// Rounds the direction from `base` to the nearest multiple of
/// `increment_deg`, keeping the distance. Distances below 1e-9 and
/// non-positive increments leave the point unchanged and unlocked.
PolarResult apply_polar(Vec2 p, Vec2 base, double increment_deg);

/// Moves `p` along its direction from `base` so that the distance is a whole
/// multiple of `step`, at least one step. Unchanged for a distance below
/// 1e-12 or a step that is not a positive finite number.
Vec2 step_polar_distance(Vec2 p, Vec2 base, double step);

/// The automatic 1-2-5 grid pitch (minor, major) of about 40 pixels at the
/// given drawing units per pixel.
std::pair<double, double> grid_pitch(double world_per_pixel);

/// The spacing of the drawn grid lines: every line at `minor`, the heavier
/// ones at `major`, and by how much a fixed pitch was thinned out.
struct GridDisplayPitch {
    double minor = 0.0;
    double major = 0.0;
    double factor = 1.0;
};

/// Without a fixed pitch (0, negative or not finite) the automatic pitch with
/// factor 1. A fixed pitch is multiplied by 5, 10, 50, 100, ... until a line
/// is at least `min_px` pixels from the next (or the factor reaches 1e15), so
/// that every drawn line still lies on a crossing points snap to.
GridDisplayPitch grid_display_pitch(double fixed_pitch, double world_per_pixel, double min_px);

/// One drawn grid line: its coordinate and whether it is a major line.
struct GridLine {
    double at = 0.0;
    bool major = false;
};

/// The grid lines across [low, high] along one axis: from the last multiple
/// of `minor` at or before `low`, (high - first) / minor + 2 of them. Lines
/// within 1 % of the minor pitch of a multiple of `major` are major, so the
/// origin's line is one. Nothing when more than `max_lines` would be needed
/// or the pitch is not a positive finite number.
std::vector<GridLine> grid_lines(double low, double high, double minor, double major, int max_lines);

/// Each coordinate to the nearest whole multiple of `step` from the origin
/// (halves to the even multiple), cleaned to 9 decimals. Unchanged for a step
/// that is not a positive finite number.
Vec2 grid_round(Vec2 p, double step);

/// A grid pitch as written to the user: four decimals with trailing zeros and
/// then a trailing point dropped; nothing or "-0" is "0" (0.5, 10, 1000).
std::string grid_mm_text(double value);

/// The hovered snap points that object tracking aligns to: first in, first
/// out, at most MAX_POINTS, no two within 1e-6 in both x and y.
class TrackingPoints {
public:
    static constexpr std::size_t MAX_POINTS = 5;
    void acquire(Vec2 p);
    void clear() { _points.clear(); }
    const std::vector<Vec2>& points() const { return _points; }

private:
    std::vector<Vec2> _points;
};

struct TrackResult {
    Vec2 point;
    std::optional<double> guide_x;  ///< x of the vertical guide
    std::optional<double> guide_y;  ///< y of the horizontal guide
    bool applied() const { return guide_x.has_value() || guide_y.has_value(); }
};

/// Aligns `p` with the candidates: the x nearest to p.x within `tolerance`
/// becomes a vertical guide, the y nearest to p.y a horizontal one; a later
/// candidate replaces the best only when strictly nearer.
TrackResult apply_tracking(Vec2 p, const std::vector<Vec2>& candidates, double tolerance);

/// The level nearest to `value` within `tolerance` (inclusive); among equally
/// near levels the last one of the list.
std::optional<double> nearest_level(const std::vector<double>& levels, double value, double tolerance);

/// Distance from `p` to the segment a-b; a segment of squared length at most
/// 1e-18 counts as its first point.
double dist_point_seg(Vec2 p, Vec2 a, Vec2 b);

/// Direction from `from` to `to` in degrees counter-clockwise from +X, in [0, 360).
double angle_degrees_0_360(Vec2 from, Vec2 to);

/// The length-and-angle readout beside the pointer (UTF-8).
std::string readout_text(double distance, double angle_deg, bool polar_locked, std::string_view note);

} // namespace pelmio
