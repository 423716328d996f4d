#pragma once
// What the review of a converted scan reads back from the drawing without
// the window: the source page named in the drawing's header, the size of a
// source pixel in the drawing, the check that the named source is a plain
// PDF file that may be opened at all, and the new values typed for
// dimensions.
#include <optional>
#include <string>
#include <string_view>

namespace pelmio::pdf_convert {

/// The page a converted drawing came from.
struct RasterSource {
    std::string pdf_path;  ///< UTF-8, as written (may be relative to the drawing's folder)
    int page = 0;          ///< from 0
    std::string mode;      ///< the conversion's configuration, or empty
};

/// "pdf|page|mode" (the mode may be missing): nothing unless there are at
/// least two parts and the page is a whole number from 0.
std::optional<RasterSource> parse_raster_src(std::string_view text);

/// Millimetres per pixel of the page rendered at 300 dpi from "dpi|px_to_mm":
/// px_to_mm × dpi / 300 when that is a positive number, else nothing.
std::optional<double> parse_raster_xform(std::string_view text);

/// Millimetres per 300 dpi pixel on paper at 1:`denom`; a denominator that
/// is not positive counts as 100.
double mm_per_source_px(double denom);

/// The source PDF as it may be opened: a relative name is taken from
/// `drawing_folder` (UTF-8; empty: the name stays as it is). Only an existing
/// regular file passes: a missing name, a folder, a pipe or a device gives
/// nothing, so that opening it can never wait on a writer that never comes.
std::optional<std::string> openable_source_pdf(const std::string& pdf_path, const std::string& drawing_folder);

/// A typed dimension value: a written dimension label ("2,350", "2.350" and
/// "2350" are all 2350), else a decimal number with commas removed
/// ("2350.5"); nothing for anything else.
std::optional<double> parse_new_dim_value(std::string_view text);

} // namespace pelmio::pdf_convert
