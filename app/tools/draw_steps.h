#pragma once
// The small conversions the draw tools share: points between the plane and
// the 3D points a drawing stores, and a point as the status texts show it.
#include <QString>

#include "dxf/math/vec.h"

namespace pelmio::draw_steps {

inline dxf::Vec2 xy(const dxf::Vec3& p) { return {p.x, p.y}; }
inline dxf::Vec3 xyz(dxf::Vec2 p) { return {p.x, p.y, 0.0}; }

/// "x, y" with one decimal each (`separator` between them).
QString at_text(double x, double y, const char* separator = ", ");

} // namespace pelmio::draw_steps
