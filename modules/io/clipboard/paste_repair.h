#pragma once
// Making a pasted whole copy stand on the drawing it lands in. A dimension,
// leader, hatch or similar copy still names the text styles, linetypes,
// layers, arrow blocks and dimension style of the drawing it came from, and
// a dimension's overrides even point at them by handle. The overrides are
// read as names while the source still exists (at copy time); after the copy
// was added to another drawing every reference is pointed at something that
// drawing has, falling back to the standard arrow, "Standard" and
// "Continuous", and missing layers are made. None of these functions throws:
// a failing reference is skipped and logged with the tag "[貼り付け]".
#include <array>
#include <map>
#include <string>
#include <string_view>

#include "dxf/dimensions/dim_override.h"
#include "dxf/document/document.h"

namespace pelmio::clipboard {

/// Block map: a block's name in the source drawing -> the name under which
/// the clipboard made that block available in the target.
using BlockMap = std::map<std::string, std::string>;

/// One override that names a table row, and the table that row belongs to.
struct DimRefType {
    std::string_view key;
    std::string_view table;
};

/// The overrides that refer to table rows: the text style, the three
/// linetypes and the four arrow blocks.
inline constexpr std::array<DimRefType, 8> DIM_REF_TYPES = {{
    {"dimtxsty", "STYLE"},
    {"dimltype", "LTYPE"},
    {"dimltex1", "LTYPE"},
    {"dimltex2", "LTYPE"},
    {"dimblk", "BLOCK_RECORD"},
    {"dimblk1", "BLOCK_RECORD"},
    {"dimblk2", "BLOCK_RECORD"},
    {"dimldrblk", "BLOCK_RECORD"},
}};

/// The overrides of a dimension or leader with references as names in the
/// entity's own drawing: arrows in their standard spelling, a block handle
/// "0" as "" (the closed filled arrow), a handle that is dangling or points
/// into another table left out. Empty without overrides or when unreadable.
dxf::DimOverrideMap dim_override_names(const dxf::Entity& entity);

/// The arrow name to use in `doc` for `name`: a standard arrow as it is, a
/// custom arrow under its mapped name when `doc` has that block, else ""
/// (the closed filled arrow).
std::string paste_arrow_name(const dxf::Document& doc, const std::string& name, const BlockMap& block_map);

/// Repairs one entity's own references in `doc`: the block of an arrow
/// reference (made from the standard arrows when missing), its text style,
/// its linetype, and its layer (made when missing).
void paste_fix_refs(dxf::Document& doc, dxf::Entity& entity, const BlockMap& block_map);

/// Repairs a copy pasted into `doc`: its own references, for a dimension or
/// leader its dimension style and the overrides read at copy time (written
/// key by key; a key that cannot be written is left out), and the entities
/// of a dimension's picture.
void paste_fix_resources(dxf::Document& doc, const dxf::EntityPtr& copy, const dxf::DimOverrideMap& overrides,
                         const BlockMap& block_map = {});

} // namespace pelmio::clipboard
