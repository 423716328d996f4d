#pragma once
// What the clipboard needs of the legacy-drawing services: telling an R12
// drawing, and making a block's contents fit for one.
#include "dxf/document/document.h"

namespace pelmio::clipboard {

/// Whether the drawing is of version R12 (AC1009) or older.
bool is_legacy_doc(const dxf::Document& doc);

/// Replaces what R12 cannot hold in one block by R12 entities; what has no
/// replacement is removed.
void downgrade_layout_for_legacy(dxf::Document& doc, dxf::BlockLayout& block);

} // namespace pelmio::clipboard
