#pragma once
// Finding a building drawing's structural axes (通り芯) and drawing them.
// The evidence is the drawing's own: circled labels outside the body,
// centre lines of structural wall pairs and the measured points of the
// outermost row of linear dimensions. Each piece of evidence is a scored
// candidate; near ones merge, and only axes with enough evidence stay.
// Strict mode keeps axes with a bubble (where axes are added unasked);
// relaxed mode keeps a score of 3 or more (where the user asks and can undo).
//
// No state: conversions run it on drawings no window holds, on workers.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/services/axis_grid.h"
#include "dxf/document/document.h"

namespace pelmio::axis_grid {

inline constexpr int AXIS_COLOR = 1;
inline constexpr double SCORE_BUBBLE = 3.0;
inline constexpr double SCORE_WALL = 2.0;
inline constexpr double SCORE_WALL_THICK = 3.0;
inline constexpr double SCORE_CHAIN = 2.0;
inline constexpr double SCORE_ACCEPT_RELAXED = 3.0;
inline constexpr double WALL_STRUCT_MIN_MM = 100.0;
inline constexpr double WALL_THICK_MM = 140.0;
inline constexpr double WALL_MIN_SPAN_MM = 1000.0;
inline constexpr double MERGE_TOL_MIN_MM = 30.0;
/// Sizes on the sheet, in paper mm; times the scale denominator in the drawing.
inline constexpr double BUBBLE_R_PAPER = 3.5;
inline constexpr double EXTEND_PAPER = 12.0;
inline constexpr double LABEL_H_PAPER = 2.5;

/// Whether a stripped text reads as an axis label: X1, Y 12, X-3, A, AB, B2,
/// 3, 12 (digits and blanks of any script).
bool is_axis_label(std::string_view text);

/// The bounding box of the LINE ends and light-weight polyline vertices of
/// the model space outside the generated and redraw layers; none without any.
std::optional<std::array<double, 4>> body_bbox(const dxf::Document& doc);

/// The drawing's scale denominator (that of the dimension-driven edit).
double estimate_scale_denom(const dxf::Document& doc);

/// The distance within which candidates merge: twice the axis tolerance of
/// the dimension-driven edit at that scale, 30 mm at least.
double merge_tolerance(double scale_denom);

/// Candidates of the three kinds, each list in model-space order.
std::vector<AxisCand> find_bubbles(const dxf::Document& doc, const std::array<double, 4>& body);
std::vector<AxisCand> wall_centers(const dxf::Document& doc, double axis_tol);
std::vector<AxisCand> outer_chain_breaks(const dxf::Document& doc, const std::array<double, 4>& body);
/// Merges candidates of one orientation within `tol`, by position.
std::vector<AxisCand> merge_candidates(std::vector<AxisCand> candidates, double tol);
/// Labels the unlabelled axes (in position order) `prefix` + the next free number.
void auto_labels(std::vector<AxisCand>& axes, const std::string& prefix);

/// The axes of the drawing; changes nothing.
AxisGridResult detect_axes(const dxf::Document& doc, bool strict = true);
/// Draws `detected` unchanged (else detects first) on AXIS_LAYER and fills
/// its handles; adds nothing without an axis.
AxisGridResult generate(dxf::Document& doc, const AxisGridResult* detected = nullptr, bool strict = true);
/// Deletes the entities by handle that still exist and are still on AXIS_LAYER.
int remove_generated(dxf::Document& doc, const std::vector<std::string>& handles);

/// Puts this feature's generation behind the commands' axis grid service.
void install_axis_grid_service();

} // namespace pelmio::axis_grid
