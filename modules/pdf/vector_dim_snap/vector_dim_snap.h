#pragma once
// Moves a converted vector page onto its written dimension values. Even at
// the right scale each dimension measures a little off its label, because the
// PDF rounds its coordinates and tick gaps blur the dimension ends. The
// labels become constraints on the drawing's vertical and horizontal axes,
// the constraint solver places the axes by least squares, and every entity
// follows through the piecewise-linear displacement field, so each written
// dimension measures exactly while everything between the axes keeps its
// arrangement. Contradicting labels or a move too large leave the drawing as
// it was, with the reason. World millimetres throughout (origin bottom left,
// y up); tolerances are paper millimetres times the scale. No state.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dxf/math/vec.h"
#include "modules/annotate/dim_constraints/dim_constraints.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"

namespace pelmio::dxf {
class BlockLayout;
}

namespace pelmio::vector_dim_snap {

using dim_constraints::DisplacementField;
using dim_constraints::Constraint;

/// Axis clustering tolerance, paper mm.
inline constexpr double AXIS_TOL_PAPER_MM = 0.02;
/// Largest distance from a dimension end to its axis, paper mm.
inline constexpr double DIM_TO_AXIS_TOL_PAPER_MM = 0.3;
/// Largest allowed axis movement, paper mm.
inline constexpr double MAX_SHIFT_PAPER_MM = 1.7;
/// Relative part of a constraint's tolerance; also the best band when a label's line is chosen.
inline constexpr double INCONSISTENT_TOL_FRAC = 0.005;
/// Absolute part of a constraint's tolerance, paper mm.
inline constexpr double INCONSISTENT_TOL_PAPER_MM = 0.05;
/// Largest share of constraints that may be dropped.
inline constexpr double MAX_INCONSISTENT_FRAC = 0.25;
/// Largest relative distance of a pairing's scale from the decided scale.
inline constexpr double FINE_TOL = 0.03;
/// How far an axis edge may lean, paper mm.
inline constexpr double AXIS_PARALLEL_TOL_PAPER_MM = 0.05;
/// Shortest axis edge, paper mm.
inline constexpr double AXIS_MIN_LEN_PAPER_MM = 1.0;

/// One written dimension tied to its dimension line, world millimetres.
struct VecDimRecord {
    long long value = 0;       ///< the written value, mm
    std::string orient = "h";  ///< "h": measured along x; "v": along y
    double p1 = 0, p2 = 0;     ///< the line's ends along the measuring axis, p1 ≤ p2
    double line_pos = 0;       ///< the line's place across the measuring axis
    std::string text;          ///< the value with thousands separators ("5,500")
    double score = 0;          ///< the pairing score of label and line
    bool is_span = false;      ///< a tick span or perpendicular span, not a drawn piece
    double measured0 = 0;      ///< drawn length; the distance of its axes once tied
    std::optional<double> measured1;  ///< length after the snap
    std::optional<std::size_t> ai, aj;  ///< the axes its ends are tied to

    std::optional<double> dev0_pct() const;
    std::optional<double> dev1_pct() const;
};

/// The fields of the pipeline's `dim_snap` statistics.
struct VecSnapSummary {
    bool applied = false;
    std::string reason;
    int n_records = 0;
    int n_constraints = 0;
    int n_axes_x = 0;
    int n_axes_y = 0;
    double max_shift_mm = 0;        ///< 3 decimals
    double max_shift_paper_mm = 0;  ///< 4 decimals
    int n_inconsistent = 0;
    std::vector<std::string> inconsistent;
    std::optional<double> residual_med_pct_before, residual_max_pct_before;
    std::optional<double> residual_med_pct_after, residual_max_pct_after;
    int n_entities_moved = 0;
    int n_records_exact = 0;
};

/// The outcome of one snap.
struct VecSnapResult {
    bool applied = false;
    /// "applied", "no_records", "no_constraints", "contested(D/N)",
    /// "shift_too_large(M.MMmm紙)", or "scale_contested" from the pipeline.
    std::string reason;
    int n_records = 0;
    int n_constraints = 0;
    int n_axes_x = 0;
    int n_axes_y = 0;
    double max_shift_mm = 0;
    double max_shift_paper_mm = 0;
    /// One message per dropped constraint: "5,500: 図の実測 5530mm (+30mm)".
    std::vector<std::string> inconsistent;
    std::vector<Constraint> constraints;  ///< the active ones after the solve
    std::optional<double> residual_med_pct_before, residual_max_pct_before;  ///< 4 decimals
    std::optional<double> residual_med_pct_after, residual_max_pct_after;    ///< 4 decimals
    int n_entities_moved = 0;
    int n_records_exact = 0;

    VecSnapSummary summary() const;
};

/// Page points (before rotation) to world millimetres at the decided scale;
/// the conversion's own mapping converts to it as it stands.
using ToWorld = std::function<dxf::Vec2(double x, double y)>;

/// The page's dimension labels of 200 to 100000 mm, each with the line it
/// pairs with best within `fine_tol` of `scale`, mapped to world; sorted by
/// orientation ("h" first), place across, then start. Errors of the page
/// access reach the caller.
std::vector<VecDimRecord> collect_dim_records(const pdf_scale::ScalePage& page, double scale,
                                              const ToWorld& to_world, double fine_tol = FINE_TOL);
std::vector<VecDimRecord> collect_dim_records(const pdf_backend::PageAccess& page, double scale,
                                              const ToWorld& to_world, double fine_tol = FINE_TOL);

struct AxesMm {
    std::vector<double> x;  ///< vertical axes by x, ascending
    std::vector<double> y;  ///< horizontal axes by y, ascending
};
/// The axes of the model space's straight LINE and LWPOLYLINE edges, one pass.
AxesMm build_axes_mm(const dxf::BlockLayout& modelspace, double scale);

/// One constraint per record whose ends lie near two different axes of its
/// direction (the same axes and value once); ties those records to their
/// axes (`ai`, `aj`, `measured0`).
std::vector<Constraint> constraints_from_records(std::vector<VecDimRecord>& records, const std::vector<double>& x_axes,
                                                 const std::vector<double>& y_axes, double scale);

struct RobustSolve {
    std::vector<double> x_axes;
    std::vector<double> y_axes;
    std::vector<Constraint> constraints;    ///< those that remain
    std::vector<std::string> inconsistent;  ///< one message per dropped one
};
/// Drops the written values the drawing contradicts beyond their tolerance,
/// then solves, dropping the one farthest from the drawing while residuals
/// stay too large; gives up once more than a quarter (plus one) is dropped.
RobustSolve robust_solve(const std::vector<double>& x_axes, const std::vector<double>& y_axes,
                          std::vector<Constraint> constraints, double scale);

/// Moves every point of the model space's entities through the fields;
/// returns the number moved. An entity that fails is skipped.
int warp_entities(dxf::BlockLayout& modelspace, const DisplacementField& fx, const DisplacementField& fy);

/// Snaps the model space onto `records` (which it ties to axes and measures
/// again); the model space changes only when the result is applied.
VecSnapResult snap_modelspace(dxf::BlockLayout& modelspace, std::vector<VecDimRecord>& records, double scale,
                              double max_shift_paper_mm = MAX_SHIFT_PAPER_MM);

/// "1" or "0", constraints, paper shift (4 decimals), dropped count and
/// reason joined by "|", cut to 250 characters.
std::string header_value(const VecSnapResult& result);

} // namespace pelmio::vector_dim_snap
