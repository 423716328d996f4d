/*
 * Computes the points, values and previews for ordinate and arc-length dimensions. For an
 * ordinate, the pull of the leader picks the kind, and that kind then selects the value, the axis
 * letter and the shape of the leader. For an arc, arc_of turns an entity into an ArcGeom, which
 * arc_dim_points and arc_dim_preview combine with the cursor location; both take the radius from
 * one helper, so preview and dimension agree. Angles are brought near 0 to 360 degrees on entry,
 * and spans are measured counter-clockwise from the start.
 */
#include "modules/annotate/dim_ordinate_arc/dim_ordinate_arc.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/edit/grip_points.h"
#include "dxf/document/entity_types.h"
#include "dxf/math/angles.h"
#include "dxf/math/bulge.h"
#include "dxf/model/type_ids.h"

namespace pelmio {
namespace {

using dxf::Vec2;

/// Angles this close are one angle; points this close are one point.
constexpr double SAME = 1e-9;

/// The remainder as a floored division leaves it: never negative.
double mod360(double a) {
    const double m = std::fmod(a, 360.0);
    return m < 0.0 ? m + 360.0 : m;
}

bool usable_radius(double r) { return std::isfinite(r) && r > 0.0; }

/// Where the dimension arc goes: through `location`, or at 1.2 times the
/// radius when the location gives no direction from the centre.
double dimension_radius(const ArcGeom& arc, Vec2 location) {
    const double d = location.distance(arc.center());
    return d <= SAME ? 1.2 * arc.radius : d;
}

} // namespace

double ArcGeom::span_deg() const {
    // The wrap handles arcs that cross 0°: from 350 to 10 the difference is -340, which becomes
    // 20. An arc from 0 to 360 leaves 0 and is reported as a full circle.
    const double span = mod360(end_deg - start_deg);
    return span <= SAME ? 360.0 : span;
}

double ArcGeom::length() const { return radius * span_deg() / dxf::RAD_TO_DEG; }

Vec2 ArcGeom::point_at(double deg) const {
    const double a = deg / dxf::RAD_TO_DEG;
    return {cx + radius * std::cos(a), cy + radius * std::sin(a)};
}

bool ArcGeom::contains_angle(double deg) const { return mod360(deg - start_deg) <= span_deg() + SAME; }

double ArcGeom::distance_to(Vec2 p) const {
    const double direction = std::atan2(p.y - cy, p.x - cx) * dxf::RAD_TO_DEG;
    // A point on the centre has no direction, but either branch then gives the radius, since the
    // ends lie that far away too.
    if (contains_angle(direction)) return std::abs(p.distance(center()) - radius);
    return std::min(p.distance(start_point()), p.distance(end_point()));
}

std::vector<Vec2> ArcGeom::polyline(double max_step_deg) const {
    const double span = span_deg();
    // One point more than the number of steps: a span of 90 at 5° makes 18 steps and 19 points,
    // and a span of 3 still gets both ends. `max_step_deg` must be above zero, as it divides the
    // span.
    const auto n = std::max<std::size_t>(2, static_cast<std::size_t>(std::ceil(span / max_step_deg)) + 1);
    std::vector<Vec2> points;
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        points.push_back(point_at(start_deg + span * static_cast<double>(i) / static_cast<double>(n - 1)));
    return points;
}

OrdinateKind ordinate_kind(Vec2 feature, Vec2 leader_end) {
    return std::abs(leader_end.x - feature.x) > std::abs(leader_end.y - feature.y) ? ORD_Y : ORD_X;
}

double ordinate_value(Vec2 feature, Vec2 base, OrdinateKind kind) {
    return kind == ORD_X ? std::abs(feature.x - base.x) : std::abs(feature.y - base.y);
}

Vec2 ordinate_offset(Vec2 feature, Vec2 leader_end) { return leader_end - feature; }

std::string_view ordinate_axis(OrdinateKind kind) { return kind == ORD_X ? "X" : "Y"; }

std::vector<Vec2> ordinate_leader(Vec2 feature, Vec2 leader_end, OrdinateKind kind) {
    const Vec2 f = feature, e = leader_end;
    if (kind == ORD_X) {
        // With the cursor in line with the feature there is no jog, so two points do. Otherwise a
        // feature at (0, 0) and a cursor at (20, 100) give (0, 0), (0, 50), (20, 50), (20, 100).
        if (std::abs(e.x - f.x) <= SAME) return {f, {f.x, e.y}};
        const double m = f.y + (e.y - f.y) / 2.0;
        return {f, {f.x, m}, {e.x, m}, e};
    }
    if (std::abs(e.y - f.y) <= SAME) return {f, {e.x, f.y}};
    const double m = f.x + (e.x - f.x) / 2.0;
    return {f, {m, f.y}, {m, e.y}, e};
}

std::vector<std::pair<std::size_t, ArcGeom>> polyline_arcs(const dxf::Entity& polyline) {
    std::vector<std::pair<std::size_t, ArcGeom>> arcs;
    if (!dynamic_cast<const dxf::LWPolyline*>(&polyline)) return arcs;
    const LwShape shape = lwpolyline_shape(polyline);
    const std::size_t n = shape.points.size();
    if (n < 2) return arcs;
    // A closed outline has one more edge, from the last point back to the first, which the modulo
    // below reaches; in an open one the last point's bulge is not used.
    const std::size_t edges = shape.closed ? n : n - 1;
    for (std::size_t i = 0; i < edges; ++i) {
        const Vec2 start = shape.points[i], end = shape.points[(i + 1) % n];
        const double bulge = shape.bulges[i];
        if (std::abs(bulge) < dxf::BULGE_EPSILON || start.distance(end) < dxf::BULGE_EPSILON) continue;
        const std::optional<dxf::BulgeArc> arc = dxf::bulge_to_arc(start, end, bulge);
        if (!arc || !usable_radius(arc->radius)) continue;
        // The edge number is stored because straight edges are skipped, so a place in the result
        // does not tell the edge.
        arcs.emplace_back(i, ArcGeom{arc->center.x, arc->center.y, arc->radius, mod360(arc->start_angle * dxf::RAD_TO_DEG),
                                     mod360(arc->end_angle * dxf::RAD_TO_DEG)});
    }
    return arcs;
}

std::optional<ArcGeom> arc_of(const dxf::Entity& entity, std::optional<Vec2> pick) {
    if (entity.type_id() == dxf::type_ids::ARC) {
        const Vec2 c = point_or_default(entity, "center");
        const double r = number_or_default(entity, "radius", 0.0);
        if (!usable_radius(r)) return std::nullopt;
        return ArcGeom{c.x, c.y, r, mod360(number_or_default(entity, "start_angle", 0.0)),
                       mod360(number_or_default(entity, "end_angle", 360.0))};
    }
    const std::vector<std::pair<std::size_t, ArcGeom>> arcs = polyline_arcs(entity);
    if (arcs.empty()) return std::nullopt;
    if (!pick) return arcs.front().second;
    const ArcGeom* best = nullptr;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const auto& [edge, arc] : arcs) {
        const double d = arc.distance_to(*pick);
        // The strict comparison keeps the earlier edge on a tie. A pick with a NaN coordinate
        // never passes it, which leaves `best` null and returns the first arc.
        if (d < best_distance) {
            best_distance = d;
            best = &arc;
        }
    }
    return best ? std::optional<ArcGeom>(*best) : arcs.front().second;
}

ArcDimPoints arc_dim_points(const ArcGeom& arc, Vec2 location) {
    Vec2 base = location;
    if (location.distance(arc.center()) <= SAME) {
        // Half the span is added to the start because averaging the two angles fails across 0°:
        // from 350 to 10 this gives 360, the true middle, where the average of 180 lies opposite.
        const double middle = (arc.start_deg + arc.span_deg() / 2.0) / dxf::RAD_TO_DEG;
        const double r = dimension_radius(arc, location);
        base = {arc.cx + r * std::cos(middle), arc.cy + r * std::sin(middle)};
    }
    return {base, arc.center(), arc.start_point(), arc.end_point()};
}

std::vector<Vec2> arc_dim_preview(const ArcGeom& arc, Vec2 location) {
    // Only the radius of the copy changes, so the preview keeps the measured arc's centre and
    // angles even when the cursor is on the far side of the centre.
    ArcGeom shown = arc;
    shown.radius = dimension_radius(arc, location);
    return shown.polyline(5.0);
}

} // namespace pelmio
