#pragma once
// What a dimension measures, from its definition points alone.
#include <optional>

#include "dxf/model/entity.h"

namespace pelmio::dxf {

/// The dimension kind: the low four bits of `dimtype`; ARC_DIMENSION is 8.
int dim_kind(const Entity& dim);

/// The angular sector of a two-line angular dimension: its centre and the
/// start and end angles (degrees, counter-clockwise start -> end). Nothing
/// for parallel lines.
struct AngularSector {
    Vec3 center;
    double start_angle = 0;
    double end_angle = 0;
    double sweep() const;
};
std::optional<AngularSector> angular_2l_sector(const Entity& dim);

/// The measurement before `dimlfac`: lengths in drawing units, angles in
/// degrees (kinds 2 and 5). DxfTypeError for an entity that is no dimension;
/// DxfValueError for definition points that measure nothing (parallel lines).
double get_measurement(const Entity& dim);

} // namespace pelmio::dxf
