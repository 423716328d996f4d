/*
 * Paints redrawn geometry, given in millimetres with y up, back into page pixels and works out
 * what ink it fails to cover. unexplained_ink takes such a mask away from the ink,
 * residual_regions turns the remainder into boxes, and the text, arc and line functions each
 * examine the ink of one box. Pixel limits scale with `f`, so the same `f` has to go through a
 * whole check. Nothing is remembered between calls: a caller that draws in steps must keep the
 * DrawnGeometry counts together with the mask they describe.
 */
#include "modules/pdf/raster_redraw/residuals.h"
#include "modules/pdf/raster_redraw/perception.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "dxf/math/angles.h"

namespace pelmio::raster_redraw {
namespace {

/// Nearest integer, halves to the even one.
double pixel_round(double value) { return std::nearbyint(value); }

/// Farthest a drawn point or radius may lie from the page, in pixels: no
/// page the redraw handles comes near, and coordinates beyond it would lose
/// the precision that clipping needs.
constexpr double FAR_PX = 1e6;

/// Region lines within the perception's orthogonality tolerance of an axis
/// are straightened, as the perception's own lines are.
constexpr double STRAIGHTEN_TOL_DEG = ANGLE_ORTHO_TOL_DEG;

/// A region circle is sampled every 5°.
constexpr int ARC_SAMPLES = 72;
constexpr double ARC_STEP_DEG = 360.0 / ARC_SAMPLES;

/// 255 where the image is not zero, so masks of 0/1 and of 0/255 read alike.
cv::Mat ink_255(const cv::Mat& image) {
    // The full 0 to 255 range matters to the circle search, whose edge threshold of 120 a 0/1
    // image would not reach.
    cv::Mat out;
    cv::compare(image, 0, out, cv::CMP_NE);
    return out;
}

/// The part of the segment a–b inside [x0, x1] × [y0, y1] (Liang–Barsky);
/// false when none of it is.
bool clip_segment(dxf::Vec2& a, dxf::Vec2& b, double x0, double y0, double x1, double y1) {
    // t0 and t1 bound the visible part as fractions of the way from a to b. For (-10, 5) to (10,
    // 5) in a box 0 to 20 wide, the left side gives -10 / -20 = 0.5 for t0 and t1 stays 1, so the
    // part from (0, 5) to (10, 5) remains.
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this side, so dividing would be by zero: it is either
        // wholly outside, or the side sets no limit.
        if (p[k] == 0.0) {
            if (q[k] < 0.0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        // A negative p means the segment enters across this side, a positive one that it leaves.
        if (p[k] < 0.0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // Both ends are computed from the original a, which the next line overwrites.
    const dxf::Vec2 start = a;
    a = {start.x + t0 * dx, start.y + t0 * dy};
    b = {start.x + t1 * dx, start.y + t1 * dy};
    return true;
}

bool finite(const dxf::Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

/// The box clipped to the image; empty when it lies outside.
cv::Rect clipped(const cv::Rect& box, const cv::Mat& image) { return box & cv::Rect(0, 0, image.cols, image.rows); }

} // namespace

cv::Mat geometry_mask(const RedrawResult& res, cv::Size shape, double f) {
    // Negative sizes are cut to 0, so a degenerate shape gives an empty mask.
    if (shape.width <= 0 || shape.height <= 0) return cv::Mat::zeros(std::max(0, shape.height), std::max(0, shape.width), CV_8U);
    cv::Mat mask = cv::Mat::zeros(shape, CV_8U);
    draw_geometry(mask, res, f);
    return mask;
}

DrawnGeometry draw_geometry(cv::Mat& mask, const RedrawResult& res, double f, const DrawnGeometry& drawn) {
    // The counts cover skipped geometry too, so a stroke refused as not finite or too far off is
    // not tried again on the next call.
    const DrawnGeometry now{res.lines_mm.size(), res.circles_mm.size(), res.arcs_mm.size(), res.dims_mm.size()};
    if (mask.empty()) return now;
    const cv::Size shape = mask.size();
    // A scale that is zero, negative or not finite falls back to 1 mm per pixel, which keeps the
    // divisions below defined.
    const double s = res.scale_mm_per_px > 0.0 && std::isfinite(res.scale_mm_per_px) ? res.scale_mm_per_px : 1.0;
    const double top = shape.height * s;
    const int t = std::max(5, static_cast<int>(9.0 * f));
    // Paper y runs up from the bottom edge and pixel y down from the top: on a page 1000 px high
    // at 0.5 mm per px, y = 100 mm lands on row (500 - 100) / 0.5 = 800.
    const auto px = [&](const dxf::Vec2& p) { return dxf::Vec2{p.x / s, (top - p.y) / s}; };
    // The clip box is wider than the page by one stroke width, so a line running just outside the
    // edge still paints the half of its stroke that reaches in, and the cut ends stay off the
    // page.
    const auto segment = [&](const dxf::Vec2& p1, const dxf::Vec2& p2) {
        if (!finite(p1) || !finite(p2)) return;
        dxf::Vec2 a = px(p1), b = px(p2);
        const auto near = [](const dxf::Vec2& p) { return std::abs(p.x) <= FAR_PX && std::abs(p.y) <= FAR_PX; };
        if (!near(a) || !near(b)) return;
        // Clipped first: a stroke far off the page must not overflow the pixel grid.
        if (!clip_segment(a, b, -t, -t, shape.width + t, shape.height + t)) return;
        cv::line(mask, cv::Point(int(pixel_round(a.x)), int(pixel_round(a.y))),
                 cv::Point(int(pixel_round(b.x)), int(pixel_round(b.y))), 1, t);
    };
    // Circles and arcs are not clipped, only bounded by FAR_PX, which also keeps the conversions
    // to int in range. `at` and `radius` are set only when the result is true.
    const auto centre_radius = [&](const dxf::Vec2& c, double r, cv::Point& at, int& radius) {
        if (!finite(c) || !std::isfinite(r) || r <= 0.0) return false;
        const dxf::Vec2 p = px(c);
        const double rp = pixel_round(r / s);
        // Finite millimetres can still overflow when divided by a tiny scale, hence the second
        // check in pixels.
        if (!finite(p) || std::abs(p.x) > FAR_PX || std::abs(p.y) > FAR_PX || rp > FAR_PX) return false;
        at = cv::Point(int(pixel_round(p.x)), int(pixel_round(p.y)));
        radius = static_cast<int>(rp);
        return true;
    };
    for (std::size_t k = drawn.lines; k < now.lines; ++k) segment(res.lines_mm[k].line.a, res.lines_mm[k].line.b);
    for (std::size_t k = drawn.circles; k < now.circles; ++k) {
        const dxf::Circle& c = res.circles_mm[k];
        cv::Point at;
        int radius = 0;
        if (centre_radius(c.center, c.radius, at, radius)) cv::circle(mask, at, radius, 1, t);
    }
    for (std::size_t k = drawn.arcs; k < now.arcs; ++k) {
        const dxf::Arc& arc = res.arcs_mm[k].arc;
        cv::Point at;
        int radius = 0;
        if (!std::isfinite(arc.start) || !std::isfinite(arc.sweep)) continue;
        if (!centre_radius(arc.center, arc.radius, at, radius)) continue;
        // Angles become degrees with `from` at or below `to`, whichever way the arc turns: start
        // 90° with sweep -60° gives 30 to 90, drawn below as -90 to -30.
        const double from = (arc.sweep >= 0.0 ? arc.start : arc.start + arc.sweep) / dxf::DEG;
        const double to = from + std::abs(arc.sweep) / dxf::DEG;
        // Image angles turn clockwise (y down): the counter-clockwise arc
        // from a0 to a1 on paper runs from −a1 to −a0 in the image.
        cv::ellipse(mask, at, cv::Size(radius, radius), 0.0, -to, -from, 1, t);
    }
    for (std::size_t k = drawn.dims; k < now.dims; ++k) segment(res.dims_mm[k].p1, res.dims_mm[k].p2);
    return now;
}

cv::Mat unexplained_ink(const cv::Mat& ink, const cv::Mat& explained) {
    if (ink.size() != explained.size())
        throw std::invalid_argument("unexplained_ink: the ink and the explained mask differ in size");
    // OpenCV comparisons give 0 or 255, so the division brings the mask back to 0 and 1.
    cv::Mat left = (ink != 0) & (explained == 0);
    return left / 255;
}

cv::Mat close_in_place(const cv::Mat& mask, const cv::Mat& kernel) {
    // The erosion reads the mirrored kernel about the mirrored anchor: the
    // offsets the dilation reached, turned round.
    const cv::Point anchor(kernel.cols / 2, kernel.rows / 2);
    cv::Mat mirrored, out;
    cv::flip(kernel, mirrored, -1);
    cv::dilate(mask, out, kernel, anchor);
    // With a 4-wide kernel the anchor is 2 and the mirrored one 4 - 1 - 2 = 1. A pixel at column
    // 10 dilates to 9 to 12 and erodes back to 10; with anchor 2 in both steps it would end at 11.
    cv::erode(out, out, mirrored, cv::Point(kernel.cols - 1 - anchor.x, kernel.rows - 1 - anchor.y));
    return out;
}

std::vector<cv::Rect> residual_regions(const cv::Mat& residual, double f, int max_regions) {
    if (residual.empty() || max_regions <= 0) return {};
    // The kernel size sets how wide a gap is bridged: 9 px at f = 1, and never under 3.
    const int k = std::max(3, static_cast<int>(9.0 * f));
    const cv::Mat closed = close_in_place(ink_255(residual), cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)));
    struct Found {
        int area;
        cv::Rect box;
    };
    // The components in the order of OpenCV's labels, which the stable sort
    // keeps among equal areas.
    std::vector<Found> found;
    for (const InkComponent& part : ink_components(closed)) {
        const int area = part.area;
        // right and bottom are inclusive, so columns 10 to 14 make a width of 5.
        const cv::Rect box(part.left, part.top, part.right - part.left + 1, part.bottom - part.top + 1);
        // A region must pass both limits, at f = 0.5 an area of 100 and a longer side of 12.5 px.
        // The area is that of the closed mask, so filled gaps count.
        if (area < VERIFY_REGION_MIN_AREA * f * f || std::max(box.width, box.height) < 25.0 * f) continue;
        found.push_back({area, box});
    }
    // Sorting comes before the cut to max_regions, so the smallest regions are the ones lost.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.area > b.area; });
    std::vector<cv::Rect> out;
    for (std::size_t c = 0; c < found.size() && static_cast<int>(out.size()) < max_regions; ++c)
        out.push_back(found[c].box);
    return out;
}

bool looks_like_text(const cv::Mat& ink, const cv::Rect& box, double f) {
    const cv::Rect inside = clipped(box, ink);
    if (inside.empty()) return false;
    cv::Mat labels, stats, centroids;
    // Label 0 is the background, so it is taken off the count and the loop starts at 1.
    const int n = cv::connectedComponentsWithStats(ink_255(ink(inside)), labels, stats, centroids, 8, CV_32S) - 1;
    if (n < 3) return false;
    int character_like = 0;
    for (int c = 1; c <= n; ++c) {
        const int w = stats.at<int>(c, cv::CC_STAT_WIDTH), h = stats.at<int>(c, cv::CC_STAT_HEIGHT);
        if (std::max(w, h) >= 90.0 * f) return false;  // a line or a shape, not a character
        // Dots and dashes lower than 6 f are no characters but still count in n, so they weigh
        // against the region.
        if (h >= 6.0 * f && h <= 60.0 * f && w <= std::max(8 * h, 1)) ++character_like;
    }
    // With three components all must be character-like (2.1 needed), with four it takes three (2.8
    // needed).
    return character_like >= 0.7 * n;
}

std::pair<int, int> longest_hit_run(const std::vector<bool>& hits) {
    const int n = static_cast<int>(hits.size());
    int best_start = 0, best_len = 0;
    int k = 0;
    while (k < n) {
        if (!hits[k]) {
            ++k;
            continue;
        }
        // `last` moves only on a hit, so a trailing miss is not counted: hit, hit, miss, hit,
        // miss, miss gives length 4. The step limit keeps a full ring from counting a sample
        // twice.
        int last = 0, misses = 0;
        for (int step = 1; step < n; ++step) {
            // The index wraps, so a run may pass sample 0: hits on 60 to 71 and 0 to 10 first give
            // length 11 from 0, then 23 from 60, which wins.
            if (hits[(k + step) % n]) {
                last = step;
                misses = 0;
            } else if (++misses >= 2) {
                break;
            }
        }
        const int len = last + 1;
        if (len > best_len) {
            best_start = k;
            best_len = len;
        }
        k += std::max(1, len);
    }
    return {best_start, best_len};
}

std::optional<std::pair<double, double>> arc_of_hits(const std::vector<bool>& hits) {
    const auto [start, len] = longest_hit_run(hits);
    // Each sample counts as a full 5° here, while the returned angles are those of the first and
    // last sample: 20 samples from 60 on pass as 100° and give 300 and 395. No hits means length 0
    // and no arc.
    if (len * ARC_STEP_DEG < ARC_MIN_SPAN_DEG) return std::nullopt;
    return std::make_pair(start * ARC_STEP_DEG, (start + len - 1) * ARC_STEP_DEG);
}

std::vector<RegionArc> detect_arc_in_region(const cv::Mat& ink, const cv::Rect& box, double f) {
    // The margin lets in ink of the circle that lies beyond the region's box.
    const int grow = static_cast<int>(20.0 * f);
    const cv::Rect crop_box =
        clipped(cv::Rect(box.x - grow, box.y - grow, box.width + 2 * grow, box.height + 2 * grow), ink);
    if (std::min(crop_box.width, crop_box.height) < 20) return {};
    const cv::Mat crop = ink_255(ink(crop_box));
    cv::Mat smooth;
    // Only the circle search sees the blurred copy; the hits below are counted on the sharp crop.
    cv::GaussianBlur(crop, smooth, cv::Size(5, 5), 1.2);
    std::vector<cv::Vec3f> circles;
    cv::HoughCircles(smooth, circles, cv::HOUGH_GRADIENT, 1.2, static_cast<int>(30.0 * f), 120, 24,
                     static_cast<int>(12.0 * f), static_cast<int>(80.0 * f));
    std::vector<RegionArc> out;
    for (std::size_t c = 0; c < circles.size() && c < 8; ++c) {
        const double cx = circles[c][0], cy = circles[c][1], r = circles[c][2];
        std::vector<bool> hits(ARC_SAMPLES, false);
        for (int k = 0; k < ARC_SAMPLES; ++k) {
            const double a = k * ARC_STEP_DEG * dxf::DEG;
            const int x = static_cast<int>(pixel_round(cx + r * std::cos(a)));
            // Subtracting the sine makes the angles counter-clockwise although rows run down.
            const int y = static_cast<int>(pixel_round(cy - r * std::sin(a)));
            // The 3 × 3 window must fit in the crop; samples beyond it stay misses, so a circle
            // cut off by the page edge can still return as an arc.
            if (x < 1 || y < 1 || x > crop.cols - 2 || y > crop.rows - 2) continue;
            // The window tolerates a centre or radius that is about a pixel off.
            hits[k] = cv::countNonZero(crop(cv::Rect(x - 1, y - 1, 3, 3))) > 0;
        }
        // The centre moves from crop to page coordinates, and the degrees become radians for
        // dxf::Arc.
        if (const auto span = arc_of_hits(hits))
            out.push_back({{cx + crop_box.x, cy + crop_box.y}, r, span->first * dxf::DEG,
                           (span->second - span->first) * dxf::DEG});
    }
    return out;
}

std::vector<RegionLine> recover_lines_in_region(const cv::Mat& ink, const cv::Rect& box, double f) {
    const cv::Rect inside = clipped(box, ink);
    if (inside.empty()) return {};
    std::vector<cv::Vec4i> found;
    cv::HoughLinesP(ink_255(ink(inside)), found, 1, CV_PI / 360, static_cast<int>(30.0 * f),
                    static_cast<int>(70.0 * f), static_cast<int>(5.0 * f));
    std::vector<RegionLine> out;
    // Only the first six finds are looked at; one dropped for its length is not replaced by a
    // seventh.
    for (std::size_t k = 0; k < found.size() && k < 6; ++k) {
        double x1 = found[k][0], y1 = found[k][1], x2 = found[k][2], y2 = found[k][3];
        // The transform got its limit cut to whole pixels: at f = 0.99 it accepts 69 where 69.3 is
        // asked.
        if (std::hypot(x2 - x1, y2 - y1) < 70.0 * f) continue;
        double angle = std::atan2(y2 - y1, x2 - x1) / dxf::DEG;
        // Folding into 0 to 180 makes the direction irrelevant: -177° becomes 183 and then 3. A
        // nearly horizontal line may thus show up near either end of the range.
        angle = std::fmod(angle + 360.0, 180.0);
        if (angle < STRAIGHTEN_TOL_DEG || angle > 180.0 - STRAIGHTEN_TOL_DEG) {
            // Both ends take the mean row and keep their columns: (0, 0) to (100, 4), about 2.3°,
            // becomes row 2 throughout.
            y1 = y2 = (y1 + y2) / 2.0;
        } else if (std::abs(angle - 90.0) < STRAIGHTEN_TOL_DEG) {
            x1 = x2 = (x1 + x2) / 2.0;
        }
        out.push_back({{x1 + inside.x, y1 + inside.y}, {x2 + inside.x, y2 + inside.y}});
    }
    return out;
}

} // namespace pelmio::raster_redraw
