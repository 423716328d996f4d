#pragma once
// How large a symbol is placed in a drawing, and the outlines its previews
// draw. A paper symbol keeps its printed size (×N in a real-size drawing at
// 1:N), a real symbol its physical size; a drawing in another unit gets the
// millimetres converted, a drawing in paper millimetres shrinks real symbols
// by its scale. Computations only: no drawing is changed.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/math/shapes.h"
#include "modules/draw/symbol_library/symbols.h"

namespace pelmio::symbol_library {

using dxf::Box;
using Polyline = std::vector<Vec2>;
using Polylines = std::vector<Polyline>;

/// Preview outlines stop before the entity that follows this many points.
inline constexpr std::size_t PREVIEW_MAX_POINTS = 6000;

/// True only when the drawing's conversion metadata says it is in paper
/// millimetres: a PELMIO_SCALE whose first field is above 0 and at most 1.001
/// and no JWW scale variable. Never guesses from sizes; never throws.
bool paper_coordinates_from_metadata(const dxf::Document* doc);

/// The symbol to place: for "paper" and a symbol with a paper wiring symbol,
/// a copy with unit "paper" and those primitives; otherwise the symbol.
Symbol symbol_for_placement(const Symbol& symbol, std::string_view display_mode = "real");

/// Width and depth without texts, in the symbol's unit; a switch is its
/// largest circle.
std::pair<double, double> symbol_body_size(const Symbol& symbol);

/// Placed sizes: "model" in drawing units, "real" in millimetres and "paper"
/// in paper millimetres; none where the denominator is missing.
using SizePair = std::optional<std::pair<double, double>>;
std::map<std::string, SizePair> placement_dimensions(const Symbol& symbol, double factor,
                                                     std::optional<double> denominator, bool on_paper = false,
                                                     double unit_mm = 1.0);

/// The factor by which the symbol's numbers are multiplied in the drawing.
double symbol_scale(const Symbol& symbol, std::optional<double> scale_denominator, bool on_paper = false,
                    std::optional<double> paper_denominator = std::nullopt, double unit_mm = 1.0);

/// The value when it is a finite number above 0.
std::optional<double> positive(std::optional<double> value);

/// Points of the arc from a0 to a1 degrees (counter-clockwise; equal angles
/// are a full circle) in n segments, by default 32 per turn and at least 4.
std::vector<Vec2> arc_pts(double cx, double cy, double r, double a0, double a1, std::optional<int> n = std::nullopt);

/// One outline per primitive (texts as their nominal box), at the factor.
Polylines prims_polylines(const Prims& prims, double factor = 1.0);

/// The outlines of a block's entities relative to its base point, nested
/// references expanded, stopping before the entity that follows
/// max_points points. Empty for a missing block.
Polylines block_polylines(const dxf::Document& doc, std::string_view block_name,
                          std::size_t max_points = PREVIEW_MAX_POINTS);
/// The outlines of one entity in its own coordinates (texts as their box,
/// curves flattened to 0.5 units); appended to `out`.
void entity_polylines(const dxf::Entity& e, Polylines& out);
/// The entity's outlines moved by −base, appended to `out` and counted in
/// `points`; an entity whose outline fails adds nothing.
void append_outlines(const dxf::Entity& e, Vec2 base, std::size_t& points, Polylines& out);
/// The outlines of a layout's entities moved by −base, a reference drawn by
/// its block's entities and references inside them followed a few levels
/// deep, stopping before the entity that follows max_points points; a
/// reference that cannot be expanded adds nothing.
Polylines layout_outlines(dxf::BlockLayout& layout, Vec2 base, std::size_t max_points = PREVIEW_MAX_POINTS);

/// Rotated about the base point, scaled, then moved to (dx, dy).
Polylines transform_polylines(const Polylines& polylines, double factor = 1.0, double angle_deg = 0.0, double dx = 0.0,
                              double dy = 0.0);

/// The box over every point; none without points.
std::optional<Box> bbox_of_polylines(const Polylines& polylines);

} // namespace pelmio::symbol_library
