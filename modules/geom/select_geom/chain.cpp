// Chains of open entities joined end to end: their end points, the lookup
// that files end points by tile and bucket for one walk, and the walk.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/geometry/make_path.h"
#include "dxf/math/angles.h"
#include "dxf/model/type_ids.h"
#include "modules/geom/select_geom/flat_table.h"
#include "modules/geom/select_geom/select_geom.h"

namespace pelmio {
namespace {

namespace ids = dxf::type_ids;

using dxf::PI;

std::optional<ChainEnds> path_ends(const dxf::Entity& e) {
    const dxf::Path path = dxf::make_path(e);
    if (path.has_sub_paths()) return std::nullopt;
    return ChainEnds{{path.start().x, path.start().y}, {path.end().x, path.end().y}};
}

/// A loop that walks whole numbers held as doubles stops where adding one
/// no longer changes the value (beyond 2^53), so a huge key cannot spin.
template <class Visit> void for_keys(double from, double to, Visit&& visit) {
    for (double k = from; k <= to; k += 1.0) {
        visit(k);
        if (k + 1.0 == k) break;
    }
}

bool finite(const Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

} // namespace

bool is_chain_type(const dxf::Entity& e) noexcept {
    switch (e.type_id()) {
    case ids::ARC: case ids::LINE: case ids::SPLINE: case ids::ELLIPSE: case ids::POLYLINE: case ids::LWPOLYLINE:
        return true;
    default:
        return false;
    }
}

double chain_tolerance(std::optional<double> diagonal) {
    if (!diagonal || !std::isfinite(*diagonal) || !(*diagonal > 0)) return 0.001;
    return std::max(*diagonal * 1e-5, 1e-6);
}

std::optional<ChainEnds> chain_ends(const dxf::Entity* e) noexcept {
    if (!e || !is_chain_type(*e)) return std::nullopt;
    try {
        switch (e->type_id()) {
        case ids::LINE: {
            const dxf::Vec3 a = e->get_point(dxf::keys::line.START, {}), b = e->get_point(dxf::keys::line.END, {});
            return ChainEnds{{a.x, a.y}, {b.x, b.y}};
        }
        case ids::ARC:
            if (plus_z(*e)) {
                const dxf::Vec3 c = e->get_point(dxf::keys::arc.CENTER, {});
                const double r = e->get_double(dxf::keys::arc.RADIUS, 0.0);
                const double a0 = e->get_double(dxf::keys::arc.START_ANGLE, 0.0) * PI / 180.0;
                const double a1 = e->get_double(dxf::keys::arc.END_ANGLE, 360.0) * PI / 180.0;
                return ChainEnds{{c.x + r * std::cos(a0), c.y + r * std::sin(a0)},
                                 {c.x + r * std::cos(a1), c.y + r * std::sin(a1)}};
            }
            break;
        case ids::LWPOLYLINE: {
            if (e->get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1) return std::nullopt;
            if (!plus_z(*e)) break;
            const auto* lw = dynamic_cast<const dxf::LWPolyline*>(e);
            if (!lw || lw->vertices().size() < 2) return std::nullopt;
            const dxf::LwVertex& f = lw->vertices().front();
            const dxf::LwVertex& l = lw->vertices().back();
            return ChainEnds{{f.x, f.y}, {l.x, l.y}};
        }
        case ids::POLYLINE: {
            const std::int64_t flags = e->get_int(dxf::keys::polyline.FLAGS, 0);
            // Closed, or a mesh or polyface rather than a 2D or 3D polyline.
            if ((flags & 1) || (flags & (16 | 64))) return std::nullopt;
            break;
        }
        case ids::SPLINE:
            if (e->get_int(dxf::keys::spline.FLAGS, 0) & 1) return std::nullopt;
            break;
        case ids::ELLIPSE: {
            const double end = e->get_double(dxf::keys::ellipse.END_PARAM, dxf::TAU);
            double span = std::fmod(end - e->get_double(dxf::keys::ellipse.START_PARAM, 0.0), dxf::TAU);
            if (span < 0) span += dxf::TAU;
            if (span <= 1e-9 || std::abs(span - dxf::TAU) <= 1e-9) return std::nullopt;
            break;
        }
        default: break;
        }
        return path_ends(*e);
    } catch (const std::exception& ex) {
        log_line("select", std::string("the ends of a ") + e->dxftype() + " could not be read: " + ex.what());
        return std::nullopt;
    }
}

namespace {

/// Numbers from 0 to `count` − 1, each mapped to a walk's entity number or
/// to none; the memory comes zeroed from the system, so a short walk in a
/// large drawing touches only the pages it uses.
class NumberMap {
public:
    explicit NumberMap(std::size_t count)
        : _count(count), _ids(count ? static_cast<std::uint32_t*>(std::calloc(count, sizeof(std::uint32_t))) : nullptr) {
        if (count && !_ids) throw std::bad_alloc();
    }
    std::size_t count() const { return _count; }
    /// The slot of `number`: 0 for none, else the entity number + 1.
    std::uint32_t& operator[](std::size_t number) { return _ids.get()[number]; }

private:
    struct Free {
        void operator()(std::uint32_t* p) const { std::free(p); }
    };
    std::size_t _count;
    std::unique_ptr<std::uint32_t[], Free> _ids;
};

bool bucket_before(double ax, double ay, double bx, double by) { return ax != bx ? ax < bx : ay < by; }

} // namespace

/// Entities are numbered in the order the walk first meets them, so what is
/// kept of each is one entry of a block array. The end points a tile files
/// form one run, sorted by bucket when the tile loads, so reading the
/// buckets around a point is a search in a short run.
struct EndpointLookup::State {
    RectFetch fetch;
    NumberedFetch numbered;
    AcceptFn accept;
    double tol = 0, q = 1e-12, tile = 1e15;
    /// Walk numbers by object, for a plain fetch and for `ends`.
    FlatTable<PtrKey, std::uint32_t> number;
    /// Walk numbers + 1 by the numbered fetch's numbers.
    NumberMap by_number{0};
    struct Met {
        /// Held by the fetch's storage, by `kept` or by `asked`.
        const dxf::EntityPtr* entity = nullptr;
        ChainEnds ends;
        /// The answer that last returned the entity.
        std::uint32_t mark = 0;
        /// The walk that took it.
        std::uint32_t taken = 0;
        bool has_ends = false;
    };
    BlockArray<Met> met;
    /// The answers of a plain fetch and the entities asked for by `ends`,
    /// kept for the lookup's life so that an entry may point at them.
    std::vector<Entities> kept;
    std::deque<dxf::EntityPtr> asked;
    std::uint32_t answer = 0;
    std::uint32_t walks = 0;

    /// One end point, in bucket (bx, by), of entity `id`: its start or its end.
    struct Filed {
        double bx, by;
        std::uint32_t id;
        bool is_end;
        /// The walk that expanded a point with this point's key (0: none yet).
        std::uint16_t expanded;
    };
    /// The points a loaded tile filed; `seq` counts the points filed before them.
    struct Run {
        Filed* first = nullptr;
        std::uint32_t n = 0, seq = 0;
    };
    FlatTable<GridKey, Run> tiles;
    /// The tile found last: a walk stays in one tile for several steps.
    GridKey last_key;
    Run* last_run = nullptr;
    /// The runs, each sorted by bucket and, within a bucket, in filing order.
    /// A run never spans two blocks; blocks are never moved.
    std::vector<std::unique_ptr<Filed[]>> blocks;
    std::size_t block_room = 0, block_used = 0;
    std::uint32_t filed_count = 0;
    /// The points of the tile being loaded.
    std::vector<Filed> loading;
    /// A point answering one call and its place in filing order.
    struct Gathered {
        Filed* f;
        std::uint32_t seq;
    };
    std::vector<Gathered> gathered;
    /// Keys the walk expanded where no point was filed.
    GridKeySet bare_keys;
    /// The walk under way, counted from 1; the marks of walks before are stale.
    static constexpr std::uint32_t MOST_WALKS = 0xFFFF;

    /// The run of a loaded tile, null for a tile not loaded.
    Run* find_tile(double tx, double ty) {
        const GridKey key{tx, ty};
        if (last_run && key == last_key) return last_run;
        Run* run = tiles.find(key);
        if (run) {
            last_key = key;
            last_run = run;
        }
        return run;
    }
    /// A new walk number for `e`, its ends read once (none when refused).
    std::uint32_t add(const dxf::EntityPtr& e);
    /// The walk number of `e`; a new one keeps a copy of `e` unless `e` is held in `kept`.
    std::uint32_t id_of(const dxf::EntityPtr& e, bool held);
    /// Files the ends of entity `id` that lie in tile (tx, ty).
    void file_ends(std::uint32_t id, double tx, double ty);
    void load_tile(double tx, double ty);
    /// Keeps the sorted points of a tile in the blocks.
    Run keep(const std::vector<Filed>& points);
    /// Gathers the run's points in buckets [bx0, bx1] × [by0, by1].
    void read_run(const Run& run, double bx0, double bx1, double by0, double by1);
    /// Loads the tiles meeting the square around (x, y) within r; true when one was new.
    bool load_around(double x, double y, double r);
    /// Gathers the points filed in the loaded tiles' buckets around (x, y)
    /// within r, in bucket order.
    void gather(double x, double y, double r);
    /// Visits the numbers of the entities gathered, each once.
    template <class Visit> void visit_gathered(Visit&& visit);
    /// Whether a point with the key (kx, ky) at quantum kq was expanded
    /// before, the points around it gathered.
    bool expanded_before(double kx, double ky, double kq);
    /// Marks the key expanded, the points around it gathered.
    void record_expanded(double kx, double ky, double kq);
    /// The walk's key of a filed point: rounded half to even, as doubles.
    std::pair<double, double> key_of(const Filed& f, double kq) const {
        const Vec2& p = f.is_end ? met[f.id].ends.second : met[f.id].ends.first;
        return {std::nearbyint(p.x / kq), std::nearbyint(p.y / kq)};
    }
};

std::uint32_t EndpointLookup::State::add(const dxf::EntityPtr& e) {
    const auto id = static_cast<std::uint32_t>(met.size());
    bool accepted = true;
    if (accept) {
        try {
            accepted = accept(e);
        } catch (const std::exception& ex) {
            log_line("select", std::string("an entity was refused for the chain: ") + ex.what());
            accepted = false;
        }
    }
    const std::optional<ChainEnds> found = accepted ? chain_ends(e.get()) : std::nullopt;
    met.push_back(Met{&e, found.value_or(ChainEnds{}), 0, 0, found.has_value()});
    return id;
}

std::uint32_t EndpointLookup::State::id_of(const dxf::EntityPtr& e, bool held) {
    const auto [slot, fresh] = number.insert(PtrKey{e.get()});
    if (fresh) *slot = add(held ? e : asked.emplace_back(e));
    return *slot;
}

void EndpointLookup::State::file_ends(std::uint32_t id, double tx, double ty) {
    const Met& m = met[id];
    if (!m.has_ends) return;
    for (const Vec2* at : {&m.ends.first, &m.ends.second}) {
        const Vec2& p = *at;
        if (!finite(p)) continue;
        if (std::floor(p.x / tile) != tx || std::floor(p.y / tile) != ty) continue;
        loading.push_back({std::floor(p.x / q), std::floor(p.y / q), id, at == &m.ends.second, 0});
    }
}

EndpointLookup::State::Run EndpointLookup::State::keep(const std::vector<Filed>& points) {
    constexpr std::size_t BLOCK = 8192;
    const std::size_t n = points.size();
    if (n == 0) return Run{nullptr, 0, filed_count};
    if (block_room - block_used < n) {
        block_room = std::max(BLOCK, n);
        blocks.push_back(std::make_unique_for_overwrite<Filed[]>(block_room));
        block_used = 0;
    }
    Filed* first = blocks.back().get() + block_used;
    std::copy(points.begin(), points.end(), first);
    block_used += n;
    const Run run{first, static_cast<std::uint32_t>(n), filed_count};
    filed_count += static_cast<std::uint32_t>(n);
    return run;
}

void EndpointLookup::State::load_tile(double tx, double ty) {
    // A new tile may move the table's slots.
    last_run = nullptr;
    tiles.insert({tx, ty});
    loading.clear();
    const double x0 = tx * tile, y0 = ty * tile, x1 = (tx + 1) * tile, y1 = (ty + 1) * tile;
    if (numbered) {
        numbered(x0, y0, x1, y1, [&](std::uint32_t k, const dxf::EntityPtr& e) {
            if (!e || k >= by_number.count()) return;
            std::uint32_t& slot = by_number[k];
            if (slot == 0) slot = add(e) + 1;
            file_ends(slot - 1, tx, ty);
        });
    } else {
        kept.push_back(fetch(x0, y0, x1, y1));
        for (const dxf::EntityPtr& e : kept.back())
            if (e) file_ends(id_of(e, true), tx, ty);
    }
    // Stable, so that a bucket keeps its points in filing order; a tile
    // usually files a few dozen, which an insertion sort orders in place.
    const auto by_bucket = [](const Filed& a, const Filed& b) { return bucket_before(a.bx, a.by, b.bx, b.by); };
    if (loading.size() <= 64) {
        for (auto it = loading.begin(); it != loading.end(); ++it)
            for (auto at = it; at != loading.begin() && by_bucket(*at, *(at - 1)); --at) std::iter_swap(at, at - 1);
    } else {
        std::stable_sort(loading.begin(), loading.end(), by_bucket);
    }
    *tiles.find({tx, ty}) = keep(loading);
}

void EndpointLookup::State::read_run(const Run& run, double bx0, double bx1, double by0, double by1) {
    Filed* const last = run.first + run.n;
    const auto from_bucket = [&](Filed* it, double bx, double by) {
        return std::partition_point(it, last, [&](const Filed& f) { return bucket_before(f.bx, f.by, bx, by); });
    };
    Filed* it = from_bucket(run.first, bx0, by0);
    while (it != last && it->bx <= bx1) {
        if (it->by < by0) {
            it = from_bucket(it, it->bx, by0);
        } else if (it->by > by1) {
            // Past this column's rows: on to the next column.
            it = std::partition_point(it, last, [cx = it->bx](const Filed& f) { return f.bx <= cx; });
        } else {
            gathered.push_back({it, run.seq + static_cast<std::uint32_t>(it - run.first)});
            ++it;
        }
    }
}

EndpointLookup::EndpointLookup(std::unique_ptr<State> s, double tile, double tol, AcceptFn accept) : _s(std::move(s)) {
    _s->accept = std::move(accept);
    _s->tol = tol > 0 ? tol : 0.0;
    _s->q = std::max(2.0 * _s->tol, 1e-12);
    _s->tile = std::isfinite(tile) ? std::max(tile, 4.0 * _s->q) : 1e15;
}

EndpointLookup::EndpointLookup(RectFetch fetch, double tile, double tol, AcceptFn accept)
    : EndpointLookup(std::make_unique<State>(), tile, tol, std::move(accept)) {
    _s->fetch = std::move(fetch);
}

EndpointLookup::EndpointLookup(NumberedFetch fetch, std::size_t count, double tile, double tol, AcceptFn accept)
    : EndpointLookup(std::make_unique<State>(), tile, tol, std::move(accept)) {
    _s->numbered = std::move(fetch);
    _s->by_number = NumberMap(count);
}

EndpointLookup::EndpointLookup(EndpointLookup&&) noexcept = default;
EndpointLookup& EndpointLookup::operator=(EndpointLookup&&) noexcept = default;
EndpointLookup::~EndpointLookup() = default;

std::size_t EndpointLookup::tiles_fetched() const { return _s->tiles.size(); }

std::optional<ChainEnds> EndpointLookup::ends(const dxf::EntityPtr& e) {
    if (!e) return std::nullopt;
    const State::Met& m = _s->met[_s->id_of(e, false)];
    if (!m.has_ends) return std::nullopt;
    return m.ends;
}

bool EndpointLookup::State::load_around(double x, double y, double r) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    if (!(r > 0)) r = 0;
    bool loaded = false;
    for_keys(std::floor((x - r) / tile), std::floor((x + r) / tile), [&](double tx) {
        for_keys(std::floor((y - r) / tile), std::floor((y + r) / tile), [&](double ty) {
            if (find_tile(tx, ty)) return;
            load_tile(tx, ty);
            loaded = true;
        });
    });
    return loaded;
}

void EndpointLookup::State::gather(double x, double y, double r) {
    gathered.clear();
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (!(r > 0)) r = 0;
    const double n = std::max(1.0, std::ceil(r / q));
    const double qx = std::floor(x / q), qy = std::floor(y / q);
    const double bx0 = qx - n, bx1 = qx + n, by0 = qy - n, by1 = qy + n;
    // The tiles whose points can fall in those buckets, a hair wider than
    // the buckets' span so that rounding cannot leave one out.
    const auto tile_span = [&](double b0, double b1) {
        const double lo = b0 * q, hi = (b1 + 1) * q;
        const double pad = 1e-9 * std::max(std::abs(lo), std::abs(hi)) + 1e-300;
        return std::pair{std::floor((lo - pad) / tile), std::floor((hi + pad) / tile)};
    };
    const auto [tx0, tx1] = tile_span(bx0, bx1);
    const auto [ty0, ty1] = tile_span(by0, by1);
    int runs = 0;
    const auto read = [&](const Run& run) {
        if (run.n == 0) return;
        ++runs;
        read_run(run, bx0, bx1, by0, by1);
    };
    if ((tx1 - tx0 + 1) * (ty1 - ty0 + 1) <= static_cast<double>(tiles.size())) {
        for_keys(tx0, tx1, [&](double tx) {
            for_keys(ty0, ty1, [&](double ty) {
                if (const Run* run = find_tile(tx, ty)) read(*run);
            });
        });
    } else {
        // A radius far beyond the tiles loaded: read every loaded one.
        tiles.each([&](const GridKey&, const Run& run) { read(run); });
    }
    // The points of several runs go back to bucket order, filing order within a bucket.
    if (runs > 1)
        std::sort(gathered.begin(), gathered.end(), [](const Gathered& a, const Gathered& b) {
            if (a.f->bx != b.f->bx || a.f->by != b.f->by) return bucket_before(a.f->bx, a.f->by, b.f->bx, b.f->by);
            return a.seq < b.seq;
        });
}

template <class Visit> void EndpointLookup::State::visit_gathered(Visit&& visit) {
    if (++answer == 0) {
        met.each([](Met& m) { m.mark = 0; });
        answer = 1;
    }
    for (const Gathered& g : gathered) {
        Met& m = met[g.f->id];
        if (m.mark == answer) continue;
        m.mark = answer;
        visit(g.f->id);
    }
}

bool EndpointLookup::State::expanded_before(double kx, double ky, double kq) {
    // Two points with one key lie within kq of each other, so the points
    // gathered around the later one hold every filed point of that key, and
    // the flag of one of them tells whether the key was expanded. A key with
    // no point filed (the ends of a start the fetch does not give) is kept
    // apart.
    for (const Gathered& g : gathered)
        if (g.f->expanded == walks && key_of(*g.f, kq) == std::pair{kx, ky}) return true;
    return bare_keys.contains(kx, ky);
}

void EndpointLookup::State::record_expanded(double kx, double ky, double kq) {
    bool filed_here = false;
    for (const Gathered& g : gathered)
        if (key_of(*g.f, kq) == std::pair{kx, ky}) {
            g.f->expanded = static_cast<std::uint16_t>(walks);
            filed_here = true;
        }
    if (!filed_here) bare_keys.insert(kx, ky);
}

Entities EndpointLookup::operator()(double x, double y, double r) {
    Entities out;
    _s->load_around(x, y, r);
    _s->gather(x, y, r);
    _s->visit_gathered([&](std::uint32_t id) { out.push_back(*_s->met[id].entity); });
    return out;
}

namespace {

/// The breadth-first walk over any source of candidates. A source expands a
/// point once per key (`expand`: its candidates within tol, in the lookup's
/// order, unless a point of that key was expanded before), and tells of a
/// candidate whether it was taken, its ends (null for none) and its entity.
template <class Source> Entities walk(const dxf::EntityPtr& start, const ChainEnds& first, double tol, Source& src) {
    Entities result;
    // Room for every entity the source can give: the memory is only
    // reserved, and a long chain then fills it without copying.
    result.reserve(src.most() + 1);
    result.push_back(start);
    if (!(tol > 0)) tol = 0;
    const double q = std::max(tol, 1e-12);
    // A deque, so that the points already expanded give their room back.
    std::deque<Vec2> queue{first.first, first.second};
    for (; !queue.empty(); queue.pop_front()) {
        const Vec2 p = queue.front();
        // Rounded half to even, kept as doubles so that no cast overflows.
        src.expand(p, std::nearbyint(p.x / q), std::nearbyint(p.y / q), q, tol, [&](const auto& c) {
            if (src.taken(c)) return;
            const ChainEnds* ce = src.ends(c);
            if (!ce) return;
            const bool s_touch = std::hypot(ce->first.x - p.x, ce->first.y - p.y) <= tol;
            const bool e_touch = std::hypot(ce->second.x - p.x, ce->second.y - p.y) <= tol;
            if (!s_touch && !e_touch) return;
            src.take(c);
            result.push_back(src.entity(c));
            if (s_touch) queue.push_back(ce->second);
            if (e_touch) queue.push_back(ce->first);
        });
    }
    return result;
}

/// Candidates from a neighbour function, told apart by identity.
struct FunctionSource {
    const NeighborFn& neighbors;
    const EndsFn& ends_of;
    FlatTable<PtrKey, NoValue> seen;
    FlatTable<PtrKey, std::optional<ChainEnds>> own_cache;
    std::optional<ChainEnds> asked;
    GridKeySet expanded;

    std::size_t most() const { return 0; }
    template <class Visit> void expand(const Vec2& p, double kx, double ky, double, double tol, Visit&& visit) {
        if (!expanded.insert(kx, ky)) return;
        for (const dxf::EntityPtr& c : neighbors(p.x, p.y, tol))
            if (c) visit(c);
    }
    bool taken(const dxf::EntityPtr& c) { return seen.find(PtrKey{c.get()}) != nullptr; }
    void take(const dxf::EntityPtr& c) { seen.insert(PtrKey{c.get()}); }
    const ChainEnds* ends(const dxf::EntityPtr& c) {
        if (ends_of) {
            asked = ends_of(c);
            return asked ? &*asked : nullptr;
        }
        const auto [slot, fresh] = own_cache.insert(PtrKey{c.get()});
        if (fresh) *slot = chain_ends(c.get());
        return *slot ? &**slot : nullptr;
    }
    const dxf::EntityPtr& entity(const dxf::EntityPtr& c) const { return c; }
};

} // namespace

/// Candidates straight from the lookup's buckets, by number: what the walk
/// asks of every candidate is then a read of one entry. The start is told by
/// its object, since a numbered fetch numbers it only when a tile meets it.
struct EndpointLookup::Source {
    State& s;
    const dxf::Entity* start;
    std::uint32_t walk;

    /// The expanded keys are flags on the points filed, so that the check
    /// reads the points the answer reads anyway. The check looks at the
    /// tiles loaded so far only, so a point it skips loads none.
    std::size_t most() const { return s.by_number.count(); }
    template <class Visit> void expand(const Vec2& p, double kx, double ky, double kq, double tol, Visit&& visit) {
        s.gather(p.x, p.y, tol);
        if (s.expanded_before(kx, ky, kq)) return;
        if (s.load_around(p.x, p.y, tol)) s.gather(p.x, p.y, tol);
        s.record_expanded(kx, ky, kq);
        s.visit_gathered(visit);
    }
    bool taken(std::uint32_t id) const {
        const State::Met& m = s.met[id];
        return m.taken == walk || m.entity->get() == start;
    }
    void take(std::uint32_t id) { s.met[id].taken = walk; }
    const ChainEnds* ends(std::uint32_t id) const {
        const State::Met& m = s.met[id];
        return m.has_ends ? &m.ends : nullptr;
    }
    const dxf::EntityPtr& entity(std::uint32_t id) const { return *s.met[id].entity; }
};

Entities EndpointLookup::walk_from(const dxf::EntityPtr& start, double tol) {
    const std::optional<ChainEnds> first = chain_ends(start.get());
    if (!first) return {start};
    // A lookup may serve several walks: each starts with nothing taken or expanded.
    if (++_s->walks > State::MOST_WALKS) {
        _s->met.each([](State::Met& m) { m.taken = 0; });
        _s->tiles.each([](const GridKey&, State::Run& run) {
            for (std::uint32_t i = 0; i < run.n; ++i) run.first[i].expanded = 0;
        });
        _s->walks = 1;
    }
    _s->bare_keys = {};
    Source src{*_s, start.get(), _s->walks};
    return walk(start, *first, tol, src);
}

Entities chain_select(const dxf::EntityPtr& start, const NeighborFn& neighbors, double tol, const EndsFn& ends_of) {
    if (!start) return {start};
    const std::optional<ChainEnds> first = chain_ends(start.get());
    if (!first) return {start};
    FunctionSource src{neighbors, ends_of, {}, {}, {}, {}};
    src.take(start);
    return walk(start, *first, tol, src);
}

Entities chain_select(const dxf::EntityPtr& start, EndpointLookup& lookup, double tol) {
    if (!start) return {start};
    return lookup.walk_from(start, tol);
}

} // namespace pelmio
