#include "modules/pdf/pdf_image_cleaner/page_filters.h"

#include <cmath>
#include <cstdint>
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

/// A kernel as the unit steps of its value: the sum of k[i] × x[i] over a
/// window equals the sum over the steps of ± the prefix sum (or, for a
/// running sum, the sample) at each step's place. A kernel of small integers
/// that rises and falls once has about twice its peak in steps where it has
/// dozens of taps.
struct Steps {
    std::vector<int> up;    ///< places counted positively, once per unit
    std::vector<int> down;  ///< places counted negatively, once per unit
};

/// The steps of `k`: at place j (0 to its length) the value k[j − 1] − k[j],
/// with k zero outside.
Steps steps_of(const std::vector<int>& k) {
    Steps s;
    const int n = static_cast<int>(k.size());
    for (int j = 0; j <= n; ++j) {
        const int before = j > 0 ? k[static_cast<std::size_t>(j - 1)] : 0;
        const int here = j < n ? k[static_cast<std::size_t>(j)] : 0;
        for (int u = 0; u < before - here; ++u) s.up.push_back(j);
        for (int u = 0; u < here - before; ++u) s.down.push_back(j);
    }
    return s;
}

/// Row `y` of the vertical sum (at most 255 × 256, so 16 bits of wrapping
/// arithmetic give it exactly) from row y − 1: the rows entering and leaving
/// at each step, for steps at places j of rows y − r − 1 + j.
void advance_column_sums(const cv::Mat& src, int y, int r, const Steps& steps, std::vector<std::uint16_t>& acc) {
    const int w = src.cols;
    std::vector<const std::uint8_t*> up, down;
    for (int j : steps.up) up.push_back(src.ptr<std::uint8_t>(reflect(y - r - 1 + j, src.rows)));
    for (int j : steps.down) down.push_back(src.ptr<std::uint8_t>(reflect(y - r - 1 + j, src.rows)));
    int x = 0;
#if CV_SIMD128
    for (; x + 16 <= w; x += 16) {
        cv::v_uint16x8 lo = cv::v_load(acc.data() + x), hi = cv::v_load(acc.data() + x + 8);
        for (const std::uint8_t* row : up) {
            cv::v_uint16x8 a, b;
            cv::v_expand(cv::v_load(row + x), a, b);
            lo = cv::v_add_wrap(lo, a);
            hi = cv::v_add_wrap(hi, b);
        }
        for (const std::uint8_t* row : down) {
            cv::v_uint16x8 a, b;
            cv::v_expand(cv::v_load(row + x), a, b);
            lo = cv::v_sub_wrap(lo, a);
            hi = cv::v_sub_wrap(hi, b);
        }
        cv::v_store(acc.data() + x, lo);
        cv::v_store(acc.data() + x + 8, hi);
    }
#endif
    for (; x < w; ++x) {
        auto v = static_cast<std::uint16_t>(acc[static_cast<std::size_t>(x)]);
        for (const std::uint8_t* row : up) v = static_cast<std::uint16_t>(v + row[x]);
        for (const std::uint8_t* row : down) v = static_cast<std::uint16_t>(v - row[x]);
        acc[static_cast<std::size_t>(x)] = v;
    }
}

/// One output row from its vertical sums: the horizontal sum through the
/// prefix sums of the row reflected at both ends, rounded from 65536ths.
void blur_row(const std::vector<std::uint16_t>& acc, int r, const Steps& steps, std::vector<std::uint32_t>& prefix,
              std::uint8_t* out) {
    const int w = static_cast<int>(acc.size());
    prefix.resize(static_cast<std::size_t>(w + 2 * r + 1));
    std::uint32_t sum = 0;
    prefix[0] = 0;
    for (int t = 0; t < w + 2 * r; ++t) {
        sum += acc[static_cast<std::size_t>(reflect(t - r, w))];
        prefix[static_cast<std::size_t>(t + 1)] = sum;
    }
    const std::uint32_t* p = prefix.data();
    int x = 0;
#if CV_SIMD128
    const cv::v_uint32x4 zero = cv::v_setzero_u32();
    for (; x + 16 <= w; x += 16) {
        cv::v_uint32x4 s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (int j : steps.up) {
            s0 += cv::v_load(p + x + j);
            s1 += cv::v_load(p + x + j + 4);
            s2 += cv::v_load(p + x + j + 8);
            s3 += cv::v_load(p + x + j + 12);
        }
        for (int j : steps.down) {
            s0 -= cv::v_load(p + x + j);
            s1 -= cv::v_load(p + x + j + 4);
            s2 -= cv::v_load(p + x + j + 8);
            s3 -= cv::v_load(p + x + j + 12);
        }
        cv::v_store(out + x, cv::v_pack(cv::v_rshr_pack<16>(s0, s1), cv::v_rshr_pack<16>(s2, s3)));
    }
#endif
    for (; x < w; ++x) {
        std::uint32_t s = 0;
        for (int j : steps.up) s += p[x + j];
        for (int j : steps.down) s -= p[x + j];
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
    const Steps steps = steps_of(kernel);
    // the vertical sums of row 0 in full, then each row's from the one before
    std::vector<std::uint16_t> acc(static_cast<std::size_t>(src.cols), 0);
    for (int i = 0; i < static_cast<int>(kernel.size()); ++i) {
        const std::uint8_t* row = src.ptr<std::uint8_t>(reflect(i - r, src.rows));
        const int weight = kernel[static_cast<std::size_t>(i)];
        for (int x = 0; x < src.cols; ++x)
            acc[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(acc[static_cast<std::size_t>(x)] + weight * row[x]);
    }
    std::vector<std::uint32_t> prefix;
    blur_row(acc, r, steps, prefix, out.ptr<std::uint8_t>(0));
    for (int y = 1; y < src.rows; ++y) {
        advance_column_sums(src, y, r, steps, acc);
        blur_row(acc, r, steps, prefix, out.ptr<std::uint8_t>(y));
    }
    return out;
}

} // namespace pelmio::pdf_image_cleaner
