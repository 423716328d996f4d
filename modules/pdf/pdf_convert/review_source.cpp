/*
 * Turns texts stored with a converted drawing, and values typed by hand, into checked numbers and
 * paths. The two raster parsers cut their text at '|' and read each number strictly, so stray
 * characters give nothing instead of a partial value. The pixel size comes either from such a text
 * or, in mm_per_source_px, from the scale alone.
 */
#include "modules/pdf/pdf_convert/review_source.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "modules/io/files/file_steps.h"
#include "modules/pdf/graph_dimensions/graph_dimensions.h"

namespace pelmio::pdf_convert {
namespace {

/// One pixel at 300 dpi on paper, in millimetres.
constexpr double PAPER_MM_PER_PX = 25.4 / 300.0;
// Stands in for an unusable denominator: 25.4 / 300 × 100 is about 8.47 mm per pixel.
constexpr double DEFAULT_DENOM = 100.0;

// Empty fields are kept so that positions hold: "a||b" gives three parts and an empty text gives
// one. The views point into the text, which must outlive them.
std::vector<std::string_view> split_bar(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t bar = text.find('|', from);
        parts.push_back(text.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
        if (bar == std::string_view::npos) return parts;
        from = bar + 1;
    }
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The number must fill the whole trimmed text: "1.5mm" fails because reading stops before the end.
// from_chars accepts "inf" and "nan", hence the finite test, and it ignores the locale, so the
// decimal sign is always a point.
std::optional<double> number_text(std::string_view s) {
    s = trimmed(s);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty() || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

std::optional<RasterSource> parse_raster_src(std::string_view text) {
    const std::vector<std::string_view> parts = split_bar(text);
    if (parts.size() < 2 || parts[0].empty()) return std::nullopt;
    const std::string_view page = trimmed(parts[1]);
    int index = 0;
    const auto [end, ec] = std::from_chars(page.data(), page.data() + page.size(), index);
    if (page.empty() || ec != std::errc() || end != page.data() + page.size() || index < 0) return std::nullopt;
    // The path keeps its spaces, unlike the page; parts after the third are ignored.
    return RasterSource{std::string(parts[0]), index, parts.size() > 2 ? std::string(parts[2]) : std::string()};
}

std::optional<double> parse_raster_xform(std::string_view text) {
    const std::vector<std::string_view> parts = split_bar(text);
    if (parts.size() < 2) return std::nullopt;
    const std::optional<double> dpi = number_text(parts[0]);
    const std::optional<double> px_to_mm = number_text(parts[1]);
    if (!dpi || !px_to_mm) return std::nullopt;
    // Rescales from the stored dpi to 300: 0.1 mm at 600 dpi becomes 0.2 mm.
    const double k = *px_to_mm * *dpi / 300.0;
    if (!(k > 0.0) || !std::isfinite(k)) return std::nullopt;
    return k;
}

double mm_per_source_px(double denom) {
    return PAPER_MM_PER_PX * (denom > 0.0 && std::isfinite(denom) ? denom : DEFAULT_DENOM);
}

std::optional<std::string> openable_source_pdf(const std::string& pdf_path, const std::string& drawing_folder) {
    if (pdf_path.empty()) return std::nullopt;
    std::filesystem::path path = path_from_utf8(pdf_path);
    // With no drawing folder a relative name is resolved against the process's working directory.
    if (path.is_relative() && !drawing_folder.empty()) path = path_from_utf8(drawing_folder) / path;
    std::error_code ec;
    // status follows a link to what it names: a link to a pipe is a pipe
    if (!std::filesystem::is_regular_file(std::filesystem::status(path, ec)) || ec) return std::nullopt;
    return utf8_from_path(path);
}

std::optional<double> parse_new_dim_value(std::string_view text) {
    // The label reader must go first: number_text alone would read "2.350" as 2.35 instead of
    // 2350.
    if (const std::optional<int> written = graph_dimensions::parse_dim_value(text)) return *written;
    std::string plain;
    for (const char c : trimmed(text))
        if (c != ',') plain += c;
    return number_text(plain);
}

} // namespace pelmio::pdf_convert
