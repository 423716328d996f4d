#include "modules/pdf/vellumix_types/ink_runs.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace pelmio::vellumix_types {

InkLabelling label_ink_runs(const cv::Mat& mask) {
    if (!mask.empty() && mask.type() != CV_8UC1)
        throw std::invalid_argument("label_ink_runs: an ink mask is one channel of bytes");
    std::vector<InkRun> runs;
    for (int r = 0; r < mask.rows; ++r) {
        const std::uint8_t* m = mask.ptr<std::uint8_t>(r);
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
            runs.push_back({r, from, c});
        }
    }
    return label_runs(std::move(runs));
}

std::vector<InkRun> dilate_runs(const std::vector<InkRun>& runs, int width, cv::Size size) {
    // A run's dilation is a run in each of the three rows about it, widened
    // by width − 1 − width/2 columns to the left and width/2 to the right.
    const int anchor = width / 2;
    std::vector<InkRun> grown;
    grown.reserve(3 * runs.size());
    for (const InkRun& run : runs) {
        const int from = std::max(0, run.from - (width - 1 - anchor)), to = std::min(size.width, run.to + anchor);
        for (int r = std::max(0, run.row - 1); r <= std::min(size.height - 1, run.row + 1); ++r) grown.push_back({r, from, to});
    }
    std::sort(grown.begin(), grown.end(),
              [](const InkRun& a, const InkRun& b) { return a.row != b.row ? a.row < b.row : a.from < b.from; });
    // Stretches of a row that overlap or meet are one run of the page.
    std::vector<InkRun> out;
    for (const InkRun& run : grown) {
        if (!out.empty() && out.back().row == run.row && run.from <= out.back().to) out.back().to = std::max(out.back().to, run.to);
        else out.push_back(run);
    }
    return out;
}

InkLabelling label_runs(std::vector<InkRun> runs_in) {
    InkLabelling out;
    std::vector<InkRun>& runs = out.runs;
    runs = std::move(runs_in);
    std::vector<int>& parent = out.component;
    parent.resize(runs.size());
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
    std::size_t above = 0, above_end = 0, row_start = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const InkRun& run = runs[i];
        if (i == 0 || run.row != runs[i - 1].row) {
            // The row above is the one just passed only when no row lies between.
            const bool next_row = i > 0 && run.row == runs[i - 1].row + 1;
            above = next_row ? row_start : i;
            above_end = i;
            row_start = i;
        }
        const int id = static_cast<int>(i);
        parent[i] = id;
        // Runs above that end before this one's reach are passed for good.
        while (above < above_end && runs[above].to < run.from) ++above;
        for (std::size_t k = above; k < above_end && runs[k].from <= run.to; ++k) {
            const int a = root(static_cast<int>(k)), b = root(id);
            if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
        }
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

} // namespace pelmio::vellumix_types
