#pragma once
// How many line pieces a pattern fill would draw, so that a sample or a
// preview can refuse a pattern too fine to build quickly.
#include <string_view>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/math/vec.h"

namespace pelmio {

/// The estimated number of line pieces of the pattern `pattern` at `scale`
/// and `angle` (degrees) over the boundary; 0 for "SOLID" (any case) or fewer
/// than 3 points. The drawing's $MEASUREMENT picks the ISO or the imperial
/// table; an unknown name counts as ANSI31.
long long estimate_hatch_segments(const dxf::Document& doc, std::string_view pattern, double scale, double angle,
                                  const std::vector<dxf::Vec2>& boundary);

} // namespace pelmio
