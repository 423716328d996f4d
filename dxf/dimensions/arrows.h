#pragma once
// Arrowheads of dimensions and leaders. The standard arrows are known by
// name ("" is the closed filled arrow); names compare ignoring "_" and case.
// A standard arrow is drawn straight from its shape; its block ("_OPEN" ...)
// is created only when a style or override needs to point at one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

class Document;

/// The standard arrow names in their canonical spelling ("" = closed filled).
const std::vector<std::string>& standard_arrow_names();
/// The canonical spelling of a standard arrow ("open30" -> "_OPEN30",
/// "ClosedFilled" -> ""), nothing for a name that is not standard.
std::optional<std::string> normalize_arrow_name(std::string_view name);
bool is_standard_arrow(std::string_view name);

/// The name of the block that draws `name` in `doc`, creating the block of a
/// standard arrow when missing ("" for the closed filled arrow, which needs
/// none). A name that is neither standard nor an existing block raises DxfKeyError.
std::string create_arrow_block(Document& doc, std::string_view name);

/// The block a block reference draws arrow `name` with: create_arrow_block's,
/// except that the closed filled arrow, which a style draws without a block,
/// gets a "_CLOSEDFILLED" block made on demand. A name that is neither
/// standard nor an existing block raises DxfKeyError.
std::string create_arrow_insert_block(Document& doc, std::string_view name);

/// New entities (not stored) that draw arrow `name` with its tip at `tip`,
/// `size` long, its tail pointing at `rotation` + 180 degrees. A user block
/// becomes an INSERT scaled by `size`. Unknown names draw the closed filled arrow.
std::vector<EntityPtr> arrow_entities(Document& doc, std::string_view name, Vec3 tip, double size, double rotation);

/// How far the line stops short of the tip for an arrow of `size` (0 for ticks, dots and "_NONE").
double arrow_line_gap(std::string_view name, double size);

} // namespace pelmio::dxf
