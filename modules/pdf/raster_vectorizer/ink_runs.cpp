#include "modules/pdf/raster_vectorizer/ink_runs.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace pelmio::raster_vectorizer {

InkLabelling label_ink_runs(const cv::Mat& mask) {
    if (!mask.empty() && mask.type() != CV_8UC1)
        throw std::invalid_argument("label_ink_runs: an ink mask is one channel of bytes");
    InkLabelling out;
    std::vector<InkRun>& runs = out.runs;
    std::vector<int>& parent = out.component;
    const auto root = [&](int i) {
        while (parent[static_cast<std::size_t>(i)] != i) {
            int& p = parent[static_cast<std::size_t>(i)];
            p = parent[static_cast<std::size_t>(p)];
            i = p;
        }
        return i;
    };
    // A run joins every run of the row above that it touches, diagonally
    // too; the earlier run stays the root.
    std::size_t above = 0, above_end = 0;
    for (int r = 0; r < mask.rows; ++r) {
        const std::uint8_t* m = mask.ptr<std::uint8_t>(r);
        const std::size_t row_start = runs.size();
        int c = 0;
        while (c < mask.cols) {
            // Paper is skipped eight bytes at a time.
            while (c + 8 <= mask.cols) {
                std::uint64_t word;
                std::memcpy(&word, m + c, sizeof word);
                if (word) break;
                c += 8;
            }
            while (c < mask.cols && !m[c]) ++c;
            if (c == mask.cols) break;
            const int from = c;
            while (c < mask.cols && m[c]) ++c;
            const int id = static_cast<int>(runs.size());
            runs.push_back({r, from, c});
            parent.push_back(id);
            // Runs above that end before this one's reach are passed for good.
            while (above < above_end && runs[above].to < from) ++above;
            for (std::size_t k = above; k < above_end && runs[k].from <= c; ++k) {
                const int a = root(static_cast<int>(k)), b = root(id);
                if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
            }
        }
        above = row_start;
        above_end = runs.size();
    }

    // Each component measured from its runs, numbered as its root run comes.
    std::vector<InkComponent>& parts = out.components;
    std::vector<int> index(runs.size(), -1);
    std::vector<std::uint64_t> sum_x, sum_y;
    std::vector<std::pair<int, int>> first_block;
    for (std::size_t i = 0; i < runs.size(); ++i) parent[i] = root(static_cast<int>(i));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const InkRun& run = runs[i];
        int& k = index[static_cast<std::size_t>(parent[i])];
        if (k < 0) {
            k = static_cast<int>(parts.size());
            parts.push_back({run.from, run.row, run.to - 1, run.row, 0, 0.0, 0.0});
            sum_x.push_back(0);
            sum_y.push_back(0);
            first_block.push_back({INT_MAX, INT_MAX});
        }
        const auto at = static_cast<std::size_t>(k);
        InkComponent& part = parts[at];
        const auto n = static_cast<std::uint64_t>(run.to - run.from);
        part.left = std::min(part.left, run.from);
        part.right = std::max(part.right, run.to - 1);
        part.bottom = run.row;
        part.area += run.to - run.from;
        // The columns from..to−1 sum to n · (from + to − 1) / 2, a whole number.
        sum_x[at] += n * static_cast<std::uint64_t>(run.from + run.to - 1) / 2;
        sum_y[at] += n * static_cast<std::uint64_t>(run.row);
        first_block[at] = std::min(first_block[at], std::make_pair(run.row / 2, run.from / 2));
        parent[i] = k;
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
        parts[k].cx = static_cast<double>(sum_x[k]) / parts[k].area;
        parts[k].cy = static_cast<double>(sum_y[k]) / parts[k].area;
    }
    // OpenCV numbers components by the first block of two by two pixels
    // (pair of rows, then pair of columns) they meet; a block holds one
    // component at most, so the order is whole.
    std::vector<std::size_t> order(parts.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return first_block[a] < first_block[b]; });
    std::vector<int> renumber(parts.size());
    std::vector<InkComponent> ordered;
    ordered.reserve(parts.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        renumber[order[k]] = static_cast<int>(k);
        ordered.push_back(parts[order[k]]);
    }
    parts = std::move(ordered);
    for (int& k : parent) k = renumber[static_cast<std::size_t>(k)];
    return out;
}

} // namespace pelmio::raster_vectorizer
