#pragma once
// Turning, scaling and mirroring dimensions by their definition points.
//
// A dimension's picture is a block of lines, arrows and text as drawn; moving
// that picture like plain geometry leaves the old value after a scale, grows
// text and arrows, and reverses or inverts the text after a mirror or a half
// turn. So a dimension is transformed by moving its definition points in
// world coordinates, keeping its extrusion +Z, choosing readable angles,
// rewriting a written-in value and drawing the picture anew through its style.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/edit/dimension_service.h"
#include "dxf/math/matrix44.h"
#include "dxf/model/entity.h"

namespace pelmio {

using dxf::Vec2;
using dxf::Vec3;

/// The definition points a transform moves, as the entity names them.
extern const std::vector<const char*> DIM_DEFINITION_POINTS;
/// The kinds that measure a length: linear, aligned, diameter, radius, ordinate, arc length.
extern const std::vector<int> DIM_LENGTH_KINDS;
/// The per-side settings that belong to one measured point each.
extern const std::vector<std::pair<const char*, const char*>> DIM_SIDE_PAIRS;

/// The upright reading direction of a text direction, in degrees [0, 360):
/// 180 gives 0, 270 gives 90, 90 stays, −30 gives 330.
double readable_deg(double deg);
/// The low four bits of dimtype; 8 for an ARC_DIMENSION.
int dimtype_kind(const dxf::Entity& dimension);
/// The current measurement of a length kind before the measurement factor; nothing otherwise.
std::optional<double> dim_length_value(const dxf::Entity& dimension);
/// The text to store after scaling by k: a written value equal to the current
/// measurement, rescaled in the same form; nothing keeps the text.
std::optional<std::string> dim_text_after_scale(const EntityPtr& dimension, double k);
/// Exchanges the two measured points of a linear dimension together with the
/// settings of each side, so that it looks the same.
void swap_dim_sides(const EntityPtr& dimension);
/// Whether a dimension can be transformed by redrawing: +Z and a known kind.
bool dim_matrix_ok(const dxf::Entity& dimension);
/// The points that place the selection's extent for an in-place mirror axis.
std::vector<Vec2> dim_axis_points(const dxf::Entity& dimension);

/// Applies the 4×4 matrix to a dimension by its definition points and redraws
/// it; true when it handled the dimension completely, false when the caller
/// is to apply the library's generic transform (a move, an unequal scale, a
/// shear, a tilt, a dimension that cannot be redrawn). This is the default of
/// the transform that apply_matrix offers every entity to.
bool dimension_transform_by_points(const EntityPtr& dimension, const dxf::Matrix44& m);

/// Draws a dimension stored in a drawing anew, keeping a user-placed text,
/// adds the new block to the drawing's register of blocks the program drew,
/// and deletes the block it showed before when that one is in the register.
/// Returns the new block's name; raises when the redraw fails (then nothing
/// but the attributes the renderer wrote has changed).
std::string redraw_registered(const EntityPtr& dimension);

/// Whether a linear dimension is mirrored by its attributes: kind 0 or 1, +Z,
/// all three definition points, both sides built alike.
bool dimension_mirrorable(const EntityPtr& dimension);
/// The measured points and their feet on the dimension line: p2, p3, foot of
/// p2, foot of p3.
std::vector<Vec3> dimension_anchor_points(const dxf::Entity& dimension);
/// The attributes of the dimension mirrored about the line through (x1, y1)
/// with a = cos 2θ and b = sin 2θ; nothing when it is not mirrorable this way.
std::optional<std::map<std::string, dxf::DxfValue>> mirrored_dimension_attrs(const EntityPtr& dimension, double x1,
                                                                              double y1, double a, double b);

} // namespace pelmio
