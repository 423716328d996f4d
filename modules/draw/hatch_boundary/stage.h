#pragma once
// One stage of the boundary search: the pieces near one rectangle cut into
// straight segments, clipped to it, noded by GEOS on a fine grid (with small
// gaps bridged on request) and polygonized; the face holding the clicked
// point is kept, and `paths` turns it back into exact bulge paths. Work is
// done relative to the clicked point, which keeps the grid's numbers small.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/draw/hatch_boundary/bulge_path.h"
#include "modules/draw/hatch_boundary/cost_model.h"
#include "modules/geom/geos_handle/geos_handle.h"
#include "modules/draw/hatch_boundary/pieces.h"

namespace pelmio::hatch_boundary {

/// Chords of a full circle.
inline constexpr int ARC_SEGMENTS = 96;
/// Chords of a full circle whose radius is small against the rectangle.
inline constexpr int ARC_SEGMENTS_SMALL = 32;
/// A radius below this fraction of the rectangle's diagonal is small.
inline constexpr double ARC_SMALL_RATIO = 0.002;
/// Most gap bridges in one stage.
inline constexpr std::size_t MAX_BRIDGES = 20000;
/// Seed of the permutation applied to segments and bridged line work, so
/// that the same material is always worked in the same order.
inline constexpr std::uint32_t SHUFFLE_SEED = 20260929;
/// Most segments before clipping, in multiples of the segment budget.
inline constexpr std::size_t ROUGH_LIMIT_FACTOR = 40;

/// Stage outcomes.
inline constexpr std::string_view FOUND = "found";
inline constexpr std::string_view NOT_FOUND = "not_found";
inline constexpr std::string_view ON_LINE = "on_line";
inline constexpr std::string_view TOO_MANY = "too_many";

/// A random permutation of 0 … n − 1 that is the same for the same n and
/// seed on every platform: Fisher–Yates over std::mt19937 with our own
/// unbiased bounded draw (library distributions differ between vendors).
std::vector<std::size_t> seeded_permutation(std::size_t n, std::uint32_t seed = SHUFFLE_SEED);

/// The arc as n + 1 points, n = max(2, ceil(|sweep| / 2π · n_full)), its
/// first and last point the arc's own exact end points.
std::vector<Vec2> arc_points(const PieceArc& arc, int n_full);

/// Merges `inserted` (position, point) into `pts`, whose points sit at
/// `positions`: both ends never move, inserted points are kept exactly and
/// approximation vertices within eps of them give way.
std::vector<Vec2> insert_points(const std::vector<Vec2>& pts, const std::vector<double>& positions,
                                 std::vector<std::pair<double, Vec2>> inserted, double eps);

/// The part of segment a–b inside the rectangle (Liang–Barsky); none when
/// it misses it or only touches it in one point. Ends that are not cut keep
/// their exact values.
std::optional<Segment> clip_segment(const Segment& s, const Box& rect);

/// One distinct circle among a stage's arcs, in world coordinates; `sag`
/// is the largest chord sagitta used for it.
struct CircleRecord {
    double cx = 0.0;
    double cy = 0.0;
    double r = 0.0;
    double sag = 0.0;
};

class HatchStage {
public:
    HatchStage(GeosContext& ctx, std::vector<const BoundaryPiece*> pieces, const Box& rect, Vec2 origin,
               double gap_tol, std::size_t max_segments, double max_seconds, bool clip);
    ~HatchStage();
    HatchStage(const HatchStage&) = delete;
    HatchStage& operator=(const HatchStage&) = delete;

    /// Examines the rectangle; the status is also kept in `status`.
    std::string_view run();
    /// The found face as (outer counter-clockwise, islands clockwise) bulge
    /// paths in world coordinates; no islands unless `keep_islands`.
    std::pair<BulgePath, std::vector<BulgePath>> paths(bool keep_islands);

    Box rect;
    Vec2 origin;
    double gap_tol = 0.0;
    std::size_t max_segments = 0;
    double max_seconds = 0.0;
    bool clip = true;
    double diag = 0.0;
    /// The working grid and tolerance.
    double eps = 0.0;
    std::vector<const BoundaryPiece*> pieces;

    std::string_view status = NOT_FOUND;
    std::size_t n_segments = 0;
    std::size_t n_bridges = 0;
    /// The predicted seconds of the noding, as far as it was computed.
    double predicted_seconds = 0.0;
    /// The face found, in local coordinates.
    GeomPtr polygon;
    std::vector<CircleRecord> circles;
    std::vector<Segment> seg_abs;
    std::vector<Segment> seg_loc;
    std::vector<int> seg_circle;

private:
    /// Builds seg_abs and seg_circle from the pieces; false for the rough-count refusal.
    bool _segments();
    void _clip_segments();
    /// The noded line work with its gaps bridged; null when too many bridges.
    GeomPtr _bridge(GeomPtr noded);
    /// The GEOS unary union of the line strings on the grid of `eps`.
    GeomPtr _node(std::vector<GeomPtr> parts);

    BulgePath _ring_path(const std::vector<Vec2>& ring, bool ccw);
    std::vector<std::pair<int, int>> _tag_edges(const std::vector<Vec2>& v);
    void _restore(std::vector<Vec2>& v, std::vector<bool>& exact);
    void _refine(std::vector<Vec2>& v, const std::vector<bool>& exact, const std::vector<std::pair<int, int>>& tags);
    const StrTree& end_tree();

    GeosContext& _ctx;
    /// The segment line strings (local), owned by one collection, and their tree.
    GeomPtr _lines;
    std::vector<const GEOSGeometry*> _line_ptrs;
    std::unique_ptr<StrTree> _seg_tree;
    /// Segment end points (local), built when first needed: point 2i and 2i + 1 end segment i.
    GeomPtr _ends;
    std::unique_ptr<StrTree> _end_tree;
};

/// Pure helpers of the face-to-path restoration, in world coordinates.
std::optional<Vec2> line_line(const Segment& s1, const Segment& s2);
Vec2 project_onto(const Segment& s, Vec2 p);
std::vector<Vec2> line_circle(Vec2 o, Vec2 p, const CircleRecord& c);
std::vector<Vec2> circle_circle(const CircleRecord& c1, const CircleRecord& c2);
/// Appends the arc of one run of edges on circle `c` through `pts`.
void arc_run(const std::vector<Vec2>& pts, const CircleRecord& c, BulgePath& out);
/// Drops vertices within eps of the one kept before them (straight edges only).
BulgePath drop_repeats(const BulgePath& path, double eps);
/// Drops the straight middle vertices of collinear runs (paths of 4 or more vertices).
BulgePath merge_collinear(const BulgePath& path, double tol);

} // namespace pelmio::hatch_boundary
