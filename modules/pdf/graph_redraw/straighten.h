#pragma once
// Polylines that fitted neither one line nor one arc, cut into pieces that
// are straight within a tolerance: tiny pieces that thinning leaves at
// corners and steps are absorbed, runs of gentle turns in one sense that add
// up to a real bend stay as curves, near-right corners between straight
// pieces meet exactly at the intersection of their directions, and the
// straight pieces become lines. Image pixels, y down; deterministic; the
// input is never changed.
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/annotate/graph_prim_types/graph_prim_types.h"

namespace pelmio::graph_redraw {

using graph_prim_types::LinePrim;
using graph_prim_types::Point2;
using graph_prim_types::PointF;
using graph_prim_types::PolyPrim;

inline constexpr double POLY_LINE_TOL_PX = 2.0;
inline constexpr double POLY_WIDTH_TOL_FACTOR = 0.0;
inline constexpr double POLY_DOMINANT_MIN_LEN_PX = 40.0;
inline constexpr double POLY_DOMINANT_WIDTH_FACTOR = 0.5;
inline constexpr double POLY_DOMINANT_BASE_PX = 1.0;
inline constexpr double POLY_DOMINANT_MAX_RESID_PX = 3.0;
inline constexpr double POLY_MIN_PIECE_PX = 6.0;
inline constexpr double POLY_TINY_WIDTH_FACTOR = 1.5;
inline constexpr double POLY_TAIL_KEEP_TURN_DEG = 45.0;
inline constexpr double CORNER_SQUARE_MAX_PX = 6.0;
inline constexpr double POLY_ABSORB_CORNER_FACTOR = 2.5;
inline constexpr double CORNER_MIN_DEG = 55.0;
inline constexpr double CORNER_MAX_DEG = 125.0;
inline constexpr double POLY_SHARP_TURN_DEG = 32.0;
inline constexpr double POLY_SMOOTH_MAX_TURN_DEG = 75.0;
inline constexpr double POLY_CURVE_MAX_PIECE_PX = 25.0;
inline constexpr double POLY_CURVE_SHORT_PAIR_PX = 15.0;
inline constexpr double POLY_CURVE_MIN_TURN_DEG = 25.0;
inline constexpr double POLY_CURVE_SIGN_FRAC = 0.8;
inline constexpr bool POLY_CONVERT_CLOSED = true;
inline constexpr double HOOK_MAX_LEN_PX = 7.0;
inline constexpr double HOOK_MIN_TURN_DEG = 60.0;

/// A piece of a polyline while it is straightened: its current ends, the
/// vertex range it covers (grows when it absorbs a tiny neighbour) and the
/// range it was first cut with (which alone decides its direction).
struct Piece {
    Point2 start, end;
    int first = 0, last = 0;
    int cut_first = 0, cut_last = 0;
};

/// Degrees between two directions, 0 straight on to 180 reversed; 0 when
/// either is shorter than 1e-9.
double turn_deg(const Point2& u, const Point2& v);
/// The intersection of the infinite lines a0–a1 and b0–b1; none when parallel.
std::optional<Point2> intersect(const Point2& a0, const Point2& a1, const Point2& b0, const Point2& b1);
/// A piece's end point minus its start point.
Point2 seg_dir(const Piece& piece);
/// The vertex of a ring (read cyclically) with the largest turn; the first on a tie.
int sharpest_vertex(std::span<const PointF> ring);
/// An open polyline without the short sharp tails thinning leaves at its ends.
std::vector<PointF> trim_end_hooks(std::vector<PointF> pts);
/// Consecutive vertex intervals, each within `tol` of its chord (Douglas–Peucker).
std::vector<std::pair<int, int>> rdp_pieces(std::span<const PointF> pts, double tol);

struct Straightened {
    std::vector<std::pair<Point2, Point2>> lines;
    std::vector<std::vector<PointF>> curves;
    int corners_squared = 0;
};
/// The straight pieces and curve runs of a cut polyline; none when a closed
/// ring should stay whole (it bends smoothly, or partly curves).
std::optional<Straightened> straighten_pieces(std::span<const PointF> pts, const std::vector<std::pair<int, int>>& cuts,
                                              double width, bool closed);

struct PolysToLines {
    std::vector<LinePrim> lines;
    /// Source polylines left whole, and open curves cut out of others.
    std::vector<PolyPrim> kept;
    int converted = 0;
};
/// Every polyline straightened; "corners_squared" and "curves_kept" are
/// added to `stats` when given.
PolysToLines polys_to_lines(const std::vector<PolyPrim>& polys, nlohmann::json* stats = nullptr);

} // namespace pelmio::graph_redraw
