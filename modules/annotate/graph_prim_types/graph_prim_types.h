#pragma once
// The records of traced geometry, in image pixels (y pointing down): lines,
// arcs and circles, polylines, and the lists the primitive fitting of the
// centreline graph and the regularisation return. Header-only and free of
// OpenCV, so the dimension solver reads and writes them without linking the
// tracer, and the scanned-page engines include them without reaching up to
// the solver.
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dxf/math/angles.h"
#include "dxf/math/vec.h"

namespace pelmio::graph_prim_types {

/// A point (x, y) in image pixels.
using Point2 = dxf::Vec2;
/// A point of a traced or fitted polyline, kept as 32-bit floats.
using PointF = std::array<float, 2>;

/// A straight primitive.
struct LinePrim {
    Point2 p0;
    Point2 p1;
    double width_px = 1.0;
    /// "CONTINUOUS" or "DASHED".
    std::string linetype = "CONTINUOUS";
    bool operator==(const LinePrim&) const = default;
};

/// An arc, or a whole circle when `full`, given by its circle and three
/// points of the traced stroke (within the fit's tolerance of the circle).
struct ArcPrim {
    double cx = 0.0;
    double cy = 0.0;
    double r = 0.0;
    Point2 p_start;
    Point2 p_end;
    Point2 p_mid;
    double width_px = 1.0;
    bool full = false;
    bool operator==(const ArcPrim&) const = default;

    /// `n` points equally spaced in angle from `p_start` to `p_end` along the
    /// side that passes `p_mid` (a full circle runs 0 to 2π, closing on
    /// itself); angles as atan2 gives them in image coordinates.
    std::vector<PointF> sample_pts(int n = 48) const {
        std::vector<PointF> out;
        if (n <= 0) return out;
        out.reserve(static_cast<std::size_t>(n));
        double start = 0.0, sweep = dxf::TAU;
        if (!full) {
            const auto angle = [&](const Point2& p) { return std::atan2(p.y - cy, p.x - cx); };
            const auto wrap = [](double a) {
                a = std::fmod(a, dxf::TAU);
                return a < 0.0 ? a + dxf::TAU : a;
            };
            start = angle(p_start);
            const double dm = wrap(angle(p_mid) - start);
            const double de = wrap(angle(p_end) - start);
            sweep = dm <= de ? de : -(dxf::TAU - de);
        }
        for (int i = 0; i < n; ++i) {
            const double t = start + (n == 1 ? 0.0 : sweep * i / (n - 1));
            out.push_back({static_cast<float>(cx + r * std::cos(t)), static_cast<float>(cy + r * std::sin(t))});
        }
        return out;
    }
};

/// A polyline; for a closed one the last point repeats the first.
struct PolyPrim {
    std::vector<PointF> pts;
    double width_px = 1.0;
    bool closed = false;
    bool operator==(const PolyPrim&) const = default;
};

/// What the primitive fitting and the regularisation return.
struct GraphPrims {
    /// Lines, dashed chains included.
    std::vector<LinePrim> lines;
    /// Arcs and full circles.
    std::vector<ArcPrim> arcs;
    std::vector<PolyPrim> polys;
    nlohmann::json stats = nlohmann::json::object();
    /// Set aside for the check layer; filled only by the regularisation.
    std::vector<LinePrim> check_lines;
    std::vector<PolyPrim> check_polys;
};

/// One numeric dimension label of a page and what the drawing says of it.
/// Positions are image pixels (y down).
struct DimRecord {
    /// The label as read, or for a corrected record the corrected value in
    /// the label's notation.
    std::string text;
    /// The written value in millimetres (the corrected one when corrected).
    int value_mm = 0;
    /// "h": read upright, the dimension runs along x; "v": read turned, along y.
    std::string orient = "h";
    /// The label's box (x0, y0, x1, y1), exactly as in its text item.
    std::array<int, 4> bbox{};
    /// "confirmed", "corrected", "mismatch" or "unpaired".
    std::string status = "unpaired";
    /// The span's ends along the dimension, p1 < p2; none when unpaired.
    std::optional<double> p1;
    std::optional<double> p2;
    /// Where the dimension line lies across the measured direction.
    std::optional<double> line_pos;
    /// (p2 − p1) × millimetres per pixel.
    std::optional<double> measured_mm;
    /// (measured − value) / value.
    std::optional<double> dev;
    /// "vector" or "pixel"; empty when unpaired.
    std::string source;
    /// The label as read, for a corrected record.
    std::string corrected_from;
    bool operator==(const DimRecord&) const = default;
};

} // namespace pelmio::graph_prim_types
