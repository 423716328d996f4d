#include "modules/pdf/pdf_image_cleaner/page_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace pelmio::pdf_image_cleaner {

namespace {

/// OpenCV's 8-bit Gaussian kernel of `sigma`, in 256ths, with its zero tails
/// dropped; empty when the library did not blur as an integer kernel in
/// 256ths. It is read off the library's own blur of a bright line of 255
/// across identical rows: the rows' weights sum to 256 there, so each output
/// is round(255 × k / 256), which is k for every k under 128.
std::vector<int> integer_gaussian_kernel(double sigma) {
    const int reach = static_cast<int>(std::ceil(4.0 * sigma)) + 1;
    cv::Mat probe = cv::Mat::zeros(3, 2 * reach + 1, CV_8UC1);
    probe.col(reach).setTo(255);
    cv::Mat blurred;
    cv::GaussianBlur(probe, blurred, cv::Size(), sigma);
    std::vector<int> k(blurred.ptr<std::uint8_t>(1), blurred.ptr<std::uint8_t>(1) + blurred.cols);
    int sum = 0;
    for (std::size_t i = 0; i < k.size(); ++i) {
        sum += k[i];
        if (k[i] >= 128 || k[i] != k[k.size() - 1 - i]) return {};
    }
    // the outermost pixels stay dark when the kernel fits inside the probe
    if (sum != 256 || k.front() != 0) return {};
    std::size_t first = 0;
    while (k[first] == 0) ++first;
    return std::vector<int>(k.begin() + static_cast<std::ptrdiff_t>(first),
                            k.end() - static_cast<std::ptrdiff_t>(first));
}

/// Reflects an index about the first and last element (the library's default
/// border) for indices at most one length outside.
int reflect(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

/// Places of a sum, each counted once per unit of its weight.
struct Terms {
    std::vector<int> plus;
    std::vector<int> minus;
};

/// A kernel k split as u + e for summing: u rises and falls once, so a
/// window's sum of u × x is a running sum (or a difference of prefix sums)
/// updated at the few places where u changes, its `steps`; the small
/// remainder e is added tap by tap, its `taps`. OpenCV spreads the kernel's
/// rounding over its taps (σ 15: 83 taps of 0 to 7 that rise and fall 36
/// units, against 25 terms split this way).
struct SplitKernel {
    std::vector<int> rising;  ///< u
    Terms steps;              ///< at place j (0 to the length), u[j − 1] − u[j], u zero outside
    Terms taps;               ///< at place i, k[i] − u[i]
};

/// Splits a symmetric kernel with the fewest terms: over the values u may
/// take from the centre outwards without rising, each costs a unit per step
/// (twice its peak in all) and per unit of remainder.
SplitKernel split_kernel(const std::vector<int>& k) {
    const int r = static_cast<int>(k.size()) / 2;
    const int top = *std::max_element(k.begin(), k.end());
    const auto at = [&](int i) { return k[static_cast<std::size_t>(r + i)]; };
    // cost[i][v]: the fewest terms for the centre out to i with u at i equal to v
    std::vector<std::vector<int>> cost(static_cast<std::size_t>(r + 1), std::vector<int>(static_cast<std::size_t>(top + 1)));
    for (int v = 0; v <= top; ++v) cost[0][static_cast<std::size_t>(v)] = 2 * v + std::abs(at(0) - v);
    for (int i = 1; i <= r; ++i) {
        int best = std::numeric_limits<int>::max();
        for (int v = top; v >= 0; --v) {
            best = std::min(best, cost[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(v)]);
            cost[static_cast<std::size_t>(i)][static_cast<std::size_t>(v)] = best + 2 * std::abs(at(i) - v);
        }
    }
    std::vector<int> half(static_cast<std::size_t>(r + 1));
    const auto& last = cost[static_cast<std::size_t>(r)];
    int v = static_cast<int>(std::min_element(last.begin(), last.end()) - last.begin());
    for (int i = r; i >= 0; --i) {
        // the cheapest value at i not below the one chosen further out
        if (i < r) {
            const auto& row = cost[static_cast<std::size_t>(i)];
            v = static_cast<int>(std::min_element(row.begin() + v, row.end()) - row.begin());
        }
        half[static_cast<std::size_t>(i)] = v;
    }
    SplitKernel split;
    const int n = 2 * r + 1;
    split.rising.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) split.rising[static_cast<std::size_t>(i)] = half[static_cast<std::size_t>(std::abs(i - r))];
    const auto add = [](Terms& t, int place, int weight) {
        for (int u = 0; u < weight; ++u) t.plus.push_back(place);
        for (int u = 0; u < -weight; ++u) t.minus.push_back(place);
    };
    for (int j = 0; j <= n; ++j) {
        const int before = j > 0 ? split.rising[static_cast<std::size_t>(j - 1)] : 0;
        const int here = j < n ? split.rising[static_cast<std::size_t>(j)] : 0;
        add(split.steps, j, before - here);
    }
    for (int i = 0; i < n; ++i) add(split.taps, i, k[static_cast<std::size_t>(i)] - split.rising[static_cast<std::size_t>(i)]);
    return split;
}

/// The rows of `src` at the places of `terms`, shifted by `shift` and reflected.
std::pair<std::vector<const std::uint8_t*>, std::vector<const std::uint8_t*>> rows_of(const cv::Mat& src,
                                                                                     const Terms& terms, int shift) {
    std::pair<std::vector<const std::uint8_t*>, std::vector<const std::uint8_t*>> rows;
    for (int j : terms.plus) rows.first.push_back(src.ptr<std::uint8_t>(reflect(shift + j, src.rows)));
    for (int j : terms.minus) rows.second.push_back(src.ptr<std::uint8_t>(reflect(shift + j, src.rows)));
    return rows;
}

/// Row `y` of the vertical sums (at most 255 × 256, so 16 bits of wrapping
/// arithmetic give them exactly): the running sum of the rising part moved
/// on from row y − 1 by the rows entering and leaving at its steps, then the
/// remainder's rows added into `sums`.
void column_sums(const cv::Mat& src, int y, int r, const SplitKernel& split, std::vector<std::uint16_t>& running,
                 std::vector<std::uint16_t>& sums) {
    const int w = src.cols;
    const auto [up, down] = rows_of(src, split.steps, y - r - 1);
    const auto [more, less] = rows_of(src, split.taps, y - r);
    std::uint16_t* acc = running.data();
    std::uint16_t* out = sums.data();
    int x = 0;
#if CV_SIMD128
    for (; x + 16 <= w; x += 16) {
        cv::v_uint16x8 lo = cv::v_load(acc + x), hi = cv::v_load(acc + x + 8);
        const auto add = [&](const std::uint8_t* from) {
            cv::v_uint16x8 a, b;
            cv::v_expand(cv::v_load(from), a, b);
            lo = cv::v_add_wrap(lo, a);
            hi = cv::v_add_wrap(hi, b);
        };
        const auto sub = [&](const std::uint8_t* from) {
            cv::v_uint16x8 a, b;
            cv::v_expand(cv::v_load(from), a, b);
            lo = cv::v_sub_wrap(lo, a);
            hi = cv::v_sub_wrap(hi, b);
        };
        if (y > 0) {
            for (const std::uint8_t* row : up) add(row + x);
            for (const std::uint8_t* row : down) sub(row + x);
            cv::v_store(acc + x, lo);
            cv::v_store(acc + x + 8, hi);
        }
        for (const std::uint8_t* row : more) add(row + x);
        for (const std::uint8_t* row : less) sub(row + x);
        cv::v_store(out + x, lo);
        cv::v_store(out + x + 8, hi);
    }
#endif
    for (; x < w; ++x) {
        std::uint16_t v = acc[x];
        if (y > 0) {
            for (const std::uint8_t* row : up) v = static_cast<std::uint16_t>(v + row[x]);
            for (const std::uint8_t* row : down) v = static_cast<std::uint16_t>(v - row[x]);
            acc[x] = v;
        }
        for (const std::uint8_t* row : more) v = static_cast<std::uint16_t>(v + row[x]);
        for (const std::uint8_t* row : less) v = static_cast<std::uint16_t>(v - row[x]);
        out[x] = v;
    }
}

/// One output row from its vertical sums: the rising part's horizontal sum
/// through the prefix sums of the row reflected at both ends, the
/// remainder's taps on the reflected row itself, rounded from 65536ths.
void blur_row(const std::vector<std::uint16_t>& sums, int r, const SplitKernel& split, std::vector<std::uint32_t>& line,
              std::vector<std::uint32_t>& prefix, std::uint8_t* out) {
    const int w = static_cast<int>(sums.size());
    line.resize(static_cast<std::size_t>(w + 2 * r));
    prefix.resize(static_cast<std::size_t>(w + 2 * r + 1));
    std::uint32_t* e = line.data();
    std::uint32_t* p = prefix.data();
    const std::uint16_t* v = sums.data();
    p[0] = 0;
    for (int t = 0; t < r; ++t) p[t + 1] = p[t] + (e[t] = v[r - t]);
    int t = r;
#if CV_SIMD128
    // eight at a time: each half's running sum in two shifted adds, carried on
    cv::v_uint32x4 carry = cv::v_setall_u32(p[r]);
    for (; t + 8 <= r + w; t += 8) {
        cv::v_uint32x4 a, b;
        cv::v_expand(cv::v_load(v + t - r), a, b);
        cv::v_store(e + t, a);
        cv::v_store(e + t + 4, b);
        a += cv::v_rotate_left<1>(a);
        a += cv::v_rotate_left<2>(a);
        a += carry;
        carry = cv::v_broadcast_element<3>(a);
        b += cv::v_rotate_left<1>(b);
        b += cv::v_rotate_left<2>(b);
        b += carry;
        carry = cv::v_broadcast_element<3>(b);
        cv::v_store(p + t + 1, a);
        cv::v_store(p + t + 5, b);
    }
#endif
    for (; t < r + w; ++t) p[t + 1] = p[t] + (e[t] = v[t - r]);
    for (int t = r + w; t < w + 2 * r; ++t) p[t + 1] = p[t] + (e[t] = v[2 * w - 2 + r - t]);
    int x = 0;
#if CV_SIMD128
    for (; x + 16 <= w; x += 16) {
        cv::v_uint32x4 s0 = cv::v_setzero_u32(), s1 = s0, s2 = s0, s3 = s0;
        const auto add = [&](const std::uint32_t* from) {
            s0 += cv::v_load(from);
            s1 += cv::v_load(from + 4);
            s2 += cv::v_load(from + 8);
            s3 += cv::v_load(from + 12);
        };
        const auto sub = [&](const std::uint32_t* from) {
            s0 -= cv::v_load(from);
            s1 -= cv::v_load(from + 4);
            s2 -= cv::v_load(from + 8);
            s3 -= cv::v_load(from + 12);
        };
        for (int j : split.steps.plus) add(p + x + j);
        for (int j : split.steps.minus) sub(p + x + j);
        for (int i : split.taps.plus) add(e + x + i);
        for (int i : split.taps.minus) sub(e + x + i);
        cv::v_store(out + x, cv::v_pack(cv::v_rshr_pack<16>(s0, s1), cv::v_rshr_pack<16>(s2, s3)));
    }
#endif
    for (; x < w; ++x) {
        std::uint32_t s = 0;
        for (int j : split.steps.plus) s += p[x + j];
        for (int j : split.steps.minus) s -= p[x + j];
        for (int i : split.taps.plus) s += e[x + i];
        for (int i : split.taps.minus) s -= e[x + i];
        out[x] = static_cast<std::uint8_t>((s + (1u << 15)) >> 16);
    }
}

} // namespace

cv::Mat gaussian_blur_u8(const cv::Mat& src, double sigma) {
    CV_Assert(src.type() == CV_8UC1);
    const std::vector<int> kernel = integer_gaussian_kernel(sigma);
    const int r = static_cast<int>(kernel.size()) / 2;
    cv::Mat out;
    if (kernel.empty() || src.rows < 2 * r + 2 || src.cols < 2 * r + 2 || src.isSubmatrix()) {
        cv::GaussianBlur(src, out, cv::Size(), sigma);
        return out;
    }
    out.create(src.size(), CV_8UC1);
    const SplitKernel split = split_kernel(kernel);
    // the rising part's vertical sums of row 0 in full, then each row's from the one before
    std::vector<std::uint16_t> running(static_cast<std::size_t>(src.cols), 0);
    for (int i = 0; i < static_cast<int>(kernel.size()); ++i) {
        const std::uint8_t* row = src.ptr<std::uint8_t>(reflect(i - r, src.rows));
        const int weight = split.rising[static_cast<std::size_t>(i)];
        for (int x = 0; x < src.cols; ++x)
            running[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(running[static_cast<std::size_t>(x)] + weight * row[x]);
    }
    std::vector<std::uint16_t> sums(static_cast<std::size_t>(src.cols));
    std::vector<std::uint32_t> line;
    std::vector<std::uint32_t> prefix;
    for (int y = 0; y < src.rows; ++y) {
        column_sums(src, y, r, split, running, sums);
        blur_row(sums, r, split, line, prefix, out.ptr<std::uint8_t>(y));
    }
    return out;
}

void and_adaptive_threshold(const cv::Mat& src, int block_size, double c, cv::Mat& mask) {
    CV_Assert(src.type() == CV_8UC1 && mask.type() == CV_8UC1 && mask.size() == src.size());
    // rows per band: on the old A3 scan 64 took 154 to 197 ms, 128 and 256
    // 107 to 115 ms, 512 174 to 184 ms, the whole page 193 to 229 ms
    constexpr int BAND = 256;
    const int margin = block_size / 2;
    cv::Mat part;
    for (int y0 = 0; y0 < src.rows; y0 += BAND) {
        const int y1 = std::min(src.rows, y0 + BAND);
        const int from = std::max(0, y0 - margin);
        const int to = std::min(src.rows, y1 + margin);
        cv::adaptiveThreshold(src.rowRange(from, to), part, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY,
                              block_size, c);
        cv::Mat rows = mask.rowRange(y0, y1);
        cv::bitwise_and(rows, part.rowRange(y0 - from, y1 - from), rows);
    }
}

} // namespace pelmio::pdf_image_cleaner
