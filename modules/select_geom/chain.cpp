// Chains of open entities joined end to end: their end points, the lookup
// that files end points by tile and bucket for one walk, and the walk.
#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <exception>
#include <numbers>
#include <string>
#include <unordered_set>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"
#include "dxf/geometry/make_path.h"
#include "dxf/model/type_ids.h"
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

/// A hash of two whole numbers held as doubles (+0.0 folds −0 into 0).
std::size_t pair_hash(double x, double y) {
    const std::uint64_t a = std::bit_cast<std::uint64_t>(x + 0.0);
    const std::uint64_t b = std::bit_cast<std::uint64_t>(y + 0.0);
    return static_cast<std::size_t>(a * 0x9E3779B97F4A7C15ULL ^ (b + 0x632BE59BD9B4E019ULL + (a << 6) + (a >> 2)));
}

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

std::size_t EndpointLookup::KeyHash::operator()(const Key& k) const noexcept { return pair_hash(k.x, k.y); }

EndpointLookup::EndpointLookup(RectFetch fetch, double tile, double tol, AcceptFn accept)
    : _fetch(std::move(fetch)), _accept(std::move(accept)) {
    _tol = tol > 0 ? tol : 0.0;
    _q = std::max(2.0 * _tol, 1e-12);
    _tile = std::isfinite(tile) ? std::max(tile, 4.0 * _q) : 1e15;
}

std::optional<ChainEnds> EndpointLookup::ends(const dxf::EntityPtr& e) {
    if (!e) return std::nullopt;
    const auto found = _ends.find(e.get());
    if (found != _ends.end()) return found->second;
    std::optional<ChainEnds> value;
    bool accepted = true;
    if (_accept) {
        try {
            accepted = _accept(e);
        } catch (const std::exception& ex) {
            log_line("select", std::string("an entity was refused for the chain: ") + ex.what());
            accepted = false;
        }
    }
    if (accepted) value = chain_ends(e.get());
    _ends.emplace(e.get(), value);
    return value;
}

void EndpointLookup::load_tile(double tx, double ty) {
    _tiles.emplace(Key{tx, ty}, true);
    const Entities found = _fetch(tx * _tile, ty * _tile, (tx + 1) * _tile, (ty + 1) * _tile);
    for (const dxf::EntityPtr& e : found) {
        const std::optional<ChainEnds> ends_of_e = ends(e);
        if (!ends_of_e) continue;
        for (const Vec2& p : {ends_of_e->first, ends_of_e->second}) {
            if (!finite(p)) continue;
            if (std::floor(p.x / _tile) != tx || std::floor(p.y / _tile) != ty) continue;
            _buckets[Key{std::floor(p.x / _q), std::floor(p.y / _q)}].push_back(e);
        }
    }
}

Entities EndpointLookup::operator()(double x, double y, double r) {
    if (!std::isfinite(x) || !std::isfinite(y)) return {};
    if (!(r > 0)) r = 0;
    for_keys(std::floor((x - r) / _tile), std::floor((x + r) / _tile), [&](double tx) {
        for_keys(std::floor((y - r) / _tile), std::floor((y + r) / _tile), [&](double ty) {
            if (!_tiles.count(Key{tx, ty})) load_tile(tx, ty);
        });
    });
    const double n = std::max(1.0, std::ceil(r / _q));
    const double qx = std::floor(x / _q), qy = std::floor(y / _q);
    Entities out;
    std::unordered_set<const dxf::Entity*> seen;
    const auto read = [&](const Entities& bucket) {
        for (const dxf::EntityPtr& e : bucket)
            if (seen.insert(e.get()).second) out.push_back(e);
    };
    const double side = 2 * n + 1;
    if (side * side <= 4.0 * static_cast<double>(_buckets.size()) + 64.0) {
        for_keys(qx - n, qx + n, [&](double bx) {
            for_keys(qy - n, qy + n, [&](double by) {
                const auto it = _buckets.find(Key{bx, by});
                if (it != _buckets.end()) read(it->second);
            });
        });
        return out;
    }
    // A radius far beyond the buckets filed: read the filed buckets in range, in key order.
    std::vector<Key> keys;
    for (const auto& [k, bucket] : _buckets)
        if (k.x >= qx - n && k.x <= qx + n && k.y >= qy - n && k.y <= qy + n) keys.push_back(k);
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    for (const Key& k : keys) read(_buckets[k]);
    return out;
}

Entities chain_select(const dxf::EntityPtr& start, const NeighborFn& neighbors, double tol, const EndsFn& ends_of) {
    Entities result{start};
    if (!start) return result;
    std::unordered_set<const dxf::Entity*> seen{start.get()};
    const std::optional<ChainEnds> first = chain_ends(start.get());
    if (!first) return result;
    if (!(tol > 0)) tol = 0;
    const double q = std::max(tol, 1e-12);
    std::unordered_map<const dxf::Entity*, std::optional<ChainEnds>> own_cache;
    const auto ends_of_candidate = [&](const dxf::EntityPtr& c) -> std::optional<ChainEnds> {
        if (ends_of) return ends_of(c);
        const auto it = own_cache.find(c.get());
        if (it != own_cache.end()) return it->second;
        return own_cache.emplace(c.get(), chain_ends(c.get())).first->second;
    };
    struct KeyHash {
        std::size_t operator()(const std::pair<double, double>& k) const noexcept { return pair_hash(k.first, k.second); }
    };
    std::unordered_set<std::pair<double, double>, KeyHash> expanded;
    std::deque<Vec2> queue{first->first, first->second};
    while (!queue.empty()) {
        const Vec2 p = queue.front();
        queue.pop_front();
        // Rounded half to even, kept as doubles so that no cast overflows.
        const std::pair<double, double> key{std::nearbyint(p.x / q), std::nearbyint(p.y / q)};
        if (!expanded.insert(key).second) continue;
        for (const dxf::EntityPtr& c : neighbors(p.x, p.y, tol)) {
            if (!c || seen.count(c.get())) continue;
            const std::optional<ChainEnds> ce = ends_of_candidate(c);
            if (!ce) continue;
            const bool s_touch = std::hypot(ce->first.x - p.x, ce->first.y - p.y) <= tol;
            const bool e_touch = std::hypot(ce->second.x - p.x, ce->second.y - p.y) <= tol;
            if (!s_touch && !e_touch) continue;
            seen.insert(c.get());
            result.push_back(c);
            if (s_touch) queue.push_back(ce->second);
            if (e_touch) queue.push_back(ce->first);
        }
    }
    return result;
}

} // namespace pelmio
