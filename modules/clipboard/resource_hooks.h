#pragma once
// Narrow stand-ins for what the clipboard needs of the dimension repair and
// the legacy-drawing services while those are not built: reading a
// dimension's overrides by name, repairing a pasted dimension's references
// in its new drawing, and telling and downgrading legacy (R12) drawings.
#include <map>
#include <string>

#include "dxf/dimensions/dim_override.h"
#include "dxf/document/document.h"

namespace pelmio::clipboard {

/// The overrides of a DIMENSION, ARC_DIMENSION or LEADER with references as
/// names in its own drawing; empty when it has none or they cannot be read.
dxf::DimOverrideMap dim_override_names(const dxf::Entity& entity);

/// Makes a pasted dimension or leader stand on what `doc` has: its overrides
/// written anew with arrow blocks renamed through `block_map` (an unknown
/// arrow becomes the standard filled arrow), a missing text style becomes
/// "Standard" and a missing linetype "Continuous"; INSERTs in its geometry
/// block are renamed through `block_map` as well.
void paste_fix_resources(dxf::Document& doc, const dxf::EntityPtr& copy, const dxf::DimOverrideMap& dstyle,
                         const std::map<std::string, std::string>& block_map);

/// Whether the drawing is of version R12 (AC1009) or older.
bool is_legacy_doc(const dxf::Document& doc);

/// Replaces what R12 cannot hold in one block by R12 entities; what has no
/// replacement is removed.
void downgrade_layout_for_legacy(dxf::Document& doc, dxf::BlockLayout& block);

} // namespace pelmio::clipboard
