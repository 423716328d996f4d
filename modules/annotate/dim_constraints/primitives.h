#pragma once
// The records the dimension solver reads and writes: the primitives of the
// centreline graph in image pixels (y pointing down), text items, and
// dimension labels paired with the drawing.
#include <array>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "modules/annotate/graph_prim_types/graph_prim_types.h"

namespace pelmio::dim_constraints {

using graph_prim_types::ArcPrim;
using graph_prim_types::DimRecord;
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

} // namespace pelmio::dim_constraints
