#pragma once
// The Japanese names of DXF entity types that status texts, messages and
// undo labels show.
#include <string>
#include <string_view>
#include <utility>

namespace pelmio {

/// DXF entity type (upper case) and its Japanese name.
extern const std::pair<std::string_view, std::string_view> TYPE_NAMES[26];

/// The name of a DXF type looked up in upper case; "図形" for a type the table lacks.
std::string type_name(std::string_view dxftype);

} // namespace pelmio
