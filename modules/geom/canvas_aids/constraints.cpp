/*
 * Corrects a pointer position against a base point, a grid or other points, and works out the grid
 * lines to draw and the texts to show. The functions are independent and keep no state, apart from
 * the short point list in TrackingPoints. A polar lock and a distance step can be chained, because
 * the step moves the point only along its direction from the base. Unusable steps or pitches give
 * the point back unchanged, no lines, or the automatic pitch, not an error.
 */
#include "modules/geom/canvas_aids/constraints.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dxf/math/angles.h"
#include "dxf/math/shapes.h"

namespace pelmio {

Vec2 apply_ortho(Vec2 p, Vec2 base) {
    const double dx = p.x - base.x;
    const double dy = p.y - base.y;
    if (std::abs(dx) >= std::abs(dy)) return {p.x, base.y};
    return {base.x, p.y};
}

PolarResult apply_polar(Vec2 p, Vec2 base, double increment_deg) {
    const Vec2 d = p - base;
    const double dist = d.magnitude();
    // The negated comparisons also catch NaN, which a plain dist < 1e-9 would let through.
    if (!(dist >= 1e-9) || !(increment_deg > 0.0) || !std::isfinite(increment_deg)) return {p, false};
    const double inc = increment_deg * dxf::PI / 180.0;
    // With an increment of 45, a direction of 50 degrees is 1.11 increments, rounds to 1 and
    // becomes 45 degrees.
    const double snapped = std::round(d.angle() / inc) * inc;
    return {base + Vec2::from_angle(snapped, dist), true};
}

Vec2 step_polar_distance(Vec2 p, Vec2 base, double step) {
    const Vec2 d = p - base;
    const double dist = d.magnitude();
    if (!(dist >= 1e-12) || !(step > 0.0) || !std::isfinite(step)) return p;
    // At step 10 a distance of 27 becomes 30. A distance of 3 would round to 0 and drop the point
    // onto the base, so one step is the minimum.
    const double steps = std::max(1.0, std::round(dist / step));
    return base + d * (steps * step / dist);
}

std::pair<double, double> grid_pitch(double world_per_pixel) {
    // The lower bound keeps the logarithm finite for a zero or negative scale. At 0.1 units per
    // pixel raw is 4, the mantissa 4 selects 5, and the result is 5 and 25.
    const double raw = std::max(world_per_pixel, 1e-9) * 40.0;
    const double exponent = std::floor(std::log10(raw));
    const double scale = std::pow(10.0, exponent);
    const double mantissa = raw / scale;
    const double step = mantissa < 1.5 ? 1.0 : mantissa < 3.5 ? 2.0 : 5.0;
    const double minor = step * scale;
    return {minor, 5.0 * minor};
}

GridDisplayPitch grid_display_pitch(double fixed_pitch, double world_per_pixel, double min_px) {
    if (!(fixed_pitch > 0.0) || !std::isfinite(fixed_pitch)) {
        const auto [minor, major] = grid_pitch(world_per_pixel);
        return {minor, major, 1.0};
    }
    const double wpp = std::max(world_per_pixel, 1e-9);
    double factor = 1.0;
    bool times_five = true;
    // Alternating 5 and 2 makes each factor a multiple of the one before. Pitch 1 at 1 unit per
    // pixel with min_px 8 goes 1, 5, 10 and stops there. The upper limit ends the loop when the
    // spacing can never reach min_px.
    while (fixed_pitch * factor / wpp < min_px && factor < 1e15) {
        factor *= times_five ? 5.0 : 2.0;
        times_five = !times_five;
    }
    const double minor = fixed_pitch * factor;
    return {minor, 5.0 * minor, factor};
}

std::vector<GridLine> grid_lines(double low, double high, double minor, double major, int max_lines) {
    if (!(minor > 0.0) || !std::isfinite(minor) || !std::isfinite(low) || !std::isfinite(high)) return {};
    const double first = std::floor(low / minor) * minor;
    const double span = std::floor((high - first) / minor);
    // The limit is tested while the count is still a double, because converting a huge value to
    // int would be undefined.
    if (!std::isfinite(span) || span + 2 > max_lines) return {};
    const int count = static_cast<int>(span) + 2;
    std::vector<GridLine> lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Multiplying from first, not adding minor repeatedly, keeps rounding errors from building
        // up along the axis.
        const double at = first + i * minor;
        const bool on_major = major > 0.0 && std::abs(at - std::round(at / major) * major) <= 0.01 * minor;
        lines.push_back({at, on_major});
    }
    return lines;
}

namespace {
double round_to_step(double v, double step) {
    // At step 5, 12.5 gives k = 2 and so 10, while 17.5 gives k = 4 and so 20. The decimal
    // rounding below removes tails such as 0.30000000000000004.
    const double k = std::nearbyint(v / step);  // default rounding mode: halves to even
    return std::round(k * step * 1e9) / 1e9;
}
} // namespace

Vec2 grid_round(Vec2 p, double step) {
    if (!(step > 0.0) || !std::isfinite(step)) return p;
    return {round_to_step(p.x, step), round_to_step(p.y, step)};
}

std::string grid_mm_text(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", value);
    std::string text(buf);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    // A tiny negative value such as -0.00001 prints as -0.0000 and is stripped to -0.
    if (text.empty() || text == "-0") return "0";
    return text;
}

void TrackingPoints::acquire(Vec2 p) {
    for (const Vec2& q : _points) {
        // A point already held returns early and keeps its place, so hovering it again does not
        // delay its removal.
        if (std::abs(q.x - p.x) <= 1e-6 && std::abs(q.y - p.y) <= 1e-6) return;
    }
    _points.push_back(p);
    if (_points.size() > MAX_POINTS) _points.erase(_points.begin());
}

TrackResult apply_tracking(Vec2 p, const std::vector<Vec2>& candidates, double tolerance) {
    TrackResult r{p, std::nullopt, std::nullopt};
    double best_x = tolerance, best_y = tolerance;
    bool have_x = false, have_y = false;
    for (const Vec2& c : candidates) {
        const double ex = std::abs(c.x - p.x);
        // The two axes are decided separately and always measured from the original p, so the
        // guides may come from two different candidates and the result lies on their crossing. The
        // have flags let a candidate exactly at the tolerance count.
        if (ex <= tolerance && (!have_x || ex < best_x)) {
            best_x = ex;
            have_x = true;
            r.guide_x = c.x;
        }
        const double ey = std::abs(c.y - p.y);
        if (ey <= tolerance && (!have_y || ey < best_y)) {
            best_y = ey;
            have_y = true;
            r.guide_y = c.y;
        }
    }
    if (r.guide_x) r.point.x = *r.guide_x;
    if (r.guide_y) r.point.y = *r.guide_y;
    return r;
}

std::optional<double> nearest_level(const std::vector<double>& levels, double value, double tolerance) {
    std::optional<double> best;
    double best_d = 0.0;
    for (double level : levels) {
        const double d = std::abs(level - value);
        if (d <= tolerance && (!best || d <= best_d)) {
            best = level;
            best_d = d;
        }
    }
    return best;
}

double dist_point_seg(Vec2 p, Vec2 a, Vec2 b) {
    // A side shorter than this counts as its start point.
    return dxf::Segment{a, b}.distance(p, 1e-9);
}

double angle_degrees_0_360(Vec2 from, Vec2 to) {
    double a = (to - from).angle() * 180.0 / dxf::PI;
    if (a < 0.0) a += 360.0;
    // Adding 360 to a minute negative angle can round to exactly 360, which has to become 0.
    if (a >= 360.0) a -= 360.0;
    return a;
}

std::string readout_text(double distance, double angle_deg, bool polar_locked, std::string_view note) {
    char ang[32];
    std::snprintf(ang, sizeof ang, "%.1f", angle_deg);
    std::string text = "\u27fa " + format_thousands(distance, 1) + "   \u2220 " + ang + "\u00b0";
    if (polar_locked) text += "\U0001F512";
    if (!note.empty()) {
        text += "   ";
        text += note;
    }
    return text;
}

} // namespace pelmio
