#include "modules/spatial_index/spatial_index.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/base/log.h"
#include "core/entity_refs.h"
#include "dxf/model/type_ids.h"
#include "dxf/util/parallel.h"
#include "modules/dim_autosize/core_extent.h"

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
enum EntityKind : std::uint8_t { OTHER_KIND, DIMENSION_KIND, INFINITE_KIND };

EntityKind kind_of(const dxf::Entity& e) {
    if (is_dimension(e)) return DIMENSION_KIND;
    return is_infinite(e) ? INFINITE_KIND : OTHER_KIND;
}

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
    return [cache = std::make_shared<ExtentCache>()](const dxf::Entity& e) { return _entity_bbox(e, *cache); };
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

std::optional<SpatialIndex::KeyRange> SpatialIndex::_cell_range(const Box& box) const {
    auto [kx0, ky0] = _cell_key(box.xmin, box.ymin);
    auto [kx1, ky1] = _cell_key(box.xmax, box.ymax);
    // No cell lies beyond the 32-bit keys, so a range is cut to them.
    kx0 = std::max(kx0, KEY_MIN);
    ky0 = std::max(ky0, KEY_MIN);
    kx1 = std::min(kx1, KEY_MAX);
    ky1 = std::min(ky1, KEY_MAX);
    if (!(kx0 <= kx1) || !(ky0 <= ky1)) return std::nullopt;
    return KeyRange{static_cast<std::int32_t>(kx0), static_cast<std::int32_t>(ky0), static_cast<std::int32_t>(kx1),
                    static_cast<std::int32_t>(ky1)};
}

std::optional<SpatialIndex::KeyRange> SpatialIndex::filed_range(const Box& box) const {
    // The corner keys are worked out once: a build asks this of every box.
    const auto [kx0, ky0] = _cell_key(box.xmin, box.ymin);
    const auto [kx1, ky1] = _cell_key(box.xmax, box.ymax);
    const double nx = kx1 - kx0 + 1, ny = ky1 - ky0 + 1;
    // Not finite, or more cells than a box is filed in one by one.
    if (!std::isfinite(nx) || !std::isfinite(ny) || std::max(0.0, nx) * std::max(0.0, ny) > SPATIAL_BIG_CELLS)
        return std::nullopt;
    // Keys beyond 32 bits cannot be cell keys: such a box is filed whole.
    if (kx0 < KEY_MIN || ky0 < KEY_MIN || kx1 > KEY_MAX || ky1 > KEY_MAX) return std::nullopt;
    if (!(kx0 <= kx1) || !(ky0 <= ky1)) return std::nullopt;
    return KeyRange{static_cast<std::int32_t>(kx0), static_cast<std::int32_t>(ky0), static_cast<std::int32_t>(kx1),
                    static_cast<std::int32_t>(ky1)};
}

std::uint32_t SpatialIndex::new_slot(const dxf::EntityPtr& e, const Box& box) {
    std::uint32_t slot;
    if (!_free_slots.empty()) {
        slot = _free_slots.back();
        _free_slots.pop_back();
        _entities[slot] = e;
        _boxes._boxes[slot] = box;
    } else {
        slot = static_cast<std::uint32_t>(_entities.size());
        _entities.push_back(e);
        _boxes._boxes.push_back(box);
        _seen.push_back(0);
    }
    _boxes._slot_of.set(e.get(), slot);
    return slot;
}

SpatialIndex::KeyRange SpatialIndex::widened(const std::optional<KeyRange>& a, const KeyRange& b) {
    if (!a) return b;
    return {std::min(a->kx0, b.kx0), std::min(a->ky0, b.ky0), std::max(a->kx1, b.kx1), std::max(a->ky1, b.ky1)};
}

std::uint32_t SpatialIndex::cell_at(std::int64_t kx, std::int64_t ky) {
    const auto next = static_cast<std::uint32_t>(_cells.size());
    const std::int64_t col = kx - _win_kx0, row = ky - _win_ky0;
    if (col >= 0 && col < _win_nx && row >= 0 && row < _win_ny) {
        std::uint32_t& cell = _win_cells[static_cast<std::size_t>(col * _win_ny + row)];
        if (cell == NO_CELL) {
            cell = next;
            _cells.emplace_back();
        }
        return cell;
    }
    const auto [it, created] = _cell_of_key.try_emplace(pack_key(kx, ky), next);
    if (created) {
        _cells.emplace_back();
        const auto x = static_cast<std::int32_t>(kx), y = static_cast<std::int32_t>(ky);
        _hashed_keys = widened(_hashed_keys, KeyRange{x, y, x, y});
    }
    return it->second;
}

void SpatialIndex::place_window(const KeyRange& occupied, std::size_t boxes) {
    // About one cell per box over the body: four times that, and never less
    // than a small drawing's whole grid, keeps the table within a few bytes
    // per entity.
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
            if (const std::optional<KeyRange> r = _cell_range(around)) {
                const KeyRange cut{std::max(r->kx0, occupied.kx0), std::max(r->ky0, occupied.ky0),
                                   std::min(r->kx1, occupied.kx1), std::min(r->ky1, occupied.ky1)};
                if (cut.kx0 <= cut.kx1 && cut.ky0 <= cut.ky1 && cells(cut) <= limit) window = cut;
            }
        }
    }
    if (!window) return;
    _win_kx0 = window->kx0;
    _win_ky0 = window->ky0;
    _win_nx = static_cast<std::int64_t>(window->kx1) - window->kx0 + 1;
    _win_ny = static_cast<std::int64_t>(window->ky1) - window->ky0 + 1;
    _win_cells.assign(static_cast<std::size_t>(_win_nx * _win_ny), NO_CELL);
}

void SpatialIndex::file(std::uint32_t slot) {
    const Box& box = _boxes._boxes[slot];
    const std::optional<KeyRange> r = filed_range(box);
    if (!r) {
        _big.push_back(slot);
        return;
    }
    for (std::int64_t kx = r->kx0; kx <= r->kx1; ++kx)
        for (std::int64_t ky = r->ky0; ky <= r->ky1; ++ky) append_to_cell(cell_at(kx, ky), slot);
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
    const Box& box = _boxes._boxes[slot];
    const std::optional<KeyRange> r = filed_range(box);
    if (r) {
        for_existing_cells(*r, [&](std::uint32_t cell) {
            CellSpan& c = _cells[cell];
            const auto first = _cell_slots.begin() + c.start, last = first + c.size;
            if (const auto it = std::find(first, last, slot); it != last) {
                std::copy(it + 1, last, it);
                --c.size;
            }
        });
    } else if (const auto it = std::find(_big.begin(), _big.end(), slot); it != _big.end()) {
        _big.erase(it);
    }
    _boxes._slot_of.erase(_entities[slot].get());
    _entities[slot].reset();
    _free_slots.push_back(slot);
}

void SpatialIndex::insert(const dxf::EntityPtr& e, const Box& box) {
    if (!e || !finite_box(box)) return;
    // The same object is never filed twice: a second filing replaces the first.
    if (const std::uint32_t slot = _boxes._slot_of.find(e.get()); slot != SlotTable::NONE) {
        unfile(slot);
        --_entity_count;
    }
    file(new_slot(e, box));
    ++_entity_count;
}

void SpatialIndex::clear() {
    _win_kx0 = _win_ky0 = _win_nx = _win_ny = 0;
    _win_cells.clear();
    _cell_of_key.clear();
    _hashed_keys.reset();
    _cells.clear();
    _cell_slots.clear();
    _cell_room = 0;
    _big.clear();
    _infinite.clear();
    _entities.clear();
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

    // The cells of each box (none for the big list), the keys they span and
    // the cell entries all take.
    std::vector<std::optional<KeyRange>> ranges(k);
    std::optional<KeyRange> occupied;
    std::size_t entries = 0;
    for (std::size_t j = 0; j < k; ++j) {
        if (const std::optional<KeyRange>& r = ranges[j] = filed_range(*(*boxes)[order[j]])) {
            occupied = widened(occupied, *r);
            entries +=
                (static_cast<std::size_t>(r->kx1 - r->kx0) + 1) * (static_cast<std::size_t>(r->ky1 - r->ky0) + 1);
        }
    }
    if (entries > std::numeric_limits<std::uint32_t>::max()) {
        log_line("spatial_index", "the drawing files more cell entries than the index holds: " + std::to_string(entries));
        clear();
        tell_extent();
        return;
    }
    // The extent no longer changes: the filing below only reads the boxes.
    tell_extent();
    if (occupied) place_window(*occupied, k);

    // The j-th boxed entity takes slot j; the index keeps the entities the
    // build collected rather than counting each one again.
    _entities.reserve(k + k / 8 + 64);
    _boxes._boxes.reserve(k + k / 8 + 64);
    _seen.reserve(k + k / 8 + 64);
    _entities.resize(k);
    _boxes._boxes.resize(k);
    _seen.assign(k, 0);
    for (std::size_t j = 0; j < k; ++j) {
        _entities[j] = std::move(entities[order[j]]);
        _boxes._boxes[j] = *(*boxes)[order[j]];
    }
    _entity_count = k;
    // The slot of each object is filed on a thread of its own beside the
    // cells, which never read it; the table has its room before it starts.
    _boxes._slot_of.reserve(k);
    const auto file_slots = [this, k] {
        for (std::size_t j = 0; j < k; ++j) _boxes._slot_of.set(_entities[j].get(), static_cast<std::uint32_t>(j));
    };
    // What the cells do not need any more goes before they are made.
    boxes.reset();
    entities = {};
    order = {};
    // Joined however the cells end, so that the table is never left being written.
    std::jthread slots_thread;
    if (threads > 1 && k >= ROBUST_SIDE_BY_SIDE_MIN_N) {
        try {
            slots_thread = std::jthread(file_slots);
        } catch (const std::system_error& e) {
            log_line("spatial_index", std::string("the slots are filed after the cells: ") + e.what());
        }
    }
    file_cells(ranges, entries);
    if (slots_thread.joinable())
        slots_thread.join();
    else
        file_slots();
}

void SpatialIndex::file_cells(const std::vector<std::optional<KeyRange>>& ranges, std::size_t entries) {
    // The cells are made in the order filing one box after the other makes
    // them, each with room for exactly the boxes it gets; the cell of each
    // entry is remembered so that it is looked up once.
    std::vector<std::uint32_t> cell_of_entry;
    cell_of_entry.reserve(entries);
    for (const std::optional<KeyRange>& r : ranges) {
        if (!r) continue;
        for (std::int64_t kx = r->kx0; kx <= r->kx1; ++kx)
            for (std::int64_t ky = r->ky0; ky <= r->ky1; ++ky) {
                const std::uint32_t cell = cell_at(kx, ky);
                ++_cells[cell].capacity;
                cell_of_entry.push_back(cell);
            }
    }
    std::uint32_t start = 0;
    for (CellSpan& c : _cells) {
        c.start = start;
        start += c.capacity;
    }
    _cell_slots.reserve(entries + entries / 8 + 256);
    _cell_slots.resize(entries);
    _cell_room = entries;
    std::size_t next = 0;
    for (std::size_t j = 0; j < ranges.size(); ++j) {
        const auto slot = static_cast<std::uint32_t>(j);
        const std::optional<KeyRange>& r = ranges[j];
        if (!r) {
            _big.push_back(slot);
            continue;
        }
        const std::size_t end =
            next + (static_cast<std::size_t>(r->kx1 - r->kx0) + 1) * (static_cast<std::size_t>(r->ky1 - r->ky0) + 1);
        for (; next < end; ++next) {
            CellSpan& c = _cells[cell_of_entry[next]];
            _cell_slots[c.start + c.size++] = slot;
        }
    }
}

bool SpatialIndex::indexed_alive(const dxf::EntityPtr& e) const noexcept {
    // A delete takes its entity out of the drawing without destroying it, so
    // being alive alone does not tell.
    try {
        return _in_drawing(e) && (!_layout_key || e->owner_value() == *_layout_key);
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
        const auto marked = [&](std::uint32_t slot) { return _seen[slot] == swept; };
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

std::vector<dxf::EntityPtr> SpatialIndex::query(double xmin, double ymin, double xmax, double ymax) const {
    std::vector<dxf::EntityPtr> out;
    query_each(xmin, ymin, xmax, ymax, [&](std::uint32_t, const dxf::EntityPtr& e, const Box&) { out.push_back(e); });
    return out;
}

std::vector<dxf::EntityPtr> SpatialIndex::query_point(double x, double y, double radius) const {
    return query(x - radius, y - radius, x + radius, y + radius);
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
