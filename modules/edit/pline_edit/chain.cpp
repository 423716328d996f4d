// Chaining line and arc pieces into polylines. Ends are looked up in a
// uniform grid of cells twice the tolerance wide, so a search visits the 9
// cells around a point instead of every piece.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "modules/edit/pline_edit/pline_edit.h"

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

std::uint64_t mix(const CellKey& k) noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(k.y);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ULL;
    return h ^ (h >> 29);
}

/// The ends of one cell: a run of `count` entries of the end list from `first`.
struct CellRun {
    CellKey key;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

/// Open addressing over the occupied cells: a search asks for 9 cells per
/// end, so the lookup must be cheap.
class CellTable {
public:
    /// Room for at most `cells` cells.
    explicit CellTable(std::size_t cells) {
        std::size_t capacity = 16;
        while (capacity < 2 * cells) capacity *= 2;
        _slots.assign(capacity, NONE);
        _mask = capacity - 1;
        _runs.reserve(cells);
    }
    /// The index of the cell's run, added when new.
    std::uint32_t run_of(const CellKey& key) {
        std::size_t i = mix(key) & _mask;
        for (; _slots[i] != NONE; i = (i + 1) & _mask)
            if (_runs[_slots[i]].key == key) return _slots[i];
        _slots[i] = static_cast<std::uint32_t>(_runs.size());
        _runs.push_back({key, 0, 0});
        return _slots[i];
    }
    const CellRun* find(const CellKey& key) const {
        for (std::size_t i = mix(key) & _mask; _slots[i] != NONE; i = (i + 1) & _mask)
            if (_runs[_slots[i]].key == key) return &_runs[_slots[i]];
        return nullptr;
    }
    std::vector<CellRun>& runs() { return _runs; }

private:
    static constexpr std::uint32_t NONE = static_cast<std::uint32_t>(-1);
    std::vector<std::uint32_t> _slots;
    std::vector<CellRun> _runs;
    std::size_t _mask = 0;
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
    EndGrid(const std::vector<Piece>& pieces, double tol)
        : _pieces(pieces), _tol2(tol * tol), _cell(2.0 * tol), _cells(2 * pieces.size()) {
        // Count the ends per cell, then lay them out cell by cell in
        // registration order (pieces in input order, start before end).
        const std::size_t n_ends = 2 * pieces.size();
        constexpr std::uint32_t SIDE = static_cast<std::uint32_t>(-1);
        std::vector<std::uint32_t> run_of(n_ends, SIDE);
        for (EndRef r = 0; r < n_ends; ++r) {
            const Point p = at(r);
            if (const std::optional<CellKey> k = cell_key(std::floor(p.x / _cell), std::floor(p.y / _cell))) {
                run_of[r] = _cells.run_of(*k);
                ++_cells.runs()[run_of[r]].count;
            } else {
                _side.push_back(r);
            }
        }
        std::uint32_t next = 0;
        for (CellRun& run : _cells.runs()) {
            run.first = next;
            next += run.count;
            run.count = 0;
        }
        _ends.resize(next);
        for (EndRef r = 0; r < n_ends; ++r) {
            if (run_of[r] == SIDE) continue;
            CellRun& run = _cells.runs()[run_of[r]];
            _ends[run.first + run.count++] = r;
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
                const CellRun* run = _cells.find(*k);
                if (!run) continue;
                for (std::uint32_t i = 0; i < run->count; ++i) consider(_ends[run->first + i]);
            }
        }
        for (EndRef r : _side) consider(r);
        return best;
    }

private:
    const std::vector<Piece>& _pieces;
    double _tol2;
    double _cell;
    /// The ends laid out cell by cell; each cell names its run.
    std::vector<EndRef> _ends;
    CellTable _cells;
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
    std::vector<Oriented> forward, backward;

    for (std::size_t seed = 0; seed < pieces.size(); ++seed) {
        if (used[seed]) continue;
        used[seed] = true;
        // The pieces grown forward, and those grown backward (nearest the seed first).
        forward.assign(1, oriented(pieces[seed], seed, false));
        backward.clear();
        const auto first_start = [&] { return backward.empty() ? forward.front().start : backward.back().start; };
        const auto is_closed = [&] {
            return forward.size() + backward.size() >= 2 && grid.meets(forward.back().end, first_start());
        };
        while (!is_closed()) {
            const std::optional<EndRef> r = grid.free_end(forward.back().end, used);
            if (!r) break;
            used[*r / 2] = true;
            forward.push_back(oriented(pieces[*r / 2], *r / 2, (*r % 2) == 1));
        }
        while (!is_closed()) {
            const std::optional<EndRef> r = grid.free_end(first_start(), used);
            if (!r) break;
            used[*r / 2] = true;
            backward.push_back(oriented(pieces[*r / 2], *r / 2, (*r % 2) == 0));
        }
        Chain out;
        out.closed = is_closed();
        const std::size_t n = forward.size() + backward.size();
        out.vertices.reserve(n + 1);
        out.members.reserve(n);
        const auto add = [&out](const Oriented& o) {
            out.vertices.push_back({o.start.x, o.start.y, 0.0, 0.0, o.bulge});
            out.members.push_back(o.index);
        };
        std::for_each(backward.rbegin(), backward.rend(), add);
        std::for_each(forward.begin(), forward.end(), add);
        if (!out.closed) out.vertices.push_back({forward.back().end.x, forward.back().end.y, 0.0, 0.0, 0.0});
        chains.push_back(std::move(out));
    }
    return chains;
}

} // namespace pelmio::pline_edit
