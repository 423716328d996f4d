#pragma once
// How large the dimension values of a drawing already are, so that a new
// dimension matches them: the evidence is taken in a fixed order of trust
// (model-space dimensions, dimensions in inserted blocks, paper-space
// dimensions through their viewport scale, numeric texts, all texts, the
// header), each candidate tested against a range plausible for the drawing's
// size. The answer is a height that occurs in the drawing, never rounded.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dxf/document/document.h"

namespace pelmio::dim_autosize {

/// Measured dimension sizes in drawing units and where they came from.
struct DimSizeHint {
    double text_height = 0.0;
    double arrow_size = 0.0;
    /// "dimension", "block_dimension", "paper_dimension", "numeric_text", "text" or "header".
    std::string source;
};

/// The display text of each source, in the order of trust.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> SOURCE_LABELS = {{
    {"dimension", "図面の寸法値"},
    {"block_dimension", "図面のブロック内の寸法値"},
    {"paper_dimension", "図面の紙空間の寸法値 (ビューポートの縮尺で換算)"},
    {"numeric_text", "図面の数値文字"},
    {"text", "図面の文字"},
    {"header", "図面の寸法設定 (DIMTXT×DIMSCALE)"},
}};
/// The label of a source; empty for anything else.
std::string_view source_label(std::string_view source);

inline constexpr std::size_t MAX_SAMPLES = 3000;
inline constexpr double MIN_RATIO = 5e-05;
inline constexpr double MAX_RATIO = 0.125;
inline constexpr double ABS_MIN_HEIGHT = 1e-06;
inline constexpr double ABS_MAX_HEIGHT = 1e6;
inline constexpr double SPREAD_MAX_RATIO = 10.0;
inline constexpr double ARROW_MIN_RATIO = 0.001;
inline constexpr double ARROW_MAX_RATIO = 10.0;
inline constexpr double MIN_KEPT_FRACTION = 1.0 / 3.0;
inline constexpr int MAX_BLOCK_DEPTH = 4;
inline constexpr std::size_t MAX_BLOCK_VISITS = 2000;
inline constexpr double STRAY_EXTENT_RATIO = 10.0;
inline constexpr std::size_t MIN_TEXT_SAMPLES = 3;
inline constexpr std::size_t MIN_NUMERIC_SAMPLES = 2;

/// The sizes the drawing's own dimensions and texts suggest, or none.
/// `diagonal` is the extent without dimensions, `core_diagonal` the body's
/// (missing, 0 and non-finite values count as none). Never raises.
std::optional<DimSizeHint> infer_dim_sizes(const dxf::Document* doc, std::optional<double> diagonal = std::nullopt,
                                           std::size_t max_samples = MAX_SAMPLES,
                                           std::optional<double> core_diagonal = std::nullopt);

/// The diagonal to judge sizes by, and whether it is the body's: the body's
/// when the extent is at least STRAY_EXTENT_RATIO times it (strays inflate
/// the extent), else the extent's (none when not finite and above 0).
std::pair<std::optional<double>, bool> effective_diagonal(std::optional<double> extent_diagonal,
                                                          std::optional<double> core_diagonal);

/// The body's diagonal for callers without a spatial index: the fast boxes of
/// the model space's entities other than dimensions, through core_extent.
std::optional<double> measure_core_diagonal(const dxf::Document* doc);

/// The largest height of the TEXT and MTEXT entities in a dimension's picture
/// block, the height it is drawn with; none without a readable one.
std::optional<double> picture_text_height(const dxf::EntityPtr& dim);

/// Whether a text is written like a dimension value ("1,880", "450",
/// "12.5", "φ150", "(2,400)"), not a grid number, count or date.
bool is_numeric_text(std::string_view text);

/// The standard dimension text heights, ascending.
inline constexpr std::array<double, 40> DIM_TEXT_LADDER = {
    0.05, 0.075, 0.1,   0.15,  0.2,   0.25,  0.3,   0.4,   0.5,    1.0,    1.5,    2.0,    2.5,   3.0,
    4.0,  5.0,   6.0,   8.0,   10.0,  15.0,  20.0,  25.0,  30.0,   40.0,   50.0,   75.0,   100.0, 150.0,
    200.0, 250.0, 300.0, 400.0, 500.0, 750.0, 1000.0, 1500.0, 2000.0, 2500.0, 3000.0, 5000.0};
/// Text height from the drawing's diagonal.
inline constexpr double DIM_TEXT_RATIO = 1.0 / 150.0;
/// Text height on paper in mm, times the known scale denominator.
inline constexpr double DIM_PAPER_TEXT_MM = 2.5;

/// The ladder step nearest to `raw` by ratio (the smaller on a tie); the
/// first step for a value that is not finite and above 0.
double snap_dim_text_height(double raw);

/// What the automatic sizes resolve to when no setting holds them.
struct SizeChoice {
    /// (text height, arrow size); none leaves the sizes as they were.
    std::optional<std::pair<double, double>> sizes;
    /// The hint's source, "core_extent" when the body was used, else "".
    std::string auto_source;
};

/// The resolution order: the drawing's hint as it is; else the known scale
/// (2.5 paper mm × N on the ladder); else the extent (or the body when strays
/// inflate it) / 150 on the ladder; else nothing.
SizeChoice choose_dim_sizes(const std::optional<DimSizeHint>& hint, std::optional<double> known_denom,
                            std::optional<double> geometry_diagonal, std::optional<double> core_diagonal);

} // namespace pelmio::dim_autosize
