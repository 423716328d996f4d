#include "modules/geom/dim_autosize/core_extent.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace pelmio::dim_autosize {
namespace {

/// A finite double as an unsigned number in the order of the values (−0
/// just below +0), so that doubles sort by their bits.
std::uint64_t order_key(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

double from_order_key(std::uint64_t key) {
    return std::bit_cast<double>((key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key);
}

struct Span1D {
    std::uint64_t lo_key = 0;
    double hi = 0.0;
};

} // namespace

std::vector<AxisRun> merge_runs(const std::vector<Box>& boxes, int axis) {
    std::vector<AxisRun> runs;
    if (boxes.empty()) return runs;
    const auto lo = static_cast<std::size_t>(axis), hi = static_cast<std::size_t>(axis + 2);
    // The lower ends go into buckets by the top bits of their order keys, so
    // a bucket's ends all lie above those of the buckets before it. A bucket
    // whose ends all lie within what the buckets before it reach starts no
    // run and only widens the current one: only the others need their
    // intervals in order. On a drawing whose boxes overlap, that is few.
    std::uint64_t min_key = UINT64_MAX, max_key = 0;
    for (const Box& b : boxes) {
        const std::uint64_t k = order_key(b[lo]);
        min_key = std::min(min_key, k);
        max_key = std::max(max_key, k);
    }
    constexpr int BUCKET_BITS = 15;
    int shift = 0;
    while (((max_key - min_key) >> shift) >= (std::uint64_t{1} << BUCKET_BITS)) ++shift;
    const std::size_t buckets = static_cast<std::size_t>((max_key - min_key) >> shift) + 1;
    const auto bucket_of = [&](std::uint64_t key) { return static_cast<std::size_t>((key - min_key) >> shift); };
    struct Bucket {
        std::size_t count = 0;
        std::uint64_t max_lo = 0;
        double max_hi = -INFINITY;
        /// Where its intervals start among those to be sorted; SIZE_MAX when they need no order.
        std::size_t at = SIZE_MAX;
    };
    std::vector<Bucket> table(buckets);
    for (const Box& b : boxes) {
        const std::uint64_t k = order_key(b[lo]);
        Bucket& t = table[bucket_of(k)];
        ++t.count;
        t.max_lo = std::max(t.max_lo, k);
        t.max_hi = std::max(t.max_hi, b[hi]);
    }
    double reach = -INFINITY;
    bool first = true;
    std::size_t ordered = 0;
    for (Bucket& t : table) {
        if (t.count == 0) continue;
        if (first || from_order_key(t.max_lo) > reach) {
            t.at = ordered;
            ordered += t.count;
        }
        first = false;
        reach = std::max(reach, t.max_hi);
    }
    std::vector<Span1D> spans(ordered);
    for (const Box& b : boxes) {
        const std::uint64_t k = order_key(b[lo]);
        Bucket& t = table[bucket_of(k)];
        if (t.at != SIZE_MAX) spans[t.at++] = {k, b[hi]};
    }
    std::size_t end = 0;
    for (const Bucket& t : table) {
        if (t.count == 0) continue;
        if (t.at == SIZE_MAX) {
            runs.back().hi = std::max(runs.back().hi, t.max_hi);
            continue;
        }
        const auto first_span = spans.begin() + static_cast<std::ptrdiff_t>(end);
        end += t.count;
        const auto last_span = spans.begin() + static_cast<std::ptrdiff_t>(end);
        std::sort(first_span, last_span, [](const Span1D& x, const Span1D& y) { return x.lo_key < y.lo_key; });
        for (auto it = first_span; it != last_span; ++it) {
            const double a = from_order_key(it->lo_key);
            if (runs.empty() || a > runs.back().hi) runs.push_back({a, it->hi});
            else runs.back().hi = std::max(runs.back().hi, it->hi);
        }
    }
    return runs;
}

std::array<double, 3> quartiles(std::vector<double> v) {
    const std::size_t n = v.size();
    const auto at = [n](double f) { return static_cast<std::size_t>(std::floor(f * static_cast<double>(n - 1))); };
    const std::array<std::size_t, 3> ks{at(0.25), at(0.5), at(0.75)};
    std::array<double, 3> out{};
    // Many values: the top 16 bits of each value's order key (sign, exponent
    // and the first bits of the mantissa) tell which narrow bucket each
    // quartile falls in; only those buckets are then searched. Values packed
    // into one bucket take the plain selection below.
    constexpr std::size_t MANY = std::size_t{1} << 14;
    if (n >= MANY) {
        std::vector<std::uint32_t> count(std::size_t{1} << 16, 0);
        for (double x : v) ++count[order_key(x) >> 48];
        std::array<std::size_t, 3> bucket{}, rank{};
        std::size_t below = 0, widest = 0;
        for (std::size_t b = 0, q = 0; b < count.size() && q < 3; ++b) {
            while (q < 3 && ks[q] < below + count[b]) {
                bucket[q] = b;
                rank[q] = ks[q] - below;
                widest = std::max<std::size_t>(widest, count[b]);
                ++q;
            }
            below += count[b];
        }
        if (widest <= n / 8) {
            // Quartiles that fall in one bucket share the values gathered for the first of them.
            std::array<std::size_t, 3> slot{0, 1, 2};
            for (std::size_t q = 1; q < 3; ++q)
                for (std::size_t p = 0; p < q; ++p)
                    if (bucket[p] == bucket[q]) {
                        slot[q] = slot[p];
                        break;
                    }
            std::array<std::vector<double>, 3> in;
            for (std::size_t q = 0; q < 3; ++q)
                if (slot[q] == q) in[q].reserve(count[bucket[q]]);
            for (double x : v) {
                const std::size_t b = order_key(x) >> 48;
                for (std::size_t q = 0; q < 3; ++q)
                    if (slot[q] == q && b == bucket[q]) in[q].push_back(x);
            }
            for (std::size_t q = 0; q < 3; ++q) {
                std::vector<double>& values = in[slot[q]];
                std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank[q]), values.end());
                out[q] = values[rank[q]];
            }
            return out;
        }
    }
    // The median splits the values; each quartile is then selected within its side only.
    const auto k1 = static_cast<std::ptrdiff_t>(ks[0]), k2 = static_cast<std::ptrdiff_t>(ks[1]),
               k3 = static_cast<std::ptrdiff_t>(ks[2]);
    std::nth_element(v.begin(), v.begin() + k2, v.end());
    if (k1 < k2) std::nth_element(v.begin(), v.begin() + k1, v.begin() + k2);
    if (k3 > k2) std::nth_element(v.begin() + k2 + 1, v.begin() + k3, v.end());
    return {v[ks[0]], v[ks[1]], v[ks[2]]};
}

namespace {

/// The run holding `c`; between two runs the nearer one, the lower on a tie.
std::size_t run_of(const std::vector<AxisRun>& runs, double c) {
    std::size_t best = 0;
    double best_d = INFINITY;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (c >= runs[i].lo && c <= runs[i].hi) return i;
        const double d = std::min(std::abs(c - runs[i].lo), std::abs(c - runs[i].hi));
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
};

/// Widens the span over neighbouring runs whose gap is at most `tol`; true when it grew.
bool extend(Span& s, const std::vector<AxisRun>& runs, double tol) {
    bool grew = false;
    while (s.first > 0 && runs[s.first].lo - runs[s.first - 1].hi <= tol) {
        --s.first;
        grew = true;
    }
    while (s.last + 1 < runs.size() && runs[s.last + 1].lo - runs[s.last].hi <= tol) {
        ++s.last;
        grew = true;
    }
    return grew;
}

} // namespace

std::optional<std::pair<Box, Box>> core_extent(const std::vector<Box>& input) {
    const auto usable = [](const Box& b) {
        return std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); }) && b[0] <= b[2] && b[1] <= b[3];
    };
    // Usually every box is usable: the list is then read as it is, not copied.
    std::vector<Box> kept;
    const bool all_usable = std::all_of(input.begin(), input.end(), usable);
    if (!all_usable) std::copy_if(input.begin(), input.end(), std::back_inserter(kept), usable);
    const std::vector<Box>& boxes = all_usable ? input : kept;
    if (boxes.size() < CORE_MIN_N) return std::nullopt;

    std::vector<double> cx(boxes.size()), cy(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        cx[i] = (boxes[i][0] + boxes[i][2]) / 2.0;
        cy[i] = (boxes[i][1] + boxes[i][3]) / 2.0;
    }
    const auto [qx1, mx, qx3] = quartiles(std::move(cx));
    const auto [qy1, my, qy3] = quartiles(std::move(cy));
    const double spread = std::max(qx3 - qx1, qy3 - qy1);

    const std::vector<AxisRun> rx = merge_runs(boxes, 0), ry = merge_runs(boxes, 1);
    Span sx{run_of(rx, mx), run_of(rx, mx)}, sy{run_of(ry, my), run_of(ry, my)};
    double tol = 0.0;
    for (;;) {
        const double width = rx[sx.last].hi - rx[sx.first].lo;
        const double height = ry[sy.last].hi - ry[sy.first].lo;
        tol = CORE_GAP_K * std::max({width, height, spread});
        const bool gx = extend(sx, rx, tol);
        const bool gy = extend(sy, ry, tol);
        if (!gx && !gy) break;
    }

    const Box rect{rx[sx.first].lo, ry[sy.first].lo, rx[sx.last].hi, ry[sy.last].hi};
    std::optional<Box> body;
    for (const Box& b : boxes) {
        if (b[0] < rect[0] || b[1] < rect[1] || b[2] > rect[2] || b[3] > rect[3]) continue;
        if (!body) {
            body = b;
            continue;
        }
        (*body)[0] = std::min((*body)[0], b[0]);
        (*body)[1] = std::min((*body)[1], b[1]);
        (*body)[2] = std::max((*body)[2], b[2]);
        (*body)[3] = std::max((*body)[3], b[3]);
    }
    if (!body) return std::nullopt;
    const Box fence{rect[0] - tol, rect[1] - tol, rect[2] + tol, rect[3] + tol};
    return std::pair{*body, fence};
}

bool touches(const Box& box, const Box& fence) {
    return box[0] <= fence[2] && box[2] >= fence[0] && box[1] <= fence[3] && box[3] >= fence[1];
}

std::optional<double> box_diagonal(const std::optional<Box>& box) {
    if (!box) return std::nullopt;
    const double d = std::hypot((*box)[2] - (*box)[0], (*box)[3] - (*box)[1]);
    if (!std::isfinite(d) || d <= 0) return std::nullopt;
    return d;
}

} // namespace pelmio::dim_autosize
