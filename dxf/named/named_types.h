#pragma once
// Object types of the named-things package (GROUP, images, sort tables,
// clipping filters and the other modelled objects) for the type registry.
#include <string_view>

#include "dxf/registry.h"

namespace pelmio::dxf {

/// The registered type, null when the package does not define it.
const TypeInfo* find_named_type(std::string_view dxftype) noexcept;

} // namespace pelmio::dxf
