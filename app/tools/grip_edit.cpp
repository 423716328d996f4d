#include "app/tools/grip_edit.h"

#include <cmath>

#include "core/batch_command.h"
#include "core/commands/geometry_commands.h"
#include "dxf/document/entity_types.h"

namespace pelmio {
namespace {

using dxf::Vec2;

constexpr double SAME_PLACE = 1e-9;
const char* const GRIP_EDIT = "GripEditCommand";

/// Sets a CIRCLE's radius; the line-end command's single-attribute write
/// serves any attribute.
class SetCircleRadiusCommand : public _SetLineEndpointCommand {
public:
    SetCircleRadiusCommand(EntityPtr entity, double new_radius, double old_radius)
        : _SetLineEndpointCommand(std::move(entity), "radius", dxf::DxfValue(new_radius), dxf::DxfValue(old_radius),
                                  0) {}

protected:
    std::string attribute() const override { return "radius"; }
};

CommandPtr as_grip_edit(CommandPtr inner) {
    return std::make_shared<BatchCommand>(CommandList{std::move(inner)}, GRIP_EDIT);
}

dxf::Vec3 point3(const dxf::Entity& e, const char* name) {
    const dxf::DxfValue value = e.get_or_default(name);
    if (const auto* p = std::get_if<dxf::Vec3>(&value)) return *p;
    const Vec2 p = point_or_default(e, name);
    return {p.x, p.y, 0.0};
}

/// The world vertices of a light polyline.
std::vector<Vec2> world_vertices(const dxf::Entity& e, bool* closed = nullptr) {
    LwShape shape = lwpolyline_shape(e);
    if (is_mirrored_extrusion(e))
        for (Vec2& p : shape.points) p.x = -p.x;
    if (closed) *closed = shape.closed;
    return shape.points;
}

double signed_area(const std::vector<Vec2>& points) {
    double twice = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec2& a = points[i];
        const Vec2& b = points[(i + 1) % points.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2.0;
}

GripEditPlan refused(const QString& reason) { return {nullptr, reason, {}}; }

GripEditPlan move_line_end(const EntityPtr& line, int index, Vec2 target) {
    const char* which = index == 0 ? "start" : "end";
    const dxf::Vec3 old = point3(*line, which);
    if (Vec2{old.x, old.y}.distance(target) <= SAME_PLACE) return refused(QStringLiteral("形は変わりません (同じ位置)"));
    return {as_grip_edit(std::make_shared<_SetLineEndpointCommand>(line, which, dxf::Vec3{target.x, target.y, old.z}, old)),
            {}, QStringLiteral("線の端点を動かしました")};
}

GripEditPlan move_side(const EntityPtr& entity, int index, Vec2 target) {
    const std::optional<std::pair<Vec2, Vec2>> side = edge_segment(*entity, index);
    if (!side) return refused(QStringLiteral("この辺は動かせません"));
    const Vec2 along = side->second - side->first;
    const double length = std::hypot(along.x, along.y);
    if (length < 1e-12) return refused(QStringLiteral("長さの無い辺は動かせません"));
    // The side moves across itself only, so it stays parallel.
    const Vec2 normal{-along.y / length, along.x / length};
    const Vec2 mid = side->first.lerp(side->second, 0.5);
    const double across = (target - mid).dot(normal);
    if (std::abs(across) <= SAME_PLACE) return refused(QStringLiteral("形は変わりません (同じ位置)"));
    const Vec2 shift = normal * across;
    if (entity->dxftype() == "LINE") {
        const dxf::Vec3 start = point3(*entity, "start"), end = point3(*entity, "end");
        const dxf::Vec3 by{shift.x, shift.y, 0.0};
        return {std::make_shared<BatchCommand>(
                    CommandList{std::make_shared<_SetLineEndpointCommand>(entity, "start", start + by, start),
                                std::make_shared<_SetLineEndpointCommand>(entity, "end", end + by, end)},
                    GRIP_EDIT),
                {}, QStringLiteral("線を %1 動かしました").arg(across, 0, 'f', 1)};
    }

    auto* poly = dynamic_cast<dxf::LWPolyline*>(entity.get());
    if (!poly) return refused(QStringLiteral("この辺は動かせません"));
    const std::vector<dxf::LwVertex> old_points = poly->vertices();
    std::vector<dxf::LwVertex> new_points = old_points;
    const int n = static_cast<int>(new_points.size());
    // The polyline's own x runs the other way under a mirrored extrusion.
    const double dx = is_mirrored_extrusion(*entity) ? -shift.x : shift.x;
    for (const int i : {index, (index + 1) % n}) {
        new_points[i].x += dx;
        new_points[i].y += shift.y;
    }
    return {as_grip_edit(std::make_shared<_SetPolylinePointsCommand>(entity, new_points, old_points)), {},
            QStringLiteral("辺を %1 動かしました").arg(across, 0, 'f', 1)};
}

GripEditPlan set_radius(const EntityPtr& circle, Vec2 target) {
    Vec2 center = point_or_default(*circle, "center");
    if (is_mirrored_extrusion(*circle)) center.x = -center.x;
    const double radius = center.distance(target);
    const double old = number_or_default(*circle, "radius", 1.0);
    if (radius <= 0.0) return refused(QStringLiteral("半径は 0 より大きくしてください"));
    if (std::abs(radius - old) <= SAME_PLACE) return refused(QStringLiteral("形は変わりません (同じ位置)"));
    return {as_grip_edit(std::make_shared<SetCircleRadiusCommand>(circle, radius, old)), {},
            QStringLiteral("半径を %1 にしました").arg(radius, 0, 'f', 3)};
}

} // namespace

std::optional<Vec2> edge_outward_normal(const dxf::Entity& entity, int index) {
    const std::optional<std::pair<Vec2, Vec2>> side = edge_segment(entity, index);
    if (!side) return std::nullopt;
    const Vec2 along = side->second - side->first;
    const double length = std::hypot(along.x, along.y);
    if (length < 1e-12) return std::nullopt;
    Vec2 normal{-along.y / length, along.x / length};
    if (entity.dxftype() != "LWPOLYLINE") return normal;
    bool closed = false;
    const std::vector<Vec2> points = world_vertices(entity, &closed);
    const double area = closed ? signed_area(points) : 0.0;
    if (area != 0.0) {
        // Turned to the left, a side of a counter-clockwise outline faces inward.
        return area > 0.0 ? normal * -1.0 : normal;
    }
    Vec2 mean{0.0, 0.0};
    for (const Vec2& p : points) mean = mean + p;
    mean = mean / static_cast<double>(points.size());
    const Vec2 mid = side->first.lerp(side->second, 0.5);
    if (normal.dot(mean - mid) > 0.0) normal = normal * -1.0;
    return normal;
}

GripEditPlan plan_grip_edit(const EntityPtr& entity, int index, GripType type, Vec2 target) {
    if (!entity) return refused(QStringLiteral("図形がありません"));
    const std::string& kind = entity->dxftype();
    if (type == GripType::Edge && (kind == "LWPOLYLINE" || kind == "LINE")) return move_side(entity, index, target);
    if (type == GripType::Vertex && kind == "LINE" && (index == 0 || index == 1))
        return move_line_end(entity, index, target);
    if (type == GripType::Vertex && kind == "CIRCLE" && index >= 1 && index <= 4) return set_radius(entity, target);
    return refused(QStringLiteral("このグリップは動かせません"));
}

} // namespace pelmio
