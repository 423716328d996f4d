#pragma once
// What the clipboard and the figure store need of the legacy-drawing
// services: telling an R12 drawing, and making a block's contents fit for one.
#include "dxf/document/document.h"

namespace pelmio::clipboard {

/// Whether the drawing is of version R12 (AC1009) or older.
bool is_legacy_doc(const dxf::Document& doc);

/// Replaces what R12 cannot hold in one block by R12 entities, as a save in
/// R12 does, and beyond that draws a LEADER as an open POLYLINE and a hatch
/// that cannot become SOLIDs (pattern, gradient, too many triangles) as
/// closed POLYLINEs along its boundary paths. Every entity R12 cannot hold
/// then leaves the block; returns how many left with nothing in their place.
int downgrade_layout_for_legacy(dxf::Document& doc, dxf::BlockLayout& block);

} // namespace pelmio::clipboard
