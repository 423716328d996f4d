#pragma once
// The entity catalogue beyond the types the document core itself needs:
// its types are found here when the core registry does not know a name.
// It also answers which version first holds a type and whether it can be copied.
#include <string_view>

#include "dxf/dxf_version.h"
#include "dxf/registry.h"

namespace pelmio::dxf {

/// The catalogue's registered type, null when unknown.
const TypeInfo* find_catalogue_type(std::string_view dxftype) noexcept;

/// The first version that holds the entity type; types kept as tags (and
/// unknown ones) answer R2000, the first with a place for them.
DxfVersion min_version(std::string_view dxftype) noexcept;
/// Whether the entity type has a detached copy (raw types do not).
bool can_copy(std::string_view dxftype) noexcept;
/// Whether the drawing copier may carry the type into another drawing.
bool can_import(std::string_view dxftype) noexcept;
/// Types kept as their tags only (ACIS solids, tables, proxies, unknown).
bool is_raw_type(std::string_view dxftype) noexcept;

} // namespace pelmio::dxf
