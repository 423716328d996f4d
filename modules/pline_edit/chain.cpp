// Chaining line and arc pieces into polylines. Ends are looked up in a
// uniform grid of cells twice the tolerance wide, so a search visits the 9
// cells around a point instead of every piece.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <unordered_map>

#include "modules/pline_edit/pline_edit.h"

namespace pelmio::pline_edit {

namespace {

/// Cells are computed in floating point; one beyond this (or not finite)
/// cannot be a 64-bit key with room for its neighbours.
constexpr double CELL_LIMIT = 4611686018427387904.0; // 2^62

struct CellKey {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const CellKey&) const = default;
};

struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ULL;
        h ^= static_cast<std::uint64_t>(k.y) + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

std::optional<CellKey> cell_key(double cx, double cy) {
    if (!(std::abs(cx) < CELL_LIMIT) || !(std::abs(cy) < CELL_LIMIT)) return std::nullopt;
    return CellKey{static_cast<std::int64_t>(cx), static_cast<std::int64_t>(cy)};
}

/// A piece end: 2 × piece index + (0 start, 1 end), so that the natural
/// order of the numbers is the tie order (lower piece first, start first).
using EndRef = std::size_t;

class EndGrid {
public:
    EndGrid(const std::vector<Piece>& pieces, double tol) : _pieces(pieces), _tol2(tol * tol), _cell(2.0 * tol) {
        const std::size_t n_ends = 2 * pieces.size();
        std::vector<std::pair<CellKey, EndRef>> keyed;
        keyed.reserve(n_ends);
        for (EndRef r = 0; r < n_ends; ++r) {
            const Point p = at(r);
            if (const std::optional<CellKey> k = cell_key(std::floor(p.x / _cell), std::floor(p.y / _cell)))
                keyed.emplace_back(*k, r);
            else
                _side.push_back(r);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return a.first.x != b.first.x ? a.first.x < b.first.x : a.first.y < b.first.y;
        });
        _ends.reserve(keyed.size());
        _cells.reserve(keyed.size());
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            if (i == 0 || !(keyed[i].first == keyed[i - 1].first))
                _cells.emplace(keyed[i].first, std::pair<std::size_t, std::size_t>{i, 0});
            ++_cells[keyed[i].first].second;
            _ends.push_back(keyed[i].second);
        }
    }

    Point at(EndRef r) const {
        const Piece& p = _pieces[r / 2];
        return (r % 2) == 0 ? p.start : p.end;
    }

    bool meets(Point a, Point b) const {
        const Point d = a - b;
        return d.dot(d) <= _tol2;
    }

    /// The nearest end of an unused piece within the tolerance of p.
    std::optional<EndRef> free_end(Point p, const std::vector<bool>& used) const {
        std::optional<EndRef> best;
        double best_d2 = 0.0;
        const auto consider = [&](EndRef r) {
            if (used[r / 2]) return;
            const Point d = at(r) - p;
            const double d2 = d.dot(d);
            if (!(d2 <= _tol2)) return;
            if (!best || d2 < best_d2 || (d2 == best_d2 && r < *best)) {
                best = r;
                best_d2 = d2;
            }
        };
        const double cx = std::floor(p.x / _cell);
        const double cy = std::floor(p.y / _cell);
        for (double dx = -1.0; dx <= 1.0; dx += 1.0) {
            for (double dy = -1.0; dy <= 1.0; dy += 1.0) {
                const std::optional<CellKey> k = cell_key(cx + dx, cy + dy);
                if (!k) continue;
                const auto it = _cells.find(*k);
                if (it == _cells.end()) continue;
                for (std::size_t i = 0; i < it->second.second; ++i) consider(_ends[it->second.first + i]);
            }
        }
        for (EndRef r : _side) consider(r);
        return best;
    }

private:
    const std::vector<Piece>& _pieces;
    double _tol2;
    double _cell;
    /// The ends sorted by cell; each cell names its run (first, count).
    std::vector<EndRef> _ends;
    std::unordered_map<CellKey, std::pair<std::size_t, std::size_t>, CellKeyHash> _cells;
    /// Ends whose cell does not fit a key; every search scans them.
    std::vector<EndRef> _side;
};

struct Oriented {
    Point start;
    Point end;
    double bulge = 0.0;
    std::size_t index = 0;
};

Oriented oriented(const Piece& p, std::size_t index, bool reversed) {
    if (reversed) return {p.end, p.start, -p.bulge, index};
    return {p.start, p.end, p.bulge, index};
}

} // namespace

std::vector<Chain> chain_pieces(const std::vector<Piece>& pieces, std::optional<double> tol) {
    std::vector<Chain> chains;
    if (pieces.empty()) return chains;
    double t = tol ? *tol : join_tolerance(pieces);
    if (!(t >= 1e-12)) t = 1e-12;
    const EndGrid grid(pieces, t);
    std::vector<bool> used(pieces.size(), false);

    for (std::size_t seed = 0; seed < pieces.size(); ++seed) {
        if (used[seed]) continue;
        used[seed] = true;
        std::deque<Oriented> chain{oriented(pieces[seed], seed, false)};
        const auto is_closed = [&] { return chain.size() >= 2 && grid.meets(chain.back().end, chain.front().start); };
        while (!is_closed()) {
            const std::optional<EndRef> r = grid.free_end(chain.back().end, used);
            if (!r) break;
            used[*r / 2] = true;
            chain.push_back(oriented(pieces[*r / 2], *r / 2, (*r % 2) == 1));
        }
        while (!is_closed()) {
            const std::optional<EndRef> r = grid.free_end(chain.front().start, used);
            if (!r) break;
            used[*r / 2] = true;
            chain.push_front(oriented(pieces[*r / 2], *r / 2, (*r % 2) == 0));
        }
        Chain out;
        out.closed = is_closed();
        out.vertices.reserve(chain.size() + 1);
        out.members.reserve(chain.size());
        for (const Oriented& o : chain) {
            out.vertices.push_back({o.start.x, o.start.y, 0.0, 0.0, o.bulge});
            out.members.push_back(o.index);
        }
        if (!out.closed) out.vertices.push_back({chain.back().end.x, chain.back().end.y, 0.0, 0.0, 0.0});
        chains.push_back(std::move(out));
    }
    return chains;
}

} // namespace pelmio::pline_edit
