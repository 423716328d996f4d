/*
 * Turns a range of the drawing and a wished long side into the numbers one raster export needs,
 * and matches file names to image formats. `make_plan` runs the chain: check the range, add the
 * border, widen a thin shape, clamp the long side to the memory limit, derive both pixel sides,
 * then fit the source to their aspect. The limit comes from the caller, so free memory counts only
 * when `memory_limit` was asked first. Nothing is kept between calls.
 */
#include "modules/io/image_export/image_export.h"

#include <algorithm>
#include <cmath>

#include "core/base/trim.h"
#include "core/base/user_error.h"
#include "core/base/value_error.h"
#include "dxf/io/ascii.h"
#include "platform/available_memory.h"

namespace pelmio::image_export {

namespace {

constexpr std::string_view PNG_EXT = ".png";
constexpr std::string_view JPG_EXT = ".jpg";

/// The extension of the last path part with its dot, in lower case; "" when none.
std::string lower_extension(std::string_view path) {
    // Cutting at either separator first keeps a dot in a folder name, as in "v1.2/plan", from
    // passing for an extension.
    const std::size_t sep = path.find_last_of("/\\");
    const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a name, not an extension: ".png" yields "", so `path_with_extension`
    // makes it ".png.png".
    if (dot == std::string_view::npos || dot == 0) return {};
    return dxf::ascii_lower(name.substr(dot));
}

} // namespace

std::optional<dxf::Box> rect_from_corners(double x0, double y0, double x1, double y1) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return std::nullopt;
    return dxf::Box::around({x0, y0}, {x1, y1});
}

std::optional<dxf::Box> valid_rect(const std::optional<dxf::Box>& range) {
    if (!range || !range->is_finite()) return std::nullopt;
    const double w = range->width();
    const double h = range->height();
    // Finite corners can still lie too far apart: -1e308 to 1e308 overflows to an infinite width.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0 || (w == 0 && h == 0)) return std::nullopt;
    return range;
}

dxf::Box with_margin(const dxf::Box& range, double ratio) {
    return range.grown(std::max(range.width(), range.height()) * std::max(0.0, ratio));
}

dxf::Box widen_thin(const dxf::Box& range, double min_aspect) {
    const double least = std::max(range.width(), range.height()) * min_aspect;
    dxf::Box out = range;
    const dxf::Vec2 c = range.center();
    if (range.width() < least) {
        out.xmin = c.x - least / 2;
        out.xmax = c.x + least / 2;
    }
    if (range.height() < least) {
        out.ymin = c.y - least / 2;
        out.ymax = c.y + least / 2;
    }
    return out;
}

std::pair<int, int> pixel_size(double w, double h, int long_side) {
    // The negated comparisons also refuse NaN, which `w <= 0` would let through.
    if (!(w > 0) || !(h > 0)) throw ValueError("範囲の幅と高さは正の数");
    const int n = std::max(1, long_side);
    // std::rint rounds halves to even in the default rounding mode.
    if (w >= h) return {n, std::max(1, static_cast<int>(std::rint(n * (h / w))))};
    return {std::max(1, static_cast<int>(std::rint(n * (w / h)))), n};
}

std::uint64_t image_bytes(int width, int height) {
    // Widened before multiplying, since the product of two large sides can overflow int; a
    // negative side counts as 0.
    return static_cast<std::uint64_t>(std::max(0, width)) * static_cast<std::uint64_t>(std::max(0, height)) *
           BYTES_PER_PIXEL;
}

std::uint64_t memory_limit(std::optional<double> available_bytes) {
    double limit = static_cast<double>(HARD_MEMORY_LIMIT);
    if (available_bytes && !std::isnan(*available_bytes)) limit = std::min(limit, *available_bytes * AVAILABLE_SHARE);
    // A negative double must not reach the unsigned cast, hence the inner max. 100,000 free bytes
    // halve to 50,000 and are raised to 160,000.
    return std::max(FLOOR_MEMORY_LIMIT, static_cast<std::uint64_t>(std::max(0.0, limit)));
}

std::optional<std::uint64_t> available_memory_bytes() { return platform::available_memory_bytes(); }

int max_long_side(double w, double h, std::uint64_t limit_bytes, int highest) {
    if (!(w > 0) || !(h > 0)) return MIN_LONG_SIDE;
    const double aspect = std::min(w, h) / std::max(w, h);
    const double pixels = std::max(1.0, static_cast<double>(limit_bytes) / BYTES_PER_PIXEL);
    // An image of long side n has about n × n × aspect pixels, solved here for n: a square at 400
    // MiB gives 10240. The minimum is taken in double because a thin shape's root may not fit an
    // int.
    int n = static_cast<int>(std::min(static_cast<double>(highest), std::floor(std::sqrt(pixels / aspect))));
    // Rounding the short side up can pass the limit. For 2 × 1 and 82,420 bytes the root gives
    // 203, but 203 × 102 takes 82,824, so 202 is the answer.
    while (n > MIN_LONG_SIDE) {
        const auto [pw, ph] = pixel_size(w, h, n);
        if (image_bytes(pw, ph) <= limit_bytes) break;
        --n;
    }
    // The minimum wins over the limit, so the image may exceed a very small `limit_bytes`.
    return std::max(MIN_LONG_SIDE, n);
}

int clamp_long_side(double value, double w, double h, std::uint64_t limit_bytes) {
    const double wanted = std::isnan(value) ? DEFAULT_LONG_SIDE : std::round(value);
    const int top = max_long_side(w, h, limit_bytes);
    // `top` is at least MIN_LONG_SIDE, as clamp requires of its bounds. Clamping before the cast
    // lets an infinite or huge wish end at `top`.
    return static_cast<int>(std::clamp(wanted, static_cast<double>(MIN_LONG_SIDE), static_cast<double>(top)));
}

double line_width_factor(int long_side) { return std::max(1.0, static_cast<double>(long_side) / LINE_WIDTH_BASE_PX); }

// Makes up for the rounding in `pixel_size` by only ever enlarging, so nothing is cut off. A 3 × 1
// range at 200 × 67 pixels keeps its width and grows to a height of 1.005.
dxf::Box fit_source_to_pixels(const dxf::Box& range, int width, int height) {
    if (width <= 0 || height <= 0 || !(range.width() > 0) || !(range.height() > 0)) return range;
    const double target = static_cast<double>(width) / height;
    const dxf::Vec2 c = range.center();
    double w = range.width();
    double h = range.height();
    if (w / h > target)
        h = w / target;
    else
        w = h * target;
    return {c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2};
}

ExportPlan make_plan(const std::optional<dxf::Box>& range, double long_side, double margin_ratio,
                     std::uint64_t limit_bytes) {
    const std::optional<dxf::Box> valid = valid_rect(range);
    if (!valid) throw UserError("書き出す範囲がありません");
    // The border comes first and may already be enough: a 1000 × 0 line with ratio 0.02 becomes
    // 1040 × 40, above the least 20.8.
    const dxf::Box grown = widen_thin(with_margin(*valid, margin_ratio));
    const int side = clamp_long_side(long_side, grown.width(), grown.height(), limit_bytes);
    const auto [w, h] = pixel_size(grown.width(), grown.height(), side);
    ExportPlan plan;
    plan.source = fit_source_to_pixels(grown, w, h);
    plan.width_px = w;
    plan.height_px = h;
    // Valid for both axes only because `source` already has the pixel aspect.
    plan.px_per_unit = w / plan.source.width();
    plan.line_factor = line_width_factor(side);
    plan.bytes_needed = image_bytes(w, h);
    return plan;
}

double margin_for(std::string_view range_key) { return range_key == RANGE_WHOLE ? WHOLE_MARGIN_RATIO : 0.0; }

std::string normalize_format(std::string_view name) {
    std::string key = dxf::ascii_upper(trim_white_space(name));
    // With nothing but dots the search returns npos, the whole key is erased, and the name is
    // refused below.
    key.erase(0, key.find_first_not_of('.'));
    if (key == "PNG") return std::string(FORMAT_PNG);
    if (key == "JPG" || key == "JPEG") return std::string(FORMAT_JPEG);
    throw UserError("対応していない画像の形式: " + std::string(name));
}

std::optional<std::string> format_of_path(std::string_view path) {
    const std::string ext = lower_extension(path);
    if (ext == PNG_EXT) return std::string(FORMAT_PNG);
    if (ext == JPG_EXT || ext == ".jpeg") return std::string(FORMAT_JPEG);
    return std::nullopt;
}

std::string path_with_extension(std::string_view path, std::string_view format) {
    const std::optional<std::string> current = format_of_path(path);
    if (current == format) return std::string(path);
    const std::string_view ext = format == FORMAT_JPEG ? JPG_EXT : PNG_EXT;
    // Lower-casing ASCII keeps the length, so the size of the lowered extension cuts the original
    // path correctly: "Plan.JPEG" becomes "Plan.png".
    if (current) return std::string(path.substr(0, path.size() - lower_extension(path).size())) + std::string(ext);
    return std::string(path) + std::string(ext);
}

double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

std::optional<int> dots_per_meter(int width_px, double paper_mm) {
    if (width_px <= 0 || !std::isfinite(paper_mm) || !(paper_mm > 0)) return std::nullopt;
    // Millimetres become metres first: 3508 pixels over 297 mm give 11811. The result stays at
    // least 1 even for very wide paper.
    return std::max(1, static_cast<int>(std::lround(width_px / (paper_mm / 1000.0))));
}

} // namespace pelmio::image_export
