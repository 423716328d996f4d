#pragma once
// Which model-space entities can lie near a point or inside a rectangle: a
// stack of uniform grids of square cells over the entity boxes, each level's
// cells twice as wide as the one below, with a list for boxes too large to
// file cell by cell and one for the infinite lines. A box is filed at the
// finest level where it spans at most two cells across and a few dozen
// along, in every cell it spans there: a long line or a turned block
// reference takes a handful of coarse cells instead of hundreds of fine ones,
// while a long wall along an axis still lies in a narrow strip of cells.
// A block reference is filed as one entity, by the box its contents take
// where it places them; the contents themselves are never filed, so a
// thousand references to one block cost a thousand entries, not a thousand
// copies of the block.
// It is a grid of its own, not the snap engine's or the region tests': it
// files boxes of every size on an unbounded plane (cells by hashed key),
// where the snap grid files points, each in one cell, as one block per
// cell, and the region grid is bounded, built once for one fence and read
// inline hundreds of thousands of times; one type for all three would cost
// each of them its fast path.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/model/entity.h"
#include "modules/geom/pick_geom/extents.h"

namespace pelmio {

/// The side of a cell of a new index, in drawing units.
inline constexpr double SPATIAL_GRID_DEFAULT_CELL = 100.0;
/// A box spanning more cells of the finest level than this goes to the big list.
inline constexpr double SPATIAL_BIG_CELLS = 4096.0;
/// From this many boxes on the cell size is measured on the robust extent.
inline constexpr std::size_t ROBUST_EXTENT_MIN_N = 2000;

/// The body of a drawing without stray far-away entities, given boxes: the
/// pair (body box, fence box), or none.
using CoreExtentFn = std::function<std::optional<std::pair<Box, Box>>(const std::vector<Box>&)>;

/// The body measure the index uses unless it is given another.
CoreExtentFn default_core_extent();

/// Measures entity boxes for one build on one thread. A new one is made for
/// every build and thread, so it may keep what it learns while the drawing
/// stands still (the boxes of block contents, so that many references to one
/// block measure it once).
using BoxMeasure = std::function<std::optional<Box>(const dxf::Entity&)>;

/// The measure of one build thread: `entity_box` with a block cache of its own.
BoxMeasure box_measure_for_build();

/// Told (entities done, entities in all) while a build walks the model
/// space; returning false stops the build and leaves the index empty.
using BuildProgress = std::function<bool(std::size_t done, std::size_t total)>;

/// Told once by a build that is not stopped, as soon as its boxes are
/// measured and before it files them into cells: robust_extent() as the
/// finished index will answer it. What needs only the drawing's extent may
/// start then, beside the filing.
using ExtentMeasured = std::function<void(const std::optional<Box>& robust_extent)>;

/// The slot of each filed entity object: open addressing in one array with
/// linear probing, so that filing a million entities allocates once and not
/// once per entity. Null is never a key.
class SlotTable {
public:
    static constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
    /// The slot of `e`, or NONE.
    std::uint32_t find(const dxf::Entity* e) const {
        if (!e || _size == 0) return NONE;
        for (std::size_t i = place(e);; i = (i + 1) & _mask) {
            if (_places[i].key == e) return _places[i].slot;
            if (!_places[i].key) return NONE;
        }
    }
    /// Sets the slot of `e`, adding it when it has none.
    void set(const dxf::Entity* e, std::uint32_t slot);
    /// Takes `e` out; whether it was there.
    bool erase(const dxf::Entity* e);
    /// Room for `n` entries without growing.
    void reserve(std::size_t n);
    void clear();
    std::size_t size() const { return _size; }

private:
    struct Place {
        const dxf::Entity* key = nullptr;
        std::uint32_t slot = NONE;
    };
    /// Where the search for `e` starts: the object's address mixed, so that
    /// objects allocated side by side spread over the table.
    std::size_t place(const dxf::Entity* e) const {
        auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(e));
        x ^= x >> 29;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 32;
        return static_cast<std::size_t>(x) & _mask;
    }
    /// A table of `capacity` places (a power of two) holding what this one holds.
    void rehash(std::size_t capacity);
    std::vector<Place> _places;
    std::size_t _mask = 0;
    std::size_t _size = 0;
};

/// The box an index holds for each entity it files, keyed by the entity
/// object. Readers take the boxes as they are and change nothing.
class BoxById {
public:
    /// The box held for `e`, or null when `e` is not filed.
    const Box* find(const dxf::Entity* e) const {
        const std::uint32_t slot = _slot_of.find(e);
        return slot == SlotTable::NONE ? nullptr : &_boxes[slot];
    }
    bool contains(const dxf::Entity* e) const { return _slot_of.find(e) != SlotTable::NONE; }
    std::size_t size() const { return _slot_of.size(); }

private:
    friend class SpatialIndex;
    SlotTable _slot_of;
    /// By slot; the box of a free slot is meaningless.
    std::vector<Box> _boxes;
};

/// The index of one drawing's model space. It owns none of the entities'
/// data but keeps every filed entity alive (one pointer per entity; cells
/// hold slot numbers), so it never hands out a freed object. Not for use
/// from two threads at once: queries share scratch lists.
class SpatialIndex {
public:
    explicit SpatialIndex(double cell_size = SPATIAL_GRID_DEFAULT_CELL, CoreExtentFn core = default_core_extent());
    SpatialIndex(const SpatialIndex&) = delete;
    SpatialIndex& operator=(const SpatialIndex&) = delete;

    /// Discards everything and files every entity of the model space in
    /// its stored order. Boxes are measured on up to `threads` threads
    /// (0: as many as the machine has), so the box function must be safe to
    /// call on one drawing from several threads. `measured` hears the extent
    /// before the filing, on this thread; it must not query or change this index.
    void build_from_doc(const dxf::Document& doc, const BuildProgress& progress = {}, unsigned threads = 0,
                        const ExtentMeasured& measured = {});
    /// Files the touched entities again after an edit: removes their old
    /// boxes and files those still alive in the indexed model space; returns
    /// how many were filed. Their boxes are measured as a build measures
    /// them, on as many threads as the machine has.
    std::size_t update_entities(const std::vector<dxf::EntityPtr>& touched);
    /// Files one entity under `box` (a non-finite box is not filed).
    void insert(const dxf::EntityPtr& e, const Box& box);
    /// Empties everything but the cell size.
    void clear();

    /// Every filed entity whose box overlaps the rectangle (edges included),
    /// each once; never an infinite line. They come as if every box were
    /// listed in each cell of the finest level it covers: cell by cell (kx,
    /// then ky) over the cells the rectangle meets, each entity at the first
    /// such cell of its box and, within one cell, in the order they were
    /// filed; then the big list in the order it was filed. A rectangle over
    /// more cells than ordered_cell_limit() lists the grids' entities level
    /// by level as their cells come, the same for the same filings.
    std::vector<dxf::EntityPtr> query(double xmin, double ymin, double xmax, double ymax) const;
    /// `query` without copying: gives each entity it would return to `visit`
    /// as (slot, entity, filed box), in the same order. A slot stays the
    /// entity's until the index changes; slots are below slot_count(). The
    /// visit must not query this index.
    template <class Visit> void query_each(double xmin, double ymin, double xmax, double ymax, Visit&& visit) const;
    /// One more than the highest slot in use.
    std::size_t slot_count() const { return _entities.size(); }
    /// What a nearest walk offers: an entity with its box distance from the
    /// point (`lower`, a bound of any distance to what it draws) and its filed
    /// box; an infinite line comes at distance 0 without a box.
    struct Near {
        double lower;
        const dxf::EntityPtr* entity;
        const Box* box;
    };
    /// The entities of query_point(x, y, reach) and then the infinite lines,
    /// nearest box first: in rising box distance from (x, y), equal distances
    /// in the order query() lists the reach square in cell order, the infinite
    /// lines after the filed entities. `visit` takes each and returns the box
    /// distance up to which the walk must go on (never growing); the walk ends
    /// at the first entity beyond it. The squares it reads grow from a cell
    /// around the point, so a reach over much of the drawing costs what the
    /// entities near the point cost. The visit must not query this index.
    template <class Visit> void nearest_each(double x, double y, double reach, Visit&& visit) const;
    /// `query` of the square of half-side `radius` around (x, y).
    std::vector<dxf::EntityPtr> query_point(double x, double y, double radius) const;
    /// The XLINE and RAY entities still alive in the indexed model space.
    std::vector<dxf::EntityPtr> infinite_entities() const;
    /// The DIMENSION and HATCH entities still alive in the indexed model
    /// space, boxed or not, in no set order: a window tool takes them by
    /// their points or quick extents wherever their pictures lie, and a list
    /// kept here spares it reading the type of every entity of the drawing.
    std::vector<dxf::EntityPtr> dimensions_and_hatches() const;

    /// The side of a cell of the finest level.
    double cell_size() const { return _cell_size; }
    /// Entities held in the grid or the big list; 0 means nothing is filed.
    std::size_t entity_count() const { return _entity_count; }
    /// Union of the non-DIMENSION boxes filed by the last build and the updates since.
    std::optional<Box> geometry_extent() const { return _geom_extent; }
    /// The extent of the box centres without the outermost 0.5 % on each
    /// side when a build computed one, else the geometry extent.
    std::optional<Box> robust_extent() const { return _robust_extent ? _robust_extent : _geom_extent; }
    std::optional<double> geometry_diagonal() const;
    /// The diagonal of the drawing's body, computed once per build on demand.
    std::optional<double> core_diagonal() const;

    /// The box held for each filed entity.
    const BoxById& _bbox_by_id() const { return _boxes; }

    /// The cell of a point at the finest level: floor(x / cell size), floor(y / cell size).
    std::pair<double, double> _cell_key(double x, double y) const;
    /// How many cells of the finest level a rectangle spans, from its corner
    /// keys alone; an inverted rectangle spans none, a non-finite one more
    /// than any grid.
    double _n_cells(const Box& box) const;
    /// Up to how many cells of the finest level a query lists its entities
    /// in cell order (see query()).
    double ordered_cell_limit() const;
    /// Where a box is filed: its grid level (0 the finest) and the number
    /// of cells it is listed in there; none for the big list.
    std::optional<std::pair<int, std::size_t>> _filing_of(const Box& box) const;

private:
    /// The cell keys of a rectangle, cut to the keys a cell can have; none
    /// when nothing is left.
    struct KeyRange {
        std::int32_t kx0, ky0, kx1, ky1;
    };
    /// Where a box is filed: its grid level and the keys of the cells it
    /// spans there, or the big list.
    struct Place {
        static constexpr std::int32_t BIG = -1;
        std::int32_t level = BIG;
        KeyRange cells{0, 0, 0, 0};
    };
    /// A cell lists each of its boxes as the slot with two marks: whether
    /// the box begins in the cell's column and in its row. A query that meets
    /// a box in several cells takes it only in the first of them it walks,
    /// without marking what it saw.
    static constexpr std::uint32_t FIRST_COLUMN = 1u << 31, FIRST_ROW = 1u << 30;
    static constexpr std::uint32_t SLOT_BITS = FIRST_ROW - 1;
    /// The cells of one grid level. The places in `_cells` of the cells of a
    /// window of keys that covers the body of the drawing lie in a table,
    /// column by column (NO_CELL: not made yet): a click on a zoomed-out
    /// drawing looks up a thousand cells, most of them empty, and a table
    /// answers each at the cost of one read. The cells outside it are hashed.
    struct Level {
        std::int64_t win_kx0 = 0, win_ky0 = 0, win_nx = 0, win_ny = 0;
        std::vector<std::uint32_t> win_cells;
        /// Cell key (two 32-bit keys in one word) to its place in `_cells`,
        /// for the cells outside the window, and the keys they span.
        std::unordered_map<std::uint64_t, std::uint32_t> cell_of_key;
        std::optional<KeyRange> hashed_keys;
        /// The places in `_cells` of this level's cells, in the order they were made.
        std::vector<std::uint32_t> cells;
    };
    /// A slot a query found, with its place in the order the query lists it in.
    struct Hit {
        /// The listed order: the cell of the finest level (place among the
        /// rectangle's cells) above, the filing turn below.
        std::uint64_t order;
        std::uint32_t slot;
    };
    static constexpr std::uint32_t NO_CELL = std::numeric_limits<std::uint32_t>::max();

    /// The side of a cell of grid level `level`.
    double level_cell(int level) const { return std::ldexp(_cell_size, level); }
    /// The keys of the cells of side `cell` a rectangle spans, cut to the
    /// keys a cell can have; none when nothing is left.
    static std::optional<KeyRange> key_range(const Box& box, double cell);
    std::optional<KeyRange> _cell_range(const Box& box) const { return key_range(box, _cell_size); }
    /// The keys at level `level` of the cells of the finest level `fine`.
    static KeyRange level_keys(const KeyRange& fine, int level) {
        return {fine.kx0 >> level, fine.ky0 >> level, fine.kx1 >> level, fine.ky1 >> level};
    }
    /// Visits the existing cells of `r` at one level, kx in the outer loop
    /// and ky in the inner one, as (place in `_cells`, whether in the first
    /// column of `r`, whether in its first row).
    template <class Visit> static void for_existing_cells(const Level& level, const KeyRange& r, Visit&& visit);
    /// `for_existing_cells` over the cells of column kx from ky0 to ky1 that
    /// lie outside the window, so in `cell_of_key`.
    template <class Visit>
    static void for_hashed_cells(const Level& level, const KeyRange& r, std::int64_t kx, std::int64_t ky0,
                                 std::int64_t ky1, Visit&& visit);
    /// Lays the window of `level` over `occupied` (the keys of the cells a
    /// build of `boxes` boxes is about to make there), or over the part of
    /// it round the body of the drawing when all of it would take too much memory.
    void place_window(int level, const KeyRange& occupied, std::size_t boxes);
    /// The keys of both ranges and all between.
    static KeyRange widened(const std::optional<KeyRange>& a, const KeyRange& b);
    /// The place in `_cells` of cell (kx, ky) of `level`, made empty when it is new.
    std::uint32_t cell_at(int level, std::int64_t kx, std::int64_t ky);
    /// The place in `_cells` of cell (kx, ky) of `level`, or NO_CELL.
    std::uint32_t find_cell(int level, std::int64_t kx, std::int64_t ky) const;
    /// The key of cell (kx, ky) in `cell_of_key`.
    static std::uint64_t pack_key(std::int64_t kx, std::int64_t ky) {
        const auto x = static_cast<std::uint32_t>(static_cast<std::int32_t>(kx));
        const auto y = static_cast<std::uint32_t>(static_cast<std::int32_t>(ky));
        return (static_cast<std::uint64_t>(x) << 32) | y;
    }
    /// A fresh stamp for marking slots, clearing the marks when the stamps wrap.
    std::uint32_t next_stamp() const;
    /// The next filing turn, numbering the filed slots afresh when the turns run out.
    std::uint32_t next_turn();
    /// Where `box` is filed: the big list for more than SPATIAL_BIG_CELLS
    /// cells of the finest level, keys beyond what a cell key holds, or no
    /// cell at all; else the finest level where it spans at most two cells
    /// across and LONG_CELLS along.
    Place place_of(const Box& box) const;
    /// The slots of the entities whose boxes overlap `rect`, in the order
    /// query() gives; unordered, the grids' entities as their cells come and
    /// without the big list. `copying`: the caller copies the entities out
    /// next, so their counts are asked for while the hits are put in order.
    const std::vector<std::uint32_t>& gather(const Box& rect, bool ordered = true, bool copying = false) const;
    /// floor(v / cell size) as _cell_key has it, by a product where that
    /// cannot round across a whole number (a division takes far longer).
    double finest_key(double v) const {
        const double q = v * (1.0 / _cell_size), k = std::floor(q);
        return q - k > 1e-6 && k + 1 - q > 1e-6 ? k : std::floor(v / _cell_size);
    }
    /// Where a nearest walk stands: the squares it read so far, the next one,
    /// and the finest keys of the reach square, whose cells order equal distances.
    struct NearWalk {
        double x, y, reach;
        /// The half side of the next square; the last square is the reach square.
        double radius;
        /// Every entity of box distance up to this was offered (below 0: none yet).
        double offered = -1.0;
        bool ended = false;
        std::optional<KeyRange> keys;
    };
    /// An entity of one square of a nearest walk, with what orders it.
    struct NearItem {
        double lower;
        /// 0 the grids, 1 the big list, 2 the infinite lines; then the cell of
        /// the finest level (of the grids) and the filing turn or the place in the list.
        std::uint32_t group;
        std::uint32_t turn;
        std::uint64_t cell;
        const dxf::EntityPtr* entity;
        const Box* box;
    };
    NearWalk near_start(double x, double y, double reach) const;
    /// Puts in `_near`, in walking order, the entities of the next square
    /// beyond the box distance offered before and within its half side (all
    /// of them in the reach square); false once the reach square was read.
    bool near_batch(NearWalk& walk) const;
    mutable std::vector<NearItem> _near;
    /// Puts `_hits` in order; `buckets` is the number of distinct cells their
    /// orders name; `copying` as for gather().
    void sort_hits(std::size_t buckets, bool copying) const;
    std::uint32_t new_slot(const dxf::EntityPtr& e, const Box& box);
    void file(std::uint32_t slot);
    void unfile(std::uint32_t slot);
    /// Still in the drawing and in the indexed model space; false when that
    /// cannot be read.
    bool indexed_alive(const dxf::EntityPtr& e) const noexcept;
    void widen_extent(const Box& box);
    void _grow_core(const Box& box);

    double _cell_size;
    CoreExtentFn _core_fn;
    /// Grid levels from the finest up; made as boxes need them.
    std::vector<Level> _levels;
    /// A cell's slot list: `size` slots from `start` in `_cell_slots`, with
    /// room for `capacity`.
    struct CellSpan {
        std::uint32_t start = 0, size = 0, capacity = 0;
    };
    /// The cells of all levels in the order they were first created. Their
    /// slot lists lie in one array, so that a build allocates once and not
    /// per cell; a list that outgrows its room moves to the end of the array.
    std::vector<CellSpan> _cells;
    std::vector<std::uint32_t> _cell_slots;
    /// The room of all cells together: the rest of `_cell_slots` is left behind by moved lists.
    std::size_t _cell_room = 0;
    /// The slots of cell `cell`.
    const std::uint32_t* cell_begin(const CellSpan& cell) const { return _cell_slots.data() + cell.start; }
    const std::uint32_t* cell_end(const CellSpan& cell) const { return cell_begin(cell) + cell.size; }
    /// Makes the cells of a build and files the j-th boxed entity in the
    /// cells of `places[j]`, or in the big list; `entries` is the number of
    /// cell entries they take. Returns the slot of each.
    std::vector<std::uint32_t> file_cells(const std::vector<Place>& places, std::size_t entries);
    /// Adds `slot` at the end of the list of `cell`.
    void append_to_cell(std::uint32_t cell, std::uint32_t slot);
    /// Packs the slot lists together again once moved lists left more behind than they hold.
    void compact_cells();
    std::vector<std::uint32_t> _big;
    std::vector<dxf::EntityPtr> _infinite;
    /// The DIMENSION and HATCH entities of the model space, with the place of each in the list.
    std::vector<dxf::EntityPtr> _by_points;
    SlotTable _by_points_at;
    /// Adds `e` to `_by_points` unless it is there.
    void list_by_points(const dxf::EntityPtr& e);
    /// Takes `e` out of `_by_points` if it is there.
    void unlist_by_points(const dxf::Entity* e);
    /// The filed entity of each slot; null for a free slot.
    std::vector<dxf::EntityPtr> _entities;
    /// The filing turn of each slot: a slot filed later has a higher turn.
    std::vector<std::uint32_t> _turn;
    std::uint32_t _next_turn = 0;
    std::vector<std::uint32_t> _free_slots;
    std::size_t _entity_count = 0;
    BoxById _boxes;
    std::optional<Box> _geom_extent;
    std::optional<Box> _robust_extent;
    std::vector<Box> _geom_boxes;
    mutable std::optional<std::pair<Box, Box>> _core;
    mutable bool _core_done = false;
    std::optional<dxf::Handle> _layout_key;
    /// Marks by slot: a slot was seen by the query, or marked by the sweep, whose stamp it holds.
    mutable std::vector<std::uint32_t> _seen;
    mutable std::uint32_t _stamp = 0;
    /// A query's scratch: the slots the cells offer, the hits with their
    /// order, a second list to sort into, the counts by cell and the slots it returns.
    mutable std::vector<std::uint32_t> _offered;
    /// The lists of the cells a query walks, each with the marks an entry
    /// needs to be taken there.
    struct List {
        std::uint32_t start, size, need;
    };
    mutable std::vector<List> _lists;
    mutable std::vector<Hit> _hits, _sorted_hits;
    mutable std::vector<std::uint32_t> _bucket_counts;
    mutable std::vector<std::uint32_t> _found;
};

template <class Visit>
void SpatialIndex::for_hashed_cells(const Level& level, const KeyRange& r, std::int64_t kx, std::int64_t ky0,
                                    std::int64_t ky1, Visit&& visit) {
    const std::optional<KeyRange>& keys = level.hashed_keys;
    if (!keys || kx < keys->kx0 || kx > keys->kx1) return;
    ky0 = std::max<std::int64_t>(ky0, keys->ky0);
    ky1 = std::min<std::int64_t>(ky1, keys->ky1);
    for (std::int64_t ky = ky0; ky <= ky1; ++ky)
        if (const auto it = level.cell_of_key.find(pack_key(kx, ky)); it != level.cell_of_key.end())
            visit(it->second, kx == r.kx0, ky == r.ky0);
}

template <class Visit>
void SpatialIndex::for_existing_cells(const Level& level, const KeyRange& r, Visit&& visit) {
    const std::int64_t wy1 = level.win_ky0 + level.win_ny - 1;
    // Every column's part of the window is asked for before the first is
    // read: each lies in a page of its own, and their misses then overlap.
    {
        const std::int64_t lo = std::max<std::int64_t>(r.ky0, level.win_ky0), hi = std::min<std::int64_t>(r.ky1, wy1);
        const std::int64_t c0 = std::max<std::int64_t>(r.kx0 - level.win_kx0, 0);
        const std::int64_t c1 = std::min<std::int64_t>(r.kx1 - level.win_kx0, level.win_nx - 1);
        constexpr std::int64_t per_line = 64 / sizeof(std::uint32_t);
        for (std::int64_t col = c0; lo <= hi && col <= c1; ++col) {
            const std::uint32_t* column = level.win_cells.data() + (col * level.win_ny - level.win_ky0);
            for (std::int64_t ky = lo; ky <= hi; ky += per_line) __builtin_prefetch(column + ky);
            __builtin_prefetch(column + hi);
        }
    }
    for (std::int64_t kx = r.kx0; kx <= r.kx1; ++kx) {
        const std::int64_t col = kx - level.win_kx0;
        if (col < 0 || col >= level.win_nx) {
            for_hashed_cells(level, r, kx, r.ky0, r.ky1, visit);
            continue;
        }
        // Below the window, inside it and above it, in rising ky.
        for_hashed_cells(level, r, kx, r.ky0, std::min<std::int64_t>(r.ky1, level.win_ky0 - 1), visit);
        const std::int64_t lo = std::max<std::int64_t>(r.ky0, level.win_ky0), hi = std::min<std::int64_t>(r.ky1, wy1);
        if (lo <= hi) {
            const std::int64_t base = col * level.win_ny - level.win_ky0;
            for (std::int64_t ky = lo; ky <= hi; ++ky)
                if (const std::uint32_t cell = level.win_cells[static_cast<std::size_t>(base + ky)]; cell != NO_CELL)
                    visit(cell, kx == r.kx0, ky == r.ky0);
        }
        for_hashed_cells(level, r, kx, std::max<std::int64_t>(r.ky0, wy1 + 1), r.ky1, visit);
    }
}

template <class Visit>
void SpatialIndex::nearest_each(double x, double y, double reach, Visit&& visit) const {
    NearWalk walk = near_start(x, y, reach);
    double bound = std::numeric_limits<double>::infinity();
    while (near_batch(walk)) {
        for (const NearItem& c : _near) {
            if (c.lower > bound) return;
            bound = visit(Near{c.lower, c.entity, c.box});
        }
        // Everything within the square was offered: what is left lies farther.
        if (bound <= walk.offered) return;
    }
}

template <class Visit>
void SpatialIndex::query_each(double xmin, double ymin, double xmax, double ymax, Visit&& visit) const {
    for (const std::uint32_t slot : gather({xmin, ymin, xmax, ymax})) visit(slot, _entities[slot], _boxes._boxes[slot]);
}

} // namespace pelmio
