#include "core/commands/grip_edit_command.h"

namespace pelmio {

GripEditCommand::GripEditCommand(EntityPtr entity, int index, GripType gtype, double nx_, double ny_)
    : e(std::move(entity)), i(index), t(gtype), nx(nx_), ny(ny_) {}

void GripEditCommand::execute() { _old = std::monostate{}; }
void GripEditCommand::undo() {}
std::string GripEditCommand::unsupported_reason(const EntityPtr&, int, GripType) { return {}; }
std::optional<NewGeometry> GripEditCommand::compute_new_geometry(const EntityPtr&, int, GripType, double, double) {
    return std::nullopt;
}
std::vector<Vec2> GripEditCommand::dim_preview_points(const EntityPtr&, const std::map<std::string, Vec3>&) { return {}; }
std::optional<Vec2> GripEditCommand::_grip_point(const EntityPtr&, int, GripType) { return std::nullopt; }
std::optional<NewGeometry> GripEditCommand::_native_geometry(const EntityPtr&, int, GripType, double, double) {
    return std::nullopt;
}
double GripEditCommand::_dim_line_angle(const dxf::Entity&) { return 0.0; }
std::optional<NewGeometry> GripEditCommand::_dim_geometry(const EntityPtr&, int, double, double) { return std::nullopt; }
void GripEditCommand::_fix_linear_dim_sides(const EntityPtr&) {}
void GripEditCommand::_redraw_dim(const EntityPtr&) {}
std::optional<std::array<double, 3>> _circle_through_3(Vec2, Vec2, Vec2) { return std::nullopt; }

} // namespace pelmio
