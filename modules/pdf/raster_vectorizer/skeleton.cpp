#include "modules/pdf/raster_vectorizer/skeleton.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/pdf_layers/pdf_layers.h"
#include "modules/pdf/raster_vectorizer/raster_result.h"
#include "modules/pdf/raster_vectorizer/stroke_restore.h"
#include "modules/pdf/thinning/thinning.h"
#include "modules/pdf/vellumix_pipeline/page_assessment.h"

namespace pelmio::raster_vectorizer {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_1(Clock::time_point since) {
    return std::round(std::chrono::duration<double>(Clock::now() - since).count() * 10.0) / 10.0;
}

// Adds to `counts` the length of every background run with ink on both sides
// along one line of `n` pixels, `at(i)` reading pixel i.
template <typename At>
void count_gaps(int n, At at, int lo, int hi, std::vector<std::int64_t>& counts) {
    int last_ink = -1;
    for (int i = 0; i < n; ++i) {
        if (!at(i)) continue;
        if (last_ink >= 0) {
            const int gap = i - last_ink - 1;
            if (gap >= lo && gap <= hi) ++counts[static_cast<std::size_t>(gap)];
        }
        last_ink = i;
    }
}

// A border of the skeleton as an open polyline simplified within `eps`. A
// border is a closed walk whose first and last points are neighbours, so the
// chord between them says nothing of its shape: simplified against it, the
// border of a lone straight stroke lies wholly on that chord's line and
// collapses to a point. The walk is cut at the point farthest from its start
// and each half simplified on its own.
std::vector<cv::Point> border_polyline(const std::vector<cv::Point>& border, double eps) {
    if (border.size() < 3) return border;
    std::size_t far = 0;
    double far_d2 = -1;
    for (std::size_t i = 0; i < border.size(); ++i) {
        const cv::Point d = border[i] - border[0];
        const double d2 = static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y;
        if (d2 > far_d2) {
            far_d2 = d2;
            far = i;
        }
    }
    std::vector<cv::Point> out, back;
    cv::approxPolyDP(std::vector<cv::Point>(border.begin(), border.begin() + static_cast<std::ptrdiff_t>(far) + 1),
                     out, eps, false);
    if (far + 1 < border.size()) {
        cv::approxPolyDP(std::vector<cv::Point>(border.begin() + static_cast<std::ptrdiff_t>(far), border.end()),
                         back, eps, false);
        out.insert(out.end(), back.begin() + 1, back.end());
    }
    return out;
}

cv::Mat ink_of(const cv::Mat& gray) {
    cv::Mat ink;
    cv::compare(gray, INK_THRESHOLD, ink, cv::CMP_LT);
    return ink / 255;
}

} // namespace

std::pair<int, int> wall_gap_band(double px_to_mm, int lo_px, int hi_px) {
    if (!(px_to_mm > 0)) return {lo_px, hi_px};
    const int lo = std::max(lo_px, static_cast<int>(std::floor(40.0 / px_to_mm)));
    const int hi = std::min(hi_px, static_cast<int>(std::ceil(400.0 / px_to_mm)));
    return lo < hi ? std::pair{lo, hi} : std::pair{lo_px, hi_px};
}

std::pair<int, nlohmann::json> estimate_wall_close_px(const cv::Mat& ink, double px_to_mm, int lo_px, int hi_px,
                                                      int default_px) {
    const auto [lo, hi] = wall_gap_band(px_to_mm, lo_px, hi_px);
    std::vector<std::int64_t> counts(static_cast<std::size_t>(hi) + 2, 0);
    const int row_step = std::max(1, ink.rows / 400);
    const int col_step = std::max(1, ink.cols / 400);
    for (int r = 0; r < ink.rows; r += row_step) {
        const std::uint8_t* row = ink.ptr<std::uint8_t>(r);
        count_gaps(ink.cols, [row](int i) { return row[i] != 0; }, lo, hi, counts);
    }
    for (int c = 0; c < ink.cols; c += col_step)
        count_gaps(ink.rows, [&ink, c](int i) { return ink.at<std::uint8_t>(i, c) != 0; }, lo, hi, counts);
    std::int64_t total = 0;
    for (const std::int64_t n : counts) total += n;

    const auto fallback = [&] {
        return std::pair{default_px, nlohmann::json{{"wall_gap_mode_px", 0},
                                                    {"wall_close_auto_px", default_px},
                                                    {"wall_gap_samples", total},
                                                    {"wall_close_fallback", true}}};
    };
    if (total < 100) return fallback();
    const auto count_at = [&](int i) {
        return i >= 0 && i < static_cast<int>(counts.size()) ? counts[static_cast<std::size_t>(i)] : 0;
    };
    const auto sm = [&](int i) { return count_at(i - 1) + 2 * count_at(i) + count_at(i + 1); };
    // Anti-aliasing and dash noise make short gaps fall off steadily: skip that start.
    int i = lo;
    while (i + 1 <= hi && sm(i + 1) <= sm(i)) ++i;
    if (i >= hi) return fallback();
    int mode = i;
    for (int j = i; j <= hi; ++j)
        if (sm(j) > sm(mode)) mode = j;
    if (count_at(mode) < 30) return fallback();
    int k = std::clamp(mode + 4, 7, 41);
    if (k % 2 == 0) ++k;
    return {k, nlohmann::json{{"wall_gap_mode_px", mode},
                              {"wall_close_auto_px", k},
                              {"wall_gap_samples", total},
                              {"wall_close_fallback", false}}};
}

StructureInk masked_structure_ink(const cv::Mat& gray) {
    StructureInk out;
    out.ink_before = ink_of(gray);
    // The mask reads and whitens a grey page as it would the same page in
    // three equal channels, without tripling the page in memory.
    auto [masked, removed] = vellumix_pipeline::mask_text_components(gray);
    auto [ink, restored] = restore_wavy_strokes(out.ink_before, ink_of(masked));
    out.ink = std::move(ink);
    out.stats = {{"text_removed", removed}, {"wavy_restored", restored}};
    return out;
}

std::pair<std::vector<dxf::Segment>, nlohmann::json> skeleton_segments_from_image(
    const cv::Mat& gray, double px_to_mm, int wall_close_px, double approx_eps_px, double min_seg_px,
    const pdf_vectorizer::ProgressCallback& progress) {
    const Clock::time_point start = Clock::now();
    const auto cancelled = [&](const char* message, int percent) { return progress && progress(message, percent); };
    const auto stop = [] { return std::pair{std::vector<dxf::Segment>{}, nlohmann::json{{"cancelled", true}}}; };
    nlohmann::json stats;

    if (cancelled("文字を除去中...", 5)) return stop();
    StructureInk structure = masked_structure_ink(gray);
    cv::Mat ink = structure.ink;
    stats["skeleton_text_removed"] = structure.stats["text_removed"];
    stats["wavy_restored"] = structure.stats["wavy_restored"];

    const int ink_count = cv::countNonZero(ink);
    if (ink_count > 0) {
        // Hairline drawings lose most of their ink to one erosion; thicken
        // them first, or the closing fuses nothing and the thinning breaks them.
        cv::Mat eroded;
        const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});
        cv::erode(ink, eroded, square);
        const double survival = cv::countNonZero(eroded) / static_cast<double>(ink_count);
        stats["thin_line_survival"] = std::round(survival * 1000.0) / 1000.0;
        if (survival < 0.28) {
            cv::dilate(ink, ink, square);
            stats["thin_line_dilated"] = true;
        }
    }
    if (wall_close_px <= 0) {
        auto [k, estimate] = estimate_wall_close_px(ink, px_to_mm);
        wall_close_px = k;
        stats.update(estimate);
    }
    stats["skeleton_wall_close_px"] = wall_close_px;

    if (cancelled("壁を融合中...", 20)) return stop();
    cv::Mat fused;
    cv::morphologyEx(ink * 255, fused, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, {wall_close_px, wall_close_px}));
    cv::Mat half;
    cv::resize(fused, half, {std::max(2, gray.cols / 2), std::max(2, gray.rows / 2)}, 0, 0, cv::INTER_AREA);
    cv::Mat half_ink;
    cv::compare(half, 127, half_ink, cv::CMP_GT);

    if (cancelled("中線を抽出中... (数秒かかります)", 35)) return stop();
    const cv::Mat skeleton = thinning::zhang_suen_thin(half_ink);
    stats["skeleton_thin_sec"] = seconds_1(start);

    if (cancelled("線分化中...", 80)) return stop();
    std::vector<std::vector<cv::Point>> borders;
    cv::findContours(skeleton, borders, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    std::vector<dxf::Segment> segments;
    const double h = gray.rows;
    const auto mm = [&](const cv::Point& p) { return dxf::Vec2{2.0 * p.x * px_to_mm, (h - 2.0 * p.y) * px_to_mm}; };
    for (const std::vector<cv::Point>& border : borders) {
        const std::vector<cv::Point> poly = border_polyline(border, approx_eps_px);
        for (std::size_t i = 1; i < poly.size(); ++i) {
            // a border runs along both sides of a one-pixel stroke; the
            // duplicate merge folds the two runs afterwards
            if (2.0 * std::hypot(poly[i].x - poly[i - 1].x, poly[i].y - poly[i - 1].y) < min_seg_px) continue;
            segments.push_back({mm(poly[i - 1]), mm(poly[i])});
        }
    }
    stats["skeleton_segments"] = segments.size();
    stats["skeleton_total_sec"] = seconds_1(start);
    return {std::move(segments), std::move(stats)};
}

int nearest_lineweight(double width_mm) { return pdf_layers::nearest_lineweight(width_mm, VALID_LINEWEIGHTS); }

bool prim_in_border_band(std::span<const dxf::Vec2> points, double w, double h) {
    const double band = BORDER_BAND_FRAC * std::min(w, h);
    return std::none_of(points.begin(), points.end(), [&](const dxf::Vec2& p) {
        return band < p.x && p.x < w - band && band < p.y && p.y < h - band;
    });
}

} // namespace pelmio::raster_vectorizer
