#pragma once
// A generated floor plan as loose line work, the way converted pages give it:
// rooms in a grid with 150 mm double-line walls (each room's inner outline
// is one face of its walls), 900 mm doors that open both faces of a wall at
// the same place, corners that miss by a few millimetres, dashed lines of
// hidden equipment, hairpins, furniture outlines and loose short lines. The
// same plan for the same size and seed on every run.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"

namespace pelmio::bench {

inline constexpr double PLAN_WALL_MM = 150.0;
inline constexpr double PLAN_DOOR_MM = 900.0;

struct RegionPlan {
    std::vector<dxf::Segment> segments;
    /// Inner outline of each room: xmin, ymin, xmax, ymax.
    std::vector<std::array<double, 4>> rooms;
    /// Number of doors; each opens both faces of one wall.
    int doors = 0;
    /// Number of corners left open by a few millimetres.
    int near_misses = 0;
};

/// A plan of `nx` × `ny` rooms of 3 to 5 m a side.
inline RegionPlan region_plan(int nx, int ny, unsigned seed = 90) {
    using dxf::Vec2;
    RegionPlan plan;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto span = [&] { return 3000.0 + 100.0 * std::floor(unit(rng) * 21.0); };
    std::vector<double> xs{0.0}, ys{0.0};
    for (int i = 0; i < nx; ++i) xs.push_back(xs.back() + span());
    for (int j = 0; j < ny; ++j) ys.push_back(ys.back() + span());
    const double half = PLAN_WALL_MM / 2;
    auto& out = plan.segments;
    const auto line = [&](Vec2 a, Vec2 b) { out.push_back({a, b}); };

    // Doors by the wall they open: east of room (i, j), north of room (i, j).
    std::vector<std::optional<double>> east(nx * ny), north(nx * ny);
    const auto door_at = [&](double lo, double hi) { return lo + 300.0 + unit(rng) * (hi - lo - 600.0 - PLAN_DOOR_MM); };
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            if (i + 1 < nx && unit(rng) < 0.6) east[j * nx + i] = door_at(ys[j] + half, ys[j + 1] - half);
            if (j + 1 < ny && unit(rng) < 0.4) north[j * nx + i] = door_at(xs[i] + half, xs[i + 1] - half);
        }
    }

    // One side of a room from a to b (rightward or upward), broken by a door
    // whose start lies at the coordinate `door` along it; none when negative.
    const auto side = [&](Vec2 a, Vec2 b, double door) {
        if (door < 0) return line(a, b);
        const bool across = b.x != a.x;
        const Vec2 u = across ? Vec2{1, 0} : Vec2{0, 1};
        const double at = door - (across ? a.x : a.y);
        line(a, a + u * at);
        line(a + u * (at + PLAN_DOOR_MM), b);
    };
    const auto door_or_none = [](const std::optional<double>& door) { return door ? *door : -1.0; };
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const double x0 = xs[i] + half, x1 = xs[i + 1] - half, y0 = ys[j] + half, y1 = ys[j + 1] - half;
            plan.rooms.push_back({x0, y0, x1, y1});
            const double e = door_or_none(east[j * nx + i]);
            const double w = i > 0 ? door_or_none(east[j * nx + i - 1]) : -1.0;
            const double n = door_or_none(north[j * nx + i]);
            const double s = j > 0 ? door_or_none(north[(j - 1) * nx + i]) : -1.0;
            plan.doors += (e >= 0 ? 1 : 0) + (n >= 0 ? 1 : 0);
            // One corner in five misses by 4 to 14 mm: the south side stops short.
            const double miss = unit(rng) < 0.2 ? 4.0 + std::floor(unit(rng) * 11.0) : 0.0;
            plan.near_misses += miss > 0 ? 1 : 0;
            side({x0, y0}, {x1 - miss, y0}, s);
            side({x1, y0}, {x1, y1}, e);
            side({x0, y1}, {x1, y1}, n);
            side({x0, y0}, {x0, y1}, w);

            const double w_room = x1 - x0, h_room = y1 - y0;
            // Hidden equipment: a dashed line of 300 mm strokes and 150 mm spaces.
            const double dy = y0 + 600.0 + unit(rng) * (h_room - 1200.0);
            for (double x = x0 + 400.0; x + 300.0 < x1 - 400.0; x += 450.0) line({x, dy}, {x + 300.0, dy});
            // A furniture outline, closed, away from the walls.
            const double fx = x0 + 500.0 + unit(rng) * (w_room - 1700.0), fy = y0 + 500.0 + unit(rng) * (h_room - 1700.0);
            line({fx, fy}, {fx + 700.0, fy});
            line({fx + 700.0, fy}, {fx + 700.0, fy + 700.0});
            line({fx + 700.0, fy + 700.0}, {fx, fy + 700.0});
            line({fx, fy + 700.0}, {fx, fy});
            // A hairpin: two strokes leaving one point 12 degrees apart.
            const Vec2 tip{x0 + 300.0 + unit(rng) * (w_room - 900.0), y1 - 250.0};
            const double a = unit(rng) * 6.283;
            line(tip, tip + Vec2::from_angle(a, 400.0));
            line(tip, tip + Vec2::from_angle(a + 0.21, 380.0));
            // Loose short lines in any direction, as hatching and text strokes leave them.
            for (int k = 0; k < 3; ++k) {
                const Vec2 p{x0 + 200.0 + unit(rng) * (w_room - 400.0), y0 + 200.0 + unit(rng) * (h_room - 400.0)};
                line(p, p + Vec2::from_angle(unit(rng) * 6.283, 20.0 + unit(rng) * 150.0));
            }
        }
    }
    // The outer face of the outer walls.
    const Vec2 lo{xs.front() - half, ys.front() - half}, hi{xs.back() + half, ys.back() + half};
    line(lo, {hi.x, lo.y});
    line({hi.x, lo.y}, hi);
    line(hi, {lo.x, hi.y});
    line({lo.x, hi.y}, lo);
    return plan;
}

} // namespace pelmio::bench
