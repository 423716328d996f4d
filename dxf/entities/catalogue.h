#pragma once
// The entity catalogue beyond the types the document core itself needs:
// its types are found here when the core registry does not know a name.
#include <string_view>

#include "dxf/registry.h"

namespace pelmio::dxf {

/// The catalogue's registered type, null when unknown.
const TypeInfo* find_catalogue_type(std::string_view dxftype) noexcept;

} // namespace pelmio::dxf
