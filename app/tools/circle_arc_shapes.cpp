/*
 * Passes the two- and three-point constructions of the circle and arc module on as plain values.
 * An input that gives no shape there comes back as an empty optional.
 */
#include "app/tools/circle_arc_shapes.h"

#include "modules/circle_arc_geom/circle_arc_geom.h"

namespace pelmio::point_shapes {

double same_point_tol() { return SAME_POINT_TOL; }

std::optional<Circle> circle_2p(dxf::Vec2 p1, dxf::Vec2 p2) {
    // The qualification is needed: inside this namespace a bare Circle means the plain struct, not
    // the module's type.
    const std::optional<pelmio::Circle> c = circle_from_2_points(p1, p2);
    if (!c) return std::nullopt;
    return Circle{c->center, c->radius};
}

std::optional<Circle> circle_3p(dxf::Vec2 p1, dxf::Vec2 p2, dxf::Vec2 p3) {
    const std::optional<pelmio::Circle> c = circle_from_3_points(p1, p2, p3);
    if (!c) return std::nullopt;
    return Circle{c->center, c->radius};
}

std::optional<Arc> arc_3p(dxf::Vec2 start, dxf::Vec2 through, dxf::Vec2 end) {
    const std::optional<pelmio::Arc> a = arc_from_3_points(start, through, end);
    if (!a) return std::nullopt;
    return Arc{a->center, a->radius, a->start_angle, a->end_angle};
}

double wrap360(double degrees) { return mod360(degrees); }

} // namespace pelmio::point_shapes
