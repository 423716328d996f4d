#pragma once
// The object-snap engine: the candidate points of every model-space entity
// filed in a uniform point grid, the straight segments and the circles and
// arcs as column arrays built on the first search that needs them, and the
// searches over them. Candidates hold every kind; the active kinds, the shown
// layers and the temporarily hidden entities apply when a search runs, so
// none of them needs a rebuild. One thread at a time: the opening thread
// builds an engine and hands it over, or the window thread builds and uses it.
// A pass over many entities reads them on helper threads while the caller
// waits; the helpers only read the drawing.
// The point grid is not the spatial index's box grid: a candidate is a point
// in exactly one cell, so a full build files the cells as contiguous blocks
// (few allocations for millions of points) and a search reads each cell once,
// with no box to test and no entity met twice.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/state/layer_visibility/pick_scope.h"
#include "modules/geom/snap/snap_mode.h"
#include "modules/geom/snap/snap_point.h"

namespace pelmio {

/// Block-reference parts expanded per full pass (each pass its own budget).
inline constexpr int INSERT_EXPAND_BUDGET = 40000;
/// Parts taken from one block reference.
inline constexpr int INSERT_EXPAND_PER_REF = 400;
/// Parts expanded per pass of an incremental update.
inline constexpr int INSERT_EXPAND_PER_UPDATE = 4000;
/// From this many candidates the grid's extent leaves out the outer 0.5 %
/// on each side, so a few stray far-away points do not coarsen it.
inline constexpr std::size_t SNAP_ROBUST_EXTENT_MIN_N = 2000;
/// The side of a grid cell before the first build, in drawing units.
inline constexpr double SNAP_DEFAULT_GRID_CELL = 100.0;
/// Entities per piece of work of a pass on several threads; a pass over
/// fewer than two pieces stays on the calling thread.
inline constexpr std::size_t SNAP_CHUNK = 2048;

/// At most this many segments are paired in the intersection search.
inline constexpr std::size_t INTERSECT_MAX_CAND = 80;
/// At most this many circles and arcs are tried in a circle search.
inline constexpr std::size_t TANGENT_MAX_CAND = 80;
/// Slack of the segment parameter for a perpendicular foot on the segment.
inline constexpr double PERP_ON_SEGMENT_TOL = 1e-9;
/// Two segments closer to parallel than this (sine of their angle) have no intersection snap.
inline constexpr double INTERSECT_PARALLEL_SINE = 1e-10;

/// The point of the segment nearest to p; none for a segment of no length.
std::optional<dxf::Vec2> nearest_point_on_segment(double px, double py, double x1, double y1, double x2,
                                                  double y2) noexcept;

class SnapEngine {
public:
    /// A straight segment of the segment array, in world coordinates.
    struct SegmentRow {
        double x1, y1, x2, y2;
        dxf::EntityPtr owner;
    };
    /// A circle (angles NaN) or counter-clockwise arc of the circle array.
    struct CircleRow {
        double cx, cy, r, start, end;
        dxf::EntityPtr owner;
    };

    SnapEngine();
    SnapEngine(const SnapEngine&) = delete;
    SnapEngine& operator=(const SnapEngine&) = delete;

    SnapModes active_modes() const noexcept { return _active_modes; }
    /// Replaces the active kinds; every cache stays.
    void set_modes(SnapModes modes) noexcept { _active_modes = modes & ALL_SNAP_MODES_MASK; }
    /// The threads a pass over many entities may use: 0 one per processor
    /// (the default), 1 the calling thread alone; and the entities per piece
    /// of their work. Every choice gives the same caches, block-reference
    /// budgets included.
    void set_threads(unsigned threads, std::size_t chunk = SNAP_CHUNK) noexcept {
        _threads = threads;
        _chunk = std::max<std::size_t>(1, chunk);
    }

    /// A flag the full passes over the drawing (build_cache, prepare_arrays)
    /// ask between entities; once it is set they stop reading the drawing
    /// and leave the engine stale. Null: never stopped. The flag must
    /// outlive the passes; the caller clears it once its build is done.
    void set_stop(const std::atomic<bool>* stop) noexcept { _stop = stop; }
    /// Whether the stop flag is set.
    bool stopped() const noexcept { return _stop && _stop->load(std::memory_order_relaxed); }

    /// Empties the candidates and the grid, drops the per-entity map and
    /// both arrays, and marks the engine stale: no search finds anything.
    void invalidate();
    /// Builds every candidate of the drawing's model space, the per-entity
    /// map and the grid. The drawing must outlive the engine's use of it (the
    /// arrays are built from it later) or be followed by `invalidate`.
    void build_cache(const dxf::Document& doc);
    /// Replaces the candidates and array rows of the given entities after an
    /// edit; the number of them that now have candidates. Nothing while stale.
    std::size_t update_entities(const std::vector<dxf::EntityPtr>& entities);
    /// Whether the engine holds a per-entity map (built and not stale).
    bool has_entity_map() const noexcept { return !_dirty; }
    bool is_stale() const noexcept { return _dirty; }
    const dxf::Document* doc() const noexcept { return _doc; }

    /// The object snap: candidate points first (distance alone decides among
    /// them), a strictly closer tangent point beats them; without one within
    /// `radius`, an intersection, a perpendicular foot, then a nearest point.
    std::optional<SnapPoint> find_nearest(dxf::Vec2 cursor, double radius, const PickFilter& layers = {},
                                          std::optional<dxf::Vec2> from_point = std::nullopt);
    /// The nearest end point, node or block insertion point whatever kinds
    /// are active; a text's base point is never read.
    std::optional<SnapPoint> find_nearest_endpoint(dxf::Vec2 cursor, double radius, const PickFilter& layers = {});

    /// The candidate list, kept candidates before newer ones.
    std::vector<SnapPoint> candidates() const;
    std::size_t candidate_count() const noexcept { return _live_candidates; }
    double grid_cell() const noexcept { return _grid_cell; }
    /// The rows of the segment and circle arrays (built when not yet built).
    std::vector<SegmentRow> segment_rows();
    std::vector<CircleRow> circle_rows();
    /// Whether an array is built (empty or not).
    bool segments_built() const noexcept { return _seg.built; }
    /// Builds both arrays now (the opening thread does this for a drawing
    /// whose first search would otherwise wait too long).
    void prepare_arrays();

    /// Block-reference parts the last pass could still have expanded; no
    /// value before the first pass.
    std::optional<int> insert_budget_left() const noexcept { return _insert_budget; }

    /// Candidates of one entity, owned by `owner` (the entity itself at top level).
    void _points_for(const dxf::EntityPtr& entity, const dxf::EntityPtr& owner, int depth,
                     std::vector<SnapPoint>& out);

private:
    /// One candidate of an entity before it is filed: its place and kind.
    struct PointRow {
        double x, y;
        int mode;
    };
    struct Candidate {
        double x, y;
        std::uint32_t owner;  ///< slot in `_owners`
        std::uint16_t kind;
        bool dead;
    };
    struct OwnerSlot {
        std::uint32_t slot;
        std::uint32_t first;  ///< the entity's candidates are contiguous from here
        std::uint32_t count;
    };
    /// Row owners of one array: a table of entities and one index per row.
    struct RowOwners {
        std::vector<dxf::EntityPtr> table;
        std::vector<std::uint32_t> row;
        /// Per owner entity, its contiguous rows (first, count).
        std::unordered_map<const dxf::Entity*, std::pair<std::uint32_t, std::uint32_t>> rows_of;
        void clear() {
            table.clear();
            row.clear();
            rows_of.clear();
        }
    };
    struct SegArray {
        bool built = false;
        std::vector<double> x1, y1, x2, y2, bx0, by0, bx1, by1;
        RowOwners owners;
        std::size_t live = 0;
        std::size_t size() const { return x1.size(); }
    };
    struct CircArray {
        bool built = false;
        std::vector<double> cx, cy, r, start, end;
        RowOwners owners;
        std::size_t live = 0;
        std::size_t size() const { return cx.size(); }
    };
    using Accept = std::function<bool(const Candidate&)>;

    /// Hands the parts of a block reference to `take` while `budget` lasts,
    /// each part (nested ones too) counted off it. Reads only the drawing.
    static void _iter_insert_parts(const dxf::Entity& reference, int depth, int& budget,
                                   const std::function<void(const dxf::EntityPtr&)>& take);
    static void _point_rows(const dxf::EntityPtr& entity, int depth, int& budget, std::vector<PointRow>& out);
    std::uint64_t _grid_key(double x, double y) const noexcept;
    void _file(std::uint32_t candidate);
    void _size_grid();
    void _append_candidates(const dxf::EntityPtr& entity, const PointRow* points, std::size_t count);

    static void _segment_rows(const dxf::EntityPtr& entity, int depth, int& budget,
                              std::vector<std::array<double, 4>>& out);
    static void _circle_rows(const dxf::EntityPtr& entity, int depth, int& budget,
                             std::vector<std::array<double, 5>>& out);
    bool _ensure_segments();
    bool _ensure_circles();
    /// Follow an edit in the arrays; `keep` tells per entity whether it is still drawn in the model space.
    void _update_segments(const std::vector<dxf::EntityPtr>& entities, const std::vector<char>& keep);
    void _update_circles(const std::vector<dxf::EntityPtr>& entities, const std::vector<char>& keep);
    void _add_segment_rows(const dxf::EntityPtr& owner, const std::array<double, 4>* rows, std::size_t count);
    void _add_circle_rows(const dxf::EntityPtr& owner, const std::array<double, 5>* rows, std::size_t count);

    std::optional<SnapPoint> _nearest_in_grid(dxf::Vec2 cursor, double radius, const PickFilter& layers,
                                              SnapModes kinds, bool corner_only);
    bool _is_corner_like(const Candidate& c) const;
    std::vector<std::uint32_t> _segments_near(double x, double y, double r, const PickFilter& layers);
    std::optional<SnapPoint> _find_intersection(double x, double y, double radius,
                                                const std::vector<std::uint32_t>& near);
    std::vector<std::uint32_t> _circles_near(double x, double y, double radius, const PickFilter& layers);
    std::optional<SnapPoint> _find_perpendicular(double x, double y, double radius,
                                                 const std::vector<std::uint32_t>& segs,
                                                 const std::vector<std::uint32_t>& circs,
                                                 std::optional<dxf::Vec2> from_point);
    std::optional<SnapPoint> _find_nearest_on(double x, double y, double radius,
                                              const std::vector<std::uint32_t>& segs,
                                              const std::vector<std::uint32_t>& circs);
    std::optional<SnapPoint> _find_tangent(double x, double y, double radius, const std::vector<std::uint32_t>& circs,
                                           std::optional<dxf::Vec2> from_point);
    std::optional<dxf::Handle> _model_key() const;
    bool _belongs(const dxf::EntityPtr& e, const std::optional<dxf::Handle>& key) const;
    SnapPoint _result(dxf::Vec2 p, SnapMode mode, dxf::EntityPtr owner) const;

    SnapModes _active_modes = DEFAULT_SNAP_MODES;
    unsigned _threads = 0;
    std::size_t _chunk = SNAP_CHUNK;
    const std::atomic<bool>* _stop = nullptr;
    const dxf::Document* _doc = nullptr;
    bool _dirty = true;
    std::optional<int> _insert_budget;
    double _grid_cell = SNAP_DEFAULT_GRID_CELL;

    // The candidate list as columns of one record; removed ones stay as dead.
    std::vector<Candidate> _cache;
    std::size_t _live_candidates = 0;
    std::vector<dxf::EntityPtr> _owners;
    std::unordered_map<const dxf::Entity*, OwnerSlot> _by_entity;

    // The grid: cell ids in the order the cells were first filled; the items
    // of a full build in one block per cell, those filed by updates after them.
    std::unordered_map<std::uint64_t, std::uint32_t> _cell_id;
    std::vector<std::uint32_t> _cell_start;  ///< per cell of the full build, plus one
    std::vector<std::uint32_t> _cell_items;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> _cell_extra;  ///< by cell id
    std::vector<std::uint32_t> _cell_live;                                      ///< live items per cell id
    std::size_t _nonempty_cells = 0;

    SegArray _seg;
    CircArray _circ;
};

} // namespace pelmio
