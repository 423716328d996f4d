#pragma once
// The Japanese names of DXF entity types: the one table that status texts,
// undo labels, picks, the properties panel, the renderer's hints and the
// selection dialogs read, so that one entity is called the same everywhere.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pelmio {

/// One entity type and its words. `name` is what every message calls it;
/// `list_label` is its entry where a list sets types side by side and close
/// variants must be told apart (the quick select's type list);
/// `outline_name` is what the tools that cut or lengthen an outline segment
/// by segment call it, in the words of their own refusals (an open 折れ線).
struct TypeNameRow {
    std::string_view type;
    std::string_view name;
    std::string_view list_label;
    std::string_view outline_name = {};
};

/// Every entity type the drawing library reads, in upper case.
extern const std::array<TypeNameRow, 42> TYPE_NAMES;

/// The row of a DXF type (any case); none for a type the table lacks.
const TypeNameRow* find_type_names(std::string_view dxftype);

/// The name of a DXF type (any case); "図形" for a type the table lacks.
std::string type_name(std::string_view dxftype);

/// The list label of a DXF type (any case); the type itself for one the table lacks.
std::string type_list_label(std::string_view dxftype);

/// The outline name of a DXF type (any case); its name where it has none.
std::string type_outline_name(std::string_view dxftype);

} // namespace pelmio
