#pragma once
// Extended data across an R12 downgrade: the data of a replaced entity moves
// onto the entities that replace it, and references to it follow them; the
// handle keys and application rules every copy in this module shares.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// The null handle: a reference to an object that is not there.
inline constexpr std::string_view NULL_HANDLE = "0";

/// Applications whose extended data describe the entity's own type; they do
/// not belong on an entity of another type.
inline const std::vector<std::string> TYPE_SPECIFIC_APPIDS = {"ACAD"};

/// Whether `name` is one of TYPE_SPECIFIC_APPIDS (its data describes the entity's type).
bool is_type_specific_appid(std::string_view name);

/// A handle text as the maps key it: blanks trimmed, upper case.
std::string handle_key(std::string_view text);

/// Old handle (upper case) to new handle (upper case, or NULL_HANDLE).
using HandleRemap = std::unordered_map<std::string, std::string>;

/// Sets every application's extended data of `old_entity`, except the
/// type-specific ones, unchanged on each of `replacements`. An application
/// that cannot be set is skipped.
void carry_xdata_to_replacements(const dxf::Entity& old_entity, const std::vector<dxf::EntityPtr>& replacements);

/// Rewrites the 1005 references in the extended data of every live object of
/// the drawing whose handle (trimmed, upper-cased) the map holds; others stay.
/// Returns the number of application blocks rewritten.
int remap_xdata_handles(dxf::Document& doc, const HandleRemap& map);

} // namespace pelmio
