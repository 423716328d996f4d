#pragma once
// How a range of the drawing becomes a raster image, without the window
// toolkit: the pixel size for the user's long side, the small border of the
// whole drawing, the thickening of lines in large images, the memory one
// image may take and the file format with its extension. The window supplies
// the range in drawing coordinates (Y up) and paints by the plan.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dxf/math/shapes.h"

namespace pelmio::image_export {

inline constexpr std::string_view RANGE_WHOLE = "whole";
inline constexpr std::string_view RANGE_VIEW = "view";
inline constexpr std::string_view RANGE_FRAME = "frame";
inline constexpr int DEFAULT_LONG_SIDE = 3000;
inline constexpr int MIN_LONG_SIDE = 200;
inline constexpr int MAX_LONG_SIDE = 12000;
/// A 32-bit image.
inline constexpr int BYTES_PER_PIXEL = 4;
/// The most one image may take, 400 MiB.
inline constexpr std::uint64_t HARD_MEMORY_LIMIT = 419430400;
/// Share of the free physical memory one image may take.
inline constexpr double AVAILABLE_SHARE = 0.5;
/// The limit never drops below a 200 × 200 image.
inline constexpr std::uint64_t FLOOR_MEMORY_LIMIT = 160000;
/// Border of the whole drawing on each side, as a share of its long side.
inline constexpr double WHOLE_MARGIN_RATIO = 0.02;
/// The short side of a range is at least this share of its long side.
inline constexpr double MIN_ASPECT = 0.02;
/// Up to this long side lines keep their screen width.
inline constexpr int LINE_WIDTH_BASE_PX = 1500;
inline constexpr std::string_view FORMAT_PNG = "PNG";
inline constexpr std::string_view FORMAT_JPEG = "JPEG";
inline constexpr int JPEG_QUALITY = 92;

/// How one range becomes pixels.
struct ExportPlan {
    /// The range painted: margin added, widened when thin, fitted to the pixel aspect.
    dxf::Box source;
    int width_px = 1;
    int height_px = 1;
    double px_per_unit = 1;
    /// Line-width multiplier.
    double line_factor = 1;
    std::uint64_t bytes_needed = 4;
};

/// The range spanned by two opposite corners; none when a value is not finite.
std::optional<dxf::Box> rect_from_corners(double x0, double y0, double x1, double y1);
/// The range when finite with non-negative sides, not both zero: a line counts, a point does not.
std::optional<dxf::Box> valid_rect(const std::optional<dxf::Box>& range);
/// Grown on every side by max(w, h) × ratio (a negative ratio counts as 0).
dxf::Box with_margin(const dxf::Box& range, double ratio);
/// Each side shorter than max(w, h) × min_aspect widened to that length about the centre.
dxf::Box widen_thin(const dxf::Box& range, double min_aspect = MIN_ASPECT);
/// (width, height) in pixels: the long side goes to the longer of w and h
/// (the width when equal), the other in proportion, halves to even, at
/// least 1. ValueError for a side that is not positive.
std::pair<int, int> pixel_size(double w, double h, int long_side);
std::uint64_t image_bytes(int width, int height);
/// 400 MiB, lowered to half of the available bytes when known, never below 160,000.
std::uint64_t memory_limit(std::optional<double> available_bytes);
/// The physical memory available now; none when it cannot be learned.
std::optional<std::uint64_t> available_memory_bytes();
/// The largest long side whose image of this shape stays within the limit.
int max_long_side(double w, double h, std::uint64_t limit_bytes = HARD_MEMORY_LIMIT, int highest = MAX_LONG_SIDE);
/// The user's value rounded (3000 when not a number), kept within 200 and the shape's maximum.
int clamp_long_side(double value, double w, double h, std::uint64_t limit_bytes = HARD_MEMORY_LIMIT);
/// max(1, long side / 1500).
double line_width_factor(int long_side);
/// The range widened about its centre in one direction to the aspect width / height.
dxf::Box fit_source_to_pixels(const dxf::Box& range, int width, int height);
/// The plan of one image; UserError "書き出す範囲がありません" for a range `valid_rect` refuses.
ExportPlan make_plan(const std::optional<dxf::Box>& range, double long_side, double margin_ratio = 0,
                     std::uint64_t limit_bytes = HARD_MEMORY_LIMIT);
/// 0.02 for the whole drawing, 0 otherwise.
double margin_for(std::string_view range_key);
/// "PNG" or "JPEG" from "png", ".jpg", " JPEG "; UserError naming any other name.
std::string normalize_format(std::string_view name);
/// The format the extension means; none for other extensions.
std::optional<std::string> format_of_path(std::string_view path);
/// The path with an extension of the format: kept when it already means the
/// format, replaced when it is the other image format's, appended otherwise.
std::string path_with_extension(std::string_view path, std::string_view format);
double megabytes(std::uint64_t bytes);
/// The resolution at which the image is `paper_mm` wide; none without a
/// positive image width and finite positive paper width.
std::optional<int> dots_per_meter(int width_px, double paper_mm);

} // namespace pelmio::image_export
