#pragma once
// The entity catalogue beyond the types the document core itself needs.
#include <string_view>

#include "dxf/model/registry.h"

namespace pelmio::dxf {

/// The catalogue's own type, null when it does not build the type.
const TypeInfo* find_catalogue_type(std::string_view dxftype) noexcept;

/// Adds the catalogue's types (and the types it keeps as tags) to the registry.
void register_entity_catalogue();

} // namespace pelmio::dxf
