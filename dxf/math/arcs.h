#pragma once
// Angles, spans and exact boxes of circular arcs.
#include "bbox.h"
#include "vec.h"

namespace pelmio::dxf {

/// The angle in [0, 360).
double normalize_deg(double angle);
/// The angle in [0, 2π).
double normalize_rad(double angle);

/// Counter-clockwise span from start to end in degrees, in [0, 360]: 0 when
/// the angles are equal, 360 when they differ by whole turns.
double arc_span_deg(double start_deg, double end_deg);
/// The same for ellipse parameters in radians, in [0, 2π].
double ellipse_param_span(double start, double end);

/// Exact WCS box of an arc given in its OCS (centre in OCS coordinates,
/// elevation in centre.z, angles in degrees counter-clockwise about the
/// extrusion). Equal start and end angles are a whole circle, as an ARC
/// entity draws them.
BoundingBox arc_bbox(const Vec3& center, double radius, double start_deg, double end_deg,
                     const Vec3& extrusion = Z_AXIS);
/// Exact WCS box of a circle given in its OCS.
BoundingBox circle_bbox(const Vec3& center, double radius, const Vec3& extrusion = Z_AXIS);

} // namespace pelmio::dxf
