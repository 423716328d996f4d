#pragma once
// What a pattern fill needs before it is made: the exact bulge path of a
// closed shape the user clicked, and how heavy the fill would be, so that
// a pattern too fine for the region is questioned or refused with a scale
// that would be light.
#include <string_view>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// Estimated pattern lines above which the user is asked before filling.
inline constexpr long long HATCH_LIGHT_SEGMENTS = 50'000;
/// Estimated pattern lines above which the fill is refused.
inline constexpr long long HATCH_MAX_SEGMENTS = 300'000;
/// Seconds of drawing per pattern line, for the question.
inline constexpr double HATCH_SECONDS_PER_SEGMENT = 3.5e-05;

/// The world bulge path (x, y, bulge) of a closed LWPOLYLINE or a CIRCLE;
/// empty for any other entity. A circle comes back as two half-circle
/// edges, exact rather than a polygon.
std::vector<dxf::Vec3> hatch_boundary_of(const dxf::EntityPtr& entity);

/// The estimated number of pattern lines of the fill: 0 for SOLID (any
/// case), for fewer than 3 boundary points and when the pattern cannot be
/// read. An estimate that overflows counts as far above HATCH_MAX_SEGMENTS.
long long estimate_hatch_segments(const dxf::Document& doc, std::string_view pattern, double scale, double angle,
                                  const std::vector<dxf::Vec3>& boundary);

/// The first scale of the 1-2-5 series above `scale` whose estimate is at
/// most `limit`; `scale` (at least 0.01) when none is.
double suggest_hatch_scale(const dxf::Document& doc, std::string_view pattern, double scale, double angle,
                           const std::vector<dxf::Vec3>& boundary, long long limit = HATCH_LIGHT_SEGMENTS);

} // namespace pelmio
