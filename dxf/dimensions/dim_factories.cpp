/*
 * Builds dimension and leader entities from plain geometry, choosing for each kind the dimtype
 * number and the definition point slot that each input goes into. The dimension factories check
 * their input, create the entity through new_dimension, fill its points and finish in
 * add_with_overrides, which stores it in the layout. The same slot means different things by kind:
 * defpoint is a point on the dimension line for some, but a centre, an origin or a line end for
 * others. Dimension overrides stay in the returned object, while the leader factory commits them
 * at once.
 */
#include "dxf/dimensions/dim_factories.h"

#include <cmath>
#include <numbers>

#include "dxf/dimensions/dim_reads.h"
#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/entities/types.h"
#include "dxf/errors.h"

namespace pelmio::dxf {
namespace {

using dim_detail::unit;

EntityPtr new_dimension(BlockLayout& layout, std::string_view type, std::int64_t dimtype, const DimOptions& o) {
    Document* doc = layout.doc();
    if (!doc) throw DxfValueError("a dimension needs a layout of a drawing");
    EntityPtr e = doc->new_entity(type);
    e->set("dimstyle", o.dimstyle);
    e->set("dimtype", dimtype);
    e->set("text", o.text);
    // Applied after style, type and text, so an attribute given here replaces those. The factories
    // set their definition points later still, and these win over attributes of the same name.
    for (const auto& [k, v] : o.dxfattribs) e->set(k, v);
    return e;
}

// The override object starts from what the entity already carries, and the given values go on top.
// They are held in that object and are not written to the entity here.
DimStyleOverride add_with_overrides(BlockLayout& layout, const EntityPtr& e, const DimOverrideMap& override) {
    layout.add_entity(e);
    DimStyleOverride ovr(e);
    for (const auto& [k, v] : override) ovr.set(k, v);
    return ovr;
}

} // namespace

DimStyleOverride add_linear_dim(BlockLayout& layout, Vec3 base, Vec3 p1, Vec3 p2, double angle, const DimOptions& o) {
    EntityPtr e = new_dimension(layout, "DIMENSION", 0, o);
    e->set("defpoint", base);
    e->set("defpoint2", p1);
    e->set("defpoint3", p2);
    e->set("angle", angle);
    return add_with_overrides(layout, e, o.override);
}

DimStyleOverride add_aligned_dim(BlockLayout& layout, Vec3 p1, Vec3 p2, double distance, const DimOptions& o) {
    const Vec3 d = (p2 - p1).normalized();
    if (d.is_null()) throw DxfValueError("an aligned dimension needs two distinct points");
    // The left normal of p1 -> p2 in the xy plane. For (0,0) to (10,0) it is (0,1), so a distance
    // of 2 puts defpoint at (10,2); a negative distance puts the line on the right.
    const Vec3 n{-d.y, d.x, 0};
    EntityPtr e = new_dimension(layout, "DIMENSION", 1, o);
    e->set("defpoint", p2 + n * distance);
    e->set("defpoint2", p1);
    e->set("defpoint3", p2);
    return add_with_overrides(layout, e, o.override);
}

DimStyleOverride add_radius_dim(BlockLayout& layout, Vec3 center, double radius, double angle, const DimOptions& o) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(radius > 0)) throw DxfValueError("a radius dimension needs a radius above zero");
    EntityPtr e = new_dimension(layout, "DIMENSION", 4, o);
    e->set("defpoint", center);
    // The point on the circle that is measured: centre (0,0), radius 5 and angle 90 give (0,5).
    e->set("defpoint4", center + unit(angle) * radius);
    return add_with_overrides(layout, e, o.override);
}

DimStyleOverride add_diameter_dim(BlockLayout& layout, Vec3 center, double radius, double angle, const DimOptions& o) {
    if (!(radius > 0)) throw DxfValueError("a diameter dimension needs a radius above zero");
    EntityPtr e = new_dimension(layout, "DIMENSION", 3, o);
    // Unlike the radius dimension, defpoint is not the centre but the far side of the circle, so
    // the two points lie one diameter apart. Radius 5 at angle 0 gives (-5,0) and (5,0).
    e->set("defpoint", center - unit(angle) * radius);
    e->set("defpoint4", center + unit(angle) * radius);
    return add_with_overrides(layout, e, o.override);
}

DimStyleOverride add_ordinate_dim(BlockLayout& layout, Vec3 feature_location, Vec3 offset, std::string_view dtype,
                                  Vec3 origin, const DimOptions& o) {
    // Type 6 is an ordinate dimension and bit 64 marks the X ordinate, so X is stored as 70 and Y
    // as 6. Other letters are refused before an entity is made.
    std::int64_t type = 6;
    if (dtype == "X" || dtype == "x") type |= 64;
    else if (dtype != "Y" && dtype != "y") throw DxfValueError("ordinate type is \"X\" or \"Y\"");
    EntityPtr e = new_dimension(layout, "DIMENSION", type, o);
    e->set("defpoint", origin);
    e->set("defpoint2", feature_location);
    e->set("defpoint3", feature_location + offset);
    return add_with_overrides(layout, e, o.override);
}

DimStyleOverride add_angular_dim_2l(BlockLayout& layout, Vec3 base, std::pair<Vec3, Vec3> line1,
                                    std::pair<Vec3, Vec3> line2, const DimOptions& o) {
    EntityPtr e = new_dimension(layout, "DIMENSION", 2, o);
    e->set("defpoint2", line1.first);
    e->set("defpoint3", line1.second);
    e->set("defpoint4", line2.first);
    // The second line is split over defpoint4 and defpoint, and the arc position goes to
    // defpoint5. In the three-point form below, defpoint holds the arc position instead.
    e->set("defpoint", line2.second);
    e->set("defpoint5", base);
    return add_with_overrides(layout, e, o.override);
}

DimStyleOverride add_angular_dim_3p(BlockLayout& layout, Vec3 base, Vec3 center, Vec3 p1, Vec3 p2,
                                    const DimOptions& o) {
    EntityPtr e = new_dimension(layout, "DIMENSION", 5, o);
    e->set("defpoint", base);
    e->set("defpoint2", p1);
    e->set("defpoint3", p2);
    e->set("defpoint4", center);
    return add_with_overrides(layout, e, o.override);
}

DimStyleOverride add_arc_dim_3p(BlockLayout& layout, Vec3 base, Vec3 center, Vec3 p1, Vec3 p2, const DimOptions& o) {
    const double r = p1.distance(center);
    if (!(r > 0)) throw DxfValueError("an arc dimension needs a radius above zero");
    // Both ends on the same circle: p2 is moved radially onto p1's radius.
    const Vec3 q2 = center + (p2 - center).normalized() * r;
    EntityPtr e = new_dimension(layout, "ARC_DIMENSION", 5, o);
    e->set("defpoint", base);
    e->set("defpoint2", p1);
    e->set("defpoint3", q2);
    e->set("defpoint4", center);
    // These angles are in radians, from -pi to pi as atan2 returns them, unlike the degrees taken
    // by the other factories.
    e->set("start_angle", std::atan2(p1.y - center.y, p1.x - center.x));
    e->set("end_angle", std::atan2(q2.y - center.y, q2.x - center.x));
    return add_with_overrides(layout, e, o.override);
}

DimStyleOverride add_leader(BlockLayout& layout, const std::vector<Vec3>& vertices, std::string_view dimstyle,
                            const DimOverrideMap& override, const DxfAttribs& dxfattribs) {
    DxfAttribs attribs = dxfattribs;
    // Set after the copy, so the dimstyle argument replaces one in dxfattribs; for dimensions the
    // attributes win over the style option.
    attribs["dimstyle"] = std::string(dimstyle);
    EntityPtr e = add_leader(layout, vertices, attribs);
    DimStyleOverride ovr(e);
    for (const auto& [k, v] : override) ovr.set(k, v);
    // Writes the overrides to the entity right away, so a leader needs no further call to keep
    // them.
    ovr.commit();
    return ovr;
}

} // namespace pelmio::dxf
