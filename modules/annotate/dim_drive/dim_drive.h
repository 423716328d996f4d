#pragma once
// Dimension-driven editing: the user gives one linear dimension a new value
// and the drawing's geometry follows, by the rules of site work on existing
// buildings. Grid lines and structural walls hold: a wall is a pair of axes
// whose centre is rigid and whose faces are soft, so a changed room
// dimension goes into the finish. A changed overall dimension is taken up by
// one bay (a common-area bay when a label marks one, else the last), not
// spread over all; a changed part lets the overall dimension follow.
//
// The model is the constraint solver's: axes are clusters of horizontal and
// vertical LINEs in millimetres, each linear DIMENSION between two axes asks
// for its value, and a displacement field built from the constrained axes
// carries lines, polylines, circles, arcs, texts and linear dimensions along.
// Planning reads the drawing and returns an EditPlan; DimensionDriveCommand
// applies it. No state and no caches: it also reads drawings that no window
// holds, on a conversion's worker thread.
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dims/dimension_drive.h"
#include "dxf/document/document.h"
#include "modules/annotate/dim_constraints/dim_constraints.h"

namespace pelmio::dim_drive {

/// Smallest axis tolerance (clustering, and the horizontal/vertical test), mm.
inline constexpr double AXIS_TOL_MM = 1.0;
/// Smallest measured-point tolerance (greatest distance from a measured point to its axis), mm.
inline constexpr double DIM_TO_AXIS_TOL_MM = 2.0;
/// Axis tolerance per unit of the scale denominator.
inline constexpr double AXIS_TOL_PER_SCALE = 0.15;
/// Measured-point tolerance per unit of the scale denominator.
inline constexpr double DIM_TOL_PER_SCALE = 0.3;
/// Face spacing of a wall pair.
inline constexpr double WALL_MIN_MM = 30.0;
inline constexpr double WALL_MAX_MM = 450.0;
/// Overlap of the two faces, as a fraction of the shorter one.
inline constexpr double WALL_OVERLAP_MIN = 0.5;
/// Weight of a wall centre and of an anchored axis.
inline constexpr double W_CENTER = 100.0;
/// Weight that holds a wall face in place.
inline constexpr double W_FACE = 0.0001;
/// Weight that holds a single axis in place.
inline constexpr double W_SINGLE = 0.0001;
/// Weight that keeps a wall's thickness.
inline constexpr double W_THICKNESS = 0.001;
/// Lowered weight of an absorbing bay or a following total.
inline constexpr double W_ABSORBER = 0.0001;
/// Weight of the edited dimension: the value the user typed wins over every
/// hold and every other dimension, so the span measures what its text says.
inline constexpr double W_TYPED = 1.0e6;
/// Thinnest wall after a solve.
inline constexpr double THICKNESS_MIN_MM = 10.0;
/// Largest axis shift accepted.
inline constexpr double MAX_SHIFT_MM = 5000.0;

/// Words that mark a common-area bay; a label matches when one occurs anywhere in it.
inline constexpr std::array<std::string_view, 12> COMMON_AREA_VOCAB = {
    "廊下", "ホール", "共用", "EV", "ＥＶ", "階段", "PS", "DS", "EPS", "通路", "ロビー", "エレベーター"};

/// One dimension as a constraint between two axes of a model.
struct DimCon {
    /// 'x': a horizontal dimension between vertical axes; 'y': a vertical one between horizontal axes.
    char axis = 'x';
    /// Indexes into that model's axes, i < j.
    std::size_t i = 0;
    std::size_t j = 0;
    /// Wanted distance, mm.
    double value = 0.0;
    double weight = 1.0;
    /// The dimension's stored text, possibly empty.
    std::string label;
    std::string entity_handle;
    /// The DIMENSION itself, for matching by identity.
    const dxf::Entity* entity = nullptr;
    /// New position j − new position i − value, after solving.
    double residual = 0.0;
};

/// The axes of one direction.
struct AxisModel {
    char axis = 'x';
    /// Ascending axis positions.
    std::vector<double> pos;
    /// Per axis, the smallest and largest coordinate of its lines along the other direction.
    std::vector<double> lo;
    std::vector<double> hi;
    /// Wall pairs (i, j), i < j.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    /// Axis index → index of its pair.
    std::map<std::size_t, std::size_t> center_of;
};

/// A TEXT or MTEXT: where it stands, in world coordinates, and what it says.
struct Label {
    dxf::Vec2 at;
    std::string text;
};

/// What a drawing's model space gives the planner.
struct DocModel {
    AxisModel x;
    AxisModel y;
    std::vector<DimCon> constraints;
    /// The linear dimensions (kinds 0 and 1) in model-space order.
    std::vector<EntityPtr> dimensions;
    std::vector<Label> labels;
};

/// The drawing's scale denominator: the text height of the clean redraw's
/// dimension style, else the median TEXT height, each over 2.5 and taken
/// when in [5, 2000]; else 100.
double estimate_scale_denom(const dxf::Document& doc);
/// (axis tolerance, measured-point tolerance) in mm for the drawing's scale.
std::pair<double, double> scale_tolerances(const dxf::Document& doc);
/// The same for a known denominator.
std::pair<double, double> scale_tolerances_for(double denominator);

/// (model "x", model "y") of the lines (start, end) with their wall pairs.
std::pair<AxisModel, AxisModel> build_axis_models(const std::vector<std::pair<dxf::Vec2, dxf::Vec2>>& lines,
                                                  double tol = AXIS_TOL_MM);
/// Pairs each unpaired axis with the first later unpaired axis 30 to 450 mm
/// away whose extent overlaps at least half of the shorter one.
void detect_wall_pairs(AxisModel& model);

/// Axes, wall pairs, constraints, linear dimensions and labels of the model space.
DocModel build_model_from_doc(const dxf::Document& doc);

/// Totals among constraints of one direction: index → its bays in chain
/// order, for a constraint that a chain of at least two shorter ones inside
/// it spans exactly.
std::map<std::size_t, std::vector<std::size_t>> find_totals(const std::vector<DimCon>& constraints);
/// The place in `chain` of the bay that absorbs a changed total: the first
/// whose span holds a label with a common-area word, else the last.
std::size_t pick_absorber(const std::vector<std::size_t>& chain, const std::vector<DimCon>& constraints,
                           const AxisModel& model, const std::vector<Label>& labels);

/// New positions of every axis of the model and the residual of each
/// constraint (also written into it). Single axes up to `anchor` are held
/// as firmly as wall centres; wall faces never are.
dim_constraints::SolvedAxes solve_field(const AxisModel& model, std::vector<DimCon>& constraints,
                                        std::optional<std::size_t> anchor);

/// A dimension's value in mm: its written number ("2.350" and "2,350" both
/// read 2350; full-width digits count), else what its definition points
/// measure; nothing when neither gives one.
std::optional<double> dim_value(const dxf::Entity& dimension);
/// The whole-number text of `value` written like `existing`: "1.900" after
/// "1.820", plain digits after plain digits, comma groups otherwise.
std::string format_like(double value, std::string_view existing);

/// The plan that gives `dimension` the value `new_value` (mm). Raises
/// UserError, drawing untouched, for a value that is not a positive finite
/// number, a dimension that lies on no two axes, or a shift above 5000 mm.
EditPlan plan_dimension_edit(const dxf::Document& doc, const EntityPtr& dimension, double new_value);
/// The same for a typed value, refused with its own sentence when it is no number.
EditPlan plan_dimension_edit(const dxf::Document& doc, const EntityPtr& dimension, std::string_view new_value);

} // namespace pelmio::dim_drive
