#pragma once
// The entry of the boundary search: from one click inside a region bounded
// by separate entities, the closed boundary around it with its islands, as
// bulge paths, or the reason there is none with a message for the user. It
// starts from what the user sees, narrows a crowded view around the click,
// doubles the rectangle until a face is found or the drawing is covered, and
// refuses in advance every stage whose predicted cost exceeds the time left.
// It never changes the drawing and never raises.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modules/draw/hatch_boundary/bulge_path.h"
#include "modules/draw/hatch_boundary/pieces.h"

namespace pelmio::hatch_boundary {

/// Segment budget of one stage, after clipping.
inline constexpr std::size_t MAX_SEGMENTS = 30000;
/// Most seconds one stage may be predicted to take.
inline constexpr double MAX_STAGE_SECONDS = 1.5;
/// Seconds for the whole search.
inline constexpr double TIME_BUDGET_S = 1.8;
/// Most stages.
inline constexpr int MAX_STAGES = 40;
/// Side of a narrowed rectangle relative to the one before.
inline constexpr double SHRINK_FACTOR = 0.25;
/// Most narrowings.
inline constexpr int MAX_SHRINKS = 6;
/// Most seconds for a stage while narrowing.
inline constexpr double SHRINK_STAGE_SECONDS = 0.3;
/// Most ELLIPSE and SPLINE entities passed as index-blind.
inline constexpr std::size_t MAX_BLIND_CURVES = 2000;

/// What every call returns.
struct BoundaryResult {
    bool ok = false;
    /// "not_found", "limited", "on_line", "too_many", "no_geometry" or "error" when not ok.
    std::string reason;
    std::string message;
    /// Counter-clockwise, world coordinates.
    BulgePath outer;
    /// Clockwise.
    std::vector<BulgePath> islands;
    /// The outer area less the islands', never below 0.
    double area = 0.0;
    /// Segments and gap bridges of the last stage that ran.
    std::size_t segments = 0;
    int stages = 0;
    double elapsed = 0.0;
    std::size_t bridges = 0;
    /// Block references whose contents the block budget cut short.
    std::size_t skipped_block_entities = 0;
    /// For a calculation error its kind and message; for an unavailable
    /// geometry library its load error.
    std::string detail;
};

/// The named inputs of a search.
struct BoundaryOptions {
    LayerFilter visible_layers;
    /// The first rectangle to examine, corners in any order; none: the whole drawing.
    std::optional<Box> view_rect;
    /// The drawing's extent; the search never grows beyond it.
    std::optional<Box> extent;
    /// The entities whose index box overlaps a rectangle.
    QueryFn query;
    /// Entities considered with every query (index_blind_entities).
    std::vector<EntityPtr> extra;
    /// 0: only touching ends connect.
    double gap_tolerance = 0.0;
    bool keep_islands = true;
    std::size_t max_segments = MAX_SEGMENTS;
    double max_stage_seconds = MAX_STAGE_SECONDS;
    std::size_t max_block_entities = MAX_BLOCK_ENTITIES;
    double time_budget = TIME_BUDGET_S;
};

/// A monotonic clock in seconds; only differences between its readings count.
using SecondsClock = std::function<double()>;
/// The steady clock of the machine.
double steady_seconds();

/// The boundary around `point` among `entities` (or the query's entities
/// when the list is empty and a query is given).
BoundaryResult find_boundary(const std::vector<EntityPtr>& entities, Vec2 point, const BoundaryOptions& options = {},
                             const SecondsClock& clock = steady_seconds);

/// The entities a spatial index may place wrongly, to pass as `extra`:
/// polylines with bulged edges and column and row arrays, then the ellipses
/// and splines when there are at most `max_curves` of them.
std::vector<EntityPtr> index_blind_entities(const std::vector<EntityPtr>& entities,
                                            std::size_t max_curves = MAX_BLIND_CURVES);

} // namespace pelmio::hatch_boundary
