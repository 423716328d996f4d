#pragma once
// The records the dimension solver reads and writes: the primitives of the
// centreline graph in image pixels (y pointing down), text items, and
// dimension labels paired with the drawing.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "modules/annotate/graph_prim_types/graph_prim_types.h"

namespace pelmio::dim_constraints {

using graph_prim_types::ArcPrim;
using graph_prim_types::LinePrim;
using graph_prim_types::Point2;
using graph_prim_types::PolyPrim;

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
