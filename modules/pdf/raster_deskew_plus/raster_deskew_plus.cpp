#include "modules/pdf/raster_deskew_plus/raster_deskew_plus.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "dxf/io/buffers.h"
#include "dxf/math/angles.h"
#include "modules/pdf/vellumix_types/area_average.h"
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
constexpr int HOUGH_THRESHOLD = 80;
constexpr int HOUGH_MAX_GAP = 10;
// A segment's end-to-end angle stays within a degree of the corridor it was
// followed along (one pixel over at least 50), so corridors up to this far
// beyond the voting limit still find every line that can vote.
constexpr double CORRIDOR_MARGIN_DEG = 2.0;
constexpr int FIXED_SHIFT = 16;

/// The progressive probabilistic Hough transform (edge pixels taken in a
/// random order, each voting until a corridor reaches the threshold, which is
/// then followed across gaps and its pixels taken out) with the corridors
/// limited to those within `window_deg` of horizontal or vertical. Only such
/// lines can vote on the skew, and every edge pixel casts one vote per
/// corridor angle, so leaving out the slanted two thirds of the half-degree
/// steps leaves out two thirds of the work. A kept segment takes back one
/// vote for each of its pixels, also those not drawn yet: the pixels beside a
/// stepped edge that its corridor missed then cannot add up to a second,
/// shorter copy of it. Segments are (x1, y1, x2, y2) in pixels. Within 45°
/// of its axis a corridor one step wide holds at most two pixels a column
/// (or row), so a cell counts, up or down, at most twice the longer side:
/// `Count` may be 16 bits wide up to 16,383 pixels. Every edge pixel's
/// votes land on rows far apart in the accumulator; a table half the size,
/// in huge pages, misses the caches and the address translation less.
template <typename Count>
std::vector<cv::Vec4i> axis_hough_segments(const cv::Mat& edges, double window_deg, int min_length) {
    const int w = edges.cols;
    const int h = edges.rows;
    std::vector<int> cos_q;  // the corridors' normals in 16.16 fixed point
    std::vector<int> sin_q;
    const int steps = static_cast<int>(std::lround(180.0 / HOUGH_STEP_DEG));
    for (int n = 0; n < steps; ++n) {
        const double theta = n * HOUGH_STEP_DEG;  // the normal's angle; a level line's is 90°
        const double off_axis = std::min({theta, std::abs(theta - 90.0), 180.0 - theta});
        if (off_axis > window_deg) continue;
        cos_q.push_back(static_cast<int>(std::lround(std::cos(theta * dxf::DEG) * (1 << FIXED_SHIFT))));
        sin_q.push_back(static_cast<int>(std::lround(std::sin(theta * dxf::DEG) * (1 << FIXED_SHIFT))));
    }
    const auto angles = static_cast<int>(cos_q.size());
    const int rho_offset = w + h;
    const auto rhos = static_cast<std::size_t>(2 * rho_offset + 1);
    std::vector<Count> acc;
    acc.reserve(static_cast<std::size_t>(angles) * rhos);
    dxf::prefer_huge_pages(acc.data(), acc.capacity() * sizeof(Count));
    acc.resize(static_cast<std::size_t>(angles) * rhos, 0);
    const auto cell = [&](int k, int x, int y) -> Count& {
        const std::int64_t r = std::int64_t{x} * cos_q[k] + std::int64_t{y} * sin_q[k] + (1 << (FIXED_SHIFT - 1));
        return acc[static_cast<std::size_t>(k) * rhos + static_cast<std::size_t>((r >> FIXED_SHIFT) + rho_offset)];
    };

    // 1 for an edge pixel not yet taken out by a segment
    cv::Mat state = vellumix_types::fresh_image({w, h}, CV_8U);
    std::vector<cv::Point> points;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* e = edges.ptr<std::uint8_t>(y);
        std::uint8_t* s = state.ptr<std::uint8_t>(y);
        for (int x = 0; x < w; ++x) {
            s[x] = e[x] != 0 ? 1 : 0;
            if (e[x] != 0) points.emplace_back(x, y);
        }
    }

    // The random order, drawn first (a fixed seed, so a page always gives the
    // same segments) and taken from the back: the shuffle's scattered reads
    // and writes overlap when nothing waits on them.
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    for (std::size_t left = points.size(); left > 0; --left) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        std::swap(points[static_cast<std::size_t>(seed >> 33) % left], points[left - 1]);
    }
    std::vector<cv::Vec4i> segments;
    constexpr std::size_t AHEAD = 16;  // points whose flag is fetched while this one votes
    for (std::size_t left = points.size(); left > 0; --left) {
        if (left > AHEAD) {
            const cv::Point next = points[left - 1 - AHEAD];
            __builtin_prefetch(state.ptr<std::uint8_t>(next.y) + next.x);
        }
        const cv::Point p = points[left - 1];
        if (state.at<std::uint8_t>(p) == 0) continue;
        int best = 0;
        int best_k = -1;
        for (int k = 0; k < angles; ++k) {
            const int votes = ++cell(k, p.x, p.y);
            if (votes > best) {
                best = votes;
                best_k = k;
            }
        }
        if (best < HOUGH_THRESHOLD) continue;

        // Along the corridor through p: the direction is the normal turned a
        // quarter, stepped one pixel at a time on its longer axis.
        const int dir_x = -sin_q[best_k];
        const int dir_y = cos_q[best_k];
        const bool x_major = std::abs(dir_x) > std::abs(dir_y);
        int step_x = 0;
        int step_y = 0;
        if (x_major) {
            step_x = dir_x > 0 ? 1 : -1;
            step_y = static_cast<int>(std::lround(static_cast<double>(dir_y) * (1 << FIXED_SHIFT) / std::abs(dir_x)));
        } else {
            step_y = dir_y > 0 ? 1 : -1;
            step_x = static_cast<int>(std::lround(static_cast<double>(dir_x) * (1 << FIXED_SHIFT) / std::abs(dir_y)));
        }
        const auto walk = [&](int side, auto&& on_pixel) {
            // x_major: x in whole pixels, y in fixed point; else the other way
            int a = x_major ? p.x : p.y;
            int b = ((x_major ? p.y : p.x) << FIXED_SHIFT) + (1 << (FIXED_SHIFT - 1));
            const int da = (x_major ? step_x : step_y) * side;
            const int db = (x_major ? step_y : step_x) * side;
            for (;; a += da, b += db) {
                const int x = x_major ? a : b >> FIXED_SHIFT;
                const int y = x_major ? b >> FIXED_SHIFT : a;
                if (x < 0 || x >= w || y < 0 || y >= h) break;
                if (!on_pixel(x, y)) break;
            }
        };
        cv::Point ends[2] = {p, p};
        for (int side = 0; side < 2; ++side) {
            int gap = 0;
            walk(side == 0 ? 1 : -1, [&](int x, int y) {
                if (state.at<std::uint8_t>(y, x) != 0) {
                    gap = 0;
                    ends[side] = {x, y};
                } else if (++gap > HOUGH_MAX_GAP) {
                    return false;
                }
                return true;
            });
        }
        const bool long_enough =
            std::abs(ends[1].x - ends[0].x) >= min_length || std::abs(ends[1].y - ends[0].y) >= min_length;

        // The corridor's pixels up to its ends are taken out; those of a kept
        // segment take a vote back.
        for (int side = 0; side < 2; ++side) {
            walk(side == 0 ? 1 : -1, [&](int x, int y) {
                std::uint8_t& s = state.at<std::uint8_t>(y, x);
                if (s != 0) {
                    if (long_enough)
                        for (int k = 0; k < angles; ++k) --cell(k, x, y);
                    s = 0;
                }
                return !(x == ends[side].x && y == ends[side].y);
            });
        }
        if (long_enough) segments.emplace_back(ends[0].x, ends[0].y, ends[1].x, ends[1].y);
    }
    return segments;
}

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
        grey = vellumix_types::area_average(grey, f);
    }
    cv::Mat edges;
    cv::Canny(grey, edges, 50, 150, 3);
    const int min_length = std::max(50, std::min(grey.rows, grey.cols) / 10);
    const double window = std::min(max_angle_deg + CORRIDOR_MARGIN_DEG, 45.0);
    const std::vector<cv::Vec4i> lines =
        2 * std::max(edges.cols, edges.rows) <= std::numeric_limits<std::int16_t>::max()
            ? axis_hough_segments<std::int16_t>(edges, window, min_length)
            : axis_hough_segments<std::int32_t>(edges, window, min_length);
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
    cv::Mat out = vellumix_types::fresh_image(image.size(), image.type());
    cv::warpAffine(image, out, turn, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
    return out;
}

bool applies_rotation(const SkewMeasure& measure, double min_confidence) {
    return measure.confidence >= min_confidence && std::abs(measure.angle) >= 0.1;
}

namespace {

/// The skew of a checked image and, when it applies, the image turned back;
/// an empty image when it does not.
DeskewResult measure_and_turn(const cv::Mat& image, double max_angle_deg, bool enable_aggressive,
                              double min_confidence) {
    vellumix_types::require_image(image);
    if (!(max_angle_deg > 0.0))
        throw std::invalid_argument("max_angle_deg must be > 0, got " + number_text(max_angle_deg));
    const vellumix_types::HugePagesForImages huge_pages;
    const SkewMeasure m = detect_skew_angle(image, max_angle_deg, enable_aggressive);
    if (!applies_rotation(m, min_confidence)) return {cv::Mat(), m.angle, m.confidence};
    return {rotate_image(image, m.angle), m.angle, m.confidence};
}

} // namespace

DeskewResult deskew(const cv::Mat& image, double max_angle_deg, bool enable_aggressive, double min_confidence) {
    DeskewResult d = measure_and_turn(image, max_angle_deg, enable_aggressive, min_confidence);
    if (d.image.empty()) d.image = image.clone();
    return d;
}

DeskewResult deskew(cv::Mat&& image, double max_angle_deg, bool enable_aggressive, double min_confidence) {
    DeskewResult d = measure_and_turn(image, max_angle_deg, enable_aggressive, min_confidence);
    if (d.image.empty()) d.image = std::move(image);
    return d;
}

} // namespace pelmio::raster_deskew_plus
