#pragma once
// The parametric stretch: every point of the candidate entities that lies in
// a window moves by a displacement, every other point stays. Entities wholly
// inside move, entities across the border stretch, dimensions follow and a
// value typed as dimension text is rewritten. The result is an EditPlan that
// ParametricCommand carries out; nothing here changes the drawing.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dims/dimension_drive.h"
#include "dxf/model/entity.h"
#include "modules/geom/pick_geom/geometry.h"

namespace pelmio::parametric {

using dxf::EntityPtr;

/// (xmin, ymin, xmax, ymax) in world coordinates.
using Window = std::array<double, 4>;

/// The points of a DIMENSION the stretch may move.
inline constexpr std::array<std::string_view, 6> DEF_KEYS = {"defpoint",  "defpoint2", "defpoint3",
                                                              "defpoint4", "defpoint5", "text_midpoint"};
/// The dimension type bit of a text at a place the user chose.
inline constexpr int USER_TEXT_LOCATION = 128;
/// How far (relative) a number of a typed text may lie from the value shown.
inline constexpr double VALUE_MATCH_REL = 0.05;

/// The corners in order: (smaller x, smaller y, larger x, larger y).
Window ordered(const Window& window);
/// The point lies in the ordered window, its border included.
bool inside(double x, double y, const Window& window, double tol = 1e-9);

/// Plans the stretch of `candidates` (the entities touching the window).
EditPlan plan_stretch(const std::vector<EntityPtr>& candidates, const Window& window, double dx, double dy,
                      double tol = 1e-9);
/// The plan moves nothing.
bool plan_is_empty(const EditPlan& plan);
/// "移動 2・伸縮 1" and so on; "対象なし" when nothing is counted.
std::string summary(const EditPlan& plan);

/// The library's quick extents of the entity (curves by their defining
/// points); nothing when it has none or they cannot be read.
std::optional<Box> quick_extents(const dxf::Entity& entity);
/// The quick extents of a HATCH whose paths are all straight polylines in the
/// world plane, as quick_extents gives them, read from its vertices alone;
/// nothing for any other entity or hatch, and for one without such a path.
std::optional<Box> straight_hatch_extents(const dxf::Entity& entity);
/// The centre of a radius or diameter dimension from those of its points that are present.
std::optional<dxf::Vec2> radial_center(const dxf::Entity& dimension, const std::vector<std::string_view>& present);

/// Whether the window takes a DIMENSION by one of its points (or the centre
/// of a radius or diameter dimension) or a HATCH by its quick extents,
/// wherever their pictures lie; false for every other type.
bool takes_by_points(const dxf::Entity& entity, const Window& window);

/// A typed dimension text rewritten for a new value: the text, or nothing
/// when its number cannot be told; the resolution of the number matched.
struct Retext {
    std::optional<std::string> text;
    double resolution = 1.0;
};
Retext retext(std::string_view text, double old_value, double new_value);

/// How a number was written: with comma groups, point groups, or plainly.
enum class NumberStyle { comma, dot, plain };
/// The number written in `style` with `decimals` (halves to even), ASCII digits.
std::string format_token(double value, NumberStyle style, int decimals);

/// The arc from s to t counter-clockwise with `sweep` degrees: centre,
/// radius, start and end angle in degrees; nothing when there is none.
struct ArcThrough {
    dxf::Vec2 center;
    double radius = 0.0;
    double start_angle = 0.0;
    double end_angle = 0.0;
};
std::optional<ArcThrough> arc_through(dxf::Vec2 s, dxf::Vec2 t, double sweep);

} // namespace pelmio::parametric
