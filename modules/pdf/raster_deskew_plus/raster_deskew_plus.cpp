#include "modules/pdf/raster_deskew_plus/raster_deskew_plus.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "dxf/math/angles.h"
#include "modules/pdf/vellumix_types/page_image.h"

namespace pelmio::raster_deskew_plus {

namespace {

// The probabilistic Hough transform follows a line only along its own angle
// steps: with whole degrees, a page skewed between two of them (1.5°) gave
// full-resolution segments shorter than the minimum length, so no vote and
// no levelling, and 2.5° was measured as 3. Half-degree steps (the vote's bin
// width) on a copy whose shorter side is at most 2000 px keep skews within a
// fifth of a degree (a tenth at whole degrees, slanted site boundaries and
// all) and cost less than whole degrees on the full page; a smaller copy is
// faster still but lets slanted lines pull the mean further.
constexpr int MEASURE_SIDE = 2000;
constexpr double HOUGH_STEP_DEG = 0.5;

/// Linear-interpolated percentile `q` (0 to 100) of sorted values.
double percentile_sorted(const std::vector<double>& sorted, double q) {
    const double pos = q / 100.0 * static_cast<double>(sorted.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - static_cast<double>(lo));
}

struct Vote {
    double angle;
    double length;
};

/// The votes within the interquartile fences, or all of them when fewer than
/// three would stay.
std::vector<Vote> without_outliers(const std::vector<Vote>& votes) {
    std::vector<double> sorted;
    for (const Vote& v : votes) sorted.push_back(v.angle);
    std::sort(sorted.begin(), sorted.end());
    const double q1 = percentile_sorted(sorted, 25.0);
    const double q3 = percentile_sorted(sorted, 75.0);
    const double lo = q1 - 1.5 * (q3 - q1);
    const double hi = q3 + 1.5 * (q3 - q1);
    std::vector<Vote> kept;
    for (const Vote& v : votes)
        if (v.angle >= lo && v.angle <= hi) kept.push_back(v);
    return kept.size() >= 3 ? kept : votes;
}

std::string number_text(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

std::optional<double> axis_vote(double atan2_deg, double max_angle_deg) {
    double a = atan2_deg;
    while (a > 90.0) a -= 180.0;
    while (a <= -90.0) a += 180.0;
    if (std::abs(a) <= max_angle_deg) return a;
    if (std::abs(a - 90.0) <= max_angle_deg) return a - 90.0;
    if (std::abs(a + 90.0) <= max_angle_deg) return a + 90.0;
    return std::nullopt;
}

SkewMeasure detect_skew_angle(const cv::Mat& image, double max_angle_deg, bool enable_aggressive) {
    cv::Mat grey = vellumix_types::grey_of(image);
    const int shorter = std::min(grey.rows, grey.cols);
    if (shorter > MEASURE_SIDE) {
        const double f = static_cast<double>(MEASURE_SIDE) / shorter;
        cv::Mat small;
        cv::resize(grey, small, cv::Size(), f, f, cv::INTER_AREA);
        grey = small;
    }
    cv::Mat edges;
    cv::Canny(grey, edges, 50, 150, 3);
    const int min_length = std::max(50, std::min(grey.rows, grey.cols) / 10);
    std::vector<cv::Vec4i> lines;
    cv::HoughLinesP(edges, lines, 1, HOUGH_STEP_DEG * dxf::DEG, 80, min_length, 10);
    std::vector<Vote> votes;
    for (const cv::Vec4i& l : lines) {
        const double dx = l[2] - l[0];
        const double dy = l[3] - l[1];
        if (const auto a = axis_vote(std::atan2(dy, dx) * dxf::RAD_TO_DEG, max_angle_deg))
            votes.push_back({*a, std::hypot(dx, dy)});
    }
    if (votes.empty()) return {};
    const std::size_t voting = votes.size();
    if (enable_aggressive) votes = without_outliers(votes);

    // 0.5° bins centred on the multiples of 0.5 from −max; the last edge is
    // the last one below max + 0.5, and the last bin holds its right edge
    std::vector<double> edge_list;
    for (int k = 0;; ++k) {
        const double e = -max_angle_deg - 0.25 + 0.5 * k;
        if (!(e < max_angle_deg + 0.5)) break;
        edge_list.push_back(e);
    }
    if (edge_list.size() < 2) return {};
    std::vector<std::size_t> counts(edge_list.size() - 1, 0);
    for (const Vote& v : votes) {
        if (v.angle < edge_list.front() || v.angle > edge_list.back()) continue;
        auto bin = static_cast<std::size_t>(std::upper_bound(edge_list.begin(), edge_list.end(), v.angle) -
                                            edge_list.begin()) - 1;
        counts[std::min(bin, counts.size() - 1)] += 1;
    }
    const auto peak_it = std::max_element(counts.begin(), counts.end());  // the first of equals
    if (*peak_it == 0) return {};
    const auto peak = static_cast<std::size_t>(peak_it - counts.begin());
    double angle = (edge_list[peak] + edge_list[peak + 1]) / 2.0;

    double confidence = voting >= 5 ? static_cast<double>(*peak_it) / static_cast<double>(voting) : 0.0;
    confidence = std::min(1.0, confidence * 1.5);

    std::size_t near = 0;
    double weight = 0.0;
    double weighted = 0.0;
    for (const Vote& v : votes) {
        if (std::abs(v.angle - angle) > 0.75) continue;
        ++near;
        weight += v.length;
        weighted += v.angle * v.length;
    }
    if (near >= 5 && weight > 0.0) angle = weighted / weight;
    return {std::clamp(angle, -max_angle_deg, max_angle_deg), confidence};
}

cv::Mat rotate_image(const cv::Mat& image, double angle_deg) {
    const cv::Point2f centre(static_cast<float>(image.cols) / 2.0f, static_cast<float>(image.rows) / 2.0f);
    const cv::Mat turn = cv::getRotationMatrix2D(centre, angle_deg, 1.0);
    cv::Mat out;
    cv::warpAffine(image, out, turn, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
    return out;
}

bool applies_rotation(const SkewMeasure& measure, double min_confidence) {
    return measure.confidence >= min_confidence && std::abs(measure.angle) >= 0.1;
}

DeskewResult deskew(const cv::Mat& image, double max_angle_deg, bool enable_aggressive, double min_confidence) {
    vellumix_types::require_image(image);
    if (!(max_angle_deg > 0.0))
        throw std::invalid_argument("max_angle_deg must be > 0, got " + number_text(max_angle_deg));
    const SkewMeasure m = detect_skew_angle(image, max_angle_deg, enable_aggressive);
    if (!applies_rotation(m, min_confidence)) return {image.clone(), m.angle, m.confidence};
    return {rotate_image(image, m.angle), m.angle, m.confidence};
}

} // namespace pelmio::raster_deskew_plus
