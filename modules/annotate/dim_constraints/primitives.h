#pragma once
// The records of traced geometry that the dimension solver reads and writes:
// straight, arc and polyline primitives in image pixels (y pointing down),
// text items, and dimension labels paired with the drawing. They belong to
// the centreline graph, which takes them over once it exists; until then
// they are plain records here.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dxf/math/vec.h"

namespace pelmio::dim_constraints {

/// A point (x, y) in image pixels.
using Point2 = dxf::Vec2;

/// A straight primitive.
struct LinePrim {
    Point2 p0;
    Point2 p1;
    double width_px = 1.0;
    /// "CONTINUOUS" or "DASHED".
    std::string linetype = "CONTINUOUS";
    bool operator==(const LinePrim&) const = default;
};

/// An arc, or a whole circle when `full`.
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
};

/// A polyline; its points are kept as 32-bit floats.
struct PolyPrim {
    std::vector<std::array<float, 2>> pts;
    double width_px = 1.0;
    bool closed = false;
    bool operator==(const PolyPrim&) const = default;
};

/// A recognised text: its box (x0, y0, x1, y1) in whole pixels and whatever
/// else the reader attached, carried through unchanged.
struct TextItem {
    std::array<int, 4> bbox{};
    std::map<std::string, std::variant<double, std::string>> others;
    bool operator==(const TextItem&) const = default;
};

/// One dimension label paired with the drawing.
struct DimRecord {
    std::string text;
    /// Whole millimetres, positive.
    double value_mm = 0.0;
    /// "h" along x, "v" along y.
    std::string orient = "h";
    std::array<double, 4> bbox{};
    /// "confirmed", "corrected", "mismatch" or "unpaired".
    std::string status = "unpaired";
    /// The ends of the measured span along the dimension; none when unpaired.
    std::optional<double> p1;
    std::optional<double> p2;
    /// Where the dimension line lies across the measured direction.
    double line_pos = 0.0;
    std::optional<double> measured_mm;
    /// (measured − value) / value.
    std::optional<double> dev;
    std::string source;
    std::optional<double> corrected_from;
    bool operator==(const DimRecord&) const = default;
};

} // namespace pelmio::dim_constraints
