#include "modules/pdf/pdf_image_cleaner/image_ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "dxf/math/angles.h"
#include "modules/pdf/pdf_image_cleaner/page_filters.h"
#include "modules/pdf/vellumix_types/page_image.h"

namespace pelmio::pdf_image_cleaner {

namespace {

// The probabilistic Hough transform follows a line only along its angle
// steps, and a page's lines must run a fifth of its shorter side: with
// half-degree steps on the full page, skews between two steps found fewer
// than five such lines (0.8° and -1.2° measured 0) or lines along the
// neighbouring step (1.3° measured 2, 7.3° measured 8). Quarter-degree steps
// on a copy whose shorter side is at most 1000 px stay within an eighth of a
// degree, at a third of the full page's cost.
constexpr int SKEW_MEASURE_SIDE = 1000;
constexpr double SKEW_STEP_DEG = 0.25;

// Below this many pixels the colour table's zeroed pages (up to 64 MB, one
// touched per colour at worst) cost more than converting every pixel.
constexpr std::size_t COLOUR_TABLE_MIN_PIXELS = std::size_t{1} << 19;

std::array<std::uint64_t, 256> histogram(const cv::Mat& values, const cv::Mat& mask) {
    std::array<std::uint64_t, 256> h{};
    CV_Assert(values.type() == CV_8UC1 && (mask.empty() || (mask.type() == CV_8UC1 && mask.size() == values.size())));
    for (int r = 0; r < values.rows; ++r) {
        const std::uint8_t* v = values.ptr<std::uint8_t>(r);
        const std::uint8_t* m = mask.empty() ? nullptr : mask.ptr<std::uint8_t>(r);
        for (int c = 0; c < values.cols; ++c)
            if (m == nullptr || m[c] != 0) ++h[v[c]];
    }
    return h;
}

/// The value at position `k` (from 0) of the sorted values.
int nth_value(const std::array<std::uint64_t, 256>& h, std::uint64_t k) {
    std::uint64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += h[static_cast<std::size_t>(v)];
        if (seen > k) return v;
    }
    return 255;
}

std::uint64_t total(const std::array<std::uint64_t, 256>& h) {
    std::uint64_t n = 0;
    for (std::uint64_t c : h) n += c;
    return n;
}

/// Linear-interpolated percentile `q` of the values counted in `h`; 0 for none.
double percentile_of(const std::array<std::uint64_t, 256>& h, double q) {
    const std::uint64_t n = total(h);
    if (n == 0) return 0.0;
    const double pos = q / 100.0 * static_cast<double>(n - 1);
    const auto lo = static_cast<std::uint64_t>(std::floor(pos));
    const int a = nth_value(h, lo);
    const int b = nth_value(h, std::min(lo + 1, n - 1));
    return a + (b - a) * (pos - static_cast<double>(lo));
}

double median_of(const std::array<std::uint64_t, 256>& h) { return percentile_of(h, 50.0); }

} // namespace

double percentile_u8(const cv::Mat& values, double q, const cv::Mat& mask) {
    return percentile_of(histogram(values, mask), q);
}

double median_u8(const cv::Mat& values, const cv::Mat& mask) { return percentile_u8(values, 50.0, mask); }

namespace {

/// The table that moves a and b of every LAB pixel by the paper's cast: with
/// the paper's median a and b, a yellowish b (above 128) is lowered by
/// trunc(b − 128) and an a off 128 moved by trunc(a − 128).
cv::Mat paper_shift_table(const std::array<std::uint64_t, 256>& a_hist, const std::array<std::uint64_t, 256>& b_hist) {
    const double b_paper = median_of(b_hist);
    const double a_paper = median_of(a_hist);
    const int b_shift = b_paper > 128.0 ? -static_cast<int>(b_paper - 128.0) : 0;
    const int a_shift = a_paper != 128.0 ? -static_cast<int>(a_paper - 128.0) : 0;
    cv::Mat shift(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i)
        shift.at<cv::Vec3b>(0, i) = cv::Vec3b(static_cast<std::uint8_t>(i), cv::saturate_cast<std::uint8_t>(i + a_shift),
                                              cv::saturate_cast<std::uint8_t>(i + b_shift));
    return shift;
}

/// The conversions over every pixel: for images too small to repay the
/// colour table's pages.
NeutralPage neutralize_each_pixel(const cv::Mat& image) {
    cv::Mat lab;
    cv::cvtColor(image, lab, cv::COLOR_BGR2Lab);
    // one pass for L, one for a and b over the paper: the planes are not split
    std::array<std::uint64_t, 256> l_hist{};
    for (int r = 0; r < lab.rows; ++r) {
        const auto* px = lab.ptr<cv::Vec3b>(r);
        for (int c = 0; c < lab.cols; ++c) ++l_hist[px[c][0]];
    }
    const double l70 = percentile_of(l_hist, 70.0);
    std::array<std::uint64_t, 256> a_hist{};
    std::array<std::uint64_t, 256> b_hist{};
    for (int r = 0; r < lab.rows; ++r) {
        const auto* px = lab.ptr<cv::Vec3b>(r);
        for (int c = 0; c < lab.cols; ++c)
            if (px[c][0] >= l70) {
                ++a_hist[px[c][1]];
                ++b_hist[px[c][2]];
            }
    }
    cv::LUT(lab, paper_shift_table(a_hist, b_hist), lab);
    NeutralPage page;
    cv::cvtColor(lab, page.image, cv::COLOR_Lab2BGR);
    cv::cvtColor(page.image, lab, cv::COLOR_BGR2Lab);
    cv::extractChannel(lab, page.lightness, 0);
    return page;
}

} // namespace

NeutralPage lab_b_neutralize_with_lightness(const cv::Mat& image) {
    CV_Assert(image.type() == CV_8UC3);
    if (image.total() < COLOUR_TABLE_MIN_PIXELS) return neutralize_each_pixel(image);
    // Every step is a function of the pixel's own colour, and a scanned page
    // holds far fewer colours than pixels (the old A3 scan: 17 million
    // pixels), so the LAB conversions there, back and once more for the new
    // lightness run over each colour once, weighted by its count, and the
    // page is then mapped through the answers. The table is allocated zeroed
    // by the system, so only the pages of colours that occur are touched; a
    // colour's place interleaves the bits of its three channels, so that
    // colours near each other share pages (a noisy paper's spread of shades
    // touched a third as many pages as with the channels one after the
    // other) and a page of pixels stays in the cache.
    constexpr std::size_t COLOURS = std::size_t{1} << 24;
    const std::unique_ptr<std::uint32_t, decltype(&std::free)> table(
        static_cast<std::uint32_t*>(std::calloc(COLOURS, sizeof(std::uint32_t))), &std::free);
    if (!table) throw std::bad_alloc();
    // each channel's bits already at their places in the key
    static const std::array<std::array<std::uint32_t, 256>, 3> spread = [] {
        std::array<std::array<std::uint32_t, 256>, 3> t{};
        for (std::uint32_t v = 0; v < 256; ++v)
            for (int bit = 0; bit < 8; ++bit)
                for (int ch = 0; ch < 3; ++ch) t[static_cast<std::size_t>(ch)][v] |= ((v >> bit) & 1u) << (3 * bit + 2 - ch);
        return t;
    }();
    const auto key = [](const cv::Vec3b& px) { return spread[0][px[0]] | spread[1][px[1]] | spread[2][px[2]]; };
    std::vector<std::uint32_t> keys;
    std::vector<cv::Vec3b> found;
    for (int r = 0; r < image.rows; ++r) {
        const auto* px = image.ptr<cv::Vec3b>(r);
        for (int c = 0; c < image.cols; ++c) {
            const std::uint32_t k = key(px[c]);
            if (table.get()[k]++ == 0) {
                keys.push_back(k);
                found.push_back(px[c]);
            }
        }
    }
    const auto n = static_cast<int>(keys.size());
    const cv::Mat colours(1, n, CV_8UC3, found.data());
    cv::Mat lab;
    cv::cvtColor(colours, lab, cv::COLOR_BGR2Lab);
    // the paper: the pixels whose L is at least the 70th percentile
    std::array<std::uint64_t, 256> l_hist{};
    for (int i = 0; i < n; ++i) l_hist[lab.at<cv::Vec3b>(0, i)[0]] += table.get()[keys[static_cast<std::size_t>(i)]];
    const double l70 = percentile_of(l_hist, 70.0);
    std::array<std::uint64_t, 256> a_hist{};
    std::array<std::uint64_t, 256> b_hist{};
    for (int i = 0; i < n; ++i) {
        const cv::Vec3b px = lab.at<cv::Vec3b>(0, i);
        if (px[0] < l70) continue;
        const std::uint32_t count = table.get()[keys[static_cast<std::size_t>(i)]];
        a_hist[px[1]] += count;
        b_hist[px[2]] += count;
    }
    cv::LUT(lab, paper_shift_table(a_hist, b_hist), lab);
    cv::Mat neutral_colours;
    cv::cvtColor(lab, neutral_colours, cv::COLOR_Lab2BGR);
    cv::Mat neutral_lab;
    cv::cvtColor(neutral_colours, neutral_lab, cv::COLOR_BGR2Lab);
    for (int i = 0; i < n; ++i) {
        const cv::Vec3b bgr = neutral_colours.at<cv::Vec3b>(0, i);
        table.get()[keys[static_cast<std::size_t>(i)]] = static_cast<std::uint32_t>(bgr[0]) |
                                                         static_cast<std::uint32_t>(bgr[1]) << 8 |
                                                         static_cast<std::uint32_t>(bgr[2]) << 16 |
                                                         static_cast<std::uint32_t>(neutral_lab.at<cv::Vec3b>(0, i)[0]) << 24;
    }

    NeutralPage page{cv::Mat(image.size(), CV_8UC3), cv::Mat(image.size(), CV_8UC1)};
    for (int r = 0; r < image.rows; ++r) {
        const auto* px = image.ptr<cv::Vec3b>(r);
        auto* out = page.image.ptr<cv::Vec3b>(r);
        std::uint8_t* l = page.lightness.ptr<std::uint8_t>(r);
        for (int c = 0; c < image.cols; ++c) {
            const std::uint32_t v = table.get()[key(px[c])];
            out[c] = cv::Vec3b(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16));
            l[c] = static_cast<std::uint8_t>(v >> 24);
        }
    }
    return page;
}

cv::Mat lab_b_neutralize(const cv::Mat& image) {
    if (image.channels() != 3) return image.clone();
    return lab_b_neutralize_with_lightness(image).image;
}

cv::Mat normalize_division(const cv::Mat& image, int kernel_size) {
    if (image.channels() > 1) {
        std::vector<cv::Mat> ch;
        cv::split(image, ch);
        for (cv::Mat& c : ch) c = normalize_division(c, kernel_size);
        cv::Mat out;
        cv::merge(ch, out);
        return out;
    }
    cv::Mat background;
    cv::morphologyEx(image, background, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kernel_size, kernel_size)));
    background = gaussian_blur_u8(background, 15);
    // every (background, pixel) pair answered once: a division per pixel
    // costs more than the blur on a whole page
    static const std::vector<std::uint8_t> quotient = [] {
        std::vector<std::uint8_t> t(256 * 256);
        for (int bg = 0; bg < 256; ++bg)
            for (int v = 0; v < 256; ++v)
                t[static_cast<std::size_t>(bg * 256 + v)] = static_cast<std::uint8_t>(
                    std::min(static_cast<double>(v) / std::max(bg, 1) * 255.0, 255.0));
        return t;
    }();
    // the quotient over the background, which nothing reads again
    for (int r = 0; r < image.rows; ++r) {
        const std::uint8_t* p = image.ptr<std::uint8_t>(r);
        std::uint8_t* bg = background.ptr<std::uint8_t>(r);
        for (int c = 0; c < image.cols; ++c) bg[c] = quotient[static_cast<std::size_t>(bg[c]) * 256 + p[c]];
    }
    return background;
}

cv::Mat gamma_correction(const cv::Mat& image, double gamma) {
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        table.at<std::uint8_t>(i) = static_cast<std::uint8_t>(255.0 * std::pow(i / 255.0, 1.0 / gamma));
    cv::Mat out;
    cv::LUT(image, table, out);
    return out;
}

double fold_to_axis(double angle_deg) {
    double a = std::fmod(angle_deg, 90.0);
    if (a < 0.0) a += 90.0;
    if (a >= 90.0) a -= 90.0;
    if (a > 45.0) a -= 90.0;
    return a;
}

double detect_skew_angle(const cv::Mat& image) {
    vellumix_types::require_image(image);
    cv::Mat grey = vellumix_types::grey_of(image).clone();
    const int shorter = std::min(grey.rows, grey.cols);
    if (shorter > SKEW_MEASURE_SIDE) {
        const double f = static_cast<double>(SKEW_MEASURE_SIDE) / shorter;
        cv::resize(grey, grey, cv::Size(), f, f, cv::INTER_AREA);
    }
    if (cv::mean(grey)[0] > 127.0) cv::bitwise_not(grey, grey);  // lines bright
    cv::GaussianBlur(grey, grey, cv::Size(3, 3), 0);
    cv::Mat edges;
    cv::Canny(grey, edges, 50, 150, 3);
    const int min_length = std::max(100, static_cast<int>(std::floor(0.2 * std::min(grey.rows, grey.cols))));
    std::vector<cv::Vec4i> lines;
    cv::HoughLinesP(edges, lines, 1, SKEW_STEP_DEG * dxf::DEG, 100, min_length, 20);
    if (lines.size() < 5) return 0.0;
    std::vector<double> folded;
    folded.reserve(lines.size());
    for (const cv::Vec4i& l : lines) {
        const int dx = l[2] - l[0];
        const int dy = l[3] - l[1];
        const double angle = dx == 0 ? 90.0 : std::atan2(dy, dx) * dxf::RAD_TO_DEG;
        folded.push_back(fold_to_axis(angle));
    }
    std::sort(folded.begin(), folded.end());
    const std::size_t n = folded.size();
    return n % 2 == 1 ? folded[n / 2] : (folded[n / 2 - 1] + folded[n / 2]) / 2.0;
}

cv::Mat rotate_image(const cv::Mat& image, double angle_deg) {
    if (std::abs(angle_deg) < 0.001) return image.clone();
    const double w = image.cols;
    const double h = image.rows;
    const cv::Point2f centre(static_cast<float>(w / 2.0), static_cast<float>(h / 2.0));
    cv::Mat turn = cv::getRotationMatrix2D(centre, angle_deg, 1.0);
    const double cos_a = std::abs(turn.at<double>(0, 0));
    const double sin_a = std::abs(turn.at<double>(0, 1));
    const int new_w = static_cast<int>(h * sin_a + w * cos_a);
    const int new_h = static_cast<int>(h * cos_a + w * sin_a);
    turn.at<double>(0, 2) += new_w / 2.0 - centre.x;
    turn.at<double>(1, 2) += new_h / 2.0 - centre.y;
    cv::Mat out;
    cv::warpAffine(image, out, turn, cv::Size(new_w, new_h), cv::INTER_CUBIC, cv::BORDER_CONSTANT,
                   cv::Scalar::all(255));
    return out;
}

} // namespace pelmio::pdf_image_cleaner
