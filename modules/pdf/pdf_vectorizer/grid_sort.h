#pragma once
// The grid arithmetic the end-point snap and the gap merge share: cells of a
// coordinate, items bucketed by cell, large scratch buffers and a stable radix
// sort of packed cell keys.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

#include "dxf/io/buffers.h"

namespace pelmio::pdf_vectorizer::grid {

// std::floor and std::nearbyint (in the default rounding) without a call into
// the maths library, which -O2 on plain x86-64 makes for each: the passes ask
// for millions. Every double of magnitude 2^52 or more is whole already, and
// so are infinities; NaN goes through unchanged.
inline double floor_of(double v) {
    constexpr double WHOLE = 4503599627370496.0;  // 2^52
    if (!(std::abs(v) < WHOLE)) return v;
    const auto t = static_cast<double>(static_cast<std::int64_t>(v));
    return t > v ? t - 1 : t;
}
inline double nearest_of(double v) {
    constexpr double WHOLE = 4503599627370496.0;  // 2^52
    if (!(std::abs(v) < WHOLE)) return v;
    // adding and taking away 2^52 rounds to the nearest whole, halves to even
    return std::copysign(std::abs(v) + WHOLE - WHOLE, v);
}

// The grid coordinate of a value; false for one no grid cell can hold (not
// finite, or so far out that the cell number would not fit).
inline bool cell_coord(double v, double side, std::int64_t& out) {
    const double f = floor_of(v / side);
    if (!(std::abs(f) < 4e18)) return false;
    out = static_cast<std::int64_t>(f);
    return true;
}

// Items bucketed by cell: the members of cell c are order[start[c] .. start[c + 1]),
// in the order they were added.
struct CellBuckets {
    std::vector<int> start;
    std::vector<int> order;

    CellBuckets(const std::vector<int>& cell_of_item, std::size_t cell_count) : start(cell_count + 1, 0) {
        for (const int c : cell_of_item) {
            if (c >= 0) ++start[static_cast<std::size_t>(c) + 1];
        }
        std::partial_sum(start.begin(), start.end(), start.begin());
        order.resize(static_cast<std::size_t>(start.back()));
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < cell_of_item.size(); ++i) {
            const int c = cell_of_item[i];
            if (c >= 0) order[static_cast<std::size_t>(fill[static_cast<std::size_t>(c)]++)] = static_cast<int>(i);
        }
    }
    std::span<const int> members(int c) const {
        return {order.data() + start[static_cast<std::size_t>(c)],
                static_cast<std::size_t>(start[static_cast<std::size_t>(c) + 1] - start[static_cast<std::size_t>(c)])};
    }
};

// `n` values in a vector whose room is asked for in huge pages first: the
// buffers here hold millions of points, and faulting fresh memory in page by
// page costs more than the work done in it.
template <typename T>
void fresh_buffer(std::vector<T>& v, std::size_t n, const T& value = T{}) {
    v.clear();
    v.reserve(n);
    dxf::prefer_huge_pages(v.data(), v.capacity() * sizeof(T));
    v.assign(n, value);
}

// Sorts `keys` (and `items` with them) by the low `bits` bits of the key,
// keeping the order of equal keys: sixteen bits a pass, so a page's cells
// sort in two to four passes over memory instead of a comparison sort's twenty.
// `keys_out` and `items_out` are the scratch room, left holding nothing useful.
template <typename Key>
void radix_sort(std::vector<Key>& keys, std::vector<std::uint32_t>& items, std::vector<Key>& keys_out,
                std::vector<std::uint32_t>& items_out, int bits) {
    constexpr int DIGIT = 16;
    constexpr std::size_t BUCKETS = std::size_t{1} << DIGIT;
    fresh_buffer(keys_out, keys.size());
    fresh_buffer(items_out, items.size());
    std::vector<std::size_t> count(BUCKETS);
    for (int shift = 0; shift < bits; shift += DIGIT) {
        std::fill(count.begin(), count.end(), 0);
        for (const Key k : keys) ++count[(k >> shift) & (BUCKETS - 1)];
        if (std::find(count.begin(), count.end(), keys.size()) != count.end()) continue;  // one digit for all
        std::size_t sum = 0;
        for (std::size_t& c : count) {
            const std::size_t here = c;
            c = sum;
            sum += here;
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::size_t at = count[(keys[i] >> shift) & (BUCKETS - 1)]++;
            keys_out[at] = keys[i];
            items_out[at] = items[i];
        }
        keys.swap(keys_out);
        items.swap(items_out);
    }
}

} // namespace pelmio::pdf_vectorizer::grid
