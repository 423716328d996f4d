#pragma once
// The standard frame the clean redraw draws in place of the scanned page's
// own border and title block: a border at a margin from the sheet edge and a
// full-width title band along the bottom, divided into the usual fields of a
// Japanese building drawing with the scale filled in. And the suspected
// paper folds: a blueprint stored folded in half prints the fold as a long
// line through the middle of the sheet, which the ink cannot tell from a
// drawn line; those lines are flagged for the user, never deleted.
#include <vector>

#include "modules/pdf/raster_redraw/redraw_types.h"

namespace pelmio::raster_redraw {

/// The frame of the result's page in drawing millimetres; it reads only
/// `page_size_mm` and `scale_denom` (none: 1, the value written "-").
RedrawResult::Frame build_frame_template(const RedrawResult& result);

/// Indexes into `lines_mm`, in line order, of the axis-parallel lines
/// within 5.5 % of the page's middle that run over more than 55 % of it,
/// for a page of `width_px` × `height_px` pixels. `f` is not used.
std::vector<int> flag_fold_lines(const RedrawResult& result, double width_px, double height_px, double f = 1.0);

} // namespace pelmio::raster_redraw
