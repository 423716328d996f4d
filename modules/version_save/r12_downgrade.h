#pragma once
// Replacing the entities that DXF R12 lacks by R12 entities that draw the same
// thing, before an R12 copy of a drawing is written.

#include <string>
#include <utility>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio {

/// Entity types counted in the order in which they were first met.
struct TypeCounts {
    std::vector<std::pair<std::string, int>> items;

    void add(const std::string& type, int n = 1);
    int of(const std::string& type) const;
    bool empty() const { return items.empty(); }
};

/// Downgrades every layout and block definition of the drawing in place and
/// returns the entities per type that could not be replaced (they stay in the
/// drawing; the R12 writer leaves them out of the file).
TypeCounts _downgrade_r12_entities(dxf::Document& doc);

} // namespace pelmio
