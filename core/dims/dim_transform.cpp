#include "core/dims/dim_transform.h"

namespace pelmio {

const std::vector<const char*> _DIM_POINTS{"defpoint",  "text_midpoint", "insert",        "defpoint2",    "defpoint3",
                                           "defpoint4", "defpoint5",     "leader_point1", "leader_point2"};
const std::vector<int> _DIM_LENGTH_KINDS{0, 1, 3, 4, 6, 8};
const std::vector<std::pair<const char*, const char*>> _DIM_SIDE_PAIRS{{"dimse1", "dimse2"}, {"dimsd1", "dimsd2"}};

double _readable_deg(double deg) { return deg; }
int _dim_kind(const dxf::Entity&) { return 0; }
std::optional<double> _dim_length_value(const dxf::Entity&) { return std::nullopt; }
std::optional<std::string> _dim_text_after_scale(const EntityPtr&, double) { return std::nullopt; }
void _swap_dim_sides(const EntityPtr&) {}
bool _dim_matrix_ok(const dxf::Entity&) { return false; }
std::vector<Vec2> _dim_axis_points(const dxf::Entity&) { return {}; }
bool dimension_transform_by_points(const EntityPtr&, const dxf::Matrix44&) { return false; }
bool _dimension_mirrorable(const dxf::Entity&) { return false; }
std::vector<Vec3> _dimension_anchor_points(const dxf::Entity&) { return {}; }
std::optional<std::map<std::string, dxf::DxfValue>> _mirrored_dimension_attrs(const dxf::Entity&, double, double,
                                                                              double, double) {
    return std::nullopt;
}

MirrorDimensionCopyCommand::MirrorDimensionCopyCommand(dxf::Document* doc_, EntityPtr source,
                                                       std::map<std::string, dxf::DxfValue> attrs_)
    : OffsetEntityCommand(doc_, std::move(source), nullptr, "MirrorCopy"), attrs(std::move(attrs_)) {}
void MirrorDimensionCopyCommand::execute() { OffsetEntityCommand::execute(); }
void MirrorDimensionCopyCommand::undo() { OffsetEntityCommand::undo(); }

} // namespace pelmio
