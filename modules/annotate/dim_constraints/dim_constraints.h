#pragma once
// Makes traced geometry agree with the dimensions written on the drawing.
// The axes (clusters of vertical lines by x, of horizontal lines by y) that
// dimensions tie together are the unknowns; each usable dimension asks that
// its two axes lie its written value apart; one weighted least-squares solve
// with a small prior on every shift finds the new axis positions, and every
// other piece of geometry follows through a piecewise-linear displacement
// field, so relative placement stays. Written values that contradict each
// other stay as residuals and are reported. Positions are in one unit
// throughout: image pixels (y down) for traced pages, millimetres for the
// vector snap and the dimension-driven edit. No state; safe on any thread.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "modules/annotate/dim_constraints/primitives.h"

namespace pelmio::dim_constraints {

/// Gap that separates two axis clusters.
inline constexpr double AXIS_TOL_PX = 2.5;
/// Greatest distance from a dimension end to its axis.
inline constexpr double DIM_TO_AXIS_TOL_PX = 4.0;
/// Weight of the prior on each shift; it fixes the free translation only.
inline constexpr double PRIOR_WEIGHT = 1e-6;
/// Largest axis shift that is applied; a larger one suggests a wrong scale.
inline constexpr double MAX_SHIFT_PX = 20.0;
/// Residual, as a fraction of the target, above which a constraint is inconsistent.
inline constexpr double INCONSISTENT_TOL_FRAC = 0.015;
/// Smallest such residual tolerance.
inline constexpr double INCONSISTENT_TOL_PX = 2.0;

/// Axis j lies `target_px` after axis i.
struct Constraint {
    /// 'x' (between vertical axes) or 'y'.
    char axis = 'x';
    /// Indexes into the ascending axis list of that direction, i < j.
    std::size_t i = 0;
    std::size_t j = 0;
    double target_px = 0.0;
    double weight = 1.0;
    std::string label;
    /// Position j − position i − target after solving; 0 before.
    double residual_px = 0.0;
};

/// What a snap did.
struct SnapResult {
    std::vector<double> x_axes0;
    std::vector<double> y_axes0;
    std::vector<double> x_axes1;
    std::vector<double> y_axes1;
    std::vector<Constraint> constraints;
    bool applied = false;
    /// "no_constraints", "applied" or "shift_too_large(<shift>px)".
    std::string reason;
    double max_shift_px = 0.0;
    /// One text per contradicting constraint: "<label>: 残差 +3mm".
    std::vector<std::string> inconsistent;
};

/// The geometry a snap returns: new lists, each entry moved or copied.
struct SnapGeometry {
    std::vector<LinePrim> lines;
    std::vector<ArcPrim> arcs;
    std::vector<PolyPrim> polys;
    std::vector<LinePrim> check_lines;
    std::vector<PolyPrim> check_polys;
    std::vector<TextItem> text_items;
    std::vector<DimRecord> dim_records;
};

/// New axis positions and each constraint's residual, in constraint order.
struct SolvedAxes {
    std::vector<double> axes;
    std::vector<double> residuals;
};

/// Exactly horizontal (|Δy| < 1e-6) / exactly vertical (|Δx| < 1e-6).
bool is_h(const LinePrim& line);
bool is_v(const LinePrim& line);

/// Ascending cluster positions of (position, weight) items: sorted, a new
/// cluster wherever a position lies more than `tol` after the one before (so
/// a cluster may chain wider than tol), each at its weighted mean; a cluster
/// whose weights sum to zero at the plain mean of its positions. Items with
/// a position or weight that is not finite are left out.
std::vector<double> cluster_positions(std::vector<std::pair<double, double>> items, double tol);

/// (x axes, y axes) from the exactly vertical and horizontal lines, weighted
/// by length so that long lines place an axis.
std::pair<std::vector<double>, std::vector<double>> build_axes(const std::vector<LinePrim>& lines,
                                                               double tol = AXIS_TOL_PX);

/// The index of the axis nearest `position` (the first of equally near
/// ones) when it lies within `tol`.
std::optional<std::size_t> nearest_axis(const std::vector<double>& axes, double position, double tol);

/// One constraint per confirmed or corrected record whose two ends lie
/// within `tol` of two different axes of its direction; "corrected" weighs 0.7.
std::vector<Constraint> constraints_from_dims(const std::vector<DimRecord>& records, const std::vector<double>& x_axes,
                                              const std::vector<double>& y_axes, double px_to_mm,
                                              double tol = DIM_TO_AXIS_TOL_PX);

/// Moves the axes that the constraints (all of one direction) reach so that
/// the weighted squared residuals plus `prior_weight` × the squared shifts
/// are least; axes no constraint reaches stay. Writes each constraint's
/// `residual_px`.
SolvedAxes solve_axes(const std::vector<double>& axes, std::span<Constraint> constraints,
                      double prior_weight = PRIOR_WEIGHT);
/// The same for constraints held elsewhere, such as one direction of a mixed list.
SolvedAxes solve_axes(const std::vector<double>& axes, const std::vector<Constraint*>& constraints,
                      double prior_weight = PRIOR_WEIGHT);

/// A one-dimensional displacement field from the axes that take part: linear
/// between neighbouring axes, the displacement of the nearest end axis beyond
/// them, one constant displacement with one axis, the identity with none.
class DisplacementField {
public:
    DisplacementField() = default;
    DisplacementField(const std::vector<double>& before, const std::vector<double>& after,
           const std::vector<std::size_t>& involved);
    /// The new place of `position`.
    double operator()(double position) const;
    /// The displacement at `position`.
    double shift_at(double position) const;
    bool is_identity() const { return _at.empty(); }

private:
    std::vector<double> _at;
    std::vector<double> _shift;
};

/// (field x of x, field y of y).
Point2 warp_pt(Point2 p, const DisplacementField& fx, const DisplacementField& fy);

/// Snaps traced geometry onto its dimension records: axes from `lines`,
/// constraints from the records, one solve per direction, and when the
/// largest shift is at most `max_shift_px` every primitive, text box and
/// record moved through the fields. Otherwise the geometry comes back as it
/// was and the result says why. Contradictions are reported either way.
std::pair<SnapGeometry, SnapResult> snap_to_dimensions(
    const std::vector<LinePrim>& lines, const std::vector<ArcPrim>& arcs, const std::vector<PolyPrim>& polys,
    const std::vector<LinePrim>& check_lines, const std::vector<PolyPrim>& check_polys,
    const std::vector<TextItem>& text_items, const std::vector<DimRecord>& dim_records, double px_to_mm,
    double max_shift_px = MAX_SHIFT_PX);

} // namespace pelmio::dim_constraints
