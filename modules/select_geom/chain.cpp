// Chains of open entities joined end to end: their end points, the lookup
// that files end points by tile and bucket for one walk, and the walk.
#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <numbers>
#include <string>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"
#include "dxf/geometry/make_path.h"
#include "dxf/model/type_ids.h"
#include "modules/select_geom/flat_table.h"
#include "modules/select_geom/select_geom.h"

namespace pelmio {
namespace {

namespace ids = dxf::type_ids;

const dxf::AttrKey K_START{"start"}, K_END{"end"}, K_CENTER{"center"}, K_RADIUS{"radius"},
    K_START_ANGLE{"start_angle"}, K_END_ANGLE{"end_angle"}, K_FLAGS{"flags"}, K_START_PARAM{"start_param"},
    K_END_PARAM{"end_param"};

constexpr double PI = std::numbers::pi;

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
            const dxf::Vec3 a = e->get_point(K_START, {}), b = e->get_point(K_END, {});
            return ChainEnds{{a.x, a.y}, {b.x, b.y}};
        }
        case ids::ARC:
            if (_plus_z(*e)) {
                const dxf::Vec3 c = e->get_point(K_CENTER, {});
                const double r = e->get_double(K_RADIUS, 0.0);
                const double a0 = e->get_double(K_START_ANGLE, 0.0) * PI / 180.0;
                const double a1 = e->get_double(K_END_ANGLE, 360.0) * PI / 180.0;
                return ChainEnds{{c.x + r * std::cos(a0), c.y + r * std::sin(a0)},
                                 {c.x + r * std::cos(a1), c.y + r * std::sin(a1)}};
            }
            break;
        case ids::LWPOLYLINE: {
            if (e->get_int(K_FLAGS, 0) & 1) return std::nullopt;
            if (!_plus_z(*e)) break;
            const auto* lw = dynamic_cast<const dxf::LWPolyline*>(e);
            if (!lw || lw->vertices().size() < 2) return std::nullopt;
            const dxf::LwVertex& f = lw->vertices().front();
            const dxf::LwVertex& l = lw->vertices().back();
            return ChainEnds{{f.x, f.y}, {l.x, l.y}};
        }
        case ids::POLYLINE: {
            const std::int64_t flags = e->get_int(K_FLAGS, 0);
            // Closed, or a mesh or polyface rather than a 2D or 3D polyline.
            if ((flags & 1) || (flags & (16 | 64))) return std::nullopt;
            break;
        }
        case ids::SPLINE:
            if (e->get_int(K_FLAGS, 0) & 1) return std::nullopt;
            break;
        case ids::ELLIPSE: {
            double span = std::fmod(e->get_double(K_END_PARAM, 2 * PI) - e->get_double(K_START_PARAM, 0.0), 2 * PI);
            if (span < 0) span += 2 * PI;
            if (span <= 1e-9 || std::abs(span - 2 * PI) <= 1e-9) return std::nullopt;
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

/// Entities are numbered in the order the walk first meets them, so the
/// buckets, the cached ends and the marks of one answer are plain arrays.
struct EndpointLookup::State {
    RectFetch fetch;
    AcceptFn accept;
    double tol = 0, q = 1e-12, tile = 1e15;
    FlatTable<GridKey, NoValue> tiles;
    FlatTable<PtrKey, std::uint32_t> number;
    std::vector<dxf::EntityPtr> entity;
    std::vector<std::optional<ChainEnds>> ends;
    /// A bucket is a list threaded through `filed`, kept in filing order.
    struct Bucket {
        std::uint32_t first = NONE, last = NONE;
    };
    struct Filed {
        std::uint32_t id, next;
    };
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
    FlatTable<GridKey, Bucket> buckets;
    std::vector<Filed> filed;
    /// The answer that last returned each entity.
    std::vector<std::uint32_t> mark;
    std::uint32_t answer = 0;

    std::uint32_t id_of(const dxf::EntityPtr& e);
    void load_tile(double tx, double ty);
    /// Visits the numbers of the entities filed in the buckets around (x, y) within r, each once.
    template <class Visit> void answer_ids(double x, double y, double r, Visit&& visit);
};

std::uint32_t EndpointLookup::State::id_of(const dxf::EntityPtr& e) {
    const auto [slot, fresh] = number.insert(PtrKey{e.get()});
    if (!fresh) return *slot;
    const auto id = static_cast<std::uint32_t>(entity.size());
    *slot = id;
    bool accepted = true;
    if (accept) {
        try {
            accepted = accept(e);
        } catch (const std::exception& ex) {
            log_line("select", std::string("an entity was refused for the chain: ") + ex.what());
            accepted = false;
        }
    }
    entity.push_back(e);
    ends.push_back(accepted ? chain_ends(e.get()) : std::nullopt);
    mark.push_back(0);
    return id;
}

void EndpointLookup::State::load_tile(double tx, double ty) {
    tiles.insert({tx, ty});
    const Entities found = fetch(tx * tile, ty * tile, (tx + 1) * tile, (ty + 1) * tile);
    for (const dxf::EntityPtr& e : found) {
        if (!e) continue;
        const std::uint32_t id = id_of(e);
        if (!ends[id]) continue;
        for (const Vec2& p : {ends[id]->first, ends[id]->second}) {
            if (!finite(p)) continue;
            if (std::floor(p.x / tile) != tx || std::floor(p.y / tile) != ty) continue;
            Bucket& b = *buckets.insert({std::floor(p.x / q), std::floor(p.y / q)}).first;
            const auto at = static_cast<std::uint32_t>(filed.size());
            filed.push_back({id, NONE});
            if (b.last == NONE) b.first = at;
            else filed[b.last].next = at;
            b.last = at;
        }
    }
}

EndpointLookup::EndpointLookup(RectFetch fetch, double tile, double tol, AcceptFn accept)
    : _s(std::make_unique<State>()) {
    _s->fetch = std::move(fetch);
    _s->accept = std::move(accept);
    _s->tol = tol > 0 ? tol : 0.0;
    _s->q = std::max(2.0 * _s->tol, 1e-12);
    _s->tile = std::isfinite(tile) ? std::max(tile, 4.0 * _s->q) : 1e15;
}

EndpointLookup::EndpointLookup(EndpointLookup&&) noexcept = default;
EndpointLookup& EndpointLookup::operator=(EndpointLookup&&) noexcept = default;
EndpointLookup::~EndpointLookup() = default;

std::size_t EndpointLookup::tiles_fetched() const { return _s->tiles.size(); }

std::optional<ChainEnds> EndpointLookup::ends(const dxf::EntityPtr& e) {
    if (!e) return std::nullopt;
    return _s->ends[_s->id_of(e)];
}

template <class Visit> void EndpointLookup::State::answer_ids(double x, double y, double r, Visit&& visit) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (!(r > 0)) r = 0;
    for_keys(std::floor((x - r) / tile), std::floor((x + r) / tile), [&](double tx) {
        for_keys(std::floor((y - r) / tile), std::floor((y + r) / tile), [&](double ty) {
            if (!tiles.find({tx, ty})) load_tile(tx, ty);
        });
    });
    if (++answer == 0) {
        std::fill(mark.begin(), mark.end(), 0);
        answer = 1;
    }
    const auto read = [&](const Bucket& b) {
        for (std::uint32_t at = b.first; at != NONE; at = filed[at].next) {
            const std::uint32_t id = filed[at].id;
            if (mark[id] == answer) continue;
            mark[id] = answer;
            visit(id);
        }
    };
    const double n = std::max(1.0, std::ceil(r / q));
    const double qx = std::floor(x / q), qy = std::floor(y / q);
    const double side = 2 * n + 1;
    if (side * side <= 4.0 * static_cast<double>(buckets.size()) + 64.0) {
        for_keys(qx - n, qx + n, [&](double bx) {
            for_keys(qy - n, qy + n, [&](double by) {
                if (const Bucket* b = buckets.find({bx, by})) read(*b);
            });
        });
        return;
    }
    // A radius far beyond the buckets filed: read the filed buckets in range, in key order.
    std::vector<std::pair<GridKey, Bucket>> in_range;
    buckets.each([&](const GridKey& k, const Bucket& b) {
        if (k.x >= qx - n && k.x <= qx + n && k.y >= qy - n && k.y <= qy + n) in_range.emplace_back(k, b);
    });
    std::sort(in_range.begin(), in_range.end(), [](const auto& a, const auto& b) {
        return a.first.x != b.first.x ? a.first.x < b.first.x : a.first.y < b.first.y;
    });
    for (const auto& [k, b] : in_range) read(b);
}

Entities EndpointLookup::operator()(double x, double y, double r) {
    Entities out;
    _s->answer_ids(x, y, r, [&](std::uint32_t id) { out.push_back(_s->entity[id]); });
    return out;
}

namespace {

/// The breadth-first walk over any source of candidates. A source gives, for
/// a point, its candidates in the lookup's order (`each`), and for a
/// candidate whether it was taken, its ends and its entity.
template <class Source> Entities walk(const dxf::EntityPtr& start, const ChainEnds& first, double tol, Source& src) {
    Entities result{start};
    if (!(tol > 0)) tol = 0;
    const double q = std::max(tol, 1e-12);
    FlatTable<GridKey, NoValue> expanded;
    std::vector<Vec2> queue{first.first, first.second};
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const Vec2 p = queue[head];
        // Rounded half to even, kept as doubles so that no cast overflows.
        if (!expanded.insert({std::nearbyint(p.x / q), std::nearbyint(p.y / q)}).second) continue;
        src.each(p.x, p.y, tol, [&](const auto& c) {
            if (src.taken(c)) return;
            const std::optional<ChainEnds> ce = src.ends(c);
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

    template <class Visit> void each(double x, double y, double r, Visit&& visit) {
        for (const dxf::EntityPtr& c : neighbors(x, y, r))
            if (c) visit(c);
    }
    bool taken(const dxf::EntityPtr& c) { return seen.find(PtrKey{c.get()}) != nullptr; }
    void take(const dxf::EntityPtr& c) { seen.insert(PtrKey{c.get()}); }
    std::optional<ChainEnds> ends(const dxf::EntityPtr& c) {
        if (ends_of) return ends_of(c);
        const auto [slot, fresh] = own_cache.insert(PtrKey{c.get()});
        if (fresh) *slot = chain_ends(c.get());
        return *slot;
    }
    const dxf::EntityPtr& entity(const dxf::EntityPtr& c) const { return c; }
};

} // namespace

/// Candidates straight from the lookup's buckets, by number: what the walk
/// asks of every candidate is then a read of a small array.
struct EndpointLookup::Source {
    State& s;
    std::vector<char> seen;

    template <class Visit> void each(double x, double y, double r, Visit&& visit) {
        s.answer_ids(x, y, r, [&](std::uint32_t id) {
            if (id >= seen.size()) seen.resize(s.entity.size(), 0);
            visit(id);
        });
    }
    bool taken(std::uint32_t id) const { return seen[id] != 0; }
    void take(std::uint32_t id) { seen[id] = 1; }
    const std::optional<ChainEnds>& ends(std::uint32_t id) const { return s.ends[id]; }
    const dxf::EntityPtr& entity(std::uint32_t id) const { return s.entity[id]; }
};

Entities EndpointLookup::walk_from(const dxf::EntityPtr& start, double tol) {
    const std::optional<ChainEnds> first = chain_ends(start.get());
    if (!first) return {start};
    Source src{*_s, std::vector<char>(_s->entity.size(), 0)};
    // The start is taken before the walk, as in the general walk; it may not
    // have a number yet.
    const std::uint32_t start_id = _s->id_of(start);
    src.seen.resize(_s->entity.size(), 0);
    src.seen[start_id] = 1;
    return walk(start, *first, tol, src);
}

Entities chain_select(const dxf::EntityPtr& start, const NeighborFn& neighbors, double tol, const EndsFn& ends_of) {
    if (!start) return {start};
    const std::optional<ChainEnds> first = chain_ends(start.get());
    if (!first) return {start};
    FunctionSource src{neighbors, ends_of, {}, {}};
    src.take(start);
    return walk(start, *first, tol, src);
}

Entities chain_select(const dxf::EntityPtr& start, EndpointLookup& lookup, double tol) {
    if (!start) return {start};
    return lookup.walk_from(start, tol);
}

} // namespace pelmio
