#pragma once
// Entity factories on any layout or block. Every factory takes `dxfattribs`
// (attribute name -> value); an unknown name raises DxfAttributeError and a
// value of the wrong kind DxfValueError before anything joins the layout.
// apply_recipe runs a factory by its name with positional arguments.
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dxf/document/blocks.h"
#include "dxf/entities/hatch.h"
#include "dxf/math/angles.h"

namespace pelmio::dxf {

using DxfAttribs = std::map<std::string, DxfValue>;
/// Points given as numbers per point, read in the order a format names them
/// ("xyseb": x, y, start width, end width, bulge).
using PointList = std::vector<std::vector<double>>;

EntityPtr add_line(BlockLayout& layout, Vec3 start, Vec3 end, const DxfAttribs& dxfattribs = {});
EntityPtr add_point(BlockLayout& layout, Vec3 location, const DxfAttribs& dxfattribs = {});
EntityPtr add_circle(BlockLayout& layout, Vec3 center, double radius, const DxfAttribs& dxfattribs = {});
/// Angles in degrees; clockwise arcs are stored with their angles swapped.
EntityPtr add_arc(BlockLayout& layout, Vec3 center, double radius, double start_angle, double end_angle,
                  bool is_counter_clockwise = true, const DxfAttribs& dxfattribs = {});
EntityPtr add_ellipse(BlockLayout& layout, Vec3 center, Vec3 major_axis, double ratio, double start_param = 0.0,
                      double end_param = TAU, const DxfAttribs& dxfattribs = {});
/// A spline through fit points.
EntityPtr add_spline(BlockLayout& layout, const std::vector<Vec3>& fit_points, int degree = 3,
                     const DxfAttribs& dxfattribs = {});
EntityPtr add_lwpolyline(BlockLayout& layout, const PointList& points, std::string_view format = "xyseb",
                         bool close = false, const DxfAttribs& dxfattribs = {});
/// 2D polyline; a point's z is its bulge.
EntityPtr add_polyline2d(BlockLayout& layout, const std::vector<Vec3>& points, bool close = false,
                         const DxfAttribs& dxfattribs = {});
EntityPtr add_polyline3d(BlockLayout& layout, const std::vector<Vec3>& points, bool close = false,
                         const DxfAttribs& dxfattribs = {});
EntityPtr add_text(BlockLayout& layout, std::string_view text, const DxfAttribs& dxfattribs = {});
EntityPtr add_mtext(BlockLayout& layout, std::string_view text, const DxfAttribs& dxfattribs = {});
EntityPtr add_blockref(BlockLayout& layout, std::string_view name, Vec3 insert, const DxfAttribs& dxfattribs = {});
/// Adds an ATTRIB to a block reference (stored or not).
EntityPtr add_attrib(Entity& blockref, std::string_view tag, std::string_view text, Vec3 insert,
                     const DxfAttribs& dxfattribs = {});
/// 3 or 4 corners in DXF order (a triangle repeats its last corner).
EntityPtr add_solid(BlockLayout& layout, const std::vector<Vec3>& points, const DxfAttribs& dxfattribs = {});
EntityPtr add_trace(BlockLayout& layout, const std::vector<Vec3>& points, const DxfAttribs& dxfattribs = {});
EntityPtr add_3dface(BlockLayout& layout, const std::vector<Vec3>& points, const DxfAttribs& dxfattribs = {});
/// A solid-filled hatch in ACI `color` without paths.
std::shared_ptr<Hatch> add_hatch(BlockLayout& layout, int color = 7, const DxfAttribs& dxfattribs = {});
EntityPtr add_xline(BlockLayout& layout, Vec3 start, Vec3 unit_vector, const DxfAttribs& dxfattribs = {});
EntityPtr add_ray(BlockLayout& layout, Vec3 start, Vec3 unit_vector, const DxfAttribs& dxfattribs = {});
EntityPtr add_leader(BlockLayout& layout, const std::vector<Vec3>& vertices, const DxfAttribs& dxfattribs = {});
/// An IMAGE of `size` drawing units (width, height) for an image of `pixels` (width, height).
EntityPtr add_image(BlockLayout& layout, std::string_view image_def_handle, Vec3 insert, Vec2 size, Vec2 pixels,
                    double rotation = 0.0, const DxfAttribs& dxfattribs = {});
EntityPtr add_viewport(BlockLayout& layout, Vec3 center, Vec2 size, Vec3 view_center, double view_height,
                       const DxfAttribs& dxfattribs = {});

/// One positional argument of a recipe.
using RecipeValue = std::variant<std::int64_t, double, Vec3, std::string, PointList>;

/// A construction recipe: the factory name, its positional arguments and its
/// keywords (`dxfattribs` plus options such as `close`, `format`, `degree`).
struct Recipe {
    std::string method;
    std::vector<RecipeValue> args;
    DxfAttribs dxfattribs;
    std::map<std::string, RecipeValue> options;
};

/// Runs a factory by name: add_line(start, end), add_point(location),
/// add_circle(center, radius), add_arc(center, radius, start, end),
/// add_ellipse(center, major_axis, ratio[, start, end]), add_spline(points),
/// add_lwpolyline(points), add_polyline2d(points), add_polyline3d(points),
/// add_text(text), add_mtext(text), add_blockref(name, insert),
/// add_solid/add_trace/add_3dface(points), add_hatch([color]),
/// add_xline/add_ray(start, unit_vector), add_leader(points),
/// add_image(def handle, insert, size, pixels), add_viewport(center, size, view_center, view_height).
/// Points are a PointList argument or consecutive point arguments.
/// DxfValueError for an unknown name or wrong arguments, DxfAttributeError for an unknown attribute.
EntityPtr apply_recipe(BlockLayout& layout, const Recipe& recipe);
EntityPtr apply_recipe(BlockLayout& layout, std::string_view method, const std::vector<RecipeValue>& args,
                       const DxfAttribs& dxfattribs = {}, const std::map<std::string, RecipeValue>& options = {});
/// The names apply_recipe knows.
const std::vector<std::string>& recipe_names();

} // namespace pelmio::dxf
