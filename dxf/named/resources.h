#pragma once
// What an entity, table row or object uses of the drawing's resources, by
// name (layers, linetypes, text styles, dimension styles, blocks) or by handle.
#include <string>
#include <vector>

#include "dxf/model/dxf_object.h"

namespace pelmio::dxf {

struct ResourceUse {
    /// "LAYER", "LTYPE", "STYLE", "DIMSTYLE", "BLOCK" for names; "HANDLE" for handles.
    std::string kind;
    std::string name;
    bool operator==(const ResourceUse&) const = default;
};

/// The resources the object uses, each once, in the order found. Linetypes
/// ByLayer, ByBlock and Continuous are not resources an entity depends on
/// beyond the standard set, so they are left out; the layer is always named
/// ("0" when absent), the text style of a text when absent too ("Standard").
std::vector<ResourceUse> used_resources(const DxfObject& obj);

} // namespace pelmio::dxf
