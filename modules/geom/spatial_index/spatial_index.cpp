#include "modules/geom/spatial_index/spatial_index.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <ranges>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/base/log.h"
#include "core/history/entity_refs.h"
#include "dxf/model/type_ids.h"
#include "dxf/util/parallel.h"
#include "modules/geom/dim_autosize/core_extent.h"
#include "modules/geom/pick_geom/pick.h"

namespace pelmio {
namespace {

constexpr double KEY_MIN = static_cast<double>(std::numeric_limits<std::int32_t>::min());
constexpr double KEY_MAX = static_cast<double>(std::numeric_limits<std::int32_t>::max());
/// Entities measured between two looks at the progress and stop flag.
constexpr std::size_t BOX_CHUNK = 4096;
/// From this many touched entities on, an update takes their old boxes out
/// of the cells in one sweep over all cells.
constexpr std::size_t SWEEP_MIN = 4096;
/// From this many boxes on, two threads sort out the centres of the robust
/// extent and the slots of the entities are filed beside their cells.
constexpr std::size_t ROBUST_SIDE_BY_SIDE_MIN_N = 1 << 15;
/// Room left behind by moved cell lists that is never worth packing away.
constexpr std::size_t COMPACT_SLACK = 1 << 16;
/// How many cells of its level a box may span along its longer side: a
/// long wall along an axis lies in a strip of cells at a fine level, so that
/// a query looks at the walls near it and not at every wall of a band of the
/// drawing, while no box takes more than twice this many entries.
constexpr std::int64_t LONG_CELLS = 32;
/// A query over up to this many cells of the finest level, or up to this
/// many per slot, lists its entities in cell order; one over more, as the
/// cells come.
constexpr double ORDERED_MIN_CELLS = 65536.0;
constexpr double ORDERED_CELLS_PER_SLOT = 4.0;
/// Up to this many hits are put in order by insertion.
constexpr std::size_t INSERTION_SORT_MAX = 24;

bool finite_box(const Box& b) {
    return std::isfinite(b.xmin) && std::isfinite(b.ymin) && std::isfinite(b.xmax) && std::isfinite(b.ymax);
}

Box united(const std::optional<Box>& a, const Box& b) {
    if (!a) return b;
    return {std::min(a->xmin, b.xmin), std::min(a->ymin, b.ymin), std::max(a->xmax, b.xmax), std::max(a->ymax, b.ymax)};
}

bool is_dimension(const dxf::Entity& e) { return e.type_id() == dxf::type_ids::DIMENSION; }

bool is_infinite(const dxf::Entity& e) {
    return e.type_id() == dxf::type_ids::XLINE || e.type_id() == dxf::type_ids::RAY;
}

/// The entity's box by `measure`, or none when it has none or it is not finite.
std::optional<Box> finite_bbox(const dxf::Entity& e, const BoxMeasure& measure) {
    std::optional<Box> box = measure(e);
    if (box && !finite_box(*box)) return std::nullopt;
    return box;
}

/// What a build asks of an entity besides its box.
enum EntityKind : std::uint8_t { OTHER_KIND, DIMENSION_KIND, HATCH_KIND, INFINITE_KIND };

EntityKind kind_of(const dxf::Entity& e) {
    if (is_dimension(e)) return DIMENSION_KIND;
    if (e.type_id() == dxf::type_ids::HATCH) return HATCH_KIND;
    return is_infinite(e) ? INFINITE_KIND : OTHER_KIND;
}

bool taken_by_points(const dxf::Entity& e) { return is_dimension(e) || e.type_id() == dxf::type_ids::HATCH; }

/// The machine's threads when `threads` is 0, else `threads`.
unsigned threads_or_all(unsigned threads) { return threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency()); }

/// The boxes of `entities`, measured on up to `threads` threads, and with
/// `kinds` the kind of each (read while the thread has the entity at hand);
/// none when `progress` asked to stop.
std::optional<std::vector<std::optional<Box>>> measure_boxes(const std::vector<dxf::EntityPtr>& entities,
                                                             const BuildProgress& progress, unsigned threads,
                                                             std::vector<EntityKind>* kinds = nullptr) {
    const std::size_t n = entities.size();
    std::vector<std::optional<Box>> boxes(n);
    if (kinds) kinds->assign(n, OTHER_KIND);
    std::atomic<std::size_t> done{0};
    std::atomic<bool> stop{false};
    // Asking the machine for its cores costs more than a small update: only
    // work of more than one chunk asks.
    if (threads == 0) threads = n > BOX_CHUNK ? threads_or_all(0) : 1;
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, n / BOX_CHUNK + 1));
    // One measure per thread, made when the thread takes its first chunk.
    std::vector<BoxMeasure> measures(threads);
    dxf::for_ranges({.count = n,
                     .threads = threads,
                     .range_size = BOX_CHUNK,
                     .stop = &stop,
                     .fewer_threads =
                         [](const std::system_error& e) {
                             log_line("spatial_index", std::string("the boxes are measured on fewer threads: ") + e.what());
                         }},
                    [&](std::size_t begin, std::size_t end, std::size_t worker) {
                        BoxMeasure& measure = measures[worker];
                        if (!measure) measure = box_measure_for_build();
                        for (std::size_t i = begin; i < end; ++i) {
                            if (!entities[i]) continue;
                            boxes[i] = finite_bbox(*entities[i], measure);
                            if (kinds) (*kinds)[i] = kind_of(*entities[i]);
                        }
                        done.fetch_add(end - begin);
                        // The calling thread tells the progress between its chunks.
                        return worker != 0 || !progress || progress(done.load(), n);
                    });
    // The other threads may have taken every chunk before this one told
    // anything: the caller still hears the end and may still stop there.
    if (!stop && progress && !progress(done.load(), n)) stop = true;
    if (stop) return std::nullopt;
    return boxes;
}

/// The box of the centres at the 0.5 % and 99.5 % places, counted from 0;
/// the ys are sorted out on a thread of their own when `side_by_side`.
Box centre_extent(std::vector<double> xs, std::vector<double> ys, bool side_by_side) {
    const std::size_t k = xs.size();
    // Whole numbers, so that floor(0.005 k) and floor(0.995 k) are exact.
    const std::size_t lo = 5 * k / 1000;
    const std::size_t hi = std::max(lo, 995 * k / 1000 == 0 ? 0 : 995 * k / 1000 - 1);
    // The values at both places: the one at `hi` is selected above `lo`.
    auto at = [lo, hi](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(lo), v.end());
        const double low = v[lo];
        std::nth_element(v.begin() + static_cast<std::ptrdiff_t>(lo), v.begin() + static_cast<std::ptrdiff_t>(hi),
                         v.end());
        return std::pair{low, v[hi]};
    };
    std::pair<double, double> y;
    std::jthread ys_thread;
    if (side_by_side) {
        try {
            ys_thread = std::jthread([&] { y = at(ys); });
        } catch (const std::system_error& e) {
            log_line("spatial_index", std::string("the centres are sorted out on one thread: ") + e.what());
        }
    }
    const std::pair<double, double> x = at(xs);
    if (ys_thread.joinable())
        ys_thread.join();
    else
        y = at(ys);
    return {x.first, y.first, x.second, y.second};
}

} // namespace

CoreExtentFn default_core_extent() {
    return [](const std::vector<Box>& boxes) -> std::optional<std::pair<Box, Box>> {
        std::vector<dim_autosize::Box> plain;
        plain.reserve(boxes.size());
        for (const Box& b : boxes) plain.push_back({b.xmin, b.ymin, b.xmax, b.ymax});
        const auto core = dim_autosize::core_extent(plain);
        if (!core) return std::nullopt;
        auto back = [](const dim_autosize::Box& b) { return Box{b[0], b[1], b[2], b[3]}; };
        return std::pair{back(core->first), back(core->second)};
    };
}

BoxMeasure box_measure_for_build() {
    // Many references to one block measure its content once per build thread.
    return [cache = std::make_shared<ExtentCache>()](const dxf::Entity& e) { return entity_box(e, *cache); };
}

void SlotTable::set(const dxf::Entity* e, std::uint32_t slot) {
    if (!e) return;
    // At most three places in four taken keeps the searches short.
    if ((_size + 1) * 4 > _places.size() * 3) rehash(std::max<std::size_t>(16, _places.size() * 2));
    std::size_t i = place(e);
    while (_places[i].key && _places[i].key != e) i = (i + 1) & _mask;
    if (!_places[i].key) {
        _places[i].key = e;
        ++_size;
    }
    _places[i].slot = slot;
}

bool SlotTable::erase(const dxf::Entity* e) {
    if (!e || _size == 0) return false;
    std::size_t i = place(e);
    while (_places[i].key != e) {
        if (!_places[i].key) return false;
        i = (i + 1) & _mask;
    }
    // The entries after the hole that would no longer be found across it
    // move back into it, so that no search stops early and no mark of a
    // taken-out entry is ever left.
    for (std::size_t j = (i + 1) & _mask; _places[j].key; j = (j + 1) & _mask) {
        const std::size_t home = place(_places[j].key);
        // Whether `home` lies cyclically in (i, j]: then the entry stays.
        const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (stays) continue;
        _places[i] = _places[j];
        i = j;
    }
    _places[i] = Place{};
    --_size;
    return true;
}

void SlotTable::reserve(std::size_t n) {
    std::size_t capacity = 16;
    while (capacity * 3 < n * 4) capacity *= 2;
    if (capacity > _places.size()) rehash(capacity);
}

void SlotTable::clear() {
    _places.clear();
    _places.shrink_to_fit();
    _mask = 0;
    _size = 0;
}

void SlotTable::rehash(std::size_t capacity) {
    std::vector<Place> old = std::move(_places);
    _places.assign(capacity, Place{});
    _mask = capacity - 1;
    _size = 0;
    for (const Place& p : old)
        if (p.key) set(p.key, p.slot);
}

SpatialIndex::SpatialIndex(double cell_size, CoreExtentFn core) : _cell_size(cell_size), _core_fn(std::move(core)) {}

std::pair<double, double> SpatialIndex::_cell_key(double x, double y) const {
    return {std::floor(x / _cell_size), std::floor(y / _cell_size)};
}

double SpatialIndex::_n_cells(const Box& box) const {
    const auto [kx0, ky0] = _cell_key(box.xmin, box.ymin);
    const auto [kx1, ky1] = _cell_key(box.xmax, box.ymax);
    const double nx = kx1 - kx0 + 1, ny = ky1 - ky0 + 1;
    if (!std::isfinite(nx) || !std::isfinite(ny)) return std::numeric_limits<double>::infinity();
    return std::max(0.0, nx) * std::max(0.0, ny);
}

double SpatialIndex::ordered_cell_limit() const {
    return std::max(ORDERED_MIN_CELLS, ORDERED_CELLS_PER_SLOT * static_cast<double>(slot_count()));
}

std::optional<SpatialIndex::KeyRange> SpatialIndex::key_range(const Box& box, double cell) {
    double kx0 = std::floor(box.xmin / cell), ky0 = std::floor(box.ymin / cell);
    double kx1 = std::floor(box.xmax / cell), ky1 = std::floor(box.ymax / cell);
    // No cell lies beyond the 32-bit keys, so a range is cut to them.
    kx0 = std::max(kx0, KEY_MIN);
    ky0 = std::max(ky0, KEY_MIN);
    kx1 = std::min(kx1, KEY_MAX);
    ky1 = std::min(ky1, KEY_MAX);
    if (!(kx0 <= kx1) || !(ky0 <= ky1)) return std::nullopt;
    return KeyRange{static_cast<std::int32_t>(kx0), static_cast<std::int32_t>(ky0), static_cast<std::int32_t>(kx1),
                    static_cast<std::int32_t>(ky1)};
}

SpatialIndex::Place SpatialIndex::place_of(const Box& box) const {
    // The corner keys are worked out once: a build asks this of every box.
    const auto [kx0, ky0] = _cell_key(box.xmin, box.ymin);
    const auto [kx1, ky1] = _cell_key(box.xmax, box.ymax);
    const double nx = kx1 - kx0 + 1, ny = ky1 - ky0 + 1;
    // Not finite, or more cells than a box is filed under in the grids.
    if (!std::isfinite(nx) || !std::isfinite(ny) || std::max(0.0, nx) * std::max(0.0, ny) > SPATIAL_BIG_CELLS)
        return {};
    // Keys beyond 32 bits cannot be cell keys: such a box is filed whole.
    if (kx0 < KEY_MIN || ky0 < KEY_MIN || kx1 > KEY_MAX || ky1 > KEY_MAX) return {};
    if (!(kx0 <= kx1) || !(ky0 <= ky1)) return {};
    const KeyRange fine{static_cast<std::int32_t>(kx0), static_cast<std::int32_t>(ky0), static_cast<std::int32_t>(kx1),
                        static_cast<std::int32_t>(ky1)};
    // A level's keys are the finest keys halved once per level, rounding
    // down, as dividing the coordinates by its wider cells gives them.
    for (int level = 0;; ++level) {
        const KeyRange r = level_keys(fine, level);
        const std::int64_t across = std::int64_t{r.kx1} - r.kx0 + 1, up = std::int64_t{r.ky1} - r.ky0 + 1;
        if (std::min(across, up) <= 2 && std::max(across, up) <= LONG_CELLS) return {level, r};
    }
}

std::optional<std::pair<int, std::size_t>> SpatialIndex::_filing_of(const Box& box) const {
    const Place p = place_of(box);
    if (p.level == Place::BIG) return std::nullopt;
    return std::pair{p.level, (static_cast<std::size_t>(p.cells.kx1 - p.cells.kx0) + 1) *
                                  (static_cast<std::size_t>(p.cells.ky1 - p.cells.ky0) + 1)};
}

std::uint32_t SpatialIndex::next_turn() {
    if (_next_turn == std::numeric_limits<std::uint32_t>::max()) {
        // The turns ran out: the filed slots are numbered again in the order of their turns.
        std::vector<std::uint32_t> slots;
        slots.reserve(_entity_count);
        for (std::uint32_t s = 0; s < _entities.size(); ++s)
            if (_entities[s]) slots.push_back(s);
        std::sort(slots.begin(), slots.end(), [&](std::uint32_t a, std::uint32_t b) { return _turn[a] < _turn[b]; });
        _next_turn = 0;
        for (const std::uint32_t s : slots) _turn[s] = _next_turn++;
    }
    return _next_turn++;
}

std::uint32_t SpatialIndex::new_slot(const dxf::EntityPtr& e, const Box& box) {
    std::uint32_t slot;
    if (!_free_slots.empty()) {
        slot = _free_slots.back();
        _free_slots.pop_back();
        _entities[slot] = e;
        _boxes._boxes[slot] = box;
    } else {
        if (_entities.size() > SLOT_BITS) throw std::length_error("the spatial index has no slot left");
        slot = static_cast<std::uint32_t>(_entities.size());
        _entities.push_back(e);
        _boxes._boxes.push_back(box);
        _seen.push_back(0);
        _turn.push_back(0);
    }
    _boxes._slot_of.set(e.get(), slot);
    return slot;
}

SpatialIndex::KeyRange SpatialIndex::widened(const std::optional<KeyRange>& a, const KeyRange& b) {
    if (!a) return b;
    return {std::min(a->kx0, b.kx0), std::min(a->ky0, b.ky0), std::max(a->kx1, b.kx1), std::max(a->ky1, b.ky1)};
}

std::uint32_t SpatialIndex::cell_at(int level, std::int64_t kx, std::int64_t ky) {
    if (static_cast<std::size_t>(level) >= _levels.size()) _levels.resize(static_cast<std::size_t>(level) + 1);
    Level& lv = _levels[static_cast<std::size_t>(level)];
    const auto next = static_cast<std::uint32_t>(_cells.size());
    const std::int64_t col = kx - lv.win_kx0, row = ky - lv.win_ky0;
    if (col >= 0 && col < lv.win_nx && row >= 0 && row < lv.win_ny) {
        std::uint32_t& cell = lv.win_cells[static_cast<std::size_t>(col * lv.win_ny + row)];
        if (cell == NO_CELL) {
            cell = next;
            _cells.emplace_back();
            lv.cells.push_back(next);
        }
        return cell;
    }
    const auto [it, created] = lv.cell_of_key.try_emplace(pack_key(kx, ky), next);
    if (created) {
        _cells.emplace_back();
        lv.cells.push_back(next);
        const auto x = static_cast<std::int32_t>(kx), y = static_cast<std::int32_t>(ky);
        lv.hashed_keys = widened(lv.hashed_keys, KeyRange{x, y, x, y});
    }
    return it->second;
}

std::uint32_t SpatialIndex::find_cell(int level, std::int64_t kx, std::int64_t ky) const {
    if (static_cast<std::size_t>(level) >= _levels.size()) return NO_CELL;
    const Level& lv = _levels[static_cast<std::size_t>(level)];
    const std::int64_t col = kx - lv.win_kx0, row = ky - lv.win_ky0;
    if (col >= 0 && col < lv.win_nx && row >= 0 && row < lv.win_ny)
        return lv.win_cells[static_cast<std::size_t>(col * lv.win_ny + row)];
    const auto it = lv.cell_of_key.find(pack_key(kx, ky));
    return it == lv.cell_of_key.end() ? NO_CELL : it->second;
}

void SpatialIndex::place_window(int level, const KeyRange& occupied, std::size_t boxes) {
    if (static_cast<std::size_t>(level) >= _levels.size()) _levels.resize(static_cast<std::size_t>(level) + 1);
    Level& lv = _levels[static_cast<std::size_t>(level)];
    // About one cell of the finest level per box over the body: four times
    // that, and never less than a small drawing's whole grid, keeps the
    // table within a few bytes per entity. A level that holds few boxes gets
    // a table all the same: a zoomed-out query looks up as many of its
    // cells as of a full one, and each level up has a quarter of the cells.
    const double limit = 4.0 * static_cast<double>(boxes) + 65536.0;
    auto cells = [](const KeyRange& r) {
        return (static_cast<double>(r.kx1) - r.kx0 + 1) * (static_cast<double>(r.ky1) - r.ky0 + 1);
    };
    std::optional<KeyRange> window = occupied;
    if (cells(occupied) > limit) {
        // Strays far away stretch the occupied keys: the window covers the
        // body and half its size round it; the strays' cells are hashed.
        window.reset();
        if (const std::optional<Box> body = robust_extent()) {
            const double w = body->xmax - body->xmin, h = body->ymax - body->ymin;
            const Box around{body->xmin - w / 2, body->ymin - h / 2, body->xmax + w / 2, body->ymax + h / 2};
            if (const std::optional<KeyRange> r = key_range(around, level_cell(level))) {
                const KeyRange cut{std::max(r->kx0, occupied.kx0), std::max(r->ky0, occupied.ky0),
                                   std::min(r->kx1, occupied.kx1), std::min(r->ky1, occupied.ky1)};
                if (cut.kx0 <= cut.kx1 && cut.ky0 <= cut.ky1 && cells(cut) <= limit) window = cut;
            }
        }
    }
    if (!window) return;
    lv.win_kx0 = window->kx0;
    lv.win_ky0 = window->ky0;
    lv.win_nx = static_cast<std::int64_t>(window->kx1) - window->kx0 + 1;
    lv.win_ny = static_cast<std::int64_t>(window->ky1) - window->ky0 + 1;
    lv.win_cells.assign(static_cast<std::size_t>(lv.win_nx * lv.win_ny), NO_CELL);
}

void SpatialIndex::file(std::uint32_t slot) {
    _turn[slot] = next_turn();
    const Place p = place_of(_boxes._boxes[slot]);
    if (p.level == Place::BIG) {
        _big.push_back(slot);
        return;
    }
    const KeyRange& r = p.cells;
    for (std::int64_t kx = r.kx0; kx <= r.kx1; ++kx)
        for (std::int64_t ky = r.ky0; ky <= r.ky1; ++ky)
            append_to_cell(cell_at(p.level, kx, ky),
                           slot | (kx == r.kx0 ? FIRST_COLUMN : 0) | (ky == r.ky0 ? FIRST_ROW : 0));
}

void SpatialIndex::append_to_cell(std::uint32_t cell, std::uint32_t slot) {
    if (_cells[cell].size == _cells[cell].capacity) {
        if (_cell_slots.size() - _cell_room > _cell_room + COMPACT_SLACK) compact_cells();
        CellSpan& c = _cells[cell];
        const std::uint32_t room = std::max<std::uint32_t>(4, 2 * c.capacity);
        if (_cell_slots.size() + room > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("the spatial index outgrew its cell lists");
        const auto start = static_cast<std::uint32_t>(_cell_slots.size());
        _cell_slots.resize(_cell_slots.size() + room);
        std::copy_n(_cell_slots.begin() + c.start, c.size, _cell_slots.begin() + start);
        c.start = start;
        _cell_room += room - c.capacity;
        c.capacity = room;
    }
    CellSpan& c = _cells[cell];
    _cell_slots[c.start + c.size++] = slot;
}

void SpatialIndex::compact_cells() {
    std::vector<std::uint32_t> packed;
    packed.reserve(_cell_room);
    for (CellSpan& c : _cells) {
        const auto start = static_cast<std::uint32_t>(packed.size());
        packed.insert(packed.end(), cell_begin(c), cell_end(c));
        c.start = start;
        c.capacity = c.size;
    }
    _cell_slots = std::move(packed);
    _cell_room = _cell_slots.size();
}

void SpatialIndex::unfile(std::uint32_t slot) {
    const Place p = place_of(_boxes._boxes[slot]);
    if (p.level != Place::BIG) {
        const KeyRange& r = p.cells;
        for (std::int64_t kx = r.kx0; kx <= r.kx1; ++kx)
            for (std::int64_t ky = r.ky0; ky <= r.ky1; ++ky) {
                const std::uint32_t cell = find_cell(p.level, kx, ky);
                if (cell == NO_CELL) continue;
                CellSpan& c = _cells[cell];
                const auto first = _cell_slots.begin() + c.start, last = first + c.size;
                const auto it = std::find_if(first, last, [slot](std::uint32_t e) { return (e & SLOT_BITS) == slot; });
                if (it != last) {
                    std::copy(it + 1, last, it);
                    --c.size;
                }
            }
    } else if (const auto it = std::find(_big.begin(), _big.end(), slot); it != _big.end()) {
        _big.erase(it);
    }
    _boxes._slot_of.erase(_entities[slot].get());
    _entities[slot].reset();
    _free_slots.push_back(slot);
}

void SpatialIndex::insert(const dxf::EntityPtr& e, const Box& box) {
    if (!e || !finite_box(box)) return;
    if (taken_by_points(*e)) list_by_points(e);
    // The same object is never filed twice: a second filing replaces the first.
    if (const std::uint32_t slot = _boxes._slot_of.find(e.get()); slot != SlotTable::NONE) {
        unfile(slot);
        --_entity_count;
    }
    file(new_slot(e, box));
    ++_entity_count;
}

void SpatialIndex::clear() {
    _levels.clear();
    _cells.clear();
    _cell_slots.clear();
    _cell_room = 0;
    _big.clear();
    _infinite.clear();
    _by_points.clear();
    _by_points_at.clear();
    _entities.clear();
    _turn.clear();
    _next_turn = 0;
    _free_slots.clear();
    _entity_count = 0;
    _boxes._slot_of.clear();
    _boxes._boxes.clear();
    _geom_extent.reset();
    _robust_extent.reset();
    _geom_boxes.clear();
    _core.reset();
    _core_done = false;
    _layout_key.reset();
    _seen.clear();
    _stamp = 0;
    _hits.clear();
    _offered.clear();
    _lists.clear();
    _sorted_hits.clear();
    _bucket_counts.clear();
    _found.clear();
}

void SpatialIndex::widen_extent(const Box& box) { _geom_extent = united(_geom_extent, box); }

void SpatialIndex::build_from_doc(const dxf::Document& doc, const BuildProgress& progress, unsigned threads,
                                  const ExtentMeasured& measured) {
    clear();
    // Whatever way the build ends unstopped, the extent is told once.
    const auto tell_extent = [&] {
        if (measured) measured(robust_extent());
    };
    std::vector<dxf::EntityPtr> entities;
    try {
        const dxf::LayoutPtr model = doc.layouts().modelspace();
        if (!model) {
            tell_extent();
            return;
        }
        _layout_key = model->key();
        entities.assign(model->space().begin(), model->space().end());
    } catch (const std::exception& e) {
        log_line("spatial_index", std::string("the model space could not be read: ") + e.what());
        clear();
        tell_extent();
        return;
    }
    threads = threads_or_all(threads);
    std::vector<EntityKind> kinds;
    std::optional<std::vector<std::optional<Box>>> boxes = measure_boxes(entities, progress, threads, &kinds);
    if (!boxes) {
        clear();
        return;
    }

    // From here on the entities themselves are not read: their boxes and kinds are.
    std::size_t boxed = 0, geometry = 0;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        if (!(*boxes)[i]) continue;
        ++boxed;
        if (kinds[i] != DIMENSION_KIND) ++geometry;
    }
    std::vector<std::uint32_t> order; // places in `entities` of the boxed ones
    order.reserve(boxed);
    // Every list of a built index keeps a little room for the edits to come:
    // full to the last place, the first entity added after an open would
    // move all of them (a tenth of a second on 200,000 entities).
    _geom_boxes.reserve(geometry + geometry / 8 + 64);
    std::optional<Box> all;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        if (!entities[i]) continue;
        if (kinds[i] == DIMENSION_KIND || kinds[i] == HATCH_KIND) list_by_points(entities[i]);
        const std::optional<Box>& box = (*boxes)[i];
        if (!box) {
            if (kinds[i] == INFINITE_KIND) _infinite.push_back(entities[i]);
            continue;
        }
        order.push_back(static_cast<std::uint32_t>(i));
        all = united(all, *box);
        if (kinds[i] != DIMENSION_KIND) {
            widen_extent(*box);
            _geom_boxes.push_back(*box);
        }
    }
    if (order.empty()) {
        tell_extent();
        return;
    }

    const std::size_t k = order.size();
    try {
        std::vector<double> xs, ys;
        xs.reserve(k);
        ys.reserve(k);
        for (std::uint32_t i : order) {
            const Box& b = *(*boxes)[i];
            xs.push_back((b.xmin + b.xmax) / 2);
            ys.push_back((b.ymin + b.ymax) / 2);
        }
        _robust_extent = centre_extent(std::move(xs), std::move(ys), threads > 1 && k >= ROBUST_SIDE_BY_SIDE_MIN_N);
    } catch (const std::exception& e) {
        log_line("spatial_index", std::string("the robust extent could not be computed: ") + e.what());
        _robust_extent.reset();
    }

    double width = all->xmax - all->xmin, height = all->ymax - all->ymin;
    if (_robust_extent && k >= ROBUST_EXTENT_MIN_N) {
        width = std::max(_robust_extent->xmax - _robust_extent->xmin, 1.0);
        height = std::max(_robust_extent->ymax - _robust_extent->ymin, 1.0);
    }
    _cell_size = std::max(width, height) / std::max(10.0, std::floor(std::sqrt(static_cast<double>(k))));
    // A drawing that collapses to a point, or spans beyond the reals.
    if (!(_cell_size >= 1e-6) || !std::isfinite(_cell_size)) _cell_size = SPATIAL_GRID_DEFAULT_CELL;

    // Where each box goes, the cell entries all take and, per level, the
    // keys their cells span.
    std::vector<Place> places(k);
    std::vector<std::optional<KeyRange>> occupied;
    std::size_t entries = 0;
    for (std::size_t j = 0; j < k; ++j) {
        const Place p = places[j] = place_of(*(*boxes)[order[j]]);
        if (p.level == Place::BIG) continue;
        const auto level = static_cast<std::size_t>(p.level);
        if (level >= occupied.size()) occupied.resize(level + 1);
        occupied[level] = widened(occupied[level], p.cells);
        entries += (static_cast<std::size_t>(p.cells.kx1 - p.cells.kx0) + 1) *
                   (static_cast<std::size_t>(p.cells.ky1 - p.cells.ky0) + 1);
    }
    if (k > std::size_t{SLOT_BITS} + 1 || entries > std::numeric_limits<std::uint32_t>::max()) {
        log_line("spatial_index", "the drawing files more entities or cell entries than the index holds: " +
                                      std::to_string(k) + ", " + std::to_string(entries));
        clear();
        tell_extent();
        return;
    }
    // The extent no longer changes: the filing below only reads the boxes.
    tell_extent();
    for (std::size_t level = 0; level < occupied.size(); ++level)
        if (occupied[level]) place_window(static_cast<int>(level), *occupied[level], k);

    // The cells come first: they number the slots. The index keeps the
    // entities the build collected rather than counting each one again.
    const std::vector<std::uint32_t> slot_of = file_cells(places, entries);
    places = {};
    // Room for the edits to come: full to the last place, the first entity
    // added after an open would move every list.
    _entities.reserve(k + k / 8 + 64);
    _boxes._boxes.reserve(k + k / 8 + 64);
    _seen.reserve(k + k / 8 + 64);
    _turn.reserve(k + k / 8 + 64);
    _entities.resize(k);
    for (std::size_t j = 0; j < k; ++j) _entities[slot_of[j]] = std::move(entities[order[j]]);
    entities = {};
    _entity_count = k;
    // The slot of each object is filed on a thread of its own beside the
    // boxes and turns, which it never reads; the table has its room before it starts.
    _boxes._slot_of.reserve(k);
    const auto file_slots = [this, k] {
        for (std::size_t s = 0; s < k; ++s) _boxes._slot_of.set(_entities[s].get(), static_cast<std::uint32_t>(s));
    };
    // Joined however the rest ends, so that the table is never left being written.
    std::jthread slots_thread;
    if (threads > 1 && k >= ROBUST_SIDE_BY_SIDE_MIN_N) {
        try {
            slots_thread = std::jthread(file_slots);
        } catch (const std::system_error& e) {
            log_line("spatial_index", std::string("the slots are filed after the boxes: ") + e.what());
        }
    }
    // The j-th boxed entity takes the j-th turn: the model-space order.
    _boxes._boxes.resize(k);
    _turn.resize(k);
    _seen.assign(k, 0);
    for (std::size_t j = 0; j < k; ++j) {
        _boxes._boxes[slot_of[j]] = *(*boxes)[order[j]];
        _turn[slot_of[j]] = static_cast<std::uint32_t>(j);
    }
    _next_turn = static_cast<std::uint32_t>(k);
    if (slots_thread.joinable())
        slots_thread.join();
    else
        file_slots();
}

std::vector<std::uint32_t> SpatialIndex::file_cells(const std::vector<Place>& places, std::size_t entries) {
    // The cells are made in the order filing one box after the other makes
    // them; the cell of each entry is remembered so that it is looked up once.
    std::vector<std::uint32_t> cell_of_entry;
    cell_of_entry.reserve(entries);
    for (const Place& p : places) {
        if (p.level == Place::BIG) continue;
        for (std::int64_t kx = p.cells.kx0; kx <= p.cells.kx1; ++kx)
            for (std::int64_t ky = p.cells.ky0; ky <= p.cells.ky1; ++ky)
                cell_of_entry.push_back(cell_at(p.level, kx, ky));
    }
    // The cells are numbered again level by level and, within a window,
    // column by column as a query walks them, the hashed cells after; their
    // lists lie in the array in that order, and the slots are numbered in
    // it too, by the first cell of each box. A query then reads the cells,
    // lists, boxes and entities of neighbouring cells from neighbouring
    // memory. Each level keeps its list of cells in the order they were made.
    std::vector<std::uint32_t> renumbered(_cells.size(), NO_CELL);
    std::uint32_t laid = 0;
    const auto lay = [&](std::uint32_t cell) {
        if (renumbered[cell] == NO_CELL) renumbered[cell] = laid++;
    };
    for (const Level& lv : _levels)
        for (const std::uint32_t cell : lv.win_cells)
            if (cell != NO_CELL) lay(cell);
    for (std::uint32_t cell = 0; cell < _cells.size(); ++cell) lay(cell);
    {
        std::vector<CellSpan> cells(_cells.size());
        for (std::uint32_t cell = 0; cell < _cells.size(); ++cell) cells[renumbered[cell]] = _cells[cell];
        _cells = std::move(cells);
    }
    for (Level& lv : _levels) {
        for (std::uint32_t& cell : lv.win_cells)
            if (cell != NO_CELL) cell = renumbered[cell];
        for (auto& [key, cell] : lv.cell_of_key) cell = renumbered[cell];
        for (std::uint32_t& cell : lv.cells) cell = renumbered[cell];
    }
    for (std::uint32_t& cell : cell_of_entry) cell = renumbered[cell];
    renumbered = {};
    // Per cell: its room, exactly the entries it gets (counted apart from
    // the cells, in a table a third their size, since the entries come in
    // no order of cells); where its list starts; and the first slot of the
    // boxes that begin in it.
    {
        std::vector<std::uint32_t> room(_cells.size(), 0);
        for (const std::uint32_t cell : cell_of_entry) ++room[cell];
        for (std::size_t cell = 0; cell < _cells.size(); ++cell) _cells[cell].capacity = room[cell];
    }
    std::vector<std::uint32_t> first_slot(_cells.size() + 1, 0);
    std::size_t next = 0;
    for (const Place& p : places) {
        if (p.level == Place::BIG) continue;
        ++first_slot[cell_of_entry[next] + 1];
        next += (static_cast<std::size_t>(p.cells.kx1 - p.cells.kx0) + 1) *
                (static_cast<std::size_t>(p.cells.ky1 - p.cells.ky0) + 1);
    }
    std::uint32_t start = 0;
    for (std::size_t cell = 0; cell < _cells.size(); ++cell) {
        _cells[cell].start = start;
        start += _cells[cell].capacity;
        first_slot[cell + 1] += first_slot[cell];
    }
    _cell_slots.reserve(entries + entries / 8 + 256);
    _cell_slots.resize(entries);
    _cell_room = entries;
    std::vector<std::uint32_t> slot_of(places.size());
    // The big boxes take the slots after all the others.
    auto big_slot = first_slot[_cells.size()];
    next = 0;
    for (std::size_t j = 0; j < places.size(); ++j) {
        const Place& p = places[j];
        if (p.level == Place::BIG) {
            slot_of[j] = big_slot;
            _big.push_back(big_slot++);
            continue;
        }
        const std::uint32_t slot = slot_of[j] = first_slot[cell_of_entry[next]]++;
        for (std::int64_t kx = p.cells.kx0; kx <= p.cells.kx1; ++kx)
            for (std::int64_t ky = p.cells.ky0; ky <= p.cells.ky1; ++ky) {
                CellSpan& c = _cells[cell_of_entry[next++]];
                _cell_slots[c.start + c.size++] =
                    slot | (kx == p.cells.kx0 ? FIRST_COLUMN : 0) | (ky == p.cells.ky0 ? FIRST_ROW : 0);
            }
    }
    return slot_of;
}

bool SpatialIndex::indexed_alive(const dxf::EntityPtr& e) const noexcept {
    // A delete takes its entity out of the drawing without destroying it, so
    // being alive alone does not tell.
    try {
        return still_in_drawing(e) && (!_layout_key || e->owner_value() == *_layout_key);
    } catch (const std::exception& ex) {
        log_line("spatial_index", std::string("whether an entity is still drawn could not be told: ") + ex.what());
        return false;
    }
}

std::size_t SpatialIndex::update_entities(const std::vector<dxf::EntityPtr>& touched) {
    if (!_infinite.empty()) {
        std::unordered_set<const dxf::Entity*> gone;
        for (const dxf::EntityPtr& e : touched) gone.insert(e.get());
        std::erase_if(_infinite, [&](const dxf::EntityPtr& e) { return gone.count(e.get()) != 0; });
    }
    // The boxes of those still drawn are measured first, on several threads
    // when there are many (an align moves half a drawing); the drawing does
    // not change while they are filed.
    std::vector<dxf::EntityPtr> alive(touched.size());
    for (std::size_t i = 0; i < touched.size(); ++i)
        if (touched[i] && indexed_alive(touched[i])) alive[i] = touched[i];
    const std::vector<std::optional<Box>> boxes = *measure_boxes(alive, {}, 0);
    // Many at once: their old entries leave every cell in one sweep rather
    // than by a search in each cell of each old box. A swept entity keeps its
    // slot, marked, until the loop below files it again or frees it.
    const std::uint32_t swept = touched.size() >= SWEEP_MIN ? next_stamp() : 0;
    if (swept != 0) {
        for (const dxf::EntityPtr& e : touched)
            if (const std::uint32_t slot = _boxes._slot_of.find(e.get()); slot != SlotTable::NONE) _seen[slot] = swept;
        const auto marked = [&](std::uint32_t entry) { return _seen[entry & SLOT_BITS] == swept; };
        for (CellSpan& c : _cells) {
            const auto first = _cell_slots.begin() + c.start;
            c.size = static_cast<std::uint32_t>(std::remove_if(first, first + c.size, marked) - first);
        }
        std::erase_if(_big, marked);
    }
    std::size_t filed = 0;
    for (std::size_t i = 0; i < touched.size(); ++i) {
        const dxf::EntityPtr& e = touched[i];
        if (!e) continue;
        if (taken_by_points(*e)) {
            if (alive[i]) list_by_points(e);
            else unlist_by_points(e.get());
        }
        std::optional<std::uint32_t> kept;
        if (const std::uint32_t slot = _boxes._slot_of.find(e.get()); slot != SlotTable::NONE) {
            if (swept != 0 && _seen[slot] == swept) {
                kept = slot;
                _seen[slot] = 0; // listed again, it is unfiled as any filed entity
            } else {
                unfile(slot);
            }
            --_entity_count;
        }
        const std::optional<Box>& box = boxes[i];
        if (!alive[i] || !box) {
            if (kept) {
                _boxes._slot_of.erase(e.get());
                _entities[*kept].reset();
                _free_slots.push_back(*kept);
            }
            if (!alive[i]) continue;
            // Listed twice, an infinite line is still kept once.
            if (is_infinite(*e) && std::find(_infinite.begin(), _infinite.end(), e) == _infinite.end())
                _infinite.push_back(e);
            continue;
        }
        if (kept) _boxes._boxes[*kept] = *box;
        file(kept ? *kept : new_slot(e, *box));
        ++_entity_count;
        ++filed;
        if (!is_dimension(*e)) {
            widen_extent(*box);
            _grow_core(*box);
        }
    }
    return filed;
}

void SpatialIndex::_grow_core(const Box& box) {
    // Once measured, the body grows box by box and the boxes are not read again.
    if (!_core_done) _geom_boxes.push_back(box);
    if (_core_done && _core &&
        dim_autosize::touches({box.xmin, box.ymin, box.xmax, box.ymax},
                              {_core->second.xmin, _core->second.ymin, _core->second.xmax, _core->second.ymax}))
        _core->first = united(_core->first, box);
}

std::uint32_t SpatialIndex::next_stamp() const {
    if (++_stamp == 0) {
        std::fill(_seen.begin(), _seen.end(), 0);
        _stamp = 1;
    }
    return _stamp;
}

const std::vector<std::uint32_t>& SpatialIndex::gather(const Box& rect, bool ordered, bool copying) const {
    _found.clear();
    _hits.clear();
    // An inverted rectangle meets no cell.
    const std::optional<KeyRange> fine =
        rect.xmin <= rect.xmax && rect.ymin <= rect.ymax ? _cell_range(rect) : std::nullopt;
    // The slots of the boxes the cells offer, each once; the loops below
    // write each one and count it only when it passes, so that a click's
    // thousands of entries cost no mispredicted branches.
    std::size_t offered = 0;
    const auto room = [&](std::size_t more) {
        if (_offered.size() < offered + more) _offered.resize(2 * (offered + more));
        return _offered.data() + offered;
    };
    // The cells of every level are found first, then their spans read,
    // then their lists: each step asks for all it will read before reading
    // any of it, so that the misses of a few hundred cells overlap instead of
    // coming one after the other (a cell's place, its span, its list).
    _lists.clear();
    const auto read_lists = [&] {
        for (List& list : _lists) __builtin_prefetch(&_cells[list.start]);
        std::size_t listed = 0;
        for (List& list : _lists) {
            const CellSpan& c = _cells[list.start];
            __builtin_prefetch(_cell_slots.data() + c.start);
            list.start = c.start;
            list.size = c.size;
            listed += c.size;
        }
        std::uint32_t* out = room(listed);
        std::size_t n = 0;
        const Box* const boxes = _boxes._boxes.data();
        for (const List& list : _lists) {
            // Read once into locals: the writes to `out` could otherwise
            // alias the list and its entries and make each be read again.
            const std::uint32_t need = list.need;
            const std::uint32_t* e = _cell_slots.data() + list.start;
            for (const std::uint32_t* end = e + list.size; e != end; ++e) {
                const std::uint32_t entry = *e, slot = entry & SLOT_BITS;
                out[n] = slot;
                // Every offered box is tested next: asked for here, their
                // misses overlap with the reading of the lists.
                __builtin_prefetch(boxes + slot);
                n += (entry & need) == need;
            }
        }
        offered += n;
        _lists.clear();
    };
    for (std::size_t level = 0; fine && level < _levels.size(); ++level) {
        const Level& lv = _levels[level];
        if (lv.cells.empty()) continue;
        const KeyRange r = level_keys(*fine, static_cast<int>(level));
        const double keys = (static_cast<double>(r.kx1) - r.kx0 + 1) * (static_cast<double>(r.ky1) - r.ky0 + 1);
        if (keys > static_cast<double>(lv.cells.size())) {
            // A rectangle wider than the level: walk the cells that exist
            // instead, taking each box once by its mark.
            read_lists();
            const std::uint32_t stamp = next_stamp();
            for (const std::uint32_t cell : lv.cells) {
                const CellSpan& c = _cells[cell];
                std::uint32_t* out = room(c.size);
                std::size_t n = 0;
                for (const std::uint32_t* e = cell_begin(c); e != cell_end(c); ++e) {
                    const std::uint32_t slot = *e & SLOT_BITS;
                    out[n] = slot;
                    n += _seen[slot] != stamp;
                    _seen[slot] = stamp;
                }
                offered += n;
            }
            continue;
        }
        // A box spanning several of the cells walked is taken in the first of
        // them: where it begins, or the rectangle's first column or row. Until
        // the spans are read, a list holds the place of its cell.
        for_existing_cells(lv, r, [&](std::uint32_t cell, bool first_column, bool first_row) {
            _lists.push_back({cell, 0, (first_column ? 0 : FIRST_COLUMN) | (first_row ? 0 : FIRST_ROW)});
        });
    }
    read_lists();
    // Those whose boxes overlap the rectangle.
    std::uint32_t* const hit = _offered.data();
    std::size_t hits = 0;
    for (std::size_t i = 0; i < offered; ++i) {
        const std::uint32_t slot = _offered[i];
        const Box& b = _boxes._boxes[slot];
        // The turn of a hit is read below to order it: asked for now, its
        // miss overlaps those of the boxes instead of coming after them.
        __builtin_prefetch(_turn.data() + slot);
        hit[hits] = slot;
        hits += (b.xmin <= rect.xmax) & (b.xmax >= rect.xmin) & (b.ymin <= rect.ymax) & (b.ymax >= rect.ymin);
    }
    // The cells of the finest level the rectangle meets order the hits, as
    // long as there are not too many of them to count.
    if (ordered && fine && _n_cells(rect) <= ordered_cell_limit()) {
        const std::int64_t rows = std::int64_t{fine->ky1} - fine->ky0 + 1;
        // max(finest_key(v), k0) - k0, the place of a box's first column or
        // row among the rectangle's: q - k0 is exact (both are whole
        // multiples of the last place of q), so its whole part and fraction
        // are q's shifted by k0, and the truncation of a number never below
        // 0 is its floor. Only a fraction within the margin of finest_key
        // from a whole number takes its exact way; below the rectangle's
        // first key the place is 0 either way.
        const double per_unit = 1.0 / _cell_size;
        const auto place = [&](double v, std::int32_t k0) -> std::int64_t {
            const double d = v * per_unit - k0;
            const auto whole = static_cast<std::int64_t>(std::max(d, 0.0));
            const double fraction = d - static_cast<double>(whole);
            if (1.0 - fraction <= 1e-6 || (whole >= 1 && fraction <= 1e-6)) [[unlikely]]
                return std::max(static_cast<std::int64_t>(finest_key(v)), std::int64_t{k0}) - k0;
            return whole;
        };
        _hits.resize(hits);
        for (std::size_t i = 0; i < hits; ++i) {
            const std::uint32_t slot = hit[i];
            const Box& b = _boxes._boxes[slot];
            // The handle of each hit is what the copies read after the
            // ordering: asked for now, its miss overlaps the sort.
            if (copying) __builtin_prefetch(_entities.data() + slot);
            // The first cell of the finest level the box and the rectangle
            // share, as the filing of the box in every such cell would list it.
            const auto bucket = static_cast<std::uint64_t>(place(b.xmin, fine->kx0) * rows + place(b.ymin, fine->ky0));
            _hits[i] = {bucket << 32 | _turn[slot], slot};
        }
        sort_hits(static_cast<std::size_t>((std::int64_t{fine->kx1} - fine->kx0 + 1) * rows), copying);
        _found.resize(hits);
        for (std::size_t i = 0; i < hits; ++i) _found[i] = _hits[i].slot;
    } else {
        _found.assign(hit, hit + hits);
    }
    if (!ordered) return _found;
    for (const std::uint32_t slot : _big) {
        const Box& b = _boxes._boxes[slot];
        if (b.xmin <= rect.xmax && b.xmax >= rect.xmin && b.ymin <= rect.ymax && b.ymax >= rect.ymin)
            _found.push_back(slot);
    }
    return _found;
}

SpatialIndex::NearWalk SpatialIndex::near_start(double x, double y, double reach) const {
    const Box square{x - reach, y - reach, x + reach, y + reach};
    NearWalk walk{x, y, reach, std::min(reach, _cell_size), -1.0, false, std::nullopt};
    if (square.xmin <= square.xmax && square.ymin <= square.ymax) walk.keys = _cell_range(square);
    return walk;
}

bool SpatialIndex::near_batch(NearWalk& w) const {
    _near.clear();
    if (w.ended) return false;
    // Not below the reach (or not a number): the square is the reach square.
    const bool last = !(w.radius < w.reach);
    const double r = last ? w.reach : w.radius;
    // A box within r of the point overlaps the square of half side r; the
    // square is read a little wider so that no rounding of its edges loses one.
    const double read = last ? r : r + (std::abs(w.x) + std::abs(w.y) + r) * 1e-12;
    const Box square{w.x - read, w.y - read, w.x + read, w.y + read};
    const double after = w.offered;
    const auto wanted = [&](double lower) { return lower > after && (last || lower <= r); };
    for (const std::uint32_t slot : gather(square, false)) {
        const Box& b = _boxes._boxes[slot];
        const double lower = box_distance(b, w.x, w.y);
        if (!wanted(lower)) continue;
        // The cell of the reach square under which query() lists the box.
        std::uint64_t cell = 0;
        if (w.keys) {
            const std::int64_t rows = std::int64_t{w.keys->ky1} - w.keys->ky0 + 1;
            const std::int64_t kx = std::max(static_cast<std::int64_t>(finest_key(b.xmin)), std::int64_t{w.keys->kx0});
            const std::int64_t ky = std::max(static_cast<std::int64_t>(finest_key(b.ymin)), std::int64_t{w.keys->ky0});
            cell = static_cast<std::uint64_t>((kx - w.keys->kx0) * rows + (ky - w.keys->ky0));
        }
        _near.push_back({lower, 0, _turn[slot], cell, &_entities[slot], &b});
    }
    for (std::size_t i = 0; i < _big.size(); ++i) {
        const Box& b = _boxes._boxes[_big[i]];
        if (!(b.xmin <= square.xmax && b.xmax >= square.xmin && b.ymin <= square.ymax && b.ymax >= square.ymin)) continue;
        const double lower = box_distance(b, w.x, w.y);
        if (wanted(lower)) _near.push_back({lower, 1, static_cast<std::uint32_t>(i), 0, &_entities[_big[i]], &b});
    }
    // The infinite lines bound nothing: they come with the first square.
    if (after < 0)
        for (std::size_t i = 0; i < _infinite.size(); ++i)
            if (indexed_alive(_infinite[i])) _near.push_back({0.0, 2, static_cast<std::uint32_t>(i), 0, &_infinite[i], nullptr});
    std::sort(_near.begin(), _near.end(), [](const NearItem& a, const NearItem& b) {
        if (a.lower != b.lower) return a.lower < b.lower;
        if (a.group != b.group) return a.group < b.group;
        if (a.cell != b.cell) return a.cell < b.cell;
        return a.turn < b.turn;
    });
    w.offered = r;
    w.ended = last;
    if (!last) w.radius = std::min(w.reach, 4.0 * r);
    return true;
}

void SpatialIndex::sort_hits(std::size_t buckets, bool copying) const {
    const auto by_order = [](const Hit& a, const Hit& b) { return a.order < b.order; };
    const auto insertion_sort = [&](Hit* first, Hit* last) {
        for (Hit* i = first + (first != last); i < last; ++i) {
            const Hit h = *i;
            Hit* j = i;
            for (; j != first && by_order(h, *(j - 1)); --j) *j = *(j - 1);
            *j = h;
        }
    };
    const std::size_t n = _hits.size();
    if (n <= INSERTION_SORT_MAX) {
        insertion_sort(_hits.data(), _hits.data() + n);
        return;
    }
    if (buckets > 4 * n + 1024) {
        std::sort(_hits.begin(), _hits.end(), by_order);
        return;
    }
    // Few cells for the hits: counted out into their cells, then each cell's
    // few put in filing order.
    _bucket_counts.assign(buckets + 1, 0);
    for (const Hit& h : _hits) ++_bucket_counts[(h.order >> 32) + 1];
    for (std::size_t b = 1; b <= buckets; ++b) _bucket_counts[b] += _bucket_counts[b - 1];
    _sorted_hits.resize(n);
    if (copying) {
        // The counts the caller's copies raise are asked for here, one per
        // hit between the moves: their misses overlap the sort's own work
        // and are over before the first atomic raise, which would wait for
        // every ask still out.
        for (const Hit& h : _hits) {
            _sorted_hits[_bucket_counts[h.order >> 32]++] = h;
            __builtin_prefetch(reinterpret_cast<const char*>(_entities[h.slot].get()) - sizeof(long), 1);
        }
    } else {
        for (const Hit& h : _hits) _sorted_hits[_bucket_counts[h.order >> 32]++] = h;
    }
    std::swap(_hits, _sorted_hits);
    // `_bucket_counts[b]` is now where cell b ends. The few cells with many
    // hits are sorted each; then one pass of insertion over all the hits
    // puts the other cells' few in filing order: the hits are in order of
    // their cells already, so nothing moves across a cell, and a pass costs
    // less than asking each of the hundreds of cells how many it holds.
    std::size_t begin = 0;
    for (std::size_t b = 0; b < buckets && begin < n; ++b) {
        const std::size_t end = _bucket_counts[b];
        if (end - begin > INSERTION_SORT_MAX)
            std::sort(_hits.begin() + static_cast<std::ptrdiff_t>(begin), _hits.begin() + static_cast<std::ptrdiff_t>(end),
                      by_order);
        begin = end;
    }
    insertion_sort(_hits.data(), _hits.data() + n);
}

std::vector<dxf::EntityPtr> SpatialIndex::query(double xmin, double ymin, double xmax, double ymax) const {
    const std::vector<std::uint32_t>& slots = gather({xmin, ymin, xmax, ymax}, true, true);
    // Each copy raises a count that is seldom in the cache, and the atomic
    // raise waits for it before any later read may start. Entities are made
    // with make_shared, which puts that count just before the entity, so all
    // of them are asked for first and their misses overlap. (Asking never
    // faults, wherever an entity was made.)
    for (const std::uint32_t slot : slots)
        __builtin_prefetch(reinterpret_cast<const char*>(_entities[slot].get()) - sizeof(long), 1);
    // Made from the range at once: one allocation and the copies inline,
    // without a check for room per entity.
    const auto handles = slots | std::views::transform([this](std::uint32_t slot) -> const dxf::EntityPtr& {
                             return _entities[slot];
                         });
    return std::vector<dxf::EntityPtr>(handles.begin(), handles.end());
}

std::vector<dxf::EntityPtr> SpatialIndex::query_point(double x, double y, double radius) const {
    return query(x - radius, y - radius, x + radius, y + radius);
}

void SpatialIndex::list_by_points(const dxf::EntityPtr& e) {
    if (_by_points_at.find(e.get()) != SlotTable::NONE) return;
    _by_points_at.set(e.get(), static_cast<std::uint32_t>(_by_points.size()));
    _by_points.push_back(e);
}

void SpatialIndex::unlist_by_points(const dxf::Entity* e) {
    const std::uint32_t at = _by_points_at.find(e);
    if (at == SlotTable::NONE) return;
    // The last one takes the place of the one that leaves.
    if (at + 1 != _by_points.size()) {
        _by_points[at] = std::move(_by_points.back());
        _by_points_at.set(_by_points[at].get(), at);
    }
    _by_points.pop_back();
    _by_points_at.erase(e);
}

std::vector<dxf::EntityPtr> SpatialIndex::dimensions_and_hatches() const {
    std::vector<dxf::EntityPtr> out;
    out.reserve(_by_points.size());
    for (const dxf::EntityPtr& e : _by_points)
        if (indexed_alive(e)) out.push_back(e);
    return out;
}

std::vector<dxf::EntityPtr> SpatialIndex::infinite_entities() const {
    std::vector<dxf::EntityPtr> out;
    for (const dxf::EntityPtr& e : _infinite)
        if (indexed_alive(e)) out.push_back(e);
    return out;
}

std::optional<double> SpatialIndex::geometry_diagonal() const {
    if (!_geom_extent) return std::nullopt;
    const double d = std::hypot(_geom_extent->xmax - _geom_extent->xmin, _geom_extent->ymax - _geom_extent->ymin);
    return d > 0 ? std::optional<double>(d) : std::nullopt;
}

std::optional<double> SpatialIndex::core_diagonal() const {
    if (!_core_done) {
        _core_done = true;
        _core.reset();
        if (_core_fn) {
            try {
                _core = _core_fn(_geom_boxes);
            } catch (const std::exception& e) {
                log_line("spatial_index", std::string("the drawing's body could not be measured: ") + e.what());
                _core.reset();
            }
        }
    }
    if (!_core) return std::nullopt;
    const Box& c = _core->first;
    const double d = std::hypot(c.xmax - c.xmin, c.ymax - c.ymin);
    return d > 0 ? std::optional<double>(d) : std::nullopt;
}

} // namespace pelmio
