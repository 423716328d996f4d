/*
 * Turns a LEADER into loose entities: first its path as lines or a spline, then the arrow at the
 * first vertex. The overload for a plain entity wraps a copy in a style override when there is a
 * drawing and passes it on; without one it draws the path alone. Each part first receives the
 * leader's common properties and then the style's colour, so the colour must be set last. The
 * spline and copying helpers are also exported for use elsewhere.
 */
#include "dxf/dimensions/leader.h"

#include <cmath>
#include <functional>

#include "dxf/dimensions/arrows.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/types.h"
#include "dxf/errors.h"
#include "dxf/math/angles.h"
#include "dxf/math/bspline.h"
#include "dxf/model/registry.h"

namespace pelmio::dxf {
namespace {

constexpr std::int64_t SPLINE_PATH = 1;
constexpr std::size_t MAX_FIT_POINTS = 1000;

/// The path of a leader: LINEs, or a SPLINE through the vertices. The first
/// LINE starts `gap` after the tip. Gives the direction at the tip (towards the tail).
Vec3 path_parts(const Leader& leader, double gap, std::vector<EntityPtr>& out, const std::function<void(Entity&)>& style) {
    // Needs at least two vertices, because `v[1]` is read unchecked; both callers test this.
    const std::vector<Vec3>& v = leader.vertices;
    const bool spline = leader.get_int(leader.schema().index_of("path_type"), 0) == SPLINE_PATH;
    // Two vertices are drawn as a line even for a spline path. If no curve can be fitted, the code
    // falls through to lines. The gap is not applied to a spline.
    if (spline && v.size() > 2) {
        if (EntityPtr s = spline_through(leader.doc(), v)) {
            copy_common_attribs(leader, *s);
            style(*s);
            out.push_back(s);
            return spline_start_tangent(*s).value_or(v[1] - v[0]).normalized();
        }
    }
    const Vec3 dir = (v[1] - v[0]).normalized();
    for (std::size_t k = 0; k + 1 < v.size(); ++k) {
        EntityPtr line = new_part(leader, "LINE");
        // Only the first segment is shortened: from (0,0) to (10,0) with a gap of 2.5 it starts at
        // (2.5,0).
        line->set("start", k == 0 ? v[0] + dir * gap : v[k]);
        line->set("end", v[k + 1]);
        style(*line);
        out.push_back(line);
    }
    return dir;
}

} // namespace

void copy_common_attribs(const Entity& source, Entity& target) {
    // Relies on the common attributes having the same leading indices in both schemas. Values the
    // source does not hold are skipped, so the target keeps its own.
    for (std::size_t i = 0; i < COMMON_ATTR_COUNT; ++i) {
        if (auto v = source.attribs().get(source.schema(), i)) target.attribs().set(target.schema(), i, *v);
    }
}

EntityPtr new_part(const Entity& source, std::string_view type) {
    EntityPtr e = source.doc() ? source.doc()->new_entity(type) : create_entity(type);
    copy_common_attribs(source, *e);
    return e;
}

EntityPtr spline_through(Document* doc, const std::vector<Vec3>& points) {
    // The interpolation solves one equation per point; a leader never has
    // this many, so a file that claims it is drawn straight instead.
    if (points.size() > MAX_FIT_POINTS) return nullptr;
    const auto curve = global_bspline_interpolation(points, 3);
    if (!curve) return nullptr;
    EntityPtr e = doc ? doc->new_entity("SPLINE") : create_entity("SPLINE");
    auto* s = static_cast<Spline*>(e.get());
    // Taken from the curve and not fixed at 3, since few points give a lower degree.
    s->set("degree", static_cast<std::int64_t>(curve->degree()));
    bool planar = true;
    // Tests for equal heights, so points in a tilted plane do not get the planar flag 8.
    for (const Vec3& p : points) planar = planar && std::abs(p.z - points.front().z) < 1e-12;
    s->set("flags", std::int64_t{planar ? 8 : 0});
    s->fit_points = points;
    s->control_points = curve->control_points();
    s->knots = curve->knots();
    return e;
}

std::optional<Vec3> spline_start_tangent(const Entity& spline) {
    const auto* s = dynamic_cast<const Spline*>(&spline);
    if (!s || s->control_points.size() < 2) return std::nullopt;
    const std::int64_t degree = s->get_int(s->schema().index_of("degree"), 3);
    try {
        // The curve takes its order, which is the degree plus one.
        const BSpline curve(s->control_points, static_cast<int>(degree) + 1, s->knots, s->weights);
        // Element 0 is the point itself and element 1 the first derivative, whose direction is the
        // tangent.
        const Vec3 d = curve.derivatives(curve.t_min(), 1)[1];
        if (d.is_null()) return std::nullopt;
        return d.normalized();
    } catch (const DxfError&) { // error value: a spline that is no curve gives no direction
        return std::nullopt;
    }
}

std::vector<EntityPtr> leader_virtual_entities(const DimStyleOverride& ovr) {
    const auto leader = std::dynamic_pointer_cast<Leader>(ovr.dimension());
    if (!leader) throw DxfTypeError("not a LEADER");
    std::vector<EntityPtr> out;
    const std::vector<Vec3>& v = leader->vertices;
    if (v.size() < 2) return out;
    double scale = ovr.get_double("dimscale");
    // A dimscale of zero or less counts as 1, so the arrow does not vanish or flip.
    if (scale <= 0) scale = 1.0;
    // With dimasz 2.5 and dimscale 2 the arrow is 5 long. A first segment no longer than that gets
    // no gap, so the line cannot start beyond its own end.
    const double asz = ovr.get_double("dimasz") * scale;
    const bool arrow = leader->get_int(leader->schema().index_of("has_arrowhead"), 1) != 0;
    const std::string block = ovr.get_string("dimldrblk");
    // The first segment starts where a closed arrow ends.
    const double gap = arrow && v[0].distance(v[1]) > asz ? arrow_line_gap(block, asz) : 0.0;
    const int color = static_cast<int>(ovr.get_int("dimclrd"));
    const auto style = [&](Entity& e) {
        // Colour 0 keeps the colour copied from the leader.
        if (color != 0) e.set_color(color);
    };
    const Vec3 dir = path_parts(*leader, gap, out, style);
    if (arrow && !dir.is_null() && asz > 0) {
        // `dir` runs from the tip to the tail, so it is negated to make the arrow point at the
        // tip: a path leaving along (0,1) gives -90 degrees.
        for (EntityPtr& e : arrow_entities(ovr.doc(), block, v[0], asz, std::atan2(-dir.y, -dir.x) * 180.0 / PI)) {
            copy_common_attribs(*leader, *e);
            style(*e);
            out.push_back(e);
        }
    }
    return out;
}

std::vector<EntityPtr> leader_virtual_entities(const Entity& leader) {
    const auto* l = dynamic_cast<const Leader*>(&leader);
    if (!l) throw DxfTypeError(leader.dxftype() + " is no LEADER");
    // The override needs a shared entity, and the copy leaves the caller's leader untouched.
    if (leader.doc()) return leader_virtual_entities(DimStyleOverride(leader.copy_entity()));
    std::vector<EntityPtr> out;
    if (l->vertices.size() >= 2) path_parts(*l, 0.0, out, [](Entity&) {});
    return out;
}

} // namespace pelmio::dxf
